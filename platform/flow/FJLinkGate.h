// The gate of one pin link: what the sends and the link changes of several threads agree on for
// that link.
//
//   Replaying  made by a linking thread that still delivers the announcement and the replayed
//              operations and runs the connect hooks. Another thread's delivery is not made and
//              not waited for: its operation is handed over. Once the replay is over, what was
//              handed over is delivered in order, by the linking thread or by a sender that finds
//              nobody delivering it (its own operation last), and the link opens once nothing is
//              left. A removal that another thread begins now drops what was handed over and is
//              itself handed over to the linking thread, which carries it out (see BeginClose)
//   Open       every send delivers
//   Closing    a removing thread unlinks it; only that thread delivers (its unlink stop), the
//              others skip the link; the removing thread waits for the deliveries and upstream
//              calls under way (it runs inside none of them: an unlink from inside a send of the
//              link's source does not wait, and one from inside an upstream call is refused)
//   Closed     removed; nobody delivers
//
// Threading: every member is safe to call from any thread. The gate's mutex is the innermost
// lock of the framework: nothing else is taken while it is held, and no handler runs under it.
// While the gate is Open, a delivery or an upstream call is admitted and ends without the mutex:
// it counts itself in, then checks that the gate is still open (else it counts itself out and
// takes the slow road); a removal marks the gate not open, then waits for both counts to drop.
// No admission waits: only a removal (and whoever waits for one) does.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "FJTypes.h"

class TFJPin;

class TFJLinkGate {
 public:
  // How a delivery or upstream call was admitted: it ends with Release of the same admission.
  enum class TAdmission { Refused, Counted, Open, Draining };

  // A gate Replaying for the calling thread, or Open.
  explicit TFJLinkGate(bool replaying)
      : FState(replaying ? TState::Replaying : TState::Open),
        FOwner(replaying ? std::this_thread::get_id() : std::thread::id()),
        FOpen(!replaying) {}
  TFJLinkGate(const TFJLinkGate&) = delete;
  TFJLinkGate& operator=(const TFJLinkGate&) = delete;

  // An operation that another thread sent into the link during its replay.
  struct THandedOver {
    TFJOperationRef Operation;
    TFJNotifyState State;
    // Where it goes: a state link's gate serves both of its directions.
    TFJPin* Target;
    TGUID StreamType;
    TFJDispatchHandler Handler;
  };
  // How a replay ended (EndReplay).
  enum class TReplayEnd {
    Opened,      // the link is open
    Pending,     // an operation was handed over: the linking thread delivers it, then ends again
    Removed,     // the linking thread removed it itself, from inside its replay or hooks
    HandedOver,  // another thread began its removal: the linking thread carries it out now
  };
  // The linking thread's replay and connect hooks are over, and again after each operation it
  // delivered (Pending, `next`): opens the link once nothing handed over is left, unless its
  // removal began. A sender may deliver what was handed over instead (HandOver), which this
  // thread waits for; after a sender handed over while this thread delivered, it leaves that
  // sender a moment to do so: a sender that holds a lock the sink's handler waits for, and keeps
  // sending, would otherwise keep this thread delivering.
  TReplayEnd EndReplay(THandedOver& next) {
    std::unique_lock lock(FMutex);
    FDelivering = false;  // nobody else delivers before the replay ended, or while it gave one
    if (!std::exchange(FReplayEnded, true)) FSent = false;
    for (;;) {
      if (FState == TState::Open) return TReplayEnd::Opened;  // by a sender that delivered
      if (FState != TState::Replaying)
        return FHandedOver && FState == TState::Closing ? TReplayEnd::HandedOver
                                                        : TReplayEnd::Removed;
      if (FDelivering) {
        FChanged.wait(lock);
      } else if (FHandedOverOps.empty()) {
        Open();
        return TReplayEnd::Opened;
      } else if (std::exchange(FSent, false)) {
        FChanged.wait_for(lock, std::chrono::milliseconds(1));
      } else {
        next = TakeFirst();
        return TReplayEnd::Pending;
      }
    }
  }

