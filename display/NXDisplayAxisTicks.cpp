/*
 * Computes tick steps and draws tick marks, tick labels and a mouse tracking mark for display
 * axes. TNXOptionalAxis picks an automatic step from the value range, the axis length and the
 * label height, and enlarges user steps until labels fit. It also remembers the inputs of the last
 * automatic step so IsStepValid can tell when they change. TNXTrackingOptionalAxis copies its
 * settings into a TTickWalkFrame, then walks tick values upward and downward from a start value,
 * turning each into a pixel with TickPixel and passing accepted ticks to a tick procedure,
 * normally DrawTick. While a walk runs, TWalkScope points FWalkFrame at that copy so DrawTick
 * draws with the same settings; property access goes through FLock.
 */
#include "NXDisplayAxisTicks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "ClassRegistry.h"
#include "Locale.h"
#include "NXDataDisplayHelpers.h"
#include "NXNumberFormat.h"
#include "ipps.h"

namespace {

constexpr double kLog2Of10 = 3.32192809488736;
// Ascending fractions tested in order against the fractional decade of the rough step in
// CalcAutoStep; the decade exponent plus one entry, times kLog2Of10, is the log2 of a candidate
// step.
constexpr double kMantissaLogs[4] = {0, 0.301029995663981, 0.397940008672038, 0.698970004336019};
constexpr double kMaxSingle = 3.4028234663852886e+38;
constexpr double kSmallestSingle = 1.401298464324817e-45;
// Caps the value advances of one DrawTickLines or DrawTickLinesReversed call; both passes share
// the counter, so a step too small to reach the range end still ends the walk.
constexpr int kMaxTickAdvances = 100000;

// Trunc of a quotient, clamped to the int range before the conversion.
double TruncClamped(double x) {
  // std::clamp passes NaN through unchanged, so NaN is mapped to 0 first. Clamping keeps the
  // truncated result convertible to int: 3e9 gives 2147483647.
  if (std::isnan(x)) return 0;
  return std::trunc(std::clamp(x, -2147483647.0, 2147483647.0));
}

}  // namespace

const TEnumInfo& EnumInfo(TNXScaleMode) {
  static const TEnumInfo info("TNXScaleMode", {"smLinear", "smLogarithmic", "smLogDecascale"});
  return info;
}

// ---------------------------------------------------------------------------------------------
// TNXOptionalAxis

const TClassInfo& TNXOptionalAxis::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXOptionalAxis>("TNXOptionalAxis", TNXOptionalView::StaticClassInfo()).Build();
  return info;
}

// Measures with the canvas's current font, so callers set the axis font first, as CalcAutoStep and
// CalcUserStep do.
int TNXOptionalAxis::GetTickLabelSize() {
  return GetDisplay().GetDisplayCanvas().TextHeight("Xg");
}

