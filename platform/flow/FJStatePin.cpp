#include "FJStatePin.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "ErrorHook.h"
#include "FJLinkGate.h"

namespace {

// Raised by a link made, from a handler, to a pin whose link to this one this thread is removing.
constexpr std::string_view kRelinkWhileUnlinkingText =
    "A state pin cannot be linked while its unlinking is under way on the same thread.";

// Raised by a link made to a pin whose link to this one another thread is removing, on a thread
// that may not wait for that removal (it runs inside a send or a call through that link).
constexpr std::string_view kRelinkWhileUnlinkedElsewhereText =
    "A state pin cannot be linked while another thread unlinks it and this thread runs inside a "
    "send or a call through that link.";

// Holds the data sections of two pins, taken in address order.
class TPairGuard {
 public:
  TPairGuard(ICriticalSection& a, ICriticalSection& b)
      : FFirst(&a < &b ? a : b), FSecond(&a < &b ? b : a) {
    FFirst.Enter();
    FSecond.Enter();
  }
  ~TPairGuard() {
    FSecond.Leave();
    FFirst.Leave();
  }
  TPairGuard(const TPairGuard&) = delete;
  TPairGuard& operator=(const TPairGuard&) = delete;

 private:
  ICriticalSection& FFirst;
  ICriticalSection& FSecond;
};

}  // namespace

TFJStatePin::TFJStatePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                         TFJBasicPinNotificationEvent operationEvent)
    : TFJPin(owner, std::move(ownerLock), std::move(operationEvent)) {}

const TClassInfo& TFJStatePin::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFJStatePin>("TFJStatePin", TFJPin::StaticClassInfo())
          .References("Pins", &TFJStatePin::GetPins, &TFJStatePin::SetPins)
          .Build();
  return info;
}

TFJStatePin::~TFJStatePin() {
  Close();
  try {
    DisconnectAll();
  } catch (...) {
    ReportDroppedException("TFJStatePin::~TFJStatePin");
  }
}

bool TFJStatePin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  const std::shared_ptr<const TFJLinks> links = GetLinks();
  return SendToLinks(*links, operation, {}).Contains(nrDataChanged);
}

