// The window calculator against the published window formulas, a direct DFT and Parseval.
#include "NXWindowCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ipps.h"

namespace {

using TType = TNXExtendedWindowType;
using TComplex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The published minimum-sidelobe cosine-sum coefficients, K = 4 .. 11 terms.
const std::vector<std::vector<double>> kCosineSums = {
    {0.3635819267707608, 0.4891774371450171, 0.1365995139786921, 0.01064112210553003},
    {0.3232153788877343, 0.471492143957626, 0.1755341299601972, 0.02849699010614994,
     0.001261357088292677},
    {0.2935578950102797, 0.4519357723474506, 0.2014164714263962, 0.04792610922105837,
     0.005026196426859393, 0.0001375555679558877},
    {0.2712203605850388, 0.4334446123274422, 0.2180041228929303, 0.06578534329560609,
     0.01076186730534183, 0.0007700127105808265, 1.368088305992921e-05},
    {0.2533176817029088, 0.4163269305810218, 0.2288396213719708, 0.08157508425925879,
     0.01773592450349622, 0.002096702749032688, 0.0001067741302205525, 1.280702090361482e-06},
    {0.2384331152777942, 0.400554534864382, 0.2358242530472107, 0.09527918858383112,
     0.02537395516617152, 0.004152432907505835, 0.000368560416329818, 1.38435559391703e-05,
     1.161808358932861e-07},
    {0.2257345387130214, 0.3860122949150963, 0.2401294214106057, 0.1070542338664613,
     0.03325916184016952, 0.006873374952321475, 0.000875167323803516, 6.008598932721187e-05,
     1.710716472110202e-06, 1.027272130265191e-08},
    {0.2151527506679809, 0.3731348357785249, 0.242424335844666, 0.1166907592689211,
     0.04077422105878731, 0.01000904500852923, 0.001639806917362033, 0.0001651660820997142,
     8.88466316854148e-06, 1.938617116029048e-07, 8.48248559933047e-10},
};

// What one call produces; a real window's factors are held with imaginary parts 0.
struct TWindow {
  // Real results are widened with an imaginary part of 0, so both paths are checked through the
  // same complex values.
  std::vector<TComplex> factors;
  std::vector<TComplex> image;
  // Starts at -1, so a call that never writes the gain cannot pass the checks that expect 0 or the
  // root mean square.
  double gain = -1.0;
};

// Every output is prefilled with 7.0 before the call, so an element the calculator leaves
// unwritten stands out; order 8 gives 256 factors and 256 image bins.
TWindow Calculate(bool isComplex, TType type, std::uint32_t terms, double alpha, int order) {
  const int length = 1 << order;
  std::vector<TFJRealComplex> image(length, {7.0, 7.0});
  TWindow result;
  // The complex path gets a TFJRealComplex array as its factors and the real path gets a double
  // array; the image is complex in both.
  if (isComplex) {
    std::vector<TFJRealComplex> factors(length, {7.0, 7.0});
    NXWindowCalculator::CalculateWindowForMult(true, type, terms, alpha, factors.data(), order,
                                               result.gain, image.data());
    for (const TFJRealComplex& z : factors) result.factors.emplace_back(z.Real, z.Imaginary);
  } else {
    std::vector<double> factors(length, 7.0);
    NXWindowCalculator::CalculateWindowForMult(false, type, terms, alpha, factors.data(), order,
                                               result.gain, image.data());
    for (double w : factors) result.factors.emplace_back(w, 0.0);
  }
  for (const TFJRealComplex& z : image) result.image.emplace_back(z.Real, z.Imaginary);
  return result;
}

// I0(a sqrt(c^2 - (n - c)^2)) / I0(a c), c = (N - 1)/2, in long double, whose range holds I0 of
// arguments up to about 11000; alpha is taken in single precision.
double KaiserReference(int n, int length, double alpha) {
  // float(0.1) differs from 0.1 near the ninth significant digit, which is far above the 1e-12
  // tolerance, so the reference must round alpha the way the calculator does.
  const long double a = static_cast<float>(alpha);
  // For length 256 the centre is 127.5: n = 0 gives radius 0 and the factor 1/I0(127.5 a), while n
  // = 127 gives a radius just under 127.5 and a factor just under 1.
  const long double centre = (length - 1) / 2.0L;
  const long double radius = std::sqrt(centre * centre - (n - centre) * (n - centre));
  // The radius never exceeds the centre and I0 grows on positive arguments, so every reference
  // value lies in (0, 1].
  return double(std::cyl_bessel_il(0.0L, a * radius) / std::cyl_bessel_il(0.0L, a * centre));
}

// weight gives the expected factor at index n of a window of the given length; terms is only read
// for CosSum, and alpha for Blackman and Kaiser.
struct TFormulaCase {
  std::string name;
  TType type;
  std::uint32_t terms;
  double alpha;
  std::function<double(int n, int length)> weight;
};

// Divides by length - 1, so the window is symmetric and both ends match: for length 4, n = 0 and n
// = 3 both give cos 0 = 1.
double Cosine(int harmonic, int n, int length) {
  return std::cos(2.0 * kPi * harmonic * n / (length - 1));
}

std::vector<TFormulaCase> FormulaCases() {
  // A Blackman alpha a gives (1 - a)/2 and a/2: 0.16 gives 0.42 and 0.08, 0.3 gives 0.35 and 0.15.
  // I0 is even, so Kaiser -0.1 expects the same factors as 0.1.
  std::vector<TFormulaCase> cases = {
      {"None", TType::xwtNone, 0, 0.0, [](int, int) { return 1.0; }},
      {"Rect", TType::xwtRect, 0, 0.0, [](int, int) { return 1.0; }},
      {"Bartlett", TType::xwtBartlett, 0, 0.0,
       [](int n, int len) {
         // For length 4 the midpoint is 1.5: n = 1 gives 2/3, n = 2 gives 2 - 4/3 = 2/3, and both
         // ends give 0.
         return n <= (len - 1) / 2.0 ? 2.0 * n / (len - 1) : 2.0 - 2.0 * n / (len - 1);
       }},
      {"Blackman 0.16", TType::xwtBlackman, 0, 0.16,
       [](int n, int len) { return 0.42 - 0.5 * Cosine(1, n, len) + 0.08 * Cosine(2, n, len); }},
      {"Blackman 0.3", TType::xwtBlackman, 0, 0.3,
       [](int n, int len) { return 0.35 - 0.5 * Cosine(1, n, len) + 0.15 * Cosine(2, n, len); }},
      {"Hamming", TType::xwtHamming, 0, 0.0,
       [](int n, int len) { return 0.54 - 0.46 * Cosine(1, n, len); }},
      {"Hann", TType::xwtHanning, 0, 0.0,
       [](int n, int len) { return 0.5 - 0.5 * Cosine(1, n, len); }},
      // 0.1 is not a single-precision value: the reference must use the same rounding.
      {"Kaiser 0.1", TType::xwtKaiser, 0, 0.1,
       [](int n, int len) { return KaiserReference(n, len, 0.1); }},
      {"Kaiser -0.1", TType::xwtKaiser, 0, -0.1,
       [](int n, int len) { return KaiserReference(n, len, 0.1); }},
      {"FlatTop", TType::xwtFlatTop, 0, 0.0,
       [](int n, int len) {
         // At n = 0 every cosine is 1, so the expected end value is 1 - 1.93 + 1.29 - 0.388 +
         // 0.032 = 0.004.
         return 1.0 - 1.93 * Cosine(1, n, len) + 1.29 * Cosine(2, n, len) -
                0.388 * Cosine(3, n, len) + 0.032 * Cosine(4, n, len);
       }},
  };
  // One case per coefficient row, so the term counts run from 4 to 11.
  for (const std::vector<double>& a : kCosineSums) {
    const auto terms = static_cast<std::uint32_t>(a.size());
    cases.push_back(
        {"CosSum " + std::to_string(terms), TType::xwtCosSum, terms, 0.0, [a](int n, int len) {
           // The cosine-sum reference divides by length rather than length - 1 and is scaled by
           // a[0]. At n = 0 it gives the alternating sum over a[0]; at n = length/2, cos(pi k) =
           // (-1)^k cancels the alternating sign.
           double w = 1.0;
           for (std::size_t k = 1; k < a.size(); ++k)
             w += (k % 2 == 1 ? -1.0 : 1.0) * a[k] / a[0] *
                  std::cos(2.0 * kPi * double(k) * n / len);
           return w;
         }});
  }
  return cases;
}

double RootMeanSquare(const std::vector<TComplex>& values) {
  double sum = 0.0;
  for (const TComplex& z : values) sum += std::norm(z);
  // Mean of |z|^2, then the square root; the callers always pass 2^order >= 4 values, so the
  // division never sees 0.
  return std::sqrt(sum / values.size());
}

TEST(NXWindowCalculator, FactorsFollowThePublishedFormulasAndGainIsTheirRootMeanSquare) {
  for (const TFormulaCase& c : FormulaCases()) {
    for (int order : {2, 8, 12}) {
      for (bool isComplex : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " order " << order << (isComplex ? " complex" : " real"));
        const TWindow window = Calculate(isComplex, c.type, c.terms, c.alpha, order);
        const int length = 1 << order;
        for (int n = 0; n < length; ++n) {
          ASSERT_NEAR(window.factors[n].real(), c.weight(n, length), 1e-12) << "n = " << n;
          ASSERT_EQ(window.factors[n].imag(), 0.0) << "n = " << n;
        }
        // The gain must equal the root mean square of the factors just returned, not that of the
        // reference formula.
        EXPECT_NEAR(window.gain, RootMeanSquare(window.factors), 1e-12);
      }
    }
  }
}

