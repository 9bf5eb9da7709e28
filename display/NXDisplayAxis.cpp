/*
 * Implements the axes of the data display and the settings objects they are built from: optional
 * values, coupled low/high ranges, zoom limits and labels. A zoom pin passes this axis' zoom to
 * linked axes and applies theirs. TNXDisplayAxis keeps lazily filled min/max caches and a pixel
 * map, which must be dropped through InvalidateMinMaxCache or InvalidatePixelMap whenever limits,
 * zoom, scale mode or direction change. Every zoom path writes FZoomMin/FZoomMax, clamps them with
 * ApplyZoomLimits, invalidates the caches, calls RecalcOwner and only then sends the pin. The X
 * and Y subclasses pick the side, direction and length each axis takes on a normal or turned
 * (vertical) display.
 */
#include "NXDisplayAxis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "FJStreamRegistry.h"
#include "NXDataDisplayChannel.h"
#include "NXDataDisplayHelpers.h"
#include "NXNumberFormat.h"

namespace {

// Runs `body` under the write section of `lock`; nothing when it is refused.
template <class F>
void UnderWriteLock(IChangeNotifyLock& lock, F&& body) {
  // The section is taken before `body` runs; a refused section skips the whole body, so nothing
  // inside it, pin notifications included, happens.
  TWriteSection section(lock);
  if (!section) return;
  body();
}

}  // namespace

// The names are listed in the enum's declared order, so that an index read from a stream maps back
// to the same mode.
const TEnumInfo& EnumInfo(TNXMaxAxisMode) {
  static const TEnumInfo info("TNXMaxAxisMode", {"mamValue", "mamOffset"});
  return info;
}

// Every zoom pin constructor calls this; call_once makes the stream registration happen a single
// time, whichever pin comes first.
void NXRegisterAxisStateStream() {
  static std::once_flag once;
  std::call_once(once, [] { FJRegisterStream<IFJAxisState>(); });
}

// ---------------------------------------------------------------------------------------------
// Settings objects

TNXDisplayOptionalValue::TNXDisplayOptionalValue(TNXBasicDataDisplay* display,
                                                 std::shared_ptr<IChangeNotifyLock> lock,
                                                 std::function<void()> onValueChange,
                                                 bool positiveOnly)
    : TLockPersistent(std::move(lock), {}),
      FDisplay(display),
      FPositiveOnly(positiveOnly),
      FOnValueChange(std::move(onValueChange)) {}

// Value and Enabled are written only when they differ from the defaults set through
// SetValueDefault / SetEnabledDefault, not from the 0.0 / false given here.
const TClassInfo& TNXDisplayOptionalValue::StaticClassInfo() {
  using T = TNXDisplayOptionalValue;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayOptionalValue", TLockPersistent::StaticClassInfo())
          .Property("Value", &T::GetValue, &T::SetValue, 0.0)
          .Stored(&T::IsValueStored)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, false)
          .Stored(&T::IsEnabledStored)
          .Build();
  return info;
}

// Read under the shared lock, since the setters write under the same lock.
double TNXDisplayOptionalValue::GetValue() const {
  return Locked(*FLock, FValue);
}
bool TNXDisplayOptionalValue::GetEnabled() const {
  return Locked(*FLock, FEnabled);
}

void TNXDisplayOptionalValue::SetValue(double value) {
  // A positive-only value (the zoom range) clamps a negative request to 0 before storing it; for
  // example, -5 is stored as 0.
  if (FPositiveOnly && value < 0) value = 0;
  // The change callback first asks the display, when there is one, for a recalculation and then
  // runs the owner's hook; a value range uses that hook to keep Low <= High.
  Setter(FValue, value, [this] {
    if (FDisplay) FDisplay->InvalidateRecalc();
    if (FOnValueChange) FOnValueChange();
  });
}

// Unlike SetValue, Enabled has no owner hook; only the display recalculates.
void TNXDisplayOptionalValue::SetEnabled(bool value) {
  Setter(FEnabled, value, [this] {
    if (FDisplay) FDisplay->InvalidateRecalc();
  });
}

// Sets current and default together, so IsValueStored is false right after, and no change callback
// runs; it is meant for constructors.
void TNXDisplayOptionalValue::SetValueDefault(double value) {
  TWriteSection section(*FLock);
  FValue = FValueDefault = value;
}

void TNXDisplayOptionalValue::SetEnabledDefault(bool value) {
  TWriteSection section(*FLock);
  FEnabled = FEnabledDefault = value;
}

// Writes the value without any callback. The range coupling uses it so that moving one end never
// re-enters the other end's hook.
void TNXDisplayOptionalValue::SetValueQuiet(double value) {
  TWriteSection section(*FLock);
  FValue = value;
}

// True only when the value has moved off its default; the streaming code uses it to skip default
// values.
bool TNXDisplayOptionalValue::IsValueStored() const {
  TReadSection section(*FLock);
  return FValue != FValueDefault;
}

bool TNXDisplayOptionalValue::IsEnabledStored() const {
  TReadSection section(*FLock);
  return FEnabled != FEnabledDefault;
}

TNXDisplayValueRange::TNXDisplayValueRange(TNXBasicDataDisplay* display,
                                           std::shared_ptr<IChangeNotifyLock> lock,
                                           bool positiveOnly)
    : TLockPersistent(lock, {}),
      FHigh(
          display, lock,
          [this] {
            // When High drops below Low, Low is pulled down to High; for example, Low 5 with High
            // set to 3 gives 3..3. The quiet setter avoids running Low's own hook in turn.
            if (FLow.GetValue() > FHigh.GetValue()) FLow.SetValueQuiet(FHigh.GetValue());
          },
          positiveOnly),
      FLow(
          display, lock,
          [this] {
            // When Low rises above High, High is pushed up to Low; for example, High 10 with Low
            // set to 12 gives 12..12.
            if (FLow.GetValue() > FHigh.GetValue()) FHigh.SetValueQuiet(FLow.GetValue());
          },
          positiveOnly) {
  // The defaults bypass the hooks, so they are set without any coupling or recalculation.
  FLow.SetValueDefault(-1000);
  FHigh.SetValueDefault(1000);
}

const TClassInfo& TNXDisplayValueRange::StaticClassInfo() {
  using T = TNXDisplayValueRange;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayValueRange", TLockPersistent::StaticClassInfo())
          .Object("High", &T::GetHigh)
          .Object("Low", &T::GetLow)
          .Build();
  return info;
}

TNXBasicRangedAxisValue::TNXBasicRangedAxisValue(TNXBasicDataDisplay* display,
                                                 std::shared_ptr<IChangeNotifyLock> lock,
                                                 TChangeProc onChange)
    : TNXBasicAxisValue(lock, std::move(onChange)), FRange(display, lock, false) {}

// DataValue, like Value, is written only when it differs from its default.
const TClassInfo& TNXBasicRangedAxisValue::StaticClassInfo() {
  using T = TNXBasicRangedAxisValue;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicRangedAxisValue", TNXBasicAxisValue::StaticClassInfo())
          .Object("Range", &T::GetRange)
          .Property("DataValue", &T::GetDataValue, &T::SetDataValue, 0.0)
          .Stored(&T::IsDataValueStored)
          .Build();
  return info;
}

double TNXBasicRangedAxisValue::GetDataValue() const {
  return Locked(*FLock, FDataValue);
}

// A refused write section leaves the value unchanged; no change callback or recalculation follows,
// unlike TNXDisplayOptionalValue::SetValue.
void TNXBasicRangedAxisValue::SetDataValue(double value) {
  TWriteSection section(*FLock);
  if (section) FDataValue = value;
}

// Current value and default together, so IsDataValueStored starts false.
void TNXBasicRangedAxisValue::SetDataValueDefault(double value) {
  TWriteSection section(*FLock);
  FDataValue = FDataValueDefault = value;
}

bool TNXBasicRangedAxisValue::IsDataValueStored() const {
  TReadSection section(*FLock);
  return FDataValue != FDataValueDefault;
}

// The tick value shares the axis' lock and change callback, so editing the tick runs the same
// callback as editing the value.
TNXAxisValue::TNXAxisValue(TNXBasicDataDisplay* display, std::shared_ptr<IChangeNotifyLock> lock,
                           TChangeProc onChange)
    : TNXBasicRangedAxisValue(display, lock, onChange), FTick(lock, onChange) {}

const TClassInfo& TNXAxisValue::StaticClassInfo() {
  using T = TNXAxisValue;
  static const TClassInfo info =
      TClassBuilder<T>("TNXAxisValue", TNXBasicRangedAxisValue::StaticClassInfo())
          .Object("Tick", &T::GetTick)
          .Build();
  return info;
}

// Assign copies the fields; Changed then reports the change through this object's own callback as
// well.
void TNXAxisValue::SetTick(const TNXBasicAxisValue& value) {
  FTick.Assign(value);
  Changed();
}

const TClassInfo& TNXMaxAxisValue::StaticClassInfo() {
  using T = TNXMaxAxisValue;
  static const TClassInfo info =
      TClassBuilder<T>("TNXMaxAxisValue", TNXAxisValue::StaticClassInfo())
          .Property("Mode", &T::GetMode, &T::SetMode, TNXMaxAxisMode::mamValue)
          .Build();
  return info;
}

TNXMaxAxisMode TNXMaxAxisValue::GetMode() const {
  return Locked(*FLock, FMode);
}

// The mode is stored without a change notification or recalculation.
void TNXMaxAxisValue::SetMode(TNXMaxAxisMode value) {
  TWriteSection section(*FLock);
  if (section) FMode = value;
}

// The width range is positive-only. Its low end defaults to 1e-7 and is enabled, so by default a
// zoom window can never be narrower than that. The high end of 1e8 is off until enabled.
TNXDisplayAxisZoom::TNXDisplayAxisZoom(TNXBasicDataDisplay* display,
                                       std::shared_ptr<IChangeNotifyLock> lock)
    : TNXBasicDisplayZoom(lock, {}), FRange(display, lock, true) {
  // These defaults are what ApplyZoomLimits and GetCanZoomIn read as the minimum and maximum zoom
  // width.
  FRange.GetLow()->SetValueDefault(0.0000001);
  FRange.GetLow()->SetEnabledDefault(true);
  FRange.GetHigh()->SetValueDefault(100000000);
}

const TClassInfo& TNXDisplayAxisZoom::StaticClassInfo() {
  using T = TNXDisplayAxisZoom;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayAxisZoom", TNXBasicDisplayZoom::StaticClassInfo())
          .Property("MousePan", &T::GetMousePan, &T::SetMousePan, true)
          .Object("Range", &T::GetRange)
          .Build();
  return info;
}

bool TNXDisplayAxisZoom::GetMousePan() const {
  return Locked(*FLock, FMousePan);
}

