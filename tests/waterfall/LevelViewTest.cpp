// The level view on a test display: the bar, the axis line and the caption in rendered
// pictures, the default size, the caption button, custom tick labels, the track line and the
// view in forms.
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../display/DisplayTestSupport.h"
#include "../display/TestDataDisplay.h"
#include "ClassRegistry.h"
#include "Form.h"
#include "NXLevelDisplay.h"
#include "TestArtifacts.h"
#include "VLBasicBitmap.h"

using namespace display_test;

namespace {

// The stub plot, which may be held at a fixed rectangle whatever the layout gives it.
class TFixablePlot : public TStubPlot {
 public:
  using TStubPlot::TStubPlot;
  // Returns Fixed while it holds a rectangle and the stub's own layout rectangle otherwise;
  // AnEmptyPlotDrawsNoBarButTheAxisAndCaption pins it to a one-pixel-high strip to get a plot of
  // length zero.
  TRect GetDrawRect() const override { return Fixed ? *Fixed : TStubPlot::GetDrawRect(); }
  std::optional<TRect> Fixed;
};

// A test display with a level view over Bottom .. Top and the level Level under every pixel;
// it records the colour channel clicks.
class TLevelDisplay : public TTestDataDisplay {
 public:
  // `liberation`: the texts in the metric-compatible font the expected sizes are measured in.
  explicit TLevelDisplay(TLockComponent* owner, bool liberation = true) : TTestDataDisplay(owner) {
    GetTitle()->SetVisible(false);
    // Plot is pointed at FPlot, so PlotRect and PlotView read the same plot the display lays out
    // and draws.
    Plot = &FPlot;
    // A display built with liberation false keeps its default fonts; the form test relies on this
    // when it expects a fresh display to write no Levels entry.
    if (!liberation) return;
    // Both the axis font and the caption font get the family, because
    // TheDefaultSizeFollowsTheTextsAndTheAlignment measures the expected widths and heights with
    // QFontMetrics in that family.
    for (TFont* font : {static_cast<TFont*>(FLevels.GetAxis()->GetFont()),
                        static_cast<TFont*>(FLevels.GetLevelLabel()->GetFont())})
      font->SetName("Liberation Sans");
  }
  // Adds the Levels object property on top of the TTestDataDisplay class info, so a written form
  // carries the view and CreateForm can rebuild it once the class is registered.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TLevelDisplay>("TLevelDisplay", TTestDataDisplay::StaticClassInfo())
            .Object("Levels", &TLevelDisplay::GetLevels)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXWaterfallDisplayLevelView* GetLevels() { return &FLevels; }
  TNXWaterfallDisplayLevelView& Levels() { return FLevels; }
  TFixablePlot& PlotView() { return FPlot; }
  const TRect PlotRect() const { return FPlot.GetDrawRect(); }
  // Only the level view answers channel 7 and any other view gets -1; the caption test expects
  // exactly {7} in Clicks after a click that no handler takes.
  int GetColorChannelIndex(const TNXDisplayView* view) const override {
    return view == &FLevels ? 7 : -1;
  }
  // Records the index instead of opening a page, so the tests can compare Clicks with the expected
  // list.
  void DoColorChannelClick(int itemIndex) override { Clicks.push_back(itemIndex); }

  // Renders the display at `width` x `height` and keeps the picture beside the test program.
  QImage Render(int width, int height, const std::string& name, bool printing = false) {
    // The widget is resized before drawing so the layout, and with it GetDrawRect and PlotRect,
    // match the bitmap's size.
    resize(width, height);
    TVLBasicBitmap bitmap;
    bitmap.SetSize(width, height);
    // The printing flag is passed straight to the drawing; the track test renders with it set and
    // expects no track line.
    DrawToBitmap(bitmap, bitmap.Canvas(), printing);
    QImage picture = bitmap.Picture();
    // Spaces become dashes in the file name, e.g. "button-opens the levels page" is saved as
    // level-view-button-opens-the-levels-page.png.
    picture.save(TestArtifactPath(
        "level-view-" + QString::fromStdString(name).replace(QChar(' '), QChar('-')) + ".png"));
    return picture;
  }

  // The view reads these through the lambdas below on every call, so a test may change them after
  // construction; Level is the same for any cell the view asks about.
  double Bottom = 0, Top = 100, Level = 50;
  std::vector<int> Clicks;

