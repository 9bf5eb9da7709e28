/*
 * Places, draws and hit-tests the items a data display lays over its data: marker groups with
 * their markers, text labels, polygon zones, elliptic zones, and their collections. The free
 * functions at the top do the pixel geometry (marker hit boxes, label origins, point in polygon or
 * ellipse, distance to a zone outline) that the items' Draw and HitTest methods call. Items share
 * their collection's lock FLock, and each change asks the owning display for a repaint
 * (InvalidateRefresh), a recalculation (InvalidateRecalc) or a full control invalidation. A marker
 * stores the pixel it was last drawn at, and its hit test uses that pixel. The zone collection
 * keeps each zone's default pen colour at the palette colour least used by the zones before it.
 */
#include "NXDisplayItems.h"

#include <algorithm>

#include "NXDataDisplayHelpers.h"

// ---------------------------------------------------------------------------------------------
// Geometry shared by the items

TNXHitRect MarkerHitRect(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size) {
  using enum TNXDisplayMarkerShape;
  // Sizes below 3 still get a half-size of 3. 64-bit values keep x + 2 × b from overflowing for
  // any uint32 size.
  const std::int64_t b = std::max<std::uint32_t>(size, 3);
  const std::int64_t x = drawPoint.X;
  const std::int64_t y = drawPoint.Y;
  TNXHitRect r;
  switch (shape) {
    case msCircle:
    case msSquare:
    case msDiamond:
    case msStar:
      // Symmetric shapes get a square of half-size b: a circle of size 5 at (10, 10) spans 5..15
      // before the growth below.
      r = {x - b, y - b, x + b, y + b};
      break;
    // The box lies to one side of the draw point, 2 × b long: for the up triangle from y to y +
    // 2b, and so on for each turn.
    case msTriangleUp:
      r = {x - b, y, x + b, y + 2 * b};
      break;
    case msTriangleDown:
      r = {x - b, y - 2 * b, x + b, y};
      break;
    case msTriangleLeft:
      r = {x, y - b, x + 2 * b, y + b};
      break;
    case msTriangleRight:
      r = {x - 2 * b, y - b, x, y + b};
      break;
    // Line shapes are 3 pixels thick across their length, whatever the size.
    case msHLine:
      r = {x - b, y - 3, x + b, y + 3};
      break;
    case msVLine:
      r = {x - 3, y - b, x + 3, y + b};
      break;
    // These shapes get a fixed 3-pixel half-size whatever the size.
    case msPoint:
    case msPlus:
    case msCross:
      r = {x - 3, y - 3, x + 3, y + 3};
      break;
  }
  // Right and Bottom grow by one, so a size-3 circle at (10, 10) ends as {7, 7, 14, 14}.
  ++r.Right;
  ++r.Bottom;
  return r;
}

bool MarkerContainsPoint(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size,
                         bool vertical, int x, int y) {
  // A negative X is taken as "no drawn position", and nothing is hit then.
  if (drawPoint.X < 0) return false;
  // The draw point is kept in unturned axis coordinates (Draw stores x, y before swapping them for
  // the screen), so the mouse point is swapped to match.
  if (vertical) std::swap(x, y);
  return MarkerHitRect(drawPoint, shape, size).Contains(x, y);
}

// Where a label's text box starts: the mode picks a row (above, below or centred on y) and a
// column (left of, right of or centred on x), and cx, cy shift it. cmLeftTop with a 40×12 text, cx
// 2, cy 3 at (100, 50) gives left 100−40−2 = 58 and top 50−12−3 = 35. In the centre row cy is
// added, moving the text down.
TPoint MarkerLabelOrigin(TNXCoordinateMode mode, int cx, int cy, TSize textSize, int x, int y) {
  using enum TNXCoordinateMode;
  const std::int64_t w = textSize.cx;
  const std::int64_t h = textSize.cy;
  std::int64_t top = 0;
  std::int64_t left = 0;
  switch (mode) {
    case cmLeftTop:
    case cmTopCenter:
    case cmRightTop:
      top = y - h - cy;
      break;
    case cmLeftBottom:
    case cmBottomCenter:
    case cmRightBottom:
      top = std::int64_t(y) + cy;
      break;
    case cmLeftCenter:
    case cmCenter:
    case cmRightCenter:
      top = y - h / 2 + cy;
      break;
  }
  switch (mode) {
    case cmLeftTop:
    case cmLeftCenter:
    case cmLeftBottom:
      left = x - w - cx;
      break;
    case cmRightTop:
    case cmRightCenter:
    case cmRightBottom:
      left = std::int64_t(x) + cx;
      break;
    case cmTopCenter:
    case cmCenter:
    case cmBottomCenter:
      left = x - w / 2 + cx;
      break;
  }
  // The sums are done in 64 bits and clamped into int, so extreme offsets pin to the edge instead
  // of wrapping.
  const auto clampInt = [](std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clampInt(left), clampInt(top)};
}

// Even-odd crossing test in data units: each edge whose Y span straddles y, lower end exclusive,
// flips `inside` when it crosses left of x. The half-open rule counts a vertex on the ray once,
// and a horizontal edge never passes it, so the division never sees pj.Y == pi.Y. Points exactly
// on an edge may fall either way. Fewer than three points enclose nothing here.
bool PointInPolygon(std::span<const TNXRealPoint> points, double x, double y) {
  if (points.empty()) return false;
  bool inside = false;
  // j starts at the last point, so the first edge closes the polygon from last back to first.
  std::size_t j = points.size() - 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TNXRealPoint& pi = points[i];
    const TNXRealPoint& pj = points[j];
    if (((pi.Y < y && y <= pj.Y) || (pj.Y < y && y <= pi.Y)) &&
        x > pi.X + (y - pi.Y) / (pj.Y - pi.Y) * (pj.X - pi.X))
      inside = !inside;
    j = i;
  }
  return inside;
}

bool PointInEllipse(TNXRealPoint p1, TNXRealPoint p2, double x, double y) {
  // The radii keep their sign; squaring below makes the order of p1 and p2 irrelevant.
  const double rx = (p2.X - p1.X) / 2;
  const double ry = (p2.Y - p1.Y) / 2;
  // A flat ellipse has no inside; the formula would divide by zero.
  if (rx == 0 || ry == 0) return false;
  const double dx = (x - (p1.X + p2.X) / 2) / rx;
  const double dy = (y - (p1.Y + p2.Y) / 2) / ry;
  // The boundary itself counts as inside.
  return dx * dx + dy * dy <= 1;
}

