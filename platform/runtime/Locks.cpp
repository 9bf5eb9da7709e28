#include "Locks.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Exceptions.h"

namespace {

constexpr std::string_view kUnit = "Locks";

TLockHolds& operator+=(TLockHolds& to, const TLockHolds& added) {
  to.Read += added.Read;
  to.Write += added.Write;
  to.Stop += added.Stop;
  return to;
}

}  // namespace

std::shared_ptr<ICriticalSection> CreateCriticalSection() {
  return std::make_shared<TCriticalSection>();
}

// ---------------------------------------------------------------------------------------------
// TChangeNotifyLock

namespace {

// What the calling thread holds of one change-notify lock, kept on the thread itself: its record's
// holds (changed with the record, under the lock's mutex), and the sections it entered on top of
// them without the mutex (in no record yet; the next step under the mutex takes them in).
struct TOwnHolds {
  const void* Lock = nullptr;
  TLockHolds Held;
  TLockHolds Nested;
};
// The entries of the locks the thread used last. An entry whose lock the thread holds nothing of
// stays (the same lock is likely taken again soon) until another lock needs it; a lock that finds
// every entry in use has none, and its sections all take the mutex on this thread. An entry of a
// lock that is gone holds nothing, so it never grants anything to a lock made at its address.
thread_local std::array<TOwnHolds, 8> tOwnHolds;

// The change-notify lock of one component. One mutex guards the per-thread hold records; waiting
// requests sleep on one condition variable and are woken by every release and by a stop, so that
// a stop refuses them at once. The sleepers are counted under the mutex, so that a release with
// none asleep (the common case: a component's own thread sending under its lock) skips the wake.
//
// A section nested in one the thread holds (read in anything, write in write or stop) is granted
// at once whenever it is granted at all, so it takes neither the mutex nor the thread's record:
// it is counted on the thread (TOwnHolds) while no stop of another thread and no destruction is
// under way, which the thread reads from one atomic flag. Its release is counted there too. A
// nested grant that reads the flag just before another thread's stop begins is ordered before
// that stop, which waits for the outer hold anyway. The thread's record holds at least the outer
// section meanwhile, so other threads see it holding; every step under the mutex first takes the
// nested counts into the record, so an outer section left before an inner one keeps the count.
class TChangeNotifyLock final : public IChangeNotifyLock {
 public:
  explicit TChangeNotifyLock(TChangeProc onChange) : FOnChange(std::move(onChange)) {}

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
  bool HeldHere() override;
  void NotifyChange() override;

