// Integer kernels: arithmetic with scale factor and saturation, bitwise operations and shifts.
#include <type_traits>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;
using ipp_internal::Combine;
using ipp_internal::ScaledQuotient;
using ipp_internal::ScaleResult;
using ipp_internal::Transform;
using ipp_internal::TransformInPlace;

namespace {

// The exact results of the arithmetic operations, in the type `Exact<T>` (below) of the operands.
constexpr auto kAdd = [](auto a, auto b) { return a + b; };
constexpr auto kSub = [](auto a, auto b) { return a - b; };
constexpr auto kMul = [](auto a, auto b) { return a * b; };

// A type that holds every exact sum, difference and product of two Ts: 32 bits for 8- and
// 16-bit operands (which keeps the unscaled loops vectorisable), 64 bits for 32-bit ones.
template <typename T>
using Exact = std::conditional_t<sizeof(T) <= 2, Ipp32s, Ipp64s>;

// pDst[i] := scale(op(pSrc1[i], pSrc2[i])). The unscaled case has its own loop, which the
// compiler vectorises.
template <typename T, typename Op>
IppStatus ScaledBinary(const T* pSrc1, const T* pSrc2, T* pDst, int len, int scaleFactor, Op op) {
  if (IppStatus status = CheckVector(len, pSrc1, pSrc2, pDst); status != ippStsNoErr) return status;
  if (scaleFactor == 0) {
    for (int i = 0; i < len; ++i)
      pDst[i] = ipp_internal::Saturate<T>(op(Exact<T>{pSrc1[i]}, Exact<T>{pSrc2[i]}));
  } else {
    for (int i = 0; i < len; ++i)
      pDst[i] = ScaleResult<T>(op(Ipp64s{pSrc1[i]}, Ipp64s{pSrc2[i]}), scaleFactor);
  }
  return ippStsNoErr;
}

// pDst[i] := scale(op(pSrc[i], val)).
template <typename T, typename Op>
IppStatus ScaledWithConstant(const T* pSrc, T val, T* pDst, int len, int scaleFactor, Op op) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  if (scaleFactor == 0) {
    const Exact<T> constant = val;
    for (int i = 0; i < len; ++i)
      pDst[i] = ipp_internal::Saturate<T>(op(Exact<T>{pSrc[i]}, constant));
  } else {
    const Ipp64s constant = val;
    for (int i = 0; i < len; ++i)
      pDst[i] = ScaleResult<T>(op(Ipp64s{pSrc[i]}, constant), scaleFactor);
  }
  return ippStsNoErr;
}

// Element-wise quotient pSrcDst / pSrc; reports a zero divisor as a warning.
template <typename T>
IppStatus ScaledDivide(const T* pSrc, T* pSrcDst, int len, int scaleFactor) {
  if (IppStatus status = CheckVector(len, pSrc, pSrcDst); status != ippStsNoErr) return status;
  IppStatus status = ippStsNoErr;
  for (int i = 0; i < len; ++i) {
    if (pSrc[i] == 0) status = ippStsDivByZero;
    pSrcDst[i] = ScaledQuotient<T>(pSrcDst[i], pSrc[i], scaleFactor);
  }
  return status;
}

template <typename T>
IppStatus ScaledDivideByConstant(const T* pSrc, T val, T* pDst, int len, int scaleFactor) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  if (val == 0) return ippStsDivByZeroErr;
  for (int i = 0; i < len; ++i) pDst[i] = ScaledQuotient<T>(pSrc[i], val, scaleFactor);
  return ippStsNoErr;
}

}  // namespace

// ---- 32-bit ----
IppStatus ippsAdd_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledBinary(pSrcDst, pSrc, pSrcDst, len, scaleFactor, kAdd);
}
IppStatus ippsSub_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledBinary(pSrcDst, pSrc, pSrcDst, len, scaleFactor, kSub);
}
IppStatus ippsMul_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledBinary(pSrcDst, pSrc, pSrcDst, len, scaleFactor, kMul);
}
IppStatus ippsDiv_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledDivide(pSrc, pSrcDst, len, scaleFactor);
}
IppStatus ippsAddC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kAdd);
}
IppStatus ippsSubC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kSub);
}
IppStatus ippsMulC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kMul);
}
IppStatus ippsAddC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kAdd);
}
IppStatus ippsSubC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kSub);
}
IppStatus ippsMulC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kMul);
}

// ---- 8-bit unsigned ----
IppStatus ippsAdd_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledBinary(pSrcDst, pSrc, pSrcDst, len, scaleFactor, kAdd);
}
IppStatus ippsSub_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledBinary(pSrcDst, pSrc, pSrcDst, len, scaleFactor, kSub);
}
IppStatus ippsMul_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledBinary(pSrcDst, pSrc, pSrcDst, len, scaleFactor, kMul);
}
IppStatus ippsAddC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kAdd);
}
IppStatus ippsSubC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kSub);
}
IppStatus ippsMulC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kMul);
}
IppStatus ippsDivC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor) {
  return ScaledDivideByConstant(pSrcDst, val, pSrcDst, len, scaleFactor);
}
IppStatus ippsAddC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kAdd);
}
IppStatus ippsSubC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kSub);
}
IppStatus ippsMulC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kMul);
}
IppStatus ippsDivC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor) {
  return ScaledDivideByConstant(pSrc, val, pDst, len, scaleFactor);
}

// ---- 16-bit signed ----
IppStatus ippsAddC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kAdd);
}
IppStatus ippsSubC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kSub);
}
IppStatus ippsMulC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrcDst, val, pSrcDst, len, scaleFactor, kMul);
}
IppStatus ippsDivC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor) {
  return ScaledDivideByConstant(pSrcDst, val, pSrcDst, len, scaleFactor);
}
IppStatus ippsAddC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kAdd);
}
IppStatus ippsSubC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kSub);
}
IppStatus ippsMulC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor) {
  return ScaledWithConstant(pSrc, val, pDst, len, scaleFactor, kMul);
}
IppStatus ippsDivC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor) {
  return ScaledDivideByConstant(pSrc, val, pDst, len, scaleFactor);
}

// ---- Bitwise ----
IppStatus ippsAnd_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, [](Ipp32u a, Ipp32u b) { return a & b; });
}
IppStatus ippsOr_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, [](Ipp32u a, Ipp32u b) { return a | b; });
}
IppStatus ippsXor_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, [](Ipp32u a, Ipp32u b) { return a ^ b; });
}
IppStatus ippsAndC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp32u x) { return x & val; });
}
IppStatus ippsOrC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp32u x) { return x | val; });
}
IppStatus ippsXorC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp32u x) { return x ^ val; });
}

// Shifts of 32 bits or more are defined here (C++ leaves them undefined).
IppStatus ippsLShiftC_32s_I(int val, Ipp32s* pSrcDst, int len) {
  if (IppStatus status = CheckVector(len, pSrcDst); status != ippStsNoErr) return status;
  if (val < 0) return ippStsBadArgErr;
  if (val >= 32) return ippsZero_32s(pSrcDst, len);
  return TransformInPlace(
      pSrcDst, len, [val](Ipp32s x) { return static_cast<Ipp32s>(static_cast<Ipp32u>(x) << val); });
}
IppStatus ippsRShiftC_32s_I(int val, Ipp32s* pSrcDst, int len) {
  if (IppStatus status = CheckVector(len, pSrcDst); status != ippStsNoErr) return status;
  if (val < 0) return ippStsBadArgErr;
  const int shift = val >= 32 ? 31 : val;
  return TransformInPlace(pSrcDst, len, [shift](Ipp32s x) { return x >> shift; });
}
