/*
 * Implements a data display widget together with its zoom history, its title and trail settings,
 * and the view bases it lays out. Published properties are read and written under the shared FLock
 * through Locked and Setter. Changes that only affect looks call InvalidateRefresh, while changes
 * of size or alignment call InvalidateRecalc. A timer calls RefreshView, which takes in queued
 * data and marks the cached picture for repaint. PaintDisplay renders views into FBkgBitmap only
 * when FRefreshImage is set or the widget size changed, and otherwise copies the cached picture.
 * Keyboard, mouse and wheel events are converted and passed to handlers, components and the zoom
 * code, which records undo and redo snapshots.
 */
#include "NXDataDisplay.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "ErrorHook.h"
#include "NXDataDisplayItems.h"

namespace {

// Runs a step of a Qt event handler, which no exception may leave.
template <class F>
void Guarded(const char* place, F call) {
  try {
    call();
  } catch (...) {
    // The exception is reported under the given place name and then swallowed, so the Qt handler
    // returns normally and the steps that follow still run.
    ReportDroppedException(place);
  }
}

// Only Shift, Alt and Control are carried over; any other Qt modifier is left out of the shift
// state.
TShiftState ShiftOf(Qt::KeyboardModifiers keys) {
  TShiftState shift;
  if (keys & Qt::ShiftModifier) shift.Include(TShiftStateItem::ssShift);
  if (keys & Qt::AltModifier) shift.Include(TShiftStateItem::ssAlt);
  if (keys & Qt::ControlModifier) shift.Include(TShiftStateItem::ssCtrl);
  return shift;
}

// A layout edge, computed wide and kept inside the plot, so huge stored sizes cannot wrap.
int PlotEdge(std::int64_t value, int plotExtent) {
  // Example: a value of 70000 with a plot extent of 500 gives 500, a value of -3 gives 0, and a
  // negative extent makes the upper bound 0.
  return int(std::clamp<std::int64_t>(value, 0, std::max(0, plotExtent)));
}

// Mouse dispatch uses this to split components into two passes: tool bars first, then everything
// else.
bool IsToolBar(const TNXDisplayComponent* component) {
  return dynamic_cast<const TNXBasicDisplayToolBar*>(component) != nullptr;
}

// TRect holds right and bottom edges while QRect takes a width and a height, so Width() and
// Height() convert between them.
QRect ToQRect(const TRect& rect) {
  return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

// One notch of a standard wheel in Qt's angleDelta units; wheelEvent turns each full 120 into one
// wheel step.
constexpr int kWheelDelta = 120;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zoom history

void TNXAxisZoomList::Add(INXZoomableAxis& axis) {
  // Records the axis with its current zoom range and zoomed flag, so the snapshot can later put
  // the axis back as it is now.
  FItems.push_back({&axis, axis.GetZoomMin(), axis.GetZoomMax(), axis.GetZoomed()});
}

bool TNXAxisZoomList::IsEqual(const INXAxisZoomList& other) const {
  // Matching is by axis pointer and ignores order. Axes that are not zoomed compare equal whatever
  // their stored range, because only the zoomed flag decides whether Min and Max matter.
  if (Count() != other.Count()) return false;
  for (const TNXAxisZoomListItem& mine : FItems) {
    const TNXAxisZoomListItem* theirs = nullptr;
    for (int i = 0; i < other.Count() && !theirs; ++i)
      if (other.Get(i).Axis == mine.Axis) theirs = &other.Get(i);
    if (!theirs || mine.Zoomed != theirs->Zoomed) return false;
    // Exact comparison; a NaN never equals.
    if (mine.Zoomed && !(mine.Min == theirs->Min && mine.Max == theirs->Max)) return false;
  }
  return true;
}

void TNXDisplayZoomList::Add(std::shared_ptr<INXAxisZoomList> list) {
  // A null list is ignored. A list equal to the newest entry is also skipped, so repeating the
  // same zoom state does not add undo steps.
  if (!list) return;
  if (!FList.empty() && FList.back()->IsEqual(*list)) return;
  FList.push_back(std::move(list));
  // Once the stack grows past kMaxCount, the oldest entry at the front is dropped, so only the
  // newest kMaxCount states can be reached.
  if (int(FList.size()) > kMaxCount) FList.erase(FList.begin());
}

// Pops the newest snapshot. On an empty stack it returns false and sets list to null.
bool TNXDisplayZoomList::Get(std::shared_ptr<INXAxisZoomList>& list) {
  if (FList.empty()) {
    list = nullptr;
    return false;
  }
  list = std::move(FList.back());
  FList.pop_back();
  return true;
}

// ---------------------------------------------------------------------------------------------
// View bases

TNXCustomColorDisplayView::TNXCustomColorDisplayView(TNXBasicDataDisplay& display,
                                                     std::shared_ptr<IChangeNotifyLock> lock,
                                                     TChangeProc onChange)
    : TNXDisplayView(display, lock, std::move(onChange)),
      FBackground(lock, [this] { GetDisplay().InvalidateRefresh(); }) {}

const TClassInfo& TNXCustomColorDisplayView::StaticClassInfo() {
  using T = TNXCustomColorDisplayView;
  // Built once on first call and chained to the parent's class info. It publishes Background as a
  // sub-object.
  static const TClassInfo info =
      TClassBuilder<T>("TNXCustomColorDisplayView", TNXDisplayView::StaticClassInfo())
          .Object("Background", &T::GetBackground)
          .Build();
  return info;
}

// A ViewSize change calls InvalidateRecalc because it moves the band edges, while the inherited
// Background only calls InvalidateRefresh.
TNXCustomSizeDisplayView::TNXCustomSizeDisplayView(TNXBasicDataDisplay& display,
                                                   std::shared_ptr<IChangeNotifyLock> lock,
                                                   TChangeProc onChange)
    : TNXCustomColorDisplayView(display, lock, std::move(onChange)),
      FViewSize(lock, [this] { GetDisplay().InvalidateRecalc(); }) {}

const TClassInfo& TNXCustomSizeDisplayView::StaticClassInfo() {
  using T = TNXCustomSizeDisplayView;
  // Align defaults to vaTop. IsAlignStored decides whether it is written, and SetAlignDefault can
  // move that default.
  static const TClassInfo info =
      TClassBuilder<T>("TNXCustomSizeDisplayView", TNXCustomColorDisplayView::StaticClassInfo())
          .Object("ViewSize", &T::GetViewSize)
          .Property("Align", &T::GetAlign, &T::SetAlign, TNXViewAlign::vaTop)
          .Stored(&T::IsAlignStored)
          .Build();
  return info;
}

TNXViewAlign TNXCustomSizeDisplayView::GetAlign() const {
  return Locked(*FLock, FAlign);
}

void TNXCustomSizeDisplayView::SetIntAlign(TNXViewAlign value) {
  // Setter runs the callback only on an actual change. The callback calls InvalidateRecalc,
  // because alignment picks which side the view's band is cut from.
  Setter(FAlign, value, [this] { GetDisplay().InvalidateRecalc(); });
}

// Sets both the current value and its default under one write section, without any change
// notification.
void TNXCustomSizeDisplayView::SetAlignDefault(TNXViewAlign value) {
  TWriteSection section(*FLock);
  FAlign = value;
  FAlignDefault = value;
}

const TClassInfo& TNXOptionalView::StaticClassInfo() {
  using T = TNXOptionalView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXOptionalView", TNXCustomSizeDisplayView::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Build();
  return info;
}

bool TNXOptionalView::GetVisible() const {
  return Locked(*FLock, FVisible);
}

void TNXOptionalView::SetVisible(bool value) {
  // Showing or hiding an optional view changes the space the other views get, so the owner is
  // recalculated.
  Setter(FVisible, value, [this] { RecalcOwner(); });
}

bool TNXOptionalView::IsVisible() const {
  // The view counts as visible only when its own Visible flag and the base class's visibility are
  // both true.
  return GetVisible() && TNXCustomSizeDisplayView::IsVisible();
}

// ---------------------------------------------------------------------------------------------
// Titles

TNXBasicDisplayTitle::TNXBasicDisplayTitle(TNXBasicDataDisplay& display,
                                           std::shared_ptr<IChangeNotifyLock> lock,
                                           TChangeProc onChange)
    : TNXOptionalView(display, std::move(lock), std::move(onChange)) {
  // Titles default to a top band with white bold 16-point Arial text. A font change recalculates
  // the owner because the auto size depends on the text height.
  SetAlignDefault(TNXViewAlign::vaTop);
  FFont.SetColorDefault(clWhite);
  FFont.SetFamilyDefault("Arial");
  FFont.SetSizeDefault(16);
  FFont.SetStyleDefault({TFontStyle::fsBold});
  FFont.OnChange = [this] { RecalcOwner(); };
}

const TClassInfo& TNXBasicDisplayTitle::StaticClassInfo() {
  using T = TNXBasicDisplayTitle;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDisplayTitle", TNXOptionalView::StaticClassInfo())
          .Property("Text", &T::GetText, &T::SetText, std::string())
          .Stored(&T::IsTextStored)
          .Object("Font", &T::GetFont)
          .Build();
  return info;
}

std::string TNXBasicDisplayTitle::GetText() const {
  return Locked(*FLock, FText);
}

void TNXBasicDisplayTitle::SetText(std::string value) {
  Setter(FText, std::move(value), [this] { RecalcOwner(); });
}

void TNXBasicDisplayTitle::SetTextDefault(std::string value) {
  TWriteSection section(*FLock);
  FText = value;
  FTextDefault = std::move(value);
}

TSize TNXBasicDisplayTitle::GetDefaultSize() {
  int thickness;
  // In auto size, the band thickness is the height of "Xg" plus 16 pixels; for example, a text
  // height of 19 gives 35. Otherwise the stored size is used, capped at INT_MAX so that huge
  // values do not turn negative.
  if (GetViewSize()->GetAutoSize()) {
    TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
    canvas.SetFromDisplayFont(FFont);
    thickness = canvas.TextHeight("Xg") + 16;
  } else {
    thickness = int(std::min<std::uint32_t>(GetViewSize()->GetSize(), INT_MAX));
  }
  const TNXViewAlign align = GetAlign();
  // For side bands only the width counts and for top or bottom bands only the height; -1 marks the
  // direction RecalcLayout does not read.
  if (align == TNXViewAlign::vaLeft || align == TNXViewAlign::vaRight) return {thickness, -1};
  return {-1, thickness};
}

void TNXBasicDisplayTitle::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas, bool /*vertical*/,
                                bool /*printing*/) {
  const TRect band = GetDrawRect();
  // With UseControlColor the band is not filled, so the display background drawn earlier shows
  // through.
  if (GetBackground()->GetUseControlColor()) {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  } else {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(GetBackground()->GetColor());
    canvas.FillRect(band);
  }
  canvas.SetFromDisplayFont(FFont);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  const std::string text = GetText();
  const int w = canvas.TextWidth(text);
  const int plotWidth = GetDisplay().GetPlotWidth();
  const int plotHeight = GetDisplay().GetPlotHeight();
  // Text is centred on the whole plot, not on the band. Example: with w = 101 and plot height 400,
  // the left title starts at y 251 and the right title at y 150. The two starts are mirrored about
  // the middle at 200 for the two rotations, and each spans 101 pixels.
  switch (GetAlign()) {
    case TNXViewAlign::vaLeft:
      canvas.SetFontAngle(90);
      canvas.TextOut(band.Left + 4, plotHeight / 2 + w - w / 2, text);
      break;
    case TNXViewAlign::vaRight:
      canvas.SetFontAngle(270);
      canvas.TextOut(band.Right - 4, plotHeight / 2 - w / 2, text);
      break;
    default:
      canvas.TextOut(plotWidth / 2 - w / 2, band.Top + 4, text);
      break;
  }
  // The angle is reset so that later drawing on the shared canvas is not rotated.
  canvas.SetFontAngle(0);
}

TNXDisplayTitleCollectionItem::TNXDisplayTitleCollectionItem(TLockCollection& collection)
    : TLockCollectionItem(collection) {
  // The collection is always a TNXDisplayTitleCollection, and its main title is the way to reach
  // the display. The new title shares the item's lock and reports changes through Changed.
  auto& titles = static_cast<TNXDisplayTitleCollection&>(collection);
  TNXDisplayTitle& main = titles.GetTitle();
  TNXBasicDataDisplay& display = main.GetDisplay();
  FTitle = std::make_unique<TNXBasicDisplayTitle>(display, FLock, [this] { Changed(); });
  // The item is not in the collection yet: the last item is the previous one.
  TNXDisplayView* previous =
      titles.Count() > 0
          ? static_cast<TNXDisplayView*>(titles.GetItem(titles.Count() - 1).GetTitle())
          : &main;
  // Removing first keeps the title in the view list only once. AddAfter then places it right after
  // the previous additional title, or after the main title, so views follow the order main, first,
  // second and so on.
  display.Views().Remove(FTitle.get());
  display.Views().AddAfter(previous, FTitle.get());
  display.InvalidateRecalc();
}

TNXDisplayTitleCollectionItem::~TNXDisplayTitleCollectionItem() {
  // The display is fetched before the title is freed, because FTitle is the only way to reach it.
  // The recalculation then removes the title's band from the layout.
  TNXBasicDataDisplay& display = FTitle->GetDisplay();
  FTitle.reset();
  display.InvalidateRecalc();
}

const TClassInfo& TNXDisplayTitleCollectionItem::StaticClassInfo() {
  using T = TNXDisplayTitleCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayTitleCollectionItem", TLockCollectionItem::StaticClassInfo())
          .Object("Title", &T::GetTitle)
          .Build();
  return info;
}

TNXDisplayTitleCollection::TNXDisplayTitleCollection(TNXDisplayTitle& owner,
                                                     std::shared_ptr<IChangeNotifyLock> lock)
    : TTypedCollection<TNXDisplayTitleCollectionItem>(&owner, std::move(lock)), FTitle(owner) {}

const TClassInfo& TNXDisplayTitleCollection::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayTitleCollection>("TNXDisplayTitleCollection",
                                               TLockCollection::StaticClassInfo())
          .Build();
  return info;
}