// Only gates MouseMove's panning step; the setter sends no notification.
void TNXDisplayAxisZoom::SetMousePan(bool value) {
  TWriteSection section(*FLock);
  if (section) FMousePan = value;
}

TNXDisplayLabel::TNXDisplayLabel(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TNXOptionalLabel(std::move(lock), std::move(onChange)) {
  // The default size is two points above whatever the inherited label font gives, so it changes if
  // that base default does.
  GetFont()->SetSizeDefault(GetFont()->GetSize() + 2);
}

const TClassInfo& TNXDisplayLabel::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayLabel>("TNXDisplayLabel", TNXOptionalLabel::StaticClassInfo())
          .Build();
  return info;
}

TNXDisplayTitleLabel::TNXDisplayTitleLabel(std::shared_ptr<IChangeNotifyLock> lock,
                                           TChangeProc onChange)
    : TNXDisplayLabel(std::move(lock), std::move(onChange)) {
  // The title overrides the +2 size of TNXDisplayLabel with a fixed 10, in bold.
  GetFont()->SetStyleDefault({TFontStyle::fsBold});
  GetFont()->SetSizeDefault(10);
}

const TClassInfo& TNXDisplayTitleLabel::StaticClassInfo() {
  using T = TNXDisplayTitleLabel;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayTitleLabel", TNXDisplayLabel::StaticClassInfo())
          .Property("Text", &T::GetLabelText, &T::SetLabelText, std::string())
          .Stored(&T::IsTextStored)
          .Build();
  return info;
}

// SetText runs first, outside the section, with its own locking and notification. The default is
// stored afterwards, so IsTextStored is false for this text.
void TNXDisplayTitleLabel::SetTextDefault(std::string value) {
  SetText(value);
  TWriteSection section(GetLock());
  FTextDefault = std::move(value);
}

// Text is written only when it differs from the last default given.
bool TNXDisplayTitleLabel::IsTextStored() const {
  TReadSection section(GetLock());
  return GetText() != FTextDefault;
}

// ---------------------------------------------------------------------------------------------
// Zoom pin

TNXZoomPin::TNXZoomPin(TNXDisplayAxis& axis)
    : TFJStatePin(&axis.GetDataDisplay(), axis.GetDataDisplay().GetSharedLock(),
                  [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                    // Plain data notifications are routed into DispatchData; this handler always
                    // returns false.
                    DispatchData(operation);
                    return false;
                  }),
      FAxis(axis) {
  // The axis-state stream is registered before the pin declares or implements the interface that
  // uses it.
  NXRegisterAxisStateStream();
  DeclareType(IFJAxisState::IID);
  ImplementInterface(IFJAxisState::IID);
  // State traffic of the axis-state type goes through StateDispatch, which turns a new link into a
  // zoom handover.
  AddType(IFJAxisState::IID,
          [this](IFJPinHandler& other, const TGUID& type, const TFJOperationRef& operation,
                 TFJNotifyState state) { return StateDispatch(other, type, operation, state); });
}

const TClassInfo& TNXZoomPin::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXZoomPin>("TNXZoomPin", TFJStatePin::StaticClassInfo()).Build();
  return info;
}

// The operation carries a pointer to this axis rather than the numbers; a receiver reads
// GetZoomMin / GetZoomMax from it when it handles the operation.
void TNXZoomPin::SendChange(TNXZoomOperation operation) {
  Notify(std::make_shared<TFJSuppliedZoomOperation>(&FAxis, operation));
}

void TNXZoomPin::DispatchData(const TFJOperationRef& operation) {
  // Anything that is not a supplied zoom operation, or that names no axis, is ignored.
  const auto* zoom = operation ? operation->As<TFJSuppliedZoomOperation>() : nullptr;
  if (!zoom || !zoom->Axis) return;
  // Received changes are applied without sending them on, so linked axes never echo.
  if (zoom->Operation == TNXZoomOperation::zoZoomOff) {
    // ResetZoom, unlike Unzoom, sends nothing back on the pin.
    FAxis.ResetZoom();
    return;
  }
  // Only a plain zoom saves an undo step on the receiving display; mouse-wheel and pan operations
  // apply without one. The false keeps the pin from sending the change on.
  FAxis.DoZoomTo(zoom->Axis->GetZoomMin(), zoom->Axis->GetZoomMax(),
                 zoom->Operation == TNXZoomOperation::zoZoom, false);
}

