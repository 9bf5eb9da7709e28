// The display axes: the tick step, the tick walks, the value/pixel conversions, zoom and pan
// with their limits, linked zoom pins, drawing and the axes in forms.
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "Locale.h"
#include "NXNumberFormat.h"
#include "TestArtifacts.h"
#include "TestAxisDisplay.h"

using namespace display_test;

namespace {

// The tolerance scales with the expected step, 1e-12 of its size, so a case expecting 0 would pass
// only on an exact match.
void ExpectStep(double actual, double expected) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12) << "step " << actual;
}

// An axis whose range width, length, label spacing, label size and step the test sets.
class TStepAxis : public TNXTrackingOptionalAxis {
 public:
  // The base takes the display's shared lock. The 40 by 40 draw rect is replaced in the step test
  // by {0, 0, 1, 40}, which that test treats as a view 0 wide.
  explicit TStepAxis(TNXBasicDataDisplay& display)
      : TNXTrackingOptionalAxis(display, display.GetSharedLock()) {
    SetDrawRect({0, 0, 40, 40});
  }
  // Each override hands back a public field, so a case changes the axis's geometry or step by
  // plain assignment.
  int GetAxisLength() const override { return Length; }
  // In log mode the range width goes through SignedLog10, so a negative width keeps its sign.
  double GetScaleRange(bool log) const override { return log ? SignedLog10(Range) : Range; }
  unsigned GetLabelSpacing() override { return Spacing; }
  int GetTickLabelSize() override { return LabelSize; }
  TFont& GetAxisFont() override { return FFont; }
  TNXScaleMode GetTickScaleMode() const override { return Mode; }
  // Texts are plain std::to_string output; only the label size, not these texts, sets the room a
  // tick label needs here.
  std::string GetTickText(double value) override { return std::to_string(value); }
  double GetStep() override { return Step; }
  // A no-op, so the fixed Step stays what the test assigned across walks.
  void InvalidateStep() override {}
  bool GetIsVerticalAxis() const override { return false; }
  TSize GetDefaultSize() override { return {0, 0}; }
  TNXViewAlign GetViewAlign() const override { return TNXViewAlign::vaBottom; }

  // The defaults, a range of 100 over 500 pixels, are the first automatic-step case, which expects
  // 5.
  double Range = 100;
  int Length = 500;
  unsigned Spacing = 20;
  int LabelSize = 10;
  double Step = 5;
  TNXScaleMode Mode = TNXScaleMode::smLinear;

 private:
  // The font behind GetAxisFont, kept by the axis so the returned reference stays valid.
  TNXDisplayFont FFont;
};

// One callback of a tick walk. Walk stores 0 as the value of minor ticks, so for minors only pixel
// and kind take part in the comparison.
struct TTick {
  double Value;
  int Pixel;
  bool Minor;
  bool operator==(const TTick&) const = default;
};

// Lets gtest print ticks in failure messages, for example "major 5@300" or "minor@20".
std::ostream& operator<<(std::ostream& out, const TTick& tick) {
  return out << (tick.Minor ? "minor@" : "major ") << tick.Value << "@" << tick.Pixel;
}

