// The level colour scale: exact colours of every mapping in both layouts, levels and widths
// outside the scale, the user colour list with its palette and cache, and the redraws.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../display/DisplayTestSupport.h"
#include "../display/TestDataDisplay.h"
#include "ClassRegistry.h"
#include "Form.h"
#include "NXLevelDisplay.h"

using namespace display_test;

namespace {

// The level view over a fixed scale 0 .. 100.
class TScaleView : public TNXWaterfallDisplayLevelView {
 public:
  explicit TScaleView(TNXDataDisplay& display)
      : TNXWaterfallDisplayLevelView(
            display, [] { return 0.0; }, [] { return 100.0; }, [](int, int) { return 0.0; }) {}
};

// A display that counts full redraws.
class TCountingDisplay : public TTestDataDisplay {
 public:
  TCountingDisplay() : TTestDataDisplay(nullptr) {}
  void InvalidateFullRedraw() override {
    ++FullRedraws;
    TTestDataDisplay::InvalidateFullRedraw();
  }
  int FullRedraws = 0;
};

// A display that publishes a colour scale, as the waterfall publishes its level view.
class TScaleHostDisplay : public TTestDataDisplay {
 public:
  explicit TScaleHostDisplay(TLockComponent* owner) : TTestDataDisplay(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TScaleHostDisplay>("TScaleHostDisplay", TTestDataDisplay::StaticClassInfo())
            .Object("Levels", &TScaleHostDisplay::GetLevels)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TScaleView* GetLevels() { return &Levels; }
  TScaleView Levels{*this};
};

struct TScale {
  explicit TScale(std::vector<TColor> colors = {}, bool grey = false) {
    for (TColor color : colors) view.GetColors()->Add().SetColor(color);
    view.SetGrayScale(grey);
  }
  TCountingDisplay display;
  TScaleView view{display};
};

constexpr double m = 1000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class TSetup { Rainbow, Grey, BlackWhite, RedLimeBlue, RedBlue, SingleTeal };

std::unique_ptr<TScale> MakeScale(TSetup setup) {
  switch (setup) {
    case TSetup::Rainbow:
      return std::make_unique<TScale>();
    case TSetup::Grey:
      return std::make_unique<TScale>(std::vector<TColor>{}, true);
    case TSetup::BlackWhite:
      return std::make_unique<TScale>(std::vector<TColor>{clBlack, clWhite});
    case TSetup::RedLimeBlue:
      return std::make_unique<TScale>(std::vector<TColor>{clRed, clLime, clBlue});
    case TSetup::RedBlue:
      return std::make_unique<TScale>(std::vector<TColor>{clRed, clBlue});
    case TSetup::SingleTeal:
      return std::make_unique<TScale>(std::vector<TColor>{TColor(0x80C040)});
  }
  return nullptr;
}

std::string Hex(std::int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "$%06llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

TEST(LevelColorScale, ExactColoursInBothLayouts) {
  struct TCase {
    TSetup Setup;
    double Value, Max;
    TColor Color;        // ValueToColor, $00BBGGRR
    std::int32_t Pixel;  // ValueToColorGBR, $00RRGGBB
  };
  const TCase cases[] = {
      {TSetup::Rainbow, 0, m, 0x000000, 0x000000},
      {TSetup::Rainbow, m, m, 0x8000FF, 0xFF0080},
      {TSetup::Rainbow, m / 2, m, 0x3FFF00, 0x00FF3F},
      {TSetup::Rainbow, 24, 2048, 0x100000, 0x000010},    // 16.5 rounds to 16
      {TSetup::Rainbow, 300, 1408, 0xFF2C00, 0x002CFF},   // index 300: blue to cyan
      {TSetup::Rainbow, 1100, 1408, 0x00B3FF, 0xFFB300},  // index 1100: yellow to red
      {TSetup::Grey, m, m, 0xFFFFFF, 0xFFFFFF},
      {TSetup::Grey, m / 2, m, 0x808080, 0x808080},  // 127.5 rounds to 128
      {TSetup::Grey, 5, 510, 0x020202, 0x020202},    // 2.5 rounds to 2
      {TSetup::BlackWhite, m / 2, m, 0x808080, 0x808080},
      // The level and the fraction are single precision: 229.49999; in double 229.5 -> $E6.
      {TSetup::BlackWhite, 0.9, 1, 0xE5E5E5, 0xE5E5E5},
      {TSetup::RedLimeBlue, 0.25, 1, 0x00807F, 0x7F8000},
      {TSetup::RedLimeBlue, 0, 1, 0x0000FF, 0xFF0000},
      {TSetup::RedLimeBlue, 1, 1, 0xFF0000, 0x0000FF},
      {TSetup::RedLimeBlue, 0.5, 1, 0x00FF00, 0x00FF00},
      {TSetup::RedBlue, 0, m, 0x0000FF, 0xFF0000},
      // One user colour: the bar and the hint scale it, the pixels show the rainbow.
      {TSetup::SingleTeal, m, m, 0x80C040, 0xFF0080},
      {TSetup::SingleTeal, 0, m, 0x000000, 0x000000},
      {TSetup::SingleTeal, m / 4, m, 0x203010, 0x0060FF},
  };
  for (const TCase& c : cases) {
    auto scale = MakeScale(c.Setup);
    SCOPED_TRACE(::testing::Message()
                 << "setup " << int(c.Setup) << " at " << c.Value << " of " << c.Max);
    EXPECT_EQ(Hex(scale->view.ValueToColor(c.Value, c.Max)), Hex(c.Color));
    EXPECT_EQ(Hex(scale->view.ValueToColorGBR(c.Value, c.Max)), Hex(c.Pixel));
  }
}

TEST(LevelColorScale, AZeroWideScaleShowsTheMiddleOfTheRainbowOnlyInItsOwnMapping) {
  TScale scale;
  for (double value : {0.0, 5.0, -3.0, kNaN}) {
    EXPECT_EQ(Hex(scale.view.ValueToColor(value, 0)), "$3FFF00");
    EXPECT_EQ(Hex(scale.view.DefaultValueToColor(value, 0)), "$3FFF00");
    // The pixels and the other mappings cannot divide by it: the bottom colour.
    EXPECT_EQ(Hex(scale.view.ValueToColorGBR(value, 0)), "$000000");
    EXPECT_EQ(Hex(scale.view.GrayColor(value, 0)), "$000000");
  }
}

// Levels outside the scale clamp to its ends, NaN to the bottom; an inverted width maps the
// interval between it and 0; a width that is NaN or infinite gives the bottom colour.
TEST(LevelColorScale, LevelsAndWidthsOutsideTheScaleGiveTheColoursAtItsEnds) {
  for (TSetup setup : {TSetup::Rainbow, TSetup::Grey, TSetup::BlackWhite, TSetup::RedLimeBlue,
                       TSetup::SingleTeal}) {
    auto scale = MakeScale(setup);
    TScaleView& view = scale->view;
    SCOPED_TRACE(int(setup));
    const TColor bottom = view.ValueToColor(0, m), top = view.ValueToColor(m, m);
    const std::int32_t bottomPixel = view.ValueToColorGBR(0, m),
                       topPixel = view.ValueToColorGBR(m, m);
    for (double value : {-1.0, -kInf, kNaN, -1e300}) {
      EXPECT_EQ(view.ValueToColor(value, m), bottom) << value;
      EXPECT_EQ(view.ValueToColorGBR(value, m), bottomPixel) << value;
    }
    for (double value : {2 * m, kInf, 1e300}) {
      EXPECT_EQ(view.ValueToColor(value, m), top) << value;
      EXPECT_EQ(view.ValueToColorGBR(value, m), topPixel) << value;
    }
    for (double max : {kNaN, kInf, -kInf}) {
      EXPECT_EQ(view.ValueToColor(m / 2, max), bottom) << max;
      EXPECT_EQ(view.ValueToColorGBR(m / 2, max), bottomPixel) << max;
    }
    EXPECT_EQ(view.ValueToColor(-m / 2, -m), view.ValueToColor(m / 2, m));
    EXPECT_EQ(view.ValueToColor(-2 * m, -m), top);
    EXPECT_EQ(view.ValueToColor(1, -1), bottom);
    // The user colours work in single precision: a width beyond its range gives the bottom.
    const bool single = setup != TSetup::Rainbow && setup != TSetup::Grey;
    EXPECT_EQ(view.ValueToColor(1e300, 1e300), single ? bottom : top);
  }
}

// A level just below the top whose step rounds up to the last colour's index: the step stays
// at the last interval and the colour is the last one.
TEST(LevelColorScale, TheStepNeverPassesTheLastInterval) {
  TScale scale({clRed, clLime, clBlue, clWhite});
  const double max = 1.000000032;
  ASSERT_NE(float(1.0 / max), 1.0f);
  ASSERT_EQ(float(1.0 / max * 3), 3.0f);
  EXPECT_EQ(Hex(scale.view.ValueToColor(1.0, max)), Hex(clWhite));
  EXPECT_EQ(Hex(scale.view.ValueToColorGBR(1.0, max)), Hex(clWhite));
  EXPECT_EQ(Hex(scale.view.InterpolateColor(1.0f, max)), Hex(clWhite));
}

TEST(LevelColorScale, ThreeOrMoreColoursStandAtEqualDistances) {
  TScale scale({clRed, clLime, clBlue, clWhite, clYellow});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Hex(scale.view.ValueToColor(m * i / 4, m)),
              Hex(scale.view.GetColors()->GetItem(i).GetColor()))
        << i;
}

TEST(LevelColorList, NewColoursTakeTheLeastUsedPaletteColour) {
  TScale scale;
  TNXLevelDisplayColors& colors = *scale.view.GetColors();
  for (int i = 0; i < 15; ++i) colors.Add();
  const std::vector<TColor> expected = {clBlack,  clBlue,           clLime,  clYellow, clRed,
                                        clAqua,   TColor(0xF0FBFF), clOlive, clWhite,  clSilver,
                                        clPurple, clFuchsia,        clTeal,  clNavy,   clBlack};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Hex(colors.GetItem(i).GetColor()), Hex(expected[i])) << i;

