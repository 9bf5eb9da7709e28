/*
 * Implements the waterfall's overlay items. A cursor reads the row under its X and the bin course
 * under its Y from its owning waterfall and submits them on two source pins. A marker group
 * measures mouse distance to its markers and to the segments between them, and shifts relative
 * markers when rows scroll off. The group collection chooses least-used palette colours as pen and
 * brush defaults, recomputing them whenever an item changes. Pen and brush change hooks feed back
 * into the collection, so a guard flag keeps the defaults from being recomputed inside their own
 * updates.
 */
#include "NXWaterfallItems.h"

#include <algorithm>

#include "NXDataDisplayHelpers.h"
#include "NXWaterfall.h"

// ---------------------------------------------------------------------------------------------
// Cursors

const TClassInfo& TNXBasicWaterfallCursor::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXBasicWaterfallCursor>(
                                     "TNXBasicWaterfallCursor", TNXDisplayCursor::StaticClassInfo())
                                     .Build();
  return info;
}

namespace {

// Null when the collection's owner is not a TLockComponent; the pins then get no owner component.
TLockComponent* OwnerComponentOf(TLockCollection& collection) {
  return dynamic_cast<TLockComponent*>(collection.GetOwner());
}

// Operations sent back by a sink are not taken.
bool IgnoreSinkOperation(TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
  // Returning false declines every operation a linked sink sends back.
  return false;
}

// A new link starts before any buffer arrives.
void StartNewLink(TFJPin& pin) {
  // The cast holds because this callback is passed only to the two TNXFJRealSourcePin members
  // built below.
  static_cast<TNXFJRealSourcePin&>(pin).Notify(std::make_shared<TFJStartRateOperation>(1.0));
}

}  // namespace

// Both pins share the cursor's lock, so pin state and cursor state are guarded together.
TNXWaterfallCursor::TNXWaterfallCursor(TLockCollection& collection)
    : TNXBasicWaterfallCursor(collection),
      FXOutputPin(OwnerComponentOf(collection), GetSharedLock(), nullptr, IgnoreSinkOperation,
                  StartNewLink),
      FYOutputPin(OwnerComponentOf(collection), GetSharedLock(), nullptr, IgnoreSinkOperation,
                  StartNewLink) {}

TNXWaterfallCursor::~TNXWaterfallCursor() {
  // A sink's thread may still send upstream through the pins: they are unlinked while whole.
  RBUnlinkPins({{}, {&FXOutputPin, &FYOutputPin}});
}

const TClassInfo& TNXWaterfallCursor::StaticClassInfo() {
  using T = TNXWaterfallCursor;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallCursor", TNXBasicWaterfallCursor::StaticClassInfo())
          .Object("XOutputPin", &T::GetXOutputPin)
          .Object("YOutputPin", &T::GetYOutputPin)
          .Build();
  return info;
}

// Null when the owning collection does not belong to a TNXBasicWaterfall, which makes
// UpdateOutputs do nothing.
TNXBasicWaterfall* TNXWaterfallCursor::Waterfall() const {
  return dynamic_cast<TNXBasicWaterfall*>(GetCollection().GetOwner());
}

void TNXWaterfallCursor::UpdateOutputs() {
  TNXBasicWaterfall* waterfall = Waterfall();
  if (!waterfall) return;
  const double x = GetPosition()->GetX();
  const double y = GetPosition()->GetY();
  // Both buffers are taken before anything is sent: the sinks run outside the row section.
  INXRealBufferRef row = waterfall->GetBufferAtX(x);
  // A null row becomes an empty buffer, so the X pin still sends something when the cursor lies
  // outside the rows.
  if (!row) row = TNXRealBuffer::CreateData(nullptr, 0);
  const INXRealBufferRef column = waterfall->GetBufferAtY(y);
  // X is sent before Y; each SubmitBuffer runs its sinks before returning.
  FXOutputPin.SubmitBuffer(row);
  FYOutputPin.SubmitBuffer(column);
}

