/*
 * Points go through TWidePoint, whose 64-bit components and 128-bit dot products keep the
 * differences and squares of 32-bit coordinates exact. Length is where the point length, the point
 * distance and the segment distance all end, so the far cut-off applies to each of them. Both
 * ellipse routines share EllipseDistance, which works on coordinates relative to the centre. The
 * palette is a function-local static, built on the first call.
 */
#include "NXDataDisplayHelpers.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "CanvasIntf.h"
#include "RBControl.h"
#include "VLBasicBitmap.h"

namespace {

using TWide = __int128;

// A difference of two TPoints, widened so that subtracting extreme coordinates cannot wrap.
struct TWidePoint {
  std::int64_t X = 0;
  std::int64_t Y = 0;
};

TWidePoint Minus(TPoint a, TPoint b) {
  return {std::int64_t(a.X) - b.X, std::int64_t(a.Y) - b.Y};
}

// Each product is taken in 128 bits, so even a squared 64-bit component cannot overflow before the
// sum.
TWide Dot(TWidePoint a, TWidePoint b) {
  return TWide(a.X) * b.X + TWide(a.Y) * b.Y;
}

// The sum of squares is compared before the conversion to double, so huge values never reach sqrt.
// For example, (50000, 0) gives 2.5e9, which is above INT32_MAX, so the result is kFarDistance
// rather than 50000.
double Length(TWidePoint p) {
  const TWide squares = Dot(p, p);
  if (squares > INT32_MAX) return kFarDistance;
  return std::sqrt(double(squares));
}

// Scales p by k / f, which lands it on the ellipse x²/a² + y²/b² = 1 along the ray from the
// centre, then measures from p to that point. For example, with a = b = 10 and p = (20, 0): f =
// 200, k = 100, q = (10, 0), and the distance is 10.
double EllipseDistance(TWidePoint p, std::int64_t a, std::int64_t b) {
  // At the centre the ray has no direction, so the smaller semi-axis is taken as the distance.
  if (p.X == 0 && p.Y == 0) return double(std::min(a, b));
  // A zero-size ellipse is a single point; the distance is the larger absolute coordinate, not the
  // Euclidean length.
  if (a == 0 && b == 0) return double(std::max(std::llabs(p.X), std::llabs(p.Y)));
  const double x = double(p.X), y = double(p.Y);
  const double f = std::sqrt((double(b) * x) * (double(b) * x) + (double(a) * y) * (double(a) * y));
  const double k = double(a * b);
  // f is zero only when b·x and a·y both vanish, that is, when one semi-axis is zero and p lies on
  // the other axis line.
  if (f != 0) {
    const double qx = x - k * x / f;
    const double qy = y - k * y / f;
    return std::sqrt(qx * qx + qy * qy);
  }
  if (b == 0 && std::llabs(p.X) < a) return y;
  if (std::llabs(p.Y) < b) return x;
  return double(std::max(std::llabs(p.Y - b), std::llabs(p.X - a)));
}

}  // namespace

double PointDotProduct(TPoint p1, TPoint p2) {
  return double(std::int64_t(p1.X) * p2.X + std::int64_t(p1.Y) * p2.Y);
}

double PointLength(TPoint p) {
  return Length({p.X, p.Y});
}

double PointDistance(TPoint p1, TPoint p2) {
  return Length(Minus(p1, p2));
}

// Projects p onto AB as f / h, with f = (p − a)·d and h = d·d. When a equals b, h and f are both
// 0, so the first branch returns the distance to a with t = 0. For example, a = (0,0), b = (10,0),
// p = (3,4): f = 30, h = 100, t = 0.3, nearest = (3,0), distance 4.
double PointToSegmentDistance(TPoint p, TPoint a, TPoint b, double& t, TPoint& nearest) {
  const TWidePoint d = Minus(b, a);
  const TWide f = Dot(Minus(p, a), d);
  // A projection at or before a clamps to a, so t never drops below 0.
  if (f <= 0) {
    nearest = a;
    t = 0;
    return PointDistance(p, a);
  }
  const TWide h = Dot(d, d);
  // A projection at or past b clamps to b, so t never exceeds 1.
  if (f >= h) {
    nearest = b;
    t = 1;
    return PointDistance(p, b);
  }
  t = double(f) / double(h);
  nearest = {int(a.X + std::int64_t(std::nearbyint(t * double(d.X)))),
             int(a.Y + std::int64_t(std::nearbyint(t * double(d.Y))))};
  return PointDistance(p, nearest);
}

double PointToEllipseDistance(TPoint p, int a, int b) {
  return EllipseDistance({p.X, p.Y}, a, b);
}

// Integer halving truncates. For example, a rect 11 wide at Left 0 gets semi-axis 5 and centre X
// 5. sqrt makes the general case non-negative; abs also covers the degenerate returns.
double PointToEllipseInRectDistance(TPoint p, const TRect& r) {
  const std::int64_t width = std::int64_t(r.Right) - r.Left;
  const std::int64_t height = std::int64_t(r.Bottom) - r.Top;
  const std::int64_t centreX = r.Left + width / 2;
  const std::int64_t centreY = r.Top + height / 2;
  return std::abs(EllipseDistance({p.X - centreX, p.Y - centreY}, width / 2, height / 2));
}