// A display whose data view spans x 0..400, with a step axis whose walks are recorded.
struct TWalkFixture {
  // The rect {0, 0, 401, 50} gives a data view whose x runs 0..400, as the walk tests assume.
  TWalkFixture() {
    display.Plot().SetDrawRect({0, 0, 401, 50});
    axis.LabelSize = 10;
  }
  // Runs one tick walk and returns every callback in call order. From the test comments the pixel
  // is offset - factor × value, so offset 200 and factor -20 give 200 + 20 v. Reversed picks
  // DrawTickLinesReversed.
  std::vector<TTick> Walk(double min, double max, double offset, double factor,
                          bool reversed = false) {
    std::vector<TTick> ticks;
    // Only the minor flag, the value and the pixel are kept; the axis, canvas and remaining
    // arguments are ignored.
    TNXTickProc record = [&](TNXTrackingOptionalAxis&, TRBCanvas&, bool, int, bool minor,
                             double value, int pixel) {
      ticks.push_back({minor ? 0 : value, pixel, minor});
    };
    TRBCanvas& canvas = display.GetDisplayCanvas();
    if (reversed)
      axis.DrawTickLinesReversed(record, false, canvas, axis.LabelSize, true, min, max, offset,
                                 factor, false);
    else
      axis.DrawTickLines(record, false, canvas, axis.LabelSize, true, min, max, offset, factor,
                         false);
    return ticks;
  }
  // Keeps major tick values in walk order, so a test checks both which majors were drawn and the
  // order of the passes.
  std::vector<double> Majors(const std::vector<TTick>& ticks) {
    std::vector<double> values;
    for (const TTick& tick : ticks)
      if (!tick.Minor) values.push_back(tick.Value);
    return values;
  }
  // The display is declared before the axis on purpose: members are built in declaration order,
  // and the axis constructor needs the display.
  TAxisTestDisplay display{nullptr};
  TStepAxis axis{display};
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Step arithmetic

TEST(AxisStep, AutomaticStepsFollowTheRoughEstimateUpward) {
  TAxisTestDisplay display(nullptr);
  TStepAxis axis(display);
  // (range, length, expected): a label spacing of 20 and a text size of 10 need 12 pixels.
  const std::vector<std::tuple<double, int, double>> cases = {
      {100, 500, 5},    // rough 4: mantissa 5 gives 25 px
      {1000, 500, 50},  // rough 40: 50 tried first
      {25, 500, 1},     // rough exactly 1: fraction 0 keeps mantissa 1
      {250, 500, 20},   // rough 10: the base-2 logarithm leaves a tiny fraction, mantissa 2
      {0.001, 500, 0.00005}, {-100, 500, -5},  // the step takes the sign of the rough estimate
  };
  // Each case sets range and length and checks CalcAutoStep against the expected step through
  // ExpectStep's relative tolerance.
  for (auto [range, length, expected] : cases) {
    axis.Range = range;
    axis.Length = length;
    ExpectStep(axis.CalcAutoStep(), expected);
  }
  // A range of 0 gives a step of 1 rather than 0 or a division by zero.
  axis.Range = 0;
  EXPECT_EQ(axis.CalcAutoStep(), 1) << "empty range";
  axis.Range = 100;
  // In the decade log mode the automatic step is 1 whatever the range.
  axis.Mode = TNXScaleMode::smLogDecascale;
  EXPECT_EQ(axis.CalcAutoStep(), 1) << "one decade per step";
  axis.Mode = TNXScaleMode::smLinear;
  // GetAxisLength still reports 500 here, so the result of 1 comes from the draw rect alone.
  axis.SetDrawRect({0, 0, 1, 40});
  EXPECT_EQ(axis.CalcAutoStep(), 1) << "a view 0 wide";
}

// CalcUserStep doubles a given step; how far it goes depends on the major ticks mode.
TEST(AxisStep, UserStepsDoubleUntilTheTextsHaveRoomAndAlwaysEnd) {
  TAxisTestDisplay display(nullptr);
  TStepAxis axis(display);
  axis.Range = 1000;
  axis.Length = 100;
  // Doubling 1 over a range of 1000 on 100 pixels: the override mode ends at 32, while the custom
  // mode goes on to 256.
  ExpectStep(axis.CalcUserStep(1, TNXMajorTicksMode::mtmOverride, false), 32);
  // 128 gives |Trunc(12.8)| = 12, not more than the 12 pixels a text needs.
  ExpectStep(axis.CalcUserStep(1, TNXMajorTicksMode::mtmCustom, false), 256);
  // A negative step doubles to -32, mirroring the positive case.
  ExpectStep(axis.CalcUserStep(-1, TNXMajorTicksMode::mtmOverride, false), -32);

  // Steps and ranges that can never make room come back as they are.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each entry is (range, length, step). In every one the result must be the step that went in.
  const std::vector<std::tuple<double, int, double>> stuck = {
      {1000, 0, 1},  // an axis 0 pixels long
      {0, 100, 1},   // an empty range
      {1000, 100, 0},
      {1000, 100, nan},
  };
  // NaN never equals itself, so that case is compared through isnan on both sides.
  for (auto [range, length, step] : stuck) {
    axis.Range = range;
    axis.Length = length;
    const double result = axis.CalcUserStep(step, TNXMajorTicksMode::mtmAuto, false);
    EXPECT_TRUE(result == step || (std::isnan(step) && std::isnan(result)))
        << range << " " << length << " " << step;
  }
  // With an infinite range no step gives room, yet the result stays finite.
  axis.Range = std::numeric_limits<double>::infinity();
  axis.Length = 100;
  EXPECT_TRUE(std::isfinite(axis.CalcUserStep(1, TNXMajorTicksMode::mtmAuto, false)))
      << "doubling stops before the step overflows";
}

// ---------------------------------------------------------------------------------------------
// Tick walks

TEST(AxisTickWalk, MajorTicksFromBothPassesWithZeroOnce) {
  // The default Step of 5 is used. The upward pass from 0 comes first, then the downward pass,
  // with 0 drawn only once.
  TWalkFixture f;
  // Pixel = 200 + 20 v over -10..10.
  const std::vector<TTick> ticks = f.Walk(-10, 10, 200, -20);
  EXPECT_EQ(f.Majors(ticks), (std::vector<double>{0, 5, 10, -5, -10}));
  // Value 5 lands on 200 + 20 × 5 = 300; value -10 on 200 - 200 = 0, the left edge.
  EXPECT_EQ(ticks[1], (TTick{5, 300, false}));
  EXPECT_EQ(ticks[4], (TTick{-10, 0, false}));

  // Set again explicitly so the reversed walk does not rely on the fixture default.
  f.axis.Step = 5;
  // A factor of +20 maps higher values to lower pixels: 200 - 20 v.
  const std::vector<TTick> reversed = f.Walk(-10, 10, 200, 20, true);
  EXPECT_EQ(f.Majors(reversed), (std::vector<double>{0, -5, -10, 0, 5, 10}))
      << "the reversed walk labels zero in each pass";
}

// Minor ticks sit between majors. In the expected list each gap's minors follow the major that
// closes it, so 20..80 come after the major at 100.
TEST(AxisTickWalk, MinorTicksDivideTheRemainingGap) {
  TWalkFixture f;
  f.axis.GetMinorTicks()->SetCount(4);
  // Four minors split each 100-pixel gap into five equal parts of 20 pixels.
  std::vector<TTick> ticks = f.Walk(0, 10, 0, -20);  // majors 100 px apart
  const std::vector<TTick> expected = {{0, 0, false},    {5, 100, false}, {0, 20, true},
                                       {0, 40, true},    {0, 60, true},   {0, 80, true},
                                       {10, 200, false}, {0, 120, true},  {0, 140, true},
                                       {0, 160, true},   {0, 180, true}};
  EXPECT_EQ(ticks, expected);

  // Three minors over a 7-pixel gap cannot be spaced evenly. The expected pixels 1, 3 and 5 pin
  // down how the fractional spacing is placed.
  f.axis.GetMinorTicks()->SetCount(3);
  f.axis.Step = 1;
  // A label size of 2 lets the two majors, only 7 pixels apart, both be drawn.
  f.axis.LabelSize = 2;
  ticks = f.Walk(0, 1, 0, -7);  // a 7 px gap
  std::vector<int> minors;
  for (const TTick& tick : ticks)
    if (tick.Minor) minors.push_back(tick.Pixel);
  EXPECT_EQ(minors, (std::vector<int>{1, 3, 5}));
}

// With a custom start of 3 and a step of 10 the upward pass gives 3 and 13. The downward pass
// gives -3 and -13, not 3 - 10 = -7.
TEST(AxisTickWalk, CustomStartAndHalfPixelRounding) {
  TWalkFixture f;
  f.axis.Step = 10;
  f.axis.GetMajorTicks()->GetStartFrom()->SetMode(TNXMajorTicksMode::mtmCustom);
  f.axis.GetMajorTicks()->GetStartFrom()->SetStartFrom(3);
  // Pixel = 200 + 10 v: the data view spans -20..20.
  EXPECT_EQ(f.Majors(f.Walk(-20, 20, 200, -10)), (std::vector<double>{3, 13, -3, -13}));

  TWalkFixture g;
  g.axis.Step = 1;
  // A label size of 0, so majors need only distinct pixels, and the half-pixel rounding alone
  // decides which tick is dropped.
  g.axis.LabelSize = 0;
  // Pixel = 100.5 + v: halves go to the even neighbour, so 2 (102.5) lands on the pixel of 1
  // and is skipped.
  const std::vector<TTick> ticks = g.Walk(0, 3, 100.5, -1);
  // Value 0 gives 100.5, rounded to 100; value 1 gives 101.5, rounded to 102; value 3 gives 103.5,
  // rounded to 104.
  EXPECT_EQ(ticks, (std::vector<TTick>{{0, 100, false}, {1, 102, false}, {3, 104, false}}));
}

TEST(AxisTickWalk, TheDownwardPassMakesRoomForTextsOnlyThroughACustomStepHandler) {
  TWalkFixture f;
  f.axis.Range = 20;
  f.axis.Length = 200;
  f.axis.LabelSize = 18;
  f.axis.Step = 2;
  // Pixel = 100 + 10 v over -10..10: ticks 20 px apart, more than the 18 of a text.
  const std::vector<double> every = {0, 2, 4, 6, 8, 10, -2, -4, -6, -8, -10};
  // Without a handler both passes keep the step of 2 and every even value from -10 to 10 is drawn.
  EXPECT_EQ(f.Majors(f.Walk(-10, 10, 100, -10)), every) << "no handler";

  // With a handler that keeps the step, only the downward pass enlarges it: 2 leaves 20 px,
  // not more than the 18 + 2 a text needs.
  f.axis.SetOnCustomStep([](TPersistent*, double, double&, bool&) {});
  // The upward pass still lists 0..10 in steps of 2. The downward pass jumps in 4s, giving -4 and
  // -8.
  EXPECT_EQ(f.Majors(f.Walk(-10, 10, 100, -10)), (std::vector<double>{0, 2, 4, 6, 8, 10, -4, -8}));
}

TEST(AxisTickWalk, PixelsFarOutsideTheViewEndTheWalkWithoutOverflow) {
  // A range a few steps wide drawn over 10^12 pixels a step: every tick but 0 lies beyond the
  // int range, and the gaps between the clamped pixels span it.
  struct TCase {
    const char* Name;
    bool Reversed;
    double Factor;
  };
  const std::vector<TCase> cases = {
      {"ascending", false, -1e12},
      {"reversed", true, 1e12},
      {"ascending, far beyond single precision", false, -1e300},
      {"reversed, far beyond single precision", true, 1e300},
  };
  // Each case gets a fresh fixture, so no step or minor count leaks between cases.
  for (const TCase& c : cases) {
    TWalkFixture f;
    f.axis.Step = 1;
    f.axis.GetMinorTicks()->SetCount(4);
    // Step 1 over -3..3 with a factor of ±1e12 puts values ±1..±3 at 200 ± 1e12 and beyond, far
    // outside any int.
    const std::vector<TTick> ticks = f.Walk(-3, 3, 200, c.Factor, c.Reversed);
    // Every reported pixel, minors included, must lie within the data view's 0..400.
    for (const TTick& tick : ticks) {
      EXPECT_GE(tick.Pixel, 0) << c.Name;
      EXPECT_LT(tick.Pixel, 401) << c.Name;
    }
    const std::vector<double> majors = f.Majors(ticks);
    EXPECT_FALSE(majors.empty()) << c.Name;
    // Only 0 maps inside the view; any other major would be an overflowed or wrongly clamped
    // pixel.
    for (double value : majors) EXPECT_EQ(value, 0) << c.Name << ": only 0 is in view";
  }
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(AxisConversions, PixelsOfValuesAndValuesOfPixels) {
  // ScalePixel is the expected ScaleToPixel result and ValuePixel the expected ValueToPixel result
  // for the same value.
  struct TCase {
    const char* Name;
    bool Reversed, Vertical, Log;
    double DataMax;
    double Value;
    int ScalePixel, ValuePixel;
  };
  // The data view: x 10..510 (Width 500), y 5..305 (Height 300).
  const std::vector<TCase> cases = {
      {"plain", false, false, false, 100, 25, 10 + 125, 10 + 125},
      {"reversed", true, false, false, 100, 25, 10 + 375, 10 + 374},
      {"vertical display", false, true, false, 100, 25, 5 + 75, 5 + 75},
      {"empty range", false, false, false, 0, 0, 10 + 250, 10 + 250},
      // The log mode takes the signed logarithm with the linear pixel factor:
      // round(log10(26) x 5) = 7; the tick scale, and so ValueToPixel, stays linear.
      {"logarithmic", false, false, true, 100, 25, 10 + 7, 10 + 125},
  };
  // Each case builds a fresh display so the reversed, vertical and log settings do not carry over.
  for (const TCase& c : cases) {
    TAxisTestDisplay display(nullptr);
    // The rect {10, 5, 511, 306} gives the data view x 10..510 and y 5..305 named in the case
    // comment.
    display.Plot().SetDrawRect({10, 5, 511, 306});
    display.Vertical = c.Vertical;
    display.X().SetReversed(c.Reversed);
    display.X().SetDataMax(c.DataMax);
    if (c.Log) display.X().SetScaleMode(TNXScaleMode::smLogarithmic);
    EXPECT_EQ(display.X().ScaleToPixel(c.Value), c.ScalePixel) << c.Name;
    EXPECT_EQ(display.X().ValueToPixel(c.Value), c.ValuePixel) << c.Name;
    // The round trip back through PixelToScale is only checked where the mapping is linear and the
    // range is not empty.
    if (c.DataMax > 0 && !c.Log) {
      const double back = display.X().PixelToScale(c.ScalePixel);
      // 5 pixels per unit here, so half a unit covers the rounding to a whole pixel.
      EXPECT_NEAR(back, c.Value, 0.5) << c.Name;
    }
  }

  TAxisTestDisplay display(nullptr);
  display.Plot().SetDrawRect({10, 5, 511, 306});
  double value = -1;
  // (135 - 10) / 500 × 100 = 25.
  EXPECT_TRUE(display.X().GetValueAt(135, 50, value));
  EXPECT_DOUBLE_EQ(value, 25);
  // The top row of the data view, y 5, reads as 100 on the Y axis.
  EXPECT_TRUE(display.Y().GetValueAt(50, 5, value));
  EXPECT_DOUBLE_EQ(value, 100) << "the Y axis grows upward";
  value = -1;
  // x 600 lies right of the data view's 510.
  EXPECT_FALSE(display.X().GetValueAt(600, 50, value));
  EXPECT_EQ(value, -1) << "outside the data view the value stays";

  // A log range ending at 0 gives no logarithmic pixel scale: the range start answers.
  display.Y().SetDataRange(-100, 0);
  display.Y().SetScaleMode(TNXScaleMode::smLogarithmic);
  // PixelToScale answers with -100, the start of the range.
  EXPECT_EQ(display.Y().PixelToScale(50), -100);
}

TEST(AxisConversions, AlignmentsDefaultsAndSamples) {
  TAxisTestDisplay display(nullptr);
  TTestXAxis& x = display.X();
  TTestYAxis& y = display.Y();
  // The X axis defaults to 1024 for its value, its data value and its tick value alike.
  EXPECT_EQ(x.GetMax()->GetValue(), 1024);
  EXPECT_EQ(x.GetMax()->GetDataValue(), 1024);
  EXPECT_EQ(x.GetMax()->GetTick()->GetValue(), 1024);
  EXPECT_EQ(y.GetMin()->GetValue(), -1000);
  EXPECT_EQ(y.GetMax()->GetValue(), 1000);
  // The zoom width limits: a low of 1e-7 that is on, and a high of 1e8 that is off.
  EXPECT_EQ(x.GetZooming()->GetRange()->GetLow()->GetValue(), 0.0000001);
  EXPECT_TRUE(x.GetZooming()->GetRange()->GetLow()->GetEnabled());
  EXPECT_EQ(x.GetZooming()->GetRange()->GetHigh()->GetValue(), 100000000);
  EXPECT_FALSE(x.GetZooming()->GetRange()->GetHigh()->GetEnabled());
  EXPECT_EQ(x.GetAxisLabelText(), "X Axis");

  // The X axis ignores a right alignment and stays at the bottom; the Y axis likewise ignores top
  // and stays left.
  x.SetAlign(TNXViewAlign::vaRight);
  EXPECT_EQ(x.GetAlign(), TNXViewAlign::vaBottom);
  y.SetAlign(TNXViewAlign::vaTop);
  EXPECT_EQ(y.GetAlign(), TNXViewAlign::vaLeft);
  // Turning the display makes the X axis vertical and aligned left.
  display.Vertical = true;
  EXPECT_EQ(x.GetViewAlign(), TNXViewAlign::vaLeft);
  EXPECT_TRUE(x.GetIsVerticalAxis());
  display.Plot().SetDrawRect({0, 0, 101, 201});
  // Once vertical, the axis length is the data view's height: the rect {0, 0, 101, 201} gives 200.
  EXPECT_EQ(x.GetAxisLength(), 200);

  // A sample count of 0 falls back to 1024, and the last sample is one less.
  x.SetSamples(0);
  EXPECT_EQ(x.GetSamples(), 1024);
  EXPECT_EQ(x.GetLastSample(), 1023);

  // Raising Low above High raises High; lowering High below Low lowers Low; both quietly.
  TNXDisplayValueRange& range = *x.GetMin()->GetRange();
  range.GetLow()->SetValue(2000);
  EXPECT_EQ(range.GetHigh()->GetValue(), 2000);
  range.GetHigh()->SetValue(-5);
  EXPECT_EQ(range.GetLow()->GetValue(), -5);
  // A negative low width is raised to 0.
  x.GetZooming()->GetRange()->GetLow()->SetValue(-3);
  EXPECT_EQ(x.GetZooming()->GetRange()->GetLow()->GetValue(), 0) << "widths are positive only";
}

// ---------------------------------------------------------------------------------------------
// A stale layout

namespace {

// A snapshot of the two axes' and the data view's draw rects, compared as a whole.
struct TLayoutRects {
  TRect X, Y, Plot;
  bool operator==(const TLayoutRects&) const = default;
};

// Printers for gtest failure messages.
std::ostream& operator<<(std::ostream& out, const TRect& r) {
  return out << "(" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ")";
}
std::ostream& operator<<(std::ostream& out, const TLayoutRects& r) {
  return out << "X " << r.X << " Y " << r.Y << " plot " << r.Plot;
}

// Reads the rects as they stand and does not lay the display out itself.
TLayoutRects Rects(TAxisTestDisplay& display) {
  return {display.X().GetDrawRect(), display.Y().GetDrawRect(), display.Plot().GetDrawRect()};
}

}  // namespace

TEST(AxisLayout, ExportsOfANeverShownDisplayFollowAResize) {
  // The reference is laid out at 600 by 400 by its render, giving the rects every export must
  // reproduce.
  TAxisTestDisplay reference(nullptr);
  reference.resize(600, 400);
  TBitmap referencePicture;
  reference.CopyToBitmap(referencePicture);
  const TLayoutRects expected = Rects(reference);

  QTemporaryDir folder;
  const std::vector<std::pair<const char*, std::function<void(TAxisTestDisplay&)>>> exports = {
      {"SaveToBitmap",
       [&](TAxisTestDisplay& d) { d.SaveToBitmap(folder.filePath("a.bmp").toStdString()); }},
      {"SaveToJpeg",
       [&](TAxisTestDisplay& d) { d.SaveToJpeg(folder.filePath("a.jpg").toStdString()); }},
      {"CopyToClipboard", [](TAxisTestDisplay& d) { d.CopyToClipboard(); }},
      {"CopyToBitmap",
       [](TAxisTestDisplay& d) {
         TBitmap bitmap;
         d.CopyToBitmap(bitmap);
       }},
  };
  // Each export runs on a fresh display that was rendered at 450 by 280 and then resized while
  // hidden. The rects can only match the reference if the export lays the display out again.
  for (const auto& [name, export_] : exports) {
    TAxisTestDisplay display(nullptr);
    display.resize(450, 280);
    TBitmap first;
    display.CopyToBitmap(first);
    // Makes sure the two sizes really give different layouts, so the later equality proves a
    // relayout.
    ASSERT_NE(Rects(display), expected) << name << ": the layout differs by size";
    display.resize(600, 400);  // hidden: Qt sends no resize event
    export_(display);
    EXPECT_EQ(Rects(display), expected) << name;
  }
}

// Each change leaves the layout stale. ScaleToPixel and GetDataViewLength are read before any
// render and must already match the layout the next render makes.
TEST(AxisLayout, PixelMappingsFollowATurnOrAResize) {
  const std::vector<std::pair<const char*, std::function<void(TAxisTestDisplay&)>>> changes = {
      {"turned", [](TAxisTestDisplay& d) { d.Vertical = true; }},
      {"resized while hidden", [](TAxisTestDisplay& d) { d.resize(300, 500); }},
  };
  for (const auto& [name, change] : changes) {
    TAxisTestDisplay display(nullptr);
    display.resize(600, 400);
    display.X().SetDataMax(100);
    TBitmap bitmap;
    display.CopyToBitmap(bitmap);
    // The pixel under the old layout, read after a render at 600 by 400.
    const int before = display.X().ScaleToPixel(25);
    change(display);
    const int answered = display.X().ScaleToPixel(25);
    const int length = display.X().GetDataViewLength();
    display.CopyToBitmap(bitmap);  // renders lay the display out
    const TNXDisplayView& plot = display.Plot();
    // 25 of 0..100, from the data view's left, or its top once turned.
    const int expected = display.Vertical
                             ? plot.GetTop() + int(std::nearbyint(plot.GetHeight() * 0.25))
                             : plot.GetLeft() + int(std::nearbyint(plot.GetWidth() * 0.25));
    // A stale mapping would answer the old pixel, so the two must differ for the check to mean
    // anything.
    EXPECT_NE(expected, before) << name;
    EXPECT_EQ(answered, expected) << name;
    EXPECT_EQ(length, display.Vertical ? plot.GetHeight() : plot.GetWidth()) << name;
    EXPECT_NEAR(display.X().PixelToScale(expected), 25, 0.5) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// Zoom and pan

namespace {

struct TZoomFixture {
  TZoomFixture() {
    // The data view is 500 pixels wide with X data over 0..100, the basis of every expected zoom
    // range below.
    display.Plot().SetDrawRect({10, 5, 511, 306});
    x.SetDataMax(100);
  }
  // The zoom state (the zoomed data range the axis shows is cut to the data range).
  std::pair<double, double> Range() {
    // GetZoomRange fills both ends of the pair through its reference arguments.
    std::pair<double, double> range;
    x.GetZoomRange(range.first, range.second);
    return range;
  }
  TAxisTestDisplay display{nullptr};
  TTestXAxis& x = display.X();
};

}  // namespace

// Each case sets limits in Setup, zooms, then checks the zoom state to 1e-9.
TEST(AxisZoom, ZoomOperationsAndLimits) {
  using TRange = std::pair<double, double>;
  struct TCase {
    const char* Name;
    std::function<void(TTestXAxis&)> Setup, Zoom;
    TRange Expected;
  };
  auto none = [](TTestXAxis&) {};
  const std::vector<TCase> cases = {
      {"reversed limits are ordered", none, [](TTestXAxis& x) { x.ZoomTo(10, 2); }, {2, 10}},
      {"narrow ranges widen", none, [](TTestXAxis& x) { x.ZoomTo(5, 5.00001); }, {5, 5.0001}},
      {"moved up, not cut", none, [](TTestXAxis& x) { x.ZoomTo(-5, 5); }, {0, 10}},
      {"zoom in by half", none, [](TTestXAxis& x) { x.ZoomBy(0.5); }, {25, 75}},
      {"zoom out by two", none, [](TTestXAxis& x) { x.ZoomBy(2); }, {-50, 150}},
      {"min limit shifts",
       [](TTestXAxis& x) {
         x.GetMin()->GetRange()->GetLow()->SetValue(0);
         x.GetMin()->GetRange()->GetLow()->SetEnabled(true);
       },
       [](TTestXAxis& x) { x.ZoomBy(2); },
       {0, 200}},
      {"max limit shifts",
       [](TTestXAxis& x) {
         x.GetMax()->GetRange()->GetHigh()->SetValue(80);
         x.GetMax()->GetRange()->GetHigh()->SetEnabled(true);
       },
       [](TTestXAxis& x) { x.ZoomTo(50, 90); },
       {40, 80}},
      {"widest width",
       [](TTestXAxis& x) {
         x.GetZooming()->GetRange()->GetHigh()->SetValue(50);
         x.GetZooming()->GetRange()->GetHigh()->SetEnabled(true);
       },
       [](TTestXAxis& x) { x.ZoomTo(0, 100); },
       {25, 75}},
      {"narrowest width",
       [](TTestXAxis& x) { x.GetZooming()->GetRange()->GetLow()->SetValue(2); },
       [](TTestXAxis& x) { x.ZoomTo(10, 11); },
       {9.5, 11.5}},
      {"wheel zoom about the mouse",
       none,
       // rel = (511 - 135 - 250) / 250 from the view's right: the axis length is 500.
       [](TTestXAxis& x) {
         // Pixel 135 is value 25, and rel = 126/250 = 0.504. The expected range fits a new width
         // of 50 whose centre moves from 50 to 50 - 0.504 × 25 = 37.4.
         x.ZoomAtPixel({10 + 125, 50}, 0.5);
       },
       {12.4, 62.4}},
  };
  // A fresh fixture for each case keeps the limits set by one case out of the next.
  for (const TCase& c : cases) {
    TZoomFixture f;
    c.Setup(f.x);
    c.Zoom(f.x);
    // Every zoom operation here, limited or not, leaves the axis zoomed.
    EXPECT_TRUE(f.x.GetZoomed()) << c.Name;
    EXPECT_NEAR(f.Range().first, c.Expected.first, 1e-9) << c.Name;
    EXPECT_NEAR(f.Range().second, c.Expected.second, 1e-9) << c.Name;
  }
}

TEST(AxisZoom, ZoomButtonsKeepHistoryAndTellTheirState) {
  TZoomFixture f;
  EXPECT_TRUE(f.x.GetCanZoomIn());
  // Zooming in halves the width about the centre: 0..100 becomes 25..75, with one undo entry and
  // one zoom-changed event.
  f.x.ZoomInWithUndo();
  EXPECT_EQ(f.Range(), std::make_pair(25.0, 75.0));
  EXPECT_EQ(f.display.GetUndoList().Count(), 1);
  EXPECT_EQ(f.display.ZoomChangedEvents, 1);
  f.x.ZoomOutWithUndo();
  EXPECT_EQ(f.Range(), std::make_pair(0.0, 100.0));
  // UndoZoom goes back to the range before the zoom-out, 25..75.
  f.display.UndoZoom();
  EXPECT_EQ(f.Range(), std::make_pair(25.0, 75.0));
  // Zooming off clears the zoomed state and restores the full 0..100.
  f.x.ZoomOffWithUndo();
  EXPECT_FALSE(f.x.GetZoomed());
  EXPECT_EQ(std::make_pair(f.x.ZMin(), f.x.ZMax()), std::make_pair(0.0, 100.0));

  // With the narrowest width at 1, a range 1 wide can no longer be zoomed in.
  f.x.GetZooming()->GetRange()->GetLow()->SetValue(1);
  f.x.ZoomTo(10, 11);
  EXPECT_FALSE(f.x.GetCanZoomIn()) << "at the narrowest width";
  // With the widest width at 1 and enabled, the same range can no longer be zoomed out.
  f.x.GetZooming()->GetRange()->GetHigh()->SetValue(1);
  f.x.GetZooming()->GetRange()->GetHigh()->SetEnabled(true);
  EXPECT_FALSE(f.x.GetCanZoomOut()) << "at the widest width";
}

TEST(AxisZoom, PansStayInsideTheFullRange) {
  TZoomFixture f;
  // Each BeginMousePan here is preceded by SaveMouseZoomRange, which records the range the pan
  // starts from.
  f.x.SaveMouseZoomRange();
  f.x.BeginMousePan({100, 50}, {150, 50});
  EXPECT_FALSE(f.x.GetZoomed()) << "an unzoomed axis does not pan";
  EXPECT_EQ(f.display.ZoomChangedEvents, 0);

  f.x.ZoomTo(20, 40, false);
  f.x.SaveMouseZoomRange();
  // 50 of 500 pixels is a tenth of the view, 2 units of the width 20. Dragging right moves the
  // range down to 18..38.
  f.x.BeginMousePan({100, 50}, {150, 50});  // 50 px of 500 over a width of 20
  EXPECT_NEAR(f.x.ZMin(), 18, 1e-9);
  EXPECT_NEAR(f.x.ZMax(), 38, 1e-9);
  // A drag far past the view stops at the data range's start with the width of 20 kept; the
  // opposite drag stops at its end.
  f.x.BeginMousePan({100, 50}, {5000, 50});
  EXPECT_EQ(f.Range(), std::make_pair(0.0, 20.0));
  f.x.BeginMousePan({5000, 50}, {100, 50});
  EXPECT_EQ(f.Range(), std::make_pair(80.0, 100.0));

  // A drag on the axis: the press starts it, each move pans.
  f.x.ZoomTo(20, 40, false);
  bool handled = false;
  // y 320 is below the data view's bottom of 305, on the X axis, so the press starts an axis drag
  // and is reported handled.
  f.x.MouseDown(TMouseButton::mbLeft, {}, 100, 320, true, handled);
  EXPECT_TRUE(handled);
  f.x.MouseMove({}, 150, 320, handled);
  EXPECT_NEAR(f.x.ZMin(), 18, 1e-9);
  f.x.MouseUp(TMouseButton::mbLeft, {}, 150, 320, true);
  // After MouseUp a further move pans no more.
  f.x.MouseMove({}, 300, 320, handled);
  EXPECT_NEAR(f.x.ZMin(), 18, 1e-9) << "the drag ended";
}

TEST(AxisZoom, EmptyViewsLeaveTheZoomAlone) {
  TZoomFixture f;
  f.x.ZoomTo(20, 40, false);
  // The data view becomes 0 wide; wheel zoom and pan must then leave 20..40 untouched.
  f.display.Plot().SetDrawRect({10, 5, 11, 306});  // Width 0
  f.x.ZoomAtPixel({10, 50}, 0.5);
  f.x.SaveMouseZoomRange();
  f.x.BeginMousePan({10, 50}, {11, 50});
  EXPECT_EQ(f.Range(), std::make_pair(20.0, 40.0));
  TTestYAxis& y = f.display.Y();
  y.SetDrawRect({0, 0, 40, 1});  // the Y axis' own length is its height, 0
  y.ZoomAtPixel({5, 5}, 0.5);
  EXPECT_FALSE(y.GetZoomed());
  // A zero-length axis must not produce a NaN zoom bound.
  EXPECT_FALSE(std::isnan(y.ZMin()));
}

// ---------------------------------------------------------------------------------------------
// Zoom pins

namespace {

struct TLinkedDisplays {
  TLinkedDisplays() {
    // Both displays get the same data view and X range 0..100, so a zoom range means the same
    // pixels on each.
    for (TAxisTestDisplay* d : {&a, &b}) {
      d->Plot().SetDrawRect({10, 5, 511, 306});
      d->X().SetDataMax(100);
    }
    // Only the X axes' zoom pins are linked, from a to b.
    a.X().GetZoomPin()->Connect(*b.X().GetZoomPin());
  }
  TAxisTestDisplay a{nullptr}, b{nullptr};
};

}  // namespace

TEST(AxisZoomPin, LinkedAxesFollowEachOther) {
  TLinkedDisplays l;
  EXPECT_FALSE(l.b.X().GetZoomed()) << "an unzoomed linker hands over no zoom";

  // b takes over a's 25..75, and each display records one undo step.
  l.a.X().ZoomInWithUndo();
  EXPECT_EQ(std::make_pair(l.b.X().ZMin(), l.b.X().ZMax()), std::make_pair(25.0, 75.0));
  EXPECT_EQ(l.a.GetUndoList().Count(), 1);
  EXPECT_EQ(l.b.GetUndoList().Count(), 1) << "a followed zoom is an undo step there too";

  // b's zoom of 25..75 at pixel 260 (value 50) by 0.5 gives a width of 25. rel = (511 - 260 -
  // 250)/250 = 0.004 moves the centre to 50 - 0.004 × 12.5 = 49.95, so a gets 37.45..62.45.
  l.b.AxisMouseWheelZoom(l.b.X(), {10 + 250, 50}, 0.5);
  EXPECT_NEAR(l.a.X().ZMin(), 37.45, 1e-9);
  EXPECT_NEAR(l.a.X().ZMax(), 62.45, 1e-9);
  EXPECT_EQ(l.a.GetUndoList().Count(), 1) << "a followed wheel zoom keeps no undo step";

  // b's event count is read first, so only events raised by the zoom-off are compared.
  const int events = l.b.ZoomChangedEvents;
  l.a.X().ZoomOffWithUndo();
  EXPECT_FALSE(l.b.X().GetZoomed());
  EXPECT_EQ(l.b.ZoomChangedEvents, events) << "a followed zoom-off raises no event";

  // The Y axes are not linked.
  l.a.Y().ZoomTo(0, 50);
  EXPECT_FALSE(l.b.Y().GetZoomed());
}

TEST(AxisZoomPin, ANewLinkHandsTheLinkersZoomOver) {
  TLinkedDisplays l;
  // a is zoomed before c is linked, so the link itself must hand the zoom over.
  l.a.X().ZoomTo(30, 60);
  TAxisTestDisplay c(nullptr);
  c.Plot().SetDrawRect({10, 5, 511, 306});
  c.X().SetDataMax(100);
  l.a.X().GetZoomPin()->Connect(*c.X().GetZoomPin());
  EXPECT_TRUE(c.X().GetZoomed());
  EXPECT_EQ(std::make_pair(c.X().ZMin(), c.X().ZMax()), std::make_pair(30.0, 60.0));
  // The handed-over zoom is an undo step on c.
  EXPECT_EQ(c.GetUndoList().Count(), 1);

  c.X().ZoomTo(10, 20);
  TAxisTestDisplay d(nullptr);
  d.X().SetDataMax(100);
  d.X().ZoomTo(1, 2);
  // Disconnecting from c's side also unlinks a's pin, and a link to d is made afresh below.
  c.X().GetZoomPin()->Disconnect(*l.a.X().GetZoomPin());
  l.a.X().Unzoom();
  l.a.X().GetZoomPin()->Connect(*d.X().GetZoomPin());
  // d was zoomed to 1..2 on its own, but linking from an unzoomed a clears that zoom.
  EXPECT_FALSE(d.X().GetZoomed()) << "an unzoomed linker unzooms the other end";
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(AxisDrawing, BothAxesDrawBaseLinesTicksAndTheTrackMark) {
  RequireLiberationFonts();
  TAxisTestDisplay display(nullptr);
  display.resize(600, 400);
  display.X().SetDataMax(100);
  display.Y().SetDataRange(-100, 100);
  display.X().GetFont()->SetName("Liberation Sans");
  display.Y().GetFont()->SetName("Liberation Sans");
  TVLBasicBitmap bitmap;
  bitmap.SetSize(600, 400);
  // The third argument is the printing flag, as in the render helper further on; this first pass
  // is drawn as for paper.
  display.DrawToBitmap(bitmap, bitmap.Canvas(), true);
  const QImage image = bitmap.Picture();
  const QString dir = QString::fromStdString(TestArtifactsFolder());
  // The picture is kept in the test artifacts folder for inspection.
  image.save(dir + "/axes-grab.png");

  const TRect v = display.Plot().GetDrawRect();
  const TRect xr = display.X().GetDrawRect();
  const TRect yr = display.Y().GetDrawRect();
  ASSERT_GT(v.Right - v.Left, 100);
  // Alpha is masked off, so only the colour channels are compared.
  const QRgb white = ColorToPixel(clWhite) & 0xFFFFFFu;
  auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
  // The X axis' base line runs 5 pixels below its top across the data view.
  const int xBase = xr.Top + 5;
  EXPECT_EQ(at(v.Left + 3, xBase), white);
  EXPECT_EQ(at(v.Right - 3, xBase), white);
  // Its first major tick (value 0) at the data view's left edge, 2..8 below the mark size.
  EXPECT_EQ(at(v.Left, xr.Top + 3 + 2), white);
  EXPECT_EQ(at(v.Left, xr.Top + 3 + 8), white);
  EXPECT_NE(at(v.Left, xr.Top + 3 + 9), white) << "the end pixel of a line is not painted";
  // The Y axis' base line 5 pixels left of its right edge.
  const int yBase = yr.Right - 5;
  EXPECT_EQ(at(yBase, v.Top + 3), white);
  EXPECT_EQ(at(yBase, v.Bottom - 3), white);

  // The track mark at the mouse, when the mouse is over the display.
  display.SetCursorSource(
      [&] { return std::optional<QPoint>(display.mapToGlobal(QPoint(v.Left + 40, v.Top + 40))); });
  // The cursor source and the move both point at the same spot in the data view, so the display
  // sees the mouse there when it draws.
  display.MouseMove({}, v.Left + 40, v.Top + 40);
  display.X().HostMouseEnter();
  display.DrawToBitmap(bitmap, bitmap.Canvas(), false);
  const QImage tracked = bitmap.Picture();
  tracked.save(dir + "/axes-grab-tracked.png");
  // The mark sits on the X axis at the mouse's x, 6 pixels below the axis top.
  EXPECT_EQ(tracked.pixel(v.Left + 40, xr.Top + 6) & 0xFFFFFFu,
            ColorToPixel(TColor(255)) & 0xFFFFFFu);
}

// A Y axis over 0..100 that draws as the axis base does.
class TPlainYAxis : public TNXDisplayYAxis {
 public:
  using TNXDisplayYAxis::TNXDisplayYAxis;
  // The data range is fixed at 0..100, and the zoomed range is always the full data range.
  double GetDataMax() const override { return 100; }
  double GetZoomedDataMin() const override { return DataMin(); }
  double GetZoomedDataMax() const override { return DataMax(); }
  double GetScaleRange(bool) const override { return ZMax() - ZMin(); }
};

// The axis base draws nothing but the axis's bar, and that only on screen.
TEST(AxisDrawing, APlainAxisDrawsOnlyItsBar) {
  TAxisTestDisplay display(nullptr);
  display.resize(600, 400);
  TPlainYAxis axis(display);
  TNXAxisToolBar& bar = *axis.GetToolBar();
  // With auto-hide off the bar is drawn without the mouse over the axis.
  bar.SetAutoHide(false);
  const auto render = [&](bool printing) {
    TVLBasicBitmap bitmap;
    bitmap.SetSize(600, 400);
    display.DrawToBitmap(bitmap, bitmap.Canvas(), printing);
    // copy() gives an image of its own, independent of the bitmap that goes out of scope.
    return bitmap.Picture().copy();
  };
  const QImage shown = render(false);
  const TRect area = axis.GetDrawRect();
  const TRect barRect = bar.GetDrawRect();
  ASSERT_FALSE(barRect.IsEmpty());
  ASSERT_TRUE(area.Contains({barRect.Left, barRect.Top}));
  bar.SetVisible(false);
  const QImage hidden = render(false);
  bar.SetVisible(true);
  const QImage printed = render(true);
  const QRect axisRect(area.Left, area.Top, area.Width(), area.Height());
  const QRect barArea(barRect.Left, barRect.Top, barRect.Width(), barRect.Height());
  EXPECT_NE(shown.copy(barArea), hidden.copy(barArea)) << "the bar is drawn";
  QImage plain(axisRect.size(), hidden.format());
  // The expected blank axis is filled with the hidden render's colour at the axis area's top-left.
  plain.fill(hidden.pixel(axisRect.topLeft()));
  EXPECT_EQ(hidden.copy(axisRect), plain) << "no line, tick or title of its own";
  // A printed render leaves the bar area as it is with the bar hidden.
  EXPECT_EQ(printed.copy(barArea), hidden.copy(barArea)) << "nor on paper";
}

TEST(AxisDrawing, TheTrackMarkIsRedrawnWhenTheMouseMovesAlongTheAxis) {
  TAxisTestDisplay display(nullptr);
  display.Plot().SetDrawRect({10, 5, 511, 306});
  TTestXAxis& x = display.X();
  bool handled = false;
  // The first move sets the position the later moves are compared with.
  x.MouseMove({}, 100, 100, handled);
  // (move to, redrawn): along the axis inside the data view, across it, out of it and back.
  const std::vector<std::tuple<int, int, bool>> moves = {
      {120, 100, true}, {120, 150, false}, {120, 400, true}, {120, 380, false}, {120, 150, true}};
  // Redraws come when x changes inside the data view, or when the mouse enters or leaves it; a
  // move that keeps x inside the view, or stays outside, does not redraw.
  for (auto [mx, my, redrawn] : moves) {
    const int before = x.Invalidations;
    handled = false;
    x.MouseMove({}, mx, my, handled);
    // Invalidations is the test axis's redraw counter, read before and after each move.
    EXPECT_EQ(x.Invalidations > before, redrawn) << mx << "," << my;
  }
}

TEST(AxisDrawing, TheTitleLabelActsAsAButton) {
  struct TCase {
    const char* Name;
    bool Enabled;
    bool ClickHandled;
    bool Shown;
    std::vector<int> Clicks;
  };
  const std::vector<TCase> cases = {
      {"opens the axis page", true, false, true, {0}},
      {"its own handler takes the click", true, true, true, {}},
      {"disabled", false, false, false, {}},
  };
  for (const TCase& c : cases) {
    TAxisTestDisplay display(nullptr);
    display.resize(600, 400);
    TBitmap bitmap;
    display.CopyToBitmap(bitmap);  // lays the views out
    TTestXAxis& x = display.X();
    x.GetButton()->SetEnabled(c.Enabled);
    if (c.ClickHandled)
      x.GetButton()->SetOnClick([](TPersistent*, bool& handled) { handled = true; });
    const TRect v = display.Plot().GetDrawRect();
    // The point is the data view's horizontal middle, 6 pixels above the X axis's bottom, where
    // the test places the title label.
    const TPoint label{v.Left + (v.Right - v.Left) / 2, x.GetDrawRect().Bottom - 6};
    display.MouseMove({}, label.X, label.Y);
    EXPECT_EQ(x.GetLabelButtonShown(), c.Shown) << c.Name;
    EXPECT_EQ(display.cursor().shape() == Qt::PointingHandCursor, c.Shown) << c.Name;
    display.MouseDown(TMouseButton::mbLeft, {}, label.X, label.Y);
    // Only the enabled label without its own handler adds an entry to the display's click list.
    EXPECT_EQ(display.AxisButtonClicks, c.Clicks) << c.Name;
    display.MouseUp(TMouseButton::mbLeft, {}, label.X, label.Y);
    // Moving into the data view hides the label button and restores the arrow cursor in every
    // case.
    display.MouseMove({}, v.Left + 5, v.Top + 5);
    EXPECT_FALSE(x.GetLabelButtonShown()) << c.Name;
    EXPECT_EQ(display.cursor().shape(), Qt::ArrowCursor) << c.Name;
  }
}

TEST(AxisDrawing, CustomLabelsAndStepsComeFromTheHandlers) {
  TAxisTestDisplay display(nullptr);
  display.Plot().SetDrawRect({10, 5, 511, 306});
  TTestXAxis& x = display.X();
  x.SetOnCustomLabel([](TPersistent*, double value, std::string& text) {
    text = "<" + std::to_string(int(value)) + ">";
  });
  // The custom label handler decides the tick text in place of the formatter.
  EXPECT_EQ(x.GetTickText(40), "<40>");
  std::vector<double> asked;
  x.GetMajorTicks()->SetMode(TNXMajorTicksMode::mtmOverride);
  x.GetMajorTicks()->SetStep(10);
  // The handler is asked at each major. It hides 20 and, from 50 on, changes the step to 25.
  x.SetOnCustomStep([&](TPersistent*, double value, double& step, bool& draw) {
    asked.push_back(value);
    draw = value != 20;
    if (value >= 50) step = 25;
  });
  std::vector<double> drawn;
  TNXTickProc record = [&](TNXTrackingOptionalAxis&, TRBCanvas&, bool, int, bool minor,
                           double value, int) {
    if (!minor) drawn.push_back(value);
  };
  x.DrawTickMarks(record, record, true, display.GetDisplayCanvas(), true, false);
  // 20 is skipped, and after 50 the step of 25 gives 75 and 100.
  EXPECT_EQ(drawn, (std::vector<double>{0, 10, 30, 40, 50, 75, 100}));
  EXPECT_EQ(asked.front(), 0);
}

// Tick texts are kept from drawing to drawing: after a change of the format, the zoomed range or
// the decimal separator each reads as the formatter makes it anew, in and outside a tick walk.
TEST(AxisDrawing, KeptTickTextsFollowTheFormatTheRangeAndTheSeparator) {
  TAxisTestDisplay display(nullptr);
  display.Plot().SetDrawRect({10, 5, 511, 306});
  TTestXAxis& x = display.X();
  TNXAxisFormat& format = *x.GetFormat();
  // Builds the text straight from the current zoom range and format, as a check on the texts the
  // axis keeps.
  auto fresh = [&](double value) {
    return FormatValueByPrecision(value, x.ZMax(), x.ZMin(), format.GetFixedPrecision(),
                                  std::uint32_t(format.GetPrecision()),
                                  format.GetPrecisionMode() == TNXPrecisionMode::dpmScientific);
  };
  // The steps build on each other: each keeps every change made before it.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"as made", [] {}},
      {"precision", [&] { format.SetPrecision(6); }},
      {"fixed precision", [&] { format.SetFixedPrecision(true); }},
      {"separator", [] { SetDecimalSeparator(','); }},
      {"zoom", [&] { x.ZoomTo(12, 13); }},
      {"scientific", [&] { format.SetPrecisionMode(TNXPrecisionMode::dpmScientific); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    // Checked outside a walk first, then at every major inside one.
    EXPECT_EQ(x.GetTickText(12.345), fresh(12.345));
    int walked = 0;
    TNXTickProc check = [&](TNXTrackingOptionalAxis&, TRBCanvas&, bool, int, bool minor,
                            double value, int) {
      if (minor) return;
      ++walked;
      EXPECT_EQ(x.GetTickText(value), fresh(value)) << value;
    };
    x.DrawTickMarks(check, check, true, display.GetDisplayCanvas(), true, false);
    // At least two majors keep the check from passing on a walk that draws almost nothing.
    EXPECT_GT(walked, 1);
  }
  // Sets the separator back to '.', so the comma chosen in the separator step does not stay for
  // later tests.
  SetDecimalSeparator('.');
}

// ---------------------------------------------------------------------------------------------
// Forms

TEST(AxisForms, AxesWriteOnlyWhatDiffersAndReadBackAsWritten) {
  // Registering the class lets CreateForm build the display from its name in the text.
  RegisterClass(TAxisTestDisplay::StaticClassInfo());
  TAxisTestDisplay display(nullptr);
  // A display left at its defaults writes none of these property names.
  const std::string plain = WriteForm(display);
  for (const char* name : {"Max", "Min", "Zooming", "Align", "Font", "AxisLabel", "Color",
                           "TrackCursor", "MajorTicks", "Pins"})
    EXPECT_EQ(plain.find(name), std::string::npos) << name << "\n" << plain;

  TTestXAxis& x = display.X();
  x.GetMax()->SetValue(2048);
  x.GetMin()->GetRange()->GetLow()->SetEnabled(true);
  x.GetZooming()->SetMousePan(false);
  x.GetZooming()->GetRange()->GetHigh()->SetEnabled(true);
  x.GetAxisLabel()->SetText("Frequency");
  x.GetFormat()->SetPrecision(5);
  x.SetColor(clYellow);
  x.SetTrackCursor(false);
  x.GetMajorTicks()->SetMode(TNXMajorTicksMode::mtmCustom);
  x.GetMinorTicks()->SetCount(4);
  x.SetScaleMode(TNXScaleMode::smLogarithmic);
  display.Y().SetAlign(TNXViewAlign::vaRight);
  // Every property changed above must be written, read back unchanged, and written again to the
  // same text.
  const std::string text = WriteForm(display);
  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = dynamic_cast<TAxisTestDisplay&>(*root);
  EXPECT_EQ(copy.X().GetMax()->GetValue(), 2048);
  EXPECT_TRUE(copy.X().GetMin()->GetRange()->GetLow()->GetEnabled());
  EXPECT_FALSE(copy.X().GetZooming()->GetMousePan());
  EXPECT_TRUE(copy.X().GetZooming()->GetRange()->GetHigh()->GetEnabled());
  EXPECT_EQ(copy.X().GetAxisLabel()->GetText(), "Frequency");
  EXPECT_EQ(copy.X().GetFormat()->GetPrecision(), 5);
  EXPECT_EQ(copy.X().GetColor(), clYellow);
  EXPECT_FALSE(copy.X().GetTrackCursor());
  EXPECT_EQ(copy.X().GetMinorTicks()->GetCount(), 4);
  EXPECT_EQ(copy.X().GetScaleMode(), TNXScaleMode::smLogarithmic);
  EXPECT_EQ(copy.Y().GetAlign(), TNXViewAlign::vaRight);
  EXPECT_EQ(WriteForm(copy), text);
}

namespace {

// A display whose X axis starts zoomed to 30..60, as one restoring its zoom when made.
class TZoomedAtStartDisplay : public TAxisTestDisplay {
 public:
  // Zooms 30..60 while being built, then zeroes the event count so only later events are counted.
  explicit TZoomedAtStartDisplay(TLockComponent* owner) : TAxisTestDisplay(owner) {
    X().ZoomTo(30, 60, false);
    ZoomChangedEvents = 0;
  }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TZoomedAtStartDisplay>(
                                       "TZoomedAtStartDisplay", TAxisTestDisplay::StaticClassInfo())
                                       .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A form that owns the displays and destroys them in its destructor.
class TAxisForm : public TLockComponent {
 public:
  explicit TAxisForm(TLockComponent* owner) : TLockComponent(owner) {}
  ~TAxisForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TAxisForm>("TAxisForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Finds a display by its name; the static_cast relies on the component being of that type.
  TZoomedAtStartDisplay& Display(std::string_view name) {
    return *static_cast<TZoomedAtStartDisplay*>(FindComponent(name));
  }
};

}  // namespace

TEST(AxisForms, ZoomPinLinksSurviveAFormRoundTripWithoutAHandover) {
  RegisterClasses({&TAxisForm::StaticClassInfo(), &TZoomedAtStartDisplay::StaticClassInfo()});
  std::string text;
  {
    TAxisForm form(nullptr);
    form.SetName("fmAxes");
    for (const char* name : {"First", "Second"})
      CreateComponent<TZoomedAtStartDisplay>(&form)->SetName(name);
    // Both displays start at 30..60, yet linking still pushes one undo step on Second.
    form.Display("First").X().GetZoomPin()->Connect(*form.Display("Second").X().GetZoomPin());
    EXPECT_EQ(form.Display("Second").GetUndoList().Count(), 1) << "a live link hands over";
    text = WriteForm(form);
  }
  // The link is written as the path of Second's X zoom pin.
  EXPECT_NE(text.find("Pins = [fmAxes.Second.XAxis.ZoomPin]"), std::string::npos) << text;

  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& form = static_cast<TAxisForm&>(*root);
  TZoomedAtStartDisplay& first = form.Display("First");
  TZoomedAtStartDisplay& second = form.Display("Second");
  // After loading, First's pin lists exactly Second's.
  EXPECT_EQ(first.X().GetZoomPin()->GetPins(), std::vector<TFJStatePin*>{second.X().GetZoomPin()});
  for (TZoomedAtStartDisplay* display : {&first, &second}) {
    EXPECT_EQ(display->GetUndoList().Count(), 0) << "no zoom was pushed while loading";
    EXPECT_EQ(display->ZoomChangedEvents, 0);
  }
  // Zooming First in halves 30..60 about 45 to 37.5..52.5, which Second follows. The form then
  // writes the same text as before.
  first.X().ZoomInWithUndo();
  EXPECT_EQ(std::make_pair(second.X().ZMin(), second.X().ZMax()), std::make_pair(37.5, 52.5));
  EXPECT_EQ(WriteForm(form), text);
}
