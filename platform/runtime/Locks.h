// Locks of the component runtime.
//
// ICriticalSection: a re-entrant mutual-exclusion section for blocks, queues and lists, shared
// through a std::shared_ptr and entered through the scoped TSectionGuard.
//
// IBasicLock / IChangeNotifyLock: the lock of a component, with three kinds of access.
//
//   access | between threads                               | on one thread
//   -------+-----------------------------------------------+----------------------------------
//   read   | shared                                        | re-entrant
//   write  | exclusive                                     | re-entrant; a thread holding read
//          |                                               | may take write only as the sole
//          |                                               | reader (else EAssertionFailed)
//   stop   | exclusive; waits only for other threads'      | re-entrant; the stopping thread's
//          | accesses to end                               | own holds do not block it
//
// While a stop section is open, other threads' read and write requests are refused at once
// (Enter… answers false), never blocked; so is another thread's stop request, since waiting for
// it could deadlock with the accesses the first stop waits for. Requests already waiting are
// woken and refused too. The refusal ends when the stop section closes, except after
// BeginDestroy, when it is permanent for every thread but the one that called it. A component
// stopped under its stop section can be started again afterwards.
//
// An unlock-all section (TUnlockAllSection) gives up every hold the current thread has on some
// locks, of any mode and depth, and takes them back in the same order when it closes. When a
// stop began on another thread meanwhile, taking them back is refused and Close() answers false:
// the caller (a pin's send, a processing loop) then ends its work instead of running unlocked.
//
// All operations are safe to call from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Critical sections

class ICriticalSection {
 public:
  virtual ~ICriticalSection() = default;
  virtual void Enter() = 0;  // re-entrant
  virtual void Leave() = 0;
};

// Creates a re-entrant critical section.
std::shared_ptr<ICriticalSection> CreateCriticalSection();

// Holds a critical section for its lifetime.
class TSectionGuard {
 public:
  explicit TSectionGuard(ICriticalSection& section) : FSection(section) { FSection.Enter(); }
  ~TSectionGuard() { FSection.Leave(); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  ICriticalSection& FSection;
};

// ---------------------------------------------------------------------------------------------
// Change-notify locks

// What one thread holds on one lock, as given up by an unlock-all section and taken back later.
struct TLockHolds {
  int Read = 0;
  int Write = 0;
  int Stop = 0;
  bool Empty() const { return Read == 0 && Write == 0 && Stop == 0; }
};

// The interface that pins and components take their locks by.
class IBasicLock {
 public:
  virtual ~IBasicLock() = default;

  // Each Enter answers whether the access was granted; only a granted access is left again.
  virtual bool EnterRead() = 0;
  virtual void LeaveRead() = 0;
  virtual bool EnterWrite() = 0;
  virtual void LeaveWrite() = 0;
  virtual bool EnterStop() = 0;
  virtual void LeaveStop() = 0;

  // Destruction of the lock's owner has begun: from now on, requests of threads other than the
  // stopping one are refused for good, even after the stop section closes.
  virtual void BeginDestroy() = 0;

  // Unlock-all support for the current thread. GiveUpHolds releases every hold of the calling
  // thread and appends what it gave up to `holds` (a paired lock appends one record per lock it
  // is made of). TakeBackHolds re-takes them from `holds` in the same order, consuming them; it
  // answers false, holding nothing, when a stop began on another thread meanwhile.
  virtual void GiveUpHolds(std::vector<TLockHolds>& holds) = 0;
  virtual bool TakeBackHolds(std::vector<TLockHolds>& holds) = 0;
  // Consumes this lock's records from `holds` without taking them back: the calling thread's
  // later Leave… calls for those holds are then accepted and do nothing. Used when part of a
  // restore was refused, so that the scoped sections around it still unwind cleanly.
  virtual void ForfeitHolds(std::vector<TLockHolds>& holds) = 0;
};

// A component's lock: also runs the change procedure through which setters notify a change.
class IChangeNotifyLock : public IBasicLock {
 public:
  // Runs the change procedure given at construction (nothing when there is none).
  virtual void NotifyChange() = 0;
};

using TChangeProc = std::function<void()>;

// The change-notify lock of one component. One mutex guards the per-thread hold records; waiting
// requests sleep on one condition variable and are woken by every release and by a stop, so that
// a stop refuses them at once.
class TChangeNotifyLock : public IChangeNotifyLock {
 public:
  explicit TChangeNotifyLock(TChangeProc onChange = {});

  bool EnterRead() override;
  void LeaveRead() override;
  bool EnterWrite() override;
  void LeaveWrite() override;
  bool EnterStop() override;
  void LeaveStop() override;
  void BeginDestroy() override;
  void GiveUpHolds(std::vector<TLockHolds>& holds) override;
  bool TakeBackHolds(std::vector<TLockHolds>& holds) override;
  void ForfeitHolds(std::vector<TLockHolds>& holds) override;
  void NotifyChange() override;

 private:
  // What one thread holds, and what it lost to a refused restore and has yet to leave. A record
  // whose holds are all empty is free for another thread (Thread is then none).
  struct TThreadHolds {
    std::thread::id Thread;
    TLockHolds Held;
    TLockHolds Forfeited;
  };
  using TGuard = std::unique_lock<std::mutex>;

