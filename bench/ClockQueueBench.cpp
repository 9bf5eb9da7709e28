// The master clock's long-run accuracy on the real-time tick, and the cost of taking one block
// of 1024 samples from a queued real input whose buffers do not line up with the blocks.
//
// Rate error: a clock runs for 10 s and stamps each call with the monotonic time; the period is
// the least-squares slope of the stamps over the call numbers, so that the wake-up jitter of a
// single call does not count as a rate error. Its rate is compared with 1 / interval (target:
// below 0.1 %).
//
// At rest: the main window's two clocks (the mixer's 23.22 ms and the noise source's 10.24 ms)
// run 10 s with a small event; the process's CPU time as a share of one core and its wake-ups
// (voluntary context switches) per second. Pin it to one core to compare builds:
//   taskset -c 3 build/release/bench/bench_ClockQueueBench --benchmark_filter=AtRest
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "NXClockGen.h"
#include "NXRealBuffer.h"
#include "NXVariantStorages.h"

namespace {

// Least-squares slope of the time stamps over their index, in seconds per call.
template <typename TTimePoint>
double FittedPeriodSeconds(const std::vector<TTimePoint>& stamps) {
  const double count = double(stamps.size());
  double sumIndex = 0, sumTime = 0, sumIndexTime = 0, sumIndexSquared = 0;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const double time = std::chrono::duration<double>(stamps[i] - stamps.front()).count();
    sumIndex += double(i);
    sumTime += time;
    sumIndexTime += double(i) * time;
    sumIndexSquared += double(i) * double(i);
  }
  return (count * sumIndexTime - sumIndex * sumTime) /
         (count * sumIndexSquared - sumIndex * sumIndex);
}

void BM_MasterClockRateError(benchmark::State& state) {
  const std::int64_t intervalHns = state.range(0);
  using TClock = std::chrono::steady_clock;
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<TClock::time_point> stamps;
    stamps.reserve(std::size_t(11e7 / double(intervalHns)));
    auto clock = TNXClockGen::Create("bench", intervalHns, [&] {
      const auto now = TClock::now();
      std::lock_guard guard(mutex);
      stamps.push_back(now);
    });
    std::this_thread::sleep_for(std::chrono::seconds(10));
    clock.reset();
    const double expectedHz = 1e7 / double(intervalHns);
    const double rateHz = 1.0 / FittedPeriodSeconds(stamps);
    state.counters["calls"] = double(stamps.size());
    state.counters["rate_error_pct"] = 100.0 * std::abs(rateHz - expectedHz) / expectedHz;
  }
}
// 1 ms, the mixer's 1024 frames at 44100 Hz, the noise generator's 102400.
BENCHMARK(BM_MasterClockRateError)
    ->Arg(10000)
    ->Arg(232200)
    ->Arg(102400)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

struct TUsage {
  double CpuSeconds;
  long VoluntarySwitches;
};

TUsage ProcessUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return double(time.tv_sec) + 1e-6 * double(time.tv_usec);
  };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

void BM_MasterClockAtRest(benchmark::State& state) {
  constexpr double kSeconds = 10;
  const auto work = [] {
    double sum = 0;
    for (int i = 0; i < 20000; ++i) sum += i * 0.5;
    benchmark::DoNotOptimize(sum);
  };
  for (auto _ : state) {
    const TUsage before = ProcessUsage();
    {
      auto mixer = TNXClockGen::Create("mixer", 232200, work);
      auto noise = TNXClockGen::Create("noise", 102400, work);
      std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    }
    const TUsage after = ProcessUsage();
    state.counters["cpu_pct"] = 100 * (after.CpuSeconds - before.CpuSeconds) / kSeconds;
    state.counters["wakeups_per_s"] =
        double(after.VoluntarySwitches - before.VoluntarySwitches) / kSeconds;
  }
}
BENCHMARK(BM_MasterClockAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Pops of 1024 samples from buffers of 1000: every pop copies from two or three buffers.
void BM_QueuePop1024AcrossBuffers(benchmark::State& state) {
  constexpr std::uint32_t kBlock = 1024;
  constexpr std::uint32_t kQueued = 1000;
  const auto queued = TNXRealBuffer::CreateValue(1.0, kQueued);
  TNXBufferQueue<INXRealBuffer> queue;
  auto refill = [&] {
    while (queue.GetCount() + kQueued <= TNXBufferQueue<INXRealBuffer>::kMaxQueuedSamples) {
      queue.Push(queued);
    }
  };
  refill();
  auto block = TNXRealBuffer::CreateSize(kBlock);
  for (auto _ : state) {
    if (!queue.Pop(*block)) {
      state.PauseTiming();
      refill();
      state.ResumeTiming();
      queue.Pop(*block);
    }
    benchmark::DoNotOptimize(block->Read());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_QueuePop1024AcrossBuffers);

}  // namespace