TFJNotifyResult TNXZoomPin::StateDispatch(IFJPinHandler& other, const TGUID& type,
                                          const TFJOperationRef& operation, TFJNotifyState state) {
  // A peer that does not speak the axis-state interface gets an empty result and nothing is
  // forwarded.
  if (!other.Speaks(IFJAxisState::IID)) return {};
  if (!state.Contains(nsNewLink)) return other.Dispatch(type, operation, state);
  // A new link: hand this axis' zoom to the other end, unless the form is being read.
  if (FAxis.GetDataDisplay().IsLoading()) return {};
  // The new peer receives either a zoom to this axis' window or a zoom-off. The flag is removed
  // from the state so that the peer handles the operation as an ordinary update.
  const TNXZoomOperation handover =
      FAxis.GetZoomed() ? TNXZoomOperation::zoZoom : TNXZoomOperation::zoZoomOff;
  return other.Dispatch(type, std::make_shared<TFJSuppliedZoomOperation>(&FAxis, handover),
                        state - nsNewLink);
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayAxis

double TNXDisplayAxis::TCachedPair::Min() const {
  // A pair is computed on the first read after Invalidate. The hook gets the signed change; for
  // example, a cached 0 that becomes 10 reports +10.
  if (!FHaveMin) {
    const double value = FGetMin();
    const double old = FMin;
    FMin = value;
    FHaveMin = true;
    if (OnMinChange) OnMinChange(value - old);
  }
  return FMin;
}

double TNXDisplayAxis::TCachedPair::Max() const {
  // Same as Min for the upper end, with its own flag, so one end can be refilled without the
  // other.
  if (!FHaveMax) {
    const double value = FGetMax();
    const double old = FMax;
    FMax = value;
    FHaveMax = true;
    if (OnMaxChange) OnMaxChange(value - old);
  }
  return FMax;
}

TNXDisplayAxis::TNXDisplayAxis(TNXDataDisplay& display, TNXAxisKind kind)
    : TNXTrackingOptionalAxis(display, display.GetSharedLock()),
      FDataDisplay(display),
      FZoomPin(*this),
      FMin(&display, FLock, [this] { LimitsChanged(); }),
      FMax(&display, FLock, [this] { LimitsChanged(); }),
      FFormat(FLock, [this] { GetDisplay().InvalidateRecalc(); }),
      FZooming(&display, FLock),
      FAxisLabel(FLock, [this] { LimitsChanged(); }),
      FButton(FLock, [this] { InvalidateDisplay(); }),
      FDataTotal{{[this] { return GetDataMin(); }, [this] { return GetDataMax(); }},
                 {[this] { return GetZoomedDataMin(); }, [this] { return GetZoomedDataMax(); }}},
      FScaleTotalReal{
          {[this] { return GetRealScaleMin(); }, [this] { return GetRealScaleMax(); }},
          {[this] { return GetZoomedRealScaleMin(); }, [this] { return GetZoomedRealScaleMax(); }}},
      FScaleTick{{[this] { return GetTickMin(); }, [this] { return GetTickMax(); }},
                 {[this] { return GetZoomedTickMin(); }, [this] { return GetZoomedTickMax(); }}} {
  // Axis font defaults: white, 8-point Arial, so ticks are readable on the display's default
  // background.
  FFont.SetColorDefault(clWhite);
  FFont.SetFamilyDefault("Arial");
  FFont.SetSizeDefault(8);
  // A font change alters the width and height of tick labels, so the step and layout are worked
  // out again.
  FFont.OnChange = [this] { InvalidateStep(); };
  // Only the full tick pair reports its changes; the zoomed pairs and the data and real pairs have
  // no hooks.
  FScaleTick.FullPair.OnMinChange = [this](double delta) { FullTickMinChanged(delta); };
  FScaleTick.FullPair.OnMaxChange = [this](double delta) { FullTickMaxChanged(delta); };
  // The axis registers with the display before the toolbar is created, so the toolbar is built for
  // an axis the display already lists.
  display.AddAxis(*this, kind);
  FToolBar = std::make_unique<TNXAxisToolBar>(*this);
}

TNXDisplayAxis::~TNXDisplayAxis() {
  // The pin links are cut first, so no linked axis can dispatch a zoom into an axis that is being
  // torn down.
  FZoomPin.DisconnectAll();
  FDataDisplay.RemoveAxis(*this);
  // Each channel leaves the list as it forgets this axis; a stale entry leaves it here.
  while (!FAssociatedChannels.empty()) {
    TNXDisplayChannel* channel = FAssociatedChannels.front();
    channel->RemoveAxis(this);
    // The front is compared rather than erased unconditionally, so a channel that already removed
    // itself does not take the next channel's entry with it.
    if (!FAssociatedChannels.empty() && FAssociatedChannels.front() == channel)
      FAssociatedChannels.erase(FAssociatedChannels.begin());
  }
  while (!FAssociatedElements.empty()) {
    INXOptionalAxesDisplayCollectionItem* item = FAssociatedElements.front();
    item->RemoveAxis(this);
    // An item bound to this axis only through a stale entry leaves it here.
    if (!FAssociatedElements.empty() && FAssociatedElements.front() == item)
      FAssociatedElements.erase(FAssociatedElements.begin());
  }
}

// No duplicate check: adding the same channel twice lists it twice, and each RemoveChannelLink
// removes one entry. The full data pair is dropped as well.
void TNXDisplayAxis::AddChannelLink(TNXDisplayChannel* channel) {
  if (!channel) return;
  FAssociatedChannels.push_back(channel);
  InvalidateMinMaxCache(true);
}

// Removes the first matching entry only; an unknown channel changes nothing and keeps the caches.
void TNXDisplayAxis::RemoveChannelLink(TNXDisplayChannel* channel) {
  auto found = std::find(FAssociatedChannels.begin(), FAssociatedChannels.end(), channel);
  if (found == FAssociatedChannels.end()) return;
  FAssociatedChannels.erase(found);
  InvalidateMinMaxCache(true);
}

// Items, unlike channels, do not affect the cached ranges, so nothing is invalidated.
void TNXDisplayAxis::AddAssociatedElement(INXOptionalAxesDisplayCollectionItem* item) {
  if (item) FAssociatedElements.push_back(item);
}

void TNXDisplayAxis::RemoveAssociatedElement(INXOptionalAxesDisplayCollectionItem* item) {
  auto found = std::find(FAssociatedElements.begin(), FAssociatedElements.end(), item);
  if (found != FAssociatedElements.end()) FAssociatedElements.erase(found);
}

void TNXDisplayAxis::PopulateLinks() {
  // A channel or item may rebind while it resolves: each is asked only while still listed.
  const std::vector<TNXDisplayChannel*> channels = FAssociatedChannels;
  for (TNXDisplayChannel* channel : channels)
    if (std::find(FAssociatedChannels.begin(), FAssociatedChannels.end(), channel) !=
        FAssociatedChannels.end())
      channel->PopulateLink();
  const std::vector<INXOptionalAxesDisplayCollectionItem*> items = FAssociatedElements;
  for (INXOptionalAxesDisplayCollectionItem* item : items)
    if (std::find(FAssociatedElements.begin(), FAssociatedElements.end(), item) !=
        FAssociatedElements.end())
      item->PopulateLink();
}

const TClassInfo& TNXDisplayAxis::StaticClassInfo() {
  using T = TNXDisplayAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayAxis", TNXTrackingOptionalAxis::StaticClassInfo())
          .Object("Min", &T::GetMin)
          .Object("Max", &T::GetMax)
          .Object("Format", &T::GetFormat)
          .Property("Color", &T::GetColor, &T::SetColor, clWhite)
          .Object("Font", &T::GetFont)
          .Object("Button", &T::GetButton)
          .Object("ToolBar", &T::GetToolBar)
          .Object("Zooming", &T::GetZooming)
          .Object("AxisLabel", &T::GetAxisLabel)
          .Event("OnCustomLabel", &T::SetOnCustomLabel)
          .Object("ZoomPin", &T::GetZoomPin)
          .Build();
  return info;
}

TColor TNXDisplayAxis::GetColor() const {
  return Locked(*FLock, FColor);
}

// Assign copies the limit fields; the step is recomputed and the owner recalculates. Whether the
// caches are dropped depends on Assign reaching the LimitsChanged callback.
void TNXDisplayAxis::SetMin(const TNXAxisValue& value) {
  FMin.Assign(value);
  FValidStep = false;
  RecalcOwner();
}

void TNXDisplayAxis::SetMax(const TNXMaxAxisValue& value) {
  FMax.Assign(value);
  FValidStep = false;
  RecalcOwner();
}

// The handler is swapped under the write lock; RecalcOwner runs after the section is released. A
// refused section changes nothing and triggers no recalculation.
void TNXDisplayAxis::SetOnCustomLabel(TNXCustomAxisLabelEvent value) {
  {
    TWriteSection section(*FLock);
    if (!section) return;
    FOnCustomLabel = std::move(value);
  }
  RecalcOwner();
}

// The callback of Min, Max and the axis label: a recalculation plus dropping all caches, data pair
// included.
void TNXDisplayAxis::LimitsChanged() {
  RecalcOwner();
  InvalidateMinMaxCache(true);
}

// The display's zoomed X and Y ranges before a change; DoZoomChanged receives them as the old
// ranges beside the new ones.
TNXRealRanges TNXDisplayAxis::OldRanges() const {
  TNXRealRanges ranges;
  ranges.XOldMin = FDataDisplay.GetZoomedXMin();
  ranges.XOldMax = FDataDisplay.GetZoomedXMax();
  ranges.YOldMin = FDataDisplay.GetZoomedYMin();
  ranges.YOldMax = FDataDisplay.GetZoomedYMax();
  return ranges;
}

// Zoom changes pass false: the full data pair is left alone because the zoom does not move data
// limits. Every other pair and the pixel map are recomputed on their next read.
void TNXDisplayAxis::InvalidateMinMaxCache(bool includeData) {
  InvalidatePixelMap();
  if (includeData) FDataTotal.FullPair.Invalidate();
  FDataTotal.ZoomedPair.Invalidate();
  FScaleTotalReal.FullPair.Invalidate();
  FScaleTotalReal.ZoomedPair.Invalidate();
  FScaleTick.FullPair.Invalidate();
  FScaleTick.ZoomedPair.Invalidate();
}

// Range getters

double TNXDisplayAxis::GetDataMin() const {
  // On auto-scale the data minimum is 0; otherwise the stored DataValue. The const_cast is needed
  // because GetAutoScale is not const.
  return const_cast<TNXAxisValue&>(FMin).GetAutoScale() ? 0 : FMin.GetDataValue();
}
double TNXDisplayAxis::GetTickMin() const {
  // In this class the tick scale and the real scale span exactly the data range; subclasses may
  // override these getters.
  return DataMin();
}
double TNXDisplayAxis::GetTickMax() const {
  return DataMax();
}
double TNXDisplayAxis::GetRealScaleMin() const {
  return DataMin();
}
double TNXDisplayAxis::GetRealScaleMax() const {
  return DataMax();
}

double TNXDisplayAxis::GetZoomedTickMin() const {
  // An infinite data span yields a fixed 0.00001, and a zero span divides by 1. For example, data
  // 0..100, ticks 0..10 and current min 50 give (50 - 0) * 10 / 100 + 0 = 5.
  double d = DataMax() - DataMin();
  if (std::isinf(d)) return 0.00001;
  if (d == 0) d = 1;
  return (GetCurrentMin() - DataMin()) * (TickMax() - TickMin()) / d + TickMin();
}

double TNXDisplayAxis::GetZoomedTickMax() const {
  // Same mapping for the current maximum; with data 0..100, ticks 0..10 and current max 80 the
  // result is 8.
  double d = DataMax() - DataMin();
  if (std::isinf(d)) return 0.00001;
  if (d == 0) d = 1;
  return (GetCurrentMax() - DataMin()) * (TickMax() - TickMin()) / d + TickMin();
}

double TNXDisplayAxis::GetZoomedRealScaleMin() const {
  // Scales the current minimum by the real/data span ratio without any offset. For example, data
  // 0..100, real 0..200 and current min 20 give 20 * 200 / 100 = 40. A zero data span divides by
  // 1.
  double d = DataMax() - DataMin();
  if (d == 0) d = 1;
  return GetCurrentMin() * (RealMax() - RealMin()) / d;
}

double TNXDisplayAxis::GetZoomedRealScaleMax() const {
  double d = DataMax() - DataMin();
  if (d == 0) d = 1;
  return GetCurrentMax() * (RealMax() - RealMin()) / d;
}

double TNXDisplayAxis::DataToScaleTick(double value) const {
  // Linear data-to-tick mapping. For example, data -1000..1000, ticks 0..100 and value 0 give 1000
  // * 100 / 2000 + 0 = 50. A zero data span returns the value unchanged.
  const double dataRange = DataMax() - DataMin();
  if (dataRange == 0) return value;
  return (value - DataMin()) * (TickMax() - TickMin()) / dataRange + TickMin();
}

double TNXDisplayAxis::ScaleTickToData(double value) const {
  // Inverse of DataToScaleTick. With ticks 0..100 and data -1000..1000, tick 50 gives 50 * 2000 /
  // 100 - 1000 = 0. A zero tick span returns the value.
  const double tickRange = TickMax() - TickMin();
  if (tickRange == 0) return value;
  return (value - TickMin()) * (DataMax() - DataMin()) / tickRange + DataMin();
}

double TNXDisplayAxis::DataToScaleTickDelta(double value) const {
  // Deltas scale by the span ratio only, without offsets; for example, a data delta of 200 over
  // data 2000 and ticks 100 gives 10.
  const double dataRange = DataMax() - DataMin();
  return dataRange == 0 ? value : value * (TickMax() - TickMin()) / dataRange;
}

double TNXDisplayAxis::ScaleTickToDataDelta(double value) const {
  const double tickRange = TickMax() - TickMin();
  return tickRange == 0 ? value : value * (DataMax() - DataMin()) / tickRange;
}

TNXDisplayView* TNXDisplayAxis::LaidOutDataView() const {
  // A stale layout is redone first, so positions and sizes read from the view are current.
  FDataDisplay.RefreshStaleLayout();
  return GetDisplay().GetDataView();
}

int TNXDisplayAxis::GetDataViewStart() const {
  TNXDisplayView* view = LaidOutDataView();
  if (!view) return 0;
  // Start of the data view along this axis: Top for a vertical axis, Left otherwise; 0 without a
  // view.
  return GetIsVerticalAxis() ? view->GetTop() : view->GetLeft();
}

int TNXDisplayAxis::GetDataViewLength() const {
  TNXDisplayView* view = LaidOutDataView();
  if (!view) return 0;
  return GetIsVerticalAxis() ? view->GetHeight() : view->GetWidth();
}

// Conversions

void TNXDisplayAxis::GetPixelTransform(double& offset, double& factor, double min,
                                       double max) const {
  // Yields pixel offsets from the data-view start as offset + factor * value (signed log10 of the
  // value on a log scale). For example, length 200 and 0..100 give factor 2 and offset 0.
  const double len = GetDataViewLength();
  const bool lg = IsLogScale(GetTickScaleMode());
  const bool reversed = GetTransformReversed();
  // Reversal mirrors the range to [-max, -min] and later negates the factor. For 0..100 over 200
  // pixels this gives offset 200 and factor -2, so 0 maps to 200 and 100 to 0.
  if (reversed) std::tie(min, max) = std::pair(-max, -min);
  const double r = lg ? SignedLog10(max) - SignedLog10(min) : max - min;
  // An empty range has no slope: every value lands in the middle, with factor 1.
  if (r == 0) {
    offset = len * 0.5;
    factor = 1;
  } else {
    factor = len / r;
    offset = -factor * (lg ? SignedLog10(min) : min);
  }
  if (reversed) factor = -factor;
}

const TNXDisplayAxis::TPixelMap& TNXDisplayAxis::PixelMap() {
  TNXBasicDataDisplay& display = GetDisplay();
  TPixelMap& m = FPixelMap;
  // A new data view, or a turned display, lays the views out again: the layout generation
  // changes with them.
  FDataDisplay.RefreshStaleLayout();
  const bool vertical = GetIsVerticalAxis();
  // The map is reused until InvalidatePixelMap, a new layout generation or a change of
  // orientation.
  if (m.Valid && m.Layout == display.GetLayoutGeneration() && m.Vertical == vertical) return m;
  m.Layout = display.GetLayoutGeneration();
  m.Vertical = vertical;
  m.A = ZMin();
  m.B = ZMax();
  // An empty zoom range widens to one unit on each side; for example, 5..5 becomes 4..6.
  if (m.A == m.B) {
    m.A -= 1;
    m.B += 1;
  }
  m.Log = IsLogScale(GetScaleMode());
  double offset;
  // Only the factor is kept; the log branch of ScaleToPixel measures from A or B itself.
  GetPixelTransform(offset, m.Factor, m.A, m.B);
  m.R = m.B - m.A;
  // A floating-point guard; after the widening above R is normally 2 or more.
  if (m.R == 0) m.R = 0.00001;
  m.S = GetDataViewStart();
  m.N = GetDataViewLength();
  // Vertical axes count from the top (the high end) unless reversed; horizontal ones from the
  // low end unless reversed.
  m.FromLow = vertical == GetPixelReversed();
  // Valid is set last, after every field is filled.
  m.Valid = true;
  return m;
}

int TNXDisplayAxis::ScaleToPixel(double value) {
  const TPixelMap& m = PixelMap();
  double x;
  // Spreads the range over N pixels, whereas ValueToPixel uses N - 1. For example, N 200 over
  // 0..100 at value 25 gives S + 50 from the low end, or S + 150 from the high end.
  if (!m.Log)
    x = m.FromLow ? m.N * (value - m.A) / m.R : m.N * (m.B - value) / m.R;
  else
    x = m.FromLow ? (SignedLog10(value) - SignedLog10(m.A)) * -m.Factor
                  : (SignedLog10(m.B) - SignedLog10(value)) * m.Factor;
  // The sum is formed in 64 bits and clamped, so a far-off value pins to INT_MIN or INT_MAX
  // instead of wrapping.
  return int(std::clamp<std::int64_t>(std::int64_t(m.S) + RoundToInt(x), INT_MIN, INT_MAX));
}

int TNXDisplayAxis::ValueToPixel(double value) {
  double a = ZMin(), b = ZMax();
  // An empty range widens by one on each side, as ScaleToPixel does.
  if (a == b) {
    a -= 1;
    b += 1;
  }
  const double r = b - a;
  double offset, factor;
  GetPixelTransform(offset, factor, a, b);
  const int s = GetDataViewStart();
  const double n = GetDataViewLength();
  const bool rev = GetReversed();
  // The log path uses the tick scale mode, whereas the pixel map uses GetScaleMode.
  if (IsLogScale(GetTickScaleMode())) {
    const double x = rev ? (SignedLog10(value) - SignedLog10(a)) * -factor
                         : (SignedLog10(b) - SignedLog10(value)) * factor;
    return RoundToInt(s + double(RoundToInt(x)));
  }
  // Reversed measures from the start at the minimum; for example, n 201 over 0..100 at 25 gives s
  // + 50.
  if (rev) return RoundToInt(s + double(RoundToInt((n - 1) * (value - a) / r)));
  const int extra = GetIsVerticalAxis() ? 1 : 0;
  // Otherwise the maximum sits at the start, and vertical axes add one pixel. For example, n 201
  // over 0..100 at value 25 gives s + 150, or s + 151 on a vertical axis.
  return RoundToInt(s + double(RoundToInt((n - 1) * (b - value) / r)) + extra);
}

double TNXDisplayAxis::ValueAtPixel(int pixel, double min, double max, const TRect& rect) const {
  // Maps a pixel inside `rect` back to a value in min..max. On a log scale a and b are the signed
  // logs of the ends, and r is taken between them.
  const bool lg = IsLogScale(GetScaleMode());
  double a = 0, b = 0, r;
  if (lg) {
    a = SignedLog10(min);
    b = SignedLog10(max);
    r = b - a;
  } else {
    r = max - min;
  }
  // Guards against min == max, which would otherwise divide by zero.
  if (r == 0) r = 0.00001;
  const double p = pixel;
  if (!GetIsVerticalAxis()) {
    // On a horizontal axis m counts the pixels from log zero to b; the inverse picks a or b,
    // whichever has the smaller magnitude, as its reference.
    const double n = rect.Right - rect.Left;
    const double m = RoundToInt(b * (n - 1) / r);
    const bool leftToRight = GetEffectiveSide() == TNXViewAlign(0);
    // Linear horizontal axis. On side 0 the right edge is the maximum: with Left 0, Right 101,
    // 0..100 and pixel 51 the result is 100 - 100 * 50 / 100 = 50. On other sides the left edge is
    // the maximum.
    if (!lg)
      return leftToRight ? max - r * (rect.Right - p) / (n - 1)
                         : max - r * (p - rect.Left) / (n - 1);
    if (leftToRight) {
      const double m2 = RoundToInt(a * (n - 1) / r);
      // A reference of zero pixels gives no scale, so the answer is `min`.
      if (std::fabs(b) <= std::fabs(a) ? m2 == 0 : m == 0) return min;
      const double q = m2 + p - rect.Left;
      return InverseSignedLog10(std::fabs(b) <= std::fabs(a) ? a * q / m2 : b * q / m);
    }
    // The other horizontal direction scales from b alone and falls back to `min` when m is 0.
    if (m == 0) return min;
    return InverseSignedLog10(b * (m - p + rect.Left) / m);
  }
  const double n = rect.Bottom - rect.Top;
  const double m = RoundToInt(b * (n - 1) / r);
  const bool rev = GetPixelReversed();
  // Linear vertical axis: unreversed, the top is the maximum, so pixel Top gives max; reversed,
  // the bottom is.
  if (!lg) return rev ? max - r * (rect.Bottom - p) / (n - 1) : max - r * (p - rect.Top) / (n - 1);
  if (!rev) {
    // An unreversed vertical log axis measures down from the top against b's pixel count m.
    if (m == 0) return min;
    return InverseSignedLog10(b * (m - (p - rect.Top)) / m);
  }
  const double m2 = RoundToInt(a * (n - 1) / r);
  // A reversed vertical log axis measures up from the bottom, referred to a or b by the same
  // magnitude rule as on the horizontal side.
  if (std::fabs(b) <= std::fabs(a) ? m2 == 0 : m == 0) return min;
  const double q = m - (rect.Bottom - p);
  return InverseSignedLog10(std::fabs(b) <= std::fabs(a) ? a * q / m2 : b * q / m);
}

double TNXDisplayAxis::PixelToScale(int position) const {
  TNXDisplayView* view = LaidOutDataView();
  // Without a data view an empty rect is passed.
  return ValueAtPixel(position, ZMin(), ZMax(), view ? view->GetDrawRect() : TRect{});
}

double TNXDisplayAxis::ValueAtMousePoint(double min, double max, const TRect& rect) const {
  // Unlike PixelToScale, this does not refresh the layout first. Without a view the mouse is taken
  // to be at the origin.
  TNXDisplayView* view = GetDisplay().GetDataView();
  const TPoint mouse = view ? view->FCurrentMousePoint : TPoint{};
  return ValueAtPixel(GetIsVerticalAxis() ? mouse.Y : mouse.X, min, max, rect);
}

bool TNXDisplayAxis::GetValueAt(int x, int y, double& axisPos) const {
  TNXDisplayView* view = LaidOutDataView();
  // False for a point outside the data view's draw rect, and then axisPos is left unchanged.
  if (!view || !view->GetDrawRect().Contains(TPoint{x, y})) return false;
  const double w = ZMax() - ZMin();
  const double vw = view->GetWidth(), vh = view->GetHeight();
  // A linear mapping by side, even on a log scale. Side 0 runs left to right, 1 right to left, 2
  // bottom up, any other top down. For example, Left 10, width 100, zoom 0..50 and x 60 on side 0
  // give 25.
  switch (int(GetEffectiveSide())) {
    case 0:
      axisPos = ZMin() + (x - view->GetLeft()) * w / vw;
      break;
    case 1:
      axisPos = ZMin() + (vw - (x - view->GetLeft())) * w / vw;
      break;
    case 2:
      axisPos = ZMin() + (vh - (y - view->GetTop())) * w / vh;
      break;
    default:
      axisPos = ZMin() + (y - view->GetTop()) * w / vh;
      break;
  }
  return true;
}

// Texts and measurements

TNXDisplayAxis::TTickTextSettings TNXDisplayAxis::TickTextSettings() const {
  // Everything a tick label depends on, gathered in one snapshot; the handler is copied under the
  // read lock so that it cannot be swapped halfway.
  TTickTextSettings settings;
  settings.Min = ZMin();
  settings.Max = ZMax();
  settings.FixedPrecision = FFormat.GetFixedPrecision();
  settings.Precision = std::uint32_t(FFormat.GetPrecision());
  settings.Scientific = FFormat.GetPrecisionMode() == TNXPrecisionMode::dpmScientific;
  TReadSection section(*FLock);
  settings.OnCustomLabel = FOnCustomLabel;
  return settings;
}

std::string TNXDisplayAxis::GetTickText(double value) {
  // While WalkTickMarks runs, its scoped snapshot is reused, so the settings are not gathered
  // again for each label.
  const TTickTextSettings settings = FDrawingTicks ? *FDrawingTicks : TickTextSettings();
  std::string text = FormatTickText(value, settings);
  // The custom-label handler is called with the formatted text before that text is returned.
  if (settings.OnCustomLabel) settings.OnCustomLabel(this, value, text);
  return text;
}

int TNXDisplayAxis::GetTickLabelSize() {
  // The axis font is set before measuring, because the canvas is shared with the other parts of
  // the display.
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  canvas.SetFromDisplayFont(FFont);
  if (GetIsVerticalAxis()) return TNXTrackingOptionalAxis::GetTickLabelSize();
  // Horizontal: the wider of the labels at the two zoom ends.
  return std::max(canvas.TextWidth(GetTickText(ZMin())), canvas.TextWidth(GetTickText(ZMax())));
}

unsigned TNXDisplayAxis::GetLabelSpacing() {
  // A log decascale places a label at each decade, so the spacing is 1.
  if (GetTickScaleMode() == TNXScaleMode::smLogDecascale) return 1;
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  canvas.SetFromDisplayFont(FFont);
  // Vertical: one text line plus 4. Horizontal: the current-max label plus 8. The floor is 20; for
  // example, a 13-pixel line gives 17 and so 20.
  const int spacing = GetIsVerticalAxis()
                          ? canvas.TextHeight("Xg") + 4
                          : canvas.TextWidth(GetTickText(DataToScaleTick(GetCurrentMax()))) + 8;
  return unsigned(std::max(spacing, 20));
}

TSize TNXDisplayAxis::GetDefaultSize() {
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  canvas.SetFromDisplayFont(FFont);
  // Both ends are measured, because either label can be the wider one.
  const int w = std::max(canvas.TextWidth(GetTickText(GetCurrentMax())),
                         canvas.TextWidth(GetTickText(GetCurrentMin())));
  const int h = canvas.TextHeight("Xg");
  // 16 pixels of room around the tick text. For example, w 30 and h 13 give 46 x 29.
  TSize size{w + 16, h + 16};
  const bool vertical = GetIsVerticalAxis();
  // The track mark spans the axis' cross size less one (45 for a 46-wide vertical axis). It is set
  // before the label and any fixed size change the size.
  FTrackSize = vertical ? size.cx - 1 : size.cy - 1;
  if (FAxisLabel.GetVisible()) {
    canvas.SetFromDisplayFont(*FAxisLabel.GetFont());
    (vertical ? size.cx : size.cy) += h + 4;
  }
  if (!GetViewSize()->GetAutoSize()) {
    // A fixed view size replaces both dimensions; sizes above INT_MAX are clamped.
    const int fixed = int(std::min<std::uint32_t>(GetViewSize()->GetSize(), INT_MAX));
    size = {fixed, fixed};
  }
  return size;
}

double TNXDisplayAxis::GetStep() {
  // A user step is recomputed on every call; the automatic step is cached until IsStepValid
  // reports false.
  if (GetMajorTicks()->GetMode() != TNXMajorTicksMode::mtmAuto) {
    FStep = CalcUserStep(GetMajorTicks()->GetStep(), GetMajorTicks()->GetMode(), false);
  } else if (!IsStepValid()) {
    FStep = CalcAutoStep();
    FValidStep = true;
  }
  return FStep;
}

void TNXDisplayAxis::InvalidateStep() {
  FValidStep = false;
  RecalcOwner();
}

void TNXDisplayAxis::SetReversed(bool value) {
  // Reversal changes the direction of the pixel map, so the map is dropped and the display learns
  // that the scale changed.
  Setter(FReversed, value, [this] {
    InvalidatePixelMap();
    GetDisplay().AxisScaleChanged();
  });
}

// Drawing

void TNXDisplayAxis::DrawTicks(TRBCanvas& canvas, bool drawLine) {
  // Pen, font and brush are set even without the line, because the subclasses' tick walks draw
  // with them afterwards.
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  canvas.GetPen().SetColor(GetColor());
  canvas.GetPen().SetWidth(1);
  canvas.SetFromDisplayFont(FFont);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  if (!drawLine) return;
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view) return;
  const TRect v = view->GetDrawRect();
  const TRect r = GetDrawRect();
  // The line runs the length of the data view, set in from the axis edge that faces the view by
  // the track-mark size plus 2. For example, a bottom axis whose rect top is 300, with a 5-pixel
  // mark, draws at y 307.
  const int inset = GetTrackMarkSize() + 2;
  switch (GetViewAlign()) {
    case TNXViewAlign::vaTop:
      canvas.MoveTo(v.Left, r.Bottom - inset);
      canvas.LineTo(v.Right, r.Bottom - inset);
      break;
    case TNXViewAlign::vaBottom:
      canvas.MoveTo(v.Left, r.Top + inset);
      canvas.LineTo(v.Right, r.Top + inset);
      break;
    case TNXViewAlign::vaLeft:
      canvas.MoveTo(r.Right - inset, v.Top);
      canvas.LineTo(r.Right - inset, v.Bottom);
      break;
    case TNXViewAlign::vaRight:
      canvas.MoveTo(r.Left + inset, v.Top);
      canvas.LineTo(r.Left + inset, v.Bottom);
      break;
  }
}

