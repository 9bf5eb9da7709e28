// Marker shapes, the display pen, brush and font in forms, the image list and the control base
// (mouse enter and leave, tab order, context menu, drag and drop).
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "RBControl.h"
#include "RBGDIPlusProperties.h"
#include "TestArtifacts.h"

using namespace display_test;

// ---------------------------------------------------------------------------------------------
// Marker shapes

namespace {

// Holds one marker drawing and its expected result. Exact chooses between comparing the whole
// painted set and checking only that the listed vertices are painted with nothing outside their
// bounding box.
struct TMarkerCase {
  TNXDisplayMarkerShape Shape;
  int X, Y, Grow;
  bool Vertical;
  TPixelSet Expected;  // every pixel painted (strokes), or the vertices that must be (polygons)
  bool Exact;
};

// Collects count points starting at (x0, y0) and stepping by (dx, dy); for example, Pixels(10, 7,
// 0, 1, 7) is the column x = 10, y = 7..13.
TPixelSet Pixels(int x0, int y0, int dx, int dy, int count) {
  TPixelSet pixels;
  for (int i = 0; i < count; ++i) pixels.insert({x0 + i * dx, y0 + i * dy});
  return pixels;
}

// a is taken by value, so the caller's set stays unchanged.
TPixelSet Union(TPixelSet a, const TPixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Draws one marker of size 3 on a fresh white 32-by-32 image and returns every non-white pixel.
TPixelSet DrawMarker(const TMarkerCase& test) {
  QImage image = WhiteImage(32, 32);
  TCanvas canvas;
  canvas.SetHandle(&image);
  // A clear brush leaves polygon shapes unfilled, so only their outlines count as painted.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TRBCanvasImpl surface(canvas);
  DrawMarkerShape(surface, test.X, test.Y, test.Shape, 3, test.Grow, test.Vertical);
  // EndPainting comes before the image is read, so the strokes have reached it.
  canvas.EndPainting();
  return Painted(image);
}

}  // namespace

TEST(DrawMarkerShape, PaintsTheStrokesAndVerticesOfEachShape) {
  using enum TNXDisplayMarkerShape;
  // With size 3 each arm spans the centre ± 3, seven pixels: x = 10 for y = 7..13 and y = 10 for x
  // = 7..13.
  const TPixelSet plus = Union(Pixels(10, 7, 0, 1, 7), Pixels(7, 10, 1, 0, 7));
  const TPixelSet cross = Union(Pixels(7, 7, 1, 1, 7), Pixels(13, 7, -1, 1, 7));
  // Grow 1 adds one pixel only on the low side of each arm (y = 6..13 instead of 7..13). The
  // vertical flag exchanges the centre's coordinates, so a marker at (10, 20) is drawn about (20,
  // 10).
  const std::vector<TMarkerCase> cases = {
      {msPoint, 10, 10, 0, false, {{10, 10}}, true},
      {msPlus, 10, 10, 0, false, plus, true},
      {msPlus, 10, 10, 1, false, Union(Pixels(10, 6, 0, 1, 8), Pixels(6, 10, 1, 0, 8)), true},
      {msPlus, 10, 20, 0, true, Union(Pixels(20, 7, 0, 1, 7), Pixels(17, 10, 1, 0, 7)), true},
      {msCross, 10, 10, 0, false, cross, true},
      {msCross, 10, 10, 1, false, Union(Pixels(6, 6, 1, 1, 8), Pixels(14, 6, -1, 1, 8)), true},
      {msStar, 10, 10, 0, false, Union(plus, cross), true},
      {msHLine, 10, 10, 0, false, Pixels(7, 10, 1, 0, 7), true},
      {msHLine, 10, 20, 0, true, Pixels(20, 7, 0, 1, 7), true},
      {msVLine, 10, 10, 1, false, Pixels(10, 6, 0, 1, 8), true},
      {msSquare, 10, 10, 0, false,
       [] {
         // The square's outline is the 7..13 box minus its 8..12 interior.
         TPixelSet frame = Box(7, 7, 13, 13);
         for (const auto& inner : Box(8, 8, 12, 12)) frame.erase(inner);
         return frame;
       }(),
       true},
      {msDiamond, 10, 10, 0, false, {{10, 7}, {7, 10}, {10, 13}, {13, 10}}, false},
      {msTriangleUp, 10, 10, 0, false, {{10, 10}, {7, 16}, {13, 16}}, false},
      {msTriangleUp, 10, 10, 1, false, {{10, 9}, {6, 17}, {14, 17}}, false},
      {msTriangleDown, 10, 20, 0, false, {{10, 20}, {7, 14}, {13, 14}}, false},
      {msTriangleLeft, 10, 10, 0, false, {{10, 10}, {16, 7}, {16, 13}}, false},
      {msTriangleRight, 20, 10, 0, false, {{20, 10}, {14, 7}, {14, 13}}, false},
      // With the vertical flag, up is drawn as left at the exchanged point, and so on.
      {msTriangleUp, 10, 20, 0, true, {{20, 10}, {26, 7}, {26, 13}}, false},
      {msTriangleLeft, 20, 10, 0, true, {{10, 20}, {7, 14}, {13, 14}}, false},
  };
  for (const TMarkerCase& test : cases) {
    const TPixelSet painted = DrawMarker(test);
    // The enum's value names give each failure message a readable shape name.
    const std::string name = EnumInfo(test.Shape).ValueNames()[std::size_t(test.Shape)] + " grow " +
                             std::to_string(test.Grow) + (test.Vertical ? " vertical" : "");
    if (test.Exact) {
      EXPECT_EQ(painted, test.Expected) << name;
      continue;
    }
    // For polygons only the vertices must appear; the exact pixels of their edges are left free,
    // bounded by the check below.
    for (const auto& vertex : test.Expected)
      EXPECT_TRUE(painted.count(vertex))
          << name << " vertex " << vertex.first << "," << vertex.second;
    // Nothing beyond the vertices' bounding box.
    int left = 99, top = 99, right = -1, bottom = -1;
    // The bounds start at 99 and -1, outside every pixel of the 32-by-32 image, so the first
    // vertex sets them.
    for (const auto& [x, y] : test.Expected) {
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
    for (const auto& [x, y] : painted)
      EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom)
          << name << " " << x << "," << y;
  }
}

// Draws shapes 0 to 12 side by side in 20-pixel cells, filled yellow and outlined navy. It saves
// the strip as a test artifact and requires that each cell received some paint.
TEST(DrawMarkerShape, SavesAllThirteenShapesAsAPicture) {
  QImage image = WhiteImage(13 * 20, 24);
  TCanvas canvas;
  canvas.SetHandle(&image);
  canvas.Brush().SetColor(clYellow);
  canvas.Pen().SetColor(clNavy);
  TRBCanvasImpl surface(canvas);
  for (int shape = 0; shape < 13; ++shape)
    DrawMarkerShape(surface, shape * 20 + 10, 8, TNXDisplayMarkerShape(shape), 3, 0, false);
  canvas.EndPainting();
  const QString path = TestArtifactPath("marker-shapes.png");
  // The saved file is not compared with anything; only the save itself must succeed.
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  for (int shape = 0; shape < 13; ++shape) {
    const QImage cell = image.copy(shape * 20, 0, 20, 24);
    EXPECT_FALSE(Painted(cell).empty()) << shape;
  }
}

// ---------------------------------------------------------------------------------------------
// Display pen, brush, font and labels in forms

namespace {

// A form root that publishes one of each display setting as an object property, so WriteForm and
// CreateForm can store and read them through the class registry.
class TSettingsHost : public TLockComponent {
 public:
  explicit TSettingsHost(TLockComponent* owner) : TLockComponent(owner) {
    SetName("Host");
    // PenChanges counts the display pen's own OnChange, separately from the owner-level Changes.
    FPen.OnChange = [this] { ++PenChanges; };
  }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TSettingsHost>("TSettingsHost", TLockComponent::StaticClassInfo())
            .Object("Pen", &TSettingsHost::GetPen)
            .Object("Brush", &TSettingsHost::GetBrush)
            .Object("Label", &TSettingsHost::GetLabel)
            .Object("Line", &TSettingsHost::GetLine)
            .Object("Picture", &TSettingsHost::GetPicture)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayPen* GetPen() { return &FPen; }
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  TNXOptionalLabel* GetLabel() { return &FLabel; }
  TRBOptionalPenProperty* GetLine() { return &FLine; }
  TRBGPImage* GetPicture() { return &FPicture; }

