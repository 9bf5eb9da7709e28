// ctest-labels: threading
#include "NXClockGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Component.h"
#include "Exceptions.h"
#include "MainThread.h"
#include "ThreadTestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 30s;  // bound of every wait for another thread; never reached when sound

template <typename TPredicate>
bool WaitUntil(TPredicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// A gate an event can be held at until the test opens it.
class TGate {
 public:
  void Pass() {
    std::unique_lock guard(FMutex);
    ++FArrivals;
    FChanged.notify_all();
    FChanged.wait(guard, [this] { return FOpen; });
  }
  bool WaitForArrival() {
    std::unique_lock guard(FMutex);
    return FChanged.wait_for(guard, kPatience, [this] { return FArrivals > 0; });
  }
  void Open() {
    std::lock_guard guard(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FArrivals = 0;
  bool FOpen = false;
};

// Records, for every call of a clock's event, the number of ticks given so far.
class TCallLog {
 public:
  void Tick(TNXManualTickSource& source, std::int64_t ticks = 1) {
    FTicks += ticks;
    source.Tick(ticks);
  }
  void Record() {
    std::lock_guard guard(FMutex);
    FCalls.push_back(FTicks.load());
  }
  std::size_t Count() const {
    std::lock_guard guard(FMutex);
    return FCalls.size();
  }
  std::vector<std::int64_t> Calls() const {
    std::lock_guard guard(FMutex);
    return FCalls;
  }

 private:
  std::atomic<std::int64_t> FTicks{0};
  mutable std::mutex FMutex;
  std::vector<std::int64_t> FCalls;
};

class NXClockGenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TNXClockGen::LiveCount(), 0); }
  void TearDown() override {
    EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(kPatience), 0);
    EXPECT_FALSE(TSMediaMasterClock::Exists());
  }

  TNXManualTickSource FTicks;
  TCallLog FLog;
};

// ---------------------------------------------------------------------------------------------

struct TReleaseCase {
  std::int64_t IntervalHns;
  std::int64_t Ticks;
  std::vector<std::int64_t> CallTicks;  // the tick after which each call was released
};

class NXClockGenReleaseTest : public NXClockGenTest,
                              public ::testing::WithParamInterface<TReleaseCase> {};

TEST_P(NXClockGenReleaseTest, ReleasesOncePerWholeIntervalCarryingTheRemainder) {
  const TReleaseCase& item = GetParam();
  auto clock = TNXClockGen::Create("release", item.IntervalHns, [this] { FLog.Record(); });
  for (std::int64_t tick = 1; tick <= item.Ticks; ++tick) {
    FLog.Tick(FTicks);
    const auto due = std::count_if(item.CallTicks.begin(), item.CallTicks.end(),
                                   [tick](std::int64_t at) { return at <= tick; });
    ASSERT_TRUE(WaitUntil([&] { return FLog.Count() >= std::size_t(due); })) << "tick " << tick;
  }
  std::this_thread::sleep_for(20ms);  // lets a surplus call show up
  EXPECT_EQ(FLog.Calls(), item.CallTicks);
}

INSTANTIATE_TEST_SUITE_P(Intervals, NXClockGenReleaseTest,
                         ::testing::Values(TReleaseCase{10000, 6, {2, 3, 4, 5, 6}},
                                           TReleaseCase{25000, 16, {3, 6, 8, 11, 13, 16}},
                                           TReleaseCase{2500, 3, {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
                                           TReleaseCase{232200, 70, {24, 47, 70}}),
                         [](const ::testing::TestParamInfo<TReleaseCase>& info) {
                           return "Interval" + std::to_string(info.param.IntervalHns);
                         });

TEST_F(NXClockGenTest, LateTickDeliversEveryIntervalThatElapsed) {
  auto clock = TNXClockGen::Create("late", 232200, [this] { FLog.Record(); });
  FLog.Tick(FTicks, 69);  // one wake-up 69 ms late
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count() >= 2; }));
  FLog.Tick(FTicks);
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count() >= 3; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(FLog.Calls(), (std::vector<std::int64_t>{69, 69, 70}));
}

