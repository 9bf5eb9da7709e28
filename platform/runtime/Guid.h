// Globally unique identifiers: the 16-byte GUID as stored in files and wave-format headers
// (little-endian fields, packed), its compile-time parser and its text form. Stream types, wave
// sub-formats and class identities are GUIDs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#pragma pack(push, 1)

struct TGUID {
  std::uint32_t D1;
  std::uint16_t D2;
  std::uint16_t D3;
  std::uint8_t D4[8];

  friend bool operator==(const TGUID& a, const TGUID& b) {
    return std::memcmp(&a, &b, sizeof(TGUID)) == 0;
  }
};

#pragma pack(pop)

static_assert(sizeof(TGUID) == 16);

namespace guid_detail {
constexpr std::uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
  if (c >= 'a' && c <= 'f') return std::uint32_t(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return std::uint32_t(c - 'A' + 10);
  throw "invalid hexadecimal digit in GUID";  // only reached at compile time
}
constexpr std::uint32_t Hex(std::string_view text, std::size_t at, std::size_t digits) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 16 + HexDigit(text[at + i]);
  return value;
}
}  // namespace guid_detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
consteval TGUID FJGuid(std::string_view text) {
  using guid_detail::Hex;
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') throw "malformed GUID";
  TGUID guid{};
  guid.D1 = Hex(text, 1, 8);
  guid.D2 = std::uint16_t(Hex(text, 10, 4));
  guid.D3 = std::uint16_t(Hex(text, 15, 4));
  guid.D4[0] = std::uint8_t(Hex(text, 20, 2));
  guid.D4[1] = std::uint8_t(Hex(text, 22, 2));
  for (std::size_t i = 0; i < 6; ++i) guid.D4[2 + i] = std::uint8_t(Hex(text, 25 + 2 * i, 2));
  return guid;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const TGUID& guid);

// Strict ordering for maps keyed by GUID.
struct TGUIDLess {
  bool operator()(const TGUID& a, const TGUID& b) const;
};
