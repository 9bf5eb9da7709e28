// The waterfall's value lookups, readout templates and mouse: hover, drags, rubber-band zoom and
// pan, with real mouse events.
#include <QMouseEvent>

#include <string>
#include <vector>

#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

// Row i holds 1000 i + k at bin k.
void Fill(TNXWaterfall& waterfall, int rows, int bins) {
  for (int i = 0; i < rows; ++i) {
    std::vector<double> values;
    for (int k = 0; k < bins; ++k) values.push_back(1000.0 * i + k);
    waterfall.AddInputBuffer(TNXRealBuffer::CreateData(values.data(), std::uint32_t(bins)));
  }
  Render(waterfall);
  Render(waterfall);
}

void Send(TNXWaterfall& waterfall, QEvent::Type type, int x, int y) {
  const QPointF local(x, y);
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, waterfall.mapToGlobal(local), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&waterfall, &event);
}

void Drag(TNXWaterfall& waterfall, TPoint from, TPoint to) {
  Send(waterfall, QEvent::MouseMove, from.X, from.Y);
  Send(waterfall, QEvent::MouseButtonPress, from.X, from.Y);
  Send(waterfall, QEvent::MouseMove, to.X, to.Y);
  Send(waterfall, QEvent::MouseButtonRelease, to.X, to.Y);
}

}  // namespace

// Orientation x reversal x {first row at the low bin edge, newest row at the high bin edge,
// before the view, past the newest row}.
TEST(WaterfallLookups, ValueUnderAPixel) {
  for (bool vertical : {false, true})
    for (bool reversed : {false, true}) {
      TNXWaterfall waterfall(nullptr);
      waterfall.resize(450, 280);
      waterfall.XAxis().SetSamples(100);
      waterfall.SetVertical(vertical);
      waterfall.XAxis().SetReversed(reversed);
      Fill(waterfall, 100, 256);
      TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
      const TRect r = view.GetDrawRect();
      const int w = view.GetWidth(), h = view.GetHeight();
      // (along the history, across the bins) -> control pixel.
      auto at = [&](int along, int across) {
        return vertical ? TPoint{r.Left + across, r.Top + along}
                        : TPoint{r.Left + along, r.Top + across};
      };
      const int alongEnd = vertical ? h : w, acrossEnd = vertical ? w : h;
      const std::string name =
          std::string(vertical ? "vertical" : "horizontal") + (reversed ? " reversed" : "");
      // Bins run upwards on a horizontal display, rightwards on a vertical one.
      const int lowBinAcross = vertical ? 0 : acrossEnd, highBinAcross = vertical ? acrossEnd : 0;
      const int firstRowAlong = reversed ? alongEnd : 0, lastRowAlong = reversed ? 0 : alongEnd;
      struct TCase {
        TPoint Point;
        double Value;
      };
      for (const TCase& c :
           {TCase{at(firstRowAlong, lowBinAcross), 0.0},
            TCase{at(lastRowAlong, highBinAcross), 99 * 1000.0 + 255},
            TCase{vertical ? TPoint{r.Left + 3, r.Top - 5} : TPoint{r.Left - 5, r.Top + 3},
                  -100000}}) {
        bool inRange = true;
        EXPECT_EQ(waterfall.GetValueAtPixel(waterfall.Buffers(), -1, c.Point.X, c.Point.Y, inRange),
                  c.Value)
            << name << " at " << c.Point.X << "," << c.Point.Y;
      }
      // With 4096 rows on the axis, the far end lies past the newest of the 100 rows.
      waterfall.XAxis().SetSamples(4096);
      Render(waterfall);
      bool inRange = true;
      const TPoint far = at(reversed ? 0 : alongEnd, 3);
      EXPECT_EQ(waterfall.GetValueAtPixel(waterfall.Buffers(), -7, far.X, far.Y, inRange), -7)
          << name;
      EXPECT_FALSE(inRange);
      EXPECT_TRUE(view.FMouseAfterLastBuffer) << name;
    }
}

