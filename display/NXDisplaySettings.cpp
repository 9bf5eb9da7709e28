/*
 * Describes the display's settings objects so they can be saved, loaded and created by name. Each
 * StaticClassInfo builds its class description once, in a function-local static, chaining to the
 * base class's info and listing the published properties with their getters, setters and default
 * values. Getters read their field through Locked with the object's FLock, and setters pass values
 * to Setter, some after clamping. Nested objects get the parent's lock and a callback into the
 * parent's Changed. The cached-value types compute limits on demand through callbacks and report
 * how much they moved, and a unit-level initialiser registers the listed classes.
 */
#include "NXDisplaySettings.h"

#include "ClassRegistry.h"

const TEnumInfo& EnumInfo(TNXMajorTicksMode) {
  // Built on the first call and shared by later calls, like the other EnumInfo tables.
  static const TEnumInfo info("TNXMajorTicksMode", {"mtmAuto", "mtmCustom", "mtmOverride"});
  return info;
}

const TEnumInfo& EnumInfo(TNXPrecisionMode) {
  static const TEnumInfo info("TNXPrecisionMode", {"dpmGeneral", "dpmScientific"});
  return info;
}

const TEnumInfo& EnumInfo(TNXToolBarHostView) {
  static const TEnumInfo info("TNXToolBarHostView", {"thvDisplay", "thvDataView"});
  return info;
}

// ---------------------------------------------------------------------------------------------
// Views

const TClassInfo& TNXDisplayViewBackground::StaticClassInfo() {
  using T = TNXDisplayViewBackground;
  // The last argument of each Property is its default: black, and UseControlColor on.
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayViewBackground", TLockPersistent::StaticClassInfo())
          .Property("Color", &T::GetColor, &T::SetColor, clBlack)
          .Property("UseControlColor", &T::GetUseControlColor, &T::SetUseControlColor, true)
          .Build();
  return info;
}

TColor TNXDisplayViewBackground::GetColor() const {
  return Locked(*FLock, FColor);
}

bool TNXDisplayViewBackground::GetUseControlColor() const {
  return Locked(*FLock, FUseControlColor);
}

const TClassInfo& TNXDisplayViewSize::StaticClassInfo() {
  using T = TNXDisplayViewSize;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayViewSize", TLockPersistent::StaticClassInfo())
          .Property("AutoSize", &T::GetAutoSize, &T::SetAutoSize, true)
          .Property("Size", &T::GetSize, &T::SetSize, 100u)
          .Build();
  return info;
}

bool TNXDisplayViewSize::GetAutoSize() const {
  return Locked(*FLock, FAutoSize);
}

std::uint32_t TNXDisplayViewSize::GetSize() const {
  return Locked(*FLock, FSize);
}

// ---------------------------------------------------------------------------------------------
// Ticks

const TClassInfo& TNXMajorTicksParam::StaticClassInfo() {
  using T = TNXMajorTicksParam;
  static const TClassInfo info =
      TClassBuilder<T>("TNXMajorTicksParam", TLockPersistent::StaticClassInfo())
          .Property("Mode", &T::GetMode, &T::SetMode, TNXMajorTicksMode::mtmAuto)
          .Build();
  return info;
}

TNXMajorTicksMode TNXMajorTicksParam::GetMode() const {
  return Locked(*FLock, FMode);
}

const TClassInfo& TNXTicksStart::StaticClassInfo() {
  using T = TNXTicksStart;
  // Derived from TNXMajorTicksParam, so it publishes the inherited Mode as well as StartFrom.
  static const TClassInfo info =
      TClassBuilder<T>("TNXTicksStart", TNXMajorTicksParam::StaticClassInfo())
          .Property("StartFrom", &T::GetStartFrom, &T::SetStartFrom, 0.0)
          .Build();
  return info;
}

double TNXTicksStart::GetStartFrom() const {
  return Locked(*FLock, FStartFrom);
}

