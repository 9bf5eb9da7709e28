// The toolbar glyph strip and its recoloured glyph lists.
#include <QDir>
#include <QPainter>

#include <map>

#include "DisplayTestSupport.h"
#include "NXDisplayToolBar.h"

using namespace display_test;

namespace {

constexpr QRgb kRed = 0xFFFF0000u, kGrey = 0xFF808080u, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu,
               kSilver = 0xFFC0C0C0u, kBlue = 0xFF0000FFu;

// The pixels of glyph `index` of the strip, counted by colour.
std::map<QRgb, int> GlyphColours(int index) {
  std::map<QRgb, int> counts;
  const QImage& strip = NXScopeButtonsStrip();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ++counts[strip.pixel(index * 16 + x, y)];
  return counts;
}

}  // namespace

TEST(ToolBarGlyphs, StripKeepsTheColourRolesInEveryGlyph) {
  const QImage& strip = NXScopeButtonsStrip();
  ASSERT_EQ(strip.size(), QSize(304, 16));
  for (int g = 0; g < kNXToolBarGlyphCount; ++g) {
    SCOPED_TRACE(g);
    const int left = g * 16;
    for (int i = 1; i < 15; ++i) {
      EXPECT_EQ(strip.pixel(left + i, 0), kGrey);
      EXPECT_EQ(strip.pixel(left + i, 15), kGrey);
      EXPECT_EQ(strip.pixel(left, i), kGrey);
      EXPECT_EQ(strip.pixel(left + 15, i), kGrey);
    }
    for (const int x : {0, 15})
      for (const int y : {0, 15}) EXPECT_EQ(strip.pixel(left + x, y), kRed);
    const auto counts = GlyphColours(g);
    for (const auto& [colour, count] : counts)
      EXPECT_TRUE(colour == kRed || colour == kGrey || colour == kBlack || colour == kWhite ||
                  colour == kSilver || colour == kBlue)
          << std::hex << colour;
    EXPECT_EQ(counts.count(kRed) ? counts.at(kRed) : 0, 4);
    EXPECT_GT(counts.count(kWhite) ? counts.at(kWhite) : 0, 0);
    EXPECT_GT(counts.count(kBlack) ? counts.at(kBlack) : 0, 0);
    EXPECT_EQ(counts.count(kBlue) > 0, g == 16 || g == 17);
  }
}

namespace {

struct ToolBarRecolour : ::testing::Test {
  void SetUp() override { Images.ReassignColors(); }
  QRgb Pixel(TRBImageList& list, int glyph, int x, int y) { return list.Image(glyph).pixel(x, y); }
  TNXDisplayButtonImages Images;
};

}  // namespace

TEST_F(ToolBarRecolour, DefaultUpColoursGiveYellowBarsOnBlackInAGreenFrame) {
  TRBImageList& up = Images.GetButtonsUp();
  ASSERT_EQ(up.GetCount(), kNXToolBarGlyphCount);
  Images.AssignColors(clBlack, up, clYellow, clGreen, clBlack, true);
  EXPECT_EQ(Pixel(up, 3, 5, 5), 0xFFFFFF00u);  // a bar (white in the strip)
  EXPECT_EQ(Pixel(up, 3, 8, 5), kBlack);       // the face between the bars
  EXPECT_EQ(Pixel(up, 3, 1, 1), kBlack);
  EXPECT_EQ(Pixel(up, 3, 7, 0), 0xFF008000u);  // the frame
  EXPECT_EQ(Pixel(up, 3, 0, 7), 0xFF008000u);
  for (const int x : {0, 15})
    for (const int y : {0, 15}) EXPECT_EQ(qAlpha(Pixel(up, 3, x, y)), 0) << x << "," << y;
  EXPECT_EQ(Pixel(up, 3, 4, 5), 0xFF7F7F00u);  // shading: yellow and black averaged
}