  int PenChanges = 0;
  // Changes counts DoChanged calls, which the settings built with FLock cause (see
  // ChangesOfTheOwnedPenAndFontNotifyTheOwner).
  std::atomic<int> Changes = 0;

 protected:
  void DoChanged() override { ++Changes; }

 private:
  // Red is this pen's default colour, so red is not written, while any other colour, black
  // included, is.
  TNXDisplayPen FPen{TPenStyle::psSolid, clRed};
  // The brush starts clear but keeps red as the colour it paints once it is made solid.
  TNXDisplayBrush FBrush{TBrushStyle::bsClear, clRed};
  // These three share the owner's lock, and their changes reach DoChanged.
  TNXOptionalLabel FLabel{FLock, {}};
  TRBOptionalPenProperty FLine{FLock, {}};
  TRBGPImage FPicture{FLock, {}};
};

// Registering the class lets CreateForm build a TSettingsHost from its name in the text. The root
// is written from a TSettingsHost, so ownership can move into a typed pointer.
std::unique_ptr<TSettingsHost> ReadBack(TSettingsHost& host) {
  RegisterClass(TSettingsHost::StaticClassInfo());
  std::unique_ptr<TLockComponent> root = CreateForm(WriteForm(host));
  return std::unique_ptr<TSettingsHost>(static_cast<TSettingsHost*>(root.release()));
}

}  // namespace

// Nothing differs from the defaults, so the object body is empty; the label font still reports its
// defaults, Arial 8 in white.
TEST(DisplaySettingsForms, UnchangedSettingsWriteNothing) {
  TSettingsHost host(nullptr);
  EXPECT_EQ(WriteForm(host), "object Host: TSettingsHost {\n}\n");
  EXPECT_EQ(host.GetLabel()->GetFont()->GetName(), "Arial");
  EXPECT_EQ(host.GetLabel()->GetFont()->GetSize(), 8);
  EXPECT_EQ(host.GetLabel()->GetFont()->GetColor(), clWhite);
}

TEST(DisplaySettingsForms, ChangedSettingsReadBackAsWritten) {
  TSettingsHost host(nullptr);
  host.GetPen()->SetColor(clBlack);  // the pen's own default, not the owner's
  host.GetPen()->SetWidth(2);
  host.GetBrush()->SetStyle(TBrushStyle::bsSolid);
  host.GetLabel()->GetFont()->SetSize(10);
  host.GetLabel()->SetText("%V dB");
  host.GetLabel()->SetVisible(false);
  host.GetLine()->GetPen()->SetColor(clLime);
  host.GetLine()->SetVisible(false);
  const std::string text = WriteForm(host);
  // Only the presence of a colour entry is checked here; the exact text is compared after reading
  // back.
  EXPECT_NE(text.find("Color"), std::string::npos);

  const std::unique_ptr<TSettingsHost> copy = ReadBack(host);
  EXPECT_EQ(copy->GetPen()->GetColor(), clBlack);
  EXPECT_EQ(copy->GetPen()->GetWidth(), 2);
  EXPECT_EQ(copy->GetBrush()->GetStyle(), TBrushStyle::bsSolid);
  // TBrush::GetColor is the colour actually painted, red from the constructor, now that the style
  // is solid.
  EXPECT_EQ(copy->GetBrush()->TBrush::GetColor(), clRed) << "paints red once solid";
  EXPECT_EQ(copy->GetLabel()->GetFont()->GetSize(), 10);
  // Height follows size. 10 points give -13 here and 12 points give -16 in DisplayFont; both match
  // -(size × 96 / 72) without its fraction (13.3 and 16).
  EXPECT_EQ(copy->GetLabel()->GetFont()->GetHeight(), -13);
  EXPECT_EQ(copy->GetLabel()->GetText(), "%V dB");
  EXPECT_FALSE(copy->GetLabel()->GetVisible());
  EXPECT_EQ(copy->GetLine()->GetPen()->GetColor(), clLime);
  EXPECT_FALSE(copy->GetLine()->GetVisible());
  // Writing the copy must reproduce the same text, so a round trip neither loses nor adds
  // anything.
  EXPECT_EQ(WriteForm(*copy), text);
}

TEST(DisplaySettingsForms, ThePictureIsStoredOnlyWhenThereIsOne) {
  TSettingsHost host(nullptr);
  // Without a picture no Data entry is written.
  EXPECT_EQ(WriteForm(host).find("Data"), std::string::npos);
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(qRgba(10, 20, 30, 128));
  host.GetPicture()->SetGPImage(std::make_shared<const QImage>(picture));
  EXPECT_NE(WriteForm(host).find("Data"), std::string::npos);
  const std::unique_ptr<TSettingsHost> copy = ReadBack(host);
  ASSERT_FALSE(copy->GetPicture()->IsEmpty());
  // The read-back image is converted before comparing, so its stored format may differ; the
  // half-transparent pixels must survive with their alpha.
  EXPECT_EQ(copy->GetPicture()->GetGPImage()->convertToFormat(QImage::Format_ARGB32), picture);
}

// The display brush keeps two colours: GetColor returns the one set, and TBrush::GetColor returns
// the one painted.
TEST(DisplayBrush, KeepsItsColourWhileClearAndPaintsItOnceSolid) {
  TNXDisplayBrush brush(TBrushStyle::bsClear, clRed);
  EXPECT_EQ(brush.GetColor(), clRed);
  EXPECT_EQ(brush.GetStyle(), TBrushStyle::bsClear);
  brush.SetColor(clBlue);
  EXPECT_EQ(brush.GetStyle(), TBrushStyle::bsClear) << "a clear display brush stays clear";
  brush.SetStyle(TBrushStyle::bsSolid);

  QImage image = WhiteImage(4, 4);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  // The surface takes its fill from the display brush, so the blue set while the brush was clear
  // is painted now.
  surface.SetFromDisplayBrush(brush);
  canvas.FillRect(Rect(0, 0, 4, 4));
  canvas.EndPainting();
  EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));

  // Assign takes only the colour: style and painted colour stay.
  TBrush source;
  source.SetColor(clLime);
  brush.Assign(source);
  EXPECT_EQ(brush.GetColor(), clLime);
  EXPECT_EQ(brush.TBrush::GetColor(), clBlue);
  EXPECT_EQ(brush.GetStyle(), TBrushStyle::bsSolid);
}

