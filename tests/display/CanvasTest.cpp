// The canvas's pixel rules, pen modes, clipping, text and the canvas interface over it.
#include <QFontMetrics>

#include <array>
#include <climits>

#include "DisplayTestSupport.h"
#include "RBControl.h"

using namespace display_test;

namespace {

// Fixture with a 40 by 40 white image as the canvas's device and a TRBCanvasImpl view over the
// same canvas.
struct TCanvasFixture : ::testing::Test {
  QImage Image = WhiteImage(40, 40);
  TCanvas Canvas;
  // Surface is declared after Canvas, so it is built over a canvas that has already been
  // constructed.
  TRBCanvasImpl Surface{Canvas};
  TCanvasFixture() { Canvas.SetHandle(&Image); }
  // Ends painting first so that everything the painter drew is in Image before Painted reads it.
  TPixelSet Result() {
    Canvas.EndPainting();
    return Painted(Image);
  }
};

// Builds a pixel set from the listed coordinates.
TPixelSet Line(std::initializer_list<std::pair<int, int>> pixels) {
  return TPixelSet(pixels);
}

}  // namespace

// Shapes cover left to right - 1 and top to bottom - 1. For example, Rectangle(0, 0, 10, 10)
// touches columns and rows 0 to 9, never 10.
TEST_F(TCanvasFixture, ShapesExcludeTheirRightAndBottomEdges) {
  struct TCase {
    const char* Name;
    std::function<void(TCanvas&)> Draw;
    TPixelSet Expected;
  };
  // The expected outline is the 10 by 10 box minus its 8 by 8 interior, which is the pen's
  // one-pixel frame.
  const TPixelSet frame = [] {
    TPixelSet pixels = Box(0, 0, 9, 9);
    for (const auto& inner : Box(1, 1, 8, 8)) pixels.erase(inner);
    return pixels;
  }();
  const std::vector<TCase> cases = {
      {"rectangle, solid pen and clear brush",
       [](TCanvas& c) {
         c.Brush().SetStyle(TBrushStyle::bsClear);
         c.Rectangle(0, 0, 10, 10);
       },
       frame},
      {"rectangle, filled",
       [](TCanvas& c) {
         c.Brush().SetColor(clRed);
         c.Rectangle(0, 0, 10, 10);
       },
       Box(0, 0, 9, 9)},
      {"rectangle, clear pen fills one pixel less",
       [](TCanvas& c) {
         // With no pen, the brush alone fills 0 to 8, a 9 by 9 square, one pixel short of the 10
         // by 10 box a pen would frame.
         c.Pen().SetStyle(TPenStyle::psClear);
         c.Brush().SetColor(clRed);
         c.Rectangle(0, 0, 10, 10);
       },
       Box(0, 0, 8, 8)},
      {"fill rectangle",
       [](TCanvas& c) {
         c.Brush().SetColor(clBlue);
         // FillRect(2, 3, 5, 7) covers x 2 to 4 and y 3 to 6, leaving out the right and bottom
         // edges.
         c.FillRect(Rect(2, 3, 5, 7));
       },
       Box(2, 3, 4, 6)},
      {"horizontal line leaves out its end",
       [](TCanvas& c) {
         c.MoveTo(0, 0);
         c.LineTo(5, 0);
       },
       Line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}})},
      {"backwards vertical line",
       [](TCanvas& c) {
         c.MoveTo(3, 4);
         c.LineTo(3, 1);
       },
       Line({{3, 4}, {3, 3}, {3, 2}})},
      {"diagonal",
       [](TCanvas& c) {
         c.MoveTo(0, 0);
         c.LineTo(4, 4);
       },
       Line({{0, 0}, {1, 1}, {2, 2}, {3, 3}})},
      {"shallow slope, one pixel per column",
       [](TCanvas& c) {
         c.MoveTo(0, 0);
         // Worked: going 6 across and 2 down paints one pixel in each of columns 0 to 5. y steps
         // up at columns 2 and 5.
         c.LineTo(6, 2);
       },
       Line({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}})},
      {"clear pen draws no line",
       [](TCanvas& c) {
         c.Pen().SetStyle(TPenStyle::psClear);
         c.MoveTo(0, 0);
         c.LineTo(5, 0);
       },
       {}},
      {"pen mode nop draws nothing",
       [](TCanvas& c) {
         c.Pen().SetMode(TPenMode::pmNop);
         c.Brush().SetColor(clRed);
         c.Rectangle(0, 0, 10, 10);
       },
       {}},
      {"pixel", [](TCanvas& c) { c.SetPixel(7, 8, clRed); }, Line({{7, 8}})},
  };
  // The image, pen and brush are reset before each case, so no state from one case can change the
  // next.
  for (const TCase& test : cases) {
    Image.fill(Qt::white);
    Canvas.Pen().Assign(TPen());
    Canvas.Brush().Assign(TBrush());
    test.Draw(Canvas);
    EXPECT_EQ(Result(), test.Expected) << test.Name;
  }
}

