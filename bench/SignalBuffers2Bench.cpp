// The complex buffer's Magnitude over the spectrum analyser's bin counts (129 and 2049: N/2 + 1
// for N = 256 and 4096), and the integer buffer's saturating Add over 4096 values, each beside
// the bare kernel and a plain loop doing the same work, so the buffer's own overhead (the new
// result buffer, the access checks) shows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "NXComplexBuffer.h"
#include "NXIntegerBuffer.h"
#include "ipps.h"

namespace {

std::shared_ptr<TNXComplexBuffer> Spectrum(std::uint32_t bins) {
  auto buffer = TNXComplexBuffer::CreateSize(bins);
  TFJRealComplex* items = buffer->Write();
  for (std::uint32_t i = 0; i < bins; ++i) items[i] = {std::cos(0.1 * i), std::sin(0.3 * i)};
  return buffer;
}

void BM_ComplexMagnitude(benchmark::State& state) {
  const auto bins = static_cast<std::uint32_t>(state.range(0));
  auto spectrum = Spectrum(bins);
  for (auto _ : state) {
    auto magnitudes = spectrum->Magnitude();  // a new real buffer each time
    benchmark::DoNotOptimize(magnitudes->Read());
  }
  state.SetItemsProcessed(state.iterations() * bins);
}
BENCHMARK(BM_ComplexMagnitude)->Arg(129)->Arg(2049);

void BM_ComplexMagnitudeKernelOnly(benchmark::State& state) {
  const auto bins = static_cast<std::uint32_t>(state.range(0));
  auto spectrum = Spectrum(bins);
  std::vector<double> magnitudes(bins);
  const auto* source = reinterpret_cast<const Ipp64fc*>(spectrum->Read());
  for (auto _ : state) {
    ippsMagnitude_64fc(source, magnitudes.data(), static_cast<int>(bins));
    benchmark::DoNotOptimize(magnitudes.data());
  }
  state.SetItemsProcessed(state.iterations() * bins);
}
BENCHMARK(BM_ComplexMagnitudeKernelOnly)->Arg(129)->Arg(2049);

void BM_ComplexMagnitudePlainLoop(benchmark::State& state) {
  const auto bins = static_cast<std::uint32_t>(state.range(0));
  auto spectrum = Spectrum(bins);
  std::vector<double> magnitudes(bins);
  const TFJRealComplex* items = spectrum->Read();
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < bins; ++i)
      magnitudes[i] =
          std::sqrt(items[i].Real * items[i].Real + items[i].Imaginary * items[i].Imaginary);
    benchmark::DoNotOptimize(magnitudes.data());
  }
  state.SetItemsProcessed(state.iterations() * bins);
}
BENCHMARK(BM_ComplexMagnitudePlainLoop)->Arg(129)->Arg(2049);

constexpr std::uint32_t kIntegers = 4096;

void BM_IntegerAdd4096(benchmark::State& state) {
  auto own = TNXIntegerBuffer::CreateValue(1, kIntegers);
  std::shared_ptr<INXIntegerBuffer> right = TNXIntegerBuffer::CreateValue(3, kIntegers);
  for (auto _ : state) {
    own->Add(right);  // alone on its block: in place, saturating at the top
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kIntegers * sizeof(std::int32_t));
}
BENCHMARK(BM_IntegerAdd4096);

void BM_IntegerAdd4096PlainLoop(benchmark::State& state) {
  std::vector<std::int32_t> own(kIntegers, 1);
  const std::vector<std::int32_t> right(kIntegers, 3);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kIntegers; ++i) {
      const std::int64_t sum = std::int64_t{own[i]} + right[i];
      own[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kIntegers * sizeof(std::int32_t));
}
BENCHMARK(BM_IntegerAdd4096PlainLoop);

}  // namespace
