// Marker shapes, the display pen, brush and font in forms, the image list and the control base.
#include <QDir>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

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

using namespace display_test;

// ---------------------------------------------------------------------------------------------
// Marker shapes

namespace {

struct TMarkerCase {
  TNXDisplayMarkerShape Shape;
  int X, Y, Grow;
  bool Vertical;
  TPixelSet Expected;  // every pixel painted (strokes), or the vertices that must be (polygons)
  bool Exact;
};

TPixelSet Pixels(int x0, int y0, int dx, int dy, int count) {
  TPixelSet pixels;
  for (int i = 0; i < count; ++i) pixels.insert({x0 + i * dx, y0 + i * dy});
  return pixels;
}

TPixelSet Union(TPixelSet a, const TPixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TPixelSet DrawMarker(const TMarkerCase& test) {
  QImage image = WhiteImage(32, 32);
  TCanvas canvas;
  canvas.SetHandle(&image);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TRBCanvasImpl surface(canvas);
  DrawMarkerShape(surface, test.X, test.Y, test.Shape, 3, test.Grow, test.Vertical);
  canvas.EndPainting();
  return Painted(image);
}

}  // namespace

TEST(DrawMarkerShape, PaintsTheStrokesAndVerticesOfEachShape) {
  using enum TNXDisplayMarkerShape;
  const TPixelSet plus = Union(Pixels(10, 7, 0, 1, 7), Pixels(7, 10, 1, 0, 7));
  const TPixelSet cross = Union(Pixels(7, 7, 1, 1, 7), Pixels(13, 7, -1, 1, 7));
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
    const std::string name = EnumInfo(test.Shape).ValueNames()[std::size_t(test.Shape)] + " grow " +
                             std::to_string(test.Grow) + (test.Vertical ? " vertical" : "");
    if (test.Exact) {
      EXPECT_EQ(painted, test.Expected) << name;
      continue;
    }
    for (const auto& vertex : test.Expected)
      EXPECT_TRUE(painted.count(vertex))
          << name << " vertex " << vertex.first << "," << vertex.second;
    // Nothing beyond the vertices' bounding box.
    int left = 99, top = 99, right = -1, bottom = -1;
    for (const auto& [x, y] : test.Expected) {
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
    for (const auto& [x, y] : painted)
      EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom)
          << name << " " << x << "," << y;
  }
}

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
  const QString path = QDir::current().absoluteFilePath("marker-shapes.png");
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  for (int shape = 0; shape < 13; ++shape) {
    const QImage cell = image.copy(shape * 20, 0, 20, 24);
    EXPECT_FALSE(Painted(cell).empty()) << shape;
  }
}

// ---------------------------------------------------------------------------------------------
// Display pen, brush, font and labels in forms

namespace {

class TSettingsHost : public TLockComponent {
 public:
  explicit TSettingsHost(TLockComponent* owner) : TLockComponent(owner) {
    SetName("Host");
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
  std::atomic<int> Changes = 0;

 protected:
  void DoChanged() override { ++Changes; }

 private:
  TNXDisplayPen FPen{TPenStyle::psSolid, clRed};
  TNXDisplayBrush FBrush{TBrushStyle::bsClear, clRed};
  TNXOptionalLabel FLabel{FLock, {}};
  TRBOptionalPenProperty FLine{FLock, {}};
  TRBGPImage FPicture{FLock, {}};
};

std::unique_ptr<TSettingsHost> ReadBack(TSettingsHost& host) {
  RegisterClass(TSettingsHost::StaticClassInfo());
  std::unique_ptr<TLockComponent> root = CreateForm(WriteForm(host));
  return std::unique_ptr<TSettingsHost>(static_cast<TSettingsHost*>(root.release()));
}

}  // namespace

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
  EXPECT_NE(text.find("Color"), std::string::npos);

  const std::unique_ptr<TSettingsHost> copy = ReadBack(host);
  EXPECT_EQ(copy->GetPen()->GetColor(), clBlack);
  EXPECT_EQ(copy->GetPen()->GetWidth(), 2);
  EXPECT_EQ(copy->GetBrush()->GetStyle(), TBrushStyle::bsSolid);
  EXPECT_EQ(copy->GetBrush()->TBrush::GetColor(), clRed) << "paints red once solid";
  EXPECT_EQ(copy->GetLabel()->GetFont()->GetSize(), 10);
  EXPECT_EQ(copy->GetLabel()->GetFont()->GetHeight(), -13);
  EXPECT_EQ(copy->GetLabel()->GetText(), "%V dB");
  EXPECT_FALSE(copy->GetLabel()->GetVisible());
  EXPECT_EQ(copy->GetLine()->GetPen()->GetColor(), clLime);
  EXPECT_FALSE(copy->GetLine()->GetVisible());
  EXPECT_EQ(WriteForm(*copy), text);
}

