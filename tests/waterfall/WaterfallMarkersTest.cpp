// The waterfall's marker groups: scrolling with the history, the hit test on markers and on the
// line between them, the line's width range, the colours of new groups and when a press looks
// for markers; a picture with every overlay (kept beside the test program), what of a cursor
// link the waterfall draws, and the overlay in exports.
#include <QBackingStore>
#include <QCursor>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <set>
#include <vector>

#include "TestArtifacts.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

TNXDisplayMarker& AddMarker(TNXWaterfallMarkerGroup& group, double x, double y) {
  TNXDisplayMarker& marker = group.GetMarkers()->Add();
  marker.GetPosition()->SetX(x);
  marker.GetPosition()->SetY(y);
  return marker;
}

std::vector<double> Xs(TNXWaterfallMarkerGroup& group) {
  std::vector<double> xs;
  for (int i = 0; i < group.GetMarkers()->Count(); ++i)
    xs.push_back(group.GetMarkers()->GetItem(i).GetPosition()->GetX());
  return xs;
}

}  // namespace

TEST(WaterfallMarkerGroups, ScrollingWithTheHistory) {
  struct TCase {
    TNXWaterfallMarkerMode Mode;
    int Rows;
    std::vector<double> Left;
  };
  for (const TCase& c : {TCase{TNXWaterfallMarkerMode::mmRelative, 2, {0, 8}},
                         TCase{TNXWaterfallMarkerMode::mmRelative, 3, {7}},
                         TCase{TNXWaterfallMarkerMode::mmAbsolute, 3, {2, 10}}}) {
    TNXWaterfall waterfall(nullptr);
    TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
    group.SetMode(c.Mode);
    AddMarker(group, 2, 1);
    AddMarker(group, 10, 1);
    waterfall.GetMarkerGroups()->ScrollMarkers(c.Rows);
    EXPECT_EQ(Xs(group), c.Left) << int(c.Mode) << " by " << c.Rows;
  }
}

// On a full history of 6 rows, rows that push older ones out move relative markers back by as
// many rows; absolute ones stay.
TEST(WaterfallMarkerGroups, FullHistoryShiftsRelativeMarkers) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(300, 200);
  waterfall.XAxis().SetSamples(6);
  TNXWaterfallMarkerGroup& relative = waterfall.GetMarkerGroups()->Add();
  TNXWaterfallMarkerGroup& absolute = waterfall.GetMarkerGroups()->Add();
  absolute.SetMode(TNXWaterfallMarkerMode::mmAbsolute);
  for (int i = 0; i < 6; ++i) waterfall.AddInputBuffer(Filled(i, 8));
  Render(waterfall);
  AddMarker(relative, 4, 1);
  AddMarker(absolute, 4, 1);
  for (int i = 0; i < 2; ++i) waterfall.AddInputBuffer(Filled(10 + i, 8));
  Render(waterfall);
  EXPECT_EQ(Xs(relative), (std::vector<double>{2}));
  EXPECT_EQ(Xs(absolute), (std::vector<double>{4}));
}

// Relative markers move back by the rows the history actually dropped: a replacement drops
// none, whether the history is full or not; lowering Samples from 512 to 100 with 300 rows
// drops 200 (a marker on a dropped row goes).
TEST(WaterfallMarkerGroups, ShiftByTheRowsTheHistoryDropped) {
  struct TCase {
    const char* Name;
    int Samples, Rows;
    std::vector<double> Markers;
    std::function<void(TNXWaterfall&)> Act;
    std::vector<double> Left;
  };
  const std::vector<TCase> cases = {
      {"replacement in a full history",
       10,
       10,
       {5},
       [](TNXWaterfall& w) { w.SetBufferChecked(3, Filled(7, 8)); },
       {5}},
      {"replacement in a part-filled history",
       10,
       6,
       {3},
       [](TNXWaterfall& w) { w.SetBufferChecked(3, Filled(7, 8)); },
       {3}},
      {"rows after a replacement fill the history",
       10,
       6,
       {3},
       [](TNXWaterfall& w) {
         w.SetBufferChecked(0, Filled(7, 8));
         for (int i = 0; i < 5; ++i) w.AddInputBuffer(Filled(20 + i, 8));
       },
       {2}},
      {"Samples lowered below the row count",
       512,
       300,
       {150, 250},
       [](TNXWaterfall& w) { w.XAxis().SetSamples(100); },
       {50}},
  };
  for (const TCase& c : cases) {
    TNXWaterfall waterfall(nullptr);
    waterfall.resize(300, 200);
    waterfall.XAxis().SetSamples(c.Samples);
    TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
    for (int i = 0; i < c.Rows; ++i) waterfall.AddInputBuffer(Filled(i, 8));
    Render(waterfall);
    for (double x : c.Markers) AddMarker(group, x, 1);
    c.Act(waterfall);
    Render(waterfall);
    EXPECT_EQ(Xs(group), c.Left) << c.Name;
  }
}

