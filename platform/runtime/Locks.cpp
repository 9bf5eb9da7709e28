#include "Locks.h"

#include <mutex>

#include "Exceptions.h"

namespace {

constexpr std::string_view kUnit = "Locks";

class TCriticalSection : public ICriticalSection {
 public:
  void Enter() override { FMutex.lock(); }
  void Leave() override { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
};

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

TChangeNotifyLock::TChangeNotifyLock(TChangeProc onChange) : FOnChange(std::move(onChange)) {}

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

TChangeNotifyLock::TThreadHolds& TChangeNotifyLock::Record(std::thread::id thread) {
  if (TThreadHolds* record = Find(thread)) return *record;
  TThreadHolds* free = Find(std::thread::id());
  if (!free) free = &FThreads.emplace_back();
  free->Thread = thread;
  return *free;
}

void TChangeNotifyLock::FreeIfEmpty(TThreadHolds& record) {
  if (record.Held.Empty() && record.Forfeited.Empty()) record.Thread = std::thread::id();
}

// Grants `wanted` to the calling thread on top of what it already holds, waiting while another
// thread's access is in the way. Answers false, adding nothing, when a stop of another thread or a
// destruction refuses the request, also one that began while this thread waited.
bool TChangeNotifyLock::Acquire(TGuard& guard, TLockHolds wanted) {
  const std::thread::id self = std::this_thread::get_id();
  if (Refused(self)) return false;
  const TThreadHolds* record = Find(self);
  const TLockHolds mine = record ? record->Held : TLockHolds{};

  if (wanted.Stop > 0 && mine.Stop == 0) {
    // From here on every other thread's request is refused; only accesses already granted to
    // other threads are waited for. The stopping thread's own holds do not count.
    FStopper = self;
    FChanged.notify_all();
    FChanged.wait(guard, [&] { return OthersIdle(self); });
  } else if (wanted.Write > 0 && mine.Write == 0 && mine.Stop == 0) {
    if (mine.Read > 0) {
      // Waiting here for the other readers could deadlock with one of them upgrading too.
      RuntimeAssert(OthersIdle(self), kUnit, __LINE__);
    } else {
      FChanged.wait(guard, [&] { return Refused(self) || OthersIdle(self); });
    }
  } else if (wanted.Read > 0 && mine.Empty()) {
    FChanged.wait(guard, [&] { return Refused(self) || !OtherWriter(self); });
  }
  if (Refused(self)) return false;
  Record(self).Held += wanted;  // looked up again: other threads may have added records
  return true;
}

// Leaves one hold of `mode`: a held one first, else one lost to a refused restore (those belong
// to sections opened before that restore, which unwind last).
void TChangeNotifyLock::Release(int TLockHolds::*mode) {
  const std::thread::id self = std::this_thread::get_id();
  {
    TGuard guard(FMutex);
    TThreadHolds* found = Find(self);
    RuntimeAssert(found != nullptr, kUnit, __LINE__);
    TThreadHolds& holds = *found;
    if (holds.Held.*mode > 0) {
      --(holds.Held.*mode);
    } else {
      RuntimeAssert(holds.Forfeited.*mode > 0, kUnit, __LINE__);
      --(holds.Forfeited.*mode);
    }
    if (holds.Held.Stop == 0 && FStopper == self) FStopper = std::thread::id();
    FreeIfEmpty(holds);
  }
  FChanged.notify_all();
}

bool TChangeNotifyLock::EnterRead() {
  TGuard guard(FMutex);
  return Acquire(guard, {.Read = 1});
}

void TChangeNotifyLock::LeaveRead() {
  Release(&TLockHolds::Read);
}

bool TChangeNotifyLock::EnterWrite() {
  TGuard guard(FMutex);
  return Acquire(guard, {.Write = 1});
}

void TChangeNotifyLock::LeaveWrite() {
  Release(&TLockHolds::Write);
}

bool TChangeNotifyLock::EnterStop() {
  TGuard guard(FMutex);
  return Acquire(guard, {.Stop = 1});
}

void TChangeNotifyLock::LeaveStop() {
  Release(&TLockHolds::Stop);
}

void TChangeNotifyLock::BeginDestroy() {
  {
    TGuard guard(FMutex);
    if (FDestroying) return;
    FDestroying = true;
    FDestroyer = std::this_thread::get_id();
  }
  FChanged.notify_all();
}

void TChangeNotifyLock::GiveUpHolds(std::vector<TLockHolds>& holds) {
  const std::thread::id self = std::this_thread::get_id();
  {
    TGuard guard(FMutex);
    TThreadHolds* found = Find(self);
    if (!found) {
      holds.push_back({});
      return;
    }
    holds.push_back(found->Held);
    found->Held = {};
    if (FStopper == self) FStopper = std::thread::id();
    FreeIfEmpty(*found);
  }
  FChanged.notify_all();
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
  if (Acquire(guard, record)) return true;
  Record(std::this_thread::get_id()).Forfeited += record;
  return false;
}

void TChangeNotifyLock::ForfeitHolds(std::vector<TLockHolds>& holds) {
  const TLockHolds record = PopRecord(holds);
  if (record.Empty()) return;
  TGuard guard(FMutex);
  Record(std::this_thread::get_id()).Forfeited += record;
}

void TChangeNotifyLock::NotifyChange() {
  if (FOnChange) FOnChange();
}

std::shared_ptr<IChangeNotifyLock> CreateChangeNotifyLock(TChangeProc onChange) {
  return std::make_shared<TChangeNotifyLock>(std::move(onChange));
}

// ---------------------------------------------------------------------------------------------
// TPairedLock

TPairedLock::TPairedLock(std::shared_ptr<IChangeNotifyLock> first,
                         std::shared_ptr<IChangeNotifyLock> second, TChangeProc onChange)
    : FFirst(std::move(first)), FSecond(std::move(second)), FOnChange(std::move(onChange)) {
  RuntimeAssert(FFirst && FSecond, kUnit, __LINE__);
}

bool TPairedLock::EnterBoth(bool (IBasicLock::*enter)(), void (IBasicLock::*leave)()) {
  if (!((*FFirst).*enter)()) return false;
  if (((*FSecond).*enter)()) return true;
  ((*FFirst).*leave)();
  return false;
}

bool TPairedLock::EnterRead() {
  return EnterBoth(&IBasicLock::EnterRead, &IBasicLock::LeaveRead);
}

void TPairedLock::LeaveRead() {
  FSecond->LeaveRead();
  FFirst->LeaveRead();
}

bool TPairedLock::EnterWrite() {
  return EnterBoth(&IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
}

void TPairedLock::LeaveWrite() {
  FSecond->LeaveWrite();
  FFirst->LeaveWrite();
}

bool TPairedLock::EnterStop() {
  return EnterBoth(&IBasicLock::EnterStop, &IBasicLock::LeaveStop);
}

void TPairedLock::LeaveStop() {
  FSecond->LeaveStop();
  FFirst->LeaveStop();
}

void TPairedLock::BeginDestroy() {
  FFirst->BeginDestroy();
  FSecond->BeginDestroy();
}

void TPairedLock::GiveUpHolds(std::vector<TLockHolds>& holds) {
  FFirst->GiveUpHolds(holds);
  FSecond->GiveUpHolds(holds);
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

void TPairedLock::ForfeitHolds(std::vector<TLockHolds>& holds) {
  FFirst->ForfeitHolds(holds);
  FSecond->ForfeitHolds(holds);
}

void TPairedLock::NotifyChange() {
  if (FOnChange) FOnChange();
}

std::shared_ptr<IChangeNotifyLock> CreatePairedLock(std::shared_ptr<IChangeNotifyLock> first,
                                                    std::shared_ptr<IChangeNotifyLock> second,
                                                    TChangeProc onChange) {
  return std::make_shared<TPairedLock>(std::move(first), std::move(second), std::move(onChange));
}

// ---------------------------------------------------------------------------------------------
// TUnlockAllSection

TUnlockAllSection::TUnlockAllSection(std::initializer_list<IBasicLock*> locks) {
  for (IBasicLock* lock : locks)
    if (lock) FLocks.push_back(lock);
  for (IBasicLock* lock : FLocks) lock->GiveUpHolds(FHolds);
}

TUnlockAllSection::~TUnlockAllSection() {
  Close();
}

// Takes the locks back in order. After the first refusal the remaining locks are forfeited, not
// waited for; locks taken back before it stay held and are left by the enclosing sections as the
// caller unwinds.
bool TUnlockAllSection::Close() {
  if (FClosed) return FRestored;
  FClosed = true;
  for (IBasicLock* lock : FLocks) {
    if (!FRestored) {
      lock->ForfeitHolds(FHolds);
    } else if (!lock->TakeBackHolds(FHolds)) {
      FRestored = false;
    }
  }
  return FRestored;
}