TEST(NXWindowCalculator, FrequencyImageIsTheDftOfTheFactorsOverN) {
  for (const TFormulaCase& c : FormulaCases()) {
    // Order 4 lets the longest cosine sums alias onto lower bins.
    for (int order : {2, 4, 8}) {
      for (bool isComplex : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " order " << order << (isComplex ? " complex" : " real"));
        const TWindow window = Calculate(isComplex, c.type, c.terms, c.alpha, order);
        const int length = 1 << order;
        std::vector<TComplex> twiddle(length);
        // The k·n reduced mod N picks the same root of unity: for N = 4, k = 3 and n = 3 give 9
        // mod 4 = 1.
        for (int m = 0; m < length; ++m) twiddle[m] = std::polar(1.0, -2.0 * kPi * m / length);
        for (int k = 0; k < length; ++k) {
          TComplex bin = 0.0;
          for (int n = 0; n < length; ++n)
            bin += window.factors[n] * twiddle[(std::int64_t(k) * n) % length];
          // Dividing by N makes bin 0 the mean factor, so a window of ones has bin 0 equal to 1.
          bin /= double(length);
          ASSERT_NEAR(window.image[k].real(), bin.real(), 1e-12) << "bin " << k;
          ASSERT_NEAR(window.image[k].imag(), bin.imag(), 1e-12) << "bin " << k;
        }
      }
    }
  }
}

