#include "NXNumberFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Locale.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FormatCase {
  double value, max, min;
  bool fixed;
  unsigned precision;
  bool scientific;
  const char* expected;  // written with "." as the separator
};

// Runs every golden text with the separator "." and again with ",", restoring the runtime's.
class NumberFormatTest : public testing::Test {
 protected:
  ~NumberFormatTest() override { SetDecimalSeparator(saved_); }

  template <typename Check>
  void ForEachSeparator(Check check) {
    for (char separator : {'.', ','}) {
      SCOPED_TRACE(testing::Message() << "separator '" << separator << "'");
      SetDecimalSeparator(separator);
      check([separator](std::string text) {
        std::replace(text.begin(), text.end(), '.', separator);
        return text;
      });
    }
  }

  template <std::size_t N>
  void ExpectTexts(const FormatCase (&cases)[N]) {
    ForEachSeparator([&](auto localized) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatValueByPrecision(c.value, c.max, c.min, c.fixed, c.precision, c.scientific),
                  localized(c.expected));
      }
    });
  }

 private:
  char saved_ = GetDecimalSeparator();
};

struct FixedDigitsCase {
  double max, min;
  int precision;
  bool fixed;
  int expected;
};

TEST(GetFixedDigitsTest, SpreadsThePrecisionOverTheRange) {
  const FixedDigitsCase cases[] = {
      {1, 1, 3, false, 1},     // empty range: 0, then +1 for a range below 1
      {0.5, 0, 3, false, 3},   // Trunc(-0.30) = 0, then +1
      {0.05, 0, 3, false, 4},  // Trunc(-1.30) = -1, then +1
      {1, 0, 3, false, 2},         {5, 0, 3, false, 2},
      {10, 0, 3, false, 1},        {100, 0, 3, false, 0},
      {0, 100, 3, false, 0},     // the range is taken as a magnitude
      {1000, 0, 3, false, 0},    // 3 - 4 = -1, clamped
      {0.1, 0, 3, false, 3},     // ln x 0.434... gives -0.9999999999999999: Trunc 0
      {0.01, 0, 3, false, 4},    // -1.9999999999999998: Trunc -1
      {0.001, 0, 3, false, 6},   // exactly -3
      {0.0001, 0, 3, false, 6},  // -3.9999999999999996: Trunc -3
      {100, 0, 0, false, 0},       {100, 0, -2, false, 0},
      {1000, 0, 5, true, 5},                             // fixed precision whatever the range
      {0.001, 0, 5, true, 5},      {1, 0, -1, true, 0},  // never negative
      {kInfinity, 0, 3, false, 0},                       // a range that is not finite
      {kNaN, 0, 3, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max << " precision " << c.precision
                                    << (c.fixed ? " fixed" : ""));
    EXPECT_EQ(GetFixedDigits(c.max, c.min, c.precision, c.fixed), c.expected);
  }
}

TEST_F(NumberFormatTest, FixedPointCutsTo18DigitsAndRoundsHalfAwayFromZero) {
  const FormatCase cases[] = {
      {12.3456, 100, 0, false, 3, false, "12"},
      {12.3456, 1, 0, false, 3, false, "12.35"},
      {0.125, 1, 0, false, 3, false, "0.13"},  // printf gives 0.12
      {0.375, 1, 0, false, 3, false, "0.38"},
      {2.5, 0, 0, true, 0, false, "3"},  // ties away from zero, not to even
      {-2.5, 0, 0, true, 0, false, "-3"},
      {-0.5, 1, 0, false, 3, false, "-0.50"},
      {0.145, 1, 0, false, 3, false, "0.14"},  // 0.14499999999999999 in binary
      {9.996, 0, 0, true, 2, false, "10.00"},  // the carry adds an integer digit
      {0.6, 0, 0, true, 0, false, "1"},
      {0.4, 0, 0, true, 0, false, "0"},
      {0.004, 0, 0, true, 1, false, "0.0"},     // every digit dropped
      {-0.001, 1, 0, false, 3, false, "0.00"},  // a negative value rounded to zero has no sign
      {-0.0, 1, 0, false, 3, false, "0.00"},
      {1234567.25, 0, 0, true, 1, false, "1234567.3"},       // no thousands separators
      {0.1, 0, 0, true, 18, false, "0.100000000000000005"},  // the cut, not rounded
      {1.234, 0, 0, true, 19, false, "1.23"},                // more than 18 decimals count as 2
      {99999999999999984.0, 0, 0, true, 0, false, "99999999999999984"},
      {kNaN, 1, 0, false, 3, false, "NAN"},
      {kInfinity, 1, 0, false, 3, false, "INF"},
      {-kInfinity, 1, 0, false, 3, false, "-INF"},
  };
  ExpectTexts(cases);
}

TEST_F(NumberFormatTest, FixedPointOfHugeValuesTakesExponentForm) {
  const FormatCase cases[] = {
      {1.5e20, 0.5, 0, false, 3, false, "1.5E020"},  // exponent padded to 3 decimals
      {1.5e20, 1000, 0, false, 3, false, "1.5E20"},  // no decimals, no padding
      {1e20, 1, 0, false, 3, false, "1E20"},
      {1e17, 1, 0, false, 3, false, "1E17"},
      {-1.5e20, 1000, 0, false, 3, false, "-1.5E20"},
      {1.5e20, 0.001, 0, false, 2, false, "1.5E20"},  // 5 decimals: above 4, no padding
      {1.5e20, 0, 0, true, 4, false, "1.5E20"},       // fixed precision: trimmed
      // 17 significant digits at most, rounded on the 18th
      {1.2345678901234567e20, 1, 0, false, 3, false, "1.2345678901234567E20"},
      {1.2345678901234567e20, 0, 0, true, 3, false, "1.234E20"},
  };
  ExpectTexts(cases);
}

