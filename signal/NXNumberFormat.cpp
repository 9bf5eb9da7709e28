#include "NXNumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Locale.h"

namespace {

// Significant digits a value is cut to before any rounding.
constexpr int kCutDigits = 18;
// Significant digits of exponent form when no precision is fixed, and the most any form shows.
constexpr int kDefaultExponentDigits = 15;
constexpr int kMaxShownDigits = 17;
// A fixed text of a value whose integer part has more digits than this takes exponent form.
constexpr int kMaxFixedIntegerDigits = 17;
// 1 / ln 10 as the double nearest to it; see GetFixedDigits.
constexpr double kLog10OfE = 0.4342944819032518;

// A finite value as sign, kCutDigits significant digits (the decimal expansion cut, not rounded)
// and the power of ten of the first digit. Zero has all digits '0' and exponent 0.
struct CutDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

CutDecimal CutToSignificantDigits(double value) {
  CutDecimal result;
  result.negative = std::signbit(value);
  // 767 digits after the point hold the exact expansion of every double, so nothing is rounded
  // before the cut.
  char text[800];
  const auto converted =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 767);
  const char* end = converted.ptr;
  const char* exponentMark = std::find(static_cast<const char*>(text), end, 'e');
  for (const char* p = text; p != exponentMark && std::ssize(result.digits) < kCutDigits; ++p) {
    if (*p != '.') result.digits.push_back(*p);
  }
  std::from_chars(exponentMark + 1 + (exponentMark[1] == '+'), end, result.exponent);
  if (value == 0) result.exponent = 0;
  return result;
}

// Adds one unit in the last place of a digit string (an empty one becomes "1"); answers true when
// it carried out of the first digit (all nines), leaving "1" followed by zeros of the same length.
bool IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  if (digits.empty()) {
    digits = "1";
    return false;
  }
  digits.front() = '1';
  return true;
}

// The first `count` significant digits (1 <= count < kCutDigits), rounded half away from zero on
// the first dropped digit; a carry out of the first digit raises the exponent.
void RoundToSignificant(CutDecimal& decimal, int count) {
  const auto kept = static_cast<std::size_t>(count);
  const bool roundUp = decimal.digits[kept] >= '5';
  decimal.digits.resize(kept);
  if (roundUp && IncrementDigits(decimal.digits)) ++decimal.exponent;
}

bool IsAllZeros(const std::string& digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string ExponentDigits(int exponent, int minimumDigits) {
  std::string digits = std::to_string(std::abs(exponent));
  if (std::ssize(digits) < minimumDigits)
    digits.insert(0, static_cast<std::size_t>(minimumDigits) - digits.size(), '0');
  return digits;
}

// The fixed text of a value of 1E17 or more: at most 17 significant digits without trailing
// zeros, "E", and the exponent without sign, zero-padded to `decimals` digits up to 4.
std::string FormatLargeFixed(CutDecimal decimal, int decimals) {
  RoundToSignificant(decimal, kMaxShownDigits);
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  std::string text = decimal.negative ? "-" : "";
  text += decimal.digits.front();
  if (decimal.digits.size() > 1) {
    text += GetDecimalSeparator();
    text.append(decimal.digits, 1);
  }
  text += 'E';
  text += ExponentDigits(decimal.exponent, decimals <= 4 ? decimals : 0);
  return text;
}

// Fixed point with `decimals` digits after the separator (more than 18 count as 2).
std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (decimals > kCutDigits) decimals = 2;
  CutDecimal decimal = CutToSignificantDigits(value);
  if (decimal.exponent >= kMaxFixedIntegerDigits) return FormatLargeFixed(decimal, decimals);

  // The digits of |value| x 10^decimals rounded to an integer: those with a place of 10^-decimals
  // or more, rounded on the first dropped one.
  const int kept = decimal.exponent + 1 + decimals;
  std::string units;
  if (kept >= kCutDigits) {
    units = decimal.digits + std::string(static_cast<std::size_t>(kept - kCutDigits), '0');
  } else if (kept >= 0) {
    units = decimal.digits.substr(0, static_cast<std::size_t>(kept));
    if (decimal.digits[static_cast<std::size_t>(kept)] >= '5' && IncrementDigits(units))
      units.push_back('0');
  }
  const bool negative = decimal.negative && !IsAllZeros(units);
  if (std::ssize(units) < decimals + 1)
    units.insert(0, static_cast<std::size_t>(decimals + 1) - units.size(), '0');

  std::string text = negative ? "-" : "";
  const std::size_t integerDigits = units.size() - static_cast<std::size_t>(decimals);
  text.append(units, 0, integerDigits);
  if (decimals > 0) {
    text += GetDecimalSeparator();
    text.append(units, integerDigits);
  }
  return text;
}

