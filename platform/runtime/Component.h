// The component base: a lockable persistent with a name, an owner that frees it, and the
// loading states of form streaming.
//
// Ownership: a component created with an owner belongs to it; the owner frees its components
// in its destructor, the last created first. Create owned components with CreateComponent and
// free one early with DestroyComponent. A component without owner belongs to whoever made it
// (a std::unique_ptr). An owner whose components reach back into its own members during their
// destruction calls DestroyComponents() first thing in its destructor.
//
// Loading: while the form reader fills a component, IsLoading() is true; once the whole form
// has been read and its references resolved, the reader calls Loaded() on every component it
// read, in form order. Overrides of Loaded call the base first.
//
// Nesting in the form: by default the root writes every component it owns directly inside
// itself. A component that sits inside another one in the form (an item of a host's list)
// answers HasParent() with true and names that host in GetParentComponent(); the root writes
// it inside the host. Reading calls SetParentComponent(host) with the component it was
// nested in, then, after its properties, ReadStateDone(host).
//
// Structure notices: whoever shows or edits the component tree (a component list, an object
// inspector) learns that a component moved to another owner list or changed its place in one
// through a TComponentNoticeListener; ComponentOwnerChanged and ComponentIndexChanged send them.
//
// Two small interfaces that lists and their items may implement, asked for with dynamic_cast:
// IEnumerateChildren (the components a host lists, first to last) and IEnableItem (an item that
// can be switched on and off).
//
// Threading: the owner tree, the name, the states and the structure notices belong to the GUI
// thread (creation, streaming, destruction). The lock (FLock) guards the published state of the
// component and runs DoChanged() on every change notification, on the thread that made the
// change.
#pragma once

#include "Persistent.h"

#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TLockComponent : public TLockPersistent {
 public:
  explicit TLockComponent(TLockComponent* owner);
  ~TLockComponent() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& GetName() const { return FName; }
  // Throws Exception when the name is not an identifier or another component of the same owner
  // already has it. The empty name is allowed (an unnamed component).
  void SetName(const std::string& name);

  TLockComponent* GetOwner() const { return FOwner; }
  int GetComponentCount() const { return int(FComponents.size()); }
  TLockComponent* GetComponent(int index) const { return FComponents.at(size_t(index)); }
  TLockComponent* FindComponent(std::string_view name) const;  // among the owned ones; null: none
  // Frees every owned component, the last created first.
  void DestroyComponents();

  bool IsLoading() const { return FLoading; }
  bool IsDestroying() const { return FDestroying; }
  void SetLoading(bool loading) { FLoading = loading; }  // by the form reader
  virtual void Loaded();                                 // clears the loading state

  virtual bool HasParent() const { return false; }
  virtual TLockComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TLockComponent* /*parent*/) {}
  virtual void ReadStateDone(TLockComponent* /*parent*/) {}
  // Calls `proc` for each component the form writer writes inside this one (see above).
  virtual void GetChildren(const std::function<void(TLockComponent&)>& proc, TLockComponent& root);

  // Event handlers that forms bind by name; registered by the form's root before reading. The
  // handler must be of the event's std::function type.
  void RegisterHandler(std::string name, std::any handler);
  const std::any* FindHandler(std::string_view name) const;

 protected:
  // The change hook: runs on every change notification of the component's lock.
  virtual void DoChanged() {}

 private:
  friend void DestroyComponent(TLockComponent* component);

  void InsertComponent(TLockComponent* component);
  void RemoveComponent(TLockComponent* component);

  std::string FName;
  TLockComponent* FOwner;
  std::vector<TLockComponent*> FComponents;  // owned, in creation order
  TNameMap<TLockComponent*> FByName;         // the named ones
  bool FLoading = false;
  bool FDestroying = false;
  std::unordered_map<std::string, std::any> FHandlers;
};

// Creates a T owned by `owner` (not null), which frees it.
template <class T, class... TArgs>
T* CreateComponent(TLockComponent* owner, TArgs&&... args) {
  RuntimeAssert(owner != nullptr, "Component", __LINE__);
  return new T(owner, std::forward<TArgs>(args)...);  // the constructor hands it to its owner
}

// Frees a component that has an owner before its owner does.
void DestroyComponent(TLockComponent* component);

// ---------------------------------------------------------------------------------------------
// Structure notices

enum class TComponentNotice { cnOwnerChanged, cnIndexChanged };

// Receives every structure notice while it lives (listeners run in the order they were made).
class TComponentNoticeListener {
 public:
  using TNoticeProc = std::function<void(TLockComponent& component, TComponentNotice notice)>;
  explicit TComponentNoticeListener(TNoticeProc proc);
  ~TComponentNoticeListener();
  TComponentNoticeListener(const TComponentNoticeListener&) = delete;
  TComponentNoticeListener& operator=(const TComponentNoticeListener&) = delete;

 private:
  friend void NotifyComponentStructure(TLockComponent& component, TComponentNotice notice);
  TNoticeProc FProc;
};

void NotifyComponentStructure(TLockComponent& component, TComponentNotice notice);
// The component joined or left an owner list (a host's item list).
inline void ComponentOwnerChanged(TLockComponent& component) {
  NotifyComponentStructure(component, TComponentNotice::cnOwnerChanged);
}
// The component's place in its owner list changed.
inline void ComponentIndexChanged(TLockComponent& component) {
  NotifyComponentStructure(component, TComponentNotice::cnIndexChanged);
}

// ---------------------------------------------------------------------------------------------
// Item interfaces

// A host that lists components of its own (besides those it owns).
class IEnumerateChildren {
 public:
  virtual ~IEnumerateChildren() = default;
  // The listed components, first to last (a copy: the list may change while it is walked).
  virtual std::vector<TLockComponent*> EnumerateChildren() const = 0;
};

// An item that a list can switch on and off.
class IEnableItem {
 public:
  virtual ~IEnableItem() = default;
  // The item has an enabled state at all.
  virtual bool GetHasEnable() const = 0;
  // The item may be switched off.
  virtual bool GetCanDisable() const = 0;
  virtual bool GetItemEnabled() const = 0;
  virtual void SetItemEnabled(bool value) = 0;
};