// One marker: hit only on it. Two markers 100 pixels apart: 2 pixels beside the middle of the
// segment hits the group at distance 2 with no marker, whether the line shows or not. Hidden:
// nothing is hit.
TEST(WaterfallMarkerGroups, HitTest) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(300, 200);
  Render(waterfall);
  TRBCanvas& canvas = waterfall.GetDisplayCanvas();
  const TRect rect{0, 0, 300, 200};
  TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
  TNXDisplayMarker& first = AddMarker(group, 1, 1);
  first.Draw(canvas, rect, 100, 50, 1, 1, false);
  TNXDisplayMarker* selected = nullptr;
  EXPECT_EQ(group.HitTest(150, 52, selected), TNXWaterfallMarkerGroup::kFar);
  EXPECT_EQ(group.HitTest(101, 51, selected), 0);
  EXPECT_EQ(selected, &first);
  TNXDisplayMarker& second = AddMarker(group, 2, 1);
  second.Draw(canvas, rect, 200, 50, 2, 1, false);
  for (bool lineVisible : {false, true}) {
    group.GetLine()->SetVisible(lineVisible);
    selected = nullptr;
    EXPECT_DOUBLE_EQ(group.HitTest(150, 52, selected), 2) << lineVisible;
    EXPECT_EQ(selected, nullptr);
  }
  group.SetVisible(false);
  EXPECT_EQ(group.HitTest(101, 51, selected), TNXWaterfallMarkerGroup::kFar);
}

TEST(WaterfallMarkerGroups, SettingsColoursAndPresses) {
  TNXWaterfall waterfall(nullptr);
  TNXWaterfallMarkerGroups& groups = *waterfall.GetMarkerGroups();
  TNXWaterfallMarkerGroup& group = groups.Add();
  struct TWidth {
    int Set, Stored;
  };
  for (const TWidth& c : {TWidth{0, 1}, TWidth{5000, 2000}, TWidth{7, 7}, TWidth{-3, 1}}) {
    group.GetLine()->SetWidth(c.Set);
    EXPECT_EQ(group.GetLine()->GetWidth(), c.Stored) << c.Set;
  }
  groups.Add();
  groups.Add();
  const std::vector<TColor> expected{TColor(0xFFFFFF), TColor(0xC0C0C0), TColor(0x00FF00)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(groups.GetItem(i).GetPen()->GetColor(), expected[std::size_t(i)]) << i;
    EXPECT_EQ(groups.GetItem(i).GetBrush()->GetColor(), expected[std::size_t(i)]) << i;
  }
  AddMarker(group, 1, 1);
  groups.ClearAllMarkers();
  EXPECT_EQ(groups.Count(), 3);
  EXPECT_EQ(group.GetMarkers()->Count(), 0);
  EXPECT_EQ(group.GetLine()->GetWidth(), 1);

  EXPECT_FALSE(groups.HasMouseInteraction());
  groups.GetItem(2).SetOnMouseUp(
      [](TNXDisplaySelectableCollectionItem*, TMouseButton, TShiftState, int, int) {});
  EXPECT_TRUE(groups.HasMouseInteraction());
  groups.GetItem(2).SetOnMouseUp(nullptr);
  group.SetCanDrag(true);
  EXPECT_TRUE(groups.HasMouseInteraction());
}

