// Complex (double) arithmetic, magnitudes, phases, thresholds and part conversions.
#include <cmath>
#include <complex>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;
using ipp_internal::Combine;
using ipp_internal::Transform;
using ipp_internal::TransformInPlace;

namespace {

// Componentwise sum; these helpers are the element operations that Combine and Transform apply
// below.
Ipp64fc Add(Ipp64fc a, Ipp64fc b) {
  return {a.re + b.re, a.im + b.im};
}
Ipp64fc Sub(Ipp64fc a, Ipp64fc b) {
  return {a.re - b.re, a.im - b.im};
}
// The expanded product (a.re + i·a.im)(b.re + i·b.im); for example (1+2i)(3+4i) gives 3−8 = −5 and
// 4+6 = 10, so −5+10i.
Ipp64fc Mul(Ipp64fc a, Ipp64fc b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// The textbook quotient, without the rescaling of std::complex: a zero divisor gives the IEEE
// results of this formula (inf or NaN parts).
Ipp64fc Div(Ipp64fc a, Ipp64fc b) {
  // |b|² is the shared denominator; for a = −5+10i and b = 3+4i it is 25, giving (−15+40)/25 = 1
  // and (30+20)/25 = 2, so 1+2i.
  const Ipp64f denominator = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / denominator, (a.im * b.re - a.re * b.im) / denominator};
}
// −0.0 compares equal to 0.0, so a signed zero also counts as zero.
bool IsZero(Ipp64fc z) {
  return z.re == 0.0 && z.im == 0.0;
}

// std::sqrt gives the principal root, whose real part is never negative; for example −4+0i gives
// 0+2i.
Ipp64fc PrincipalSqrt(Ipp64fc z) {
  const std::complex<Ipp64f> root = std::sqrt(std::complex<Ipp64f>(z.re, z.im));
  return {root.real(), root.imag()};
}

}  // namespace

IppStatus ippsAdd_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, Add);
}
IppStatus ippsSub_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, Sub);
}
IppStatus ippsMul_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, Mul);
}
IppStatus ippsDiv_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len) {
  // Every quotient is written first, so a zero divisor still leaves its IEEE inf or NaN result in
  // pSrcDst and only turns the status into the ippStsDivByZero warning.
  IppStatus status = Combine(pSrc, pSrcDst, len, Div);
  if (status != ippStsNoErr) return status;
  // Runs only after Combine accepted the pointers and length, so pSrc is known non-null and len
  // positive here.
  for (int i = 0; i < len; ++i)
    if (IsZero(pSrc[i])) return ippStsDivByZero;
  return ippStsNoErr;
}
IppStatus ippsAddC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp64fc z) { return Add(z, val); });
}
IppStatus ippsSubC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp64fc z) { return Sub(z, val); });
}
IppStatus ippsMulC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len) {
  // Passing one buffer as both source and destination works because Transform reads each element
  // before writing it.
  return ippsMulC_64fc(pSrcDst, val, pSrcDst, len);
}
IppStatus ippsMulC_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len) {
  return Transform(pSrc, pDst, len, [val](Ipp64fc z) { return Mul(z, val); });
}
IppStatus ippsDivC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len) {
  // Unlike ippsDiv_64fc_I, a zero constant is rejected as an error before any element is written;
  // argument errors are reported ahead of it.
  if (IppStatus status = CheckVector(len, pSrcDst); status != ippStsNoErr) return status;
  if (IsZero(val)) return ippStsDivByZeroErr;
  return TransformInPlace(pSrcDst, len, [val](Ipp64fc z) { return Div(z, val); });
}
IppStatus ippsSqr_64fc_I(Ipp64fc* pSrcDst, int len) {
  return ippsSqr_64fc(pSrcDst, pSrcDst, len);
}
IppStatus ippsSqr_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len) {
  return Transform(pSrc, pDst, len, [](Ipp64fc z) { return Mul(z, z); });
}
IppStatus ippsSqrt_64fc_I(Ipp64fc* pSrcDst, int len) {
  return ippsSqrt_64fc(pSrcDst, pSrcDst, len);
}
IppStatus ippsSqrt_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len) {
  return Transform(pSrc, pDst, len, PrincipalSqrt);
}

