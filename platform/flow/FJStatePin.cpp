#include "FJStatePin.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "ErrorHook.h"
#include "FJLinkGate.h"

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
    CloseAllLinks();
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
  CheckLinkingHere();
  CheckSourceLock(this);
  CheckSourceLock(&other);
  if (&other == this) return;
  std::optional<TFJLink> there = ChooseLink(other);
  if (!there) throw EFJException("The pins share no stream type.");
  // Back along the same type, through the other pin's own handler when it has one. One gate
  // serves both directions: the pair is one link.
  TFJDispatchHandler handler = other.GetHandler(there->StreamType);
  TFJLink back{this, there->StreamType, handler ? handler : FJPassOperation, nullptr, {}};
  TFJMakingLink making;
  making.Source = this;
  making.Announcement = NewLinkOperation();
  for (;;) {
    std::optional<TFJLink> existing;
    {
      // Checking and linking in one step, so two threads link a pair once.
      std::lock_guard order(LinkOrder());
      TSectionGuard first(this < &other ? DataSection() : other.DataSection());  // address order
      TSectionGuard second(this < &other ? other.DataSection() : DataSection());
      existing = FindLink(other);
      if (!existing) {
        there->Gate = back.Gate = std::make_shared<TFJLinkGate>(true);
        there->Making = back.Making = true;
        for (auto [pin, link] : {std::pair{this, &*there}, std::pair{&other, &back}}) {
          auto links = std::make_shared<TFJLinks>(pin->CurrentLinks());
          links->push_back(*link);
          pin->SetLinks(std::move(links));
        }
      }
    }
    if (!existing) break;
    if (!IsDeparting(*existing)) return;  // linked already, or being linked by another thread
    // A removal under way ends first: this thread runs inside no call that it waits for.
    existing->Gate->WaitEnded();
  }
  // Until the link opens only this thread delivers into it, both ways: the announcement, and what
  // its handlers send back. A change that another thread sends on either pin meanwhile skips the
  // link (the next change brings the new state), and a removal that another thread begins is
  // handed over to this thread.
  making.Link = *there;
  TFJMakingHere here{&making};
  std::exception_ptr failure;
  bool opened = false;
  KeepFirstFailure(failure, [&] {
    SendToLinks(TFJLinks{*there}, making.Announcement, nsNewLink);
    opened = OpenLink(other, *there->Gate);
  });
  // A link whose announcement failed is not made.
  if (failure && !opened) {
    std::exception_ptr ignored;
    KeepFirstFailure(ignored, [&] { RemoveLink(*there); });
  }
  if (there->Gate->RemovalHandedOverHere())
    KeepFirstFailure(failure, [&] { RemoveLink(*there, true); });
  if (failure) std::rethrow_exception(failure);
}

bool TFJStatePin::OpenLink(TFJStatePin& other, TFJLinkGate& gate) {
  std::lock_guard order(LinkOrder());
  TSectionGuard first(this < &other ? DataSection() : other.DataSection());  // address order
  TSectionGuard second(this < &other ? other.DataSection() : DataSection());
  if (!gate.Open([] {})) return false;  // its removal began
  ListOpened(gate);
  other.ListOpened(gate);
  return true;
}

void TFJStatePin::Disconnect(TFJStatePin& other) {
  CheckUnlinkingHere(true);
  CheckSourceLock(this);
  std::optional<TFJLink> link;
  {
    // `other` is read only while this pin lists a link to it: its owner may have unlinked and
    // freed it otherwise, and its unlinking takes this section to remove the link.
    TSectionGuard guard(DataSection());
    link = FindLink(other);
    if (link) CheckSourceLock(&other);
  }
  if (link) RemoveLink(*link);
}

void TFJStatePin::DisconnectAll() {
  CheckUnlink();
  CloseAllLinks();
}

void TFJStatePin::CheckUnlink() const {
  CheckUnlinkingHere(true);
  CheckSourceLock(this);
  // Under the data section: a linked pin outlives the check, as its unlinking takes the section.
  TSectionGuard guard(DataSection());
  for (const TFJLink& link : CurrentLinks()) CheckSourceLock(link.Target);
}

void TFJStatePin::CloseAllLinks() {
  // The links themselves are walked, as a source pin does, not the pins: a link that another
  // thread is removing is waited for, since that removal still takes this pin's data section.
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) RemoveLink(link);
}

void TFJStatePin::RemoveLink(const TFJLink& link, bool begun) {
  TFJLinkGate& gate = *link.Gate;
  // No delivery of a state pin runs on this thread (an unlink from inside one is refused), so the
  // removal waits for the deliveries under way, or for another thread's removal.
  if (!begun && !gate.BeginClose([](bool) {})) {
    gate.WaitEnded();  // another thread removes it, or removed it
    return;
  }
  // From here on the other pin outlives the removal: its own unlinking waits for it. Only now is
  // it read; state pins link state pins only.
  auto& other = *static_cast<TFJStatePin*>(link.Target);
  gate.WaitIdle();
  {
    std::lock_guard order(LinkOrder());
    TSectionGuard first(this < &other ? DataSection() : other.DataSection());  // address order
    TSectionGuard second(this < &other ? other.DataSection() : DataSection());
    for (TFJStatePin* pin : {this, &other}) {
      auto links = std::make_shared<TFJLinks>(pin->CurrentLinks());
      std::erase_if(*links, [&](const TFJLink& item) { return item.Gate == link.Gate; });
      pin->SetLinks(std::move(links));
    }
  }
  gate.FinishClose();
}

bool TFJStatePin::IsConnected() const {
  const std::shared_ptr<const TFJLinks> links = GetLinks();
  return std::any_of(links->begin(), links->end(),
                     [](const TFJLink& link) { return ShownHere(link) && !IsDeparting(link); });
}

std::vector<TFJStatePin*> TFJStatePin::GetPins() const {
  std::vector<TFJStatePin*> pins;
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    // Admitted like an upstream call, so that a pin whose Disconnect returned meanwhile (and which
    // may be freed right after) is skipped instead of returned.
    if (!ShownHere(link)) continue;
    TFJGatePass pass(link.Gate.get(), TFJGatePass::TDirection::Upstream);
    if (!pass || IsDeparting(link)) continue;
    pins.push_back(static_cast<TFJStatePin*>(link.Target));  // state pins link state pins only
  }
  return pins;
}

void TFJStatePin::SetPins(const std::vector<TFJStatePin*>& pins) {
  CheckLinkingHere();
  CheckUnlink();
  // Every pin's stream type too, before a link changes: a call that raises leaves the links as
  // they were.
  for (TFJStatePin* pin : pins) {
    CheckSourceLock(pin);
    if (pin && pin != this && !ChooseLink(*pin))
      throw EFJException("The pins share no stream type.");
  }
  // Every link not asked for goes, also one that another thread is making (its removal is handed
  // over to that thread and waited for). By link: the linked pins are only compared, as another
  // thread may unlink and free one meanwhile; RemoveLink reads a pin only once it owns the removal.
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    const auto asked = [&](const TFJStatePin* pin) { return pin && link.Target == pin; };
    if (std::none_of(pins.begin(), pins.end(), asked)) RemoveLink(link);
  }
  for (TFJStatePin* pin : pins)
    if (pin) Connect(*pin);
}

TFJNotifyResult TFJStatePin::Dispatch(const TGUID& streamType, const TFJOperationRef& operation,
                                      TFJNotifyState state) {
  return RunOperationEvent(streamType, operation, state);
}
