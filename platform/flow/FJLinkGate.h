// The gate of one pin link: what the sends and the link changes of several threads agree on for
// that link.
//
//   Making   listed by a linking thread, which alone delivers into it and calls through it (the
//            announcement, the catch-up with the source's run, the connect hooks and what they
//            send or pull); the other threads' sends skip it and their upstream calls through it
//            answer False. A removal that another thread begins now is handed over to the linking
//            thread, which carries it out once its catch-up and hooks have ended (see BeginClose).
//            The pins list the link as being made meanwhile (TFJLink::Making), and list it anew
//            when it opens, so that a send or upstream call that took the link as listed before
//            the open skips it (admission by step, not by arrival)
//   Open     every send delivers
//   Closing  a removing thread unlinks it; only that thread delivers (its unlink stop), the
//            others skip the link; the removing thread waits for the deliveries and upstream
//            calls under way (it runs inside none of them: an unlink from inside a send of the
//            link's source does not wait, and one from inside an upstream call is refused)
//   Closed   removed; nobody delivers
//
// Threading: every member is safe to call from any thread. The gate's mutex is the innermost
// lock of the framework: nothing else is taken while it is held, and no handler runs under it.
// While the gate is Open, a delivery or an upstream call is admitted and ends without the mutex:
// it counts itself in, then checks that the gate is still open (else it counts itself out and
// takes the slow road); a removal marks the gate not open, then waits for both counts to drop.
// No admission waits: only a removal (and whoever waits for one) does.
//
// Out-of-band calls into the sink (a release's begin and end, see TFJReleaseSection in FJPins.h;
// a removing thread's IntDisconnecting of a link whose removal it handed over) run outside the
// order of deliveries, on any thread, while the link is listed. The gate counts them, and keeps
// the releases held on the link, so that the removal ends what is still held and waits for the
// calls under way before either pin may go (EndOutOfBand); after it none enters.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "FJTypes.h"

// What a release (TFJReleaseSection, FJPins.h) does to what a sink holds back and has queued.
enum class TFJReleaseKind {
  Drop,   // stop, unlink: drops what is queued, the held delivery and what arrives until a start
  Flush,  // a seek's flush: drops what is queued and the held delivery; admits what comes later
  Admit,  // pause and every other operation: admits the held delivery over the limit
};

// One release as a sink's hooks see it: the same number at its begin and at its end (unique in
// the process), and its kind.
struct TFJRelease {
  std::uint64_t Id = 0;
  TFJReleaseKind Kind = TFJReleaseKind::Admit;
};

class TFJLinkGate {
 public:
  // How a delivery or upstream call was admitted: it ends with Release of the same admission.
  enum class TAdmission { Refused, Counted, Open };

  // A gate Making for the calling thread, or Open.
  explicit TFJLinkGate(bool making)
      : FState(making ? TState::Making : TState::Open),
        FOwner(making ? std::this_thread::get_id() : std::thread::id()),
        FOpen(!making) {}
  TFJLinkGate(const TFJLinkGate&) = delete;
  TFJLinkGate& operator=(const TFJLinkGate&) = delete;

  // The linking thread opens the link to every thread; false when its removal began. `onOpen`
  // runs under the gate's mutex when it opens, so that a removal that begins later sees its
  // effect; it must take no lock.
  template <class TOnOpen>
  bool Open(TOnOpen onOpen) {
    std::lock_guard lock(FMutex);
    if (FState != TState::Making) return false;
    FState = TState::Open;
    FOwner = {};
    FOpen.store(true, std::memory_order_seq_cst);
    onOpen();
    FChanged.notify_all();
    return true;
  }
  // Whether another thread began the removal of the link while the calling thread made it: the
  // calling thread carries it out.
  bool RemovalHandedOverHere() const {
    std::lock_guard lock(FMutex);
    return FHandedOver && FState == TState::Closing && FOwner == std::this_thread::get_id();
  }
  // The same, and the calling thread now carries that removal out. Until then, its deliveries and
  // upstream calls through the link are refused (a catch-up would reopen what the sink let go);
  // from then on admitted again, for the removal's own (the unlink stop).
  bool TakeHandedOverRemoval() {
    std::lock_guard lock(FMutex);
    if (!FHandedOver || FState != TState::Closing || FOwner != std::this_thread::get_id())
      return false;
    FRemovalTaken = true;
    return true;
  }

