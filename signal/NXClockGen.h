// Clock generators: worker threads that call an event once per interval, all paced by one
// process-wide master clock that ticks every millisecond.
//
// Intervals and accumulators count 100 ns units: 10000 units are 1 ms.
//
// On every tick the master clock adds 10000 to each clock's accumulator and releases the clock's
// semaphore once for each whole interval accumulated (strictly more than one interval must have
// accumulated), carrying the remainder, so that the long-run rate is exactly one call per
// interval while each call falls on a tick. The clock's thread serves one release per call of
// its event: calls never overlap, and releases made while the event runs are served back to
// back afterwards. At most 10000 releases wait; further ones are lost.
//
// The master clock exists only while a clock generator exists: the first clock creates it with
// its tick source, the last one to leave frees it (outside the master clock's lock). The time base
// stays 1 ms: every release falls on a whole millisecond since the master clock started.
//
// The master clock has no thread of its own. In real time, a clock's thread with no release
// pending waits on its semaphore until the absolute deadline of the next millisecond at which its
// own clock is due, read under the master clock's lock from the master clock's state. When the
// wait reaches that deadline, the clock's thread ticks the master clock itself: under the master
// clock's lock it delivers every whole millisecond elapsed since the previous tick to every clock,
// which releases its own clock and any other clock due by then; then it serves its release. A
// release thus costs one wake-up, that of the clock's own thread, and a late wake-up never loses
// time. A clock whose event runs past its next due millisecond finds the deadline gone when the
// call returns and ticks at once; every other clock keeps its own deadline meanwhile. Adding a
// clock first delivers the milliseconds elapsed so far to the clocks already there (so the new
// one counts from its registration); neither adding nor removing a clock moves the deadlines of
// the others. The tick source is replaceable (TNXManualTickSource: clocks then wait without a
// deadline and only its Tick releases them), and so is the time base of the real-time source
// (INXTickTimeBase).
//
// Threads:
// - each clock's own thread waits for its semaphore and calls the event. It takes the master
//   clock's lock to read its deadline before it waits, to tick when the wait reached the
//   deadline (the tick only adds and releases semaphores), and to leave the master clock when its
//   event raised; never while the event runs. The jobs one call of the event posts to the GUI
//   thread wake it once, when the call ends (TMainThreadPostBurst);
// - the thread that calls TNXManualTickSource::Tick runs the tick under the master clock's lock;
// - owners create clocks (the registration ticks under the master clock's lock), terminate them
//   and drop their references from any thread.
// A clock's thread waits on the master clock's tick source only while its clock is registered,
// and a clock leaves the master clock only once its thread has ended (or on that thread, when its
// event raised), so no thread ever waits on a master clock that has been freed.
//
// Ending a clock: owners keep it as std::shared_ptr<IThread> and end it by dropping the last
// reference, which terminates it and waits for its thread (from the clock's own thread it only
// requests the end; the thread then frees the clock itself when the event returns). Terminate
// from another thread returns once the call in progress has ended; no call follows and pending
// releases are dropped. Terminate from inside the event returns at once; the clock lives on
// until its last reference is dropped.
//
// An exception that escapes the event ends the clock: it leaves the master clock, the exception
// is kept as the thread's FatalException() and handed to the error handler given at creation,
// which runs on the clock's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Sync.h"
#include "Threads.h"

class TLockComponent;
class TNXClockGen;

using TNXClockEvent = std::function<void(TBasicThread& clock)>;
using TNXClockProc = std::function<void()>;
// Receives the exception that ended a clock, on the clock's thread. It must not throw.
using TNXClockErrorEvent = std::function<void(TNXClockGen& clock, std::exception_ptr error)>;

class TNXClockGen : public TBasicThread {
 public:
  static constexpr std::int64_t kMasterTickHns = 10000;  // 1 ms
  static constexpr int kMaxPendingReleases = 10000;

  // Creates a clock that calls `event` once per `intervalHns` (greater than 0) and starts its
  // thread; `name` names the thread. Raises EAssertionFailed for an empty event or an interval
  // of 0 or less.
  static std::shared_ptr<TNXClockGen> Create(std::string name, std::int64_t intervalHns,
                                             TNXClockProc event, TNXClockErrorEvent onError = {});
  static std::shared_ptr<TNXClockGen> Create(std::string name, std::int64_t intervalHns,
                                             TNXClockEvent event, TNXClockErrorEvent onError = {});
  // As above, the thread named after `owner` (OwnedName). The owner only names the clock; it
  // does not own it.
  static std::shared_ptr<TNXClockGen> Create(const TLockComponent* owner, std::int64_t intervalHns,
                                             TNXClockProc event, TNXClockErrorEvent onError = {});
  static std::shared_ptr<TNXClockGen> Create(const TLockComponent* owner, std::int64_t intervalHns,
                                             TNXClockEvent event, TNXClockErrorEvent onError = {});
  // "<owner's name>.TNXClockGen", the owner's class name standing for an empty name;
  // "TNXClockGen" alone without an owner.
  static std::string OwnedName(const TLockComponent* owner);

  std::int64_t GetInterval() const { return FInterval; }

  // Number of clock generators alive in the process.
  static int LiveCount();
  // Shut-down: waits, polling every millisecond, until no clock generator is alive or `timeout`
  // has passed. Answers how many are still alive (0 when all were freed).
  static int WaitUntilAllFreed(std::chrono::milliseconds timeout);

 protected:
  friend class TBasicThread;
  TNXClockGen(std::string name, std::int64_t intervalHns, TNXClockEvent event,
              TNXClockErrorEvent onError);
  // Runs after the thread has ended: leaves the master clock.
  ~TNXClockGen() override;

