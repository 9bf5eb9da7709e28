// The interfaces of the parts a host keeps in its lists, and the lists and links around them.
//
//   IRBComponentElement   an element of a display's Elements list; told when the host resizes
//   IRBDrawItem           a drawing layer: drawn onto a host canvas, fed the host's mouse in float
//                         coordinates, with a per-key object cache and the links that point at it
//   TRBComponentElements  the Elements list, with invalidate, element-added and selection
//                         callbacks
//   TRBDrawLayers         the list class drawing layers join
//   TRBLayerCollectionItem a collection item that links one layer of its owner's list; stored as
//                         "LayerIndex" (always written) and resolved on first use after loading
//
// Threading: GUI thread. A link item's destruction holds its lock's stop section.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "CanvasIntf.h"
#include "Collection.h"
#include "NXComponentCollection.h"
#include "RBControl.h"

// What a drawing layer can do for its host.
enum class TRBDrawLayerOperation { dlmDraw, dlmInvertAlpha, dlmFilter };
using TRBDrawLayerOperations = TEnumSet<TRBDrawLayerOperation>;

// The base of objects a layer caches for its hosts; the cache owns them.
class TRBCachedObject {
 public:
  virtual ~TRBCachedObject() = default;
};

class TRBLayerCollectionItem;

class IRBComponentElement : public virtual INXComponentItem {
 public:
  // The host was given new bounds (its SetBounds tells each element, in list order).
  virtual void HostResized(int left, int top, int width, int height) = 0;
};

class IRBDrawItem : public virtual INXComponentItem {
 public:
  // Draws the layer onto a host canvas of the given size.
  virtual void DoLayerDraw(TRBCanvas& canvas, int width, int height) = 0;
  // The host's mouse, in its float coordinates.
  virtual void MouseMoveAt(TShiftState shift, float x, float y) = 0;
  virtual void MouseDownAt(TMouseButton button, TShiftState shift, float x, float y) = 0;
  virtual void MouseUpAt(TMouseButton button, TShiftState shift, float x, float y) = 0;
  virtual void MouseWheelDownAt(TShiftState shift, float x, float y) = 0;
  virtual void MouseWheelUpAt(TShiftState shift, float x, float y) = 0;
  virtual void SendMouseEnter() = 0;
  virtual void SendMouseLeave() = 0;
  // The object cached under `key`, or null.
  virtual TRBCachedObject* GetCachedObject(const void* key) const = 0;
  // Stores `object` under `key`: a different object cached there is freed, the same one is kept.
  // Storing null removes the key and hands its object back.
  virtual std::unique_ptr<TRBCachedObject> SetCachedObject(
      const void* key, std::unique_ptr<TRBCachedObject> object) = 0;
  virtual TRBDrawLayerOperations GetOperations() const = 0;
  virtual void AddLayerLink(TRBLayerCollectionItem* link) = 0;
  virtual void RemoveLayerLink(TRBLayerCollectionItem* link) = 0;
  virtual std::string GetLayerName() const = 0;
  // The layer's write access, held until the section is destroyed (check Granted()).
  virtual std::unique_ptr<TWriteSection> LockForWrite() = 0;
};

using TRBElementsSelectionChangeFunc = std::function<void(IRBComponentElement* selected)>;

class TRBComponentElements : public TNXTypedComponentItems<IRBComponentElement> {
 public:
  TRBComponentElements(TLockComponent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                       std::function<void()> onInvalidate, std::function<void()> onElementAdded,
                       TRBElementsSelectionChangeFunc onSelectionChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void InvalidateOwner();
  void SelectionChange(IRBComponentElement* selected);

 protected:
  void ListChanged() override { InvalidateOwner(); }
  void DoAdded(INXComponentItem* item) override;

 private:
  std::function<void()> FOnInvalidate;
  std::function<void()> FOnElementAdded;
  TRBElementsSelectionChangeFunc FOnSelectionChange;
};

class TRBDrawLayers : public TNXTypedComponentItems<IRBDrawItem> {
 public:
  using TNXTypedComponentItems<IRBDrawItem>::TNXTypedComponentItems;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// An item of a collection owned by a list item (a TNXComponentItem or control item); it links
// one drawing layer of its owner's list, never the owner itself.
class TRBLayerCollectionItem : public TLockCollectionItem {
 public:
  explicit TRBLayerCollectionItem(TLockCollection& collection);
  // Unlinks from its layer under the stop section of its lock.
  ~TRBLayerCollectionItem() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The linked layer's component, or null. A stored index not linked yet is resolved first.
  TLockComponent* GetLayer() const;
  // Links a drawing layer of the owner's list (not the owner); null or another component unlinks.
  void SetLayer(TLockComponent* value);
  // The linked layer's current index, else the stored one (-1: none).
  int GetLayerIndex() const;
  // Stores the index; when the owner is listed, links that item of its list (ERangeError
  // outside it). -1 unlinks.
  void SetLayerIndex(int value);

  std::string GetDisplayName() const override;

 private:
  TNXComponentItems* OwnerList() const;
  void Resolve() const;

  IRBDrawItem* FLayer = nullptr;
  int FLayerIndex = -1;
};