// The range, length and mode are recorded before any later early return, so IsStepValid compares
// against the inputs of this call; a zero width returns 1 before anything is recorded.
double TNXOptionalAxis::CalcAutoStep() {
  if (GetWidth() == 0) return 1;
  FOldRangeWidth = GetScaleRange(false);
  FOldSizeWidth = GetAxisLength();
  FOldScaleMode = GetTickScaleMode();
  if (FOldRangeWidth == 0) return 1;
  const int n = FOldSizeWidth == 0 ? 1 : FOldSizeWidth;
  // rough is the value span covered by GetLabelSpacing pixels; in log modes it is measured in
  // SignedLog10 units instead.
  double rough = FOldRangeWidth * GetLabelSpacing() / n;
  if (IsLogScale(FOldScaleMode)) rough = SignedLog10(rough);
  // d is log10 of |rough| computed through log2; a zero rough is treated as 0.00001, giving d =
  // -5.
  const double d =
      rough == 0 ? std::log2(0.00001) / kLog2Of10 : std::log2(std::fabs(rough)) / kLog2Of10;
  double e = std::floor(d);
  const double frac = d - e;
  int k;
  // Chooses the smallest candidate not below |rough|. For rough = 37, d is about 1.568, so e = 1
  // and frac 0.568 lies between entries 2 and 3, giving k = 3 and a first candidate of 10^(1 +
  // kMantissaLogs[3]). A fraction above the last entry moves to the next decade with k = 0.
  if (frac > kMantissaLogs[3]) {
    e += 1;
    k = 0;
  } else if (frac > kMantissaLogs[2]) {
    k = 3;
  } else if (frac > kMantissaLogs[1]) {
    k = 2;
  } else if (frac > 0) {
    k = 1;
  } else {
    k = 0;
  }
  GetDisplay().GetDisplayCanvas().SetFromDisplayFont(GetAxisFont());
  const int h = GetTickLabelSize() + 2;
  // needed is the pixel length one step must have for labels not to overlap: label height plus 2,
  // or its rounded SignedLog10 in log modes.
  const double needed = IsLogScale(FOldScaleMode) ? RoundToInt(SignedLog10(h)) : h;
  // Decascale mode always uses a step of 1, but only after the FOld values above have been
  // recorded.
  if (FOldScaleMode == TNXScaleMode::smLogDecascale) return 1;
  double r = GetScaleRange(IsLogScale(FOldScaleMode));
  if (r == 0) r = 0.000001;
  // Each pass tries the next larger candidate, moving to the next decade after the last entry,
  // until one spans at least needed pixels. The power of two is built as a float, so a very large
  // exponent gives an infinite step, which is also returned. The step's sign follows rough.
  for (int tries = 0; tries < 4 * 700; ++tries) {
    const double x = (e + kMantissaLogs[k]) * kLog2Of10;
    const double rx = std::nearbyint(x);
    // The integer power of two in single precision, as the step formula defines it.
    const float power = std::ldexp(1.0f, int(std::clamp(rx, -1000.0, 1000.0)));
    double step = std::exp2(x - rx) * double(power);
    if (rough < 0) step = -step;
    if (++k > 3) {
      k = 0;
      e += 1;
    }
    if (step / r * n >= needed || !std::isfinite(step)) return step;
  }
  return 1;
}

// Doubles the step until one step spans more than g pixels. Example: step 0.1, length 500, range
// 10 and label height 12 give g = 14; spans of 5, 10 and then 20 pixels make it return 0.4. When
// the next doubling would overflow, the last finite step is kept.
double TNXOptionalAxis::CalcUserStep(double step, TNXMajorTicksMode mode, bool checkDecascale) {
  if (checkDecascale && GetTickScaleMode() == TNXScaleMode::smLogDecascale) return step;
  const double r = GetScaleRange(IsLogScale(GetTickScaleMode()));
  const int n = GetAxisLength();
  // An empty axis or range, or a step of 0 or NaN, would never leave room: keep the step.
  if (n == 0 || r == 0 || std::isnan(r) || step == 0 || std::isnan(step)) return step;
  GetDisplay().GetDisplayCanvas().SetFromDisplayFont(GetAxisFont());
  // In override mode a step only needs to span more than one pixel.
  const int g = mode == TNXMajorTicksMode::mtmOverride ? 1 : GetTickLabelSize() + 2;
  double factor = 1;
  double s = step;
  while (std::fabs(TruncClamped(s * n / r)) <= g) {
    factor *= 2;
    const double next = step * factor;
    if (!std::isfinite(next)) break;
    s = next;
  }
  return s;
}

// False as soon as the scale mode, the linear range width or the axis length differs from what
// CalcAutoStep last recorded; otherwise FValidStep decides.
bool TNXOptionalAxis::IsStepValid() const {
  if (GetTickScaleMode() != FOldScaleMode) return false;
  if (GetScaleRange(false) != FOldRangeWidth) return false;
  if (GetAxisLength() != FOldSizeWidth) return false;
  return FValidStep;
}

// ---------------------------------------------------------------------------------------------
// TNXTrackingOptionalAxis

TNXTrackingOptionalAxis::TNXTrackingOptionalAxis(TNXBasicDataDisplay& display,
                                                 std::shared_ptr<IChangeNotifyLock> lock,
                                                 TChangeProc onChange)
    : TNXOptionalAxis(display, lock, std::move(onChange)),
      FMajorTicks(lock, [this] { InvalidateStep(); }),
      FMinorTicks(lock, [this] { InvalidateStep(); }) {}

const TClassInfo& TNXTrackingOptionalAxis::StaticClassInfo() {
  using T = TNXTrackingOptionalAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXTrackingOptionalAxis", TNXOptionalAxis::StaticClassInfo())
          .Property("TrackCursor", &T::GetTrackCursor, &T::SetTrackCursor, true)
          .Property("TrackColor", &T::GetTrackColor, &T::SetTrackColor, TColor(255))
          .Object("MajorTicks", &T::GetMajorTicks)
          .Object("MinorTicks", &T::GetMinorTicks)
          .Event("OnCustomStep", &T::SetOnCustomStep)
          .Build();
  return info;
}

