// The program's latency from sound to picture: the real main window offscreen, capturing from
// the fake device paced in real time (1024 frames every 23.22 ms) silence with a 1378.125 Hz
// burst (bin 8 of 256) every 23681 frames (537 ms), half of that long. The period is a multiple
// neither of the waterfall's 100 ms refresh nor of the capture buffer, so the onsets sweep every
// phase of both. Measured per burst: from the moment the capture buffer holds the burst's onset
// (the fake device's clock passes it) to the end of the first paint of the waterfall whose newest
// row shows the tone. Printed: p50, p95 and p99 over the bursts, beside the budget measured in
// the same run: the waterfall's RefreshInterval + the mixer's clock tick + one capture buffer
// (23.22 ms) + the median paint time. Target: p95 within the budget.
//
// Flags: --bursts=N (200, at least 200 for a p99).
#include <benchmark/benchmark.h>

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "AppBenchSupport.h"
#include "KVAudioMixer.h"
#include "Locks.h"
#include "NXWaterfall.h"

namespace {

using namespace app_bench;
using TClock = std::chrono::steady_clock;

constexpr std::uint64_t kBurstEvery = 23681;  // 537 ms: 37 ms on per refresh, 129 frames per buffer
constexpr std::uint64_t kBurstFrames = kBurstEvery / 2;  // longer than a refresh
constexpr double kToneHz = 1378.125;
constexpr int kToneBin = 8;

int gBursts = 200;
std::shared_ptr<TFakeWaveBackend> gBackend;

bool InBurst(std::uint64_t frame) {
  return frame % kBurstEvery < kBurstFrames;
}

// Silence with a burst of the tone every kBurstEvery frames; 16-bit samples, every channel alike.
void BurstSignal(std::uint8_t* data, std::uint64_t firstFrame, std::uint32_t frames,
                 const TWaveStreamFormat& format) {
  const std::size_t width = format.ContainerBits / 8;
  for (std::uint32_t index = 0; index < frames; ++index) {
    const std::uint64_t frame = firstFrame + index;
    const double value =
        InBurst(frame) ? 0.5 * std::sin(2 * M_PI * kToneHz * double(frame) / kRate) : 0.0;
    for (std::uint16_t channel = 0; channel < format.Channels; ++channel) {
      std::uint8_t* sample = data + std::size_t(index) * format.BlockAlign + channel * width;
      std::fill(sample, sample + width, std::uint8_t{0});
      if (width == 1) {
        *sample = std::uint8_t(128 + std::lround(127 * value));
      } else {  // little-endian, the top two bytes carry the value
        const auto top = static_cast<std::uint16_t>(std::lround(32767 * value));
        sample[width - 2] = std::uint8_t(top);
        sample[width - 1] = std::uint8_t(top >> 8);
      }
    }
  }
}

// Paints the waterfall itself, timing the paint, then looks at the newest history row.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(TNXWaterfall& waterfall) : FWaterfall(waterfall) {}

  std::mutex Mutex;                       // guards Onsets
  std::deque<TClock::time_point> Onsets;  // bursts captured and not shown yet
  std::vector<double> LatenciesMs;
  int Missed = 0;  // bursts never shown
  std::vector<double> PaintsMs;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &FWaterfall || event->type() != QEvent::Paint) return false;
    const auto start = TClock::now();
    static_cast<QObject&>(FWaterfall).event(event);  // the paint itself
    const auto end = TClock::now();
    PaintsMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    const bool tone = NewestRowShowsTone();
    if (tone && !FShowing) {
      // The latest onset is this burst's; an older one not shown yet was missed.
      std::lock_guard lock(Mutex);
      if (!Onsets.empty()) {
        Missed += int(Onsets.size()) - 1;
        LatenciesMs.push_back(
            std::chrono::duration<double, std::milli>(end - Onsets.back()).count());
        Onsets.clear();
      }
    }
    FShowing = tone;
    return true;
  }

 private:
  // The row's largest value lies at the tone's bin and stands out of the row.
  bool NewestRowShowsTone() {
    TSectionGuard buffers(FWaterfall.GetBufferSection());
    const auto& history = FWaterfall.Buffers().History();
    if (history.empty() || !history.back()) return false;
    INXRealBuffer& row = *history.back();
    const int size = int(row.GetSize());
    if (size <= kToneBin + 1) return false;
    const double* values = row.Read();
    const int peak = int(std::max_element(values, values + size) - values);
    std::vector<double> sorted(values, values + size);
    std::nth_element(sorted.begin(), sorted.begin() + size / 2, sorted.end());
    return std::abs(peak - kToneBin) <= 1 && values[peak] > sorted[std::size_t(size / 2)] + 1e-9 &&
           std::isfinite(values[peak]);
  }

  TNXWaterfall& FWaterfall;
  bool FShowing = false;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

void AppSoundToPictureLatency(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TfmMain> window = TfmMain::Create();
    TNXWaterfall& waterfall = *window->NXWaterfall1;
    TPaintWatch watch(waterfall);
    waterfall.installEventFilter(&watch);
    window->show();
    {
      TCapturePacer pacer(*gBackend, kCaptureFrames, kCapturePeriod, [&](std::uint64_t first) {
        // The block that holds an onset: the buffer holds it once the clock passes it.
        if (first / kBurstEvery != (first + kCaptureFrames - 1) / kBurstEvery ||
            first % kBurstEvery == 0) {
          std::lock_guard lock(watch.Mutex);
          watch.Onsets.push_back(TClock::now());
        }
      });
      QTimer check;
      const auto deadline =
          TClock::now() + std::chrono::milliseconds(gBursts * kBurstEvery * 1000 / kRate + 10000);
      QObject::connect(&check, &QTimer::timeout, [&] {
        if (int(watch.LatenciesMs.size()) >= gBursts || TClock::now() > deadline)
          QCoreApplication::quit();
      });
      check.start(50);
      QCoreApplication::exec();
    }
    waterfall.removeEventFilter(&watch);
    const double refresh = waterfall.GetRefreshInterval();
    const double mixerTick = double(TKVAudioMixer::ClockIntervalHns(
                                 window->KVAudioMixer1->GetAudioFormat()->GetBufferSize(), kRate)) /
                             1e4;
    const double buffer = 1000.0 * kCaptureFrames / kRate;
    const double paint = Percentile(watch.PaintsMs, 0.5);
    const double p50 = Percentile(watch.LatenciesMs, 0.5);
    const double p95 = Percentile(watch.LatenciesMs, 0.95);
    const double p99 = Percentile(watch.LatenciesMs, 0.99);
    const double budget = refresh + mixerTick + buffer + paint;
    state.counters["bursts"] = double(watch.LatenciesMs.size());
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    state.counters["p99_ms"] = p99;
    state.counters["budget_ms"] = budget;
    state.counters["paint_p50_ms"] = paint;
    state.counters["missed"] = watch.Missed;
    std::printf(
        "sound to picture over %zu bursts (%d never shown): p50 %.1f ms, p95 %.1f ms, p99 %.1f "
        "ms; budget %.1f ms (RefreshInterval %.0f + mixer tick %.2f + buffer %.2f + median paint "
        "%.2f): p95 %s the budget\n",
        watch.LatenciesMs.size(), watch.Missed, p50, p95, p99, budget, refresh, mixerTick, buffer,
        paint, p95 <= budget ? "within" : "OVER");
  }
}
BENCHMARK(AppSoundToPictureLatency)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  gBursts = int(TakeFlag(argc, argv, "bursts", 200));
  gBackend = PrepareProgram(argc, argv, BurstSignal);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
