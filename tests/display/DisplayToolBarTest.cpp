// The toolbar glyph strip and its recoloured glyph lists.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

#include "CanvasIntf.h"
#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "Locks.h"
#include "NXDisplayDialogs.h"
#include "NXDisplayToolBar.h"
#include "RBControl.h"
#include "TestArtifacts.h"
#include "TestAxisDisplay.h"
#include "TestDataDisplay.h"
#include "VCLGraphics.h"

using namespace display_test;

namespace {

// Opaque ARGB values (alpha FF) of the only colours allowed in the glyph strip.
constexpr QRgb kRed = 0xFFFF0000u, kGrey = 0xFF808080u, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu,
               kSilver = 0xFFC0C0C0u, kBlue = 0xFF0000FFu;

// The pixels of glyph `index` of the strip, counted by colour.
std::map<QRgb, int> GlyphColours(int index) {
  // Glyph i takes the 16 x 16 cell that starts at x = i * 16; glyph 3, for example, covers x
  // 48..63.
  std::map<QRgb, int> counts;
  const QImage& strip = NXScopeButtonsStrip();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ++counts[strip.pixel(index * 16 + x, y)];
  return counts;
}

}  // namespace

// The strip is 304 x 16, that is 19 cells of 16 pixels in one row.
TEST(ToolBarGlyphs, StripKeepsTheColourRolesInEveryGlyph) {
  const QImage& strip = NXScopeButtonsStrip();
  ASSERT_EQ(strip.size(), QSize(304, 16));
  for (int g = 0; g < kNXToolBarGlyphCount; ++g) {
    SCOPED_TRACE(g);
    const int left = g * 16;
    // For i 1..14 the four sides of each cell are grey, which is the frame. The corners are
    // checked as red below; the recolour tests expect red to become transparent.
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
    // Exactly 4 red pixels means red appears only at the corners.
    EXPECT_EQ(counts.count(kRed) ? counts.at(kRed) : 0, 4);
    EXPECT_GT(counts.count(kWhite) ? counts.at(kWhite) : 0, 0);
    EXPECT_GT(counts.count(kBlack) ? counts.at(kBlack) : 0, 0);
    // Blue marks appear only in glyphs 16 and 17, the images that the axis toolbars choose for
    // their one-direction buttons.
    EXPECT_EQ(counts.count(kBlue) > 0, g == 16 || g == 17);
  }
}

namespace {

struct ToolBarRecolour : ::testing::Test {
  // ReassignColors builds the glyph lists before each test.
  void SetUp() override { Images.ReassignColors(); }
  // Coordinates are local to the 16 x 16 glyph image, not to the strip.
  QRgb Pixel(TRBImageList& list, int glyph, int x, int y) { return list.Image(glyph).pixel(x, y); }
  TNXDisplayButtonImages Images;
};

}  // namespace

TEST_F(ToolBarRecolour, DefaultUpColoursGiveYellowBarsOnBlackInAGreenFrame) {
  TRBImageList& up = Images.GetButtonsUp();
  ASSERT_EQ(up.GetCount(), kNXToolBarGlyphCount);
  // As the checks below read them, the third to fifth arguments are the colours for the strip's
  // white, grey and black parts: glyph, frame and face. The last argument decides what happens to
  // the blue marks.
  Images.AssignColors(clBlack, up, clYellow, clGreen, clBlack, true);
  EXPECT_EQ(Pixel(up, 3, 5, 5), 0xFFFFFF00u);  // a bar (white in the strip)
  EXPECT_EQ(Pixel(up, 3, 8, 5), kBlack);       // the face between the bars
  EXPECT_EQ(Pixel(up, 3, 1, 1), kBlack);
  EXPECT_EQ(Pixel(up, 3, 7, 0), 0xFF008000u);  // the frame
  EXPECT_EQ(Pixel(up, 3, 0, 7), 0xFF008000u);
  for (const int x : {0, 15})
    for (const int y : {0, 15}) EXPECT_EQ(qAlpha(Pixel(up, 3, x, y)), 0) << x << "," << y;
  // A shading pixel becomes the channel average of glyph and face: (FF + 00) / 2 = 7F for red and
  // green, 0 for blue.
  EXPECT_EQ(Pixel(up, 3, 4, 5), 0xFF7F7F00u);  // shading: yellow and black averaged
}

TEST_F(ToolBarRecolour, ShadeIsTheChannelAverageRoundedDown) {
  TRBImageList& list = Images.GetButtonsDown();
  Images.AssignColors(clBlack, list, clYellow, clYellow, clOlive, true);
  // Yellow ($FFFF00) on olive ($808000): $BFBF00, the colour value $00BFBF.
  EXPECT_EQ(QColorToColor(QColor(Pixel(list, 3, 4, 5))), TColor(0x00BFBF));
}

TEST_F(ToolBarRecolour, SecondaryMarksFollowTheArea) {
  // The same colours go to both lists except the last flag, so any difference in the blue pixels
  // comes from that flag.
  TRBImageList& with = Images.GetButtonsUp();
  TRBImageList& without = Images.GetButtonsDisabled();
  Images.AssignColors(clBlack, with, clYellow, clGreen, clBlack, true);
  Images.AssignColors(clBlack, without, clGreen, clGreen, clBlack, false);
  const QImage& strip = NXScopeButtonsStrip();
  int bluePixels = 0;
  // Only glyphs 16 and 17 carry blue, so only they are scanned.
  for (const int g : {16, 17})
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        if (strip.pixel(g * 16 + x, y) != kBlue) continue;
        ++bluePixels;
        EXPECT_EQ(Pixel(with, g, x, y), 0xFF008000u);
        EXPECT_EQ(qAlpha(Pixel(without, g, x, y)), 0);
      }
  // Makes sure the loop checked something, rather than passing on an empty set.
  EXPECT_GT(bluePixels, 0);
}

