#include "NXDisplayToolBar.h"

#include <QPainter>

#include <algorithm>

#include "ClassRegistry.h"

namespace {

// A field read under its object's shared lock.
template <class V>
V Locked(const TLockPersistent& object, const V& field) {
  TReadSection section(object.GetLock());
  return field;
}

}  // namespace

const TEnumInfo& EnumInfo(TNXMajorTicksMode) {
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
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayViewBackground", TLockPersistent::StaticClassInfo())
          .Property("Color", &T::GetColor, &T::SetColor, clBlack)
          .Property("UseControlColor", &T::GetUseControlColor, &T::SetUseControlColor, true)
          .Build();
  return info;
}

TColor TNXDisplayViewBackground::GetColor() const {
  return Locked(*this, FColor);
}

bool TNXDisplayViewBackground::GetUseControlColor() const {
  return Locked(*this, FUseControlColor);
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
  return Locked(*this, FAutoSize);
}

std::uint32_t TNXDisplayViewSize::GetSize() const {
  return Locked(*this, FSize);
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
  return Locked(*this, FMode);
}

const TClassInfo& TNXTicksStart::StaticClassInfo() {
  using T = TNXTicksStart;
  static const TClassInfo info =
      TClassBuilder<T>("TNXTicksStart", TNXMajorTicksParam::StaticClassInfo())
          .Property("StartFrom", &T::GetStartFrom, &T::SetStartFrom, 0.0)
          .Build();
  return info;
}

double TNXTicksStart::GetStartFrom() const {
  return Locked(*this, FStartFrom);
}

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
  return Locked(*this, FStep);
}

void TNXMajorTicks::SetStep(double value) {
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
  return Locked(*this, FCount);
}

void TNXMinorTicks::SetCount(int value) {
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
  return Locked(*this, FAutoScale);
}

double TNXBasicAxisValue::GetValue() const {
  return Locked(*this, FValue);
}

void TNXBasicAxisValue::SetValueDefault(double value) {
  TWriteSection section(*FLock);
  if (!section) return;
  FValueDefault = value;
  FValue = value;
}

bool TNXBasicAxisValue::IsValueStored() const {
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
  return Locked(*this, FPrecision);
}

void TNXAxisFormat::SetPrecision(int value) {
  Setter(FPrecision, std::clamp(value, 0, kMaxPrecision));
}

void TNXAxisFormat::SetPrecisionDefault(int value) {
  TWriteSection section(*FLock);
  if (!section) return;
  FPrecisionDefault = std::clamp(value, 0, kMaxPrecision);
  FPrecision = FPrecisionDefault;
}

TNXPrecisionMode TNXAxisFormat::GetPrecisionMode() const {
  return Locked(*this, FPrecisionMode);
}

bool TNXAxisFormat::GetFixedPrecision() const {
  return Locked(*this, FFixedPrecision);
}

bool TNXAxisFormat::IsPrecisionStored() const {
  TReadSection section(*FLock);
  return FPrecision != FPrecisionDefault;
}

// ---------------------------------------------------------------------------------------------
// Positions

TNXToolBarPosition::TNXToolBarPosition(std::shared_ptr<IChangeNotifyLock> lock,
                                       TChangeProc onChange)
    : TNXCoordinateOffset(std::move(lock), std::move(onChange)) {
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
  return Locked(*this, FHostView);
}

