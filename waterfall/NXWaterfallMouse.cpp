// The waterfall's overlays and mouse: drawing the items over the picture, the value lookups and
// the hit-point readout, hover highlighting, drags, rubber-band zoom and pan.
#include <algorithm>
#include <cmath>

#include "ErrorHook.h"
#include "NXDataDisplayHelpers.h"
#include "NXWaterfall.h"

namespace {

// Returned by the value lookups for a point with no data behind it, or when there is no data view.
// The caller's default is used instead for a point past the last stored row.
constexpr double kOutside = -100000;

// Gives null for an item that is not selectable, and for a null item, since dynamic_cast of a null
// pointer yields null.
TNXDisplaySelectableCollectionItem* Selectable(TNXDisplayCollectionItem* item) {
  return dynamic_cast<TNXDisplaySelectableCollectionItem*>(item);
}

// A scale value as a data position of `axis` (see GetBufferAtX). False for an empty tick range.
bool ScaleToDataPosition(const TNXDisplayAxis& axis, double s, double& d) {
  const double tickMin = axis.TickMin(), tickMax = axis.TickMax();
  // The negated test also rejects NaN ticks, since a comparison with NaN is false.
  if (!(tickMax != tickMin)) return false;
  // A linear map from the tick range onto the data range. With ticks 0..100, data 0..50 and s =
  // 40: d = 40 * 50 / 100 + 0 = 20.
  d = (s - tickMin) * (axis.DataMax() - axis.DataMin()) / (tickMax - tickMin) + axis.DataMin();
  return std::isfinite(d);
}

// Value `bin` of `row`, checked; false when the row has no such value.
bool ValueOf(const INXRealBufferRef& row, double bin, double& value) {
  // `!(bin >= 0)` rejects both negative and NaN positions before the bin is cast to an index.
  if (!row || !(bin >= 0) || bin >= double(row->GetSize())) return false;
  value = row->Read()[std::size_t(bin)];
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Overlay drawing

TNXBasicWaterfallDataView* TNXBasicWaterfall::GetBasicDataView() const {
  return dynamic_cast<TNXBasicWaterfallDataView*>(GetDataView());
}

void TNXBasicWaterfall::ShiftMarkers(int rows) {
  if (FMarkerGroups) FMarkerGroups->ScrollMarkers(rows);
}

void TNXBasicWaterfall::DrawBackgroundItems(TRBCanvas& canvas, const TRect& viewRect,
                                            bool printing) {
  if (!FLabels) return;
  // Labels, then zones, then ellipses, each in collection order, so later items paint over earlier
  // ones.
  for (int i = 0; i < FLabels->Count(); ++i) FLabels->GetItem(i).Draw(canvas, viewRect, printing);
  for (int i = 0; i < FZones->Count(); ++i)
    FZones->GetItem(i).Draw(TNXDisplayDrawPart::ddpBackground, canvas, viewRect, printing);
  for (int i = 0; i < FEllipses->Count(); ++i)
    FEllipses->GetItem(i).Draw(TNXDisplayDrawPart::ddpBackground, canvas, viewRect, printing);
}

void TNXBasicWaterfall::DrawCursors(TRBCanvas& canvas, const TRect& viewRect) {
  auto* cursors = dynamic_cast<TNXDisplayCursorCollection*>(GetCursors());
  // Without a link collection nothing is drawn here, not even the cursors.
  if (!FCursorLinks) return;
  // Links draw only their features pass here: the waterfall shows no link selection area.
  if (cursors)
    for (int i = 0; i < cursors->Count(); ++i) cursors->GetCursor(i).Draw(canvas, viewRect);
  for (int i = 0; i < FCursorLinks->Count(); ++i)
    FCursorLinks->GetItem(i).Draw(TNXDisplayDrawPart::ddpFeatures, canvas, viewRect, false);
}

void TNXBasicWaterfall::DrawMarkerGroups(TRBCanvas& canvas, bool printing) {
  if (TNXBasicWaterfallDataView* view = GetBasicDataView())
    view->DrawMarkerGroups(canvas, printing);
}

void TNXBasicWaterfall::RefreshMouseHighlight() {
  if (TNXBasicWaterfallDataView* view = GetBasicDataView()) view->RefreshMouseHighlight();
}

void TNXBasicWaterfallDataView::DrawMarkerGroups(TRBCanvas& canvas, bool printing) {
  TNXWaterfallMarkerGroups* groups = FBasicWaterfall.GetMarkerGroups();
  if (!groups) return;
  const bool vertical = FBasicWaterfall.GetIsVertical();
  const TRect rect = GetDrawRect();
  const TColor highlight = FBasicWaterfall.GetHighlighting()->GetMarkers()->GetColor();
  // The canvas thickness and pen color are saved so the restore after the loop also runs after a
  // caught exception.
  const int savedThickness = canvas.GetStrokeThickness();
  const TColor savedColor = canvas.GetPen().GetColor();
  try {
    for (int g = 0; g < groups->Count(); ++g) {
      TNXWaterfallMarkerGroup& group = groups->GetItem(g);
      if (!group.GetVisible()) continue;
      TNXWaterfallMarkerGroupLine& line = *group.GetLine();
      const bool lineVisible = line.GetVisible();
      TNXWaterfallMarkers& markers = *group.GetMarkers();
      // previous is read only from the second marker on, once it holds the prior marker's point.
      TPoint previous{};
      for (int m = 0; m < markers.Count(); ++m) {
        TNXDisplayMarker& marker = markers.GetItem(m);
        const double mx = marker.GetPosition()->GetX(), my = marker.GetPosition()->GetY();
        const int px = FBasicWaterfall.XAxis().ScaleToPixel(mx);
        const int py = FBasicWaterfall.YAxis().ScaleToPixel(my);
        // In vertical layout the X axis runs down the screen, so its pixel becomes the point's Y.
        const TPoint point = vertical ? TPoint{py, px} : TPoint{px, py};
        if (lineVisible && m > 0) {
          canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
          canvas.SetStrokeDash(TRBStrokeDash::sdDashSolid);
          // For a highlighted group, a 3-wide segment in the highlight color is drawn first, and
          // the normal segment is drawn over it, leaving the highlight as a border.
          if (group.IsHighlighted()) {
            canvas.GetPen().SetColor(highlight);
            canvas.SetStrokeThickness(3);
            canvas.MoveTo(previous.X, previous.Y);
            canvas.LineTo(point.X, point.Y);
          }
          canvas.GetPen().SetColor(line.GetUsePointsColor() ? group.GetPen()->GetColor()
                                                            : line.GetColor());
          canvas.SetStrokeThickness(line.GetWidth());
          canvas.MoveTo(previous.X, previous.Y);
          canvas.LineTo(point.X, point.Y);
        }
        previous = point;
        // Each marker is drawn after the segment that ends at it, so the lines pass under the
        // markers.
        marker.Draw(canvas, rect, px, py, mx, my, printing);
      }
    }
  } catch (...) {
    // A failing group stops the marker drawing; the rest of the paint goes on.
    ReportDroppedException("TNXBasicWaterfallDataView::DrawMarkerGroups");
  }
  canvas.SetStrokeThickness(savedThickness);
  canvas.GetPen().SetColor(savedColor);
}

void TNXBasicWaterfallDataView::Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical,
                                     bool printing) {
  TNXDisplayView::Draw(part, canvas, vertical, printing);
  // The drag preview is drawn only in the on-screen foreground pass, never when printing.
  if (part != TNXDisplayDrawPart::ddpForeground || printing) return;
  TNXHighlightInfo& info = *FBasicWaterfall.GetHighlightInfo();
  auto* marker = dynamic_cast<TNXDisplayMarker*>(info.GetDraggedMarker());
  if (!marker || !marker->GetGroup() || !marker->GetGroup()->GetVisible()) return;
  const TNXRealPoint to = info.GetDraggedMarkerPosition();
  // No ghost is drawn while the drag position equals the marker's own place, for example right
  // after the press.
  if (to.X == marker->GetPosition()->GetX() && to.Y == marker->GetPosition()->GetY()) return;
  marker->DrawDrag(canvas, FBasicWaterfall.XAxis().ScaleToPixel(to.X),
                   FBasicWaterfall.YAxis().ScaleToPixel(to.Y), to.X, to.Y);
}

// ---------------------------------------------------------------------------------------------
// Value lookups

double TNXBasicWaterfall::GetValueAtPixel(const TNXWaterfallBuffers& buffers, double def, int x,
                                          int y, bool& inRange) {
  inRange = false;
  TNXBasicWaterfallDataView* view = GetBasicDataView();
  // No view: kOutside, with inRange false.
  if (!view) return kOutside;
  // The axes and the view first: their lock comes before the row section.
  const TRect rect = view->GetDrawRect();
  const double w = view->GetWidth(), h = view->GetHeight();
  const bool vertical = GetIsVertical();
  const bool reversed = FXAxis.GetReversedValue();
  const double first = FXAxis.GetFirstSample(), last = FXAxis.GetLastSample();
  const double ymin = FYAxis.GetCurrentMin(), ymax = FYAxis.GetCurrentMax();
  TSectionGuard section(*FBufferSection);
  // With no screen buffer there is no picture to read, so the result is kOutside and inRange stays
  // false.
  if (!view->ScreenBufferBytes()) return kOutside;
  // A view without width or height shows no row.
  if (w <= 0 || h <= 0) return kOutside;
  inRange = true;
  const double along = vertical ? y : x, start = vertical ? rect.Top : rect.Left;
  const double extent = vertical ? h : w;
  // A pixel along the row axis becomes a fractional row. Horizontal, rect.Left 10, width 200, rows
  // 0..99, x = 60: p = 50 * 99 / 200 = 24.75, rounded to row 25; reversed, p = 150 * 99 / 200 =
  // 74.25, giving row 74.
  const double p = reversed ? (extent + start - along) * (last - first) / extent + first
                            : (along - start) * (last - first) / extent + first;
  if (!(first <= p && p <= last)) return kOutside;
  const double r = std::nearbyint(p);
  const auto& rows = buffers.History();
  // A row past the stored history marks the mouse as after the last buffer and returns the
  // caller's default with inRange false.
  if (r >= double(rows.size())) {
    view->FMouseAfterLastBuffer = true;
    inRange = false;
    return def;
  }
  view->FMouseAfterLastBuffer = false;
  // std::max keeps a negative rounded row at index 0.
  const INXRealBufferRef& row = rows[std::size_t(std::max(0.0, r))];
  double value = kOutside;
  if (!vertical) {
    // The bin axis is flipped on screen: with Top 0, height 256 and ymin..ymax 0..255, y = 0 gives
    // q = 0 and bin 255 + 0 - 0 = 255, the top bin.
    const double q = (y - rect.Top) * (ymax - ymin) / h + ymin;
    if (ymin <= q && q <= ymax) ValueOf(row, std::nearbyint(ymax + ymin - q), value);
  } else {
    const double q = (x - rect.Left) * (ymax - ymin) / w + ymin;
    // In vertical layout bins run left to right and are bounded by the row's own size instead of
    // ymin..ymax.
    if (0 <= q && q <= double(row->GetSize()) - 1) ValueOf(row, std::nearbyint(q), value);
  }
  return value;
}

double TNXBasicWaterfall::GetValueAtScalePoint(const TNXWaterfallBuffers& buffers, double def,
                                               double x, double y) {
  TNXBasicWaterfallDataView* view = GetBasicDataView();
  if (!view) return kOutside;
  const bool vertical = GetIsVertical();
  double rowPosition, binPosition;
  // Vertical layout swaps the screen axes, exactly as GetValueAtPixel does: y carries the row and
  // x the bin.
  const bool rowKnown = ScaleToDataPosition(FXAxis, vertical ? y : x, rowPosition);
  const bool binKnown = ScaleToDataPosition(FYAxis, vertical ? x : y, binPosition);
  const bool rowInside =
      rowKnown && FXAxis.DataMin() <= rowPosition && rowPosition <= FXAxis.DataMax();
  const double binMin = FYAxis.DataMin(), binMax = FYAxis.DataMax();
  TSectionGuard section(*FBufferSection);
  if (!view->ScreenBufferBytes() || !rowInside || !binKnown) return kOutside;
  const auto& rows = buffers.History();
  // A row past the history gives the caller's default; any other miss gives kOutside.
  if (rowPosition >= double(rows.size())) return def;
  const INXRealBufferRef& row = rows[std::size_t(std::max(0.0, std::nearbyint(rowPosition)))];
  const double bin = std::nearbyint(binPosition);
  const bool binInside =
      vertical ? 0 <= bin && bin <= double(row->GetSize()) - 1 : binMin <= bin && bin <= binMax;
  double value = kOutside;
  if (binInside) ValueOf(row, bin, value);
  return value;
}

bool TNXWaterfallDataView::UpdateMouseValue() {
  bool inRange = false;
  // The lowest level is passed as the default, so points past the last row read as the level
  // minimum.
  FCurrentMouseValue =
      FWaterfall.GetValueAtPixel(FWaterfall.Buffers(), FWaterfall.GetLevelMin(),
                                 FCurrentMousePoint.X, FCurrentMousePoint.Y, inRange);
  return inRange;
}

double TNXWaterfallDataView::GetIntValueAt(int x, int y) {
  bool inRange = false;
  return FWaterfall.GetValueAtPixel(FWaterfall.Buffers(), FWaterfall.GetLevelMin(), x, y, inRange);
}

double TNXWaterfallDataView::GetValueAtScale(double x, double y) {
  return FWaterfall.GetValueAtScalePoint(FWaterfall.Buffers(), FWaterfall.GetLevelMin(), x, y);
}

double TNXWaterfallDataView::GetMinValue() {
  return FWaterfall.GetLevelMin();
}

double TNXWaterfallDataView::GetMaxValue() {
  return FWaterfall.GetLevelMax();
}

void TNXWaterfallDataView::MouseLeave() {
  TNXBasicWaterfallDataView::MouseLeave();
  if (!FIsHighlighted) return;
  FIsHighlighted = false;
  InvalidateView();
}

// ---------------------------------------------------------------------------------------------
// The readout

namespace {

// Expands `text`; a %D gives the default template, expanded without a further %D.
std::string ExpandTemplate(const std::string& text, const std::string& defaultTemplate,
                           bool allowDefault, const std::function<std::string(char)>& field) {
  // Walks the text from one '%' to the next. For example "%x : %Y %%" gives the X field, " : ",
  // the Y field, a space and "%". An unknown letter such as %Q is dropped together with its '%'.
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t percent = text.find('%', i);
    if (percent == std::string::npos) {
      result += text.substr(i);
      break;
    }
    result += text.substr(i, percent - i);
    if (percent + 1 >= text.size()) break;  // a trailing % is dropped
    // The letter is upper-cased, so %x and %X are the same field.
    const char c = char(std::toupper(static_cast<unsigned char>(text[percent + 1])));
    if (c == '%')
      result += '%';
    else if (c == 'X' || c == 'Y' || c == 'Z')
      result += field(c);
    else if (c == 'D' && allowDefault)
      result += ExpandTemplate(defaultTemplate, defaultTemplate, false, field);
    i = percent + 2;
  }
  return result;
}

}  // namespace

