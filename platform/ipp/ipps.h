// Signal kernels under their published IPP 7.0 names and signatures. Lengths are element counts;
// a length of 0 or less is a size error unless a function says otherwise, and a null pointer is a
// null-pointer error; in both cases nothing is written. Most functions read pSrc and write pDst;
// the forms whose suffix contains "I" work in place on pSrcDst, with pSrc as the right-hand
// operand (pSrcDst := pSrcDst op pSrc). "Sfs" forms scale the exact integer result by
// 2^-scaleFactor, round it to the nearest integer (halves to even) and saturate it to the
// destination type.
//
// Threads: every function is re-entrant and may run on any number of threads at once. One FFT
// setup may serve several threads at once (not while it is freed). A setup makes each of its
// plans the first time a transform needs it, under an internal planner lock that also
// serialises the creation and release of setups; a transform through a plan already made takes
// no lock.
#pragma once

#include "ipptypes.h"

// ---- Fill, copy and move ----------------------------------------------------------------------
// Copy and Move both accept overlapping ranges (Copy behaves as Move).
IppStatus ippsZero_8u(Ipp8u* pDst, int len);
IppStatus ippsZero_16s(Ipp16s* pDst, int len);
IppStatus ippsZero_32s(Ipp32s* pDst, int len);
IppStatus ippsZero_64f(Ipp64f* pDst, int len);
IppStatus ippsZero_64fc(Ipp64fc* pDst, int len);
IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len);
IppStatus ippsSet_16s(Ipp16s val, Ipp16s* pDst, int len);
IppStatus ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len);
IppStatus ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len);
IppStatus ippsSet_64fc(Ipp64fc val, Ipp64fc* pDst, int len);
IppStatus ippsCopy_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len);
IppStatus ippsCopy_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);
IppStatus ippsCopy_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);
IppStatus ippsMove_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len);
IppStatus ippsMove_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);
IppStatus ippsMove_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);

// ---- Real arithmetic (IEEE results; no saturation) --------------------------------------------
IppStatus ippsAdd_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
IppStatus ippsSub_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
IppStatus ippsMul_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
// pSrcDst := pSrcDst / pSrc over the whole vector; a zero divisor gives the IEEE quotient
// (+-inf, or NaN for 0/0) and the warning ippStsDivByZero.
IppStatus ippsDiv_64f_I(const Ipp64f* pSrc, Ipp64f* pSrcDst, int len);
IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len);
IppStatus ippsSubC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len);
IppStatus ippsMulC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len);
// val = 0 is the error ippStsDivByZeroErr; nothing is divided.
IppStatus ippsDivC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len);
// pSrcDst := val - pSrcDst, in single precision.
IppStatus ippsSubCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len);

IppStatus ippsAbs_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsAbs_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);
IppStatus ippsSqr_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsSqr_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);
// Negative arguments give NaN and the warning ippStsSqrtNegArg.
IppStatus ippsSqrt_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsSqrt_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);
IppStatus ippsExp_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsExp_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);
// ln 0 = -inf with the warning ippStsLnZeroArg; ln of a negative value = NaN with ippStsLnNegArg.
IppStatus ippsLn_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsLn_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len);

// pDst := (pSrc - vSub) / vDiv; vDiv = 0 is ippStsDivByZeroErr.
IppStatus ippsNormalize_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f vSub, Ipp64f vDiv);
IppStatus ippsNormalize_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64fc vSub,
                             Ipp64f vDiv);
// Jaehne test signal: pDst[n] := magn * sin(pi * n^2 / (2 * len)); magn < 0 is ippStsJaehneErr.
IppStatus ippsVectorJaehne_64f(Ipp64f* pDst, int len, Ipp64f magn);

// ippCmpLess: every element below level becomes level; ippCmpGreater: every element above level
// becomes level. Other comparisons are ippStsNotSupportedModeErr. The complex forms compare the
// magnitude and scale the element to magnitude `level` keeping its phase (a zero element becomes
// (level, 0)).
IppStatus ippsThreshold_64f_I(Ipp64f* pSrcDst, int len, Ipp64f level, IppCmpOp relOp);
IppStatus ippsThreshold_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f level,
                            IppCmpOp relOp);
IppStatus ippsThreshold_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f level, IppCmpOp relOp);
IppStatus ippsThreshold_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len, Ipp64f level,
                             IppCmpOp relOp);