// Whatever the colours, the role pixels stay opaque: a glyph of $FFFFFE (or white, or a border
// of white) must not vanish into a transparent key.
TEST_F(ToolBarRecolour, NoRoleColourBecomesTransparent) {
  // Colours close to white, or white itself, in every role, including all three white at once.
  struct TCase {
    TColor Glyph, Border, Button;
  };
  const TCase cases[] = {{TColor(0xFEFFFF), clGreen, clBlack},
                         {clWhite, TColor(0xFEFFFF), clBlack},
                         {TColor(0xFEFFFF), clWhite, clBlack},
                         {clWhite, clWhite, clWhite}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Glyph);
    // Each case uses fresh lists, so colours from an earlier case cannot remain.
    TNXDisplayButtonImages images;
    images.ReassignColors();
    TRBImageList& list = images.GetButtonsUp();
    images.AssignColors(clBlack, list, c.Glyph, c.Border, c.Button, true);
    const QImage& strip = NXScopeButtonsStrip();
    for (int g = 0; g < kNXToolBarGlyphCount; ++g)
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const bool clear = strip.pixel(g * 16 + x, y) == kRed;
          // Transparency must match the strip's red key exactly. ASSERT stops at the first
          // mismatch instead of reporting thousands over 19 x 256 pixels.
          ASSERT_EQ(qAlpha(list.Image(g).pixel(x, y)) == 0, clear) << g << ": " << x << "," << y;
        }
    // (5, 5) of glyph 3 is white in the strip, so it must take the glyph colour exactly.
    EXPECT_EQ(list.Image(3).pixel(5, 5), ColorToPixel(c.Glyph));
  }
}

// A contact sheet of the four lists in the bar's default colours, for a look by eye.
TEST_F(ToolBarRecolour, ContactSheetOfTheFourLooks) {
  // These are the bar's default colours for the four looks, the same ones the ToolBarButton
  // fixture uses.
  Images.AssignColors(clBlack, Images.GetButtonsMouse(), clYellow, clLime, clGreen, true);
  Images.AssignColors(clBlack, Images.GetButtonsDown(), clYellow, clYellow, clOlive, true);
  Images.AssignColors(clBlack, Images.GetButtonsUp(), clYellow, clGreen, clBlack, true);
  Images.AssignColors(clBlack, Images.GetButtonsDisabled(), clGreen, clGreen, clBlack, false);
  constexpr int scale = 3;
  // Cells are 17 pixels apart (16 plus a gap of 1), times the scale of 3; there is one row for
  // each of the four lists.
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
  const QString path = TestArtifactPath("toolbar-glyphs.png");
  ASSERT_TRUE(sheet.save(path));
  // Glyph 3 of the first row, pixel (5, 5) scaled: x = 3 * 51 + 15 = 168, y = 15, which should be
  // yellow.
  EXPECT_EQ(sheet.pixel(3 * 17 * scale + 5 * scale, 5 * scale), 0xFFFFFF00u);
}

// ---------------------------------------------------------------------------------------------
// Buttons

namespace {

// A button drawn at (2, 2) in 16 x 16 on a grey image, with the bar's default looks: the
// glyph lists differ in their frame colours, which tell the chosen look apart.
struct ToolBarButton : ::testing::Test {
  // The disabled look uses maroon, so its frame differs from the up look's green.
  ToolBarButton() {
    Images.ReassignColors();
    Images.AssignColors(clBlack, Images.GetButtonsMouse(), clYellow, clLime, clGreen, true);
    Images.AssignColors(clBlack, Images.GetButtonsDown(), clYellow, clYellow, clOlive, true);
    Images.AssignColors(clBlack, Images.GetButtonsUp(), clYellow, clGreen, clBlack, true);
    Images.AssignColors(clBlack, Images.GetButtonsDisabled(), clMaroon, clMaroon, clBlack, false);
  }
  // Draws at (2, 2) and answers the frame colour at (9, 2) and whether the button was
  // highlighted; `picture` receives the whole image.
  std::pair<QRgb, bool> Draw(TNXBasicDisplayToolBarButton& button, TPoint mouse,
                             bool* shown = nullptr, TSize size = {16, 16},
                             QImage* picture = nullptr) {
    // The button covers x and y 2..17 on a grey 40 x 40 image; (9, 2) is the middle of its top
    // frame row.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::gray);
    TCanvas canvas;
    canvas.SetHandle(&image);
    TRBCanvasImpl surface(canvas);
    bool highlighted = false;
    // The return value tells whether anything was drawn; highlighted is set by the call.
    const bool drawn = button.DrawButton(surface, mouse, Images, 2, 2, size, highlighted);
    if (shown) *shown = drawn;
    // Painting is ended before the image is copied out.
    canvas.EndPainting();
    if (picture) *picture = image;
    return {image.pixel(9, 2), highlighted};
  }
  TNXDisplayButtonImages Images;
  int Changes = 0;
  int Actions = 0;
  // The button counts owner notifications in Changes and runs of its built-in action in Actions.
  TNXDisplayToolBarButton Button{CreateChangeNotifyLock(), [this] { ++Changes; }, 3,
                                 [this] { ++Actions; }};
};

// Top-row frame colours for each look (green, lime, yellow, maroon), plus the untouched background
// that Qt::gray gives.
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
  // The button covers 2..17, so (2, 2) is inside and 18 is outside on the right and the bottom.
  // Pressed with the mouse away draws the up look. Disabled in either way wins over pressed.
  // Hidden in either way draws nothing, which leaves the frame pixel grey.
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
  // One button serves all cases, so every setter is called in each case to leave nothing from the
  // one before.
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

// A button of another size scales its glyph over the whole button: at 32 x 32 the frame lines
// the outer pixels of every side and the face lies inside it; nothing is drawn past the button.
TEST_F(ToolBarButton, AGlyphScalesToTheButtonSize) {
  // A 32 x 32 button at (2, 2) covers 2..33, so the frame is at 2 and 33 and the pixels at 1 and
  // 34 stay grey.
  QImage image;
  Draw(Button, {50, 50}, nullptr, {32, 32}, &image);
  for (const int at : {2, 33}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(image.pixel(17, at), kUp) << "top and bottom frame rows";
    EXPECT_EQ(image.pixel(at, 17), kUp) << "left and right frame columns";
  }
  // (5, 6) and (30, 6) lie inside the frame, on the face.
  for (const int at : {5, 30}) EXPECT_NE(image.pixel(at, 6), kUp) << at << ": the face";
  for (const int at : {1, 34}) {
    EXPECT_EQ(image.pixel(17, at), kGray) << at;
    EXPECT_EQ(image.pixel(at, 17), kGray) << at;
  }
}

TEST_F(ToolBarButton, UserImageReplacesOnlyItsOwnLook) {
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  Button.GetImage()->GetHighlighted()->SetGPImage(std::make_shared<const QImage>(red));
  EXPECT_GE(Changes, 1) << "loading a picture notifies the button's owner";
  // The 4 x 4 red picture is used only for the highlighted look, stretched so it covers the frame
  // pixel as well.
  EXPECT_EQ(Draw(Button, {5, 5}).first, 0xFFFF0000u) << "scaled over the whole button";
  // Away from the mouse the button uses the up glyph list, and pressed it uses the down list; the
  // picture does not affect either.
  EXPECT_EQ(Draw(Button, {50, 50}).first, kUp);
  Button.SetClicked(true);
  EXPECT_EQ(Draw(Button, {5, 5}).first, kDown);
}

TEST_F(ToolBarButton, ClickRunsHandlerThenBuiltInActionUnlessHandled) {
  std::vector<std::string> calls;
  // The handler receives the button as sender, with handled starting at false.
  Button.SetOnClick([&](TPersistent* sender, bool& handled) {
    EXPECT_EQ(sender, &Button);
    EXPECT_FALSE(handled);
    calls.push_back("click");
  });
  // A handler that leaves handled false lets the built-in action run once, and the button stays
  // pressed.
  Button.PerformClick();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(Actions, 1);
  EXPECT_TRUE(Button.GetClicked());

  Button.SetOnClick([](TPersistent*, bool& handled) { handled = true; });
  Button.PerformClick();
  EXPECT_EQ(Actions, 1) << "a handler that sets Handled replaces the action";
  EXPECT_TRUE(Button.GetClicked()) << "still drawn pressed until the release";

  // A release of the right button does not clear the pressed state.
  Button.DoMouseUp(TMouseButton::mbRight, {}, 0, 0);
  EXPECT_TRUE(Button.GetClicked()) << "only the left button releases";
  Button.DoMouseUp(TMouseButton::mbLeft, {}, 0, 0);
  EXPECT_FALSE(Button.GetClicked());

  // With no handler and code-disabled, the click neither runs the action nor marks the button
  // pressed.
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
  // The button is marked pressed first. The "up released" entry shows the state is cleared before
  // OnMouseUp runs, and the entry "down 1" is the int value of mbRight. Actions stays 0 because
  // mouse events alone run no action.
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
  // Each side is held to 1..1000.
  const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {4, 4}, {1000, 1000}, {5000, 1000}};
  for (const auto& [given, stored] : cases) {
    size.SetWidth(given);
    size.SetHeight(given);
    EXPECT_EQ(size.GetWidth(), stored) << given;
    EXPECT_EQ(size.GetHeight(), stored) << given;
  }
}

