#include "NXWindowCalculator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ipps.h"

static_assert(sizeof(TFJRealComplex) == sizeof(Ipp64fc) &&
                  offsetof(TFJRealComplex, Imaginary) == offsetof(Ipp64fc, im),
              "complex elements are handed to the kernels as Ipp64fc");

namespace {

// Minimum-sidelobe cosine-sum windows, a0 .. a(K-1) for K = 4 .. 11 terms; each set sums to 1.
constexpr double kCosSum4[] = {0.3635819267707608, 0.4891774371450171, 0.1365995139786921,
                               0.01064112210553003};
constexpr double kCosSum5[] = {0.3232153788877343, 0.471492143957626, 0.1755341299601972,
                               0.02849699010614994, 0.001261357088292677};
constexpr double kCosSum6[] = {0.2935578950102797,  0.4519357723474506,   0.2014164714263962,
                               0.04792610922105837, 0.005026196426859393, 0.0001375555679558877};
constexpr double kCosSum7[] = {0.2712203605850388,   0.4334446123274422,  0.2180041228929303,
                               0.06578534329560609,  0.01076186730534183, 0.0007700127105808265,
                               1.368088305992921e-05};
constexpr double kCosSum8[] = {0.2533176817029088,    0.4163269305810218,   0.2288396213719708,
                               0.08157508425925879,   0.01773592450349622,  0.002096702749032688,
                               0.0001067741302205525, 1.280702090361482e-06};
constexpr double kCosSum9[] = {0.2384331152777942,   0.400554534864382,    0.2358242530472107,
                               0.09527918858383112,  0.02537395516617152,  0.004152432907505835,
                               0.000368560416329818, 1.38435559391703e-05, 1.161808358932861e-07};
constexpr double kCosSum10[] = {0.2257345387130214,   0.3860122949150963,    0.2401294214106057,
                                0.1070542338664613,   0.03325916184016952,   0.006873374952321475,
                                0.000875167323803516, 6.008598932721187e-05, 1.710716472110202e-06,
                                1.027272130265191e-08};
constexpr double kCosSum11[] = {0.2151527506679809,    0.3731348357785249,    0.242424335844666,
                                0.1166907592689211,    0.04077422105878731,   0.01000904500852923,
                                0.001639806917362033,  0.0001651660820997142, 8.88466316854148e-06,
                                1.938617116029048e-07, 8.48248559933047e-10};

// The coefficient set of `terms` terms; empty outside 4 .. 11.
std::span<const double> CosineSumCoefficients(std::uint32_t terms) {
  switch (terms) {
    case 4:
      return kCosSum4;
    case 5:
      return kCosSum5;
    case 6:
      return kCosSum6;
    case 7:
      return kCosSum7;
    case 8:
      return kCosSum8;
    case 9:
      return kCosSum9;
    case 10:
      return kCosSum10;
    case 11:
      return kCosSum11;
    default:
      return {};
  }
}

// The caller's factor array, seen as real or complex, and the frame length.
struct TFactors {
  bool isComplex;
  void* data;
  int length;

