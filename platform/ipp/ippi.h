// Image kernels under their published IPP 7.0 names and signatures. An image is a region of
// roiSize.width x roiSize.height pixels whose rows start `step` bytes apart; steps may be any
// positive byte count (the audio buffers pass one channel of interleaved frames as a column one
// pixel wide, at the frame's byte step), so pixels are read and written without any alignment
// assumption. "C1" images have one channel per pixel, "C4" four, "AC4" four with the alpha value
// in the fourth byte. "I" forms work in place on pSrcDst (pSrcDst := pSrcDst op pSrc). "Sfs" forms
// scale, round (halves to even) and saturate as the signal kernels do (ipps.h).
// A width or height of 0 or less is ippStsSizeErr, a step of 0 or less ippStsStepErr, a null
// pointer ippStsNullPtrErr; nothing is written then.
//
// Threads: re-entrant; any number of threads at once.
#pragma once

#include "ipptypes.h"

IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize);
IppStatus ippiCopy_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                           IppiSize roiSize);
IppStatus ippiCopy_32s_C1R(const Ipp32s* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                           IppiSize roiSize);

IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSet_16s_C1R(Ipp16s value, Ipp16s* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSet_32s_C1R(Ipp32s value, Ipp32s* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSet_8u_C4R(const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize);

// 16-bit image with image; Div computes pSrcDst / pSrc, rounded to nearest (halves to even); a zero
// divisor gives 32767, -32768 or 0 by the dividend's sign and the warning ippStsDivByZero.
IppStatus ippiAdd_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor);
IppStatus ippiSub_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor);
IppStatus ippiMul_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor);
IppStatus ippiDiv_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor);

// Image with constant; DivC by 0 is ippStsDivByZeroErr.
IppStatus ippiAddC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                              int scaleFactor);
IppStatus ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                              int scaleFactor);
IppStatus ippiMulC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                              int scaleFactor);
IppStatus ippiDivC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                              int scaleFactor);
IppStatus ippiAddC_8u_C1RSfs(const Ipp8u* pSrc, int srcStep, Ipp8u value, Ipp8u* pDst, int dstStep,
                             IppiSize roiSize, int scaleFactor);
IppStatus ippiSubC_8u_C1RSfs(const Ipp8u* pSrc, int srcStep, Ipp8u value, Ipp8u* pDst, int dstStep,
                             IppiSize roiSize, int scaleFactor);
IppStatus ippiMulC_8u_C1RSfs(const Ipp8u* pSrc, int srcStep, Ipp8u value, Ipp8u* pDst, int dstStep,
                             IppiSize roiSize, int scaleFactor);
IppStatus ippiDivC_8u_C1RSfs(const Ipp8u* pSrc, int srcStep, Ipp8u value, Ipp8u* pDst, int dstStep,
                             IppiSize roiSize, int scaleFactor);
IppStatus ippiAddC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                               int scaleFactor);
IppStatus ippiSubC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                               int scaleFactor);
IppStatus ippiMulC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                               int scaleFactor);
IppStatus ippiDivC_16s_C1IRSfs(Ipp16s value, Ipp16s* pSrcDst, int srcDstStep, IppiSize roiSize,
                               int scaleFactor);
IppStatus ippiAddC_16s_C1RSfs(const Ipp16s* pSrc, int srcStep, Ipp16s value, Ipp16s* pDst,
                              int dstStep, IppiSize roiSize, int scaleFactor);
IppStatus ippiSubC_16s_C1RSfs(const Ipp16s* pSrc, int srcStep, Ipp16s value, Ipp16s* pDst,
                              int dstStep, IppiSize roiSize, int scaleFactor);
IppStatus ippiMulC_16s_C1RSfs(const Ipp16s* pSrc, int srcStep, Ipp16s value, Ipp16s* pDst,
                              int dstStep, IppiSize roiSize, int scaleFactor);
IppStatus ippiDivC_16s_C1RSfs(const Ipp16s* pSrc, int srcStep, Ipp16s value, Ipp16s* pDst,
                              int dstStep, IppiSize roiSize, int scaleFactor);

// Linear range mappings between integer types, each range onto the whole other range:
//   8u -> 16s: x * 257 - 32768            8u -> 32s: x * 16843009 - 2^31
//   16s -> 8u: (x + 32768) * 255 / 65535  32s -> 8u: (x + 2^31) * 255 / (2^32 - 1)
// the last two rounded to nearest (halves to even) whatever the hint.
IppStatus ippiScale_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                              IppiSize roiSize);
IppStatus ippiScale_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                              IppiSize roiSize);
IppStatus ippiScale_16s8u_C1R(const Ipp16s* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize, IppHintAlgorithm hint);
IppStatus ippiScale_32s8u_C1R(const Ipp32s* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize, IppHintAlgorithm hint);

// Alpha composition of two AC4 images, alpha a = A/255 per pixel, only ippAlphaOver supported:
//   colour = (a1 * C1 + (1 - a1) * a2 * C2),  alpha = (a1 + (1 - a1) * a2), both * 255, rounded.
// pDst may be pSrc2.
IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step,
                                Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                IppiAlphaType alphaType);

// Scales the source region srcRoi of an image of srcSize by (xFactor, yFactor) so that the source
// point (xCenter, yCenter) lands on the centre of the destination region. Pixel i covers the
// coordinates [i, i + 1); destination pixel (x, y) takes the source pixel that contains
//   ((x + 0.5 - dstRoiSize.width / 2) / xFactor + xCenter - 0.5,
//    (y + 0.5 - dstRoiSize.height / 2) / yFactor + yCenter - 0.5)
// (nearest neighbour), so a centre of start + span / 2 + 0.5 shows source pixels start ..
// start + span - 1 across the whole destination. Destination pixels whose source lies outside
// srcRoi are left unchanged. Only IPPI_INTER_NN is supported.
IppStatus ippiResizeCenter_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                  Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, double xFactor,
                                  double yFactor, double xCenter, double yCenter,
                                  int interpolation);