// ---------------------------------------------------------------------------------------------
// The display's main toolbar

namespace {

// A shown 450 x 280 test display whose main toolbar is drawn and takes the mouse.
struct ToolBarDisplay : ::testing::Test {
  // The display sits in a host widget. The cursor source reports the fixture's Mouse, so hover
  // follows the events the test sends. Showing the host and processing events lays out the widgets
  // before any test runs.
  ToolBarDisplay() {
    host.resize(500, 330);
    display.SetParent(&host);
    display.resize(450, 280);
    display.ToolBar = display.GetMainToolBar();
    display.SetCursorSource([this] { return std::optional(display.mapToGlobal(Mouse)); });
    host.show();
    QCoreApplication::processEvents();
  }
  TNXDisplayToolBar& Bar() { return *display.GetMainToolBar(); }
  TNXDisplayToolBarButtons& Buttons() { return *Bar().GetButtons(); }
  // The rectangles of the shown buttons, in list order.
  std::vector<std::pair<TNXBasicDisplayToolBarButton*, TRect>> Shown() {
    std::vector<std::pair<TNXBasicDisplayToolBarButton*, TRect>> shown;
    const TRect bar = Bar().GetDrawRect();
    const int shownCount = Bar().GetVisibleButtonCount();
    const int perRow = (shownCount + Bar().GetCountRows() - 1) / Bar().GetCountRows();
    int k = 0;
    for (TNXBasicDisplayToolBarButton* button : Bar().GetButtonList())
      if (button->GetEffectiveVisible()) {
        shown.push_back(
            {button, Bounds(bar.Left + (k % perRow) * 17, bar.Top + (k / perRow) * 17, 16, 16)});
        ++k;
      }
    return shown;
  }
  // A missing button is a non-fatal failure that returns an empty rectangle, so the test goes on.
  TRect RectOf(TNXBasicDisplayToolBarButton* button) {
    for (const auto& [item, rect] : Shown())
      if (item == button) return rect;
    ADD_FAILURE() << "button not shown";
    return {};
  }
  // Records the position for the cursor source. A release carries no held buttons; other events
  // carry the given one.
  void Send(QEvent::Type type, TPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse = QPoint(at.X, at.Y);
    const QPointF local(at.X, at.Y);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, local, display.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &event);
  }
  // Moves to and presses the middle of `button`'s rectangle.
  void Press(TNXBasicDisplayToolBarButton* button, Qt::MouseButton which = Qt::LeftButton) {
    // A move comes before the press, so the bar sees the mouse over the button first, as it would
    // with a real user.
    const TRect r = RectOf(button);
    Send(QEvent::MouseMove, {r.Left + 8, r.Top + 8}, Qt::NoButton);
    Send(QEvent::MouseButtonPress, {r.Left + 8, r.Top + 8}, which);
  }
  void Release(Qt::MouseButton which = Qt::LeftButton) {
    Send(QEvent::MouseButtonRelease, {Mouse.x(), Mouse.y()}, which);
  }
  // Repaints first so the grab shows the current state; RGB32 drops alpha from the pixel
  // comparisons.
  QImage Grab() {
    display.repaint();
    return display.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The mouse starts outside the display, so nothing is hovered at first.
  QPoint Mouse{-100, -100};
  QWidget host;
  TTestDataDisplay display{nullptr};
};

}  // namespace