  // A delivery that EnterDownstream refused. While another thread replays the link, it takes the
  // operation over (Refused), unless its replay ended and nobody delivers what was handed over:
  // then the caller does, its own operation last (Draining: TakeHandedOver until none is left,
  // which opens the link). Counted when the link opened meanwhile.
  [[gnu::noinline]] TAdmission HandOver(THandedOver operation) {
    std::lock_guard lock(FMutex);
    if (FState == TState::Replaying && FOwner != std::this_thread::get_id()) {
      FHandedOverOps.push_back(std::move(operation));
      FSent = true;
      if (!FReplayEnded || FDelivering) return TAdmission::Refused;
      FDelivering = true;
      ++FInFlight;
      return TAdmission::Draining;
    }
    if (FState != TState::Open) return TAdmission::Refused;
    ++FInFlight;
    return TAdmission::Counted;
  }
  // For a sender that HandOver let deliver: the next operation handed over; false once none is
  // left (the link opens then) or the link's removal began.
  bool TakeHandedOver(THandedOver& next) {
    std::lock_guard lock(FMutex);
    if (FState == TState::Replaying && !FHandedOverOps.empty()) {
      next = TakeFirst();
      return true;
    }
    if (FState == TState::Replaying) Open();
    FDelivering = false;
    FChanged.notify_all();
    return false;
  }

  // The calling thread starts removing the link; false when it is being removed, or was, by
  // another call. Sends that have not reached the link skip it from now on. `onClosing` runs
  // under the gate's mutex when the removal begins, so that whoever sees the link departing
  // sees its effect too; it must take no lock.
  // While another thread replays the link, the removal begins (sends skip the link) but is
  // handed over to the linking thread, which carries it out when its replay and connect hooks
  // end, and false is answered: the caller waits for it like for any other thread's removal.
  // So the linking thread never touches a link, or its sink, whose removal has returned, and a
  // pin's connect hook never runs after, or during, its disconnect hooks.
  template <class TOnClosing>
  bool BeginClose(TOnClosing onClosing) {
    std::lock_guard lock(FMutex);
    if (FState == TState::Closing || FState == TState::Closed) return false;
    const std::thread::id self = std::this_thread::get_id();
    const bool handOver = FState == TState::Replaying && FOwner != self;
    FState = TState::Closing;
    if (handOver) {
      FHandedOver = true;  // FOwner stays the linking thread, which delivers and removes
    } else {
      FOwner = self;
    }
    // Before WaitIdle reads the open count: an admission counted after this sees it and backs out.
    FOpen.store(false, std::memory_order_seq_cst);
    FHandedOverOps.clear();  // not delivered yet: the link takes nothing more
    onClosing();
    FChanged.notify_all();
    return !handOver;
  }
  // Waits until no delivery and no upstream call is under way. The caller has none of its own
  // under way through the link.
  void WaitIdle() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock,
                  [&] { return FInFlight + FInFlightOpen.load(std::memory_order_seq_cst) == 0; });
  }
  void FinishClose() {
    std::lock_guard lock(FMutex);
    FState = TState::Closed;
    FChanged.notify_all();
  }
  // Whether the calling thread has a delivery of its own under way through the link.
  bool DeliveringHere() const;
  // Waits until the removal has ended and no delivery or upstream call through the link is under
  // way: a removal from inside a send of the link's source could not wait for them, and the
  // owner of either pin may free it once this returns. The caller has no call of its own under
  // way through the link. At once on the removing thread itself.
  void WaitEnded() {
    std::unique_lock lock(FMutex);
    const std::thread::id self = std::this_thread::get_id();
    FChanged.wait(lock, [&] {
      if (FState != TState::Closed) return FOwner == self;
      return FInFlight + FInFlightOpen.load(std::memory_order_seq_cst) == 0;
    });
  }
  // Removed, and no delivery or upstream call through it is under way.
  bool Ended() const {
    std::lock_guard lock(FMutex);
    return FState == TState::Closed && FInFlight + FInFlightOpen.load() == 0;
  }
  // Being removed, or removed.
  bool Departing() const {
    std::lock_guard lock(FMutex);
    return FState == TState::Closing || FState == TState::Closed;
  }

 private:
  enum class TState { Replaying, Open, Closing, Closed };

  // Admissions are made and ended by TFJGatePass only, which records each on its thread:
  // DeliveringHere reads that record.
  // EnterDownstream admits one delivery of the calling thread, not during another thread's replay
  // (HandOver). EnterUpstream admits one call that runs the other way, from the sink to the source
  // (a pull, a query), or a look-up of the sink: unlinking waits for it like for a delivery, so
  // the pins outlive it; a replay only orders what the source sends. Either is refused when the
  // link is removed or being removed by another thread. Release ends either.
  friend class TFJGatePass;
  TAdmission EnterUpstream() {
    if (EnterOpen()) return TAdmission::Open;
    std::lock_guard lock(FMutex);
    if (FState == TState::Closed ||
        (FState == TState::Closing && FOwner != std::this_thread::get_id()))
      return TAdmission::Refused;
    ++FInFlight;
    return TAdmission::Counted;
  }

  TAdmission EnterDownstream() {
    if (EnterOpen()) return TAdmission::Open;
    std::lock_guard lock(FMutex);
    const std::thread::id self = std::this_thread::get_id();
    if (FState == TState::Open || (FState != TState::Closed && FOwner == self)) {
      ++FInFlight;
      return TAdmission::Counted;
    }
    return TAdmission::Refused;
  }
  // Ends an admission of either direction.
  void Release(TAdmission admission) {
    if (admission == TAdmission::Open) {
      LeaveOpen();
      return;
    }
    std::lock_guard lock(FMutex);
    --FInFlight;
    FChanged.notify_all();
  }

  // Under the mutex.
  void Open() {
    FState = TState::Open;
    FOwner = {};
    FOpen.store(true, std::memory_order_seq_cst);
    FChanged.notify_all();
  }
  THandedOver TakeFirst() {
    THandedOver first = std::move(FHandedOverOps.front());
    FHandedOverOps.pop_front();
    FDelivering = true;
    return first;
  }

  // Counts the caller in while the gate is Open; false (counted out again) otherwise.
  bool EnterOpen() {
    FInFlightOpen.fetch_add(1, std::memory_order_seq_cst);
    if (FOpen.load(std::memory_order_seq_cst)) return true;
    LeaveOpen();
    return false;
  }
  // Counts the caller out; out of a gate no longer open, it wakes a waiting removal.
  void LeaveOpen() {
    FInFlightOpen.fetch_sub(1, std::memory_order_seq_cst);
    if (!FOpen.load(std::memory_order_seq_cst)) {
      std::lock_guard lock(FMutex);  // the removal checks the count under it, then sleeps
      FChanged.notify_all();
    }
  }

  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  TState FState;
  std::thread::id FOwner;                  // the replaying or removing thread
  bool FHandedOver = false;                // a removal begun during the replay, left to its thread
  std::deque<THandedOver> FHandedOverOps;  // sent by other threads during the replay
  bool FReplayEnded = false;               // the replay and connect hooks are over
  bool FDelivering = false;                // a thread delivers what was handed over
  bool FSent = false;                      // handed over since the linking thread last looked
  int FInFlight = 0;                       // admissions counted under the mutex
  std::atomic<bool> FOpen;                 // FState is Open
  std::atomic<int> FInFlightOpen{0};       // admissions of an open gate, counted without the mutex
};

