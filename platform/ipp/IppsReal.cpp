// Real (double) arithmetic, elementary functions, normalisation, thresholds and the Jaehne signal.
#include <cmath>
#include <numbers>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;
using ipp_internal::Combine;
using ipp_internal::Transform;
using ipp_internal::TransformInPlace;

IppStatus ippsAdd_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, [](Ipp64f a, Ipp64f b) { return a + b; });
}
IppStatus ippsSub_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, [](Ipp64f a, Ipp64f b) { return a - b; });
}
IppStatus ippsMul_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len) {
  return Combine(pSrc, pSrcDst, len, [](Ipp64f a, Ipp64f b) { return a * b; });
}
IppStatus ippsDiv_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len) {
  IppStatus status = Combine(pSrc, pSrcDst, len, [](Ipp64f a, Ipp64f b) { return a / b; });
  if (status != ippStsNoErr) return status;
  for (int i = 0; i < len; ++i)
    if (pSrc[i] == 0.0) return ippStsDivByZero;
  return ippStsNoErr;
}

IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp64f x) { return x + val; });
}
IppStatus ippsSubC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp64f x) { return x - val; });
}
IppStatus ippsMulC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp64f x) { return x * val; });
}
IppStatus ippsDivC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) {
  if (IppStatus status = CheckVector(len, pSrcDst); status != ippStsNoErr) return status;
  if (val == 0.0) return ippStsDivByZeroErr;
  return TransformInPlace(pSrcDst, len, [val](Ipp64f x) { return x / val; });
}
IppStatus ippsSubCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) {
  return TransformInPlace(pSrcDst, len, [val](Ipp32f x) { return val - x; });
}

IppStatus ippsAbs_64f_I(Ipp64f* pSrcDst, int len) {
  return ippsAbs_64f(pSrcDst, pSrcDst, len);
}
IppStatus ippsAbs_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  return Transform(pSrc, pDst, len, [](Ipp64f x) { return std::fabs(x); });
}
IppStatus ippsSqr_64f_I(Ipp64f* pSrcDst, int len) {
  return ippsSqr_64f(pSrcDst, pSrcDst, len);
}
IppStatus ippsSqr_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  return Transform(pSrc, pDst, len, [](Ipp64f x) { return x * x; });
}
IppStatus ippsSqrt_64f_I(Ipp64f* pSrcDst, int len) {
  return ippsSqrt_64f(pSrcDst, pSrcDst, len);
}
IppStatus ippsSqrt_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  IppStatus status = ippStsNoErr;
  for (int i = 0; i < len; ++i) {
    if (pSrc[i] < 0.0) status = ippStsSqrtNegArg;
    pDst[i] = std::sqrt(pSrc[i]);
  }
  return status;
}
IppStatus ippsExp_64f_I(Ipp64f* pSrcDst, int len) {
  return ippsExp_64f(pSrcDst, pSrcDst, len);
}
IppStatus ippsExp_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  return Transform(pSrc, pDst, len, [](Ipp64f x) { return std::exp(x); });
}
IppStatus ippsLn_64f_I(Ipp64f* pSrcDst, int len) {
  return ippsLn_64f(pSrcDst, pSrcDst, len);
}
IppStatus ippsLn_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  IppStatus status = ippStsNoErr;
  for (int i = 0; i < len; ++i) {
    const Ipp64f x = pSrc[i];
    if (x < 0.0)
      status = ippStsLnNegArg;
    else if (x == 0.0 && status == ippStsNoErr)
      status = ippStsLnZeroArg;
    pDst[i] = std::log(x);
  }
  return status;
}

IppStatus ippsNormalize_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f vSub, Ipp64f vDiv) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  if (vDiv == 0.0) return ippStsDivByZeroErr;
  return Transform(pSrc, pDst, len, [vSub, vDiv](Ipp64f x) { return (x - vSub) / vDiv; });
}

IppStatus ippsVectorJaehne_64f(Ipp64f* pDst, int len, Ipp64f magn) {
  if (IppStatus status = CheckVector(len, pDst); status != ippStsNoErr) return status;
  if (magn < 0.0) return ippStsJaehneErr;
  const Ipp64f step = std::numbers::pi / (2.0 * len);
  for (int n = 0; n < len; ++n) {
    const Ipp64f nn = static_cast<Ipp64f>(n);
    pDst[n] = magn * std::sin(step * nn * nn);
  }
  return ippStsNoErr;
}

IppStatus ippsThreshold_64f_I(Ipp64f* pSrcDst, int len, Ipp64f level, IppCmpOp relOp) {
  return ippsThreshold_64f(pSrcDst, pSrcDst, len, level, relOp);
}
IppStatus ippsThreshold_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f level,
                            IppCmpOp relOp) {
  if (relOp == ippCmpLess)
    return Transform(pSrc, pDst, len, [level](Ipp64f x) { return x < level ? level : x; });
  if (relOp == ippCmpGreater)
    return Transform(pSrc, pDst, len, [level](Ipp64f x) { return x > level ? level : x; });
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  return ippStsNotSupportedModeErr;
}