bool TNXTrackingOptionalAxis::GetTrackCursor() const {
  return Locked(*FLock, FTrackCursor);
}
TColor TNXTrackingOptionalAxis::GetTrackColor() const {
  return Locked(*FLock, FTrackColor);
}

// If the write section cannot be entered, the handler is left unchanged and no recalculation
// happens; RecalcOwner runs only after the section is closed.
void TNXTrackingOptionalAxis::SetOnCustomStep(TNXCustomStepEvent value) {
  {
    TWriteSection section(*FLock);
    if (!section) return;
    FOnCustomStep = std::move(value);
  }
  RecalcOwner();
}

// Takes the vertical or horizontal side setting according to the axis orientation and mirrors it
// when the side is reversed.
TNXViewAlign TNXTrackingOptionalAxis::GetEffectiveSide() const {
  TNXViewAlign side = GetIsVerticalAxis() ? GetVerticalSide() : GetHorizontalSide();
  if (GetSideReversed()) {
    switch (side) {
      case TNXViewAlign::vaTop:
        return TNXViewAlign::vaBottom;
      case TNXViewAlign::vaBottom:
        return TNXViewAlign::vaTop;
      case TNXViewAlign::vaLeft:
        return TNXViewAlign::vaRight;
      case TNXViewAlign::vaRight:
        return TNXViewAlign::vaLeft;
    }
  }
  return side;
}

void TNXTrackingOptionalAxis::HostMouseEnter() {
  FMouseIsIn = true;
  InvalidateView();
}

// The base handler runs first, then the flag is cleared and the view repainted.
void TNXTrackingOptionalAxis::HostMouseLeave() {
  TNXOptionalAxis::HostMouseLeave();
  FMouseIsIn = false;
  InvalidateView();
}

// Draws a line at the mouse coordinate only while the mouse is inside the data view's draw
// rectangle. It runs from 5 pixels (4 on left and right) inside the edge facing the data out to
// length pixels from that edge. The pen style is set even when nothing is drawn.
void TNXTrackingOptionalAxis::DrawTrackMark(TRBCanvas& canvas, int length) {
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  const TPoint mouse = GetDisplay().GetIntegerMouseCursorPos();
  TNXDisplayView* view = GetDisplay().GetDataView();
  if (!view || !view->GetDrawRect().Contains(mouse)) return;
  canvas.GetPen().SetColor(GetTrackColor());
  const TRect r = GetDrawRect();
  switch (GetViewAlign()) {
    case TNXViewAlign::vaTop:
      canvas.MoveTo(mouse.X, r.Bottom - 5);
      canvas.LineTo(mouse.X, r.Bottom - length);
      break;
    case TNXViewAlign::vaBottom:
      canvas.MoveTo(mouse.X, r.Top + 5);
      canvas.LineTo(mouse.X, r.Top + length);
      break;
    case TNXViewAlign::vaLeft:
      canvas.MoveTo(r.Right - length, mouse.Y);
      canvas.LineTo(r.Right - 4, mouse.Y);
      break;
    case TNXViewAlign::vaRight:
      canvas.MoveTo(r.Left + length, mouse.Y);
      canvas.LineTo(r.Left + 4, mouse.Y);
      break;
  }
}

// Sets the walk's frame for DrawTick while the walk runs.
class TNXTrackingOptionalAxis::TWalkScope {
 public:
  TWalkScope(TNXTrackingOptionalAxis& axis, const TTickWalkFrame& frame)
      : FAxis(axis), FPrevious(std::exchange(axis.FWalkFrame, &frame)) {}
  ~TWalkScope() { FAxis.FWalkFrame = FPrevious; }
  TWalkScope(const TWalkScope&) = delete;
  TWalkScope& operator=(const TWalkScope&) = delete;

 private:
  TNXTrackingOptionalAxis& FAxis;
  const TTickWalkFrame* FPrevious;
};

TNXTrackingOptionalAxis::TDrawingTicksScope::TDrawingTicksScope(TNXTrackingOptionalAxis& axis,
                                                                TTickTextSettings settings)
    : FAxis(axis), FPrevious(std::exchange(axis.FDrawingTicks, std::move(settings))) {}

