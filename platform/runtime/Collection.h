// Collections of persistent items (mixer channels, alternative devices, display items).
//
// A TLockCollection owns its items in list order. Items share the collection's lock, and a
// change of an item or of the list runs Update, whose default fires the collection's change
// notification. The form writes a collection as the list of its items, only when it has items;
// reading it clears the list and adds one item per stored entry.
//
//   class TKVAudioMixerChannels : public TTypedCollection<TKVAudioMixerChannelItem> { ... };
//
// Threading: Add, Delete, Clear and moving an item hold the write lock while they change the
// list; ItemAdded and Update run after it is left, on the calling thread.
#pragma once

#include "Persistent.h"

#include <functional>
#include <memory>
#include <vector>

class TLockCollection;

class TLockCollectionItem : public TLockPersistent {
 public:
  explicit TLockCollectionItem(TLockCollection& collection);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TLockCollection& GetCollection() const { return FCollection; }
  int GetIndex() const;
  // Moves the item to `index` (clamped to the list); the items between shift by one.
  void SetIndex(int index);
  // The name shown for the item in editors: its class name unless a class says otherwise.
  virtual std::string GetDisplayName() const { return ClassName(); }

 private:
  TLockCollection& FCollection;
};

class TLockCollection : public TLockPersistent {
 public:
  using TItemFactory = std::function<std::unique_ptr<TLockCollectionItem>(TLockCollection&)>;

  // `owner` is the object that publishes the collection; `lock` guards the list and its items.
  TLockCollection(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                  TItemFactory createItem);
  ~TLockCollection() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TPersistent* GetOwner() const { return FOwner; }
  int Count() const { return int(FItems.size()); }
  TLockCollectionItem& GetItem(int index) const;  // ERangeError "Index out of range = %d"
  int IndexOf(const TLockCollectionItem& item) const;

  TLockCollectionItem& Add();
  void Delete(int index);
  void Clear();
  void Move(int from, int to);

  // Replaces the items by copies of the source collection's items.
  void Assign(const TPersistent& source) override;

  // Called by an item after it changed.
  void ItemChanged(TLockCollectionItem& item) { Update(&item); }

 protected:
  // Runs after an item was added, also when the form is read.
  virtual void ItemAdded(TLockCollectionItem& /*item*/) {}
  // Runs before Delete or Clear takes an item out of the list, while it still has its index,
  // under the write lock (Clear: last item first). It must not add or remove items of this
  // collection. Not run while the collection itself is destroyed.
  virtual void ItemRemoving(TLockCollectionItem& /*item*/) {}
  // Runs after any change: `item` changed, or the list itself when it is null.
  virtual void Update(TLockCollectionItem* /*item*/) { Changed(); }

 private:
  TPersistent* FOwner;
  TItemFactory FCreateItem;
  std::vector<std::unique_ptr<TLockCollectionItem>> FItems;
};

// A collection of one item class; TItem is constructed from the collection.
template <class TItem>
class TTypedCollection : public TLockCollection {
 public:
  TTypedCollection(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                   TChangeProc onChange = {})
      : TLockCollection(
            owner, std::move(lock), std::move(onChange),
            [](TLockCollection& collection) { return std::make_unique<TItem>(collection); }) {}

  TItem& Add() { return static_cast<TItem&>(TLockCollection::Add()); }
  TItem& GetItem(int index) const { return static_cast<TItem&>(TLockCollection::GetItem(index)); }
};

// A list of persistent items that its owner makes and removes itself (a component's output
// pins, one per channel). Form paths reach its items by index like a collection's
// ("OutputPins.0"); the form writes it as a list of item blocks up to the last item that has
// something stored, and reading sets the properties of the items that exist, entry i into
// item i, without adding or removing any (more entries than items is a read error).
class IPersistentItemList {
 public:
  virtual ~IPersistentItemList() = default;
  virtual int ItemCount() const = 0;
  // Null outside 0 .. ItemCount() - 1.
  virtual TPersistent* ItemAt(int index) const = 0;
};
