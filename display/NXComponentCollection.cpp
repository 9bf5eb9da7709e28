/*
 * Keeps ordered lists of item components for a host, and lets each item find, join and leave its
 * list, including when it is read back from a form. A list and its item point at each other, so
 * TNXComponentItems::Add and an item's SetComponentList call each other once until both sides
 * agree. RemoveItem only edits the vector, which lets the item side detach without a second round
 * trip. Every list change reaches the host's change hook through NotifyChanged, except while the
 * list is being destroyed. A read item finds its list by the stored property name, or by the
 * host's first object property of the expected list class, searched through TPropInfoList in name
 * order.
 */
#include "NXComponentCollection.h"

#include <algorithm>

#include "ClassRegistry.h"

namespace {

// Clear(true) calls these in this order. They are plain pointers with constant initialisation, so
// another unit's start-up code can set them whatever order the units start in.
TNXItemRemovedHook gItemRemovedHook = nullptr;
TNXItemRemovedHook gSecondItemRemovedHook = nullptr;

// Built on first use, so RegisterCollectionClass called from any unit's start-up code finds it
// already constructed.
std::vector<const TClassInfo*>& Registry() {
  static std::vector<const TClassInfo*> classes;
  return classes;
}

// The list a host publishes under a property of the given class, when it holds one.
TNXComponentItems* ListOfClass(const TPersistent* host, const TClassInfo& cls) {
  TPersistent* value = nullptr;
  // A matching property that holds null still counts as found; the cast then yields null, and
  // callers join nothing.
  if (!FindPropValueOfClass(host, cls, value)) return nullptr;
  return dynamic_cast<TNXComponentItems*>(value);
}

}  // namespace

void SetItemRemovedHook(TNXItemRemovedHook hook) {
  gItemRemovedHook = hook;
}

void SetSecondItemRemovedHook(TNXItemRemovedHook hook) {
  gSecondItemRemovedHook = hook;
}

void RegisterCollectionClass(const TClassInfo& cls) {
  auto& classes = Registry();
  if (std::find(classes.begin(), classes.end(), &cls) == classes.end()) classes.push_back(&cls);
}

void UnregisterCollectionClass(const TClassInfo& cls) {
  auto& classes = Registry();
  classes.erase(std::remove(classes.begin(), classes.end(), &cls), classes.end());
}

std::vector<const TClassInfo*> CollectionClasses() {
  // Answers a copy, so a caller may register or unregister while walking the result.
  return Registry();
}

// ---------------------------------------------------------------------------------------------
// TNXComponentItems

TNXComponentItems::TNXComponentItems(TLockComponent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                                     TNXComponentItemAdded onAdded)
    : TLockPersistent(std::move(lock), {}), FOwner(owner), FOnAdded(std::move(onAdded)) {}

TNXComponentItems::~TNXComponentItems() {
  // The host is being torn down: its change hook is not run any more.
  FDestroying = true;
  Clear(true);
}

const TClassInfo& TNXComponentItems::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXComponentItems>("TNXComponentItems", TLockPersistent::StaticClassInfo())
          .Build();
  return info;
}

INXComponentItem* TNXComponentItems::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw ERangeError("Index out of range = " + std::to_string(index));
  return FList[size_t(index)];
}

void TNXComponentItems::Add(INXComponentItem* item) {
  if (item->GetComponentList() != this) {
    // Joining goes through the item, which comes back here once it names this list.
    item->SetComponentList(this);
    return;
  }
  FList.push_back(item);
  item->SetOwnerComponent(FOwner);
  // The host is told of the change before the added callback runs.
  NotifyChanged();
  DoAdded(item);
}

void TNXComponentItems::DoAdded(INXComponentItem* item) {
  if (FOnAdded) FOnAdded(item);
}

// Only the vector changes here. The item still names this list, which lets the item's
// SetComponentList leave through this without coming back into Remove.
int TNXComponentItems::RemoveItem(INXComponentItem* item) {
  const int index = IndexOf(item);
  if (index < 0) return -1;
  FList.erase(FList.begin() + index);
  NotifyChanged();
  return index;
}

void TNXComponentItems::Remove(INXComponentItem* item) {
  if (RemoveItem(item) < 0) return;
  // The item's SetComponentList calls RemoveItem again, which finds nothing and answers -1; it
  // then clears the item's list pointer and sends the owner-changed notice.
  item->SetComponentList(nullptr);
  NotifyChanged();
}

void TNXComponentItems::Exchange(int a, int b) {
  // These calls only check the range: an invalid index throws ERangeError before anything is
  // swapped.
  GetItem(a);
  GetItem(b);
  std::swap(FList[size_t(a)], FList[size_t(b)]);
  NotifyChanged();
}

