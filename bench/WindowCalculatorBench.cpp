// Cost of one window calculation (factors, frequency image and gain), done by the Fourier filter
// once per change of window type, parameter or order: the kernel-based Hann window, the Kaiser
// window on its direct path (alpha 0.01) and on its scaled path (alpha 2), the cosine-sum window
// built from its image, and the flat top; real and complex frames of 2^order samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "NXWindowCalculator.h"

namespace {

void Window(benchmark::State& state, TNXExtendedWindowType type, double alpha, bool isComplex) {
  const auto order = static_cast<std::int32_t>(state.range(0));
  const int length = 1 << order;
  std::vector<double> real(length);
  std::vector<TFJRealComplex> complex(length);
  std::vector<TFJRealComplex> image(length);
  void* factors = isComplex ? static_cast<void*>(complex.data()) : real.data();
  double gain = 0.0;
  for (auto _ : state) {
    NXWindowCalculator::CalculateWindowForMult(isComplex, type, 7, alpha, factors, order, gain,
                                               image.data());
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations() * length);
}

}  // namespace

BENCHMARK_CAPTURE(Window, HannReal, TNXExtendedWindowType::xwtHanning, 0.0, false)->Arg(8)->Arg(12);
BENCHMARK_CAPTURE(Window, HannComplex, TNXExtendedWindowType::xwtHanning, 0.0, true)
    ->Arg(8)
    ->Arg(12);
BENCHMARK_CAPTURE(Window, KaiserDirect, TNXExtendedWindowType::xwtKaiser, 0.01, false)
    ->Arg(8)
    ->Arg(12);
BENCHMARK_CAPTURE(Window, KaiserScaled, TNXExtendedWindowType::xwtKaiser, 2.0, false)
    ->Arg(8)
    ->Arg(12);
BENCHMARK_CAPTURE(Window, CosSumReal, TNXExtendedWindowType::xwtCosSum, 0.0, false)
    ->Arg(8)
    ->Arg(12);
BENCHMARK_CAPTURE(Window, FlatTopComplex, TNXExtendedWindowType::xwtFlatTop, 0.0, true)
    ->Arg(8)
    ->Arg(12);
