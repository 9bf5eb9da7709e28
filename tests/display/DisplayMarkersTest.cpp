// Marker groups and markers, and text labels: names, mouse, highlight rules, label placement,
// hit tests after drawing, and what the highlight and crosshair lines paint.
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "TestArtifacts.h"
#include "TestMarkersDisplay.h"

using namespace display_test;

namespace {

using enum TNXDisplayMarkerShape;

// A canvas over an image that records the texts written and the polygons drawn.
class TRecordingCanvas : public TRBCanvasImpl {
 public:
  // Each record keeps the font angle current when the text was written, so a test can check the
  // rotation a label used without reading pixels.
  struct TText {
    int X, Y, Angle;
    std::string Text;
  };
  // The wrapped canvas is pointed at the private 200 x 200 white image, so text and polygons drawn
  // through the recorder land on a real surface and can be measured with TextExtent.
  TRecordingCanvas() : TRBCanvasImpl(FCanvas) { FCanvas.SetHandle(&FImage); }
  // Painting on the image is ended when the recorder goes away, after all recorded calls.
  ~TRecordingCanvas() override { FCanvas.EndPainting(); }
  // The call is recorded first and then passed on, so the text is still measured and painted as on
  // a plain canvas.
  void TextOut(int x, int y, const std::string& text) override {
    Texts.push_back({x, y, FCanvas.GetFontAngle(), text});
    TRBCanvasImpl::TextOut(x, y, text);
  }
  // The points are copied into a vector because the span only views the caller's storage, which
  // may be gone when the test reads Polygons.
  void Polygon(std::span<const TPoint> points) override {
    Polygons.emplace_back(points.begin(), points.end());
    TRBCanvasImpl::Polygon(points);
  }
  std::vector<TText> Texts;
  std::vector<std::vector<TPoint>> Polygons;

