// Statistics, norms and dot products.
#include <cmath>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;

namespace {

// Extreme value and the index of its first occurrence; `better(a, b)` says a beats b.
template <typename Better>
IppStatus FindExtreme(const Ipp64f* pSrc, int len, Ipp64f* pValue, int* pIndx, Better better) {
  if (IppStatus status = CheckVector(len, pSrc, pValue); status != ippStsNoErr) return status;
  int best = 0;
  for (int i = 1; i < len; ++i)
    if (better(pSrc[i], pSrc[best])) best = i;
  *pValue = pSrc[best];
  if (pIndx != nullptr) *pIndx = best;
  return ippStsNoErr;
}

// Reduces the element-wise differences of two vectors with `accumulate`.
template <typename Accumulate>
IppStatus ReduceDifference(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pResult,
                           Accumulate accumulate) {
  if (IppStatus status = CheckVector(len, pSrc1, pSrc2, pResult); status != ippStsNoErr)
    return status;
  Ipp64f total = 0.0;
  for (int i = 0; i < len; ++i) total = accumulate(total, pSrc1[i] - pSrc2[i]);
  *pResult = total;
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsMean_64f(const Ipp64f* pSrc, int len, Ipp64f* pMean) {
  if (IppStatus status = CheckVector(len, pSrc, pMean); status != ippStsNoErr) return status;
  Ipp64f sum = 0.0;
  for (int i = 0; i < len; ++i) sum += pSrc[i];
  *pMean = sum / len;
  return ippStsNoErr;
}

IppStatus ippsStdDev_64f(const Ipp64f* pSrc, int len, Ipp64f* pStdDev) {
  if (IppStatus status = CheckVector(len, pSrc, pStdDev); status != ippStsNoErr) return status;
  if (len < 2) return ippStsSizeErr;
  Ipp64f mean = 0.0;
  ippsMean_64f(pSrc, len, &mean);
  Ipp64f sum = 0.0;
  for (int i = 0; i < len; ++i) sum += (pSrc[i] - mean) * (pSrc[i] - mean);
  *pStdDev = std::sqrt(sum / (len - 1));
  return ippStsNoErr;
}

IppStatus ippsMin_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin) {
  return FindExtreme(pSrc, len, pMin, nullptr, [](Ipp64f a, Ipp64f b) { return a < b; });
}
IppStatus ippsMax_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax) {
  return FindExtreme(pSrc, len, pMax, nullptr, [](Ipp64f a, Ipp64f b) { return a > b; });
}
IppStatus ippsMinIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, int* pIndx) {
  if (pIndx == nullptr) return ippStsNullPtrErr;
  return FindExtreme(pSrc, len, pMin, pIndx, [](Ipp64f a, Ipp64f b) { return a < b; });
}
IppStatus ippsMaxIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax, int* pIndx) {
  if (pIndx == nullptr) return ippStsNullPtrErr;
  return FindExtreme(pSrc, len, pMax, pIndx, [](Ipp64f a, Ipp64f b) { return a > b; });
}

IppStatus ippsNormDiff_L1_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm) {
  return ReduceDifference(pSrc1, pSrc2, len, pNorm,
                          [](Ipp64f total, Ipp64f d) { return total + std::fabs(d); });
}
IppStatus ippsNormDiff_L2_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm) {
  IppStatus status = ReduceDifference(pSrc1, pSrc2, len, pNorm,
                                      [](Ipp64f total, Ipp64f d) { return total + d * d; });
  if (status == ippStsNoErr) *pNorm = std::sqrt(*pNorm);
  return status;
}
IppStatus ippsNormDiff_Inf_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm) {
  return ReduceDifference(pSrc1, pSrc2, len, pNorm, [](Ipp64f total, Ipp64f d) {
    return std::fabs(d) > total ? std::fabs(d) : total;
  });
}

IppStatus ippsNorm_L2_64fc64f(const Ipp64fc* pSrc, int len, Ipp64f* pNorm) {
  if (IppStatus status = CheckVector(len, pSrc, pNorm); status != ippStsNoErr) return status;
  Ipp64f sum = 0.0;
  for (int i = 0; i < len; ++i) sum += pSrc[i].re * pSrc[i].re + pSrc[i].im * pSrc[i].im;
  *pNorm = std::sqrt(sum);
  return ippStsNoErr;
}

IppStatus ippsDotProd_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pDp) {
  if (IppStatus status = CheckVector(len, pSrc1, pSrc2, pDp); status != ippStsNoErr) return status;
  Ipp64f sum = 0.0;
  for (int i = 0; i < len; ++i) sum += pSrc1[i] * pSrc2[i];
  *pDp = sum;
  return ippStsNoErr;
}

IppStatus ippsDotProd_64fc(const Ipp64fc* pSrc1, const Ipp64fc* pSrc2, int len, Ipp64fc* pDp) {
  if (IppStatus status = CheckVector(len, pSrc1, pSrc2, pDp); status != ippStsNoErr) return status;
  Ipp64fc sum{0.0, 0.0};
  for (int i = 0; i < len; ++i) {
    sum.re += pSrc1[i].re * pSrc2[i].re - pSrc1[i].im * pSrc2[i].im;
    sum.im += pSrc1[i].re * pSrc2[i].im + pSrc1[i].im * pSrc2[i].re;
  }
  *pDp = sum;
  return ippStsNoErr;
}

// The products are summed exactly in 128 bits, then scaled once.
IppStatus ippsDotProd_32s_Sfs(const Ipp32s* pSrc1, const Ipp32s* pSrc2, int len, Ipp32s* pDp,
                              int scaleFactor) {
  if (IppStatus status = CheckVector(len, pSrc1, pSrc2, pDp); status != ippStsNoErr) return status;
  __int128 sum = 0;
  for (int i = 0; i < len; ++i) sum += static_cast<Ipp64s>(pSrc1[i]) * pSrc2[i];
  if (scaleFactor > 0) {
    sum = scaleFactor > 100
              ? 0
              : ipp_internal::DivideRoundEven(sum, static_cast<__int128>(1) << scaleFactor);
  } else if (scaleFactor < 0 && sum != 0) {
    *pDp = sum > 0 ? INT32_MAX : INT32_MIN;
    if (scaleFactor >= -31)
      *pDp = ipp_internal::Saturate<Ipp32s>(sum * (static_cast<__int128>(1) << -scaleFactor));
    return ippStsNoErr;
  }
  *pDp = ipp_internal::Saturate<Ipp32s>(sum);
  return ippStsNoErr;
}