// A cursor, a marker group with its line, a zone and the readout over a picture.
TEST(WaterfallGrabs, EveryOverlay) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  waterfall.XAxis().SetSamples(100);
  for (int i = 0; i < 100; ++i) {
    std::vector<double> values;
    for (int k = 0; k < 64; ++k) values.push_back((i * 3 + k * 5) % 100);
    waterfall.AddInputBuffer(TNXRealBuffer::CreateData(values.data(), 64));
  }
  Render(waterfall);
  const double top = waterfall.YAxis().TickMax();
  TNXWaterfallCursor& cursor = waterfall.GetWaterfallCursors()->Add();
  cursor.SetKind(TNXDisplayCursorKind::ckBoth);
  cursor.GetPosition()->SetX(30);
  cursor.GetPosition()->SetY(top / 3);
  TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
  group.GetLine()->SetVisible(true);
  group.GetLine()->SetWidth(2);
  AddMarker(group, 10, top / 4);
  AddMarker(group, 50, top * 3 / 4);
  AddMarker(group, 80, top / 2);
  TNXDisplayZone& zone = waterfall.GetZones()->Add();
  for (TNXRealPoint p :
       {TNXRealPoint{60, top / 5}, TNXRealPoint{90, top / 5}, TNXRealPoint{75, top / 2}}) {
    TNXDisplayZonePoint& point = zone.GetPoints()->Add();
    point.SetX(p.X);
    point.SetY(p.Y);
  }
  QWidget host;
  host.resize(450, 280);
  waterfall.setParent(&host);
  host.show();
  Render(waterfall);
  const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
  const QPointF mouse(r.Left + 200, r.Top + 120);
  QMouseEvent move(QEvent::MouseMove, mouse, waterfall.mapToGlobal(mouse), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&waterfall, &move);
  EXPECT_TRUE(waterfall.GetDataViewObject()->FIsHighlighted);
  const QImage picture = waterfall.grab().toImage();
  waterfall.setParent(nullptr);
  picture.save(TestArtifactPath("waterfall-overlays.png"));
  // The group's line is drawn in its white between its markers.
  const TPoint a = group.GetMarkers()->GetItem(0).GetDrawPoint();
  const TPoint b = group.GetMarkers()->GetItem(1).GetDrawPoint();
  bool white = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      white |= (picture.pixel((a.X + b.X) / 2 + dx, (a.Y + b.Y) / 2 + dy) & 0xFFFFFFu) == 0xFFFFFFu;
  EXPECT_TRUE(white);
  std::set<QRgb> colours;
  for (int y = r.Top; y < r.Bottom; y += 2)
    for (int x = r.Left; x < r.Right; x += 2) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
}

// A link between two vertical cursors shows its measurement line over the picture but no
// selection area: the waterfall draws its links in their features pass only.
TEST(WaterfallGrabs, LinksShowTheirMeasurementButNoSelection) {
  QWidget host;
  host.resize(450, 280);
  TNXWaterfall waterfall(nullptr);
  waterfall.setParent(&host);
  waterfall.resize(450, 280);
  host.show();
  waterfall.XAxis().SetSamples(100);
  for (int i = 0; i < 100; ++i) waterfall.AddInputBuffer(Filled(0, 16));
  Render(waterfall);
  TNXWaterfallCursors& cursors = *waterfall.GetWaterfallCursors();
  cursors.Add().GetPosition()->SetX(20);
  cursors.Add().GetPosition()->SetX(80);
  TNXDisplayCursorLink& link = waterfall.GetCursorLinks()->Add();
  ASSERT_EQ(link.GetEndCursorIndex(), 1);
  link.GetSelection()->SetVisible(true);
  link.GetSelection()->GetBrush()->SetColor(TColor(0xFF00FF));  // fuchsia
  TNXScopeMeasurementLine& line = *link.GetMeasurementLine();
  line.SetStyle(TPenStyle::psSolid);
  line.SetColor(TColor(0xFFFF00));  // aqua
  line.GetMeasurementLabel()->SetVisible(false);
  const QImage picture = waterfall.grab().toImage();
  waterfall.setParent(nullptr);
  const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
  const int x = (waterfall.XAxis().ScaleToPixel(20) + waterfall.XAxis().ScaleToPixel(80)) / 2;
  int selection = 0, measurement = 0;
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    const QRgb pixel = picture.pixel(x, y) & 0xFFFFFFu;
    selection += pixel == 0xFF00FFu;
    measurement += pixel == 0x00FFFFu;
  }
  EXPECT_EQ(selection, 0);
  EXPECT_EQ(measurement, 1);
}

