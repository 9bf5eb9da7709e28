// Helpers shared by the kernel sources: argument checks, saturation and the rounding of scaled
// integer results. Not part of the kernels' interface.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#include "ipptypes.h"

namespace ipp_internal {

// The common argument check of a vector kernel: null pointers first, then the length.
template <typename... Pointers>
inline IppStatus CheckVector(int len, const Pointers*... pointers) {
  if (((pointers == nullptr) || ...)) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

// Clamps an integer to the range of T.
template <typename T, typename Wide>
inline T Saturate(Wide value) {
  if (value < static_cast<Wide>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (value > static_cast<Wide>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Rounds numerator / denominator to the nearest integer, halves to even (denominator > 0).
inline __int128 DivideRoundEven(__int128 numerator, __int128 denominator) {
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  if (remainder < 0) {  // floor-based quotient and a non-negative remainder
    quotient -= 1;
    remainder += denominator;
  }
  const __int128 twice = remainder * 2;
  if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) quotient += 1;
  return quotient;
}

// value * 2^-scaleFactor, rounded to nearest (halves to even), saturated to T. `value` is the
// exact result of the operation, at most 64 bits wide.
template <typename T>
inline T ScaleResult(Ipp64s value, int scaleFactor) {
  if (scaleFactor == 0) return Saturate<T>(value);
  if (scaleFactor > 0) {
    if (scaleFactor > 64) return 0;  // |value| < 2^63 rounds to 0
    return Saturate<T>(DivideRoundEven(value, static_cast<__int128>(1) << scaleFactor));
  }
  if (value == 0) return 0;
  if (scaleFactor < -40)
    return value > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return Saturate<T>(static_cast<__int128>(value) * (static_cast<__int128>(1) << -scaleFactor));
}

// Integer quotient dividend / divisor * 2^-scaleFactor, rounded to nearest (halves to even) and
// saturated; a zero divisor gives the type's extreme of the dividend's sign, or 0 for 0.
template <typename T>
inline T ScaledQuotient(Ipp64s dividend, Ipp64s divisor, int scaleFactor) {
  if (divisor == 0) {
    if (dividend == 0) return 0;
    return dividend > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  }
  if (dividend == 0) return 0;
  __int128 numerator = dividend;
  __int128 denominator = divisor;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  if (scaleFactor > 60) return 0;
  if (scaleFactor < -60)
    return numerator > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  if (scaleFactor > 0) denominator <<= scaleFactor;
  if (scaleFactor < 0) numerator *= static_cast<__int128>(1) << -scaleFactor;
  return Saturate<T>(DivideRoundEven(numerator, denominator));
}

// Reads or writes a T at any byte address (image rows and audio columns need not be aligned).
template <typename T>
inline T LoadAt(const Ipp8u* address) {
  T value;
  std::memcpy(&value, address, sizeof(T));
  return value;
}
template <typename T>
inline void StoreAt(Ipp8u* address, T value) {
  std::memcpy(address, &value, sizeof(T));
}

// Element loops of the kernels: pDst[i] := op(pSrc[i]); pSrcDst[i] := op(pSrcDst[i]);
// pSrcDst[i] := op(pSrcDst[i], pSrc[i]). Plain loops that the compiler vectorises.
template <typename Source, typename Destination, typename Op>
inline IppStatus Transform(const Source* pSrc, Destination* pDst, int len, Op op) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  for (int i = 0; i < len; ++i) pDst[i] = op(pSrc[i]);
  return ippStsNoErr;
}
template <typename T, typename Op>
inline IppStatus TransformInPlace(T* pSrcDst, int len, Op op) {
  return Transform<T, T>(pSrcDst, pSrcDst, len, op);
}
template <typename T, typename Op>
inline IppStatus Combine(const T* pSrc, T* pSrcDst, int len, Op op) {
  if (IppStatus status = CheckVector(len, pSrc, pSrcDst); status != ippStsNoErr) return status;
  for (int i = 0; i < len; ++i) pSrcDst[i] = op(pSrcDst[i], pSrc[i]);
  return ippStsNoErr;
}

}  // namespace ipp_internal