 private:
  // Declared before FCanvas, so the image is constructed before the constructor body hands its
  // address to the canvas.
  QImage FImage = WhiteImage(200, 200);
  TCanvas FCanvas;
};

// A display of 400 x 300 with the Liberation fonts, rendered into an image.
struct TMarkersFixture : ::testing::Test {
  // The display has no parent widget; the fixture sizes and renders it itself.
  TMarkersTestDisplay Display{nullptr};
  // Y is set to 0..100 and X gets a data maximum of 100; one render up front lays the display out
  // so View and PixelOf have a drawn plot to read from.
  TMarkersFixture() {
    Display.resize(400, 300);
    Display.X().SetDataMax(100);
    Display.Y().SetDataRange(0, 100);
    Render(false);
  }
  // The printing flag goes straight to DrawToBitmap; HighlightAndCrosshairPixels shows that a
  // printing render paints no highlight.
  QImage Render(bool printing) {
    TVLBasicBitmap bitmap;
    bitmap.SetSize(400, 300);
    Display.DrawToBitmap(bitmap, bitmap.Canvas(), printing);
    return bitmap.Picture();
  }
  TRect View() { return Display.Plot().GetDrawRect(); }
  // Returns a reference into the display's marker group collection, so later calls change the
  // group the display draws.
  TTestMarkerGroup& AddGroup(TNXDisplayMarkerShape shape, std::uint32_t size) {
    TTestMarkerGroup& group = Display.GetMarkerGroups()->Add();
    group.SetShape(shape);
    group.SetSize(size);
    return group;
  }
  TNXDisplayMarker& AddMarker(TTestMarkerGroup& group, double x, double y) {
    TNXDisplayMarker& marker = group.GetMarkers()->Add();
    marker.GetPosition()->SetX(x);
    marker.GetPosition()->SetY(y);
    return marker;
  }
  // Maps data values to pixels through each axis separately, with no exchange for a vertical
  // display.
  TPoint PixelOf(double x, double y) {
    return {Display.X().ValueToPixel(x), Display.Y().ValueToPixel(y)};
  }
};

// The mask keeps the red, green and blue bytes and drops alpha, so colours compare equal whatever
// alpha the image stores.
QRgb Rgb(TColor color) {
  return ColorToPixel(color) & 0xFFFFFFu;
}
// Same mask as Rgb, so a pixel read from a render can be compared with a colour.
QRgb At(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}

// Group and marker names are numbered from 1 within their own collection, and a marker knows the
// group it was added to.
TEST_F(TMarkersFixture, NamesDefaultsAndTheMouse) {
  TTestMarkerGroup& group = Display.GetMarkerGroups()->Add();
  TTestMarkerGroup& second = Display.GetMarkerGroups()->Add();
  EXPECT_EQ(group.GetName(), "MarkerGroup1");
  EXPECT_EQ(second.GetName(), "MarkerGroup2");
  EXPECT_EQ(group.GetMarkers()->Add().GetName(), "Marker1");
  EXPECT_EQ(group.GetMarkers()->Add().GetName(), "Marker2");
  EXPECT_EQ(group.GetMarkers()->GetItem(0).GetGroup(), &group);
  EXPECT_EQ(group.GetShape(), msPlus);
  EXPECT_EQ(group.GetSize(), 3u);
  EXPECT_EQ(group.GetPen()->GetColor(), 0xFF);
  EXPECT_EQ(group.GetLabels()->GetPosition()->GetCoordinateMode(), TNXCoordinateMode::cmRightTop);
  EXPECT_EQ(group.GetLabels()->GetPosition()->GetCX(), 4);

  std::vector<std::string> log;
  group.SetOnMouseUp([&](auto*, TMouseButton, TShiftState, int, int) { log.push_back("up"); });
  group.SetOnClick([&](auto*) { log.push_back("click"); });
  // A release before any press on the group fires neither handler.
  group.MouseUp(TMouseButton::mbLeft, {}, 1, 1);
  EXPECT_TRUE(log.empty()) << "a release without a press on the group does nothing";
  group.MouseDown(TMouseButton::mbLeft, {}, 1, 1);
  group.MouseUp(TMouseButton::mbLeft, {}, 1, 1);
  // After one press, the first release logs "click" then "up"; the second release adds nothing, so
  // the press is used up by one release.
  group.MouseUp(TMouseButton::mbLeft, {}, 1, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"click", "up"}));
}

// A group's highlight is stored as the legend highlight of the marker group kind, and its markers
// read it through the group.
TEST_F(TMarkersFixture, HighlightRulesOfGroupsAndMarkers) {
  TTestMarkerGroup& group = AddGroup(msSquare, 3);
  TNXDisplayMarker& marker = AddMarker(group, 10, 10);
  TNXDisplayItemHighlighting& settings = *Display.GetHighlighting()->GetMarkers();
  TNXHighlightInfo& info = Display.Info;

  group.SetHighlighted(true);
  EXPECT_EQ(info.GetLegendHighlight(TNXHighlightKind::hkMarkerGroup), &group);
  EXPECT_TRUE(group.IsHighlighted());
  EXPECT_TRUE(marker.IsHighlighted());
  // Turning off the legend button setting makes the group report no highlight, while its marker
  // still does.
  settings.SetHiglightLegendButton(false);
  EXPECT_FALSE(group.IsHighlighted());
  EXPECT_TRUE(marker.IsHighlighted()) << "a marker highlights whatever the settings";
  // Clearing the group empties the legend record, and the marker then has no highlight of its own.
  group.SetHighlighted(false);
  EXPECT_EQ(info.GetLegendHighlight(TNXHighlightKind::hkMarkerGroup), nullptr);
  EXPECT_FALSE(marker.IsHighlighted());
  // A marker can be highlighted on its own through the highlight record, without its group.
  info.SetHighlightedMarker(&marker);
  EXPECT_TRUE(marker.IsHighlighted());
  // With highlighting from the legend off, SetHighlighted(true) on the group writes nothing to the
  // legend record.
  settings.SetHiglightFromLegend(false);
  group.SetHighlighted(true);
  EXPECT_EQ(info.GetLegendHighlight(TNXHighlightKind::hkMarkerGroup), nullptr);
  // The group can still be highlighted as the record's highlighted item, once the legend button
  // setting is back on.
  info.SetHighlightedItem(&group);
  settings.SetHiglightLegendButton(true);
  EXPECT_TRUE(group.IsHighlighted());
}