// Pixel distance from the mouse to the nearest edge of the closed outline, used by the zone
// collection's hit test, which accepts below 3. One point is a hit (0) within 2 pixels on both
// axes and far otherwise.
double PolygonZoneDistance(std::span<const TPoint> pixels, int x, int y) {
  if (pixels.empty()) return kFarDistance;
  const std::int64_t mx = x;
  const std::int64_t my = y;
  if (pixels.size() == 1) {
    const TPoint p = pixels[0];
    return std::abs(mx - p.X) < 3 && std::abs(my - p.Y) < 3 ? 0 : kFarDistance;
  }
  double best = kFarDistance;
  const std::size_t count = pixels.size();
  // i runs to count and i % count wraps to pixel 0, so the closing edge is measured too; with two
  // points the segment is measured both ways.
  for (std::size_t i = 1; i <= count; ++i) {
    const TPoint a = pixels[i - 1];
    const TPoint b = pixels[i % count];
    // An edge with both ends more than 3 pixels on one side of the mouse cannot come within 3, so
    // it is skipped without measuring. The result is therefore exact only near the outline;
    // farther away it may be kFarDistance.
    const bool away = (a.X + std::int64_t(3) < mx && b.X + std::int64_t(3) < mx) ||
                      (a.X - std::int64_t(3) > mx && b.X - std::int64_t(3) > mx) ||
                      (a.Y + std::int64_t(3) < my && b.Y + std::int64_t(3) < my) ||
                      (a.Y - std::int64_t(3) > my && b.Y - std::int64_t(3) > my);
    if (away) continue;
    double t = 0;
    TPoint nearest;
    // The segment parameter and nearest point are outputs not needed here.
    best = std::min(best, PointToSegmentDistance({x, y}, a, b, t, nearest));
  }
  return best;
}

double EllipseZoneDistance(TPoint p1, TPoint p2, int x, int y) {
  // The corners are ordered so the rectangle has Left ≤ Right and Top ≤ Bottom whichever corner is
  // which.
  const TRect r{std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::max(p1.X, p2.X),
                std::max(p1.Y, p2.Y)};
  return PointToEllipseInRectDistance({x, y}, r);
}

namespace {

// Draws a line from `from` to `to` with the canvas's pen.
void Line(TRBCanvas& canvas, TPoint from, TPoint to) {
  canvas.MoveTo(from.X, from.Y);
  canvas.LineTo(to.X, to.Y);
}

// DrawMarkerShape works in int pixels: a half-size beyond any screen draws the same.
constexpr std::uint32_t kMaxDrawnMarkerSize = 1 << 20;

int DrawnSize(std::uint32_t size) {
  // Capped at kMaxDrawnMarkerSize so the conversion to int cannot overflow.
  return int(std::min(size, kMaxDrawnMarkerSize));
}

// Shapes drawn with strokes only; the highlight underlay thickens their pen, where filled shapes
// are grown by a pixel instead.
bool IsStrokeShape(TNXDisplayMarkerShape shape) {
  using enum TNXDisplayMarkerShape;
  return shape == msPlus || shape == msCross || shape == msStar || shape == msHLine ||
         shape == msVLine;
}

// The zoomed tick range of an axis, its span (1e-5 when empty) and the pixel factor.
struct TAxisRange {
  // Range starts at 1e-5 so the span is never zero when used as a divisor.
  double Min = 0, Max = 0, Range = 1e-5, Factor = 0;
};

// The axis's zoomed tick range and pixel factor. With widenEmpty a collapsed range gets one unit
// each side (5..5 becomes 4..6, span 2); without it a zero span becomes 1e-5. The factor is taken
// for the range after widening; the offset is not used.
TAxisRange ZoomedRange(const TNXDisplayAxis& axis, bool widenEmpty) {
  TAxisRange r;
  r.Min = axis.GetZoomedTickMin();
  r.Max = axis.GetZoomedTickMax();
  if (widenEmpty && r.Min == r.Max) {
    r.Min -= 1;
    r.Max += 1;
  }
  r.Range = r.Max - r.Min;
  if (r.Range == 0) r.Range = 1e-5;
  double offset = 0;
  axis.GetPixelTransform(offset, r.Factor, r.Min, r.Max);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positions in data units

const TClassInfo& TNXDisplayElementPosition::StaticClassInfo() {
  return NXPositionClassInfo<TNXDisplayElementPosition>("TNXDisplayElementPosition");
}

TNXRealPoint TNXDisplayElementPosition::GetPoint() const {
  // Both coordinates are read in one section, so the pair never mixes two updates.
  TReadSection section(*FLock);
  return {FX, FY};
}

// ---------------------------------------------------------------------------------------------
// Marker groups

TNXMarkerGroupLabel::TNXMarkerGroupLabel(std::shared_ptr<IChangeNotifyLock> lock,
                                         TChangeProc onChange)
    : TNXOptionalLabel(lock, onChange), FPosition(lock, [this] { Changed(); }) {}

const TClassInfo& TNXMarkerGroupLabel::StaticClassInfo() {
  using T = TNXMarkerGroupLabel;
  static const TClassInfo info =
      TClassBuilder<T>("TNXMarkerGroupLabel", TNXOptionalLabel::StaticClassInfo())
          .Object("Position", &T::GetPosition)
          .Property("Angle", &T::GetAngle, &T::SetAngle, 0)
          .Build();
  return info;
}

int TNXMarkerGroupLabel::GetAngle() const {
  return Locked(*FLock, FAngle);
}

// Changes of the crosshair lines, labels, brush and pen all repaint through Refresh. The default
// name is numbered one past the collection's count at construction.
TNXDisplayMarkerGroup::TNXDisplayMarkerGroup(TLockCollection& collection)
    : TNXOptionalDisplayCollectionItem(collection),
      FCrosshairLines(FLock, [this] { Refresh(); }),
      FLabels(FLock, [this] { Refresh(); }) {
  FBrush.OnChange = [this] { Refresh(); };
  FPen.OnChange = [this] { Refresh(); };
  SetName("MarkerGroup" + std::to_string(collection.Count() + 1));
}

TNXDisplayMarkerGroup::~TNXDisplayMarkerGroup() {
  // The display is told to recalculate while the write section is held, as the group leaves it.
  TWriteSection section(*FLock);
  if (TNXDataDisplay* display = GetDisplay()) display->SetNeedsRecalc();
}

const TClassInfo& TNXDisplayMarkerGroup::StaticClassInfo() {
  using T = TNXDisplayMarkerGroup;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayMarkerGroup", TNXOptionalDisplayCollectionItem::StaticClassInfo())
          .Object("Brush", &T::GetBrush)
          .Object("Pen", &T::GetPen)
          .Object("CrosshairLines", &T::GetCrosshairLines)
          .Property("Shape", &T::GetShape, &T::SetShape, TNXDisplayMarkerShape::msPlus)
          .Property("Size", &T::GetSize, &T::SetSize, std::uint32_t(3))
          .Object("Labels", &T::GetLabels)
          .Property("CanDrag", &T::GetCanDrag, &T::SetCanDrag, false)
          .Property("MouseCursor", &T::GetMouseCursor, &T::SetMouseCursor, crDefault)
          .Event("OnClick", &T::SetOnClick)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Build();
  return info;
}

void TNXDisplayMarkerGroup::Refresh() {
  // A repaint only, without recalculation; nothing happens when the group has no display.
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

TNXDisplayMarkerShape TNXDisplayMarkerGroup::GetShape() const {
  return Locked(*FLock, FShape);
}

void TNXDisplayMarkerGroup::SetShape(TNXDisplayMarkerShape value) {
  Setter(FShape, value, [this] { Refresh(); });
}

std::uint32_t TNXDisplayMarkerGroup::GetSize() const {
  return Locked(*FLock, FSize);
}

// Shape and size come from one read section, so a hit test never pairs the shape of one update
// with the size of another.
void TNXDisplayMarkerGroup::GetShapeAndSize(TNXDisplayMarkerShape& shape,
                                            std::uint32_t& size) const {
  TReadSection section(*FLock);
  shape = FShape;
  size = FSize;
}

void TNXDisplayMarkerGroup::SetSize(std::uint32_t value) {
  Setter(FSize, value, [this] { Refresh(); });
}

bool TNXDisplayMarkerGroup::GetCanDrag() const {
  return Locked(*FLock, FCanDrag);
}

TCursor TNXDisplayMarkerGroup::GetMouseCursor() const {
  return Locked(*FLock, FMouseCursor);
}

void TNXDisplayMarkerGroup::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Marks that a press reached this group, so the matching release is passed on.
  FMouseDown = true;
  TNXOptionalDisplayCollectionItem::MouseDown(button, shift, x, y);
}

void TNXDisplayMarkerGroup::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // A release with no press through this group is dropped, so the base class sees presses and
  // releases in pairs.
  if (!FMouseDown) return;
  FMouseDown = false;
  TNXOptionalDisplayCollectionItem::MouseUp(button, shift, x, y);
}

void TNXDisplayMarkerGroup::NameChanged() {
  // A new name needs a recalculation, not only a repaint.
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

// The legend symbol uses the group's brush and pen and a 7×7 box just right of x, centred on y;
// the shape is turned on a vertical display like the markers themselves.
bool TNXDisplayMarkerGroup::DrawLegendSymbol(TRBCanvas& canvas, int x, int y) {
  canvas.SetFromDisplayBrush(FBrush);
  canvas.SetFromDisplayPen(FPen);
  TNXDisplayMarkerShape shape = GetShape();
  if (TNXDataDisplay* owner = GetDisplay(); owner && owner->GetIsVertical())
    shape = TurnedMarkerShape(shape);
  DrawMarkerShapeInBox(canvas, {x + 3, y - 3, x + 10, y + 4}, shape);
  return true;
}

// True only when the highlight info names this group as the marker-group highlight and the
// markers' highlighting has the legend-button highlight enabled.
bool TNXDisplayMarkerGroup::IsHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!info || !highlighting) return false;
  return info->IsNamed(this, TNXHighlightKind::hkMarkerGroup) &&
         highlighting->GetMarkers()->GetHiglightLegendButton();
}

