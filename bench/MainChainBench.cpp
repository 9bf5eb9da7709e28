// The main window's audio chain read from its form and driven as fast as possible on the manual
// clock and the fake capture device: capture running, noise selected, each mixed buffer analysed
// into 128-bin spectra. Reports how many times faster than real time one simulated second runs
// (x_realtime), the CPU time of every thread of the process per second of audio
// (cpu_ms_per_audio_s), and that of the chain's own threads alone (chain_cpu_ms_per_audio_s;
// the driving thread, which stands in for the sound card and the master clock's hardware, is left
// out), with the multiple of real time the chain would reach on one core (x_realtime_one_core).
// The harness waits for the sources every 50 simulated ms, since a producer held back on a full
// mixer queue waits for the next mixer tick: 50 ms of noise (at most five generator buffers,
// 5120 frames) and what a tick may leave behind stay below the mixer input's 10000 frames. With
// --threads, each thread's CPU time and the number of times it was put on a CPU are printed.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "MainChainTesting.h"
#include "NXWaterfall.h"

namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One thread's name, CPU time (ns) and the number of times it was put on a CPU, from the
// scheduler's own account, which keeps nanoseconds.
struct TThreadCpu {
  std::string Name;
  double Ns = 0;
  double Runs = 0;
};

// Every live thread of the process but the calling one, by thread id.
std::map<int, TThreadCpu> OtherThreadsCpu() {
  std::map<int, TThreadCpu> threads;
  const int self = int(syscall(SYS_gettid));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const int tid = std::stoi(entry.path().filename().string());
    if (tid == self) continue;
    std::ifstream schedstat(entry.path() / "schedstat"), comm(entry.path() / "comm");
    TThreadCpu thread;
    double waitNs = 0;
    if (!(schedstat >> thread.Ns >> waitNs >> thread.Runs)) continue;  // the thread ended meanwhile
    std::getline(comm, thread.Name);
    threads[tid] = thread;
  }
  return threads;
}

bool gPrintThreads = false;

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
  auto& waterfall = chain.Get<TNXWaterfall>("NXWaterfall1");
  const auto threadsBefore = OtherThreadsCpu();
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    // In steps of 50 ms, each waiting until the sources have sent what it released.
    if (!chain.Run(ticks, 1000, true, 50)) state.SkipWithError("the chain stalled");
    elapsedMs += 1000;
    // Wait for the spectra of what this second released, but for the last step's, with a
    // buffer of slack: a mixer tick that comes before the noise it needs mixes it at the next.
    if (!WaitUntilCount(chain.Spectra, 4 * (MixerTicks(elapsedMs - 50) - 2)))
      state.SkipWithError("the spectra did not arrive");
    // The GUI thread's part, which would otherwise pile up for the whole run: the frequency
    // reports posted meanwhile (one per window), and the waterfall's queued rows, which its
    // paints take in (headless, its queue would stay full and every new row would drop the
    // oldest on the mixer's thread).
    RunPostedJobs();
    waterfall.ProcessInputBuffers();
    cpu += ProcessCpuSeconds() - cpuBefore;
  }
  const auto threadsAfter = OtherThreadsCpu();
  const double seconds = double(state.iterations());
  double chainNs = 0;
  for (const auto& [tid, thread] : threadsAfter) {
    const auto before = threadsBefore.find(tid);
    const bool old = before != threadsBefore.end();
    const double ns = thread.Ns - (old ? before->second.Ns : 0);
    const double runs = thread.Runs - (old ? before->second.Runs : 0);
    chainNs += ns;
    if (gPrintThreads)
      std::printf("%-20s %8.3f ms, %6.1f runs per audio second\n", thread.Name.c_str(),
                  ns * 1e-6 / seconds, runs / seconds);
  }
  const double chainMs = chainNs * 1e-6 / seconds;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_audio_s"] = 1000 * cpu / seconds;
  state.counters["chain_cpu_ms_per_audio_s"] = chainMs;
  state.counters["x_realtime_one_core"] = chainMs > 0 ? 1000 / chainMs : 0;
  state.counters["spectra_per_s"] = double(chain.Spectra.Count()) / seconds;
  chain.Close();
}
BENCHMARK(MainChainOneSecond)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--threads") == 0) gPrintThreads = true;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
