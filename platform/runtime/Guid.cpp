#include "Guid.h"

#include <cstdio>

std::string GuidToString(const TGUID& guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(guid.D1), unsigned(guid.D2), unsigned(guid.D3), guid.D4[0], guid.D4[1],
                guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6], guid.D4[7]);
  return text;
}

bool TGUIDLess::operator()(const TGUID& a, const TGUID& b) const {
  return std::memcmp(&a, &b, sizeof(TGUID)) < 0;
}