// Exponent form with `significant` digits (0 or 1 count as 2, 18 as 17, more than 18 as 15):
// one digit, the separator, the others, "E", the exponent's sign and at least three digits.
std::string FormatExponent(double value, int significant) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (significant <= 1) significant = 2;
  if (significant == kCutDigits) significant = kMaxShownDigits;
  if (significant > kCutDigits) significant = kDefaultExponentDigits;
  CutDecimal decimal = CutToSignificantDigits(value);
  RoundToSignificant(decimal, significant);
  const bool zero = IsAllZeros(decimal.digits);
  if (zero) decimal.exponent = 0;

  std::string text = decimal.negative && !zero ? "-" : "";
  text += decimal.digits.front();
  text += GetDecimalSeparator();
  text.append(decimal.digits, 1);
  text += 'E';
  text += decimal.exponent < 0 ? '-' : '+';
  text += ExponentDigits(decimal.exponent, 3);
  return text;
}

// Removes leading and trailing blanks and control characters.
std::string Trimmed(const std::string& text) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

std::int32_t GetFixedDigits(double AMax, double AMin, std::int32_t APrecision,
                            bool AFixedPrecision) {
  if (AFixedPrecision) return std::max(APrecision, 0);
  if (APrecision <= 0) return 0;
  const double range = std::fabs(AMax - AMin);
  if (!std::isfinite(range)) return 0;
  // The logarithm as ln x (1 / ln 10), not log10: the two truncate differently at 0.1, 0.01 ...
  std::int64_t digits = 0;
  if (range != 0) {
    const double logarithm = std::log(range) * kLog10OfE;
    digits = std::int64_t{APrecision} - (static_cast<std::int64_t>(std::trunc(logarithm)) + 1);
  }
  if (range < 1) ++digits;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(digits, 0, std::numeric_limits<std::int32_t>::max()));
}

std::string FormatValueByPrecision(double AValue, double AMax, double AMin, bool AFixedPrecision,
                                   std::uint32_t APrecision, bool AScientific) {
  const auto precision = static_cast<std::int32_t>(
      std::min<std::uint32_t>(APrecision, std::numeric_limits<std::int32_t>::max()));
  std::string text;
  if (!AScientific) {
    text = FormatFixed(AValue, GetFixedDigits(AMax, AMin, precision, AFixedPrecision));
  } else if (AFixedPrecision) {
    text = FormatExponent(AValue, precision);
  } else {
    text = FormatExponent(AValue, kDefaultExponentDigits);
  }
  text = Trimmed(text);
  if (!AScientific && AFixedPrecision && text.find('E') != std::string::npos) {
    text = TrimExponentText(std::move(text), precision);
  }
  return text;
}

std::string TrimExponentText(std::string AText, std::int32_t APrecision) {
  const std::size_t exponentMark = AText.find('E');
  const std::size_t separator = AText.find(GetDecimalSeparator());
  const std::size_t kept = static_cast<std::size_t>(std::max(APrecision, 0));
  if (exponentMark != std::string::npos && separator != std::string::npos &&
      separator < exponentMark && exponentMark - separator > kept) {
    const std::size_t firstDropped = separator + 1 + kept;
    AText.erase(firstDropped, exponentMark - firstDropped);
  }
  for (std::size_t zero = AText.find("E0"); zero != std::string::npos; zero = AText.find("E0")) {
    AText.erase(zero + 1, 1);
  }
  return AText;
}

// FloatToStr / StrToFloat ---------------------------------------------------------------------