TNXDisplayTitle::TNXDisplayTitle(TNXBasicDataDisplay& display,
                                 std::shared_ptr<IChangeNotifyLock> lock)
    : TNXBasicDisplayTitle(display, lock), FAdditionalTitles(*this, lock) {}

const TClassInfo& TNXDisplayTitle::StaticClassInfo() {
  using T = TNXDisplayTitle;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayTitle", TNXBasicDisplayTitle::StaticClassInfo())
          .Collection("AdditionalTitles", &T::GetAdditionalTitles)
          .Build();
  return info;
}

// ---------------------------------------------------------------------------------------------
// Trails

TNXDisplayTrails::TNXDisplayTrails(TNXBasicDataDisplay& display,
                                   std::shared_ptr<IChangeNotifyLock> lock)
    : TLockPersistent(std::move(lock), {}), FDisplay(display) {
  // Trails default to white 8-point Arial, and any font change repaints the display.
  FFont.SetColorDefault(clWhite);
  FFont.SetFamilyDefault("Arial");
  FFont.SetSizeDefault(8);
  FFont.OnChange = [this] { FDisplay.InvalidateRefresh(); };
}

const TClassInfo& TNXDisplayTrails::StaticClassInfo() {
  using T = TNXDisplayTrails;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayTrails", TLockPersistent::StaticClassInfo())
          .Property("Color", &T::GetColor, &T::SetColor, clWhite)
          .Property("Width", &T::GetWidth, &T::SetWidth, std::uint32_t(1))
          .Object("Font", &T::GetFont)
          .Build();
  return info;
}

