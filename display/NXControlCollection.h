// Display controls that are items of a host's list (NXComponentCollection.h).
//
// A listed control does not sit in a visible window: it is parked on one hidden top-level widget
// (GetParkingForm), and its host draws it and forwards the mouse to it. While listed it cannot be
// moved to another parent; leaving the list does not move it off the parking widget. The parking
// widget is made on first need and freed with the application object, together with the
// controls still parked on it.
//
// Read from a form inside a host, a control item joins the host's list (through
// "_OwnerCollection", then through the first list property of its list class) and is parked;
// inside a host of class "THNGlassPanel" it keeps the parent that reading gave it.
//
// Threading: GUI thread only.
#pragma once

#include <string>

#include "NXComponentCollection.h"
#include "RBControl.h"

// The hidden top-level widget that listed controls are parked on; with `create`, made when there
// is none yet. Null without `create` while none exists.
QWidget* GetParkingForm(bool create);

// As an enable item (IEnableItem), the control's "enabled" state is its visibility.
class TNXCustomControlItem : public TRBCustomControl,
                             public virtual INXComponentItem,
                             public IEnableItem {
 public:
  explicit TNXCustomControlItem(TLockComponent* owner);
  // Leaves its list under the list's stop section.
  ~TNXCustomControlItem() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TPersistent* GetOwnerList() const override;
  TNXComponentItems* GetComponentList() const override { return FOwnerList; }
  // Joining a list also parks the control. No lock is taken.
  void SetComponentList(TNXComponentItems* value) override;
  void SetOwnerComponent(TLockComponent* value) override { Setter(FOwnerComponent, value); }
  TLockComponent* GetOwnerComponent() const override;
  TLockComponent& GetComponent() override { return *this; }
  int GetIndex() const override;
  void SetIndex(int value) override;
  virtual const TClassInfo& GetOwnerListClass() const;

  bool GetHasEnable() const override { return true; }
  bool GetCanDisable() const override { return true; }
  bool GetItemEnabled() const override { return GetVisible(); }
  void SetItemEnabled(bool value) override { SetVisible(value); }

  // Re-parents the control; while it is listed the parent is always the parking widget. Keeps
  // the control's Visible.
  virtual void SetParent(QWidget* parent);

  bool HasParent() const override;
  // The list's host while listed, else the parent widget when it is a component.
  TLockComponent* GetParentComponent() const override;
  // Takes a widget host as parent; outside loading, a host that publishes a list of the
  // control's list class parks the control, and a list there is joined.
  void SetParentComponent(TLockComponent* parent) override;
  void ReadStateDone(TLockComponent* parent) override;

 protected:
  // True while parked, and while there is neither a parent nor a parking widget: the host's
  // forwarded positions are then the mouse position.
  bool GetUseLastMousePos() const override;

 private:
  std::string GetOwnerCollection() const;
  void SetOwnerCollection(std::string value) { FReadOwnerCollection = std::move(value); }
  bool IsOwnerCollectionStored() const { return !GetOwnerCollection().empty(); }
  void Park() { SetParent(GetParkingForm(true)); }

  TNXComponentItems* FOwnerList = nullptr;
  TLockComponent* FOwnerComponent = nullptr;
  std::string FReadOwnerCollection;  // read from the form, applied once the control is read
};
