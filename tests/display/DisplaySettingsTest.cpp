// The display settings objects: clamps, defaults that owners move, form round trips, the cached
// values and the channel data snapshot.
#include <cmath>
#include <limits>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "NXDisplaySettings.h"

using namespace display_test;

namespace {

// A component that publishes one of every settings object, sharing its lock.
class TSettingsPanel : public TLockComponent {
 public:
  // The component is named "Panel", which is why every written form below starts with "object
  // Panel:".
  explicit TSettingsPanel(TLockComponent* owner) : TLockComponent(owner) { SetName("Panel"); }
  static const TClassInfo& StaticClassInfo() {
    using T = TSettingsPanel;
    // Each settings member is published under a property name through its getter, which is how
    // WriteForm and CreateForm reach it. The function-local static builds the class info on the
    // first call only.
    static const TClassInfo info =
        TClassBuilder<T>("TSettingsPanel", TLockComponent::StaticClassInfo())
            .Object("Background", &T::GetBackground)
            .Object("ViewSize", &T::GetViewSize)
            .Object("MajorTicks", &T::GetMajorTicks)
            .Object("MinorTicks", &T::GetMinorTicks)
            .Object("Max", &T::GetMax)
            .Object("Format", &T::GetFormat)
            .Object("ToolBarPosition", &T::GetToolBarPosition)
            .Object("MouseCursor", &T::GetMouseCursor)
            .Object("Selection", &T::GetSelection)
            .Object("Button", &T::GetButton)
            .Object("Crosshair", &T::GetCrosshair)
            .Object("Position", &T::GetPosition)
            .Object("LabelPosition", &T::GetLabelPosition)
            .Build();
    return info;
  }
  // Returns the static info, so a form names the object's own class and not its base.
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayViewBackground* GetBackground() { return &Background; }
  TNXDisplayViewSize* GetViewSize() { return &ViewSize; }
  TNXMajorTicks* GetMajorTicks() { return &MajorTicks; }
  TNXMinorTicks* GetMinorTicks() { return &MinorTicks; }
  TNXBasicAxisValue* GetMax() { return &Max; }
  TNXAxisFormat* GetFormat() { return &Format; }
  TNXToolBarPosition* GetToolBarPosition() { return &ToolBarPosition; }
  TNXDisplayCursorMouseCursor* GetMouseCursor() { return &MouseCursor; }
  TNXScopeSelection* GetSelection() { return &Selection; }
  TNXViewButtonSettings* GetButton() { return &Button; }
  TNXDisplayMarkerCrosshairLines* GetCrosshair() { return &Crosshair; }
  TNXDisplayMarkerPosition* GetPosition() { return &Position; }
  TNXDisplayMarkerLabelPosition* GetLabelPosition() { return &LabelPosition; }

