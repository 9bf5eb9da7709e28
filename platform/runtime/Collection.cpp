#include "Collection.h"

#include <algorithm>

TLockCollectionItem::TLockCollectionItem(TLockCollection& collection)
    : TLockPersistent(collection.GetSharedLock(), [this] { FCollection.ItemChanged(*this); }),
      FCollection(collection) {}

const TClassInfo& TLockCollectionItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TLockCollectionItem>("TLockCollectionItem", TLockPersistent::StaticClassInfo())
          .Build();
  return info;
}

int TLockCollectionItem::GetIndex() const {
  return FCollection.IndexOf(*this);
}

void TLockCollectionItem::SetIndex(int index) {
  FCollection.Move(GetIndex(), index);
}

TLockCollection::TLockCollection(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                                 TChangeProc onChange, TItemFactory createItem)
    : TLockPersistent(std::move(lock), std::move(onChange)),
      FOwner(owner),
      FCreateItem(std::move(createItem)) {}

// Items go last first, as components do.
TLockCollection::~TLockCollection() {
  while (!FItems.empty()) FItems.pop_back();
}

const TClassInfo& TLockCollection::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TLockCollection>("TLockCollection", TLockPersistent::StaticClassInfo()).Build();
  return info;
}

TLockCollectionItem& TLockCollection::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw ERangeError("Index out of range = " + std::to_string(index));
  return *FItems[size_t(index)];
}

int TLockCollection::IndexOf(const TLockCollectionItem& item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == &item) return int(i);
  return -1;
}

TLockCollectionItem& TLockCollection::Add() {
  TLockCollectionItem* item;
  {
    TWriteSection section(*FLock);
    FItems.push_back(FCreateItem(*this));
    item = FItems.back().get();
  }
  ItemAdded(*item);
  Update(nullptr);
  return *item;
}

void TLockCollection::Delete(int index) {
  std::unique_ptr<TLockCollectionItem> removed;
  {
    TWriteSection section(*FLock);
    ItemRemoving(GetItem(index));  // checks the index
    removed = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
  }
  removed.reset();
  Update(nullptr);
}

void TLockCollection::Clear() {
  if (FItems.empty()) return;
  std::vector<std::unique_ptr<TLockCollectionItem>> removed;
  {
    TWriteSection section(*FLock);
    for (auto item = FItems.rbegin(); item != FItems.rend(); ++item) ItemRemoving(**item);
    removed.swap(FItems);
  }
  while (!removed.empty()) removed.pop_back();
  Update(nullptr);
}

void TLockCollection::Move(int from, int to) {
  {
    TWriteSection section(*FLock);
    if (from < 0 || from >= Count()) return;
    to = std::clamp(to, 0, Count() - 1);
    if (from == to) return;
    auto item = std::move(FItems[size_t(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
  }
  Update(nullptr);
}

void TLockCollection::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TLockCollection*>(&source);
  if (!other) return TLockPersistent::Assign(source);
  if (other == this) return;
  Clear();
  for (const auto& item : other->FItems) Add().Assign(*item);
}