TEST_F(NumberFormatTest, ScientificWritesSignedThreeDigitExponents) {
  const FormatCase cases[] = {
      {12345.678, 0, 0, true, 3, true, "1.23E+004"},
      {12345.678, 0, 0, false, 3, true, "1.23456780000000E+004"},  // 15 digits unless fixed
      {1234.56, 0, 0, true, 4, true, "1.235E+003"},
      {1234.56, 0, 0, false, 4, true, "1.23456000000000E+003"},
      {0.00125, 0, 0, true, 2, true, "1.3E-003"},
      {0, 0, 0, true, 3, true, "0.00E+000"},
      {-0.0, 0, 0, true, 3, true, "0.00E+000"},
      {-2.5e-10, 0, 0, true, 3, true, "-2.50E-010"},
      {9.99, 0, 0, true, 2, true, "1.0E+001"},  // the carry raises the exponent
      {1e300, 0, 0, true, 3, true, "1.00E+300"},
      {1234.56, 0, 0, true, 0, true, "1.2E+003"},  // 0 and 1 digits count as 2
      {1234.56, 0, 0, true, 1, true, "1.2E+003"},
      {0.1, 0, 0, true, 18, true, "1.0000000000000001E-001"},  // 18 counts as 17
      {0.1, 0, 0, true, 19, true, "1.00000000000000E-001"},    // more than 18 as 15
      {kNaN, 0, 0, true, 3, true, "NAN"},
      {-kInfinity, 0, 0, false, 3, true, "-INF"},
  };
  ExpectTexts(cases);
}

TEST_F(NumberFormatTest, TrimExponentTextKeepsPrecisionDigitsAndDropsExponentZeros) {
  const struct {
    const char* text;
    int precision;
    const char* expected;
  } cases[] = {
      {"1.5E05", 3, "1.5E5"},
      {"1.23456E020", 2, "1.23E20"},
      {"1.23E020", 2, "1.23E20"},  // exactly the precision: nothing cut
      {"1.2345E20", 0, "1.E20"},
      {"1.2345E20", -1, "1.E20"},  // a negative precision counts as 0
      {"1E0020", 2, "1E20"},       // no separator: only the zeros go
      {"12.345", 1, "12.345"},     // no exponent: unchanged
      {"-1.2345678E017", 4, "-1.2345E17"},
  };
  ForEachSeparator([&](auto localized) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(TrimExponentText(localized(c.text), c.precision), localized(c.expected));
    }
  });
}

TEST_F(NumberFormatTest, TrimExponentTextLooksOnlyForTheRuntimeSeparator) {
  SetDecimalSeparator('.');
  EXPECT_EQ(TrimExponentText("1,23456E020", 2), "1,23456E20");
  SetDecimalSeparator(',');
  EXPECT_EQ(TrimExponentText("1,23456E020", 2), "1,23E20");
}

// ---------------------------------------------------------------------------------------------
// The general texts of the property pages

TEST_F(NumberFormatTest, FloatToStrWritesFifteenDigitsFixedOrShortExponent) {
  struct TCase {
    double value;
    const char* expected;  // written with "." as the separator
  };
  const TCase cases[] = {
      {0, "0"},
      {1500, "1500"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {0.00001, "0.00001"},
      {1e-6, "1E-6"},
      {-2.5e-7, "-2.5E-7"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {123456789012345, "123456789012345"},
      {1234567890123456, "1.23456789012346E15"},  // rounded to 15 digits, then too long
      {999999999999999.9, "1E15"},
      {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {kInfinity, "INF"},
      {kNaN, "NAN"},
  };
  ForEachSeparator([&](auto localized) {
    for (const TCase& c : cases) EXPECT_EQ(FloatToStr(c.value), localized(c.expected));
  });
}

TEST_F(NumberFormatTest, StrToFloatReadsOnlyWholeNumbers) {
  struct TCase {
    const char* text;  // written with "." as the separator
    std::optional<double> expected;
  };
  const TCase cases[] = {
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"1e", std::nullopt},
      {"1.5.3", std::nullopt},
      {"1e999", std::nullopt},
      {"-1e999", std::nullopt},
      {".", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1,000", std::nullopt},
      {"e5", std::nullopt},
      {"inf", std::nullopt},
      {" 2.5 ", 2.5},
      {"1.5e3", 1500},
      {"-.5", -0.5},
      {"+3.", 3},
      {"1E-6", 1e-6},
      {"1e-999", 0},
      {"123456789012345", 123456789012345.0},
  };
  ForEachSeparator([&](auto localized) {
    for (const TCase& c : cases) {
      std::string text = localized(c.text);
      if (GetDecimalSeparator() == ',' && std::string(c.text) == "1,000") text = "1.000";
      EXPECT_EQ(StrToFloat(text), c.expected) << text;
    }
  });
}

// What FloatToStr writes, StrToFloat reads back to within 15 digits.
TEST_F(NumberFormatTest, GeneralTextsReadBack) {
  ForEachSeparator([&](auto) {
    for (double value : {0.0, -1.5, 1e-6, 0.1, 1e300, -4.9e-300, 123456.789})
      EXPECT_NEAR(*StrToFloat(FloatToStr(value)), value, std::fabs(value) * 1e-14) << value;
  });
}

}  // namespace