std::string TNXWaterfall::ExpandLabelTemplate(TPoint mousePoint, double x, double y,
                                              const std::string& labelTemplate,
                                              const std::string& defaultTemplate) {
  // The pixel's value is stored in FZValues and FToolTipZValue on every expansion, even when the
  // template has no %Z.
  const double value = FDataView->GetIntValueAt(mousePoint.X, mousePoint.Y);
  FDataView->FZValues.assign(1, value);
  FToolTipZValue = value;
  // An empty label template falls back to the default template.
  const std::string& text = labelTemplate.empty() ? defaultTemplate : labelTemplate;
  return ExpandTemplate(text, defaultTemplate, true, [&](char c) {
    if (c == 'X') return XAxis().GetTickText(x);
    if (c == 'Y') return YAxis().GetTickText(y);
    // Only X, Y and Z reach this callback, so anything else here is Z: the level text of the
    // pixel's value.
    return FLevels->GetTickText(value);
  });
}

void TNXWaterfall::BuildHitPointText(std::string& text) {
  text = ExpandLabelTemplate(
      FDataView->FCurrentMousePoint, FDataView->FValuePoint.X, FDataView->FValuePoint.Y,
      GetHighlighting()->GetMouseHitPoint()->GetPointLabel()->GetText(), "%X : %Y : %Z");
}

