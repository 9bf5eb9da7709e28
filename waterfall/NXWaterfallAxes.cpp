/*
 * Implements the two axes of a waterfall display: a history axis measured in rows and a bin axis
 * measured in bins, plus helpers that pick a frequency unit from a sample rate. Each axis maps its
 * scale-tick range linearly onto row or bin positions. Zooming on either axis is held to a span of
 * at least two units, and tick steps are widened to at least one unit. The bin axis takes its tick
 * range from the owning waterfall's frequency range when it acts as a frequency axis. Direction
 * and tick-mode changes are passed back to the waterfall through AxisDirectionChanged or
 * RecalcOwner.
 */
#include "NXWaterfallAxes.h"

#include <algorithm>
#include <cmath>

#include "NXWaterfall.h"

const TEnumInfo& EnumInfo(TNXDisplayAxisTicksMode) {
  // A static local, so it is built once on the first call and the same object is returned every
  // time.
  static const TEnumInfo info("TNXDisplayAxisTicksMode",
                              {"atmAuto", "atmAxis", "atmBufferSamples", "atmFrequency",
                               "atmIntensity", "atmTime", "atmManual"});
  return info;
}

int WaterfallFrequencyExponent(double sampleRate) {
  // Written as !(x > 0) so that NaN, zero and negative rates all give exponent 0.
  if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return 0;
  // Truncates toward zero to a multiple of three. For example, 44100 gives log10 4.64, then 1.55
  // after dividing by 3, truncated to 1, so the exponent is 3. 0.002 gives -0.9, which truncates
  // to 0, so it reads as Hz.
  return 3 * int(std::trunc(std::log10(sampleRate) / 3));
}

std::string WaterfallFrequencyUnit(double sampleRate) {
  switch (const int e = WaterfallFrequencyExponent(sampleRate)) {
    case -3:
      return "mHz";
    case 0:
      return "Hz";
    case 3:
      return "kHz";
    case 6:
      return "Mhz";
    default:
      // For any exponent outside -3 to 6 the sign is flipped into the text, so 1e9 gives "Hz
      // (E-9)".
      return "Hz (E" + std::to_string(-e) + ")";
  }
}