TColor TNXDisplayTrails::GetColor() const {
  return Locked(*FLock, FColor);
}

void TNXDisplayTrails::SetColor(TColor value) {
  Setter(FColor, value, [this] { FDisplay.InvalidateRefresh(); });
}

std::uint32_t TNXDisplayTrails::GetWidth() const {
  return Locked(*FLock, FWidth);
}

void TNXDisplayTrails::SetWidth(std::uint32_t value) {
  // Widths are clamped to 1 through kMaxWidth, so 0 is stored as 1.
  Setter(FWidth, std::clamp<std::uint32_t>(value, 1, kMaxWidth));
}

// ---------------------------------------------------------------------------------------------
// TNXDataDisplay: construction, properties

TNXDataDisplay::TNXDataDisplay(TLockComponent* owner) : TNXBasicDataDisplay(owner) {
  // Every paint copies the whole cached picture: nothing to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The timer starts with the interval already held in FRefreshInterval. Each tick runs
  // RefreshView inside a guard, because no exception may leave a Qt slot.
  FRefreshTimer.setInterval(int(FRefreshInterval));
  QObject::connect(&FRefreshTimer, &QTimer::timeout, this,
                   [this] { Guarded("TNXDataDisplay::RefreshView", [this] { RefreshView(); }); });
  FRefreshTimer.start();
  // The 10 by 10 size is a placeholder. The first paint resizes the bitmap to the widget and
  // recreates the canvas wrapper.
  FBkgBitmap.SetPixelFormat(TPixelFormat::pf32bit);
  FBkgBitmap.SetSize(10, 10);
  FBitmapCanvas = std::make_unique<TRBCanvasImpl>(FBkgBitmap.Canvas());
}

TNXDataDisplay::~TNXDataDisplay() {
  // Stopping the timer first keeps ticks from reaching RefreshView during teardown. FDestroying
  // set under the stop section also makes any later call return early.
  FRefreshTimer.stop();
  {
    TStopSection stop(*FLock);
    FDestroying = true;
    // Elements belong to their owners: the list lets go of them without freeing them.
    FElements.Clear(false);
  }
  // The canvas wraps the bitmap's own canvas, so it is released here, before the members,
  // including the bitmap, are destroyed.
  FBitmapCanvas.reset();
}