void TNXWaterfall::DrawMouseHitPoint(TRBCanvas& canvas) {
  TNXChannelMouseHitPoint& hitPoint = *GetHighlighting()->GetMouseHitPoint();
  if (!FDataView->FIsHighlighted || !hitPoint.GetEnabled()) return;
  canvas.GetBrush().SetColor(GetColor());
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
  TColor color = hitPoint.GetColor();
  if (hitPoint.GetUseChannelColor()) {
    double min = GetLevelMin(), max = GetLevelMax();
    // The value is clamped to the level range whichever bound is larger. Linear, levels 0..100,
    // value 150: clamped to 100, giving ValueToColor(100, 100).
    double value =
        std::clamp(FDataView->FCurrentMouseValue, std::min(min, max), std::max(min, max));
    // For a non-linear level scale the bounds and value are converted with SignedLog10 first, so
    // the color follows the logarithmic position.
    if (FLevels->GetAxis()->GetScaleMode() != TNXScaleMode::smLinear) {
      min = SignedLog10(min);
      max = SignedLog10(max);
      value = SignedLog10(value);
    }
    // Equal bounds give a width of 1 instead of 0.
    const double width = max - min == 0 ? 1 : max - min;
    color = FLevels->ValueToColor(value - min, width);
  }
  canvas.GetPen().SetColor(color);
  DrawHitPoint(canvas, FDataView->FHighlightedPoint, hitPoint);
}