 private:
  // What one thread holds, what it lost to a refused restore and has yet to leave, and how many
  // of its unlock-all records are still out. A record that holds nothing and has nothing out is
  // free for another thread (Thread is then none).
  struct TThreadHolds {
    std::thread::id Thread;
    TLockHolds Held;
    TLockHolds Forfeited;
    int Unlocked = 0;
    std::uint64_t OwnStopChanges = 0;  // changes of the stop holder this thread made
  };
  using TGuard = std::unique_lock<std::mutex>;

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  bool Acquire(TGuard& guard, std::size_t mine, TOwnHolds* own, const TLockHolds& wanted,
               const std::uint64_t* stopsSeen = nullptr);
  // One hold of `mode`.
  bool Enter(int TLockHolds::*mode);
  void Release(int TLockHolds::*mode);
  template <class TReady>
  bool Wait(TGuard& guard, TReady ready);
  // Whether some request sleeps; read under the mutex, the wake itself may follow outside it.
  bool AnyWaiting() const { return FWaiting > 0; }
  void WakeIf(bool anyWaiting) {
    if (anyWaiting) FChanged.notify_all();
  }
  void SetStopper(std::thread::id thread);
  // Keeps FRefusing equal to whether a stop or a destruction is under way (under the mutex).
  void UpdateRefusing() {
    FRefusing.store(FStopper != std::thread::id() || FDestroying, std::memory_order_seq_cst);
  }
  // The calling thread's own entry for this lock, or null.
  TOwnHolds* Own() const;
  // Under the mutex, on the calling thread's record (or none) and entry (or none): takes the
  // nested sections into the record, before the record is read or changed.
  static void TakeInNested(TOwnHolds* own, TThreadHolds* record) {
    if (own && !own->Nested.Empty()) TakeInNestedCounts(*own, record);
  }
  static void TakeInNestedCounts(TOwnHolds& own, TThreadHolds* record);
  // The calling thread's record gained `added`: its entry follows, or one is taken for it (the
  // entry changes by the same counts rather than copying the record, whose counts were just
  // stored one by one and would be read back whole).
  void MirrorGain(TOwnHolds* own, const TThreadHolds& record, const TLockHolds& added);
  // A section nested in one the thread holds, granted without the mutex; false when the slow
  // path must decide.
  bool EnterNested(TOwnHolds* own, int TLockHolds::*mode) const;
  static bool LeaveNested(TOwnHolds* own, int TLockHolds::*mode);
  bool Refused(std::thread::id thread) const;
  bool OthersIdle(std::thread::id thread) const;
  bool OtherWriter(std::thread::id thread) const;
  std::uint64_t OthersStopChanges(const TThreadHolds& record) const {
    return FStopChanges - record.OwnStopChanges;
  }
  TThreadHolds* Find(std::thread::id thread);
  // The index of the thread's record, or kNone. A thread's own record stays at its index while it
  // holds or has records out: only its own thread frees it, and others reuse free records only.
  std::size_t IndexOf(std::thread::id thread);
  TThreadHolds& Record(std::thread::id thread);
  static void FreeIfEmpty(TThreadHolds& record);
  static TLockHolds PopRecord(std::vector<TLockHolds>& holds);