TEST_F(ToolBarDisplay, DefaultsGiveTwoRowsOfSixAtTheTopRight) {
  // Six buttons at a pitch of 17 make the bar 102 wide, ending at 450 - 3 + 1 = 448, so it starts
  // at 346. Two rows give a height of 34, from 3 to 37.
  EXPECT_EQ(Bar().GetDrawRect(), Rect(346, 3, 448, 37));
  std::vector<std::string> order;
  TNXDisplayToolBarButtons& b = Buttons();
  const std::map<TNXBasicDisplayToolBarButton*, std::string> names = {
      {b.GetRun(), "Run"},           {b.GetHold(), "Hold"},
      {b.GetZoomMode(), "ZoomMode"}, {b.GetPanMode(), "PanMode"},
      {b.GetCopy(), "Copy"},         {b.GetPrint(), "Print"},
      {b.GetSave(), "Save"},         {b.GetSetup(), "Setup"},
      {b.GetZoomIn(), "ZoomIn"},     {b.GetZoomOut(), "ZoomOut"},
      {b.GetZoomOff(), "ZoomOff"},   {b.GetZoomPrevious(), "ZoomPrevious"},
      {b.GetZoomNext(), "ZoomNext"}, {b.GetXYZoomOn(), "XYZoomOn"}};
  for (const auto& [button, rect] : Shown())
    order.push_back(names.at(button) + "@" + std::to_string(rect.Left) + "," +
                    std::to_string(rect.Top));
  // Run and ZoomMode are not among the 12 shown buttons by default.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "Hold@346,3", "PanMode@363,3", "Copy@380,3", "Print@397,3", "Save@414,3",
                       "Setup@431,3", "ZoomIn@346,20", "ZoomOut@363,20", "ZoomOff@380,20",
                       "ZoomPrevious@397,20", "ZoomNext@414,20", "XYZoomOn@431,20"}));
}

// One row holds all 12 buttons: 12 * 17 = 204 wide, from 244. 500 is held to 100, and from 12 rows
// up perRow is 1, so the bar is a column 17 wide and 12 * 17 = 204 high, from 3 to 207.
TEST_F(ToolBarDisplay, CountRowsIsClampedAndShapesTheBar) {
  const struct {
    int Given, Stored;
    TRect Bar;
  } cases[] = {{1, 1, Rect(244, 3, 448, 20)},
               {0, 1, Rect(244, 3, 448, 20)},
               {500, 100, Rect(431, 3, 448, 207)},
               {12, 12, Rect(431, 3, 448, 207)}};
  for (const auto& c : cases) {
    Bar().SetCountRows(c.Given);
    EXPECT_EQ(Bar().GetCountRows(), c.Stored) << c.Given;
    EXPECT_EQ(Bar().GetDrawRect(), c.Bar) << c.Given;
  }
}

// With 12 buttons in CountRows 5 a row holds 3, so the bar is 4 rows high, not 5: a bottom or
// centred bar must be placed by the rows it has.
TEST_F(ToolBarDisplay, PlacementCountsTheRowsTheBarReallyHas) {
  // perRow = ceil(12 / 5) = 3, so the bar is 51 x 68. At right-bottom it starts at (397, 210).
  Bar().SetCountRows(5);
  Bar().GetPosition()->SetCoordinateMode(TNXCoordinateMode::cmRightBottom);
  EXPECT_EQ(Bar().GetDrawRect(),
            Rect(450 - 3 - 51 + 1, 280 - 3 - 68 + 1, 450 - 3 + 1, 280 - 3 + 1));
  Bar().GetPosition()->SetCoordinateMode(TNXCoordinateMode::cmCenter);
  // Centred: (280 - 68) / 2 - 3 + 1 = 104.
  EXPECT_EQ(Bar().GetDrawRect().Top, (280 - 68) / 2 - 3 + 1);

  // With every button hidden, perRow would divide by zero; the bar must be empty, and Grab checks
  // that painting still works.
  for (TNXBasicDisplayToolBarButton* button : Bar().GetButtonList()) button->SetVisible(false);
  EXPECT_EQ(Bar().GetVisibleButtonCount(), 0);
  EXPECT_TRUE(Bar().GetDrawRect().IsEmpty()) << "no button, no bar, no division by zero";
  Grab();
}

TEST_F(ToolBarDisplay, EveryCornerModeInBothHostViews) {
  // A stub view gives the data-view host a known area of 40..440 x 30..250. display.Plot is
  // cleared before the delete, so the display keeps no pointer to the freed view.
  auto* plot = new TStubView(display, TNXViewAlign::vaTop, 1, clRed);
  plot->SetDrawRect({40, 30, 440, 250});
  display.Plot = plot;
  // w and h are the default bar of 2 rows of 6. With the whole display as host, right-top gives a
  // left of 450 - 5 - 102 + 1 = 344 and a top of 7.
  const int w = 102, h = 34, cx = 5, cy = 7;
  Bar().GetPosition()->SetCX(cx);
  Bar().GetPosition()->SetCY(cy);
  struct TCase {
    TNXCoordinateMode Mode;
    int Left, Top;  // in terms of the area (L, T, AW, AH) below
  };
  for (const TNXToolBarHostView host :
       {TNXToolBarHostView::thvDisplay, TNXToolBarHostView::thvDataView}) {
    const TRect a =
        host == TNXToolBarHostView::thvDisplay ? Rect(0, 0, 450, 280) : plot->GetDrawRect();
    const int L = a.Left, T = a.Top, AW = a.Width(), AH = a.Height();
    const TCase cases[] = {
        {TNXCoordinateMode::cmLeftTop, L + cx, T + cy},
        {TNXCoordinateMode::cmLeftBottom, L + cx, T + AH - cy - h + 1},
        {TNXCoordinateMode::cmLeftCenter, L + cx, T + (AH - h) / 2 - cy + 1},
        {TNXCoordinateMode::cmRightTop, L + AW - cx - w + 1, T + cy},
        {TNXCoordinateMode::cmRightBottom, L + AW - cx - w + 1, T + AH - cy - h + 1},
        {TNXCoordinateMode::cmRightCenter, L + AW - cx - w + 1, T + (AH - h) / 2 - cy + 1},
        {TNXCoordinateMode::cmTopCenter, L + (AW - w) / 2 - cx + 1, T + cy},
        {TNXCoordinateMode::cmBottomCenter, L + (AW - w) / 2 - cx + 1, T + AH - cy - h + 1},
        {TNXCoordinateMode::cmCenter, L + (AW - w) / 2 - cx + 1, T + (AH - h) / 2 - cy + 1}};
    Bar().GetPosition()->SetHostView(host);
    for (const TCase& c : cases) {
      Bar().GetPosition()->SetCoordinateMode(c.Mode);
      // The failure message names the mode through the enum's value names.
      EXPECT_EQ(Bar().GetDrawRect(), Bounds(c.Left, c.Top, w, h))
          << EnumInfo(c.Mode).ValueNames()[std::size_t(c.Mode)] << " host " << int(host);
    }
  }
  display.Plot = nullptr;
  delete plot;
}