int TNXComponentItems::IndexOf(const INXComponentItem* item) const {
  auto found = std::find(FList.begin(), FList.end(), item);
  return found == FList.end() ? -1 : int(found - FList.begin());
}

void TNXComponentItems::Clear(bool deleteItems) {
  while (!FList.empty()) {
    INXComponentItem* item = FList.back();
    TLockComponent& component = item->GetComponent();
    // The hooks run while the item is still in the vector and still names this list.
    if (deleteItems && gItemRemovedHook) gItemRemovedHook(FOwner, &component);
    if (deleteItems && gSecondItemRemovedHook) gSecondItemRemovedHook(FOwner, &component);
    FList.pop_back();
    // The item is detached before the delete, so its destructor finds no list and does not call
    // Remove on this list; the RemoveItem inside answers -1 because the item is already popped.
    item->SetComponentList(nullptr);
    item->SetOwnerComponent(nullptr);
    NotifyChanged();
    // Its owner (when it has one) lets go of it in its destructor.
    if (deleteItems) delete &component;
  }
}

void TNXComponentItems::Notification(TLockComponent* component, bool removing) {
  if (!removing) return;
  // Only items that name this list are removed; a component of another list, or of none, is
  // ignored.
  auto* item = dynamic_cast<INXComponentItem*>(component);
  if (item && item->GetComponentList() == this) Remove(item);
}

void TNXComponentItems::GetChildren(const std::function<void(TLockComponent&)>& proc,
                                    TLockComponent& root) const {
  // A copy: the procedure may change the list.
  const std::vector<INXComponentItem*> items = FList;
  for (INXComponentItem* item : items)
    if (item->GetComponent().GetOwner() == &root) proc(item->GetComponent());
}

void TNXComponentItems::SetChildOrder(TLockComponent* child, int order) {
  // A component that is not an item is ignored.
  if (auto* item = dynamic_cast<INXComponentItem*>(child)) item->SetIndex(order);
}

std::vector<TLockComponent*> TNXComponentItems::EnumerateChildren() const {
  std::vector<TLockComponent*> components;
  components.reserve(FList.size());
  for (INXComponentItem* item : FList) components.push_back(&item->GetComponent());
  return components;
}

// ---------------------------------------------------------------------------------------------
// TNXComponentItem

TNXComponentItem::TNXComponentItem(TLockComponent* owner) : TLockComponent(owner) {}

TNXComponentItem::~TNXComponentItem() {
  // Remove calls back into SetComponentList(nullptr), which finds the item already out of the
  // vector and only clears its pointer.
  if (!FOwnerList) return;
  TStopSection stop(FOwnerList->GetLock());
  FOwnerList->Remove(this);
  FOwnerList = nullptr;
}

const TClassInfo& TNXComponentItem::StaticClassInfo() {
  using T = TNXComponentItem;
  // The property reads through GetOwnerCollection but writes only into FReadOwnerCollection, so a
  // name read from a form is not applied until ReadStateDone.
  static const TClassInfo info =
      TClassBuilder<T>("TNXComponentItem", TLockComponent::StaticClassInfo())
          .Property("_OwnerCollection", &T::GetOwnerCollection, &T::SetOwnerCollection,
                    std::string())
          .Stored(&T::IsOwnerCollectionStored)
          .Build();
  return info;
}

TPersistent* TNXComponentItem::GetOwnerList() const {
  return FOwnerList;
}

void TNXComponentItem::SetComponentList(TNXComponentItems* value) {
  TWriteSection section(*FLock);
  // A write section that was not obtained, or an unchanged list, leaves everything as it was.
  if (!section || value == FOwnerList) return;
  // RemoveItem rather than Remove, so the old list does not call back into this method.
  if (FOwnerList) FOwnerList->RemoveItem(this);
  // Set before Add, so Add sees that the item already names the list and appends it instead of
  // calling back here.
  FOwnerList = value;
  // Leaving for no list keeps the owner component.
  if (value) {
    value->Add(this);
    SetOwnerComponent(value->GetOwner());
  }
  ComponentOwnerChanged(*this);
}

int TNXComponentItem::GetIndex() const {
  return FOwnerList ? FOwnerList->IndexOf(this) : -1;
}

void TNXComponentItem::SetIndex(int value) {
  if (!FOwnerList) return;
  // Example: in [A, B, C], A.SetIndex(7) clamps to 2 and swaps A with C, giving [C, B, A]. B keeps
  // its place, so this is an exchange, not a move.
  value = std::clamp(value, 0, FOwnerList->Count() - 1);
  const int current = GetIndex();
  if (value == current) return;
  FOwnerList->Exchange(current, value);
  ComponentIndexChanged(*this);
}