TEST_F(NXClockGenTest, PendingReleasesStopAtTheSemaphoreMaximum) {
  TGate gate;
  auto clock = TNXClockGen::Create("cap", TNXClockGen::kMasterTickHns, [&] {
    FLog.Record();
    gate.Pass();
  });
  FLog.Tick(FTicks, 2);
  ASSERT_TRUE(gate.WaitForArrival());
  FLog.Tick(FTicks, 3 * TNXClockGen::kMaxPendingReleases);  // the event is held meanwhile
  gate.Open();
  const std::size_t expected = 1 + TNXClockGen::kMaxPendingReleases;
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count() >= expected; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(FLog.Count(), expected);
}

TEST_F(NXClockGenTest, MasterClockExistsFromTheFirstClockToTheLast) {
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  std::shared_ptr<IThread> first = TNXClockGen::Create("first", 10000, [] {});
  EXPECT_TRUE(TSMediaMasterClock::Exists());
  EXPECT_TRUE(FTicks.Running());
  std::shared_ptr<IThread> second = TNXClockGen::Create("second", 20000, [] {});
  EXPECT_EQ(FTicks.StartCount(), 1);

  first.reset();
  EXPECT_TRUE(FTicks.Running());
  second.reset();
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  EXPECT_FALSE(FTicks.Running());

  std::shared_ptr<IThread> third = TNXClockGen::Create("third", 10000, [this] { FLog.Record(); });
  EXPECT_EQ(FTicks.StartCount(), 2);
  FLog.Tick(FTicks, 2);
  EXPECT_TRUE(WaitUntil([&] { return FLog.Count() == 1; }));
}

TEST_F(NXClockGenTest, TerminateFromOutsideWaitsForTheCallAndDropsPendingReleases) {
  TGate gate;
  std::atomic<bool> callEnded{false};
  auto clock = TNXClockGen::Create("outside", 10000, [&] {
    FLog.Record();
    gate.Pass();
    callEnded = true;
  });
  FLog.Tick(FTicks, 2);
  ASSERT_TRUE(gate.WaitForArrival());
  FLog.Tick(FTicks, 50);  // releases pending behind the running call

  auto terminated = std::async(std::launch::async, [&] { clock->Terminate(); });
  ASSERT_TRUE(WaitUntil([&] { return clock->Terminated(); }));
  gate.Open();
  ASSERT_EQ(terminated.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(callEnded);
  EXPECT_TRUE(clock->Finished());

  FLog.Tick(FTicks, 50);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(FLog.Count(), 1u);
}

TEST_F(NXClockGenTest, TerminateFromInsideEndsTheThreadAndLeavesTheClockToItsHolders) {
  auto clock = TNXClockGen::Create("inside", 10000, [this](TBasicThread& self) {
    FLog.Record();
    self.Terminate();  // returns at once on the clock's own thread
  });
  FLog.Tick(FTicks, 10);
  ASSERT_TRUE(WaitUntil([&] { return clock->Finished(); }));
  EXPECT_EQ(FLog.Count(), 1u);
  EXPECT_EQ(clock->FatalException(), nullptr);
  // The holder's reference stays valid: terminating again and dropping it neither waits nor
  // frees twice.
  clock->Terminate();
  EXPECT_EQ(TNXClockGen::LiveCount(), 1);
  clock.reset();
  EXPECT_EQ(TNXClockGen::LiveCount(), 0);
}

TEST_F(NXClockGenTest, OwnerDroppingTheClockInsideItsEventLetsTheThreadFreeIt) {
  std::mutex ownerMutex;
  std::shared_ptr<IThread> owned;  // the owner's clock field
  {
    std::lock_guard guard(ownerMutex);
    owned = TNXClockGen::Create("self-free", 10000, [&] {
      FLog.Record();
      std::lock_guard guard(ownerMutex);
      owned.reset();  // the last reference goes on the clock's own thread
    });
  }
  FLog.Tick(FTicks, 10);
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(kPatience), 0);
  EXPECT_EQ(FLog.Count(), 1u);
  EXPECT_FALSE(TSMediaMasterClock::Exists());
}

