// Events and semaphores of the runtime, shared through std::shared_ptr. Every operation is safe
// to call from any thread.
#pragma once

#include <chrono>
#include <memory>

// An event that threads wait for. A manual-reset event stays set until Reset and releases every
// waiter; an automatic-reset event releases one waiter and clears itself as it does.
class IEvent {
 public:
  virtual ~IEvent() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  // Waits without time-out until the event is set.
  virtual void WaitFor() = 0;
  // Waits at most `timeout`; answers whether the event was set.
  virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
};

enum class TEventReset { Automatic, Manual };

std::shared_ptr<IEvent> CreateEvent(TEventReset reset, bool initiallySet);

// A counting semaphore with a maximum count.
class ISemaphore {
 public:
  virtual ~ISemaphore() = default;
  // Adds one count; answers false, changing nothing, when the count is already at its maximum
  // (callers may ignore that: the release is then lost).
  virtual bool Release() = 0;
  // Adds `count` counts at once, as many as fit under the maximum, and wakes as many waiters
  // as it added counts; answers how many it added. One call wakes a waiter once for a batch
  // that count-by-count releases would wake it for one by one.
  virtual int Release(int count) = 0;
  // Waits without time-out for one count and takes it.
  virtual void WaitFor() = 0;
  // Waits at most `timeout` for one count; answers whether it took one.
  virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
  // Waits for one count until the monotonic clock reaches `deadline` at the latest; answers
  // whether it took one. A count already there is taken without waiting, also past the deadline.
  virtual bool WaitUntil(std::chrono::steady_clock::time_point deadline) = 0;
};

// `initialCount` must lie in 0..`maximumCount` and `maximumCount` be at least 1 (else
// EAssertionFailed).
std::shared_ptr<ISemaphore> CreateSemaphore(int initialCount, int maximumCount);