TEST(DisplaySettingsForms, ThePictureIsStoredOnlyWhenThereIsOne) {
  TSettingsHost host(nullptr);
  EXPECT_EQ(WriteForm(host).find("Data"), std::string::npos);
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(qRgba(10, 20, 30, 128));
  host.GetPicture()->SetGPImage(std::make_shared<const QImage>(picture));
  EXPECT_NE(WriteForm(host).find("Data"), std::string::npos);
  const std::unique_ptr<TSettingsHost> copy = ReadBack(host);
  ASSERT_FALSE(copy->GetPicture()->IsEmpty());
  EXPECT_EQ(copy->GetPicture()->GetGPImage()->convertToFormat(QImage::Format_ARGB32), picture);
}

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

TEST(DisplayFont, SizeDefaultsMoveSizeAndHeight) {
  TNXDisplayFont font;
  const TClassInfo& info = font.ClassInfo();
  font.SetSizeDefault(12);
  EXPECT_EQ(font.GetHeight(), -16);
  for (const char* name : {"Size", "Height", "Name", "Color", "Style"})
    EXPECT_FALSE(info.FindProperty(name)->Stored(font)) << name;
  font.SetHeight(-20);
  EXPECT_TRUE(info.FindProperty("Size")->Stored(font));
  EXPECT_TRUE(info.FindProperty("Height")->Stored(font));
  font.SetFamily("Courier New");
  EXPECT_TRUE(info.FindProperty("Name")->Stored(font));
}

TEST(OptionalSettings, ChangesOfTheOwnedPenAndFontNotifyTheOwner) {
  TSettingsHost host(nullptr);
  host.Changes = 0;
  host.GetLine()->GetPen()->SetWidth(3);
  EXPECT_EQ(host.Changes, 1);
  host.GetLabel()->GetFont()->SetColor(clRed);
  EXPECT_EQ(host.Changes, 2);
  TFont font;
  host.GetLabel()->SetFont(font);
  EXPECT_EQ(host.GetLabel()->GetFont()->GetName(), "MS Sans Serif");
  EXPECT_GE(host.Changes, 3);
}

// ---------------------------------------------------------------------------------------------
// Image list

TEST(ImageList, DrawsGlyphsNativelyOrScaledKeepingTransparency) {
  QImage strip(32, 16, QImage::Format_RGB32);
  strip.fill(Qt::magenta);
  QPainter(&strip).fillRect(QRect(4, 4, 8, 8), Qt::blue);
  QPainter(&strip).fillRect(QRect(16, 0, 16, 16), Qt::green);
  const QString path = QDir::temp().absoluteFilePath("veltrano-glyphs-test.png");
  ASSERT_TRUE(strip.save(path));
  TRBImageList list(16, 16);
  EXPECT_FALSE(list.LoadResourceBitmap("/no/such/glyphs.png", clFuchsia));
  ASSERT_TRUE(list.LoadResourceBitmap(path.toStdString(), clFuchsia));
  EXPECT_EQ(list.GetCount(), 2);

  QImage image = WhiteImage(40, 40);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  list.Draw(surface, 0, 0, 16, 16, 0);
  list.Draw(surface, 20, 0, 16, 24, 0);
  canvas.EndPainting();
  EXPECT_EQ(Painted(image.copy(0, 0, 16, 16)), Box(4, 4, 11, 11)) << "magenta is transparent";
  const TPixelSet scaled = Painted(image.copy(20, 0, 20, 40));
  ASSERT_FALSE(scaled.empty());
  EXPECT_GE(scaled.rbegin()->second, 15) << "the glyph is stretched to 24 rows";
  EXPECT_LE(scaled.rbegin()->second, 18);
  EXPECT_THROW(list.Draw(surface, 0, 0, 5), ERangeError);
}

// ---------------------------------------------------------------------------------------------
// Control base

namespace {

class TParkedControl : public TRBCustomControl {
 public:
  using TRBCustomControl::TRBCustomControl;

 protected:
  bool GetUseLastMousePos() const override { return true; }
};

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
  control.SetCursorSource([&] { return cursor; });
  int enters = 0, leaves = 0;
  control.OnMouseEnter = [&](TLockComponent* sender) {
    EXPECT_EQ(sender, &control);
    ++enters;
  };
  control.OnMouseLeave = [&](TLockComponent*) { ++leaves; };