// ---------------------------------------------------------------------------------------------
// Hover

namespace {

// Makes `item` the highlighted item (the old one leaves, the new one enters) and `marker` the
// highlighted marker.
void Highlight(TNXHighlightInfo& info, TNXDisplayCollectionItem* item,
               TNXDisplayCollectionItem* marker) {
  // The marker is set on every call; only a change of item triggers MouseLeave on the old item and
  // then MouseEnter on the new one.
  info.SetHighlightedMarker(marker);
  if (info.GetHighlightedItem() == item) return;
  TNXDisplayCollectionItem* old = info.GetHighlightedItem();
  info.SetHighlightedItem(item);
  if (auto* selectable = Selectable(old)) selectable->MouseLeave();
  if (auto* selectable = Selectable(info.GetHighlightedItem())) selectable->MouseEnter();
}

TCursor CursorMouseCursor(TNXDisplayCursor& cursor, const TNXHighlightInfo& info) {
  TNXDisplayCursorMouseCursor& shapes = *cursor.GetMouseCursors();
  // Both move flags give the two-way shape; otherwise the vertical or horizontal shape is chosen.
  if (info.GetVMoveCursor() && info.GetHMoveCursor()) return shapes.GetBoth();
  return info.GetVMoveCursor() ? shapes.GetVertical() : shapes.GetHorizontal();
}

}  // namespace

void TNXBasicWaterfallDataView::UpdateMouseHighlight() {
  TNXBasicWaterfall& w = FBasicWaterfall;
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  TNXDisplayHighlighting& settings = *w.GetHighlighting();
  // While a cursor or link is being dragged, nothing is hovered, so any highlight is cleared.
  if (info.GetDraggedCursor() || info.GetDraggedLink()) {
    Highlight(info, nullptr, nullptr);
    return;
  }
  const int x = FCurrentMousePoint.X, y = FCurrentMousePoint.Y;
  const TRect rect = GetDrawRect();
  bool hitPoint = false;
  TNXDisplayCollectionItem* item = nullptr;
  TNXDisplayCollectionItem* marker = nullptr;
  bool cursorChanged = false;
  // The control cursor is changed only when it differs, or when an element set it earlier.
  // cursorChanged records that some element claimed the cursor during this pass.
  auto setCursor = [&](TCursor cursor) {
    if (!w.FElementCursorChanged && w.GetControlCursor() == cursor) return;
    w.SetControlCursor(cursor);
    w.FElementCursorChanged = true;
    cursorChanged = true;
  };
  // Outside the draw rectangle nothing is tested, so the item highlight is cleared and the hit
  // point turns off.
  if (rect.Contains({x, y})) {
    if (settings.GetMouseHitPoint()->GetEnabled()) hitPoint = UpdateHitPoint();
    item = HoverItem(x, y, rect, marker, setCursor);
  }
  Highlight(info, item, marker);
  if (hitPoint != FIsHighlighted) {
    FIsHighlighted = hitPoint;
    if (settings.GetMouseHitPoint()->GetEnabled()) InvalidateView();
  }
  // If no element claimed the cursor this pass but one had before, the control's own cursor is
  // restored.
  if (!cursorChanged && w.FElementCursorChanged) {
    w.SetControlCursor(w.GetCursor());
    w.FElementCursorChanged = false;
  }
}