void TNXDisplayAxis::DrawAxis(TRBCanvas& canvas, bool vertical, bool printing) {
  // The background is filled only when the axis does not use the control's colour; otherwise the
  // rect stays as the control painted it.
  if (!GetBackground()->GetUseControlColor()) {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(GetBackground()->GetColor());
    canvas.FillRect(GetDrawRect());
  }
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  // The track mark is drawn only on screen and while the mouse is over the axis.
  if (GetTrackCursor() && !printing && FMouseIsIn) DrawTrackMark(canvas, FTrackSize);
  DrawTicks(canvas, true);
  if (FAxisLabel.GetVisible()) {
    if (vertical)
      DrawAxisLabelVertical(canvas, *FAxisLabel.GetFont(), printing);
    else
      DrawAxisLabelHorizontal(canvas, *FAxisLabel.GetFont(), printing);
  }
  // The toolbar goes last, so it lies on top of ticks and label.
  DrawToolBar(canvas, printing);
}

void TNXDisplayAxis::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas, bool /*vertical*/,
                          bool printing) {
  // This base Draw paints only the toolbar; the X axis overrides it with the full DrawAxis.
  DrawToolBar(canvas, printing);
}

void TNXDisplayAxis::DrawToolBar(TRBCanvas& canvas, bool printing) {
  // Never printed. With auto-hide, shown only while the mouse is over the axis or the toolbar
  // itself.
  if (printing || !FToolBar->IsVisible()) return;
  const TPoint mouse = GetDisplay().GetIntegerMouseCursorPos();
  if (!FToolBar->GetAutoHide() || GetDrawRect().Contains(mouse) ||
      FToolBar->GetDrawRect().Contains(mouse))
    FToolBar->Draw(canvas);
}