 private:
  // Bottom, Top and Level are declared above FLevels, so they are initialised before the view that
  // captures this to read them; the lambda for the level ignores both cell coordinates.
  TNXWaterfallDisplayLevelView FLevels{*this, [this] { return Bottom; }, [this] { return Top; },
                                       [this](int, int) { return Level; }};
  TFixablePlot FPlot{*this};
};

// Drops the alpha byte so pixels compare on red, green and blue only.
QRgb At(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}

// Masks the converted colour the same way as At, so the two compare directly.
QRgb Rgb(TColor color) {
  return ColorToPixel(color) & 0xFFFFFFu;
}

QFont QtFont(const std::string& family, int points, bool bold) {
  QFont font(QString::fromStdString(family));
  // Points to pixels at 96 per inch, rounded to nearest by adding half of 72: 8 points gives (768
  // + 36) / 72 = 11 pixels, 10 points gives (960 + 36) / 72 = 13.
  font.setPixelSize((points * 96 + 36) / 72);  // the canvas's point-to-pixel rounding
  font.setBold(bold);
  return font;
}

}  // namespace

// A 100-pixel plot: bar line i in the colour of L - i (vertical) or i (horizontal), the axis
// line at the bar's inner edge; the same for grey levels.
TEST(LevelViewDrawing, TheBarShowsTheWholeMappingBesideThePlot) {
  RequireLiberationFonts();
  struct TCase {
    const char* Name;
    TNXViewAlign Align;
    bool Grey;
  };
  for (const TCase& c : {TCase{"right-rainbow", TNXViewAlign::vaRight, false},
                         TCase{"right-grey", TNXViewAlign::vaRight, true},
                         TCase{"bottom-rainbow", TNXViewAlign::vaBottom, false},
                         TCase{"bottom-grey", TNXViewAlign::vaBottom, true}}) {
    SCOPED_TRACE(c.Name);
    TLevelDisplay display(nullptr);
    TNXWaterfallDisplayLevelView& view = display.Levels();
    view.SetAlign(c.Align);
    view.SetGrayScale(c.Grey);
    // Only vaRight and vaBottom appear among the cases, so anything that is not vaRight is laid
    // out horizontally.
    const bool vertical = c.Align == TNXViewAlign::vaRight;
    // Both shapes leave a plot 100 pixels long along the bar, which the assertion below checks as
    // a length of 99.
    const QImage image = display.Render(vertical ? 300 : 100, vertical ? 100 : 200, c.Name);
    const TRect plot = display.PlotRect(), r = view.GetDrawRect();
    // The length is the last pixel index along the plot, so i runs over the whole bar from 0 to
    // 99.
    const int length = vertical ? plot.Bottom - plot.Top - 1 : plot.Right - plot.Left - 1;
    ASSERT_EQ(length, 99);
    const int bar = view.GetBarWidth();
    for (int i : {0, 1, 37, 50, 98, 99}) {
      if (vertical) {
        // Rows count down the scale: row i shows value length - i, so the top row shows 99 and row
        // 37 shows 62.
        const QRgb expected = Rgb(view.ValueToColor(length - i, length));
        EXPECT_EQ(At(image, r.Left + 2, plot.Top + i), expected) << i;
        // The bar fills columns Left + 2 through Left + bar + 1; both ends are checked.
        EXPECT_EQ(At(image, r.Left + bar + 1, plot.Top + i), expected) << i;
        // Column Left + 1 is outside the bar and expected to differ from it, except where the bar
        // colour is black and cannot be told from the surroundings.
        if (expected != Rgb(clBlack)) {
          EXPECT_NE(At(image, r.Left + 1, plot.Top + i), expected) << i;
        }
        // The axis line runs in the column just after the bar, in white unless its colour is
        // changed.
        EXPECT_EQ(At(image, r.Left + bar + 2, plot.Top + i), Rgb(clWhite)) << "axis line " << i;
      } else {
        // Columns count up the scale, so column i shows value i without reversal.
        const QRgb expected = Rgb(view.ValueToColor(i, length));
        EXPECT_EQ(At(image, plot.Left + i, r.Top + 2), expected) << i;
        EXPECT_EQ(At(image, plot.Left + i, r.Top + bar + 1), expected) << i;
        EXPECT_EQ(At(image, plot.Left + i, r.Top + bar + 2), Rgb(clWhite)) << "axis line " << i;
      }
    }
  }
}

