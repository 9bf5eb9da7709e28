// Element-wise kernels: real and complex arithmetic, integer arithmetic with scale factors and
// saturation, conversions with their rounding modes, fills and copies, and the status results.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ipps.h"

namespace {

TEST(IppsStatus, RejectsNullPointersAndEmptyLengthsWithoutWriting) {
  std::vector<Ipp64f> values{1.0, 2.0};
  // A length of zero or below is a size error.
  EXPECT_EQ(ippsAddC_64f_I(1.0, values.data(), 0), ippStsSizeErr);
  EXPECT_EQ(ippsAddC_64f_I(1.0, values.data(), -3), ippStsSizeErr);
  EXPECT_EQ(ippsAddC_64f_I(1.0, nullptr, 2), ippStsNullPtrErr);
  EXPECT_EQ(ippsCopy_8u(nullptr, nullptr, 0), ippStsNullPtrErr);  // pointers are checked first
  // None of the rejected calls wrote to the vector.
  EXPECT_EQ(values, (std::vector<Ipp64f>{1.0, 2.0}));
}

TEST(IppsReal, ArithmeticWithVectorsAndConstants) {
  std::vector<Ipp64f> values{1.0, -2.0, 3.5};
  const std::vector<Ipp64f> right{0.5, 4.0, -1.0};
  // The in-place forms write into the second pointer: values = values op right.
  ASSERT_EQ(ippsAdd_64f_I(right.data(), values.data(), 3), ippStsNoErr);
  EXPECT_EQ(values, (std::vector<Ipp64f>{1.5, 2.0, 2.5}));
  ASSERT_EQ(ippsSub_64f_I(right.data(), values.data(), 3), ippStsNoErr);  // values - right
  EXPECT_EQ(values, (std::vector<Ipp64f>{1.0, -2.0, 3.5}));
  ASSERT_EQ(ippsMul_64f_I(right.data(), values.data(), 3), ippStsNoErr);
  EXPECT_EQ(values, (std::vector<Ipp64f>{0.5, -8.0, -3.5}));
  // {0.5, -8, -3.5} times 2, minus 1, plus 0.5 gives {0.5, -16.5, -7.5}.
  ippsMulC_64f_I(2.0, values.data(), 3);
  ippsSubC_64f_I(1.0, values.data(), 3);
  ippsAddC_64f_I(0.5, values.data(), 3);
  EXPECT_EQ(values, (std::vector<Ipp64f>{0.5, -16.5, -7.5}));
  ASSERT_EQ(ippsDivC_64f_I(-0.5, values.data(), 3), ippStsNoErr);
  EXPECT_EQ(values, (std::vector<Ipp64f>{-1.0, 33.0, 15.0}));
  // Dividing by a zero constant is an error status, and the vector is left as it was.
  EXPECT_EQ(ippsDivC_64f_I(0.0, values.data(), 3), ippStsDivByZeroErr);
  EXPECT_EQ(values, (std::vector<Ipp64f>{-1.0, 33.0, 15.0}));
}

TEST(IppsReal, DivisionByZeroGivesIeeeQuotientsAndWarning) {
  std::vector<Ipp64f> values{3.0, -3.0, 0.0, 8.0};
  const std::vector<Ipp64f> divisors{0.0, -0.0, 0.0, 2.0};
  // Vector division by zero only warns. Each quotient follows IEEE 754: 3 / 0 is +inf, -3 / -0 is
  // +inf and 0 / 0 is NaN, and the other elements are still divided.
  EXPECT_EQ(ippsDiv_64f_I(divisors.data(), values.data(), 4), ippStsDivByZero);
  EXPECT_EQ(values[0], std::numeric_limits<Ipp64f>::infinity());
  EXPECT_EQ(values[1], std::numeric_limits<Ipp64f>::infinity());  // -3 / -0
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_EQ(values[3], 4.0);
  const std::vector<Ipp64f> ones{1.0, 1.0, 1.0, 1.0};
  // The inf and NaN dividends bring no warning; only a zero divisor does.
  EXPECT_EQ(ippsDiv_64f_I(ones.data(), values.data(), 4), ippStsNoErr);
}

TEST(IppsReal, ElementaryFunctionsAndTheirWarnings) {
  std::vector<Ipp64f> values{-2.0, 0.25, 4.0};
  std::vector<Ipp64f> out(3);
  ippsAbs_64f(values.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<Ipp64f>{2.0, 0.25, 4.0}));
  ippsSqr_64f(values.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<Ipp64f>{4.0, 0.0625, 16.0}));
  // A negative argument warns and yields NaN for that element, while the rest are still computed.
  EXPECT_EQ(ippsSqrt_64f(values.data(), out.data(), 3), ippStsSqrtNegArg);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(out[2], 2.0);
  EXPECT_EQ(ippsLn_64f(values.data(), out.data(), 3), ippStsLnNegArg);
  EXPECT_DOUBLE_EQ(out[2], std::log(4.0));
  std::vector<Ipp64f> zero{0.0};
  // ln(0) gives -inf, with its own warning status.
  EXPECT_EQ(ippsLn_64f_I(zero.data(), 1), ippStsLnZeroArg);
  EXPECT_EQ(zero[0], -std::numeric_limits<Ipp64f>::infinity());
  ippsExp_64f_I(values.data(), 3);
  EXPECT_DOUBLE_EQ(values[0], std::exp(-2.0));
  std::vector<Ipp32f> single{1.5f, -2.0f};
  // This is reverse subtraction: 10 - value.
  ippsSubCRev_32f_I(10.0f, single.data(), 2);
  EXPECT_EQ(single, (std::vector<Ipp32f>{8.5f, 12.0f}));
}

