// ctest-labels: threading
#include "Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "ThreadTestSupport.h"

using namespace std::chrono_literals;

// With an initial count of 1 and a maximum of 3, the first two releases raise the count to 2 and
// then 3. The next two find it full and return false, after which exactly three zero-time waits
// succeed.
TEST(Semaphore, ReleasesBeyondTheMaximumAreLost) {
  auto semaphore = CreateSemaphore(1, 3);
  std::vector<bool> released;
  for (int i = 0; i < 4; ++i) released.push_back(semaphore->Release());
  EXPECT_EQ(released, (std::vector<bool>{true, true, false, false}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore->WaitFor(0ms)) << "count " << i;
  EXPECT_FALSE(semaphore->WaitFor(10ms));
  EXPECT_TRUE(semaphore->Release());  // room again once taken
}

// A batch release returns how many counts it added. The count goes from 1 to 4 (3 added), then to
// the maximum of 5 (1 added), then nothing is added. Zero and negative batches add nothing.
TEST(Semaphore, ABatchAddsWhatFitsUnderTheMaximum) {
  auto semaphore = CreateSemaphore(1, 5);
  EXPECT_EQ(semaphore->Release(3), 3);
  EXPECT_EQ(semaphore->Release(3), 1);  // one more fits
  EXPECT_EQ(semaphore->Release(2), 0);
  EXPECT_EQ(semaphore->Release(0), 0);
  EXPECT_EQ(semaphore->Release(-4), 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(semaphore->WaitFor(0ms)) << "count " << i;
  EXPECT_FALSE(semaphore->WaitFor(10ms));
}

// Each waiter takes one count. The 10s timeout turns a lost wake-up into a failed count rather
// than a hang.
TEST(Semaphore, ABatchWakesAsManyWaitersAsItAdds) {
  auto semaphore = CreateSemaphore(0, 10);
  std::atomic<int> taken = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (semaphore->WaitFor(10s)) ++taken;
    });
  std::this_thread::sleep_for(20ms);  // most likely all waiting by now; either way must pass
  EXPECT_EQ(semaphore->Release(3), 3);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(taken, 3);
  EXPECT_FALSE(semaphore->WaitFor(0ms));
}

// WaitFor() with no argument waits with no time limit. The 20ms check confirms the waiter is still
// blocked before the release.
TEST(Semaphore, WaitWithoutTimeOutEndsWithARelease) {
  auto semaphore = CreateSemaphore(0, 10000);
  std::atomic<bool> taken = false;
  std::thread waiter([&] {
    semaphore->WaitFor();
    taken = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(taken);
  semaphore->Release();
  waiter.join();
  EXPECT_TRUE(taken);
}

// A deadline already past still succeeds when a count is available, and fails at once when none
// is.
TEST(Semaphore, WaitUntilADeadlineEndsThereOrWithAnEarlierRelease) {
  auto semaphore = CreateSemaphore(0, 10);
  const auto past = std::chrono::steady_clock::now() - 1s;
  EXPECT_FALSE(semaphore->WaitUntil(past));
  semaphore->Release();
  EXPECT_TRUE(semaphore->WaitUntil(past));  // a count already there is taken, late or not

  const auto near = std::chrono::steady_clock::now() + 20ms;
  EXPECT_FALSE(semaphore->WaitUntil(near));
  EXPECT_GE(std::chrono::steady_clock::now(), near);  // not a moment before the deadline

  const auto far = std::chrono::steady_clock::now() + 10s;
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    semaphore->Release();
  });
  // The release arrives about 20ms in, well before the 10s deadline, so the wait ends early and
  // successfully.
  EXPECT_TRUE(semaphore->WaitUntil(far));
  EXPECT_LT(std::chrono::steady_clock::now(), far);
  releaser.join();
  EXPECT_FALSE(semaphore->WaitFor(0ms));
}

// A maximum of zero, an initial count above the maximum, and a negative initial count each fail
// the assertion.
TEST(Semaphore, RejectsImpossibleCounts) {
  EXPECT_THROW(CreateSemaphore(0, 0), EAssertionFailed);
  EXPECT_THROW(CreateSemaphore(2, 1), EAssertionFailed);
  EXPECT_THROW(CreateSemaphore(-1, 1), EAssertionFailed);
}

// With automatic reset, each Set releases one waiter. The 20ms pause gives the second waiter a
// chance to wake wrongly before the count is checked.
TEST(Event, AutomaticResetReleasesOneWaiterPerSet) {
  auto event = CreateEvent(TEventReset::Automatic, false);
  thread_test::TEventCount woken;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      event->WaitFor();
      ++woken;
    });
  event->Set();
  woken.WaitFor(1);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken, 1);
  event->Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 2);
  EXPECT_FALSE(event->WaitFor(0ms));  // each set was consumed
}

// With manual reset, one Set releases all three waiters and stays set until Reset. An event
// created in the set state can be waited on at once.
TEST(Event, ManualResetReleasesEveryWaiterAndStaysSetUntilReset) {
  auto event = CreateEvent(TEventReset::Manual, false);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { event->WaitFor(); });
  event->Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_TRUE(event->WaitFor(0ms));
  event->Reset();
  EXPECT_FALSE(event->WaitFor(0ms));
  EXPECT_TRUE(CreateEvent(TEventReset::Manual, true)->WaitFor(0ms));
}
