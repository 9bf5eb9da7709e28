// Fill, copy and move kernels.
#include <algorithm>
#include <cstring>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;

namespace {

template <typename T>
IppStatus Fill(T value, T* pDst, int len) {
  if (IppStatus status = CheckVector(len, pDst); status != ippStsNoErr) return status;
  std::fill_n(pDst, len, value);
  return ippStsNoErr;
}

// Copy and Move share one overlap-safe implementation: callers shift data inside one buffer
// with either name, and memmove is as fast as memcpy for disjoint ranges.
template <typename T>
IppStatus MoveElements(const T* pSrc, T* pDst, int len) {
  if (IppStatus status = CheckVector(len, pSrc, pDst); status != ippStsNoErr) return status;
  std::memmove(pDst, pSrc, sizeof(T) * static_cast<std::size_t>(len));
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsZero_8u(Ipp8u* pDst, int len) {
  return Fill<Ipp8u>(0, pDst, len);
}
IppStatus ippsZero_16s(Ipp16s* pDst, int len) {
  return Fill<Ipp16s>(0, pDst, len);
}
IppStatus ippsZero_32s(Ipp32s* pDst, int len) {
  return Fill<Ipp32s>(0, pDst, len);
}
IppStatus ippsZero_64f(Ipp64f* pDst, int len) {
  return Fill<Ipp64f>(0.0, pDst, len);
}
IppStatus ippsZero_64fc(Ipp64fc* pDst, int len) {
  return Fill(Ipp64fc{0.0, 0.0}, pDst, len);
}
IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len) {
  return Fill(val, pDst, len);
}
IppStatus ippsSet_16s(Ipp16s val, Ipp16s* pDst, int len) {
  return Fill(val, pDst, len);
}
IppStatus ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len) {
  return Fill(val, pDst, len);
}
IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len) {
  return Fill(val, pDst, len);
}
IppStatus ippsSet_64fc(Ipp64fc val, Ipp64fc* pDst, int len) {
  return Fill(val, pDst, len);
}

IppStatus ippsCopy_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) {
  return MoveElements(pSrc, pDst, len);
}
IppStatus ippsCopy_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  return MoveElements(pSrc, pDst, len);
}
IppStatus ippsCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len) {
  return MoveElements(pSrc, pDst, len);
}
IppStatus ippsMove_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) {
  return MoveElements(pSrc, pDst, len);
}
IppStatus ippsMove_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  return MoveElements(pSrc, pDst, len);
}
IppStatus ippsMove_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len) {
  return MoveElements(pSrc, pDst, len);
}
