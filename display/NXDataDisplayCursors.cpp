/*
 * Draggable cursor lines over a data display and the links that measure the distance between two
 * cursors. A cursor turns the mouse position into an axis value: HitTest records which of its
 * lines lie within two pixels of the mouse, MoveTo writes the dragged values and fires the
 * collection's OnPositionChange, and Draw paints highlights, the lines and a dash-dot preview
 * while dragging. A link keeps plain pointers to its begin and end cursors, and each cursor keeps
 * the list of links that use it. Removing or destroying a cursor calls DetachLinks, which has each
 * link rebind to another cursor, or remember an index while loading. Indexes read before their
 * cursors exist stay pending until ResolveCursorIndexes or PopulateLinks binds them.
 */
#include "NXDataDisplayCursors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "NXDataDisplayHelpers.h"

// The names are listed in the enum's order so they can be streamed by name.
const TEnumInfo& EnumInfo(TNXDisplayCursorKind) {
  static const TEnumInfo info("TNXDisplayCursorKind", {"ckVertical", "ckHorizontal", "ckBoth"});
  return info;
}

namespace {

// Highlight colour of the cursor or link being dragged, when its highlighted line is not the one
// marked as moving.
constexpr TColor kDraggedHighlight = TColor(0x008080);
// Highlight colour of a named cursor that is not being dragged and whose highlighted line is not
// moving.
constexpr TColor kOtherHighlight = TColor(0x008000);

// ckVertical and ckBoth cursors have a line at an X value.
bool HasX(TNXDisplayCursorKind kind) {
  return kind != TNXDisplayCursorKind::ckHorizontal;
}
// ckHorizontal and ckBoth cursors have a line at a Y value.
bool HasY(TNXDisplayCursorKind kind) {
  return kind != TNXDisplayCursorKind::ckVertical;
}

// Example: Limit(140, 0, 99) gives 99, and Limit(-5, 0, 99) gives 0.
int Limit(int value, int low, int high) {
  // The low edge wins when the range is empty.
  return std::max(low, std::min(value, high));
}

// The ranges and pixel transforms of a cursor's axes.
struct TFrame {
  TNXDisplayAxis* X = nullptr;
  TNXDisplayAxis* Y = nullptr;
  // XFactor stays 0 unless the axis is logarithmic, and XRange is never 0 once MakeFrame has
  // filled it.
  double XMin = 0, XMax = 0, XRange = 1, XFactor = 0;
  double YMin = 0, YMax = 0, YRange = 1, YFactor = 0;
};

// A zero range becomes 0.00001 so the pixel mapping is never given a zero span. Example: a linear
// axis from 5 to 5 gives 0.00001, and one from 2 to 7 gives 5.
double RangeOf(double min, double max, bool log) {
  const double range = log ? SignedLog10(max) - SignedLog10(min) : max - min;
  return range == 0 ? 0.00001 : range;
}

// `drawing`: an empty X range is widened by 1 each way and the ranges of log axes are taken in
// signed-log units.
bool MakeFrame(const TNXOptionalAxesDisplayCollectionItem& item, bool drawing, TFrame& f) {
  f.X = item.GetXAxis();
  f.Y = item.GetYAxis();
  // Every caller skips its work when this returns false, so a cursor without both axes is neither
  // drawn nor hit.
  if (!f.X || !f.Y) return false;
  f.XMin = f.X->ZMin();
  f.XMax = f.X->ZMax();
  // Hit tests and drags pass drawing = false and keep the unwidened range, so for an X axis from 3
  // to 3 a line is drawn with the range 2..4 but hit-tested with 3..3.
  if (drawing && f.XMin == f.XMax) {
    f.XMin -= 1;
    f.XMax += 1;
  }
  f.YMin = f.Y->ZMin();
  f.YMax = f.Y->ZMax();
  // Any scale mode other than smLinear counts as logarithmic.
  const bool xLog = f.X->GetTickScaleMode() != TNXScaleMode::smLinear;
  const bool yLog = f.Y->GetTickScaleMode() != TNXScaleMode::smLinear;
  // The logarithmic range is used only while drawing. Hit tests take the plain max - min even on a
  // logarithmic axis.
  f.XRange = RangeOf(f.XMin, f.XMax, drawing && xLog);
  f.YRange = RangeOf(f.YMin, f.YMax, drawing && yLog);
  // Only the logarithmic mapping uses the transform's factor.
  double offset = 0;
  // Only logarithmic axes fetch the transform. A linear axis keeps a factor of 0.
  if (xLog) f.X->GetPixelTransform(offset, f.XFactor, f.XMin, f.XMax);
  if (yLog) f.Y->GetPixelTransform(offset, f.YFactor, f.YMin, f.YMax);
  return true;
}

int XPixel(const TNXOptionalAxesDisplayCollectionItem& item, const TFrame& f, double value,
           bool vertical, const TRect& rect) {
  // The X factor is handed over negated and the Y factor as it is. HitPixel, DrawHighlight,
  // DrawLine and MakeGeometry all convert through these two helpers, so they agree on the pixel
  // for a value.
  return item.XValueToPixel(value, vertical, rect, f.XMin, f.XMax, -f.XFactor, f.XRange);
}

int YPixel(const TNXOptionalAxesDisplayCollectionItem& item, const TFrame& f, double value,
           bool vertical, const TRect& rect) {
  return item.YValueToPixel(value, vertical, rect, f.YMin, f.YMax, f.YFactor, f.YRange);
}

// A line across the view at `pixel`: an x coordinate from Top + 1 to Bottom, or a y coordinate
// from Left + 1 to Right - 1.
void LineAcross(TRBCanvas& canvas, const TRect& rect, int pixel, bool xCoordinate) {
  if (xCoordinate) {
    // The line starts one pixel inside the top edge and runs to Bottom itself.
    canvas.MoveTo(pixel, rect.Top + 1);
    canvas.LineTo(pixel, rect.Bottom);
  } else {
    canvas.MoveTo(rect.Left + 1, pixel);
    canvas.LineTo(rect.Right - 1, pixel);
  }
}

// Places a cursor line: a pixel beyond the limits (x: Left..Right-1, y: Top..Bottom) moves to
// the edge while clamping, drawn 1 wide dash-dot. Answers whether the line lies in the view.
bool PlaceLine(TRBCanvas& canvas, const TRect& rect, int& pixel, bool xCoordinate, bool clamp) {
  // A clear brush keeps the line from filling anything behind it.
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  const int low = xCoordinate ? rect.Left : rect.Top;
  const int high = xCoordinate ? rect.Right - 1 : rect.Bottom;
  // The limits are inclusive. Example: with Left 0 and Right 100, pixels 0..99 count as inside for
  // an x coordinate.
  const bool inside = pixel >= low && pixel <= high;
  // When clamping is off, a pixel outside the view is left as it is and the line is still drawn
  // there, but the call answers false. Example: pixel 140 with Right 100 and clamping on moves to
  // 99 and is drawn 1 wide with a dash-dot stroke.
  if (!inside && clamp) {
    pixel = Limit(pixel, low, high);
    // The thin dash-dot stroke stays set on the canvas afterwards, so callers restore the
    // thickness and dash themselves.
    canvas.SetStrokeThickness(1);
    canvas.SetStrokeDash(TRBStrokeDash::sdDashDot);
  }
  LineAcross(canvas, rect, pixel, xCoordinate);
  return inside;
}

// A straight line between two points.
void Segment(TRBCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

// The mouse position over the data view.
TPoint MousePoint(TNXDataDisplay& display) {
  TNXDisplayView* view = display.GetDataView();
  // Without a data view the point is a default-constructed TPoint.
  return view ? view->FCurrentMousePoint : TPoint{};
}

// The mouse coordinate along a cursor line's axis: x for a line at an x coordinate.
int MouseAlong(TNXDataDisplay& display, bool xCoordinate) {
  const TPoint mouse = MousePoint(display);
  return xCoordinate ? mouse.X : mouse.Y;
}

// The pixel the hit test finds a line at: limited to the view's edges while clamping (x to
// Left..Right-1; y to Top..Bottom for the X line, Top..Bottom-1 for the Y line).
int HitPixel(const TNXOptionalAxesDisplayCollectionItem& item, const TFrame& f, bool xLine,
             double value, bool vertical, bool clamp, const TRect& rect) {
  if (xLine) {
    const int w = XPixel(item, f, value, vertical, rect);
    if (!clamp) return w;
    // In a vertical display the X line runs across the y direction, so its pixel is limited to
    // Top..Bottom instead of Left..Right-1.
    return vertical ? Limit(w, rect.Top, rect.Bottom) : Limit(w, rect.Left, rect.Right - 1);
  }
  const int v = YPixel(item, f, value, vertical, rect);
  if (!clamp) return v;
  return vertical ? Limit(v, rect.Left, rect.Right - 1) : Limit(v, rect.Top, rect.Bottom - 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXDisplayCursorPosition

TNXDisplayCursorPosition::TNXDisplayCursorPosition(TNXDisplayCursor& cursor,
                                                   std::shared_ptr<IChangeNotifyLock> lock)
    : TNXDisplayPosition(std::move(lock),
                         [&cursor] {
                           // Any change to the position posts a refresh of the cursor's display,
                           // if the cursor has one.
                           if (TNXDataDisplay* display = cursor.GetDisplay())
                             display->PostRefresh();
                         }),
      FCursor(cursor) {}

const TClassInfo& TNXDisplayCursorPosition::StaticClassInfo() {
  return NXPositionClassInfo<TNXDisplayCursorPosition>("TNXDisplayCursorPosition");
}

// The stored X is never changed here, only the value returned is limited to the X axis's tick
// range. Example: ticks 0..10 and a stored 12 read back as 10. Without an axis the stored value is
// returned unchanged.
double TNXDisplayCursorPosition::GetX() const {
  const double x = GetStoredX();
  const TNXDisplayAxis* axis = FCursor.GetXAxis();
  if (!axis) return x;
  const double min = axis->TickMin(), max = axis->TickMax();
  if (x > max) return max;
  if (x < min) return min;
  return x;
}

void TNXDisplayCursorPosition::SetY(double value) {
  // If the write section cannot be taken, nothing is adjusted or stored.
  TWriteSection section(*FLock);
  if (!section) return;
  // The display's own Y axis adjusts the value, using the cursor's adjust index, before it is
  // stored. This adjustment happens even when the value comes from MoveTo, which has already
  // adjusted it through the cursor's axis.
  if (TNXDataDisplay* display = FCursor.GetDisplay())
    if (auto* axis = dynamic_cast<TNXDisplayAxis*>(display->GetYAxis()))
      axis->AdjustCursorValue(FCursor.GetValueAdjustIndex(), value);
  Setter(FY, value);
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayCursor

TNXDisplayCursor::TNXDisplayCursor(TLockCollection& collection)
    : TNXOptionalAxesDisplayCollectionItem(collection),
      FPosition(*this, collection.GetSharedLock()),
      FMouseCursors(collection.GetSharedLock(), [this] {
        // Changes to the mouse cursors only invalidate the display's refresh. They do not trigger
        // a recalc.
        if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
      }) {}

TNXDisplayCursor::~TNXDisplayCursor() {
  // Links are detached first, so no link keeps a pointer to this cursor once it is gone.
  DetachLinks();
  if (TNXDataDisplay* display = GetDisplay()) display->SetNeedsRecalc();
}

const TClassInfo& TNXDisplayCursor::StaticClassInfo() {
  using T = TNXDisplayCursor;
  // Streamed properties with their defaults. Color is written only when IsColorStored finds that
  // it differs from the colour a new cursor in this place would get.
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCursor", TNXOptionalAxesDisplayCollectionItem::StaticClassInfo())
          .Object("Position", static_cast<TNXDisplayCursorPosition* (T::*)()>(&T::GetPosition))
          .Property("Color", &T::GetColor, &T::SetColor)
          .Stored(&T::IsColorStored)
          .Property("Width", &T::GetWidth, &T::SetWidth, 1)
          .Property("CanDrag", &T::GetCanDrag, &T::SetCanDrag, true)
          .Object("MouseCursors", &T::GetMouseCursors)
          .Property("Kind", &T::GetKind, &T::SetKind, TNXDisplayCursorKind::ckVertical)
          .Event("OnClick", &T::SetOnClick)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Build();
  return info;
}

TColor TNXDisplayCursor::GetColor() const {
  return Locked(*FLock, FColor);
}

void TNXDisplayCursor::SetColor(TColor value) {
  // The callback names TNXDisplayCollectionItem::NameChanged with a qualifier, so the base version
  // runs, not TNXDisplayCursor::NameChanged. The same holds for the Width, CanDrag and Kind
  // setters.
  Setter(FColor, value, [this] { TNXDisplayCollectionItem::NameChanged(); });
}

TColor TNXDisplayCursor::GetColorDefault() const {
  return Locked(*FLock, FColorDefault);
}

// Sets the current and the default colour together under the lock, without going through Setter,
// so no change callback runs. ItemAdded uses this to give a new cursor its colour.
void TNXDisplayCursor::SetColorQuiet(TColor value) {
  TWriteSection section(*FLock);
  FColor = FColorDefault = value;
}

int TNXDisplayCursor::GetWidth() const {
  return Locked(*FLock, FWidth);
}

void TNXDisplayCursor::SetWidth(int value) {
  Setter(FWidth, value, [this] { TNXDisplayCollectionItem::NameChanged(); });
}

bool TNXDisplayCursor::GetCanDrag() const {
  return Locked(*FLock, FCanDrag);
}

void TNXDisplayCursor::SetCanDrag(bool value) {
  Setter(FCanDrag, value, [this] { TNXDisplayCollectionItem::NameChanged(); });
}

TNXDisplayCursorKind TNXDisplayCursor::GetKind() const {
  return Locked(*FLock, FKind);
}

void TNXDisplayCursor::SetKind(TNXDisplayCursorKind value) {
  Setter(FKind, value, [this] { TNXDisplayCollectionItem::NameChanged(); });
}

// ItemAdded gives a new cursor the least used colour of the cursors before it. So a colour that
// still matches that choice for this index need not be stored, because it is rebuilt on load.
// Outside a cursor collection, or without an index, the colour is compared with FColorDefault.
bool TNXDisplayCursor::IsColorStored() const {
  auto* cursors = dynamic_cast<const TNXDisplayCursorCollection*>(&GetCollection());
  const int index = GetIndex();
  if (!cursors || index < 0) return GetColor() != GetColorDefault();
  return GetColor() != cursors->GetLeastUsedColor(index);
}

void TNXDisplayCursor::NameChanged() {
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

// The cursor counts as highlighted only when the highlight info names it as the hkCursor item and
// the cursor highlighting settings enable the legend button.
bool TNXDisplayCursor::IsHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  const TNXDisplayHighlighting* settings = Highlighting();
  if (!info || !settings) return false;
  return info->IsNamed(this, TNXHighlightKind::hkCursor) &&
         const_cast<TNXDisplayHighlighting*>(settings)->GetCursors()->GetHiglightLegendButton();
}

void TNXDisplayCursor::SetHighlighted(bool value) {
  TWriteSection section(*FLock);
  TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* settings = Highlighting();
  if (!info || !settings) return;
  // Clearing removes the hkCursor legend highlight whichever cursor held it. Setting happens only
  // when highlighting from the legend is enabled.
  if (!value)
    info->SetLegendHighlight(TNXHighlightKind::hkCursor, nullptr);
  else if (settings->GetCursors()->GetHiglightFromLegend())
    info->SetLegendHighlight(TNXHighlightKind::hkCursor, this);
}

bool TNXDisplayCursor::IsDragged() const {
  const TNXHighlightInfo* info = HighlightInfo();
  return info && info->GetDraggedCursor() == this;
}

void TNXDisplayCursor::Assign(const TPersistent& source) {
  TNXOptionalAxesDisplayCollectionItem::Assign(source);
  // Beyond the base assignment, FIsDynamic is copied, and only from another cursor.
  if (auto* cursor = dynamic_cast<const TNXDisplayCursor*>(&source))
    FIsDynamic = cursor->FIsDynamic;
}

void TNXDisplayCursor::AddLink(TNXDisplayCursorLink* link) {
  // Null is ignored. The same link can be added twice, and RemoveLink then removes only one entry.
  if (link) FCursorLinks.push_back(link);
}

void TNXDisplayCursor::RemoveLink(TNXDisplayCursorLink* link) {
  auto found = std::find(FCursorLinks.begin(), FCursorLinks.end(), link);
  if (found != FCursorLinks.end()) FCursorLinks.erase(found);
}

void TNXDisplayCursor::PopulateLinks() {
  // The loop walks a copy, because ResolveCursorIndexes binds through SetBeginCursor and
  // SetEndCursor, which can add to or remove from FCursorLinks while the loop runs.
  const std::vector<TNXDisplayCursorLink*> links = FCursorLinks;
  for (TNXDisplayCursorLink* link : links) link->ResolveCursorIndexes();
}

void TNXDisplayCursor::DetachLinks() {
  while (!FCursorLinks.empty()) {
    TNXDisplayCursorLink* link = FCursorLinks.front();
    // CursorRemoved normally takes the link out of the list itself, through Bind and RemoveLink.
    // The front entry is erased here only if it is still that link, so the loop always shrinks the
    // list and ends.
    link->CursorRemoved(this);
    if (!FCursorLinks.empty() && FCursorLinks.front() == link)
      FCursorLinks.erase(FCursorLinks.begin());
  }
}

bool TNXDisplayCursor::HitTest(TNXHighlightInfo& info, int x, int y, const TRect& rect) {
  TNXDataDisplay* display = GetDisplay();
  // Hidden cursors, and cursors that cannot be dragged, never take the mouse.
  if (!display || !IsVisible() || !GetCanDrag()) return false;
  TFrame f;
  if (!MakeFrame(*this, false, f)) return false;
  const bool vertical = display->GetIsVertical();
  // After the swap, x runs along the X axis's pixels and y along the Y axis's pixels, whatever the
  // display's orientation.
  if (vertical) std::swap(x, y);
  bool vMove = false;
  bool hMove = false;
  const bool clamp = display->GetClampCursors();
  const TNXDisplayCursorKind kind = GetKind();
  if (HasX(kind)) {
    const int w = HitPixel(*this, f, true, FPosition.GetX(), vertical, clamp, rect);
    // A hit lies strictly within 3 pixels, so w = 50 accepts x from 48 to 52. The long long cast
    // keeps w ± 3 from overflowing near the int limits.
    vMove = (long long)w - 3 < x && x < (long long)w + 3;
  }
  if (HasY(kind)) {
    const int v = HitPixel(*this, f, false, FPosition.GetY(), vertical, clamp, rect);
    hMove = (long long)v - 3 < y && y < (long long)v + 3;
  }
  // The two flags record which lines a drag moves. MoveTo, Draw and DrawLine later read them from
  // the same info.
  info.SetCursorMove(vMove, hMove);
  return vMove || hMove;
}

// Turns a mouse pixel along one line's axis into a value for that line, using the hit-test frame.
// With no display or frame, it answers the current value.
double TNXDisplayCursor::DragValue(bool xLine, int pixel, const TRect& rect) {
  const double current = xLine ? FPosition.GetX() : FPosition.GetY();
  TNXDataDisplay* display = GetDisplay();
  TFrame f;
  if (!display || !MakeFrame(*this, false, f)) return current;
  const bool vertical = display->GetIsVertical();
  // A pixel equal to where the current value is hit returns that value unchanged. Otherwise
  // converting the pixel back would shift the value by rounding when the mouse has not moved.
  if (pixel == HitPixel(*this, f, xLine, current, vertical, display->GetClampCursors(), rect))
    return current;
  double value = xLine ? XPixelToValue(pixel, vertical, rect, f.XMin, f.XMax, -f.XFactor, f.XRange)
                       : YPixelToValue(pixel, vertical, rect, f.YMin, f.YMax, f.YFactor, f.YRange);
  (xLine ? f.X : f.Y)->AdjustCursorValue(GetValueAdjustIndex(), value);
  return value;
}

void TNXDisplayCursor::MoveTo(TNXHighlightInfo& info, int x, int y, const TRect& rect) {
  TNXDataDisplay* display = GetDisplay();
  if (!display || !GetXAxis() || !GetYAxis()) return;
  const bool vertical = display->GetIsVertical();
  const TNXRealPoint old{FPosition.GetX(), FPosition.GetY()};
  TNXRealPoint now = old;
  // In a vertical display the X line follows the mouse's y and the Y line its x.
  if (info.GetVMoveCursor()) now.X = DragValue(true, vertical ? y : x, rect);
  if (info.GetHMoveCursor()) now.Y = DragValue(false, vertical ? x : y, rect);
  // Nothing is stored, and no event fires, when neither value changed.
  if (now.X == old.X && now.Y == old.Y) return;
  FPosition.SetX(now.X);
  FPosition.SetY(now.Y);
  auto* cursors = dynamic_cast<TNXDisplayCursorCollection*>(&GetCollection());
  if (cursors && cursors->GetOnPositionChange()) {
    const TNXPositionChangeEvent handler = cursors->GetOnPositionChange();
    // The handler gets the display, the cursor's index and the positions before and after the
    // move.
    handler(display, GetIndex(), old, now);
  }
}

void TNXDisplayCursor::Draw(TRBCanvas& canvas, const TRect& rect) {
  TNXDataDisplay* display = GetDisplay();
  if (!display || !IsVisible()) return;
  TNXHighlightInfo* info = HighlightInfo();
  const TNXDisplayCursorKind kind = GetKind();
  if (info) {
    // While any cursor is highlighted from the legend, both move flags are set on the shared info.
    // So both lines of the named cursor are drawn as moving.
    if (info->GetLegendHighlight(TNXHighlightKind::hkCursor)) info->SetCursorMove(true, true);
    if (info->IsNamed(this, TNXHighlightKind::hkCursor)) {
      // The highlight along the moving direction goes on top of the other.
      const bool xFirst = !info->GetVMoveCursor();
      // With xFirst = !VMove, when the X line is moving its highlight is drawn second and lands on
      // top.
      for (bool xLine : {xFirst, !xFirst})
        if (xLine ? HasX(kind) : HasY(kind)) DrawHighlight(canvas, rect, xLine, *info);
    }
  }
  // Pen style and dash are reset after the highlights, so the plain lines start from a solid
  // stroke.
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
  if (HasX(kind)) DrawLine(canvas, rect, true, info);
  if (HasY(kind)) DrawLine(canvas, rect, false, info);
}

void TNXDisplayCursor::DrawHighlight(TRBCanvas& canvas, const TRect& rect, bool xLine,
                                     TNXHighlightInfo& info) {
  TNXDataDisplay* display = GetDisplay();
  TNXDisplayHighlighting* settings = Highlighting();
  TFrame f;
  if (!display || !settings || !MakeFrame(*this, true, f)) return;
  const bool vertical = display->GetIsVertical();
  const bool moving = xLine ? info.GetVMoveCursor() : info.GetHMoveCursor();
  // The moving line gets the configured cursor highlight colour. A line that is not moving gets
  // kDraggedHighlight on the dragged cursor and kOtherHighlight otherwise.
  const TColor color = moving                            ? settings->GetCursors()->GetColor()
                       : info.GetDraggedCursor() == this ? kDraggedHighlight
                                                         : kOtherHighlight;
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
  canvas.GetPen().SetColor(color);
  // The highlight is two pixels thicker than the cursor, so it still shows around the line drawn
  // over it afterwards.
  canvas.SetStrokeThickness(GetWidth() + 2);
  int pixel = xLine ? XPixel(*this, f, FPosition.GetX(), vertical, rect)
                    : YPixel(*this, f, FPosition.GetY(), vertical, rect);
  // An X line lies at an x coordinate in a horizontal display and at a y coordinate in a vertical
  // one, which is what xLine != vertical gives.
  PlaceLine(canvas, rect, pixel, xLine != vertical, display->GetClampCursors());
  canvas.SetStrokeThickness(GetWidth());
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
}

void TNXDisplayCursor::DrawLine(TRBCanvas& canvas, const TRect& rect, bool xLine,
                                TNXHighlightInfo* info) {
  TNXDataDisplay* display = GetDisplay();
  TFrame f;
  // Drawing uses the widened, signed-log frame, which can differ from the one HitTest and
  // DragValue use.
  if (!display || !MakeFrame(*this, true, f)) return;
  const bool vertical = display->GetIsVertical();
  const bool clamp = display->GetClampCursors();
  const bool xCoordinate = xLine != vertical;
  TNXDisplayAxis& axis = xLine ? *f.X : *f.Y;
  const double value = xLine ? FPosition.GetX() : FPosition.GetY();
  auto pixelOf = [&](double v) {
    return xLine ? XPixel(*this, f, v, vertical, rect) : YPixel(*this, f, v, vertical, rect);
  };
  auto lineDrawn = [&](double v, int pixel, bool preview) {
    if (xLine)
      VerticalLineDrawn(canvas, v, pixel, preview);
    else
      HorizontalLineDrawn(canvas, v, pixel, preview);
  };
  canvas.GetPen().SetColor(GetColor());
  canvas.SetStrokeThickness(GetWidth());
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
  int old = pixelOf(value);
  // Only a line whose pixel lies in the view is reported to the line-drawn callbacks. A clamped or
  // off-view line is drawn but not reported.
  if (PlaceLine(canvas, rect, old, xCoordinate, clamp)) lineDrawn(value, old, false);
  canvas.SetStrokeThickness(GetWidth());
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);

  // The preview is drawn only for the cursor being dragged, and only along the line that the drag
  // moves.
  if (!info || info->GetDraggedCursor() != this ||
      !(xLine ? info->GetVMoveCursor() : info->GetHMoveCursor()))
    return;
  // The shared flag is copied before the callbacks run. If it reads false after lineDrawn, the
  // cursor is gone and none of its members are touched.
  const auto alive = FAlive;
  // The preview value is worked out from the mouse position but never stored. Only MoveTo stores
  // positions.
  const double preview = DragValue(xLine, MouseAlong(*display, xCoordinate), rect);
  TNXDisplayTrails& trails = *display->GetTrails();
  canvas.SetStrokeDash(TRBStrokeDash::sdDashDot);
  canvas.GetPen().SetColor(trails.GetColor());
  canvas.SetStrokeThickness(int(trails.GetWidth()));
  int now = pixelOf(preview);
  PlaceLine(canvas, rect, now, xCoordinate, clamp);
  lineDrawn(preview, now, true);
  if (!*alive) return;
  // When the preview equals the stored value, no connecting segment or difference label is drawn.
  if (preview != value) {
    const TPoint mouse = MousePoint(*display);
    // The connecting segment, at the mouse's cross coordinate, is drawn only when a single line
    // moves.
    if (!(info->GetVMoveCursor() && info->GetHMoveCursor())) {
      if (xCoordinate)
        Segment(canvas, old, mouse.Y, now, mouse.Y);
      else
        Segment(canvas, mouse.X, old, mouse.X, now);
    }
    canvas.GetBrush().SetColor(display->GetColor());
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.SetFromDisplayFont(*trails.GetFont());
    // The label shows the signed difference preview - value, in the axis's tick format.
    const std::string text = axis.GetTickText(preview - value);
    if (xCoordinate) {
      const int w = canvas.TextWidth(text);
      // The text is centred between the old and new pixels, then kept inside the view. Example:
      // old 100, now 200, width 40 gives 130.
      int left = old + (now - old - w) / 2;
      left = std::max(rect.Left, std::min(left, rect.Left + rect.Width() - w));
      // The text sits just above the mouse.
      canvas.TextOut(left, mouse.Y - canvas.TextHeight(text), text);
    } else {
      // The height of a sample with an ascender and a descender is used for the line height.
      const int h = canvas.TextHeight("Xg");
      int top = old + (now - old - h) / 2;
      top = std::max(rect.Top, std::min(top, rect.Top + rect.Height() - h));
      // The text starts 5 pixels right of the mouse.
      canvas.TextOut(mouse.X + 5, top, text);
    }
  }
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayCursorCollection

TNXDisplayCursorCollection::TNXDisplayCursorCollection(TPersistent* owner,
                                                       std::shared_ptr<IChangeNotifyLock> lock,
                                                       TItemFactory createItem)
    : TLockCollection(owner, std::move(lock), {}, std::move(createItem)) {}

const TClassInfo& TNXDisplayCursorCollection::StaticClassInfo() {
  using T = TNXDisplayCursorCollection;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCursors", TLockCollection::StaticClassInfo())
          .Event("OnPositionChange", &T::SetOnPositionChange)
          .Build();
  return info;
}

TNXDisplayCursor& TNXDisplayCursorCollection::GetCursor(int index) const {
  // Every item is taken to be a cursor, and the cast is not checked.
  return static_cast<TNXDisplayCursor&>(GetItem(index));
}

int TNXDisplayCursorCollection::GetCountOfColor(TColor color) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i)
    if (GetCursor(i).GetColor() == color) ++count;
  return count;
}

TColor TNXDisplayCursorCollection::GetLeastUsedColor(int count) const {
  std::vector<TColor> used;
  // Only the colours of the first count cursors are collected, and count is capped at Count().
  for (int i = 0; i < std::min(count, Count()); ++i) used.push_back(GetCursor(i).GetColor());
  // LeastUsedPaletteColor chooses from the colours collected.
  return LeastUsedPaletteColor(used);
}

void TNXDisplayCursorCollection::Update(TLockCollectionItem* item) {
  // Unless the display is being destroyed, any item update also invalidates the display's refresh.
  TLockCollection::Update(item);
  if (TNXDataDisplay* display = NXFindItemDisplay(*this))
    if (!display->IsDestroying()) display->InvalidateRefresh();
}

void TNXDisplayCursorCollection::ItemAdded(TLockCollectionItem& item) {
  TLockCollection::ItemAdded(item);
  auto& cursor = static_cast<TNXDisplayCursor&>(item);
  // The colour comes from the first Count() - 1 cursors, the same rule IsColorStored checks, and
  // SetColorQuiet assigns it without notifying. The name uses the new count, so the third cursor
  // is named "Cursor3".
  const TColor color = GetLeastUsedColor(Count() - 1);
  cursor.SetColorQuiet(color);
  cursor.SetName("Cursor" + std::to_string(Count()));
  if (TNXDataDisplay* display = NXFindItemDisplay(*this))
    if (!display->IsDestroying()) display->InvalidateRecalc();
}

void TNXDisplayCursorCollection::ItemRemoving(TLockCollectionItem& item) {
  // Links are detached before the item leaves the collection, so CursorRemoved still sees the
  // cursor's index and the other cursors.
  static_cast<TNXDisplayCursor&>(item).DetachLinks();
}

// ---------------------------------------------------------------------------------------------
// TNXScopeMeasurementLine

TNXScopeMeasurementLine::TNXScopeMeasurementLine(std::shared_ptr<IChangeNotifyLock> lock)
    : TLockPersistent(lock, [] {}), FMeasurementLabel(lock, [this] { Changed(); }) {}

const TClassInfo& TNXScopeMeasurementLine::StaticClassInfo() {
  using T = TNXScopeMeasurementLine;
  static const TClassInfo info =
      TClassBuilder<T>("TNXScopeMeasurementLine", TLockPersistent::StaticClassInfo())
          .Property("X", &T::GetX, &T::SetX, 0.0)
          .Property("Y", &T::GetY, &T::SetY, 0.0)
          .Property("Color", &T::GetColor, &T::SetColor, TColor(0x00FFFF))
          .Property("Style", &T::GetStyle, &T::SetStyle, TPenStyle::psDot)
          .Property("Mode", &T::GetMode, &T::SetMode, TPenMode::pmCopy)
          .Property("Width", &T::GetWidth, &T::SetWidth, 1u)
          .Object("MeasurementLabel", &T::GetMeasurementLabel)
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Event("OnCustomLabel", &T::SetOnCustomLabel)
          .Build();
  return info;
}

double TNXScopeMeasurementLine::GetX() const {
  return Locked(*FLock, FX);
}

void TNXScopeMeasurementLine::SetX(double value) {
  // X and Y are percentages of the view from -100 to 100, and a NaN becomes 0. Example: 150 is
  // stored as 100.
  Setter(FX, std::isnan(value) ? 0.0 : std::clamp(value, -100.0, 100.0));
}

double TNXScopeMeasurementLine::GetY() const {
  return Locked(*FLock, FY);
}

void TNXScopeMeasurementLine::SetY(double value) {
  Setter(FY, std::isnan(value) ? 0.0 : std::clamp(value, -100.0, 100.0));
}

bool TNXScopeMeasurementLine::GetVisible() const {
  return Locked(*FLock, FVisible);
}

TColor TNXScopeMeasurementLine::GetColor() const {
  return Locked(*FLock, FColor);
}

TPenStyle TNXScopeMeasurementLine::GetStyle() const {
  return Locked(*FLock, FStyle);
}

TPenMode TNXScopeMeasurementLine::GetMode() const {
  return Locked(*FLock, FMode);
}

unsigned TNXScopeMeasurementLine::GetWidth() const {
  return Locked(*FLock, FWidth);
}

void TNXScopeMeasurementLine::SetWidth(unsigned value) {
  // A width of 0 is stored as 1.
  Setter(FWidth, std::max(value, 1u));
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayCursorLink

// Pixels of the two measurements: the X one between vertical cursors (a line across the X
// direction at XC), the Y one between horizontal cursors (at YC). P1 <= P2 along the axis;
// Low and High are the view's edges along it.
struct TNXDisplayCursorLink::TGeometry {
  bool Vertical = false;
  TNXDisplayAxis* XAxis = nullptr;
  TNXDisplayAxis* YAxis = nullptr;
  double XMin = 0, XMax = 0, XRange = 1, XFactor = 0;
  double YMin = 0, YMax = 0, YRange = 1, YFactor = 0;
  // A pair means both cursors have the line and share that axis. Shown means the measurement is
  // drawn: a pair, different values, and a pixel span that reaches into the view.
  bool XPair = false, YPair = false, XShown = false, YShown = false;
  double XB = 0, XE = 0, YB = 0, YE = 0;
  int XPB = 0, XPE = 0, YPB = 0, YPE = 0;  // the begin and end pixels
  int XP1 = 0, XP2 = 0, YP1 = 0, YP2 = 0;
  // The cross coordinates of the two measurement lines, taken from the measurement line's Y and X
  // percentages.
  int XC = 0, YC = 0;
  // The view's edges along each axis. In a vertical display, X runs from Top to Bottom.
  int XLow = 0, XHigh = 0, YLow = 0, YHigh = 0;
};

namespace {

// A line between p1 and p2 at c: running along x when `horizontal`, else along y.
void Along(TRBCanvas& canvas, bool horizontal, int c, int p1, int p2) {
  if (horizontal)
    Segment(canvas, p1, c, p2, c);
  else
    Segment(canvas, c, p1, c, p2);
}

}  // namespace

TNXDisplayCursorLink::TNXDisplayCursorLink(TLockCollection& collection)
    : TNXDisplaySelectableCollectionItem(collection),
      FMeasurementLine(collection.GetSharedLock()),
      FSelection(collection.GetSharedLock(), [this] {
        // Changes to the selection only invalidate the display's refresh.
        if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
      }) {}

TNXDisplayCursorLink::~TNXDisplayCursorLink() {
  // The link takes itself out of both cursors' lists, so a later DetachLinks on either cursor
  // never reaches it.
  if (FEndCursor) FEndCursor->RemoveLink(this);
  if (FBeginCursor) FBeginCursor->RemoveLink(this);
  FBeginCursor = FEndCursor = nullptr;
  if (TNXDataDisplay* display = GetDisplay()) display->SetNeedsRecalc();
}

const TClassInfo& TNXDisplayCursorLink::StaticClassInfo() {
  using T = TNXDisplayCursorLink;
  // BeginCursorIndex and EndCursorIndex are not written. Both are streamed together as the
  // two-element CursorIndex_, which IsCursorIndexesStored gates.
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCursorLink",
                       TNXDisplaySelectableCollectionItem::StaticClassInfo())
          .Property("BeginCursorIndex", &T::GetBeginCursorIndex, &T::SetBeginCursorIndex, -1)
          .Stored(false)
          .Property("EndCursorIndex", &T::GetEndCursorIndex, &T::SetEndCursorIndex, -1)
          .Stored(false)
          .Object("MeasurementLine", &T::GetMeasurementLine)
          .Property("MouseCursor", &T::GetMouseCursor, &T::SetMouseCursor, crDefault)
          .Property("CursorIndex_", &T::GetCursorIndexes, &T::SetCursorIndexes)
          .Stored(&T::IsCursorIndexesStored)
          .Event("OnClick", &T::SetOnClick)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Build();
  return info;
}

TNXDisplayCursor* TNXDisplayCursorLink::GetBeginCursor() const {
  return Locked(*FLock, FBeginCursor);
}

TNXDisplayCursor* TNXDisplayCursorLink::GetEndCursor() const {
  return Locked(*FLock, FEndCursor);
}

TCursor TNXDisplayCursorLink::GetMouseCursor() const {
  return Locked(*FLock, FMouseCursor);
}

TNXDisplayCursor* TNXDisplayCursorLink::CursorAt(int index) const {
  TNXDataDisplay* display = GetDisplay();
  TLockCollection* cursors = display ? display->GetCursors() : nullptr;
  // Gives null when there is no display, when the index is out of range, or when the item is not a
  // cursor.
  if (!cursors || index < 0 || index >= cursors->Count()) return nullptr;
  return dynamic_cast<TNXDisplayCursor*>(&cursors->GetItem(index));
}

void TNXDisplayCursorLink::Bind(TNXDisplayCursor*& field, int& index, TNXDisplayCursor* value) {
  TWriteSection section(*FLock);
  // Binding the cursor already held does nothing, so no refresh happens either.
  if (field == value) return;
  if (field) field->RemoveLink(this);
  field = value;
  // The index is recorded as -1 for null, which also drops any pending index for this end.
  index = value ? value->GetIndex() : -1;
  if (value) value->AddLink(this);
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

void TNXDisplayCursorLink::SetBeginCursor(TNXDisplayCursor* value) {
  Bind(FBeginCursor, FBeginCursorIndex, value);
}

void TNXDisplayCursorLink::SetEndCursor(TNXDisplayCursor* value) {
  Bind(FEndCursor, FEndCursorIndex, value);
}

// A pending index that is not yet bound reads as -1 here. GetCursorIndexes reports it.
int TNXDisplayCursorLink::GetBeginCursorIndex() const {
  TNXDisplayCursor* cursor = GetBeginCursor();
  return cursor ? cursor->GetIndex() : -1;
}

void TNXDisplayCursorLink::SetBeginCursorIndex(int value) {
  // An index that names no cursor is ignored, and the current cursor stays bound.
  if (TNXDisplayCursor* cursor = CursorAt(value)) SetBeginCursor(cursor);
}

int TNXDisplayCursorLink::GetEndCursorIndex() const {
  TNXDisplayCursor* cursor = GetEndCursor();
  return cursor ? cursor->GetIndex() : -1;
}

void TNXDisplayCursorLink::SetEndCursorIndex(int value) {
  if (TNXDisplayCursor* cursor = CursorAt(value)) SetEndCursor(cursor);
}

std::vector<int> TNXDisplayCursorLink::GetCursorIndexes() const {
  TReadSection section(*FLock);
  // A bound end reports the cursor's current index, an unbound end its pending index.
  return {FBeginCursor ? FBeginCursor->GetIndex() : FBeginCursorIndex,
          FEndCursor ? FEndCursor->GetIndex() : FEndCursorIndex};
}

bool TNXDisplayCursorLink::IsCursorIndexesStored() const {
  TReadSection section(*FLock);
  const bool beginPending = !FBeginCursor && FBeginCursorIndex != -1;
  const bool endPending = !FEndCursor && FEndCursorIndex != -1;
  // Example: begin bound and end unbound with index -1 gives false. An unbound end waiting for
  // index 2 gives true.
  return (FBeginCursor && FEndCursor) || beginPending || endPending;
}

void TNXDisplayCursorLink::SetCursorIndexes(std::vector<int> value) {
  // Any vector other than exactly two entries throws, and neither end is changed.
  if (value.size() != 2) throw Exception("CursorIndex_ holds the begin and the end cursor index");
  // Unbinding both first resets their indexes to -1, so an entry that does not resolve must be
  // written back afterwards.
  SetBeginCursor(nullptr);
  SetEndCursor(nullptr);
  for (bool begin : {true, false}) {
    const int index = value[begin ? 0 : 1];
    if (TNXDisplayCursor* cursor = CursorAt(index)) {
      if (begin)
        SetBeginCursor(cursor);
      else
        SetEndCursor(cursor);
      // Binding the cursor lets every other link waiting on it resolve its own pending index.
      cursor->PopulateLinks();
    } else {
      TWriteSection section(*FLock);
      (begin ? FBeginCursorIndex : FEndCursorIndex) = index;
    }
  }
}

void TNXDisplayCursorLink::CursorRemoved(TNXDisplayCursor* cursor) {
  TNXDataDisplay* display = GetDisplay();
  TLockCollection* cursors = display ? display->GetCursors() : nullptr;
  for (bool begin : {true, false}) {
    if ((begin ? GetBeginCursor() : GetEndCursor()) != cursor) continue;
    // The cursor's place now, not the one it had when the link took it.
    int start = cursor->GetIndex();
    // A negative index means the cursor is no longer in the collection, so the index recorded at
    // binding is used instead.
    if (start < 0) start = begin ? FBeginCursorIndex : FEndCursorIndex;
    if (begin)
      SetBeginCursor(nullptr);
    else
      SetEndCursor(nullptr);
    // While loading, the end is left unbound with the index stored, and no replacement is searched
    // for.
    if (display && display->IsLoading()) {
      // The form replaces the cursors: the end waits for the cursor read at its place.
      TWriteSection section(*FLock);
      (begin ? FBeginCursorIndex : FEndCursorIndex) = start;
      continue;
    }
    if (!cursors) continue;
    const int count = cursors->Count();
    TNXDisplayCursor* other = begin ? GetEndCursor() : GetBeginCursor();
    // Searches the cursors after start, wrapping round, for the first one that is neither the
    // removed cursor nor the other end. Example: count 4 and start 2 try 3, 0, 1, 2. If none fits,
    // the end stays unbound.
    for (int step = 1; step < count + 1; ++step) {
      // A negative start begins the search at index 0.
      const int i = ((start < 0 ? -1 : start) + step) % std::max(count, 1);
      auto* candidate = dynamic_cast<TNXDisplayCursor*>(&cursors->GetItem(i));
      if (!candidate || candidate == cursor || candidate == other) continue;
      if (begin)
        SetBeginCursor(candidate);
      else
        SetEndCursor(candidate);
      break;
    }
  }
  // Whatever happened, the dying cursor is no end of this link any more.
  cursor->RemoveLink(this);
}

void TNXDisplayCursorLink::ResolveCursorIndexes() {
  int begin, end;
  {
    TReadSection section(*FLock);
    // An end that is already bound needs no resolving and is marked -1.
    begin = FBeginCursor ? -1 : FBeginCursorIndex;
    end = FEndCursor ? -1 : FEndCursorIndex;
  }
  // Bound through SetBeginCursor / SetEndCursor, so the cursor lists the link.
  if (begin != -1)
    if (TNXDisplayCursor* cursor = CursorAt(begin)) SetBeginCursor(cursor);
  if (end != -1)
    if (TNXDisplayCursor* cursor = CursorAt(end)) SetEndCursor(cursor);
}

TColor TNXDisplayCursorLink::GetLegendColor() const {
  auto& line = const_cast<TNXScopeMeasurementLine&>(FMeasurementLine);
  // The measurement line's colour is used while it is visible. Otherwise the legend brush's
  // colour, or TColor(255) when there is no brush.
  if (line.GetVisible()) return line.GetColor();
  const TBrush* brush = GetLegendBrush();
  return brush ? brush->GetColor() : TColor(255);
}

bool TNXDisplayCursorLink::DrawLegendSymbol(TRBCanvas& canvas, int x, int y) {
  TNXDisplayCursor* begin = GetBeginCursor();
  TNXDisplayCursor* end = GetEndCursor();
  if (FSelection.GetVisible()) {
    canvas.SetFromDisplayBrush(*FSelection.GetBrush());
    // The symbol is 13 pixels wide and 9 high around y. The selection fill goes first, under
    // everything else.
    canvas.FillRect({x, y - 4, x + 13, y + 5});
  }
  const bool marks = begin && end;
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
  // The begin and end cursors are marked by ticks in their own colours, at the symbol's two edges.
  if (marks) {
    canvas.GetPen().SetColor(begin->GetColor());
    Segment(canvas, x, y - 4, x, y + 5);
    canvas.GetPen().SetColor(end->GetColor());
    Segment(canvas, x + 12, y - 4, x + 12, y + 5);
  }
  canvas.SetStrokeThickness(1);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  canvas.GetPen().SetColor(GetLegendColor());
  if (FMeasurementLine.GetVisible()) {
    // With the end ticks drawn, the dash-dot middle line is pulled in by one pixel at each end so
    // it does not cover them.
    const int k = marks ? 1 : 0;
    canvas.SetStrokeDash(TRBStrokeDash::sdDashDot);
    Segment(canvas, x + k, y, x - k + 13, y);
    canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
  }
  // Always answers true.
  return true;
}

bool TNXDisplayCursorLink::IsVisible() const {
  TNXDisplayCursor* begin = GetBeginCursor();
  TNXDisplayCursor* end = GetEndCursor();
  auto& self = const_cast<TNXDisplayCursorLink&>(*this);
  // The link shows only when both cursors are bound and visible and at least one of the
  // measurement line or the selection is visible.
  return begin && end && begin->IsVisible() && end->IsVisible() &&
         (self.FMeasurementLine.GetVisible() || self.FSelection.GetVisible());
}

bool TNXDisplayCursorLink::IsHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* settings = Highlighting();
  if (!info || !settings) return false;
  // As with cursors, the link counts as highlighted only when it is named as the hkCursorLink item
  // and the link settings enable the legend button.
  return info->IsNamed(this, TNXHighlightKind::hkCursorLink) &&
         settings->GetCursorLinks()->GetHiglightLegendButton();
}

void TNXDisplayCursorLink::SetHighlighted(bool value) {
  TWriteSection section(*FLock);
  TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* settings = Highlighting();
  if (!info || !settings) return;
  // Clearing removes whichever link held the legend highlight. Setting needs highlighting from the
  // legend to be enabled.
  if (!value)
    info->SetLegendHighlight(TNXHighlightKind::hkCursorLink, nullptr);
  else if (settings->GetCursorLinks()->GetHiglightFromLegend())
    info->SetLegendHighlight(TNXHighlightKind::hkCursorLink, this);
}

bool TNXDisplayCursorLink::IsDragged() const {
  const TNXHighlightInfo* info = HighlightInfo();
  return info && info->GetDraggedLink() == this;
}

void TNXDisplayCursorLink::Assign(const TPersistent& source) {
  TNXDisplaySelectableCollectionItem::Assign(source);
  // Beyond the base assignment, FIsDynamic is copied, and only from another link.
  if (auto* link = dynamic_cast<const TNXDisplayCursorLink*>(&source))
    FIsDynamic = link->FIsDynamic;
}

void TNXDisplayCursorLink::NameChanged() {
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

bool TNXDisplayCursorLink::MakeGeometry(const TRect& rect, TGeometry& g) const {
  TNXDataDisplay* display = GetDisplay();
  TNXDisplayCursor* b = GetBeginCursor();
  TNXDisplayCursor* e = GetEndCursor();
  TFrame f;
  // The begin cursor's frame converts both cursors' values. The end cursor's own axes matter only
  // through the pair checks.
  if (!display || !b || !e || !MakeFrame(*b, true, f)) return false;
  g.Vertical = display->GetIsVertical();
  g.XAxis = f.X;
  g.YAxis = f.Y;
  g.XMin = f.XMin, g.XMax = f.XMax, g.XRange = f.XRange, g.XFactor = f.XFactor;
  g.YMin = f.YMin, g.YMax = f.YMax, g.YRange = f.YRange, g.YFactor = f.YFactor;
  const TNXDisplayCursorKind kb = b->GetKind(), ke = e->GetKind();
  g.XPair = HasX(kb) && HasX(ke) && b->GetXAxis() == e->GetXAxis();
  g.YPair = HasY(kb) && HasY(ke) && b->GetYAxis() == e->GetYAxis();
  g.XB = b->GetPosition()->GetX();
  g.XE = e->GetPosition()->GetX();
  g.YB = b->GetPosition()->GetY();
  g.YE = e->GetPosition()->GetY();
  g.XPB = XPixel(*b, f, g.XB, g.Vertical, rect);
  g.XPE = XPixel(*b, f, g.XE, g.Vertical, rect);
  g.YPB = YPixel(*b, f, g.YB, g.Vertical, rect);
  g.YPE = YPixel(*b, f, g.YE, g.Vertical, rect);
  g.XP1 = std::min(g.XPB, g.XPE), g.XP2 = std::max(g.XPB, g.XPE);
  g.YP1 = std::min(g.YPB, g.YPE), g.YP2 = std::max(g.YPB, g.YPE);
  // Along each axis the low and high edges swap between left/right and top/bottom in a vertical
  // display.
  g.XLow = g.Vertical ? rect.Top : rect.Left;
  g.XHigh = g.Vertical ? rect.Bottom : rect.Right;
  g.YLow = g.Vertical ? rect.Left : rect.Top;
  g.YHigh = g.Vertical ? rect.Right : rect.Bottom;
  // The percentages map onto Width - 1 and Height - 1, so 100 reaches the last pixel and not the
  // one past it.
  const double w1 = rect.Width() - 1, h1 = rect.Height() - 1;
  auto& line = const_cast<TNXScopeMeasurementLine&>(FMeasurementLine);
  const double mx = line.GetX(), my = line.GetY();
  // The measurement line's Y places the X measurement: 100 maps to Top and -100 to Top + h1.
  // Example: h1 = 199 and Y = 50 give about Top + 50.
  g.XC = g.Vertical ? rect.Left + NXRoundSaturated(w1 * (100 - my) / 200)
                    : rect.Top + NXRoundSaturated(h1 * (100 - my) / 200);
  // The measurement line's X places the Y measurement: -100 maps to the low edge and 100 to low +
  // span.
  g.YC = g.Vertical ? rect.Top + NXRoundSaturated(h1 * (mx + 100) / 200)
                    : rect.Left + NXRoundSaturated(w1 * (mx + 100) / 200);
  // Strict comparisons: a span ending exactly on the view's low edge is not shown.
  g.XShown = g.XPair && g.XB != g.XE && g.XP2 > g.XLow && g.XP1 < g.XHigh;
  g.YShown = g.YPair && g.YB != g.YE && g.YP2 > g.YLow && g.YP1 < g.YHigh;
  return true;
}

bool TNXDisplayCursorLink::HitTest(TNXHighlightInfo& info, int x, int y, const TRect& rect) {
  TNXDisplayCursor* b = GetBeginCursor();
  TNXDisplayCursor* e = GetEndCursor();
  // Unlike drawing, hit tests need the measurement line to be visible. A selection alone never
  // takes the mouse.
  if (!b || !e || !b->IsVisible() || !e->IsVisible() || !FMeasurementLine.GetVisible())
    return false;
  TGeometry g;
  if (!MakeGeometry(rect, g)) return false;
  if (g.Vertical) std::swap(x, y);
  // vMove grabs the Y measurement, the line at YC between YP1 and YP2. hMove grabs the X
  // measurement at XC. Both accept up to 2 pixels off the line and only strictly between the ends.
  const bool vMove = g.YShown && y > g.YP1 && y < g.YP2 && std::abs((long long)x - g.YC) < 3;
  const bool hMove = g.XShown && x > g.XP1 && x < g.XP2 && std::abs((long long)y - g.XC) < 3;
  info.SetCursorLinkMove(vMove, hMove);
  return vMove || hMove;
}

void TNXDisplayCursorLink::MoveTo(TNXHighlightInfo& info, int x, int y, const TRect& rect) {
  TNXDataDisplay* display = GetDisplay();
  if (!display) return;
  const bool vertical = display->GetIsVertical();
  const TNXRealPoint old{FMeasurementLine.GetX(), FMeasurementLine.GetY()};
  TNXRealPoint now = old;
  auto fraction = [](int m, int base, int span) {
    // The mouse offset from the view's edge is scaled to 0..200 of span. The long long keeps the
    // product from overflowing.
    return double((long long)(m - (long long)base) * 200) / span;
  };
  const int w1 = rect.Width() - 1, h1 = rect.Height() - 1;
  if (info.GetVMoveCursorLink()) {
    const int span = vertical ? h1 : w1;
    // Example: width 200 gives span 199, so x = Left + 199 gives 200 - 100 = 100. A span of 0 or
    // less keeps the old value.
    if (span > 0) now.X = fraction(vertical ? y : x, vertical ? rect.Top : rect.Left, span) - 100;
  }
  if (info.GetHMoveCursorLink()) {
    const int span = vertical ? w1 : h1;
    // Y is flipped, so the top edge gives 100 and the bottom gives -100.
    if (span > 0) now.Y = 100 - fraction(vertical ? x : y, vertical ? rect.Left : rect.Top, span);
  }
  // No change means nothing is stored and no event fires. SetX and SetY then clamp the values to
  // -100..100.
  if (now.X == old.X && now.Y == old.Y) return;
  FMeasurementLine.SetX(now.X);
  FMeasurementLine.SetY(now.Y);
  auto* links = dynamic_cast<TNXDisplayCursorLinkCollection*>(&GetCollection());
  if (links && links->GetOnPositionChange()) {
    const TNXPositionChangeEvent handler = links->GetOnPositionChange();
    handler(display, GetIndex(), old, now);
  }
}

void TNXDisplayCursorLink::Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& rect,
                                bool printing) {
  TNXDisplayCursor* b = GetBeginCursor();
  TNXDisplayCursor* e = GetEndCursor();
  TNXDataDisplay* display = GetDisplay();
  if (!display || !b || !e || !b->IsVisible() || !e->IsVisible()) return;
  TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* settings = Highlighting();
  // While any link is highlighted from the legend, both link move flags are set, so both
  // measurements of the named link get highlighted.
  if (info && info->GetLegendHighlight(TNXHighlightKind::hkCursorLink))
    info->SetCursorLinkMove(true, true);
  TGeometry g;
  if (!MakeGeometry(rect, g)) return;
  const auto alive = FAlive;
  if (FMeasurementLine.GetVisible()) {
    const bool named = info && info->IsNamed(this, TNXHighlightKind::hkCursorLink);
    // Highlights are never printed.
    if (!printing && named && settings) {
      canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
      canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
      canvas.GetPen().SetColor(info->GetDraggedLink() == this
                                   ? kDraggedHighlight
                                   : settings->GetCursorLinks()->GetColor());
      canvas.SetStrokeThickness(3);
      canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
      auto highlight = [&](bool horizontal, int c, int p1, int p2, int low, int high) {
        // A span lying wholly beyond one edge draws nothing. Otherwise the span is clipped to the
        // edges.
        if ((p1 <= low && p2 <= low) || (p1 >= high && p2 >= high)) return;
        Along(canvas, horizontal, c, Limit(p1, low, high), Limit(p2, low, high));
      };
      // The highlight needs only a pair. It is drawn even when the values are equal or the span is
      // off the view.
      if (info->GetVMoveCursorLink() && g.YPair)
        highlight(g.Vertical, g.YC, g.YP1, g.YP2, g.YLow, g.YHigh);
      if (info->GetHMoveCursorLink() && g.XPair)
        highlight(!g.Vertical, g.XC, g.XP1, g.XP2, g.XLow, g.XHigh);
      canvas.SetStrokeThickness(1);
      canvas.GetBrush().SetColor(display->GetColor());
    }
    // Measurements belong to the features pass and the selection to the background pass, so one
    // Draw call paints only one of them.
    if (part == TNXDisplayDrawPart::ddpFeatures) {
      if (g.YShown) DrawMeasurement(canvas, rect, g, false, info);
      // DrawMeasurement can run a custom-label handler. If the link is gone afterwards, the rest
      // is skipped.
      if (!*alive) return;
      if (g.XShown) DrawMeasurement(canvas, rect, g, true, info);
      if (!*alive) return;
    }
  }
  if (FSelection.GetVisible() && part == TNXDisplayDrawPart::ddpBackground)
    DrawSelection(canvas, rect, g);
}

void TNXDisplayCursorLink::DrawMeasurement(TRBCanvas& canvas, const TRect& rect, const TGeometry& g,
                                           bool xMeasure, TNXHighlightInfo* info) {
  TNXDataDisplay* display = GetDisplay();
  TNXDisplayCursor* b = GetBeginCursor();
  TNXDisplayCursor* e = GetEndCursor();
  TCanvas& target = canvas.GetCanvas();
  TNXOptionalLabel& label = *FMeasurementLine.GetMeasurementLabel();
  const bool horizontal = xMeasure != g.Vertical;
  const int c = xMeasure ? g.XC : g.YC;
  const int low = xMeasure ? g.XLow : g.YLow, high = xMeasure ? g.XHigh : g.YHigh;
  // The ends are clipped to the view's edges along the measured axis.
  const int p1 = Limit(xMeasure ? g.XP1 : g.YP1, low, high);
  const int p2 = Limit(xMeasure ? g.XP2 : g.YP2, low, high);
  TNXDisplayAxis& axis = xMeasure ? *g.XAxis : *g.YAxis;
  const double vb = xMeasure ? g.XB : g.YB, ve = xMeasure ? g.XE : g.YE;

  // The line, in the measurement line's style and raster mode.
  canvas.SetFromDisplayFont(*label.GetFont());
  target.Pen().SetStyle(FMeasurementLine.GetStyle());
  target.Pen().SetMode(FMeasurementLine.GetMode());
  // The pen is set on the underlying canvas, with the width capped at 1000. Mode and style go back
  // to copy and solid after the line is drawn.
  target.Pen().SetWidth(int(std::min(FMeasurementLine.GetWidth(), 1000u)));
  target.Pen().SetColor(FMeasurementLine.GetColor());
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  Along(canvas, horizontal, c, p1, p2);
  canvas.SetStrokeThickness(1);
  target.Pen().SetMode(TPenMode::pmCopy);
  target.Pen().SetStyle(TPenStyle::psSolid);

  // The label: centred above a line along x, 5 pixels beside a line along y.
  auto writeBeside = [&](int at, int from, int to, const std::string& text, TSize size) {
    if (horizontal)
      canvas.TextOut(from + (to - from - size.cx) / 2, at - size.cy, text);
    else
      canvas.TextOut(at + 5, from + (to - from - size.cy) / 2, text);
  };
  TSize size{0, 0};
  const bool labelled = label.GetVisible();
  if (labelled) {
    // The label's template gets the absolute distance |ve - vb|, in the axis's tick format, in
    // place of %V.
    std::string text = ExpandValueTemplate(axis.GetTickText(std::fabs(ve - vb)), &label, "%V");
    // Only the X measurement calls the custom-label handler, which gets the link, the begin and
    // end values, and the text.
    if (xMeasure && FMeasurementLine.GetOnCustomLabel()) {
      const auto alive = FAlive;
      const TNXCustomCursorLinkLabelEvent handler = FMeasurementLine.GetOnCustomLabel();
      handler(this, vb, ve, text);
      if (!*alive) return;
    }
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(display->GetColor());
    // The label's size is kept. The drag preview below uses it to step past the label.
    size = canvas.TextExtent(text);
    writeBeside(c, p1, p2, text, size);
  }

  TNXDisplayTrails& trails = *display->GetTrails();
  auto trailPen = [&] {
    canvas.SetStrokeDash(TRBStrokeDash::sdDashDot);
    canvas.GetPen().SetColor(trails.GetColor());
    canvas.SetStrokeThickness(int(trails.GetWidth()));
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  };
  // The dragged link follows the mouse.
  if (info && info->GetDraggedLink() == this &&
      (xMeasure ? info->GetHMoveCursorLink() : info->GetVMoveCursorLink())) {
    const TPoint mouse = MousePoint(*display);
    trailPen();
    const int at = horizontal ? Limit(mouse.Y, rect.Top, xMeasure ? rect.Bottom : rect.Bottom - 1)
                              : Limit(mouse.X, rect.Left, rect.Right - 1);
    Along(canvas, horizontal, at, p1, p2);
  }
  // The measurement to be while one of the cursors is dragged.
  TNXDisplayCollectionItem* dragged = info ? info->GetDraggedCursor() : nullptr;
  // While either end cursor is dragged along this measurement's direction, a preview shows the
  // distance the drag would give. Nothing is stored.
  if (dragged && (dragged == b || dragged == e) &&
      (xMeasure ? info->GetVMoveCursor() : info->GetHMoveCursor())) {
    auto* cursor = static_cast<TNXDisplayCursor*>(dragged);
    TNXDisplayAxis* own = xMeasure ? cursor->GetXAxis() : cursor->GetYAxis();
    if (own) {
      const double value =
          cursor->DragValue(xMeasure, MouseAlong(*display, xMeasure != g.Vertical), rect);
      // Only the dragged end takes the mouse value. The other end keeps its position.
      const double nb = dragged == b ? value : vb, ne = dragged == e ? value : ve;
      if (nb != ne) {
        auto pixel = [&](double v) {
          // Both ends are converted with the begin cursor's frame, as in MakeGeometry.
          return xMeasure
                     ? b->XValueToPixel(v, g.Vertical, rect, g.XMin, g.XMax, -g.XFactor, g.XRange)
                     : b->YValueToPixel(v, g.Vertical, rect, g.YMin, g.YMax, g.YFactor, g.YRange);
        };
        const int q1 = Limit(std::min(pixel(nb), pixel(ne)), low, high);
        const int q2 = Limit(std::max(pixel(nb), pixel(ne)), low, high);
        canvas.SetFromDisplayFont(*trails.GetFont());
        const std::string text = own->GetTickText(std::fabs(ne - nb));
        // The text is measured only when the label is visible. Otherwise its size is zero.
        const TSize textSize = labelled ? canvas.TextExtent(text) : TSize{0, 0};
        int at;
        // The preview steps just past the label on the side with room, and flips to the other side
        // near the bottom or right edge. Example: c = 100, label height 14 and Bottom 300 give
        // 115.
        if (xMeasure)
          at = horizontal ? (c + size.cy + 1 >= rect.Bottom ? c - size.cy - 1 : c + size.cy + 1)
                          : (c + size.cx + 5 < rect.Right ? c + size.cx + 5 : c - size.cx - 5);
        else
          at = horizontal
                   ? (c + size.cy + 1 < rect.Bottom ? c + size.cy + 1 : c - textSize.cy - 1)
                   : (c + size.cx + 10 < rect.Right ? c + size.cx + 10 : c - textSize.cx - 10);
        trailPen();
        Along(canvas, horizontal, at, q1, q2);
        if (labelled) {
          canvas.SetFontColor(trails.GetColor());
          canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
          canvas.GetBrush().SetColor(display->GetColor());
          writeBeside(at, q1, q2, text, textSize);
        }
      }
    }
  }
  canvas.SetStrokeThickness(1);
  canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
}

void TNXDisplayCursorLink::DrawSelection(TRBCanvas& canvas, const TRect& rect, const TGeometry& g) {
  TNXDisplayCursor* b = GetBeginCursor();
  TNXDisplayCursor* e = GetEndCursor();
  // Two ckBoth cursors bound a rectangle. Otherwise a single pair bounds a band across the whole
  // view.
  const bool both =
      b->GetKind() == TNXDisplayCursorKind::ckBoth && e->GetKind() == TNXDisplayCursorKind::ckBoth;
  // The area in (X pixels, Y pixels); a full band where a pair does not bound it.
  int x1 = g.XLow, x2 = g.XHigh, y1 = g.YLow, y2 = g.YHigh;
  if (both) {
    // Equal values on either axis leave an empty rectangle, and nothing is filled.
    if (g.XB == g.XE || g.YB == g.YE) return;
    x1 = g.XP1, x2 = g.XP2, y1 = g.YP1, y2 = g.YP2;
  } else if (g.YPair) {
    if (g.YB == g.YE) return;
    y1 = g.YP1, y2 = g.YP2;
  } else if (g.XPair) {
    if (g.XB == g.XE) return;
    x1 = g.XP1, x2 = g.XP2;
  } else {
    return;
  }
  // Every side is clipped to the view's edges.
  x1 = Limit(x1, g.XLow, g.XHigh), x2 = Limit(x2, g.XLow, g.XHigh);
  y1 = Limit(y1, g.YLow, g.YHigh), y2 = Limit(y2, g.YLow, g.YHigh);
  // In a vertical display the X pixels run along y, so the coordinates are swapped into the
  // rectangle.
  const TRect area = g.Vertical ? TRect{y1, x1, y2, x2} : TRect{x1, y1, x2, y2};
  (void)rect;
  canvas.SetFromDisplayBrush(*FSelection.GetBrush());
  canvas.FillRect(area);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayCursorLinkCollection

TNXDisplayCursorLinkCollection::TNXDisplayCursorLinkCollection(
    TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock, TItemFactory createItem)
    : TLockCollection(owner, std::move(lock), {}, std::move(createItem)) {}

const TClassInfo& TNXDisplayCursorLinkCollection::StaticClassInfo() {
  using T = TNXDisplayCursorLinkCollection;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCursorLinks", TLockCollection::StaticClassInfo())
          .Event("OnPositionChange", &T::SetOnPositionChange)
          .Build();
  return info;
}

TNXDisplayCursorLink& TNXDisplayCursorLinkCollection::GetLink(int index) const {
  // Every item is taken to be a link, and the cast is not checked.
  return static_cast<TNXDisplayCursorLink&>(GetItem(index));
}

int TNXDisplayCursorLinkCollection::GetCountOfLinks(const TNXDisplayCursor* a,
                                                    const TNXDisplayCursor* b) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i) {
    const TNXDisplayCursorLink& link = GetLink(i);
    const TNXDisplayCursor* begin = link.GetBeginCursor();
    const TNXDisplayCursor* end = link.GetEndCursor();
    // A link counts in either direction, so begin A with end B matches a query for (B, A).
    if ((begin == a && end == b) || (begin == b && end == a)) ++count;
  }
  return count;
}

void TNXDisplayCursorLinkCollection::GetLeastLinkedCursors(TNXDisplayCursor*& begin,
                                                           TNXDisplayCursor*& end) const {
  begin = end = nullptr;
  TNXDataDisplay* display = NXFindItemDisplay(*this);
  TLockCollection* cursors = display && !display->IsDestroying() ? display->GetCursors() : nullptr;
  if (!cursors) return;
  // Pairs with 22000 or more links are never chosen. With fewer than two cursors, both ends stay
  // null.
  int best = 22000;
  const int n = cursors->Count();
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      auto* a = dynamic_cast<TNXDisplayCursor*>(&cursors->GetItem(i));
      auto* b = dynamic_cast<TNXDisplayCursor*>(&cursors->GetItem(j));
      if (!a || !b) continue;
      const int k = GetCountOfLinks(a, b);
      // Strictly fewer, so ties go to the first pair in index order. Example: cursors A, B, C with
      // one A-B link pick A-C.
      if (k < best) {
        best = k;
        begin = a;
        end = b;
      }
    }
}

void TNXDisplayCursorLinkCollection::ResolveCursorIndexes() {
  // Each link binds whichever of its pending indexes now name a cursor.
  for (int i = 0; i < Count(); ++i) GetLink(i).ResolveCursorIndexes();
}

void TNXDisplayCursorLinkCollection::Update(TLockCollectionItem* item) {
  TLockCollection::Update(item);
  if (TNXDataDisplay* display = NXFindItemDisplay(*this))
    if (!display->IsDestroying()) display->InvalidateRefresh();
}

void TNXDisplayCursorLinkCollection::ItemAdded(TLockCollectionItem& item) {
  TLockCollection::ItemAdded(item);
  auto& link = static_cast<TNXDisplayCursorLink&>(item);
  // The name uses the new count, so the second link is "Link2".
  link.SetName("Link" + std::to_string(Count()));
  TNXDisplayCursor* begin = nullptr;
  TNXDisplayCursor* end = nullptr;
  // The new link has no ends yet, so it matches no pair, and it takes the least linked pair of
  // cursors.
  GetLeastLinkedCursors(begin, end);
  link.SetBeginCursor(begin);
  link.SetEndCursor(end);
  if (TNXDataDisplay* display = NXFindItemDisplay(*this))
    if (!display->IsDestroying()) display->InvalidateRecalc();
}