// The readout box takes the level colour of the value under the mouse with UseChannelColor,
// else the hit point's own colour.
TEST(WaterfallGrabs, ReadoutColour) {
  TNXWaterfall waterfall(nullptr);
  QWidget host;
  host.resize(450, 280);
  waterfall.setParent(&host);
  waterfall.resize(450, 280);
  host.show();
  waterfall.XAxis().SetSamples(20);
  for (int i = 0; i < 20; ++i) waterfall.AddInputBuffer(Filled(i < 10 ? 0 : 100, 16));
  Render(waterfall);
  const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
  // The newer half holds the level top: the rainbow's end, not the box's own colour.
  const QPointF mouse(r.Right - 20, r.Top + 40);
  QMouseEvent move(QEvent::MouseMove, mouse, waterfall.mapToGlobal(mouse), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&waterfall, &move);
  TNXChannelMouseHitPoint& hitPoint = *waterfall.GetHighlighting()->GetMouseHitPoint();
  hitPoint.SetColor(TColor(0x00FF00));
  const TPoint at = waterfall.GetDataViewObject()->FHighlightedPoint;
  auto boxCorner = [&] { return waterfall.grab().toImage().pixel(at.X - 2, at.Y - 2) & 0xFFFFFFu; };
  const TColor top = waterfall.GetLevels()->ValueToColor(1, 1);
  const QRgb level = qRgb(top & 0xFF, (top >> 8) & 0xFF, (top >> 16) & 0xFF) & 0xFFFFFFu;
  EXPECT_EQ(boxCorner(), level);
  hitPoint.SetUseChannelColor(false);
  EXPECT_EQ(boxCorner(), 0x00FF00u);
  waterfall.setParent(nullptr);
}

// With the mouse away, the exports show inside the plot what the window shows: the cursors, the
// link with its measurement text and the marker group with its line. Only the screen's paints
// feed the cursors' output pins.
TEST(WaterfallGrabs, ExportsShowTheOverlayTheScreenShows) {
  NXRegisterSignalStreamTypes();
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    QCursor::setPos(5000, 5000);  // the mouse away: no toolbar, no readout, no highlight
    QWidget host;
    host.resize(450, 280);
    TNXWaterfall waterfall(nullptr);
    waterfall.setParent(&host);
    waterfall.resize(450, 280);
    waterfall.SetVertical(vertical);
    waterfall.XAxis().SetSamples(100);
    for (int i = 0; i < 100; ++i) waterfall.AddInputBuffer(Filled(i % 40, 32));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    waterfall.repaint();
    const double top = waterfall.YAxis().TickMax();
    TNXWaterfallCursors& cursors = *waterfall.GetWaterfallCursors();
    TNXWaterfallCursor& first = cursors.Add();
    first.SetKind(TNXDisplayCursorKind::ckBoth);
    first.GetPosition()->SetX(20);
    first.GetPosition()->SetY(top / 3);
    cursors.Add().GetPosition()->SetX(70);
    TNXDisplayCursorLink& link = waterfall.GetCursorLinks()->Add();
    link.GetMeasurementLine()->SetColor(TColor(0xFFFF00));
    TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
    group.GetLine()->SetVisible(true);
    AddMarker(group, 30, top / 4);
    AddMarker(group, 60, top * 3 / 4);
    int sent = 0;
    TNXFJRealSinkPin sink(
        nullptr, nullptr,
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          sent += operation->As<TFJSuppliedBufferOperation>() != nullptr;
          return false;
        });
    first.GetXOutputPin()->Connect(sink);
    waterfall.repaint();
    ASSERT_GT(sent, 0) << "the screen's paint feeds the pin";
    const auto* screen = dynamic_cast<QImage*>(host.backingStore()->paintDevice());
    ASSERT_NE(screen, nullptr);
    const TRect r = waterfall.GetDataViewObject()->GetDrawRect();
    const QRect plot(r.Left, r.Top, r.Width(), r.Height());
    const QImage shown = screen->copy(QRect(waterfall.mapTo(&host, QPoint(0, 0)), waterfall.size()))
                             .convertToFormat(QImage::Format_RGB32)
                             .copy(plot);
    const int sentOnScreen = sent;

    QTemporaryDir folder;
    const QString path = folder.filePath("waterfall.bmp");
    waterfall.SaveToBitmap(path.toStdString());
    TBitmap copy;
    waterfall.CopyToBitmap(copy);
    EXPECT_EQ(sent, sentOnScreen) << "no pin sends during the exports";
    EXPECT_TRUE(QImage(path).convertToFormat(QImage::Format_RGB32).copy(plot) == shown);
    EXPECT_TRUE(copy.Image().convertToFormat(QImage::Format_RGB32).copy(plot) == shown);
    waterfall.setParent(nullptr);
  }
}
