// The display axes side by side with bare work: both axes of a 900 x 600 test display drawn
// through the canvas against a bare QPainter loop drawing the same lines and texts, and
// ScaleToPixel over 100000 values against the bare affine formula.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tests/display/TestAxisDisplay.h"
#include "QtBenchApplication.h"

namespace {

// Both the display and the bare QImage use this size, so the canvas path and the bare QPainter
// path draw over the same area.
constexpr int kWidth = 900;
constexpr int kHeight = 600;
// Values() spreads this many doubles 1000 / kValues = 0.01 apart, from 0 up to 999.99, inside the
// X axis range of 0..1000.
constexpr int kValues = 100000;

using qt_bench::App;

// The test display laid out at 900 x 600 with an X axis over 0..1000 and a Y axis over
// -100..100, and a picture to draw the axes into.
struct TBenchDisplay {
  // Everything here runs once, outside any timing; the DrawToBitmap call lays the views out, so
  // the axes' draw rectangles and view values read later come from this layout.
  TBenchDisplay() {
    display.resize(kWidth, kHeight);
    display.X().SetDataMax(1000);
    display.Y().SetDataRange(-100, 100);
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(kWidth, kHeight);
    display.DrawToBitmap(picture, picture.Canvas(), true);
  }
  display_test::TAxisTestDisplay display{nullptr};
  TVLBasicBitmap picture;
};

// One tick segment and its label position, in pixels; Text is empty for a minor tick, and the bare
// loop then skips drawText.
struct TTickLine {
  int X1, Y1, X2, Y2;
  QString Text;
  int TextX, TextY;
};

// The lines and texts the axes draw, as plain coordinates.
std::vector<TTickLine> CollectTicks(TBenchDisplay& bench) {
  std::vector<TTickLine> lines;
  // Both axes are cast to the base pointer so the braced list has a single element type.
  for (TNXDisplayAxis* axis : {static_cast<TNXDisplayAxis*>(&bench.display.X()),
                               static_cast<TNXDisplayAxis*>(&bench.display.Y())}) {
    const TRect r = axis->GetDrawRect();
    const bool vertical = axis->GetIsVerticalAxis();
    // The same recorder serves major and minor ticks. A vertical axis gives a 6 px tick from Right
    // - 11 to Right - 5 at row pixel, with text at Left + 2; a horizontal axis gives a 7 px tick
    // from Top + 5 to Top + 12 at column pixel, with text 8 px to the left.
    TNXTickProc record = [&](TNXTrackingOptionalAxis&, TRBCanvas&, bool, int, bool minor,
                             double value, int pixel) {
      const QString text = minor ? QString() : QString::fromStdString(axis->GetTickText(value));
      if (vertical)
        lines.push_back({r.Right - 11, pixel, r.Right - 5, pixel, text, r.Left + 2, pixel - 6});
      else
        lines.push_back({pixel, r.Top + 5, pixel, r.Top + 12, text, pixel - 8, r.Top + 14});
    };
    // The recorder captures lines, axis, r and vertical by reference, so it must run within this
    // pass of the loop.
    axis->DrawTickMarks(record, record, true, bench.display.GetDisplayCanvas(), true, false);
  }
  return lines;
}

void AxesDrawThroughTheCanvas(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  // Each iteration draws only the foreground part of both axes into the same picture, and then
  // calls Picture() inside the timed loop.
  TRBCanvasImpl canvas(bench.picture.Canvas());
  for (auto _ : state) {
    bench.display.X().Draw(TNXDisplayDrawPart::ddpForeground, canvas, false, true);
    bench.display.Y().Draw(TNXDisplayDrawPart::ddpForeground, canvas, false, true);
    bench.picture.Picture();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(AxesDrawThroughTheCanvas)->Unit(benchmark::kMicrosecond);

void BareLinesAndTexts(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  // The ticks are collected once before timing, so the loop below times only QPainter work.
  const std::vector<TTickLine> lines = CollectTicks(bench);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  target.fill(Qt::black);
  QFont font("Liberation Sans");
  font.setPointSize(8);
  for (auto _ : state) {
    // The painter is opened and ended on every iteration. drawText takes y as the baseline, hence
    // TextY + 10.
    QPainter painter(&target);
    painter.setPen(Qt::white);
    painter.setFont(font);
    for (const TTickLine& line : lines) {
      painter.drawLine(line.X1, line.Y1, line.X2, line.Y2);
      if (!line.Text.isEmpty()) painter.drawText(line.TextX, line.TextY + 10, line.Text);
    }
    // Two fixed lines and a caption are added to the collected ticks on every iteration.
    painter.drawLine(0, 500, kWidth, 500);
    painter.drawLine(60, 0, 60, kHeight);
    painter.drawText(400, 590, "X Axis");
    painter.end();
    benchmark::ClobberMemory();
  }
  // This reports how many tick segments each iteration drew.
  state.counters["lines"] = double(lines.size());
}
BENCHMARK(BareLinesAndTexts)->Unit(benchmark::kMicrosecond);

std::vector<double> Values() {
  std::vector<double> values(kValues);
  // For example, i = 50000 gives 50000 * 1000.0 / 100000 = 500.0.
  for (int i = 0; i < kValues; ++i) values[size_t(i)] = i * 1000.0 / kValues;
  return values;
}

void ScaleToPixelOfValues(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  const std::vector<double> values = Values();
  std::vector<int> pixels(values.size());
  for (auto _ : state) {
    for (size_t i = 0; i < values.size(); ++i)
      pixels[i] = bench.display.X().ScaleToPixel(values[i]);
    benchmark::DoNotOptimize(pixels.data());
  }
  // Items are counted per value, so the report gives a rate per ScaleToPixel call.
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(ScaleToPixelOfValues)->Unit(benchmark::kMicrosecond);

void BareAffineFormula(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  const std::vector<double> values = Values();
  std::vector<int> pixels(values.size());
  // The axis state is read once. The formula maps ZMin to start and ZMax to start + length; with a
  // = 0, b = 1000 and length 800, value 500 gives start + 400, rounded by nearbyint.
  const int start = bench.display.X().GetDataViewStart();
  const double length = bench.display.X().GetDataViewLength();
  const double a = bench.display.X().ZMin(), b = bench.display.X().ZMax();
  for (auto _ : state) {
    for (size_t i = 0; i < values.size(); ++i)
      pixels[i] = start + int(std::nearbyint(length * (values[i] - a) / (b - a)));
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BareAffineFormula)->Unit(benchmark::kMicrosecond);

}  // namespace
