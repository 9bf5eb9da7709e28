// The overlays a data display draws besides its cursors: marker groups with their point markers,
// free text labels, and polygon and elliptic zones drawn behind the data.
//
//   what you want                                     which call
//   the rectangle a drawn marker answers the mouse in MarkerHitRect / MarkerContainsPoint
//   where a marker's label text starts                MarkerLabelOrigin
//   whether a data point lies in a polygon / ellipse  PointInPolygon / PointInEllipse
//   how far the mouse is from a zone's outline        PolygonZoneDistance / EllipseZoneDistance
//
// Geometry works in 64-bit integers where sizes or pixels are added, so no size (a marker's Size
// takes any 32-bit unsigned value) and no pixel wraps.
//
// Threading: the free functions are stateless (any thread); the items are GUI thread only.
#pragma once

#include <cstdint>
#include <span>

#include "NXBasicDataDisplay.h"
#include "NXFilterTypes.h"

// ---------------------------------------------------------------------------------------------
// Geometry shared by the items

// A rectangle whose left and top edges are inside and whose right and bottom edges are not.
struct TNXHitRect {
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(std::int64_t x, std::int64_t y) const {
    return Left <= x && x < Right && Top <= y && y < Bottom;
  }
};

// The rectangle a marker drawn at `drawPoint` (unrotated pixels) answers the mouse in, with the
// right and bottom edges already moved out by one so that both count as inside. Half-size
// b = max(size, 3); points, pluses and crosses answer within 3 pixels whatever the size.
TNXHitRect MarkerHitRect(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size);
// Whether the mouse (control pixels) is on a marker drawn at `drawPoint`; never for a marker
// not drawn yet (drawPoint.X < 0). On a vertical display the mouse coordinates are exchanged.
bool MarkerContainsPoint(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size,
                         bool vertical, int x, int y);

// The top-left corner of a marker label of `textSize` placed by `mode` and the offset (cx, cy)
// around the screen pixel (x, y). Halves truncate toward zero.
TPoint MarkerLabelOrigin(TNXCoordinateMode mode, int cx, int cy, TSize textSize, int x, int y);

// Even-odd rule over the corners in data units; strict comparisons, so a point exactly on a
// crossing is not counted. No points: false.
bool PointInPolygon(std::span<const TNXRealPoint> points, double x, double y);
// Whether (x, y) lies in the ellipse inscribed in the box of the corners p1 and p2 (any order).
// An ellipse of zero width or height contains nothing.
bool PointInEllipse(TNXRealPoint p1, TNXRealPoint p2, double x, double y);

// The distance in pixels from the mouse to a polygon's outline (closing edge included), 10000
// when far. No points: 10000; one point: 0 within 3 pixels on both axes, else 10000.
double PolygonZoneDistance(std::span<const TPoint> pixels, int x, int y);
// The distance from the mouse to the ellipse inscribed in the box of the corner pixels (any
// order), along the ray from the centre.
double EllipseZoneDistance(TPoint p1, TPoint p2, int x, int y);