TEST_F(TMarkersFixture, AMarkerIsHitWhereItWasDrawnLast) {
  TTestMarkerGroup& group = AddGroup(msSquare, 3);
  TNXDisplayMarker& marker = AddMarker(group, 50, 50);
  EXPECT_FALSE(marker.HitTest(0, 0)) << "never drawn";
  // Before any draw the stored draw point has a negative X, and no point hits.
  EXPECT_LT(marker.GetDrawPoint().X, 0);
  Render(false);
  const TPoint p = PixelOf(50, 50);
  EXPECT_EQ(marker.GetDrawPoint(), p);
  // For a size 3 square the hit area reaches 3 pixels from the centre on both axes: +3,+3 hits and
  // +4 on X alone misses.
  EXPECT_TRUE(marker.HitTest(p.X + 3, p.Y + 3));
  EXPECT_FALSE(marker.HitTest(p.X + 4, p.Y));
  // ClearDrawData forgets the stored point, so even the centre no longer hits.
  marker.ClearDrawData();
  EXPECT_FALSE(marker.HitTest(p.X, p.Y));
  // On a vertical display the same stored point answers the exchanged mouse.
  Render(false);
  Display.Vertical = true;
  // The stored point is unchanged; only the mouse coordinates are swapped, so p.Y, p.X now hits
  // and a point 40 below misses.
  EXPECT_TRUE(marker.HitTest(p.Y, p.X));
  EXPECT_FALSE(marker.HitTest(p.X + 4, p.Y + 40));
}

TEST_F(TMarkersFixture, LabelsFollowTheTemplateThePlaceAndTheAngle) {
  RequireLiberationFonts();
  TTestMarkerGroup& group = AddGroup(msCircle, 4);
  TNXMarkerGroupLabel& label = *group.GetLabels();
  label.GetFont()->SetName("Liberation Sans");
  TNXDisplayMarker& marker = AddMarker(group, 20, 30);
  // In the Draw calls below, 100, 50 act as the screen pixel and 20, 30 as the data values, as the
  // expected text and positions show.
  const TRect view{0, 0, 200, 200};
  {
    TRecordingCanvas canvas;
    marker.Draw(canvas, view, 100, 50, 20, 30, false);
    // The group's label template is empty by default, so drawing the marker writes no text.
    EXPECT_TRUE(canvas.Texts.empty()) << "an empty template writes nothing";
  }
  label.SetText("M");
  // Angle 90 with left-bottom mode and offsets CX 5, CY 2 decide where the text goes relative to
  // the marker's pixel.
  label.SetAngle(90);
  label.GetPosition()->SetCoordinateMode(TNXCoordinateMode::cmLeftBottom);
  label.GetPosition()->SetCX(5);
  label.GetPosition()->SetCY(2);
  TRecordingCanvas canvas;
  marker.Draw(canvas, view, 100, 50, 20, 30, false);
  ASSERT_EQ(canvas.Texts.size(), 1u);
  const std::string text = "M 20,30";
  // The template "M" is written followed by the marker's X and Y values, giving "M 20,30".
  EXPECT_EQ(canvas.Texts[0].Text, text);
  EXPECT_EQ(canvas.Texts[0].Angle, 90);
  // Left-bottom puts the text's right end CX pixels left of the pixel: 100 minus the text width
  // minus 5; the top is 50 + CY = 52.
  EXPECT_EQ(canvas.Texts[0].X, 100 - canvas.TextExtent(text).cx - 5);
  EXPECT_EQ(canvas.Texts[0].Y, 52);
  // The font angle set for the label does not stay on the canvas after the label is written.
  EXPECT_EQ(canvas.GetCanvas().GetFontAngle(), 0) << "the angle is reset after the label";
  // On a vertical display the label sits at the exchanged screen pixel.
  Display.Vertical = true;
  marker.Draw(canvas, view, 100, 50, 20, 30, false);
  // On a vertical display the pixel pair is exchanged, so the text top comes from 100 instead of
  // 50: 100 + 2 = 102.
  EXPECT_EQ(canvas.Texts[1].Y, 102);
  // Invisible: the shape is still drawn, the text is not.
  label.SetVisible(false);
  canvas.Texts.clear();
  marker.Draw(canvas, view, 100, 50, 20, 30, false);
  // The texts are cleared first, so an empty list here proves the hidden label wrote nothing.
  EXPECT_TRUE(canvas.Texts.empty());
}