const TClassInfo& TNXDataDisplay::StaticClassInfo() {
  using T = TNXDataDisplay;
  // RefreshInterval defaults to 100, which the timer uses as milliseconds. Events are published
  // through setters that store them under the lock.
  static const TClassInfo info =
      TClassBuilder<T>("TNXDataDisplay", TNXBasicDataDisplay::StaticClassInfo())
          .Object("Title", &T::GetTitle)
          .Object("ToolBar", &T::GetMainToolBar)
          .Property("Cursor", &T::GetCursor, &T::SetCursor, crDefault)
          .Object("Trails", &T::GetTrails)
          .Object("Elements", &T::GetElements)
          .Property("RefreshInterval", &T::GetRefreshInterval, &T::SetRefreshInterval,
                    std::uint32_t(100))
          .Property("ShowFocus", &T::GetShowFocus, &T::SetShowFocus, true)
          .Property("TabStop", &T::GetTabStop, &T::SetTabStop, true)
          .Event("OnZoomChanged", &T::SetOnZoomChanged)
          .Event("OnDataToolTip", &T::SetOnDataToolTip)
          .Event("OnPaint", &T::SetOnPaint)
          .Event("OnKeyDown", &T::SetOnKeyDown)
          .Event("OnKeyPress", &T::SetOnKeyPress)
          .Event("OnKeyUp", &T::SetOnKeyUp)
          .Event("OnContextPopup", &T::SetOnContextPopup)
          .Event("OnDragDrop", &T::SetOnDragDrop)
          .Event("OnDragOver", &T::SetOnDragOver)
          .Event("OnStartDrag", &T::SetOnStartDrag)
          .Event("OnEndDrag", &T::SetOnEndDrag)
          .Build();
  return info;
}

TCursor TNXDataDisplay::GetCursor() const {
  return Locked(*FLock, FCursor);
}

void TNXDataDisplay::SetCursor(TCursor value) {
  TWriteSection section(*FLock);
  // When the write section is not granted, neither the widget cursor nor the stored value changes.
  if (!section) return;
  SetControlCursor(value);
  FCursor = value;
}

std::uint32_t TNXDataDisplay::GetRefreshInterval() const {
  return Locked(*FLock, FRefreshInterval);
}

void TNXDataDisplay::SetRefreshInterval(std::uint32_t value) {
  // An interval of 0 becomes 1. The timer takes an int, so a value such as 3000000000 is applied
  // as INT_MAX while the full value stays stored.
  value = std::max<std::uint32_t>(value, 1);
  Setter(FRefreshInterval, value, [this, value] {
    FRefreshTimer.setInterval(int(std::min<std::uint32_t>(value, INT_MAX)));
  });
}

bool TNXDataDisplay::GetShowFocus() const {
  return Locked(*FLock, FShowFocus);
}

void TNXDataDisplay::SetShowFocus(bool value) {
  Setter(FShowFocus, value, [this] { InvalidateControl(); });
}

void TNXDataDisplay::SetTabStop(bool value) {
  // With StrongFocus the display takes focus by tab and by click; with NoFocus it takes none.
  setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus);
}

template <class F>
void TNXDataDisplay::SetEvent(F& field, F value) {
  {
    // The handler is replaced only when the section is granted. Changed runs after the section is
    // released, and only in that case.
    TWriteSection section(*FLock);
    if (!section) return;
    field = std::move(value);
  }
  Changed();
}

void TNXDataDisplay::SetOnZoomChanged(TNXZoomChangedEvent value) {
  SetEvent(FOnZoomChanged, std::move(value));
}

void TNXDataDisplay::SetOnDataToolTip(TNXDataToolTipEvent value) {
  SetEvent(FOnDataToolTip, std::move(value));
}

void TNXDataDisplay::SetOnPaint(TNotifyEvent value) {
  SetEvent(FOnPaint, std::move(value));
}

void TNXDataDisplay::AddAxis(INXZoomableAxis& axis, TNXAxisKind kind) {
  // Every axis goes into FAxes, and X and Y axes also into their own list. Adding the same axis
  // twice stores it twice.
  FAxes.push_back(&axis);
  if (kind == TNXAxisKind::akX) FXAxes.push_back(&axis);
  if (kind == TNXAxisKind::akY) FYAxes.push_back(&axis);
}

void TNXDataDisplay::RemoveAxis(INXZoomableAxis& axis) {
  // Erases every occurrence of the axis from all three lists.
  for (auto* list : {&FAxes, &FXAxes, &FYAxes}) std::erase(*list, &axis);
}

bool TNXDataDisplay::FindXAxis(int /*index*/, INXZoomableAxis*& axis) const {
  // No axis is found here for any index; axis is set to null.
  axis = nullptr;
  return false;
}

bool TNXDataDisplay::FindYAxis(int /*index*/, INXZoomableAxis*& axis) const {
  axis = nullptr;
  return false;
}

std::string TNXDataDisplay::GetHitPointText() {
  std::string text;
  BuildHitPointText(text);
  return text;
}

bool TNXDataDisplay::GetAxisValueAt(int x, int y, double& axisX, double& axisY) const {
  INXZoomableAxis* xAxis = GetXAxis();
  // When the X lookup fails, false is returned and axisY is left untouched; axisX may already have
  // been written.
  if (!xAxis || !xAxis->GetValueAt(x, y, axisX)) return false;
  INXZoomableAxis* yAxis = GetYAxis();
  return yAxis && yAxis->GetValueAt(x, y, axisY);
}

bool TNXDataDisplay::GetXZoomed() const {
  INXZoomableAxis* axis = GetXAxis();
  return axis && axis->GetZoomed();
}

bool TNXDataDisplay::GetYZoomed() const {
  INXZoomableAxis* axis = GetYAxis();
  return axis && axis->GetZoomed();
}

bool TNXDataDisplay::GetAnyAxisZoomed() const {
  // False when no axes are registered.
  return std::any_of(FAxes.begin(), FAxes.end(),
                     [](const INXZoomableAxis* axis) { return axis->GetZoomed(); });
}

void TNXDataDisplay::InvalidateCaches() {
  // Cached objects are dropped before the layout is flagged, so the next layout measures them
  // again.
  ClearCachedObjects();
  InvalidateRecalc();
}

void TNXDataDisplay::SetHold(bool value) {
  // On a change, the hold state is passed on first, then queued buffers are applied and the
  // picture is redrawn with the data held back meanwhile.
  Setter(FHold, value, [this, value] {
    HoldChanged(value);
    ApplyPendingBuffers();
    InvalidateRefresh();
  });
}

// ---------------------------------------------------------------------------------------------
// Zoom

TNXRealRanges TNXDataDisplay::CurrentRanges() const {
  // Only the Old fields are filled; DoZoomChanged adds the new ranges after the zoom has been
  // applied.
  TNXRealRanges ranges;
  ranges.XOldMin = GetZoomedXMin();
  ranges.XOldMax = GetZoomedXMax();
  ranges.YOldMin = GetZoomedYMin();
  ranges.YOldMax = GetZoomedYMax();
  return ranges;
}