// 100 rows on an axis of 100, horizontal: the middle of an even view width is p = 49.5, row 50;
// on an axis of 4096 the same point lies past the newest row.
TEST(WaterfallLookups, MiddleRow) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  waterfall.XAxis().SetSamples(100);
  Fill(waterfall, 100, 256);
  TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
  if (view.GetWidth() % 2) {
    waterfall.resize(451, 280);
    Render(waterfall);
  }
  ASSERT_EQ(view.GetWidth() % 2, 0);
  const TRect r = view.GetDrawRect();
  const int x = r.Left + view.GetWidth() / 2, y = r.Top + view.GetHeight();
  bool inRange = false;
  EXPECT_EQ(waterfall.GetValueAtPixel(waterfall.Buffers(), -1, x, y, inRange), 50000);
  EXPECT_TRUE(inRange);
  waterfall.XAxis().SetSamples(4096);
  Render(waterfall);
  EXPECT_EQ(waterfall.GetValueAtPixel(waterfall.Buffers(), -1, x, y, inRange), -1);
  EXPECT_TRUE(view.FMouseAfterLastBuffer);
}

// A point in scale units: the row along the history axis, the bin along the other, in both
// orientations; the default past the newest row; -100000 before the first row.
TEST(WaterfallLookups, ValueAtAScalePoint) {
  for (bool vertical : {false, true}) {
    TNXWaterfall waterfall(nullptr);
    waterfall.resize(450, 280);
    waterfall.XAxis().SetSamples(100);
    waterfall.SetVertical(vertical);
    Fill(waterfall, 20, 64);
    TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
    const double bin = waterfall.YAxis().SampleToScale(2);
    auto at = [&](double row) {
      return vertical ? view.GetValueAtScale(bin, row) : view.GetValueAtScale(row, bin);
    };
    EXPECT_EQ(at(3), 3002) << vertical;
    EXPECT_EQ(at(50), waterfall.GetLevelMin()) << vertical;
    EXPECT_EQ(at(-5), -100000) << vertical;
  }
}

// A view without width or height: no row lies under any pixel, and no release zooms.
TEST(WaterfallLookups, ViewWithoutExtent) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Fill(waterfall, 10, 16);
  TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
  const TRect r = view.GetDrawRect();
  view.SetDrawRect({r.Left, r.Top, r.Left + 1, r.Bottom});
  bool inRange = true;
  EXPECT_EQ(waterfall.GetValueAtPixel(waterfall.Buffers(), -1, r.Left, r.Top + 5, inRange),
            -100000);
  view.FLeftMouseDownPoint = {r.Left, r.Top};
  const double before = waterfall.XAxis().ZMax();
  view.FinishMouseZoom(r.Left + 50, r.Top + 50);
  EXPECT_EQ(waterfall.XAxis().ZMax(), before);
  EXPECT_FALSE(waterfall.XAxis().GetZoomed());
}

// Letters in either case; %% gives %, an unknown pair and a trailing % go; %D gives the
// default readout once (a %D inside the default is dropped).
TEST(WaterfallReadout, Templates) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Fill(waterfall, 10, 16);
  // The point lies outside the view: the value is -100000.
  const std::string x = waterfall.XAxis().GetTickText(3);
  const std::string y = waterfall.YAxis().GetTickText(4);
  const std::string z = waterfall.GetLevels()->GetTickText(-100000);
  const std::string readout = x + " : " + y + " : " + z;
  struct TCase {
    const char* Template;
    const char* Default;
    std::string Expected;
  };
  for (const TCase& c :
       {TCase{"%x", "%X : %Y : %Z", x}, TCase{"%% %q end%", "%X : %Y : %Z", "%  end"},
        TCase{"%D tail", "%X : %Y : %Z", readout + " tail"}, TCase{"", "%X : %Y : %Z", readout},
        TCase{"[%d]", "%x %D!", "[" + x + " !]"}, TCase{"", "%D", ""}})
    EXPECT_EQ(waterfall.ExpandLabelTemplate({-50, -50}, 3, 4, c.Template, c.Default), c.Expected)
        << c.Template << " / " << c.Default;
  EXPECT_EQ(waterfall.GetToolTipZValue(), -100000);
}