TEST(IppsReal, NormalizeAndThreshold) {
  const std::vector<Ipp64f> source{1.0, 3.0, 5.0};
  std::vector<Ipp64f> out(3);
  // Each element becomes (x - 1) / 2.
  ASSERT_EQ(ippsNormalize_64f(source.data(), out.data(), 3, 1.0, 2.0), ippStsNoErr);
  EXPECT_EQ(out, (std::vector<Ipp64f>{0.0, 1.0, 2.0}));
  EXPECT_EQ(ippsNormalize_64f(source.data(), out.data(), 3, 1.0, 0.0), ippStsDivByZeroErr);
  // ippCmpLess raises values below 3 to 3; ippCmpGreater, next, lowers values above 3 to 3.
  ippsThreshold_64f(source.data(), out.data(), 3, 3.0, ippCmpLess);
  EXPECT_EQ(out, (std::vector<Ipp64f>{3.0, 3.0, 5.0}));
  ippsThreshold_64f(source.data(), out.data(), 3, 3.0, ippCmpGreater);
  EXPECT_EQ(out, (std::vector<Ipp64f>{1.0, 3.0, 3.0}));
  // Equality is not an accepted threshold mode.
  EXPECT_EQ(ippsThreshold_64f_I(out.data(), 3, 3.0, ippCmpEq), ippStsNotSupportedModeErr);
}

TEST(IppsComplex, ArithmeticFollowsTheComplexFormulas) {
  const Ipp64fc a{1.0, 2.0};
  const Ipp64fc b{3.0, -4.0};
  std::vector<Ipp64fc> values{a};
  ippsMul_64fc_I(&b, values.data(), 1);  // (1+2i)(3-4i) = 11 + 2i
  EXPECT_EQ(values[0].re, 11.0);
  EXPECT_EQ(values[0].im, 2.0);
  // (11+2i)/(3-4i) = (11+2i)(3+4i)/25 = (25+50i)/25 = 1+2i.
  ASSERT_EQ(ippsDiv_64fc_I(&b, values.data(), 1), ippStsNoErr);  // back to a
  EXPECT_DOUBLE_EQ(values[0].re, 1.0);
  EXPECT_DOUBLE_EQ(values[0].im, 2.0);
  // (1+2i) - (1+i) + 0.5 = 0.5+i.
  ippsSubC_64fc_I(Ipp64fc{1.0, 1.0}, values.data(), 1);
  ippsAddC_64fc_I(Ipp64fc{0.5, 0.0}, values.data(), 1);
  EXPECT_DOUBLE_EQ(values[0].re, 0.5);
  EXPECT_DOUBLE_EQ(values[0].im, 1.0);
  // (0.5+i)/i = 1 - 0.5i.
  ASSERT_EQ(ippsDivC_64fc_I(Ipp64fc{0.0, 1.0}, values.data(), 1), ippStsNoErr);  // / i
  EXPECT_DOUBLE_EQ(values[0].re, 1.0);
  EXPECT_DOUBLE_EQ(values[0].im, -0.5);
  // A zero constant divisor is an error, while a zero element in the vector form below only warns.
  EXPECT_EQ(ippsDivC_64fc_I(Ipp64fc{0.0, 0.0}, values.data(), 1), ippStsDivByZeroErr);
  const Ipp64fc zero{0.0, 0.0};
  EXPECT_EQ(ippsDiv_64fc_I(&zero, values.data(), 1), ippStsDivByZero);
}