  const TChangeProc FOnChange;
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FWaiting = 0;                    // requests asleep on FChanged
  std::vector<TThreadHolds> FThreads;  // records are reused, so a section allocates nothing
  std::thread::id FStopper;            // the thread holding stop, or none
  std::uint64_t FStopChanges = 0;      // how often FStopper changed, by any thread
  std::thread::id FDestroyer;          // the thread that began destruction, or none
  bool FDestroying = false;
  std::atomic<bool> FRefusing{false};  // FStopper is some thread, or FDestroying
};

TOwnHolds* TChangeNotifyLock::Own() const {
  for (TOwnHolds& own : tOwnHolds)
    if (own.Lock == this) return &own;
  return nullptr;
}

void TChangeNotifyLock::TakeInNestedCounts(TOwnHolds& own, TThreadHolds* record) {
  RuntimeAssert(record != nullptr, kUnit, __LINE__);
  record->Held += own.Nested;
  own.Held += own.Nested;
  own.Nested = {};
}

void TChangeNotifyLock::MirrorGain(TOwnHolds* own, const TThreadHolds& record,
                                   const TLockHolds& added) {
  if (own) {
    own->Held += added;
    return;
  }
  // An entry of a lock the thread holds nothing of now is free for this one.
  for (TOwnHolds& spare : tOwnHolds)
    if (spare.Held.Empty() && spare.Nested.Empty()) {
      spare = {this, record.Held, {}};
      return;
    }
}

bool TChangeNotifyLock::EnterNested(TOwnHolds* own, int TLockHolds::*mode) const {
  if (!own) return false;
  const TLockHolds& held = own->Held;
  const bool covered = mode == &TLockHolds::Read
                           ? !held.Empty()
                           : mode == &TLockHolds::Write && (held.Write > 0 || held.Stop > 0);
  if (!covered || FRefusing.load(std::memory_order_seq_cst)) return false;
  ++(own->Nested.*mode);
  return true;
}

bool TChangeNotifyLock::LeaveNested(TOwnHolds* own, int TLockHolds::*mode) {
  if (!own || own->Nested.*mode == 0) return false;
  --(own->Nested.*mode);
  return true;
}

bool TChangeNotifyLock::Refused(std::thread::id thread) const {
  if (FStopper != std::thread::id() && FStopper != thread) return true;
  return FDestroying && FDestroyer != thread;
}

bool TChangeNotifyLock::OthersIdle(std::thread::id thread) const {
  for (const TThreadHolds& record : FThreads)
    if (record.Thread != thread && !record.Held.Empty()) return false;
  return true;
}

bool TChangeNotifyLock::OtherWriter(std::thread::id thread) const {
  for (const TThreadHolds& record : FThreads)
    if (record.Thread != thread && (record.Held.Write > 0 || record.Held.Stop > 0)) return true;
  return false;
}

TChangeNotifyLock::TThreadHolds* TChangeNotifyLock::Find(std::thread::id thread) {
  for (TThreadHolds& record : FThreads)
    if (record.Thread == thread) return &record;
  return nullptr;
}

std::size_t TChangeNotifyLock::IndexOf(std::thread::id thread) {
  const TThreadHolds* record = Find(thread);
  return record ? std::size_t(record - FThreads.data()) : kNone;
}

TChangeNotifyLock::TThreadHolds& TChangeNotifyLock::Record(std::thread::id thread) {
  if (TThreadHolds* record = Find(thread)) return *record;
  TThreadHolds* free = Find(std::thread::id());
  if (!free) free = &FThreads.emplace_back();
  *free = TThreadHolds{};
  free->Thread = thread;
  return *free;
}

void TChangeNotifyLock::FreeIfEmpty(TThreadHolds& record) {
  if (record.Held.Empty() && record.Forfeited.Empty() && record.Unlocked == 0)
    record.Thread = std::thread::id();
}

// Every change of the stop holder is counted, so that a thread coming back from an unlock-all
// section sees whether another thread's stop began, ran or ended while it held nothing. The
// calling thread's own changes are counted on its record as well, so that they do not refuse it.
void TChangeNotifyLock::SetStopper(std::thread::id thread) {
  FStopper = thread;
  UpdateRefusing();
  ++FStopChanges;
  if (TThreadHolds* own = Find(std::this_thread::get_id())) ++own->OwnStopChanges;
}

// Sleeps until `ready`, counted as waiting meanwhile; answers whether it slept.
template <class TReady>
bool TChangeNotifyLock::Wait(TGuard& guard, TReady ready) {
  if (ready()) return false;
  ++FWaiting;
  FChanged.wait(guard, ready);
  --FWaiting;
  return true;
}

// Grants `wanted` to the calling thread on top of what it already holds, waiting while another
// thread's access is in the way. `mine` is the index of the thread's record (kNone without one),
// `own` its entry on the thread (or none).
// Answers false, adding nothing, when a stop of another thread or a destruction refuses the
// request, also one that began while this thread waited. With `stopsSeen` (a restore, which has
// a record) it is refused too once other threads' stop changes differ from it.
bool TChangeNotifyLock::Acquire(TGuard& guard, std::size_t mine, TOwnHolds* own,
                                const TLockHolds& wanted, const std::uint64_t* stopsSeen) {
  const std::thread::id self = std::this_thread::get_id();
  const auto refused = [&] {
    if (Refused(self)) return true;
    return stopsSeen && OthersStopChanges(FThreads[mine]) != *stopsSeen;
  };
  TakeInNested(own, mine == kNone ? nullptr : &FThreads[mine]);
  if (refused()) return false;
  // The counts one by one: the record's counts were stored one by one by the last release, and
  // one load of two of them would wait for those stores to reach the cache.
  TLockHolds held;
  if (mine != kNone) {
    const TLockHolds& record = FThreads[mine].Held;
    held.Read = record.Read;
    held.Write = record.Write;
    held.Stop = record.Stop;
  }

  bool stopBegun = false;
  bool slept = false;  // without sleeping, nothing changed since the check above
  if (wanted.Stop > 0 && held.Stop == 0) {
    // From here on every other thread's request is refused; only accesses already granted to
    // other threads are waited for. The stopping thread's own holds do not count.
    SetStopper(self);
    stopBegun = true;
    WakeIf(AnyWaiting());
    slept = Wait(guard, [&] { return OthersIdle(self); });
  } else if (wanted.Write > 0 && held.Write == 0 && held.Stop == 0) {
    if (held.Read > 0) {
      // Waiting here for the other readers could deadlock with one of them upgrading too.
      RuntimeAssert(OthersIdle(self), kUnit, __LINE__);
    } else {
      slept = Wait(guard, [&] { return refused() || OthersIdle(self); });
    }
  } else if (wanted.Read > 0 && held.Empty()) {
    slept = Wait(guard, [&] { return refused() || !OtherWriter(self); });
  }
  if (slept && refused()) {
    // A destruction began while the stop waited: the stop is not held, so it must not go on
    // refusing others (the destroying thread above all).
    if (stopBegun) {
      SetStopper(std::thread::id());
      WakeIf(AnyWaiting());
    }
    return false;
  }
  // By index: other threads may have added records meanwhile, moving them.
  TThreadHolds& record = mine == kNone ? Record(self) : FThreads[mine];
  record.Held += wanted;
  MirrorGain(own, record, wanted);
  return true;
}

bool TChangeNotifyLock::Enter(int TLockHolds::*mode) {
  TOwnHolds* const own = Own();
  if (mode != &TLockHolds::Stop && EnterNested(own, mode)) return true;
  TLockHolds wanted;
  wanted.*mode = 1;
  TGuard guard(FMutex);
  return Acquire(guard, IndexOf(std::this_thread::get_id()), own, wanted);
}

// Leaves one hold of `mode`: a held one first, else one lost to a refused restore (those belong
// to sections opened before that restore, which unwind last).
void TChangeNotifyLock::Release(int TLockHolds::*mode) {
  // The thread holds at least as much again in its record: nothing changes for the others.
  TOwnHolds* const own = Own();
  if (mode != &TLockHolds::Stop && LeaveNested(own, mode)) return;
  const std::thread::id self = std::this_thread::get_id();
  bool anyWaiting;
  {
    TGuard guard(FMutex);
    TThreadHolds* found = Find(self);
    RuntimeAssert(found != nullptr, kUnit, __LINE__);
    TakeInNested(own, found);
    TThreadHolds& holds = *found;
    if (holds.Held.*mode > 0) {
      --(holds.Held.*mode);
      if (own) --(own->Held.*mode);
    } else {
      RuntimeAssert(holds.Forfeited.*mode > 0, kUnit, __LINE__);
      --(holds.Forfeited.*mode);
    }
    if (holds.Held.Stop == 0 && FStopper == self) SetStopper(std::thread::id());
    FreeIfEmpty(holds);
    anyWaiting = AnyWaiting();
  }
  WakeIf(anyWaiting);
}

bool TChangeNotifyLock::EnterRead() {
  return Enter(&TLockHolds::Read);
}

void TChangeNotifyLock::LeaveRead() {
  Release(&TLockHolds::Read);
}

bool TChangeNotifyLock::EnterWrite() {
  return Enter(&TLockHolds::Write);
}

void TChangeNotifyLock::LeaveWrite() {
  Release(&TLockHolds::Write);
}

bool TChangeNotifyLock::EnterStop() {
  return Enter(&TLockHolds::Stop);
}

void TChangeNotifyLock::LeaveStop() {
  Release(&TLockHolds::Stop);
}

void TChangeNotifyLock::BeginDestroy() {
  bool anyWaiting;
  {
    TGuard guard(FMutex);
    if (FDestroying) return;
    FDestroying = true;
    FDestroyer = std::this_thread::get_id();
    UpdateRefusing();
    anyWaiting = AnyWaiting();
  }
  WakeIf(anyWaiting);
}

void TChangeNotifyLock::GiveUpHolds(std::vector<TLockHolds>& holds) {
  const std::thread::id self = std::this_thread::get_id();
  bool anyWaiting;
  {
    TGuard guard(FMutex);
    TThreadHolds* found = Find(self);
    TOwnHolds* const own = Own();
    TakeInNested(own, found);
    if (!found || found->Held.Empty()) {
      holds.push_back({});  // nothing to take back, so never refused
      return;
    }
    TLockHolds given = found->Held;
    found->Held = {};
    if (own) own->Held = {};
    ++found->Unlocked;  // keeps the record, and its count of own stop changes, until restored
    if (FStopper == self) SetStopper(std::thread::id());
    given.StopsSeen = OthersStopChanges(*found);
    holds.push_back(given);
    anyWaiting = AnyWaiting();
  }
  WakeIf(anyWaiting);
}

TLockHolds TChangeNotifyLock::PopRecord(std::vector<TLockHolds>& holds) {
  RuntimeAssert(!holds.empty(), kUnit, __LINE__);
  const TLockHolds record = holds.front();
  holds.erase(holds.begin());
  return record;
}

bool TChangeNotifyLock::TakeBackHolds(std::vector<TLockHolds>& holds) {
  const TLockHolds record = PopRecord(holds);
  if (record.Empty()) return true;
  TGuard guard(FMutex);
  const std::size_t index = IndexOf(std::this_thread::get_id());
  RuntimeAssert(index != kNone, kUnit, __LINE__);
  const bool granted = Acquire(guard, index, Own(), record, &record.StopsSeen);
  TThreadHolds& mine = FThreads[index];
  --mine.Unlocked;
  if (!granted) mine.Forfeited += record;
  FreeIfEmpty(mine);
  return granted;
}

void TChangeNotifyLock::ForfeitHolds(std::vector<TLockHolds>& holds) {
  const TLockHolds record = PopRecord(holds);
  if (record.Empty()) return;
  TGuard guard(FMutex);
  TThreadHolds* mine = Find(std::this_thread::get_id());
  RuntimeAssert(mine != nullptr, kUnit, __LINE__);
  --mine->Unlocked;
  mine->Forfeited += record;
}

bool TChangeNotifyLock::HeldHere() {
  // The thread's own entry mirrors its record, and counts the nested sections not yet in it.
  if (const TOwnHolds* own = Own()) return !own->Held.Empty() || !own->Nested.Empty();
  TGuard guard(FMutex);
  const TThreadHolds* record = Find(std::this_thread::get_id());
  return record && !record->Held.Empty();
}

void TChangeNotifyLock::NotifyChange() {
  if (FOnChange) FOnChange();
}

// ---------------------------------------------------------------------------------------------
// TPairedLock

// A lock made of two: every section takes `first`, then `second`, and leaves them in reverse
// order; a refusal or an exception of the second gives the first back.
class TPairedLock final : public IChangeNotifyLock {
 public:
  TPairedLock(std::shared_ptr<IChangeNotifyLock> first, std::shared_ptr<IChangeNotifyLock> second,
              TChangeProc onChange)
      : FFirst(std::move(first)), FSecond(std::move(second)), FOnChange(std::move(onChange)) {
    RuntimeAssert(FFirst && FSecond, kUnit, __LINE__);
  }