bool TNXBasicWaterfallDataView::UpdateHitPoint() {
  if (!UpdateMouseValue()) return false;
  // Same pixel as last time: the value is current and the readout stands, so nothing is recomputed
  // or repainted.
  if (FHighlightedPoint.X == FCurrentMousePoint.X && FHighlightedPoint.Y == FCurrentMousePoint.Y)
    return true;
  FHighlightedPoint = FCurrentMousePoint;
  const TRect rect = GetDrawRect();
  const double w = GetWidth(), h = GetHeight();
  TNXWaterfallXAxis& xAxis = FBasicWaterfall.XAxis();
  TNXWaterfallYAxis& yAxis = FBasicWaterfall.YAxis();
  // The value point is linear across ZMin..ZMax. Horizontal, Left 0, width 200, X range 0..1000, x
  // = 50: X = 50 * 1000 / 200 = 250. Y is measured up from the bottom edge.
  const double xSpan = xAxis.ZMax() - xAxis.ZMin(), ySpan = yAxis.ZMax() - yAxis.ZMin();
  const int x = FCurrentMousePoint.X, y = FCurrentMousePoint.Y;
  // A view with no width or height keeps the old value point but still repaints.
  if (w > 0 && h > 0) {
    if (!FBasicWaterfall.GetIsVertical()) {
      const double along = xAxis.GetReversedValue() ? rect.Right - x : x - rect.Left;
      FValuePoint.X = xAxis.ZMin() + along * xSpan / w;
      FValuePoint.Y = yAxis.ZMin() + (h + rect.Top - y) * ySpan / h;
    } else {
      const double along = xAxis.GetReversedValue() ? rect.Bottom - y : y - rect.Top;
      FValuePoint.X = xAxis.ZMin() + along * xSpan / h;
      FValuePoint.Y = yAxis.ZMin() + (x - rect.Left) * ySpan / w;
    }
  }
  InvalidateView();
  return true;
}

TNXDisplayCollectionItem* TNXBasicWaterfallDataView::HoverItem(
    int x, int y, const TRect& rect, TNXDisplayCollectionItem*& marker,
    const std::function<void(TCursor)>& setCursor) {
  TNXBasicWaterfall& w = FBasicWaterfall;
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  TNXDisplayHighlighting& settings = *w.GetHighlighting();
  if (auto* cursors = dynamic_cast<TNXDisplayCursorCollection*>(w.GetCursors());
      cursors && settings.GetCursors()->GetMouseHighlighting()) {
    // Kinds are tested in the order cursors, links, markers, zones, ellipses, labels, and the
    // first hit returns. Within a kind the last item is tried first.
    for (int i = cursors->Count() - 1; i >= 0; --i) {
      TNXDisplayCursor& cursor = cursors->GetCursor(i);
      if (!cursor.HitTest(info, x, y, rect)) continue;
      setCursor(CursorMouseCursor(cursor, info));
      return &cursor;
    }
  }
  // A kind whose mouse highlighting is off is not tested: no highlight, no mouse cursor.
  if (TNXWaterfallCursorLinks* links = w.GetCursorLinks();
      links && settings.GetCursorLinks()->GetMouseHighlighting()) {
    for (int i = links->Count() - 1; i >= 0; --i) {
      TNXDisplayCursorLink& link = links->GetItem(i);
      if (!link.HitTest(info, x, y, rect)) continue;
      setCursor(link.GetMouseCursor());
      return &link;
    }
  }
  if (TNXWaterfallMarkerGroups* groups = w.GetMarkerGroups();
      groups && settings.GetMarkers()->GetMouseHighlighting()) {
    // nearest is the smallest distance over the groups tried so far. The first group, counting
    // down, whose test brings it below 3 is taken.
    double nearest = TNXWaterfallMarkerGroup::kFar;
    for (int i = groups->Count() - 1; i >= 0; --i) {
      TNXWaterfallMarkerGroup& group = groups->GetItem(i);
      TNXDisplayMarker* hit = nullptr;
      nearest = std::min(nearest, group.HitTest(x, y, hit));
      if (nearest >= 3) continue;
      setCursor(group.GetMouseCursor());
      // The marker is recorded only while the mouse highlights markers.
      marker = settings.GetMarkers()->GetHiglightFromMouse() ? hit : nullptr;
      InvalidateView();
      return &group;
    }
  }
  struct TKind {
    TNXBasicDisplayZoneCollection* Zones;
    TNXDisplayItemHighlighting* Settings;
  };
  // Zones and ellipses share one collection type, so one loop tests both, zones first.
  for (const TKind& kind :
       {TKind{w.GetZones(), settings.GetZones()}, TKind{w.GetEllipses(), settings.GetEllipses()}}) {
    int index = 0;
    if (!kind.Zones || !kind.Settings->GetMouseHighlighting() || !kind.Zones->HitTest(x, y, index))
      continue;
    TNXBasicDisplayZone& zone = kind.Zones->GetZone(index);
    setCursor(zone.GetMouseCursor());
    return &zone;
  }
  if (TNXWaterfallTextLabels* labels = w.GetLabels();
      labels && settings.GetLabels()->GetMouseHighlighting()) {
    int index = 0;
    if (labels->HitTest(x, y, rect, index)) {
      TNXDisplayTextLabel& label = labels->GetItem(index);
      setCursor(label.GetMouseCursor());
      return &label;
    }
  }
  return nullptr;
}