TNXDisplayMarkerLabelPosition::TNXDisplayMarkerLabelPosition(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TNXCoordinateOffset(std::move(lock), std::move(onChange)) {
  FCoordinateMode = TNXCoordinateMode::cmRightTop;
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

const TClassInfo& TNXDisplayMarkerPosition::StaticClassInfo() {
  using T = TNXDisplayMarkerPosition;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayMarkerPosition", TLockPersistent::StaticClassInfo())
          .Property("X", &T::GetX, &T::SetX, 0.0)
          .Property("Y", &T::GetY, &T::SetY, 0.0)
          .Build();
  return info;
}

double TNXDisplayMarkerPosition::GetX() const {
  return Locked(*this, FX);
}

double TNXDisplayMarkerPosition::GetY() const {
  return Locked(*this, FY);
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
  return Locked(*this, FHorizontal);
}

TCursor TNXDisplayCursorMouseCursor::GetVertical() const {
  return Locked(*this, FVertical);
}

TCursor TNXDisplayCursorMouseCursor::GetBoth() const {
  return Locked(*this, FBoth);
}

TNXScopeSelection::TNXScopeSelection(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {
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
  return Locked(*this, FVisible);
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
  return Locked(*this, FEnabled);
}

TCursor TNXBasicViewButtonSettings::GetCursor() const {
  return Locked(*this, FCursor);
}

TColor TNXBasicViewButtonSettings::GetMouseOverBorderColor() const {
  return Locked(*this, FMouseOverBorderColor);
}

TColor TNXBasicViewButtonSettings::GetMouseOverColor() const {
  return Locked(*this, FMouseOverColor);
}

TColor TNXBasicViewButtonSettings::GetMouseDownBorderColor() const {
  return Locked(*this, FMouseDownBorderColor);
}

TColor TNXBasicViewButtonSettings::GetMouseDownColor() const {
  return Locked(*this, FMouseDownColor);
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
  return Locked(*this, FOnClick);
}

void TNXViewButtonSettings::SetOnClick(TNXToolBarButtonClickEvent value) {
  {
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
  if (!FPopulated || !FCache) {
    // Marked first, so that a getter that reads the value meanwhile gets the old one.
    FPopulated = true;
    const double old = FValue;
    FValue = FGetLimit();
    if (OnChange) OnChange(FValue - old);
  }
  return FValue;
}

TNXScaleCachedMinMaxValue::TNXScaleCachedMinMaxValue(std::function<double()> getMin,
                                                     std::function<double()> getMax)
    : FMin(std::move(getMin)), FMax(std::move(getMax)) {}

void TNXScaleCachedMinMaxValue::Invalidate() {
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
  FFull.Invalidate();
  FZoomed.Invalidate();
}

namespace {

std::shared_ptr<INXRealBuffer> SnapshotOf(const std::shared_ptr<INXRealBuffer>& buffer) {
  if (!buffer) return nullptr;
  return TNXRealBuffer::CreateCopy(buffer);
}

}  // namespace

TNXChannelDataSnapshot::TNXChannelDataSnapshot(const std::shared_ptr<INXRealBuffer>& xData,
                                               const std::shared_ptr<INXRealBuffer>& yData)
    : FXData(SnapshotOf(xData)), FYData(SnapshotOf(yData)) {}

std::shared_ptr<TNXChannelDataSnapshot> TNXChannelDataSnapshot::Create(
    const std::shared_ptr<INXRealBuffer>& xData, const std::shared_ptr<INXRealBuffer>& yData) {
  return std::make_shared<TNXChannelDataSnapshot>(xData, yData);
}

// ---------------------------------------------------------------------------------------------
// Toolbar glyphs

TNXDisplayButtonImages::TNXDisplayButtonImages() = default;

void TNXDisplayButtonImages::ReassignColors() {
  const QImage& strip = NXScopeButtonsStrip();
  for (TRBImageList* list : {&FButtonsUp, &FButtonsDisabled, &FButtonsDown, &FButtonsMouse}) {
    list->Clear();
    for (int g = 0; g < kNXToolBarGlyphCount; ++g)
      list->AddMasked(strip.copy(g * 16, 0, 16, 16), clBlack);
  }
}

void TNXDisplayButtonImages::AssignColors(TColor /*displayColor*/, TRBImageList& images,
                                          TColor glyphColor, TColor borderColor, TColor buttonColor,
                                          bool secondaryArea) {
  constexpr QRgb opaque = 0xFF000000u;
  const QRgb g = ColorToPixel(glyphColor) | opaque;
  const QRgb b = ColorToPixel(borderColor) | opaque;
  const QRgb c = ColorToPixel(buttonColor) | opaque;
  const QRgb s =
      qRgb((qRed(g) + qRed(c)) / 2, (qGreen(g) + qGreen(c)) / 2, (qBlue(g) + qBlue(c)) / 2);
  QImage work(images.GetWidth(), images.GetHeight(), QImage::Format_ARGB32);
  for (int i = 0; i < images.GetCount(); ++i) {
    work.fill(Qt::black);
    {
      QPainter painter(&work);
      painter.drawImage(0, 0, images.Image(i));
    }
    for (int row = 0; row < work.height(); ++row) {
      auto* pixels = reinterpret_cast<QRgb*>(work.scanLine(row));
      for (int column = 0; column < work.width(); ++column) {
        const QRgb v = pixels[column] & 0xFFFFFFu;
        if (v == 0xFFFFFFu)
          pixels[column] = g;
        else if (v == 0x808080u || (secondaryArea && v == 0x0000FFu))
          pixels[column] = b;
        else if (v == 0xC0C0C0u)
          pixels[column] = s;
        else if (v == 0)
          pixels[column] = c;
        else
          pixels[column] = 0;
      }
    }
    images.Replace(i, work);
  }
}

// ---------------------------------------------------------------------------------------------
// Toolbar buttons

const TClassInfo& TNXToolBarButtonSize::StaticClassInfo() {
  using T = TNXToolBarButtonSize;
  static const TClassInfo info =
      TClassBuilder<T>("TNXToolBarButtonSize", TLockPersistent::StaticClassInfo())
          .Property("Width", &T::GetWidth, &T::SetWidth, 16)
          .Property("Height", &T::GetHeight, &T::SetHeight, 16)
          .Build();
  return info;
}

int TNXToolBarButtonSize::GetWidth() const {
  return Locked(*this, FWidth);
}

void TNXToolBarButtonSize::SetWidth(int value) {
  Setter(FWidth, std::clamp(value, 1, 1000));
}

int TNXToolBarButtonSize::GetHeight() const {
  return Locked(*this, FHeight);
}

void TNXToolBarButtonSize::SetHeight(int value) {
  Setter(FHeight, std::clamp(value, 1, 1000));
}

TNXDisplayToolBarButtonImage::TNXDisplayToolBarButtonImage(std::shared_ptr<IChangeNotifyLock> lock,
                                                           TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)),
      FEnabled(FLock, [this] { Changed(); }),
      FDisabled(FLock, [this] { Changed(); }),
      FHighlighted(FLock, [this] { Changed(); }),
      FClicked(FLock, [this] { Changed(); }) {}

const TClassInfo& TNXDisplayToolBarButtonImage::StaticClassInfo() {
  using T = TNXDisplayToolBarButtonImage;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayToolBarButtonImage", TLockPersistent::StaticClassInfo())
          .Object("Enabled", &T::GetEnabled)
          .Object("Disabled", &T::GetDisabled)
          .Object("Highlighted", &T::GetHighlighted)
          .Object("Clicked", &T::GetClicked)
          .Build();
  return info;
}

TNXBasicDisplayToolBarButton::TNXBasicDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock,
                                                           TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)), FImage(FLock, [this] { Changed(); }) {}

const TClassInfo& TNXBasicDisplayToolBarButton::StaticClassInfo() {
  using T = TNXBasicDisplayToolBarButton;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDisplayToolBarButton", TLockPersistent::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Object("Image", &T::GetImage)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnClick", &T::SetOnClick)
          .Build();
  return info;
}