const TClassInfo& TNXComponentItem::GetOwnerListClass() const {
  return TNXComponentItems::StaticClassInfo();
}

bool TNXComponentItem::HasParent() const {
  return FOwnerList != nullptr || TLockComponent::HasParent();
}

TLockComponent* TNXComponentItem::GetParentComponent() const {
  return FOwnerList ? FOwnerList->GetOwner() : TLockComponent::GetParentComponent();
}

void TNXComponentItem::SetParentComponent(TLockComponent* parent) {
  // While loading, ReadStateDone joins the list once the item's properties are read.
  if (IsLoading()) return;
  if (TNXComponentItems* list = ListOfClass(parent, GetOwnerListClass())) SetComponentList(list);
}

void TNXComponentItem::ReadStateDone(TLockComponent* parent) {
  const std::string named = std::move(FReadOwnerCollection);
  // The field is emptied so a later ReadStateDone does not apply the name again; clear gives the
  // moved-from string a known empty state.
  FReadOwnerCollection.clear();
  TPersistent* value = nullptr;
  // An item that is its own parent skips the named lookup. When the host also publishes a list of
  // the item's list class, the next step moves the item to the first such list in name order; if
  // that is the named list, SetComponentList changes nothing.
  if (!named.empty() && parent != this && FindPropValueByName(parent, named, value))
    if (auto* list = dynamic_cast<TNXComponentItems*>(value)) SetComponentList(list);
  if (TNXComponentItems* list = ListOfClass(parent, GetOwnerListClass())) SetComponentList(list);
}

std::string TNXComponentItem::GetOwnerCollection() const {
  std::string name;
  // Empty when the item is not listed or when the owner component has no property holding the
  // list; an empty name is not stored.
  if (FOwnerList) FindPropNameOfObject(FOwnerComponent, FOwnerList, name);
  return name;
}

bool TNXComponentItem::IsOwnerCollectionStored() const {
  return !GetOwnerCollection().empty();
}

// ---------------------------------------------------------------------------------------------
// Object properties of a host

TPropInfoList::TPropInfoList(const TPersistent& instance) {
  for (const TPropertyInfo* property : instance.ClassInfo().Properties())
    if (property->DeclaredClass) FList.push_back(property);
  // The stable sort by name makes every first-match search below go in name order. For example,
  // list properties "Items" and "Buttons" yield "Buttons". Equal names keep the class's own order.
  std::stable_sort(FList.begin(), FList.end(), [](const TPropertyInfo* a, const TPropertyInfo* b) {
    return a->Name < b->Name;
  });
}

bool TPropInfoList::Contains(const TPropertyInfo* property) const {
  return std::any_of(FList.begin(), FList.end(), [&](const TPropertyInfo* entry) {
    return entry->DeclaredClass == property->DeclaredClass && entry->Name == property->Name;
  });
}

bool GetPublishedPropValue(const TPersistent* instance, const std::string& name,
                           TPersistent*& value) {
  if (!instance) return false;
  // Looked up by name through the class info; a property without a declared class answers false.
  const TPropertyInfo* property = instance->ClassInfo().FindProperty(name);
  if (!property || !property->DeclaredClass) return false;
  value = property->GetObject(*instance);
  return true;
}

bool FindPropValueOfClass(const TPersistent* instance, const TClassInfo& cls, TPersistent*& value) {
  if (!instance) return false;
  const TPropInfoList list(*instance);
  for (int i = 0; i < list.Count(); ++i) {
    const TPropertyInfo* property = list.Get(i);
    if (!property->DeclaredClass().InheritsFrom(cls)) continue;
    value = property->GetObject(*instance);
    return true;
  }
  return false;
}

bool FindPropNameOfObject(const TPersistent* instance, const TPersistent* object,
                          std::string& name) {
  if (!instance) return false;
  const TPropInfoList list(*instance);
  for (int i = 0; i < list.Count(); ++i) {
    const TPropertyInfo* property = list.Get(i);
    // Compares current values, so a null object matches the first property that holds null.
    if (property->GetObject(*instance) != object) continue;
    name = property->Name;
    return true;
  }
  return false;
}

bool FindPropValueByName(const TPersistent* instance, const std::string& name,
                         TPersistent*& value) {
  if (!instance) return false;
  const TPropInfoList list(*instance);
  for (int i = 0; i < list.Count(); ++i) {
    const TPropertyInfo* property = list.Get(i);
    if (property->Name != name) continue;
    value = property->GetObject(*instance);
    return true;
  }
  return false;
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kComponentCollectionRegistered =
    (RegisterClasses({&TNXComponentItems::StaticClassInfo(), &TNXComponentItem::StaticClassInfo()}),
     true);

}  // namespace