  bool EnterRead() override { return EnterBoth(&IBasicLock::EnterRead, &IBasicLock::LeaveRead); }
  void LeaveRead() override { LeaveBoth(&IBasicLock::LeaveRead); }
  bool EnterWrite() override { return EnterBoth(&IBasicLock::EnterWrite, &IBasicLock::LeaveWrite); }
  void LeaveWrite() override { LeaveBoth(&IBasicLock::LeaveWrite); }
  bool EnterStop() override { return EnterBoth(&IBasicLock::EnterStop, &IBasicLock::LeaveStop); }
  void LeaveStop() override { LeaveBoth(&IBasicLock::LeaveStop); }
  void BeginDestroy() override {
    FFirst->BeginDestroy();
    FSecond->BeginDestroy();
  }
  void GiveUpHolds(std::vector<TLockHolds>& holds) override {
    FFirst->GiveUpHolds(holds);
    FSecond->GiveUpHolds(holds);
  }
  bool TakeBackHolds(std::vector<TLockHolds>& holds) override;
  void ForfeitHolds(std::vector<TLockHolds>& holds) override {
    FFirst->ForfeitHolds(holds);
    FSecond->ForfeitHolds(holds);
  }
  bool HeldHere() override { return FFirst->HeldHere() || FSecond->HeldHere(); }
  void NotifyChange() override {
    if (FOnChange) FOnChange();
  }