// ---- Statistics and norms --------------------------------------------------------------------
IppStatus ippsMean_64f(const Ipp64f* pSrc, int len, Ipp64f* pMean);
// Unbiased estimate sqrt(sum (x - mean)^2 / (len - 1)); len < 2 is ippStsSizeErr.
IppStatus ippsStdDev_64f(const Ipp64f* pSrc, int len, Ipp64f* pStdDev);
IppStatus ippsMin_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin);
IppStatus ippsMax_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax);
// The index is that of the first occurrence of the extreme value.
IppStatus ippsMinIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, int* pIndx);
IppStatus ippsMaxIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax, int* pIndx);
// L1: sum |a - b|; L2: sqrt(sum (a - b)^2); Inf: max |a - b|.
IppStatus ippsNormDiff_L1_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm);
IppStatus ippsNormDiff_L2_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm);
IppStatus ippsNormDiff_Inf_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pNorm);
// sqrt(sum |z|^2).
IppStatus ippsNorm_L2_64fc64f(const Ipp64fc* pSrc, int len, Ipp64f* pNorm);
// sum pSrc1[n] * pSrc2[n]; the complex form does not conjugate.
IppStatus ippsDotProd_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pDp);
IppStatus ippsDotProd_64fc(const Ipp64fc* pSrc1, const Ipp64fc* pSrc2, int len, Ipp64fc* pDp);
IppStatus ippsDotProd_32s_Sfs(const Ipp32s* pSrc1, const Ipp32s* pSrc2, int len, Ipp32s* pDp,
                              int scaleFactor);

// ---- Correlation and convolution --------------------------------------------------------------
// Autocorrelation, lags n = 0 .. dstLen-1, the source taken as 0 outside 0 .. srcLen-1:
//   r[n] = sum_{i} pSrc[i + n] * conj(pSrc[i])
// NormA divides r[n] by srcLen (biased), NormB by srcLen - n (unbiased; 0 for n >= srcLen).
IppStatus ippsAutoCorr_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen);
IppStatus ippsAutoCorr_NormA_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen);
IppStatus ippsAutoCorr_NormB_64f(const Ipp64f* pSrc, int srcLen, Ipp64f* pDst, int dstLen);
IppStatus ippsAutoCorr_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen);
IppStatus ippsAutoCorr_NormA_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen);
IppStatus ippsAutoCorr_NormB_64fc(const Ipp64fc* pSrc, int srcLen, Ipp64fc* pDst, int dstLen);
// Cross-correlation at lags lowLag .. lowLag + dstLen - 1, pSrc2 taken as 0 outside its length:
//   pDst[k] = sum_{i=0}^{src1Len-1} conj(pSrc1[i]) * pSrc2[i + lowLag + k]
IppStatus ippsCrossCorr_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                            Ipp64f* pDst, int dstLen, int lowLag);
IppStatus ippsCrossCorr_64fc(const Ipp64fc* pSrc1, int src1Len, const Ipp64fc* pSrc2, int src2Len,
                             Ipp64fc* pDst, int dstLen, int lowLag);
// Full linear convolution: pDst[n] = sum_k pSrc1[k] * pSrc2[n - k], src1Len + src2Len - 1 values.
IppStatus ippsConv_64f(const Ipp64f* pSrc1, int src1Len, const Ipp64f* pSrc2, int src2Len,
                       Ipp64f* pDst);

// ---- Conversions ------------------------------------------------------------------------------
// Integer destinations: value * 2^-scaleFactor, rounded by rndMode (ippRndNear: halves to even;
// ippRndZero: toward zero), saturated; NaN becomes 0.
IppStatus ippsConvert_16s64f_Sfs(const Ipp16s* pSrc, Ipp64f* pDst, int len, int scaleFactor);
IppStatus ippsConvert_32s64f(const Ipp32s* pSrc, Ipp64f* pDst, int len);
IppStatus ippsConvert_32f64f(const Ipp32f* pSrc, Ipp64f* pDst, int len);
IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len);
IppStatus ippsConvert_64f32s_Sfs(const Ipp64f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode,
                                 int scaleFactor);
IppStatus ippsConvert_32f32s_Sfs(const Ipp32f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode,
                                 int scaleFactor);

// ---- Integer arithmetic with scale factor and saturation --------------------------------------
IppStatus ippsAdd_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor);
IppStatus ippsSub_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor);
IppStatus ippsMul_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor);
// Integer division rounds the exact quotient to nearest (halves to even). A zero divisor gives
// the type's maximum for a positive dividend, its minimum for a negative one, 0 for 0, and the
// warning ippStsDivByZero.
IppStatus ippsDiv_32s_ISfs(const Ipp32s* pSrc, Ipp32s* pSrcDst, int len, int scaleFactor);
IppStatus ippsAddC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor);
IppStatus ippsSubC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor);
IppStatus ippsMulC_32s_ISfs(Ipp32s val, Ipp32s* pSrcDst, int len, int scaleFactor);
IppStatus ippsAddC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor);
IppStatus ippsSubC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor);
IppStatus ippsMulC_32s_Sfs(const Ipp32s* pSrc, Ipp32s val, Ipp32s* pDst, int len, int scaleFactor);