  Ipp64f* Real() const { return static_cast<Ipp64f*>(data); }
  Ipp64fc* Complex() const { return static_cast<Ipp64fc*>(data); }
};

Ipp64fc* Cplx(TFJRealComplex* items) {
  return reinterpret_cast<Ipp64fc*>(items);
}

void SetToOne(const TFactors& factors) {
  if (factors.isComplex)
    ippsSet_64fc(Ipp64fc{1.0, 0.0}, factors.Complex(), factors.length);
  else
    ippsSet_64f(1.0, factors.Real(), factors.length);
}

// Writes precomputed real weights as the factors (imaginary parts 0 for a complex frame).
void SetWeights(const TFactors& factors, const std::vector<double>& weights) {
  if (factors.isComplex)
    ippsRealToCplx_64f(weights.data(), nullptr, factors.Complex(), factors.length);
  else
    ippsCopy_64f(weights.data(), factors.Real(), factors.length);
}

// Saturates to the single-precision range the Kaiser kernel takes (an out-of-range conversion
// would be undefined); NaN stays NaN.
float ToSingle(double value) {
  return static_cast<float>(std::clamp(value, double(-FLT_MAX), double(FLT_MAX)));
}

// Below this argument I0 is finite in double precision (I0(700) is about 1.5e302).
constexpr double kLargestDirectBesselArgument = 700.0;

// e^-x I0(x) for x >= 0, finite for every finite x. In the direct range, the power series
// sum_k ((x/2)^k / k!)^2 of I0 (positive terms, re-entrant, unlike std::cyl_bessel_i whose
// lgamma writes the global signgam); above it, the asymptotic expansion
// e^-x I0(x) ~ (2 pi x)^-1/2 sum_k ((2k-1)!!)^2 / (k! (8x)^k), exact to double precision within a
// few terms there.
double ScaledBesselI0(double x) {
  double term = 1.0;
  double sum = 1.0;
  if (x < kLargestDirectBesselArgument) {
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; term > sum * DBL_EPSILON / 2; ++k) {
      term *= quarterSquare / (double(k) * k);
      sum += term;
    }
    return sum * std::exp(-x);
  }
  for (int k = 1; k < 64 && term > sum * DBL_EPSILON / 2; ++k) {
    term *= double(2 * k - 1) * double(2 * k - 1) / (8.0 * k * x);
    sum += term;
  }
  return sum / std::sqrt(2.0 * std::numbers::pi * x);
}

// The Kaiser weights with the exponent scaled out of I0, for arguments whose I0 overflows:
// w(n) = e^(a r - a c) (e^-ar I0(a r)) / (e^-ac I0(a c)), r = sqrt(c^2 - d^2), d = n - c.
// The exponent a (r - c) = -a d^2 / (r + c) is taken in that form to avoid cancellation.
std::vector<double> ScaledKaiserWeights(int length, double a) {
  const double centre = (length - 1) / 2.0;
  const double denominator = ScaledBesselI0(a * centre);
  std::vector<double> weights(static_cast<std::size_t>(length));
  for (int n = 0; n < length; ++n) {
    const double offset = n - centre;
    const double radius = std::sqrt(std::fmax(0.0, centre * centre - offset * offset));
    const double exponent = -a * (offset * offset) / (radius + centre);
    weights[static_cast<std::size_t>(n)] =
        std::exp(exponent) * ScaledBesselI0(a * radius) / denominator;
  }
  return weights;
}

// Alpha is taken in single precision, as the vector kernel takes it. The kernel computes I0
// directly, so it serves only while I0(|alpha| c), the largest value, stays in range.
void ApplyKaiser(const TFactors& factors, double alpha) {
  const float singleAlpha = ToSingle(alpha);
  const double a = std::fabs(double(singleAlpha));
  if (!(a * (factors.length - 1) / 2.0 < kLargestDirectBesselArgument)) {
    SetWeights(factors, ScaledKaiserWeights(factors.length, a));
  } else if (factors.isComplex) {
    ippsWinKaiser_64fc_I(factors.Complex(), factors.length, singleAlpha);
  } else {
    ippsWinKaiser_64f_I(factors.Real(), factors.length, singleAlpha);
  }
}

std::vector<double> FlatTopWeights(int length) {
  const double step = 2.0 * std::numbers::pi / (length - 1);
  std::vector<double> weights(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const double phase = step * i;
    weights[static_cast<std::size_t>(i)] =
        1.0 - (1.93 * std::cos(phase) - 1.29 * std::cos(2.0 * phase) +
               0.388 * std::cos(3.0 * phase) - 0.032 * std::cos(4.0 * phase));
  }
  return weights;
}

