// ctest-labels: threading
#include "NXClockGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Component.h"
#include "Exceptions.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 10s;  // bound of every wait for another thread; never reached when sound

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

}  // namespace