TNXTrackingOptionalAxis::TDrawingTicksScope::~TDrawingTicksScope() {
  FAxis.FDrawingTicks = std::move(FPrevious);
}

const std::string& TNXTrackingOptionalAxis::FormatTickText(double value,
                                                           const TTickTextSettings& settings) {
  // The cache stays valid only while every settings field and the decimal separator are the same;
  // any change, or reaching kMaxCachedTexts entries, empties it.
  const TTextCacheKey key{settings.Min,       settings.Max,        settings.FixedPrecision,
                          settings.Precision, settings.Scientific, GetDecimalSeparator()};
  if (!(key == FTextCacheKey) || FTextCache.size() >= kMaxCachedTexts) {
    FTextCache.clear();
    FTextCacheKey = key;
  }
  // Keyed by the exact bit pattern, so 0 and -0 get separate entries. The returned reference
  // points into the cache, and a later call that clears the cache ends its life.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (const auto known = FTextCache.find(bits); known != FTextCache.end()) return known->second;
  return FTextCache
      .emplace(bits,
               FormatValueByPrecision(value, settings.Max, settings.Min, settings.FixedPrecision,
                                      settings.Precision, settings.Scientific))
      .first->second;
}

// Computes base minus value times factor, in single precision, with the value replaced by its
// SignedLog10 in log modes. Product and base are clamped to the single range so the float stays
// finite, the result is clamped to the largest float below 2^31 and NaN becomes 0, then it is
// rounded to the nearest int.
int TNXTrackingOptionalAxis::TickPixel(TNXScaleMode mode, double value, double base, double factor,
                                       bool clampProduct) const {
  const double t = IsLogScale(mode) ? SignedLog10(value) : value;
  double product = t * factor;
  if (clampProduct || std::fabs(product) > kMaxSingle)
    product = std::clamp(product, -kMaxSingle, kMaxSingle);
  float pixel = float(product);
  ippsSubCRev_32f_I(float(std::clamp(base, -kMaxSingle, kMaxSingle)), &pixel, 1);
  // Clamp before the conversion: an out-of-range float has no int.
  pixel = std::clamp(pixel, -2147483520.0f, 2147483520.0f);
  if (std::isnan(pixel)) pixel = 0;
  Ipp32s result = 0;
  ippsConvert_32f32s_Sfs(&pixel, &result, 1, ippRndNear, 0);
  return result;
}

TNXTrackingOptionalAxis::TCustomStepAnswer TNXTrackingOptionalAxis::CustomStep(
    const TTickWalkFrame& frame, double value, double& step, bool& draw) {
  // Compares the step after the handler runs, so csaChanged means the handler wrote a different
  // step; it may also clear draw.
  if (!frame.OnCustomStep) return TCustomStepAnswer::csaNoHandler;
  const double before = step;
  frame.OnCustomStep(this, value, step, draw);
  return step != before ? TCustomStepAnswer::csaChanged : TCustomStepAnswer::csaKept;
}

TNXTickProc TNXTrackingOptionalAxis::TickProc() {
  // Ignores the axis argument and draws on this axis, so the axis must outlive the returned
  // procedure.
  return [this](TNXTrackingOptionalAxis&, TRBCanvas& canvas, bool zero, int halfSize, bool minor,
                double value, int pixel) { DrawTick(canvas, zero, halfSize, minor, value, pixel); };
}