// The test takes the set's first and last entries as the leftmost and rightmost columns.
// Ellipse(2, 2, 12, 8) must stay within x 2 to 11 and y 2 to 7, the same half-open box as
// Rectangle.
TEST_F(TCanvasFixture, EllipseStaysInsideItsBox) {
  Canvas.Brush().SetColor(clRed);
  Canvas.Ellipse(2, 2, 12, 8);
  TPixelSet pixels = Result();
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels.begin()->first, 2);
  EXPECT_EQ(pixels.rbegin()->first, 11);
  for (const auto& [x, y] : pixels) EXPECT_TRUE(y >= 2 && y <= 7) << x << "," << y;
}

// Each segment paints one pixel per step along its longer axis, starting pixel included and end
// pixel left out. For example, (0, 0) to (30, 7) paints 30 pixels. The pen then rests at the end
// point.
TEST_F(TCanvasFixture, DiagonalsPaintOnePixelPerStepOfTheLongerAxis) {
  const std::array<std::array<int, 4>, 5> segments = {
      {{0, 0, 30, 7}, {30, 2, 1, 20}, {5, 35, 9, 0}, {0, 39, 39, 0}, {20, 20, 20, 20}}};
  for (const auto& s : segments) {
    Image.fill(Qt::white);
    Canvas.MoveTo(s[0], s[1]);
    Canvas.LineTo(s[2], s[3]);
    const TPixelSet pixels = Result();
    EXPECT_EQ(int(pixels.size()), std::max(std::abs(s[2] - s[0]), std::abs(s[3] - s[1])));
    // A zero-length segment paints nothing, so its start pixel is only required when the segment
    // has some length.
    EXPECT_TRUE(pixels.count({s[0], s[1]}) || (s[0] == s[2] && s[1] == s[3]));
    EXPECT_FALSE(pixels.count({s[2], s[3]}));
    EXPECT_EQ(Canvas.GetPenPos(), Point(s[2], s[3]));
  }
}

// The dotted pen gives three pixels on and three off. The pattern starts over on every LineTo call
// instead of carrying on from the previous one.
TEST_F(TCanvasFixture, DashedPensFollowTheirPatternAndRestartOnEachCall) {
  Canvas.Pen().SetStyle(TPenStyle::psDot);
  Canvas.MoveTo(0, 0);
  Canvas.LineTo(12, 0);
  Canvas.MoveTo(0, 1);
  Canvas.LineTo(2, 1);
  Canvas.LineTo(5, 1);
  // On row 0, x 0 to 2 and 6 to 8 are on. On row 1 the second call starts the pattern again at x
  // 2, so x 2 to 4 are all drawn.
  EXPECT_EQ(Result(), Line({{0, 0},
                            {1, 0},
                            {2, 0},
                            {6, 0},
                            {7, 0},
                            {8, 0},
                            {0, 1},
                            {1, 1},
                            {2, 1},
                            {3, 1},
                            {4, 1}}));
  Image.fill(Qt::white);
  Canvas.Pen().SetStyle(TPenStyle::psDashDot);
  Canvas.MoveTo(0, 0);
  Canvas.LineTo(30, 0);
  // Dash-dot over 30 pixels runs 9 on (0 to 8), 6 off, 3 on (15 to 17), 6 off, then 6 on up to x
  // 29, because the end pixel at 30 is left out.
  TPixelSet expected = Box(0, 0, 8, 0);
  expected.merge(Box(15, 0, 17, 0));
  expected.merge(Box(24, 0, 29, 0));
  EXPECT_EQ(Result(), expected);
}

