// The number formatter of axis and level-scale tick texts.
//
// The texts follow this system's own rules, not printf's: a value is first cut to 18 significant
// decimal digits, and the kept digits are then rounded half away from zero (0.125 with two
// decimals gives "0.13"); exponents read "1.3E-003" in exponent form and "1.5E020" when a fixed
// text of a value of 1E17 or more switches to exponent form. The decimal separator is the
// runtime's (GetDecimalSeparator); there are no thousands separators.
//
// Threading: pure functions, callable from any thread; they read the decimal separator only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The number of digits after the decimal separator for the texts of a scale from `AMin` to
// `AMax` that shows `APrecision` significant digits over its range: `APrecision` itself (never
// below 0) when `AFixedPrecision`; else 0 for APrecision <= 0; else APrecision - (Trunc(log10 |AMax
// - AMin|) + 1), plus one for a range below 1, never negative. The logarithm is ln x
// 0.4342944819032518, so a range of exactly 0.1 counts as log -0.9999999999999999 (truncated to 0).
// An empty range counts as log 0; a range that is not finite answers 0.
std::int32_t GetFixedDigits(double AMax, double AMin, std::int32_t APrecision,
                            bool AFixedPrecision);

// The text of an axis value. Not scientific: fixed point with GetFixedDigits decimals (more than
// 18 count as 2); scientific: exponent form with `APrecision` significant digits when
// `AFixedPrecision`, else with 15. A fixed text with fixed precision that came out in exponent
// form (a value of 1E17 or more) goes through TrimExponentText. Not-a-number reads "NAN" and the
// infinities "INF" and "-INF".
std::string FormatValueByPrecision(double AValue, double AMax, double AMin, bool AFixedPrecision,
                                   std::uint32_t APrecision, bool AScientific);

// Keeps at most `APrecision` digits between the first decimal separator and the first "E" that
// follows it, then deletes every "0" directly behind an "E" ("1.5E05" gives "1.5E5"). A negative
// precision counts as 0.
std::string TrimExponentText(std::string AText, std::int32_t APrecision);

// The general text of a value as the property pages show it: 15 significant digits, trailing
// zeros dropped, no thousands separators, the runtime's decimal separator. Fixed point for
// magnitudes from 0.00001 whose integer part has at most 15 digits ("1500", "0.1", "0.00001");
// else exponent form without plus or leading zeros ("1E-6", "1.5E20"). Not-a-number reads "NAN"
// and the infinities "INF" and "-INF".
std::string FloatToStr(double AValue);

// Reads a number typed the way FloatToStr writes it: blanks around it, an optional sign, digits
// with at most one runtime decimal separator (at least one digit), an optional exponent ("e" or
// "E", an optional sign, digits). Anything else, or a value beyond a double's range, is not a
// number (nullopt); a value too small for a double reads as 0.
std::optional<double> StrToFloat(std::string_view AText);