// A plot one pixel long draws no bar; the axis line and the caption still draw.
TEST(LevelViewDrawing, AnEmptyPlotDrawsNoBarButTheAxisAndCaption) {
  RequireLiberationFonts();
  TLevelDisplay display(nullptr);
  TNXWaterfallDisplayLevelView& view = display.Levels();
  view.GetAxis()->SetColor(clYellow);
  view.GetLevelLabel()->GetFont()->SetColor(clRed);
  // This first render only lays the view out, so GetDrawRect is known before the plot is pinned.
  display.Render(300, 200, "layout");
  const TRect r = view.GetDrawRect();
  // A plot from y 50 to 51 has Bottom - Top - 1 = 0, so there is no bar length to draw.
  display.PlotView().Fixed = TRect{0, 50, r.Left, 51};
  const QImage image = display.Render(300, 200, "empty-plot");
  // Every bar column on the plot's row stays black.
  for (int x = r.Left; x < r.Left + view.GetBarWidth() + 2; ++x)
    EXPECT_EQ(At(image, x, 50), Rgb(clBlack)) << x;
  EXPECT_EQ(At(image, r.Left + view.GetBarWidth() + 2, 50), Rgb(clYellow));
  bool caption = false;
  // The caption is found as any pixel in the view's columns that has the caption's red.
  for (int y = 0; y < 200 && !caption; ++y)
    for (int x = r.Left; x < r.Right && !caption; ++x) caption = At(image, x, y) == Rgb(clRed);
  EXPECT_TRUE(caption);
}

TEST(LevelViewLayout, TheDefaultSizeFollowsTheTextsAndTheAlignment) {
  RequireLiberationFonts();
  TLevelDisplay display(nullptr);
  TNXWaterfallDisplayLevelView& view = display.Levels();
  // A negative bottom makes the tick text at the low end a candidate for the wider of the two.
  display.Bottom = -20;
  display.Top = 100;
  const QFontMetrics axis(QtFont("Liberation Sans", 8, false));
  const QFontMetrics label(QtFont("Liberation Sans", 10, true));
  // Only the two ends of the scale are measured, and the wider one sets the tick room in the
  // expected thickness.
  const int widerTick =
      std::max(axis.horizontalAdvance(QString::fromStdString(view.GetTickText(-20))),
               axis.horizontalAdvance(QString::fromStdString(view.GetTickText(100))));
  struct TCase {
    TNXViewAlign Align;
    bool Axis, Label;
    int Expected;
  };
  const int bar = 14;
  // Across the bar the thickness is the bar plus 4, then for vertical views the widest tick plus 9
  // and for horizontal ones the axis text height plus 2, then the caption height plus 2; with
  // neither text it is the bar plus 6.
  const TCase cases[] = {
      {TNXViewAlign::vaRight, true, true, bar + 4 + widerTick + 9 + label.height() + 2},
      {TNXViewAlign::vaLeft, true, false, bar + 4 + widerTick + 9},
      {TNXViewAlign::vaRight, false, true, bar + 4 + label.height() + 2},
      {TNXViewAlign::vaLeft, false, false, bar + 6},
      {TNXViewAlign::vaTop, true, true, bar + 4 + axis.height() + 2 + label.height() + 2},
      {TNXViewAlign::vaBottom, true, false, bar + 4 + axis.height() + 2},
      {TNXViewAlign::vaBottom, false, false, bar + 6},
  };
  for (const TCase& c : cases) {
    view.SetAlign(c.Align);
    view.GetAxis()->SetVisible(c.Axis);
    view.GetLevelLabel()->SetVisible(c.Label);
    const bool vertical = c.Align == TNXViewAlign::vaLeft || c.Align == TNXViewAlign::vaRight;
    const TSize size = view.GetDefaultSize();
    EXPECT_EQ(vertical ? size.cx : size.cy, c.Expected) << int(c.Align) << c.Axis << c.Label;
    // Along the plot the default size is -1 in every case.
    EXPECT_EQ(vertical ? size.cy : size.cx, -1);
  }
  EXPECT_EQ(view.GetTickText(-20), "-20");
}