IppStatus ippsMagnitude_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len) {
  // For 3+4i this gives 5.
  return Transform(pSrc, pDst, len, [](Ipp64fc z) { return std::sqrt(z.re * z.re + z.im * z.im); });
}
// The squared magnitude without the root: 3+4i gives 25.
IppStatus ippsPowerSpectr_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len) {
  return Transform(pSrc, pDst, len, [](Ipp64fc z) { return z.re * z.re + z.im * z.im; });
}
IppStatus ippsPhase_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len) {
  // The angle lies in [−π, π]; −1+0i gives π.
  return Transform(pSrc, pDst, len, [](Ipp64fc z) { return std::atan2(z.im, z.re); });
}
IppStatus ippsReal_64fc(const Ipp64fc* pSrc, Ipp64f* pDstRe, int len) {
  return Transform(pSrc, pDstRe, len, [](Ipp64fc z) { return z.re; });
}
IppStatus ippsImag_64fc(const Ipp64fc* pSrc, Ipp64f* pDstIm, int len) {
  return Transform(pSrc, pDstIm, len, [](Ipp64fc z) { return z.im; });
}
IppStatus ippsRealToCplx_64f(const Ipp64f* pSrcRe, const Ipp64f* pSrcIm, Ipp64fc* pDst, int len) {
  // Either part may be null and is then filled with 0.0; only both null is an error, and this
  // check comes before the length check.
  if (pSrcRe == nullptr && pSrcIm == nullptr) return ippStsNullPtrErr;
  if (IppStatus status = CheckVector(len, pDst); status != ippStsNoErr) return status;
  for (int i = 0; i < len; ++i)
    pDst[i] = {pSrcRe != nullptr ? pSrcRe[i] : 0.0, pSrcIm != nullptr ? pSrcIm[i] : 0.0};
  return ippStsNoErr;
}

IppStatus ippsNormalize_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64fc vSub,
                             Ipp64f vDiv) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  if (vDiv == 0.0) return ippStsDivByZeroErr;
  // For z = 5+3i, vSub = 1+1i and vDiv = 2, the result is 2+1i.
  return Transform(pSrc, pDst, len, [vSub, vDiv](Ipp64fc z) {
    return Ipp64fc{(z.re - vSub.re) / vDiv, (z.im - vSub.im) / vDiv};
  });
}

IppStatus ippsThreshold_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f level, IppCmpOp relOp) {
  return ippsThreshold_64fc(pSrcDst, pSrcDst, len, level, relOp);
}
// An element whose magnitude passes the comparison is rescaled to magnitude `level`, keeping
// its phase; a zero element has no phase and becomes (level, 0).
IppStatus ippsThreshold_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64f level,
                             IppCmpOp relOp) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  // Other comparison operators return before anything is written.
  if (relOp != ippCmpLess && relOp != ippCmpGreater) return ippStsNotSupportedModeErr;
  for (int i = 0; i < len; ++i) {
    const Ipp64fc z = pSrc[i];
    const Ipp64f magnitude = std::sqrt(z.re * z.re + z.im * z.im);
    // Both comparisons are strict, so a magnitude equal to level is kept, and a NaN magnitude
    // fails either test and is copied unchanged.
    const bool replace = relOp == ippCmpLess ? magnitude < level : magnitude > level;
    if (!replace) {
      pDst[i] = z;
    } else if (magnitude == 0.0) {
      pDst[i] = {level, 0.0};
    } else {
      // For z = 3+4i, level 10 and ippCmpLess, the magnitude 5 passes, the factor is 2 and the
      // result is 6+8i.
      const Ipp64f factor = level / magnitude;
      pDst[i] = {z.re * factor, z.im * factor};
    }
  }
  return ippStsNoErr;
}