TEST_F(NXClockGenTest, EventThatRaisesStopsTheClockAndReportsTheError) {
  std::promise<std::string> reported;
  auto clock = TNXClockGen::Create(
      "raises", 10000,
      [this] {
        FLog.Record();
        throw ERangeError("Index out of range = 7");
      },
      [&](TNXClockGen& self, std::exception_ptr error) {
        // Already kept when the handler runs.
        EXPECT_EQ(self.FatalException(), error);
        try {
          std::rethrow_exception(error);
        } catch (const Exception& e) {
          reported.set_value(e.Message());
        }
      });
  FLog.Tick(FTicks, 10);
  auto message = reported.get_future();
  ASSERT_EQ(message.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(message.get(), "Index out of range = 7");
  ASSERT_TRUE(WaitUntil([&] { return clock->Finished(); }));
  EXPECT_THROW(std::rethrow_exception(clock->FatalException()), ERangeError);
  // It left the master clock: no more ticks reach it, and it ends without waiting.
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  FLog.Tick(FTicks, 10);
  clock.reset();
  EXPECT_EQ(FLog.Count(), 1u);
}

// The jobs one call posts to the GUI thread (the reports of what it produced) are queued as they
// are posted, and the GUI thread is woken once, after the last of them, not at the first.
TEST_F(NXClockGenTest, JobsOneCallPostsWakeTheGuiThreadOnceAllAreQueued) {
  class TWakeRecordingPoster : public TManualMainThreadPoster {
   public:
    void Post(TJob job) override {
      if (PostWithoutWakeUp(std::move(job))) WakeUp();
    }
    bool PostWithoutWakeUp(TJob job) override {
      ++FPosted;
      return Queue(std::move(job));
    }
    void WakeUp() override {
      std::lock_guard guard(FMutex);
      FWakeUps.push_back(FPosted);
    }
    std::vector<int> WakeUps() {
      std::lock_guard guard(FMutex);
      return FWakeUps;
    }

   private:
    std::atomic<int> FPosted{0};
    std::mutex FMutex;
    std::vector<int> FWakeUps;  // the jobs posted before each
  };
  auto poster = std::make_shared<TWakeRecordingPoster>();
  const auto previous = SetMainThreadPoster(poster);
  std::vector<int> order;  // GUI thread only
  auto clock = TNXClockGen::Create("posting", 10000, [&] {
    for (int job = 0; job < 4; ++job) RunOnMainThread([&order, job] { order.push_back(job); });
    FLog.Record();
  });
  FLog.Tick(FTicks, 2);
  ASSERT_TRUE(WaitUntil([&] { return FLog.Count() == 1; }));
  clock.reset();  // the call has ended
  EXPECT_EQ(poster->WakeUps(), std::vector<int>{4});
  EXPECT_EQ(poster->RunPending(), 4);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  SetMainThreadPoster(previous);
}

TEST_F(NXClockGenTest, ClockOfAnOwnerIsNamedAfterIt) {
  TLockComponent root(nullptr);
  auto* named = CreateComponent<TLockComponent>(&root);
  named->SetName("Mixer1");
  auto* unnamed = CreateComponent<TLockComponent>(&root);
  const std::pair<const TLockComponent*, std::string> cases[] = {
      {named, "Mixer1.TNXClockGen"},
      {unnamed, unnamed->ClassName() + ".TNXClockGen"},
      {nullptr, "TNXClockGen"},
  };
  for (const auto& [owner, expected] : cases) {
    auto withProc = TNXClockGen::Create(owner, 10000, [] {});
    auto withClock = TNXClockGen::Create(owner, 10000, [](TBasicThread&) {});
    EXPECT_EQ(withProc->Name(), expected);
    EXPECT_EQ(withClock->Name(), expected);
  }
}

TEST_F(NXClockGenTest, MissingEventOrIntervalOfZeroOrLessIsRefused) {
  EXPECT_THROW(TNXClockGen::Create("none", 10000, TNXClockProc()), EAssertionFailed);
  EXPECT_THROW(TNXClockGen::Create("none", 10000, TNXClockEvent()), EAssertionFailed);
  EXPECT_THROW(TNXClockGen::Create("zero", 0, [] {}), EAssertionFailed);
  EXPECT_THROW(TNXClockGen::Create("negative", -1, [] {}), EAssertionFailed);
  EXPECT_EQ(TNXClockGen::LiveCount(), 0);
  EXPECT_FALSE(TSMediaMasterClock::Exists());
}

TEST_F(NXClockGenTest, ShutDownWaitIsBoundedAndCountsClocksNeverFreed) {
  auto clock = TNXClockGen::Create("leaked", 10000, [] {});
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(5ms), 1);
  clock.reset();
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(5ms), 0);
}