TEST(IppsComplex, PowersRootsMagnitudesAndParts) {
  const std::vector<Ipp64fc> source{{3.0, 4.0}, {-4.0, 0.0}, {0.0, -2.0}};
  std::vector<Ipp64fc> out(3);
  // (3+4i)^2 = 9 - 16 + 24i.
  ippsSqr_64fc(source.data(), out.data(), 3);
  EXPECT_EQ(out[0].re, -7.0);
  EXPECT_EQ(out[0].im, 24.0);
  ippsSqrt_64fc(source.data(), out.data(), 3);
  EXPECT_DOUBLE_EQ(out[0].re, 2.0);  // sqrt(3+4i) = 2+i
  EXPECT_DOUBLE_EQ(out[0].im, 1.0);
  EXPECT_DOUBLE_EQ(out[1].re, 0.0);  // principal root of -4 is 2i
  EXPECT_DOUBLE_EQ(out[1].im, 2.0);
  std::vector<Ipp64f> real(3);
  // Magnitude is sqrt(re^2 + im^2), and the power spectrum is its square.
  ippsMagnitude_64fc(source.data(), real.data(), 3);
  EXPECT_EQ(real, (std::vector<Ipp64f>{5.0, 4.0, 2.0}));
  ippsPowerSpectr_64fc(source.data(), real.data(), 3);
  EXPECT_EQ(real, (std::vector<Ipp64f>{25.0, 16.0, 4.0}));
  // Phase is atan2(im, re): -4+0i lies on the negative real axis, giving pi, and -2i lies on the
  // negative imaginary axis, giving -pi/2.
  ippsPhase_64fc(source.data(), real.data(), 3);
  EXPECT_DOUBLE_EQ(real[1], M_PI);
  EXPECT_DOUBLE_EQ(real[2], -M_PI / 2);
  ippsReal_64fc(source.data(), real.data(), 3);
  EXPECT_EQ(real, (std::vector<Ipp64f>{3.0, -4.0, 0.0}));
  ippsImag_64fc(source.data(), real.data(), 3);
  EXPECT_EQ(real, (std::vector<Ipp64f>{4.0, 0.0, -2.0}));
  const std::vector<Ipp64f> re{1.0, 2.0};
  // A null imaginary pointer gives every element a zero imaginary part.
  ippsRealToCplx_64f(re.data(), nullptr, out.data(), 2);
  EXPECT_EQ(out[1].re, 2.0);
  EXPECT_EQ(out[1].im, 0.0);
}

TEST(IppsComplex, ThresholdRescalesMagnitudeKeepingPhase) {
  std::vector<Ipp64fc> values{{3.0, 4.0}, {0.3, 0.4}, {0.0, 0.0}};
  // Elements with magnitude below 1 are scaled up to magnitude 1 in their own direction, so (0.3,
  // 0.4), of magnitude 0.5, doubles to (0.6, 0.8). Zero has no direction and comes out with real
  // part 1.
  ippsThreshold_64fc_I(values.data(), 3, 1.0, ippCmpLess);
  EXPECT_EQ(values[0].re, 3.0);
  EXPECT_DOUBLE_EQ(values[1].re, 0.6);
  EXPECT_DOUBLE_EQ(values[1].im, 0.8);
  EXPECT_EQ(values[2].re, 1.0);
  std::vector<Ipp64fc> out(3);
  // Magnitudes above 2.5 shrink to 2.5: (3, 4) has magnitude 5 and halves to (1.5, 2), while (0.6,
  // 0.8) stays as it is.
  ippsThreshold_64fc(values.data(), out.data(), 3, 2.5, ippCmpGreater);
  EXPECT_DOUBLE_EQ(out[0].re, 1.5);
  EXPECT_DOUBLE_EQ(out[0].im, 2.0);
  EXPECT_DOUBLE_EQ(out[1].re, 0.6);
}