// Multiplies the factors (all 1) by the window of `type`. xwtRect and xwtCosSum are handled by
// the caller; xwtNone and unknown types leave the factors at 1.
void ApplyWindow(const TFactors& factors, TNXExtendedWindowType type, double alpha) {
  Ipp64f* real = factors.Real();
  Ipp64fc* complex = factors.Complex();
  const int n = factors.length;
  const bool isComplex = factors.isComplex;
  switch (type) {
    case TNXExtendedWindowType::xwtBartlett:
      isComplex ? ippsWinBartlett_64fc_I(complex, n) : ippsWinBartlett_64f_I(real, n);
      break;
    case TNXExtendedWindowType::xwtBlackman:
      // The kernel's parameter is the negative of the published alpha.
      isComplex ? ippsWinBlackman_64fc_I(complex, n, -alpha)
                : ippsWinBlackman_64f_I(real, n, -alpha);
      break;
    case TNXExtendedWindowType::xwtHamming:
      isComplex ? ippsWinHamming_64fc_I(complex, n) : ippsWinHamming_64f_I(real, n);
      break;
    case TNXExtendedWindowType::xwtHanning:
      isComplex ? ippsWinHann_64fc_I(complex, n) : ippsWinHann_64f_I(real, n);
      break;
    case TNXExtendedWindowType::xwtKaiser:
      ApplyKaiser(factors, alpha);
      break;
    case TNXExtendedWindowType::xwtFlatTop:
      SetWeights(factors, FlatTopWeights(n));
      break;
    default:
      break;
  }
}

struct TRealFftFree {
  void operator()(IppsFFTSpec_R_64f* spec) const { ippsFFTFree_R_64f(spec); }
};
struct TComplexFftFree {
  void operator()(IppsFFTSpec_C_64fc* spec) const { ippsFFTFree_C_64fc(spec); }
};

// Unscaled transforms; the order is checked before, so only a failed allocation is left.
std::unique_ptr<IppsFFTSpec_R_64f, TRealFftFree> RealFft(int order) {
  IppsFFTSpec_R_64f* spec = nullptr;
  ippsFFTInitAlloc_R_64f(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate);
  if (spec == nullptr) throw EOutOfMemory();
  return std::unique_ptr<IppsFFTSpec_R_64f, TRealFftFree>(spec);
}

std::unique_ptr<IppsFFTSpec_C_64fc, TComplexFftFree> ComplexFft(int order) {
  IppsFFTSpec_C_64fc* spec = nullptr;
  ippsFFTInitAlloc_C_64fc(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate);
  if (spec == nullptr) throw EOutOfMemory();
  return std::unique_ptr<IppsFFTSpec_C_64fc, TComplexFftFree>(spec);
}

// image := DFT(factors) / N over all N bins (a real frame's half spectrum mirrored).
void TransformFactors(const TFactors& factors, int order, Ipp64fc* image) {
  const int n = factors.length;
  if (factors.isComplex) {
    ippsFFTFwd_CToC_64fc(factors.Complex(), image, ComplexFft(order).get(), nullptr);
  } else {
    // The CCS half spectrum takes N/2 + 1 of the image's N bins.
    ippsFFTFwd_RToCCS_64f(factors.Real(), reinterpret_cast<Ipp64f*>(image), RealFft(order).get(),
                          nullptr);
    ippsConjCcs_64fc_I(image, n);
  }
  ippsMulC_64fc(image, Ipp64fc{1.0 / n, 0.0}, image, n);
}

void SetRectangularImage(Ipp64fc* image, int length) {
  ippsZero_64fc(image, length);
  image[0].re = 1.0;
}

