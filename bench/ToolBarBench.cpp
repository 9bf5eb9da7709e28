// The display's main toolbar drawn with its defaults (12 glyphs of 16 x 16, mouse away)
// against 12 bare QPainter::drawImage calls of 16 x 16 ARGB images at the same places.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "../tests/display/TestDataDisplay.h"
#include "CanvasIntf.h"
#include "QtBenchApplication.h"
#include "RBControl.h"

namespace {

using qt_bench::App;

QImage Target() {
  QImage image(450, 280, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

void BareGlyphs(benchmark::State& state) {
  App();
  QImage target = Target();
  QImage glyph(16, 16, QImage::Format_ARGB32);
  glyph.fill(qRgba(255, 255, 0, 255));
  glyph.setPixel(0, 0, 0);
  QPainter painter(&target);
  for (auto _ : state) {
    for (int k = 0; k < 12; ++k) painter.drawImage(346 + (k % 6) * 17, 3 + (k / 6) * 17, glyph);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareGlyphs)->Unit(benchmark::kMicrosecond);

void MainToolBar(benchmark::State& state) {
  App();
  display_test::TTestDataDisplay display(nullptr);
  display.resize(450, 280);
  display.SetCursorSource([] { return std::optional(QPoint(-1000, -1000)); });
  QImage target = Target();
  TCanvas canvas;
  canvas.SetHandle(&target);
  TRBCanvasImpl surface(canvas);
  TNXDisplayToolBar& bar = *display.GetMainToolBar();
  for (auto _ : state) {
    bar.Draw(surface);
    benchmark::ClobberMemory();
  }
  canvas.EndPainting();
}
BENCHMARK(MainToolBar)->Unit(benchmark::kMicrosecond);

}  // namespace
