#include "ErrorHook.h"

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The hook is kept in a shared_ptr that reporters copy under the mutex and call outside it, so
// that a hook may run on several threads, report again or install another hook.
std::mutex GHookMutex;
std::shared_ptr<const TErrorHook> GHook;

std::shared_ptr<const TErrorHook> CurrentHook() {
  std::lock_guard lock(GHookMutex);
  return GHook;
}

}  // namespace

TErrorHook SetErrorHook(TErrorHook hook) {
  auto installed = hook ? std::make_shared<const TErrorHook>(std::move(hook)) : nullptr;
  std::shared_ptr<const TErrorHook> previous;
  {
    std::lock_guard lock(GHookMutex);
    previous = std::exchange(GHook, std::move(installed));
  }
  return previous ? *previous : TErrorHook();
}

void ReportDroppedError(std::string_view text, std::string_view place) noexcept {
  try {
    if (auto hook = CurrentHook()) (*hook)(text, place);
  } catch (...) {
    // The hook is the report path itself.
  }
}

void ReportDroppedException(std::string_view place) noexcept {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    ReportDroppedError(exception.what(), place);
  } catch (...) {
    ReportDroppedError("Unknown exception", place);
  }
}