  // Counts notifications from every settings object, because all of them share Count; tests
  // compare it with the number of real changes.
  int Changes = 0;
  // Declared before the settings members on purpose: members are built in declaration order, so
  // Count already exists when each object below takes it.
  TChangeProc Count = [this] { ++Changes; };
  // Every object gets the panel's lock FLock from the base and the same change procedure, so one
  // counter sees a change anywhere.
  TNXDisplayViewBackground Background{FLock, Count};
  TNXDisplayViewSize ViewSize{FLock, Count};
  TNXMajorTicks MajorTicks{FLock, Count};
  TNXMinorTicks MinorTicks{FLock, Count};
  TNXBasicAxisValue Max{FLock, Count};
  TNXAxisFormat Format{FLock, Count};
  TNXToolBarPosition ToolBarPosition{FLock, Count};
  TNXDisplayCursorMouseCursor MouseCursor{FLock, Count};
  TNXScopeSelection Selection{FLock, Count};
  TNXViewButtonSettings Button{FLock, Count};
  TNXDisplayMarkerCrosshairLines Crosshair{FLock, Count};
  TNXDisplayMarkerPosition Position{FLock, Count};
  TNXDisplayMarkerLabelPosition LabelPosition{FLock, Count};
};

// Owners move some defaults in their constructors: those are not stored.
class TMovedDefaultsPanel : public TSettingsPanel {
 public:
  // The defaults are moved after the members are built; the tests expect Changes to stay 0 and the
  // form to stay empty, so a value equal to its moved default counts as unchanged.
  explicit TMovedDefaultsPanel(TLockComponent* owner) : TSettingsPanel(owner) {
    Max.SetValueDefault(1000);
    Format.SetPrecisionDefault(5);
  }
  // Adds no properties; only gives the derived class its own name in the form header.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TMovedDefaultsPanel>("TMovedDefaultsPanel", TSettingsPanel::StaticClassInfo())
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Runs at static initialisation, so CreateForm can build either panel from the class name in the
// text. The comma expression calls RegisterClasses and then yields true; the bool exists only to
// make that call.
[[maybe_unused]] const bool kPanelsRegistered =
    (RegisterClasses({&TSettingsPanel::StaticClassInfo(), &TMovedDefaultsPanel::StaticClassInfo()}),
     true);

// Round trip: the form text of root is turned into a new component, and ownership moves from the
// base-typed pointer into one of type T. The static_cast relies on the form naming a T or a type
// derived from it.
template <class T>
std::unique_ptr<T> ReadBack(TLockComponent& root) {
  std::unique_ptr<TLockComponent> copy = CreateForm(WriteForm(root));
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

}  // namespace

// The moved defaults of 1000 and 5 are read back below, yet the form is still the empty object.
TEST(DisplaySettings, StartWithTheirDefaultsAndWriteNothingUntilChanged) {
  TMovedDefaultsPanel panel(nullptr);
  EXPECT_EQ(WriteForm(panel), "object Panel: TMovedDefaultsPanel {\n}\n");
  EXPECT_EQ(panel.Changes, 0) << "constructors and moved defaults notify nothing";

  const TNXToolBarPosition& bar = panel.ToolBarPosition;
  EXPECT_EQ(bar.GetCoordinateMode(), TNXCoordinateMode::cmRightTop);
  EXPECT_EQ(bar.GetCX(), 3);
  EXPECT_EQ(bar.GetCY(), 3);
  EXPECT_EQ(bar.GetHostView(), TNXToolBarHostView::thvDisplay);
  const TNXDisplayMarkerLabelPosition& label = panel.LabelPosition;
  EXPECT_EQ(label.GetCoordinateMode(), TNXCoordinateMode::cmRightTop);
  EXPECT_EQ(label.GetCX(), 4);
  EXPECT_EQ(label.GetCY(), 0);
  EXPECT_FALSE(panel.Crosshair.GetLeft()->GetVisible());
  EXPECT_EQ(panel.Crosshair.GetBottom()->GetPen()->GetColor(), clYellow);
  EXPECT_EQ(panel.Selection.GetBrush()->GetColor(), clGray);
  EXPECT_EQ(panel.Selection.GetBrush()->GetStyle(), TBrushStyle::bsSolid);
  EXPECT_EQ(panel.Button.GetCursor(), crHandPoint);
  EXPECT_EQ(panel.MajorTicks.GetStep(), 10);
  EXPECT_EQ(panel.ViewSize.GetSize(), 100u);
  EXPECT_EQ(panel.Max.GetValue(), 1000);
  EXPECT_EQ(panel.Format.GetPrecision(), 5);
}

TEST(DisplaySettings, ClampAndStoreAgainstTheirDefaults) {
  TMovedDefaultsPanel panel(nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TStep {
    double Set, Read;
  };
  // The step must be positive: 0, -5 and NaN all read back as 1, while 0.25 is kept as it is.
  for (TStep step : {TStep{0, 1}, TStep{-5, 1}, TStep{nan, 1}, TStep{0.25, 0.25}}) {
    panel.MajorTicks.SetStep(step.Set);
    EXPECT_EQ(panel.MajorTicks.GetStep(), step.Read) << step.Set;
  }
  struct TInt {
    int Set, Read;
  };
  // The count is held to 0..100; 2000000000 gives the same 100 as 1000 does, with no overflow.
  for (TInt count : {TInt{-3, 0}, TInt{1000, 100}, TInt{2000000000, 100}, TInt{7, 7}}) {
    panel.MinorTicks.SetCount(count.Set);
    EXPECT_EQ(panel.MinorTicks.GetCount(), count.Read) << count.Set;
  }
  // The precision is held to 0..18, so 25 reads 18 and -1 reads 0.
  for (TInt precision : {TInt{25, 18}, TInt{-1, 0}, TInt{4, 4}}) {
    panel.Format.SetPrecision(precision.Set);
    EXPECT_EQ(panel.Format.GetPrecision(), precision.Read) << precision.Set;
  }

  struct TStored {
    std::function<void()> Change;
    std::string Text;  // in the form, or empty: nothing written
  };
  // Each pair sets one value to its default and then away from it. A value equal to its default
  // (precision 5, Max 1000, top line hidden, CX 3) writes nothing, and any other value writes the
  // text given.
  const std::vector<TStored> cases = {
      {[&] { panel.Format.SetPrecision(5); }, ""},
      {[&] { panel.Format.SetPrecision(3); }, "Precision = 3"},
      {[&] { panel.Max.SetValue(1000); }, ""},
      {[&] { panel.Max.SetValue(0); }, "Value = 0"},
      {[&] { panel.Crosshair.GetTop()->SetVisible(false); }, ""},
      {[&] { panel.Crosshair.GetTop()->SetVisible(true); }, "Visible = true"},
      {[&] { panel.ToolBarPosition.SetCX(3); }, ""},
      {[&] { panel.ToolBarPosition.SetCX(0); }, "CX = 0"},
  };
  // Each case starts from the same state. The clamp loops above left the count at 7 and the
  // precision at 4, so those are reset here. The next case expects an empty form after Precision =
  // 3, which means SetPrecisionDefault(5) has to bring the current value back to 5 as well.
  for (const TStored& test : cases) {
    panel.Format.SetPrecisionDefault(5);
    panel.Max.SetValueDefault(1000);
    panel.Crosshair.GetTop()->SetVisible(false);
    panel.ToolBarPosition.SetCX(3);
    panel.MinorTicks.SetCount(0);
    panel.MajorTicks.SetStep(10);
    test.Change();
    const std::string text = WriteForm(panel);
    // An empty Text asks for the whole form to be the empty object, not just for some text to be
    // missing.
    if (test.Text.empty()) {
      EXPECT_EQ(text, "object Panel: TMovedDefaultsPanel {\n}\n");
    } else {
      EXPECT_NE(text.find(test.Text), std::string::npos) << text;
    }
  }
}

// Every setting is moved away from its default. The values test limits: 4000000000 is above the
// range of a 32-bit int, 1e-300 is a tiny double, and 0 for ToolBarPosition CY and LabelPosition
// CX differs from their defaults of 3 and 0... so only the one that differs must be written.
TEST(DisplaySettings, EverySettingChangedReadsBackTheSame) {
  TSettingsPanel panel(nullptr);
  panel.Background.SetColor(clRed);
  panel.Background.SetUseControlColor(false);
  panel.ViewSize.SetAutoSize(false);
  panel.ViewSize.SetSize(4000000000u);
  panel.MajorTicks.SetMode(TNXMajorTicksMode::mtmOverride);
  panel.MajorTicks.SetStep(0.25);
  panel.MajorTicks.GetStartFrom()->SetMode(TNXMajorTicksMode::mtmCustom);
  panel.MajorTicks.GetStartFrom()->SetStartFrom(-2.5);
  panel.MinorTicks.SetCount(9);
  panel.Max.SetAutoScale(false);
  panel.Max.SetValue(1e-300);
  panel.Format.SetPrecision(12);
  panel.Format.SetPrecisionMode(TNXPrecisionMode::dpmScientific);
  panel.Format.SetFixedPrecision(true);
  panel.ToolBarPosition.SetCoordinateMode(TNXCoordinateMode::cmLeftTop);
  panel.ToolBarPosition.SetCX(-20);
  panel.ToolBarPosition.SetCY(0);
  panel.ToolBarPosition.SetHostView(TNXToolBarHostView::thvDataView);
  panel.MouseCursor.SetHorizontal(crSizeNS);
  panel.MouseCursor.SetVertical(crSizeWE);
  panel.MouseCursor.SetBoth(crSizeAll);
  panel.Selection.SetVisible(true);
  panel.Selection.GetBrush()->SetColor(clBlue);
  panel.Selection.GetBrush()->SetStyle(TBrushStyle::bsClear);
  panel.Button.SetEnabled(false);
  panel.Button.SetCursor(crCross);
  panel.Button.SetMouseOverBorderColor(clRed);
  panel.Button.SetMouseOverColor(clNavy);
  panel.Button.SetMouseDownBorderColor(clWhite);
  panel.Button.SetMouseDownColor(clBlack);
  panel.Crosshair.GetLeft()->SetVisible(true);
  panel.Crosshair.GetRight()->GetPen()->SetColor(clAqua);
  panel.Crosshair.GetBottom()->GetPen()->SetWidth(3);
  panel.Position.SetX(1.5);
  panel.Position.SetY(-7);
  panel.LabelPosition.SetCoordinateMode(TNXCoordinateMode::cmCenter);
  panel.LabelPosition.SetCX(0);
  panel.LabelPosition.SetCY(12);

  // The copy is built from a form that was written first; the second WriteForm then gives the text
  // it is compared with.
  const std::unique_ptr<TSettingsPanel> copy = ReadBack<TSettingsPanel>(panel);
  const std::string text = WriteForm(panel);
  // Equal text shows that every written property read back to the same value.
  EXPECT_EQ(WriteForm(*copy), text);
  // Every object that was changed appears.
  for (const char* name :
       {"Background", "ViewSize", "MajorTicks", "StartFrom", "MinorTicks", "Max", "Format",
        "ToolBarPosition", "MouseCursor", "Selection", "Button", "Crosshair", "Left", "Right",
        "Bottom", "Position", "LabelPosition", "HostView = thvDataView", "Size = 4000000000"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_EQ(copy->MajorTicks.GetStartFrom()->GetStartFrom(), -2.5);
  EXPECT_EQ(copy->Max.GetValue(), 1e-300);
  EXPECT_TRUE(copy->Crosshair.GetLeft()->GetVisible());
  // Top was never changed, so the copy keeps the default of hidden.
  EXPECT_FALSE(copy->Crosshair.GetTop()->GetVisible());
  EXPECT_EQ(copy->Crosshair.GetRight()->GetPen()->GetColor(), clAqua);
  EXPECT_EQ(copy->Selection.GetBrush()->GetColor(), clBlue);
  EXPECT_EQ(copy->LabelPosition.GetCX(), 0);
  EXPECT_EQ(copy->ToolBarPosition.GetCY(), 0);
}

TEST(DisplaySettings, OwnedObjectsNotifyTheOwnerAndAreAssignedInto) {
  TSettingsPanel panel(nullptr);
  // Kept to show later that assigning a start copies into this object and does not replace it.
  TNXTicksStart* startFrom = panel.MajorTicks.GetStartFrom();
  panel.MajorTicks.GetStartFrom()->SetStartFrom(4);
  // The start, the selection brush and the crosshair pen are nested objects; each change is
  // counted once by the panel.
  EXPECT_EQ(panel.Changes, 1) << "the start shares the ticks' change procedure";
  panel.Selection.GetBrush()->SetColor(clRed);
  EXPECT_EQ(panel.Changes, 2);
  panel.Crosshair.GetLeft()->GetPen()->SetColor(clRed);
  EXPECT_EQ(panel.Changes, 3);
  // The count is already 0, its default, so setting it again must not notify.
  panel.MinorTicks.SetCount(0);
  EXPECT_EQ(panel.Changes, 3) << "no change, no notification";

  TSettingsPanel other(nullptr);
  other.MajorTicks.GetStartFrom()->SetStartFrom(8);
  // Assigning from another panel's start copies its value 8 into the existing object; the pointer
  // stays the same.
  panel.MajorTicks.SetStartFrom(*other.MajorTicks.GetStartFrom());
  EXPECT_EQ(panel.MajorTicks.GetStartFrom(), startFrom);
  EXPECT_EQ(startFrom->GetStartFrom(), 8);

  bool clicked = false;
  // The handler is registered under a name; ReadForm then binds the Button's OnClick to it by that
  // name.
  panel.RegisterHandler("ButtonClick", TNXToolBarButtonClickEvent([&](TPersistent*, bool& handled) {
                          clicked = true;
                          handled = true;
                        }));
  // Reads into the existing panel, so only OnClick changes and the other settings stay as they
  // were.
  ReadForm("object Panel: TSettingsPanel { Button { OnClick = ButtonClick } }", panel);
  bool handled = false;
  // Calls the bound handler directly; the lambda sets both flags.
  panel.Button.GetOnClick()(&panel, handled);
  // The binding is written back under its name, not as a pointer value.
  EXPECT_NE(WriteForm(panel).find("OnClick = ButtonClick"), std::string::npos);
  EXPECT_TRUE(clicked && handled);
}

TEST(DisplayCachedValue, EvaluatesOnceBetweenInvalidationsAndReportsTheDifference) {
  double source = 5;
  int calls = 0;
  std::vector<double> differences;
  // Counts evaluations, to show when the cache is used and when the source is read again.
  TNXDisplayCachedValue value([&] {
    ++calls;
    return source;
  });
  value.OnChange = [&](double difference) { differences.push_back(difference); };
  // The first read evaluates. The test expects the reported differences 5 (the first value), then
  // 7 - 5 = 2, and then 0 when a re-evaluation finds the same 7.
  EXPECT_EQ(value.GetValue(), 5);
  source = 7;
  // The source changed, but without Invalidate the cached 5 is returned and the source is not
  // called.
  EXPECT_EQ(value.GetValue(), 5);
  EXPECT_EQ(calls, 1);
  value.Invalidate();
  EXPECT_EQ(value.GetValue(), 7);
  value.Invalidate();
  EXPECT_EQ(value.GetValue(), 7);
  EXPECT_EQ(differences, (std::vector<double>{5, 2, 0}));
  value.ClearCache();
  value.GetValue();
  value.GetValue();
  // Three evaluations came before ClearCache; the test expects two more, one for each GetValue
  // after it, making 5.
  EXPECT_EQ(calls, 5);

  int reads[4] = {};
  // Each source counts its own reads. The test expects the first to feed the full minimum and the
  // fourth the zoomed maximum.
  TNXLimitCachedMinMaxValue limits(
      [&] { return double(++reads[0]); }, [&] { return double(++reads[1]); },
      [&] { return double(++reads[2]); }, [&] { return double(++reads[3]); });
  // Two rounds, but the second is served from the cache, so each source is read once.
  for (int round = 0; round < 2; ++round) {
    limits.GetFull().GetMin().GetValue();
    limits.GetFull().GetMax().GetValue();
    limits.GetZoomed().GetMin().GetValue();
    limits.GetZoomed().GetMax().GetValue();
  }
  // Invalidate is lazy: only the zoomed maximum is read after it, so reads[3] goes to 2 while
  // reads[0] stays at 1.
  limits.Invalidate();
  limits.GetZoomed().GetMax().GetValue();
  EXPECT_EQ(reads[0], 1);
  EXPECT_EQ(reads[3], 2);
  // Only the full pair is invalidated; its minimum is evaluated again on the next read and returns
  // 2.
  limits.GetFull().Invalidate();
  EXPECT_EQ(limits.GetFull().GetMin().GetValue(), 2);
}

TEST(ChannelDataSnapshot, KeepsItsValuesAfterTheSourcesAreWritten) {
  const double x[] = {1, 2, 3};
  const double y[] = {-1, -2, -3};
  // Each buffer takes 3 values from its array.
  std::shared_ptr<INXRealBuffer> xData = TNXRealBuffer::CreateData(x, 3);
  std::shared_ptr<INXRealBuffer> yData = TNXRealBuffer::CreateData(y, 3);
  const std::shared_ptr<INXChannelDataSnapshot> snapshot =
      TNXChannelDataSnapshot::Create(xData, yData);
  // Both Modify and Write change the source buffers after the snapshot is taken. The snapshot
  // still reads 1 and -3, while the source reads 100.
  xData->Modify()[0] = 100;
  yData->Write()[2] = 100;
  ASSERT_EQ(snapshot->GetXData()->GetSize(), 3u);
  EXPECT_EQ(snapshot->GetXData()->Read()[0], 1);
  EXPECT_EQ(snapshot->GetYData()->Read()[2], -3);
  EXPECT_EQ(xData->Read()[0], 100);
  // A null source gives a null buffer in the snapshot, not an empty one.
  const std::shared_ptr<INXChannelDataSnapshot> empty =
      TNXChannelDataSnapshot::Create(nullptr, yData);
  EXPECT_EQ(empty->GetXData(), nullptr);
}
