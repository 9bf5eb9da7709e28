// The main window's audio chain read from its form and driven as fast as possible on the manual
// clock and the fake capture device: capture running, noise selected, each mixed buffer analysed
// into 128-bin spectra. Reports how many times faster than real time one simulated second runs
// (x_realtime) and the CPU time of every thread of the process per second of audio
// (cpu_ms_per_audio_s; 1000 / that is the multiple of real time on one core). The harness waits
// for the sources every 20 simulated ms, since a producer held back on a full mixer queue waits
// for the next mixer tick.
#include <benchmark/benchmark.h>

#include <ctime>

#include "MainChainTesting.h"

namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Mixer ticks after `ms` simulated milliseconds (a release once more than 23.22 ms accumulated).
std::uint64_t MixerTicks(std::uint64_t ms) {
  return (ms * 10000 + 232199) / 232200 - 1;
}

void MainChainOneSecond(benchmark::State& state) {
  TNXManualTickSource ticks;
  TMainChain chain;
  chain.Open();
  chain.Select(0, 0, 1);
  std::uint64_t elapsedMs = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    // In steps of 20 ms, each waiting until the sources have sent what it released.
    if (!chain.Run(ticks, 1000, true, 20)) state.SkipWithError("the chain stalled");
    elapsedMs += 1000;
    // Wait for the spectra of what this second released, but for the last step's, with a
    // buffer of slack: a mixer tick that comes before the noise it needs mixes it at the next.
    if (!WaitUntilCount(chain.Spectra, 4 * (MixerTicks(elapsedMs - 20) - 2)))
      state.SkipWithError("the spectra did not arrive");
    cpu += ProcessCpuSeconds() - cpuBefore;
  }
  const double seconds = double(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_audio_s"] = 1000 * cpu / seconds;
  state.counters["spectra_per_s"] = double(chain.Spectra.Count()) / seconds;
  chain.Close();
}
BENCHMARK(MainChainOneSecond)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