// A shape drawn twice with the xor pen restores the original pixels. Focus rectangles invert their
// dots the same way.
TEST_F(TCanvasFixture, XorAndFocusRectanglesUndoThemselves) {
  // A coloured diagonal gives the xor pixels other than white to restore, so a plain overwrite
  // could not pass.
  for (int i = 0; i < 40; ++i) Image.setPixel(i, i, qRgb(10 * (i % 20), 7, 200));
  const QImage before = Image.copy();
  Canvas.Pen().SetMode(TPenMode::pmXor);
  Canvas.Pen().SetColor(clRed);
  Canvas.Brush().SetColor(clBlue);
  for (int pass = 0; pass < 2; ++pass) {
    Canvas.MoveTo(0, 3);
    Canvas.LineTo(33, 20);
    Canvas.Rectangle(5, 5, 25, 30);
    Canvas.DrawFocusRect(Rect(2, 2, 30, 12));
  }
  Canvas.EndPainting();
  EXPECT_EQ(Image, before);

  Image.fill(Qt::white);
  Canvas.DrawFocusRect(Rect(0, 0, 4, 3));
  Canvas.EndPainting();
  // Focus dots fall only where x + y is even. (0, 0) is a dot on the corner, and (1, 1) lies
  // inside the one-pixel frame.
  for (const auto& [x, y] : Painted(Image)) EXPECT_EQ((x + y) % 2, 0);
  EXPECT_EQ(Painted(Image).count({0, 0}), 1u);
  EXPECT_EQ(Painted(Image).count({1, 1}), 0u) << "inside the frame";
  // ORing in full alpha and comparing with opaque black checks that all three colour channels are
  // zero.
  EXPECT_EQ(Image.pixel(0, 0) | 0xFF000000u, 0xFF000000u) << "white inverted is black";
}

// Lines on a 32-bit image are written straight into its pixels (level and upright ones as runs),
// on a 24-bit one through the painter: both give the same pixels, end pixel left out, clip kept.
TEST(Canvas, LinesAreTheSameOnEveryImageFormat) {
  // Each run clips out a column band starting at x 12 and a row band starting at y 20. The
  // segments cover rightward, leftward, up, down, far off-device, diagonal, zero-length and
  // clipped-row lines, so both drawing paths are compared on each case.
  auto draw = [](QImage::Format format) {
    QImage image(40, 30, format);
    image.fill(Qt::white);
    TCanvas canvas;
    canvas.SetHandle(&image);
    // Starts with no clip region, so the two exclusions cut from the whole device.
    canvas.SelectClipRgn(nullptr);
    canvas.ExcludeClipRect(12, 0, 15, 30);
    canvas.ExcludeClipRect(0, 20, 40, 22);
    const std::pair<TPoint, TPoint> segments[] = {
        {{2, 3}, {37, 3}},   {{37, 5}, {2, 5}},    {{4, 1}, {4, 28}},  {{6, 28}, {6, 1}},
        {{-50, 7}, {90, 7}}, {{20, -9}, {20, 99}}, {{1, 1}, {30, 25}}, {{3, 9}, {3, 9}},
        {{0, 21}, {39, 21}}, {{39, 29}, {0, 29}}};
    TColor color = clRed;
    for (const auto& [from, to] : segments) {
      canvas.Pen().SetColor(color);
      // Colours alternate so that neighbouring lines differ, and a pixel taken from the wrong
      // segment would show.
      color = color == clRed ? clBlue : clRed;
      canvas.MoveTo(from.X, from.Y);
      canvas.LineTo(to.X, to.Y);
    }
    canvas.EndPainting();
    return image.convertToFormat(QImage::Format_RGB32);
  };
  // Both images are converted to RGB32 first, so the comparison sees only pixel values.
  const QImage direct = draw(QImage::Format_RGB32);
  EXPECT_TRUE(direct == draw(QImage::Format_BGR888));
  // (36, 3) is the last pixel drawn by the rightward line from x 2 to 37, and (3, 5) is the last
  // drawn by the leftward line from 37 to 2.
  EXPECT_EQ(direct.pixel(36, 3), qRgb(255, 0, 0));
  EXPECT_EQ(direct.pixel(37, 3), qRgb(255, 255, 255)) << "the end pixel";
  EXPECT_EQ(direct.pixel(13, 3), qRgb(255, 255, 255)) << "clipped";
  EXPECT_EQ(direct.pixel(3, 5), qRgb(0, 0, 255));
  EXPECT_EQ(direct.pixel(2, 5), qRgb(255, 255, 255)) << "the end pixel, drawn leftwards";
}