// Each case gives one element pair and the expected results of adding, multiplying and dividing
// them. Each result is scaled by 2^-scaleFactor, rounded half to even and clamped to Ipp32s.
struct ScaledCase {
  Ipp32s left;
  Ipp32s right;
  int scaleFactor;
  Ipp32s sum;
  Ipp32s product;
  Ipp32s quotient;  // left / right
};

TEST(IppsInteger, ScaleFactorsRoundHalvesToEvenAndSaturate) {
  const ScaledCase cases[] = {
      {5, 2, 0, 7, 10, 2},         // 5/2 = 2.5 -> 2 (halves to even)
      {7, 2, 0, 9, 14, 4},         // 3.5 -> 4
      {-5, 2, 0, -3, -10, -2},     // -2.5 -> -2
      {3, 2, 1, 2, 3, 1},          // 5/2 -> 2, 6/2 = 3, 1.5/2 = 0.75 -> 1
      {1, 0, 1, 0, 0, INT32_MAX},  // sum 0.5 -> 0; zero divisor saturates
      {-1, 0, 0, -1, 0, INT32_MIN},
      {INT32_MAX, 1, 0, INT32_MAX, INT32_MAX, INT32_MAX},   // sum saturates
      {INT32_MIN, -1, 0, INT32_MIN, INT32_MAX, INT32_MAX},  // -INT32_MIN saturates, no trap
      {100, 3, -2, 412, 1200, 133},                         // scaled up by 4; 400/3 = 133.3
      {65536, 65536, 0, 131072, INT32_MAX, 1},
  };
  for (const ScaledCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " op " << c.right << " sf " << c.scaleFactor);
    Ipp32s value = c.left;
    // Each operation starts again from left and writes its result into value.
    ippsAdd_32s_ISfs(&c.right, &value, 1, c.scaleFactor);
    EXPECT_EQ(value, c.sum);
    value = c.left;
    ippsMul_32s_ISfs(&c.right, &value, 1, c.scaleFactor);
    EXPECT_EQ(value, c.product);
    value = c.left;
    // A zero divisor only warns. The quotient clamps by the dividend's sign: 1 / 0 gives INT32_MAX
    // and -1 / 0 gives INT32_MIN.
    EXPECT_EQ(ippsDiv_32s_ISfs(&c.right, &value, 1, c.scaleFactor),
              c.right == 0 ? ippStsDivByZero : ippStsNoErr);
    EXPECT_EQ(value, c.quotient);
  }
}

TEST(IppsInteger, ConstantFormsInPlaceAndFromSource) {
  std::vector<Ipp32s> values{10, -10, INT32_MIN};
  // INT32_MIN - 1 clamps instead of wrapping.
  ippsSubC_32s_ISfs(1, values.data(), 3, 0);
  EXPECT_EQ(values, (std::vector<Ipp32s>{9, -11, INT32_MIN}));
  ippsMulC_32s_ISfs(3, values.data(), 3, 1);
  EXPECT_EQ(values, (std::vector<Ipp32s>{14, -16, INT32_MIN}));  // 13.5 -> 14, -16.5 -> -16
  std::vector<Ipp32s> out(3);
  // The out-of-place constant forms take the source, then the constant, then the destination.
  ippsAddC_32s_Sfs(values.data(), 2, out.data(), 3, 0);
  EXPECT_EQ(out, (std::vector<Ipp32s>{16, -14, INT32_MIN + 2}));
  ippsSubC_32s_Sfs(values.data(), 2, out.data(), 3, 0);
  EXPECT_EQ(out[2], INT32_MIN);
  // -INT32_MIN does not fit in Ipp32s and clamps to INT32_MAX.
  ippsMulC_32s_Sfs(values.data(), -1, out.data(), 3, 0);
  EXPECT_EQ(out, (std::vector<Ipp32s>{-14, 16, INT32_MAX}));
}