namespace {

// The zoom floor shared by both axes: a new span of fewer than two rows (bins) becomes two.
void KeepTwoUnits(const TNXDisplayAxis& axis, double range, double& factor) {
  // A zero range leaves the factor untouched, which also keeps the division below from dividing by
  // zero.
  if (range == 0) return;
  // Converts the proposed span to rows or bins. For example, with range 100 ticks, factor 0.01 and
  // one tick per row, the span is 1 row, which is raised to 2, so the factor becomes 0.02. A span
  // of exactly zero units is left alone.
  double span = range * factor;
  const double units = axis.ScaleTickToDataDelta(span);
  if (units > 0 && units < 2)
    span = axis.DataToScaleTickDelta(2);
  else if (units < 0 && units > -2)
    span = axis.DataToScaleTickDelta(-2);
  factor = span / range;
}

// The step, widened to one unit (row or bin) when it would be narrower.
double AtLeastOneUnit(const TNXDisplayAxis& axis, double step, double& cachedStep) {
  // Only a widened step is written back to the cache, so later reads of the cached step see the
  // widened value.
  if (axis.ScaleTickToDataDelta(step) < 1) {
    step = axis.DataToScaleTickDelta(1);
    cachedStep = step;
  }
  return step;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// History axis

TNXWaterfallXAxis::TNXWaterfallXAxis(TNXBasicWaterfall& display)
    : TNXBasicDisplayXAxis(display), FWaterfall(display) {
  GetMax()->SetValueDefault(1024);
  TNXBasicDisplayXAxis::SetSamples(kDefaultSamples);
  GetFormat()->SetPrecisionDefault(0);
  FZoomMin = -1;
  FZoomMax = 1;
}

const TClassInfo& TNXWaterfallXAxis::StaticClassInfo() {
  using T = TNXWaterfallXAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallXAxis", TNXBasicDisplayXAxis::StaticClassInfo())
          .Property("Samples", &T::GetSamples, &T::SetSamples, kDefaultSamples)
          .Property("Reversed", &T::GetReversedValue, &T::SetReversed, false)
          .Build();
  return info;
}

void TNXWaterfallXAxis::SetSamples(int value) {
  TNXBasicDisplayXAxis::SetSamples(value);
  // Clamped so the row bound is never below 1, even for zero or negative sample counts.
  FRowBound.store(std::max(1, GetSamples()), std::memory_order_relaxed);
}

void TNXWaterfallXAxis::SetReversed(bool value) {
  bool changed = false;
  {
    TWriteSection section(GetLock());
    // If the write section cannot be entered, nothing is changed and no notification is sent.
    if (!section) return;
    changed = GetReversedValue() != value;
    TNXBasicDisplayXAxis::SetReversed(value);
  }
  // The waterfall is notified after the lock is released, and only for a real change.
  if (changed) FWaterfall.AxisDirectionChanged();
}

double TNXWaterfallXAxis::ScaleToRow(double x) const {
  const double tickMin = TickMin(), tickMax = TickMax();
  if (tickMin == tickMax) return 0;
  // Maps ticks onto rows 0 to Samples-1, offset by DataMin. With ticks 0 to 1000, 1024 samples and
  // DataMin 0, x = 500 gives 511.5. Equal tick bounds return 0 instead of dividing by zero.
  return (GetSamples() - 1) * (x - tickMin) / (tickMax - tickMin) + DataMin();
}

double TNXWaterfallXAxis::GetFirstSample() const {
  const double inherited = TNXBasicDisplayXAxis::GetFirstSample();
  // While zoomed, the zoom window narrows the range but never starts before the unzoomed first
  // sample.
  return FZoomed ? std::max(ScaleToRow(FZoomMin), inherited) : inherited;
}

double TNXWaterfallXAxis::GetLastSample() const {
  const double inherited = TNXBasicDisplayXAxis::GetLastSample();
  return FZoomed ? std::min(ScaleToRow(FZoomMax), inherited) : inherited;
}

double TNXWaterfallXAxis::GetDataMax() const {
  auto& max = *const_cast<TNXWaterfallXAxis*>(this)->GetMax();
  // An auto-scaled maximum is the last row. A mamValue maximum is absolute. Otherwise the value is
  // an offset from the minimum, so a minimum of 100 with a value of 50 gives 150.
  if (max.GetAutoScale()) return GetSamples() - 1;
  if (max.GetMode() == TNXMaxAxisMode::mamValue) return max.GetDataValue();
  return GetDataMin() + max.GetValue();
}

double TNXWaterfallXAxis::GetTickMin() const {
  auto& tick = *const_cast<TNXWaterfallXAxis*>(this)->GetMin()->GetTick();
  // A tick bound that is not auto-scaled overrides the inherited tick range.
  return tick.GetAutoScale() ? TNXBasicDisplayXAxis::GetTickMin() : tick.GetValue();
}

double TNXWaterfallXAxis::GetTickMax() const {
  auto& tick = *const_cast<TNXWaterfallXAxis*>(this)->GetMax()->GetTick();
  return tick.GetAutoScale() ? TNXBasicDisplayXAxis::GetTickMax() : tick.GetValue();
}

double TNXWaterfallXAxis::GetStep() {
  return AtLeastOneUnit(*this, TNXBasicDisplayXAxis::GetStep(), FStep);
}

void TNXWaterfallXAxis::AdjustZoomFactor(double range, double& factor) {
  KeepTwoUnits(*this, range, factor);
}

void TNXWaterfallXAxis::IntZoom(double value, TNXZoomOperation operation) {
  // The factor is clamped against the current zoom span before the base class applies it.
  AdjustZoomFactor(ZMax() - ZMin(), value);
  TNXBasicDisplayXAxis::IntZoom(value, operation);
}

bool TNXWaterfallXAxis::GetCanZoomIn() const {
  auto& low = *const_cast<TNXWaterfallXAxis*>(this)->GetZooming()->GetRange()->GetLow();
  // The !(a < b) form also refuses when the comparison involves NaN.
  if (low.GetEnabled() && !(low.GetValue() < ZMax() - ZMin())) return false;
  // The same two-row floor as KeepTwoUnits: once zoomed to two rows or fewer, zooming in is
  // refused.
  if (FZoomed && !(ScaleTickToData(FZoomMax) - ScaleTickToData(FZoomMin) > 2)) return false;
  return true;
}

bool TNXWaterfallXAxis::GetCanZoomOut() const {
  auto& high = *const_cast<TNXWaterfallXAxis*>(this)->GetZooming()->GetRange()->GetHigh();
  if (high.GetEnabled() && !(high.GetValue() > ZMax() - ZMin())) return false;
  // Zooming out is possible only while the zoom minimum is above the unzoomed first sample or the
  // unzoomed last sample is above the zoom maximum.
  return FZoomMin > TNXBasicDisplayXAxis::GetFirstSample() ||
         TNXBasicDisplayXAxis::GetLastSample() > FZoomMax;
}

void TNXWaterfallXAxis::MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                                  bool& handled) {
  TNXDisplayAxis::MouseDown(button, shift, x, y, inside, handled);
  // Remembering the earlier state means the pan origin is set only when this drag, not the base
  // handler, took the event.
  const bool wasHandled = handled;
  StartAxisDrag(button, x, y, inside, handled);
  // The drag pans from the rows shown, which may be fewer than the zoomed range.
  if (!wasHandled && handled) {
    FMouseZoomMin = DataToScaleTick(GetFirstSample());
    FMouseZoomMax = DataToScaleTick(GetLastSample());
  }
}

// ---------------------------------------------------------------------------------------------
// Bin axis

TNXWaterfallYAxis::TNXWaterfallYAxis(TNXBasicWaterfall& display)
    : TNXBasicDisplayYAxis(display), FWaterfall(display) {
  GetMax()->GetTick()->SetValueDefault(500);
  FZoomMin = -1;
  FZoomMax = 1;
}

const TClassInfo& TNXWaterfallYAxis::StaticClassInfo() {
  using T = TNXWaterfallYAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallYAxis", TNXBasicDisplayYAxis::StaticClassInfo())
          .Property("TicksMode", &T::GetTicksMode, &T::SetTicksMode,
                    TNXDisplayAxisTicksMode::atmAuto)
          .Build();
  return info;
}

TNXDisplayAxisTicksMode TNXWaterfallYAxis::GetTicksMode() const {
  return Locked(*FLock, FTicksMode);
}

void TNXWaterfallYAxis::SetTicksMode(TNXDisplayAxisTicksMode value) {
  // Tick placement depends on the mode, so the cached step is invalidated. The owner is
  // recalculated when Setter returns true.
  if (Setter(FTicksMode, value, [this] { FValidStep = false; })) RecalcOwner();
}

void TNXWaterfallYAxis::SetSamples(int value) {
  // A count of zero is replaced with 512 bins.
  if (value == 0) value = 512;
  {
    TWriteSection section(GetLock());
    // Setting the same count returns early, skipping both the invalidation and the recalculation.
    if (!section || FSamples.load(std::memory_order_relaxed) == value) return;
    FSamples.store(value, std::memory_order_relaxed);
    FValidStep = false;
    InvalidateMinMaxCache(true);
  }
  // The owner is recalculated outside the lock.
  RecalcOwner();
}

bool TNXWaterfallYAxis::IsFrequencyAxis() const {
  const TNXDisplayAxisTicksMode mode = GetTicksMode();
  return mode == TNXDisplayAxisTicksMode::atmFrequency ||
         (mode == TNXDisplayAxisTicksMode::atmAuto && FWaterfall.GetFrequencyDomain());
}

bool TNXWaterfallYAxis::IsIntensityAxis() const {
  const TNXDisplayAxisTicksMode mode = GetTicksMode();
  return mode == TNXDisplayAxisTicksMode::atmIntensity ||
         (mode == TNXDisplayAxisTicksMode::atmAuto && FWaterfall.GetIntensityDomain());
}

int TNXWaterfallYAxis::GetBinSpan() const {
  auto& self = *const_cast<TNXWaterfallYAxis*>(this);
  // A fixed bound is rounded to a whole bin. For example, a manual max of 300.4 and min of 10.6
  // give 300 - 11 = 289. With auto scaling and 512 samples the span is 511.
  const int last = self.GetMax()->GetAutoScale()
                       ? GetSamples() - 1
                       : int(std::nearbyint(self.GetMax()->GetDataValue()));
  const int first =
      self.GetMin()->GetAutoScale() ? 0 : int(std::nearbyint(self.GetMin()->GetDataValue()));
  return last - first;
}

double TNXWaterfallYAxis::ScaleToBin(double x) const {
  const double tickMin = TickMin(), tickMax = TickMax();
  if (tickMin == tickMax) return 0;
  // Same mapping as ScaleToRow, but the width comes from GetBinSpan rather than the sample count.
  return GetBinSpan() * (x - tickMin) / (tickMax - tickMin) + DataMin();
}

double TNXWaterfallYAxis::SampleToScale(double value) const {
  const int span = GetBinSpan();
  if (span == 0) return 0;
  // Turns a count of bins into a tick distance. With ticks 0 to 500 and a span of 511, one bin is
  // about 0.98 ticks. A zero span gives 0.
  return (TickMax() - TickMin()) * value / span;
}

double TNXWaterfallYAxis::GetDataMax() const {
  auto& max = *const_cast<TNXWaterfallYAxis*>(this)->GetMax();
  return max.GetAutoScale() ? GetSamples() - 1 : max.GetDataValue();
}

double TNXWaterfallYAxis::GetZoomedDataMin() const {
  return FZoomed ? std::max(ScaleToBin(FZoomMin), DataMin()) : DataMin();
}

double TNXWaterfallYAxis::GetZoomedDataMax() const {
  if (FZoomed) return std::min(ScaleToBin(FZoomMax), GetDataMax());
  // When not zoomed, an auto-scaled maximum uses the last bin rather than the cached DataMax.
  return const_cast<TNXWaterfallYAxis*>(this)->GetMax()->GetAutoScale() ? GetDataMax() : DataMax();
}

double TNXWaterfallYAxis::GetTickMin() const {
  auto& tick = *const_cast<TNXWaterfallYAxis*>(this)->GetMin()->GetTick();
  // Precedence runs from manual mode or a fixed tick value, to the waterfall's frequency range, to
  // the data range.
  if (GetTicksMode() == TNXDisplayAxisTicksMode::atmManual || !tick.GetAutoScale())
    return tick.GetValue();
  if (IsFrequencyAxis()) return FWaterfall.GetMinFrequency();
  return GetDataMin();
}

double TNXWaterfallYAxis::GetTickMax() const {
  auto& max = *const_cast<TNXWaterfallYAxis*>(this)->GetMax();
  auto& tick = *max.GetTick();
  if (GetTicksMode() == TNXDisplayAxisTicksMode::atmManual || !tick.GetAutoScale())
    return tick.GetValue();
  // A fixed data maximum takes priority over the frequency range. GetTickMin has no such step.
  if (!max.GetAutoScale()) return max.GetValue();
  if (IsFrequencyAxis()) return FWaterfall.GetMaxFrequency();
  return GetDataMax();
}

double TNXWaterfallYAxis::GetScaleRange(bool /*log*/) const {
  // The log flag is ignored. The range is always the current zoom span.
  return ZMax() - ZMin();
}

double TNXWaterfallYAxis::GetStep() {
  return AtLeastOneUnit(*this, TNXBasicDisplayYAxis::GetStep(), FStep);
}

void TNXWaterfallYAxis::AdjustZoomFactor(double range, double& factor) {
  KeepTwoUnits(*this, range, factor);
}

void TNXWaterfallYAxis::IntZoom(double value, TNXZoomOperation operation) {
  AdjustZoomFactor(ZMax() - ZMin(), value);
  TNXBasicDisplayYAxis::IntZoom(value, operation);
}

bool TNXWaterfallYAxis::GetCanZoomOut() const {
  auto& high = *const_cast<TNXWaterfallYAxis*>(this)->GetZooming()->GetRange()->GetHigh();
  if (high.GetEnabled() && !(high.GetValue() > ZMax() - ZMin())) return false;
  // Unlike the history axis, this compares against the tick range directly.
  return FZoomMin > TickMin() || TickMax() > FZoomMax;
}

bool TNXWaterfallYAxis::GetReversed() const {
  // A vertical waterfall inverts the stored setting, so Reversed false on a vertical display reads
  // as true.
  return TNXDisplayAxis::GetReversed() != FWaterfall.GetIsVertical();
}

void TNXWaterfallYAxis::BeginMousePan(TPoint downPoint, TPoint point) {
  // Panning applies only while zoomed and with a data view. The down point is stored before the
  // size checks.
  if (!FZoomed) return;
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view) return;
  FLeftMouseDownPoint = downPoint;
  const double span = ZMax() - ZMin();
  // Dragging up shows higher bins: the vertical direction is the opposite of other axes.
  if (GetIsVerticalAxis()) {
    if (view->GetHeight() == 0) return;
    // Pixels are scaled to ticks by span over view size. For example, a span of 100 on a 400-pixel
    // view dragged up 40 pixels pans by 10.
    PanBy((downPoint.Y - point.Y) * span / view->GetHeight());
  } else {
    if (view->GetWidth() == 0) return;
    PanBy((point.X - downPoint.X) * span / view->GetWidth());
  }
}

std::string TNXWaterfallYAxis::GetAxisLabelText() const {
  std::string text = const_cast<TNXWaterfallYAxis*>(this)->GetAxisLabel()->GetText();
  // Explicit label text wins, then the frequency unit, then "Intensity", then "Samples".
  if (!text.empty()) return text;
  if (IsFrequencyAxis()) return WaterfallFrequencyUnit(FWaterfall.GetSampleRate());
  if (IsIntensityAxis()) return "Intensity";
  return "Samples";
}

void TNXWaterfallYAxis::MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                                  bool& handled) {
  TNXDisplayAxis::MouseDown(button, shift, x, y, inside, handled);
  // Unlike the history axis, no pan origin is recorded here.
  StartAxisDrag(button, x, y, inside, handled);
}

void TNXWaterfallYAxis::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas, bool /*vertical*/,
                             bool printing) {
  // The passed part and orientation are ignored. The axis's own orientation decides how it is
  // drawn.
  DrawAxis(canvas, GetIsVerticalAxis(), printing);
}

void TNXWaterfallYAxis::DrawEx(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas, bool /*vertical*/) {
  DrawTicks(canvas, false);
}