// The real-time master clock, in the optimised build only: sanitizers and debug builds slow the
// threads too much for a rate check.
TEST(NXClockGenRealTime, CallsFollowTheIntervalWithinTenPercent) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
  GTEST_SKIP() << "real-time check runs in the optimised build only";
#endif
  constexpr std::int64_t kIntervalHns = 50000;  // 5 ms
  constexpr int kCalls = 200;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> stamps;
  std::promise<void> done;
  auto clock = TNXClockGen::Create("real-time", kIntervalHns, [&] {
    std::lock_guard guard(mutex);
    if (int(stamps.size()) == kCalls) return;
    stamps.push_back(std::chrono::steady_clock::now());
    if (int(stamps.size()) == kCalls) done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  clock.reset();
  const std::chrono::duration<double> span = stamps.back() - stamps.front();
  const double rateHz = (kCalls - 1) / span.count();
  EXPECT_NEAR(rateHz, 1e7 / kIntervalHns, 0.1 * 1e7 / kIntervalHns);
}

// ---------------------------------------------------------------------------------------------
// The real-time tick source on a time base the test drives

constexpr std::int64_t kNsPerMs = 1'000'000;

// Time stands still until Advance. The clocks' threads wait on it for a count of their semaphore
// until a deadline of its time, polling the semaphore meanwhile. It counts the waits that had to
// wait and have ended (wake-ups of the clocks' threads), and among them those it ended at their
// deadline without a count (the wake-ups the time base itself causes).
class TFakeTimeBase : public INXTickTimeBase {
 public:
  std::int64_t NowNs() override {
    std::lock_guard guard(FMutex);
    return FNow;
  }
  bool WaitUntil(ISemaphore& semaphore, std::int64_t deadlineNs) override {
    if (semaphore.WaitFor(0ms)) return true;  // a count was there: no wait
    std::unique_lock guard(FMutex);
    const auto waiting = FDeadlines.insert(deadlineNs);
    FChanged.notify_all();
    bool took = false;
    while (!took && FNow < deadlineNs) {
      guard.unlock();
      took = semaphore.WaitUntil(std::chrono::steady_clock::now() + 200us);
      guard.lock();
    }
    if (!took) took = semaphore.WaitFor(0ms);  // as a real timed wait: a count at the deadline
    FDeadlines.erase(waiting);
    ++FWaitsEnded;
    if (!took) ++FWakeUps;
    FChanged.notify_all();
    return took;
  }
  // Moves the time on once at least `threads` clocks' threads (by default every live clock's)
  // wait to a deadline beyond the time, and returns once they do again: every thread whose
  // deadline the new time reached has ticked, served its releases and waits again. Time thus
  // never runs ahead of a thread that has not yet gone back to its wait.
  bool Advance(std::int64_t ns, int threads = TNXClockGen::LiveCount()) {
    std::unique_lock guard(FMutex);
    const auto settled = [&] {
      return int(FDeadlines.size()) >= threads &&
             (FDeadlines.empty() || *FDeadlines.begin() > FNow);
    };
    if (!FChanged.wait_for(guard, kPatience, settled)) return false;
    FNow += ns;
    return FChanged.wait_for(guard, kPatience, settled);
  }
  // Waits ended at their deadline: the wake-ups the time base caused.
  int WakeUps() {
    std::lock_guard guard(FMutex);
    return FWakeUps;
  }
  // Every wait that had to wait and has ended, by a count or at its deadline.
  int WaitsEnded() {
    std::lock_guard guard(FMutex);
    return FWaitsEnded;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::int64_t FNow = 0;
  std::multiset<std::int64_t> FDeadlines;  // of the waits in progress
  int FWakeUps = 0;
  int FWaitsEnded = 0;
};

// Makes master clocks run the real-time tick source on `timeBase` while it lives.
class TTimeBaseScope {
 public:
  explicit TTimeBaseScope(std::shared_ptr<INXTickTimeBase> timeBase)
      : FPrevious(TSMediaMasterClock::SetTickSourceFactory(
            [timeBase = std::move(timeBase)](TNXTickHandler onTick) {
              return TSMediaMasterClock::CreateRealTimeTickSource(std::move(onTick), timeBase);
            })) {}
  ~TTimeBaseScope() { TSMediaMasterClock::SetTickSourceFactory(std::move(FPrevious)); }

 private:
  TNXTickSourceFactory FPrevious;
};

// The milliseconds at which a clock ticked every millisecond from `fromMs` to `toMs` releases.
std::vector<std::int64_t> ReleasesTickedEveryMillisecond(std::int64_t intervalHns,
                                                         std::int64_t fromMs, std::int64_t toMs) {
  std::vector<std::int64_t> releases;
  std::int64_t accumulator = 0;
  for (std::int64_t ms = fromMs + 1; ms <= toMs; ++ms) {
    accumulator += TNXClockGen::kMasterTickHns;
    while (accumulator > intervalHns) {
      accumulator -= intervalHns;
      releases.push_back(ms);
    }
  }
  return releases;
}

TEST(NXClockGenTickThread, WakesOnlyAtTheMillisecondsWhenAClockIsDue) {
  ASSERT_EQ(TNXClockGen::LiveCount(), 0);
  auto timeBase = std::make_shared<TFakeTimeBase>();
  TTimeBaseScope scope(timeBase);

  struct TClockCase {
    std::int64_t IntervalHns, AddedAtMs, DroppedAtMs;
  };
  // The third one is added 9 ms before the others are due next.
  const TClockCase cases[] = {{232200, 0, 300}, {100000, 0, 150}, {25000, 52, 300}};
  constexpr std::int64_t kEndMs = 300;
  std::mutex mutex;
  std::vector<std::int64_t> calls[std::size(cases)];
  std::atomic<std::size_t> callCount{0};
  std::vector<std::int64_t> expected[std::size(cases)];
  std::vector<std::int64_t> releaseMs;  // of every release, in order
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const TClockCase& item = cases[index];
    expected[index] =
        ReleasesTickedEveryMillisecond(item.IntervalHns, item.AddedAtMs, item.DroppedAtMs);
    releaseMs.insert(releaseMs.end(), expected[index].begin(), expected[index].end());
  }
  std::sort(releaseMs.begin(), releaseMs.end());
  const auto expectedByMs = [&](std::int64_t ms) {
    return std::size_t(std::upper_bound(releaseMs.begin(), releaseMs.end(), ms) -
                       releaseMs.begin());
  };
  std::vector<std::int64_t> dueMs = releaseMs;
  dueMs.erase(std::unique(dueMs.begin(), dueMs.end()), dueMs.end());
  std::shared_ptr<IThread> clocks[std::size(cases)];
  for (std::int64_t ms = 0; ms <= kEndMs; ++ms) {
    for (std::size_t index = 0; index < std::size(cases); ++index) {
      if (cases[index].AddedAtMs == ms)
        clocks[index] = TNXClockGen::Create("due", cases[index].IntervalHns, [&, index] {
          std::lock_guard guard(mutex);
          calls[index].push_back(timeBase->NowNs() / kNsPerMs);
          ++callCount;
        });
      if (cases[index].DroppedAtMs == ms) clocks[index].reset();
    }
    if (ms == kEndMs) break;
    ASSERT_TRUE(timeBase->Advance(kNsPerMs)) << "ms " << ms;
    // Time stands still until the calls released so far have run.
    ASSERT_TRUE(WaitUntil([&] { return callCount >= expectedByMs(ms + 1); })) << "ms " << ms;
  }
  for (std::size_t index = 0; index < std::size(cases); ++index)
    EXPECT_EQ(calls[index], expected[index]) << "clock " << index;
  // Time wakes a thread only when its clock is due: at most once per release (here 125 releases
  // on 120 milliseconds, since two clocks due in the same one may both reach their deadline),
  // never once per millisecond; adding and removing clocks wakes nobody.
  EXPECT_LE(timeBase->WakeUps(), int(dueMs.size()) + 5);
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(kPatience), 0);
}

