/*
 * Implements the runtime's events and semaphores, each with one mutex and one condition variable.
 * Every state change happens under the mutex, and the notify follows once the mutex is released.
 * Each wait re-tests its predicate after waking, so a spurious wake-up, or one whose signal
 * another waiter took first, just sleeps again. An automatic-reset event and a semaphore consume
 * what they waited for (clear the flag, take one count) while still holding the mutex, so two
 * waiters never both take one Set or one count.
 */
#include "Sync.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "Exceptions.h"

namespace {

class TEvent : public IEvent {
 public:
  TEvent(TEventReset reset, bool initiallySet)
      : FManual(reset == TEventReset::Manual), FSet(initiallySet) {}

  void Set() override {
    {
      std::lock_guard guard(FMutex);
      FSet = true;
    }
    // Woken once the mutex is free: a waiter woken under it would only block on it at once.
    if (FManual)
      FChanged.notify_all();
    else
      FChanged.notify_one();
  }

  void Reset() override {
    std::lock_guard guard(FMutex);
    FSet = false;
  }

  void WaitFor() override {
    std::unique_lock guard(FMutex);
    FChanged.wait(guard, [this] { return FSet; });
    // Only the waiter that gets the mutex first sees the flag set; it clears it here, so any other
    // woken waiter finds it false and sleeps again.
    if (!FManual) FSet = false;
  }

  bool WaitFor(std::chrono::milliseconds timeout) override {
    std::unique_lock guard(FMutex);
    if (!FChanged.wait_for(guard, timeout, [this] { return FSet; })) return false;
    if (!FManual) FSet = false;
    return true;
  }

 private:
  const bool FManual;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FSet;
};

class TSemaphore : public ISemaphore {
 public:
  TSemaphore(int initialCount, int maximumCount) : FCount(initialCount), FMaximum(maximumCount) {}

  bool Release() override { return Release(1) == 1; }

  int Release(int count) override {
    int added = 0;
    {
      std::lock_guard guard(FMutex);
      // Adds only what fits under the maximum, and nothing for a negative count: with maximum 4
      // and count 3, Release(5) adds clamp(1, 0, 5) = 1; at the maximum it adds 0.
      added = std::clamp(FMaximum - FCount, 0, std::max(count, 0));
      FCount += added;
    }
    // With several counts added, every waiter is woken; each takes at most one count and the rest
    // sleep again.
    if (added == 1)
      FChanged.notify_one();
    else if (added > 1)
      FChanged.notify_all();
    return added;
  }

  void WaitFor() override {
    std::unique_lock guard(FMutex);
    FChanged.wait(guard, [this] { return FCount > 0; });
    --FCount;
  }

  bool WaitFor(std::chrono::milliseconds timeout) override {
    std::unique_lock guard(FMutex);
    if (!FChanged.wait_for(guard, timeout, [this] { return FCount > 0; })) return false;
    --FCount;
    return true;
  }

  bool WaitUntil(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock guard(FMutex);
    // wait_until tests the predicate before waiting, so a count already present is taken even past
    // the deadline.
    if (!FChanged.wait_until(guard, deadline, [this] { return FCount > 0; })) return false;
    --FCount;
    return true;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FCount;
  const int FMaximum;
};

}  // namespace

std::shared_ptr<IEvent> CreateEvent(TEventReset reset, bool initiallySet) {
  return std::make_shared<TEvent>(reset, initiallySet);
}

std::shared_ptr<ISemaphore> CreateSemaphore(int initialCount, int maximumCount) {
  RuntimeAssert(maximumCount >= 1 && initialCount >= 0 && initialCount <= maximumCount, "Sync",
                __LINE__);
  return std::make_shared<TSemaphore>(initialCount, maximumCount);
}