IppStatus ippsAdd_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor);
IppStatus ippsSub_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor);
IppStatus ippsMul_8u_ISfs(const Ipp8u* pSrc, Ipp8u* pSrcDst, int len, int scaleFactor);

// Constant forms of the 8- and 16-bit audio samples. DivC with val = 0 is ippStsDivByZeroErr.
IppStatus ippsAddC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor);
IppStatus ippsSubC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor);
IppStatus ippsMulC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor);
IppStatus ippsDivC_8u_ISfs(Ipp8u val, Ipp8u* pSrcDst, int len, int scaleFactor);
IppStatus ippsAddC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor);
IppStatus ippsSubC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor);
IppStatus ippsMulC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor);
IppStatus ippsDivC_8u_Sfs(const Ipp8u* pSrc, Ipp8u val, Ipp8u* pDst, int len, int scaleFactor);
IppStatus ippsAddC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor);
IppStatus ippsSubC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor);
IppStatus ippsMulC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor);
IppStatus ippsDivC_16s_ISfs(Ipp16s val, Ipp16s* pSrcDst, int len, int scaleFactor);
IppStatus ippsAddC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor);
IppStatus ippsSubC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor);
IppStatus ippsMulC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor);
IppStatus ippsDivC_16s_Sfs(const Ipp16s* pSrc, Ipp16s val, Ipp16s* pDst, int len, int scaleFactor);

// ---- Bitwise (32-bit) -------------------------------------------------------------------------
IppStatus ippsAnd_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len);
IppStatus ippsOr_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len);
IppStatus ippsXor_32u_I(const Ipp32u* pSrc, Ipp32u* pSrcDst, int len);
IppStatus ippsAndC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len);
IppStatus ippsOrC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len);
IppStatus ippsXorC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len);
// Shifts by val bits; a negative val is ippStsBadArgErr. Left shifts of 32 or more give 0; the
// right shift is arithmetic (sign-filling), so shifts of 32 or more give 0 or -1.
IppStatus ippsLShiftC_32s_I(int val, Ipp32s* pSrcDst, int len);
IppStatus ippsRShiftC_32s_I(int val, Ipp32s* pSrcDst, int len);

// ---- Complex arithmetic -----------------------------------------------------------------------
IppStatus ippsAdd_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len);
IppStatus ippsSub_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len);
IppStatus ippsMul_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len);
// (a + bi) / (c + di) = ((ac + bd) + (bc - ad) i) / (c^2 + d^2); a zero divisor gives the IEEE
// quotients of that formula and the warning ippStsDivByZero.
IppStatus ippsDiv_64fc_I(const Ipp64fc* pSrc, Ipp64fc* pSrcDst, int len);
IppStatus ippsAddC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len);
IppStatus ippsSubC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len);
IppStatus ippsMulC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len);
IppStatus ippsMulC_64fc(const Ipp64fc* pSrc, Ipp64fc val, Ipp64fc* pDst, int len);
// val = 0 is ippStsDivByZeroErr.
IppStatus ippsDivC_64fc_I(Ipp64fc val, Ipp64fc* pSrcDst, int len);
IppStatus ippsSqr_64fc_I(Ipp64fc* pSrcDst, int len);
IppStatus ippsSqr_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);
// Principal square root (non-negative real part).
IppStatus ippsSqrt_64fc_I(Ipp64fc* pSrcDst, int len);
IppStatus ippsSqrt_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst, int len);

// |z| = sqrt(re^2 + im^2); power re^2 + im^2; phase atan2(im, re).
IppStatus ippsMagnitude_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len);
IppStatus ippsPowerSpectr_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len);
IppStatus ippsPhase_64fc(const Ipp64fc* pSrc, Ipp64f* pDst, int len);
IppStatus ippsReal_64fc(const Ipp64fc* pSrc, Ipp64f* pDstRe, int len);
IppStatus ippsImag_64fc(const Ipp64fc* pSrc, Ipp64f* pDstIm, int len);
// Either source may be null: its part becomes 0 (not both).
IppStatus ippsRealToCplx_64f(const Ipp64f* pSrcRe, const Ipp64f* pSrcIm, Ipp64fc* pDst, int len);

