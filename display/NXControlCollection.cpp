/*
 * Gives control widgets the list-item behaviour of TNXComponentItem, except that a listed control
 * is not kept inside its host but on a hidden top-level parking widget. GetParkingForm creates
 * that widget lazily and frees it while the application object is destroyed. SetParent sends any
 * listed control there, and joining a list also runs Park. Unit initialisation installs
 * RemoveChildControl as the lists' first item-removed hook, so Clear(true) detaches a control
 * still parented to its host before freeing it.
 */
#include "NXControlCollection.h"

#include <QCoreApplication>

#include <algorithm>

#include "ClassRegistry.h"

namespace {

QWidget* gParkingForm = nullptr;

// Runs while the application object is being destroyed, before its widgets go.
void FreeParkingForm() {
  delete gParkingForm;  // with the controls still parked on it
  gParkingForm = nullptr;
}

// The item-removed hook of the lists: a host widget lets go of an item widget it holds as a
// child before the item is freed.
void RemoveChildControl(TLockComponent* host, TLockComponent* item) {
  auto* hostWidget = dynamic_cast<QWidget*>(host);
  auto* itemWidget = dynamic_cast<QWidget*>(item);
  // Only a direct child of the host is detached; a control parked on the parking form is left
  // where it is.
  if (hostWidget && itemWidget && itemWidget->parentWidget() == hostWidget)
    itemWidget->setParent(nullptr);
}

}  // namespace

QWidget* GetParkingForm(bool create) {
  if (!gParkingForm && create) {
    gParkingForm = new QWidget(nullptr);
    gParkingForm->setObjectName(QStringLiteral("ParkingForm"));
    gParkingForm->hide();
    // Registered at most once per created form, because this branch runs only while no parking
    // form exists; the routine resets the pointer to null.
    qAddPostRoutine(FreeParkingForm);
  }
  return gParkingForm;
}

TNXCustomControlItem::TNXCustomControlItem(TLockComponent* owner) : TRBCustomControl(owner) {}

TNXCustomControlItem::~TNXCustomControlItem() {
  // Leaves the list under its stop section, by the same path as the TNXComponentItem destructor.
  if (!FOwnerList) return;
  TStopSection stop(FOwnerList->GetLock());
  FOwnerList->Remove(this);
  FOwnerList = nullptr;
}

const TClassInfo& TNXCustomControlItem::StaticClassInfo() {
  using T = TNXCustomControlItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXCustomControlItem", TRBCustomControl::StaticClassInfo())
          .Property("_OwnerCollection", &T::GetOwnerCollection, &T::SetOwnerCollection,
                    std::string())
          .Stored(&T::IsOwnerCollectionStored)
          .Build();
  return info;
}

TPersistent* TNXCustomControlItem::GetOwnerList() const {
  return FOwnerList;
}

void TNXCustomControlItem::SetComponentList(TNXComponentItems* value) {
  if (value == FOwnerList) return;
  // RemoveItem leaves the old list without a call back. FOwnerList is set before Add, so Add
  // appends the item instead of calling back here.
  if (FOwnerList) FOwnerList->RemoveItem(this);
  FOwnerList = value;
  // Leaving for no list keeps the owner component and the parking place.
  if (value) {
    value->Add(this);
    SetOwnerComponent(value->GetOwner());
    Park();
  }
  ComponentOwnerChanged(*this);
}

TLockComponent* TNXCustomControlItem::GetOwnerComponent() const {
  // Read under the component's lock.
  return Locked(*FLock, FOwnerComponent);
}

int TNXCustomControlItem::GetIndex() const {
  return FOwnerList ? FOwnerList->IndexOf(this) : -1;
}

void TNXCustomControlItem::SetIndex(int value) {
  if (!FOwnerList) return;
  // An exchange with the item at the clamped index, as in TNXComponentItem::SetIndex.
  value = std::clamp(value, 0, FOwnerList->Count() - 1);
  const int current = GetIndex();
  if (value == current) return;
  FOwnerList->Exchange(current, value);
  ComponentIndexChanged(*this);
}

const TClassInfo& TNXCustomControlItem::GetOwnerListClass() const {
  return TNXComponentItems::StaticClassInfo();
}

void TNXCustomControlItem::SetParent(QWidget* parent) {
  // While the control is listed, any requested parent is replaced by the parking form, so a loader
  // that parents the control to its host still parks it.
  if (FOwnerList) parent = GetParkingForm(true);
  if (parentWidget() == parent) return;
  setParent(parent);
  // A new parent hides a widget; the control's own Visible stands.
  SetVisible(GetVisible());
}

bool TNXCustomControlItem::GetUseLastMousePos() const {
  // Before the parking form exists, GetParkingForm(false) answers null, so a control with no
  // parent widget also answers true.
  return parentWidget() == GetParkingForm(false);
}

bool TNXCustomControlItem::HasParent() const {
  return FOwnerList != nullptr || TRBCustomControl::HasParent();
}

TLockComponent* TNXCustomControlItem::GetParentComponent() const {
  if (FOwnerList) return FOwnerList->GetOwner();
  // When not listed, answers the parent widget if it is a component, otherwise null.
  return dynamic_cast<TLockComponent*>(parentWidget());
}

void TNXCustomControlItem::SetParentComponent(TLockComponent* parent) {
  if (auto* widget = dynamic_cast<QWidget*>(parent)) SetParent(widget);
  // The widget parent is applied even while loading; joining a list waits for ReadStateDone.
  if (IsLoading()) return;
  TPersistent* value = nullptr;
  // A matching property that holds null still reaches Park, but the cast yields null and no list
  // is joined.
  if (!FindPropValueOfClass(parent, GetOwnerListClass(), value)) return;
  Park();
  if (auto* list = dynamic_cast<TNXComponentItems*>(value)) SetComponentList(list);
}

void TNXCustomControlItem::ReadStateDone(TLockComponent* parent) {
  const std::string named = std::move(FReadOwnerCollection);
  FReadOwnerCollection.clear();
  TPersistent* value = nullptr;
  if (!named.empty() && parent != this && FindPropValueByName(parent, named, value)) {
    Park();
    if (auto* list = dynamic_cast<TNXComponentItems*>(value)) SetComponentList(list);
  }
  // With no parent, or a parent of class THNGlassPanel, only the named list applies.
  if (!parent || parent->ClassName() == "THNGlassPanel") return;
  value = nullptr;
  if (!FindPropValueOfClass(parent, GetOwnerListClass(), value)) return;
  Park();
  if (auto* list = dynamic_cast<TNXComponentItems*>(value)) SetComponentList(list);
}

std::string TNXCustomControlItem::GetOwnerCollection() const {
  std::string name;
  // Reads the owner component under the lock through GetOwnerComponent.
  if (FOwnerList) FindPropNameOfObject(GetOwnerComponent(), FOwnerList, name);
  return name;
}

namespace {

// Unit initialisation: the lists' item-removed hook, and the class for forms.
[[maybe_unused]] const bool kControlCollectionInstalled =
    (SetItemRemovedHook(RemoveChildControl),
     RegisterClasses({&TNXCustomControlItem::StaticClassInfo()}), true);

}  // namespace