// Several threads add clocks, replace them by clocks of other intervals and drop them while the
// real-time master clock runs beside a clock due only far ahead; every short clock added is
// called, so no change of the clocks leaves a clock's thread asleep to a stale deadline (which
// the hang guard reports, long before the far clock is due).
TEST(NXClockGenTickThread, ClocksComeAndGoFromSeveralThreadsWhileItRuns) {
  ASSERT_EQ(TNXClockGen::LiveCount(), 0);
  thread_test::THangGuard guard("the clock stress");
  std::atomic<int> farCalls{0};
  auto far = TNXClockGen::Create("far", 3'000'000'000, [&] { ++farCalls; });  // 300 s
  std::this_thread::sleep_for(20ms);  // its thread now sleeps to the far deadline
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      auto watch = guard.Watch("thread " + std::to_string(thread));
      std::vector<std::shared_ptr<IThread>> kept;
      for (int round = 0; round < kRounds; ++round, watch.Step()) {
        const int step = (thread + round) % 4;
        if (step == 3 && !kept.empty()) {  // drop the oldest
          kept.erase(kept.begin());
          continue;
        }
        if (step == 2 && !kept.empty()) kept.pop_back();  // replaced by another interval
        auto called = std::make_shared<thread_test::TEventCount>();
        const std::int64_t intervalHns = 5000 + 7919 * ((thread * kRounds + round) % 4);
        kept.push_back(TNXClockGen::Create("stress", intervalHns, [called] { ++*called; }));
        called->WaitFor(1);
        if (kept.size() > 3) kept.erase(kept.begin());
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(farCalls, 0);
  far.reset();
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(kPatience), 0);
  EXPECT_FALSE(TSMediaMasterClock::Exists());
}

// The releases at or before millisecond `ms` among `releaseMs` (sorted).
std::size_t ReleasedBy(const std::vector<std::int64_t>& releaseMs, std::int64_t ms) {
  return std::size_t(std::upper_bound(releaseMs.begin(), releaseMs.end(), ms) - releaseMs.begin());
}

// Over three simulated seconds, clocks of 23.2 ms and 10.3 ms are released on the milliseconds a
// tick every millisecond releases them, and each release costs one wake-up of its clock's thread,
// also when both are due in the same millisecond and one thread's tick releases the other.
TEST(NXClockGenTickThread, EachReleaseCostsOneWakeUpOfItsClocksThreadAlone) {
  ASSERT_EQ(TNXClockGen::LiveCount(), 0);
  auto timeBase = std::make_shared<TFakeTimeBase>();
  TTimeBaseScope scope(timeBase);
  constexpr std::int64_t kEndMs = 3000;
  const std::int64_t intervals[] = {232000, 103000};
  std::mutex mutex;
  std::vector<std::int64_t> calls[std::size(intervals)];
  std::vector<std::int64_t> expected[std::size(intervals)];
  std::vector<std::int64_t> releaseMs;
  std::atomic<std::size_t> callCount{0};
  std::shared_ptr<IThread> clocks[std::size(intervals)];
  for (std::size_t index = 0; index < std::size(intervals); ++index) {
    expected[index] = ReleasesTickedEveryMillisecond(intervals[index], 0, kEndMs);
    releaseMs.insert(releaseMs.end(), expected[index].begin(), expected[index].end());
    clocks[index] = TNXClockGen::Create("wake-ups", intervals[index], [&, index] {
      std::lock_guard guard(mutex);
      calls[index].push_back(timeBase->NowNs() / kNsPerMs);
      ++callCount;
    });
  }
  std::sort(releaseMs.begin(), releaseMs.end());
  ASSERT_NE(std::adjacent_find(releaseMs.begin(), releaseMs.end()),
            releaseMs.end());  // some coincide
  for (std::int64_t ms = 1; ms <= kEndMs; ++ms) {
    ASSERT_TRUE(timeBase->Advance(kNsPerMs)) << "ms " << ms;
    ASSERT_TRUE(WaitUntil([&] { return callCount >= ReleasedBy(releaseMs, ms); })) << "ms " << ms;
  }
  // Every wait due by now has ended (Advance), and each one ended before the call it released.
  EXPECT_EQ(timeBase->WaitsEnded(), int(releaseMs.size()));
  for (std::size_t index = 0; index < std::size(intervals); ++index) {
    clocks[index].reset();
    EXPECT_EQ(calls[index], expected[index]) << "clock " << index;
  }
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(kPatience), 0);
}