// The same rect is used to draw the horizontal label and to hit-test the label button, so what is
// clicked matches what is drawn.
TRect TNXDisplayAxis::LabelButtonRect(TRBCanvas& canvas, const std::string& text) {
  TNXDisplayView* view = GetDisplay().GetDataView();
  const TRect v = view ? view->GetDrawRect() : TRect{};
  const TRect r = GetDrawRect();
  const int w = canvas.TextWidth(text);
  const int h = canvas.TextHeight("Xg");
  TRect q;
  if (!GetIsVerticalAxis()) {
    // Horizontal: the text is centred under the data view; for example, view left 50, width 200
    // and text width 40 give Left 130 and Right 171. It sits 2 pixels inside the outer edge.
    q.Left = v.Left + (view ? view->GetWidth() : 0) / 2 - w / 2;
    q.Right = q.Left + w + 1;
    q.Top = GetViewAlign() == TNXViewAlign::vaTop ? r.Top + 2 : r.Bottom - h - 2;
    q.Bottom = q.Top + h;
  } else {
    if (GetViewAlign() == TNXViewAlign::vaLeft) {
      q.Left = r.Left + 2;
      q.Right = q.Left + h;
    } else {
      q.Right = r.Right - 2;
      q.Left = q.Right - h;
    }
    // Vertical: a column one text height wide, 2 pixels inside the outer edge, with the text's
    // length centred along the view.
    q.Top = v.Top + ((v.Bottom - v.Top - 1) / 2 - w / 2);
    q.Bottom = q.Top + w + 1;
  }
  return q;
}

void TNXDisplayAxis::DrawLabelButton(TRBCanvas& canvas, const TRect& q) {
  // Pressed colours while the button is down, hover colours otherwise.
  const TColor face = FLabelButtonDown ? FButton.GetMouseDownColor() : FButton.GetMouseOverColor();
  const TColor frame =
      FLabelButtonDown ? FButton.GetMouseDownBorderColor() : FButton.GetMouseOverBorderColor();
  DrawCaptionButtonBox(canvas, q, face, frame);
}

void TNXDisplayAxis::DrawAxisLabelHorizontal(TRBCanvas& canvas, TFont& font, bool printing) {
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view) return;
  canvas.SetFromDisplayFont(font);
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  const std::string text = GetAxisLabelText();
  const TRect q = LabelButtonRect(canvas, text);
  // The button box is drawn only on screen and while the mouse is over it; the text is then drawn
  // over it with a clear brush.
  if (!printing && FLabelButtonShown) DrawLabelButton(canvas, q);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  canvas.TextOut(q.Left, q.Top, text);
}

void TNXDisplayAxis::DrawAxisLabelVertical(TRBCanvas& canvas, TFont& font, bool printing) {
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view) return;
  canvas.SetFromDisplayFont(font);
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  const std::string text = GetAxisLabelText();
  const int w = canvas.TextWidth(text);
  const int h = canvas.TextHeight(text);
  const TRect r = GetDrawRect();
  const TRect v = view->GetDrawRect();
  const bool left = GetViewAlign() == TNXViewAlign::vaLeft;
  TRect q;
  q.Right = left ? r.Left + 2 + h : r.Right - 2;
  q.Top = (v.Bottom - v.Top - 1) / 2 + v.Top - w / 2;
  q.Left = q.Right - h;
  q.Bottom = q.Top + w + 1;
  if (!printing && FLabelButtonShown) DrawLabelButton(canvas, q);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  // A left axis draws at 90 degrees from the bottom-left corner, a right axis at 270 degrees from
  // the top-right, so the text reads along the column.
  canvas.SetFontAngle(left ? 90 : 270);
  if (left)
    canvas.TextOut(q.Left, q.Bottom, text);
  else
    canvas.TextOut(q.Right, q.Top, text);
  // Restores the angle, because the canvas is shared with the rest of the drawing.
  canvas.SetFontAngle(0);
}

// Zoom

void TNXDisplayAxis::ZoomToScaleTick(double min, double max, TNXZoomOperation operation,
                                     bool sendPin) {
  // All of it runs under the write lock; a refused section changes nothing and sends no pin
  // notification.
  UnderWriteLock(*FLock, [&] {
    // The ends are ordered, so a caller may pass them either way round.
    FZoomMin = std::min(min, max);
    FZoomMax = std::max(min, max);
    // Clamping shifts a window that starts below the real minimum up, keeping its width; for
    // example, a real minimum at tick 0 with -10..20 gives 0..30. The window is then at least
    // 0.0001 wide.
    if (GetClampZoom()) {
      const double f = DataToScaleTick(RealMin());
      if (f > FZoomMin) {
        FZoomMax += f - FZoomMin;
        FZoomMin = f;
      }
      if (FZoomMin + 0.0001 > FZoomMax) FZoomMax = FZoomMin + 0.0001;
    }
    ApplyZoomLimits();
    FZoomed = true;
    FValidStep = false;
    // Data limits do not depend on the zoom, so the full data pair stays cached.
    InvalidateMinMaxCache(false);
    RecalcOwner();
    // The pin goes last, so linked axes read this axis' final zoom window.
    if (sendPin) FZoomPin.SendChange(operation);
  });
}

void TNXDisplayAxis::DoZoomTo(double min, double max, bool saveHistory, bool sendPin) {
  UnderWriteLock(*FLock, [&] {
    // The undo step and the old ranges are taken before ZoomToScaleTick changes anything.
    if (saveHistory) FDataDisplay.SaveZoomUndo(false);
    const TNXRealRanges old = OldRanges();
    ZoomToScaleTick(min, max, TNXZoomOperation::zoZoom, sendPin);
    FZoomed = true;
    FDataDisplay.InvalidateRefresh();
    // The event always names a plain zoom, whatever the caller.
    FDataDisplay.DoZoomChanged(old, TNXZoomOperation::zoZoom);
  });
}

void TNXDisplayAxis::ZoomTo(double min, double max, bool saveHistory) {
  DoZoomTo(min, max, saveHistory, true);
}

void TNXDisplayAxis::ZoomToData(double min, double max, bool saveHistory) {
  // The data values are turned into ticks first, because the zoom window is kept in tick units.
  DoZoomTo(DataToScaleTick(min), DataToScaleTick(max), saveHistory, true);
}

