// The persistent bases: TPersistent (an object with class information, stored in forms) and
// TLockPersistent (a persistent guarded by a change-notify lock, with the setter pattern).
//
// The setter pattern: take the object's write lock, compare, assign when different, run the
// update procedure, then fire the change notification (after the lock is left):
//
//   void TRBMasterPumping::SetEnabled(bool value) { Setter(FEnabled, value); }
//   void TRBNamedCollectionItem::SetName(std::string value) {
//     Setter(FName, std::move(value), [this] { NameChanged(); });
//   }
//
// A clamping setter clamps first and passes the clamped value. Sub-objects owned by a component
// share its lock and notify through the change procedure they were given:
//
//   TRBMasterPumping FMasterPumping{FLock, [this] { Changed(); }};
//
// Threading: setters and Changed() may run on any thread; the change procedure runs on the
// thread that made the change, outside the lock.
#pragma once

#include "Exceptions.h"
#include "Locks.h"
#include "Object.h"
#include "Properties.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TPersistent : public TObject {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  static const TClassInfo& StaticClassInfo();
  // Each class stored in forms overrides this with its own StaticClassInfo().
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const std::string& ClassName() const { return ClassInfo().Name(); }

  // Copies the values, sub-objects and collections of `source`, property by property, through
  // this object's setters (references and events are not copied). The classes must be the same
  // or one must descend from the other; otherwise throws Exception "Cannot assign a X to a Y".
  virtual void Assign(const TPersistent& source);

  // The handler name an event property was bound to by name (empty: not bound by name). The
  // form writer stores it; the form reader sets it with the event.
  std::string EventBinding(std::string_view property) const;
  void SetEventBinding(std::string_view property, std::string handlerName);

 private:
  std::vector<std::pair<std::string, std::string>> FEventBindings;
};

class TLockPersistent : public TPersistent {
 public:
  // With a lock of its own, which notifies nothing but `onChange`.
  explicit TLockPersistent(TChangeProc onChange = {});
  // Sharing `lock` (normally the owner's); `onChange` runs after every change.
  TLockPersistent(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  IChangeNotifyLock& GetLock() const { return *FLock; }
  const std::shared_ptr<IChangeNotifyLock>& GetSharedLock() const { return FLock; }

  // The change notification: the change procedure given at construction, or, when there is
  // none, the lock's own (NotifyChange, which runs a component's change hook).
  void Changed();

 protected:
  // The setter pattern; answers whether the value changed. When the write access is refused
  // (the object is being stopped by another thread) nothing changes.
  template <class V, class U>
  bool Setter(V& field, U&& value, const std::function<void()>& update = {}) {
    {
      TWriteSection section(*FLock);
      if (!section || field == value) return false;
      field = std::forward<U>(value);
      if (update) update();
    }
    Changed();
    return true;
  }

  std::shared_ptr<IChangeNotifyLock> FLock;
  TChangeProc FOnChange;
};