// Records, for every call of a clock's event, the millisecond of the time base.
class TTimeLog {
 public:
  explicit TTimeLog(std::shared_ptr<TFakeTimeBase> timeBase) : FTimeBase(std::move(timeBase)) {}
  void Record() {
    std::lock_guard guard(FMutex);
    FCalls.push_back(FTimeBase->NowNs() / kNsPerMs);
  }
  std::vector<std::int64_t> Calls() const {
    std::lock_guard guard(FMutex);
    return FCalls;
  }
  // Waits until `count` calls have been recorded.
  bool WaitForCalls(std::size_t count) const {
    return WaitUntil([&] { return Calls().size() >= count; });
  }

 private:
  const std::shared_ptr<TFakeTimeBase> FTimeBase;
  mutable std::mutex FMutex;
  std::vector<std::int64_t> FCalls;
};

TEST(NXClockGenTickThread, LateWakeUpDeliversTheMissedMillisecondsAtOnce) {
  ASSERT_EQ(TNXClockGen::LiveCount(), 0);
  auto timeBase = std::make_shared<TFakeTimeBase>();
  TTimeBaseScope scope(timeBase);
  TTimeLog log(timeBase);
  auto clock = TNXClockGen::Create("late", 232200, [&] { log.Record(); });
  // The thread, asleep to millisecond 24, wakes only at 69.
  ASSERT_TRUE(timeBase->Advance(69 * kNsPerMs));
  ASSERT_TRUE(log.WaitForCalls(2));
  ASSERT_TRUE(timeBase->Advance(kNsPerMs));
  ASSERT_TRUE(log.WaitForCalls(3));
  std::this_thread::sleep_for(20ms);  // lets a surplus call show up
  clock.reset();
  EXPECT_EQ(log.Calls(), (std::vector<std::int64_t>{69, 69, 70}));
}

