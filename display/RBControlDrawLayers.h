// TRBControlDrawLayer: a control item (NXControlCollection.h) that is also a drawing layer
// (IRBDrawItem): a host can draw it onto its own canvas and forward the mouse to it in float
// coordinates; it keeps objects cached per key for its hosts, and knows the link items that point
// at it, which it frees when it goes.
//
// Forwarded mouse calls reach the control's own handlers with the point rounded to the nearest
// integer (halves to even), only while the control is visible and enabled; the wheel only when
// the point lies strictly inside the control's bounds.
//
// Threading: GUI thread. ClearCachedObjects and LockForWrite take the layer's write lock; the
// destructor holds its stop section while it frees the links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NXControlCollection.h"
#include "RBDrawLayers.h"

class TRBControlDrawLayer : public TNXCustomControlItem, public virtual IRBDrawItem {
 public:
  explicit TRBControlDrawLayer(TLockComponent* owner);
  // Frees the link items that point at it, last first, then leaves its list.
  ~TRBControlDrawLayer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Draws nothing here.
  void DoLayerDraw(TRBCanvas& canvas, int width, int height) override;
  void MouseMoveAt(TShiftState shift, float x, float y) override;
  void MouseDownAt(TMouseButton button, TShiftState shift, float x, float y) override;
  void MouseUpAt(TMouseButton button, TShiftState shift, float x, float y) override;
  void MouseWheelDownAt(TShiftState shift, float x, float y) override;
  void MouseWheelUpAt(TShiftState shift, float x, float y) override;
  void SendMouseEnter() override;
  void SendMouseLeave() override;

  TRBCachedObject* GetCachedObject(const void* key) const override;
  std::unique_ptr<TRBCachedObject> SetCachedObject(
      const void* key, std::unique_ptr<TRBCachedObject> object) override;
  // Frees every cached object (under the write lock).
  void ClearCachedObjects();

  // dlmDraw here.
  TRBDrawLayerOperations GetOperations() const override;
  void AddLayerLink(TRBLayerCollectionItem* link) override;
  void RemoveLayerLink(TRBLayerCollectionItem* link) override;
  int LayerLinkCount() const { return int(FLinkList.size()); }
  std::string GetLayerName() const override { return GetName(); }
  std::unique_ptr<TWriteSection> LockForWrite() override;

  // Layers join draw-layer lists.
  const TClassInfo& GetOwnerListClass() const override;

 private:
  bool Forwarding() const { return GetVisible() && isEnabled(); }
  // Inside the bounds, edges excluded.
  bool StrictlyInside(float x, float y) const;

  std::vector<TRBLayerCollectionItem*> FLinkList;
  std::vector<const void*> FCachedLayersList;                 // keys
  std::vector<std::unique_ptr<TRBCachedObject>> FCachedList;  // entry i belongs to key i
};