// Multiplying the factors into the frame must leave every sample bit-identical, so each factor
// must be exactly 1 + 0i.
TEST(NXWindowCalculator, RectangularAndNoWindowLeaveAComplexFrameUnchanged) {
  for (TType type : {TType::xwtRect, TType::xwtNone}) {
    SCOPED_TRACE(testing::Message() << "type " << int(type));
    const int order = 8;
    const int length = 1 << order;
    std::vector<Ipp64fc> factors(length);
    std::vector<TFJRealComplex> image(length);
    double gain = 0.0;
    NXWindowCalculator::CalculateWindowForMult(true, type, 0, 0.0, factors.data(), order, gain,
                                               image.data());
    std::vector<Ipp64fc> frame(length);
    // Both parts vary from sample to sample and are not constant, so a factor that touched either
    // part would show.
    for (int n = 0; n < length; ++n) frame[n] = {std::sin(0.3 * n) - 0.25, std::cos(0.7 * n)};
    std::vector<Ipp64fc> weighted = frame;
    ippsMul_64fc_I(factors.data(), weighted.data(), length);
    for (int n = 0; n < length; ++n) {
      ASSERT_EQ(weighted[n].re, frame[n].re) << n;
      ASSERT_EQ(weighted[n].im, frame[n].im) << n;
    }
    EXPECT_DOUBLE_EQ(gain, 1.0);
    EXPECT_DOUBLE_EQ(image[0].Real, 1.0);
    // All energy is in bin 0; every other bin must be below 1e-15 in both parts.
    for (int k = 1; k < length; ++k)
      ASSERT_LT(std::abs(image[k].Real) + std::abs(image[k].Imaginary), 1e-15);
  }
}