void TNXDataDisplay::DoZoomChanged(const TNXRealRanges& ranges, TNXZoomOperation operation) {
  // The layout is flagged even when no handler is set, because axis labels may need a different
  // size after a zoom.
  InvalidateRecalc();
  if (!FOnZoomChanged) return;
  TNXRealRanges values = ranges;
  values.XMin = GetZoomedXMin();
  values.XMax = GetZoomedXMax();
  values.YMin = GetZoomedYMin();
  values.YMax = GetZoomedYMax();
  FOnZoomChanged(this, operation, values);
}

void TNXDataDisplay::SaveZoomUndo(bool isWheel) {
  // Consecutive wheel steps share one snapshot. For example, wheel, wheel, wheel saves once, so a
  // single undo reverts the whole run; any non-wheel save resets the run. Every save empties the
  // redo stack.
  if (FWasMouseWheel && isWheel) return;
  FWasMouseWheel = isWheel;
  FUndoList.Add(TakeZoomSnapshot());
  FRedoList.Clear();
}

void TNXDataDisplay::UndoZoom() {
  TWriteSection section(*FLock);
  if (!section) return;
  // Resetting the wheel flag makes the next wheel step after an undo save a new snapshot.
  FWasMouseWheel = false;
  // The old ranges are taken before the snapshot is applied, so the handler receives both the
  // before and the after ranges.
  const TNXRealRanges old = CurrentRanges();
  FRedoList.Add(TakeZoomSnapshot());
  std::shared_ptr<INXAxisZoomList> snapshot;
  if (!FUndoList.Get(snapshot)) return;
  ApplyZoomSnapshot(*snapshot, TNXZoomOperation::zoUndo);
  DoZoomChanged(old, TNXZoomOperation::zoUndo);
}

void TNXDataDisplay::RedoZoom() {
  TWriteSection section(*FLock);
  if (!section) return;
  const TNXRealRanges old = CurrentRanges();
  FUndoList.Add(TakeZoomSnapshot());
  std::shared_ptr<INXAxisZoomList> snapshot;
  if (!FRedoList.Get(snapshot)) return;
  ApplyZoomSnapshot(*snapshot, TNXZoomOperation::zoRedo);
  DoZoomChanged(old, TNXZoomOperation::zoRedo);
}

void TNXDataDisplay::ZoomOff() {
  TWriteSection section(*FLock);
  if (!section) return;
  // Saved as a non-wheel step, so it always records a snapshot and ends any wheel run.
  SaveZoomUndo(false);
  const TNXRealRanges old = CurrentRanges();
  UnzoomAxes();
  DoZoomChanged(old, TNXZoomOperation::zoZoomOff);
}

void TNXDataDisplay::ClearZoomUndo() {
  FUndoList.Clear();
  FRedoList.Clear();
  FWasMouseWheel = false;
}

void TNXDataDisplay::MouseWheelZoom(TPoint point, double xFactor, double yFactor) {
  if (!GetZooming()->GetMouseWheelEnabled()) return;
  const TNXDisplayZoomMode mode = GetZooming()->GetMode();
  // The zoom mode limits the zoom to one direction by passing a factor of 1 for the other axis
  // list.
  if (mode == TNXDisplayZoomMode::zmXAxis) yFactor = 1;
  if (mode == TNXDisplayZoomMode::zmYAxis) xFactor = 1;
  const TNXRealRanges old = CurrentRanges();
  SaveZoomUndo(true);
  // The axis lists are copied, so ZoomAtPixel may add or remove axes without breaking the loop.
  for (INXZoomableAxis* axis : std::vector(FXAxes)) axis->ZoomAtPixel(point, xFactor);
  for (INXZoomableAxis* axis : std::vector(FYAxes)) axis->ZoomAtPixel(point, yFactor);
  DoZoomChanged(old, TNXZoomOperation::zoMouseWheel);
}

void TNXDataDisplay::AxisMouseWheelZoom(INXZoomableAxis& axis, TPoint point, double factor) {
  // Counts as a wheel step, so a run of wheel zooms on one axis also shares a single undo
  // snapshot.
  SaveZoomUndo(true);
  const TNXRealRanges old = CurrentRanges();
  axis.ZoomAtPixel(point, factor);
  InvalidateRefresh();
  DoZoomChanged(old, TNXZoomOperation::zoMouseWheel);
}

// ---------------------------------------------------------------------------------------------
// Refresh, layout and painting

void TNXDataDisplay::RefreshView() {
  TWriteSection section(*FLock);
  // Skipped when the section is not granted or teardown has begun.
  if (!section || FDestroying) return;
  // Queued data is taken in on every tick, also when nothing is repainted.
  const bool changed = ApplyPendingBuffers();
  // A repaint is asked for only when new data arrived or the cached picture was already flagged
  // stale.
  if (changed || FRefreshImage) InvalidateRefresh();
}

bool TNXDataDisplay::IsPaintSuppressed() const {
  // Painting is skipped while this display or its parent component is loading, while the display
  // has no parent, and while it is hidden.
  if (IsLoading()) return true;
  QWidget* parent = parentWidget();
  if (!parent) return true;
  if (auto* parentComponent = dynamic_cast<TLockComponent*>(parent);
      parentComponent && parentComponent->IsLoading())
    return true;
  return !isVisible();
}

void TNXDataDisplay::ResizeBackground(int width, int height) {
  // The canvas wrapper is released before the bitmap is resized and then rebuilt around it; an
  // unchanged size keeps both.
  if (FBkgBitmap.GetWidth() == width && FBkgBitmap.GetHeight() == height) return;
  FBitmapCanvas.reset();
  FBkgBitmap.SetSize(width, height);
  FBitmapCanvas = std::make_unique<TRBCanvasImpl>(FBkgBitmap.Canvas());
}

