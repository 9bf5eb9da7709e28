// Shared by the waterfall tests: rows from values, a waterfall that counts its colour calls and
// screen-buffer rebuilds, and a render into a bitmap.
#pragma once

#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "../display/DisplayTestSupport.h"
#include "NXWaterfall.h"
#include "VLBasicBitmap.h"

namespace waterfall_test {

inline INXRealBufferRef Row(std::initializer_list<double> values) {
  std::vector<double> data(values);
  return TNXRealBuffer::CreateData(data.data(), std::uint32_t(data.size()));
}

inline INXRealBufferRef Filled(double value, std::uint32_t size) {
  return TNXRealBuffer::CreateValue(value, size);
}

// A grey ramp of the level (value / maxValue x 255, rounded half to even) in pixel order, so
// that tests read levels straight from the screen buffer.
inline std::int32_t GreyPixel(double value, double maxValue) {
  const auto level = std::int32_t(std::nearbyint(value / maxValue * 255));
  return level << 16 | level << 8 | level;
}

class TCountingWaterfall : public TNXWaterfall {
 public:
  using TNXWaterfall::TNXWaterfall;
  TNXWaterfallColorFunc GetColorFunction() override {
    ++ColorFetches;
    if (!Grey) return TNXWaterfall::GetColorFunction();
    return [this](double value, double maxValue) {
      ++ColorCalls;
      return GreyPixel(value, maxValue);
    };
  }
  void AxisDirectionChanged() override {
    ++Rebuilds;
    TNXWaterfall::AxisDirectionChanged();
  }
  bool Grey = true;
  int ColorFetches = 0;
  int ColorCalls = 0;
  int Rebuilds = 0;
};

// The pixel at (x, y) of the screen buffer laid out from history position 0, top byte masked.
inline std::uint32_t BufferPixel(TNXWaterfall& waterfall, int x, int y) {
  TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
  const TNXBasicWaterfallDataView::TGeometry geometry = view.CurrentGeometry();
  const std::vector<std::uint8_t> bytes = view.ScreenBufferInOrder();
  std::uint32_t pixel;
  std::memcpy(&pixel, bytes.data() + y * geometry.Stride + 4 * x, 4);
  return pixel & 0xFFFFFFu;
}

// Renders the whole control into a bitmap of its size, as the exports do.
inline QImage Render(TNXWaterfall& waterfall) {
  TVLBasicBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(waterfall.width(), waterfall.height());
  waterfall.DrawToBitmap(bitmap, bitmap.Canvas(), false);
  return bitmap.Image();
}

}  // namespace waterfall_test
