// Window functions, the Jaehne signal and the uniform generator, against their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ipps.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct WindowCase {
  const char* name;
  IppStatus (*apply)(Ipp64f*, int);
  double (*weight)(int n, int length);
};

IppStatus BlackmanClassic(Ipp64f* values, int length) {
  return ippsWinBlackman_64f_I(values, length, -0.16);
}

TEST(IppsWindow, CosineWindowsFollowTheirFormulas) {
  const WindowCase cases[] = {
      {"Bartlett", ippsWinBartlett_64f_I,
       [](int n, int len) {
         return n <= (len - 1) / 2.0 ? 2.0 * n / (len - 1) : 2.0 - 2.0 * n / (len - 1);
       }},
      {"Hann", ippsWinHann_64f_I,
       [](int n, int len) { return 0.5 - 0.5 * std::cos(2 * kPi * n / (len - 1)); }},
      {"Hamming", ippsWinHamming_64f_I,
       [](int n, int len) { return 0.54 - 0.46 * std::cos(2 * kPi * n / (len - 1)); }},
      {"Blackman -0.16", BlackmanClassic,
       [](int n, int len) {
         return 0.42 - 0.5 * std::cos(2 * kPi * n / (len - 1)) +
                0.08 * std::cos(4 * kPi * n / (len - 1));
       }},
  };
  for (const WindowCase& c : cases) {
    for (int length : {3, 8, 9}) {
      SCOPED_TRACE(testing::Message() << c.name << " length " << length);
      std::vector<Ipp64f> values(length, 2.0);
      ASSERT_EQ(c.apply(values.data(), length), ippStsNoErr);
      for (int n = 0; n < length; ++n) EXPECT_NEAR(values[n], 2.0 * c.weight(n, length), 1e-15);
    }
    std::vector<Ipp64f> tooShort(2, 1.0);
    EXPECT_EQ(c.apply(tooShort.data(), 2), ippStsSizeErr) << c.name;
    EXPECT_EQ(tooShort[0], 1.0);
  }
}

TEST(IppsWindow, KaiserUsesAlphaTimesHalfLength) {
  const int length = 7;
  const float alpha = 0.75f;
  std::vector<Ipp64f> values(length, 1.0);
  ASSERT_EQ(ippsWinKaiser_64f_I(values.data(), length, alpha), ippStsNoErr);
  const double centre = 3.0;
  for (int n = 0; n < length; ++n) {
    const double radius = std::sqrt(centre * centre - (n - centre) * (n - centre));
    EXPECT_NEAR(values[n],
                std::cyl_bessel_i(0.0, double(alpha) * radius) /
                    std::cyl_bessel_i(0.0, double(alpha) * centre),
                1e-14);
  }
  EXPECT_EQ(values[3], 1.0);
  std::vector<Ipp64f> single{5.0};
  EXPECT_EQ(ippsWinKaiser_64f_I(single.data(), 1, alpha), ippStsNoErr);
  EXPECT_EQ(single[0], 5.0);
  std::vector<Ipp64f> huge(1000, 1.0);
  EXPECT_EQ(ippsWinKaiser_64f_I(huge.data(), 1000, 100.0f), ippStsHugeWinErr);
  EXPECT_EQ(ippsWinKaiser_64f_I(huge.data(), 1000, 1e30f), ippStsHugeWinErr);
  EXPECT_EQ(huge, std::vector<Ipp64f>(1000, 1.0));
}

TEST(IppsWindow, KaiserIsExactUpToTheLargestFiniteBessel) {
  const int length = 1000;
  const float alpha = 1.42f;  // I0(alpha (N-1)/2) is about 1e306
  std::vector<Ipp64f> values(length, 1.0);
  ASSERT_EQ(ippsWinKaiser_64f_I(values.data(), length, alpha), ippStsNoErr);
  const long double centre = (length - 1) / 2.0L;
  const long double denominator = std::cyl_bessel_il(0.0L, alpha * centre);
  for (int n = 0; n < length; ++n) {
    const long double radius = std::sqrt(centre * centre - (n - centre) * (n - centre));
    const double expected = double(std::cyl_bessel_il(0.0L, alpha * radius) / denominator);
    EXPECT_NEAR(values[n], expected, 1e-12 * expected + 1e-300) << n;
  }
}

TEST(IppsWindow, ComplexFormsWeightBothParts) {
  std::vector<Ipp64fc> values(5, Ipp64fc{1.0, -2.0});
  std::vector<Ipp64f> weights(5, 1.0);
  ippsWinHann_64fc_I(values.data(), 5);
  ippsWinHann_64f_I(weights.data(), 5);
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(values[n].re, weights[n]);
    EXPECT_EQ(values[n].im, -2.0 * weights[n]);
  }
  std::vector<Ipp64fc> kaiser(4, Ipp64fc{1.0, 1.0});
  std::vector<Ipp64f> kaiserWeights(4, 1.0);
  ippsWinKaiser_64fc_I(kaiser.data(), 4, 2.0f);
  ippsWinKaiser_64f_I(kaiserWeights.data(), 4, 2.0f);
  EXPECT_EQ(kaiser[1].im, kaiserWeights[1]);
}

TEST(IppsSignals, VectorJaehne) {
  const int length = 16;
  std::vector<Ipp64f> values(length);
  ASSERT_EQ(ippsVectorJaehne_64f(values.data(), length, 2.5), ippStsNoErr);
  for (int n = 0; n < length; ++n)
    EXPECT_NEAR(values[n], 2.5 * std::sin(kPi * n * n / (2.0 * length)), 1e-15) << n;
  EXPECT_EQ(ippsVectorJaehne_64f(values.data(), length, -1.0), ippStsJaehneErr);
}

TEST(IppsSignals, UniformGeneratorContinuesOneSequenceFromItsState) {
  unsigned int seed = 12345;
  std::vector<Ipp64f> whole(2000);
  ASSERT_EQ(ippsRandUniform_Direct_64f(whole.data(), 2000, -3.0, 5.0, &seed), ippStsNoErr);
  EXPECT_NE(seed, 12345u);
  // Split into calls of every length from 1 to 17 in turn, above and below the generator's
  // blocks of eight, the values and the final state are the same.
  unsigned int again = 12345;
  std::vector<Ipp64f> parts(2000);
  for (int done = 0, length = 1; done < 2000; done += length, length = length % 17 + 1) {
    length = std::min(length, 2000 - done);
    ippsRandUniform_Direct_64f(parts.data() + done, length, -3.0, 5.0, &again);
  }
  EXPECT_EQ(parts, whole);
  EXPECT_EQ(again, seed);
  // The first values of the 32-bit permuted congruential generator from its state.
  unsigned int state = 12345;
  for (int n = 0; n < 20; ++n) {
    const unsigned int word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    EXPECT_EQ(whole[std::size_t(n)], -3.0 + 8.0 * 0x1p-32 * double((word >> 22u) ^ word)) << n;
    state = state * 747796405u + 2891336453u;
  }
  double sum = 0.0;
  for (Ipp64f value : whole) {
    EXPECT_GE(value, -3.0);
    EXPECT_LT(value, 5.0);
    sum += value;
  }
  EXPECT_NEAR(sum / 2000, 1.0, 0.2);  // mean of U(-3, 5); the standard error is 0.05
  unsigned int other = 12346;
  std::vector<Ipp64f> different(10);
  ippsRandUniform_Direct_64f(different.data(), 10, -3.0, 5.0, &other);
  EXPECT_NE(different[0], whole[0]);
}

}  // namespace