// The caption is a button: it shows its box under the mouse with the hand cursor, and a click
// opens the owner's levels page unless the button's own handler takes it.
TEST(LevelViewButton, TheCaptionOpensTheLevelsPage) {
  RequireLiberationFonts();
  struct TCase {
    const char* Name;
    bool Enabled, ClickHandled, Shown;
    std::vector<int> Clicks;
  };
  const std::vector<TCase> cases = {
      {"opens the levels page", true, false, true, {7}},
      {"its own handler takes the click", true, true, true, {}},
      {"disabled", false, false, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLevelDisplay display(nullptr);
    TNXWaterfallDisplayLevelView& view = display.Levels();
    view.GetButton()->SetEnabled(c.Enabled);
    if (c.ClickHandled)
      view.GetButton()->SetOnClick([](TPersistent*, bool& handled) { handled = true; });
    // Lays the view out so r and plot are known before the mouse is moved.
    display.Render(300, 200, "button");
    const TRect r = view.GetDrawRect(), plot = display.PlotRect();
    // The caption stands turned at the right edge, centred along the plot.
    const TPoint caption{r.Right - 6, plot.Top + (plot.Bottom - plot.Top - 1) / 2};
    // A disabled button shows nothing under the mouse, which the Shown flag of the disabled case
    // encodes.
    display.MouseMove({}, caption.X, caption.Y);
    EXPECT_EQ(view.GetLabelButtonShown(), c.Shown);
    EXPECT_EQ(display.cursor().shape() == Qt::PointingHandCursor, c.Shown);
    display.MouseDown(TMouseButton::mbLeft, {}, caption.X, caption.Y);
    EXPECT_EQ(view.GetLabelButtonDown(), c.Shown);
    EXPECT_EQ(display.Clicks, c.Clicks);
    // The pressed state is rendered while the button is still down, and the pressed box is found
    // as any olive pixel inside the view.
    const QImage pressed = display.Render(300, 200, std::string("button-") + c.Name);
    bool boxDrawn = false;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        boxDrawn = boxDrawn || At(pressed, x, y) == Rgb(clOlive);
    EXPECT_EQ(boxDrawn, c.Shown) << "the pressed box";
    display.MouseUp(TMouseButton::mbLeft, {}, caption.X, caption.Y);
    EXPECT_FALSE(view.GetLabelButtonDown());
    // Leaving the caption for the plot hides the button and restores the arrow cursor.
    display.MouseMove({}, plot.Left + 5, plot.Top + 5);
    EXPECT_FALSE(view.GetLabelButtonShown());
    EXPECT_EQ(display.cursor().shape(), Qt::ArrowCursor);
  }
}

TEST(LevelViewAxis, CustomLabelsAndPrecision) {
  TLevelDisplay display(nullptr);
  TNXLevelAxis& axis = *display.Levels().GetAxis();
  // Three significant digits over a range of 100: no decimals, halves away from zero.
  EXPECT_EQ(display.Levels().GetTickText(12.5), "13");
  // The handler gets the default text in label and replaces it only above 50, so 75 becomes "high
  // 75" while 25 keeps "25".
  axis.SetOnCustomLabel([&axis](TPersistent*, double value, std::string& label) {
    if (value > 50) axis.SetTickText("high " + label);
  });
  EXPECT_EQ(display.Levels().GetTickText(75), "high 75");
  EXPECT_EQ(display.Levels().GetTickText(25), "25") << "a handler that writes nothing";
  // A handler that always writes replaces every tick text, whatever the value.
  axis.SetOnCustomLabel([&axis](TPersistent*, double, std::string&) { axis.SetTickText("x"); });
  for (double value : {0.0, 33.0, 100.0}) EXPECT_EQ(display.Levels().GetTickText(value), "x");

  // Values outside the range read back clamped: 25 reads as 18 and -1 as 0, while 7 is kept.
  for (auto [set, read] : {std::pair{25, 18}, std::pair{-1, 0}, std::pair{7, 7}}) {
    axis.SetPrecision(set);
    EXPECT_EQ(axis.GetPrecision(), read) << set;
  }
}

// The track line stands at the level under the mouse in the plot; none before the mouse
// entered the plot, while printing, or for a level outside the scale or NaN.
TEST(LevelViewTracking, TheTrackLineFollowsTheLevelUnderTheMouse) {
  RequireLiberationFonts();
  TLevelDisplay display(nullptr);
  TNXWaterfallDisplayLevelView& view = display.Levels();
  view.SetTrackColor(clFuchsia);
  // Scans the view's columns over the plot's rows and returns the first row holding the track
  // colour, or -1 when there is none.
  auto trackLine = [&](const QImage& image) {
    const TRect r = view.GetDrawRect(), plot = display.PlotRect();
    for (int y = plot.Top; y < plot.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (At(image, x, y) == Rgb(clFuchsia)) return y;
    return -1;
  };
  EXPECT_EQ(trackLine(display.Render(300, 100, "track-before")), -1);
  // Before the mouse has been in the plot, the current level reads as -10000000.
  EXPECT_EQ(view.GetCurrentLevelValue(), -10000000);

  const TRect plot = display.PlotRect();
  // The view can ask where the cursor is; here it stays over plot point (20, 20), which
  // MainViewScrolled relies on below.
  display.SetCursorSource([&] {
    return std::optional<QPoint>(display.mapToGlobal(QPoint(plot.Left + 20, plot.Top + 20)));
  });
  display.Level = 25;
  display.MouseMove({}, plot.Left + 20, plot.Top + 20);
  EXPECT_EQ(view.GetCurrentLevelValue(), 25);
  // p = 25 / 100 x 99 = 24.75 -> 25; y = top + 99 - 25.
  EXPECT_EQ(trackLine(display.Render(300, 100, "track")), plot.Top + 74);
  // The same state rendered for printing has no track line.
  EXPECT_EQ(trackLine(display.Render(300, 100, "track-printed", true)), -1);

  // Rows scrolling under a still mouse move the line.
  display.Level = 80;
  // Without a mouse move, the scroll makes the view read the level under the cursor again, giving
  // the new 80.
  view.MainViewScrolled(false);
  EXPECT_EQ(view.GetCurrentLevelValue(), 80);
  // 150 lies above Top, -5 below Bottom, and NaN is no level at all; none of them draws a line.
  for (double level : {150.0, -5.0, std::nan("")}) {
    display.Level = level;
    view.MainViewScrolled(true);
    EXPECT_EQ(trackLine(display.Render(300, 100, "track-outside")), -1) << level;
  }
}

TEST(LevelViewForms, TheViewReadsBackAsWritten) {
  // CreateForm can only rebuild the root once its class info is registered.
  RegisterClass(TLevelDisplay::StaticClassInfo());
  TLevelDisplay fresh(nullptr, false);
  const std::string plain = WriteForm(fresh);
  // A view left at its defaults writes nothing, so the Levels property is absent from the text.
  EXPECT_EQ(plain.find("Levels"), std::string::npos) << plain;

  TLevelDisplay display(nullptr);

  TNXWaterfallDisplayLevelView& view = display.Levels();
  for (TColor color : {clRed, clLime, clBlue}) view.GetColors()->Add().SetColor(color);
  view.SetGrayScale(true);
  view.SetAlign(TNXViewAlign::vaLeft);
  view.GetAxis()->SetColor(clYellow);
  view.GetAxis()->SetPrecision(5);
  // The scale mode is not read back one by one; the final comparison of the written texts covers
  // it.
  view.GetAxis()->SetScaleMode(TNXScaleMode::smLogarithmic);
  view.GetAxis()->SetAutoscale(false);
  view.GetAxis()->SetMax(120);
  view.GetLevelLabel()->SetText("dB");
  view.GetLevelLabel()->GetFont()->SetSize(12);
  view.GetButton()->SetEnabled(false);
  view.SetBarWidth(20);
  const std::string text = WriteForm(display);

  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = dynamic_cast<TLevelDisplay&>(*root);
  TNXWaterfallDisplayLevelView& read = copy.Levels();
  ASSERT_EQ(read.GetColors()->Count(), 3);
  EXPECT_EQ(read.GetColors()->GetItem(1).GetColor(), clLime);
  EXPECT_TRUE(read.GetGrayScale());
  EXPECT_EQ(read.GetAlign(), TNXViewAlign::vaLeft);
  EXPECT_EQ(read.GetAxis()->GetPrecision(), 5);
  EXPECT_EQ(read.GetAxis()->GetMax(), 120);
  EXPECT_FALSE(read.GetAxis()->GetAutoscale());
  EXPECT_EQ(read.GetLevelLabel()->GetText(), "dB");
  EXPECT_FALSE(read.GetButton()->GetEnabled());
  // Writing the copy must give the same text, so every property written was read back.
  EXPECT_EQ(WriteForm(copy), text);
  // With grey levels off, the top of the scale maps to the last of the three custom colours.
  read.SetGrayScale(false);
  EXPECT_EQ(read.ValueToColor(1, 1), clBlue);
}
