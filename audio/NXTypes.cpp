/*
 * Formats the error text and hands failures and warnings to the user's handlers.
 */
#include "NXTypes.h"

#include <cstdio>

std::string NXErrorMessage(const std::string& text, std::int32_t code) {
  // A code of -1 is shown as 4294967295 and FFFFFFFF.
  const auto value = static_cast<std::uint32_t>(code);
  char numbers[40];
  std::snprintf(numbers, sizeof numbers, " - %u - %X", value, value);
  return text + numbers;
}

void NXReportError(TLockComponent* sender, const TNXErrorEvent& onError, const std::string& text,
                   std::int32_t code) {
  bool handled = false;
  if (onError) onError(sender, text, code, handled);
  // With no handler set, handled stays false, so the failure always raises.
  if (!handled) throw ENXException(NXErrorMessage(text, code));
}

void NXReportWarning(TLockComponent* sender, const TNXWarningEvent& onWarning,
                     const std::string& text, std::int32_t code) {
  if (onWarning) onWarning(sender, text, code);
}
