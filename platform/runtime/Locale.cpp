#include "Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<char> GDecimalSeparator = '.';

// Reads the user's separator during start-up, without touching the process' C locale.
const bool GLoadedFromUserLocale = [] {
  GDecimalSeparator = DecimalSeparatorOfLocale("");
  return true;
}();

}  // namespace

char GetDecimalSeparator() {
  return GDecimalSeparator;
}

void SetDecimalSeparator(char separator) {
  GDecimalSeparator = separator;
}

char DecimalSeparatorOfLocale(const char* localeName) {
  locale_t locale = newlocale(LC_NUMERIC_MASK, localeName, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  const char separator = (radix && std::strlen(radix) == 1) ? radix[0] : '.';
  freelocale(locale);
  return separator;
}