bool TNXTrackingOptionalAxis::GetTickWalkFrame(bool fromEnd, int labelSize, double min, double max,
                                               double offset, bool checkDecascale,
                                               TTickWalkFrame& frame) {
  // Copies every setting a walk needs, taking the handler under the read lock so the walk calls
  // its copy without holding the lock.
  frame.Half = labelSize / 2;
  frame.Step = GetStep();
  frame.Mode = GetTickScaleMode();
  frame.MajorMode = FMajorTicks.GetMode();
  {
    TReadSection section(*FLock);
    frame.OnCustomStep = FOnCustomStep;
  }
  frame.Align = GetViewAlign();
  frame.Rect = GetDrawRect();
  frame.TrackMarkSize = GetTrackMarkSize();
  frame.Spacing = labelSize;
  // Spacing is the least pixel gap between labelled ticks: the label size, or 1 in override mode
  // and, with checkDecascale, in decascale mode.
  if (frame.MajorMode == TNXMajorTicksMode::mtmOverride) frame.Spacing = 1;
  frame.Lo = 0;
  if (frame.Mode == TNXScaleMode::smLogDecascale) {
    frame.Lo = 1;
    if (checkDecascale) frame.Spacing = 1;
  }
  TNXDisplayView* view = GetDisplay().GetDataView();
  // Without a data view there is nowhere to draw, and the partly filled frame is left unused.
  if (!view) return false;
  const TRect v = view->GetDrawRect();
  const bool vertical = GetIsVerticalAxis();
  frame.ViewStart = vertical ? v.Top : v.Left;
  frame.ViewEnd = vertical ? v.Bottom : v.Right;
  const int ve = frame.ViewEnd;
  // Example with ViewEnd 400 and offset 10.6 from the end: Base is 388.4, RoundedBase rounds 389.4
  // to 389 and subtracts 1, giving 388. From the start, Base is 10.6 and RoundedBase 11.
  frame.Base = fromEnd ? ve - offset - 1 : offset;
  frame.RoundedBase = fromEnd ? RoundToInt(ve - offset) - 1 : double(RoundToInt(offset));
  if (FMajorTicks.GetStartFrom()->GetMode() != TNXMajorTicksMode::mtmAuto) {
    frame.Up = FMajorTicks.GetStartFrom()->GetStartFrom();
    frame.Down = -frame.Up;
  } else {
    // In auto mode both passes start at the step multiple nearest zero that is not inside the
    // range: 0 when the range spans zero, else the nearer end truncated toward zero to a step
    // multiple. Example: min 3.7, max 9, step 2 gives trunc(-1.85) = -1, times -2, a start of 2.
    const double q = (min < 0 && 0 < max) ? 0 : (min >= 0 ? min : max);
    frame.Up = frame.Down = TruncClamped(q / -frame.Step) * -frame.Step;
  }
  frame.MinorCount = FMinorTicks.GetCount();
  return true;
}

// Spreads count minor ticks evenly between last and pixel by moving last a share of the remaining
// gap each time. Example: last 0, pixel 100, count 4 gives 20, 40, 60 and 80. The caller's last is
// advanced, and ticks outside the view span are skipped.
void TNXTrackingOptionalAxis::DrawMinorTicks(const TTickWalkFrame& frame,
                                             const TNXTickProc& tickProc, TRBCanvas& canvas,
                                             std::int64_t& last, int pixel) {
  const int count = frame.MinorCount;
  for (int i = 0; i < count; ++i) {
    last += (pixel - last) / (count - i + 1);
    if (frame.ViewStart <= last && last < frame.ViewEnd)
      tickProc(*this, canvas, false, frame.Half, true, 0, int(last));
  }
}