// Turning off clears the marker-group legend highlight even when another group holds it; turning
// on sets it only when highlighting from the legend is enabled.
void TNXDisplayMarkerGroup::SetHighlighted(bool value) {
  TNXDataDisplay* display = GetDisplay();
  TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!display || !info || !highlighting) return;
  {
    // The highlight info is written under the write section; the view is invalidated after the
    // section closes.
    TWriteSection section(*FLock);
    if (!value)
      info->SetLegendHighlight(TNXHighlightKind::hkMarkerGroup, nullptr);
    else if (highlighting->GetMarkers()->GetHiglightFromLegend())
      info->SetLegendHighlight(TNXHighlightKind::hkMarkerGroup, this);
  }
  // The data view repaints even when the highlight did not change.
  if (TNXDisplayView* view = display->GetDataView()) view->InvalidateView();
}

// ---------------------------------------------------------------------------------------------
// Markers

TNXBasicDisplayMarker::TNXBasicDisplayMarker(TLockCollection& collection)
    : TNXDisplaySelectableCollectionItem(collection),
      FGroup(dynamic_cast<TNXDisplayMarkerGroup*>(collection.GetOwner())) {
  SetName("Marker" + std::to_string(collection.Count() + 1));
}

const TClassInfo& TNXBasicDisplayMarker::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXBasicDisplayMarker>("TNXBasicDisplayMarker",
                                           TNXDisplaySelectableCollectionItem::StaticClassInfo())
          .Build();
  return info;
}

void TNXBasicDisplayMarker::NameChanged() {
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

bool TNXBasicDisplayMarker::HitTest(int x, int y) const {
  // Uses the pixel stored by the last Draw, so the hit box follows what is on screen rather than
  // the current position.
  if (!FGroup || FDrawPoint.X < 0) return false;
  const TNXDataDisplay* display = GetDisplay();
  TNXDisplayMarkerShape shape;
  std::uint32_t size;
  FGroup->GetShapeAndSize(shape, size);
  return MarkerContainsPoint(FDrawPoint, shape, size, display && display->GetIsVertical(), x, y);
}

bool TNXBasicDisplayMarker::IsHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  if (!info) return false;
  // Highlighted when its whole group is the legend highlight or it is the single highlighted
  // marker.
  return (FGroup && info->GetLegendHighlight(TNXHighlightKind::hkMarkerGroup) == FGroup) ||
         info->GetHighlightedMarker() == this;
}

