#include "NXDataDisplayChannel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "NXDataDisplayHelpers.h"

namespace {

// The number of samples every buffer a walk reads holds.
int SampleCount(const TNXChannelScreenSamples& s) {
  if (s.XValues.empty()) return 0;
  const std::size_t n =
      std::min({s.XValues.size(), s.YValues.size(), s.PixelsX.size(), s.PixelsY.size()});
  return int(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

// A finite double brought into int range; false for NaN and infinities.
bool ToIntRange(double value, double& result) {
  if (!std::isfinite(value)) return false;
  result = std::clamp(value, double(std::numeric_limits<int>::min()),
                      double(std::numeric_limits<int>::max()));
  return true;
}

double Lerp(double a, double b, double f) {
  return f == 0 ? a : a + (b - a) * f;
}

int PixelOf(double pixel) {
  double clamped = 0;
  return ToIntRange(pixel, clamped) ? int(std::nearbyint(clamped)) : 0;
}

// One walk: `along` holds the values compared with v (X for a vertical line), `across` the
// other values; the pixel buffers are taken in the same roles.
class TCrossingWalk {
 public:
  TCrossingWalk(const TNXChannelScreenSamples& s, bool vertical) : S(s), Vertical(vertical) {
    const bool xAlongScreenX = !s.Rotated;
    PixelsAlongX = xAlongScreenX ? s.PixelsX : s.PixelsY;
    PixelsAlongY = xAlongScreenX ? s.PixelsY : s.PixelsX;
    Along = vertical ? s.XValues : s.YValues;
    Log = vertical ? s.XLogarithmic : s.YLogarithmic;
  }

  std::vector<TNXChannelCrossing> Run(double v, int first, int last) {
    std::vector<TNXChannelCrossing> result;
    const double target = Log ? SignedLog10(v) : v;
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
      if (gapEnds(std::int64_t(S.ScreenStartIndex) + j + 1)) continue;
      const double a = Value(j);
      const double b = Value(j + 1);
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
  double Value(int j) const { return Log ? SignedLog10(Along[std::size_t(j)]) : Along[j]; }

  // The crossing at fraction f of the segment from sample j (f = 0: at sample j, which may be
  // the last one).
  TNXChannelCrossing Crossing(double v, int j, double f) const {
    const std::size_t a = std::size_t(j);
    const std::size_t b = f == 0 ? a : a + 1;
    const bool step = S.Mode == TNXScopeChannelMode::cmStep;
    TNXChannelCrossing c;
    c.Rotated = S.Rotated;
    c.Position = double(S.ScreenStartIndex) + j + f;
    if (Vertical) {
      c.X = v;
      c.PixelX = Lerp(PixelsAlongX[a], PixelsAlongX[b], f);
      c.PixelY = step ? PixelsAlongY[a] : Lerp(PixelsAlongY[a], PixelsAlongY[b], f);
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
      const double position = step ? double(S.ScreenStartIndex) + j : c.Position;
      c.X = S.XValueOfPosition ? S.XValueOfPosition(position) : position;
    }
    return c;
  }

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
  if (s.XLogarithmic || !s.IsRamp || n < 2 || s.ScreenUsedWidth >= n - 8) return;
  const double x0 = s.XValues[0];
  const double x1 = s.XValues[std::size_t(n - 1)];
  // A ramp that does not rise, or covers no pixels, gives no scale to narrow by: walk all.
  if (!(x1 > x0) || s.ScreenUsedWidth <= 0) return;
  const double span = x1 - x0;
  const double g = std::max(2.0, span * 2 / s.ScreenUsedWidth);
  double start = 0;
  double end = 0;
  if (!ToIntRange((v - x0 - g) * (n - 8) / span, start) ||
      !ToIntRange((v - x0 + g) * (n + 8) / span, end))
    return;
  first = int(std::max<std::int64_t>(0, std::int64_t(std::trunc(start)) - 2));
  last = int(std::min<std::int64_t>(n - 1, std::int64_t(std::nearbyint(end)) + 2));
}

std::vector<TNXChannelCrossing> WalkVerticalCrossings(const TNXChannelScreenSamples& samples,
                                                      double v) {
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
  return TCrossingWalk(samples, false).Run(v, 0, n - 1);
}