TEST_F(ToolBarDisplay, HoldActsOnThePressAndRunLooksPressedUntilTheRelease) {
  // Hold's place is taken before the press, because Run replaces Hold once hold starts.
  const TRect holdRect = RectOf(Buttons().GetHold());
  const TRect before = Bar().GetDrawRect();
  Press(Buttons().GetHold());
  EXPECT_TRUE(display.GetHold()) << "the action runs on the press";
  QImage image = Grab();
  EXPECT_EQ(Bar().GetDrawRect(), before) << "the bar keeps its place under the mouse";
  EXPECT_TRUE(Buttons().GetRun()->GetEffectiveVisible());
  EXPECT_EQ(RectOf(Buttons().GetRun()), holdRect) << "Run takes Hold's place";
  // Under the mouse and pressed, the down look shows: yellow frame and olive face.
  EXPECT_EQ(image.pixel(holdRect.Left + 8, holdRect.Top), 0xFFFFFF00u) << "pressed frame";
  EXPECT_EQ(image.pixel(holdRect.Left + 1, holdRect.Top + 1), 0xFF808000u) << "pressed face";
  image.save(TestArtifactPath("toolbar-pressed.png"));
  Release();
  EXPECT_FALSE(Buttons().GetRun()->GetClicked());
  image = Grab();
  // After the release the same place shows the hover look: lime frame and green face.
  EXPECT_EQ(image.pixel(holdRect.Left + 8, holdRect.Top), 0xFF00FF00u) << "hovered frame";
  EXPECT_EQ(image.pixel(holdRect.Left + 1, holdRect.Top + 1), 0xFF008000u) << "hovered face";
  image.save(TestArtifactPath("toolbar-hovered.png"));

  // A press and release on Run ends hold.
  Press(Buttons().GetRun());
  Release();
  EXPECT_FALSE(display.GetHold());
}

TEST_F(ToolBarDisplay, MouseRoutingAndCursor) {
  std::vector<std::string> calls;
  Buttons().GetCopy()->SetOnMouseDown([&](TPersistent*, TMouseButton b, TShiftState, int x, int y) {
    calls.push_back("down " + std::to_string(int(b)) + " " + std::to_string(x) + "," +
                    std::to_string(y));
  });
  Buttons().GetCopy()->SetOnClick([&](TPersistent*, bool& handled) {
    calls.push_back("click");
    handled = true;  // keeps the clipboard out of the test
  });
  // A right press only reaches OnMouseDown, with coordinates inside the button (8, 8), and no
  // click follows. Over a button the cursor is the pointing hand.
  Press(Buttons().GetCopy(), Qt::RightButton);
  Release(Qt::RightButton);
  EXPECT_EQ(calls, (std::vector<std::string>{"down 1 8,8"})) << "a right press only reports";
  EXPECT_EQ(display.cursor().shape(), Qt::PointingHandCursor);
  // A left press runs the click handler at once; the handler sets handled, so the clipboard action
  // does not run.
  Press(Buttons().GetCopy());
  EXPECT_EQ(calls.back(), "click");
  EXPECT_TRUE(Buttons().GetCopy()->GetClicked());
  // The release happens far from the button, yet it still clears the pressed state and gives the
  // cursor back to the display.
  Send(QEvent::MouseMove, {10, 200}, Qt::LeftButton);
  Release();
  EXPECT_FALSE(Buttons().GetCopy()->GetClicked()) << "the release reaches it anywhere";
  EXPECT_EQ(display.cursor().shape(), Qt::ArrowCursor) << "the display's own cursor is back";
}

TEST_F(ToolBarDisplay, APressOnADisabledButtonGoesOnToTheDisplay) {
  // With no zoom to undo, ZoomPrevious is disabled and drawn with the bar's disabled colours.
  ASSERT_FALSE(display.GetCanUndoZoom());
  const QImage idle = Grab();
  idle.save(TestArtifactPath("toolbar-idle.png"));
  const TRect previous = RectOf(Buttons().GetZoomPrevious());
  EXPECT_EQ(idle.pixel(previous.Left + 8, previous.Top), 0xFF008000u) << "disabled frame";
  EXPECT_EQ(idle.pixel(previous.Left + 1, previous.Top + 1), 0xFF000000u) << "face";
  bool reached = false;
  display.SetOnMouseDown(
      [&](TLockComponent*, TMouseButton, TShiftState, int, int) { reached = true; });
  // A press on the disabled button reaches the display's own OnMouseDown, and the button is not
  // marked pressed.
  Press(Buttons().GetZoomPrevious());
  Release();
  EXPECT_TRUE(reached);
  EXPECT_FALSE(Buttons().GetZoomPrevious()->GetClicked());
  Grab().save(TestArtifactPath("toolbar-disabled-pressed.png"));
}

// ---------------------------------------------------------------------------------------------
// Print and save

namespace {

struct TFakeDialogs : INXDisplayDialogs {
  // Print is accepted only when PrintTo is set, and then goes to a PDF file of that name.
  bool ExecPrintDialog(QWidget*, QPrinter& printer) override {
    if (!PrintTo.empty()) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(PrintTo));
    }
    return !PrintTo.empty();
  }
  // Records what the dialog was given and whether the display was held while it was open. SaveAs
  // empty means cancel.
  std::optional<std::string> ExecSaveDialog(QWidget*, const std::string& filter,
                                            const std::string& defaultExt) override {
    Filter = filter;
    DefaultExt = defaultExt;
    HoldWhileOpen = Display->GetHold();
    return SaveAs;
  }
  void ShowError(QWidget*, const std::string& message) override { Errors.push_back(message); }

  TNXBasicDataDisplay* Display = nullptr;
  std::string PrintTo;
  std::optional<std::string> SaveAs;
  std::string Filter, DefaultExt;
  bool HoldWhileOpen = false;
  std::vector<std::string> Errors;
};

struct ToolBarActions : ToolBarDisplay {
  ToolBarActions() {
    Dialogs->Display = &display;
    // The fake is installed for this fixture's display and removed in the destructor, so it is not
    // used once this display is gone.
    SetDisplayDialogs(Dialogs);
  }
  ~ToolBarActions() override { SetDisplayDialogs(nullptr); }
  // Gives an empty array when the file is missing, so the size check fails instead of the test
  // stopping.
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::shared_ptr<TFakeDialogs> Dialogs = std::make_shared<TFakeDialogs>();
};

}  // namespace