// ---------------------------------------------------------------------------------------------
// Marker groups

const TEnumInfo& EnumInfo(TNXWaterfallMarkerMode) {
  // The names must stay in the enum's declaration order, because position maps name to value.
  static const TEnumInfo info("TNXWaterfallMarkerMode", {"mmRelative", "mmAbsolute"});
  return info;
}

TNXWaterfallMarkerGroupLine::TNXWaterfallMarkerGroupLine(std::shared_ptr<IChangeNotifyLock> lock,
                                                         TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TNXWaterfallMarkerGroupLine::StaticClassInfo() {
  using T = TNXWaterfallMarkerGroupLine;
  // Each default listed here matches the field initializer in the class, so a property at its
  // default is not stored.
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallMarkerGroupLine", TLockPersistent::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, false)
          .Property("UsePointsColor", &T::GetUsePointsColor, &T::SetUsePointsColor, true)
          .Property("Color", &T::GetColor, &T::SetColor, TColor(0x0000FF))
          .Property("Width", &T::GetWidth, &T::SetWidth, 1)
          .Build();
  return info;
}

bool TNXWaterfallMarkerGroupLine::GetVisible() const {
  return Locked(*FLock, FVisible);
}

bool TNXWaterfallMarkerGroupLine::GetUsePointsColor() const {
  return Locked(*FLock, FUsePointsColor);
}

TColor TNXWaterfallMarkerGroupLine::GetColor() const {
  return Locked(*FLock, FColor);
}

int TNXWaterfallMarkerGroupLine::GetWidth() const {
  return Locked(*FLock, FWidth);
}

void TNXWaterfallMarkerGroupLine::SetWidth(int value) {
  // Out-of-range widths are clamped rather than rejected: 0 becomes 1 and 5000 becomes 2000.
  Setter(FWidth, std::clamp(value, 1, kMaxWidth));
}

TNXWaterfallMarkerGroup::TNXWaterfallMarkerGroup(TLockCollection& collection)
    : TNXDisplayMarkerGroup(collection), FMarkers(*this), FLine(FLock, [this] {
        // Without a display there is nothing to repaint and the change is dropped silently.
        if (TNXDataDisplay* display = GetDisplay()) display->InvalidateControl();
      }) {
  // A colour change also tells the collection, which keeps the colour defaults in step.
  auto refreshPen = GetPen()->OnChange;
  // The previous handler still runs first, then ItemChanged leads to the collection's Update and
  // its colour-default pass.
  GetPen()->OnChange = [this, refreshPen] {
    if (refreshPen) refreshPen();
    GetCollection().ItemChanged(*this);
  };
  auto refreshBrush = GetBrush()->OnChange;
  GetBrush()->OnChange = [this, refreshBrush] {
    if (refreshBrush) refreshBrush();
    GetCollection().ItemChanged(*this);
  };
}

const TClassInfo& TNXWaterfallMarkerGroup::StaticClassInfo() {
  using T = TNXWaterfallMarkerGroup;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallMarkerGroup", TNXDisplayMarkerGroup::StaticClassInfo())
          .Collection("Markers", &T::GetMarkers)
          .Object("Line", &T::GetLine)
          .Property("Mode", &T::GetMode, &T::SetMode, TNXWaterfallMarkerMode::mmRelative)
          .Build();
  return info;
}

TNXWaterfallMarkerMode TNXWaterfallMarkerGroup::GetMode() const {
  return Locked(*FLock, FMode);
}

double TNXWaterfallMarkerGroup::HitTest(int x, int y, TNXDisplayMarker*& selected) {
  if (!GetVisible()) return kFar;
  TNXDataDisplay* display = GetDisplay();
  const bool vertical = display && display->GetIsVertical();
  // Only the segment distance uses this point, swapped on a vertical display; each marker's own
  // HitTest gets x and y as passed.
  const TPoint p = vertical ? TPoint{y, x} : TPoint{x, y};
  double result = kFar;
  // A marker hit returns 0 at once, so later markers and segments are never measured and the first
  // hit wins.
  for (int i = 0; i < FMarkers.Count(); ++i) {
    TNXDisplayMarker& marker = FMarkers.GetItem(i);
    if (marker.HitTest(x, y)) {
      selected = &marker;
      return 0;
    }
    // The segment from marker i-1 to marker i is measured at step i, so marker 0 has nothing to
    // join yet.
    if (i == 0) continue;
    const TPoint a = FMarkers.GetItem(i - 1).GetDrawPoint();
    const TPoint b = marker.GetDrawPoint();
    // A marker not drawn yet has no place on the line.
    if (a.X == TNXBasicDisplayMarker::kNotDrawn || b.X == TNXBasicDisplayMarker::kNotDrawn)
      continue;
    double t;
    TPoint nearest;
    // For example, segment distances of 12 and 4 give 4; with fewer than two drawn markers the
    // result stays kFar.
    result = std::min(result, PointToSegmentDistance(p, a, b, t, nearest));
  }
  return result;
}

void TNXWaterfallMarkerGroup::ScrollMarkers(int rows) {
  if (GetMode() == TNXWaterfallMarkerMode::mmAbsolute) return;
  // The loop walks backwards so that Delete(i) shifts only indices already visited.
  for (int i = FMarkers.Count() - 1; i >= 0; --i) {
    TNXDisplayMarkerPosition& position = *FMarkers.GetItem(i).GetPosition();
    // With rows = 3, a marker at X 5 moves to 2 and one at X 2 would reach -1 and is deleted; a
    // marker landing exactly on 0 stays.
    const double x = position.GetX() - rows;
    if (x < 0)
      FMarkers.Delete(i);
    else
      position.SetX(x);
  }
}

// ---------------------------------------------------------------------------------------------
// The group collection

TNXWaterfallMarkerGroups::TNXWaterfallMarkerGroups(TNXBasicWaterfall& waterfall,
                                                   std::shared_ptr<IChangeNotifyLock> lock)
    : TTypedCollection<TNXWaterfallMarkerGroup>(&waterfall, std::move(lock)),
      FWaterfall(waterfall) {}

const TClassInfo& TNXWaterfallMarkerGroups::StaticClassInfo() {
  using T = TNXWaterfallMarkerGroups;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallMarkerGroups", TLockCollection::StaticClassInfo())
          .Event("OnClick", &T::SetOnClick)
          .Build();
  return info;
}

const std::vector<TColor>& TNXWaterfallMarkerGroups::Palette() {
  // The order decides ties in LeastUsed, because the earliest entry with the smallest count wins.
  static const std::vector<TColor> palette = {0xFFFFFF, 0xC0C0C0, 0x00FF00, 0xFF0000, 0x00FFFF,
                                              0xFFFF00, 0xF0FBFF, 0x008080, 0x800080, 0xFF00FF,
                                              0xFFFF00, 0x808000, 0x800000, 0x0000FF};
  return palette;
}

void TNXWaterfallMarkerGroups::SetOnClick(TNXDisplayMarkerClickEvent value) {
  // The handler is swapped under the collection's write lock, so readers holding the lock never
  // see a half-assigned function.
  TWriteSection section(*FLock);
  FOnClick = std::move(value);
}

void TNXWaterfallMarkerGroups::ClearAllMarkers() {
  TWriteSection section(*FLock);
  for (int i = 0; i < Count(); ++i) GetItem(i).GetMarkers()->Clear();
}

void TNXWaterfallMarkerGroups::ScrollMarkers(int rows) {
  // Each group ignores the call itself when its mode is absolute.
  for (int i = 0; i < Count(); ++i) GetItem(i).ScrollMarkers(rows);
}

bool TNXWaterfallMarkerGroups::HasMouseInteraction() const {
  // A collection-wide click handler alone is enough to make presses search for markers.
  if (FOnClick) return true;
  for (int i = 0; i < Count(); ++i) {
    const TNXWaterfallMarkerGroup& group = GetItem(i);
    if (group.GetCanDrag() || group.HasMouseHandlers()) return true;
  }
  return false;
}

int TNXWaterfallMarkerGroups::GetCountChannelsOfColor(TColor color) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i).GetPen()->GetColor() == color) ++count;
  return count;
}