void TNXDisplayAxis::ZoomToDataRange(double min, double max, TNXZoomOperation operation,
                                     bool sendPin) {
  // No undo step, no refresh request and no zoom-changed event; only the window, the caches and
  // the pin.
  ZoomToScaleTick(DataToScaleTick(min), DataToScaleTick(max), operation, sendPin);
}

void TNXDisplayAxis::ZoomBy(double value, bool saveHistory) {
  UnderWriteLock(*FLock, [&] {
    if (saveHistory) FDataDisplay.SaveZoomUndo(false);
    const TNXRealRanges old = OldRanges();
    // IntZoom sends the pin itself, so this path always notifies linked axes.
    IntZoom(value, TNXZoomOperation::zoZoom);
    FZoomed = true;
    FDataDisplay.InvalidateRefresh();
    FDataDisplay.DoZoomChanged(old, TNXZoomOperation::zoZoom);
  });
}

void TNXDisplayAxis::IntZoom(double value, TNXZoomOperation operation) {
  // Scales the width about the centre. For example, 0..10 with value 2 gives d 5 and -5..15; value
  // 0.5 gives d -2.5 and 2.5..7.5. It takes no lock itself.
  const double zmin = ZMin(), zmax = ZMax();
  const double w = zmax - zmin;
  const double d = (w * value - w) / 2;
  FZoomMax = zmax + d;
  FZoomMin = zmin - d;
  ApplyZoomLimits();
  FZoomed = true;
  FValidStep = false;
  InvalidateMinMaxCache(false);
  RecalcOwner();
  FZoomPin.SendChange(operation);
}

void TNXDisplayAxis::ZoomInWithUndo() {
  UnderWriteLock(*FLock, [&] {
    FDataDisplay.SaveZoomUndo(false);
    const TNXRealRanges old = OldRanges();
    // ZoomByFactor gets 0.5 here and 2 in ZoomOutWithUndo.
    ZoomByFactor(0.5);
    FDataDisplay.DoZoomChanged(old, TNXZoomOperation::zoZoom);
  });
}

void TNXDisplayAxis::ZoomOutWithUndo() {
  UnderWriteLock(*FLock, [&] {
    FDataDisplay.SaveZoomUndo(false);
    const TNXRealRanges old = OldRanges();
    ZoomByFactor(2);
    FDataDisplay.DoZoomChanged(old, TNXZoomOperation::zoZoom);
  });
}

void TNXDisplayAxis::ZoomOffWithUndo() {
  UnderWriteLock(*FLock, [&] {
    FDataDisplay.SaveZoomUndo(false);
    // Unzoom sends the zoom-off on the pin; no zoom-changed event is raised here.
    Unzoom();
  });
}

void TNXDisplayAxis::ResetZoom() {
  // FZoomMin/FZoomMax keep their old values; with FZoomed false, the zoomed getters of the X axis
  // fall back to the full data range.
  FZoomed = false;
  InvalidateMinMaxCache(false);
  RecalcOwner();
}

void TNXDisplayAxis::Unzoom() {
  ResetZoom();
  // ResetZoom plus the pin; DispatchData calls only ResetZoom, so a received zoom-off does not
  // echo.
  FZoomPin.SendChange(TNXZoomOperation::zoZoomOff);
}

void TNXDisplayAxis::ZoomAtPixel(TPoint point, double factor) {
  // An empty axis has no relative position: leave the zoom as it is.
  const int length = GetAxisLength();
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (length == 0 || !view) return;
  const double half = length / 2.0;
  const TRect v = view->GetDrawRect();
  const bool reversed = GetTransformReversed();
  double rel;
  // rel runs from -1 at the start of the axis to +1 at its end, mirrored when reversed. For
  // example, length 200 and a point 150 pixels in give 0.5.
  if (!GetIsVerticalAxis())
    rel = reversed ? (v.Right - point.X - half) / half : (point.X - v.Left - half) / half;
  else
    rel = reversed ? (v.Bottom - point.Y - half) / half : (point.Y - v.Top - half) / half;
  const double zmin = ZMin(), zmax = ZMax();
  const double w = zmax - zmin;
  AdjustZoomFactor(w, factor);
  // If AdjustZoomFactor keeps 0.5, then 0..10 with rel 0.5 gives shift 10*0.5/2 - 10*0.5*0.5/2 =
  // 1.25 and d = (5 - 10)/2 = -2.5. The resulting window is 0 + 2.5 - 1.25 .. 10 - 2.5 - 1.25,
  // that is 1.25..6.25.
  const double shift = w * rel / 2 - w * rel * factor / 2;
  const double d = (w * factor - w) / 2;
  ZoomToScaleTick(zmin - d - shift, zmax + d - shift, TNXZoomOperation::zoMouseWheel, true);
  FZoomed = true;
}

void TNXDisplayAxis::SaveMouseZoomRange() {
  // The base every pan step measures from; StartAxisDrag stores it when a drag starts.
  FMouseZoomMin = ZMin();
  FMouseZoomMax = ZMax();
}

void TNXDisplayAxis::GetZoomRange(double& min, double& max) const {
  // The raw stored window, returned even when the axis is not zoomed.
  min = FZoomMin;
  max = FZoomMax;
}

void TNXDisplayAxis::BeginMousePan(TPoint downPoint, TPoint point) {
  // Only a zoomed axis pans; an unzoomed one already shows the full range.
  if (!FZoomed) return;
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view) return;
  FLeftMouseDownPoint = downPoint;
  const bool vertical = GetIsVerticalAxis();
  const int extent = vertical ? view->GetHeight() : view->GetWidth();
  // A data view 0 pixels across gives no pan distance.
  if (extent == 0) return;
  // Each step uses the whole distance from the down point against the saved range, so pan steps do
  // not add up. For example, width 300, zoom 0..30 and 30 pixels moved give a delta of 3.
  const double moved = vertical ? point.Y - downPoint.Y : point.X - downPoint.X;
  PanBy(moved * (ZMax() - ZMin()) / extent);
}

void TNXDisplayAxis::PanBy(double delta) {
  // Reversal flips the drag direction.
  if (FReversed) delta = -delta;
  // The window is kept inside the full tick range. For example, a saved 2..12 with ticks 0..100
  // and delta 5 would start at -3, so delta becomes 2 and the window 0..10.
  if (FMouseZoomMin - delta < TickMin()) delta = FMouseZoomMin - TickMin();
  if (FMouseZoomMax - delta > TickMax()) delta = FMouseZoomMax - TickMax();
  const TNXRealRanges old = OldRanges();
  FZoomMax = FMouseZoomMax - delta;
  FZoomMin = FMouseZoomMin - delta;
  ApplyZoomLimits();
  // The caches go first so that the zoom-changed event reads the new ranges.
  InvalidateMinMaxCache(false);
  FDataDisplay.DoZoomChanged(old, TNXZoomOperation::zoMousePan);
  FZoomPin.SendChange(TNXZoomOperation::zoMousePan);
}

// Min's range bounds the zoom start, Max's range bounds the zoom end and the Zooming range bounds
// the width. Each end limit shifts the window and keeps its width; for example, Min's high 50
// turns 60..80 into 50..70.
void TNXDisplayAxis::ApplyZoomLimits() {
  TNXDisplayValueRange& minRange = *FMin.GetRange();
  TNXDisplayValueRange& maxRange = *FMax.GetRange();
  TNXDisplayValueRange& width = *FZooming.GetRange();
  if (minRange.GetHigh()->GetEnabled() && FZoomMin > minRange.GetHigh()->GetValue()) {
    const double v = minRange.GetHigh()->GetValue();
    FZoomMax -= FZoomMin - v;
    FZoomMin = v;
  }
  if (minRange.GetLow()->GetEnabled() && FZoomMin < minRange.GetLow()->GetValue()) {
    const double v = minRange.GetLow()->GetValue();
    FZoomMax += v - FZoomMin;
    FZoomMin = v;
    // After pushing the window up, Max's high limit cuts the end, so the width may shrink here.
    if (maxRange.GetHigh()->GetEnabled() && FZoomMax > maxRange.GetHigh()->GetValue())
      FZoomMax = maxRange.GetHigh()->GetValue();
  }
  if (maxRange.GetHigh()->GetEnabled() && FZoomMax > maxRange.GetHigh()->GetValue()) {
    const double v = maxRange.GetHigh()->GetValue();
    FZoomMin -= FZoomMax - v;
    FZoomMax = v;
  }
  if (maxRange.GetLow()->GetEnabled() && FZoomMax < maxRange.GetLow()->GetValue()) {
    const double v = maxRange.GetLow()->GetValue();
    FZoomMin += v - FZoomMax;
    FZoomMax = v;
    // Likewise, after pushing the window down, Min's high limit cuts the start.
    if (minRange.GetHigh()->GetEnabled() && FZoomMin > minRange.GetHigh()->GetValue())
      FZoomMin = minRange.GetHigh()->GetValue();
  }
  // The width steps run last, about the centre, and are not checked against the end limits again.
  // For example, 4..6 with a minimum width of 10 becomes 0..10.
  auto resize = [this](double v) {
    const double c = FZoomMin + (FZoomMax - FZoomMin) / 2;
    FZoomMin = c - v / 2;
    FZoomMax = c + v / 2;
  };
  if (width.GetLow()->GetEnabled() && FZoomMax - FZoomMin < width.GetLow()->GetValue())
    resize(width.GetLow()->GetValue());
  if (width.GetHigh()->GetEnabled() && FZoomMax - FZoomMin > width.GetHigh()->GetValue())
    resize(width.GetHigh()->GetValue());
}

bool TNXDisplayAxis::GetCanZoomIn() const {
  // The range getters are not const, hence the cast.
  auto& self = const_cast<TNXDisplayAxis&>(*this);
  TNXDisplayOptionalValue& widthLow = *self.FZooming.GetRange()->GetLow();
  TNXDisplayOptionalValue& maxLow = *self.FMax.GetRange()->GetLow();
  TNXDisplayOptionalValue& minHigh = *self.FMin.GetRange()->GetHigh();
  const double zmin = ZMin(), zmax = ZMax();
  // At or below the minimum width there is nothing to zoom into.
  if (widthLow.GetEnabled() && zmax - zmin <= widthLow.GetValue()) return false;
  if (!maxLow.GetEnabled() || !minHigh.GetEnabled()) return true;
  // With both limits on, zooming in is allowed while the end is above Max's low limit or the start
  // below Min's high limit.
  return zmax > maxLow.GetValue() || zmin < minHigh.GetValue();
}

