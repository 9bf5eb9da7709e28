#include "InvariantNumbers.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <type_traits>

namespace {

template <class T>
std::string ToChars(T value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

template <class T>
bool FromChars(std::string_view text, T& value, int base = 10) {
  T parsed{};
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  } else {
    result = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  }
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool StartsWithHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::string FormatInteger(std::int64_t value) {
  return ToChars(value);
}
std::string FormatUnsigned(std::uint64_t value) {
  return ToChars(value);
}

std::string FormatReal(double value) {
  if (value != value) return "nan";  // to_chars would write "-nan" for a negative NaN
  return ToChars(value);
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
  if (StartsWithHexPrefix(text)) return FromChars(text.substr(2), value, 16);
  return FromChars(text, value);
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
  bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (!StartsWithHexPrefix(digits)) return FromChars(text, value);
  std::uint64_t magnitude = 0;
  if (!FromChars(digits.substr(2), magnitude, 16)) return false;
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (magnitude > kMaxMagnitude + (negative ? 1 : 0)) return false;
  value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
  return true;
}

bool ParseReal(std::string_view text, double& value) {
  // from_chars also accepts "infinity" and "nan(...)"; data only ever holds the short forms.
  return FromChars(text, value);
}