namespace {
// Red first; a palette colour wins with a strictly smaller count.
TColor LeastUsed(const std::vector<TColor>& used) {
  // The starting count is above any reachable count, so with a non-empty palette the first entry
  // with the fewest uses always replaces the red default.
  int best = 22000;
  TColor result = TColor(0xFF);
  for (TColor color : TNXWaterfallMarkerGroups::Palette()) {
    // For example, if two groups use the first palette entry and none use the second, the counts
    // are 2 then 0 and the second entry is chosen.
    const int count = int(std::count(used.begin(), used.end(), color));
    if (count < best) {
      best = count;
      result = color;
    }
  }
  return result;
}
}  // namespace

TColor TNXWaterfallMarkerGroups::GetLeastUsedColor() const {
  std::vector<TColor> used;
  for (int i = 0; i < Count(); ++i) used.push_back(GetItem(i).GetPen()->GetColor());
  return LeastUsed(used);
}

TColor TNXWaterfallMarkerGroups::GetReadingColor(int index) const {
  std::vector<TColor> used;
  // Only groups before `index` count, so a group's reading colour never depends on groups added
  // after it.
  for (int i = 0; i < index; ++i) used.push_back(GetItem(i).GetPen()->GetColor());
  used.push_back(TColor(0xFF));  // the new group's own pen, still red when the choice is made
  return LeastUsed(used);
}