bool TNXDisplayAxis::GetCanZoomOut() const {
  auto& self = const_cast<TNXDisplayAxis&>(*this);
  TNXDisplayOptionalValue& widthHigh = *self.FZooming.GetRange()->GetHigh();
  TNXDisplayOptionalValue& maxHigh = *self.FMax.GetRange()->GetHigh();
  TNXDisplayOptionalValue& minLow = *self.FMin.GetRange()->GetLow();
  const double zmin = ZMin(), zmax = ZMax();
  // Mirror of GetCanZoomIn: false at or above the maximum width; otherwise the limits on Max's
  // high and Min's low decide.
  if (widthHigh.GetEnabled() && widthHigh.GetValue() <= zmax - zmin) return false;
  if (!maxHigh.GetEnabled() || !minLow.GetEnabled()) return true;
  return zmax < maxHigh.GetValue() || zmin > minLow.GetValue();
}

// Mouse

void TNXDisplayAxis::ButtonHitTest(int x, int y, bool forceInvalidate) {
  // With the button off, its shown state is never updated.
  if (!FButton.GetEnabled()) return;
  const bool wasShown = FLabelButtonShown;
  FLabelButtonShown = false;
  TRect q;
  // The button shows only while the mouse is in the view, the label is visible and the point lies
  // in the label rect.
  if (FMouseIsInView && FAxisLabel.GetVisible()) {
    TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
    canvas.SetFromDisplayFont(*FAxisLabel.GetFont());
    q = LabelButtonRect(canvas, GetAxisLabelText());
    if (q.Contains({x, y})) FLabelButtonShown = true;
  }
  // Nothing to repaint unless the state flipped or the caller forces it.
  if (FLabelButtonShown == wasShown && !forceInvalidate) return;
  TNXBasicDataDisplay& display = GetDisplay();
  // The display's flag makes the button cursor be set once on entering and restored once on
  // leaving, instead of on every move.
  if (FLabelButtonShown && !display.GetToolCursorChanged()) {
    display.SetControlCursor(FButton.GetCursor());
    display.SetToolCursorChanged(true);
  } else if (!FLabelButtonShown && display.GetToolCursorChanged()) {
    display.SetControlCursor(FDataDisplay.GetCursor());
    display.SetToolCursorChanged(false);
  }
  // The rect just tested, grown by one pixel on each side; it stays empty when the label was not
  // tested.
  display.InvalidateIntRect({q.Left - 1, q.Top - 1, q.Right + 1, q.Bottom + 1});
}

void TNXDisplayAxis::MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                               bool& handled) {
  // The base handler runs first and may claim the event.
  TNXTrackingOptionalAxis::MouseDown(button, shift, x, y, inside, handled);
  if (handled || button != TMouseButton::mbLeft) return;
  ButtonHitTest(x, y, true);
  // Pressed only when the press lands on the shown button; anything else clears the pressed state.
  FLabelButtonDown = FLabelButtonShown;
  if (!FLabelButtonShown) return;
  if (TNXToolBarButtonClickEvent onClick = FButton.GetOnClick()) {
    // A click handler that sets `handled` stops the display's own button action.
    onClick(this, handled);
    if (handled) return;
  }
  handled = true;
  // FDialogShown makes the next StartAxisDrag skip starting a pan drag for this press.
  FDialogShown = true;
  FDataDisplay.DoAxisButtonClick(FDataDisplay.GetAxisItemIndex(this));
}

void TNXDisplayAxis::MouseLeave() {
  TNXTrackingOptionalAxis::MouseLeave();
  if (FLabelButtonShown) {
    FLabelButtonShown = false;
    FLabelButtonDown = false;
    // The button's cursor goes with the button, not only when the mouse leaves the display.
    TNXBasicDataDisplay& display = GetDisplay();
    if (display.GetToolCursorChanged()) {
      display.SetControlCursor(FDataDisplay.GetCursor());
      display.SetToolCursorChanged(false);
    }
    // Repaints so that the button box disappears.
    InvalidateDisplay();
  }
}

void TNXDisplayAxis::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  TNXTrackingOptionalAxis::MouseMove(shift, x, y, handled);
  // The hit test runs on every move, so the button follows the mouse.
  ButtonHitTest(x, y, false);
  // One pan step per move while the drag lasts.
  if (FLeftMouseButtonDown && FZooming.GetMousePan()) BeginMousePan(FLeftMouseDownPoint, {x, y});
}

void TNXDisplayAxis::MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) {
  // Left release: a forced hit test repaints the button, and both the press and the pan drag end.
  TNXTrackingOptionalAxis::MouseUp(button, shift, x, y, inside);
  if (button != TMouseButton::mbLeft) return;
  ButtonHitTest(x, y, true);
  FLabelButtonDown = false;
  FLeftMouseButtonDown = false;
}

void TNXDisplayAxis::MouseWheelDown(TShiftState /*shift*/, TPoint mousePos) {
  // The wheel hands the display a factor of 1.1 for down and 0.9 for up; the display does the
  // zoom. Without wheel zooming nothing happens.
  if (FZooming.GetMouseWheelEnabled()) FDataDisplay.AxisMouseWheelZoom(*this, mousePos, 1.1);
}

void TNXDisplayAxis::MouseWheelUp(TShiftState /*shift*/, TPoint mousePos) {
  if (FZooming.GetMouseWheelEnabled()) FDataDisplay.AxisMouseWheelZoom(*this, mousePos, 0.9);
}

void TNXDisplayAxis::StartAxisDrag(TMouseButton button, int x, int y, bool inside, bool& handled) {
  if (handled || button != TMouseButton::mbLeft) return;
  // A press that opened the label button's action, or one outside the axis, starts no drag.
  // Otherwise the zoom window is saved as the pan base.
  if (!FDialogShown && inside) {
    handled = true;
    FLeftMouseButtonDown = true;
    FLeftMouseDownPoint = {x, y};
    SaveMouseZoomRange();
  }
  // Cleared on every left press, so only the press right after the button click is skipped.
  FDialogShown = false;
}

// ---------------------------------------------------------------------------------------------
// X and Y axes

namespace {

// The side a view reports on a turned (vertical) display.
TNXViewAlign TurnAlign(TNXViewAlign align) {
  switch (align) {
    case TNXViewAlign::vaBottom:
      return TNXViewAlign::vaLeft;
    case TNXViewAlign::vaLeft:
      return TNXViewAlign::vaBottom;
    case TNXViewAlign::vaRight:
      return TNXViewAlign::vaTop;
    case TNXViewAlign::vaTop:
      return TNXViewAlign::vaRight;
  }
  // Reached only for values outside the four named sides, which come back unchanged.
  return align;
}

}  // namespace

TNXBasicDisplayXAxis::TNXBasicDisplayXAxis(TNXDataDisplay& display)
    : TNXDisplayAxis(display, TNXAxisKind::akX) {
  // An X axis defaults to 0..1024 in value, data value and tick alike, along the bottom, with a
  // starting step of 16.
  GetMax()->SetValueDefault(1024);
  GetMax()->SetDataValueDefault(1024);
  GetMax()->GetTick()->SetValueDefault(1024);
  SetAlignDefault(TNXViewAlign::vaBottom);
  FStep = 16;
}

const TClassInfo& TNXBasicDisplayXAxis::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXBasicDisplayXAxis>("TNXBasicDisplayXAxis", TNXDisplayAxis::StaticClassInfo())
          .Build();
  return info;
}

int TNXBasicDisplayXAxis::GetSamples() const {
  return Locked(*FLock, FSamples);
}

double TNXBasicDisplayXAxis::GetLastSample() const {
  const int samples = GetSamples();
  // The index of the last sample; for example, 1024 samples give 1023. Without samples, Max's data
  // value is used.
  return samples > 0 ? samples - 1
                     : const_cast<TNXBasicDisplayXAxis*>(this)->GetMax()->GetDataValue();
}

void TNXBasicDisplayXAxis::SetSamples(int value) {
  // 0 stands for the default 1024, so PopulateMaxSample with no visible data still leaves a usable
  // range; negative counts are stored unchanged.
  if (value == 0) value = 1024;
  Setter(FSamples, value, [this] {
    FValidStep = false;
    // The sample count changes the data range, so the full data pair is dropped too.
    InvalidateMinMaxCache(true);
    RecalcOwner();
  });
}

void TNXBasicDisplayXAxis::SetIntAlign(TNXViewAlign value) {
  // An X axis sits only at the top or the bottom: left is read as top, right as bottom.
  if (value == TNXViewAlign::vaLeft) value = TNXViewAlign::vaTop;
  if (value == TNXViewAlign::vaRight) value = TNXViewAlign::vaBottom;
  TNXDisplayAxis::SetIntAlign(value);
}

TNXViewAlign TNXBasicDisplayXAxis::GetViewAlign() const {
  // On a turned display the stored side is reported through TurnAlign; for example, bottom becomes
  // left.
  return GetDisplay().GetIsVertical() ? TurnAlign(GetAlign()) : GetAlign();
}

bool TNXBasicDisplayXAxis::GetIsVerticalAxis() const {
  return GetDisplay().GetIsVertical();
}

int TNXBasicDisplayXAxis::GetAxisLength() const {
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view) return 0;
  // The data view's extent along the axis: its height on a turned display, its width otherwise; 0
  // without a view.
  return GetDisplay().GetIsVertical() ? view->GetHeight() : view->GetWidth();
}

double TNXBasicDisplayXAxis::GetScaleRange(bool log) const {
  // On a log scale, the span in decades between the signed logs of the zoom ends.
  return log ? SignedLog10(ZMax()) - SignedLog10(ZMin()) : ZMax() - ZMin();
}

bool TNXBasicDisplayXAxis::GetPixelReversed() const {
  return GetSideReversed() != GetIsVerticalAxis();
}

double TNXBasicDisplayXAxis::GetZoomedDataMin() const {
  if (!FZoomed) return DataMin();
  // The zoom start in data units, never below the data minimum; for example, data 0..1024, equal
  // ticks and zoom start -10 give 0.
  return std::max(DataMin(), ScaleTickToData(FZoomMin));
}

double TNXBasicDisplayXAxis::GetZoomedDataMax() const {
  if (!FZoomed) return DataMax();
  return std::min(DataMax(), ScaleTickToData(FZoomMax));
}

int TNXBasicDisplayXAxis::GetStartMargin() {
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  canvas.SetFromDisplayFont(*GetFont());
  // Half the first label's width plus 4, so the centred end label fits; for example, 40 pixels
  // give 24.
  return canvas.TextWidth(GetTickText(ZMin())) / 2 + 4;
}

int TNXBasicDisplayXAxis::GetEndMargin() {
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  canvas.SetFromDisplayFont(*GetFont());
  return canvas.TextWidth(GetTickText(ZMax())) / 2 + 4;
}

