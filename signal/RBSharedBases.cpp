#include "RBSharedBases.h"

#include "ClassRegistry.h"
#include "FJPinList.h"
#include "FJPins.h"
#include "FJStatePin.h"

TRBOptionalVisibilityProperty::TRBOptionalVisibilityProperty(TChangeProc onChange)
    : TLockPersistent(std::move(onChange)) {}

TRBOptionalVisibilityProperty::TRBOptionalVisibilityProperty(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TRBOptionalVisibilityProperty::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBOptionalVisibilityProperty>("TRBOptionalVisibilityProperty",
                                                   TLockPersistent::StaticClassInfo())
          .Property("Visible", &TRBOptionalVisibilityProperty::GetVisible,
                    &TRBOptionalVisibilityProperty::SetVisible, true)
          .Build();
  return info;
}

bool TRBOptionalVisibilityProperty::GetVisible() const {
  return Locked(*FLock, FVisible);
}

TRBNamedCollectionItem::TRBNamedCollectionItem(TLockCollection& collection)
    : TLockCollectionItem(collection) {}

const TClassInfo& TRBNamedCollectionItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBNamedCollectionItem>("TRBNamedCollectionItem",
                                            TLockCollectionItem::StaticClassInfo())
          .Property("Name", &TRBNamedCollectionItem::GetName, &TRBNamedCollectionItem::SetName)
          .Build();
  return info;
}

std::string TRBNamedCollectionItem::GetName() const {
  return Locked(*FLock, FName);
}

void TRBNamedCollectionItem::SetName(std::string value) {
  Setter(FName, std::move(value), [this] { NameChanged(); });
}

std::string TRBNamedCollectionItem::GetDisplayName() const {
  std::string name = GetName();
  return name.empty() ? TLockCollectionItem::GetDisplayName() : name;
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kSharedBasesRegistered =
    (RegisterClasses({&TRBOptionalVisibilityProperty::StaticClassInfo(),
                      &TRBNamedCollectionItem::StaticClassInfo()}),
     true);

}  // namespace

// ---------------------------------------------------------------------------------------------
// The end of a component that owns pins

void TRBComponentPins::AddList(std::vector<TFJPin*>& pins, const TFJPinList& list) {
  for (const std::shared_ptr<TFJPin>& pin : list.GetPins()) pins.push_back(pin.get());
}

namespace {

void RBCheckUnlink(const TRBComponentPins& pins) {
  for (const std::vector<TFJPin*>* list : {&pins.Sinks, &pins.Sources})
    for (const TFJPin* pin : *list) pin->CheckUnlink();
}

void UnlinkPin(TFJPin* pin) {
  if (auto* source = dynamic_cast<TFJDispatchSourcePin*>(pin)) source->DisconnectAll();
  if (auto* sink = dynamic_cast<TFJDispatchSinkPin*>(pin)) sink->Disconnect();
  if (auto* state = dynamic_cast<TFJStatePin*>(pin)) state->DisconnectAll();
}

}  // namespace

void RBStopForGood(IBasicLock& lock, const std::function<void()>& stop) {
  TStopSection section(lock);
  if (stop) stop();
  lock.BeginDestroy();
}

void RBUnlinkPins(const TRBComponentPins& pins) {
  RBCheckUnlink(pins);
  for (TFJPin* pin : pins.Sinks) UnlinkPin(pin);
  for (TFJPin* pin : pins.Sources) UnlinkPin(pin);
}

void RBShutDownComponent(IBasicLock& lock, const TRBComponentPins& pins,
                         const std::function<void()>& stop) {
  RBCheckUnlink(pins);  // a refused shut-down stops nothing
  RBStopForGood(lock, stop);
  RBUnlinkPins(pins);
}