// Multiplying the natural log by log10(e) gives log10. The +1 and 1 − x keep the curve continuous
// through 0 and odd-symmetric. For example, 99 gives 2 and −99 gives −2.
double SignedLog10(double x) {
  constexpr double kLog10E = 0.4342944819032518;
  return x >= 0 ? std::log(x + 1) * kLog10E : -(std::log(1 - x) * kLog10E);
}

// Undoes SignedLog10 on each side of zero. For example, 2 gives 99 and −2 gives −99.
double InverseSignedLog10(double h) {
  return h >= 0 ? std::pow(10.0, h) - 1 : -(std::pow(10.0, -h) - 1);
}

int RoundToInt(double x) {
  // A NaN would pass through std::clamp unchanged, so it is caught before the clamp.
  if (std::isnan(x)) return 0;
  // lrint rounds in the current mode (to nearest, halves to even) in one instruction.
  return int(std::lrint(std::clamp(x, double(INT_MIN), double(INT_MAX))));
}

const std::vector<TColor>& GetDisplayPalette() {
  static const std::vector<TColor> palette = {
      0x000000FF, 0x0000FF00, 0x00FF0000, 0x0000FFFF, 0x00FFFF00, 0x00F0FBFF, 0x00008080,
      0x00FFFFFF, 0x00C0C0C0, 0x00800080, 0x00FF00FF, 0x00FFFF00, 0x00808000, 0x00800000};
  return palette;
}

// The strict < keeps the earliest palette colour among ties. For example, palette {A, B, C} with
// used {A, B} gives counts 1, 1, 0 and picks C. With an empty used, every count is 0 and A is
// picked. The cost is palette size times used size.
TColor LeastUsedColor(std::span<const TColor> palette, std::span<const TColor> used, TColor none) {
  TColor result = none;
  std::ptrdiff_t best = std::numeric_limits<std::ptrdiff_t>::max();
  for (const TColor color : palette) {
    const std::ptrdiff_t count = std::count(used.begin(), used.end(), color);
    if (count < best) {
      best = count;
      result = color;
    }
  }
  return result;
}

TColor LeastUsedPaletteColor(std::span<const TColor> used) {
  return LeastUsedColor(GetDisplayPalette(), used);
}

void StretchDrawBitmap(TCanvas& canvas, int x, int y, int width, int height,
                       const TVLBasicBitmap& bitmap) {
  // A bitmap without a section draws nothing.
  if (!bitmap.HasSection()) return;
  canvas.StretchDraw(Bounds(x, y, width, height), bitmap.Image());
}

// Scans from '%' to '%', copying the literal runs between them. For example, "%v mV" with "3.2"
// gives "3.2 mV", and "50%%" gives "50%". A "%" followed by any other character drops both
// characters.
std::string ExpandValueTemplate(const std::string& valueText, const TNXOptionalLabel* label,
                                const std::string& defaultTemplate) {
  std::string text = label ? label->GetText() : std::string();
  if (text.empty()) text = defaultTemplate;
  std::string result;
  std::size_t position = 0;
  while (true) {
    const std::size_t percent = text.find('%', position);
    if (percent == std::string::npos) break;
    result.append(text, position, percent - position);
    // A lone final '%' returns at once. Nothing after it remains to append.
    if (percent + 1 >= text.size()) return result;
    const char next = char(std::toupper(static_cast<unsigned char>(text[percent + 1])));
    if (next == '%') result += '%';
    if (next == 'V') result += valueText;
    position = percent + 2;
  }
  result.append(text, position);
  return result;
}

// The frame lines sit one pixel outside q on the top and left, and on Bottom and Right themselves.
// The four corner pixels set afterwards lie inside q, over the fill.
void DrawCaptionButtonBox(TRBCanvas& canvas, const TRect& q, TColor face, TColor frame) {
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
  canvas.GetBrush().SetColor(face);
  canvas.FillRect(q);
  canvas.GetPen().SetColor(frame);
  canvas.MoveTo(q.Left, q.Top - 1);
  canvas.LineTo(q.Right, q.Top - 1);
  canvas.MoveTo(q.Left - 1, q.Top);
  canvas.LineTo(q.Left - 1, q.Bottom);
  canvas.MoveTo(q.Left, q.Bottom);
  canvas.LineTo(q.Right, q.Bottom);
  canvas.MoveTo(q.Right, q.Top);
  canvas.LineTo(q.Right, q.Bottom);
  for (TPoint corner : {TPoint{q.Left, q.Top}, TPoint{q.Right - 1, q.Top},
                        TPoint{q.Left, q.Bottom - 1}, TPoint{q.Right - 1, q.Bottom - 1}})
    canvas.SetPixel(corner.X, corner.Y, frame);
}