namespace {

// Significant digits of FloatToStr, and the most integer digits its fixed form shows.
constexpr int kGeneralDigits = 15;
// The smallest power of ten FloatToStr writes in fixed form.
constexpr int kMinFixedExponent = -5;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The power of ten of the first non-zero digit of a C number text ("0.05e3": 1).
long long DecimalMagnitude(const std::string& plain) {
  const std::size_t mark = std::min(plain.find('e'), plain.size());
  const std::size_t point = std::min(plain.find('.'), mark);
  const std::size_t first = plain.find_first_of("123456789");
  if (first == std::string::npos || first >= mark) return 0;
  long long power = first < point ? (long long)(point - first) - 1 : -(long long)(first - point);
  if (mark < plain.size()) {
    const char* from = plain.data() + mark + 1 + (plain[mark + 1] == '+');
    long long exponent = 0;
    if (std::from_chars(from, plain.data() + plain.size(), exponent).ec != std::errc())
      exponent = plain[mark + 1] == '-' ? -(1LL << 40) : (1LL << 40);
    power += exponent;
  }
  return power;
}

}  // namespace

std::string FloatToStr(double AValue) {
  if (std::isnan(AValue)) return "NAN";
  if (std::isinf(AValue)) return AValue < 0 ? "-INF" : "INF";
  if (AValue == 0) return "0";
  // Rounded to 15 significant digits first, so the form is chosen on the rounded value.
  char text[64];
  const auto converted = std::to_chars(text, text + sizeof text, std::fabs(AValue),
                                       std::chars_format::scientific, kGeneralDigits - 1);
  const char* end = converted.ptr;
  const char* exponentMark = std::find(static_cast<const char*>(text), end, 'e');
  std::string digits;
  for (const char* p = text; p != exponentMark; ++p)
    if (*p != '.') digits.push_back(*p);
  int exponent = 0;
  std::from_chars(exponentMark + 1 + (exponentMark[1] == '+'), end, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string result = AValue < 0 ? "-" : "";
  const int count = int(digits.size());
  if (exponent < kMinFixedExponent || exponent >= kGeneralDigits) {
    result += digits[0];
    if (count > 1) {
      result += GetDecimalSeparator();
      result.append(digits, 1);
    }
    result += 'E';
    result += std::to_string(exponent);
  } else if (exponent < 0) {
    result += '0';
    result += GetDecimalSeparator();
    result.append(std::size_t(-exponent - 1), '0');
    result += digits;
  } else if (count > exponent + 1) {
    result.append(digits, 0, std::size_t(exponent + 1));
    result += GetDecimalSeparator();
    result.append(digits, std::size_t(exponent + 1));
  } else {
    result += digits;
    result.append(std::size_t(exponent + 1 - count), '0');
  }
  return result;
}

std::optional<double> StrToFloat(std::string_view AText) {
  while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsBlank(AText.back())) AText.remove_suffix(1);
  std::size_t at = 0;
  const bool negative = at < AText.size() && AText[at] == '-';
  if (at < AText.size() && (AText[at] == '-' || AText[at] == '+')) ++at;
  // The mantissa in the C form from_chars reads.
  std::string plain;
  bool separatorSeen = false;
  int digitCount = 0;
  for (; at < AText.size(); ++at) {
    const char c = AText[at];
    if (IsDigit(c)) {
      ++digitCount;
      plain += c;
    } else if (c == GetDecimalSeparator() && !separatorSeen) {
      separatorSeen = true;
      plain += '.';
    } else {
      break;
    }
  }
  if (digitCount == 0) return std::nullopt;
  if (at < AText.size()) {
    if (AText[at] != 'e' && AText[at] != 'E') return std::nullopt;
    plain += 'e';
    ++at;
    if (at < AText.size() && (AText[at] == '-' || AText[at] == '+')) plain += AText[at++];
    const std::size_t exponentStart = at;
    for (; at < AText.size() && IsDigit(AText[at]); ++at) plain += AText[at];
    if (at == exponentStart || at != AText.size()) return std::nullopt;
  }
  double value = 0;
  const auto parsed = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Below the smallest double reads as zero; beyond the largest is no number.
    return DecimalMagnitude(plain) < 0 ? std::optional<double>(negative ? -0.0 : 0.0)
                                       : std::nullopt;
  }
  if (parsed.ec != std::errc() || parsed.ptr != plain.data() + plain.size()) return std::nullopt;
  return negative ? -value : value;
}
