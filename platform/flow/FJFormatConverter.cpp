/*
 * Keeps a process-wide table of converter factories, keyed by source and target stream type and
 * read and written under one mutex. Beside it is the converter base, which forwards releases and
 * upstream operations between its two pins. SetPins must come before any release hook or
 * InputNotify, since both dereference the pins.
 */
#include "FJFormatConverter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {

struct TConverterRegistry {
  std::mutex Mutex;
  // By the type converted from, then by the type converted to.
  std::map<TGUID, std::map<TGUID, TFJConverterFactory, TGUIDLess>, TGUIDLess> Factories;
};

// A function-local static, so registration during static start-up finds the table already built.
TConverterRegistry& Registry() {
  static TConverterRegistry registry;
  return registry;
}

}  // namespace

TFJFormatConverter::TFJFormatConverter() : FLock(CreateChangeNotifyLock()) {}

TFJFormatConverter::~TFJFormatConverter() = default;

void TFJFormatConverter::SetPins(std::unique_ptr<TFJDispatchSinkPin> input,
                                 std::unique_ptr<TFJDispatchSourcePin> output) {
  FInputPin = std::move(input);
  FOutputPin = std::move(output);
}

void TFJFormatConverter::PassOnReleaseBegin(const TFJRelease& release) {
  FPassedOn.Begin(*FOutputPin, release, release.Kind);
}

void TFJFormatConverter::PassOnReleaseEnd(const TFJRelease& release) {
  FPassedOn.End(release);
}

bool TFJFormatConverter::InputNotify(const TFJOperationRef& operation) {
  return FInputPin->Notify(operation);
}

void FJRegisterTypeConverter(const TGUID& from, const TGUID& to, TFJConverterFactory factory) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  registry.Factories[from][to] = std::move(factory);
}

TFJConverterFactory FJFindTypeConverter(const TGUID& from, const TGUID& to) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto fromEntry = registry.Factories.find(from);
  if (fromEntry == registry.Factories.end()) return {};
  auto found = fromEntry->second.find(to);
  // The factory is returned by copy, so the caller runs it after the mutex is released.
  return found == fromEntry->second.end() ? TFJConverterFactory{} : found->second;
}
