// Hit-test geometry, the signed logarithm, the palette, printing's stretch and label templates.
#include <climits>
#include <cmath>

#include "DisplayTestSupport.h"
#include "NXDataDisplayHelpers.h"
#include "RBControl.h"
#include "VLBasicBitmap.h"

using namespace display_test;

TEST(PointGeometry, LengthsAndDistancesNeverWrap) {
  struct TCase {
    TPoint P1, P2;
    double Expected;
  };
  // Each case is checked exactly. 46340 is the largest coordinate whose square (2,147,395,600)
  // still fits a signed 32-bit int, while 50000 squared is 2.5e9 and must come back as
  // kFarDistance rather than a wrapped value.
  const TCase cases[] = {
      {{3, 4}, {0, 0}, 5},
      {{46340, 0}, {0, 0}, 46340},
      {{50000, 0}, {0, 0}, kFarDistance},
      {{65536, 1}, {0, 0}, kFarDistance},  // wraps to 1 in 32 bits
      {{INT_MIN, INT_MIN}, {0, 0}, kFarDistance},
      {{INT_MAX, 0}, {INT_MIN, 0}, kFarDistance},  // the difference itself overflows 32 bits
      {{-7, 3}, {-4, 7}, 5},
  };
  for (const TCase& test : cases)
    EXPECT_EQ(PointDistance(test.P1, test.P2), test.Expected)
        << test.P1.X << "," << test.P1.Y << " - " << test.P2.X << "," << test.P2.Y;
  EXPECT_EQ(PointLength({65536, 1}), kFarDistance);
  // The exact 4294967302 is 65536·65536 + 2·3, so the dot product is summed in a type wider than
  // 32 bits.
  EXPECT_EQ(PointDotProduct({65536, 2}, {65536, 3}), 4294967302.0);
}

TEST(PointGeometry, SegmentDistanceFindsTheNearestPoint) {
  struct TCase {
    TPoint P, A, B;
    double Distance, T;
    TPoint Nearest;
  };
  // In the last case t = (1 + 2e9) / 4e9 = 0.50000000025, so the projection keeps full precision
  // with endpoints near the int limits; the A == B case reports t = 0 and A itself.
  const TCase cases[] = {
      {{5, 5}, {0, 0}, {10, 0}, 5, 0.5, {5, 0}},
      {{-3, 4}, {0, 0}, {10, 0}, 5, 0, {0, 0}},
      {{13, 4}, {0, 0}, {10, 0}, 5, 1, {10, 0}},
      {{2, 2}, {1, 1}, {1, 1}, std::sqrt(2.0), 0, {1, 1}},
      {{0, 5}, {-3, 0}, {3, 0}, 5, 0.5, {0, 0}},
      {{1, 1}, {-2000000000, 0}, {2000000000, 0}, 1, 0.50000000025, {1, 0}},
  };
  for (const TCase& test : cases) {
    // These sentinels differ from every expected output, so the checks show that t and nearest
    // were written.
    double t = -1;
    TPoint nearest{-99, -99};
    EXPECT_DOUBLE_EQ(PointToSegmentDistance(test.P, test.A, test.B, t, nearest), test.Distance);
    EXPECT_DOUBLE_EQ(t, test.T);
    EXPECT_EQ(nearest, test.Nearest);
  }
}

