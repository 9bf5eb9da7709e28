// Window functions that weight a frame before its FFT. For a window type and a frame of
// N = 2^Order samples the calculator fills, in one call:
//   - the time-domain factors by which the frame is multiplied, element by element;
//   - the window's frequency image: N complex bins, the DFT of the factors divided by N;
//   - the window's gain: the L2 norm of that image, which by Parseval is the root mean square of
//     the factors.
// Factors for a complex frame are the real window values (w + 0i), so a complex frame is weighted
// exactly as a real one and the rectangular window leaves it unchanged.
//
// Windows, n = 0 .. N-1 (the Bartlett, Blackman, Hamming and Hann windows are the vector kernels'
// symmetric forms over N - 1):
//   xwtNone      1 (the image and gain still come from the FFT)
//   xwtRect      1, with the image (1 at bin 0) and gain 1 set directly
//   xwtBlackman  (1 - Alpha)/2 - cos(2 pi n/(N-1))/2 + (Alpha/2) cos(4 pi n/(N-1)); 0.16 is classic
//   xwtKaiser    I0(a sqrt(c^2 - (n - c)^2)) / I0(a c), c = (N-1)/2, a = Alpha in single
//                precision; finite for every Alpha and N (large arguments use a scaled I0)
//   xwtCosSum    1 + sum_{k=1}^{K-1} (-1)^k (a_k/a0) cos(2 pi k n/N), the minimum-sidelobe
//                coefficient set a_0 .. a_(K-1) of K = ANumTerms terms, built from its image; with
//                K outside 4 .. 11 the factors, the image and the gain are all 0
//   xwtFlatTop   1 - 1.93 cos(2 pi n/(N-1)) + 1.29 cos(4 pi n/(N-1)) - 0.388 cos(6 pi n/(N-1))
//                + 0.032 cos(8 pi n/(N-1))
// A type outside the enumeration counts as xwtNone.
//
// Threads: class methods only, with no shared state: any number of threads may call them at once
// on different arrays.
#pragma once

#include <cstdint>

#include "NXComplexBuffer.h"
#include "NXFilterTypes.h"
#include "ipps.h"

class NXWindowCalculator {
 public:
  NXWindowCalculator() = delete;

  // The orders a window can have: at least the 4 samples the cosine windows need, at most the
  // largest FFT of the vector kernels.
  static constexpr std::int32_t kMinOrder = 2;
  static constexpr std::int32_t kMaxOrder = kIppsMaxFftOrder;

  // TimeDomainWindowFactors points at N doubles, or at N TFJRealComplex values when IsComplex;
  // FreqDomainWindow points at N TFJRealComplex values. Raises ERangeError "Window order out of
  // range = %d" for an Order outside kMinOrder .. kMaxOrder, before anything is written.
  static void CalculateWindowForMult(bool IsComplex, TNXExtendedWindowType AWinType,
                                     std::uint32_t ANumTerms, double Alpha,
                                     void* TimeDomainWindowFactors, std::int32_t Order,
                                     double& WindowGain, TFJRealComplex* FreqDomainWindow);

  // The same for the basic window types, each computed as its namesake of the extended type.
  // A value outside the enumeration writes nothing.
  static void CalculateOldWindow(bool IsComplex, TNXWindowType AWinType, double Alpha,
                                 void* TimeDomainWindowFactors, std::int32_t Order,
                                 double& WindowGain, TFJRealComplex* FreqDomainWindow);
};
