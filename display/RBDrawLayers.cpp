/*
 * Implements the elements list, the drawing-layer list and the link item that points a collection
 * entry at one drawing layer of its owner's list. The elements list hands invalidation, additions
 * and selection to the callbacks given at construction. A link keeps both the layer pointer and
 * its index, and enters and leaves the layer's own link list through AddLayerLink and
 * RemoveLayerLink. After loading, a link holds only the stored index until Resolve turns it into a
 * pointer on first read. The three classes are registered by name at static initialisation.
 */
#include "RBDrawLayers.h"

#include "ClassRegistry.h"

// ---------------------------------------------------------------------------------------------
// Lists

TRBComponentElements::TRBComponentElements(TLockComponent* owner,
                                           std::shared_ptr<IChangeNotifyLock> lock,
                                           std::function<void()> onInvalidate,
                                           std::function<void()> onElementAdded,
                                           TRBElementsSelectionChangeFunc onSelectionChange)
    : TNXTypedComponentItems<IRBComponentElement>(owner, std::move(lock)),
      FOnInvalidate(std::move(onInvalidate)),
      FOnElementAdded(std::move(onElementAdded)),
      FOnSelectionChange(std::move(onSelectionChange)) {}

const TClassInfo& TRBComponentElements::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRBComponentElements>(
                                     "TRBComponentElements", TNXComponentItems::StaticClassInfo())
                                     .Build();
  return info;
}

// An empty callback makes this a no-op; ListChanged in the header routes every list change here.
void TRBComponentElements::InvalidateOwner() {
  if (FOnInvalidate) FOnInvalidate();
}

void TRBComponentElements::SelectionChange(IRBComponentElement* selected) {
  if (FOnSelectionChange) FOnSelectionChange(selected);
}

// The base class handles the item first, then the owner's callback runs; the callback takes no
// arguments, so it cannot tell which item was added.
void TRBComponentElements::DoAdded(INXComponentItem* item) {
  TNXTypedComponentItems<IRBComponentElement>::DoAdded(item);
  if (FOnElementAdded) FOnElementAdded();
}

const TClassInfo& TRBDrawLayers::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBDrawLayers>("TRBDrawLayers", TNXComponentItems::StaticClassInfo()).Build();
  return info;
}

// ---------------------------------------------------------------------------------------------
// Layer links

TRBLayerCollectionItem::TRBLayerCollectionItem(TLockCollection& collection)
    : TLockCollectionItem(collection) {}

TRBLayerCollectionItem::~TRBLayerCollectionItem() {
  // The link and its layer unlink each other from both sides: this destructor removes the link
  // from the layer, and the layer's own destructor frees its remaining links.
  TStopSection stop(*FLock);
  if (FLayer) FLayer->RemoveLayerLink(this);
}

const TClassInfo& TRBLayerCollectionItem::StaticClassInfo() {
  using T = TRBLayerCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TRBLayerCollectionItem", TLockCollectionItem::StaticClassInfo())
          .Reference("Layer", &T::GetLayer, &T::SetLayer)
          .Property("LayerIndex", &T::GetLayerIndex, &T::SetLayerIndex, -1)
          .Stored(true)
          .Build();
  return info;
}

TNXComponentItems* TRBLayerCollectionItem::OwnerList() const {
  // The collection's owner must itself be a list item, or there is no list to index and no layer
  // can be linked by index.
  auto* owner = dynamic_cast<INXComponentItem*>(GetCollection().GetOwner());
  return owner ? owner->GetComponentList() : nullptr;
}

// A stored index is linked the first time the layer is asked for, once the owner is listed.
void TRBLayerCollectionItem::Resolve() const {
  // The const_cast is there because reading a property may finish a deferred link. If the owner is
  // not listed yet, SetLayerIndex only stores the index again, and the next read tries once more.
  if (!FLayer && FLayerIndex != -1)
    const_cast<TRBLayerCollectionItem*>(this)->SetLayerIndex(FLayerIndex);
}

TLockComponent* TRBLayerCollectionItem::GetLayer() const {
  Resolve();
  return FLayer ? &FLayer->GetComponent() : nullptr;
}

void TRBLayerCollectionItem::SetLayer(TLockComponent* value) {
  // Returns early when the value is already linked, or when nothing is linked and null is given,
  // so no RemoveLayerLink and AddLayerLink pair runs for a no-op.
  if (FLayer ? value == &FLayer->GetComponent() : value == nullptr) return;
  auto* layer = dynamic_cast<IRBDrawItem*>(value);
  if (layer) {
    auto* owner = dynamic_cast<INXComponentItem*>(GetCollection().GetOwner());
    // A layer that is the owner itself, or that sits in another list, is refused and leaves the
    // current link as it was. A component that is not a drawing layer passes these checks and
    // unlinks.
    if (owner && value == &owner->GetComponent()) return;
    if (layer->GetComponentList() != OwnerList()) return;
  }
  if (FLayer) FLayer->RemoveLayerLink(this);
  FLayer = nullptr;
  FLayerIndex = -1;
  if (!layer) return;
  FLayer = layer;
  FLayer->AddLayerLink(this);
  // The index is recorded at link time so that it can be written out; GetLayerIndex still prefers
  // the layer's live index.
  FLayerIndex = FLayer->GetIndex();
}

int TRBLayerCollectionItem::GetLayerIndex() const {
  Resolve();
  return FLayer ? FLayer->GetIndex() : FLayerIndex;
}

void TRBLayerCollectionItem::SetLayerIndex(int value) {
  // Example: with the owner listed, value 2 links item 2 through SetLayer. If that item is not a
  // drawing layer, SetLayer unlinks and the index ends at -1.
  FLayerIndex = value;
  TNXComponentItems* list = OwnerList();
  if (!list) return;
  // -1 is what an unlinked item writes: it reads back as no link, not as a bad index.
  SetLayer(value == -1 ? nullptr : &list->GetItem(value)->GetComponent());
}

std::string TRBLayerCollectionItem::GetDisplayName() const {
  return FLayer ? FLayer->GetLayerName() : TLockCollectionItem::GetDisplayName();
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kDrawLayersRegistered =
    (RegisterClasses({&TRBComponentElements::StaticClassInfo(), &TRBDrawLayers::StaticClassInfo(),
                      &TRBLayerCollectionItem::StaticClassInfo()}),
     true);

}  // namespace
