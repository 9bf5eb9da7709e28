// Rounding of doubles to integers as the FPU rounds by default (to nearest, ties to even), without
// a call into the maths library: for per-sample loops.
#pragma once

#include <bit>
#include <cstdint>

// Magnitudes below this round exactly with RoundSmall.
inline constexpr double kRoundSmallLimit = 0x1p51;

// Exact for |value| < kRoundSmallLimit: adding 1.5 * 2^52 leaves the sum no fraction bits, so the
// FPU's own rounding does the work, and taking it away again is exact. Callers check the range.
inline std::int64_t RoundSmall(double value) {
  constexpr double kShift = 0x1.8p52;
  return static_cast<std::int64_t>((value + kShift) - kShift);
}

// The same rounded value's low 32 bits (two's complement), read from the bits of the sum: for
// |value| < kRoundSmallLimit, value + 1.5 * 2^52 has exponent 52, so its fraction field is
// 2^51 + Round(value), and 2^51 leaves the low 32 bits alone. No conversion to an integer is
// needed, which SSE2 has no packed form of for 64 bits: two values at a time take the same steps.
inline std::uint64_t RoundSmallLowBits(double value) {
  constexpr double kShift = 0x1.8p52;
  return std::bit_cast<std::uint64_t>(value + kShift) & 0xFFFFFFFFu;
}