void TNXBasicWaterfallDataView::RefreshMouseHighlight() {
  TNXHighlightInfo& info = *FBasicWaterfall.GetHighlightInfo();
  TNXDisplayCollectionItem* item = info.GetHighlightedItem();
  TNXDisplayCollectionItem* marker = info.GetHighlightedMarker();
  UpdateMouseHighlight();
  // The view repaints only if the highlighted item or marker changed.
  if (item != info.GetHighlightedItem() || marker != info.GetHighlightedMarker()) InvalidateView();
}

// ---------------------------------------------------------------------------------------------
// Presses, moves, releases

void TNXBasicWaterfallDataView::MouseDown(TMouseButton button, TShiftState shift, int x, int y,
                                          bool inside, bool& handled) {
  TNXDisplayView::MouseDown(button, shift, x, y, inside, handled);
  // A press already handled by the base view, or with another button, is left alone.
  // FViewMouseMoved is reset even for a left press outside the view.
  if (handled || button != TMouseButton::mbLeft) return;
  FViewMouseMoved = false;
  if (!inside) return;
  TNXBasicWaterfall& w = FBasicWaterfall;
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  const TRect rect = GetDrawRect();
  // Cursors and links are tried first; a marker is pressed only when neither was hit.
  if (!PressItem(button, shift, x, y, rect)) PressMarker(button, shift, x, y);
  handled = true;
  FLeftMouseDown = true;
  FLeftMouseDownPoint = {x, y};
  FCurrentMousePoint = {x, y};
  // The ranges at the press are kept for DoZoomChanged after a pan.
  FPressRanges = w.CurrentRanges();
  w.XAxis().SaveMouseZoomRange();
  w.YAxis().SaveMouseZoomRange();
  TNXDisplayZoom& zooming = *w.GetZooming();
  // The zoom press is held only when nothing is being dragged and mouse zoom with
  // hold-while-zooming is on.
  if (!info.GetDraggedCursor() && !info.GetDraggedLink() && !info.GetDraggedMarker() &&
      zooming.GetMouseZoom() && zooming.GetHoldWhileZooming())
    w.SetZoomPressHeld(true);
}

bool TNXBasicWaterfallDataView::PressItem(TMouseButton button, TShiftState shift, int x, int y,
                                          const TRect& rect) {
  TNXBasicWaterfall& w = FBasicWaterfall;
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  if (auto* cursors = dynamic_cast<TNXDisplayCursorCollection*>(w.GetCursors())) {
    for (int i = cursors->Count() - 1; i >= 0; --i) {
      TNXDisplayCursor& cursor = cursors->GetCursor(i);
      if (!cursor.HitTest(info, x, y, rect)) continue;
      info.BeginCursorDrag(&cursor);
      cursor.MouseDown(button, shift, x, y);
      InvalidateView();
      FLeftMouseItemDown = true;
      return true;
    }
  }
  if (TNXWaterfallCursorLinks* links = w.GetCursorLinks()) {
    for (int i = links->Count() - 1; i >= 0; --i) {
      TNXDisplayCursorLink& link = links->GetItem(i);
      if (!link.HitTest(info, x, y, rect)) continue;
      info.BeginLinkDrag(&link);
      link.MouseDown(button, shift, x, y);
      InvalidateView();
      FLeftMouseItemDown = true;
      return true;
    }
  }
  return false;
}

void TNXBasicWaterfallDataView::PressMarker(TMouseButton button, TShiftState shift, int x, int y) {
  TNXBasicWaterfall& w = FBasicWaterfall;
  TNXWaterfallMarkerGroups* groups = w.GetMarkerGroups();
  if (!groups || !groups->HasMouseInteraction()) return;
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  // Groups and markers are tried from last to first; only the first marker hit is acted on, and
  // then the search stops.
  for (int g = groups->Count() - 1; g >= 0; --g) {
    TNXWaterfallMarkerGroup& group = groups->GetItem(g);
    // What the user cannot see is not hit.
    if (!group.GetVisible()) continue;
    TNXWaterfallMarkers& markers = *group.GetMarkers();
    for (int m = markers.Count() - 1; m >= 0; --m) {
      TNXDisplayMarker& marker = markers.GetItem(m);
      if (!marker.HitTest(x, y)) continue;
      const TNXRealPoint position{marker.GetPosition()->GetX(), marker.GetPosition()->GetY()};
      bool markerHandled = false;
      if (const TNXDisplayMarkerClickEvent click = groups->GetOnClick())
        click(&w, g, m, position, markerHandled);
      // A handler may have removed the marker or the group: look them up again.
      if (g >= groups->Count() || &groups->GetItem(g) != &group || m >= markers.Count() ||
          &markers.GetItem(m) != &marker)
        return;
      if (!markerHandled) {
        marker.MouseDown(button, shift, x, y);
        group.MouseDown(button, shift, x, y);
      }
      // A drag starts only if no click handler took the press and the group allows dragging. It
      // starts from the marker's own position.
      if (!markerHandled && group.GetCanDrag()) {
        info.BeginMarkerDrag(&marker, position);
      }
      return;
    }
  }
}