TEST(PointGeometry, EllipseDistancesAlongTheRayFromTheCentre) {
  // The centre of a 4-by-3 ellipse lies 3 away, which is the shorter radius.
  EXPECT_EQ(PointToEllipseDistance({0, 0}, 4, 3), 3);
  EXPECT_EQ(PointToEllipseDistance({-10, 1}, 0, 0), 10) << "a point ellipse is max(|x|, |y|) away";
  EXPECT_EQ(PointToEllipseDistance({2, -7}, 0, 0), 7);
  EXPECT_DOUBLE_EQ(PointToEllipseDistance({8, 0}, 4, 3), 4);
  EXPECT_DOUBLE_EQ(PointToEllipseDistance({0, 1}, 5, 0), 1) << "flat ellipse, P beside its line";
  EXPECT_NEAR(PointToEllipseDistance({60000, 0}, 50000, 50000), 10000, 1e-6) << "A * B above 2^31";

  // The rectangle's ellipse has centre (10,5) and radii 10 and 5. Its top midpoint is on the curve
  // (0), the centre is 5 inside, and (30,5) lies 10 beyond the right end at x = 20.
  const TRect r = Rect(0, 0, 20, 10);
  EXPECT_DOUBLE_EQ(PointToEllipseInRectDistance({10, 0}, r), 0);
  EXPECT_DOUBLE_EQ(PointToEllipseInRectDistance({10, -5}, r), 5);
  EXPECT_DOUBLE_EQ(PointToEllipseInRectDistance({10, 5}, r), 5);
  EXPECT_DOUBLE_EQ(PointToEllipseInRectDistance({30, 5}, r), 10);
}

TEST(SignedLog10, IsOddAndContinuous) {
  // The values agree with sign(x)·log10(1 + |x|): 9 gives log10(10) = 1, -99 gives -log10(100) =
  // -2, and 0 gives 0 with no jump.
  EXPECT_EQ(SignedLog10(9), 1);
  EXPECT_EQ(SignedLog10(-99), -2);
  EXPECT_EQ(SignedLog10(0), 0);
  EXPECT_EQ(SignedLog10(-3.5), -SignedLog10(3.5));
}

TEST(DisplayPalette, HoldsFourteenColoursRedFirst) {
  const std::vector<TColor>& palette = GetDisplayPalette();
  ASSERT_EQ(palette.size(), 14u);
  EXPECT_EQ(palette[0], clRed);
  EXPECT_EQ(palette[4], clAqua);
  EXPECT_EQ(palette[11], clAqua);
  EXPECT_EQ(palette[13], clNavy);
  // Every call returns the same vector object, not a fresh one.
  EXPECT_EQ(&palette, &GetDisplayPalette());
}

TEST(ValueTemplate, ExpandsValueAndPercentOnly) {
  TNXOptionalLabel label(CreateChangeNotifyLock(), {});
  struct TCase {
    const char* Template;
    const char* Expected;
  };
  const TCase cases[] = {
      {"T=%v%%", "T=12%"}, {"abc%", "abc"}, {"%x", ""}, {"%V and %V", "12 and 12"}, {"", "<12>"}};
  for (const TCase& test : cases) {
    label.SetText(test.Template);
    EXPECT_EQ(ExpandValueTemplate("12", &label, "<%V>"), test.Expected) << test.Template;
  }
  // With no label the default template is used as it stands.
  EXPECT_EQ(ExpandValueTemplate("3", nullptr, "%V"), "3");
}

TEST(StretchDrawBitmap, CopiesTheWholePictureNearestNeighbour) {
  auto bitmap = TVLBasicBitmap::CreateSizeColorAlpha(2, 1, clRed, 255);
  // The colour fill puts clRed's red byte into the pixel's blue byte; the right pixel is red.
  reinterpret_cast<std::uint32_t*>(bitmap->RawData())[1] = 0xFFFF0000u;
  QImage page = WhiteImage(10, 4);
  TCanvas canvas;
  canvas.SetHandle(&page);
  // The 2-by-1 bitmap fills eight columns and two rows from (1,1), so each source pixel covers
  // four columns.
  StretchDrawBitmap(canvas, 1, 1, 8, 2, *bitmap);
  canvas.EndPainting();
  EXPECT_EQ(Painted(page), Box(1, 1, 8, 2));
  // Column 4 is the last one taken from the left pixel, and column 5 the first from the right one.
  EXPECT_EQ(page.pixel(4, 1), qRgb(0, 0, 255));
  EXPECT_EQ(page.pixel(5, 2), qRgb(255, 0, 0));
}
