#include "KVStreamTurn.h"

#include <utility>

#include "ErrorHook.h"

TKVStreamTurn::TKVStreamTurn(std::function<void()> serveOwed) : FServeOwed(std::move(serveOwed)) {}

void TKVStreamTurn::THold::Release() {
  if (TKVStreamTurn* turn = std::exchange(FTurn, nullptr)) turn->Give();
}

bool TKVStreamTurn::TakeNowLocked() {
  const std::thread::id self = std::this_thread::get_id();
  if (FHolder == self) {
    ++FDepth;
    return true;
  }
  // A turn being passed to a waiter is not free: the waiter came first.
  if (FHolder != std::thread::id{} || FServing != FNextTicket) return false;
  FHolder = self;
  FDepth = 1;
  return true;
}

TKVStreamTurn::THold TKVStreamTurn::Wait(std::initializer_list<IBasicLock*> locks) {
  std::uint64_t ticket;
  {
    std::lock_guard guard(FMutex);
    if (TakeNowLocked()) return THold(this);
    // In the line before the locks are given up: a thread that gets them next finds this one
    // waiting, and its pulls are owed.
    ticket = FNextTicket++;
  }
  // The holder may need these locks to end its send: never wait holding them.
  TUnlockAllSection unlocked(locks);
  {
    std::unique_lock guard(FMutex);
    FPassed.wait(guard, [&] { return FHolder == std::thread::id{} && FServing == ticket; });
    ++FServing;
    FHolder = std::this_thread::get_id();
    FDepth = 1;
  }
  THold hold(this);
  // A stop overlapped the wait: what the caller was about to do may have been stopped under it.
  if (!unlocked.Close()) hold.Release();
  return hold;
}

TKVStreamTurn::THold TKVStreamTurn::TryOrOwe() {
  std::lock_guard guard(FMutex);
  if (TakeNowLocked()) return THold(this);
  FOwed = true;
  return THold(nullptr);
}

bool TKVStreamTurn::HeldHere() const {
  std::lock_guard guard(FMutex);
  return FHolder == std::this_thread::get_id();
}

void TKVStreamTurn::Give() {
  std::unique_lock guard(FMutex);
  if (FDepth > 1) {
    --FDepth;
    return;
  }
  // The outermost hold: the owed work first, still holding the turn (work it sends nests). Once:
  // what becomes owed meanwhile is left to the next holder, so a stream of owed work never keeps
  // a caller (the GUI thread among them) from returning.
  if (FOwed && FServeOwed) {
    FOwed = false;
    guard.unlock();
    try {
      FServeOwed();
    } catch (...) {
      ReportDroppedException("TKVStreamTurn owed work");
    }
    guard.lock();
  }
  FHolder = {};
  FDepth = 0;
  guard.unlock();
  FPassed.notify_all();
}
