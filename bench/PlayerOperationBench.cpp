// How long a call that the GUI thread makes on a playing player waits behind a slow sink. The
// player (the tests' memory player, 1024 frames at 44100 Hz, one buffer per 23 ms) plays into a
// sink whose handler takes a fixed time per buffer (sink_ms, by sleeping). It is paced by its own
// clock, or (pulled) by a thread of the bench that pulls one buffer per period through the sink,
// which won the pump, as an audio output's device thread would. The bench's thread, as the GUI
// thread, times Pause, Resume, a seek (SetCurrentSample) and Stop followed by Start, each after
// one to two periods of play, so that the call lands at any point of a delivery. A call should
// wait for at most the one delivery under way.
//
// The time of a case is the mean wait of one call (manual time). Counters: mean_ms and worst_ms;
// worst_per_delivery, the worst wait over the sink's time per buffer (about 1 at most, plus the
// scheduler's noise; left out for a sink that takes no time); delivery_worst_ms, the longest a
// buffer actually took in the sink, the sleep's own overshoot included, and
// worst_per_longest_delivery, the worst wait over that (on a busy machine a sleep overshoots by
// milliseconds); met_delivery, the share of calls made while a buffer was in the sink;
// own_deliveries, the buffers a call delivered on its own thread, on average. A paused player has
// no clock, so Resume meets no delivery; but it plays one buffer at once on the calling thread,
// and that delivery is part of its time. Each Pause comes one to two periods after an untimed
// Resume: what that Resume left to the pulling thread is in the Pause's wait.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "PlayerTesting.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

constexpr std::int64_t kFrames = std::int64_t{44100} * 3600;  // an hour, played in a loop
constexpr int kFramePeriodUs = 1024 * 1000000 / 44100;        // the player's pace, 23.2 ms
constexpr int kCallsPerCase = 60;                             // some 3 s per case

// A playing player and a sink that takes `sinkMs` per buffer. The player paces itself on its own
// clock; or, `pulled`, the sink wins the pump and a thread of the bench pulls one buffer per
// period through it, as an audio output's device thread would (late, it does not catch up).
class TSlowSinkPlayer {
 public:
  TSlowSinkPlayer(int sinkMs, bool pulled) : FSink(*Player.GetOutputPin()) {
    FSink.OnBuffer = [this, sinkMs] {
      InSink = true;
      if (std::this_thread::get_id() == FCaller) ++CallerDeliveries;
      const auto begin = TSteadyClock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(sinkMs));
      const std::int64_t ns = (TSteadyClock::now() - begin) / std::chrono::nanoseconds(1);
      for (std::int64_t worst = WorstDeliveryNs; ns > worst;)
        if (WorstDeliveryNs.compare_exchange_weak(worst, ns)) break;
      InSink = false;
    };
    FSink.Bids = pulled;
    Player.SetLoop(true);
    Player.Start();
    if (pulled) FPuller = std::thread([this] { Pull(); });
  }
  // The pulls and the clock end while the sink still takes its buffers.
  ~TSlowSinkPlayer() {
    if (FPuller.joinable()) {
      {
        std::lock_guard guard(FMutex);
        FDone = true;
      }
      FDoneChanged.notify_all();
      FPuller.join();
    }
    Player.Stop();
  }

  // The player is paced as asked: by its clock, or by the pulls of the sink that won the pump.
  bool Paced() { return FPuller.joinable() ? !Player.IsPump() : Player.HasClock(); }

  TMemoryPlayer Player{kFrames};
  // A buffer is in the sink's handler.
  std::atomic<bool> InSink = false;
  // The longest time a buffer took in the sink's handler (the sleep and the scheduler's delay).
  std::atomic<std::int64_t> WorstDeliveryNs = 0;
  // The buffers delivered on the thread that made the player (the bench's, the GUI thread).
  std::atomic<int> CallerDeliveries = 0;

 private:
  void Pull() {
    const auto period = std::chrono::microseconds(kFramePeriodUs);
    auto next = TSteadyClock::now() + period;
    std::unique_lock guard(FMutex);
    for (std::uint64_t id = 1; !FDoneChanged.wait_until(guard, next, [this] { return FDone; });
         ++id) {
      guard.unlock();
      FSink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&FSink, id));
      guard.lock();
      next = std::max(next + period, TSteadyClock::now());
    }
  }

  const std::thread::id FCaller = std::this_thread::get_id();
  TOutputSink FSink;
  std::mutex FMutex;  // guards FDone
  std::condition_variable FDoneChanged;
  bool FDone = false;
  std::thread FPuller;
};

