#include "NXDisplayItems.h"

#include <algorithm>

#include "NXDataDisplayHelpers.h"

// ---------------------------------------------------------------------------------------------
// Geometry shared by the items

TNXHitRect MarkerHitRect(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size) {
  using enum TNXDisplayMarkerShape;
  const std::int64_t b = std::max<std::uint32_t>(size, 3);
  const std::int64_t x = drawPoint.X;
  const std::int64_t y = drawPoint.Y;
  TNXHitRect r;
  switch (shape) {
    case msCircle:
    case msSquare:
    case msDiamond:
    case msStar:
      r = {x - b, y - b, x + b, y + b};
      break;
    case msTriangleUp:
      r = {x - b, y, x + b, y + 2 * b};
      break;
    case msTriangleDown:
      r = {x - b, y - 2 * b, x + b, y};
      break;
    case msTriangleLeft:
      r = {x, y - b, x + 2 * b, y + b};
      break;
    case msTriangleRight:
      r = {x - 2 * b, y - b, x, y + b};
      break;
    case msHLine:
      r = {x - b, y - 3, x + b, y + 3};
      break;
    case msVLine:
      r = {x - 3, y - b, x + 3, y + b};
      break;
    case msPoint:
    case msPlus:
    case msCross:
      r = {x - 3, y - 3, x + 3, y + 3};
      break;
  }
  ++r.Right;
  ++r.Bottom;
  return r;
}

bool MarkerContainsPoint(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size,
                         bool vertical, int x, int y) {
  if (drawPoint.X < 0) return false;
  if (vertical) std::swap(x, y);
  return MarkerHitRect(drawPoint, shape, size).Contains(x, y);
}

TPoint MarkerLabelOrigin(TNXCoordinateMode mode, int cx, int cy, TSize textSize, int x, int y) {
  using enum TNXCoordinateMode;
  const std::int64_t w = textSize.cx;
  const std::int64_t h = textSize.cy;
  std::int64_t top = 0;
  std::int64_t left = 0;
  switch (mode) {
    case cmLeftTop:
    case cmTopCenter:
    case cmRightTop:
      top = y - h - cy;
      break;
    case cmLeftBottom:
    case cmBottomCenter:
    case cmRightBottom:
      top = std::int64_t(y) + cy;
      break;
    case cmLeftCenter:
    case cmCenter:
    case cmRightCenter:
      top = y - h / 2 + cy;
      break;
  }
  switch (mode) {
    case cmLeftTop:
    case cmLeftCenter:
    case cmLeftBottom:
      left = x - w - cx;
      break;
    case cmRightTop:
    case cmRightCenter:
    case cmRightBottom:
      left = std::int64_t(x) + cx;
      break;
    case cmTopCenter:
    case cmCenter:
    case cmBottomCenter:
      left = x - w / 2 + cx;
      break;
  }
  const auto clampInt = [](std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clampInt(left), clampInt(top)};
}

bool PointInPolygon(std::span<const TNXRealPoint> points, double x, double y) {
  if (points.empty()) return false;
  bool inside = false;
  std::size_t j = points.size() - 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TNXRealPoint& pi = points[i];
    const TNXRealPoint& pj = points[j];
    if (((pi.Y < y && y <= pj.Y) || (pj.Y < y && y <= pi.Y)) &&
        x > pi.X + (y - pi.Y) / (pj.Y - pi.Y) * (pj.X - pi.X))
      inside = !inside;
    j = i;
  }
  return inside;
}

bool PointInEllipse(TNXRealPoint p1, TNXRealPoint p2, double x, double y) {
  const double rx = (p2.X - p1.X) / 2;
  const double ry = (p2.Y - p1.Y) / 2;
  // A flat ellipse has no inside; the formula would divide by zero.
  if (rx == 0 || ry == 0) return false;
  const double dx = (x - (p1.X + p2.X) / 2) / rx;
  const double dy = (y - (p1.Y + p2.Y) / 2) / ry;
  return dx * dx + dy * dy <= 1;
}

double PolygonZoneDistance(std::span<const TPoint> pixels, int x, int y) {
  if (pixels.empty()) return kFarDistance;
  const std::int64_t mx = x;
  const std::int64_t my = y;
  if (pixels.size() == 1) {
    const TPoint p = pixels[0];
    return std::abs(mx - p.X) < 3 && std::abs(my - p.Y) < 3 ? 0 : kFarDistance;
  }
  double best = kFarDistance;
  const std::size_t count = pixels.size();
  for (std::size_t i = 1; i <= count; ++i) {
    const TPoint a = pixels[i - 1];
    const TPoint b = pixels[i % count];
    const bool away = (a.X + std::int64_t(3) < mx && b.X + std::int64_t(3) < mx) ||
                      (a.X - std::int64_t(3) > mx && b.X - std::int64_t(3) > mx) ||
                      (a.Y + std::int64_t(3) < my && b.Y + std::int64_t(3) < my) ||
                      (a.Y - std::int64_t(3) > my && b.Y - std::int64_t(3) > my);
    if (away) continue;
    double t = 0;
    TPoint nearest;
    best = std::min(best, PointToSegmentDistance({x, y}, a, b, t, nearest));
  }
  return best;
}

double EllipseZoneDistance(TPoint p1, TPoint p2, int x, int y) {
  const TRect r{std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::max(p1.X, p2.X),
                std::max(p1.Y, p2.Y)};
  return PointToEllipseInRectDistance({x, y}, r);
}