// The 32-bit image takes the dots into its pixels, a 24-bit one through the painter: both give
// the same picture, clip included.
TEST(Canvas, FocusRectangleIsTheSameOnEveryImageFormat) {
  // A gradient background makes each inverted dot differ from its neighbours, so a shifted dot or
  // a clipped one would show.
  auto draw = [](QImage::Format format) {
    QImage image(30, 20, format);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) image.setPixel(x, y, qRgb(8 * x, 12 * y, (x * y) % 256));
    TCanvas canvas;
    canvas.SetHandle(&image);
    canvas.ExcludeClipRect(10, 0, 14, 20);
    canvas.DrawFocusRect(Rect(1, 2, 29, 19));
    canvas.DrawFocusRect(Rect(5, 5, 6, 12));  // one pixel wide
    canvas.EndPainting();
    return image.convertToFormat(QImage::Format_RGB32);
  };
  const QImage direct = draw(QImage::Format_RGB32);
  EXPECT_EQ(direct, draw(QImage::Format_BGR888));
  // Worked: (2, 2) has background 16, 24, 4 (8x, 12y, xy), so inverted it reads 239, 231, 251.
  EXPECT_EQ(direct.pixel(2, 2), qRgb(255 - 16, 255 - 24, 255 - 4));
  // (3, 2) keeps its background 24, 24, 6, because dots alternate along the row.
  EXPECT_EQ(direct.pixel(3, 2), qRgb(24, 24, 6)) << "between two dots";
  // (12, 2) lies in the band excluded from x 10, so it keeps 96, 24, 24 even though it falls on
  // the frame's row.
  EXPECT_EQ(direct.pixel(12, 2), qRgb(96, 24, 24)) << "clipped";
}

// Each mode draws a two-pixel run on its own row. The first pixel must show the mode's result, and
// the end pixel must keep the destination colour.
TEST_F(TCanvasFixture, PenModesComputeOnThePixels) {
  Image.fill(QColor(0x0F, 0xF0, 0x33));  // destination $0033F00F as a colour value
  struct TCase {
    TPenMode Mode;
    QRgb Expected;
  };
  // Pen colour $00FF00FF (red $FF, blue $FF) against destination red $0F, green $F0, blue $33.
  const TCase cases[] = {
      {TPenMode::pmCopy, qRgb(0xFF, 0x00, 0xFF)}, {TPenMode::pmXor, qRgb(0xF0, 0xF0, 0xCC)},
      {TPenMode::pmMask, qRgb(0x0F, 0x00, 0x33)}, {TPenMode::pmMerge, qRgb(0xFF, 0xF0, 0xFF)},
      {TPenMode::pmNot, qRgb(0xF0, 0x0F, 0xCC)},  {TPenMode::pmBlack, qRgb(0, 0, 0)},
      {TPenMode::pmWhite, qRgb(0xFF, 0xFF, 0xFF)}};
  // Worked per channel: xor gives FF^0F = F0, 00^F0 = F0, FF^33 = CC. Mask (and) gives 0F, 00, 33.
  // Merge (or) gives FF, F0, FF. Not ignores the pen and inverts the destination to F0, 0F, CC.
  Canvas.Pen().SetColor(0x00FF00FF);
  int y = 0;
  for (const TCase& test : cases) {
    Canvas.Pen().SetMode(test.Mode);
    Canvas.MoveTo(0, y);
    Canvas.LineTo(2, y);
    Canvas.EndPainting();
    EXPECT_EQ(Image.pixel(0, y), test.Expected) << int(test.Mode);
    // (2, y) is the end pixel left out by LineTo, so it keeps the destination colour.
    EXPECT_EQ(Image.pixel(2, y), qRgb(0x0F, 0xF0, 0x33));
    ++y;
  }
}