TEST(NXWindowCalculator, CosineSumPeaksAtTheCentreAndUnknownTermCountsGiveZeros) {
  const std::vector<double>& a = kCosineSums[0];
  for (int order : {8, 12}) {
    const TWindow window = Calculate(false, TType::xwtCosSum, 4, 0.0, order);
    // At n = 0 every cosine is 1, so the factor is (a0 - a1 + a2 - a3)/a0.
    EXPECT_NEAR(window.factors[0].real(), (a[0] - a[1] + a[2] - a[3]) / a[0], 1e-14);
    EXPECT_NEAR(window.factors[(1 << order) / 2].real(), 1.0 / a[0], 1e-14);
    double expectedGain = 1.0;
    // Each cosine has amplitude a[k]/a[0], and its square averages half of that over a period, so
    // it adds (a[k]/a[0])^2 / 2 = 2(a[k]/(2 a[0]))^2 to the unit DC term.
    for (std::size_t k = 1; k < a.size(); ++k) expectedGain += 2.0 * std::pow(a[k] / (2 * a[0]), 2);
    EXPECT_NEAR(window.gain, std::sqrt(expectedGain), 1e-14);
  }
  // Term counts outside 4 to 11 must zero every factor and bin and give a gain of 0, replacing the
  // 7.0 prefill.
  for (std::uint32_t terms : {0u, 3u, 12u}) {
    for (bool isComplex : {false, true}) {
      SCOPED_TRACE(testing::Message() << terms << " terms" << (isComplex ? " complex" : ""));
      const TWindow window = Calculate(isComplex, TType::xwtCosSum, terms, 0.0, 4);
      for (const TComplex& w : window.factors) ASSERT_EQ(w, 0.0);
      for (const TComplex& bin : window.image) ASSERT_EQ(bin, 0.0);
      EXPECT_EQ(window.gain, 0.0);
    }
  }
}

// Beyond an argument of about 713, I0 overflows a double: these windows need the scaled form.
TEST(NXWindowCalculator, KaiserWithLargeArgumentsMatchesTheExactRatio) {
  struct TCase {
    int order;
    double alpha;
  };
  // The largest arguments are alpha times the centre: 5.6 × 127.5 = 714, 40 × 127.5 = 5100, 0.35 ×
  // 2047.5 ≈ 717 and 2 × 2047.5 = 4095, all past 713.
  for (const TCase& c : {TCase{8, 5.6}, TCase{8, 40.0}, TCase{12, 0.35}, TCase{12, 2.0}}) {
    for (bool isComplex : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "order " << c.order << " alpha " << c.alpha << (isComplex ? " complex" : ""));
      const TWindow window = Calculate(isComplex, TType::xwtKaiser, 0, c.alpha, c.order);
      const int length = 1 << c.order;
      for (int n = 0; n < length; ++n) {
        const double expected = KaiserReference(n, length, c.alpha);
        // The tolerance is relative, with a tiny absolute floor, because the end factors of the
        // steepest windows fall towards the bottom of the double range.
        ASSERT_NEAR(window.factors[n].real(), expected, 1e-11 * expected + 1e-300) << "n = " << n;
        ASSERT_EQ(window.factors[n].imag(), 0.0);
      }
      EXPECT_NEAR(window.gain, RootMeanSquare(window.factors), 1e-12);
    }
  }
}