  bool Acquire(TGuard& guard, TLockHolds wanted);
  void Release(int TLockHolds::*mode);
  bool Refused(std::thread::id thread) const;
  bool OthersIdle(std::thread::id thread) const;
  bool OtherWriter(std::thread::id thread) const;
  TThreadHolds* Find(std::thread::id thread);
  TThreadHolds& Record(std::thread::id thread);
  static void FreeIfEmpty(TThreadHolds& record);
  static TLockHolds PopRecord(std::vector<TLockHolds>& holds);

  const TChangeProc FOnChange;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TThreadHolds> FThreads;  // records are reused, so a section allocates nothing
  std::thread::id FStopper;            // the thread holding stop, or none
  std::thread::id FDestroyer;          // the thread that began destruction, or none
  bool FDestroying = false;
};

// A lock made of two: every section takes `first`, then `second`, and leaves them in reverse
// order; a refusal of the second gives the first back before answering false.
class TPairedLock : public IChangeNotifyLock {
 public:
  TPairedLock(std::shared_ptr<IChangeNotifyLock> first, std::shared_ptr<IChangeNotifyLock> second,
              TChangeProc onChange = {});

  bool EnterRead() override;
  void LeaveRead() override;
  bool EnterWrite() override;
  void LeaveWrite() override;
  bool EnterStop() override;
  void LeaveStop() override;
  void BeginDestroy() override;
  void GiveUpHolds(std::vector<TLockHolds>& holds) override;
  bool TakeBackHolds(std::vector<TLockHolds>& holds) override;
  void ForfeitHolds(std::vector<TLockHolds>& holds) override;
  void NotifyChange() override;

 private:
  bool EnterBoth(bool (IBasicLock::*enter)(), void (IBasicLock::*leave)());

  const std::shared_ptr<IChangeNotifyLock> FFirst;
  const std::shared_ptr<IChangeNotifyLock> FSecond;
  const TChangeProc FOnChange;
};

// Creates a change-notify lock that runs `onChange` on NotifyChange.
std::shared_ptr<IChangeNotifyLock> CreateChangeNotifyLock(TChangeProc onChange = {});

// Creates a lock whose read, write and stop sections take `first`, then `second`, and leave them
// in reverse order. Nested property objects of a component share its lock the same way.
std::shared_ptr<IChangeNotifyLock> CreatePairedLock(std::shared_ptr<IChangeNotifyLock> first,
                                                    std::shared_ptr<IChangeNotifyLock> second,
                                                    TChangeProc onChange = {});

// ---------------------------------------------------------------------------------------------
// Scoped sections. Each asks for its access at construction; Granted() tells whether it holds it.

class TReadSection {
 public:
  explicit TReadSection(IBasicLock& lock) : FLock(lock), FGranted(lock.EnterRead()) {}
  ~TReadSection() {
    if (FGranted) FLock.LeaveRead();
  }
  bool Granted() const { return FGranted; }
  explicit operator bool() const { return FGranted; }
  TReadSection(const TReadSection&) = delete;
  TReadSection& operator=(const TReadSection&) = delete;

 private:
  IBasicLock& FLock;
  bool FGranted;
};

class TWriteSection {
 public:
  explicit TWriteSection(IBasicLock& lock) : FLock(lock), FGranted(lock.EnterWrite()) {}
  ~TWriteSection() {
    if (FGranted) FLock.LeaveWrite();
  }
  bool Granted() const { return FGranted; }
  explicit operator bool() const { return FGranted; }
  // Leaves the access early (the destructor then does nothing).
  void Release() {
    if (FGranted) {
      FLock.LeaveWrite();
      FGranted = false;
    }
  }
  TWriteSection(const TWriteSection&) = delete;
  TWriteSection& operator=(const TWriteSection&) = delete;

 private:
  IBasicLock& FLock;
  bool FGranted;
};

class TStopSection {
 public:
  explicit TStopSection(IBasicLock& lock) : FLock(lock), FGranted(lock.EnterStop()) {}
  ~TStopSection() {
    if (FGranted) FLock.LeaveStop();
  }
  bool Granted() const { return FGranted; }
  explicit operator bool() const { return FGranted; }
  TStopSection(const TStopSection&) = delete;
  TStopSection& operator=(const TStopSection&) = delete;

 private:
  IBasicLock& FLock;
  bool FGranted;
};

// Gives up the current thread's holds on the given locks (null entries are skipped) and takes
// them back, in order, on Close() or destruction.
class TUnlockAllSection {
 public:
  explicit TUnlockAllSection(std::initializer_list<IBasicLock*> locks);
  ~TUnlockAllSection();
  // Takes the holds back; answers false when that was refused because a stop began meanwhile.
  bool Close();
  TUnlockAllSection(const TUnlockAllSection&) = delete;
  TUnlockAllSection& operator=(const TUnlockAllSection&) = delete;

 private:
  std::vector<IBasicLock*> FLocks;
  std::vector<TLockHolds> FHolds;
  bool FClosed = false;
  bool FRestored = true;
};
