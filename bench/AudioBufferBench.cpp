// The mixer's hot path on one output buffer of 1024 stereo 16-bit frames: silence, scaling by a
// channel coefficient, summing, and loading an input with speaker matching (CopyTo). The
// three-channel mix (load, scale and sum three inputs) runs beside the same work written as
// plain loops over arrays, as a baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "KVSimpleAudioBuffer.h"

namespace {

constexpr std::uint32_t kFrames = 1024;
constexpr std::int32_t kChannels = 2;
constexpr std::array<double, 3> kCoefficients = {0.5, 0.3, 0.2};

std::shared_ptr<TKVAudioBuffer> NoiseBuffer(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::int16_t> samples(kFrames * kChannels);
  for (auto& sample : samples) sample = static_cast<std::int16_t>(random());
  return TKVAudioBuffer::CreateDataEx(samples.data(), 44100, 16, kChannels, kFrames, 0x3);
}

std::shared_ptr<TKVAudioBuffer> Stereo16() {
  return TKVAudioBuffer::CreateSizeEx(44100, 16, kChannels, kFrames, 0);
}

void BM_Zero(benchmark::State& state) {
  auto buffer = NoiseBuffer(1);
  for (auto _ : state) {
    buffer->Zero();
    benchmark::DoNotOptimize(buffer->Read());
  }
}
BENCHMARK(BM_Zero);

void BM_ScaleBy(benchmark::State& state) {
  auto buffer = NoiseBuffer(1);
  for (auto _ : state) {
    buffer->ScaleBy(0.999);
    benchmark::DoNotOptimize(buffer->Read());
  }
}
BENCHMARK(BM_ScaleBy);

void BM_Add(benchmark::State& state) {
  auto buffer = NoiseBuffer(1);
  auto other = NoiseBuffer(2);
  for (auto _ : state) {
    buffer->Add(other);
    benchmark::DoNotOptimize(buffer->Read());
  }
}
BENCHMARK(BM_Add);

// Loading an input into the mixer's buffer: 16 to 16 bits, channels matched by speaker.
void BM_CopyTo16(benchmark::State& state) {
  auto input = NoiseBuffer(1);
  auto target = Stereo16();
  for (auto _ : state) {
    input->CopyTo(0, target, 0, kFrames);
    benchmark::DoNotOptimize(target->Read());
  }
}
BENCHMARK(BM_CopyTo16);

// The mixer's step for three running inputs: the first is loaded into the output and scaled,
// each further one loaded into a work buffer, scaled and added.
void BM_ThreeChannelMix(benchmark::State& state) {
  const std::array<std::shared_ptr<TKVAudioBuffer>, 3> inputs = {NoiseBuffer(1), NoiseBuffer(2),
                                                                 NoiseBuffer(3)};
  auto out = Stereo16();
  auto work = Stereo16();
  for (auto _ : state) {
    inputs[0]->CopyTo(0, out, 0, kFrames);
    out->ScaleBy(kCoefficients[0]);
    for (int k = 1; k < 3; ++k) {
      inputs[k]->CopyTo(0, work, 0, kFrames);
      work->ScaleBy(kCoefficients[k]);
      out->Add(work);
    }
    benchmark::DoNotOptimize(out->Read());
  }
}
BENCHMARK(BM_ThreeChannelMix);

// The same mix over plain arrays: copy, round to nearest (ties to even) keeping the low bits,
// saturating add.
void BM_ThreeChannelMixPlainLoop(benchmark::State& state) {
  std::array<std::vector<std::int16_t>, 3> inputs;
  for (unsigned k = 0; k < 3; ++k) {
    auto buffer = NoiseBuffer(k + 1);
    const auto* samples = reinterpret_cast<const std::int16_t*>(buffer->Read());
    inputs[k].assign(samples, samples + kFrames * kChannels);
  }
  std::vector<std::int16_t> out(kFrames * kChannels);
  std::vector<std::int16_t> work(kFrames * kChannels);
  const auto scale = [](std::vector<std::int16_t>& samples, double factor) {
    for (auto& sample : samples) sample = static_cast<std::int16_t>(std::lrint(factor * sample));
  };
  for (auto _ : state) {
    out = inputs[0];
    scale(out, kCoefficients[0]);
    for (unsigned k = 1; k < 3; ++k) {
      work = inputs[k];
      scale(work, kCoefficients[k]);
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(out[i] + work[i], -32768, 32767));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ThreeChannelMixPlainLoop);

}  // namespace