TEST_F(ToolBarActions, SaveChoosesTheFormatByExtensionAndRestoresHold) {
  const QString dir = QDir::temp().absoluteFilePath("veltrano-toolbar-save");
  QDir(dir).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(dir));
  const struct {
    const char* Name;
    bool Jpeg;
  } cases[] = {
      {"a.jpg", true}, {"b.JPEG", true}, {"c.bmp", false}, {"d.dat", false}, {"e.png", false}};
  // For both starting states the display is held while the dialog is open, and afterwards hold
  // goes back to what it was.
  for (const bool held : {false, true}) {
    display.SetHold(held);
    for (const auto& c : cases) {
      const QString path = dir + "/" + (held ? "h" : "") + c.Name;
      Dialogs->SaveAs = path.toStdString();
      Buttons().GetSave()->PerformClick();
      EXPECT_TRUE(Dialogs->HoldWhileOpen);
      EXPECT_EQ(display.GetHold(), held) << c.Name;
      EXPECT_FALSE(Buttons().GetSave()->GetClicked()) << "the dialog took the release";
      const QByteArray bytes = Read(path);
      // 54 bytes is the size of the two bitmap headers, so the offsets read below exist.
      ASSERT_GE(bytes.size(), 54) << c.Name;
      if (c.Jpeg) {
        EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xD8", 2)) << c.Name;
        continue;
      }
      EXPECT_EQ(bytes.left(2), QByteArray("BM")) << c.Name;
      // Little-endian reads of the header. The width is 450, the height is -280 because the rows
      // run top-down, and there are 32 bits per pixel.
      const auto u16 = [&](int at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
      const auto i32 = [&](int at) { return qint32(u16(at) | u16(at + 2) << 16); };
      EXPECT_EQ(i32(18), 450);
      EXPECT_EQ(i32(22), -280) << "top-down";
      EXPECT_EQ(u16(28), 32);
    }
  }
  EXPECT_EQ(Dialogs->Filter, "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg");
  EXPECT_EQ(Dialogs->DefaultExt, "bmp");
  EXPECT_TRUE(Dialogs->Errors.empty());

  // The dialog is cancelled: no file is written and hold stays off.
  Dialogs->SaveAs.reset();
  display.SetHold(false);
  const auto before = QDir(dir).entryList(QDir::Files).size();
  Buttons().GetSave()->PerformClick();
  EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), before) << "cancel writes nothing";
  EXPECT_FALSE(display.GetHold());

  // The folder does not exist, so saving fails. The failure must give exactly one error through
  // ShowError, and hold is still put back.
  Dialogs->SaveAs = (dir + "/missing/x.bmp").toStdString();
  Buttons().GetSave()->PerformClick();
  EXPECT_EQ(Dialogs->Errors.size(), 1u) << "one error, and out of the event handler";
  EXPECT_FALSE(display.GetHold());
  QDir(dir).removeRecursively();
}

TEST(SaveDialogFilter, TheQtDialogGetsOneNameFilterPerType) {
  // Description and pattern alternate, split by '|'. A description that already names its patterns
  // is kept as it is; otherwise the patterns, split by ';', are appended in parentheses with
  // spaces between them.
  const std::vector<std::pair<std::string, QStringList>> cases = {
      {"Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg",
       {"Bitmap (*.bmp)", "JPEG File Interchange Format (*.jpg)"}},
      {"Images|*.bmp;*.jpg|All files|*.*", {"Images (*.bmp *.jpg)", "All files (*.*)"}},
      {"Text", {"Text"}},  // a type without patterns keeps its description
      {"", {}},
  };
  for (const auto& [filter, expected] : cases)
    EXPECT_EQ(ToQtNameFilters(filter), expected) << filter;
}

namespace {

// Drives Qt's own save dialog as a user would: the type combo by keyboard (`typeKeys`), the
// name typed into the name field, Enter. Answers what ExecSaveDialog returned.
std::optional<std::string> SaveThroughQtDialog(const QString& dir,
                                               const std::vector<Qt::Key>& typeKeys,
                                               const QString& typed) {
  // The dialog runs modally inside ExecSaveDialog. The zero timer fires from its event loop and
  // finds the dialog as a child of owner.
  QWidget owner;
  QTimer::singleShot(0, &owner, [&] {
    auto* dialog = owner.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // If the dialog lacks these Qt widgets, it is rejected so that exec returns before FAIL ends
    // the lambda.
    if (!types || !name) {
      dialog->reject();
      FAIL() << "not Qt's own dialog";
    }
    dialog->setDirectory(dir);
    // Down moves to the second type (JPEG), and Up moves back to the first.
    for (const Qt::Key key : typeKeys) QTest::keyClick(types, key);
    QTest::keyClicks(name, typed);
    QTest::keyClick(name, Qt::Key_Return);
  });
  return DisplayDialogs().ExecSaveDialog(
      &owner, "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg", "bmp");
}

}  // namespace