void TNXWaterfallMarkerGroups::UpdateColorDefaults() {
  // Setting pen and brush colours fires their OnChange, which calls ItemChanged and Update and
  // would re-enter this pass; the flag stops that.
  if (FUpdatingDefaults) return;
  FUpdatingDefaults = true;
  for (int i = 0; i < Count(); ++i) {
    TNXWaterfallMarkerGroup& group = GetItem(i);
    const TColor reading = GetReadingColor(i);
    TNXDisplayPen& pen = *group.GetPen();
    if (pen.GetColorDefault() != reading) {
      // The colour is read before the default moves and written back afterwards, so the visible
      // colour stays while only its default changes.
      const TColor color = pen.GetColor();
      pen.SetColorDefault(reading);
      pen.SetColor(color);
    }
    TNXDisplayBrush& brush = *group.GetBrush();
    const TColor brushColor = brush.GetColor();
    // The brush is always reset, even when its default already matches, unlike the pen.
    brush.SetColorDefault(reading);
    brush.SetColor(brushColor);
  }
  FUpdatingDefaults = false;
}

void TNXWaterfallMarkerGroups::ItemAdded(TLockCollectionItem& item) {
  TTypedCollection<TNXWaterfallMarkerGroup>::ItemAdded(item);
  auto& group = static_cast<TNXWaterfallMarkerGroup&>(item);
  const TColor color = GetLeastUsedColor();
  // The flag keeps the colour hooks installed in the group's constructor from running
  // UpdateColorDefaults on a half-set group.
  FUpdatingDefaults = true;
  group.GetPen()->SetColorDefault(color);
  group.GetPen()->SetColor(color);
  group.GetBrush()->SetColorDefault(color);
  group.GetBrush()->SetColor(color);
  FUpdatingDefaults = false;
  // During destruction the waterfall is not asked to recalculate.
  if (!FWaterfall.IsDestroying()) FWaterfall.InvalidateRecalc();
}

void TNXWaterfallMarkerGroups::Update(TLockCollectionItem* item) {
  TTypedCollection<TNXWaterfallMarkerGroup>::Update(item);
  // Any item change can move the reading colours of later groups, so every group's defaults are
  // recomputed here.
  UpdateColorDefaults();
  if (!FWaterfall.IsDestroying()) FWaterfall.InvalidateRecalc();
}