TEST_F(TMarkersFixture, LegendSymbolsTurnOnAVerticalDisplay) {
  TTestMarkerGroup& group = AddGroup(msTriangleUp, 3);
  TRecordingCanvas canvas;
  // DrawLegendSymbol reports true when it drew a symbol.
  EXPECT_TRUE(group.DrawLegendSymbol(canvas, 10, 20));
  Display.Vertical = true;
  group.DrawLegendSymbol(canvas, 10, 20);
  ASSERT_EQ(canvas.Polygons.size(), 2u);
  // The triangle of size 3 is centred at 16,20 in both cases: upright its apex is 3 above the
  // centre and its base 3 below; vertical, the apex is 3 to the left and the base 3 to the right.
  EXPECT_EQ(canvas.Polygons[0], (std::vector<TPoint>{{16, 17}, {13, 23}, {19, 23}}));
  EXPECT_EQ(canvas.Polygons[1], (std::vector<TPoint>{{13, 20}, {19, 17}, {19, 23}}))
      << "up becomes left";
}

TEST_F(TMarkersFixture, HighlightAndCrosshairPixels) {
  TTestMarkerGroup& group = AddGroup(msSquare, 4);
  // Pen and brush red fill the square, so its centre pixel can be told apart from the yellow
  // crosshair lines and the lime highlight.
  group.GetPen()->SetColor(clRed);
  group.GetBrush()->SetColor(clRed);
  TNXDisplayMarkerCrosshairLines& lines = *group.GetCrosshairLines();
  // All four crosshair lines are switched on, one toward each edge of the view.
  for (TNXDisplayMarkerCrosshairLine* line :
       {lines.GetLeft(), lines.GetTop(), lines.GetRight(), lines.GetBottom()})
    line->SetVisible(true);
  AddMarker(group, 50, 50);
  const TPoint p = PixelOf(50, 50);
  const TRect v = View();
  const QRgb yellow = Rgb(clYellow);
  const QRgb lime = Rgb(clLime);

  QImage image = Render(false);
  // The lines run to the view's edges; Right and Bottom are exclusive, hence the -1 on those
  // sides.
  EXPECT_EQ(At(image, v.Left, p.Y), yellow) << "the left line starts at the view's edge";
  EXPECT_EQ(At(image, p.X, v.Top), yellow);
  EXPECT_EQ(At(image, v.Right - 1, p.Y), yellow);
  EXPECT_EQ(At(image, p.X, v.Bottom - 1), yellow);
  EXPECT_EQ(At(image, p.X, p.Y), Rgb(clRed));
  // Before any highlight, nothing lime appears 5 pixels from the centre of the size 4 square.
  EXPECT_NE(At(image, p.X + 5, p.Y + 5), lime);

  Display.Info.SetHighlightedMarker(&group.GetMarkers()->GetItem(0));
  image = Render(false);
  // The shape grown by one, in the highlight colour, under the marker; the lines 2 px wider.
  EXPECT_EQ(At(image, p.X + 5, p.Y + 5), lime);
  EXPECT_EQ(At(image, p.X - 5, p.Y - 5), lime);
  EXPECT_EQ(At(image, p.X, p.Y), Rgb(clRed));
  // The highlight line is wider and sits under the yellow line, so one row below the line is lime
  // and the line's own row stays yellow.
  EXPECT_EQ(At(image, v.Left + 2, p.Y + 1), lime);
  EXPECT_EQ(At(image, v.Left + 2, p.Y), yellow);
  // Printing draws no highlight.
  image = Render(true);
  // The same marker stays highlighted, yet a printing render shows no lime around it.
  EXPECT_NE(At(image, p.X + 5, p.Y + 5), lime);
}

