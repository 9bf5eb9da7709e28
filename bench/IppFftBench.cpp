// Speed of the kernels on the paths the spectrum analyser and the audio buffers use, each next
// to a baseline on the same data in the same process:
//  - real FFT + magnitudes through ippsFFTFwd_RToCCS_64f and ippsMagnitude_64fc, against a bare
//    FFTW plan on FFTW-allocated arrays with a plain magnitude loop;
//  - the set-up cost a stream start pays: making an FFT setup, then the first forward transform
//    (which makes the one plan it needs), then freeing the setup;
//  - ippsMagnitude_64fc, the 16-bit scaled additions and ippsCopy_8u, against memcpy of the
//    bytes they read.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ippi.h"
#include "ipps.h"

namespace {

std::vector<double> Signal(int length) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<double> distribution(-32768.0, 32767.0);
  std::vector<double> values(length);
  for (double& value : values) value = distribution(generator);
  return values;
}

void OurFftMagnitude(benchmark::State& state, int flag) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  const std::vector<double> input = Signal(n);
  std::vector<double> ccs(n + 2);
  std::vector<double> magnitude(n / 2);
  IppsFFTSpec_R_64f* spec = nullptr;
  ippsFFTInitAlloc_R_64f(&spec, order, flag, ippAlgHintAccurate);
  for (auto _ : state) {
    ippsFFTFwd_RToCCS_64f(input.data(), ccs.data(), spec, nullptr);
    ippsMagnitude_64fc(reinterpret_cast<const Ipp64fc*>(ccs.data()), magnitude.data(), n / 2);
    benchmark::DoNotOptimize(magnitude.data());
  }
  ippsFFTFree_R_64f(spec);
}

void BM_OurFftMagnitude(benchmark::State& state) {
  OurFftMagnitude(state, IPP_FFT_NODIV_BY_ANY);
}
// The analyser's own flag: the forward transform divided by N.
void BM_OurFftMagnitudeDivByN(benchmark::State& state) {
  OurFftMagnitude(state, IPP_FFT_DIV_FWD_BY_N);
}

void BareFftwMagnitude(benchmark::State& state, unsigned planFlags) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  const std::vector<double> signal = Signal(n);
  double* input = fftw_alloc_real(n);
  fftw_complex* spectrum = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, input, spectrum, planFlags);
  std::memcpy(input, signal.data(), sizeof(double) * n);
  std::vector<double> magnitude(n / 2);
  for (auto _ : state) {
    fftw_execute(plan);
    for (int k = 0; k < n / 2; ++k)
      magnitude[k] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
    benchmark::DoNotOptimize(magnitude.data());
  }
  fftw_destroy_plan(plan);
  fftw_free(spectrum);
  fftw_free(input);
}

void BM_BareFftwEstimateMagnitude(benchmark::State& state) {
  BareFftwMagnitude(state, FFTW_ESTIMATE);
}
void BM_BareFftwMeasureMagnitude(benchmark::State& state) {
  BareFftwMagnitude(state, FFTW_MEASURE);
}

BENCHMARK(BM_OurFftMagnitude)->Arg(8)->Arg(10)->Arg(12)->Arg(16);
BENCHMARK(BM_OurFftMagnitudeDivByN)->Arg(8)->Arg(10)->Arg(12)->Arg(16);
BENCHMARK(BM_BareFftwEstimateMagnitude)->Arg(8)->Arg(10)->Arg(12)->Arg(16);
BENCHMARK(BM_BareFftwMeasureMagnitude)->Arg(8)->Arg(10)->Arg(12)->Arg(16);

// ---- Set-up cost: a new setup, its first forward transform, and its release ----
// Second argument 1: FFTW's accumulated wisdom is forgotten before each iteration (outside the
// timing), so the planner starts cold as at the first stream start of a process; 0: it keeps
// what earlier setups of the same size taught it, as at later stream starts.
//
// Measured here (medians of 3, ms; 8 cores, shared and loaded) when a setup made all eight plans
// at creation, and since it makes each plan on its first use:
//
//   real FFT, order    cold: all plans -> lazy    warm: all plans -> lazy
//     8                      5.36  ->  0.31            0.25  ->  0.018
//    12                     15.7   ->  1.00            0.43  ->  0.049
//    16                     47.5   ->  4.27           10.8   ->  2.69
//   complex FFT, order
//     8                      0.35  ->  0.023           0.049 ->  0.007
//    12                      3.93  ->  0.042           0.78  ->  0.034
//    16                     32.1   ->  1.42           21.8   ->  1.05
//
// The transforms themselves (BM_OurFftMagnitude) did not change.