// x and y come in axis coordinates. When not printing and highlighted, an underlay in the
// highlight colour is drawn first: wider crosshair lines and the shape grown by one. Then the
// normal crosshair lines, the shape and the label are drawn on top. The draw point is stored here
// for HitTest.
void TNXBasicDisplayMarker::Draw(TRBCanvas& canvas, const TRect& dispRect, int x, int y,
                                 double positionX, double positionY, bool printing) {
  if (!FGroup) return;
  TNXDataDisplay* display = GetDisplay();
  const bool vertical = display && display->GetIsVertical();
  // The crosshair lines run on screen from the view's edges to the marker's screen pixel.
  const TPoint screen = vertical ? TPoint{y, x} : TPoint{x, y};
  TNXDisplayMarkerCrosshairLines& lines = *FGroup->GetCrosshairLines();
  // Each line runs from the view edge on its side, in the marker's row or column.
  const std::pair<TNXDisplayMarkerCrosshairLine*, TPoint> crosshairs[] = {
      {lines.GetLeft(), {dispRect.Left, screen.Y}},
      {lines.GetTop(), {screen.X, dispRect.Top}},
      {lines.GetRight(), {dispRect.Right, screen.Y}},
      {lines.GetBottom(), {screen.X, dispRect.Bottom}},
  };
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!printing && highlighting && (IsHighlighted() || GetExtraHighlight())) {
    const TColor color = highlighting->GetMarkers()->GetColor();
    canvas.GetBrush().SetColor(color);
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetPen().SetColor(color);
    canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
    for (const auto& [line, edge] : crosshairs) {
      if (!line->GetVisible()) continue;
      // Two pixels wider than the line's own pen, so the colour shows on both sides once the line
      // is drawn over it.
      canvas.SetStrokeThickness(line->GetPen()->GetWidth() + 2);
      Line(canvas, edge, screen);
    }
    const int penWidth = FGroup->GetPen()->GetWidth();
    // Stroke shapes get a pen two pixels wider; filled shapes keep the group's pen width and are
    // grown by one through DrawShape's `grow`.
    canvas.SetStrokeThickness(IsStrokeShape(FGroup->GetShape()) ? penWidth + 2 : penWidth);
    // The underlay draws no label.
    DrawShape(canvas, x, y, 1, positionX, positionY, false);
  }
  for (const auto& [line, edge] : crosshairs) {
    if (!line->GetVisible()) continue;
    canvas.SetFromDisplayPen(*line->GetPen());
    Line(canvas, edge, screen);
  }
  canvas.SetFromDisplayBrush(*FGroup->GetBrush());
  canvas.SetFromDisplayPen(*FGroup->GetPen());
  // Stored before DrawShape, in axis coordinates, as MarkerContainsPoint expects.
  FDrawPoint = {x, y};
  DrawShape(canvas, x, y, 0, positionX, positionY, true);
}

// The drag outline is dash-dot with a clear brush, in the display's trail colour and width. The
// dash is reset after, so later drawing is solid. Without a display the pen keeps its current
// colour.
void TNXBasicDisplayMarker::DrawDrag(TRBCanvas& canvas, int x, int y, double positionX,
                                     double positionY) {
  if (!FGroup) return;
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  canvas.SetStrokeDash(TRBStrokeDash::sdDashDot);
  if (TNXDataDisplay* display = GetDisplay()) {
    canvas.GetPen().SetColor(display->GetTrails()->GetColor());
    canvas.SetStrokeThickness(int(display->GetTrails()->GetWidth()));
  }
  DrawShape(canvas, x, y, 0, positionX, positionY, true);
  canvas.ResetDash();
}

void TNXBasicDisplayMarker::DrawShape(TRBCanvas& canvas, int x, int y, int grow, double positionX,
                                      double positionY, bool withLabel) {
  const TNXDataDisplay* display = GetDisplay();
  const bool vertical = display && display->GetIsVertical();
  // The size is capped for int pixels; DrawMarkerShape turns the shape itself on a vertical
  // display.
  DrawMarkerShape(canvas, x, y, FGroup->GetShape(), DrawnSize(FGroup->GetSize()), grow, vertical);
  TNXMarkerGroupLabel& label = *FGroup->GetLabels();
  if (!withLabel || !label.GetVisible()) return;
  canvas.SetFromDisplayFont(*label.GetFont());
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  canvas.SetFontAngle(label.GetAngle());
  // On a vertical display the coordinates are swapped before DrawLabel, so the label is placed at
  // the marker's screen pixel.
  if (vertical)
    DrawLabel(canvas, y, x, positionX, positionY);
  else
    DrawLabel(canvas, x, y, positionX, positionY);
  // The angle goes back to 0 so later text on the canvas is upright.
  canvas.SetFontAngle(0);
}

void TNXBasicDisplayMarker::DrawLabel(TRBCanvas& canvas, int x, int y, double positionX,
                                      double positionY) {
  TNXDataDisplay* display = GetDisplay();
  if (!FGroup || !display) return;
  TNXMarkerGroupLabel& label = *FGroup->GetLabels();
  // The label template is expanded with the marker's pixel and data position; an empty result
  // draws nothing.
  const std::string text =
      display->ExpandLabelTemplate({x, y}, positionX, positionY, label.GetText(), "");
  if (text.empty()) return;
  const TSize size = canvas.TextExtent(text);
  TNXDisplayMarkerLabelPosition& place = *label.GetPosition();
  const TPoint origin =
      MarkerLabelOrigin(place.GetCoordinateMode(), place.GetCX(), place.GetCY(), size, x, y);
  canvas.TextOut(origin.X, origin.Y, text);
}

TNXDisplayMarker::TNXDisplayMarker(TLockCollection& collection)
    : TNXBasicDisplayMarker(collection), FPosition(FLock, [this] {
        // Moving the marker repaints the display.
        if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
      }) {}

const TClassInfo& TNXDisplayMarker::StaticClassInfo() {
  using T = TNXDisplayMarker;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayMarker", TNXBasicDisplayMarker::StaticClassInfo())
          .Object("Position", &T::GetPosition)
          .Event("OnDragged", &T::SetOnDragged)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnClick", &T::SetOnClick)
          .Build();
  return info;
}

void TNXDisplayMarker::SetOnDragged(TNXDisplayMarkerDraggedEvent value) {
  TWriteSection section(*FLock);
  // The handler is stored only when the write section was obtained; otherwise `value` is dropped.
  if (section) FOnDragged = std::move(value);
}