TEST_F(TMarkersFixture, GrabOfEveryShapeWithCrosshairsAndLabels) {
  RequireLiberationFonts();
  // One group per shape from 0 to msVLine, each labelled with its shape number and drawing its
  // bottom crosshair line.
  for (int s = 0; s <= int(msVLine); ++s) {
    TTestMarkerGroup& group = AddGroup(TNXDisplayMarkerShape(s), 4);
    group.GetPen()->SetColor(clAqua);
    group.GetLabels()->SetText(std::to_string(s));
    group.GetLabels()->GetFont()->SetName("Liberation Sans");
    group.GetCrosshairLines()->GetBottom()->SetVisible(true);
    // Shape s sits at 5 + 7s, 20 + 5s, so no two markers share an X pixel and every bottom line
    // can be checked separately.
    AddMarker(group, 5 + 7 * s, 20 + 5 * s);
  }
  // The marker of the fifth group is highlighted, so the saved picture also shows one highlight.
  Display.Info.SetHighlightedMarker(
      &Display.GetMarkerGroups()->GetItem(4).GetMarkers()->GetItem(0));
  const QImage image = Render(false);
  // The render is saved as an artifact for a person to look at; only the crosshair pixels are
  // checked in code.
  image.save(TestArtifactPath("marker-shapes-grab.png"));
  for (int s = 0; s <= int(msVLine); ++s) {
    const TPoint p = PixelOf(5 + 7 * s, 20 + 5 * s);
    // Each shape's bottom line reaches the last row of the view in yellow.
    EXPECT_EQ(At(image, p.X, View().Bottom - 1), Rgb(clYellow)) << s;
  }
}

// ---------------------------------------------------------------------------------------------
// Text labels

struct TLabelsFixture : TMarkersFixture {
  // The font is set to Liberation Sans so the label's measured box matches the QFontMetrics sizes
  // computed in the tests.
  TNXDisplayTextLabel& AddLabel(double x, double y) {
    TNXDisplayTextLabel& label = Display.GetLabels()->Add();
    label.GetFont()->SetName("Liberation Sans");
    label.GetPosition()->SetX(x);
    label.GetPosition()->SetY(y);
    return label;
  }
};

