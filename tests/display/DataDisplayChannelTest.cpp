// Where a channel's curve crosses a vertical or a horizontal line; the channel's settings,
// axes and the items linked to it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DisplayTestSupport.h"
#include "NXDataDisplayChannel.h"
#include "NXDataDisplayHelpers.h"
#include "TestMarkersDisplay.h"

namespace {

// Screen samples with pixels 10 per sample along X and the value in pixels along Y.
struct TCurve {
  std::vector<double> X, Y;
  std::vector<std::int32_t> PixelsX, PixelsY, Gaps;

  // PixelsX is 10 times the index and PixelsY is 100 minus the value, so sample 2 with Y=20 sits
  // at pixel (20, 80). Gaps starts empty; tests assign it directly.
  TCurve(std::vector<double> x, std::vector<double> y) : X(std::move(x)), Y(std::move(y)) {
    for (std::size_t i = 0; i < X.size(); ++i) {
      PixelsX.push_back(std::int32_t(10 * i));
      PixelsY.push_back(std::int32_t(100 - Y[i]));
    }
  }
  // Only the buffers are copied. Every other field keeps its default, so each test sets the mode,
  // start index, rotation or axis hooks it needs.
  TNXChannelScreenSamples Samples() const {
    TNXChannelScreenSamples s;
    s.XValues = X;
    s.YValues = Y;
    s.PixelsX = PixelsX;
    s.PixelsY = PixelsY;
    s.Gaps = Gaps;
    return s;
  }
};

// Only Position is kept, in walk order, so comparing the vectors also checks the order of the
// crossings.
std::vector<double> Positions(const std::vector<TNXChannelCrossing>& crossings) {
  std::vector<double> result;
  for (const TNXChannelCrossing& c : crossings) result.push_back(c.Position);
  return result;
}

// Position is a fractional sample index, not an X value. With X {0,2,0,2} and V=1, each segment
// crosses halfway, giving 0.5, 1.5 and 2.5. A value equal to a sample counts once, even where two
// segments share that sample. A gap at index 2 drops the segment from 1 to 2, while a gap at 1
// leaves the 1.5 crossing in place.
TEST(ChannelCrossings, VerticalWalkCases) {
  struct TCase {
    const char* Name;
    std::vector<double> X, Y;
    std::vector<std::int32_t> Gaps;
    double V;
    std::vector<double> Expected;
  };
  const TCase cases[] = {
      {"touch at a sample", {0, 1, 2, 3}, {0, 10, 20, 30}, {}, 1, {1}},
      {"between samples", {0, 1, 2, 3}, {0, 10, 20, 30}, {}, 2.25, {2.25}},
      {"the last sample, once", {0, 1, 2, 3}, {0, 10, 20, 30}, {}, 3, {3}},
      {"the first sample", {0, 1, 2, 3}, {0, 10, 20, 30}, {}, 0, {0}},
      {"falling and rising", {0, 2, 0, 2}, {0, 10, 20, 30}, {}, 1, {0.5, 1.5, 2.5}},
      {"segment ending at a gap", {0, 1, 2, 3}, {0, 10, 20, 30}, {2}, 1.5, {}},
      {"gap elsewhere", {0, 1, 2, 3}, {0, 10, 20, 30}, {1}, 1.5, {1.5}},
      {"outside", {0, 1, 2, 3}, {0, 10, 20, 30}, {}, 7, {}},
      {"one sample", {1}, {10}, {}, 1, {}},
      {"no sample", {}, {}, {}, 1, {}},
  };
  for (const TCase& c : cases) {
    TCurve curve(c.X, c.Y);
    curve.Gaps = c.Gaps;
    EXPECT_EQ(Positions(WalkVerticalCrossings(curve.Samples(), c.V)), c.Expected) << c.Name;
  }
}

// ScreenStartIndex shifts only Position, so 1.5 becomes 101.5 while X stays 1.5. Halfway between
// samples 1 and 2, Y reads 15 from 10 and 20. PixelX reads 15 from 10 and 20. PixelY reads 85 from
// 90 and 80.
TEST(ChannelCrossings, ValuesPixelsStepAndRotation) {
  TCurve curve({0, 1, 2, 3}, {0, 10, 20, 30});
  TNXChannelScreenSamples s = curve.Samples();
  s.ScreenStartIndex = 100;
  auto crossings = WalkVerticalCrossings(s, 1.5);
  ASSERT_EQ(crossings.size(), 1u);
  EXPECT_DOUBLE_EQ(crossings[0].Position, 101.5);
  EXPECT_DOUBLE_EQ(crossings[0].X, 1.5);
  EXPECT_DOUBLE_EQ(crossings[0].Y, 15);
  EXPECT_DOUBLE_EQ(crossings[0].PixelX, 15);
  EXPECT_DOUBLE_EQ(crossings[0].PixelY, 85);

  s.Mode = TNXScopeChannelMode::cmStep;
  crossings = WalkVerticalCrossings(s, 1.5);
  ASSERT_EQ(crossings.size(), 1u);
  // In step mode the level of the segment's first sample holds. Y is 10 and PixelY is 90, while
  // PixelX is still interpolated to 15.
  EXPECT_DOUBLE_EQ(crossings[0].Y, 10) << "a step holds its first sample's level";
  EXPECT_DOUBLE_EQ(crossings[0].PixelX, 15);
  EXPECT_DOUBLE_EQ(crossings[0].PixelY, 90);

  // Rotated: the X axis runs along the screen's y, so the pixel buffers swap roles.
  s.Mode = TNXScopeChannelMode::cmLine;
  s.Rotated = true;
  crossings = WalkVerticalCrossings(s, 1.5);
  ASSERT_EQ(crossings.size(), 1u);
  EXPECT_TRUE(crossings[0].Rotated);
  // Rotation swaps the interpolated pixels: 85 moves to PixelX and 15 to PixelY.
  EXPECT_DOUBLE_EQ(crossings[0].PixelX, 85);
  EXPECT_DOUBLE_EQ(crossings[0].PixelY, 15);

  // A logarithmic Y axis reads the value at the interpolated pixel.
  s.Rotated = false;
  s.YLogarithmic = true;
  s.YValueAtPixel = [](int pixel) { return 1000.0 + pixel; };
  crossings = WalkVerticalCrossings(s, 1.5);
  ASSERT_EQ(crossings.size(), 1u);
  // On a logarithmic Y axis, Y comes from the YValueAtPixel hook at the interpolated pixel 85,
  // giving 1000 + 85.
  EXPECT_DOUBLE_EQ(crossings[0].Y, 1085);
}

TEST(ChannelCrossings, HorizontalWalkMirrorsTheVerticalOne) {
  TCurve curve({0, 1, 2, 3}, {0, 20, 0, 20});
  TNXChannelScreenSamples s = curve.Samples();
  s.ScreenStartIndex = 10;
  auto crossings = WalkHorizontalCrossings(s, 10);
  EXPECT_EQ(Positions(crossings), (std::vector<double>{10.5, 11.5, 12.5}));
  // Without an XValueOfPosition hook, X is the position itself.
  EXPECT_DOUBLE_EQ(crossings[1].X, 11.5) << "the position itself without an axis";
  EXPECT_DOUBLE_EQ(crossings[1].Y, 10);
  EXPECT_DOUBLE_EQ(crossings[1].PixelX, 15);
  EXPECT_DOUBLE_EQ(crossings[1].PixelY, 90);
  s.XValueOfPosition = [](double position) { return position * 2; };
  // The hook maps position 10.5 to 21. At V=20 the walk only touches samples 1 and 3, giving 11
  // and 13.
  EXPECT_DOUBLE_EQ(WalkHorizontalCrossings(s, 10)[0].X, 21);
  EXPECT_EQ(Positions(WalkHorizontalCrossings(s, 20)), (std::vector<double>{11, 13}));
  // Signed-log comparison: the crossing fraction is measured in log units.
  TCurve logCurve({0, 1}, {0, 99});
  TNXChannelScreenSamples l = logCurve.Samples();
  l.YLogarithmic = true;
  // A linear fraction for 9 between 0 and 99 would be about 0.09. The expected 0.5 is halfway in
  // the log units the walk compares in.
  EXPECT_EQ(Positions(WalkHorizontalCrossings(l, 9)), (std::vector<double>{0.5}));
}

// A linear ramp of 65536 samples over 1000 pixels.
struct TRamp {
  std::vector<double> X, Y;
  std::vector<std::int32_t> PixelsX, PixelsY;
  TRamp(int n, double slope) {
    for (int i = 0; i < n; ++i) {
      X.push_back(i * slope);
      Y.push_back(std::sin(i * 0.01) * 50);
      // About 65.5 samples share each pixel when n is 65536. The 64-bit product keeps i times 1000
      // from overflowing for larger n.
      PixelsX.push_back(std::int32_t(i * 1000LL / n));
      PixelsY.push_back(std::int32_t(50 - Y.back()));
    }
  }
  TNXChannelScreenSamples Samples(int usedWidth) const {
    TNXChannelScreenSamples s;
    s.XValues = X;
    s.YValues = Y;
    s.PixelsX = PixelsX;
    s.PixelsY = PixelsY;
    // IsRamp with a nonzero ScreenUsedWidth lets the walk narrow its sample range before scanning.
    s.IsRamp = true;
    s.ScreenUsedWidth = usedWidth;
    return s;
  }
};

TEST(ChannelCrossings, NarrowingFindsWhatTheFullWalkFinds) {
  const TRamp ramp(65536, 0.5);
  // 32767.5 is the last sample's X (65535 times 0.5), and 0.25 falls inside the first segment. -3
  // and 40000 lie outside the ramp. Each value must narrow to fewer than 1000 samples and still
  // match the full walk.
  for (double v : {0.0, 0.25, 1234.5, 16383.75, 32767.0, 32767.5, -3.0, 40000.0}) {
    TNXChannelScreenSamples narrow = ramp.Samples(1000);
    TNXChannelScreenSamples full = narrow;
    full.IsRamp = false;
    int first = 0, last = 0;
    VerticalWalkRange(narrow, v, first, last);
    EXPECT_LT(last - first, 1000) << v;
    EXPECT_EQ(Positions(WalkVerticalCrossings(narrow, v)),
              Positions(WalkVerticalCrossings(full, v)))
        << v;
  }
  // Nothing to narrow by: no pixels used, a flat or falling ramp, a logarithmic axis.
  const TRamp flat(100, 0);
  const TRamp falling(100, -1);
  // Each of these cases falls back to the whole buffer, from 0 to the last index.
  for (const TNXChannelScreenSamples& s :
       {ramp.Samples(0), flat.Samples(10), falling.Samples(10), [&] {
          TNXChannelScreenSamples l = ramp.Samples(1000);
          l.XLogarithmic = true;
          return l;
        }()}) {
    int first = -1, last = -1;
    VerticalWalkRange(s, 5, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, int(s.XValues.size()) - 1);
  }
  // With X all 0 and V=0, every one of the 100 samples is a touch.
  EXPECT_EQ(WalkVerticalCrossings(flat.Samples(10), 0).size(), 100u) << "every flat sample";
  // A falling ramp has X = -i, so -98.5 falls halfway between samples 98 and 99.
  EXPECT_EQ(Positions(WalkVerticalCrossings(falling.Samples(10), -98.5)),
            (std::vector<double>{98.5}));
  // A NaN value never compares equal or between, so nothing is found.
  EXPECT_TRUE(WalkVerticalCrossings(ramp.Samples(1000), std::nan("")).empty());
}

TEST(ChannelCrossings, NeverReadsPastTheShortestBuffer) {
  TCurve curve({0, 1, 2, 3, 4}, {0, 10, 20, 30, 40});
  // With PixelsY cut to 3 entries, only samples 0 to 2 are walked. V=2 touches the last readable
  // sample, while V=3 would need sample 3.
  curve.PixelsY.resize(3);
  EXPECT_EQ(Positions(WalkVerticalCrossings(curve.Samples(), 2)), (std::vector<double>{2}));
  EXPECT_TRUE(WalkVerticalCrossings(curve.Samples(), 3).empty());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The channel and the items linked to it

namespace {

using namespace display_test;

// A channel added to the display starts on the main X and Y axes and is listed by the X axis at
// once. Width is kept between 1 and 2000: 0 becomes 1 and 5000 becomes 2000.
TEST(DisplayChannel, WidthAxesAndLookups) {
  TMarkersTestDisplay display(nullptr);
  TTestChannel& channel = display.GetChannels()->Add();
  EXPECT_EQ(channel.GetXAxis(), &display.X());
  EXPECT_EQ(channel.GetYAxis(), &display.Y());
  ASSERT_EQ(display.X().GetAssociatedChannels().size(), 1u) << "bound at construction";
  for (auto [value, expected] : {std::pair{0, 1}, {5000, 2000}, {7, 7}}) {
    channel.SetWidth(value);
    EXPECT_EQ(channel.GetWidth(), expected);
  }
  channel.SetXAxis(&display.X2());
  EXPECT_EQ(channel.GetXAxisIndex(), 1);
  EXPECT_EQ(channel.GetAxisIndexes(), (std::vector<int>{0, 1}));
  // Passing nullptr rebinds the main axis, which has index 0, and X2 drops the channel from its
  // list.
  channel.SetXAxis(nullptr);
  EXPECT_EQ(channel.GetXAxis(), &display.X()) << "nil binds the main axis";
  EXPECT_EQ(channel.GetXAxisIndex(), 0);
  EXPECT_TRUE(display.X2().GetAssociatedChannels().empty());

  EXPECT_TRUE(channel.GetYPointsAtValue(1).empty()) << "no screen data yet";
  // The screen has X {0..3} and Y {0..30}. The Y at X=1.5 is 15, and the X where Y is 20 is 2.
  // Step mode then holds 10.
  channel.SetScreen({0, 1, 2, 3}, {0, 10, 20, 30});
  EXPECT_EQ(channel.GetYPointsAtValue(1.5), (std::vector<double>{15}));
  EXPECT_EQ(channel.GetXPointsAtValue(20), (std::vector<double>{2}));
  channel.SetChannelMode(TNXScopeChannelMode::cmStep);
  EXPECT_EQ(channel.GetYPointsAtValue(1.5), (std::vector<double>{10}));
}

// An X axis whose data range is 100 samples per channel plotted against it.
class TChannelRangeXAxis : public TNXDisplayXAxis {
 public:
  using TNXDisplayXAxis::TNXDisplayXAxis;
  // Each associated channel adds 100, which makes rereads of the data range visible.
  double GetDataMax() const override { return 100.0 * double(GetAssociatedChannels().size()); }
};

TEST(DisplayChannelAxes, AnAxisListsItsChannelsAndHandsThemBackWhenItGoes) {
  TMarkersTestDisplay display(nullptr);
  TTestChannel& first = display.GetChannels()->Add();
  TTestChannel& second = display.GetChannels()->Add();
  using TList = std::vector<TNXDisplayChannel*>;
  EXPECT_EQ(display.X().GetAssociatedChannels(), (TList{&first, &second}));
  {
    TChannelRangeXAxis axis(display);
    // With no channels the range reads 0 when the axis is built.
    EXPECT_EQ(axis.DataMax(), 0);  // read and kept
    first.SetXAxis(&axis);
    second.SetXAxis(&axis);
    EXPECT_EQ(axis.GetAssociatedChannels(), (TList{&first, &second}));
    EXPECT_TRUE(display.X().GetAssociatedChannels().empty());
    EXPECT_EQ(axis.DataMax(), 200) << "binding a channel reads the data range again";
    second.SetXAxis(nullptr);
    EXPECT_EQ(axis.GetAssociatedChannels(), (TList{&first}));
    EXPECT_EQ(axis.DataMax(), 100) << "so does a channel that leaves";
    // Removing a channel the axis does not list leaves the list unchanged.
    axis.RemoveChannelLink(&second);  // not listed: nothing changes
    EXPECT_EQ(axis.GetAssociatedChannels(), (TList{&first}));
  }
  // The axis went first: its channel is back on the display's main axis.
  EXPECT_EQ(first.GetXAxis(), &display.X());
  EXPECT_EQ(first.GetXAxisIndex(), 0);
  // The axis's destructor returns first to the main axis, appended after second.
  EXPECT_EQ(display.X().GetAssociatedChannels(), (TList{&second, &first}));
  display.GetChannels()->Delete(0);
  // Deleting the channel at index 0 removes first from both the X and the Y lists.
  EXPECT_EQ(display.X().GetAssociatedChannels(), (TList{&second})) << "a channel that goes leaves";
  EXPECT_EQ(display.Y().GetAssociatedChannels(), (TList{&second}));
}

TEST(DisplayChannelAxes, TheXAxisCountsTheSamplesOfItsLongestVisibleChannel) {
  TMarkersTestDisplay display(nullptr);
  TNXBasicDisplayXAxis& x = display.X();
  // The count changes only when PopulateMaxSample runs, so the test calls it after every change.
  x.PopulateMaxSample();
  EXPECT_EQ(x.GetSamples(), 1024) << "no channel: 0, stored as 1024";
  TTestChannel& shorter = display.GetChannels()->Add();
  TTestChannel& longer = display.GetChannels()->Add();
  TTestChannel& elsewhere = display.GetChannels()->Add();
  shorter.SetDrawData(300);
  longer.SetDrawData(500);
  elsewhere.SetDrawData(900);
  elsewhere.SetXAxis(&display.X2());
  longer.SetVisible(false);
  x.PopulateMaxSample();
  EXPECT_EQ(x.GetSamples(), 300) << "hidden channels and those of other axes do not count";
  // LastSample is the count minus one.
  EXPECT_EQ(x.GetLastSample(), 299);
  longer.SetVisible(true);
  x.PopulateMaxSample();
  EXPECT_EQ(x.GetSamples(), 500);
  display.X2().PopulateMaxSample();
  EXPECT_EQ(display.X2().GetSamples(), 900);
}

// A new link starts at index -1. Setting index 1 resolves to the second channel, and the display
// name follows that channel's name.
TEST(DisplayChannel, LinksBindByIndexAndGoWithTheirChannel) {
  TMarkersTestDisplay display(nullptr);
  TTestChannel& first = display.GetChannels()->Add();
  TTestChannel& second = display.GetChannels()->Add();
  second.SetName("Left");
  TTestChannelLink& link = display.GetChannelLinks()->Add();
  EXPECT_EQ(link.GetChannelIndex(), -1);
  link.SetChannelIndex(1);
  EXPECT_EQ(link.GetChannel(), &second);
  EXPECT_EQ(link.GetDisplayName(), "Left");
  link.SetChannel(&second);
  // Setting the same channel again records nothing. Switching records a detach, then an attach.
  EXPECT_EQ(link.Log, (std::vector<std::string>{"attached"})) << "only a real change";
  link.SetChannel(&first);
  EXPECT_EQ(link.Log, (std::vector<std::string>{"attached", "detached", "attached"}));
  link.SetChannelIndex(9);
  // An index past the last channel resolves to no channel.
  EXPECT_EQ(link.GetChannel(), nullptr);

  // Assign takes the channel of the same index from its own display.
  TMarkersTestDisplay other(nullptr);
  other.GetChannels()->Add();
  TTestChannel& otherSecond = other.GetChannels()->Add();
  TTestChannelLink& source = other.GetChannelLinks()->Add();
  source.SetChannel(&otherSecond);
  // Assign copies the source's index, 1, and resolves it in this display, so the link gets second
  // rather than otherSecond.
  link.Assign(source);
  EXPECT_EQ(link.GetChannel(), &second);

  // Destroying a channel deletes its linked items, the last linked first.
  TTestChannelLink& another = display.GetChannelLinks()->Add();
  another.SetChannel(&second);
  display.GetChannelLinks()->Add().SetChannel(&first);
  ASSERT_EQ(second.GetLinks().size(), 2u);
  // Deleting second also deletes both links to it, leaving only the link to first.
  display.GetChannels()->Delete(1);
  ASSERT_EQ(display.GetChannelLinks()->Count(), 1);
  EXPECT_EQ(display.GetChannelLinks()->GetItem(0).GetChannel(), &first);
  // A link deleted first leaves its channel's list.
  display.GetChannelLinks()->Delete(0);
  EXPECT_TRUE(first.GetLinks().empty());
}

}  // namespace
