// Shared by the display tests: a QApplication for the whole program, white test images and the
// set of pixels drawing changed on them.
#pragma once

#include <QApplication>
#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

#include "QtTestEnvironment.h"

#include <set>
#include <utility>

namespace display_test {

using TPixelSet = std::set<std::pair<int, int>>;

inline QImage WhiteImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Every pixel that is no longer white.
inline TPixelSet Painted(const QImage& image) {
  TPixelSet pixels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu) pixels.insert({x, y});
  return pixels;
}

inline TPixelSet Box(int left, int top, int right, int bottom) {
  TPixelSet pixels;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) pixels.insert({x, y});
  return pixels;
}

// Tests that measure text need the metric-compatible fonts; without them they fail loudly.
inline void RequireLiberationFonts() {
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
      << "Liberation Sans is missing: install fonts-liberation2";
}

}  // namespace display_test
