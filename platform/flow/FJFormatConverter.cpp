#include "FJFormatConverter.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

using TStreamPair = std::pair<TGUID, TGUID>;

struct TStreamPairLess {
  bool operator()(const TStreamPair& a, const TStreamPair& b) const {
    TGUIDLess less;
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return less(a.second, b.second);
  }
};

struct TConverterRegistry {
  std::mutex Mutex;
  std::map<TStreamPair, TFJConverterFactory, TStreamPairLess> Factories;
};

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

bool TFJFormatConverter::InputNotify(const TFJOperationRef& operation) {
  return FInputPin->Notify(operation);
}

void FJRegisterTypeConverter(const TGUID& from, const TGUID& to, TFJConverterFactory factory) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  registry.Factories[{from, to}] = std::move(factory);
}

TFJConverterFactory FJFindTypeConverter(const TGUID& from, const TGUID& to) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Factories.find({from, to});
  return found == registry.Factories.end() ? TFJConverterFactory{} : found->second;
}