using TPlayerCall = std::function<void(TMemoryPlayer& player, std::mt19937& random)>;

// Runs `prepare` untimed, lets the player play for one to two buffer periods, then times `call`.
void TimeCalls(benchmark::State& state, const TPlayerCall& prepare, const TPlayerCall& call) {
  const int sinkMs = static_cast<int>(state.range(0));
  TSlowSinkPlayer chain(sinkMs, state.range(1) != 0);
  if (!chain.Paced()) {
    state.SkipWithError("the player is not paced as asked");
    return;
  }
  std::mt19937 random(89);
  std::uniform_int_distribution<int> playUs(kFramePeriodUs, 2 * kFramePeriodUs);
  double totalS = 0;
  double worstS = 0;
  int metDelivery = 0;
  int ownDeliveries = 0;
  for (auto _ : state) {
    prepare(chain.Player, random);
    std::this_thread::sleep_for(std::chrono::microseconds(playUs(random)));
    metDelivery += chain.InSink ? 1 : 0;
    const int deliveriesBefore = chain.CallerDeliveries;
    const auto begin = TSteadyClock::now();
    call(chain.Player, random);
    const double waitS = std::chrono::duration<double>(TSteadyClock::now() - begin).count();
    ownDeliveries += chain.CallerDeliveries - deliveriesBefore;
    state.SetIterationTime(waitS);
    totalS += waitS;
    worstS = std::max(worstS, waitS);
    RunPostedJobs();
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["mean_ms"] = 1000 * totalS / calls;
  state.counters["worst_ms"] = 1000 * worstS;
  if (sinkMs > 0) state.counters["worst_per_delivery"] = 1000 * worstS / sinkMs;
  state.counters["met_delivery"] = metDelivery / calls;
  state.counters["own_deliveries"] = ownDeliveries / calls;
  const double deliveryWorstMs = static_cast<double>(chain.WorstDeliveryNs) * 1e-6;
  state.counters["delivery_worst_ms"] = deliveryWorstMs;
  if (sinkMs > 0) state.counters["worst_per_longest_delivery"] = 1000 * worstS / deliveryWorstMs;
}

void Nothing(TMemoryPlayer&, std::mt19937&) {}

void PlayerPause(benchmark::State& state) {
  TimeCalls(
      state, [](TMemoryPlayer& player, std::mt19937&) { player.Resume(); },
      [](TMemoryPlayer& player, std::mt19937&) { player.Pause(); });
}

void PlayerResume(benchmark::State& state) {
  TimeCalls(
      state, [](TMemoryPlayer& player, std::mt19937&) { player.Pause(); },
      [](TMemoryPlayer& player, std::mt19937&) { player.Resume(); });
}

void PlayerSeek(benchmark::State& state) {
  TimeCalls(state, Nothing, [](TMemoryPlayer& player, std::mt19937& random) {
    player.SetCurrentSample(std::uniform_int_distribution<std::int64_t>(0, kFrames - 1)(random));
  });
}

void PlayerStopStart(benchmark::State& state) {
  TimeCalls(state, Nothing, [](TMemoryPlayer& player, std::mt19937&) {
    player.Stop();
    player.Start();
  });
}

void SinkTimes(benchmark::internal::Benchmark* bench) {
  // The last sink time is longer than the player's period: a delivery is nearly always under way.
  bench->ArgNames({"sink_ms", "pulled"})->ArgsProduct({{0, 2, 10, 30}, {0, 1}});
  bench->UseManualTime()->Iterations(kCallsPerCase)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(PlayerPause)->Apply(SinkTimes);
BENCHMARK(PlayerResume)->Apply(SinkTimes);
BENCHMARK(PlayerSeek)->Apply(SinkTimes);
BENCHMARK(PlayerStopStart)->Apply(SinkTimes);