  // The calling thread starts removing the link; false when it is being removed, or was, by
  // another call. Sends that have not reached the link skip it from now on. `onClosing(wasOpen)`
  // runs under the gate's mutex when the removal begins, so that whoever sees the link departing
  // sees its effect too; it must take no lock.
  // While another thread makes the link, the removal begins (nothing more enters the link) but is
  // handed over to the linking thread, which carries it out when its catch-up and connect hooks
  // end, and false is answered: the caller waits for it like for any other thread's removal.
  // So the linking thread never touches a link, or its sink, whose removal has returned, and a
  // pin's connect hook never runs after, or during, its disconnect hooks.
  template <class TOnClosing>
  bool BeginClose(TOnClosing onClosing) {
    std::lock_guard lock(FMutex);
    if (FState == TState::Closing || FState == TState::Closed) return false;
    const std::thread::id self = std::this_thread::get_id();
    const bool wasOpen = FState == TState::Open;
    const bool handOver = FState == TState::Making && FOwner != self;
    FState = TState::Closing;
    if (handOver) {
      FHandedOver = true;  // FOwner stays the linking thread, which removes it
    } else {
      FOwner = self;
    }
    // Before WaitIdle reads the open count: an admission counted after this sees it and backs out.
    FOpen.store(false, std::memory_order_seq_cst);
    onClosing(wasOpen);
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
  // The linking thread runs the connect hooks: false, and none runs, once the removal began.
  bool BeginConnectHooks() {
    std::lock_guard lock(FMutex);
    if (FState == TState::Closing || FState == TState::Closed) return false;
    FConnectHooksBegun = true;
    return true;
  }
  // How many calls of the linking thread a removal handed over to it refused so far.
  int OwnerRefusals() const {
    std::lock_guard lock(FMutex);
    return FOwnerRefusals;
  }
  // The calling thread begins a release on the link: false once the link's removal began (the
  // removal lets the sink's held delivery go itself) or ended its out-of-band calls.
  bool BeginRelease(const TFJRelease& release) {
    std::lock_guard lock(FMutex);
    if (FOutOfBandEnded || FState == TState::Closing || FState == TState::Closed) return false;
    FReleases.push_back(release);
    ++FOutOfBandCalls;
    return true;
  }
  // The calling thread ends a release it began on the link: false when the removal ended it.
  bool EndRelease(std::uint64_t id) {
    std::lock_guard lock(FMutex);
    auto held = std::find_if(FReleases.begin(), FReleases.end(),
                             [id](const TFJRelease& item) { return item.Id == id; });
    if (FOutOfBandEnded || held == FReleases.end()) return false;
    FReleases.erase(held);
    ++FOutOfBandCalls;
    return true;
  }
  // A thread whose removal of the link was handed over to the linking thread calls into the
  // sink, once for the link (the first such thread): false once that removal ended the
  // out-of-band calls, or another thread made that call.
  bool EnterHandedOverCall() {
    std::lock_guard lock(FMutex);
    // Not the linking thread itself (it carries the removal out), and only once the connect hooks
    // began: before, the linking thread skips them, and the sink heard of no hook yet.
    if (FOutOfBandEnded || !FHandedOver || !FConnectHooksBegun ||
        FOwner == std::this_thread::get_id() || std::exchange(FHandedOverCallMade, true))
      return false;
    ++FOutOfBandCalls;
    return true;
  }
  // Ends a call that BeginRelease, EndRelease or EnterHandedOverCall admitted.
  void LeaveOutOfBand() {
    std::lock_guard lock(FMutex);
    --FOutOfBandCalls;
    FChanged.notify_all();
  }
  // The removing thread: no out-of-band call enters from now on; waits for those under way (they
  // never wait themselves) and answers the releases still held, oldest first, which it ends.
  std::vector<TFJRelease> EndOutOfBand() {
    std::unique_lock lock(FMutex);
    FOutOfBandEnded = true;
    FChanged.wait(lock, [&] { return FOutOfBandCalls == 0; });
    return std::exchange(FReleases, {});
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
  enum class TState { Making, Open, Closing, Closed };

  // Admissions are made and ended by TFJGatePass only, which records each on its thread:
  // DeliveringHere reads that record.
  // EnterDownstream admits one delivery of the calling thread; EnterUpstream one call that runs the
  // other way, from the sink to the source (a pull, a query), or a look-up of the sink: unlinking
  // waits for it like for a delivery, so the pins outlive it. While the link is made, or removed,
  // only the linking or removing thread is admitted. Release ends either.
  friend class TFJGatePass;
  TAdmission Enter() {
    if (EnterOpen()) return TAdmission::Open;
    std::lock_guard lock(FMutex);
    // A removal handed over to the linking thread refuses that thread's calls until it carries the
    // removal out.
    const bool ownerRefused = FHandedOver && !FRemovalTaken;
    if (FState == TState::Open ||
        (FState != TState::Closed && FOwner == std::this_thread::get_id() && !ownerRefused)) {
      ++FInFlight;
      return TAdmission::Counted;
    }
    if (ownerRefused && FOwner == std::this_thread::get_id()) ++FOwnerRefusals;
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
  std::thread::id FOwner;             // the linking or removing thread
  bool FHandedOver = false;           // a removal begun while the link was made, left to its thread
  bool FRemovalTaken = false;         // the linking thread carries that removal out
  int FOwnerRefusals = 0;             // the linking thread's calls refused until then
  bool FConnectHooksBegun = false;    // the linking thread runs them (BeginConnectHooks)
  bool FHandedOverCallMade = false;   // a removing thread let the sink go (EnterHandedOverCall)
  std::vector<TFJRelease> FReleases;  // held on the link, oldest first
  int FOutOfBandCalls = 0;            // out-of-band calls into the sink under way
  bool FOutOfBandEnded = false;       // the removal ended them
  int FInFlight = 0;                  // admissions counted under the mutex
  std::atomic<bool> FOpen;            // FState is Open
  std::atomic<int> FInFlightOpen{0};  // admissions of an open gate, counted without the mutex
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
        FAdmission(gate ? gate->Enter() : TFJLinkGate::TAdmission::Counted),
        FOuter(InnermostHere()) {
    InnermostHere() = this;
  }
  ~TFJGatePass() {
    assert(InnermostHere() == this);  // passes end in the reverse order of their making
    InnermostHere() = FOuter;
    if (FGate && *this) FGate->Release(FAdmission);
  }
  explicit operator bool() const { return FAdmission != TFJLinkGate::TAdmission::Refused; }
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