TEST(NXWindowCalculator, KaiserWithExtremeAlphaStaysFiniteAndSymmetric) {
  // These alphas lie far beyond any I0 range and take both signs; the factors need only be finite,
  // lie in [0, 1] and be mirror-symmetric.
  for (double alpha : {1e30, -1e30, 1e300, -1e300}) {
    SCOPED_TRACE(testing::Message() << "alpha " << alpha);
    for (int order : {2, 12}) {
      const TWindow window = Calculate(false, TType::xwtKaiser, 0, alpha, order);
      const int length = 1 << order;
      for (int n = 0; n < length; ++n) {
        const double w = window.factors[n].real();
        ASSERT_TRUE(std::isfinite(w) && w >= 0.0 && w <= 1.0) << "n = " << n << ": " << w;
        // The symmetry check is exact: w[n] and w[N-1-n] must be the same double.
        ASSERT_EQ(w, window.factors[length - 1 - n].real()) << "n = " << n;
      }
      EXPECT_TRUE(std::isfinite(window.gain));
    }
  }
}

// The basic entry point must give bit-identical factors, image and gain to the matching extended
// type with the same alpha of 0.2.
TEST(NXWindowCalculator, BasicWindowTypesComputeTheirNamesakes) {
  const std::pair<TNXWindowType, TType> pairs[] = {
      {TNXWindowType::wtRect, TType::xwtRect},
      {TNXWindowType::wtBartlett, TType::xwtBartlett},
      {TNXWindowType::wtBlackman, TType::xwtBlackman},
      {TNXWindowType::wtHamming, TType::xwtHamming},
      {TNXWindowType::wtHanning, TType::xwtHanning},
      {TNXWindowType::wtKaiser, TType::xwtKaiser},
  };
  const int order = 5;
  const int length = 1 << order;
  for (const auto& [basic, extended] : pairs) {
    SCOPED_TRACE(testing::Message() << "basic type " << int(basic));
    std::vector<double> factors(length);
    std::vector<TFJRealComplex> image(length);
    double gain = 0.0;
    NXWindowCalculator::CalculateOldWindow(false, basic, 0.2, factors.data(), order, gain,
                                           image.data());
    const TWindow expected = Calculate(false, extended, 0, 0.2, order);
    for (int n = 0; n < length; ++n) {
      ASSERT_EQ(factors[n], expected.factors[n].real());
      ASSERT_EQ(TComplex(image[n].Real, image[n].Imaginary), expected.image[n]);
    }
    EXPECT_EQ(gain, expected.gain);
  }
  // A basic type cast from 6, which is not among the pairs above, must leave every output at its
  // 7.0 prefill.
  std::vector<double> factors(length, 7.0);
  std::vector<TFJRealComplex> image(length, {7.0, 7.0});
  double gain = 7.0;
  NXWindowCalculator::CalculateOldWindow(false, static_cast<TNXWindowType>(6), 0.2, factors.data(),
                                         order, gain, image.data());
  EXPECT_EQ(factors, std::vector<double>(length, 7.0));
  EXPECT_EQ(image, std::vector<TFJRealComplex>(length, TFJRealComplex{7.0, 7.0}));
  EXPECT_EQ(gain, 7.0);
}

TEST(NXWindowCalculator, OrderOutsideTheFftRangeIsRejectedBeforeAnythingIsWritten) {
  // Each of these orders is refused, both at the low end (-1, 0 and 1) and at the high end (28, 31
  // and 64).
  for (std::int32_t order : {-1, 0, 1, 28, 31, 64}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    // Only 4 entries are allocated, so any write sized by the order would overrun them; the check
    // must come first.
    std::vector<double> factors(4, 7.0);
    std::vector<TFJRealComplex> image(4, {7.0, 7.0});
    double gain = 7.0;
    try {
      NXWindowCalculator::CalculateWindowForMult(false, TType::xwtHanning, 0, 0.0, factors.data(),
                                                 order, gain, image.data());
      ADD_FAILURE() << "no error";
    } catch (const ERangeError& error) {
      // The message ends with the order as passed, for example "= -1".
      EXPECT_EQ(error.Message(), "Window order out of range = " + std::to_string(order));
    }
    EXPECT_EQ(factors, std::vector<double>(4, 7.0));
    EXPECT_EQ(image, std::vector<TFJRealComplex>(4, TFJRealComplex{7.0, 7.0}));
    EXPECT_EQ(gain, 7.0);
  }
}

}  // namespace