void TNXTrackingOptionalAxis::DrawTickLines(TNXTickProc tickProc, bool fromEnd, TRBCanvas& canvas,
                                            int labelSize, bool continueWalk, double min,
                                            double max, double offset, double factor,
                                            bool checkDecascale) {
  TTickWalkFrame f;
  if (!GetTickWalkFrame(fromEnd, labelSize, min, max, offset, checkDecascale, f)) return;
  const TWalkScope walk(*this, f);
  const int half = f.Half, spacing = f.Spacing, vs = f.ViewStart, ve = f.ViewEnd;
  const double step = f.Step, lo = f.Lo, base = f.Base, roundedBase = f.RoundedBase;
  const TNXScaleMode mode = f.Mode;
  // A value counts as zero only when its magnitude is below the smallest positive single, or half
  // the step if that is smaller.
  const double zeroLimit = std::min(kSmallestSingle, std::fabs(step) / 2);
  auto isZero = [&](double w) { return std::fabs(w) < zeroLimit; };
  const int pMax = TickPixel(mode, max, base, factor, false);
  int advances = 0;
  bool zeroDrawn = false;
  auto minors = [&](std::int64_t& c, int p) { DrawMinorTicks(f, tickProc, canvas, c, p); };
  // Tick pixels may lie anywhere in the int range (TickPixel clamps them): the pixel of the last
  // labelled tick, and so the gaps, are kept in 64 bits.
  // Upward pass.
  if (max > 0) {
    std::int64_t c = -100;
    bool havePrev = false;
    double w = f.Up;
    double s = step;
    while (w <= max + s) {
      bool draw = true;
      s = step;
      if (CustomStep(f, w, s, draw) == TCustomStepAnswer::csaChanged)
        s = CalcUserStep(s, f.MajorMode, checkDecascale);
      const int p = TickPixel(mode, w, base, factor, false);
      if (p - c > spacing) {
        // Ticks past max's pixel are not drawn but still become the last labelled tick. Zero is
        // drawn at most once across both passes, since both may start at the same value.
        if (p <= pMax) {
          if (draw && vs <= p && p < ve && (!isZero(w) || !zeroDrawn)) {
            tickProc(*this, canvas, isZero(w), half, false, w, p);
            if (isZero(w)) zeroDrawn = true;
          }
          if (havePrev && c != p) minors(c, p);
          // Without continueWalk only the first accepted tick is handled.
          if (!continueWalk) break;
        }
        havePrev = true;
        c = p;
      }
      double next = w + s;
      // In log modes the step is scaled by 10 raised to the truncated magnitude of SignedLog10(w -
      // lo), so it grows with the decade of w.
      if (IsLogScale(mode))
        next = w + std::pow(10.0, std::fabs(TruncClamped(SignedLog10(w - lo)))) * s;
      // The walk stops when the step no longer changes w or the shared advance limit is passed.
      if (next == w || ++advances > kMaxTickAdvances) break;
      w = next;
    }
  }
  // Downward pass.
  if (min < 0) {
    std::int64_t c = std::int64_t(ve) + 100;
    bool havePrev = false;
    double w = f.Down;
    double s = -step;
    while (w >= min + s) {
      bool draw = true;
      s = -step;
      // A handler's step, even one it kept, is enlarged until the texts have room.
      if (CustomStep(f, w, s, draw) != TCustomStepAnswer::csaNoHandler)
        s = CalcUserStep(s, f.MajorMode, checkDecascale);
      // The downward pass maps values from the rounded base and does not test against max's pixel.
      const int p = TickPixel(mode, w, roundedBase, factor, false);
      if (c - p > spacing) {
        if (draw && vs <= p && p < ve && (!isZero(w) || !zeroDrawn)) {
          tickProc(*this, canvas, isZero(w), half, false, w, p);
          if (isZero(w)) zeroDrawn = true;
        }
        if (havePrev && c != p) minors(c, p);
        if (!continueWalk) break;
        havePrev = true;
        c = p;
      }
      double next = w + s;
      if (IsLogScale(mode))
        next = w + std::pow(10.0, std::fabs(TruncClamped(SignedLog10(w + lo)))) * s;
      if (next == w || ++advances > kMaxTickAdvances) break;
      w = next;
    }
  }
}

