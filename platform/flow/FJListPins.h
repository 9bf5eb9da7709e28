// List value sink pins: inputs of the list streams, which carry one list of numbers per value
// (a TFJTypedSuppliedOperation<std::vector<T>>). The pin keeps the last list it received and
// reports each new one to its owner, telling whether it came with a new link; a clear-content
// operation forgets the list and is reported without one.
//
// Threading: values arrive on the sending thread; the kept value is guarded by the pin's data
// section, and the event runs outside it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FJOperations.h"
#include "FJPins.h"

template <typename T, typename TStream>
class TFJListSinkPin : public TFJDispatchSinkPin {
 public:
  using TList = std::vector<T>;
  using TValueOperation = TFJTypedSuppliedOperation<TList>;
  // (pin, the new list or null after a clear-content operation, the value came with a new link)
  using TListEvent = std::function<void(TFJListSinkPin& pin, const TList* value, bool newLink)>;

  TFJListSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock, TListEvent onValue)
      : TFJDispatchSinkPin(owner, std::move(ownerLock), nullptr), FOnValue(std::move(onValue)) {
    DeclareTypes<TStream>();
    ImplementInterfaces<TStream>();
  }

  // The last list received, if any.
  std::optional<TList> GetValue() const {
    TSectionGuard guard(DataSection());
    return FValue;
  }

  TFJNotifyResult Dispatch(const TGUID&, const TFJOperationRef& operation,
                           TFJNotifyState state) override {
    bool newLink = state.Contains(nsNewLink);
    if (auto* supplied = operation->As<TValueOperation>()) {
      {
        TSectionGuard guard(DataSection());
        FValue = supplied->Value;
      }
      if (FOnValue) FOnValue(*this, &supplied->Value, newLink);
      return nrDataChanged;
    }
    if (operation->IsType<TFJClearContentOperation>()) {
      {
        TSectionGuard guard(DataSection());
        FValue.reset();
      }
      if (FOnValue) FOnValue(*this, nullptr, newLink);
      return nrDataChanged;
    }
    return {};
  }

 private:
  TListEvent FOnValue;
  std::optional<TList> FValue;
};

using TFJRealListSinkPin = TFJListSinkPin<double, IFJRealListStream>;
using TFJIntegerListSinkPin = TFJListSinkPin<std::int32_t, IFJIntegerListStream>;
