// The toolbar glyph strip and its recoloured glyph lists.
#include <QDir>
#include <QPainter>

#include <map>

#include "CanvasIntf.h"
#include "DisplayTestSupport.h"
#include "Locks.h"
#include "NXDisplayToolBar.h"
#include "RBControl.h"
#include "VCLGraphics.h"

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

// ---------------------------------------------------------------------------------------------
// Buttons

namespace {

// A button drawn at (2, 2) in 16 x 16 on a grey image, with the bar's default looks: the
// glyph lists differ in their frame colours, which tell the chosen look apart.
struct ToolBarButton : ::testing::Test {
  ToolBarButton() {
    Images.ReassignColors();
    Images.AssignColors(clBlack, Images.GetButtonsMouse(), clYellow, clLime, clGreen, true);
    Images.AssignColors(clBlack, Images.GetButtonsDown(), clYellow, clYellow, clOlive, true);
    Images.AssignColors(clBlack, Images.GetButtonsUp(), clYellow, clGreen, clBlack, true);
    Images.AssignColors(clBlack, Images.GetButtonsDisabled(), clMaroon, clMaroon, clBlack, false);
  }
  // Draws and answers the frame colour at (3, 2) and whether the button was highlighted.
  std::pair<QRgb, bool> Draw(TNXBasicDisplayToolBarButton& button, TPoint mouse,
                             bool* shown = nullptr) {
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::gray);
    TCanvas canvas;
    canvas.SetHandle(&image);
    TRBCanvasImpl surface(canvas);
    bool highlighted = false;
    const bool drawn = button.DrawButton(surface, mouse, Images, 2, 2, {16, 16}, highlighted);
    if (shown) *shown = drawn;
    canvas.EndPainting();
    return {image.pixel(9, 2), highlighted};
  }
  TNXDisplayButtonImages Images;
  int Changes = 0;
  int Actions = 0;
  TNXDisplayToolBarButton Button{CreateChangeNotifyLock(), [this] { ++Changes; }, 3,
                                 [this] { ++Actions; }};
};

constexpr QRgb kUp = 0xFF008000u, kMouse = 0xFF00FF00u, kDown = 0xFFFFFF00u,
               kDisabled = 0xFF800000u, kGray = 0xFFA0A0A4u;

}  // namespace

TEST_F(ToolBarButton, DrawingChoosesTheLookByStateAndMouse) {
  struct TCase {
    const char* Name;
    bool Visible, CodeVisible, Enabled, CodeEnabled, Clicked;
    TPoint Mouse;
    bool Shown;
    QRgb Frame;
    bool Highlighted;
  };
  const TCase cases[] = {
      {"up", true, true, true, true, false, {50, 50}, true, kUp, false},
      {"hovered", true, true, true, true, false, {5, 5}, true, kMouse, true},
      {"left and top edges are inside", true, true, true, true, false, {2, 2}, true, kMouse, true},
      {"right edge is outside", true, true, true, true, false, {18, 5}, true, kUp, false},
      {"bottom edge is outside", true, true, true, true, false, {5, 18}, true, kUp, false},
      {"pressed under the mouse", true, true, true, true, true, {5, 5}, true, kDown, true},
      {"pressed, mouse away", true, true, true, true, true, {50, 5}, true, kUp, false},
      {"disabled", true, true, false, true, false, {5, 5}, true, kDisabled, false},
      {"code-disabled and pressed", true, true, true, false, true, {5, 5}, true, kDisabled, false},
      {"hidden", false, true, true, true, false, {5, 5}, false, kGray, false},
      {"code-hidden", true, false, true, true, false, {5, 5}, false, kGray, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Button.SetVisible(c.Visible);
    Button.SetCodeVisible(c.CodeVisible);
    Button.SetEnabled(c.Enabled);
    Button.SetCodeEnabled(c.CodeEnabled);
    Button.SetClicked(c.Clicked);
    bool shown = false;
    const auto [frame, highlighted] = Draw(Button, c.Mouse, &shown);
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(frame, c.Frame) << std::hex << frame;
    EXPECT_EQ(highlighted, c.Highlighted);
  }
}

TEST_F(ToolBarButton, UserImageReplacesOnlyItsOwnLook) {
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  Button.GetImage()->GetHighlighted()->SetGPImage(std::make_shared<const QImage>(red));
  EXPECT_GE(Changes, 1) << "loading a picture notifies the button's owner";
  EXPECT_EQ(Draw(Button, {5, 5}).first, 0xFFFF0000u) << "scaled over the whole button";
  EXPECT_EQ(Draw(Button, {50, 50}).first, kUp);
  Button.SetClicked(true);
  EXPECT_EQ(Draw(Button, {5, 5}).first, kDown);
}

TEST_F(ToolBarButton, ClickRunsHandlerThenBuiltInActionUnlessHandled) {
  std::vector<std::string> calls;
  Button.SetOnClick([&](TPersistent* sender, bool& handled) {
    EXPECT_EQ(sender, &Button);
    EXPECT_FALSE(handled);
    calls.push_back("click");
  });
  Button.PerformClick();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(Actions, 1);
  EXPECT_TRUE(Button.GetClicked());

  Button.SetOnClick([](TPersistent*, bool& handled) { handled = true; });
  Button.PerformClick();
  EXPECT_EQ(Actions, 1) << "a handler that sets Handled replaces the action";
  EXPECT_TRUE(Button.GetClicked()) << "still drawn pressed until the release";

  Button.DoMouseUp(TMouseButton::mbRight, {}, 0, 0);
  EXPECT_TRUE(Button.GetClicked()) << "only the left button releases";
  Button.DoMouseUp(TMouseButton::mbLeft, {}, 0, 0);
  EXPECT_FALSE(Button.GetClicked());

  Button.SetOnClick({});
  Button.SetCodeEnabled(false);
  Button.PerformClick();
  EXPECT_EQ(Actions, 1) << "an inactive button ignores clicks";
  EXPECT_FALSE(Button.GetClicked());
}

TEST_F(ToolBarButton, MouseEventsReachTheirHandlers) {
  std::vector<std::string> calls;
  Button.SetOnMouseEnter([&](TPersistent*) { calls.push_back("enter"); });
  Button.SetOnMouseLeave([&](TPersistent*) { calls.push_back("leave"); });
  Button.SetOnMouseDown([&](TPersistent*, TMouseButton b, TShiftState, int x, int y) {
    calls.push_back("down " + std::to_string(int(b)) + " " + std::to_string(x) + "," +
                    std::to_string(y));
  });
  Button.SetOnMouseUp([&](TPersistent*, TMouseButton, TShiftState, int, int) {
    calls.push_back(Button.GetClicked() ? "up pressed" : "up released");
  });
  Button.SetClicked(true);
  Button.DoMouseEnter();
  Button.DoMouseDown(TMouseButton::mbRight, {}, 3, 4);
  Button.DoMouseUp(TMouseButton::mbLeft, {}, 3, 4);
  Button.DoMouseLeave();
  EXPECT_EQ(calls, (std::vector<std::string>{"enter", "down 1 3,4", "up released", "leave"}));
  EXPECT_EQ(Actions, 0);
}

TEST(ToolBarButtonSize, ClampsEachSide) {
  TNXToolBarButtonSize size;
  const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {4, 4}, {1000, 1000}, {5000, 1000}};
  for (const auto& [given, stored] : cases) {
    size.SetWidth(given);
    size.SetHeight(given);
    EXPECT_EQ(size.GetWidth(), stored) << given;
    EXPECT_EQ(size.GetHeight(), stored) << given;
  }
}