void TNXTrackingOptionalAxis::DrawTickLinesReversed(TNXTickProc tickProc, bool fromEnd,
                                                    TRBCanvas& canvas, int labelSize,
                                                    bool continueWalk, double min, double max,
                                                    double offset, double factor,
                                                    bool checkDecascale) {
  TTickWalkFrame f;
  if (!GetTickWalkFrame(fromEnd, labelSize, min, max, offset, checkDecascale, f)) return;
  const TWalkScope walk(*this, f);
  const int half = f.Half, spacing = f.Spacing, vs = f.ViewStart, ve = f.ViewEnd;
  const double step = f.Step, lo = f.Lo, base = f.Base, roundedBase = f.RoundedBase;
  const TNXScaleMode mode = f.Mode;
  const double zeroLimit = std::min(kSmallestSingle, step / 2);
  auto isZero = [&](double w) { return std::fabs(w) < zeroLimit; };
  const bool linear = !IsLogScale(mode);
  // In linear mode max's pixel is computed with the product clamp forced on.
  const int pMax = TickPixel(mode, max, base, factor, linear);
  int advances = 0;
  auto minors = [&](std::int64_t& c, int p) { DrawMinorTicks(f, tickProc, canvas, c, p); };
  // The last labelled pixel is kept in 64 bits, as in DrawTickLines.
  // First pass: downward from `down`, pixels growing.
  if (min < 0) {
    std::int64_t c = -100;
    bool havePrev = false;
    double w = f.Down;
    while (w >= min - step) {
      bool draw = true;
      double s = step;
      if (CustomStep(f, w, s, draw) == TCustomStepAnswer::csaChanged)
        s = CalcUserStep(s, f.MajorMode, checkDecascale);
      const int p = TickPixel(mode, w, base, factor, false);
      if (p - c > spacing) {
        if (p >= pMax) {
          if (draw && vs <= p && p < ve) tickProc(*this, canvas, isZero(w), half, false, w, p);
          if (havePrev && c != p) minors(c, p);
          if (!continueWalk) break;
        }
        havePrev = true;
        c = p;
      }
      double next = w - s;
      if (IsLogScale(mode))
        next = w - std::pow(10.0, std::fabs(TruncClamped(SignedLog10(w + lo)))) * s;
      if (next == w || ++advances > kMaxTickAdvances) break;
      w = next;
    }
  }
  // Second pass: upward from `up`, pixels shrinking; its base is rounded first.
  if (max > 0) {
    std::int64_t c = std::int64_t(ve) + 100;
    bool havePrev = false;
    double w = f.Up;
    while (w <= max + step) {
      bool draw = true;
      double s = step;
      if (CustomStep(f, w, s, draw) == TCustomStepAnswer::csaChanged)
        s = CalcUserStep(s, f.MajorMode, checkDecascale);
      // This pass maps values from the rounded base and draws without checking max's pixel.
      const int p = TickPixel(mode, w, roundedBase, factor, false);
      if (c - p > spacing) {
        if (draw && vs <= p && p < ve) tickProc(*this, canvas, isZero(w), half, false, w, p);
        if (havePrev && c != p) minors(c, p);
        if (!continueWalk) break;
        havePrev = true;
        c = p;
      }
      double next = w + s;
      if (IsLogScale(mode))
        next = w + std::pow(10.0, std::fabs(TruncClamped(SignedLog10(w - lo)))) * s;
      if (next == w || ++advances > kMaxTickAdvances) break;
      w = next;
    }
  }
}

// Inside a walk the frame copy supplies mark size, rectangle and alignment; outside one the live
// getters do. The zero flag is not used.
void TNXTrackingOptionalAxis::DrawTick(TRBCanvas& canvas, bool /*zero*/, int halfSize, bool minor,
                                       double value, int pixel) {
  const int ms = FWalkFrame ? FWalkFrame->TrackMarkSize : GetTrackMarkSize();
  const TRect r = FWalkFrame ? FWalkFrame->Rect : GetDrawRect();
  const int p = pixel;
  std::string text;
  int w = 0, h = 0;
  // Minor ticks get no text and shorter lines; a major tick's text is measured once for both width
  // and height.
  if (!minor) {
    text = GetTickText(value);
    const TSize extent = canvas.TextExtent(text);  // one measurement for both sizes
    w = extent.cx;
    h = extent.cy;
  }
  switch (FWalkFrame ? FWalkFrame->Align : GetViewAlign()) {
    case TNXViewAlign::vaTop: {
      // The tick baseline sits the track mark size in from the edge facing the data; text is
      // centred on the pixel 10 pixels beyond a major tick's line.
      const int y0 = r.Bottom - ms;
      if (!minor) canvas.TextOut(p - w / 2, y0 - h - 10, text);
      canvas.MoveTo(p, y0 - 2);
      canvas.LineTo(p, y0 - (minor ? 7 : 9));
      break;
    }
    case TNXViewAlign::vaBottom: {
      const int y0 = r.Top + ms;
      if (!minor) canvas.TextOut(p - w / 2, y0 + 11, text);
      canvas.MoveTo(p, y0 + 2);
      canvas.LineTo(p, y0 + (minor ? 7 : 9));
      break;
    }
    case TNXViewAlign::vaLeft: {
      const int x0 = r.Right - ms;
      // Side texts end or start 10 pixels from the baseline and are raised by halfSize so they
      // centre on the tick.
      if (!minor) canvas.TextOut(x0 - w - 10, p - halfSize, text);
      canvas.MoveTo(x0 - (minor ? 6 : 8), p);
      canvas.LineTo(x0 - 2, p);
      break;
    }
    case TNXViewAlign::vaRight: {
      const int x0 = r.Left + ms;
      if (!minor) canvas.TextOut(x0 + 10, p - halfSize, text);
      canvas.MoveTo(x0 + 2, p);
      canvas.LineTo(x0 + (minor ? 6 : 8), p);
      break;
    }
  }
}