// Base classes are built before members, so FLock and FOnChange are already set when FStartFrom
// receives them, and the start value shares the parent's lock and change callback.
TNXMajorTicks::TNXMajorTicks(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TNXMajorTicksParam(std::move(lock), std::move(onChange)), FStartFrom(FLock, FOnChange) {}

const TClassInfo& TNXMajorTicks::StaticClassInfo() {
  using T = TNXMajorTicks;
  static const TClassInfo info =
      TClassBuilder<T>("TNXMajorTicks", TNXMajorTicksParam::StaticClassInfo())
          .Property("Step", &T::GetStep, &T::SetStep, 10.0)
          .Object("StartFrom", &T::GetStartFrom)
          .Build();
  return info;
}

double TNXMajorTicks::GetStep() const {
  return Locked(*FLock, FStep);
}

void TNXMajorTicks::SetStep(double value) {
  // Zero, negative values and NaN all fail the comparison and become 1, so the step stays
  // positive.
  if (!(value > 0)) value = 1;  // also NaN
  Setter(FStep, value);
}

const TClassInfo& TNXMinorTicks::StaticClassInfo() {
  using T = TNXMinorTicks;
  static const TClassInfo info =
      TClassBuilder<T>("TNXMinorTicks", TLockPersistent::StaticClassInfo())
          .Property("Count", &T::GetCount, &T::SetCount, 0)
          .Build();
  return info;
}

int TNXMinorTicks::GetCount() const {
  return Locked(*FLock, FCount);
}

void TNXMinorTicks::SetCount(int value) {
  // Out-of-range counts are clamped, not rejected: -3 becomes 0.
  Setter(FCount, std::clamp(value, 0, kMaxCount));
}

// ---------------------------------------------------------------------------------------------
// Axis value and format

const TClassInfo& TNXBasicAxisValue::StaticClassInfo() {
  using T = TNXBasicAxisValue;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicAxisValue", TLockPersistent::StaticClassInfo())
          .Property("AutoScale", &T::GetAutoScale, &T::SetAutoScale, true)
          .Property("Value", &T::GetValue, &T::SetValue, 0.0)
          .Stored(&T::IsValueStored)
          .Build();
  return info;
}

bool TNXBasicAxisValue::GetAutoScale() const {
  return Locked(*FLock, FAutoScale);
}

double TNXBasicAxisValue::GetValue() const {
  return Locked(*FLock, FValue);
}

// Value and default are set together, so IsValueStored is false right after; nothing is changed if
// the section cannot be entered, and Changed is not called here.
void TNXBasicAxisValue::SetValueDefault(double value) {
  TWriteSection section(*FLock);
  if (!section) return;
  FValueDefault = value;
  FValue = value;
}

bool TNXBasicAxisValue::IsValueStored() const {
  // Compared under a read section; after SetValueDefault(5) with no further edits, Value is not
  // stored.
  TReadSection section(*FLock);
  return FValue != FValueDefault;
}

const TClassInfo& TNXAxisFormat::StaticClassInfo() {
  using T = TNXAxisFormat;
  static const TClassInfo info =
      TClassBuilder<T>("TNXAxisFormat", TLockPersistent::StaticClassInfo())
          .Property("Precision", &T::GetPrecision, &T::SetPrecision, 3)
          .Stored(&T::IsPrecisionStored)
          .Property("PrecisionMode", &T::GetPrecisionMode, &T::SetPrecisionMode,
                    TNXPrecisionMode::dpmGeneral)
          .Property("FixedPrecision", &T::GetFixedPrecision, &T::SetFixedPrecision, false)
          .Build();
  return info;
}

int TNXAxisFormat::GetPrecision() const {
  return Locked(*FLock, FPrecision);
}

void TNXAxisFormat::SetPrecision(int value) {
  Setter(FPrecision, std::clamp(value, 0, kMaxPrecision));
}

void TNXAxisFormat::SetPrecisionDefault(int value) {
  TWriteSection section(*FLock);
  if (!section) return;
  // The default is clamped like SetPrecision, so FPrecision stays within 0 to kMaxPrecision after
  // the copy.
  FPrecisionDefault = std::clamp(value, 0, kMaxPrecision);
  FPrecision = FPrecisionDefault;
}

TNXPrecisionMode TNXAxisFormat::GetPrecisionMode() const {
  return Locked(*FLock, FPrecisionMode);
}

bool TNXAxisFormat::GetFixedPrecision() const {
  return Locked(*FLock, FFixedPrecision);
}

bool TNXAxisFormat::IsPrecisionStored() const {
  // Precision is written only when it differs from the default set by SetPrecisionDefault.
  TReadSection section(*FLock);
  return FPrecision != FPrecisionDefault;
}

// ---------------------------------------------------------------------------------------------
// Positions

TNXToolBarPosition::TNXToolBarPosition(std::shared_ptr<IChangeNotifyLock> lock,
                                       TChangeProc onChange)
    : TNXCoordinateOffset(std::move(lock), std::move(onChange)) {
  // These starting values replace the base's and match the defaults listed in StaticClassInfo
  // below; the two must change together.
  FCoordinateMode = TNXCoordinateMode::cmRightTop;
  FCX = 3;
  FCY = 3;
}

const TClassInfo& TNXToolBarPosition::StaticClassInfo() {
  using T = TNXToolBarPosition;
  static const TClassInfo info =
      TClassBuilder<T>("TNXToolBarPosition", TNXCoordinateOffset::StaticClassInfo())
          .Property("CX", &T::GetCX, &T::SetCX, 3)
          .Property("CY", &T::GetCY, &T::SetCY, 3)
          .Property("CoordinateMode", &T::GetCoordinateMode, &T::SetCoordinateMode,
                    TNXCoordinateMode::cmRightTop)
          .Property("HostView", &T::GetHostView, &T::SetHostView, TNXToolBarHostView::thvDisplay)
          .Build();
  return info;
}

TNXToolBarHostView TNXToolBarPosition::GetHostView() const {
  return Locked(*FLock, FHostView);
}

TNXDisplayMarkerLabelPosition::TNXDisplayMarkerLabelPosition(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TNXCoordinateOffset(std::move(lock), std::move(onChange)) {
  FCoordinateMode = TNXCoordinateMode::cmRightTop;
  // Only CX is changed, so FCY keeps the base's value, and only CX and CoordinateMode are listed
  // again below.
  FCX = 4;
}

const TClassInfo& TNXDisplayMarkerLabelPosition::StaticClassInfo() {
  using T = TNXDisplayMarkerLabelPosition;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayMarkerLabelPosition", TNXCoordinateOffset::StaticClassInfo())
          .Property("CX", &T::GetCX, &T::SetCX, 4)
          .Property("CoordinateMode", &T::GetCoordinateMode, &T::SetCoordinateMode,
                    TNXCoordinateMode::cmRightTop)
          .Build();
  return info;
}

const TClassInfo& TNXDisplayPosition::StaticClassInfo() {
  using T = TNXDisplayPosition;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayPosition", TLockPersistent::StaticClassInfo())
          .Property("X", &T::GetX, &T::SetX, 0.0)
          .Property("Y", &T::GetY, &T::SetY, 0.0)
          .Build();
  return info;
}

double TNXDisplayPosition::GetX() const {
  return Locked(*FLock, FX);
}

double TNXDisplayPosition::GetY() const {
  return Locked(*FLock, FY);
}

const TClassInfo& TNXDisplayMarkerPosition::StaticClassInfo() {
  return NXPositionClassInfo<TNXDisplayMarkerPosition>("TNXDisplayMarkerPosition");
}

// ---------------------------------------------------------------------------------------------
// Cursors, selection, buttons

const TClassInfo& TNXDisplayCursorMouseCursor::StaticClassInfo() {
  using T = TNXDisplayCursorMouseCursor;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCursorMouseCursor", TLockPersistent::StaticClassInfo())
          .Property("Horizontal", &T::GetHorizontal, &T::SetHorizontal, crDefault)
          .Property("Vertical", &T::GetVertical, &T::SetVertical, crDefault)
          .Property("Both", &T::GetBoth, &T::SetBoth, crDefault)
          .Build();
  return info;
}

TCursor TNXDisplayCursorMouseCursor::GetHorizontal() const {
  return Locked(*FLock, FHorizontal);
}

TCursor TNXDisplayCursorMouseCursor::GetVertical() const {
  return Locked(*FLock, FVertical);
}

TCursor TNXDisplayCursorMouseCursor::GetBoth() const {
  return Locked(*FLock, FBoth);
}

TNXScopeSelection::TNXScopeSelection(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {
  // Brush edits are forwarded to this object's Changed, so listeners see them as changes to the
  // selection.
  FBrush.OnChange = [this] { Changed(); };
}

const TClassInfo& TNXScopeSelection::StaticClassInfo() {
  using T = TNXScopeSelection;
  static const TClassInfo info =
      TClassBuilder<T>("TNXScopeSelection", TLockPersistent::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, false)
          .Object("Brush", &T::GetBrush)
          .Build();
  return info;
}

bool TNXScopeSelection::GetVisible() const {
  return Locked(*FLock, FVisible);
}

const TClassInfo& TNXBasicViewButtonSettings::StaticClassInfo() {
  using T = TNXBasicViewButtonSettings;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicViewButtonSettings", TLockPersistent::StaticClassInfo())
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Property("Cursor", &T::GetCursor, &T::SetCursor, crHandPoint)
          .Property("MouseOverBorderColor", &T::GetMouseOverBorderColor,
                    &T::SetMouseOverBorderColor, clLime)
          .Property("MouseOverColor", &T::GetMouseOverColor, &T::SetMouseOverColor, clGreen)
          .Property("MouseDownBorderColor", &T::GetMouseDownBorderColor,
                    &T::SetMouseDownBorderColor, clYellow)
          .Property("MouseDownColor", &T::GetMouseDownColor, &T::SetMouseDownColor, clOlive)
          .Build();
  return info;
}

bool TNXBasicViewButtonSettings::GetEnabled() const {
  return Locked(*FLock, FEnabled);
}

TCursor TNXBasicViewButtonSettings::GetCursor() const {
  return Locked(*FLock, FCursor);
}

TColor TNXBasicViewButtonSettings::GetMouseOverBorderColor() const {
  return Locked(*FLock, FMouseOverBorderColor);
}

TColor TNXBasicViewButtonSettings::GetMouseOverColor() const {
  return Locked(*FLock, FMouseOverColor);
}

TColor TNXBasicViewButtonSettings::GetMouseDownBorderColor() const {
  return Locked(*FLock, FMouseDownBorderColor);
}

TColor TNXBasicViewButtonSettings::GetMouseDownColor() const {
  return Locked(*FLock, FMouseDownColor);
}

const TClassInfo& TNXViewButtonSettings::StaticClassInfo() {
  using T = TNXViewButtonSettings;
  static const TClassInfo info =
      TClassBuilder<T>("TNXViewButtonSettings", TNXBasicViewButtonSettings::StaticClassInfo())
          .Event("OnClick", &T::SetOnClick)
          .Build();
  return info;
}

TNXToolBarButtonClickEvent TNXViewButtonSettings::GetOnClick() const {
  return Locked(*FLock, FOnClick);
}

void TNXViewButtonSettings::SetOnClick(TNXToolBarButtonClickEvent value) {
  {
    // The assignment sits in its own scope so the write section ends before Changed runs; if the
    // section cannot be entered, nothing is assigned and no change is reported.
    TWriteSection section(*FLock);
    if (!section) return;
    FOnClick = std::move(value);
  }
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Crosshair lines

TNXDisplayMarkerCrosshairLine::TNXDisplayMarkerCrosshairLine(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TRBOptionalPenProperty(std::move(lock), std::move(onChange)) {
  FVisible = false;
  TNXDisplayPen* pen = GetPen();
  // The change callback is removed while the default colour is set, so the object does not call
  // Changed during its own construction; it is then connected to Changed.
  pen->OnChange = nullptr;
  pen->SetColorDefault(clYellow);
  pen->OnChange = [this] { Changed(); };
}

const TClassInfo& TNXDisplayMarkerCrosshairLine::StaticClassInfo() {
  using T = TNXDisplayMarkerCrosshairLine;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayMarkerCrosshairLine", TRBOptionalPenProperty::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, false)
          .Build();
  return info;
}

TNXDisplayMarkerCrosshairLines::TNXDisplayMarkerCrosshairLines(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)),
      FLeft(FLock, [this] { Changed(); }),
      FTop(FLock, [this] { Changed(); }),
      FRight(FLock, [this] { Changed(); }),
      FBottom(FLock, [this] { Changed(); }) {}

const TClassInfo& TNXDisplayMarkerCrosshairLines::StaticClassInfo() {
  using T = TNXDisplayMarkerCrosshairLines;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayMarkerCrosshairLines", TLockPersistent::StaticClassInfo())
          .Object("Left", &T::GetLeft)
          .Object("Top", &T::GetTop)
          .Object("Right", &T::GetRight)
          .Object("Bottom", &T::GetBottom)
          .Build();
  return info;
}

// ---------------------------------------------------------------------------------------------
// Values computed on demand

TNXDisplayCachedValue::TNXDisplayCachedValue(std::function<double()> getLimit)
    : FGetLimit(std::move(getLimit)) {}

double TNXDisplayCachedValue::GetValue() {
  // A value is recomputed when it has not been filled yet or when FCache is false, in which case
  // every call recomputes.
  if (!FPopulated || !FCache) {
    // Marked first, so that a getter that reads the value meanwhile gets the old one.
    FPopulated = true;
    const double old = FValue;
    // If FGetLimit throws, FPopulated is already true and FValue is unchanged, so later calls
    // return the old value until the cache is invalidated or caching is off.
    FValue = FGetLimit();
    // OnChange receives the difference, not the new value: going from 2 to 5 reports 3.
    if (OnChange) OnChange(FValue - old);
  }
  return FValue;
}

TNXScaleCachedMinMaxValue::TNXScaleCachedMinMaxValue(std::function<double()> getMin,
                                                     std::function<double()> getMax)
    : FMin(std::move(getMin)), FMax(std::move(getMax)) {}

void TNXScaleCachedMinMaxValue::Invalidate() {
  // Both ends are invalidated together, so neither stays cached while the other is recomputed.
  FMin.Invalidate();
  FMax.Invalidate();
}

TNXLimitCachedMinMaxValue::TNXLimitCachedMinMaxValue(std::function<double()> getFullMin,
                                                     std::function<double()> getFullMax,
                                                     std::function<double()> getZoomedMin,
                                                     std::function<double()> getZoomedMax)
    : FFull(std::move(getFullMin), std::move(getFullMax)),
      FZoomed(std::move(getZoomedMin), std::move(getZoomedMax)) {}

void TNXLimitCachedMinMaxValue::Invalidate() {
  // Full and zoomed ranges are invalidated together.
  FFull.Invalidate();
  FZoomed.Invalidate();
}

namespace {

std::shared_ptr<INXRealBuffer> SnapshotOf(const std::shared_ptr<INXRealBuffer>& buffer) {
  // A null buffer stays null and is not passed to CreateCopy.
  if (!buffer) return nullptr;
  return TNXRealBuffer::CreateCopy(buffer);
}

}  // namespace

TNXChannelDataSnapshot::TNXChannelDataSnapshot(const std::shared_ptr<INXRealBuffer>& xData,
                                               const std::shared_ptr<INXRealBuffer>& yData)
    : FXData(SnapshotOf(xData)), FYData(SnapshotOf(yData)) {}

std::shared_ptr<TNXChannelDataSnapshot> TNXChannelDataSnapshot::Create(
    const std::shared_ptr<INXRealBuffer>& xData, const std::shared_ptr<INXRealBuffer>& yData) {
  // The snapshot is always returned in a shared_ptr.
  return std::make_shared<TNXChannelDataSnapshot>(xData, yData);
}

namespace {

// Unit initialisation: forms fill these classes by name.
[[maybe_unused]] const bool kDisplaySettingsRegistered =
    (RegisterClasses(
         {&TNXDisplayViewBackground::StaticClassInfo(), &TNXDisplayViewSize::StaticClassInfo(),
          &TNXMajorTicksParam::StaticClassInfo(), &TNXTicksStart::StaticClassInfo(),
          &TNXMajorTicks::StaticClassInfo(), &TNXMinorTicks::StaticClassInfo(),
          &TNXBasicAxisValue::StaticClassInfo(), &TNXAxisFormat::StaticClassInfo(),
          &TNXToolBarPosition::StaticClassInfo(), &TNXDisplayCursorMouseCursor::StaticClassInfo(),
          &TNXScopeSelection::StaticClassInfo(), &TNXBasicViewButtonSettings::StaticClassInfo(),
          &TNXViewButtonSettings::StaticClassInfo(),
          &TNXDisplayMarkerCrosshairLine::StaticClassInfo(),
          &TNXDisplayMarkerCrosshairLines::StaticClassInfo(),
          &TNXDisplayPosition::StaticClassInfo(), &TNXDisplayMarkerPosition::StaticClassInfo(),
          &TNXDisplayMarkerLabelPosition::StaticClassInfo()}),
     true);

}  // namespace
