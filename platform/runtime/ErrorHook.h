// The process-wide hook that hears of every exception the layers catch and drop on purpose: a
// sink that raised while a send served it, a send that failed inside SubmitBuffer, an error
// handler that raised in turn. Such failures must not stop the thread that met them, but they
// must not vanish either: the hook receives the exception's text and the place that dropped it.
//
// The system keeps no log, so the default hook does nothing. A program or a test installs its
// own with SetErrorHook.
//
// Threading: installing and reporting are safe from any thread. The hook runs on the thread
// that dropped the exception, with no lock of the runtime held, and may run on several threads
// at once. A hook that was replaced may still be finishing calls that began before.
#pragma once

#include <functional>
#include <string_view>

// (text of the exception, place that dropped it, such as "TFJPin::SendToLinks").
using TErrorHook = std::function<void(std::string_view text, std::string_view place)>;

// Installs `hook` (an empty one restores the default, which does nothing) and answers the hook
// it replaced.
TErrorHook SetErrorHook(TErrorHook hook);

// Passes `text` and `place` to the hook. An exception raised by the hook itself is dropped
// silently (there is nobody left to tell).
void ReportDroppedError(std::string_view text, std::string_view place) noexcept;

// For use inside a catch block: reports the exception being handled, its what() text for a
// std::exception, else "Unknown exception".
void ReportDroppedException(std::string_view place) noexcept;