// One admitted delivery (or upstream call) for its lifetime; false when the gate refused it. A
// link without a gate admits every delivery. Passes live on the stack of their thread, which
// keeps them in a chain, innermost first, to tell its own calls through a gate from the other
// threads': the chain's head is a plain pointer, so a pass costs no allocation and no check of
// per-thread construction on every delivery.
class TFJGatePass {
 public:
  enum class TDirection { Downstream, Upstream };
  explicit TFJGatePass(TFJLinkGate* gate, TDirection direction = TDirection::Downstream)
      : FGate(gate),
        FDirection(direction),
        FAdmission(!gate                               ? TFJLinkGate::TAdmission::Counted
                   : direction == TDirection::Upstream ? gate->EnterUpstream()
                                                       : gate->EnterDownstream()),
        FOuter(InnermostHere()) {
    InnermostHere() = this;
  }
  ~TFJGatePass() {
    assert(InnermostHere() == this);  // passes end in the reverse order of their making
    InnermostHere() = FOuter;
    if (FGate && *this) FGate->Release(FAdmission);
  }
  explicit operator bool() const { return FAdmission != TFJLinkGate::TAdmission::Refused; }
  // A refused delivery hands `operation` over (TFJLinkGate::HandOver); admitted after all when the
  // link opened meanwhile, or to deliver what was handed over (Draining).
  TFJLinkGate::TAdmission HandOver(TFJLinkGate::THandedOver operation) {
    return FAdmission = FGate->HandOver(std::move(operation));
  }
  TFJGatePass(const TFJGatePass&) = delete;
  TFJGatePass& operator=(const TFJGatePass&) = delete;

  // Whether the calling thread has an admitted delivery through `gate` under way.
  static bool DeliveringHere(const TFJLinkGate& gate) {
    for (const TFJGatePass* pass = InnermostHere(); pass; pass = pass->FOuter)
      if (pass->FGate == &gate && *pass && pass->FDirection == TDirection::Downstream) return true;
    return false;
  }

 private:
  static const TFJGatePass*& InnermostHere() {
    thread_local const TFJGatePass* innermost = nullptr;
    return innermost;
  }

  TFJLinkGate* FGate;
  TDirection FDirection;
  TFJLinkGate::TAdmission FAdmission;
  const TFJGatePass* FOuter;  // the pass this one was made inside, on its thread
};

inline bool TFJLinkGate::DeliveringHere() const {
  return TFJGatePass::DeliveringHere(*this);
}
