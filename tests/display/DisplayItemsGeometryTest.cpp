// The geometry the overlay items answer the mouse and place their texts with: marker hit
// rectangles, label placement, inside tests in data units and zone outline distances.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "NXDataDisplayHelpers.h"
#include "NXDisplayItems.h"

namespace {

using enum TNXDisplayMarkerShape;

// One row: a marker of this shape and size stored at the test's point, a mouse position, and
// whether that mouse position should hit.
struct TMarkerHitCase {
  TNXDisplayMarkerShape Shape;
  std::uint32_t Size;
  TPoint Mouse;
  bool Hit;
};

// Size 3 at (100, 100): 97 and 103 hit, 96 and 104 miss, so the rectangle reaches size pixels each
// way and includes both edges. Triangles reach 2 × size to one side only: size 4 up answers y 100
// to 108, down y 92 to 100. The lines reach size along and 3 across.
TEST(MarkerHitRect, EdgesPerShapeIncludeRightAndBottom) {
  const TPoint at{100, 100};
  const TMarkerHitCase cases[] = {
      {msSquare, 3, {103, 103}, true},
      {msSquare, 3, {104, 100}, false},
      {msSquare, 3, {97, 97}, true},
      {msSquare, 3, {96, 100}, false},
      {msCircle, 5, {105, 95}, true},
      {msDiamond, 5, {106, 100}, false},
      {msStar, 4, {96, 104}, true},
      {msTriangleUp, 4, {100, 108}, true},
      {msTriangleUp, 4, {100, 99}, false},
      {msTriangleUp, 4, {100, 109}, false},
      {msTriangleDown, 4, {104, 92}, true},
      {msTriangleDown, 4, {100, 101}, false},
      {msTriangleLeft, 4, {108, 100}, true},
      {msTriangleLeft, 4, {99, 100}, false},
      {msTriangleRight, 4, {92, 96}, true},
      {msTriangleRight, 4, {101, 100}, false},
      {msHLine, 10, {110, 103}, true},
      {msHLine, 10, {100, 104}, false},
      {msVLine, 10, {103, 90}, true},
      {msVLine, 10, {104, 100}, false},
      // Sizes below 3 answer like 3.
      {msSquare, 0, {103, 97}, true},
      {msSquare, 1, {103, 97}, true},
      {msSquare, 2, {104, 97}, false},
      // Points, pluses and crosses answer within 3 pixels whatever the size.
      {msPlus, 10, {103, 103}, true},
      {msPlus, 10, {104, 100}, false},
      {msPoint, 50, {100, 96}, false},
      {msCross, 0, {97, 103}, true},
  };
  for (const TMarkerHitCase& c : cases)
    EXPECT_EQ(MarkerContainsPoint(at, c.Shape, c.Size, false, c.Mouse.X, c.Mouse.Y), c.Hit)
        << int(c.Shape) << " size " << c.Size << " at " << c.Mouse.X << "," << c.Mouse.Y;
}

TEST(MarkerHitRect, NeverDrawnRotatedAndHugeSizes) {
  // Markers stored at x = -10000 and x = -1 answer no hit, even with the mouse exactly on them.
  EXPECT_FALSE(MarkerContainsPoint({-10000, 5}, msSquare, 3, false, -10000, 5));
  EXPECT_FALSE(MarkerContainsPoint({-1, 0}, msSquare, 3, false, -1, 0));
  // On a vertical display the mouse (x, y) is compared as (y, x) with the stored point.
  EXPECT_TRUE(MarkerContainsPoint({100, 20}, msTriangleUp, 4, true, 25, 100));
  // In the call above, the mouse (25, 100) became (100, 25), which is inside the up triangle's y
  // span of 20 to 28; here (100, 25) becomes (25, 100), which is 75 pixels off in x.
  EXPECT_FALSE(MarkerContainsPoint({100, 20}, msTriangleUp, 4, true, 100, 25));
  // Any unsigned size: the rectangle is built in 64 bits and covers the whole plane.
  const TNXHitRect r = MarkerHitRect({0, 0}, msTriangleUp, UINT32_MAX);
  // Bottom is one past the last row that hits, 2 × size + 1 below the point, just as the size-4 up
  // triangle hits at 108 but not at 109.
  EXPECT_EQ(r.Bottom, 2 * std::int64_t(UINT32_MAX) + 1);
  EXPECT_TRUE(
      MarkerContainsPoint({INT_MAX, INT_MAX}, msCircle, UINT32_MAX, false, INT_MIN, INT_MIN));
  EXPECT_TRUE(MarkerContainsPoint({0, 0}, msSquare, UINT32_MAX, false, INT_MAX, INT_MAX));
}

// Left and top modes subtract the offset and the size (100 − 4 − 21 = 75, 50 − 2 − 11 = 37),
// centre modes subtract the half size and add the offset (94, 47), and right and bottom modes add
// only the offset (104, 52).
TEST(MarkerLabelOrigin, NineModesAroundThePixel) {
  using enum TNXCoordinateMode;
  struct TCase {
    TNXCoordinateMode Mode;
    TPoint Origin;
  };
  // A 21 x 11 text around (100, 50) with the offset (4, 2); halves truncate (21 / 2 = 10).
  const TCase cases[] = {
      {cmLeftTop, {75, 37}},    {cmTopCenter, {94, 37}},    {cmRightTop, {104, 37}},
      {cmLeftCenter, {75, 47}}, {cmCenter, {94, 47}},       {cmRightCenter, {104, 47}},
      {cmLeftBottom, {75, 52}}, {cmBottomCenter, {94, 52}}, {cmRightBottom, {104, 52}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MarkerLabelOrigin(c.Mode, 4, 2, {21, 11}, 100, 50), c.Origin) << int(c.Mode);
  // Negative halves truncate toward zero too.
  EXPECT_EQ(MarkerLabelOrigin(cmCenter, 0, 0, {-21, -11}, 0, 0), (TPoint{10, 5}));
}

// Points on the x = 0 and y = 0 edges are outside, while those on the x = 10 and y = 10 edges are
// inside.
TEST(PointInPolygon, EvenOddWithStrictEdges) {
  const std::vector<TNXRealPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // A pentagram: its centre is covered twice and counts as outside.
  const std::vector<TNXRealPoint> star{{0, 10}, {6, -8}, {-9.5, 3}, {9.5, 3}, {-6, -8}};
  struct TCase {
    const std::vector<TNXRealPoint>* Points;
    TNXRealPoint P;
    bool Inside;
  };
  const TCase cases[] = {
      {&square, {5, 5}, true},      {&square, {0, 5}, false}, {&square, {10, 5}, true},
      {&square, {5, 0}, false},     {&square, {5, 10}, true}, {&square, {11, 5}, false},
      {&square, {-0.01, 5}, false}, {&star, {0, 0}, false},   {&star, {0, 7}, true},
      {&star, {20, 0}, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PointInPolygon(*c.Points, c.P.X, c.P.Y), c.Inside) << c.P.X << "," << c.P.Y;
  EXPECT_FALSE(PointInPolygon({}, 0, 0));
}

// Corners (0, 0) and (10, 4) give centre (5, 2) and semi-axes 5 and 2; (10, 3) gives 1 + 0.25 > 1
// and is outside, while (10, 2) lies on the outline and counts as inside.
TEST(PointInEllipse, CornersInAnyOrderAndFlatEllipsesContainNothing) {
  EXPECT_TRUE(PointInEllipse({0, 0}, {10, 4}, 5, 2));
  EXPECT_TRUE(PointInEllipse({10, 4}, {0, 0}, 10, 2));
  EXPECT_FALSE(PointInEllipse({10, 4}, {0, 0}, 10, 3));
  EXPECT_FALSE(PointInEllipse({0, 2}, {10, 2}, 5, 2));
  EXPECT_FALSE(PointInEllipse({3, 0}, {3, 10}, 3, 5));
  EXPECT_FALSE(PointInEllipse({3, 3}, {3, 3}, 3, 3));
}

// A lone point answers 0 at (52, 48) and far at (53, 50); a line answers its distance up to 3
// pixels; a point inside the square but away from every edge is far.
TEST(ZoneDistance, PolygonAndEllipseOutlines) {
  const std::vector<TPoint> one{{50, 50}};
  const std::vector<TPoint> line{{0, 0}, {100, 0}};
  const std::vector<TPoint> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  EXPECT_EQ(PolygonZoneDistance({}, 0, 0), kFarDistance);
  EXPECT_EQ(PolygonZoneDistance(one, 52, 48), 0);
  EXPECT_EQ(PolygonZoneDistance(one, 53, 50), kFarDistance);
  EXPECT_EQ(PolygonZoneDistance(line, 40, 2), 2);
  EXPECT_EQ(PolygonZoneDistance(line, 40, 4), kFarDistance) << "more than 3 px to one side";
  EXPECT_EQ(PolygonZoneDistance(square, 2, 50), 2) << "the closing edge counts";
  EXPECT_EQ(PolygonZoneDistance(square, 50, 50), kFarDistance);
  EXPECT_EQ(PolygonZoneDistance(square, 100, 30), 0);
  EXPECT_DOUBLE_EQ(EllipseZoneDistance({0, 0}, {100, 60}, 102, 30), 2);
  EXPECT_DOUBLE_EQ(EllipseZoneDistance({100, 60}, {0, 0}, 102, 30), 2);
  // This is the same ellipse given by its other corners; from its centre the nearest outline
  // points are 30 away, and that distance is returned even though it exceeds 3.
  EXPECT_DOUBLE_EQ(EllipseZoneDistance({0, 60}, {100, 0}, 50, 30), 30);
}

}  // namespace