void TNXDataDisplay::PaintDisplay(QPainter& painter, const TRect& rect, const QRegion& /*region*/) {
  if (!FPrinting) {
    // A size mismatch with the widget forces a re-render. An empty plot never renders and only
    // copies the old picture.
    if (FBkgBitmap.GetWidth() != width() || FBkgBitmap.GetHeight() != height())
      FRefreshImage = true;
    if (FRefreshImage && GetPlotWidth() > 0 && GetPlotHeight() > 0) {
      // A failed render leaves FRefreshImage set and the last good picture is shown.
      Guarded("TNXDataDisplay::PaintToCanvasRgn", [&] {
        ResizeBackground(width(), height());
        const QRegion plot(0, 0, GetPlotWidth(), GetPlotHeight());
        PaintToCanvasRgn(FBkgBitmap, *FBitmapCanvas, rect, plot, false);
        FRefreshImage = false;
      });
    }
  }
  // Runs on every paint, so the last rendered picture is always copied. While printing, the cache
  // is copied as it stands.
  painter.drawImage(0, 0, FBkgBitmap.Picture());
}

void TNXDataDisplay::RecalcLayout() {
  const int plotWidth = GetPlotWidth();
  const int plotHeight = GetPlotHeight();
  // r is the space still free. Each view first gets r, and a hidden view keeps it but takes no
  // space.
  TRect r{0, 0, plotWidth, plotHeight};
  int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
  for (TNXDisplayView* view : Views().Items()) {
    view->SetDrawRect(r);
    if (!view->IsVisibleForced()) continue;
    const TNXViewAlign align = view->GetViewAlign();
    // Plot-aligned views fill the remaining space, narrowed by the start and end margins of the
    // band views listed before them.
    if (align == kPlotViewAlign) {
      const TRect q = view->GetDrawRect();
      view->SetDrawRect({std::max(q.Left, marginLeft), std::max(q.Top, marginTop),
                         std::min(q.Right, plotWidth - marginRight),
                         std::min(q.Bottom, plotHeight - marginBottom)});
      continue;
    }
    const TSize size = view->GetDefaultSize();
    TRect own = r;
    switch (align) {
      // Example: on a 600 by 400 plot, a top view with cy 35 gets {0,0,600,35} and r.Top becomes
      // 35. A following bottom view with cy 30 gets {0,370,600,400} and r.Bottom becomes 370.
      case TNXViewAlign::vaTop:
        own.Bottom = r.Top = PlotEdge(std::int64_t(r.Top) + size.cy, plotHeight);
        break;
      case TNXViewAlign::vaBottom:
        own.Top = r.Bottom = PlotEdge(std::int64_t(r.Bottom) - size.cy, plotHeight);
        break;
      case TNXViewAlign::vaLeft:
        own.Right = r.Left = PlotEdge(std::int64_t(r.Left) + size.cx, plotWidth);
        break;
      case TNXViewAlign::vaRight:
        own.Left = r.Right = PlotEdge(std::int64_t(r.Right) - size.cx, plotWidth);
        break;
      // Other alignments keep r as their draw rect and take no space.
      default:
        continue;
    }
    view->SetDrawRect(own);
    // Top and bottom bands add margins across the plot, at the left and right; side bands add
    // margins at the top and bottom.
    if (align == TNXViewAlign::vaTop || align == TNXViewAlign::vaBottom) {
      marginLeft = std::max(marginLeft, view->GetStartMargin());
      marginRight = std::max(marginRight, view->GetEndMargin());
    } else {
      marginTop = std::max(marginTop, view->GetStartMargin());
      marginBottom = std::max(marginBottom, view->GetEndMargin());
    }
  }
}

TNXDataDisplay::TLayoutBasis TNXDataDisplay::CurrentLayoutBasis() const {
  return {GetPlotWidth(), GetPlotHeight(), GetIsVertical()};
}

bool TNXDataDisplay::LayoutIsStale() const {
  // A layout is stale when the plot size or orientation has changed since the last one. A negative
  // recorded width never counts as stale.
  return FLayoutBasis.Width >= 0 && FLayoutBasis != CurrentLayoutBasis();
}

void TNXDataDisplay::UpdateLayout() {
  // A view measuring itself during the layout may read a pixel mapping: no second layout.
  if (FLayingOut || (!FNeedsRecalc && !LayoutIsStale())) return;
  const TLayoutBasis basis = CurrentLayoutBasis();
  {
    // TEnd clears FLayingOut even if RecalcLayout throws. The basis and FNeedsRecalc are updated
    // only after a layout that succeeds.
    FLayingOut = true;
    struct TEnd {
      bool& LayingOut;
      ~TEnd() { LayingOut = false; }
    } end{FLayingOut};
    RecalcLayout();
  }
  FLayoutBasis = basis;
  FNeedsRecalc = false;
}

void TNXDataDisplay::RefreshStaleLayout() {
  if (LayoutIsStale()) UpdateLayout();
}

void TNXDataDisplay::DrawBackground(TRBCanvas& canvas, const QRegion& region) {
  // Sets white as the default pen and font colour for the views drawn next, then fills the whole
  // plot inside the clip region.
  canvas.GetBrush().SetColor(GetColor());
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  canvas.GetPen().SetColor(clWhite);
  canvas.SetFontColor(clWhite);
  canvas.SelectClipRgn(region);
  canvas.FillRect({0, 0, GetPlotWidth(), GetPlotHeight()});
}

void TNXDataDisplay::DrawViews(TRBCanvas& canvas, const QRegion& region, bool printing) {
  const bool vertical = GetIsVertical();
  // Views draw in list order, so later ones paint over earlier ones. Views outside the region, or
  // with an empty rect, get DrawEx instead of Draw.
  for (TNXDisplayView* view : Views().Items()) {
    if (!view->IsVisible()) continue;
    const TRect rect = view->GetDrawRect();
    if (!rect.IsEmpty() && region.intersects(ToQRect(rect)))
      view->Draw(TNXDisplayDrawPart::ddpFeatures, canvas, vertical, printing);
    else
      view->DrawEx(TNXDisplayDrawPart::ddpFeatures, canvas, vertical);
  }
}

void TNXDataDisplay::DrawMouseSelections(TRBCanvas& canvas, const QRegion& region, bool printing) {
  // Mouse selections are never printed.
  if (printing) return;
  for (TNXDisplayView* view : Views().Items()) {
    const TRect rect = view->GetDrawRect();
    if (view->IsVisible() && !rect.IsEmpty() && region.intersects(ToQRect(rect)))
      view->DrawMouseSelction(canvas);
  }
}