void TNXBasicWaterfallDataView::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  TNXDisplayView::MouseMove(shift, x, y, handled);
  TNXBasicWaterfall& w = FBasicWaterfall;
  const bool vertical = w.GetIsVertical();
  // A change in x repaints the Y axis, and the X axis too in horizontal layout. A change in y
  // repaints the axis shown vertically on screen.
  if (x != FCurrentMousePoint.X) {
    w.YAxis().InvalidateView();
    if (!vertical) w.XAxis().InvalidateView();
  }
  if (y != FCurrentMousePoint.Y)
    (vertical ? static_cast<TNXDisplayAxis&>(w.XAxis()) : static_cast<TNXDisplayAxis&>(w.YAxis()))
        .InvalidateView();
  FCurrentMousePoint = {x, y};
  FMousePos = {x, y};
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  if (FLeftMouseDown && w.GetNavigateMode() == TNXDisplayNavigateMode::nmPan &&
      !info.GetDraggedCursor() && !info.GetDraggedLink()) {
    // On the first move of a pan, one zoom undo entry is saved and hold is set if configured. Each
    // move pans from the press point to the current point.
    if (!FViewMouseMoved) {
      w.SaveZoomUndo(false);
      if (w.GetZooming()->GetHoldOnPan()) w.SetHold(true);
    }
    w.XAxis().BeginMousePan(FLeftMouseDownPoint, {x, y});
    w.YAxis().BeginMousePan(FLeftMouseDownPoint, {x, y});
    FViewMouseMoved = true;
  }
  if (auto* dragged = dynamic_cast<TNXDisplayMarker*>(info.GetDraggedMarker());
      dragged && x == FLeftMouseDownPoint.X && y == FLeftMouseDownPoint.Y) {
    // Back at the press: the marker's own place, not its pixel read back in scale units.
    info.SetDraggedMarkerPosition({dragged->GetPosition()->GetX(), dragged->GetPosition()->GetY()});
    InvalidateView();
  } else if (info.GetDraggedMarker()) {
    TNXWaterfallXAxis& xAxis = w.XAxis();
    TNXWaterfallYAxis& yAxis = w.YAxis();
    const double mx = xAxis.PixelToScale(vertical ? y : x);
    const double my = yAxis.PixelToScale(vertical ? x : y);
    // The drag position is clamped to each axis's tick range, whichever bound is larger. With
    // ticks 100 down to 0, a mouse at 120 gives 100.
    info.SetDraggedMarkerPosition({std::clamp(mx, std::min(xAxis.TickMin(), xAxis.TickMax()),
                                              std::max(xAxis.TickMin(), xAxis.TickMax())),
                                   std::clamp(my, std::min(yAxis.TickMin(), yAxis.TickMax()),
                                              std::max(yAxis.TickMin(), yAxis.TickMax()))});
    InvalidateView();
  }
  RefreshMouseHighlight();
}