TEST(SaveDialog, ANameWithoutExtensionGetsTheChosenTypes) {
  // Non-native dialogs are required, because only Qt's own dialog has the named widgets.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<Qt::Key> bitmap, jpeg{Qt::Key_Down}, jpegThenBitmap{Qt::Key_Down, Qt::Key_Up};
  const struct {
    const char* Type;
    const std::vector<Qt::Key>& Keys;
    const char* Typed;
    // A name with no extension gets the extension of the chosen type. A name that has one keeps
    // it, even .png, which no type lists.
    const char* Saved;
  } cases[] = {
      {"bitmap", bitmap, "shot", "shot.bmp"},
      {"jpeg", jpeg, "shot", "shot.jpg"},
      {"jpeg, then bitmap", jpegThenBitmap, "shot", "shot.bmp"},
      {"bitmap", bitmap, "shot.jpg", "shot.jpg"},
      {"bitmap", bitmap, "shot.png", "shot.png"},
      {"jpeg", jpeg, "shot.bmp", "shot.bmp"},
      {"jpeg", jpeg, "shot.JPEG", "shot.JPEG"},
      {"jpeg", jpeg, "shot.png", "shot.png"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> saved = SaveThroughQtDialog(dir.path(), c.Keys, c.Typed);
    // ASSERT stops the test here, since a cancelled dialog has nothing to dereference.
    ASSERT_TRUE(saved) << c.Type << ", " << c.Typed;
    EXPECT_EQ(*saved, QDir(dir.path()).filePath(c.Saved).toStdString())
        << c.Type << ", " << c.Typed;
  }
}

TEST_F(ToolBarActions, PrintToAPdfPrinterGivesOnePage) {
  const QString pdf = QDir::temp().absoluteFilePath("veltrano-toolbar-print.pdf");
  QFile::remove(pdf);
  // With no PrintTo the dialog is refused: nothing is printed and hold stays off.
  Buttons().GetPrint()->PerformClick();  // cancelled
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_FALSE(display.GetHold());
  Dialogs->PrintTo = pdf.toStdString();
  Buttons().GetPrint()->PerformClick();
  EXPECT_FALSE(display.GetHold());
  EXPECT_TRUE(Dialogs->Errors.empty());
  const QByteArray bytes = Read(pdf);
  ASSERT_TRUE(bytes.startsWith("%PDF"));
  // "/Type /Page" followed by a newline or a space counts page objects but not "/Type /Pages", so
  // the total of 1 means one page.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1);
  QFile::remove(pdf);
}

// ---------------------------------------------------------------------------------------------
// Axis toolbars

TEST(AxisToolBar, AColumnOnAVerticalAxisAndARowOnAHorizontalOne) {
  TAxisTestDisplay display(nullptr);
  display.resize(600, 400);
  display.X().SetDataMax(100);
  display.Y().SetDataRange(-100, 100);
  TVLBasicBitmap bitmap;
  bitmap.SetSize(600, 400);
  // Drawing lays the views out; the rectangles are not known before it.
  display.DrawToBitmap(bitmap, bitmap.Canvas(), false);  // lays the views out
  const TRect data = display.Plot().GetDrawRect();

  TNXAxisToolBar& y = *display.Y().GetToolBar();
  ASSERT_EQ(display.Y().GetViewAlign(), TNXViewAlign::vaLeft);
  // On the left axis the bar is a column 17 wide and 68 high, that is 4 buttons at a pitch of 17,
  // placed 3 inside the axis and level with the plot's top.
  EXPECT_EQ(y.GetDrawRect(), Bounds(display.Y().GetDrawRect().Left + 3, data.Top, 17, 68));
  TNXAxisToolBar& x = *display.X().GetToolBar();
  ASSERT_EQ(display.X().GetViewAlign(), TNXViewAlign::vaBottom);
  // On the bottom axis the bar is a row 68 x 17, level with the plot's left and 3 above the axis's
  // bottom.
  EXPECT_EQ(x.GetDrawRect(), Bounds(data.Left, display.X().GetDrawRect().Bottom - 16 - 3, 68, 17));

  // The last button shows the axis's own one-direction glyph once the bar has been drawn.
  x.SetAutoHide(false);
  // With auto-hide off the bar is drawn. The one-direction glyph is chosen at drawing time, so a
  // second draw is needed before checking it: glyph 17 on Y and glyph 16 on X.
  y.SetAutoHide(false);
  display.DrawToBitmap(bitmap, bitmap.Canvas(), false);
  EXPECT_EQ(y.GetButtons()->GetZoomOneDir()->GetImageIndex(), 17);
  EXPECT_EQ(x.GetButtons()->GetZoomOneDir()->GetImageIndex(), 16);
  EXPECT_EQ(y.GetButtonList().back(), y.GetButtons()->GetZoomOneDir());
  bitmap.Picture().save(TestArtifactPath("axis-toolbars.png"));
}

TEST(AxisToolBar, ButtonsZoomTheirAxisAndSetTheZoomDirection) {
  TAxisTestDisplay display(nullptr);
  display.resize(600, 400);
  display.X().SetDataMax(100);
  TNXAxisToolBarButtons& b = *display.X().GetToolBar()->GetButtons();
  // Zooming in halves the X range from 100 to 50 and saves an undo step.
  b.GetZoomIn()->PerformClick();
  EXPECT_TRUE(display.X().GetZoomed());
  EXPECT_DOUBLE_EQ(display.X().GetCurrentMax() - display.X().GetCurrentMin(), 50);
  EXPECT_TRUE(display.GetCanUndoZoom()) << "each zoom saves an undo step";
  b.GetZoomOff()->PerformClick();
  EXPECT_FALSE(display.X().GetZoomed());
  // Each axis's one-direction button sets the display's zoom mode to that axis.
  b.GetZoomOneDir()->PerformClick();
  EXPECT_EQ(display.GetZooming()->GetMode(), TNXDisplayZoomMode::zmXAxis);
  display.Y().GetToolBar()->GetButtons()->GetZoomOneDir()->PerformClick();
  EXPECT_EQ(display.GetZooming()->GetMode(), TNXDisplayZoomMode::zmYAxis);
}

namespace {

// Collects the regions the watched widget is asked to repaint.
struct PaintRecorder : QObject {
  // Returns false, so the paint is still delivered; the filter only records it.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion Painted;
};

// A shown 600 x 400 axis test display whose mouse position the test sets.
struct AxisBarDisplay : ::testing::Test {
  AxisBarDisplay() {
    host.resize(650, 450);
    display.SetParent(&host);
    display.resize(600, 400);
    display.X().SetDataMax(100);
    display.Y().SetDataRange(-100, 100);
    // The display takes its mouse position from mouse, which each test sets before sending events.
    display.SetCursorSource([this] { return std::optional(display.mapToGlobal(mouse)); });
    host.show();
    QCoreApplication::processEvents();
  }

  QPoint mouse{-100, -100};
  QWidget host;
  TAxisTestDisplay display{nullptr};
};

}  // namespace

// The auto-hidden bar of an axis shows while the mouse is over the axis, so moving in and out of
// the axis, or out of the display, must repaint the bar at once, not at some later repaint.
TEST_F(AxisBarDisplay, EnteringAndLeavingTheAxisRepaintsItsAutoHiddenBar) {
  PaintRecorder recorder;
  display.installEventFilter(&recorder);
  const TRect axis = display.Y().GetDrawRect();
  const TRect bar = display.Y().GetToolBar()->GetDrawRect();
  ASSERT_FALSE(bar.IsEmpty());
  // Clears the record, moves the mouse and sends either a move or the bare event. processEvents
  // turns the queued update into a paint, then the check asks whether the repaint covered the
  // whole bar.
  const auto barRepainted = [&](QEvent::Type type, QPoint at) {
    recorder.Painted = QRegion();
    mouse = at;
    if (type == QEvent::MouseMove) {
      QMouseEvent event(type, QPointF(at), display.mapToGlobal(QPointF(at)), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&display, &event);
    } else {
      QEvent event(type);
      QCoreApplication::sendEvent(&display, &event);
    }
    QCoreApplication::processEvents();
    return recorder.Painted.contains(QRect(bar.Left, bar.Top, bar.Width(), bar.Height()));
  };
  // A point inside the axis but 10 below the bar, so the mouse is never over a button.
  const QPoint inAxisBelowBar(axis.Left + 1, bar.Bottom + 10);
  const TRect plot = display.Plot().GetDrawRect();
  const QPoint inPlot((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2);
  ASSERT_TRUE(axis.Contains({inAxisBelowBar.x(), inAxisBelowBar.y()}));
  EXPECT_TRUE(barRepainted(QEvent::MouseMove, inAxisBelowBar)) << "entering the axis";
  EXPECT_TRUE(barRepainted(QEvent::MouseMove, inPlot)) << "leaving the axis for the plot";
  EXPECT_TRUE(barRepainted(QEvent::MouseMove, inAxisBelowBar));
  EXPECT_TRUE(barRepainted(QEvent::Leave, {-100, -100})) << "leaving the display from the axis";
}

// A real press and release on the bar's first button (zoom in) zooms that axis only, and the
// press goes no further (no axis pan, no zoom rectangle in the plot).
TEST_F(AxisBarDisplay, APressOnABarButtonZoomsItsAxis) {
  const TRect bar = display.Y().GetToolBar()->GetDrawRect();
  // The middle of the Y bar's first button.
  mouse = QPoint(bar.Left + 8, bar.Top + 8);
  const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(mouse), display.mapToGlobal(QPointF(mouse)), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &event);
  };
  send(QEvent::MouseMove, Qt::NoButton);
  display.repaint();  // the bar is drawn under the mouse, so its buttons take the press
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_TRUE(display.Y().GetZoomed());
  // The Y range of 200 is halved to 100, and X is left alone.
  EXPECT_DOUBLE_EQ(display.Y().GetCurrentMax() - display.Y().GetCurrentMin(), 100);
  EXPECT_FALSE(display.X().GetZoomed());
}