// An excluding clip limits fills, lines and SetPixel alike. A region chosen through the surface
// replaces it, and a reset removes the clip entirely.
TEST_F(TCanvasFixture, ClippingLimitsEveryOperationButSurvivesNoReset) {
  Canvas.ExcludeClipRect(0, 0, 20, 40);  // nothing clipped before: the device minus this
  Canvas.Brush().SetColor(clRed);
  Canvas.FillRect(Rect(10, 0, 30, 2));
  Canvas.MoveTo(10, 5);
  Canvas.LineTo(30, 5);
  // (5, 10) lies in the excluded part left of x 20, so nothing is set there.
  Canvas.SetPixel(5, 10, clRed);
  EXPECT_EQ(Result(), [] {
    TPixelSet pixels = Box(20, 0, 29, 1);
    pixels.merge(Box(20, 5, 29, 5));
    return pixels;
  }());

  Image.fill(Qt::white);
  const QRegion region(QRect(0, 0, 3, 3));
  // The selected 3 by 3 region replaces the earlier exclusion, so only x and y 0 to 2 remain
  // drawable.
  Surface.SelectClipRgn(region);
  Canvas.FillRect(Rect(0, 0, 40, 40));
  Canvas.MoveTo(0, 10);
  Canvas.LineTo(40, 10);  // lines follow the new clip as well
  EXPECT_EQ(Result(), Box(0, 0, 2, 2));
  Surface.ResetClipRect();
  Canvas.MoveTo(0, 10);
  Canvas.LineTo(40, 10);
  // After the reset, the earlier 3 by 3 fill stays and the whole 40-pixel row at y 10 is added: 9
  // + 40 pixels.
  EXPECT_EQ(Result().size(), 9u + 40u);
  Canvas.FillRect(Rect(0, 0, 40, 40));
  // 1600 is 40 times 40, the whole device.
  EXPECT_EQ(Result().size(), 1600u);

  // A device that grew is drawn on in full.
  Image = WhiteImage(60, 60);
  // Image is replaced by a 60 by 60 image while Canvas keeps the handle set in the fixture's
  // constructor. The line reaching x 59 shows the clip follows the larger device.
  Canvas.MoveTo(0, 50);
  Canvas.LineTo(60, 50);
  EXPECT_EQ(Result(), Box(0, 50, 59, 50));
}

// Coordinates near the int limits must not derail the stepping. The line from (-2e9, -2e9) to
// (2e9, 2e9) still crosses the device on its diagonal, so (0, 0) and (39, 39) are painted.
TEST_F(TCanvasFixture, LinesFarOutsideTheDeviceEndAtOnce) {
  Canvas.MoveTo(INT_MIN, -5);
  Canvas.LineTo(INT_MAX, 5);
  Canvas.MoveTo(-2000000000, -2000000000);
  Canvas.LineTo(2000000000, 2000000000);
  const TPixelSet pixels = Result();
  EXPECT_TRUE(pixels.count({0, 0}));
  EXPECT_TRUE(pixels.count({39, 39}));
}