TEST(IppsInteger, EightAndSixteenBitSaturateToTheirRanges) {
  std::vector<Ipp8u> bytes{200, 10, 0};
  const std::vector<Ipp8u> right{100, 20, 0};
  // 200 + 100 = 300 clamps to 255.
  ippsAdd_8u_ISfs(right.data(), bytes.data(), 3, 0);
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{255, 30, 0}));
  // Subtraction is bytes minus right: 255 - 100 = 155.
  ippsSub_8u_ISfs(right.data(), bytes.data(), 3, 0);
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{155, 10, 0}));
  // 155 * 100 clamps to 255, and 10 * 20 = 200.
  ippsMul_8u_ISfs(right.data(), bytes.data(), 3, 0);
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{255, 200, 0}));
  // 200 - 201 clamps to 0.
  ippsSubC_8u_ISfs(201, bytes.data(), 3, 0);
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{54, 0, 0}));
  std::vector<Ipp8u> out(3);
  ippsDivC_8u_Sfs(bytes.data(), 4, out.data(), 3, 0);  // 13.5 -> 14
  EXPECT_EQ(out, (std::vector<Ipp8u>{14, 0, 0}));
  EXPECT_EQ(ippsDivC_8u_ISfs(0, bytes.data(), 3, 0), ippStsDivByZeroErr);

  std::vector<Ipp16s> shorts{30000, -30000, 5};
  // 30000 + 5000 clamps to 32767.
  ippsAddC_16s_ISfs(5000, shorts.data(), 3, 0);
  EXPECT_EQ(shorts, (std::vector<Ipp16s>{32767, -25000, 5005}));
  std::vector<Ipp16s> scaled(3);
  // 32767 * -2 clamps to -32768, and -25000 * -2 = 50000 clamps to 32767.
  ippsMulC_16s_Sfs(shorts.data(), -2, scaled.data(), 3, 0);
  EXPECT_EQ(scaled, (std::vector<Ipp16s>{-32768, 32767, -10010}));
  // 32767 / 10 = 3276.7 rounds to 3277.
  ippsDivC_16s_Sfs(shorts.data(), 10, scaled.data(), 3, 0);
  EXPECT_EQ(scaled, (std::vector<Ipp16s>{3277, -2500, 500}));  // 500.5 -> 500
  // The zero-divisor error leaves the vector unchanged.
  EXPECT_EQ(ippsDivC_16s_ISfs(0, shorts.data(), 3, 0), ippStsDivByZeroErr);
  EXPECT_EQ(shorts[0], 32767);
}

TEST(IppsInteger, BitwiseAndShifts) {
  std::vector<Ipp32u> bits{0xF0F0F0F0u, 0x12345678u};
  const std::vector<Ipp32u> mask{0xFF00FF00u, 0x0000FFFFu};
  // 0x12345678 & 0x0000FFFF keeps only the low half.
  ippsAnd_32u_I(mask.data(), bits.data(), 2);
  EXPECT_EQ(bits, (std::vector<Ipp32u>{0xF000F000u, 0x00005678u}));
  // This sets bit 0, then inverts every bit: ~0xF000F001 = 0x0FFF0FFE.
  ippsOrC_32u_I(0x1u, bits.data(), 2);
  ippsXorC_32u_I(0xFFFFFFFFu, bits.data(), 2);
  EXPECT_EQ(bits, (std::vector<Ipp32u>{0x0FFF0FFEu, 0xFFFFA986u}));
  std::vector<Ipp32s> values{-8, 8, 0x40000000};
  // Right shifts of Ipp32s are arithmetic: -8 >> 2 = -2.
  ippsRShiftC_32s_I(2, values.data(), 3);
  EXPECT_EQ(values, (std::vector<Ipp32s>{-2, 2, 0x10000000}));
  // 0x10000000 << 3 = 0x80000000, which is INT32_MIN. Bits shifted out are lost.
  ippsLShiftC_32s_I(3, values.data(), 3);
  EXPECT_EQ(values, (std::vector<Ipp32s>{-16, 16, INT32_MIN}));  // bits shifted out, no saturation
  // A count of 32 or more shifts every bit out. Right shifts leave only the sign, -1 or 0, and
  // left shifts leave 0.
  ippsRShiftC_32s_I(40, values.data(), 3);
  EXPECT_EQ(values, (std::vector<Ipp32s>{-1, 0, -1}));
  ippsLShiftC_32s_I(32, values.data(), 3);
  EXPECT_EQ(values, (std::vector<Ipp32s>{0, 0, 0}));
}

// Each case gives a value and a scale factor, with the expected Ipp32s results of
// round-to-nearest-even and of round-toward-zero.
struct RoundCase {
  Ipp64f value;
  int scaleFactor;
  Ipp32s nearest;
  Ipp32s towardZero;
};