// ---------------------------------------------------------------------------------------------
// Forms

TEST(ToolBarForms, TheBarReadsBackAsWrittenAndDefaultsWriteNothing) {
  RegisterClass(TTestDataDisplay::StaticClassInfo());
  TTestDataDisplay display(nullptr);
  // A display with default settings writes no ToolBar entry at all.
  EXPECT_EQ(WriteForm(display).find("ToolBar"), std::string::npos);

  int clicks = 0;
  const auto click = TNXToolBarButtonClickEvent([&](TPersistent*, bool&) { ++clicks; });
  // Registered by name, so the custom item read below can bind its OnClick to it.
  display.RegisterHandler("ExtraClick", click);
  TNXDisplayToolBar& bar = *display.GetMainToolBar();
  bar.SetGlyphColor(clAqua);
  bar.SetMouseDownButtonColor(clNavy);
  bar.SetAutoHide(false);
  bar.SetCountRows(3);
  bar.GetPosition()->SetCoordinateMode(TNXCoordinateMode::cmLeftBottom);
  bar.GetPosition()->SetHostView(TNXToolBarHostView::thvDataView);
  bar.GetButtons()->GetCopy()->SetVisible(false);
  bar.GetButtons()->GetSize()->SetWidth(20);
  // Reading into the existing display adds the custom item and keeps the settings made above; the
  // copy checks both.
  ReadForm(
      "object Display: TTestDataDisplay { ToolBar { Buttons { Custom = [ item { OnClick = "
      "ExtraClick } ] } } }",
      display);
  ASSERT_EQ(bar.GetButtons()->GetCustom()->Count(), 1);
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  TNXCustomDisplayToolBarButton& extra = bar.GetButtons()->GetCustom()->GetItem(0);
  extra.GetImage()->GetHighlighted()->SetGPImage(std::make_shared<const QImage>(picture));
  EXPECT_EQ(bar.GetButtonList().front(), &extra.Button()) << "custom buttons come first";
  // 12 are shown: the default 12, minus the hidden Copy, plus the custom button.
  EXPECT_EQ(bar.GetVisibleButtonCount(), 12);

  const std::string text = WriteForm(display);
  TTestDataDisplay copy(nullptr);
  int copyClicks = 0;
  copy.RegisterHandler("ExtraClick",
                       TNXToolBarButtonClickEvent([&](TPersistent*, bool&) { ++copyClicks; }));
  // The copy has its own handler under the same name, so the binding read from the text reaches
  // the copy and not the original.
  ReadForm(text, copy);
  TNXDisplayToolBar& read = *copy.GetMainToolBar();
  EXPECT_EQ(read.GetGlyphColor(), clAqua);
  EXPECT_EQ(read.GetMouseDownButtonColor(), clNavy);
  EXPECT_FALSE(read.GetAutoHide());
  EXPECT_EQ(read.GetCountRows(), 3);
  EXPECT_EQ(read.GetPosition()->GetCoordinateMode(), TNXCoordinateMode::cmLeftBottom);
  EXPECT_EQ(read.GetPosition()->GetHostView(), TNXToolBarHostView::thvDataView);
  EXPECT_FALSE(read.GetButtons()->GetCopy()->GetVisible());
  EXPECT_EQ(read.GetButtons()->GetSize()->GetWidth(), 20);
  ASSERT_EQ(read.GetButtons()->GetCustom()->Count(), 1);
  const auto image =
      read.GetButtons()->GetCustom()->GetItem(0).GetImage()->GetHighlighted()->GetGPImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(1, 1), 0xFFFF0000u);
  // 14 built-in buttons plus the custom one read from the text.
  EXPECT_EQ(read.GetButtonList().size(), 15u) << "the read custom button joined the list";
  // Writing the copy gives the same text, so the round trip is complete.
  EXPECT_EQ(WriteForm(copy), text);

  // Each custom button runs its own display's handler, so each counter reaches 1.
  read.GetButtonList().front()->PerformClick();
  extra.Button().PerformClick();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(copyClicks, 1) << "the read button's OnClick is bound by name";
}
