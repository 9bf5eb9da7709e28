// The component bases that the audio chain and the displays share.
//
// TRBOptionalVisibilityProperty: a settings object that shares its owner's lock and notifies it on
// change. TRBNamedCollectionItem: a collection item whose Name is its display name. Their setters
// and getters may run on any thread (the setter pattern of Persistent.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Collection.h"
#include "Component.h"

// The sender of a TNotifyEvent: any runtime object, most often the component that fires it, but
// also a worker thread (a filter thread reports its full queue). A handler takes it as TObject*,
// or as TLockComponent*, which is null when the sender is no component.
class TSender {
 public:
  TSender(TObject* object = nullptr) : FObject(object) {}  // NOLINT: implicit on purpose
  operator TObject*() const { return FObject; }
  operator TLockComponent*() const { return dynamic_cast<TLockComponent*>(FObject); }

 private:
  TObject* FObject;
};

// An event with only its sender.
using TNotifyEvent = std::function<void(TSender sender)>;

// A settings object that can be shown or hidden.
class TRBOptionalVisibilityProperty : public TLockPersistent {
 public:
  explicit TRBOptionalVisibilityProperty(TChangeProc onChange = {});
  TRBOptionalVisibilityProperty(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }

 protected:
  bool FVisible = true;  // derived settings may start hidden (set in their constructor)
};

class TRBNamedCollectionItem : public TLockCollectionItem {
 public:
  explicit TRBNamedCollectionItem(TLockCollection& collection);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetName() const;
  // Runs NameChanged, then notifies, only when the name differs.
  void SetName(std::string value);
  // The name when it is not empty, else the item's default display name.
  std::string GetDisplayName() const override;

 protected:
  // Runs under the item's write lock after the name changed.
  virtual void NameChanged() {}

 private:
  std::string FName;
};
