/*
 * TRBControlDrawLayer is a control item whose drawing and mouse input come from a host rather than
 * from Qt. The host's float coordinates are rounded to ints and passed to the control's own mouse,
 * wheel and enter/leave handlers, but only while Forwarding() answers true. Cached objects are
 * kept per key in two parallel vectors, FCachedLayersList (keys) and FCachedList (owned objects),
 * which share indexes. The layer also tracks the collection items that link to it and deletes them
 * when it is destroyed.
 */
#include "RBControlDrawLayers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClassRegistry.h"

namespace {

// A float coordinate rounded to the nearest integer, halves to even; kept inside int.
int RoundCoordinate(float value) {
  // std::nearbyint uses the current rounding mode, so 2.5 gives 2 and 3.5 gives 4 under the
  // default mode. NaN is checked first because std::clamp has no ordering for it. Infinities and
  // values such as 3e9 clamp to the int limits.
  const double rounded = std::nearbyint(double(value));
  if (std::isnan(rounded)) return 0;
  return int(std::clamp(rounded, double(std::numeric_limits<int>::min()),
                        double(std::numeric_limits<int>::max())));
}

}  // namespace

TRBControlDrawLayer::TRBControlDrawLayer(TLockComponent* owner) : TNXCustomControlItem(owner) {}

TRBControlDrawLayer::~TRBControlDrawLayer() {
  TStopSection stop(*FLock);
  // Each pass deletes the last link through its collection. The pop_back covers a link that did
  // not remove itself, so the loop still ends.
  while (!FLinkList.empty()) {
    TRBLayerCollectionItem* link = FLinkList.back();
    // The link's destructor takes itself out of FLinkList.
    link->GetCollection().Delete(link->GetIndex());
    if (!FLinkList.empty() && FLinkList.back() == link) FLinkList.pop_back();
  }
}

const TClassInfo& TRBControlDrawLayer::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRBControlDrawLayer>(
                                     "TRBControlDrawLayer", TNXCustomControlItem::StaticClassInfo())
                                     .Build();
  return info;
}

void TRBControlDrawLayer::DoLayerDraw(TRBCanvas& /*canvas*/, int /*width*/, int /*height*/) {}

void TRBControlDrawLayer::MouseMoveAt(TShiftState shift, float x, float y) {
  if (Forwarding()) MouseMove(shift, RoundCoordinate(x), RoundCoordinate(y));
}

void TRBControlDrawLayer::MouseDownAt(TMouseButton button, TShiftState shift, float x, float y) {
  if (Forwarding()) MouseDown(button, shift, RoundCoordinate(x), RoundCoordinate(y));
}

void TRBControlDrawLayer::MouseUpAt(TMouseButton button, TShiftState shift, float x, float y) {
  if (Forwarding()) MouseUp(button, shift, RoundCoordinate(x), RoundCoordinate(y));
}

// Edges count as outside. The right edge is left + width, one past QRect::right(). With left 10
// and width 20, both 10 and 30 fail, while 10.5 passes.
bool TRBControlDrawLayer::StrictlyInside(float x, float y) const {
  const QRect bounds = geometry();
  return x > float(bounds.left()) && y > float(bounds.top()) &&
         x < float(bounds.left() + bounds.width()) && y < float(bounds.top() + bounds.height());
}

// Unlike move, down and up, the wheel is forwarded only for points strictly inside the layer's
// geometry.
void TRBControlDrawLayer::MouseWheelDownAt(TShiftState shift, float x, float y) {
  if (Forwarding() && StrictlyInside(x, y))
    DoMouseWheelDown(shift, {RoundCoordinate(x), RoundCoordinate(y)});
}

void TRBControlDrawLayer::MouseWheelUpAt(TShiftState shift, float x, float y) {
  if (Forwarding() && StrictlyInside(x, y))
    DoMouseWheelUp(shift, {RoundCoordinate(x), RoundCoordinate(y)});
}

void TRBControlDrawLayer::SendMouseEnter() {
  if (Forwarding()) MouseEnterNotice();
}

void TRBControlDrawLayer::SendMouseLeave() {
  if (Forwarding()) MouseLeaveNotice();
}

TRBCachedObject* TRBControlDrawLayer::GetCachedObject(const void* key) const {
  auto found = std::find(FCachedLayersList.begin(), FCachedLayersList.end(), key);
  return found == FCachedLayersList.end()
             ? nullptr
             : FCachedList[size_t(found - FCachedLayersList.begin())].get();
}

// A null object removes the key and hands the old object back to the caller. A null object for an
// unknown key stores nothing.
std::unique_ptr<TRBCachedObject> TRBControlDrawLayer::SetCachedObject(
    const void* key, std::unique_ptr<TRBCachedObject> object) {
  auto found = std::find(FCachedLayersList.begin(), FCachedLayersList.end(), key);
  if (found == FCachedLayersList.end()) {
    if (object) {
      FCachedLayersList.push_back(key);
      FCachedList.push_back(std::move(object));
    }
    return nullptr;
  }
  const auto index = size_t(found - FCachedLayersList.begin());
  if (!object) {
    std::unique_ptr<TRBCachedObject> removed = std::move(FCachedList[index]);
    FCachedLayersList.erase(found);
    FCachedList.erase(FCachedList.begin() + std::ptrdiff_t(index));
    return removed;
  }
  // Passing back the pointer already cached must not give it a second owner.
  if (object.get() == FCachedList[index].get()) {
    object.release();  // already owned by the cache: keep it
    return nullptr;
  }
  FCachedList[index] = std::move(object);  // frees the one it replaces
  return nullptr;
}

void TRBControlDrawLayer::ClearCachedObjects() {
  // This takes the write lock itself, while GetCachedObject and SetCachedObject take none.
  TWriteSection section(*FLock);
  FCachedLayersList.clear();
  FCachedList.clear();
}

TRBDrawLayerOperations TRBControlDrawLayer::GetOperations() const {
  // Only dlmDraw is reported.
  return {TRBDrawLayerOperation::dlmDraw};
}

void TRBControlDrawLayer::AddLayerLink(TRBLayerCollectionItem* link) {
  // Duplicates are kept, and RemoveLayerLink erases only the first match.
  FLinkList.push_back(link);
}

void TRBControlDrawLayer::RemoveLayerLink(TRBLayerCollectionItem* link) {
  auto found = std::find(FLinkList.begin(), FLinkList.end(), link);
  if (found != FLinkList.end()) FLinkList.erase(found);
}

std::unique_ptr<TWriteSection> TRBControlDrawLayer::LockForWrite() {
  // The lock is held for as long as the caller keeps the returned section.
  return std::make_unique<TWriteSection>(*FLock);
}

const TClassInfo& TRBControlDrawLayer::GetOwnerListClass() const {
  return TRBDrawLayers::StaticClassInfo();
}

namespace {

// Unit initialisation: forms create and fill this class by name.
[[maybe_unused]] const bool kControlDrawLayersRegistered =
    (RegisterClass(TRBControlDrawLayer::StaticClassInfo()), true);

}  // namespace