TEST_F(TLabelsFixture, TheTextIsTheNameAndTheBoxExcludesItsRightAndBottom) {
  RequireLiberationFonts();
  TNXDisplayTextLabel& label = AddLabel(50, 50);
  EXPECT_EQ(label.GetName(), "Label1");
  // A new label's font colour is white.
  EXPECT_EQ(label.GetFont()->GetColor(), clWhite);
  // With no text of its own, the label shows its name, so renaming it changes the measured text.
  label.SetName("Peak");
  const TRect v = View();
  const TPoint a = label.GetPixelPosition(v);
  // Linear: E - 1 pixels across X, E pixels down Y (0..100 both).
  EXPECT_EQ(a.X, v.Left + int(std::nearbyint((v.Width() - 1) * 0.5)));
  EXPECT_EQ(a.Y, v.Top + int(std::nearbyint(v.Height() * 0.5)));
  // 8 points at 96 dpi: 11 pixels.
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  // The box's width is the advance of "Peak" and its height the font's line height, at the 11
  // pixels of the existing comment.
  const TSize size{metrics.horizontalAdvance("Peak"), metrics.height()};
  // The box is centred on the anchor, halves rounded down by integer division.
  const int left = a.X - size.cx / 2;
  const int top = a.Y - size.cy / 2;
  struct TCase {
    int X, Y;
    bool Hit;
  };
  // The first and last pixels inside the box hit; one past the right or bottom edge and one before
  // the left or top edge miss.
  const TCase cases[] = {
      {left, top, true},
      {left + size.cx - 1, top + size.cy - 1, true},
      {left + size.cx, a.Y, false},
      {a.X, top + size.cy, false},
      {left - 1, a.Y, false},
      {a.X, top - 1, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(label.HitTest(c.X, c.Y, v), c.Hit) << c.X << "," << c.Y;
  label.SetVisible(false);
  // A hidden label is never hit, even at its anchor.
  EXPECT_FALSE(label.HitTest(a.X, a.Y, v));
  // On a vertical display X runs down the view and Y across it: the anchor is exchanged.
  label.GetPosition()->SetX(25);
  Display.Vertical = true;
  EXPECT_EQ(label.GetPixelPosition(v),
            (TPoint{v.Left + int(std::nearbyint(v.Width() * 0.5)),
                    v.Top + int(std::nearbyint((v.Height() - 1) * 0.25))}));
}

TEST_F(TLabelsFixture, TheLaterLabelWinsAndAnEmptyXRangeWidens) {
  AddLabel(50, 50);
  AddLabel(50, 50);
  int index = -1;
  const TRect v = View();
  const TPoint a = Display.GetLabels()->GetItem(1).GetPixelPosition(v);
  // Two labels share one anchor; the hit reports the later one, index 1.
  EXPECT_TRUE(Display.GetLabels()->HitTest(a.X, a.Y, v, index));
  EXPECT_EQ(index, 1);
  // On a miss HitTest returns false and leaves the index as it was, here 7.
  index = 7;
  EXPECT_FALSE(Display.GetLabels()->HitTest(v.Left, v.Top, v, index));
  EXPECT_EQ(index, 7);
  // A zero X range is widened by 1 each side: the value at its middle lands mid-view.
  Display.X().SetDataMax(0);
  // A data maximum of 0 leaves the zoomed tick range empty, with minimum equal to maximum.
  ASSERT_EQ(Display.X().GetZoomedTickMin(), Display.X().GetZoomedTickMax());
  TNXDisplayTextLabel& label = Display.GetLabels()->GetItem(0);
  label.GetPosition()->SetX(Display.X().GetZoomedTickMin());
  // Widened by 1 on each side, the single value sits at the middle of the range and lands at the
  // same mid-view pixel as 50 did on 0..100.
  EXPECT_EQ(label.GetPixelPosition(v).X, v.Left + int(std::nearbyint((v.Width() - 1) * 0.5)));
}

// Labels follow the same legend rules as marker groups, recorded under the text label kind.
TEST_F(TLabelsFixture, HighlightRules) {
  TNXDisplayTextLabel& label = AddLabel(10, 10);
  label.SetHighlighted(true);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkTextLabel), &label);
  EXPECT_TRUE(label.IsHighlighted());
  Display.GetHighlighting()->GetLabels()->SetHiglightLegendButton(false);
  // Turning the legend button setting off hides the highlight while the record still names the
  // label.
  EXPECT_FALSE(label.IsHighlighted());
  label.SetHighlighted(false);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkTextLabel), nullptr);
  // With highlighting from the legend off, SetHighlighted(true) no longer writes the label into
  // the record.
  Display.GetHighlighting()->GetLabels()->SetHiglightFromLegend(false);
  label.SetHighlighted(true);
  EXPECT_EQ(Display.Info.GetLegendHighlight(TNXHighlightKind::hkTextLabel), nullptr);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// What a change asks of the display