// The cosine-sum window is defined by its image: bin 0 is 1 and the k-th cosine puts
// (-1)^k a_k / (2 a0) on bins k and N - k. Terms above N/2 alias onto bin k mod N and its mirror,
// just as their cosines do on N samples, so the image stays the DFT of the factors / N for every N.
void CosineSumWindow(const TFactors& factors, std::uint32_t terms, int order, double& gain,
                     Ipp64fc* image) {
  const int n = factors.length;
  const std::span<const double> coefficients = CosineSumCoefficients(terms);
  ippsZero_64fc(image, n);
  if (coefficients.empty()) {
    factors.isComplex ? ippsZero_64fc(factors.Complex(), n) : ippsZero_64f(factors.Real(), n);
    gain = 0.0;
    return;
  }
  const double a0 = coefficients[0];
  const auto bins = static_cast<std::size_t>(n);
  image[0].re = 1.0;
  for (std::size_t k = 1; k < coefficients.size(); ++k) {
    const double half = (k % 2 == 1 ? -coefficients[k] : coefficients[k]) / (2.0 * a0);
    const std::size_t bin = k % bins;
    image[bin].re += half;
    image[(bins - bin) % bins].re += half;
  }
  // The image is real and even, so its half spectrum (bins 0 .. N/2) gives the whole window.
  const auto inverse = RealFft(order);
  const auto* halfSpectrum = reinterpret_cast<const Ipp64f*>(image);
  if (factors.isComplex) {
    std::vector<double> weights(bins);
    ippsFFTInv_CCSToR_64f(halfSpectrum, weights.data(), inverse.get(), nullptr);
    SetWeights(factors, weights);
  } else {
    ippsFFTInv_CCSToR_64f(halfSpectrum, factors.Real(), inverse.get(), nullptr);
  }
  ippsNorm_L2_64fc64f(image, n, &gain);
}

void CheckOrder(std::int32_t order) {
  if (order < NXWindowCalculator::kMinOrder || order > NXWindowCalculator::kMaxOrder)
    throw ERangeError("Window order out of range = " + std::to_string(order));
}

}  // namespace

void NXWindowCalculator::CalculateWindowForMult(bool IsComplex, TNXExtendedWindowType AWinType,
                                                std::uint32_t ANumTerms, double Alpha,
                                                void* TimeDomainWindowFactors, std::int32_t Order,
                                                double& WindowGain,
                                                TFJRealComplex* FreqDomainWindow) {
  CheckOrder(Order);
  const TFactors factors{IsComplex, TimeDomainWindowFactors, 1 << Order};
  Ipp64fc* image = Cplx(FreqDomainWindow);
  if (AWinType == TNXExtendedWindowType::xwtCosSum) {
    CosineSumWindow(factors, ANumTerms, Order, WindowGain, image);
    return;
  }
  SetToOne(factors);
  if (AWinType == TNXExtendedWindowType::xwtRect) {
    SetRectangularImage(image, factors.length);
    WindowGain = 1.0;
    return;
  }
  ApplyWindow(factors, AWinType, Alpha);
  TransformFactors(factors, Order, image);
  ippsNorm_L2_64fc64f(image, factors.length, &WindowGain);
}

void NXWindowCalculator::CalculateOldWindow(bool IsComplex, TNXWindowType AWinType, double Alpha,
                                            void* TimeDomainWindowFactors, std::int32_t Order,
                                            double& WindowGain, TFJRealComplex* FreqDomainWindow) {
  TNXExtendedWindowType extended;
  switch (AWinType) {
    case TNXWindowType::wtRect:
      extended = TNXExtendedWindowType::xwtRect;
      break;
    case TNXWindowType::wtBartlett:
      extended = TNXExtendedWindowType::xwtBartlett;
      break;
    case TNXWindowType::wtBlackman:
      extended = TNXExtendedWindowType::xwtBlackman;
      break;
    case TNXWindowType::wtHamming:
      extended = TNXExtendedWindowType::xwtHamming;
      break;
    case TNXWindowType::wtHanning:
      extended = TNXExtendedWindowType::xwtHanning;
      break;
    case TNXWindowType::wtKaiser:
      extended = TNXExtendedWindowType::xwtKaiser;
      break;
    default:
      return;
  }
  CalculateWindowForMult(IsComplex, extended, 0, Alpha, TimeDomainWindowFactors, Order, WindowGain,
                         FreqDomainWindow);
}
