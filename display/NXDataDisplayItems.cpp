/*
 * Maps values to pixels and back for items tied to display axes, and declares the streamable
 * highlight settings through TClassBuilder. The settings share one lock and call the display's
 * UpdateHighlighting when they change. TNXHighlightInfo holds raw pointers to hovered, dragged and
 * legend-highlighted items, and each collection item clears itself from it on destruction. Items
 * find their display by walking the collection owner chain. Axis-bound items join their axes'
 * associated-element lists, persist the axis indexes through AxisIndex_, and rebind from stored
 * indexes in PopulateLink once the axes exist.
 */
#include "NXDataDisplayItems.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "NXDataDisplayHelpers.h"

// ---------------------------------------------------------------------------------------------
// Free helpers

TNXDataDisplay* NXFindItemDisplay(const TLockCollection& collection) {
  // Climbs through nested collections: an owner that is a collection item continues with that
  // item's collection. A lock component ends the climb, giving null when it is not a data display.
  // A display component yields its display. Any other owner gives null.
  TPersistent* owner = collection.GetOwner();
  while (owner) {
    if (auto* component = dynamic_cast<TLockComponent*>(owner))
      return dynamic_cast<TNXDataDisplay*>(component);
    if (auto* view = dynamic_cast<TNXDisplayComponent*>(owner))
      return dynamic_cast<TNXDataDisplay*>(&view->GetDisplay());
    auto* item = dynamic_cast<TLockCollectionItem*>(owner);
    if (!item) return nullptr;
    owner = item->GetCollection().GetOwner();
  }
  return nullptr;
}

// The rounded double is compared against the int limits before converting, so the conversion never
// goes out of range. nearbyint follows the current rounding mode, so 2.5 gives 2 by default, and
// 3e9 gives INT_MAX.
int NXRoundSaturated(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);
  if (rounded <= double(INT_MIN)) return INT_MIN;
  if (rounded >= double(INT_MAX)) return INT_MAX;
  return int(rounded);
}

namespace {

// A long long holds any sum of two ints, so the clamp sees the exact value. For example, 2e9 + 2e9
// gives INT_MAX.
int AddSaturated(int base, int delta) {
  const long long sum = (long long)base + delta;
  return sum < INT_MIN ? INT_MIN : sum > INT_MAX ? INT_MAX : int(sum);
}

// How an item maps along `axis`: its scale and its direction (linear and forward without one).
struct TScale {
  bool Log = false;
  bool Reversed = false;
};
// Every tick scale mode other than smLinear counts as logarithmic.
TScale ScaleOf(const TNXDisplayAxis* axis) {
  if (!axis) return {};
  return {axis->GetTickScaleMode() != TNXScaleMode::smLinear, axis->GetReversed()};
}

}  // namespace

// The pixel offset d from the rect's start: X spans E - 1 pixels, Y spans E; the log scales
// measure through `factor`. X runs from min and Y from max unless reversed.
int NXXValueToPixel(double value, bool log, bool reversed, bool vertical, const TRect& rect,
                    double min, double max, double factor, double range) {
  // A zero range is replaced so that the divisions stay finite. In the linear case, with Left 10,
  // width 101, min 0, max 100 and value 50: e − 1 = 100, d = 50, and the pixel is 60. In the log
  // case, factor is pixels per unit of SignedLog10, and the reversed case measures from max with
  // factor negated.
  if (range == 0) range = 0.00001;
  double d;
  if (log) {
    d = reversed ? (SignedLog10(max) - SignedLog10(value)) * -factor
                 : (SignedLog10(value) - SignedLog10(min)) * factor;
  } else {
    const double e = vertical ? double(rect.Height()) : double(rect.Width());
    d = reversed ? (e - 1) * (max - value) / range : (e - 1) * (value - min) / range;
  }
  // The offset is added with saturation, so a huge d near the int limits clamps instead of
  // wrapping.
  return AddSaturated(vertical ? rect.Top : rect.Left, NXRoundSaturated(d));
}