// A canvas with no handle set throws EInvalidOperation for both lines and fills.
TEST_F(TCanvasFixture, DrawingWithoutADeviceIsRefused) {
  TCanvas canvas;
  EXPECT_THROW(canvas.LineTo(1, 1), EInvalidOperation);
  EXPECT_THROW(canvas.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
}

// The text extent is the advance width by the font height. An opaque brush paints that whole box,
// the pen position moves to the box's top right, and a clear brush leaves only ink inside the box.
TEST_F(TCanvasFixture, TextSitsAtItsTopLeftOnABrushBoxUnlessClear) {
  RequireLiberationFonts();
  Canvas.Font().SetName("Arial");
  Canvas.Font().SetColor(clBlack);
  const QFontMetrics metrics(Canvas.Font().ToQFont());
  const TSize extent = Surface.TextExtent("Xg");
  EXPECT_EQ(extent, (TSize{metrics.horizontalAdvance("Xg"), metrics.height()}));
  EXPECT_EQ(Surface.TextWidth("Xg"), extent.cx);

  Canvas.Brush().SetColor(clRed);
  Surface.TextOut(3, 4, "Xg");
  Canvas.EndPainting();
  EXPECT_EQ(Image.pixel(3, 4), qRgb(255, 0, 0)) << "opaque box in the brush colour";
  EXPECT_EQ(Image.pixel(3, 4 + extent.cy - 1), qRgb(255, 0, 0));
  EXPECT_EQ(Image.pixel(3 + extent.cx, 4), qRgb(255, 255, 255));
  // TextOut leaves the pen at the right edge of the text on the same y it started from.
  EXPECT_EQ(Canvas.GetPenPos(), Point(3 + extent.cx, 4));

  Image.fill(Qt::white);
  Canvas.Brush().SetStyle(TBrushStyle::bsClear);
  Surface.TextOut(3, 4, "Xg");
  const TPixelSet ink = Result();
  ASSERT_FALSE(ink.empty());
  for (const auto& [x, y] : ink) {
    EXPECT_TRUE(x >= 3 && x < 3 + extent.cx && y >= 4 && y < 4 + extent.cy) << x << "," << y;
    EXPECT_NE(Image.pixel(x, y), qRgb(255, 0, 0));
  }
}

// At 90 degrees the text runs upwards from its origin. Ink lies in x 10 to 10 + height and never
// below y 35.
TEST_F(TCanvasFixture, TurnedTextRisesFromItsOrigin) {
  RequireLiberationFonts();
  Canvas.Font().SetName("Arial");
  Canvas.Brush().SetStyle(TBrushStyle::bsClear);
  Surface.SetFontAngle(90);
  Surface.TextOut(10, 35, "Hello");
  const TPixelSet ink = Result();
  const TSize extent = Surface.TextExtent("Hello");
  ASSERT_FALSE(ink.empty());
  int top = 40;
  for (const auto& [x, y] : ink) {
    EXPECT_TRUE(x >= 10 && x < 10 + extent.cy && y <= 35) << x << "," << y;
    top = std::min(top, y);
  }
  // Ink rising more than half the text width above the origin shows the run follows the width
  // upwards.
  EXPECT_LT(top, 35 - extent.cx / 2) << "the text runs upwards along its width";

  Image.fill(Qt::white);
  Surface.SetFontAngle(0);
  Surface.TextOut(10, 5, "Hello");
  for (const auto& [x, y] : Result()) EXPECT_TRUE(y >= 5 && y < 5 + extent.cy);
  // The font angle does not change TextExtent: the unturned extent equals the one measured while
  // turned.
  EXPECT_EQ(Surface.TextExtent("Hello"), extent);
}

// Unturned one-line texts keep their layout from one TextOut to the next; what they draw is the
// painter's own drawText, pixel for pixel, on every draw and in every colour.
TEST(Canvas, KeptTextLayoutsDrawAsThePainterDoes) {
  RequireLiberationFonts();
  // Negative heights give pixel heights, as the Fonts test shows. Each height is tried plain and
  // bold.
  for (const int height : {-11, -13, 16}) {
    for (const bool bold : {false, true}) {
      QImage drawn = WhiteImage(120, 60), expected = WhiteImage(120, 60);
      TCanvas canvas;
      canvas.SetHandle(&drawn);
      canvas.Font().SetName("Arial");
      canvas.Font().SetHeight(height);
      if (bold) canvas.Font().SetStyle(TFontStyles{TFontStyle::fsBold});
      canvas.Brush().SetStyle(TBrushStyle::bsClear);
      const QFont font = canvas.Font().ToQFont();
      QPainter painter(&expected);
      painter.setFont(font);
      const int ascent = QFontMetrics(font).ascent();
      int y = 0;
      // "-22.05" appears twice, so the second TextOut draws with the layout kept from the first.
      // The colour alternates between black and red.
      for (const char* text : {"-22.05", "kHz", "Entrée", "-22.05", "1.3E-003"}) {
        const TColor color = y % 2 ? clRed : clBlack;
        canvas.Font().SetColor(color);
        // TextOut's y is the top of the text, so the painter's baseline point adds the ascent to
        // it.
        canvas.TextOut(3 + y, y * 11, text);
        painter.setPen(ColorToQColor(color));
        painter.drawText(QPoint(3 + y, y * 11 + ascent), QString::fromUtf8(text));
        ++y;
      }
      canvas.EndPainting();
      painter.end();
      EXPECT_TRUE(drawn == expected) << height << (bold ? " bold" : "");
    }
  }
}

// Pen styles read back through the surface as a style plus a stroke dash. Dash styles read as
// solid with the matching dash, InsideFrame reads as plain solid, and only psClear reads as
// lpsClear.
TEST(CanvasInterface, ReadsStylesBackThroughTheTranslationTables) {
  TCanvas canvas;
  TRBCanvasImpl surface(canvas);
  struct TCase {
    TPenStyle Written;
    TRBPenStyle Style;
    TRBStrokeDash Dash;
  };
  const TCase cases[] = {
      {TPenStyle::psSolid, TRBPenStyle::lpsSolid, TRBStrokeDash::sdDashSolid},
      {TPenStyle::psDashDot, TRBPenStyle::lpsSolid, TRBStrokeDash::sdDashDashDot},
      {TPenStyle::psInsideFrame, TRBPenStyle::lpsSolid, TRBStrokeDash::sdDashSolid},
      {TPenStyle::psUserStyle, TRBPenStyle::lpsSolid, TRBStrokeDash::sdDashCustom},
      {TPenStyle::psClear, TRBPenStyle::lpsClear, TRBStrokeDash::sdDashSolid},
  };
  for (const TCase& test : cases) {
    canvas.Pen().SetStyle(test.Written);
    EXPECT_EQ(surface.GetPen().GetStyle(), test.Style) << int(test.Written);
    EXPECT_EQ(surface.GetStrokeDash(), test.Dash) << int(test.Written);
  }
  // Writing a dash through the surface sets the canvas pen style, here sdDashDot to psDot.
  surface.SetStrokeDash(TRBStrokeDash::sdDashDot);
  EXPECT_EQ(canvas.Pen().GetStyle(), TPenStyle::psDot);
  surface.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  EXPECT_EQ(canvas.Pen().GetStyle(), TPenStyle::psSolid) << "solid replaces a dash";

  surface.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  surface.GetBrush().SetColor(clRed);
  EXPECT_EQ(surface.GetBrush().GetStyle(), TRBBrushStyle::lbsSolid) << "a colour makes it solid";

  surface.GetFont().SetColor(clBlue);
  EXPECT_EQ(surface.GetFontColor(), clBlue);
  surface.GetFont().SetSize(12);
  // Size 12 at 96 dpi gives 12 * 96 / 72 = 16 pixels, stored as a negative height.
  EXPECT_EQ(canvas.Font().GetHeight(), -16);
  surface.SetStrokeThickness(3);
  EXPECT_EQ(surface.GetPen().GetWidth(), 3);

  // A second canvas object over the same canvas sees the same state.
  TRBCanvasImpl other(canvas);
  // The surface holds no state of its own: a second view reads the width and colour written
  // through the first.
  EXPECT_EQ(other.GetPen().GetWidth(), 3);
  EXPECT_EQ(other.GetFont().GetColor(), clBlue);
}

// TRBCanvasSave snapshots pen and brush. Reset restores them any number of times, and releasing
// the saver restores them once more. Font, pen position, font angle and clip are left as they
// were.
TEST(CanvasSave, RestoresPenAndBrushOnlyEveryTimeAndOnRelease) {
  QImage image = WhiteImage(4, 4);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  canvas.Pen().SetColor(clRed);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  {
    // The saver is held through a shared_ptr to its interface, so the restore on release runs when
    // the block closes and the last reference ends.
    std::shared_ptr<IRBCanvasSave> saved = std::make_shared<TRBCanvasSave>(surface);
    for (int round = 0; round < 2; ++round) {
      canvas.Pen().SetColor(clBlue);
      canvas.Pen().SetWidth(4);
      canvas.Brush().SetColor(clLime);
      saved->Reset();
      EXPECT_EQ(canvas.Pen().GetColor(), clRed);
      // The width was 1 when saved, so Reset undoes the 4.
      EXPECT_EQ(canvas.Pen().GetWidth(), 1);
      EXPECT_EQ(canvas.Brush().GetStyle(), TBrushStyle::bsClear);
    }
    canvas.Pen().SetColor(clBlue);
    canvas.Font().SetColor(clLime);
    canvas.MoveTo(2, 3);
    canvas.SetFontAngle(45);
    canvas.ExcludeClipRect(0, 0, 1, 1);
  }
  EXPECT_EQ(canvas.Pen().GetColor(), clRed);
  EXPECT_EQ(canvas.Font().GetColor(), clLime);
  EXPECT_EQ(canvas.GetPenPos(), Point(2, 3));
  EXPECT_EQ(canvas.GetFontAngle(), 45);
  // The clip excluded inside the block outlives the release, since a save covers only pen and
  // brush.
  EXPECT_TRUE(canvas.ClipRegion().has_value());
}

// GetGraphics returns a new object on each call. Drawing through it leaves the painter in the
// canvas's own state: the xor pen mode does not turn into a composition mode, and no antialias
// hint stays behind.
TEST(CanvasGraphics, EachCallLeavesTheCanvasStateAlone) {
  QImage image = WhiteImage(20, 20);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  canvas.Pen().SetMode(TPenMode::pmXor);
  auto first = surface.GetGraphics();
  auto second = surface.GetGraphics();
  EXPECT_NE(first.get(), second.get());
  first->FillRectangle(QColor(0, 0, 255, 128), QRectF(0, 0, 10, 10));
  second->DrawLine(QColor(255, 0, 0), 2.0, QPointF(0, 15), QPointF(19, 15));
  QPainter& painter = canvas.Painter();
  EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
  EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
  canvas.EndPainting();
  const QColor blended = image.pixelColor(5, 5);
  EXPECT_EQ(blended.blue(), 255);
  // Worked: blue at alpha 128 over white keeps red at 255 * (255 - 128) / 255 = 127, while blue
  // stays 255.
  EXPECT_NEAR(blended.red(), 127, 2) << "half-transparent blue over white";
  EXPECT_GT(Painted(image).count({10, 15}), 0u);
}

TEST(Fonts, SizeAndHeightFollowEachOtherAtNinetySixDpi) {
  // Height is minus size * 96 / 72, rounded. So 8 gives -10.67, which is -11; 10 gives -13.33,
  // which is -13; 12 gives -16; and 9 gives -12.
  const std::array<std::array<int, 2>, 4> cases = {{{8, -11}, {10, -13}, {12, -16}, {9, -12}}};
  for (const auto& [size, height] : cases) {
    TFont font;
    font.SetSize(size);
    EXPECT_EQ(font.GetHeight(), height) << size;
    EXPECT_EQ(font.ToQFont().pixelSize(), -height);
  }
  // -3 / 2 = -1.5 rounds away from zero to -2. A zero divisor returns -1 instead of faulting.
  EXPECT_EQ(MulDiv(-3, 1, 2), -2) << "halves away from zero";
  EXPECT_EQ(MulDiv(5, 1, 0), -1);
  TFont font;
  // Only the QFont gets the substituted family. GetName still returns the name that was set.
  font.SetName("Times New Roman");
  EXPECT_EQ(font.ToQFont().family(), "Liberation Serif");
  EXPECT_EQ(font.GetName(), "Times New Roman");
}

TEST(SystemColours, ComeFromTheQtPalette) {
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::Button, QColor(0x10, 0x20, 0x30));
  // The palette replaces the system colour table. SysColorToRGB returns 0x00BBGGRR, so (1, 2, 3)
  // reads 0x030201. ColorToPixel returns ARGB with full alpha.
  LoadSysColorsFromPalette(palette);
  EXPECT_EQ(SysColorToRGB(clWindow), 0x030201);
  EXPECT_EQ(SysColorToRGB(clBtnFace), 0x302010);
  EXPECT_EQ(ColorToPixel(clBtnFace), 0xFF102030u);
  // Restores the default system colours so that later tests do not see this palette.
  ResetSysColors();
}
