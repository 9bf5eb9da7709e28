// The real binary at rest: started with the tests' desktop ALSA configuration (capture fed in
// real time with a tone), its window mapped, nothing touched; measured over --seconds (60 by
// default) from /proc: the process's CPU time (utime + stime) as a share of one core, its
// wake-ups (voluntary context switches of all its threads) per second, and both per thread. A
// second case runs without a usable sound device, its error box answered. A third measures, in
// the same run, a bare loop that sleeps 1 ms at a time, as the machine's reference.
//
// Needs an X display; pin everything to one core to compare runs:
//   taskset -c 3 xvfb-run -a build/release/bench/bench_AppIdleCpuBench --seconds=60
// --binary=path measures another build of the program.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "BenchFlags.h"
#include "DesktopAlsa.h"
#include "X11Desktop.h"

namespace {

using namespace std::chrono_literals;

double gSeconds = 60;
std::string gBinary = VELTRANO_BINARY;

struct TTaskSample {
  std::string Name;
  double CpuSeconds = 0;  // utime + stime
  long long VoluntarySwitches = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// utime + stime of /proc/.../stat, in seconds, and the name between the parentheses.
bool ReadStat(const std::string& path, TTaskSample& sample) {
  const std::string stat = ReadFile(path);
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  sample.Name = stat.substr(open + 1, close - open - 1);
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields from the third on: state is field 3, utime 14, stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  sample.CpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  return true;
}

long long ReadVoluntarySwitches(const std::string& path) {
  std::istringstream status(ReadFile(path));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(24));
  return 0;
}

// Every thread of process `pid`, by thread id.
std::map<int, TTaskSample> SampleThreads(pid_t pid) {
  std::map<int, TTaskSample> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string task = entry.path().string();
    TTaskSample sample;
    if (!ReadStat(task + "/stat", sample)) continue;
    sample.VoluntarySwitches = ReadVoluntarySwitches(task + "/status");
    threads[std::stoi(entry.path().filename().string())] = sample;
  }
  return threads;
}

// Prints the per-thread share of one core and wake-ups per second between two samples, busiest
// first, and fills the process's totals into the counters.
void Report(benchmark::State& state, const char* title, const std::map<int, TTaskSample>& before,
            const std::map<int, TTaskSample>& after, double seconds) {
  struct TRow {
    std::string Name;
    int Tid;
    double Cpu, WakeUps;
  };
  std::vector<TRow> rows;
  double cpu = 0, wakeUps = 0;
  for (const auto& [tid, end] : after) {
    const auto start = before.find(tid);
    const TTaskSample begin = start == before.end() ? TTaskSample{} : start->second;
    const TRow row{end.Name, tid, (end.CpuSeconds - begin.CpuSeconds) / seconds * 100,
                   double(end.VoluntarySwitches - begin.VoluntarySwitches) / seconds};
    cpu += row.Cpu;
    wakeUps += row.WakeUps;
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Cpu > b.Cpu; });
  std::printf("%s over %.0f s: %.2f %% of one core, %.0f wake-ups/s\n", title, seconds, cpu,
              wakeUps);
  for (const TRow& row : rows)
    if (row.Cpu > 0 || row.WakeUps >= 1)
      std::printf("  %-18s %7d %6.2f %% %8.1f wake-ups/s\n", row.Name.c_str(), row.Tid, row.Cpu,
                  row.WakeUps);
  state.counters["cpu_pct"] = cpu;
  state.counters["wakeups_per_s"] = wakeUps;
}

void MeasureProgram(benchmark::State& state, const char* title, const std::string& defaultPcm,
                    bool answerErrorBox) {
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/veltrano-idle-bench-XXXXXX";
  if (!mkdtemp(pattern)) return state.SkipWithError("cannot make a temporary folder");
  const std::filesystem::path folder = pattern;
  if (!desktop_alsa::Install(folder, defaultPcm))
    return state.SkipWithError("cannot make the capture pipe");
  {
    desktop_alsa::TPipeFeeder feeder(desktop_alsa::CapturePipe(folder));
    x11_desktop::TServerHold server;
    for (auto _ : state) {
      x11_desktop::TProgramRun run;
      if (!run.HasDisplay()) return state.SkipWithError("no X display (run under xvfb-run -a)");
      if (!run.Start(gBinary) || !run.WaitForWindow("Veltrano", 10s))
        return state.SkipWithError("the program's window did not appear");
      if (answerErrorBox && !run.CloseOtherWindow("Veltrano", 10s))
        return state.SkipWithError("the error box did not appear");
      std::this_thread::sleep_for(2s);  // settled: devices open, displays drawn
      const auto before = SampleThreads(run.Pid());
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(gSeconds));
      const auto after = SampleThreads(run.Pid());
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.SetIterationTime(seconds);
      Report(state, title, before, after, seconds);
      run.SendDeleteWindow();
      if (!run.WaitForExit(10s) || run.ExitStatus() != 0)
        return state.SkipWithError("the program did not exit with status 0 within 10 s");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void AppIdleCapturingATone(benchmark::State& state) {
  MeasureProgram(state, "capturing a tone", desktop_alsa::kDesktopDefault, false);
}
BENCHMARK(AppIdleCapturingATone)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void AppIdleWithoutASoundCard(benchmark::State& state) {
  MeasureProgram(state, "without a sound card", desktop_alsa::kNoSoundCard, true);
}
BENCHMARK(AppIdleWithoutASoundCard)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The machine's reference: a loop on a thread of its own that sleeps 1 ms at a time.
void SleepOneMillisecondLoop(benchmark::State& state) {
  for (auto _ : state) {
    double cpuSeconds = 0;
    long long wakeUps = 0;
    std::thread loop([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(gSeconds);
      timespec start{}, stop{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
      while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
        ++wakeUps;
      }
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop);
      cpuSeconds = double(stop.tv_sec - start.tv_sec) + double(stop.tv_nsec - start.tv_nsec) * 1e-9;
    });
    loop.join();
    state.SetIterationTime(gSeconds);
    state.counters["cpu_pct"] = cpuSeconds / gSeconds * 100;
    state.counters["wakeups_per_s"] = double(wakeUps) / gSeconds;
    std::printf(
        "a loop sleeping 1 ms at a time over %.0f s: %.2f %% of one core, %.0f wake-ups/s\n",
        gSeconds, cpuSeconds / gSeconds * 100, double(wakeUps) / gSeconds);
  }
}
BENCHMARK(SleepOneMillisecondLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  gSeconds = app_bench::TakeFlag(argc, argv, "seconds", gSeconds);
  gBinary = app_bench::TakeTextFlag(argc, argv, "binary", gBinary);
  return app_bench::RunBenchmarks(argc, argv);
}
