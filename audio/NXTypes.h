// The error type of the signal and audio components, and the events through which a device or
// file component offers its failures to its user before raising them.
//
// The error report (TNXErrorReport): a failure is first given to OnError with Handled = False;
// unless the handler sets Handled, ENXException is raised with the message
// "<text> - <code in decimal> - <code in upper-case hexadecimal>". A warning only calls
// OnWarning. Both run on the thread that met the failure, with no lock of the component held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Exceptions.h"

class TLockComponent;

class ENXException : public Exception {
 public:
  using Exception::Exception;
};

// (sender, error text, error code, handled): set `handled` to keep the failure from raising.
using TNXErrorEvent = std::function<void(TLockComponent* sender, const std::string& errorText,
                                         std::int32_t errorCode, bool& handled)>;
// (sender, warning text, error code).
using TNXWarningEvent = std::function<void(TLockComponent* sender, const std::string& errorText,
                                           std::int32_t errorCode)>;

// "%s - %u - %x" with upper-case hexadecimal digits: ("Can't open audio device.", 32) gives
// "Can't open audio device. - 32 - 20"; a negative code is shown as its 32-bit unsigned value.
std::string NXErrorMessage(const std::string& text, std::int32_t code);

// Offers the failure to `onError` (when set) and raises ENXException unless it was handled.
void NXReportError(TLockComponent* sender, const TNXErrorEvent& onError, const std::string& text,
                   std::int32_t code);
// Calls `onWarning` when set.
void NXReportWarning(TLockComponent* sender, const TNXWarningEvent& onWarning,
                     const std::string& text, std::int32_t code);