TEST_F(ToolBarRecolour, ShadeIsTheChannelAverageRoundedDown) {
  TRBImageList& list = Images.GetButtonsDown();
  Images.AssignColors(clBlack, list, clYellow, clYellow, clOlive, true);
  // Yellow ($FFFF00) on olive ($808000): $BFBF00, the colour value $00BFBF.
  EXPECT_EQ(QColorToColor(QColor(Pixel(list, 3, 4, 5))), TColor(0x00BFBF));
}

TEST_F(ToolBarRecolour, SecondaryMarksFollowTheArea) {
  TRBImageList& with = Images.GetButtonsUp();
  TRBImageList& without = Images.GetButtonsDisabled();
  Images.AssignColors(clBlack, with, clYellow, clGreen, clBlack, true);
  Images.AssignColors(clBlack, without, clGreen, clGreen, clBlack, false);
  const QImage& strip = NXScopeButtonsStrip();
  int bluePixels = 0;
  for (const int g : {16, 17})
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        if (strip.pixel(g * 16 + x, y) != kBlue) continue;
        ++bluePixels;
        EXPECT_EQ(Pixel(with, g, x, y), 0xFF008000u);
        EXPECT_EQ(qAlpha(Pixel(without, g, x, y)), 0);
      }
  EXPECT_GT(bluePixels, 0);
}

// Whatever the colours, the role pixels stay opaque: a glyph of $FFFFFE (or white, or a border
// of white) must not vanish into a transparent key.
TEST_F(ToolBarRecolour, NoRoleColourBecomesTransparent) {
  struct TCase {
    TColor Glyph, Border, Button;
  };
  const TCase cases[] = {{TColor(0xFEFFFF), clGreen, clBlack},
                         {clWhite, TColor(0xFEFFFF), clBlack},
                         {TColor(0xFEFFFF), clWhite, clBlack},
                         {clWhite, clWhite, clWhite}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Glyph);
    TNXDisplayButtonImages images;
    images.ReassignColors();
    TRBImageList& list = images.GetButtonsUp();
    images.AssignColors(clBlack, list, c.Glyph, c.Border, c.Button, true);
    const QImage& strip = NXScopeButtonsStrip();
    for (int g = 0; g < kNXToolBarGlyphCount; ++g)
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const bool clear = strip.pixel(g * 16 + x, y) == kRed;
          ASSERT_EQ(qAlpha(list.Image(g).pixel(x, y)) == 0, clear) << g << ": " << x << "," << y;
        }
    EXPECT_EQ(list.Image(3).pixel(5, 5), ColorToPixel(c.Glyph));
  }
}

// A contact sheet of the four lists in the bar's default colours, for a look by eye.
TEST_F(ToolBarRecolour, ContactSheetOfTheFourLooks) {
  Images.AssignColors(clBlack, Images.GetButtonsMouse(), clYellow, clLime, clGreen, true);
  Images.AssignColors(clBlack, Images.GetButtonsDown(), clYellow, clYellow, clOlive, true);
  Images.AssignColors(clBlack, Images.GetButtonsUp(), clYellow, clGreen, clBlack, true);
  Images.AssignColors(clBlack, Images.GetButtonsDisabled(), clGreen, clGreen, clBlack, false);
  constexpr int scale = 3;
  QImage sheet(kNXToolBarGlyphCount * 17 * scale, 4 * 17 * scale, QImage::Format_ARGB32);
  sheet.fill(QColor(40, 40, 60));
  {
    QPainter painter(&sheet);
    int row = 0;
    for (TRBImageList* list : {&Images.GetButtonsUp(), &Images.GetButtonsMouse(),
                               &Images.GetButtonsDown(), &Images.GetButtonsDisabled()}) {
      for (int g = 0; g < kNXToolBarGlyphCount; ++g)
        painter.drawImage(QRect(g * 17 * scale, row * 17 * scale, 16 * scale, 16 * scale),
                          list->Image(g));
      ++row;
    }
  }
  const QString path = QDir::current().absoluteFilePath("toolbar-glyphs.png");
  ASSERT_TRUE(sheet.save(path));
  EXPECT_EQ(sheet.pixel(3 * 17 * scale + 5 * scale, 5 * scale), 0xFFFFFF00u);
}