  // The palette walk: strictly fewer wins, so the first of equals; an empty palette gives red.
  EXPECT_EQ(colors.GetCountOfColor(&colors.GetItem(0), clBlack), 1);
  EXPECT_EQ(colors.GetCountOfColor(nullptr, clBlack), 2);
  EXPECT_EQ(Hex(colors.GetLeastUsedColor(nullptr, {})), Hex(clRed));
  EXPECT_EQ(Hex(colors.GetLeastUsedColor(nullptr, {clBlack, clGreen, clMaroon})), Hex(clGreen));
}

TEST(LevelColorList, EveryChangeOfTheListReachesTheMappingAtOnce) {
  TScale scale;
  TNXLevelDisplayColors& colors = *scale.view.GetColors();
  colors.Add();  // black
  colors.Add();  // blue
  EXPECT_EQ(Hex(scale.view.ValueToColor(m, m)), Hex(clBlue));
  colors.Add();  // lime
  EXPECT_EQ(Hex(scale.view.ValueToColor(m, m)), Hex(clLime));
  EXPECT_EQ(Hex(scale.view.ValueToColorGBR(m, m)), Hex(0x00FF00));
  colors.Delete(2);
  EXPECT_EQ(Hex(scale.view.ValueToColor(m, m)), Hex(clBlue));
  colors.GetItem(1).SetColor(clRed);
  EXPECT_EQ(Hex(scale.view.ValueToColor(m, m)), Hex(clRed));
  EXPECT_EQ(Hex(scale.view.ValueToColorGBR(m, m)), Hex(0xFF0000));
  colors.Move(1, 0);
  EXPECT_EQ(Hex(scale.view.ValueToColor(0, m)), Hex(clRed));
  // Down to one colour: the pixels fall back to the rainbow.
  colors.Delete(0);
  EXPECT_EQ(Hex(scale.view.ValueToColorGBR(m, m)), "$FF0080");
  colors.Clear();
  EXPECT_EQ(Hex(scale.view.ValueToColor(m, m)), "$8000FF");

  // A system colour is held resolved to plain RGB.
  const TColor window = GetSysColor(COLOR_WINDOW);
  colors.Add().SetColor(clWindow);
  colors.Add().SetColor(clBlack);
  EXPECT_EQ(Hex(scale.view.ValueToColor(0, m)), Hex(window));
}

TEST(LevelColorList, AssigningCopiesTheItemsAndRebuilds) {
  TScale source({clRed, clWhite});
  TScale target({clBlack});
  target.view.SetColors(*source.view.GetColors());
  ASSERT_EQ(target.view.GetColors()->Count(), 2);
  EXPECT_EQ(Hex(target.view.ValueToColor(m, m)), Hex(clWhite));
  EXPECT_EQ(Hex(target.view.ValueToColorGBR(0, m)), Hex(0xFF0000));
}

TEST(LevelColorScale, GreyAndColourChangesRedrawTheWholeDisplay) {
  TScale scale;
  const int before = scale.display.FullRedraws;
  scale.view.SetGrayScale(true);
  EXPECT_EQ(scale.display.FullRedraws, before + 1);
  scale.view.SetGrayScale(true);
  EXPECT_EQ(scale.display.FullRedraws, before + 1);
  EXPECT_EQ(Hex(scale.view.ValueToColorGBR(m / 2, m)), "$808080");
  scale.view.SetGrayScale(false);
  EXPECT_EQ(Hex(scale.view.ValueToColorGBR(m / 2, m)), "$00FF3F");

  TNXLevelDisplayColor& item = scale.view.GetColors()->Add();
  int redraws = scale.display.FullRedraws;
  item.SetColor(clRed);
  EXPECT_GT(scale.display.FullRedraws, redraws);
  redraws = scale.display.FullRedraws;
  item.SetColor(clRed);
  EXPECT_EQ(scale.display.FullRedraws, redraws);
}

TEST(LevelColorForms, TheScaleReadsBackAsWrittenAndRebuildsItsCache) {
  RegisterClass(TScaleHostDisplay::StaticClassInfo());
  TScaleHostDisplay display(nullptr);
  EXPECT_EQ(WriteForm(display).find("Levels"), std::string::npos);

  TNXLevelDisplayColors& colors = *display.Levels.GetColors();
  colors.Add();                     // black: stored although it is the type's zero
  colors.Add().SetColor(clRed);     // a plain colour
  colors.Add().SetColor(clWindow);  // a system colour, stored as such
  display.Levels.SetGrayScale(true);
  display.Levels.SetBarWidth(20);
  const std::string text = WriteForm(display);
  EXPECT_NE(text.find("Color = "), std::string::npos);

  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = dynamic_cast<TScaleHostDisplay&>(*root);
  ASSERT_EQ(copy.Levels.GetColors()->Count(), 3);
  EXPECT_EQ(copy.Levels.GetColors()->GetItem(0).GetColor(), clBlack);
  EXPECT_EQ(copy.Levels.GetColors()->GetItem(2).GetColor(), clWindow);
  EXPECT_TRUE(copy.Levels.GetGrayScale());
  EXPECT_EQ(copy.Levels.GetBarWidth(), 20);
  EXPECT_EQ(copy.Levels.GetAlign(), TNXViewAlign::vaRight);
  EXPECT_EQ(WriteForm(copy), text);
  copy.Levels.SetGrayScale(false);
  EXPECT_EQ(Hex(copy.Levels.ValueToColorGBR(m / 2, m)), Hex(0xFF0000));  // red in pixel order
  EXPECT_EQ(Hex(copy.Levels.ValueToColor(m, m)), Hex(GetSysColor(COLOR_WINDOW)));
}

// The scale belongs to the GUI thread: a debug build stops a call made on another thread.
TEST(LevelColorScaleDeathTest, TheCacheIsBuiltOnlyOnTheGuiThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TScale scale({clRed, clBlue});
  EXPECT_DEBUG_DEATH(std::thread([&] { scale.view.BuildColorCache(); }).join(), "GUI thread");
}