bool TNXBasicDisplayToolBarButton::GetVisible() const {
  return Locked(*this, FVisible);
}

bool TNXBasicDisplayToolBarButton::GetEnabled() const {
  return Locked(*this, FEnabled);
}

bool TNXBasicDisplayToolBarButton::GetCodeVisible() const {
  return Locked(*this, FCodeVisible);
}

bool TNXBasicDisplayToolBarButton::GetCodeEnabled() const {
  return Locked(*this, FCodeEnabled);
}

bool TNXBasicDisplayToolBarButton::GetClicked() const {
  return Locked(*this, FClicked);
}

bool TNXBasicDisplayToolBarButton::GetEffectiveVisible() const {
  TReadSection section(*FLock);
  return FVisible && FCodeVisible;
}

bool TNXBasicDisplayToolBarButton::GetEffectiveEnabled() const {
  TReadSection section(*FLock);
  return FEnabled && FCodeEnabled;
}

template <class E>
void TNXBasicDisplayToolBarButton::SetEvent(E& field, E value) {
  TWriteSection section(*FLock);
  if (section) field = std::move(value);
}

void TNXBasicDisplayToolBarButton::SetOnMouseEnter(TNXToolBarButtonNotifyEvent value) {
  SetEvent(FOnMouseEnter, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnMouseLeave(TNXToolBarButtonNotifyEvent value) {
  SetEvent(FOnMouseLeave, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnMouseDown(TNXToolBarButtonMouseEvent value) {
  SetEvent(FOnMouseDown, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnMouseUp(TNXToolBarButtonMouseEvent value) {
  SetEvent(FOnMouseUp, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnClick(TNXToolBarButtonClickEvent value) {
  SetEvent(FOnClick, std::move(value));
}

bool TNXBasicDisplayToolBarButton::DrawButton(TRBCanvas& canvas, TPoint mouse,
                                              TNXDisplayButtonImages& images, int x, int y,
                                              TSize size, bool& highlighted) {
  if (!GetEffectiveVisible()) return false;
  const bool active = GetEffectiveEnabled();
  const bool underMouse = Bounds(x, y, size.cx, size.cy).Contains(mouse);
  TRBGPImage* image;
  TRBImageList* list;
  if (!active) {
    image = FImage.GetDisabled();
    list = &images.GetButtonsDisabled();
  } else if (underMouse && GetClicked()) {
    image = FImage.GetClicked();
    list = &images.GetButtonsDown();
  } else if (underMouse) {
    image = FImage.GetHighlighted();
    list = &images.GetButtonsMouse();
  } else {
    image = FImage.GetEnabled();
    list = &images.GetButtonsUp();
  }
  if (const TRBGPImage::TImageRef picture = image->GetGPImage())
    canvas.GetGraphics()->DrawImage(*picture, QRectF(x, y, size.cx, size.cy));
  else if (GetImageIndex() >= 0 && GetImageIndex() < list->GetCount())
    list->Draw(canvas, x, y, size.cx, size.cy, GetImageIndex());
  if (active && underMouse) highlighted = true;
  return true;
}

void TNXBasicDisplayToolBarButton::PerformClick() {
  if (!GetEffectiveEnabled()) return;
  SetClicked(true);
  bool handled = false;
  if (const TNXToolBarButtonClickEvent onClick = Locked(*this, FOnClick)) onClick(this, handled);
  if (!handled) DoInternalClick();
}

void TNXBasicDisplayToolBarButton::DoMouseEnter() {
  if (const auto handler = Locked(*this, FOnMouseEnter)) handler(this);
}

void TNXBasicDisplayToolBarButton::DoMouseLeave() {
  if (const auto handler = Locked(*this, FOnMouseLeave)) handler(this);
}

void TNXBasicDisplayToolBarButton::DoMouseDown(TMouseButton button, TShiftState shift, int x,
                                               int y) {
  if (const auto handler = Locked(*this, FOnMouseDown)) handler(this, button, shift, x, y);
}

void TNXBasicDisplayToolBarButton::DoMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) SetClicked(false);
  if (const auto handler = Locked(*this, FOnMouseUp)) handler(this, button, shift, x, y);
}

TNXDisplayToolBarButton::TNXDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock,
                                                 TChangeProc onChange, int imageIndex,
                                                 std::function<void()> onIntClick)
    : TNXBasicDisplayToolBarButton(std::move(lock), std::move(onChange)),
      FImageIndex(imageIndex),
      FOnIntClick(std::move(onIntClick)) {}

const TClassInfo& TNXDisplayToolBarButton::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayToolBarButton>("TNXDisplayToolBarButton",
                                             TNXBasicDisplayToolBarButton::StaticClassInfo())
          .Build();
  return info;
}

int TNXDisplayToolBarButton::GetImageIndex() const {
  return Locked(*this, FImageIndex);
}

void TNXDisplayToolBarButton::DoInternalClick() {
  if (FOnIntClick) FOnIntClick();
}

namespace {

// Unit initialisation: forms fill these classes by name.
[[maybe_unused]] const bool kDisplaySettingsRegistered =
    (RegisterClasses({&TNXDisplayViewBackground::StaticClassInfo(),
                      &TNXDisplayViewSize::StaticClassInfo(),
                      &TNXMajorTicksParam::StaticClassInfo(),
                      &TNXTicksStart::StaticClassInfo(),
                      &TNXMajorTicks::StaticClassInfo(),
                      &TNXMinorTicks::StaticClassInfo(),
                      &TNXBasicAxisValue::StaticClassInfo(),
                      &TNXAxisFormat::StaticClassInfo(),
                      &TNXToolBarPosition::StaticClassInfo(),
                      &TNXDisplayCursorMouseCursor::StaticClassInfo(),
                      &TNXScopeSelection::StaticClassInfo(),
                      &TNXBasicViewButtonSettings::StaticClassInfo(),
                      &TNXViewButtonSettings::StaticClassInfo(),
                      &TNXDisplayMarkerCrosshairLine::StaticClassInfo(),
                      &TNXDisplayMarkerCrosshairLines::StaticClassInfo(),
                      &TNXDisplayMarkerPosition::StaticClassInfo(),
                      &TNXDisplayMarkerLabelPosition::StaticClassInfo(),
                      &TNXToolBarButtonSize::StaticClassInfo(),
                      &TNXDisplayToolBarButtonImage::StaticClassInfo(),
                      &TNXBasicDisplayToolBarButton::StaticClassInfo(),
                      &TNXDisplayToolBarButton::StaticClassInfo()}),
     true);

}  // namespace
