// The program's memory over a long run: the real main window offscreen on white noise, with
// the fake capture paced in real time (silence) as a sound card would run beside it, for 10
// minutes. Resident memory (VmRSS) is sampled every 10 s. Once the waterfall's history is full
// (its row bound, 4096 rows), memory must settle: the growth from then to the end is printed
// beside the target of less than 2 MB.
//
// Flags: --seconds=N (600) shortens or lengthens the run; --sample=N (10) the sampling period.
#include <benchmark/benchmark.h>

#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>

#include "AppBenchSupport.h"
#include "FormControls.h"
#include "NXWaterfall.h"

namespace {

using namespace app_bench;
using TClock = std::chrono::steady_clock;

double gSeconds = 600;
double gSampleSeconds = 10;
std::shared_ptr<TFakeWaveBackend> gBackend;

void Silence(std::uint8_t* data, std::uint64_t, std::uint32_t frames,
             const TWaveStreamFormat& format) {
  std::memset(data, format.ContainerBits == 8 ? 128 : 0, std::size_t(frames) * format.BlockAlign);
}

void AppNoiseSoak(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TfmMain> window = TfmMain::Create();
    window->show();
    window->rbWhiteNoise->Widget().click();
    TNXWaterfall& waterfall = *window->NXWaterfall1;
    TCapturePacer pacer(*gBackend, kCaptureFrames, kCapturePeriod);
    const auto start = TClock::now();
    long fullKb = -1;  // at the first sample with the history full
    double fullAt = 0;
    long lastKb = ResidentKilobytes();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
      const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
      lastKb = ResidentKilobytes();
      const int rows = waterfall.GetRowCount();
      const bool full = rows >= waterfall.XAxis().GetRowBound();
      if (full && fullKb < 0) {
        fullKb = lastKb;
        fullAt = elapsed;
      }
      std::printf("%6.0f s  VmRSS %7ld kB  rows %5d%s\n", elapsed, lastKb, rows,
                  full ? "  (history full)" : "");
      std::fflush(stdout);
      if (elapsed >= gSeconds) QCoreApplication::quit();
    });
    sample.start(int(gSampleSeconds * 1000));
    QCoreApplication::exec();
    const double growthMb = fullKb < 0 ? NAN : double(lastKb - fullKb) / 1024.0;
    state.counters["rss_end_mb"] = double(lastKb) / 1024.0;
    state.counters["rss_full_mb"] = fullKb < 0 ? NAN : double(fullKb) / 1024.0;
    state.counters["growth_after_full_mb"] = growthMb;
    if (fullKb < 0)
      std::printf("the history never filled: run longer (--seconds)\n");
    else
      std::printf(
          "history full at %.0f s; VmRSS grew %.2f MB from then to the end (target: < 2 MB): %s\n",
          fullAt, growthMb, growthMb < 2 ? "met" : "MISSED");
  }
}
BENCHMARK(AppNoiseSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  gSeconds = TakeFlag(argc, argv, "seconds", 600);
  gSampleSeconds = TakeFlag(argc, argv, "sample", 10);
  gBackend = PrepareProgram(argc, argv, Silence);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