int TNXBasicDisplayXAxis::ValueToPixel(double value) {
  double a = ZMin(), b = ZMax();
  // An empty range widens by one on each side, as ScaleToPixel does.
  if (a == b) {
    a -= 1;
    b += 1;
  }
  double offset, factor;
  GetPixelTransform(offset, factor, a, b);
  const int s = GetDataViewStart();
  const double n = GetDataViewLength();
  // Reversed puts the maximum at the start, as the picture, the ticks and the overlay items do.
  if (!IsLogScale(GetTickScaleMode()))
    return RoundToInt(
        s + double(RoundToInt((n - 1) * (GetReversed() ? b - value : value - a) / (b - a))));
  if (!GetIsVerticalAxis()) {
    TNXDisplayView* view = GetDisplay().GetDataView();
    // A horizontal log axis counts back from the right edge of the draw rect, so the maximum lands
    // one pixel inside it.
    const int right = view ? view->GetDrawRect().Right : 0;
    return RoundToInt(right - double(RoundToInt((SignedLog10(b) - SignedLog10(value)) * -factor)) -
                      1);
  }
  // A vertical log axis counts from the start with the factor's sign flipped.
  return RoundToInt(s + double(RoundToInt((SignedLog10(value) - SignedLog10(a)) * -factor)));
}

void TNXDisplayAxis::WalkTickMarks(bool ascending, const TNXTickProc& procH,
                                   const TNXTickProc& procV, bool fromEnd, TRBCanvas& canvas,
                                   bool continueWalk, bool checkDecascale) {
  const double a = ZMin(), b = ZMax();
  double offset, factor;
  GetPixelTransform(offset, factor, a, b);
  // One callback is chosen per orientation, so callers pass both.
  const TNXTickProc& proc = GetIsVerticalAxis() ? procV : procH;
  // The snapshot lives for the whole walk, so every GetTickText call below uses the same settings
  // and custom-label handler.
  const TDrawingTicksScope texts(*this, TickTextSettings());
  // Measured inside the scope, so it uses the snapshot as well.
  const int labelSize = GetTickLabelSize();
  if (ascending)
    DrawTickLines(proc, fromEnd, canvas, labelSize, continueWalk, a, b, offset, factor,
                  checkDecascale);
  else
    DrawTickLinesReversed(proc, fromEnd, canvas, labelSize, continueWalk, a, b, offset, factor,
                          checkDecascale);
}

std::string TNXBasicDisplayXAxis::GetAxisLabelText() const {
  std::string text = const_cast<TNXBasicDisplayXAxis*>(this)->GetAxisLabel()->GetText();
  // An empty label text falls back to "X Axis".
  return text.empty() ? "X Axis" : text;
}

void TNXBasicDisplayXAxis::DrawTicks(TRBCanvas& canvas, bool drawLine) {
  TNXDisplayAxis::DrawTicks(canvas, drawLine);
  // Pen and font are set by the base before the marks are walked from the end.
  DrawTickMarks(TickProc(), TickProc(), true, canvas, true, false);
}

void TNXBasicDisplayXAxis::DrawTickMarks(const TNXTickProc& procH, const TNXTickProc& procV,
                                         bool fromEnd, TRBCanvas& canvas, bool continueWalk,
                                         bool checkDecascale) {
  // The X axis walks ascending unless Reversed.
  WalkTickMarks(!GetReversed(), procH, procV, fromEnd, canvas, continueWalk, checkDecascale);
}

void TNXBasicDisplayXAxis::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas, bool vertical,
                                bool printing) {
  // The full axis: background, track mark, ticks, label and toolbar.
  DrawAxis(canvas, vertical, printing);
}

void TNXBasicDisplayXAxis::DrawEx(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas,
                                  bool /*vertical*/) {
  // Tick marks only, without the axis line.
  DrawTicks(canvas, false);
}

void TNXBasicDisplayXAxis::PopulateMaxSample() {
  int samples = 0;
  for (TNXDisplayChannel* channel : GetAssociatedChannels()) {
    // Hidden channels do not count towards the sample count.
    if (!channel->GetVisible()) continue;
    // The draw section is held while the buffer is read, so the size belongs to a buffer that is
    // not being replaced.
    TSectionGuard guard(channel->GetDrawSection());
    const std::shared_ptr<TNXRealBuffer> data = channel->GetYDrawData();
    // Sizes above INT_MAX clamp. With no visible data, 0 goes to SetSamples, which turns it into
    // 1024.
    if (data) samples = std::max(samples, int(std::min<std::uint32_t>(data->GetSize(), INT_MAX)));
  }
  SetSamples(samples);
}

// Redraws the track mark when the mouse moves along the axis inside the data view, or enters
// or leaves the data view.
static void TrackMouse(TNXTrackingOptionalAxis& axis, bool visible, bool track, int c, int oldC,
                       TPoint p, TPoint& old) {
  // Without a view an empty rect is used, so neither position counts as inside.
  TNXDisplayView* view = axis.GetDisplay().GetDataView();
  const TRect v = view ? view->GetDrawRect() : TRect{};
  const bool inNow = v.Contains(p), inBefore = v.Contains(old);
  // A move along the axis repaints only when the axis is visible, tracks the mouse and the mouse
  // is or was in the view. A move across the view's edge without a change along the axis always
  // repaints.
  if (c != oldC) {
    if (visible && track && (inNow || inBefore)) axis.InvalidateView();
  } else if (inNow != inBefore) {
    axis.InvalidateView();
  }
  // The previous position is updated on every call, so the next comparison starts from here.
  old = p;
}

void TNXBasicDisplayXAxis::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  TNXDisplayAxis::MouseMove(shift, x, y, handled);
  FMouseIsIn = true;
  // The X axis follows the horizontal coordinate.
  TrackMouse(*this, GetVisible(), GetTrackCursor(), x, FOldMousePos.X, {x, y}, FOldMousePos);
}

TNXBasicDisplayYAxis::TNXBasicDisplayYAxis(TNXDataDisplay& display)
    : TNXDisplayAxis(display, TNXAxisKind::akY) {
  // A Y axis defaults to -1000..1000 in value and data value, along the left side.
  GetMin()->SetValueDefault(-1000);
  GetMin()->SetDataValueDefault(-1000);
  GetMax()->SetValueDefault(1000);
  GetMax()->SetDataValueDefault(1000);
  SetAlignDefault(TNXViewAlign::vaLeft);
}

const TClassInfo& TNXBasicDisplayYAxis::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXBasicDisplayYAxis>("TNXBasicDisplayYAxis", TNXDisplayAxis::StaticClassInfo())
          .Build();
  return info;
}

void TNXBasicDisplayYAxis::SetIntAlign(TNXViewAlign value) {
  // A Y axis sits only at the left or the right: top is read as left, bottom as right.
  if (value == TNXViewAlign::vaTop) value = TNXViewAlign::vaLeft;
  if (value == TNXViewAlign::vaBottom) value = TNXViewAlign::vaRight;
  TNXDisplayAxis::SetIntAlign(value);
}

TNXViewAlign TNXBasicDisplayYAxis::GetViewAlign() const {
  return GetDisplay().GetIsVertical() ? TurnAlign(GetAlign()) : GetAlign();
}

bool TNXBasicDisplayYAxis::GetIsVerticalAxis() const {
  // The opposite of the X axis: vertical unless the display is turned.
  return !GetDisplay().GetIsVertical();
}

int TNXBasicDisplayYAxis::GetAxisLength() const {
  // Uses the axis' own size, whereas the X axis measures its data view.
  return GetDisplay().GetIsVertical() ? GetWidth() : GetHeight();
}

bool TNXBasicDisplayYAxis::GetPixelReversed() const {
  // The mirror of the X axis' rule, with the orientation test inverted.
  return GetSideReversed() != !GetIsVerticalAxis();
}

int TNXBasicDisplayYAxis::GetStartMargin() {
  // Half a text line plus 4, measured with whatever font the canvas holds at that moment.
  return GetDisplay().GetDisplayCanvas().TextHeight("Xg") / 2 + 4;
}

int TNXBasicDisplayYAxis::GetEndMargin() {
  return GetStartMargin();
}

void TNXBasicDisplayYAxis::DrawTicks(TRBCanvas& canvas, bool drawLine) {
  TNXDisplayAxis::DrawTicks(canvas, drawLine);
  // As on the X axis: the base sets pen and font, then the marks are walked.
  DrawTickMarks(TickProc(), TickProc(), true, canvas, true, false);
}

// The value axis's pixels grow downwards: it walks reversed unless Reversed.
void TNXBasicDisplayYAxis::DrawTickMarks(const TNXTickProc& procH, const TNXTickProc& procV,
                                         bool fromEnd, TRBCanvas& canvas, bool continueWalk,
                                         bool checkDecascale) {
  WalkTickMarks(GetReversed(), procH, procV, fromEnd, canvas, continueWalk, checkDecascale);
}

void TNXBasicDisplayYAxis::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  TNXDisplayAxis::MouseMove(shift, x, y, handled);
  FMouseIsIn = true;
  // The Y axis follows the vertical coordinate.
  TrackMouse(*this, GetVisible(), GetTrackCursor(), y, FOldMousePos.Y, {x, y}, FOldMousePos);
}

const TClassInfo& TNXDisplayXAxis::StaticClassInfo() {
  using T = TNXDisplayXAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayXAxis", TNXBasicDisplayXAxis::StaticClassInfo())
          .Property("ScaleMode", &T::GetScaleMode, &T::SetScaleMode, TNXScaleMode::smLinear)
          .Build();
  return info;
}

TNXScaleMode TNXDisplayXAxis::GetScaleMode() const {
  return Locked(*FLock, FScaleMode);
}

void TNXDisplayXAxis::SetScaleMode(TNXScaleMode value) {
  // On the X axis a scale-mode change drops the step and the pixel map and tells the display the
  // scale changed.
  Setter(FScaleMode, value, [this] {
    FValidStep = false;
    InvalidatePixelMap();
    GetDisplay().AxisScaleChanged();
    RecalcOwner();
  });
}

const TClassInfo& TNXDisplayYAxis::StaticClassInfo() {
  using T = TNXDisplayYAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayYAxis", TNXBasicDisplayYAxis::StaticClassInfo())
          .Property("ScaleMode", &T::GetScaleMode, &T::SetScaleMode, TNXScaleMode::smLinear)
          .Build();
  return info;
}

TNXScaleMode TNXDisplayYAxis::GetScaleMode() const {
  return Locked(*FLock, FScaleMode);
}

void TNXDisplayYAxis::SetScaleMode(TNXScaleMode value) {
  // On the Y axis, unlike the X axis, AxisScaleChanged is not called; only the step, the pixel map
  // and the owner's recalculation are updated.
  Setter(FScaleMode, value, [this] {
    FValidStep = false;
    InvalidatePixelMap();
    RecalcOwner();
  });
}