TNXDisplayMarkerCollection::TNXDisplayMarkerCollection(TNXDisplayMarkerGroup& group,
                                                       TItemFactory createItem)
    : TLockCollection(&group, group.GetSharedLock(), {}, std::move(createItem)) {}

const TClassInfo& TNXDisplayMarkerCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXDisplayMarkerCollection>(
                                     "TNXDisplayMarkers", TLockCollection::StaticClassInfo())
                                     .Build();
  return info;
}

void TNXDisplayMarkerCollection::ItemAdded(TLockCollectionItem& item) {
  TLockCollection::ItemAdded(item);
  // Adding a marker invalidates the whole control, as does any update below.
  if (TNXDataDisplay* display = NXFindItemDisplay(*this)) display->InvalidateControl();
}

void TNXDisplayMarkerCollection::Update(TLockCollectionItem* item) {
  TLockCollection::Update(item);
  if (TNXDataDisplay* display = NXFindItemDisplay(*this)) display->InvalidateControl();
}

// ---------------------------------------------------------------------------------------------
// Text labels

TNXDisplayTextLabel::TNXDisplayTextLabel(TLockCollection& collection)
    : TNXOptionalAxesCursorDisplayCollectionItem(collection), FPosition(FLock, [this] {
        // A position change runs NameChanged under the write section, as the other items do.
        TWriteSection section(*FLock);
        NameChanged();
      }) {
  // Defaults only: Arial, 8, white until set otherwise. A font change repaints.
  FFont.SetFamilyDefault("Arial");
  FFont.SetSizeDefault(8);
  FFont.SetColorDefault(clWhite);
  FFont.OnChange = [this] {
    if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
  };
  SetName("Label" + std::to_string(collection.Count() + 1));
}

const TClassInfo& TNXDisplayTextLabel::StaticClassInfo() {
  using T = TNXDisplayTextLabel;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayTextLabel",
                       TNXOptionalAxesCursorDisplayCollectionItem::StaticClassInfo())
          .Object("Position", &T::GetPosition)
          .Object("Font", &T::GetFont)
          .Event("OnClick", &T::SetOnClick)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Build();
  return info;
}

void TNXDisplayTextLabel::Assign(const TPersistent& source) {
  TNXOptionalAxesCursorDisplayCollectionItem::Assign(source);
  if (const auto* label = dynamic_cast<const TNXDisplayTextLabel*>(&source))
    FIsDynamic = label->FIsDynamic;
}

// The label's data position as a pixel inside `dispRect`; without a display or either axis it is
// {0, 0}. The X range is widened when empty, the Y range is not, and X gets the negated factor.
TPoint TNXDisplayTextLabel::GetPixelPosition(const TRect& dispRect) const {
  const TNXDataDisplay* display = GetDisplay();
  const TNXDisplayAxis* xAxis = GetXAxis();
  const TNXDisplayAxis* yAxis = GetYAxis();
  if (!display || !xAxis || !yAxis) return {};
  const bool vertical = display->GetIsVertical();
  const TAxisRange x = ZoomedRange(*xAxis, true);
  const TAxisRange y = ZoomedRange(*yAxis, false);
  const TNXRealPoint position = FPosition.GetPoint();
  const int px = XValueToPixel(position.X, vertical, dispRect, x.Min, x.Max, -x.Factor, x.Range);
  const int py = YValueToPixel(position.Y, vertical, dispRect, y.Min, y.Max, y.Factor, y.Range);
  // On a vertical display the X axis runs down the screen: its pixel is a y coordinate.
  return vertical ? TPoint{py, px} : TPoint{px, py};
}

// The label's name, centred on its anchor; printing draws the same.
void TNXDisplayTextLabel::Draw(TRBCanvas& canvas, const TRect& dispRect, bool /*printing*/) {
  if (!IsVisible()) return;
  const TPoint anchor = GetPixelPosition(dispRect);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  canvas.SetFromDisplayFont(FFont);
  const std::string text = GetName();
  const TSize size = canvas.TextExtent(text);
  canvas.TextOut(anchor.X - size.cx / 2, anchor.Y - size.cy / 2, text);
}

// Measures with the display's canvas after setting the label font, so the box matches what Draw
// writes; that canvas keeps the label font after the call. The box is built in 64 bits and centred
// on the anchor like Draw.
bool TNXDisplayTextLabel::HitTest(int x, int y, const TRect& dispRect) {
  TNXDataDisplay* display = GetDisplay();
  if (!IsVisible() || !display) return false;
  const TPoint anchor = GetPixelPosition(dispRect);
  TRBCanvas& canvas = display->GetDisplayCanvas();
  canvas.SetFromDisplayFont(FFont);
  const TSize size = canvas.TextExtent(GetName());
  TNXHitRect r;
  r.Left = std::int64_t(anchor.X) - size.cx / 2;
  r.Top = std::int64_t(anchor.Y) - size.cy / 2;
  r.Right = r.Left + size.cx;
  r.Bottom = r.Top + size.cy;
  return r.Contains(x, y);
}

bool TNXDisplayTextLabel::IsHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!info || !highlighting) return false;
  // True only when the highlight info names this label and the labels' legend-button highlight is
  // enabled.
  return info->IsNamed(this, TNXHighlightKind::hkTextLabel) &&
         highlighting->GetLabels()->GetHiglightLegendButton();
}

void TNXDisplayTextLabel::SetHighlighted(bool value) {
  TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!info || !highlighting) return;
  // Turning off clears the text-label legend highlight whoever holds it; turning on needs
  // highlighting from the legend enabled. Unlike marker groups, this takes no lock and does not
  // repaint.
  if (!value)
    info->SetLegendHighlight(TNXHighlightKind::hkTextLabel, nullptr);
  else if (highlighting->GetLabels()->GetHiglightFromLegend())
    info->SetLegendHighlight(TNXHighlightKind::hkTextLabel, this);
}

TNXDisplayTextLabelCollection::TNXDisplayTextLabelCollection(TNXDataDisplay& display,
                                                             TItemFactory createItem)
    : TLockCollection(&display, display.GetSharedLock(), {}, std::move(createItem)) {}

const TClassInfo& TNXDisplayTextLabelCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXDisplayTextLabelCollection>(
                                     "TNXDisplayTextLabels", TLockCollection::StaticClassInfo())
                                     .Build();
  return info;
}