  // One pass of the clock's thread: wait for a release (ticking the master clock when the wait
  // reaches the clock's due millisecond), then DoClock unless terminated.
  void ExecuteLoop() override;
  // Wakes a waiting loop so that it sees the termination request.
  void WakeUp() override;
  // Calls the event with the clock.
  virtual void DoClock();

 private:
  friend class TSMediaMasterClock;

  void InitClock(std::int64_t intervalHns, TNXClockEvent event);
  // The master clock's tick, `ticks` milliseconds at once, under its lock.
  void ClockTick(std::int64_t ticks);
  // Under the master clock's lock: the ticks from the master clock's last tick until the next
  // release (at least 1).
  std::int64_t TicksUntilDue() const;
  void StopOnError(std::exception_ptr error);

  TNXClockEvent FEvent;
  const TNXClockErrorEvent FOnError;
  std::shared_ptr<ISemaphore> FSemaphore;  // one count per release not yet served
  std::int64_t FInterval = 0;
  std::int64_t FAccumulator = 0;  // under the master clock's lock
};

// ---------------------------------------------------------------------------------------------
// The master clock's tick source

// The tick: called with the source's time, the whole milliseconds elapsed since it started;
// delivers every millisecond not yet delivered.
using TNXTickHandler = std::function<void(std::int64_t nowTicks)>;

// A running tick source. Destroying it stops it: when the destructor returns, no call of its
// handler runs and none will follow.
class INXTickSource {
 public:
  virtual ~INXTickSource() = default;
  // The whole milliseconds elapsed since the source started; never decreases.
  virtual std::int64_t Now() const = 0;
  // On the thread of a registered clock, outside the master clock's lock: takes one count of the
  // clock's `semaphore`, the clock being due at the source's time `dueTick`, and answers true; or
  // ticks instead and answers false. The real-time source waits for a count until `dueTick` at
  // the latest, then runs its handler on the calling thread, which releases the clock. A source
  // that is ticked from outside waits for the count without time-out.
  virtual bool WaitForRelease(ISemaphore& semaphore, std::int64_t dueTick) = 0;
};

// The clock the real-time tick source reads and waits on: the monotonic clock, or a fake one in
// tests. Any thread, several at once.
class INXTickTimeBase {
 public:
  virtual ~INXTickTimeBase() = default;
  virtual std::int64_t NowNs() = 0;
  // Waits for one count of `semaphore` until NowNs() has reached `deadlineNs` at the latest;
  // answers whether it took one. A count already there is taken without waiting.
  virtual bool WaitUntil(ISemaphore& semaphore, std::int64_t deadlineNs) = 0;
};

// Creates and starts a tick source calling `onTick`. Called under the master clock's lock.
using TNXTickSourceFactory = std::function<std::unique_ptr<INXTickSource>(TNXTickHandler onTick)>;

// The process-wide master clock. Its state is guarded by one re-entrant lock, the master clock's
// lock, which the tick holds for its whole walk over the clocks.
class TSMediaMasterClock {
 public:
  ~TSMediaMasterClock();

  // Sets the tick source of master clocks created from now on; an empty factory restores the
  // real-time source. Answers the factory that was set before.
  static TNXTickSourceFactory SetTickSourceFactory(TNXTickSourceFactory factory);
  // The real-time source, on `timeBase` (null: CLOCK_MONOTONIC): it has no thread; each clock's
  // thread waits for its release until the clock's due millisecond and then ticks (see above).
  static std::unique_ptr<INXTickSource> CreateRealTimeTickSource(
      TNXTickHandler onTick, std::shared_ptr<INXTickTimeBase> timeBase = nullptr);
  // A master clock exists (some clock generator is registered).
  static bool Exists();

 private:
  friend class TNXClockGen;
  explicit TSMediaMasterClock(std::uint64_t generation) : FGeneration(generation) {}

  static void Add(TNXClockGen* item);
  // Removes `item` when registered; frees the master clock when it was the last one, stopping
  // its tick source after the lock has been left.
  static void Remove(TNXClockGen* item);
  // On `item`'s thread: takes one count of its semaphore, waiting until the clock is due at the
  // latest (INXTickSource::WaitForRelease); answers false when it ticked instead.
  static bool WaitForRelease(TNXClockGen& item);
  // The tick of the master clock of `generation` at `nowTicks`: delivers the milliseconds not
  // yet delivered. A late tick of a master clock that has been freed meanwhile does nothing.
  static void Clock(std::uint64_t generation, std::int64_t nowTicks);
  // Under the lock: ticks every clock for the milliseconds from FTicksDone to `nowTicks`.
  void CatchUp(std::int64_t nowTicks);

  const std::uint64_t FGeneration;
  std::vector<TNXClockGen*> FClockList;  // registration order; not owned
  std::int64_t FTicksDone = 0;           // the source's time up to which ticks were delivered
  std::unique_ptr<INXTickSource> FTickSource;
};

// A tick source driven by hand, for tests of anything paced by clock generators. While it lives
// it is the tick source of every master clock created; Tick runs ticks on the calling thread.
class TNXManualTickSource {
 public:
  TNXManualTickSource();
  // Restores the tick source factory that was set before.
  ~TNXManualTickSource();
  TNXManualTickSource(const TNXManualTickSource&) = delete;
  TNXManualTickSource& operator=(const TNXManualTickSource&) = delete;

  // Runs `ticks` milliseconds of ticks at once; only advances the time when no master clock
  // runs on this source.
  void Tick(std::int64_t ticks = 1);
  // A master clock is running on this source.
  bool Running() const;
  // How many master clocks have been created on this source.
  int StartCount() const;

  struct TState;

 private:
  std::shared_ptr<TState> FState;
  TNXTickSourceFactory FPrevious;
};
