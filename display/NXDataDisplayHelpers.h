// Plain routines the display parts share: integer point geometry for hit tests, the signed
// logarithm of the logarithmic scales, the display palette, the stretched bitmap copy for
// printing and the expansion of value label templates.
//
// Geometry: coordinates are 32-bit, every difference, product and sum is taken in wider
// integers, so nothing wraps. A length whose sum of squares exceeds 2^31 - 1 counts as far and
// gives 10000 (the hit tests' "far" value).
//
// Stateless apart from the palette, which is built once and only read: any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "GraphicsTypes.h"

class TCanvas;
class TRBCanvas;
class TNXOptionalLabel;
class TVLBasicBitmap;

inline constexpr double kFarDistance = 10000;

double PointDotProduct(TPoint p1, TPoint p2);
double PointLength(TPoint p);
double PointDistance(TPoint p1, TPoint p2);
// The distance from P to the segment AB; T (0..1) and Nearest give the closest point, rounded
// to whole pixels (halves to even).
double PointToSegmentDistance(TPoint p, TPoint a, TPoint b, double& t, TPoint& nearest);
// The distance from P (relative to the centre) to the ellipse with semi-axes A and B along the
// ray from the centre through P; may be negative, callers take the absolute value.
double PointToEllipseDistance(TPoint p, int a, int b);
// The distance to the ellipse inscribed in R, non-negative.
double PointToEllipseInRectDistance(TPoint p, const TRect& r);

// log10(X + 1) for X >= 0, -log10(1 - X) below.
double SignedLog10(double x);
// The inverse of SignedLog10: 10^h - 1 for h >= 0, -(10^-h - 1) below.
double InverseSignedLog10(double h);

// Nearest integer, halves to even, clamped to the int range first (out-of-range conversions
// are undefined); NaN gives 0.
int RoundToInt(double x);

// The 14 colours new cursors and zones choose from, red first.
const std::vector<TColor>& GetDisplayPalette();
// The first colour of `palette` that `used` holds least often (`none` for an empty palette): how
// a new item of a collection picks its colour.
TColor LeastUsedColor(std::span<const TColor> palette, std::span<const TColor> used,
                      TColor none = clRed);
// LeastUsedColor over the display palette.
TColor LeastUsedPaletteColor(std::span<const TColor> used);

// The whole bitmap scaled into (X, Y, AWidth, AHeight) of the canvas, nearest neighbour.
void StretchDrawBitmap(TCanvas& canvas, int x, int y, int width, int height,
                       const TVLBasicBitmap& bitmap);

// The box of a caption button: `q` filled with `face`, a one-pixel `frame` around it drawn
// outside q, and its four corner pixels in `frame`.
void DrawCaptionButtonBox(TRBCanvas& canvas, const TRect& q, TColor face, TColor frame);

// The label's Text (or `defaultTemplate` when it is empty, or there is no label) with "%V"
// replaced by `valueText` and "%%" by "%", case-insensitive; any other "%x" gives nothing and a
// trailing "%" is dropped.
std::string ExpandValueTemplate(const std::string& valueText, const TNXOptionalLabel* label,
                                const std::string& defaultTemplate);