// A release 4 pixels from the press does not zoom; 5 or more zooms to the rectangle, in each
// orientation and direction.
TEST(WaterfallMouse, RubberBandZoom) {
  for (bool vertical : {false, true})
    for (bool reversed : {false, true}) {
      TNXWaterfall waterfall(nullptr);
      waterfall.resize(450, 280);
      waterfall.SetVertical(vertical);
      waterfall.XAxis().SetReversed(reversed);
      Fill(waterfall, 20, 64);
      TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
      const TRect r = view.GetDrawRect();
      const double L = r.Left, T = r.Top, w = view.GetWidth(), h = view.GetHeight();
      int events = 0;
      waterfall.SetOnZoomChanged(
          [&](TLockComponent*, TNXZoomOperation, const TNXRealRanges&) { ++events; });
      const TPoint press{r.Left + 40, r.Top + 30};
      Drag(waterfall, press, {press.X + 4, press.Y + 4});
      EXPECT_FALSE(waterfall.XAxis().GetZoomed() || waterfall.YAxis().GetZoomed());
      EXPECT_EQ(events, 0);

      const double x0 = waterfall.XAxis().ZMin(), x1 = waterfall.XAxis().ZMax();
      const double y0 = waterfall.YAxis().ZMin(), y1 = waterfall.YAxis().ZMax();
      const double xa = press.X, xb = press.X + 150, ya = press.Y, yb = press.Y + 120;
      Drag(waterfall, press, {int(xb), int(yb)});
      double nx0, nx1, ny0, ny1;
      if (!vertical) {
        const double rx = (x1 - x0) / w, ry = (y1 - y0) / h;
        nx0 = reversed ? x0 + rx * (w + L - xa) : x0 + rx * (xa - L);
        nx1 = reversed ? x1 + rx * (L - xb - 1) : x1 + rx * (xb - L - w + 1);
        ny0 = y0 - ry * (yb - T - h + 1);
        ny1 = y1 - ry * (ya - T);
      } else {
        const double rx = (x1 - x0) / h, ry = (y1 - y0) / w;
        nx0 = reversed ? x0 + rx * (h + T - ya) : x0 + rx * (ya - T);
        nx1 = reversed ? x1 + rx * (T - yb - 1) : x1 + rx * (yb - T - h + 1);
        ny0 = y0 + ry * (xb - L + 1);
        ny1 = y1 - ry * (w + L - xa);
      }
      const std::string name =
          std::string(vertical ? "vertical" : "horizontal") + (reversed ? " reversed" : "");
      EXPECT_NEAR(waterfall.XAxis().ZMin(), std::min(nx0, nx1), 1e-9) << name;
      EXPECT_NEAR(waterfall.XAxis().ZMax(), std::max(nx0, nx1), 1e-9) << name;
      EXPECT_NEAR(waterfall.YAxis().ZMin(), std::min(ny0, ny1), 1e-9) << name;
      EXPECT_NEAR(waterfall.YAxis().ZMax(), std::max(ny0, ny1), 1e-9) << name;
      EXPECT_EQ(events, 1) << name;
      EXPECT_TRUE(waterfall.GetHold()) << name;
    }
}

// A pan with HoldOnPan holds the display and fires one zoom event on the release.
TEST(WaterfallMouse, PanHoldsAndReportsOnce) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Fill(waterfall, 20, 64);
  waterfall.XAxis().ZoomTo(100, 200, false);
  waterfall.SetNavigateMode(TNXDisplayNavigateMode::nmPan);
  waterfall.GetZooming()->SetHoldOnPan(true);
  // The axes report each step of the pan as they move; the release reports the whole pan.
  int events = 0;
  waterfall.SetOnZoomChanged(
      [&](TLockComponent*, TNXZoomOperation operation, const TNXRealRanges&) {
        if (operation == TNXZoomOperation::zoZoom) ++events;
      });
  const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
  Send(waterfall, QEvent::MouseButtonPress, r.Left + 100, r.Top + 50);
  Send(waterfall, QEvent::MouseMove, r.Left + 80, r.Top + 50);
  Send(waterfall, QEvent::MouseMove, r.Left + 60, r.Top + 50);
  EXPECT_EQ(events, 0);
  Send(waterfall, QEvent::MouseButtonRelease, r.Left + 60, r.Top + 50);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(waterfall.GetHold());
  EXPECT_GT(waterfall.XAxis().ZMin(), 100);
}

