// Polygon and elliptic zones: hits through the collection, inside tests, colours chosen for new
// zones and kept on reloading, highlight rules and what the fill and outlines paint.

#include <vector>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Exceptions.h"
#include "Form.h"
#include "TestArtifacts.h"
#include "TestMarkersDisplay.h"

using namespace display_test;

namespace {

// Each test starts from a 400 by 300 display whose X axis ends at 100 and whose Y axis spans 0 to
// 100, so corners given in data units map to fixed pixels; the constructor renders once before the
// test body runs.
struct TZonesFixture : ::testing::Test {
  TMarkersTestDisplay Display{nullptr};
  TZonesFixture() {
    Display.resize(400, 300);
    Display.X().SetDataMax(100);
    Display.Y().SetDataRange(0, 100);
    Render();
  }
  // Draws the display into a new bitmap of the same size and returns the picture, so pixels can be
  // read back at positions from PixelOf.
  QImage Render() {
    TVLBasicBitmap bitmap;
    bitmap.SetSize(400, 300);
    Display.DrawToBitmap(bitmap, bitmap.Canvas(), false);
    return bitmap.Picture();
  }
  // Appends a polygon zone with one point per entry, in order; an empty list gives a zone with no
  // points, which the colour tests use.
  TNXDisplayZone& AddZone(std::vector<TNXRealPoint> points) {
    TNXDisplayZone& zone = Display.GetZones()->Add();
    for (const TNXRealPoint& p : points) {
      TNXDisplayZonePoint& point = zone.GetPoints()->Add();
      point.SetX(p.X);
      point.SetY(p.Y);
    }
    return zone;
  }
  // Both corners are stored as given, with no reordering, so the hit test below can check that
  // swapping them changes nothing.
  TNXDisplayEllipticZone& AddEllipse(TNXRealPoint p1, TNXRealPoint p2) {
    TNXDisplayEllipticZone& zone = Display.GetEllipses()->Add();
    zone.GetPoint1()->SetX(p1.X);
    zone.GetPoint1()->SetY(p1.Y);
    zone.GetPoint2()->SetX(p2.X);
    zone.GetPoint2()->SetY(p2.Y);
    return zone;
  }
  // Uses the X axis for x and the Y axis for y, which matches the display only while it is
  // horizontal.
  TPoint PixelOf(double x, double y) {
    return {Display.X().ValueToPixel(x), Display.Y().ValueToPixel(y)};
  }
};

// Masks off the alpha byte so colours compare on red, green and blue only; At masks image pixels
// the same way so the two can be compared.
QRgb Rgb(TColor color) {
  return ColorToPixel(color) & 0xFFFFFFu;
}
QRgb At(const QImage& image, TPoint p) {
  return image.pixel(p.X, p.Y) & 0xFFFFFFu;
}

// The table expects the nearest zone within 2 px to win, the later zone to win ties, nothing past
// 2 px, and index 0 on a miss.
TEST_F(TZonesFixture, TheCollectionReportsTheNearestLaterZone) {
  // Horizontal lines (two-point zones) at chosen pixel distances from the mouse.
  const TPoint m = PixelOf(50, 50);
  struct TCase {
    const char* Name;
    std::vector<int> Offsets;  // pixel rows above the mouse, one zone each; -1: no points
    bool Hit;
    int Index;
  };
  const TCase cases[] = {
      {"no zones", {}, false, 0},
      {"a zone without points", {-1}, false, 0},
      {"on the edge: highest index", {0, 0, 0}, true, 2},
      {"2 px: the later wins", {2, 2}, true, 1},
      {"2 vs 1 px: the nearer", {1, 2}, true, 0},
      {"1 vs 2 px", {2, 1}, true, 1},
      {"3 px: none", {3}, false, 0},
      {"on the edge before one 1 px away", {0, 1}, true, 0},
  };
  for (const TCase& c : cases) {
    // Clearing first means each case sees only its own zones.
    Display.GetZones()->Clear();
    for (int offset : c.Offsets) {
      // A negative offset adds a zone with no points, which the second case expects never to be
      // hit.
      if (offset < 0) {
        Display.GetZones()->Add();
        continue;
      }
      TNXDisplayZone& zone = Display.GetZones()->Add();
      // Points at X 30 and 70 form a horizontal line that passes through the mouse column at X 50.
      for (int dx : {-20, 20}) {
        TNXDisplayZonePoint& point = zone.GetPoints()->Add();
        point.SetX(50 + dx);
        point.SetY(50);
      }
      // Move the line up by `offset` pixels by choosing the Y value of that pixel.
      double value = 0;
      // GetValueAt gives a first guess for the target row's value; rounding may leave it a pixel
      // off, so the loop steps by 0.01, upward when the pixel is still below the target row, for
      // at most 1000 steps, and the ASSERT ends the test if the row is never reached.
      Display.Y().GetValueAt(m.X, m.Y - offset, value);
      for (int step = 0; step < 1000 && Display.Y().ValueToPixel(value) != m.Y - offset; ++step)
        value += Display.Y().ValueToPixel(value) > m.Y - offset ? 0.01 : -0.01;
      ASSERT_EQ(Display.Y().ValueToPixel(value), m.Y - offset);
      // Giving both points the same Y keeps the line horizontal at the chosen row.
      for (int i = 0; i < 2; ++i) zone.GetPoints()->GetItem(i).SetY(value);
    }
    // Starting at -1 shows that HitTest writes the index even on a miss, where the table expects
    // 0.
    int index = -1;
    EXPECT_EQ(Display.GetZones()->HitTest(m.X, m.Y, index), c.Hit) << c.Name;
    EXPECT_EQ(index, c.Index) << c.Name;
  }
}

// A one-point zone scores 0 at 2 px in each direction and kFarDistance at 3 px; hiding it gives
// kFarDistance even on the point itself.
TEST_F(TZonesFixture, OnePointZonesEllipsesAndInvisibleZones) {
  TNXDisplayZone& one = AddZone({{50, 50}});
  const TPoint p = PixelOf(50, 50);
  EXPECT_EQ(one.HitTest(p.X + 2, p.Y - 2), 0);
  EXPECT_EQ(one.HitTest(p.X + 3, p.Y), kFarDistance);
  one.SetVisible(false);
  EXPECT_EQ(one.HitTest(p.X, p.Y), kFarDistance);

  // Corners in either order hit the same.
  TNXDisplayEllipticZone& a = AddEllipse({20, 20}, {80, 60});
  TNXDisplayEllipticZone& b = AddEllipse({80, 60}, {20, 20});
  // With corners (20,20) and (80,60) the centre is (50,40) and the X radius is 30, so (80,40) is
  // the outline's rightmost point; the probes lie on it, 2 px outside and 5 px inside.
  const TPoint edge = PixelOf(80, 40);
  for (const TPoint m : {edge, TPoint{edge.X + 2, edge.Y}, TPoint{edge.X - 5, edge.Y}})
    EXPECT_DOUBLE_EQ(a.HitTest(m.X, m.Y), b.HitTest(m.X, m.Y));
  EXPECT_LT(a.HitTest(edge.X + 1, edge.Y), 3);
  int index = -1;
  // Both ellipses score the same here, so the later one, index 1, wins; once it is hidden, index 0
  // is reported.
  EXPECT_TRUE(Display.GetEllipses()->HitTest(edge.X, edge.Y, index));
  EXPECT_EQ(index, 1);
  b.SetVisible(false);
  EXPECT_EQ(b.HitTest(edge.X, edge.Y), kFarDistance);
  EXPECT_TRUE(Display.GetEllipses()->HitTest(edge.X, edge.Y, index));
  EXPECT_EQ(index, 0);
}

// Ellipse corners (0,0) and (10,4) give centre (5,2) and radii 5 and 2, so (10,3) scores (5/5)^2 +
// (1/2)^2 = 1.25 and falls outside.
TEST_F(TZonesFixture, InsideTestsAndTheAbstractBase) {
  TNXDisplayZone& square = AddZone({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
  EXPECT_TRUE(square.PointInZone(20, 20));
  EXPECT_FALSE(square.PointInZone(31, 20));
  TNXDisplayEllipticZone& ellipse = AddEllipse({0, 0}, {10, 4});
  EXPECT_TRUE(ellipse.PointInZone(5, 2));
  EXPECT_FALSE(ellipse.PointInZone(10, 3));
  // With both corners at Y 0 the height is zero.
  ellipse.GetPoint2()->SetY(0);
  EXPECT_FALSE(ellipse.PointInZone(5, 0)) << "a flat ellipse contains nothing";

  // On a vertical display a corner's pixel is (Y axis pixel, X axis pixel).
  Display.Vertical = true;
  // The second corner is (30,10); on a vertical display its first pixel coordinate comes from the
  // Y axis and its second from the X axis, and the flag is reset afterwards.
  EXPECT_EQ(square.GetPixels()[1],
            (TPoint{Display.Y().ValueToPixel(10), Display.X().ValueToPixel(30)}));
  Display.Vertical = false;

  // A collection of the base zone type, sharing the Zones highlighting settings; its items throw
  // EAbstractError from both tests.
  TNXBasicDisplayZones<TNXBasicDisplayZone> bases(Display, *Display.GetHighlighting()->GetZones());
  TNXBasicDisplayZone& base = bases.Add();
  EXPECT_THROW(base.HitTest(0, 0), EAbstractError);
  EXPECT_THROW(base.PointInZone(0, 0), EAbstractError);
}

TEST_F(TZonesFixture, NewZonesTakeTheLeastUsedColour) {
  const std::vector<TColor>& palette = GetDisplayPalette();
  TNXDisplayZone& first = AddZone({});
  TNXDisplayZone& second = AddZone({});
  // Names count from 1 per kind, and ellipses pick colours apart from polygons, since the first
  // ellipse also gets palette[1].
  EXPECT_EQ(first.GetName(), "Zone1");
  EXPECT_EQ(first.GetPen()->GetColor(), palette[1]) << "its own red pen counts";
  EXPECT_EQ(second.GetPen()->GetColor(), palette[2]);
  EXPECT_EQ(AddEllipse({}, {}).GetName(), "Ellipse1");
  EXPECT_EQ(Display.GetEllipses()->GetItem(0).GetPen()->GetColor(), palette[1]);
  // A recoloured zone frees its colour for the next one.
  first.GetPen()->SetColor(clPurple);
  EXPECT_EQ(AddZone({}).GetPen()->GetColor(), palette[1]);
  EXPECT_EQ(Display.GetZones()->GetCountOfPenColor(palette[1]), 1);
}

TEST_F(TZonesFixture, ColoursSurviveDeletionRecolouringAndReloading) {
  RegisterClasses({&TMarkersTestDisplay::StaticClassInfo()});
  // Deleting the first of four zones leaves three, and the second survivor then copies the first's
  // colour, so two of them share one.
  for (int i = 0; i < 4; ++i) AddZone({{double(i), 1}});
  Display.GetZones()->Delete(0);
  Display.GetZones()->GetItem(1).GetPen()->SetColor(
      Display.GetZones()->GetItem(0).GetPen()->GetColor());
  std::vector<TColor> colors;
  for (int i = 0; i < Display.GetZones()->Count(); ++i)
    colors.push_back(Display.GetZones()->GetItem(i).GetPen()->GetColor());
  // Reading the text into a new display must restore the three colours in order, and writing that
  // copy must reproduce the text exactly.
  const std::string text = WriteForm(Display);
  TMarkersTestDisplay copy(nullptr);
  ReadForm(text, copy);
  ASSERT_EQ(copy.GetZones()->Count(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(copy.GetZones()->GetItem(i).GetPen()->GetColor(), colors[std::size_t(i)]) << i;
  EXPECT_EQ(WriteForm(copy), text);
  // Chosen colours of untouched zones are not written.
  TMarkersTestDisplay fresh(nullptr);
  // These zones keep their chosen colours, so no "Color" appears anywhere in the written form.
  for (int i = 0; i < 3; ++i) fresh.GetZones()->Add();
  EXPECT_EQ(WriteForm(fresh).find("Color"), std::string::npos);
}

TEST_F(TZonesFixture, HighlightRulesForBothKinds) {
  TNXDisplayZone& zone = AddZone({{1, 1}});
  TNXDisplayEllipticZone& ellipse = AddEllipse({1, 1}, {2, 2});
  TNXDisplayItemHighlighting& zones = *Display.GetHighlighting()->GetZones();
  // One legend highlight slot, hkZone, is shared by polygons and ellipses.
  ellipse.SetHighlighted(true);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkZone), &ellipse);
  EXPECT_TRUE(ellipse.IsHighlighted());
  zone.SetHighlighted(false);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkZone), &ellipse)
      << "only the zone it holds clears it";
  // Turning off the ellipses' own legend-button setting has no effect; turning off the Zones one
  // stops the ellipse counting as highlighted.
  Display.GetHighlighting()->GetEllipses()->SetHiglightLegendButton(false);
  EXPECT_TRUE(ellipse.IsHighlighted()) << "ellipses follow the Zones settings";
  zones.SetHiglightLegendButton(false);
  EXPECT_FALSE(ellipse.IsHighlighted());
  ellipse.SetHighlighted(false);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkZone), nullptr);
  // With highlighting from the legend turned off, SetHighlighted(true) no longer fills the slot.
  zones.SetHiglightFromLegend(false);
  zone.SetHighlighted(true);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkZone), nullptr);
}

