// Uniform random numbers from a 32-bit permuted congruential generator (PCG RXS-M-XS 32/32).
#include <cmath>

#include "IppInternal.h"
#include "ipps.h"

namespace {

constexpr Ipp32u kMultiplier = 747796405u;
constexpr Ipp32u kIncrement = 2891336453u;

// The permuted output of one state.
Ipp32u Output(Ipp32u state) {
  const Ipp32u word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// Advances the 32-bit state and returns the permuted output of the state it leaves.
Ipp32u NextOutput(Ipp32u& state) {
  const Ipp32u current = state;
  state = current * kMultiplier + kIncrement;
  return Output(current);
}

// The state is a chain of dependent multiply-adds, one per value. Eight lanes hold eight
// consecutive states and each moves eight steps at once (state × A⁸ + C⁸, the same congruence
// composed eight times), so the lanes run side by side and give the very same sequence.
constexpr int kLanes = 8;
struct TLeap {
  Ipp32u Multiplier = 1, Increment = 0;
};
constexpr TLeap LeapOf(int steps) {
  TLeap leap;
  for (int i = 0; i < steps; ++i) {
    leap.Multiplier *= kMultiplier;
    leap.Increment = leap.Increment * kMultiplier + kIncrement;
  }
  return leap;
}
constexpr TLeap kLaneLeap = LeapOf(kLanes);

}  // namespace

IppStatus ippsRandUniform_Direct_64f(Ipp64f* pDst, int len, Ipp64f low, Ipp64f high,
                                     unsigned int* pSeed) {
  if (IppStatus status = ipp_internal::CheckVector(len, pDst, pSeed); status != ippStsNoErr)
    return status;
  const Ipp64f width = (high - low) * 0x1p-32;
  Ipp32u state = *pSeed;
  int i = 0;
  if (len >= kLanes) {
    Ipp32u lanes[kLanes];
    for (Ipp32u& lane : lanes) {
      lane = state;
      state = state * kMultiplier + kIncrement;
    }
    for (; i + kLanes <= len; i += kLanes)
      for (int j = 0; j < kLanes; ++j) {
        pDst[i + j] = low + width * Output(lanes[j]);
        lanes[j] = lanes[j] * kLaneLeap.Multiplier + kLaneLeap.Increment;
      }
    state = lanes[0];  // the state of value i, the first not written yet
  }
  for (; i < len; ++i) pDst[i] = low + width * NextOutput(state);
  *pSeed = state;
  return ippStsNoErr;
}
