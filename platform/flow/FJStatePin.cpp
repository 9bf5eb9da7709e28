#include "FJStatePin.h"

#include <algorithm>

namespace {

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
  DisconnectAll();
}

bool TFJStatePin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  return SendToLinks(*GetLinks(), operation, {}).Contains(nrDataChanged);
}

void TFJStatePin::Connect(TFJStatePin& other) {
  if (&other == this || FindLink(other)) return;
  std::optional<TFJLink> there = ChooseLink(other);
  if (!there) throw EFJException("The pins share no stream type.");
  // Back along the same type, through the other pin's own handler when it has one.
  TFJDispatchHandler handler = other.GetHandler(there->StreamType);
  TFJLink back{this, there->StreamType, handler ? handler : FJPassOperation};
  {
    TPairGuard guard(DataSection(), other.DataSection());
    auto mine = std::make_shared<TFJLinks>(CurrentLinks());
    mine->push_back(*there);
    SetLinks(std::move(mine));
    auto theirs = std::make_shared<TFJLinks>(other.CurrentLinks());
    theirs->push_back(back);
    other.SetLinks(std::move(theirs));
  }
  SendToLinks(TFJLinks{*there}, NewLinkOperation(), nsNewLink);
}

void TFJStatePin::RemoveLinkTo(const TFJStatePin& other) {
  auto links = std::make_shared<TFJLinks>(CurrentLinks());
  std::erase_if(*links, [&](const TFJLink& link) { return link.Target == &other; });
  SetLinks(std::move(links));
}

void TFJStatePin::Disconnect(TFJStatePin& other) {
  TPairGuard guard(DataSection(), other.DataSection());
  RemoveLinkTo(other);
  other.RemoveLinkTo(*this);
}

void TFJStatePin::DisconnectAll() {
  for (TFJStatePin* other : GetPins()) Disconnect(*other);
}

bool TFJStatePin::IsConnected() const {
  return !GetLinks()->empty();
}

std::vector<TFJStatePin*> TFJStatePin::GetPins() const {
  std::vector<TFJStatePin*> pins;
  for (const TFJLink& link : *GetLinks())
    pins.push_back(static_cast<TFJStatePin*>(link.Target));  // state pins link state pins only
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
