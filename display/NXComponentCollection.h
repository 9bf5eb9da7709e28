// Lists of item components that belong to one host, and the items themselves.
//
// A host (a display) keeps some of its parts as separate components placed in the form like any
// other, yet listed in one of its lists:
//   TNXComponentItems        an ordered list of items, published by its host as a sub-object
//                            property; the host's GetChildren hands the items to the form writer
//                            so that they are written inside the host
//   TNXComponentItem         a component that is an item of such a list; read back from a form,
//                            it finds its list again through "_OwnerCollection" (the name of the
//                            host's property holding the list) and the class of list it expects
//   TNXTypedComponentItems<T> the list with typed access for one item interface T
//   TPropInfoList and the Find… helpers: a host's object properties, searched in name order
//   walk a list first to last / last to first   for (auto* item : list) /
//                                               for (auto* item : list.GetReverse()), or
//                                               list.Query(reverse) when the direction varies
//   the registry of collection component classes RegisterCollectionClass, CollectionClasses
//
// The list holds non-owning pointers: the owner tree owns the item components. A list frees its
// items only through Clear(true), which its destructor runs, passing each item first to the
// item-removed hooks. An item joining or leaving a list sends the owner-changed structure
// notice, an item moved by its Index writer the component-index-changed one (Component.h).
//
// Threading: GUI thread (form streaming, host). An item's SetComponentList holds the item's
// write lock; an item's destruction holds its list's stop section; the list's own operations take
// no lock and rely on the host's.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Component.h"
#include "FJOwnedComponent.h"

class TNXComponentItems;

// What a list needs of its items. GetOwnerList (from IFJOwnedComponent) is the list as a
// persistent, GetComponentList the same list typed.
class INXComponentItem : public IFJOwnedComponent {
 public:
  // Joins `value` (leaving the old list first), or leaves the list for null. Nothing when `value`
  // is already the list.
  virtual void SetComponentList(TNXComponentItems* value) = 0;
  virtual TNXComponentItems* GetComponentList() const = 0;
  virtual void SetOwnerComponent(TLockComponent* value) = 0;
  virtual TLockComponent* GetOwnerComponent() const = 0;
  // The item as a component.
  virtual TLockComponent& GetComponent() = 0;
  // Moves the item to `value` (clamped to the list) by exchanging it with the item there.
  virtual void SetIndex(int value) = 0;
};

// A walk over a list through Count and GetItem, first to last or last to first; the items are
// asked for one by one as the walk reaches them, and the end is fixed when the walk starts.
template <class TList, class T>
class TNXItemsRange {
 public:
  class TIterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    TIterator() = default;
    TIterator(const TList* list, int index, int step) : FList(list), FIndex(index), FStep(step) {}
    T* operator*() const { return FList->GetItem(FIndex); }
    TIterator& operator++() {
      FIndex += FStep;
      return *this;
    }
    TIterator operator++(int) {
      TIterator old = *this;
      FIndex += FStep;
      return old;
    }
    bool operator==(const TIterator& other) const { return FIndex == other.FIndex; }

   private:
    const TList* FList = nullptr;
    int FIndex = 0;
    int FStep = 1;
  };

  TNXItemsRange(const TList& list, bool reverse) : FList(&list), FReverse(reverse) {}
  TIterator begin() const {
    return FReverse ? TIterator(FList, FList->Count() - 1, -1) : TIterator(FList, 0, 1);
  }
  TIterator end() const {
    return FReverse ? TIterator(FList, -1, -1) : TIterator(FList, FList->Count(), 1);
  }

 private:
  const TList* FList;
  bool FReverse;
};

class TNXComponentItems : public TLockPersistent, public IEnumerateChildren {
 public:
  using TRange = TNXItemsRange<TNXComponentItems, INXComponentItem>;

  using TNXComponentItemAdded = std::function<void(INXComponentItem* item)>;

  // Over the host's lock; no change procedure of its own, so a change runs the host's change
  // hook. `onAdded` (may be empty) runs after each Add.
  TNXComponentItems(TLockComponent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                    TNXComponentItemAdded onAdded = {});
  // Clear(true): frees the listed components, last first. A host whose change hook reaches into
  // its own members clears the list itself first thing in its destructor.
  ~TNXComponentItems() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TLockComponent* GetOwner() const { return FOwner; }
  int Count() const { return int(FList.size()); }
  // ERangeError "Index out of range = N" outside 0..Count-1.
  INXComponentItem* GetItem(int index) const;

  // Appends the item, gives it the host as its owner component, notifies, then runs DoAdded.
  // An item that does not name this list yet joins through its own SetComponentList, which
  // comes back here.
  void Add(INXComponentItem* item);
  // Removes the first occurrence and notifies; answers the index it had, or -1.
  int RemoveItem(INXComponentItem* item);
  // RemoveItem; when the item was there, the item leaves the list too; notifies.
  void Remove(INXComponentItem* item);
  // Swaps the items at two indexes; notifies.
  void Exchange(int a, int b);
  int IndexOf(const INXComponentItem* item) const;
  // Empties the list, last item first: each leaves the list and forgets its owner component.
  // With `deleteItems` each item first goes through the item-removed hook and is freed after.
  void Clear(bool deleteItems);

  // Forwarded removal notice of a host: a listed item being removed leaves the list.
  void Notification(TLockComponent* component, bool removing);

  // For the host's GetChildren: `proc` for each item owned by `root`, in list order.
  void GetChildren(const std::function<void(TLockComponent&)>& proc, TLockComponent& root) const;
  // Moves a listed child to `order` (as its Index writer does).
  void SetChildOrder(TLockComponent* child, int order);