// A marker dragged back onto its own place fires no OnDragged; moved, it fires once.
TEST(WaterfallMouse, MarkerDrag) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Fill(waterfall, 20, 64);
  TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
  group.SetCanDrag(true);
  group.SetSize(4);
  TNXDisplayMarker& marker = group.GetMarkers()->Add();
  marker.GetPosition()->SetX(200);
  marker.GetPosition()->SetY(waterfall.YAxis().TickMax() / 2);
  int dragged = 0;
  marker.SetOnDragged(
      [&](TNXDisplaySelectableCollectionItem*, TNXRealPoint, TNXRealPoint) { ++dragged; });
  Render(waterfall);
  waterfall.PaintOverlay(QRegion(0, 0, 450, 280), false);
  const TPoint at = marker.GetDrawPoint();
  ASSERT_GE(at.X, 0);
  Send(waterfall, QEvent::MouseButtonPress, at.X, at.Y);
  Send(waterfall, QEvent::MouseMove, at.X + 30, at.Y);
  Send(waterfall, QEvent::MouseMove, at.X, at.Y);
  Send(waterfall, QEvent::MouseButtonRelease, at.X, at.Y);
  EXPECT_EQ(dragged, 0);
  EXPECT_FALSE(waterfall.XAxis().GetZoomed());
  Drag(waterfall, at, {at.X + 30, at.Y});
  EXPECT_EQ(dragged, 1);
  EXPECT_GT(marker.GetPosition()->GetX(), 200);
}

// Overlay items turn with the history axis as the picture and the ticks do, in both
// orientations: a cursor, a label and a zone point at X 100 lie where the X axis puts 100 (up
// to the item mapping's rounding). A press and release on the cursor without a move leaves it
// at 100, however often; a drag of 10 pixels lands it 10 pixels on.
TEST(WaterfallMouse, ItemsFollowTheHistoryDirection) {
  for (bool vertical : {false, true}) {
    for (bool reversed : {false, true}) {
      const std::string name =
          std::string(vertical ? "vertical" : "horizontal") + (reversed ? " reversed" : "");
      TNXWaterfall waterfall(nullptr);
      waterfall.resize(450, 280);
      waterfall.SetVertical(vertical);
      waterfall.XAxis().SetReversed(reversed);
      Fill(waterfall, 20, 64);
      TNXWaterfallCursor& cursor = waterfall.GetWaterfallCursors()->Add();
      cursor.GetPosition()->SetX(100);
      TNXDisplayTextLabel& label = waterfall.GetLabels()->Add();
      label.GetPosition()->SetX(100);
      TNXDisplayZonePoint& point = waterfall.GetZones()->Add().GetPoints()->Add();
      point.SetX(100);
      Render(waterfall);
      const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
      TNXWaterfallXAxis& x = waterfall.XAxis();
      auto along = [&](TPoint p) { return vertical ? p.Y : p.X; };
      auto pixelOf = [&](double value) {
        return cursor.XValueToPixel(value, vertical, r, x.ZMin(), x.ZMax(), 0, x.ZMax() - x.ZMin());
      };
      const int expected = x.ScaleToPixel(100);
      const int at = pixelOf(100);
      EXPECT_NEAR(at, expected, 1) << name;
      EXPECT_NEAR(along(label.GetPixelPosition(r)), expected, 1) << name;
      EXPECT_NEAR(along(waterfall.GetZones()->GetItem(0).ToPixel(100, 0)), expected, 1) << name;

      const TPoint press = vertical ? TPoint{r.Left + 40, at} : TPoint{at, r.Top + 40};
      for (int click = 0; click < 3; ++click) {
        Send(waterfall, QEvent::MouseButtonPress, press.X, press.Y);
        Send(waterfall, QEvent::MouseButtonRelease, press.X, press.Y);
      }
      EXPECT_EQ(cursor.GetPosition()->GetX(), 100) << name;
      const TPoint to = vertical ? TPoint{press.X, at + 10} : TPoint{at + 10, press.Y};
      Drag(waterfall, press, to);
      const double moved = cursor.GetPosition()->GetX();
      EXPECT_EQ(pixelOf(moved), at + 10) << name;
      EXPECT_NEAR(x.ScaleToPixel(moved), at + 10, 1) << name;
    }
  }
}