TEST_F(TZonesFixture, FillOutlinesAndHighlightPixels) {
  // The square spans pixels from (20,20) to (40,40); the ellipse has centre (75,40) and its left
  // edge at (60,40).
  TNXDisplayZone& zone = AddZone({{20, 20}, {40, 20}, {40, 40}, {20, 40}});
  zone.GetBrush()->SetColor(clBlue);
  zone.GetBrush()->SetStyle(TBrushStyle::bsSolid);
  zone.GetPen()->SetColor(clRed);
  TNXDisplayEllipticZone& ellipse = AddEllipse({60, 20}, {90, 60});
  ellipse.GetBrush()->SetColor(clTeal);
  ellipse.GetBrush()->SetStyle(TBrushStyle::bsSolid);
  ellipse.GetPen()->SetColor(clYellow);
  Display.GetHighlighting()->GetZones()->SetColor(clFuchsia);
  Display.GetHighlighting()->GetEllipses()->SetColor(clAqua);

  QImage image = Render();
  const TPoint corner = PixelOf(20, 20);
  const TPoint inside = PixelOf(30, 30);
  const TPoint centre = PixelOf(75, 40);
  const TPoint edge = PixelOf(60, 40);
  EXPECT_EQ(At(image, inside), Rgb(clBlue));
  EXPECT_EQ(At(image, corner), Rgb(clRed));
  // The pixel left of the corner is outside both zones and shows the black background.
  EXPECT_EQ(At(image, {corner.X - 1, corner.Y}), Rgb(clBlack));
  EXPECT_EQ(At(image, centre), Rgb(clTeal));
  EXPECT_EQ(At(image, edge), Rgb(clYellow));

  Display.Info.SetHighlightedItem(&zone);
  image = Render();
  // The mouse highlight is drawn in the Zones colour around the square, while the red pen still
  // shows at the corner itself.
  EXPECT_EQ(At(image, {corner.X - 1, corner.Y - 5}), Rgb(clFuchsia)) << "3 px outline";
  EXPECT_EQ(At(image, corner), Rgb(clRed));
  // The legend's zone wins over the mouse's.
  Display.Info.SetLegendHighlight(TNXHighlightKind::hkZone, &ellipse);
  image = Render();
  // Once the legend names the ellipse, the square loses its fuchsia outline and the ellipse gets
  // an aqua one a pixel outside its edge, in the Ellipses colour.
  EXPECT_NE(At(image, {corner.X - 1, corner.Y - 5}), Rgb(clFuchsia));
  EXPECT_EQ(At(image, {edge.X - 1, edge.Y}), Rgb(clAqua));
  image.save(TestArtifactPath("zones-grab.png"));
}

}  // namespace
