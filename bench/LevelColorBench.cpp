// The waterfall's per-pixel colour mapping: ValueToColorGBR over 4096 x 128 levels (one row of
// 4096 bins, 128 rows) with the rainbow, grey levels and four user colours, beside a bare loop
// that looks each level up in a precomputed 1409-entry rainbow table.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../tests/display/TestDataDisplay.h"
#include "NXLevelDisplay.h"
#include "QtBenchApplication.h"

namespace {

constexpr int kBins = 4096;
constexpr int kRows = 128;
constexpr double kWidth = 120;

using qt_bench::App;

class TBenchLevelView : public TNXWaterfallDisplayLevelView {
 public:
  explicit TBenchLevelView(TNXDataDisplay& display)
      : TNXWaterfallDisplayLevelView(
            display, [] { return 0.0; }, [] { return kWidth; }, [](int, int) { return 0.0; }) {}
};

// Levels spread over the scale, a little outside it at both ends.
const std::vector<double>& Levels() {
  static const std::vector<double> levels = [] {
    std::vector<double> values(size_t(kBins) * kRows);
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = std::fmod(double(i) * 0.7377, kWidth + 4) - 2;
    return values;
  }();
  return levels;
}

enum TMode { kRainbow, kGrey, kFourColours };

void ValueToColorGBR(benchmark::State& state) {
  App();
  display_test::TTestDataDisplay display(nullptr);
  TBenchLevelView view(display);
  if (state.range(0) == kGrey) view.SetGrayScale(true);
  if (state.range(0) == kFourColours)
    for (int i = 0; i < 4; ++i) view.GetColors()->Add();
  // The renderer fetches the mapping once per pass.
  std::int32_t (TNXBasicLevelDisplayLevelView::*map)(double, double) const =
      &TNXBasicLevelDisplayLevelView::ValueToColorGBR;
  std::vector<std::int32_t> pixels(Levels().size());
  for (auto _ : state) {
    const std::vector<double>& levels = Levels();
    for (size_t i = 0; i < levels.size(); ++i) pixels[i] = (view.*map)(levels[i], kWidth);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(Levels().size()));
}
BENCHMARK(ValueToColorGBR)->Arg(kRainbow)->Arg(kGrey)->Arg(kFourColours);

// The floor: a clamped index into a table of the rainbow's 1409 pixels.
void RainbowTableLoop(benchmark::State& state) {
  App();
  display_test::TTestDataDisplay display(nullptr);
  TBenchLevelView view(display);
  std::vector<std::int32_t> table(1409);
  for (int c = 0; c < 1409; ++c) table[size_t(c)] = view.ValueToColorGBR(c, 1408);
  std::vector<std::int32_t> pixels(Levels().size());
  for (auto _ : state) {
    const std::vector<double>& levels = Levels();
    for (size_t i = 0; i < levels.size(); ++i) {
      double index = std::nearbyint(levels[i] / kWidth * 1408);
      index = index < 0 ? 0 : index > 1408 ? 1408 : index;
      pixels[i] = table[size_t(index)];
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(Levels().size()));
}
BENCHMARK(RainbowTableLoop);

}  // namespace