bool TNXDisplayTextLabelCollection::HitTest(int x, int y, const TRect& dispRect, int& index) {
  // Searched from the last item down, so where labels overlap the highest index wins; `index` is
  // left as it was when nothing is hit.
  for (int i = Count() - 1; i >= 0; --i) {
    if (static_cast<TNXDisplayTextLabel&>(GetItem(i)).HitTest(x, y, dispRect)) {
      index = i;
      return true;
    }
  }
  return false;
}

void TNXDisplayTextLabelCollection::ItemAdded(TLockCollectionItem& item) {
  TLockCollection::ItemAdded(item);
  // Adding a label recalculates; updating one only repaints.
  if (TNXDataDisplay* display = NXFindItemDisplay(*this)) display->InvalidateRecalc();
}

void TNXDisplayTextLabelCollection::Update(TLockCollectionItem* item) {
  TLockCollection::Update(item);
  if (TNXDataDisplay* display = NXFindItemDisplay(*this)) display->InvalidateRefresh();
}

// ---------------------------------------------------------------------------------------------
// Zones

TNXBasicDisplayZone::TNXBasicDisplayZone(TLockCollection& collection)
    : TNXOptionalAxesCursorDisplayCollectionItem(collection) {
  // Both pen and brush changes recompute every zone's default pen colour through the collection,
  // then repaint and recalculate. The collection's guard keeps pen changes made while it updates
  // defaults from starting another update.
  const auto changed = [this] {
    auto* zones = dynamic_cast<TNXBasicDisplayZoneCollection*>(&GetCollection());
    if (zones) zones->UpdateColorDefaults();
    TWriteSection section(*FLock);
    NameChanged();
  };
  FPen.OnChange = changed;
  FBrush.OnChange = changed;
}

const TClassInfo& TNXBasicDisplayZone::StaticClassInfo() {
  using T = TNXBasicDisplayZone;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDisplayZone",
                       TNXOptionalAxesCursorDisplayCollectionItem::StaticClassInfo())
          .Object("Pen", &T::GetPen)
          .Object("Brush", &T::GetBrush)
          .Event("OnClick", &T::SetOnClick)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Build();
  return info;
}

void TNXBasicDisplayZone::SetPen(const TPen& value) {
  FPen.Assign(value);
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

void TNXBasicDisplayZone::SetBrush(const TBrush& value) {
  FBrush.Assign(value);
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

double TNXBasicDisplayZone::HitTest(int /*x*/, int /*y*/) {
  // The base zone has no shape; each concrete zone overrides this and PointInZone.
  throw EAbstractError();
}

bool TNXBasicDisplayZone::PointInZone(double /*x*/, double /*y*/) {
  throw EAbstractError();
}

// The base zone draws nothing.
void TNXBasicDisplayZone::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& /*canvas*/,
                               const TRect& /*dispRect*/, bool /*printing*/) {}

void TNXBasicDisplayZone::Assign(const TPersistent& source) {
  TNXOptionalAxesCursorDisplayCollectionItem::Assign(source);
  if (const auto* zone = dynamic_cast<const TNXBasicDisplayZone*>(&source))
    FIsDynamic = zone->FIsDynamic;
}

// Zone changes both repaint and recalculate.
void TNXBasicDisplayZone::NameChanged() {
  if (TNXDataDisplay* display = GetDisplay()) {
    display->InvalidateRefresh();
    display->InvalidateRecalc();
  }
}

bool TNXBasicDisplayZone::IsHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!info || !highlighting) return false;
  return info->IsNamed(this, TNXHighlightKind::hkZone) &&
         highlighting->GetZones()->GetHiglightLegendButton();
}

void TNXBasicDisplayZone::SetHighlighted(bool value) {
  TNXHighlightInfo* info = HighlightInfo();
  TNXDisplayHighlighting* highlighting = Highlighting();
  if (!info || !highlighting) return;
  // Turning on needs highlighting from the legend enabled. Turning off clears the legend highlight
  // only when this zone holds it, unlike markers and labels.
  if (value) {
    if (highlighting->GetZones()->GetHiglightFromLegend())
      info->SetLegendHighlight(TNXHighlightKind::hkZone, this);
  } else if (info->GetLegendHighlight(TNXHighlightKind::hkZone) == this) {
    info->SetLegendHighlight(TNXHighlightKind::hkZone, nullptr);
  }
}

TPoint TNXBasicDisplayZone::ToPixel(double x, double y) const {
  const TNXRealPoint point{x, y};
  // ToPixels returns one pixel per point, so index 0 exists.
  return ToPixels({&point, 1})[0];
}

std::vector<TPoint> TNXBasicDisplayZone::ToPixels(std::span<const TNXRealPoint> points) const {
  // Sized up front, so without axes or display every pixel is {0, 0} and callers can still index
  // by point.
  std::vector<TPoint> pixels(points.size());
  TNXDisplayAxis* xAxis = GetXAxis();
  TNXDisplayAxis* yAxis = GetYAxis();
  const TNXDataDisplay* display = GetDisplay();
  if (!xAxis || !yAxis || !display) return pixels;
  const bool vertical = display->GetIsVertical();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int px = xAxis->ValueToPixel(points[i].X);
    const int py = yAxis->ValueToPixel(points[i].Y);
    // On a vertical display the X axis is the screen's vertical, so the two pixels swap.
    pixels[i] = vertical ? TPoint{py, px} : TPoint{px, py};
  }
  return pixels;
}

bool TNXBasicDisplayZone::IsDrawnHighlighted() const {
  const TNXHighlightInfo* info = HighlightInfo();
  if (!info) return false;
  const TNXDisplayCollectionItem* legend = info->GetLegendHighlight(TNXHighlightKind::hkZone);
  // A legend highlight overrides the hovered item, so while any zone is legend-highlighted only
  // that zone draws highlighted.
  const TNXDisplayCollectionItem* highlighted = legend ? legend : info->GetHighlightedItem();
  return highlighted == this;
}