TEST(OverlayChanges, EachChangeAsksForTheRepaintOfItsKind) {
  // Refresh is the expected RefreshImagePending and Recalc the expected NeedsRecalc after the
  // change alone.
  struct TCase {
    const char* Name;
    std::function<void(TMarkersTestDisplay&)> Change;
    bool Refresh, Recalc;
  };
  // Each case reaches the display's first marker group, which every fresh display below holds.
  auto group = [](TMarkersTestDisplay& d) -> TTestMarkerGroup& {
    return d.GetMarkerGroups()->GetItem(0);
  };
  // Drag and cursor settings ask for nothing; drawing settings ask for a new picture; names and
  // added items also ask for a recalculation.
  const TCase cases[] = {
      {"group CanDrag", [&](auto& d) { group(d).SetCanDrag(true); }, false, false},
      {"group MouseCursor", [&](auto& d) { group(d).SetMouseCursor(crCross); }, false, false},
      {"group Shape", [&](auto& d) { group(d).SetShape(msCircle); }, true, false},
      {"group Size", [&](auto& d) { group(d).SetSize(9); }, true, false},
      {"group pen", [&](auto& d) { group(d).GetPen()->SetColor(clBlue); }, true, false},
      {"group brush", [&](auto& d) { group(d).GetBrush()->SetColor(clBlue); }, true, false},
      {"crosshair line",
       [&](auto& d) { group(d).GetCrosshairLines()->GetLeft()->SetVisible(true); }, true, false},
      {"label font", [&](auto& d) { group(d).GetLabels()->GetFont()->SetSize(12); }, true, false},
      {"label angle", [&](auto& d) { group(d).GetLabels()->SetAngle(30); }, true, false},
      {"group name", [&](auto& d) { group(d).SetName("G"); }, true, true},
      {"marker position",
       [&](auto& d) { group(d).GetMarkers()->GetItem(0).GetPosition()->SetX(3); }, true, false},
      {"marker name", [&](auto& d) { group(d).GetMarkers()->GetItem(0).SetName("M"); }, true, true},
      // Markers are drawn over the picture: their list only repaints the window.
      {"marker deleted", [&](auto& d) { group(d).GetMarkers()->Delete(0); }, false, false},
      {"text label font", [](auto& d) { d.GetLabels()->GetItem(0).GetFont()->SetColor(clRed); },
       true, false},
      {"text label position", [](auto& d) { d.GetLabels()->GetItem(0).GetPosition()->SetY(4); },
       true, false},
      {"text label added", [](auto& d) { d.GetLabels()->Add(); }, true, true},
      {"zone pen", [](auto& d) { d.GetZones()->GetItem(0).GetPen()->SetWidth(2); }, true, true},
      {"zone point", [](auto& d) { d.GetZones()->GetItem(0).GetPoints()->GetItem(0).SetX(8); },
       true, false},
      {"zone added", [](auto& d) { d.GetZones()->Add(); }, true, true},
      {"ellipse corner", [](auto& d) { d.GetEllipses()->GetItem(0).GetPoint1()->SetX(8); }, true,
       true},
      {"channel width", [](auto& d) { d.GetChannels()->GetItem(0).SetWidth(4); }, true, true},
      {"channel points", [](auto& d) { d.GetChannels()->GetItem(0).GetPoints()->SetVisible(true); },
       true, false},
  };
  for (const TCase& c : cases) {
    // Each case gets its own display holding one item of each kind, so one change cannot leave
    // flags for the next.
    TMarkersTestDisplay display(nullptr);
    display.resize(200, 150);
    display.GetMarkerGroups()->Add().GetMarkers()->Add();
    display.GetLabels()->Add();
    display.GetZones()->Add().GetPoints()->Add();
    display.GetEllipses()->Add();
    display.GetChannels()->Add();
    QImage image(200, 150, QImage::Format_RGB32);
    {
      // The painter is scoped so painting has ended before the flags are checked and the change is
      // made.
      QPainter painter(&image);
      display.PaintDisplay(painter, {0, 0, 200, 150}, QRegion());
    }
    // One paint clears both flags, so whatever is set afterwards comes from the change alone.
    ASSERT_FALSE(display.RefreshImagePending() || display.NeedsRecalc()) << c.Name;
    c.Change(display);
    EXPECT_EQ(display.RefreshImagePending(), c.Refresh) << c.Name;
    EXPECT_EQ(display.NeedsRecalc(), c.Recalc) << c.Name;
  }
}

}  // namespace