// A clock whose event runs past its due milliseconds holds up no other clock, and serves what it
// missed at once when the call returns.
TEST(NXClockGenTickThread, SlowEventDelaysNoOtherClockAndCatchesUpWhenItReturns) {
  ASSERT_EQ(TNXClockGen::LiveCount(), 0);
  auto timeBase = std::make_shared<TFakeTimeBase>();
  TTimeBaseScope scope(timeBase);
  TTimeLog slowLog(timeBase), otherLog(timeBase);
  TGate gate;
  std::atomic<bool> held{false};
  auto slow = TNXClockGen::Create("slow", 10000, [&] {
    slowLog.Record();
    if (!held.exchange(true)) gate.Pass();  // the first call lasts until millisecond 9
  });
  auto other = TNXClockGen::Create("other", 25000, [&] { otherLog.Record(); });
  struct TOpenAtExit {  // a failed assertion must not leave the slow clock held at its end
    TGate& Gate;
    ~TOpenAtExit() { Gate.Open(); }
  } openAtExit{gate};
  const std::vector<std::size_t> otherCallsBy = {0, 0, 0, 1, 1, 1, 2, 2, 3};  // at ms 0..8
  for (std::int64_t ms = 1; ms <= 8; ++ms) {
    ASSERT_TRUE(timeBase->Advance(kNsPerMs, 1));  // the slow one's thread is held from 2 on
    ASSERT_TRUE(otherLog.WaitForCalls(otherCallsBy[std::size_t(ms)])) << "ms " << ms;
    if (ms == 2) {
      ASSERT_TRUE(gate.WaitForArrival());
    }
  }
  ASSERT_TRUE(timeBase->Advance(kNsPerMs, 1));
  gate.Open();
  ASSERT_TRUE(slowLog.WaitForCalls(8));
  std::this_thread::sleep_for(20ms);
  slow.reset();
  other.reset();
  EXPECT_EQ(otherLog.Calls(), (std::vector<std::int64_t>{3, 6, 8}));
  // Released at 2, then for 3..9 while the first call ran: served back to back at 9.
  EXPECT_EQ(slowLog.Calls(), (std::vector<std::int64_t>{2, 9, 9, 9, 9, 9, 9, 9}));
}