void TFJStatePin::Connect(TFJStatePin& other) {
  if (&other == this) return;
  std::optional<TFJLink> there = ChooseLink(other);
  if (!there) throw EFJException("The pins share no stream type.");
  // Back along the same type, through the other pin's own handler when it has one. One gate
  // serves both directions: the pair is one link.
  TFJDispatchHandler handler = other.GetHandler(there->StreamType);
  TFJLink back{this, there->StreamType, handler ? handler : FJPassOperation, nullptr, {}};
  for (;;) {
    std::optional<TFJLink> existing;
    {
      // Checking and linking in one step, so two threads link a pair once.
      TPairGuard guard(DataSection(), other.DataSection());
      existing = FindLink(other);
      if (!existing) {
        there->Gate = back.Gate = std::make_shared<TFJLinkGate>(true);
        auto mine = std::make_shared<TFJLinks>(CurrentLinks());
        mine->push_back(*there);
        SetLinks(std::move(mine));
        auto theirs = std::make_shared<TFJLinks>(other.CurrentLinks());
        theirs->push_back(back);
        other.SetLinks(std::move(theirs));
      }
    }
    if (!existing) break;
    if (!IsDeparting(*existing)) return;  // linked already
    // A removal under way ends first, unless it waits for this thread: its send or call
    // through the link, or a send of either pin that may be delivering into it.
    TFJLinkGate& gate = *existing->Gate;
    if (gate.ClosingHere()) throw EFJException(std::string(kRelinkWhileUnlinkingText));
    if (gate.CallsHere() || SendingOnThisThread() || SendingOnThisThread(&other))
      throw EFJException(std::string(kRelinkWhileUnlinkedElsewhereText));
    gate.WaitClosed();
  }
  // Until the gate opens only this thread delivers into the link, and a removal that another
  // thread begins meanwhile is handed over to it.
  std::exception_ptr failure;
  try {
    SendToLinks(TFJLinks{*there}, NewLinkOperation(), nsNewLink);
  } catch (...) {
    failure = std::current_exception();
  }
  if (there->Gate->EndReplay() == TFJLinkGate::TReplayEnd::HandedOver) {
    // Without waiting: the thread that began it waits for the calls under way.
    try {
      RemoveLink(*there, false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TFJStatePin::RemoveLinkTo(const TFJStatePin& other) {
  auto links = std::make_shared<TFJLinks>(CurrentLinks());
  std::erase_if(*links, [&](const TFJLink& link) { return link.Target == &other; });
  SetLinks(std::move(links));
}

void TFJStatePin::Disconnect(TFJStatePin& other) {
  if (std::optional<TFJLink> link = FindLink(other)) CloseLink(*link);
  // A removal from inside a send may have taken the link already and left deliveries of other
  // threads under way: they end first. Not this pin's links to other pins.
  WaitRemovedGates(&other);
}

void TFJStatePin::DisconnectAll() {
  // The links themselves are walked, as a source pin does, not the pins: a link that another
  // thread is removing is waited for, since that removal still takes this pin's data section.
  // Links that handlers make meanwhile go too.
  WalkLinksWhileChanged(
      [&](const TFJLink& link) { CloseLink(link); },
      // Links removed from inside a send may still have deliveries of other threads under way.
      [&] { WaitRemovedGates(); });
}

void TFJStatePin::CloseLink(const TFJLink& link) {
  // Inside a send of either pin the calling thread may itself be delivering into the link.
  const bool mayWait = !SendingOnThisThread() && !SendingOnThisThread(link.Target);
  if (link.Gate->BeginCloseOrWait(mayWait) != TFJLinkGate::TCloseStart::Begun)
    return;  // another thread removes it
  RemoveLink(link, mayWait);
}

void TFJStatePin::RemoveLink(const TFJLink& link, bool mayWait) {
  TFJLinkGate& gate = *link.Gate;
  // From here on the other pin outlives the removal: its own unlinking waits for it. Only now is
  // it read; state pins link state pins only.
  auto& other = *static_cast<TFJStatePin*>(link.Target);
  if (!mayWait) {
    // Deliveries of other threads may still run through the link: both owners' unlinking
    // (DisconnectAll) waits for them, but from inside a send of either pin.
    for (TFJStatePin* pin : {this, &other}) {
      TSectionGuard guard(pin->DataSection());
      pin->KeepRemovedGate({link.Gate, {this, &other}, pin == this ? &other : this});
    }
  }
  if (mayWait) gate.WaitIdle();
  {
    TPairGuard guard(DataSection(), other.DataSection());
    RemoveLinkTo(other);
    other.RemoveLinkTo(*this);
  }
  gate.FinishClose();
}

bool TFJStatePin::IsConnected() const {
  const std::shared_ptr<const TFJLinks> links = GetLinks();
  return std::any_of(links->begin(), links->end(),
                     [](const TFJLink& link) { return !IsDeparting(link); });
}

std::vector<TFJStatePin*> TFJStatePin::GetPins() const {
  std::vector<TFJStatePin*> pins;
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    // Admitted like a delivery, so that a pin whose Disconnect returned meanwhile (and which may
    // be freed right after) is skipped instead of read.
    TFJGatePass pass(link.Gate.get());
    if (!pass || IsDeparting(link)) continue;
    pins.push_back(static_cast<TFJStatePin*>(link.Target));  // state pins link state pins only
  }
  return pins;
}

void TFJStatePin::SetPins(const std::vector<TFJStatePin*>& pins) {
  for (TFJStatePin* linked : GetPins())
    if (std::find(pins.begin(), pins.end(), linked) == pins.end()) Disconnect(*linked);
  for (TFJStatePin* pin : pins)
    if (pin) Connect(*pin);
}

TFJNotifyResult TFJStatePin::Dispatch(const TGUID& streamType, const TFJOperationRef& operation,
                                      TFJNotifyState state) {
  return RunOperationEvent(streamType, operation, state);
}
