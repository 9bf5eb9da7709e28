// The plotted channel of a data display: the curve's screen samples and where the curve
// crosses a vertical line (X = v) or a horizontal line (Y = v).
//
//   what you want                                     which call
//   crossings of a vertical / horizontal line         WalkVerticalCrossings /
//                                                     WalkHorizontalCrossings
//
// A walk reads the screen values and their pixels of one channel (TNXChannelScreenSamples);
// it never reads past the shortest of the four buffers.
//
// Threading: the walkers are stateless (any thread); the caller keeps the buffers alive and
// unchanged while a walk runs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

enum class TNXScopeChannelMode { cmLine, cmStep, cmBar, cmPoint };

// One place where the curve crosses the line a walk looks for. Pixels are unrotated: PixelX runs
// along the X axis, PixelY along the Y axis; with Rotated the screen shows them exchanged.
struct TNXChannelCrossing {
  double PixelX = 0;
  double PixelY = 0;
  // Data index of the segment's first sample plus the fraction towards the next one.
  double Position = 0;
  double X = 0;
  double Y = 0;
  bool Rotated = false;
};

// What a crossing walk reads of a channel. The pixel buffers hold screen coordinates (x, y);
// on a rotated display the X axis runs along y, and the walk swaps them.
struct TNXChannelScreenSamples {
  std::span<const double> XValues;  // empty: the channel has no screen data
  std::span<const double> YValues;
  std::span<const std::int32_t> PixelsX;
  std::span<const std::int32_t> PixelsY;
  // Data indexes at which the curve is interrupted, ascending: the segment that ends there is
  // not drawn.
  std::span<const std::int32_t> Gaps;
  int ScreenStartIndex = 0;  // data index of the first screen sample
  int ScreenUsedWidth = 0;   // pixels the screen samples cover
  bool IsRamp = false;       // X rises steadily: a vertical walk may start near v
  TNXScopeChannelMode Mode = TNXScopeChannelMode::cmLine;
  bool Rotated = false;
  bool XLogarithmic = false;
  bool YLogarithmic = false;
  // The axis value at a pixel along each axis, read for a logarithmic axis.
  std::function<double(int pixel)> XValueAtPixel;
  std::function<double(int pixel)> YValueAtPixel;
  // The X axis's value of a data position (the position itself when unset).
  std::function<double(double position)> XValueOfPosition;
};

// Where the curve crosses X = v, in sample order. A sample equal to v is one crossing at
// fraction 0, the last sample included; a segment ending at a gap has none. Fewer than two
// samples: none.
std::vector<TNXChannelCrossing> WalkVerticalCrossings(const TNXChannelScreenSamples& samples,
                                                      double v);
// Where the curve crosses Y = v, the same walk with X and Y exchanged; it always walks every
// sample.
std::vector<TNXChannelCrossing> WalkHorizontalCrossings(const TNXChannelScreenSamples& samples,
                                                        double v);
// The sample range [first, last] a vertical walk covers: narrowed around v for a linear ramp
// whose screen samples outnumber its pixels, otherwise every sample.
void VerticalWalkRange(const TNXChannelScreenSamples& samples, double v, int& first, int& last);