// The foreground pass draws nothing. The features pass strokes the outline with a clear brush, and
// other passes fill with the zone's brush. When highlighted, the shape is first stroked three
// pixels wide in the highlight colour, then again with the zone's own pen on top.
void TNXBasicDisplayZone::DrawOutline(TNXDisplayDrawPart part, TRBCanvas& canvas,
                                      const std::function<void()>& shape) {
  if (part == TNXDisplayDrawPart::ddpForeground) return;
  if (part == TNXDisplayDrawPart::ddpFeatures)
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  else
    canvas.SetFromDisplayBrush(FBrush);
  auto* zones = dynamic_cast<TNXBasicDisplayZoneCollection*>(&GetCollection());
  if (zones && IsDrawnHighlighted()) {
    canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
    canvas.SetStrokeThickness(3);
    canvas.GetPen().SetColor(zones->GetHighlighting().GetColor());
    shape();
  }
  canvas.SetFromDisplayPen(FPen);
  // The zone's own pen goes last, over any highlight, leaving a coloured rim around it.
  shape();
}

TNXDisplayZonePoint::TNXDisplayZonePoint(TLockCollection& collection)
    : TLockCollectionItem(collection) {}

const TClassInfo& TNXDisplayZonePoint::StaticClassInfo() {
  using T = TNXDisplayZonePoint;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayZonePoint", TLockCollectionItem::StaticClassInfo())
          .Property("X", &T::GetX, &T::SetX, 0.0)
          .Property("Y", &T::GetY, &T::SetY, 0.0)
          .Build();
  return info;
}

double TNXDisplayZonePoint::GetX() const {
  return Locked(*FLock, FX);
}

double TNXDisplayZonePoint::GetY() const {
  return Locked(*FLock, FY);
}

TNXRealPoint TNXDisplayZonePoint::GetPoint() const {
  // One read section, so X and Y belong to the same update.
  TReadSection section(*FLock);
  return {FX, FY};
}

namespace {

// The point collection's owner is the zone, and a point change repaints that zone's display;
// nothing happens when the owner is no polygon zone or has no display.
void RefreshZoneDisplay(const TLockCollection& points) {
  if (auto* zone = dynamic_cast<TNXDisplayZone*>(points.GetOwner()))
    if (TNXDataDisplay* display = zone->GetDisplay()) display->InvalidateRefresh();
}

}  // namespace

void TNXDisplayZonePoint::SetX(double value) {
  Setter(FX, value, [this] { RefreshZoneDisplay(GetCollection()); });
}

void TNXDisplayZonePoint::SetY(double value) {
  Setter(FY, value, [this] { RefreshZoneDisplay(GetCollection()); });
}

TNXDisplayZonePoints::TNXDisplayZonePoints(TNXDisplayZone& zone,
                                           std::shared_ptr<IChangeNotifyLock> lock)
    : TTypedCollection<TNXDisplayZonePoint>(&zone, std::move(lock)) {}

const TClassInfo& TNXDisplayZonePoints::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXDisplayZonePoints>(
                                     "TNXDisplayZonePoints", TLockCollection::StaticClassInfo())
                                     .Build();
  return info;
}

// Each point is read under its own section, so the list is not one snapshot when points change
// meanwhile.
std::vector<TNXRealPoint> TNXDisplayZonePoints::GetPoints() const {
  std::vector<TNXRealPoint> points;
  points.reserve(std::size_t(Count()));
  for (int i = 0; i < Count(); ++i) points.push_back(GetItem(i).GetPoint());
  return points;
}

bool TNXDisplayZonePoints::PointInPolygon(double x, double y) const {
  return ::PointInPolygon(GetPoints(), x, y);
}

void TNXDisplayZonePoints::ItemAdded(TLockCollectionItem& item) {
  TTypedCollection::ItemAdded(item);
  RefreshZoneDisplay(*this);
}

void TNXDisplayZonePoints::Update(TLockCollectionItem* item) {
  TTypedCollection::Update(item);
  RefreshZoneDisplay(*this);
}

TNXDisplayZone::TNXDisplayZone(TLockCollection& collection)
    : TNXBasicDisplayZone(collection), FPoints(*this, FLock) {
  SetName("Zone" + std::to_string(collection.Count() + 1));
}

const TClassInfo& TNXDisplayZone::StaticClassInfo() {
  using T = TNXDisplayZone;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayZone", TNXBasicDisplayZone::StaticClassInfo())
          .Collection("Points", &T::GetPoints)
          .Build();
  return info;
}

std::vector<TPoint> TNXDisplayZone::GetPixels() const {
  return ToPixels(FPoints.GetPoints());
}

// An invisible zone is never hit; otherwise the distance to its outline in pixels.
double TNXDisplayZone::HitTest(int x, int y) {
  if (!IsVisible()) return kFarDistance;
  return PolygonZoneDistance(GetPixels(), x, y);
}

bool TNXDisplayZone::PointInZone(double x, double y) {
  // The test runs in data units against the stored points, not in pixels.
  return FPoints.PointInPolygon(x, y);
}

void TNXDisplayZone::Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
                          bool printing) {
  // A zone without points draws nothing, not even DrawExtra.
  if (!IsVisible() || FPoints.Count() == 0) return;
  const std::vector<TPoint> pixels = GetPixels();
  DrawOutline(part, canvas, [&] { canvas.Polygon(pixels); });
  DrawExtra(part, canvas, dispRect, printing, pixels, GetXAxis(), GetYAxis());
}

// Hook for derived zones; does nothing here.
void TNXDisplayZone::DrawExtra(TNXDisplayDrawPart /*part*/, TRBCanvas& /*canvas*/,
                               const TRect& /*dispRect*/, bool /*printing*/,
                               std::span<const TPoint> /*pixels*/, TNXDisplayAxis* /*xAxis*/,
                               TNXDisplayAxis* /*yAxis*/) {}

bool TNXDisplayZone::DrawLegendSymbol(TRBCanvas& canvas, int x, int y) {
  canvas.SetFromDisplayBrush(*GetBrush());
  canvas.SetFromDisplayPen(*GetPen());
  // The legend symbol is a 13×9 rectangle starting at x, centred on y.
  canvas.Rectangle(x, y - 4, x + 13, y + 5);
  return true;
}

TNXDisplayEllipticZone::TNXDisplayEllipticZone(TLockCollection& collection)
    : TNXBasicDisplayZone(collection),
      FPoint1(FLock,
              [this] {
                TWriteSection section(*FLock);
                NameChanged();
              }),
      FPoint2(FLock, [this] {
        TWriteSection section(*FLock);
        NameChanged();
      }) {
  SetName("Ellipse" + std::to_string(collection.Count() + 1));
}

const TClassInfo& TNXDisplayEllipticZone::StaticClassInfo() {
  using T = TNXDisplayEllipticZone;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayEllipticZone", TNXBasicDisplayZone::StaticClassInfo())
          .Object("Point1", &T::GetPoint1)
          .Object("Point2", &T::GetPoint2)
          .Build();
  return info;
}