 private:
  bool EnterBoth(bool (IBasicLock::*enter)(), void (IBasicLock::*leave)());
  void LeaveBoth(void (IBasicLock::*leave)()) {
    ((*FSecond).*leave)();
    ((*FFirst).*leave)();
  }

  const std::shared_ptr<IChangeNotifyLock> FFirst;
  const std::shared_ptr<IChangeNotifyLock> FSecond;
  const TChangeProc FOnChange;
};

bool TPairedLock::EnterBoth(bool (IBasicLock::*enter)(), void (IBasicLock::*leave)()) {
  if (!((*FFirst).*enter)()) return false;
  bool granted = false;
  try {
    granted = ((*FSecond).*enter)();
  } catch (...) {
    ((*FFirst).*leave)();  // else the first stays held for good
    throw;
  }
  if (!granted) ((*FFirst).*leave)();
  return granted;
}

bool TPairedLock::TakeBackHolds(std::vector<TLockHolds>& holds) {
  if (!FFirst->TakeBackHolds(holds)) {
    FSecond->ForfeitHolds(holds);
    return false;
  }
  if (FSecond->TakeBackHolds(holds)) return true;
  // The first lock is held again: give it up once more, as forfeited.
  std::vector<TLockHolds> retaken;
  FFirst->GiveUpHolds(retaken);
  FFirst->ForfeitHolds(retaken);
  return false;
}

}  // namespace