TEST(IppsConvert, RoundingModesScaleFactorsAndSaturation) {
  // 126.5 rounds to the even 126. 5.0 with factor 1 becomes 2.5 and rounds to 2, and factor -2
  // multiplies 3.0 by 4. Values past the Ipp32s range clamp, and NaN becomes 0.
  const RoundCase cases[] = {
      {2.5, 0, 2, 2},
      {3.5, 0, 4, 3},
      {-2.5, 0, -2, -2},
      {-2.7, 0, -3, -2},
      {126.5, 0, 126, 126},
      {5.0, 1, 2, 2},
      {3.0, -2, 12, 12},
      {1e12, 0, INT32_MAX, INT32_MAX},
      {-1e12, 0, INT32_MIN, INT32_MIN},
      {NAN, 0, 0, 0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " sf " << c.scaleFactor);
    Ipp32s out = -99;
    ippsConvert_64f32s_Sfs(&c.value, &out, 1, ippRndNear, c.scaleFactor);
    EXPECT_EQ(out, c.nearest);
    ippsConvert_64f32s_Sfs(&c.value, &out, 1, ippRndZero, c.scaleFactor);
    EXPECT_EQ(out, c.towardZero);
    // The Ipp32f source must give the same nearest results as the double, from a float-rounded
    // copy of each case value.
    const Ipp32f single = static_cast<Ipp32f>(c.value);
    ippsConvert_32f32s_Sfs(&single, &out, 1, ippRndNear, c.scaleFactor);
    EXPECT_EQ(out, c.nearest);
  }
}

TEST(IppsConvert, WideningConversions) {
  const std::vector<Ipp16s> shorts{-32768, 3, 32767};
  std::vector<Ipp64f> out(3);
  ippsConvert_16s64f_Sfs(shorts.data(), out.data(), 3, 0);
  EXPECT_EQ(out, (std::vector<Ipp64f>{-32768.0, 3.0, 32767.0}));
  // Scale factor 1 halves: 3 gives 1.5.
  ippsConvert_16s64f_Sfs(shorts.data(), out.data(), 3, 1);
  EXPECT_EQ(out[1], 1.5);
  const std::vector<Ipp32s> ints{INT32_MIN, -1, INT32_MAX};
  ippsConvert_32s64f(ints.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<Ipp64f>{-2147483648.0, -1.0, 2147483647.0}));
  const std::vector<Ipp32f> floats{0.1f, -2.0f, 1e30f};
  // Widening to double is exact, so narrowing back recovers every float.
  ippsConvert_32f64f(floats.data(), out.data(), 3);
  EXPECT_EQ(out[0], static_cast<Ipp64f>(0.1f));
  std::vector<Ipp32f> back(3);
  ippsConvert_64f32f(out.data(), back.data(), 3);
  EXPECT_EQ(back, floats);
}

TEST(IppsFill, SetZeroCopyAndOverlappingMoves) {
  std::vector<Ipp8u> bytes{1, 2, 3, 4, 5, 6};
  // Move handles overlap: copying bytes 0..3 onto bytes 2..5 gives 1, 2, 1, 2, 3, 4 rather than
  // repeating the first pair.
  ippsMove_8u(bytes.data(), bytes.data() + 2, 4);
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{1, 2, 1, 2, 3, 4}));
  ippsCopy_8u(bytes.data() + 2, bytes.data(), 4);  // overlapping copy behaves as a move
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{1, 2, 3, 4, 3, 4}));
  // Set fills the first 3 bytes, and Zero clears the last 3.
  ippsSet_8u(7, bytes.data(), 3);
  ippsZero_8u(bytes.data() + 3, 3);
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{7, 7, 7, 0, 0, 0}));
  std::vector<Ipp64fc> complex(2);
  ippsSet_64fc(Ipp64fc{1.0, -1.0}, complex.data(), 2);
  EXPECT_EQ(complex[1].im, -1.0);
  std::vector<Ipp64f> real{1, 2, 3, 4};
  // In this backward-overlapping move, elements 1..3 shift down by one and the last element keeps
  // 4.
  ippsMove_64f(real.data() + 1, real.data(), 3);
  EXPECT_EQ(real, (std::vector<Ipp64f>{2, 3, 4, 4}));
  std::vector<Ipp16s> shorts(3, 9);
  // Only the first 2 of the 3 elements are set.
  ippsSet_16s(-5, shorts.data(), 2);
  EXPECT_EQ(shorts, (std::vector<Ipp16s>{-5, -5, 9}));
}

}  // namespace
