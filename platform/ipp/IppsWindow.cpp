// Window functions: each multiplies the vector in place by its weights w(n), n = 0 .. N-1.
#include <cmath>
#include <numbers>

#include "IppInternal.h"
#include "ipps.h"

using ipp_internal::CheckVector;

namespace {

void Weight(Ipp64f& x, Ipp64f w) {
  x *= w;
}
void Weight(Ipp64fc& z, Ipp64f w) {
  z.re *= w;
  z.im *= w;
}

// Applies w(n) to every element; the cosine windows need at least three elements.
template <typename T, typename WindowFunction>
IppStatus ApplyWindow(T* pSrcDst, int len, int minimumLength, WindowFunction w) {
  if (IppStatus status = CheckVector(len, pSrcDst); status != ippStsNoErr) return status;
  if (len < minimumLength) return ippStsSizeErr;
  for (int n = 0; n < len; ++n) Weight(pSrcDst[n], w(n));
  return ippStsNoErr;
}

constexpr int kCosineMinimum = 3;

// Phase 2 pi n / (N - 1) of the cosine windows.
struct CosinePhase {
  Ipp64f step;
  explicit CosinePhase(int len) : step(2.0 * std::numbers::pi / (len - 1)) {}
  Ipp64f operator()(int n) const { return step * n; }
};

template <typename T>
IppStatus Bartlett(T* pSrcDst, int len) {
  const Ipp64f half = (len - 1) / 2.0;
  return ApplyWindow(pSrcDst, len, kCosineMinimum, [len, half](int n) {
    const Ipp64f ramp = 2.0 * n / (len - 1);
    return n <= half ? ramp : 2.0 - ramp;
  });
}

template <typename T>
IppStatus Blackman(T* pSrcDst, int len, Ipp64f alpha) {
  const CosinePhase phase(len > 1 ? len : 2);
  return ApplyWindow(pSrcDst, len, kCosineMinimum, [phase, alpha](int n) {
    return (alpha + 1.0) / 2.0 - 0.5 * std::cos(phase(n)) - alpha / 2.0 * std::cos(2.0 * phase(n));
  });
}

template <typename T>
IppStatus Hamming(T* pSrcDst, int len) {
  const CosinePhase phase(len > 1 ? len : 2);
  return ApplyWindow(pSrcDst, len, kCosineMinimum,
                     [phase](int n) { return 0.54 - 0.46 * std::cos(phase(n)); });
}

template <typename T>
IppStatus Hann(T* pSrcDst, int len) {
  const CosinePhase phase(len > 1 ? len : 2);
  return ApplyWindow(pSrcDst, len, kCosineMinimum,
                     [phase](int n) { return 0.5 - 0.5 * std::cos(phase(n)); });
}

// Largest argument whose I0 is finite in double precision (I0(713) is about 6.7e307, I0(714)
// overflows).
constexpr Ipp64f kLargestBesselArgument = 713.0;

// I0(x) for |x| <= kLargestBesselArgument by its power series sum_k ((x/2)^k / k!)^2. Every term
// is positive, so the sum is accurate to a few ulps; and unlike std::cyl_bessel_i, whose lgamma
// writes the global signgam, it is re-entrant.
Ipp64f BesselI0(Ipp64f x) {
  const Ipp64f quarterSquare = x * x / 4.0;
  Ipp64f term = 1.0;
  Ipp64f sum = 1.0;
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= quarterSquare / (Ipp64f(k) * k);
    sum += term;
  }
  return sum;
}

// w(n) = I0(alpha sqrt(c^2 - (n - c)^2)) / I0(alpha c), c = (N - 1) / 2.
template <typename T>
IppStatus Kaiser(T* pSrcDst, int len, Ipp32f alpha) {
  const Ipp64f a = std::fabs(Ipp64f(alpha));
  const Ipp64f centre = (len - 1) / 2.0;
  if (!(a * centre <= kLargestBesselArgument)) return ippStsHugeWinErr;
  const Ipp64f denominator = BesselI0(a * centre);
  return ApplyWindow(pSrcDst, len, 1, [a, centre, denominator](int n) {
    const Ipp64f offset = n - centre;
    const Ipp64f radius = std::sqrt(std::fmax(0.0, centre * centre - offset * offset));
    return BesselI0(a * radius) / denominator;
  });
}

}  // namespace

IppStatus ippsWinBartlett_64f_I(Ipp64f* pSrcDst, int len) {
  return Bartlett(pSrcDst, len);
}
IppStatus ippsWinBartlett_64fc_I(Ipp64fc* pSrcDst, int len) {
  return Bartlett(pSrcDst, len);
}
IppStatus ippsWinBlackman_64f_I(Ipp64f* pSrcDst, int len, Ipp64f alpha) {
  return Blackman(pSrcDst, len, alpha);
}
IppStatus ippsWinBlackman_64fc_I(Ipp64fc* pSrcDst, int len, Ipp64f alpha) {
  return Blackman(pSrcDst, len, alpha);
}
IppStatus ippsWinHamming_64f_I(Ipp64f* pSrcDst, int len) {
  return Hamming(pSrcDst, len);
}
IppStatus ippsWinHamming_64fc_I(Ipp64fc* pSrcDst, int len) {
  return Hamming(pSrcDst, len);
}
IppStatus ippsWinHann_64f_I(Ipp64f* pSrcDst, int len) {
  return Hann(pSrcDst, len);
}
IppStatus ippsWinHann_64fc_I(Ipp64fc* pSrcDst, int len) {
  return Hann(pSrcDst, len);
}
IppStatus ippsWinKaiser_64f_I(Ipp64f* pSrcDst, int len, Ipp32f alpha) {
  return Kaiser(pSrcDst, len, alpha);
}
IppStatus ippsWinKaiser_64fc_I(Ipp64fc* pSrcDst, int len, Ipp32f alpha) {
  return Kaiser(pSrcDst, len, alpha);
}