void TNXDataDisplay::DrawToolBar(TRBCanvas& canvas, bool printing) {
  if (printing) return;
  TNXBasicDisplayToolBar* bar = GetToolBar();
  // An auto-hide tool bar is drawn only while the mouse is over the display, and it is not
  // printed.
  if (bar && bar->GetVisible() && (!bar->GetAutoHide() || MouseIsIn())) bar->Draw(canvas);
}

void TNXDataDisplay::DrawFocusFrame(TRBCanvas& canvas) {
  if (GetShowFocus() && IsControlFocused())
    canvas.DrawFocusRect({0, 0, GetPlotWidth(), GetPlotHeight()});
}

void TNXDataDisplay::DrawToBitmap(TVLBasicBitmap& bitmap, TCanvas& canvas, bool printing) {
  TWriteSection section(*FLock);
  if (!section) return;
  const int bitmapWidth = bitmap.GetWidth();
  const int bitmapHeight = bitmap.GetHeight();
  TRBCanvasImpl target(canvas);
  // This resizes the cached screen picture to the target size, so the next screen paint sees a
  // size mismatch and renders again.
  ResizeBackground(bitmapWidth, bitmapHeight);
  const QRegion region(0, 0, bitmapWidth, bitmapHeight);
  PaintToCanvasRgn(bitmap, target, {0, 0, bitmapWidth, bitmapHeight}, region, printing);
  // Prints and exports show the whole display as the screen does, the cursors and markers
  // drawn over the picture included.
  if (printing) DrawOverlay(target, region, printing);
}

void TNXDataDisplay::BeginDestroy() {
  // Same stop as the destructor, but without taking the lock.
  FRefreshTimer.stop();
  FDestroying = true;
}

void TNXDataDisplay::DrawHitPoint(TRBCanvas& canvas, TPoint point,
                                  TNXChannelMouseHitPoint& hitPoint) {
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  // The marker is a 5 by 5 square centred on the point.
  canvas.Rectangle(point.X - 2, point.Y - 2, point.X + 3, point.Y + 3);
  TNXOptionalLabel& pointLabel = *hitPoint.GetPointLabel();
  TNXDisplayView* plot = GetDataView();
  if (!pointLabel.GetVisible() || !plot) return;
  canvas.SetFromDisplayFont(*pointLabel.GetFont());
  std::string text = GetHitPointText();
  // The handler may rewrite the label text before it is measured.
  if (FOnDataToolTip) FOnDataToolTip(this, point, plot->FValuePoint, text);
  const TSize extent = canvas.TextExtent(text);
  // Example: with point (590,100), an extent of 60 by 14 and a plot from 0 to 600, the corner
  // starts at (594,86). Since 594+60+3 exceeds 600, the label flips, and 594-71 = 523 moves the
  // box to the left of the point. The label flips down instead when it would rise above the plot
  // top.
  TPoint corner{point.X + 4, point.Y - extent.cy};
  bool flip = false;
  if (corner.X + extent.cx + 3 > plot->GetLeft() + plot->GetWidth()) flip = true;
  if (corner.Y < plot->GetTop()) {
    corner.Y += extent.cy;
    flip = true;
  }
  if (flip && corner.X - extent.cx - 11 > plot->GetLeft()) corner.X -= extent.cx + 11;
  canvas.Rectangle(corner.X, corner.Y, corner.X + extent.cx + 4, corner.Y + extent.cy + 2);
  canvas.TextOut(corner.X + 2, corner.Y + 1, text);
}

