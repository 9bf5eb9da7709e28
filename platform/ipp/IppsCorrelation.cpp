// Auto- and cross-correlation and linear convolution, computed directly from their sums.
#include <algorithm>
#include <complex>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;

namespace {

using Complex = std::complex<Ipp64f>;

Ipp64f Conjugate(Ipp64f x) {
  return x;
}
Complex Conjugate(const Complex& z) {
  return std::conj(z);
}

// pDst[k] = sum_{i=0}^{src1Len-1} conj(pSrc1[i]) * pSrc2[i + lowLag + k], pSrc2 zero outside
// 0 .. src2Len-1: only the i for which the pSrc2 index is inside the vector are summed.
template <typename T>
void CrossCorrelate(const T* pSrc1, int src1Len, const T* pSrc2, int src2Len, T* pDst, int dstLen,
                    Ipp64s lowLag) {
  for (int k = 0; k < dstLen; ++k) {
    const Ipp64s lag = lowLag + k;
    const Ipp64s first = std::max<Ipp64s>(0, -lag);
    const Ipp64s last = std::min<Ipp64s>(src1Len, src2Len - lag);  // exclusive
    T sum{};
    for (Ipp64s i = first; i < last; ++i) sum += Conjugate(pSrc1[i]) * pSrc2[i + lag];
    pDst[k] = sum;
  }
}

enum class Normalisation { None, Biased, Unbiased };

template <typename T>
IppStatus AutoCorrelate(const T* pSrc, int srcLen, T* pDst, int dstLen,
                        Normalisation normalisation) {
  if (IppStatus status = CheckVector(srcLen, pSrc, pDst); status != ippStsNoErr) return status;
  if (dstLen <= 0) return ippStsSizeErr;
  CrossCorrelate(pSrc, srcLen, pSrc, srcLen, pDst, dstLen, 0);
  for (int n = 0; n < dstLen; ++n) {
    if (normalisation == Normalisation::Biased) pDst[n] /= static_cast<Ipp64f>(srcLen);
    if (normalisation == Normalisation::Unbiased)
      pDst[n] = n < srcLen ? pDst[n] / static_cast<Ipp64f>(srcLen - n) : T{};
  }
  return ippStsNoErr;
}

template <typename T>
IppStatus CrossCorrelation(const T* pSrc1, int src1Len, const T* pSrc2, int src2Len, T* pDst,
                           int dstLen, int lowLag) {
  if (IppStatus status = CheckVector(src1Len, pSrc1, pSrc2, pDst); status != ippStsNoErr)
    return status;
  if (src2Len <= 0 || dstLen <= 0) return ippStsSizeErr;
  CrossCorrelate(pSrc1, src1Len, pSrc2, src2Len, pDst, dstLen, lowLag);
  return ippStsNoErr;
}

const Complex* AsComplex(const Ipp64fc* values) {
  return reinterpret_cast<const Complex*>(values);
}
Complex* AsComplex(Ipp64fc* values) {
  return reinterpret_cast<Complex*>(values);
}

}  // namespace

IppStatus ippsAutoCorr_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen) {
  return AutoCorrelate(pSrc, srcLen, pDst, dstLen, Normalisation::None);
}
IppStatus ippsAutoCorr_NormA_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen) {
  return AutoCorrelate(pSrc, srcLen, pDst, dstLen, Normalisation::Biased);
}
IppStatus ippsAutoCorr_NormB_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen) {
  return AutoCorrelate(pSrc, srcLen, pDst, dstLen, Normalisation::Unbiased);
}
IppStatus ippsAutoCorr_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen) {
  return AutoCorrelate(AsComplex(pSrc), srcLen, AsComplex(pDst), dstLen, Normalisation::None);
}
IppStatus ippsAutoCorr_NormA_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen) {
  return AutoCorrelate(AsComplex(pSrc), srcLen, AsComplex(pDst), dstLen, Normalisation::Biased);
}
IppStatus ippsAutoCorr_NormB_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen) {
  return AutoCorrelate(AsComplex(pSrc), srcLen, AsComplex(pDst), dstLen, Normalisation::Unbiased);
}

IppStatus ippsCrossCorr_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                            Ipp64f* pDst, int dstLen, int lowLag) {
  return CrossCorrelation(pSrc1, src1Len, pSrc2, src2Len, pDst, dstLen, lowLag);
}
IppStatus ippsCrossCorr_64fc(const Ipp64fc* pSrc1, int src1Len, const Ipp64fc* pSrc2, int src2Len,
                             Ipp64fc* pDst, int dstLen, int lowLag) {
  return CrossCorrelation(AsComplex(pSrc1), src1Len, AsComplex(pSrc2), src2Len, AsComplex(pDst),
                          dstLen, lowLag);
}

IppStatus ippsConv_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                       Ipp64f* pDst) {
  if (IppStatus status = CheckVector(src1Len, pSrc1, pSrc2, pDst); status != ippStsNoErr)
    return status;
  if (src2Len <= 0) return ippStsSizeErr;
  const Ipp64s wideLength = Ipp64s{src1Len} + src2Len - 1;
  if (wideLength > INT32_MAX) return ippStsSizeErr;
  const int outputLength = static_cast<int>(wideLength);
  for (int n = 0; n < outputLength; ++n) {
    const int first = std::max(0, n - (src2Len - 1));
    const int last = std::min(n, src1Len - 1);
    Ipp64f sum = 0.0;
    for (int k = first; k <= last; ++k) sum += pSrc1[k] * pSrc2[n - k];
    pDst[n] = sum;
  }
  return ippStsNoErr;
}