// Several threads at once create clocks of different intervals, end them from outside
// (Terminate, or dropping them while they run) or let them end themselves from inside their
// event, while the real-time master clock runs: every clock is called soon after it was added,
// and every one ends and is freed.
TEST(NXClockGenTickThread, ClocksAreCreatedAndEndedEveryWayFromSeveralThreadsAtOnce) {
  ASSERT_EQ(TNXClockGen::LiveCount(), 0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 45;
  std::atomic<int> late{0}, unfinished{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      std::vector<std::shared_ptr<IThread>> running;
      for (int round = 0; round < kRounds; ++round) {
        const std::int64_t intervalHns = 5000 + 7919 * ((thread + round) % 5);
        auto called = std::make_shared<std::atomic<bool>>(false);
        const int way = (thread + round) % 3;
        std::shared_ptr<IThread> clock =
            way == 1 ? TNXClockGen::Create("stress", intervalHns,
                                           [called](TBasicThread& self) {
                                             *called = true;
                                             self.Terminate();
                                           })
                     : TNXClockGen::Create("stress", intervalHns, [called] { *called = true; });
        if (!WaitUntil([&] { return called->load(); })) ++late;
        if (way == 0) clock->Terminate();
        if (way != 2 && !WaitUntil([&] { return clock->Finished(); })) ++unfinished;
        running.push_back(std::move(clock));  // way 2 still runs while the others come and go
        if (running.size() > 3) running.erase(running.begin());
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(unfinished, 0);
  EXPECT_EQ(TNXClockGen::WaitUntilAllFreed(kPatience), 0);
  EXPECT_FALSE(TSMediaMasterClock::Exists());
}

}  // namespace