// Undoes NXXValueToPixel: pixel 60 with Left 10, width 101 and range 0..100 gives d = 50 and value
// 50. A zero factor, or a width of 1 or less, returns min rather than dividing by zero.
double NXXPixelToValue(int pixel, bool log, bool reversed, bool vertical, const TRect& rect,
                       double min, double max, double factor, double range) {
  if (range == 0) range = 0.00001;
  const double d = double(pixel) - (vertical ? rect.Top : rect.Left);
  if (log) {
    if (factor == 0) return min;
    return reversed ? InverseSignedLog10(SignedLog10(max) + d / factor)
                    : InverseSignedLog10(SignedLog10(min) + d / factor);
  }
  const double span = (vertical ? double(rect.Height()) : double(rect.Width())) - 1;
  if (span <= 0) return min;
  return reversed ? max - d * range / span : min + d * range / span;
}

// Unlike X, Y spans the full extent e and runs from max down, unless reversed. For example, Top 0,
// height 100, range 0..100 and value 25 give d = 75. With vertical set, the Y offset runs along
// the width from Left.
int NXYValueToPixel(double value, bool log, bool reversed, bool vertical, const TRect& rect,
                    double min, double max, double factor, double range) {
  if (range == 0) range = 0.00001;
  double d;
  if (log) {
    d = reversed ? (SignedLog10(value) - SignedLog10(min)) * -factor
                 : (SignedLog10(max) - SignedLog10(value)) * factor;
  } else {
    const double e = vertical ? double(rect.Width()) : double(rect.Height());
    d = reversed ? e * (value - min) / range : e * (max - value) / range;
  }
  return AddSaturated(vertical ? rect.Left : rect.Top, NXRoundSaturated(d));
}

// Undoes NXYValueToPixel with the same full-extent span. A zero factor, or an empty extent,
// returns min.
double NXYPixelToValue(int pixel, bool log, bool reversed, bool vertical, const TRect& rect,
                       double min, double max, double factor, double range) {
  if (range == 0) range = 0.00001;
  const double d = double(pixel) - (vertical ? rect.Left : rect.Top);
  if (log) {
    if (factor == 0) return min;
    return reversed ? InverseSignedLog10(SignedLog10(min) - d / factor)
                    : InverseSignedLog10(SignedLog10(max) - d / factor);
  }
  const double span = vertical ? double(rect.Width()) : double(rect.Height());
  if (span <= 0) return min;
  return reversed ? min + d * range / span : max - d * range / span;
}

// ---------------------------------------------------------------------------------------------
// Highlight settings