std::shared_ptr<IChangeNotifyLock> CreateChangeNotifyLock(TChangeProc onChange) {
  return std::make_shared<TChangeNotifyLock>(std::move(onChange));
}

std::shared_ptr<IChangeNotifyLock> CreatePairedLock(std::shared_ptr<IChangeNotifyLock> first,
                                                    std::shared_ptr<IChangeNotifyLock> second,
                                                    TChangeProc onChange) {
  return std::make_shared<TPairedLock>(std::move(first), std::move(second), std::move(onChange));
}

// ---------------------------------------------------------------------------------------------
// TUnlockAllSection

namespace {

// Record lists of this thread's closed unlock-all sections, for the next ones to reuse. Sections
// nest only as deep as sends do, so a few lists serve a thread.
thread_local std::vector<std::vector<TLockHolds>> tSpareHolds;
constexpr std::size_t kSpareHoldsKept = 8;

}  // namespace

TUnlockAllSection::TUnlockAllSection(std::initializer_list<IBasicLock*> locks) {
  for (IBasicLock* lock : locks) {
    if (!lock) continue;
    RuntimeAssert(FLockCount < kMaxLocks, kUnit, __LINE__);
    FLocks[FLockCount++] = lock;
  }
  if (!tSpareHolds.empty()) {
    FHolds = std::move(tSpareHolds.back());
    tSpareHolds.pop_back();
  }
  for (std::size_t i = 0; i < FLockCount; ++i) FLocks[i]->GiveUpHolds(FHolds);
}

TUnlockAllSection::~TUnlockAllSection() {
  Close();
  FHolds.clear();
  if (tSpareHolds.size() < kSpareHoldsKept) tSpareHolds.push_back(std::move(FHolds));
}

// Takes the locks back in order. After the first refusal the remaining locks are forfeited, not
// waited for; locks taken back before it stay held and are left by the enclosing sections as the
// caller unwinds.
bool TUnlockAllSection::Close() {
  if (FClosed) return FRestored;
  FClosed = true;
  for (std::size_t i = 0; i < FLockCount; ++i) {
    IBasicLock* lock = FLocks[i];
    if (!FRestored) {
      lock->ForfeitHolds(FHolds);
    } else if (!lock->TakeBackHolds(FHolds)) {
      FRestored = false;
    }
  }
  return FRestored;
}
