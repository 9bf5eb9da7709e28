// The spectrum analyser on the main road's buffers: 1024 stereo 16-bit frames per buffer at
// orders 8, 12 and 16, both spectrum pins linked to a sink, against a bare FFTW plan with a
// plain magnitude loop over the same samples in the same process. The baseline de-interleaves
// each channel into its FFTW input array and transforms every complete window; it sends
// nothing, allocates nothing and does no scaling. Both report the time per buffer.
//
// The start benches restart a stream at order 16 and feed it until every channel has had its
// first window, counting the minor page faults per start (minor_faults_per_start, from
// getrusage): one analyser started again and again, against a bare FFTW plan made, executed and
// destroyed on kept arrays per start.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "KVSpectrum.h"
#include "KVStreamTypes.h"

namespace {

constexpr int kFrames = 1024;
constexpr int kChannels = 2;

std::vector<std::int16_t> Interleaved() {
  std::mt19937 generator(1);
  std::uniform_int_distribution<int> distribution(-32768, 32767);
  std::vector<std::int16_t> samples(kFrames * kChannels);
  for (auto& sample : samples) sample = std::int16_t(distribution(generator));
  return samples;
}

// The minor page faults of this thread so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void SetFaultsPerStart(benchmark::State& state, long before) {
  state.counters["minor_faults_per_start"] =
      double(MinorFaults() - before) / double(state.iterations());
}

// An analyser on a source pin, both spectrum pins linked to sinks that keep nothing.
struct TAnalyserRig {
  explicit TAnalyserRig(int order) {
    spectrum.SetOrder(order);
    source.Connect(*spectrum.GetInputPin());
    for (int c = 0; c < kChannels; ++c) {
      sinks.push_back(std::make_unique<TNXFJRealSinkPin>(nullptr, nullptr, nullptr));
      spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(c)->Connect(*sinks.back());
    }
  }
  void Start() {
    source.Notify(std::make_shared<TFJStartWaveOperation>(buffer->GetWaveFormat(), false));
  }

  const std::vector<std::int16_t> samples = Interleaved();
  TKVSpectrum spectrum{nullptr};
  TKVFJAudioSourcePin source{nullptr, nullptr};
  std::vector<std::unique_ptr<TNXFJRealSinkPin>> sinks;
  std::shared_ptr<TKVAudioBuffer> buffer =
      TKVAudioBuffer::CreateData(samples.data(), 44100, 16, kChannels, kFrames);
};

void BM_SpectrumAnalyser(benchmark::State& state) {
  TAnalyserRig rig(static_cast<int>(state.range(0)));
  rig.Start();
  for (auto _ : state) rig.source.SubmitBuffer(rig.buffer);
  rig.source.Stop();
}

// Restarts of one analyser, each fed until every channel has had its first window. The first
// start makes the FFT setup and its plan, which the later starts of the same order reuse.
void BM_SpectrumAnalyserStart(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  TAnalyserRig rig(order);
  rig.Start();
  rig.source.SubmitBuffer(rig.buffer);
  const long before = MinorFaults();
  for (auto _ : state) {
    rig.Start();
    for (int frames = 0; frames < 1 << order; frames += kFrames)
      rig.source.SubmitBuffer(rig.buffer);
  }
  SetFaultsPerStart(state, before);
  rig.source.Stop();
}

// One window of the bare baseline: the transform and a plain magnitude loop.
void BareMagnitudes(fftw_plan plan, double* input, fftw_complex* spectrum,
                    std::vector<double>& magnitude) {
  fftw_execute_dft_r2c(plan, input, spectrum);
  for (size_t k = 0; k < magnitude.size(); ++k)
    magnitude[k] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
  benchmark::DoNotOptimize(magnitude.data());
}

// The bare baselines' FFTW arrays: one input per channel and one spectrum, of transform size n.
struct TBareFftwArrays {
  explicit TBareFftwArrays(int n) : Spectrum(fftw_alloc_complex(size_t(n / 2 + 1))) {
    for (auto& channel : Input) channel = fftw_alloc_real(size_t(n));
  }
  ~TBareFftwArrays() {
    for (auto& channel : Input) fftw_free(channel);
    fftw_free(Spectrum);
  }
  TBareFftwArrays(const TBareFftwArrays&) = delete;
  TBareFftwArrays& operator=(const TBareFftwArrays&) = delete;

  double* Input[kChannels];
  fftw_complex* Spectrum;
};

void BM_BareFftwMagnitude(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  const std::vector<std::int16_t> samples = Interleaved();
  TBareFftwArrays arrays(n);
  double* const* input = arrays.Input;
  fftw_complex* spectrum = arrays.Spectrum;
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, input[0], spectrum, FFTW_ESTIMATE);
  std::vector<double> magnitude(n / 2);
  int filled = 0;
  for (auto _ : state) {
    int frame = 0;
    while (frame < kFrames) {
      const int count = std::min(kFrames - frame, n - filled);
      for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < count; ++i)
          input[c][filled + i] = samples[size_t((frame + i) * kChannels + c)];
      frame += count;
      filled += count;
      if (filled < n) break;
      filled = 0;
      for (int c = 0; c < kChannels; ++c) {
        BareMagnitudes(plan, input[c], spectrum, magnitude);
      }
    }
  }
  fftw_destroy_plan(plan);
}

// A plan made on the kept arrays per start, the first window of each channel transformed into
// magnitudes, and the plan destroyed.
void BM_BareFftwStart(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  const std::vector<std::int16_t> samples = Interleaved();
  TBareFftwArrays arrays(n);
  double* const* input = arrays.Input;
  fftw_complex* spectrum = arrays.Spectrum;
  std::vector<double> magnitude(n / 2);
  const long before = MinorFaults();
  for (auto _ : state) {
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, input[0], spectrum, FFTW_ESTIMATE);
    for (int filled = 0; filled < n; filled += kFrames)
      for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kFrames; ++i) input[c][filled + i] = samples[size_t(i * kChannels + c)];
    for (int c = 0; c < kChannels; ++c) {
      BareMagnitudes(plan, input[c], spectrum, magnitude);
    }
    fftw_destroy_plan(plan);
  }
  SetFaultsPerStart(state, before);
}

BENCHMARK(BM_SpectrumAnalyser)->Arg(8)->Arg(12)->Arg(16);
BENCHMARK(BM_BareFftwMagnitude)->Arg(8)->Arg(12)->Arg(16);
BENCHMARK(BM_SpectrumAnalyserStart)->Arg(16);
BENCHMARK(BM_BareFftwStart)->Arg(16);

}  // namespace