void TNXDataDisplay::paintEvent(QPaintEvent* event) {
  Guarded("TNXDataDisplay::paintEvent", [&] {
    if (IsPaintSuppressed()) return;
    QPainter painter(this);
    const QRect area = event->rect();
    // QRect's right and bottom are inclusive, so 1 is added to get TRect's exclusive edges.
    PaintDisplay(painter, {area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                 event->region());
  });
  // Guarded separately, so OnPaint still runs when painting was suppressed or failed.
  Guarded("TNXDataDisplay::OnPaint", [this] {
    if (FOnPaint) FOnPaint(this);
  });
}

// ---------------------------------------------------------------------------------------------
// Bounds, form, focus

void TNXDataDisplay::BoundsChanged() {
  // Each element gets the host's position and size; null entries are skipped.
  for (IRBComponentElement* element : FElements)
    if (element) element->HostResized(x(), y(), width(), height());
}

void TNXDataDisplay::resizeEvent(QResizeEvent* event) {
  TNXBasicDataDisplay::resizeEvent(event);
  // A resize changes the plot size and so flags the layout, while a move only tells the elements.
  InvalidateRecalc();
  Guarded("TNXDataDisplay::HostResized", [this] { BoundsChanged(); });
}

void TNXDataDisplay::moveEvent(QMoveEvent* event) {
  TNXBasicDataDisplay::moveEvent(event);
  Guarded("TNXDataDisplay::HostResized", [this] { BoundsChanged(); });
}

void TNXDataDisplay::focusInEvent(QFocusEvent* event) {
  TNXBasicDataDisplay::focusInEvent(event);
  // Repaints to show or remove the focus frame.
  update();
}

void TNXDataDisplay::focusOutEvent(QFocusEvent* event) {
  TNXBasicDataDisplay::focusOutEvent(event);
  update();
}

void TNXDataDisplay::Loaded() {
  // Forces a layout once loading ends, since painting and layout were held back while loading.
  FNeedsRecalc = true;
  TNXBasicDataDisplay::Loaded();
}

void TNXDataDisplay::GetChildren(const std::function<void(TLockComponent&)>& proc,
                                 TLockComponent& root) {
  // Element children are listed first, so the base pass can leave them out and FElements writes
  // each one once.
  const std::vector<TLockComponent*> elements = FElements.EnumerateChildren();
  // Elements name the display as their parent too: they are written once, after the others.
  TNXBasicDataDisplay::GetChildren(
      [&](TLockComponent& child) {
        if (std::find(elements.begin(), elements.end(), &child) == elements.end()) proc(child);
      },
      root);
  FElements.GetChildren(proc, root);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void TNXDataDisplay::KeyDown(int& key, TShiftState shift) {
  // key is passed by reference, so the handler may change the value that KeyDown callers see
  // afterwards.
  if (FOnKeyDown) FOnKeyDown(this, key, shift);
}

void TNXDataDisplay::KeyUp(int& key, TShiftState shift) {
  if (FOnKeyUp) FOnKeyUp(this, key, shift);
}

void TNXDataDisplay::KeyPress(char32_t& key) {
  if (FOnKeyPress) FOnKeyPress(this, key);
  // Runs after OnKeyPress, so a handler that changes the key can stop the + and - keyboard zoom.
  if (!GetZooming()->GetKeyboardZoom()) return;
  if (key == U'+') ZoomBy(0.5);
  if (key == U'-') ZoomBy(2);
}

void TNXDataDisplay::keyPressEvent(QKeyEvent* event) {
  Guarded("TNXDataDisplay::KeyDown", [&] {
    int key = event->key();
    KeyDown(key, ShiftOf(event->modifiers()));
    // Only the first character of the typed text reaches KeyPress. Keys without text, such as
    // arrows, produce only KeyDown.
    const QList<uint> typed = event->text().toUcs4();
    if (typed.isEmpty()) return;
    char32_t character = char32_t(typed.front());
    KeyPress(character);
  });
}

void TNXDataDisplay::keyReleaseEvent(QKeyEvent* event) {
  Guarded("TNXDataDisplay::KeyUp", [&] {
    int key = event->key();
    KeyUp(key, ShiftOf(event->modifiers()));
  });
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TNXDataDisplay::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Focus is not taken while GetUseLastMousePos is true or TabStop is off.
  if (!GetUseLastMousePos() && GetTabStop()) setFocus(Qt::MouseFocusReason);
  bool handled = false;
  TNXBasicDataDisplay::MouseDown(button, shift, x, y);
  const std::vector<TNXDisplayComponent*> components = Components();
  // Tool bars get the press before other components, each group topmost-last first. The first
  // component that sets handled stops every later one, including the whole second pass.
  for (bool bars : {true, false}) {
    for (auto it = components.rbegin(); it != components.rend() && !handled; ++it) {
      TNXDisplayComponent* component = *it;
      if (IsToolBar(component) != bars || !component->IsVisible()) continue;
      const bool inside = component->GetDrawRect().Contains({x, y});
      component->MouseDown(button, shift, x, y, inside, handled);
    }
  }
}

void TNXDataDisplay::MouseMove(TShiftState shift, int x, int y) {
  TNXBasicDataDisplay::MouseMove(shift, x, y);
  bool handled = false;
  const std::vector<TNXDisplayComponent*> components = Components();
  for (bool bars : {true, false}) {
    // Every visible component receives the move, tool bars first, with handled passed along
    // instead of stopping the loop. Each move then repaints.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
      TNXDisplayComponent* component = *it;
      if (IsToolBar(component) == bars && component->IsVisible())
        component->MouseMove(shift, x, y, handled);
    }
  }
  InvalidateRefresh();
}

void TNXDataDisplay::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TNXBasicDataDisplay::MouseUp(button, shift, x, y);
  const std::vector<TNXDisplayComponent*> components = Components();
  // Every component receives the release, hidden ones included, with a flag telling whether it
  // landed inside its rect.
  for (auto it = components.rbegin(); it != components.rend(); ++it)
    (*it)->MouseUp(button, shift, x, y, (*it)->GetDrawRect().Contains({x, y}));
}

bool TNXDataDisplay::MouseWheel(bool down, TShiftState shift, TPoint mousePos, double factor) {
  const bool result = down ? TNXBasicDataDisplay::DoMouseWheelDown(shift, mousePos)
                           : TNXBasicDataDisplay::DoMouseWheelUp(shift, mousePos);
  // Components under the pointer get the wheel step, then the data view zooms when the pointer is
  // inside it. The base result alone is returned.
  for (TNXDisplayComponent* component : std::vector(Components())) {
    if (!component->GetDrawRect().Contains(mousePos)) continue;
    if (down)
      component->MouseWheelDown(shift, mousePos);
    else
      component->MouseWheelUp(shift, mousePos);
  }
  TNXDisplayView* plot = GetDataView();
  if (plot && plot->GetDrawRect().Contains(mousePos)) MouseWheelZoom(mousePos, factor, factor);
  return result;
}

bool TNXDataDisplay::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  return MouseWheel(true, shift, mousePos, 1.1);
}

bool TNXDataDisplay::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  return MouseWheel(false, shift, mousePos, 0.9);
}

void TNXDataDisplay::wheelEvent(QWheelEvent* event) {
  FWheelAccumulator += event->angleDelta().y();
  const QPoint position = event->position().toPoint();
  const TShiftState shift = ShiftOf(event->modifiers());
  bool used = false;
  Guarded("TNXDataDisplay::MouseWheel", [&] {
    // Each full 120 becomes one wheel step, with negative deltas stepping down. Example: -250
    // gives two down steps and leaves -10. Three events of 40 step once, on the third event.
    while (std::abs(FWheelAccumulator) >= kWheelDelta) {
      const bool down = FWheelAccumulator < 0;
      FWheelAccumulator += down ? kWheelDelta : -kWheelDelta;
      used = (down ? DoMouseWheelDown(shift, {position.x(), position.y()})
                   : DoMouseWheelUp(shift, {position.x(), position.y()})) ||
             used;
    }
  });
  // An event that completed no step, or whose steps were all unused, is left unaccepted.
  event->setAccepted(used);
}

void TNXDataDisplay::DoMouseEnter() {
  TNXBasicDataDisplay::DoMouseEnter();
  for (TNXDisplayComponent* component : std::vector(Components())) component->HostMouseEnter();
  TNXBasicDisplayToolBar* bar = GetToolBar();
  // An auto-hide tool bar appears on entry, so the picture is redrawn.
  if (bar && bar->GetVisible() && bar->GetAutoHide()) InvalidateRefresh();
}

void TNXDataDisplay::DoMouseLeave() {
  TNXBasicDataDisplay::DoMouseLeave();
  for (TNXDisplayComponent* component : std::vector(Components())) component->HostMouseLeave();
  TNXBasicDisplayToolBar* bar = GetToolBar();
  if (bar && ((bar->GetVisible() && bar->GetAutoHide()) || bar->HasHighlighted()))
    InvalidateRefresh();
  // A cursor set by a tool or an element is replaced by the stored cursor when the mouse leaves.
  if (FToolCursorChanged || FElementCursorChanged) {
    SetControlCursor(FCursor);
    FToolCursorChanged = false;
    FElementCursorChanged = false;
  }
}
