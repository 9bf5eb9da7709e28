// Rounding of doubles to integers as the FPU rounds by default (to nearest, ties to even), without
// a call into the maths library: for per-sample loops.
#pragma once

#include <cstdint>

// Magnitudes below this round exactly with RoundSmall.
inline constexpr double kRoundSmallLimit = 0x1p51;

// Exact for |value| < kRoundSmallLimit: adding 1.5 * 2^52 leaves the sum no fraction bits, so the
// FPU's own rounding does the work, and taking it away again is exact. Callers check the range.
inline std::int64_t RoundSmall(double value) {
  constexpr double kShift = 0x1.8p52;
  return static_cast<std::int64_t>((value + kShift) - kShift);
}
