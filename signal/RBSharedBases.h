// The component bases that the audio chain and the displays share.
//
// TRBOptionalVisibilityProperty: a settings object that shares its owner's lock and notifies it on
// change. TRBNamedCollectionItem: a collection item whose Name is its display name. Their setters
// and getters may run on any thread (the setter pattern of Persistent.h).
//
// RBShutDownComponent: the order in which a component that owns pins ends before its members go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// The end of a component that owns pins

class TFJPin;
class TFJPinList;

// The pins a component owns, sinks (inputs) and sources (outputs) apart.
struct TRBComponentPins {
  std::vector<TFJPin*> Sinks;
  std::vector<TFJPin*> Sources;
  // Adds the pins of a list (as listed now).
  static void AddList(std::vector<TFJPin*>& pins, const TFJPinList& list);
};

// Ends every road by which other threads reach a component, in this order, so that its members
// can be freed afterwards:
// 1. RBStopForGood: `stop` runs under the component's stop section (`lock`), which waits for the
//    other threads' accesses under way and refuses new ones at once; then the refusal is made
//    permanent (BeginDestroy). A send of the component that gave up the lock is refused on its
//    way back, so a handler under way ends instead of going on into the component.
// 2. RBUnlinkPins: the sink pins are unlinked, which waits for the deliveries under way into
//    them, then the source pins, which waits for the pulls under way through them.
// A component whose threads must be joined outside the stop section does so between the two.
// Call them first thing in the destructor of the most derived class, on the thread that destroys
// the component: a base class's destructor runs after the derived members are gone, and a pin's
// own destructor too late for the threads still inside it. Neither holds a lock while it waits.
// Calling them again finds the component stopped and nothing linked. An unlinking that the pins
// refuse (FJPins.h) raises before a link goes, and RBShutDownComponent before it stops anything.
void RBStopForGood(IBasicLock& lock, const std::function<void()>& stop = {});
void RBUnlinkPins(const TRBComponentPins& pins);
// Both in turn.
void RBShutDownComponent(IBasicLock& lock, const TRBComponentPins& pins,
                         const std::function<void()>& stop = {});
