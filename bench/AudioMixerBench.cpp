// One mixer tick: three stereo 16-bit inputs at 48000 Hz stretched to a 1024-frame, 44100 Hz
// output, scaled by their coefficients, summed and sent to two sinks; beside a plain loop that
// does the same stretch, scale and sum on arrays. A tick comes every 23.2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "KVAudioMixer.h"

namespace {

constexpr std::uint32_t kInputRate = 48000;
constexpr std::uint32_t kOutputFrames = 1024;
// 1024 × 48000 / 44100 is about 1114.56, so 1115 input frames are a little more than one output
// block of 1024 frames at 44100 Hz.
constexpr std::uint32_t kInputFrames = 1115;  // Round(1024 × 48000 / 44100)
constexpr double kCoefficients[3] = {1.0, 0.5, 0.25};

// Makes ProcessLoop callable through Tick and turns TryProcess into a no-op, so the mixer's
// process step runs only when the benchmark calls Tick.
class TBenchMixer : public TKVAudioMixer {
 public:
  explicit TBenchMixer(TLockComponent* owner) : TKVAudioMixer(owner) {}
  ~TBenchMixer() override { ShutDown(); }
  void Tick() { ProcessLoop(); }

 protected:
  void TryProcess() override {}  // the benchmark runs the loop itself, as the clock would
};

// Gives every input, frame and channel its own fixed value. For example, input 1, frame 2, channel
// 1 gives 2000 + 14 + 3 = 2017. The largest value, input 2 at frame 1114 channel 1, is 10801,
// which stays within int16.
std::int16_t InputSample(int input, std::uint32_t frame, std::uint32_t channel) {
  return static_cast<std::int16_t>((input + 1) * 1000 + frame * 7 + channel * 3);
}

void MixerTick(benchmark::State& state) {
  TBenchMixer mixer(nullptr);
  TKVOptionalAudioFormat& format = *mixer.GetAudioFormat();
  // Enables the output format at 44100 Hz, so the mixer stretches each 48000 Hz input onto the
  // output rate.
  format.SetEnabled(true);
  format.SetSampleRate(44100);
  std::vector<std::unique_ptr<TKVFJAudioSourcePin>> sources;
  std::vector<std::shared_ptr<TKVAudioBuffer>> inputs;
  for (int i = 0; i < 3; ++i) {
    TKVAudioMixerChannelItem& channel = mixer.GetChannels()->Add();
    channel.SetCoefficient(kCoefficients[i]);
    // Each channel gets its own source pin connected to its input pin, and the pins are owned by
    // `sources` for the whole run.
    sources.push_back(std::make_unique<TKVFJAudioSourcePin>(nullptr, nullptr));
    sources.back()->Connect(*channel.GetInputPin());
    auto buffer = TKVAudioBuffer::CreateSizeEx(kInputRate, 16, 2, kInputFrames, 0);
    for (std::uint32_t f = 0; f < kInputFrames; ++f)
      for (std::uint32_t c = 0; c < 2; ++c) buffer->SetSample(f, c, InputSample(i, f, c));
    inputs.push_back(buffer);
  }
  std::int64_t received = 0;
  // Counts only supplied-buffer operations reaching a sink, so other notifications do not raise
  // the total.
  const auto count = [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
    if (operation->IsType<TFJSuppliedBufferOperation>()) ++received;
    return false;
  };
  TKVFJAudioSinkPin output(nullptr, nullptr, count);
  TKVFJAudioSinkPin spectrum(nullptr, nullptr, count);
  // Two sinks share the output pin, so each tick is expected to deliver two buffers.
  mixer.GetOutputPin()->Connect(output);
  mixer.GetOutputPin()->Connect(spectrum);
  for (auto& source : sources)
    source->Notify(std::make_shared<TFJStartWaveOperation>(inputs[0]->GetWaveFormat(), false));

  for (auto _ : state) {
    // Each iteration queues one fresh buffer per input before the tick.
    for (int i = 0; i < 3; ++i) sources[std::size_t(i)]->SubmitBuffer(inputs[std::size_t(i)]);
    mixer.Tick();
  }
  // For example, 1000 iterations must yield exactly 2000 received buffers, one per sink per tick.
  if (received != 2 * std::int64_t(state.iterations())) state.SkipWithError("a tick sent nothing");
}
BENCHMARK(MixerTick);

// The same stretch (nearest sample), scale (rounded, low 16 bits kept) and saturating sum.
void PlainLoop(benchmark::State& state) {
  std::array<std::vector<std::int16_t>, 3> inputs;
  for (int i = 0; i < 3; ++i) {
    inputs[std::size_t(i)].resize(2 * kInputFrames);
    for (std::uint32_t f = 0; f < kInputFrames; ++f)
      for (std::uint32_t c = 0; c < 2; ++c)
        inputs[std::size_t(i)][2 * f + c] = InputSample(i, f, c);
  }
  std::vector<std::int16_t> output(2 * kOutputFrames);
  // The step is 1115 / 1024, about 1.0889 input frames per output frame.
  const double step = double(kInputFrames) / kOutputFrames;
  for (auto _ : state) {
    double position = 0;
    for (std::uint32_t f = 0; f < kOutputFrames; ++f, position += step) {
      // At f = 1023 the position is about 1113.9, which rounds to 1114. The min keeps any rounding
      // past the last input frame in range.
      const auto index =
          std::min(static_cast<std::uint32_t>(std::nearbyint(position)), kInputFrames - 1);
      for (std::uint32_t c = 0; c < 2; ++c) {
        std::int32_t sum = 0;
        for (std::size_t i = 0; i < 3; ++i) {
          // Each product is rounded and cut to 16 bits before summing, and the sum is clamped
          // after every addition.
          const auto scaled = static_cast<std::int16_t>(
              std::nearbyint(kCoefficients[i] * inputs[i][2 * index + c]));
          sum = std::clamp(sum + scaled, -32768, 32767);
        }
        output[2 * f + c] = static_cast<std::int16_t>(sum);
      }
    }
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlainLoop);

}  // namespace
