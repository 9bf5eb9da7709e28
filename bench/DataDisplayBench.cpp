// The data display's paint at full HD: a cached repaint (the picture copied) against a bare
// QPainter::drawImage of that size, and a full re-render of the test display (title and four
// views) against a bare fill plus drawImage. The test display is the one of the display tests.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/display/TestDataDisplay.h"
#include "QtBenchApplication.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using qt_bench::App;

QImage Target() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// The test display with a title and four bars around the plot, at full HD.
struct TBenchDisplay {
  TBenchDisplay() {
    display.resize(kWidth, kHeight);
    display.GetTitle()->SetText("Spectrum");
    display.Plot = &plot;
  }
  display_test::TTestDataDisplay display{nullptr};
  display_test::TStubView left{display, TNXViewAlign::vaLeft, 60, clGreen};
  display_test::TStubView right{display, TNXViewAlign::vaRight, 40, clTeal};
  display_test::TStubView top{display, TNXViewAlign::vaTop, 20, clOlive};
  display_test::TStubView bottom{display, TNXViewAlign::vaBottom, 30, clMaroon};
  display_test::TStubPlot plot{display};
};

void BareDrawImage(benchmark::State& state) {
  App();
  QImage target = Target();
  const QImage picture = Target();
  QPainter painter(&target);
  for (auto _ : state) {
    painter.drawImage(0, 0, picture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareDrawImage)->Unit(benchmark::kMicrosecond);

void CachedRepaint(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  QImage target = Target();
  QPainter painter(&target);
  bench.display.PaintDisplay(painter, {0, 0, kWidth, kHeight}, QRegion());
  const int renders = bench.display.Renders;
  for (auto _ : state) {
    bench.display.PaintDisplay(painter, {0, 0, kWidth, kHeight}, QRegion());
    benchmark::ClobberMemory();
  }
  if (bench.display.Renders != renders) state.SkipWithError("a cached repaint rendered");
}
BENCHMARK(CachedRepaint)->Unit(benchmark::kMicrosecond);

void BareFillAndDrawImage(benchmark::State& state) {
  App();
  QImage target = Target();
  QImage picture = Target();
  QPainter painter(&target);
  for (auto _ : state) {
    {
      QPainter fill(&picture);
      fill.fillRect(0, 0, kWidth, kHeight, Qt::black);
    }
    painter.drawImage(0, 0, picture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareFillAndDrawImage)->Unit(benchmark::kMicrosecond);

void FullRerender(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  QImage target = Target();
  QPainter painter(&target);
  for (auto _ : state) {
    bench.display.InvalidateRefresh();
    bench.display.PaintDisplay(painter, {0, 0, kWidth, kHeight}, QRegion());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(FullRerender)->Unit(benchmark::kMicrosecond);

}  // namespace