// The corners' pixels as given, without ordering: Left may exceed Right. EllipseZoneDistance
// orders them; Ellipse is given the box as is.
TRect TNXDisplayEllipticZone::GetPixelBox() const {
  const TNXRealPoint p1 = FPoint1.GetPoint();
  const TNXRealPoint p2 = FPoint2.GetPoint();
  const TNXRealPoint corners[] = {p1, p2};
  const std::vector<TPoint> pixels = ToPixels(corners);
  return {pixels[0].X, pixels[0].Y, pixels[1].X, pixels[1].Y};
}

double TNXDisplayEllipticZone::HitTest(int x, int y) {
  if (!IsVisible()) return kFarDistance;
  const TRect box = GetPixelBox();
  return EllipseZoneDistance(box.TopLeft(), {box.Right, box.Bottom}, x, y);
}

bool TNXDisplayEllipticZone::PointInZone(double x, double y) {
  // Tested in data units; a zero width or height has no inside.
  return PointInEllipse(FPoint1.GetPoint(), FPoint2.GetPoint(), x, y);
}

void TNXDisplayEllipticZone::Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
                                  bool printing) {
  if (!IsVisible()) return;
  const TRect box = GetPixelBox();
  DrawOutline(part, canvas, [&] { canvas.Ellipse(box); });
  DrawExtra(part, canvas, dispRect, printing, box, GetXAxis(), GetYAxis());
  // The dash is reset after DrawExtra, which may have set one.
  canvas.ResetDash();
}

void TNXDisplayEllipticZone::DrawExtra(TNXDisplayDrawPart /*part*/, TRBCanvas& /*canvas*/,
                                       const TRect& /*dispRect*/, bool /*printing*/,
                                       const TRect& /*box*/, TNXDisplayAxis* /*xAxis*/,
                                       TNXDisplayAxis* /*yAxis*/) {}

bool TNXDisplayEllipticZone::DrawLegendSymbol(TRBCanvas& canvas, int x, int y) {
  canvas.SetFromDisplayBrush(*GetBrush());
  canvas.SetFromDisplayPen(*GetPen());
  // The legend symbol is an ellipse in the same 13×9 box as the polygon zone's rectangle.
  canvas.Ellipse(x, y - 4, x + 13, y + 5);
  return true;
}

TNXBasicDisplayZoneCollection::TNXBasicDisplayZoneCollection(
    TNXDataDisplay& display, TNXDisplayItemHighlighting& highlighting, TItemFactory createItem)
    : TLockCollection(&display, display.GetSharedLock(), {}, std::move(createItem)),
      FDisplay(display),
      FHighlighting(highlighting) {}

const TClassInfo& TNXBasicDisplayZoneCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXBasicDisplayZoneCollection>(
                                     "TNXBasicDisplayZones", TLockCollection::StaticClassInfo())
                                     .Build();
  return info;
}

// The nearest zone by pixel distance, starting from the last and stopping early at an exact hit
// (0). Only a strictly closer zone replaces the current best, so ties go to the higher index:
// distances [1, 1, 5] give index 1. A hit needs a distance below 3; an empty collection leaves
// index 0 and returns false.
bool TNXBasicDisplayZoneCollection::HitTest(int x, int y, int& index) {
  index = 0;
  double best = kFarDistance;
  const int count = Count();
  if (count == 0) return false;
  best = GetZone(count - 1).HitTest(x, y);
  index = count - 1;
  for (int i = count - 2; i >= 0 && best != 0; --i) {
    const double distance = GetZone(i).HitTest(x, y);
    if (distance < best) {
      best = distance;
      index = i;
    }
  }
  return best < 3;
}

// Zones whose pen currently has exactly `color`.
int TNXBasicDisplayZoneCollection::GetCountOfPenColor(TColor color) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i)
    if (GetZone(i).GetPen()->GetColor() == color) ++count;
  return count;
}

TColor TNXBasicDisplayZoneCollection::GetLeastUsedColor() const {
  std::vector<TColor> used;
  for (int i = 0; i < Count(); ++i) used.push_back(GetZone(i).GetPen()->GetColor());
  // The least-used palette colour among all zones' current pen colours.
  return LeastUsedPaletteColor(used);
}

// The default colour for the zone at `index`: the palette colour least used by the pens of the
// zones before it, counting red once more for the zone's own pen.
TColor TNXBasicDisplayZoneCollection::GetReadingColor(int index) const {
  std::vector<TColor> used;
  for (int i = 0; i < index; ++i) used.push_back(GetZone(i).GetPen()->GetColor());
  used.push_back(TColor(0xFF));  // the new zone's own pen, still red when the choice is made
  return LeastUsedPaletteColor(used);
}

// Gives each zone the default its place calls for; SetColor puts back the colour the pen had, so
// only the default moves. FUpdatingDefaults stops the pen change callbacks from starting this
// again for every pen.
void TNXBasicDisplayZoneCollection::UpdateColorDefaults() {
  if (FUpdatingDefaults) return;
  FUpdatingDefaults = true;
  for (int i = 0; i < Count(); ++i) {
    TNXDisplayPen& pen = *GetZone(i).GetPen();
    const TColor reading = GetReadingColor(i);
    // A zone whose default already matches is left alone and its pen gets no change.
    if (pen.GetColorDefault() == reading) continue;
    const TColor color = pen.GetColor();
    pen.SetColorDefault(reading);
    pen.SetColor(color);
  }
  FUpdatingDefaults = false;
}

void TNXBasicDisplayZoneCollection::ItemAdded(TLockCollectionItem& item) {
  TLockCollection::ItemAdded(item);
  auto& zone = static_cast<TNXBasicDisplayZone&>(item);
  // The guard keeps the pen's change callback from running UpdateColorDefaults while the default
  // is set.
  FUpdatingDefaults = true;
  // The new zone is already counted here, with its pen's current colour among the used ones.
  zone.GetPen()->SetColorDefault(GetLeastUsedColor());
  FUpdatingDefaults = false;
  FDisplay.InvalidateRecalc();
}

void TNXBasicDisplayZoneCollection::Update(TLockCollectionItem* item) {
  TLockCollection::Update(item);
  // Any zone update recomputes every default, then repaints.
  UpdateColorDefaults();
  FDisplay.InvalidateRefresh();
}