// Over a zone, a cursor wins the hover; the readout follows the mouse.
TEST(WaterfallMouse, CursorOverAZoneWinsTheHover) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Fill(waterfall, 20, 64);
  TNXDisplayZone& zone = waterfall.GetZones()->Add();
  const double top = waterfall.YAxis().TickMax();
  for (TNXRealPoint p :
       {TNXRealPoint{0, 0}, TNXRealPoint{500, 0}, TNXRealPoint{500, top}, TNXRealPoint{0, top}}) {
    TNXDisplayZonePoint& point = zone.GetPoints()->Add();
    point.SetX(p.X);
    point.SetY(p.Y);
  }
  TNXWaterfallCursor& cursor = waterfall.GetWaterfallCursors()->Add();
  cursor.GetPosition()->SetX(250);
  Render(waterfall);
  const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
  TNXHighlightInfo& info = *waterfall.GetHighlightInfo();
  // The zone's outline runs along the view's edges: its left edge is hit.
  Send(waterfall, QEvent::MouseMove, r.Left + 1, r.Top + 40);
  EXPECT_EQ(info.GetHighlightedItem(), &zone);
  const int cursorX = waterfall.XAxis().ScaleToPixel(250);
  Send(waterfall, QEvent::MouseMove, cursorX, r.Top + 40);
  EXPECT_EQ(info.GetHighlightedItem(), &cursor);
  // With the zones' mouse highlighting off, the zone is passed over, its cursor not shown.
  zone.SetMouseCursor(crHandPoint);
  TNXDisplayItemHighlighting& zones = *waterfall.GetHighlighting()->GetZones();
  zones.SetHiglightLegendButton(false);
  zones.SetHiglightFromMouse(false);
  Send(waterfall, QEvent::MouseMove, r.Left + 1, r.Top + 41);
  EXPECT_EQ(info.GetHighlightedItem(), nullptr);
  EXPECT_NE(waterfall.cursor().shape(), Qt::PointingHandCursor);
  zones.SetHiglightFromMouse(true);
  Send(waterfall, QEvent::MouseMove, r.Left + 1, r.Top + 42);
  EXPECT_EQ(info.GetHighlightedItem(), &zone);
  EXPECT_EQ(waterfall.cursor().shape(), Qt::PointingHandCursor);
}

// While the left button is held in the plot, rows wait; the release lets them in.
TEST(WaterfallMouse, PressInThePlotHoldsTheHistory) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Fill(waterfall, 5, 8);
  const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
  Send(waterfall, QEvent::MouseButtonPress, r.Left + 20, r.Top + 20);
  EXPECT_TRUE(waterfall.IsHeld());
  waterfall.AddInputBuffer(Filled(1, 8));
  waterfall.ProcessInputBuffers();
  EXPECT_EQ(waterfall.GetRowCount(), 5);
  Send(waterfall, QEvent::MouseButtonRelease, r.Left + 21, r.Top + 21);
  EXPECT_FALSE(waterfall.IsHeld());
  waterfall.ProcessInputBuffers();
  waterfall.ApplyPendingBuffers();
  EXPECT_EQ(waterfall.GetRowCount(), 6);
}