void TNXBasicWaterfallDataView::MouseUp(TMouseButton button, TShiftState shift, int x, int y,
                                        bool inside) {
  TNXDisplayView::MouseUp(button, shift, x, y, inside);
  TNXBasicWaterfall& w = FBasicWaterfall;
  // Markers get the release for every button, before the left-button check.
  ReleaseMarkers(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  TNXHighlightInfo& info = *w.GetHighlightInfo();
  const TRect rect = GetDrawRect();
  w.SetZoomPressHeld(false);
  if (auto* cursor = dynamic_cast<TNXDisplayCursor*>(info.GetDraggedCursor())) {
    info.EndCursorDrag();
    // The drag state is ended before the cursor moves to the release point.
    cursor->MoveTo(info, x, y, rect);
    cursor->MouseUp(button, shift, x, y);
    InvalidateView();
  } else if (auto* link = dynamic_cast<TNXDisplayCursorLink*>(info.GetDraggedLink())) {
    info.EndLinkDrag();
    link->MoveTo(info, x, y, rect);
    link->MouseUp(button, shift, x, y);
    InvalidateView();
  } else if (auto* marker = dynamic_cast<TNXDisplayMarker*>(info.GetDraggedMarker())) {
    info.EndMarkerDrag();
    const TNXRealPoint from{marker->GetPosition()->GetX(), marker->GetPosition()->GetY()};
    const TNXRealPoint to = info.GetDraggedMarkerPosition();
    // The marker takes the last drag position, not the release pixel. OnDragged fires only if that
    // moved it.
    marker->GetPosition()->SetX(to.X);
    marker->GetPosition()->SetY(to.Y);
    if ((from.X != to.X || from.Y != to.Y) && marker->GetOnDragged())
      marker->GetOnDragged()(marker, from, to);
    InvalidateView();
  } else if (FLeftMouseDown) {
    // In zoom mode the rubber band is applied. In pan mode a zoom change is reported, with the
    // press-time ranges, only if the view moved.
    if (w.GetNavigateMode() == TNXDisplayNavigateMode::nmZoom) {
      FinishMouseZoom(x, y);
    } else if (FViewMouseMoved) {
      w.DoZoomChanged(FPressRanges, TNXZoomOperation::zoZoom);
      FViewMouseMoved = false;
    }
  }
  FLeftMouseDown = false;
  FLeftMouseItemDown = false;
  RefreshMouseHighlight();
}

void TNXBasicWaterfallDataView::ReleaseMarkers(TMouseButton button, TShiftState shift, int x,
                                               int y) {
  TNXWaterfallMarkerGroups* groups = FBasicWaterfall.GetMarkerGroups();
  if (!groups) return;
  // Count is checked again on each step, so a MouseUp that shrinks the collection does not leave g
  // out of range. Every marker is released before any group.
  for (int g = groups->Count() - 1; g >= 0 && g < groups->Count(); --g) {
    TNXWaterfallMarkers& markers = *groups->GetItem(g).GetMarkers();
    for (int m = markers.Count() - 1; m >= 0; --m)
      if (m < markers.Count()) markers.GetItem(m).MouseUp(button, shift, x, y);
  }
  for (int g = groups->Count() - 1; g >= 0; --g)
    if (g < groups->Count()) groups->GetItem(g).MouseUp(button, shift, x, y);
}

void TNXBasicWaterfallDataView::FinishMouseZoom(int x, int y) {
  TNXBasicWaterfall& w = FBasicWaterfall;
  TNXDisplayZoom& zooming = *w.GetZooming();
  if (!zooming.GetMouseZoom()) return;
  const TPoint down = FLeftMouseDownPoint;
  const double width = GetWidth(), height = GetHeight();
  // A short drag, or a view with no width or height, zooms nothing.
  if ((std::abs(x - down.X) < 5 && std::abs(y - down.Y) < 5) || width <= 0 || height <= 0) {
    RecalcOwner();
    return;
  }
  const TRect rect = GetDrawRect();
  const double L = rect.Left, T = rect.Top;
  const double xa = std::min(x, down.X), xb = std::max(x, down.X);
  const double ya = std::min(y, down.Y), yb = std::max(y, down.Y);
  TNXWaterfallXAxis& xAxis = w.XAxis();
  TNXWaterfallYAxis& yAxis = w.YAxis();
  double x0 = xAxis.ZMin(), x1 = xAxis.ZMax(), y0 = yAxis.ZMin(), y1 = yAxis.ZMax();
  const bool reversed = xAxis.GetReversedValue();
  const TNXDisplayZoomMode mode = zooming.GetMode();
  double nx0 = x0, nx1 = x1, ny0 = y0, ny1 = y1;
  if (!w.GetIsVertical()) {
    if (mode != TNXDisplayZoomMode::zmYAxis) {
      const double r = (x1 - x0) / width;
      // Horizontal, not reversed, Left 0, width 200, X 0..1000, band 50..149: r = 5, nx0 = 250,
      // nx1 = 1000 + 5 * (149 - 200 + 1) = 750. The +1 counts the band's last pixel column.
      nx0 = reversed ? x0 + r * (width + L - xa) : x0 + r * (xa - L);
      nx1 = reversed ? x1 + r * (L - xb - 1) : x1 + r * (xb - L - width + 1);
    }
    if (mode != TNXDisplayZoomMode::zmXAxis) {
      const double r = (y1 - y0) / height;
      // The bin axis is flipped: the band's bottom edge sets the new minimum and its top the
      // maximum. Top 0, height 100, Y 0..10, band 20..59: r = 0.1, ny0 = 0 - 0.1 * (59 - 100 + 1)
      // = 4, ny1 = 10 - 0.1 * 20 = 8.
      ny0 = y0 - r * (yb - T - height + 1);
      ny1 = y1 - r * (ya - T);
    }
  } else {
    if (mode != TNXDisplayZoomMode::zmYAxis) {
      const double r = (x1 - x0) / height;
      // Vertical layout: the same mapping as horizontal, with the row axis along y and the height.
      nx0 = reversed ? x0 + r * (height + T - ya) : x0 + r * (ya - T);
      nx1 = reversed ? x1 + r * (T - yb - 1) : x1 + r * (yb - T - height + 1);
    }
    if (mode != TNXDisplayZoomMode::zmXAxis) {
      const double r = (y1 - y0) / width;
      ny0 = y0 + r * (xb - L + 1);
      ny1 = y1 - r * (width + L - xa);
    }
  }
  // ZoomTo fires the one zoom-changed event with the ranges from before.
  w.ZoomTo(nx0, nx1, ny0, ny1, true);
}