  // Walks over the items: first to last, last to first (GetReverseEnumerator, and GetReverse
  // for a range-for), or in the direction asked.
  TRange GetEnumerator() const { return TRange(*this, false); }
  TRange GetReverseEnumerator() const { return TRange(*this, true); }
  TRange GetReverse() const { return TRange(*this, true); }
  TRange Query(bool reverse) const { return TRange(*this, reverse); }
  TRange::TIterator begin() const { return GetEnumerator().begin(); }
  TRange::TIterator end() const { return GetEnumerator().end(); }
  // The items' components, first to last.
  std::vector<TLockComponent*> EnumerateChildren() const override;

 protected:
  // The change notification every list change runs: the host's change hook here. Not run while
  // the list is destroyed.
  virtual void ListChanged() { Changed(); }
  // Runs after an item was appended: the added callback here.
  virtual void DoAdded(INXComponentItem* item);

 private:
  void NotifyChanged() {
    if (!FDestroying) ListChanged();
  }

  TLockComponent* FOwner;
  std::vector<INXComponentItem*> FList;
  TNXComponentItemAdded FOnAdded;
  bool FDestroying = false;
};

// Typed access for items of interface T; GetItem answers null for an item without T.
template <class T>
class TNXTypedComponentItems : public TNXComponentItems {
 public:
  using TNXComponentItems::TNXComponentItems;

  T* GetItem(int index) const { return dynamic_cast<T*>(TNXComponentItems::GetItem(index)); }

  // The walks of the base, yielding the items as T (null where an item lacks T).
  using TRange = TNXItemsRange<TNXTypedComponentItems, T>;
  TRange GetEnumerator() const { return TRange(*this, false); }
  TRange GetReverseEnumerator() const { return TRange(*this, true); }
  TRange GetReverse() const { return TRange(*this, true); }
  TRange Query(bool reverse) const { return TRange(*this, reverse); }
  typename TRange::TIterator begin() const { return GetEnumerator().begin(); }
  typename TRange::TIterator end() const { return GetEnumerator().end(); }
};

// A component that is an item of a TNXComponentItems. Stored in forms with "_OwnerCollection",
// the name of the host property holding its list, written only while it is listed.
class TNXComponentItem : public TLockComponent, public virtual INXComponentItem {
 public:
  explicit TNXComponentItem(TLockComponent* owner);
  // Leaves its list under the list's stop section.
  ~TNXComponentItem() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TPersistent* GetOwnerList() const override;
  TNXComponentItems* GetComponentList() const override { return FOwnerList; }
  void SetComponentList(TNXComponentItems* value) override;
  void SetOwnerComponent(TLockComponent* value) override { FOwnerComponent = value; }
  TLockComponent* GetOwnerComponent() const override { return FOwnerComponent; }
  TLockComponent& GetComponent() override { return *this; }
  int GetIndex() const override;
  void SetIndex(int value) override;
  // The class of list the item joins when it is read inside a host: any list here.
  virtual const TClassInfo& GetOwnerListClass() const;

  bool HasParent() const override;
  TLockComponent* GetParentComponent() const override;
  // Outside loading: joins the host's first list property of the item's list class.
  void SetParentComponent(TLockComponent* parent) override;
  // After the item's properties were read: joins the list "_OwnerCollection" named, then the
  // host's first list property of the item's list class.
  void ReadStateDone(TLockComponent* parent) override;

 private:
  std::string GetOwnerCollection() const;
  void SetOwnerCollection(std::string value) { FReadOwnerCollection = std::move(value); }
  bool IsOwnerCollectionStored() const;

  TNXComponentItems* FOwnerList = nullptr;
  TLockComponent* FOwnerComponent = nullptr;
  std::string FReadOwnerCollection;  // read from the form, applied once the item is read
};

// ---------------------------------------------------------------------------------------------
// Object properties of a host

// Every object-valued property (sub-object, collection, reference) of an object's class whose
// declared class is known, inherited ones included, sorted by name.
class TPropInfoList {
 public:
  explicit TPropInfoList(const TPersistent& instance);
  int Count() const { return int(FList.size()); }
  const TPropertyInfo* Get(int index) const { return FList.at(size_t(index)); }
  // True when an entry has the same declared class and the same name as `property`.
  bool Contains(const TPropertyInfo* property) const;

 private:
  std::vector<const TPropertyInfo*> FList;
};

// Each answers true and its result when found; all look at the properties of TPropInfoList.
// `instance` may be null (nothing is found).
bool GetPublishedPropValue(const TPersistent* instance, const std::string& name,
                           TPersistent*& value);
// The first property whose declared class is `cls` or descends from it, even when it holds null.
bool FindPropValueOfClass(const TPersistent* instance, const TClassInfo& cls, TPersistent*& value);
// The first property whose current value is `object`.
bool FindPropNameOfObject(const TPersistent* instance, const TPersistent* object,
                          std::string& name);
// The property named exactly `name` (case-sensitive).
bool FindPropValueByName(const TPersistent* instance, const std::string& name, TPersistent*& value);

// The procedures Clear(true) runs for each item before freeing it, the first then the second:
// (host, item). Null: none. The control items install the first (NXControlCollection.h); the
// second is free for another kind of item.
using TNXItemRemovedHook = void (*)(TLockComponent* host, TLockComponent* item);
void SetItemRemovedHook(TNXItemRemovedHook hook);
void SetSecondItemRemovedHook(TNXItemRemovedHook hook);

// ---------------------------------------------------------------------------------------------
// Registry of collection component classes

// The classes whose components are items of a host's list, for tools that offer what can be
// added to a host. Empty at start. GUI thread.
// Registering a class twice keeps one entry; unregistering an unknown class does nothing.
void RegisterCollectionClass(const TClassInfo& cls);
void UnregisterCollectionClass(const TClassInfo& cls);
// In registration order.
std::vector<const TClassInfo*> CollectionClasses();