void ForgetWisdomIfCold(benchmark::State& state) {
  if (state.range(1) == 0) return;
  state.PauseTiming();
  fftw_forget_wisdom();
  state.ResumeTiming();
}

void BM_RealFftSetupAndFirstTransform(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  const std::vector<double> input = Signal(n);
  std::vector<double> ccs(n + 2);
  for (auto _ : state) {
    ForgetWisdomIfCold(state);
    IppsFFTSpec_R_64f* spec = nullptr;
    ippsFFTInitAlloc_R_64f(&spec, order, IPP_FFT_DIV_FWD_BY_N, ippAlgHintAccurate);
    ippsFFTFwd_RToCCS_64f(input.data(), ccs.data(), spec, nullptr);
    benchmark::DoNotOptimize(ccs.data());
    ippsFFTFree_R_64f(spec);
  }
}

void BM_ComplexFftSetupAndFirstTransform(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  std::vector<Ipp64fc> source(n, Ipp64fc{1.0, -1.0});
  std::vector<Ipp64fc> destination(n);
  for (auto _ : state) {
    ForgetWisdomIfCold(state);
    IppsFFTSpec_C_64fc* spec = nullptr;
    ippsFFTInitAlloc_C_64fc(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate);
    ippsFFTFwd_CToC_64fc(source.data(), destination.data(), spec, nullptr);
    benchmark::DoNotOptimize(destination.data());
    ippsFFTFree_C_64fc(spec);
  }
}

BENCHMARK(BM_RealFftSetupAndFirstTransform)
    ->ArgsProduct({{8, 12, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComplexFftSetupAndFirstTransform)
    ->ArgsProduct({{8, 12, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// ---- Element-wise kernels against memcpy of the bytes they read ----

void SetBytes(benchmark::State& state, std::size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
}

void BM_Magnitude64fc(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Ipp64fc> source(n, Ipp64fc{3.0, 4.0});
  std::vector<double> magnitude(n);
  for (auto _ : state) {
    ippsMagnitude_64fc(source.data(), magnitude.data(), n);
    benchmark::DoNotOptimize(magnitude.data());
  }
  SetBytes(state, sizeof(Ipp64fc) * n);
}

void BM_AddC16s(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Ipp16s> samples(n, 1000);
  for (auto _ : state) {
    ippsAddC_16s_ISfs(1, samples.data(), n, 0);
    benchmark::DoNotOptimize(samples.data());
  }
  SetBytes(state, sizeof(Ipp16s) * n);
}

// The 16-bit audio buffer's buffer-with-buffer addition: one channel column of a stereo buffer.
void BM_Add16sStereoColumn(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  std::vector<Ipp16s> left(2 * frames, 1000);
  std::vector<Ipp16s> right(2 * frames, -3);
  const int step = 2 * sizeof(Ipp16s);
  for (auto _ : state) {
    ippiAdd_16s_C1IRSfs(right.data(), step, left.data(), step, IppiSize{1, frames}, 0);
    benchmark::DoNotOptimize(left.data());
  }
  SetBytes(state, sizeof(Ipp16s) * 2 * frames);
}

void BM_Add16sImageRows(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Ipp16s> image(n, 1000);
  std::vector<Ipp16s> other(n, -3);
  const int width = 1024;
  const int step = width * sizeof(Ipp16s);
  for (auto _ : state) {
    ippiAdd_16s_C1IRSfs(other.data(), step, image.data(), step, IppiSize{width, n / width}, 0);
    benchmark::DoNotOptimize(image.data());
  }
  SetBytes(state, sizeof(Ipp16s) * n);
}

void BM_Copy8u(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Ipp8u> source(n, 7);
  std::vector<Ipp8u> destination(n);
  for (auto _ : state) {
    ippsCopy_8u(source.data(), destination.data(), n);
    benchmark::DoNotOptimize(destination.data());
  }
  SetBytes(state, n);
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Ipp8u> source(n, 7);
  std::vector<Ipp8u> destination(n);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), n);
    benchmark::DoNotOptimize(destination.data());
  }
  SetBytes(state, n);
}

BENCHMARK(BM_Magnitude64fc)->Arg(512)->Arg(65536);
BENCHMARK(BM_AddC16s)->Arg(2048)->Arg(65536);
BENCHMARK(BM_Add16sStereoColumn)->Arg(1024)->Arg(32768);
BENCHMARK(BM_Add16sImageRows)->Arg(65536);
BENCHMARK(BM_Copy8u)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_MemcpyBaseline)->Arg(4096)->Arg(8192)->Arg(1 << 20)->Arg(1 << 21);

}  // namespace