// ---- FFT ----------------------------------------------------------------------------------------
// N = 2^order. Flags: IPP_FFT_DIV_FWD_BY_N (forward divided by N, inverse not),
// IPP_FFT_DIV_INV_BY_N (the reverse), IPP_FFT_DIV_BY_SQRTN (both by sqrt N),
// IPP_FFT_NODIV_BY_ANY (neither). The hint is accepted and does not change the result.
// Transforms accept any element alignment and work in place (pSrc == pDst) or out of place; the
// work buffer pBuffer is not needed and may be null. Sources are never modified out of place.
// CCS layout of a real transform: N/2 + 1 complex values (N + 2 doubles), bin 0 to bin N/2, the
// imaginary parts of bins 0 and N/2 being 0. An in-place real transform needs N + 2 doubles.
// A transform answers ippStsMemAllocErr, writing nothing, when its plan cannot be made.
// Orders from 0 to kIppsMaxFftOrder; others are ippStsFftOrderErr.
inline constexpr int kIppsMaxFftOrder = 27;
struct IppsFFTSpec_R_64f;
struct IppsFFTSpec_C_64fc;

IppStatus ippsFFTInitAlloc_R_64f(IppsFFTSpec_R_64f** ppFFTSpec, int order, int flag,
                                 IppHintAlgorithm hint);
IppStatus ippsFFTInitAlloc_C_64fc(IppsFFTSpec_C_64fc** ppFFTSpec, int order, int flag,
                                  IppHintAlgorithm hint);
IppStatus ippsFFTFree_R_64f(IppsFFTSpec_R_64f* pFFTSpec);
IppStatus ippsFFTFree_C_64fc(IppsFFTSpec_C_64fc* pFFTSpec);
// X[k] = sum_n x[n] e^(-2 pi i k n / N), k = 0 .. N/2, in CCS layout.
IppStatus ippsFFTFwd_RToCCS_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pFFTSpec,
                                Ipp8u* pBuffer);
// x[n] = sum_k X[k] e^(+2 pi i k n / N) from the CCS half spectrum (conjugate symmetry implied).
IppStatus ippsFFTInv_CCSToR_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pFFTSpec,
                                Ipp8u* pBuffer);
IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst,
                               const IppsFFTSpec_C_64fc* pFFTSpec, Ipp8u* pBuffer);
// Expands a CCS half spectrum held in the first lenDst/2 + 1 elements into all lenDst bins:
// pSrcDst[k] := conj(pSrcDst[lenDst - k]) for k = lenDst/2 + 1 .. lenDst - 1.
IppStatus ippsConjCcs_64fc_I(Ipp64fc* pSrcDst, int lenDst);

// ---- Windows (multiply the vector in place; N = len, n = 0 .. N-1) ---------------------------
// Bartlett: 2n/(N-1) for n <= (N-1)/2, else 2 - 2n/(N-1).
// Blackman: (alpha+1)/2 - 0.5 cos(2 pi n/(N-1)) - (alpha/2) cos(4 pi n/(N-1)) (alpha = -0.16 is
//           the classic window).
// Hamming:  0.54 - 0.46 cos(2 pi n/(N-1)).      Hann: 0.5 - 0.5 cos(2 pi n/(N-1)).
// len < 3 is ippStsSizeErr for these four.
// Kaiser:   I0(alpha sqrt(((N-1)/2)^2 - (n - (N-1)/2)^2)) / I0(alpha (N-1)/2), I0 the modified
//           Bessel function of order 0; len < 1 is ippStsSizeErr, a window of one element is 1,
//           an alpha whose I0 overflows is ippStsHugeWinErr. The complex forms weight both parts.
IppStatus ippsWinBartlett_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsWinBlackman_64f_I(Ipp64f* pSrcDst, int len, Ipp64f alpha);
IppStatus ippsWinHamming_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsWinHann_64f_I(Ipp64f* pSrcDst, int len);
IppStatus ippsWinKaiser_64f_I(Ipp64f* pSrcDst, int len, Ipp32f alpha);
IppStatus ippsWinBartlett_64fc_I(Ipp64fc* pSrcDst, int len);
IppStatus ippsWinBlackman_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f alpha);
IppStatus ippsWinHamming_64fc_I(Ipp64fc* pSrcDst, int len);
IppStatus ippsWinHann_64fc_I(Ipp64fc* pSrcDst, int len);
IppStatus ippsWinKaiser_64fc_I(Ipp64fc* pSrcDst, int len, Ipp32f alpha);

// ---- Random numbers -------------------------------------------------------------------------
// Uniform values in [low, high): low + (high - low) * u / 2^32, u the next output of a 32-bit
// permuted congruential generator (state s := s * 747796405 + 2891336453 mod 2^32, output the
// RXS-M-XS permutation of s). *pSeed is the state and advances in place, so consecutive calls
// continue one sequence and equal seeds give equal sequences.
IppStatus ippsRandUniform_Direct_64f(Ipp64f* pDst, int len, Ipp64f low, Ipp64f high,
                                     unsigned int* pSeed);