// Stored follows the default given to the pen. Red from the constructor is not written and black
// is; after SetColorDefault(clBlue) the colour is reported as unstored again.
TEST(DisplayPen, StoresAnyColourOtherThanTheOwnersDefault) {
  TNXDisplayPen pen(TPenStyle::psSolid, clRed);
  const TPropertyInfo* color = pen.ClassInfo().FindProperty("Color");
  ASSERT_NE(color, nullptr);
  EXPECT_FALSE(color->Stored(pen));
  pen.SetColor(clBlack);
  EXPECT_TRUE(color->Stored(pen));
  pen.SetColorDefault(clBlue);
  EXPECT_FALSE(color->Stored(pen));
}

// SetSizeDefault(12) moves the defaults of both size and height (-16), so none of the five
// properties is written.
TEST(DisplayFont, SizeDefaultsMoveSizeAndHeight) {
  TNXDisplayFont font;
  const TClassInfo& info = font.ClassInfo();
  font.SetSizeDefault(12);
  EXPECT_EQ(font.GetHeight(), -16);
  for (const char* name : {"Size", "Height", "Name", "Color", "Style"})
    EXPECT_FALSE(info.FindProperty(name)->Stored(font)) << name;
  // Changing the height alone makes both Size and Height stored.
  font.SetHeight(-20);
  EXPECT_TRUE(info.FindProperty("Size")->Stored(font));
  EXPECT_TRUE(info.FindProperty("Height")->Stored(font));
  // The family is stored under the property name "Name".
  font.SetFamily("Courier New");
  EXPECT_TRUE(info.FindProperty("Name")->Stored(font));
}

TEST(OptionalSettings, ChangesOfTheOwnedPenAndFontNotifyTheOwner) {
  TSettingsHost host(nullptr);
  // The counter is reset first, so only the changes below are counted.
  host.Changes = 0;
  host.GetLine()->GetPen()->SetWidth(3);
  // One change of the line's own pen reaches the owner exactly once.
  EXPECT_EQ(host.Changes, 1);
  host.GetLabel()->GetFont()->SetColor(clRed);
  EXPECT_EQ(host.Changes, 2);
  TFont font;
  host.GetLabel()->SetFont(font);
  // SetFont takes over the plain TFont's family in place of Arial.
  EXPECT_EQ(host.GetLabel()->GetFont()->GetName(), "MS Sans Serif");
  // At least one more notification arrives; a whole-font assignment may send several.
  EXPECT_GE(host.Changes, 3);
}

// ---------------------------------------------------------------------------------------------
// Image list

TEST(ImageList, DrawsGlyphsNativelyOrScaledKeepingTransparency) {
  // A 32-by-16 strip of two 16-by-16 glyphs on magenta: the first is a blue 8-by-8 square at
  // 4..11, and the second is all green.
  QImage strip(32, 16, QImage::Format_RGB32);
  strip.fill(Qt::magenta);
  QPainter(&strip).fillRect(QRect(4, 4, 8, 8), Qt::blue);
  QPainter(&strip).fillRect(QRect(16, 0, 16, 16), Qt::green);
  // The strip is written to the temp directory, so LoadResourceBitmap reads it from a real path.
  const QString path = QDir::temp().absoluteFilePath("veltrano-glyphs-test.png");
  ASSERT_TRUE(strip.save(path));
  TRBImageList list(16, 16);
  // A missing file is reported by false, not by an exception.
  EXPECT_FALSE(list.LoadResourceBitmap("/no/such/glyphs.png", clFuchsia));
  // clFuchsia names the magenta background as the transparent colour.
  ASSERT_TRUE(list.LoadResourceBitmap(path.toStdString(), clFuchsia));
  // 32 / 16 gives 2 glyphs.
  EXPECT_EQ(list.GetCount(), 2);

  QImage image = WhiteImage(40, 40);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  list.Draw(surface, 0, 0, 16, 16, 0);
  list.Draw(surface, 20, 0, 16, 24, 0);
  canvas.EndPainting();
  // Drawn at its own size, only the blue square appears; the magenta around it leaves the white
  // page untouched.
  EXPECT_EQ(Painted(image.copy(0, 0, 16, 16)), Box(4, 4, 11, 11)) << "magenta is transparent";
  const TPixelSet scaled = Painted(image.copy(20, 0, 20, 40));
  ASSERT_FALSE(scaled.empty());
  // The set is ordered by x then y, so rbegin is the lowest pixel of the rightmost painted column.
  // The square's rows 4..11 stretched by 24/16 = 1.5 end near 16.5, so 15 to 18 is accepted.
  EXPECT_GE(scaled.rbegin()->second, 15) << "the glyph is stretched to 24 rows";
  EXPECT_LE(scaled.rbegin()->second, 18);
  // Index 5 is past the two glyphs and raises ERangeError.
  EXPECT_THROW(list.Draw(surface, 0, 0, 5), ERangeError);
}