TNXDisplayOptionalHighlighting::TNXDisplayOptionalHighlighting(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

// The class info is built once, on the first call, chained to the parent's info. Each Property
// entry gives the streamed name, getter, setter and, last, the default.
const TClassInfo& TNXDisplayOptionalHighlighting::StaticClassInfo() {
  using T = TNXDisplayOptionalHighlighting;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayOptionalHighlighting", TLockPersistent::StaticClassInfo())
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Property("Color", &T::GetColor, &T::SetColor, TColor(255))
          .Build();
  return info;
}

// Each getter reads its field through Locked under the shared lock.
bool TNXDisplayOptionalHighlighting::GetEnabled() const {
  return Locked(*FLock, FEnabled);
}

TColor TNXDisplayOptionalHighlighting::GetColor() const {
  return Locked(*FLock, FColor);
}

// The lock is copied into the base rather than moved, because FPointLabel is initialised after the
// base and needs it too. Both callbacks capture display by reference, so the display must outlive
// this object.
TNXChannelMouseHitPoint::TNXChannelMouseHitPoint(TNXBasicDataDisplay& display,
                                                 std::shared_ptr<IChangeNotifyLock> lock)
    : TNXDisplayOptionalHighlighting(lock, [&display] { display.UpdateHighlighting(); }),
      FPointLabel(lock, [&display] { display.UpdateHighlighting(); }) {}

const TClassInfo& TNXChannelMouseHitPoint::StaticClassInfo() {
  using T = TNXChannelMouseHitPoint;
  static const TClassInfo info =
      TClassBuilder<T>("TNXChannelMouseHitPoint", TNXDisplayOptionalHighlighting::StaticClassInfo())
          .Object("PointLabel", &T::GetPointLabel)
          .Property("UseChannelColor", &T::GetUseChannelColor, &T::SetUseChannelColor, true)
          .Build();
  return info;
}

bool TNXChannelMouseHitPoint::GetUseChannelColor() const {
  return Locked(*FLock, FUseChannelColor);
}

// The lock is moved because this is its only use here.
TNXDisplayItemHighlighting::TNXDisplayItemHighlighting(TNXBasicDataDisplay& display,
                                                       std::shared_ptr<IChangeNotifyLock> lock)
    : TLockPersistent(std::move(lock), [&display] { display.UpdateHighlighting(); }) {}

const TClassInfo& TNXDisplayItemHighlighting::StaticClassInfo() {
  using T = TNXDisplayItemHighlighting;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayItemHighlighting", TLockPersistent::StaticClassInfo())
          .Property("HiglightLegendButton", &T::GetHiglightLegendButton,
                    &T::SetHiglightLegendButton, true)
          .Property("HiglightFromLegend", &T::GetHiglightFromLegend, &T::SetHiglightFromLegend,
                    true)
          .Property("HiglightFromMouse", &T::GetHiglightFromMouse, &T::SetHiglightFromMouse, true)
          .Property("Color", &T::GetColor, &T::SetColor, TColor(0x00FF00))
          .Build();
  return info;
}

bool TNXDisplayItemHighlighting::GetHiglightLegendButton() const {
  return Locked(*FLock, FHiglightLegendButton);
}

bool TNXDisplayItemHighlighting::GetHiglightFromLegend() const {
  return Locked(*FLock, FHiglightFromLegend);
}

bool TNXDisplayItemHighlighting::GetHiglightFromMouse() const {
  return Locked(*FLock, FHiglightFromMouse);
}

TColor TNXDisplayItemHighlighting::GetColor() const {
  return Locked(*FLock, FColor);
}

// One read section covers both fields, so they are read together. The result is true when either
// the legend-button or the mouse highlighting is on.
bool TNXDisplayItemHighlighting::GetMouseHighlighting() const {
  TReadSection section(*FLock);
  return FHiglightLegendButton || FHiglightFromMouse;
}

// The lock is copied into each sub-object, so all the highlight groups guard their fields with
// this one lock. FDisplay is kept for the refresh calls in AssignMember and Assign.
TNXDisplayHighlighting::TNXDisplayHighlighting(TNXBasicDataDisplay& display,
                                               std::shared_ptr<IChangeNotifyLock> lock)
    : TLockPersistent(lock, [&display] { display.UpdateHighlighting(); }),
      FDisplay(display),
      FMarkers(display, lock),
      FCursors(display, lock),
      FLabels(display, lock),
      FCursorLinks(display, lock),
      FMouseHitPoint(display, lock),
      FZones(display, lock),
      FEllipses(display, lock) {}

const TClassInfo& TNXDisplayHighlighting::StaticClassInfo() {
  using T = TNXDisplayHighlighting;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayHighlighting", TLockPersistent::StaticClassInfo())
          .Object("Markers", &T::GetMarkers)
          .Object("Cursors", &T::GetCursors)
          .Object("CursorLinks", &T::GetCursorLinks)
          .Object("Labels", &T::GetLabels)
          .Object("MouseHitPoint", &T::GetMouseHitPoint)
          .Object("Zones", &T::GetZones)
          .Object("Ellipses", &T::GetEllipses)
          .Build();
  return info;
}

// The highlighting refreshes once, after the member has taken the new value.
void TNXDisplayHighlighting::AssignMember(TPersistent& member, const TPersistent& value) {
  member.Assign(value);
  FDisplay.UpdateHighlighting();
}

void TNXDisplayHighlighting::Assign(const TPersistent& source) {
  TLockPersistent::Assign(source);
  FDisplay.UpdateHighlighting();
}

// A null item is never named. Otherwise the item matches when it is the hovered item, the legend
// highlight for this kind, or any dragged cursor, link or marker.
bool TNXHighlightInfo::IsNamed(const TNXDisplayCollectionItem* item, TNXHighlightKind kind) const {
  return item && (item == FHighlightedItem || item == GetLegendHighlight(kind) ||
                  item == FDraggedCursor || item == FDraggedLink || item == FDraggedMarker);
}

// Clears the hover and legend state only. The dragged items and the mouse-down state stay set.
void TNXHighlightInfo::MouseLeave() {
  FHighlightedItem = nullptr;
  FHighlightedMarker = nullptr;
  FLegendHighlights.fill(nullptr);
}

// Nulls every slot that still points at item, so no pointer into a destroyed item stays behind.
// FMouseDownElement is compared as an item pointer.
void TNXHighlightInfo::Forget(const TNXDisplayCollectionItem* item) {
  if (!item) return;
  auto forget = [item](TNXDisplayCollectionItem*& slot) {
    if (slot == item) slot = nullptr;
  };
  for (TNXDisplayCollectionItem*& slot : FLegendHighlights) forget(slot);
  for (TNXDisplayCollectionItem** slot : {&FHighlightedItem, &FHighlightedMarker, &FDraggedCursor,
                                          &FDraggedLink, &FSelectionMouseDownLink, &FDraggedMarker})
    forget(*slot);
  if (FMouseDownElement && static_cast<const TNXDisplayCollectionItem*>(FMouseDownElement) == item)
    FMouseDownElement = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayCollectionItem

TNXDisplayCollectionItem::TNXDisplayCollectionItem(TLockCollection& collection)
    : TRBNamedCollectionItem(collection), FDisplay(NXFindItemDisplay(collection)) {}

// Uses FDisplay directly rather than GetDisplay, which returns null while the display is being
// destroyed.
TNXDisplayCollectionItem::~TNXDisplayCollectionItem() {
  // Also while the display is destroyed: it frees its overlay collections before its record.
  if (FDisplay)
    if (TNXHighlightInfo* info = FDisplay->GetHighlightInfo()) info->Forget(this);
}

const TClassInfo& TNXDisplayCollectionItem::StaticClassInfo() {
  using T = TNXDisplayCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCollectionItem", TRBNamedCollectionItem::StaticClassInfo())
          .Property("Tag", &T::GetTag, &T::SetTag, 0)
          .Build();
  return info;
}

int TNXDisplayCollectionItem::GetTag() const {
  return Locked(*FLock, FTag);
}

// Once the display reports IsDestroying, every accessor below gets null and does nothing.
TNXDataDisplay* TNXDisplayCollectionItem::GetDisplay() const {
  return FDisplay && !FDisplay->IsDestroying() ? FDisplay : nullptr;
}

// The legend pen and brush come from the background bitmap's canvas; they are null without a
// display.
const TPen* TNXDisplayCollectionItem::GetLegendPen() const {
  TNXDataDisplay* display = GetDisplay();
  return display ? &display->GetBackgroundBitmap().Canvas().Pen() : nullptr;
}

const TBrush* TNXDisplayCollectionItem::GetLegendBrush() const {
  TNXDataDisplay* display = GetDisplay();
  return display ? &display->GetBackgroundBitmap().Canvas().Brush() : nullptr;
}

void TNXDisplayCollectionItem::NameChanged() {
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

TNXDisplayHighlighting* TNXDisplayCollectionItem::Highlighting() const {
  TNXDataDisplay* display = GetDisplay();
  return display ? display->GetHighlighting() : nullptr;
}

TNXHighlightInfo* TNXDisplayCollectionItem::HighlightInfo() const {
  TNXDataDisplay* display = GetDisplay();
  return display ? display->GetHighlightInfo() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TNXDisplaySelectableCollectionItem

TNXDisplaySelectableCollectionItem::TNXDisplaySelectableCollectionItem(TLockCollection& collection)
    : TNXDisplayCollectionItem(collection) {}

TNXDisplaySelectableCollectionItem::~TNXDisplaySelectableCollectionItem() {
  *FAlive = false;
}

const TClassInfo& TNXDisplaySelectableCollectionItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplaySelectableCollectionItem>("TNXDisplaySelectableCollectionItem",
                                                        TNXDisplayCollectionItem::StaticClassInfo())
          .Build();
  return info;
}

void TNXDisplaySelectableCollectionItem::MouseEnter() {
  Fire(FOnMouseEnter);
}

void TNXDisplaySelectableCollectionItem::MouseLeave() {
  Fire(FOnMouseLeave);
}

void TNXDisplaySelectableCollectionItem::MouseDown(TMouseButton button, TShiftState shift, int x,
                                                   int y) {
  // OnClick follows only a left press, and only when Fire for OnMouseDown returned true.
  if (!Fire(FOnMouseDown, button, shift, x, y)) return;
  if (button == TMouseButton::mbLeft) Fire(FOnClick);
}

void TNXDisplaySelectableCollectionItem::MouseUp(TMouseButton button, TShiftState shift, int x,
                                                 int y) {
  Fire(FOnMouseUp, button, shift, x, y);
}

// ---------------------------------------------------------------------------------------------
// TNXOptionalDisplayCollectionItem

const TClassInfo& TNXOptionalDisplayCollectionItem::StaticClassInfo() {
  using T = TNXOptionalDisplayCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXOptionalDisplayCollectionItem",
                       TNXDisplaySelectableCollectionItem::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisibleValue, true)
          .Build();
  return info;
}

bool TNXOptionalDisplayCollectionItem::GetVisible() const {
  return Locked(*FLock, FVisible);
}

// NameChanged is the callback, so a visibility change invalidates the display's refresh.
void TNXOptionalDisplayCollectionItem::SetVisible(bool value) {
  Setter(FVisible, value, [this] { NameChanged(); });
}

// ---------------------------------------------------------------------------------------------
// TNXOptionalAxesDisplayCollectionItem

TNXOptionalAxesDisplayCollectionItem::TNXOptionalAxesDisplayCollectionItem(
    TLockCollection& collection)
    : TNXOptionalDisplayCollectionItem(collection) {}

// Leaves both axes' associated-element lists and clears the fields before asking the display to
// recalculate.
TNXOptionalAxesDisplayCollectionItem::~TNXOptionalAxesDisplayCollectionItem() {
  if (FXAxis) FXAxis->RemoveAssociatedElement(this);
  if (FYAxis) FYAxis->RemoveAssociatedElement(this);
  FXAxis = FYAxis = nullptr;
  if (TNXDataDisplay* display = GetDisplay()) display->SetNeedsRecalc();
}

const TClassInfo& TNXOptionalAxesDisplayCollectionItem::StaticClassInfo() {
  using T = TNXOptionalAxesDisplayCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXOptionalAxesDisplayCollectionItem",
                       TNXOptionalDisplayCollectionItem::StaticClassInfo())
          .Property("AxisIndex_", &T::GetAxisIndexes, &T::SetAxisIndexes)
          .Stored(&T::IsAxisIndexesStored)
          .Build();
  return info;
}

// An explicitly bound axis wins. Otherwise the display's X axis is used, which is null when it is
// not a TNXDisplayAxis.
TNXDisplayAxis* TNXOptionalAxesDisplayCollectionItem::GetXAxis() const {
  if (FXAxis) return FXAxis;
  TNXDataDisplay* display = GetDisplay();
  return display ? dynamic_cast<TNXDisplayAxis*>(display->GetXAxis()) : nullptr;
}

TNXDisplayAxis* TNXOptionalAxesDisplayCollectionItem::GetYAxis() const {
  if (FYAxis) return FYAxis;
  TNXDataDisplay* display = GetDisplay();
  return display ? dynamic_cast<TNXDisplayAxis*>(display->GetYAxis()) : nullptr;
}

namespace {

// Rebinds one axis field: leave the old list, store, take the index, join, re-render.
template <class IndexOf>
void Rebind(INXOptionalAxesDisplayCollectionItem* item, TNXDisplayAxis*& field, int& index,
            TNXDisplayAxis* value, TNXDataDisplay* display, IndexOf indexOf) {
  // Binding the same axis again changes nothing and triggers no refresh. The old axis is left
  // before the field changes, and the new one is joined after. Without a display the stored index
  // becomes 0.
  if (field == value) return;
  if (field) field->RemoveAssociatedElement(item);
  field = value;
  index = display ? indexOf(*display, value) : 0;
  if (field) field->AddAssociatedElement(item);
  if (display) display->InvalidateRefresh();
}

}  // namespace

void TNXOptionalAxesDisplayCollectionItem::SetXAxis(TNXDisplayAxis* value) {
  TWriteSection section(*FLock);
  // When the lock refuses writing, the binding stays as it was.
  if (!section) return;
  Rebind(this, FXAxis, FXAxisIndex, value, GetDisplay(),
         [](TNXDataDisplay& d, TNXDisplayAxis* a) { return d.GetXAxisIndex(a); });
}

void TNXOptionalAxesDisplayCollectionItem::SetYAxis(TNXDisplayAxis* value) {
  TWriteSection section(*FLock);
  if (!section) return;
  Rebind(this, FYAxis, FYAxisIndex, value, GetDisplay(),
         [](TNXDataDisplay& d, TNXDisplayAxis* a) { return d.GetYAxisIndex(a); });
}

// A negative index, an unknown index, or an axis that is not a TNXDisplayAxis leaves the binding
// unchanged. SetXAxis opens its own write section inside this one.
void TNXOptionalAxesDisplayCollectionItem::SetXAxisIndex(int value) {
  TWriteSection section(*FLock);
  TNXDataDisplay* display = GetDisplay();
  INXZoomableAxis* axis = nullptr;
  if (value >= 0 && display && display->FindXAxis(value, axis) && axis)
    if (auto* found = dynamic_cast<TNXDisplayAxis*>(axis)) SetXAxis(found);
}

void TNXOptionalAxesDisplayCollectionItem::SetYAxisIndex(int value) {
  TWriteSection section(*FLock);
  TNXDataDisplay* display = GetDisplay();
  INXZoomableAxis* axis = nullptr;
  if (value >= 0 && display && display->FindYAxis(value, axis) && axis)
    if (auto* found = dynamic_cast<TNXDisplayAxis*>(axis)) SetYAxis(found);
}

// The Y index comes first, matching value[0] in SetAxisIndexes. A bound axis reports its live
// index in the display; otherwise the stored index is returned.
std::vector<int> TNXOptionalAxesDisplayCollectionItem::GetAxisIndexes() const {
  TReadSection section(*FLock);
  TNXDataDisplay* display = GetDisplay();
  // An index read from the form whose axis is not there (yet) is written back as it was read.
  const int y = FYAxis && display ? display->GetYAxisIndex(FYAxis) : FYAxisIndex;
  const int x = FXAxis && display ? display->GetXAxisIndex(FXAxis) : FXAxisIndex;
  return {y, x};
}

// AxisIndex_ is stored only when either index is nonzero, so the default pair 0, 0 is not written.
bool TNXOptionalAxesDisplayCollectionItem::IsAxisIndexesStored() const {
  const std::vector<int> indexes = GetAxisIndexes();
  return indexes[0] != 0 || indexes[1] != 0;
}

// value[0] is the Y index and value[1], if present, the X index. A single entry leaves the X
// binding alone. Each bind first unbinds. A known axis is then bound and its links populated. An
// unknown index is kept raw in the index field, overwriting what the unbind stored, for
// PopulateLink to resolve later.
void TNXOptionalAxesDisplayCollectionItem::SetAxisIndexes(std::vector<int> value) {
  if (value.empty() || value.size() > 2)
    throw Exception("AxisIndex_ holds the Y axis index and optionally the X axis index");
  TNXDataDisplay* display = GetDisplay();
  auto bind = [&](bool y, int index) {
    if (y)
      SetYAxis(nullptr);
    else
      SetXAxis(nullptr);
    INXZoomableAxis* found = nullptr;
    const bool known =
        display && (y ? display->FindYAxis(index, found) : display->FindXAxis(index, found));
    auto* axis = known ? dynamic_cast<TNXDisplayAxis*>(found) : nullptr;
    if (axis) {
      if (y)
        SetYAxis(axis);
      else
        SetXAxis(axis);
      axis->PopulateLinks();
    } else {
      TWriteSection section(*FLock);
      (y ? FYAxisIndex : FXAxisIndex) = index;
    }
  };
  bind(true, value[0]);
  if (value.size() > 1) bind(false, value[1]);
}

// Only the field holding axis is unbound, Y checked first. A null axis, or one bound to neither
// field, changes nothing.
void TNXOptionalAxesDisplayCollectionItem::RemoveAxis(TNXDisplayAxis* axis) {
  // Also when the lock refuses writing: the axis is going and must not stay referenced.
  TWriteSection section(*FLock);
  auto indexOfY = [](TNXDataDisplay& d, TNXDisplayAxis* a) { return d.GetYAxisIndex(a); };
  auto indexOfX = [](TNXDataDisplay& d, TNXDisplayAxis* a) { return d.GetXAxisIndex(a); };
  if (axis && axis == FYAxis)
    Rebind(this, FYAxis, FYAxisIndex, nullptr, GetDisplay(), indexOfY);
  else if (axis && axis == FXAxis)
    Rebind(this, FXAxis, FXAxisIndex, nullptr, GetDisplay(), indexOfX);
}

// The indexes are copied under a read section that ends before the setters, which open write
// sections of their own.
void TNXOptionalAxesDisplayCollectionItem::PopulateLink() {
  int y, x;
  {
    TReadSection section(*FLock);
    y = FYAxisIndex;
    x = FXAxisIndex;
  }
  SetYAxisIndex(y);
  SetXAxisIndex(x);
}

// The conversions take the scale mode and direction of the item's own axes, falling back to linear
// and forward without one. The rect, limits, factor and range come from the caller.
int TNXOptionalAxesDisplayCollectionItem::XValueToPixel(double value, bool vertical,
                                                        const TRect& rect, double min, double max,
                                                        double factor, double range) const {
  const TScale x = ScaleOf(GetXAxis());
  return NXXValueToPixel(value, x.Log, x.Reversed, vertical, rect, min, max, factor, range);
}

int TNXOptionalAxesDisplayCollectionItem::YValueToPixel(double value, bool vertical,
                                                        const TRect& rect, double min, double max,
                                                        double factor, double range) const {
  const TScale y = ScaleOf(GetYAxis());
  return NXYValueToPixel(value, y.Log, y.Reversed, vertical, rect, min, max, factor, range);
}

double TNXOptionalAxesDisplayCollectionItem::XPixelToValue(int pixel, bool vertical,
                                                           const TRect& rect, double min,
                                                           double max, double factor,
                                                           double range) const {
  const TScale x = ScaleOf(GetXAxis());
  return NXXPixelToValue(pixel, x.Log, x.Reversed, vertical, rect, min, max, factor, range);
}

double TNXOptionalAxesDisplayCollectionItem::YPixelToValue(int pixel, bool vertical,
                                                           const TRect& rect, double min,
                                                           double max, double factor,
                                                           double range) const {
  const TScale y = ScaleOf(GetYAxis());
  return NXYPixelToValue(pixel, y.Log, y.Reversed, vertical, rect, min, max, factor, range);
}

// ---------------------------------------------------------------------------------------------
// TNXOptionalAxesCursorDisplayCollectionItem

const TClassInfo& TNXOptionalAxesCursorDisplayCollectionItem::StaticClassInfo() {
  using T = TNXOptionalAxesCursorDisplayCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXOptionalAxesCursorDisplayCollectionItem",
                       TNXOptionalAxesDisplayCollectionItem::StaticClassInfo())
          .Property("MouseCursor", &T::GetMouseCursor, &T::SetMouseCursor, crDefault)
          .Build();
  return info;
}

// The mouse cursor is read under the lock, like the other getters.
TCursor TNXOptionalAxesCursorDisplayCollectionItem::GetMouseCursor() const {
  return Locked(*FLock, FMouseCursor);
}
