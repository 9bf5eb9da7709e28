// The legend of a 1920 x 1080 waterfall with six groups of 30 rows:
// - drawing it into the picture, beside bare QPainter drawing the same captions, symbol
//   rectangles and texts into an image of the same size;
// - a hit test of the whole legend at a row near the end (every group walked).
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>

#include "NXWaterfall.h"
#include "QtBenchApplication.h"
#include "RBControl.h"
#include "VLBasicBitmap.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRows = 30;

using qt_bench::App;

struct TLegendFixture {
  TLegendFixture() {
    waterfall.resize(kWidth, kHeight);
    for (int i = 0; i < kRows; ++i) {
      waterfall.GetMarkerGroups()->Add();
      waterfall.GetWaterfallCursors()->Add();
      waterfall.GetCursorLinks()->Add();
      waterfall.GetZones()->Add();
      waterfall.GetEllipses()->Add();
      waterfall.GetLabels()->Add();
    }
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(kWidth, kHeight);
    waterfall.DrawToBitmap(bitmap, bitmap.Canvas(), false);  // lays the views out
  }
  QApplication& app = App();  // before any widget
  TNXWaterfall waterfall{nullptr};
  TVLBasicBitmap bitmap;
};

void BM_LegendDraw(benchmark::State& state) {
  TLegendFixture fixture;
  TNXDataDisplayLegendView& legend = *fixture.waterfall.GetLegend();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  for (auto _ : state) {
    legend.Draw(TNXDisplayDrawPart::ddpFeatures, surface, false, false);
    benchmark::ClobberMemory();
  }
  canvas.EndPainting();
  state.counters["rows"] = 6 * kRows;
}
BENCHMARK(BM_LegendDraw)->Unit(benchmark::kMicrosecond);

// The same picture with QPainter alone: six bold captions, then per row a filled rectangle and
// a text, in the legend's fonts and places.
void BM_BarePainterLegend(benchmark::State& state) {
  TLegendFixture fixture;
  TNXDataDisplayLegendView& legend = *fixture.waterfall.GetLegend();
  const TRect view = legend.GetDrawRect();
  const QFont rowFont = legend.GetFont()->ToQFont();
  const QFont captionFont = legend.GetCursors()->GetCaption()->GetFont()->ToQFont();
  const int row = legend.RowHeight();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  std::vector<QString> names;
  for (int i = 0; i < kRows; ++i) names.push_back(QStringLiteral("Label%1").arg(i + 1));
  for (auto _ : state) {
    QPainter painter(&image);
    int y = row / 2 + view.Top + 2;
    for (int group = 0; group < 6 && y < kHeight; ++group) {
      painter.setFont(captionFont);
      painter.drawText(view.Left + 4, y, QStringLiteral("Caption"));
      y += row;
      painter.setFont(rowFont);
      for (int i = 0; i < kRows && y < kHeight; ++i) {
        painter.setPen(Qt::red);
        painter.setBrush(Qt::red);
        painter.drawRect(view.Left + 6, y - 1, 13, 3);
        painter.setPen(Qt::white);
        painter.drawText(view.Left + 23, y, names[std::size_t(i)]);
        y += row;
      }
      y += row;
    }
  }
  state.counters["rows"] = 6 * kRows;
}
BENCHMARK(BM_BarePainterLegend)->Unit(benchmark::kMicrosecond);

void BM_LegendHitTest(benchmark::State& state) {
  TLegendFixture fixture;
  TNXDataDisplayLegendView& legend = *fixture.waterfall.GetLegend();
  const TRect view = legend.GetDrawRect();
  const int x = view.Left + 10;
  const int y = kHeight - 2 * legend.RowHeight();
  for (auto _ : state) {
    bool handled = false;
    legend.LegendHitTest(x, y, handled);
    benchmark::DoNotOptimize(handled);
  }
}
BENCHMARK(BM_LegendHitTest)->Unit(benchmark::kMicrosecond);

}  // namespace