  SendMove(control, {5, 5});
  SendMove(control, {6, 7});
  QEnterEvent enter(QPointF(6, 7), QPointF(6, 7), QPointF(control.mapToGlobal(QPoint(6, 7))));
  QApplication::sendEvent(&control, &enter);
  EXPECT_EQ(enters, 1);
  EXPECT_TRUE(control.MouseIsIn());
  EXPECT_TRUE(control.MousePollActive());

  control.PollMouseLeave();  // still inside
  cursor.reset();
  control.PollMouseLeave();  // unreadable: nothing
  EXPECT_EQ(leaves, 0);
  EXPECT_EQ(control.GetIntegerMouseCursorPos(), TRBCustomControl::kNoMousePos);
  cursor = control.mapToGlobal(QPoint(60, 5));
  control.PollMouseLeave();
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(control.MousePollActive());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&control, &leave);
  EXPECT_EQ(leaves, 1) << "a Qt leave after the poll's adds nothing";

  SendMove(control, {1, 1});
  EXPECT_EQ(enters, 2);
}

TEST(CustomControl, TheTimerRunsThePoll) {
  TRBCustomControl control(nullptr);
  control.resize(10, 10);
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

TEST(CustomControl, AParkedControlAnswersItsLastMovePosition) {
  TParkedControl control(nullptr);
  control.resize(30, 30);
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
  EXPECT_EQ(message.rfind("Created from separated thread!", 0), 0u) << message;
}

TEST(CustomControl, LeavesItsOwnerAndItsParentWidgetWhicheverGoesFirst) {
  TSettingsHost owner(nullptr);
  {
    QWidget parent;
    auto* control = new TRBCustomControl(&owner, &parent);
    EXPECT_EQ(owner.GetComponentCount(), 1);
    EXPECT_EQ(control->parentWidget(), &parent);
  }
  EXPECT_EQ(owner.GetComponentCount(), 0);
  QWidget parent;
  CreateComponent<TRBCustomControl>(&owner, &parent);
  EXPECT_EQ(parent.children().size(), 1);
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
  const std::string text = WriteForm(control);
  const std::unique_ptr<TLockComponent> copy = CreateForm(text);
  auto& read = static_cast<TRBCustomControl&>(*copy);
  EXPECT_EQ(read.geometry(), QRect(4, 5, 60, 30));
  EXPECT_EQ(read.GetAlign(), TAlign::alClient);
  EXPECT_EQ(read.GetAnchors(), TAnchors{TAnchorKind::akRight});
  EXPECT_EQ(read.GetConstraints()->GetMinWidth(), 20);
  EXPECT_EQ(WriteForm(read), text);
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
    const std::string text =
        "object Panel: TRBCustomControl {\n  Left = " + std::to_string(c.Left) +
        "\n  Top = " + std::to_string(c.Top) + "\n  Width = " + std::to_string(c.Width) +
        "\n  Height = " + std::to_string(c.Height) + "\n}\n";
    QWidget host;
    host.resize(200, 100);
    const std::unique_ptr<TLockComponent> copy = CreateForm(text);
    auto& read = static_cast<TRBCustomControl&>(*copy);
    read.setParent(&host);
    EXPECT_EQ(read.GetLeft(), c.Left) << name;
    EXPECT_EQ(read.GetTop(), c.Top) << name;
    EXPECT_EQ(read.GetWidth(), c.Width) << name;
    EXPECT_EQ(read.GetHeight(), c.Height) << name;
    // The widget's edges stay inside the int range, so its sides and corners can be summed.
    const QRect place = read.geometry();
    EXPECT_EQ(std::int64_t(place.right()), std::int64_t(place.left()) + place.width() - 1) << name;
    EXPECT_EQ(std::int64_t(place.bottom()), std::int64_t(place.top()) + place.height() - 1) << name;
    const std::unique_ptr<TLockComponent> again = CreateForm(WriteForm(read));
    EXPECT_EQ(WriteForm(*again), WriteForm(read)) << name;
    EXPECT_EQ(static_cast<TRBCustomControl&>(*again).GetLeft(), c.Left) << name;

    // Moved or resized by its host afterwards, the control answers the widget's geometry.
    read.setGeometry(10, 20, 30, 40);
    EXPECT_EQ(QRect(read.GetLeft(), read.GetTop(), read.GetWidth(), read.GetHeight()),
              QRect(10, 20, 30, 40))
        << name;
  }
}
