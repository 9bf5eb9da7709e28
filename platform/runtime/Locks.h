// Locks of the component runtime.
//
// ICriticalSection: a re-entrant mutual-exclusion section for blocks, queues and lists, shared
// through a std::shared_ptr or kept as a member (TCriticalSection), and entered through the
// scoped TSectionGuard.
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
// BeginDestroy, when it is permanent for every thread but the one that called it. A stop request
// that is refused after it began waiting (another thread began destruction meanwhile) leaves no
// stop behind: the refusal is then the destruction's alone. A component stopped under its stop
// section can be started again afterwards.
//
// An unlock-all section (TUnlockAllSection) gives up every hold the current thread has on some
// locks, of any mode and depth, and takes them back in the same order when it closes. When
// another thread's stop overlapped the section in any part (it began, ran or ended while the
// holds were given up, even if it has ended since), or destruction began, taking them back is
// refused and Close() answers false: the work the holds guarded may have been stopped under the
// caller, so the caller (a pin's send, a processing loop) ends it instead of going on. Stops of
// the calling thread itself do not refuse it. A thread that held nothing on a lock has nothing
// to take back there and is never refused by it.
//
// Taking the holds back waits for other threads' accesses as taking the locks does, so the lock
// order holds there too: a thread that took another lock after a given-up one and still holds it
// when the section closes (an upstream call under a pin owner's lock holds its source's) takes
// the given-up lock after it, and deadlocks with a thread that takes the two in their first order.
//
// All operations are safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Critical sections

class ICriticalSection {
 public:
  virtual ~ICriticalSection() = default;
  virtual void Enter() = 0;  // re-entrant
  virtual void Leave() = 0;
};

// The re-entrant critical section, for an owner that keeps one as a member instead of sharing it
// (one per sample block: no allocation of its own).
class TCriticalSection final : public ICriticalSection {
 public:
  void Enter() override { FMutex.lock(); }
  void Leave() override { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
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
  // Set by GiveUpHolds for the lock's own use: which of other threads' stops had been seen.
  std::uint64_t StopsSeen = 0;
  // One test of the three counts together: comparing them one by one made the compiler read two
  // counts in one load right after one of them was stored alone, a stall on every release.
  bool Empty() const { return (Read | Write | Stop) == 0; }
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
  // answers false, holding nothing, when another thread's stop overlapped the time between (see
  // the unlock-all section above) or destruction began.
  virtual void GiveUpHolds(std::vector<TLockHolds>& holds) = 0;
  virtual bool TakeBackHolds(std::vector<TLockHolds>& holds) = 0;
  // Consumes this lock's records from `holds` without taking them back: the calling thread's
  // later Leave… calls for those holds are then accepted and do nothing. Used when part of a
  // restore was refused, so that the scoped sections around it still unwind cleanly.
  virtual void ForfeitHolds(std::vector<TLockHolds>& holds) = 0;

  // Whether the calling thread holds any access (read, write or stop); holds that an unlock-all
  // section of the thread gave up are not held.
  virtual bool HeldHere() = 0;
};

// A component's lock: also runs the change procedure through which setters notify a change.
class IChangeNotifyLock : public IBasicLock {
 public:
  // Runs the change procedure given at construction (nothing when there is none).
  virtual void NotifyChange() = 0;
};

using TChangeProc = std::function<void()>;

// Creates a change-notify lock that runs `onChange` on NotifyChange.
std::shared_ptr<IChangeNotifyLock> CreateChangeNotifyLock(TChangeProc onChange = {});

// Creates a lock whose read, write and stop sections take `first`, then `second`, and leave them
// in reverse order. When the second refuses, or raises (an upgrade to write while another thread
// reads it), the first is given back before the answer false or the exception. Nested property
// objects of a component share its lock the same way.
std::shared_ptr<IChangeNotifyLock> CreatePairedLock(std::shared_ptr<IChangeNotifyLock> first,
                                                    std::shared_ptr<IChangeNotifyLock> second,
                                                    TChangeProc onChange = {});

// ---------------------------------------------------------------------------------------------
// Scoped sections. Each asks for its access at construction; Granted() tells whether it holds it.

template <bool (IBasicLock::*Enter)(), void (IBasicLock::*Leave)()>
class TLockSection {
 public:
  explicit TLockSection(IBasicLock& lock) : FLock(lock), FGranted((lock.*Enter)()) {}
  ~TLockSection() { Release(); }
  bool Granted() const { return FGranted; }
  explicit operator bool() const { return FGranted; }
  // Leaves the access early (the destructor then does nothing).
  void Release() {
    if (FGranted) {
      FGranted = false;
      (FLock.*Leave)();
    }
  }
  TLockSection(const TLockSection&) = delete;
  TLockSection& operator=(const TLockSection&) = delete;

 private:
  IBasicLock& FLock;
  bool FGranted;
};

using TReadSection = TLockSection<&IBasicLock::EnterRead, &IBasicLock::LeaveRead>;
using TWriteSection = TLockSection<&IBasicLock::EnterWrite, &IBasicLock::LeaveWrite>;
using TStopSection = TLockSection<&IBasicLock::EnterStop, &IBasicLock::LeaveStop>;

// A copy of `field` made while `lock` is held for reading: a locked getter's whole body is
// `return Locked(*FLock, FField);`. The copy is taken as the result, before the section ends.
template <class V>
V Locked(IBasicLock& lock, const V& field) {
  TReadSection section(lock);
  return field;
}

// Gives up the current thread's holds on the given locks (null entries are skipped; at most
// kMaxLocks others) and takes them back, in order, on Close() or destruction. Every pin's send
// opens one, so it allocates nothing once its thread has run one: the record list is taken from
// and given back to a small per-thread store.
class TUnlockAllSection {
 public:
  static constexpr std::size_t kMaxLocks = 4;

  explicit TUnlockAllSection(std::initializer_list<IBasicLock*> locks);
  ~TUnlockAllSection();
  // Takes the holds back; answers false when that was refused because a stop began meanwhile.
  bool Close();
  TUnlockAllSection(const TUnlockAllSection&) = delete;
  TUnlockAllSection& operator=(const TUnlockAllSection&) = delete;

 private:
  std::array<IBasicLock*, kMaxLocks> FLocks{};
  std::size_t FLockCount = 0;
  std::vector<TLockHolds> FHolds;
  bool FClosed = false;
  bool FRestored = true;
};
