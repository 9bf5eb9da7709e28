/*
 * Finds where a channel's plotted curve crosses a vertical line (X = v) or a horizontal line (Y =
 * v), and implements the channel's published properties, axis binding, linked-item bookkeeping and
 * legend symbol. ScreenSamples wraps the channel's screen buffers and axis conversions without
 * copying them, and WalkYCrossings / WalkXCrossings pass that to the free walkers while holding
 * the draw section. The walkers build a TCrossingWalk and run it over a sample range; for a linear
 * ramp, VerticalWalkRange narrows that range around v. BindAxis keeps each axis's channel list in
 * step with FXAxis / FYAxis. SetChannel and the destructors keep a channel's FLinkList and each
 * link's FChannel pointing at each other.
 */
#include "NXDataDisplayChannel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "NXDataDisplayHelpers.h"

namespace {

// The number of samples every buffer a walk reads holds.
int SampleCount(const TNXChannelScreenSamples& s) {
  // An empty XValues gives 0 even when the other buffers hold data. Otherwise the count is the
  // shortest of the four buffers, so no walk indexes past any of them.
  if (s.XValues.empty()) return 0;
  const std::size_t n =
      std::min({s.XValues.size(), s.YValues.size(), s.PixelsX.size(), s.PixelsY.size()});
  // The clamp keeps very large buffers from wrapping when converted to int. For example, sizes 10,
  // 10, 8 and 10 give 8.
  return int(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

// A finite double brought into int range; false for NaN and infinities.
bool ToIntRange(double value, double& result) {
  if (!std::isfinite(value)) return false;
  // Clamping to the int limits keeps later int conversions defined.
  result = std::clamp(value, double(std::numeric_limits<int>::min()),
                      double(std::numeric_limits<int>::max()));
  return true;
}

double Lerp(double a, double b, double f) {
  // With f == 0 the result is exactly a, even when b is infinite or NaN, where (b - a) * 0 would
  // give NaN.
  return f == 0 ? a : a + (b - a) * f;
}

int PixelOf(double pixel) {
  double clamped = 0;
  // A non-finite pixel maps to 0. Otherwise the value is rounded in the current rounding mode;
  // under the default mode 12.5 becomes 12.
  return ToIntRange(pixel, clamped) ? int(std::nearbyint(clamped)) : 0;
}

// One walk: `along` holds the values compared with v (X for a vertical line), `across` the
// other values; the pixel buffers are taken in the same roles.
class TCrossingWalk {
 public:
  // On a rotated display, data X runs along screen y, so the pixel buffers are swapped to keep
  // PixelsAlongX on the X axis. Along and Log follow the axis the line is compared on.
  TCrossingWalk(const TNXChannelScreenSamples& s, bool vertical) : S(s), Vertical(vertical) {
    const bool xAlongScreenX = !s.Rotated;
    PixelsAlongX = xAlongScreenX ? s.PixelsX : s.PixelsY;
    PixelsAlongY = xAlongScreenX ? s.PixelsY : s.PixelsX;
    Along = vertical ? s.XValues : s.YValues;
    Log = vertical ? s.XLogarithmic : s.YLogarithmic;
  }

  std::vector<TNXChannelCrossing> Run(double v, int first, int last) {
    std::vector<TNXChannelCrossing> result;
    // The target is converted once into the same signed-log space that Value(j) returns, so the
    // comparisons match on a logarithmic axis.
    const double target = Log ? SignedLog10(v) : v;
    // The gap cursor only moves forward: it relies on Gaps being ascending and on j increasing.
    std::size_t gap = 0;
    const auto gapEnds = [&](std::int64_t end) {
      while (gap < S.Gaps.size() && S.Gaps[gap] < end) ++gap;
      if (gap < S.Gaps.size() && S.Gaps[gap] == end) {
        ++gap;
        return true;
      }
      return false;
    };
    for (int j = first; j < last; ++j) {
      // A segment whose end index is a gap is skipped. For example, with ScreenStartIndex 100 and
      // a gap at 105, segment j = 4 (104 to 105) is skipped. The int64 sum cannot overflow.
      if (gapEnds(std::int64_t(S.ScreenStartIndex) + j + 1)) continue;
      const double a = Value(j);
      const double b = Value(j + 1);
      // A sample equal to the target counts only as the start of its segment, and strict
      // inequalities exclude b == target. A sample shared by two segments is therefore reported
      // once. For example, values 1 and 3 with target 2 give f = (2 - 1) / (3 - 1) = 0.5.
      if (a == target)
        result.push_back(Crossing(v, j, 0));
      else if ((a < target && target < b) || (a > target && target > b))
        result.push_back(Crossing(v, j, (target - a) / (b - a)));
    }
    // The last sample starts no segment; it is a crossing of its own when it equals v.
    if (last >= 1 && last == SampleCount(S) - 1 && first <= last && Value(last) == target)
      result.push_back(Crossing(v, last, 0));
    return result;
  }

 private:
  double Value(int j) const {
    // j must lie below SampleCount; the callers keep it there.
    return Log ? SignedLog10(Along[std::size_t(j)]) : Along[std::size_t(j)];
  }

  // The crossing at fraction f of the segment from sample j (f = 0: at sample j, which may be
  // the last one).
  TNXChannelCrossing Crossing(double v, int j, double f) const {
    const std::size_t a = std::size_t(j);
    // With f == 0 both ends are sample j, so j + 1 is never read. This matters for the last
    // sample, which has no next one.
    const std::size_t b = f == 0 ? a : a + 1;
    // A step curve stays flat until the next sample, so the across value and the across pixel keep
    // the segment's starting sample.
    const bool step = S.Mode == TNXScopeChannelMode::cmStep;
    TNXChannelCrossing c;
    c.Rotated = S.Rotated;
    // For example, ScreenStartIndex 100, j = 4 and f = 0.25 give position 104.25.
    c.Position = double(S.ScreenStartIndex) + j + f;
    if (Vertical) {
      c.X = v;
      c.PixelX = Lerp(PixelsAlongX[a], PixelsAlongX[b], f);
      c.PixelY = step ? PixelsAlongY[a] : Lerp(PixelsAlongY[a], PixelsAlongY[b], f);
      // On a logarithmic Y axis, interpolating the values linearly would not match the straight
      // pixel line drawn. Y is instead read back from the axis at the rounded pixel.
      if (step)
        c.Y = S.YValues[a];
      else if (S.YLogarithmic && S.YValueAtPixel)
        c.Y = S.YValueAtPixel(PixelOf(c.PixelY));
      else
        c.Y = Lerp(S.YValues[a], S.YValues[b], f);
    } else {
      c.Y = v;
      c.PixelY = Lerp(PixelsAlongY[a], PixelsAlongY[b], f);
      c.PixelX = step ? PixelsAlongX[a] : Lerp(PixelsAlongX[a], PixelsAlongX[b], f);
      // In step mode, X is taken at the position of the step's starting sample, while Position
      // keeps the fraction.
      const double position = step ? double(S.ScreenStartIndex) + j : c.Position;
      c.X = S.XValueOfPosition ? S.XValueOfPosition(position) : position;
    }
    return c;
  }

  // A reference to the samples, so a walk must not outlive them.
  const TNXChannelScreenSamples& S;
  const bool Vertical;
  std::span<const std::int32_t> PixelsAlongX, PixelsAlongY;
  std::span<const double> Along;
  bool Log = false;
};

}  // namespace

void VerticalWalkRange(const TNXChannelScreenSamples& s, double v, int& first, int& last) {
  const int n = SampleCount(s);
  first = 0;
  last = n - 1;
  // Narrowing applies only to a linear-X ramp with at least 2 samples, and only when samples
  // outnumber used pixels by more than 8. Otherwise [0, n - 1] stands.
  if (s.XLogarithmic || !s.IsRamp || n < 2 || s.ScreenUsedWidth >= n - 8) return;
  const double x0 = s.XValues[0];
  const double x1 = s.XValues[std::size_t(n - 1)];
  // A ramp that does not rise, or covers no pixels, gives no scale to narrow by: walk all.
  if (!(x1 > x0) || s.ScreenUsedWidth <= 0) return;
  const double span = x1 - x0;
  // g is a margin in X units: two pixels' worth of X (span * 2 / width), but never less than 2.0.
  const double g = std::max(2.0, span * 2 / s.ScreenUsedWidth);
  double start = 0;
  double end = 0;
  // The start is scaled by (n - 8) and the end by (n + 8), which widens the window. For example,
  // x0 = 0, x1 = 1000, n = 1001, width 100 and v = 500 give g = 20, start 480 * 993 / 1000 =
  // 476.64, and end 520 * 1009 / 1000 = 524.68. A non-finite result keeps the full range.
  if (!ToIntRange((v - x0 - g) * (n - 8) / span, start) ||
      !ToIntRange((v - x0 + g) * (n + 8) / span, end))
    return;
  // Continuing the example, trunc(476.64) - 2 gives first = 474, and round(524.68) + 2 gives last
  // = 527. The int64 arithmetic keeps the -2 and +2 from overflowing at the clamped extremes, and
  // the results are clamped to [0, n - 1].
  first = int(std::max<std::int64_t>(0, std::int64_t(std::trunc(start)) - 2));
  last = int(std::min<std::int64_t>(n - 1, std::int64_t(std::nearbyint(end)) + 2));
}

std::vector<TNXChannelCrossing> WalkVerticalCrossings(const TNXChannelScreenSamples& samples,
                                                      double v) {
  // Fewer than two samples form no segment.
  if (SampleCount(samples) < 2) return {};
  int first = 0;
  int last = 0;
  VerticalWalkRange(samples, v, first, last);
  return TCrossingWalk(samples, true).Run(v, first, last);
}

std::vector<TNXChannelCrossing> WalkHorizontalCrossings(const TNXChannelScreenSamples& samples,
                                                        double v) {
  const int n = SampleCount(samples);
  if (n < 2) return {};
  // A horizontal walk always covers every sample.
  return TCrossingWalk(samples, false).Run(v, 0, n - 1);
}

const TEnumInfo& EnumInfo(TNXScopeChannelMode) {
  // The names are listed in enumerator order, so each name's index equals its enumerator's value.
  static const TEnumInfo info("TNXScopeChannelMode", {"cmLine", "cmStep", "cmBar", "cmPoint"});
  return info;
}

const TEnumInfo& EnumInfo(TNXScopePointsShape) {
  static const TEnumInfo info("TNXScopePointsShape",
                              {"psCircle", "psSquare", "psDiamond", "psPlus", "psCross", "psStar"});
  return info;
}

// ---------------------------------------------------------------------------------------------
// Point markers of a channel

TNXScopePoints::TNXScopePoints(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {
  // Editing the brush or pen calls this object's Changed. The lambdas capture this, which is safe
  // only because the brush and pen are members of it.
  FBrush.OnChange = [this] { Changed(); };
  FPen.OnChange = [this] { Changed(); };
}

const TClassInfo& TNXScopePoints::StaticClassInfo() {
  using T = TNXScopePoints;
  // The defaults given here match the field initializers: Visible false, Shape psCircle, Size 3,
  // UseChannelColor true.
  static const TClassInfo info =
      TClassBuilder<T>("TNXScopePoints", TLockPersistent::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisibleValue, false)
          .Property("Shape", &T::GetShape, &T::SetShape, TNXScopePointsShape::psCircle)
          .Property("Size", &T::GetSize, &T::SetSize, std::uint32_t(3))
          .Object("Brush", &T::GetBrush)
          .Object("Pen", &T::GetPen)
          .Property("UseChannelColor", &T::GetUseChannelColor, &T::SetUseChannelColor, true)
          .Build();
  return info;
}

bool TNXScopePoints::GetVisible() const {
  // Each getter reads its field under the shared lock.
  return Locked(*FLock, FVisible);
}

TNXScopePointsShape TNXScopePoints::GetShape() const {
  return Locked(*FLock, FShape);
}

std::uint32_t TNXScopePoints::GetSize() const {
  return Locked(*FLock, FSize);
}

bool TNXScopePoints::GetUseChannelColor() const {
  return Locked(*FLock, FUseChannelColor);
}

// ---------------------------------------------------------------------------------------------
// The channel

TNXDisplayChannel::TNXDisplayChannel(TLockCollection& collection)
    : TNXOptionalDisplayCollectionItem(collection), FPoints(FLock, [this] {
        // The point settings share the channel's lock, and a change to them only re-renders; it
        // does not trigger a new layout.
        if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
      }) {
  // The screen data buffers are not created here, so walks return nothing until a concrete channel
  // fills them.
  FYDrawDataBuffer = TNXRealBuffer::Create();
  FXDrawDataBuffer = TNXRealBuffer::Create();
  FDrawGapsBuffer = TNXIntegerBuffer::CreateSize(0);
  FScaledRealDrawBufferX = TNXRealBuffer::Create();
  FScaledIntDrawBufferX = TNXIntegerBuffer::CreateSize(0);
  FScaledIntDrawBufferY = TNXIntegerBuffer::CreateSize(0);
  // The downsampled pixel buffers alias the scaled ones (the same objects) until a concrete
  // channel replaces them.
  FDownsampledIntDrawBufferX = FScaledIntDrawBufferX;
  FDownsampledIntDrawBufferY = FScaledIntDrawBufferY;
  // Binds the display's main axes, or leaves both null when no display is reachable yet.
  SetXAxis(nullptr);
  SetYAxis(nullptr);
}

TNXDisplayChannel::~TNXDisplayChannel() {
  // Each linked item goes through its own collection; its destructor leaves FLinkList.
  while (!FLinkList.empty()) {
    TNXDisplayElementChannelLink* link = FLinkList.back();
    // Deleting the link through its collection destroys it, and its destructor calls RemoveLink,
    // which shrinks FLinkList. A link that is not in its collection is only detached.
    TLockCollection& links = link->GetCollection();
    const int index = links.IndexOf(*link);
    if (index >= 0)
      links.Delete(index);
    else
      link->SetChannel(nullptr);
    // This pop covers a link that neither path removed, so the loop always advances.
    if (!FLinkList.empty() && FLinkList.back() == link) FLinkList.pop_back();
  }
  if (FXAxis) FXAxis->RemoveChannelLink(this);
  if (FYAxis) FYAxis->RemoveChannelLink(this);
  FXAxis = FYAxis = nullptr;
  if (TNXDataDisplay* display = GetDisplay()) display->SetNeedsRecalc();
}

const TClassInfo& TNXDisplayChannel::StaticClassInfo() {
  using T = TNXDisplayChannel;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayChannel", TNXOptionalDisplayCollectionItem::StaticClassInfo())
          .Property("AxisIndex_", &T::GetAxisIndexes, &T::SetAxisIndexes)
          .Stored(&T::IsAxisIndexesStored)
          .Property("Color", &T::GetColor, &T::SetColor, TColor(0xFF))
          .Stored(&T::IsColorStored)
          .Property("Width", &T::GetWidth, &T::SetWidth, 1)
          .Object("Points", &T::GetPoints)
          .Property("ChannelMode", &T::GetChannelMode, &T::SetChannelMode,
                    TNXScopeChannelMode::cmLine)
          .Property("MouseCursor", &T::GetMouseCursor, &T::SetMouseCursor, crDefault)
          .Property("Style", &T::GetStyle, &T::SetStyle, TPenStyle::psSolid)
          .Build();
  return info;
}

TColor TNXDisplayChannel::GetColor() const {
  return Locked(*FLock, FColor);
}

TColor TNXDisplayChannel::GetColorDefault() const {
  return Locked(*FLock, FColorDefault);
}

void TNXDisplayChannel::SetColorDefault(TColor value) {
  TWriteSection section(*FLock);
  // Both fields are set directly, so no change hook runs, and IsColorStored becomes false.
  FColor = FColorDefault = value;
}

int TNXDisplayChannel::GetWidth() const {
  return Locked(*FLock, FWidth);
}

void TNXDisplayChannel::SetWidth(int value) {
  // The clamped value is the one stored; for example, 0 becomes 1 and 5000 becomes 2000.
  Setter(FWidth, std::clamp(value, 1, kMaxWidth), [this] { Invalidate(); });
}

TPenStyle TNXDisplayChannel::GetStyle() const {
  return Locked(*FLock, FStyle);
}

void TNXDisplayChannel::SetStyle(TPenStyle value) {
  Setter(FStyle, value, [this] {
    // A style or mode change needs both a re-render and a new layout.
    if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
    Invalidate();
  });
}

void TNXDisplayChannel::SetPoints(const TNXScopePoints& value) {
  // The marker settings are copied; the display is then re-rendered explicitly.
  FPoints.Assign(value);
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

TNXScopeChannelMode TNXDisplayChannel::GetChannelMode() const {
  return Locked(*FLock, FChannelMode);
}

void TNXDisplayChannel::SetChannelMode(TNXScopeChannelMode value) {
  Setter(FChannelMode, value, [this] {
    if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
    Invalidate();
  });
}

TCursor TNXDisplayChannel::GetMouseCursor() const {
  return Locked(*FLock, FMouseCursor);
}

TNXDisplayAxis* TNXDisplayChannel::GetXAxis() const {
  // An explicit binding wins. Otherwise this falls back to the display's main axis, or null when
  // there is no display or the main axis is not a TNXDisplayAxis.
  if (FXAxis) return FXAxis;
  TNXDataDisplay* display = GetDisplay();
  return display ? dynamic_cast<TNXDisplayAxis*>(display->GetXAxis()) : nullptr;
}

TNXDisplayAxis* TNXDisplayChannel::GetYAxis() const {
  if (FYAxis) return FYAxis;
  TNXDataDisplay* display = GetDisplay();
  return display ? dynamic_cast<TNXDisplayAxis*>(display->GetYAxis()) : nullptr;
}

void TNXDisplayChannel::BindAxis(TNXDisplayAxis*& field, int& index, TNXDisplayAxis* value,
                                 bool isX) {
  TNXDataDisplay* display = GetDisplay();
  {
    TWriteSection section(*FLock);
    // When the section is not obtained, nothing changes and no invalidation runs.
    if (!section) return;
    if (!value && display)
      value = dynamic_cast<TNXDisplayAxis*>(isX ? display->GetXAxis() : display->GetYAxis());
    // A null value has already resolved to the main axis, so rebinding the same axis returns early
    // without invalidating.
    if (field == value) return;
    // The channel leaves the old axis's list before joining the new one, so it stays in the list
    // of only the axis it is bound to.
    if (field) field->RemoveChannelLink(this);
    field = value;
    // The index is 0 when there is no display to ask.
    index = !display ? 0 : isX ? display->GetXAxisIndex(value) : display->GetYAxisIndex(value);
    if (field) field->AddChannelLink(this);
  }
  // Invalidation runs after the write section is released.
  InvalidateChannel();
  if (display) display->InvalidateRecalc();
}

void TNXDisplayChannel::SetXAxis(TNXDisplayAxis* value) {
  BindAxis(FXAxis, FXAxisIndex, value, true);
}

void TNXDisplayChannel::SetYAxis(TNXDisplayAxis* value) {
  BindAxis(FYAxis, FYAxisIndex, value, false);
}

int TNXDisplayChannel::GetXAxisIndex() const {
  TNXDataDisplay* display = GetDisplay();
  // Returns 0 while unbound, even when FXAxisIndex holds a stored index.
  return FXAxis && display ? display->GetXAxisIndex(FXAxis) : 0;
}

int TNXDisplayChannel::GetYAxisIndex() const {
  TNXDataDisplay* display = GetDisplay();
  return FYAxis && display ? display->GetYAxisIndex(FYAxis) : 0;
}

void TNXDisplayChannel::SetXAxisIndex(int value) {
  TNXDataDisplay* display = GetDisplay();
  INXZoomableAxis* axis = nullptr;
  // A negative or unknown index, or an axis that is not a TNXDisplayAxis, leaves the binding
  // unchanged.
  if (value >= 0 && display && display->FindXAxis(value, axis))
    if (auto* found = dynamic_cast<TNXDisplayAxis*>(axis)) SetXAxis(found);
}

void TNXDisplayChannel::SetYAxisIndex(int value) {
  TNXDataDisplay* display = GetDisplay();
  INXZoomableAxis* axis = nullptr;
  if (value >= 0 && display && display->FindYAxis(value, axis))
    if (auto* found = dynamic_cast<TNXDisplayAxis*>(axis)) SetYAxis(found);
}

std::vector<int> TNXDisplayChannel::GetAxisIndexes() const {
  TNXDataDisplay* display = GetDisplay();
  const TNXDisplayAxis* y = GetYAxis();
  const TNXDisplayAxis* x = GetXAxis();
  // The order is Y then X. When no axis resolves, the stored index is used.
  return {y && display ? display->GetYAxisIndex(y) : FYAxisIndex,
          x && display ? display->GetXAxisIndex(x) : FXAxisIndex};
}

bool TNXDisplayChannel::IsAxisIndexesStored() const {
  const std::vector<int> indexes = GetAxisIndexes();
  // Stored unless both are 0; for example, [0, 2] is stored.
  return indexes[0] != 0 || indexes[1] != 0;
}

void TNXDisplayChannel::SetAxisIndexes(std::vector<int> value) {
  // One element sets only Y; for example, [1] binds Y to index 1 and leaves X alone.
  if (value.empty() || value.size() > 2)
    throw Exception("AxisIndex_ holds the Y axis index and optionally the X axis index");
  TNXDataDisplay* display = GetDisplay();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool y = i == 0;
    INXZoomableAxis* found = nullptr;
    const bool known =
        display && (y ? display->FindYAxis(value[i], found) : display->FindXAxis(value[i], found));
    // An index the display does not know yet is kept in FYAxisIndex / FXAxisIndex, and
    // PopulateLink binds it later.
    auto* axis = known ? dynamic_cast<TNXDisplayAxis*>(found) : nullptr;
    if (axis) {
      y ? SetYAxis(axis) : SetXAxis(axis);
      axis->PopulateLinks();
    } else {
      TWriteSection section(*FLock);
      (y ? FYAxisIndex : FXAxisIndex) = value[i];
    }
  }
}

void TNXDisplayChannel::RemoveAxis(TNXDisplayAxis* axis) {
  if (!axis) return;
  if (axis == FYAxis) {
    // The axis is going: forget it first, whatever the main axis is.
    FYAxis->RemoveChannelLink(this);
    // With the field cleared, SetYAxis(nullptr) will not call RemoveChannelLink on this axis a
    // second time.
    FYAxis = nullptr;
    SetYAxis(nullptr);
  } else if (axis == FXAxis) {
    FXAxis->RemoveChannelLink(this);
    FXAxis = nullptr;
    SetXAxis(nullptr);
  }
}

void TNXDisplayChannel::PopulateLink() {
  // Y is bound before X, the same order AxisIndex_ uses.
  SetYAxisIndex(FYAxisIndex);
  SetXAxisIndex(FXAxisIndex);
}

void TNXDisplayChannel::AddLink(TNXDisplayElementChannelLink* link) {
  // Null and duplicate links are ignored.
  if (link && std::find(FLinkList.begin(), FLinkList.end(), link) == FLinkList.end())
    FLinkList.push_back(link);
}

void TNXDisplayChannel::RemoveLink(TNXDisplayElementChannelLink* link) {
  // Removes every occurrence; does nothing when the link is absent.
  std::erase(FLinkList, link);
}

void TNXDisplayChannel::Invalidate() {
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

void TNXDisplayChannel::NameChanged() {
  Invalidate();
}

bool TNXDisplayChannel::DrawLegendSymbol(TRBCanvas& canvas, int x, int y) {
  const TColor color = GetColor();
  const auto fillWith = [&](TColor c) {
    canvas.GetPen().SetColor(c);
    canvas.GetBrush().SetColor(c);
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
  };
  // The pen is set solid before anything is drawn.
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  const TNXScopeChannelMode mode = GetChannelMode();
  if (mode != TNXScopeChannelMode::cmPoint) {
    fillWith(color);
    // For example, with x = 10 and y = 20 the bar spans (10, 19) to (23, 22), and the marker box r
    // is (13, 17, 20, 24) with centre column c = 16.
    canvas.Rectangle(x, y - 1, x + 13, y + 2);
  }
  if (FPoints.GetVisible()) {
    canvas.SetFromDisplayPen(*FPoints.GetPen());
    if (FPoints.GetUseChannelColor())
      fillWith(color);
    else
      canvas.SetFromDisplayBrush(*FPoints.GetBrush());
    canvas.SetStrokeThickness(1);
    const TRect r{x + 3, y - 3, x + 10, y + 4};
    const int c = x + 6;
    const auto line = [&](int x1, int y1, int x2, int y2) {
      canvas.MoveTo(x1, y1);
      canvas.LineTo(x2, y2);
    };
    const auto plus = [&] {
      line(c, r.Top, c, r.Bottom);
      line(r.Left, y, r.Right, y);
    };
    const auto cross = [&] {
      line(r.Left, r.Top, r.Right, r.Bottom);
      line(r.Right - 1, r.Top, r.Left - 1, r.Bottom);
    };
    switch (FPoints.GetShape()) {
      case TNXScopePointsShape::psCircle:
        canvas.Ellipse(r);
        break;
      case TNXScopePointsShape::psSquare:
        canvas.Rectangle(r);
        break;
      case TNXScopePointsShape::psDiamond: {
        // Bottom - 1 and Right - 1 keep the diamond's vertices on r's last row and column.
        const TPoint points[] = {{c, r.Top}, {r.Left, y}, {c, r.Bottom - 1}, {r.Right - 1, y}};
        canvas.Polygon(points);
        break;
      }
      case TNXScopePointsShape::psPlus:
        plus();
        break;
      case TNXScopePointsShape::psCross:
        cross();
        break;
      case TNXScopePointsShape::psStar:
        plus();
        cross();
        break;
    }
    // Resets the pen style that the marker pen set.
    canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  } else if (mode == TNXScopeChannelMode::cmPoint) {
    fillWith(color);
    // A 3 by 3 dot around x + 6, drawn only for cmPoint when markers are hidden.
    canvas.Ellipse(x + 5, y - 1, x + 8, y + 2);
  }
  // Always returns true.
  return true;
}

TNXChannelScreenSamples TNXDisplayChannel::ScreenSamples() const {
  TNXChannelScreenSamples s;
  const auto reals = [](const std::shared_ptr<TNXRealBuffer>& b) {
    // A null buffer becomes an empty span, which SampleCount turns into 0. The spans view the
    // buffers without copying, so the buffers must stay alive and unchanged while the samples are
    // in use.
    return b ? std::span<const double>(b->Read(), b->GetSize()) : std::span<const double>();
  };
  const auto ints = [](const std::shared_ptr<TNXIntegerBuffer>& b) {
    return b ? std::span<const std::int32_t>(b->Read(), b->GetSize())
             : std::span<const std::int32_t>();
  };
  s.XValues = reals(FXScreenDataBuffer);
  s.YValues = reals(FYScreenDataBuffer);
  // The pixels come from the scaled buffers, not the downsampled ones.
  s.PixelsX = ints(FScaledIntDrawBufferX);
  s.PixelsY = ints(FScaledIntDrawBufferY);
  s.Gaps = ints(FDrawGapsBuffer);
  s.ScreenStartIndex = FScreenStartIndex;
  s.ScreenUsedWidth = FScreenUsedWidth;
  s.IsRamp = FIsRamp;
  s.Mode = GetChannelMode();
  const TNXDataDisplay* display = GetDisplay();
  s.Rotated = display && display->GetIsVertical();
  TNXDisplayAxis* xAxis = GetXAxis();
  TNXDisplayAxis* yAxis = GetYAxis();
  // Any scale mode other than smLinear counts as logarithmic.
  s.XLogarithmic = xAxis && xAxis->GetTickScaleMode() != TNXScaleMode::smLinear;
  s.YLogarithmic = yAxis && yAxis->GetTickScaleMode() != TNXScaleMode::smLinear;
  if (xAxis) {
    // The lambdas capture the axis pointers, so the samples must not outlive those axes.
    s.XValueAtPixel = [xAxis](int pixel) { return xAxis->PixelToScale(pixel); };
    s.XValueOfPosition = [xAxis](double position) { return xAxis->SampleToScale(position); };
  }
  if (yAxis) s.YValueAtPixel = [yAxis](int pixel) { return yAxis->PixelToScale(pixel); };
  return s;
}

std::vector<TNXChannelCrossing> TNXDisplayChannel::WalkYCrossings(double xValue) {
  // The guard is held for the whole walk, so the buffers stay in place while they are read.
  TSectionGuard guard(*FDrawCriticalSection);
  if (!FXScreenDataBuffer) return {};
  return WalkVerticalCrossings(ScreenSamples(), xValue);
}

std::vector<TNXChannelCrossing> TNXDisplayChannel::WalkXCrossings(double yValue) {
  TSectionGuard guard(*FDrawCriticalSection);
  if (!FYScreenDataBuffer) return {};
  return WalkHorizontalCrossings(ScreenSamples(), yValue);
}

std::vector<double> TNXDisplayChannel::GetYPointsAtValue(double xValue) {
  std::vector<double> result;
  // Keeps only Y from each crossing, in sample order.
  for (const TNXChannelCrossing& c : WalkYCrossings(xValue)) result.push_back(c.Y);
  return result;
}

std::vector<double> TNXDisplayChannel::GetXPointsAtValue(double yValue) {
  std::vector<double> result;
  for (const TNXChannelCrossing& c : WalkXCrossings(yValue)) result.push_back(c.X);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Items bound to a channel

TNXDisplayElementChannelLink::~TNXDisplayElementChannelLink() {
  {
    TWriteSection section(*FLock);
    // Unregistering happens under the lock. SetNeedsRecalc runs after the section is released.
    if (FChannel) FChannel->RemoveLink(this);
    FChannel = nullptr;
  }
  if (TNXDataDisplay* display = GetDisplay()) display->SetNeedsRecalc();
}

const TClassInfo& TNXDisplayElementChannelLink::StaticClassInfo() {
  using T = TNXDisplayElementChannelLink;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayElementChannelLink",
                       TNXDisplaySelectableCollectionItem::StaticClassInfo())
          .Property("ChannelIndex", &T::GetChannelIndex, &T::SetChannelIndex, -1)
          .Stored(&T::IsChannelIndexStored)
          .Build();
  return info;
}

void TNXDisplayElementChannelLink::SetChannel(TNXDisplayChannel* value) {
  {
    TWriteSection section(*FLock);
    // Assigning the current channel again does nothing, not even a re-render.
    if (FChannel == value) return;
    if (FChannel) {
      FChannel->RemoveLink(this);
      // ChannelDetached runs after RemoveLink, and ChannelAttached after AddLink, both inside the
      // write section.
      ChannelDetached();
    }
    FChannel = value;
    if (FChannel) {
      FChannel->AddLink(this);
      ChannelAttached();
    }
  }
  // Re-renders after the section is released.
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

void TNXDisplayElementChannelLink::SetChannelIndex(int index) {
  TNXDataDisplay* display = GetDisplay();
  // Without a display, the link is unbound.
  SetChannel(display ? display->GetChannelAt(index) : nullptr);
}

int TNXDisplayElementChannelLink::GetChannelIndex() const {
  TReadSection section(*FLock);
  // Returns -1 while unbound.
  return FChannel ? FChannel->GetIndex() : -1;
}

std::string TNXDisplayElementChannelLink::GetDisplayName() const {
  if (const TNXDisplayChannel* channel = GetChannel()) return channel->GetName();
  return TNXDisplaySelectableCollectionItem::GetDisplayName();
}

void TNXDisplayElementChannelLink::Assign(const TPersistent& source) {
  TNXDisplaySelectableCollectionItem::Assign(source);
  // Binds by index in this item's own display, not to the source's channel object. A source
  // without a channel leaves the current binding unchanged.
  if (const auto* link = dynamic_cast<const TNXDisplayElementChannelLink*>(&source))
    if (const TNXDisplayChannel* channel = link->GetChannel()) SetChannelIndex(channel->GetIndex());
}