// ---------------------------------------------------------------------------------------------
// Control base

namespace {

// A control whose cursor position comes from the last mouse move it received, not from its cursor
// source.
class TParkedControl : public TRBCustomControl {
 public:
  using TRBCustomControl::TRBCustomControl;

 protected:
  bool GetUseLastMousePos() const override { return true; }
};

// Delivers a move with no buttons at the local position, with its global position mapped from the
// widget.
void SendMove(QWidget& widget, QPoint position) {
  QMouseEvent event(QEvent::MouseMove, position, widget.mapToGlobal(position), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

}  // namespace

TEST(CustomControl, ReportsOneEnterPerEntryAndTheLeaveAtTheNextPoll) {
  TRBCustomControl control(nullptr);
  control.resize(50, 40);
  std::optional<QPoint> cursor = control.mapToGlobal(QPoint(5, 5));
  // The source is a lambda over cursor, so the test decides where the poll sees the pointer and
  // when it cannot be read.
  control.SetCursorSource([&] { return cursor; });
  int enters = 0, leaves = 0;
  control.OnMouseEnter = [&](TLockComponent* sender) {
    EXPECT_EQ(sender, &control);
    ++enters;
  };
  control.OnMouseLeave = [&](TLockComponent*) { ++leaves; };

  // The first move reports the enter; the second move and Qt's own enter event add nothing.
  SendMove(control, {5, 5});
  SendMove(control, {6, 7});
  QEnterEvent enter(QPointF(6, 7), QPointF(6, 7), QPointF(control.mapToGlobal(QPoint(6, 7))));
  QApplication::sendEvent(&control, &enter);
  EXPECT_EQ(enters, 1);
  EXPECT_TRUE(control.MouseIsIn());
  // Polling for a leave starts with the entry.
  EXPECT_TRUE(control.MousePollActive());

  control.PollMouseLeave();  // still inside
  cursor.reset();
  // An unreadable cursor (an empty optional) neither leaves nor keeps a position, so the control
  // answers kNoMousePos.
  control.PollMouseLeave();  // unreadable: nothing
  EXPECT_EQ(leaves, 0);
  EXPECT_EQ(control.GetIntegerMouseCursorPos(), TRBCustomControl::kNoMousePos);
  // x = 60 is outside the 50-pixel width, so the next poll reports the leave and stops polling.
  cursor = control.mapToGlobal(QPoint(60, 5));
  control.PollMouseLeave();
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(control.MousePollActive());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&control, &leave);
  EXPECT_EQ(leaves, 1) << "a Qt leave after the poll's adds nothing";

  // After the leave, a new move counts as a fresh entry.
  SendMove(control, {1, 1});
  EXPECT_EQ(enters, 2);
}

TEST(CustomControl, TheTimerRunsThePoll) {
  TRBCustomControl control(nullptr);
  control.resize(10, 10);
  // The source always puts the cursor outside the 10-by-10 control. After the move's enter, the
  // control's timer must run the poll that fires OnMouseLeave and ends the loop.
  control.SetCursorSource(
      [&] { return std::optional<QPoint>(control.mapToGlobal(QPoint(50, 50))); });
  bool left = false;
  QEventLoop loop;
  control.OnMouseLeave = [&](TLockComponent*) {
    left = true;
    loop.quit();
  };
  SendMove(control, {2, 2});
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a bound on the wait, not a check
  loop.exec();
  EXPECT_TRUE(left);
}

TEST(CustomControl, TheCursorIsAskedOncePerEventLoopPass) {
  int asks = 0;
  // KeptPerEventLoopPass wraps a source so that calls on the GUI thread within one event loop pass
  // share one answer. Each answer here is (asks, 0), so a new ask is visible in the result.
  const TRBCustomControl::TCursorSource kept = TRBCustomControl::KeptPerEventLoopPass([&] {
    ++asks;
    return std::optional<QPoint>(QPoint(asks, 0));
  });
  TRBCustomControl first(nullptr), second(nullptr);
  first.SetCursorSource(kept);
  second.SetCursorSource(kept);
  const TPoint asked = first.GetIntegerMouseCursorPos();
  EXPECT_EQ(second.GetIntegerMouseCursorPos(), asked);
  EXPECT_EQ(asks, 1) << "both controls in one pass";

  QEventLoop loop;  // a pass that waits for its timer
  QTimer::singleShot(1, &loop, &QEventLoop::quit);
  loop.exec();
  // The second pass asks again and gets (2, 0), unlike the earlier (1, 0).
  EXPECT_NE(second.GetIntegerMouseCursorPos(), asked) << "the next pass asks again";
  EXPECT_EQ(asks, 2);

  // Both calls on another thread ask, raising asks from 2 to 4.
  std::thread([&] {
    kept();
    kept();
  }).join();
  EXPECT_EQ(asks, 4) << "off the GUI thread every call asks";
}

TEST(CustomControl, AParkedControlAnswersItsLastMovePosition) {
  TParkedControl control(nullptr);
  control.resize(30, 30);
  // Before any move there is no position; afterwards the move's local point is answered as it was
  // sent.
  EXPECT_EQ(control.GetIntegerMouseCursorPos(), TRBCustomControl::kNoMousePos);
  SendMove(control, {12, 17});
  EXPECT_EQ(control.GetIntegerMouseCursorPos(), Point(12, 17));
}

TEST(CustomControl, IsRefusedOffTheGuiThread) {
  std::string message;
  std::thread([&] {
    try {
      TRBCustomControl control(nullptr);
    } catch (const EAssertionFailed& error) {
      message = error.what();
    }
  }).join();
  // Constructing the control on another thread throws EAssertionFailed; rfind(..., 0) == 0 checks
  // that the message starts with the given text.
  EXPECT_EQ(message.rfind("Created from separated thread!", 0), 0u) << message;
}

TEST(CustomControl, LeavesItsOwnerAndItsParentWidgetWhicheverGoesFirst) {
  TSettingsHost owner(nullptr);
  {
    QWidget parent;
    // The control is both a component of owner and a Qt child of parent, and whichever is
    // destroyed first must also remove it from the other.
    auto* control = new TRBCustomControl(&owner, &parent);
    EXPECT_EQ(owner.GetComponentCount(), 1);
    EXPECT_EQ(control->parentWidget(), &parent);
  }
  // Leaving the block destroyed parent, which took the control with it and removed it from owner's
  // components.
  EXPECT_EQ(owner.GetComponentCount(), 0);
  QWidget parent;
  CreateComponent<TRBCustomControl>(&owner, &parent);
  EXPECT_EQ(parent.children().size(), 1);
  // Destroying the owner's components also removes the widget from the parent's children.
  owner.DestroyComponents();
  EXPECT_EQ(parent.children().size(), 0);
}

TEST(CustomControl, StoresItsPlaceAndLayoutSettings) {
  RegisterClass(TRBCustomControl::StaticClassInfo());
  TRBCustomControl control(nullptr);
  control.SetName("Panel");
  control.SetLeft(4);
  control.SetTop(5);
  control.SetWidth(60);
  control.SetHeight(30);
  control.SetAlign(TAlign::alClient);
  control.SetAnchors({TAnchorKind::akRight});
  control.GetConstraints()->SetMinWidth(20);
  // Place, alignment, anchors and constraints go through a write and a read and must give the same
  // text again.
  const std::string text = WriteForm(control);
  const std::unique_ptr<TLockComponent> copy = CreateForm(text);
  auto& read = static_cast<TRBCustomControl&>(*copy);
  EXPECT_EQ(read.geometry(), QRect(4, 5, 60, 30));
  EXPECT_EQ(read.GetAlign(), TAlign::alClient);
  EXPECT_EQ(read.GetAnchors(), TAnchors{TAnchorKind::akRight});
  EXPECT_EQ(read.GetConstraints()->GetMinWidth(), 20);
  EXPECT_EQ(WriteForm(read), text);
  // CursorShape maps the control cursor constants to Qt's shapes.
  EXPECT_EQ(CursorShape(crHandPoint), Qt::PointingHandCursor);
  EXPECT_EQ(CursorShape(crDefault), Qt::ArrowCursor);
}

TEST(CustomControl, ExtremeGeometryReadsBackAsWrittenAndSaturatesInTheWidget) {
  RegisterClass(TRBCustomControl::StaticClassInfo());
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct TCase {
    int Left, Top, Width, Height;
  };
  const std::vector<TCase> cases = {
      {kMax, kMax, 60, 30},   {kMin, kMin, 60, 30}, {4, 5, kMax, kMax},
      {kMax, kMin, kMax, 30}, {7, 8, -5, kMin},
  };
  for (const TCase& c : cases) {
    const std::string name = std::to_string(c.Left) + "," + std::to_string(c.Top) + " " +
                             std::to_string(c.Width) + "x" + std::to_string(c.Height);
    // The form text is built by hand with each case's raw values at or beyond the int limits.
    const std::string text =
        "object Panel: TRBCustomControl {\n  Left = " + std::to_string(c.Left) +
        "\n  Top = " + std::to_string(c.Top) + "\n  Width = " + std::to_string(c.Width) +
        "\n  Height = " + std::to_string(c.Height) + "\n}\n";
    QWidget host;
    host.resize(200, 100);
    const std::unique_ptr<TLockComponent> copy = CreateForm(text);
    auto& read = static_cast<TRBCustomControl&>(*copy);
    // The control is put into a 200-by-100 host before its geometry is checked.
    read.setParent(&host);
    EXPECT_EQ(read.GetLeft(), c.Left) << name;
    EXPECT_EQ(read.GetTop(), c.Top) << name;
    EXPECT_EQ(read.GetWidth(), c.Width) << name;
    EXPECT_EQ(read.GetHeight(), c.Height) << name;
    // The widget's edges stay inside the int range, so its sides and corners can be summed.
    const QRect place = read.geometry();
    // QRect derives right as left + width - 1 in int. Equality with the 64-bit sum shows that sum
    // did not wrap; for example, Left = INT_MAX with Width = 60 would otherwise need INT_MAX + 59.
    EXPECT_EQ(std::int64_t(place.right()), std::int64_t(place.left()) + place.width() - 1) << name;
    EXPECT_EQ(std::int64_t(place.bottom()), std::int64_t(place.top()) + place.height() - 1) << name;
    // A second round trip must reproduce the same text and the written Left.
    const std::unique_ptr<TLockComponent> again = CreateForm(WriteForm(read));
    EXPECT_EQ(WriteForm(*again), WriteForm(read)) << name;
    EXPECT_EQ(static_cast<TRBCustomControl&>(*again).GetLeft(), c.Left) << name;

    // Moved or resized by its host afterwards, the control answers the widget's geometry.
    read.setGeometry(10, 20, 30, 40);
    // After setGeometry the getters report the widget's rectangle, not the values read from the
    // form.
    EXPECT_EQ(QRect(read.GetLeft(), read.GetTop(), read.GetWidth(), read.GetHeight()),
              QRect(10, 20, 30, 40))
        << name;
  }
}
// ---------------------------------------------------------------------------------------------
// Tab order, context menu, drag and drop

namespace {

// A window-less root for control forms.
class TControlForm : public TLockComponent {
 public:
  // A form root with no window, registered so ReadForm can build and name components under it.
  explicit TControlForm(TLockComponent* owner) : TLockComponent(owner) {}
  // Its components are destroyed while the object is still a TControlForm.
  ~TControlForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TControlForm>("TControlForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

TRBCustomControl* FocusableControl(QWidget* parent, const char* name) {
  // The control has no owner, only a Qt parent. StrongFocus includes TabFocus, so TabChain lists
  // it.
  auto* control = new TRBCustomControl(nullptr, parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setFocusPolicy(Qt::StrongFocus);
  return control;
}

// The names of the focusable widgets in the order Tab visits them, from the window on.
std::vector<std::string> TabChain(QWidget& window) {
  std::vector<std::string> names;
  // The chain is circular, so the walk stops when it returns to the window; widgets without the
  // Tab bit are skipped.
  for (QWidget* widget = window.nextInFocusChain(); widget != &window;
       widget = widget->nextInFocusChain())
    if (widget->focusPolicy() & Qt::TabFocus) names.push_back(widget->objectName().toStdString());
  return names;
}

void SendContextMenu(QWidget& widget, QContextMenuEvent::Reason reason, QPoint position) {
  // Sends a context-menu request of the given reason at a local point, with the matching global
  // point.
  QContextMenuEvent event(reason, position, widget.mapToGlobal(position));
  QCoreApplication::sendEvent(&widget, &event);
}

}  // namespace

TEST(CustomControlTabOrder, OrdersTheFocusChainAmongSiblingsWithTheirChildren) {
  QWidget window;
  TRBCustomControl* a = FocusableControl(&window, "a");
  TRBCustomControl* panel = FocusableControl(&window, "panel");
  TRBCustomControl* b = FocusableControl(&window, "b");
  // Children made after their siblings go last in Qt's own chain.
  TRBCustomControl* inner1 = FocusableControl(panel, "inner1");
  TRBCustomControl* inner2 = FocusableControl(panel, "inner2");
  auto* plain = new QWidget(&window);  // a plain widget keeps its place among the unordered
  plain->setObjectName(QStringLiteral("plain"));
  plain->setFocusPolicy(Qt::StrongFocus);
  // Before any TabOrder is set, the chain follows creation: a, panel, b, then panel's later-made
  // children, then plain.
  ASSERT_EQ(TabChain(window),
            (std::vector<std::string>{"a", "panel", "b", "inner1", "inner2", "plain"}));

  struct TCase {
    std::vector<std::pair<TRBCustomControl*, int>> Orders;
    std::vector<std::string> Expected;
  };
  // Orders accumulate across cases; each case changes only the controls it lists.
  const std::vector<TCase> cases = {
      {{{b, 0}, {a, 2}, {panel, 1}}, {"b", "panel", "inner1", "inner2", "a", "plain"}},
      {{{inner2, 0}, {inner1, 1}}, {"b", "panel", "inner2", "inner1", "a", "plain"}},
      // -1 goes after every ordered sibling.
      {{{b, -1}}, {"panel", "inner2", "inner1", "a", "b", "plain"}},
      {{{a, 0}, {panel, 0}}, {"a", "panel", "inner2", "inner1", "b", "plain"}},
  };
  for (const TCase& test : cases) {
    for (auto [control, order] : test.Orders) control->SetTabOrder(order);
    EXPECT_EQ(TabChain(window), test.Expected);
  }
  // -1 is kept as it was set, not replaced by a position.
  EXPECT_EQ(b->GetTabOrder(), -1);

  // A control that joins the window later takes its place at once.
  TRBCustomControl* late = FocusableControl(nullptr, "late");
  // The order is set before the control has a parent; reparenting places it at once after the two
  // order-0 siblings and before b at -1.
  late->SetTabOrder(1);
  late->setParent(&window);
  EXPECT_EQ(TabChain(window),
            (std::vector<std::string>{"a", "panel", "inner2", "inner1", "late", "b", "plain"}));
}

TEST(CustomControlTabOrder, TabMovesTheFocusInThatOrder) {
  QWidget window;
  TRBCustomControl* first = FocusableControl(&window, "first");
  TRBCustomControl* second = FocusableControl(&window, "second");
  second->SetTabOrder(0);
  first->SetTabOrder(1);
  window.show();
  // Showing the window and processing events lets it give and move focus. Tab from second (order
  // 0) then goes to first (order 1), against creation order.
  QCoreApplication::processEvents();
  second->setFocus();
  ASSERT_EQ(window.focusWidget(), second);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QCoreApplication::sendEvent(second, &tab);
  EXPECT_EQ(window.focusWidget(), first);
}

// Three controls made a, b, c: whatever TabOrder they are given, the window's first focus is the
// lowest, and Tab goes round them in that order.
TEST(CustomControlTabOrder, FirstFocusAndTabCycleFollowEveryOrderOfThree) {
  // Starting sorted, next_permutation visits all six assignments of 0, 1, 2 to a, b and c.
  std::array<int, 3> orders = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message()
                 << "a=" << orders[0] << " b=" << orders[1] << " c=" << orders[2]);
    QWidget window;
    std::array<TRBCustomControl*, 3> controls = {FocusableControl(&window, "a"),
                                                 FocusableControl(&window, "b"),
                                                 FocusableControl(&window, "c")};
    std::array<std::string, 3> expected;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      controls[i]->SetTabOrder(orders[i]);
      // expected lists the names by their order; for example, orders {2, 0, 1} give b, c, a.
      expected[std::size_t(orders[i])] = controls[i]->objectName().toStdString();
    }
    window.show();
    window.activateWindow();
    QCoreApplication::processEvents();
    // The window must be active to hand out its first focus.
    ASSERT_TRUE(window.isActiveWindow());
    std::vector<std::string> visited;
    // Four Tab presses give three visits and the wrap back to the first control.
    for (int step = 0; step < 4; ++step) {
      QWidget* focus = window.focusWidget();
      ASSERT_NE(focus, nullptr);
      visited.push_back(focus->objectName().toStdString());
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      // Each press goes to the current focus widget, as a real key would.
      QCoreApplication::sendEvent(focus, &tab);
    }
    EXPECT_EQ(visited,
              (std::vector<std::string>{expected[0], expected[1], expected[2], expected[0]}));
  } while (std::next_permutation(orders.begin(), orders.end()));
}

TEST(CustomControlContextPopup, TheHandlerComesFirstThenThePopupMenuThenTheParent) {
  QWidget window;
  // The window is moved off the origin so local and global points differ; control sits at (20, 30)
  // inside parent.
  window.move(100, 80);
  auto* parent = new TRBCustomControl(nullptr, &window);
  parent->setGeometry(10, 10, 150, 100);
  auto* control = new TRBCustomControl(nullptr, parent);
  control->setGeometry(20, 30, 60, 40);
  TPopupMenu menu(nullptr);
  menu.addAction(QStringLiteral("Copy"));

  struct TCase {
    bool Handles, HasMenu, AutoPopup;
    QContextMenuEvent::Reason Reason;
    TPoint ExpectedMousePos;
    bool MenuShown, ParentAsked;
  };
  // This is the position a keyboard request hands to the handler.
  const TPoint none{-1, -1};
  // Columns: the handler sets handled, the control has a menu, the menu's AutoPopup, the reason;
  // then the expected handler point, whether the menu shows, and whether parent's handler is
  // called.
  const std::vector<TCase> cases = {
      {true, true, true, QContextMenuEvent::Mouse, {5, 6}, false, false},
      {false, true, true, QContextMenuEvent::Mouse, {5, 6}, true, false},
      {false, true, true, QContextMenuEvent::Keyboard, none, true, false},
      {false, true, false, QContextMenuEvent::Mouse, {5, 6}, false, true},
      {false, false, true, QContextMenuEvent::Mouse, {5, 6}, false, true},
  };
  for (const TCase& test : cases) {
    std::vector<TPoint> asked, parentAsked;
    // Handlers are installed again each case, so their captures refer to that case's own vectors.
    control->SetOnContextPopup([&](TLockComponent* sender, TPoint mousePos, bool& handled) {
      EXPECT_EQ(sender, control);
      asked.push_back(mousePos);
      handled = test.Handles;
    });
    parent->SetOnContextPopup(
        [&](TLockComponent*, TPoint mousePos, bool&) { parentAsked.push_back(mousePos); });
    control->SetPopupMenu(test.HasMenu ? &menu : nullptr);
    menu.SetAutoPopup(test.AutoPopup);
    // The popup component is cleared each time, so the check below shows that this request set it.
    menu.SetPopupComponent(nullptr);
    SendContextMenu(*control, test.Reason, {5, 6});
    EXPECT_EQ(asked, std::vector<TPoint>{test.ExpectedMousePos});
    EXPECT_EQ(menu.isVisible(), test.MenuShown);
    if (test.MenuShown) {
      // A mouse request places the menu at the click, and a keyboard request at the control's
      // top-left corner.
      const QPoint at = test.Reason == QContextMenuEvent::Mouse ? QPoint(5, 6) : QPoint(0, 0);
      EXPECT_EQ(menu.pos(), control->mapToGlobal(at));
      EXPECT_EQ(menu.GetPopupComponent(), control);
    }
    // Unhandled, the request reaches the parent, in its own coordinates.
    const std::vector<TPoint> expectedParent =
        test.ParentAsked ? std::vector<TPoint>{{25, 36}} : std::vector<TPoint>{};
    EXPECT_EQ(parentAsked, expectedParent);
    // The menu is hidden again, so the next case starts without a visible menu.
    menu.hide();
  }
}

TEST(CustomControlContextPopup, TheMenuIsAReferenceOfTheForm) {
  RegisterClasses({&TControlForm::StaticClassInfo(), &TRBCustomControl::StaticClassInfo()});
  TControlForm form(nullptr);
  ReadForm(
      "object Form: TControlForm {\n"
      "  object Menu1: TPopupMenu {\n"
      "    AutoPopup = false\n"
      "  }\n"
      "  object Box: TRBCustomControl {\n"
      "    PopupMenu = Menu1\n"
      "  }\n"
      "}\n",
      form);
  auto* menu = dynamic_cast<TPopupMenu*>(form.FindComponent("Menu1"));
  auto* box = dynamic_cast<TRBCustomControl*>(form.FindComponent("Box"));
  ASSERT_TRUE(menu && box);
  EXPECT_EQ(box->GetPopupMenu(), menu);
  EXPECT_FALSE(menu->GetAutoPopup());
  // PopupMenu is read as a reference to the sibling Menu1 and written back qualified by the form's
  // name.
  EXPECT_NE(WriteForm(form).find("PopupMenu = Form.Menu1"), std::string::npos) << WriteForm(form);
  // A menu freed first leaves no dangling reference.
  DestroyComponent(menu);
  // After the menu is destroyed, box's reference is null.
  EXPECT_EQ(box->GetPopupMenu(), nullptr);
}

namespace {

// Qt's drag events over a control, as a drag of `data` brings them.
struct TDragEvents {
  // Each method sends one Qt drag event synchronously and reports whether the target accepted it;
  // Target must outlive the helper.
  explicit TDragEvents(QWidget& target) : Target(target) {}
  bool Enter(const QMimeData& data, QPoint at) {
    QDragEnterEvent event(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Target, &event);
    return event.isAccepted();
  }
  bool Move(const QMimeData& data, QPoint at) {
    QDragMoveEvent event(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Target, &event);
    return event.isAccepted();
  }
  void Leave() {
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(&Target, &event);
  }
  bool Drop(const QMimeData& data, QPoint at) {
    QDropEvent event(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Target, &event);
    return event.isAccepted();
  }
  QWidget& Target;
};

struct TDragLog {
  // Installs handlers that record each call. OnDragOver answers accept(x), so acceptance depends
  // only on the x coordinate.
  void Watch(TRBCustomControl& control, std::function<bool(int x)> accept) {
    control.SetOnDragOver([this, accept](TLockComponent* sender, TPersistent* source, int x, int y,
                                         TDragState state, bool& accepted) {
      EXPECT_TRUE(accepted) << "accept starts true";
      Over.push_back({sender, source, x, y, state});
      accepted = accept(x);
    });
    control.SetOnDragDrop([this](TLockComponent* sender, TPersistent* source, int x, int y) {
      // OnDragDrop has no state argument, so dsDragMove is stored only to fill the record.
      Drops.push_back({sender, source, x, y, TDragState::dsDragMove});
    });
  }
  struct TCall {
    TLockComponent* Sender;
    TPersistent* Source;
    int X, Y;
    TDragState State;
    // The defaulted comparison lets a whole call log be checked in one expectation.
    bool operator==(const TCall&) const = default;
  };
  std::vector<TCall> Over, Drops;
};

}  // namespace

TEST(CustomControlDrag, QtsDragEventsAskOnDragOverAndDropWhereTheLastMoveAccepted) {
  TRBCustomControl target(nullptr);
  target.resize(100, 50);
  TRBCustomControl source(nullptr);
  TDragLog log;
  // The target accepts left of x = 50 on its 100-pixel width; TControlDragData carries the source
  // control as the drag's data.
  log.Watch(target, [](int x) { return x < 50; });
  TDragEvents events(target);
  TControlDragData data(&source);
  using enum TDragState;

  EXPECT_TRUE(events.Enter(data, {10, 5}));
  EXPECT_TRUE(events.Move(data, {20, 6}));
  EXPECT_FALSE(events.Move(data, {70, 7})) << "refused at x >= 50";
  // A drop where the last move was refused is refused too, without calling OnDragDrop, and
  // data.Target stays null.
  EXPECT_FALSE(events.Drop(data, {70, 7}));
  EXPECT_TRUE(log.Drops.empty());
  EXPECT_EQ(data.Target, nullptr);

  EXPECT_TRUE(events.Enter(data, {30, 8}));
  // Accepted at enter, the drop reaches OnDragDrop and records the target and the drop point in
  // data.
  EXPECT_TRUE(events.Drop(data, {30, 8}));
  EXPECT_EQ(log.Drops, (std::vector<TDragLog::TCall>{{&target, &source, 30, 8, dsDragMove}}));
  EXPECT_EQ(data.Target, &target);
  EXPECT_EQ(data.DropPoint, Point(30, 8));

  events.Enter(data, {40, 9});
  // The leave reports dsDragLeave at the last position, (40, 9).
  events.Leave();
  // Drops do not call OnDragOver, so the log holds only enters, moves and the leave.
  EXPECT_EQ(log.Over, (std::vector<TDragLog::TCall>{{&target, &source, 10, 5, dsDragEnter},
                                                    {&target, &source, 20, 6, dsDragMove},
                                                    {&target, &source, 70, 7, dsDragMove},
                                                    {&target, &source, 30, 8, dsDragEnter},
                                                    {&target, &source, 40, 9, dsDragEnter},
                                                    {&target, &source, 40, 9, dsDragLeave}}));

  // A drag from another program, or over a control without OnDragOver, is refused and asks
  // nothing.
  QMimeData foreign;
  foreign.setText(QStringLiteral("file.wav"));
  // Mime data that the drag code did not make is refused before any handler runs.
  EXPECT_FALSE(events.Enter(foreign, {10, 5}));
  TRBCustomControl plain(nullptr);
  EXPECT_FALSE(TDragEvents(plain).Enter(data, {10, 5}));
  // The log still holds six calls, so neither refusal reached a handler.
  EXPECT_EQ(log.Over.size(), 6u);
}

TEST(CustomControlDrag, BeginDragCarriesItsSourceToTheDropAndReportsWhereItLanded) {
  TRBCustomControl source(nullptr);
  TRBCustomControl target(nullptr);
  target.resize(100, 50);
  TDragLog log;
  log.Watch(target, [](int x) { return x < 50; });
  TRBCustomControl dragObject(nullptr);  // what OnStartDrag may hand out as the source
  std::vector<std::string> order;
  std::vector<TDragLog::TCall> ends;
  source.SetOnEndDrag([&](TLockComponent* sender, TPersistent* to, int x, int y) {
    order.push_back("end");
    ends.push_back({sender, to, x, y, TDragState::dsDragMove});
  });
  // The platform's drag loop, played here: the drag enters the target and is dropped at `at`.
  QPoint at;
  // BeginDrag runs OnStartDrag, then this loop, then OnEndDrag; the loop is static and acts for
  // every control until it is cleared below.
  TRBCustomControl::SetDragLoop([&](QDrag& drag) {
    order.push_back("loop");
    TDragEvents events(target);
    events.Enter(*drag.mimeData(), at);
    events.Drop(*drag.mimeData(), at);
  });
  struct TCase {
    bool GivesObject;
    QPoint At;
    TPersistent* ExpectedSource;
    // ExpectedEnd holds the sender, the control dropped on and the drop point, or nullptr with 0,
    // 0 when the drag is cancelled.
    TDragLog::TCall ExpectedEnd;
  };
  const std::vector<TCase> cases = {
      {false, {20, 30}, &source, {&source, &target, 20, 30, TDragState::dsDragMove}},
      {true, {10, 5}, &dragObject, {&source, &target, 10, 5, TDragState::dsDragMove}},
      // Refused where it was dropped: cancelled.
      {false, {70, 5}, &source, {&source, nullptr, 0, 0, TDragState::dsDragMove}},
  };
  for (const TCase& test : cases) {
    order.clear();
    ends.clear();
    log.Drops.clear();
    // When OnStartDrag leaves object unset, the source control itself is the drag source.
    source.SetOnStartDrag([&](TLockComponent* sender, TPersistent*& object) {
      EXPECT_EQ(sender, &source);
      order.push_back("start");
      if (test.GivesObject) object = &dragObject;
    });
    at = test.At;
    source.BeginDrag();
    EXPECT_EQ(order, (std::vector<std::string>{"start", "loop", "end"}));
    EXPECT_EQ(ends, std::vector<TDragLog::TCall>{test.ExpectedEnd});
    // A non-null target in the end record means the drop was accepted, so OnDragDrop must have
    // seen the same source and point.
    if (test.ExpectedEnd.Source) {
      EXPECT_EQ(log.Drops, (std::vector<TDragLog::TCall>{{&target, test.ExpectedSource, test.At.x(),
                                                          test.At.y(), TDragState::dsDragMove}}));
    } else {
      EXPECT_TRUE(log.Drops.empty());
    }
    // log.Over is never cleared, so back() is this case's last call and shows the source the
    // target saw.
    EXPECT_EQ(log.Over.back().Source, test.ExpectedSource);
  }
  // Clearing the loop keeps the lambda, which refers to this test's locals, from running after
  // those locals are gone.
  TRBCustomControl::SetDragLoop({});
}
