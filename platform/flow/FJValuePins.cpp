/*
 * A source pin for real values that speaks IFJRealStream. Through the base class's Notify, it
 * sends each value together with its minimum and maximum as one operation.
 */
#include "FJValuePins.h"

#include "FJStreamRegistry.h"

TFJRealRangedSourcePin::TFJRealRangedSourcePin(TLockComponent* owner,
                                               std::shared_ptr<IBasicLock> ownerLock,
                                               std::shared_ptr<IBasicLock> inputOwnerLock,
                                               TFJBasicPinNotificationEvent operationEvent)
    : TFJDispatchSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock), -1,
                           std::move(operationEvent)) {
  // Registered first, so this stream type and its parent exist in the registry before the pin
  // declares the type.
  FJRegisterFrameworkStreams();
  // With FJPassOperation as this type's handler, each operation goes unchanged to the linked pin's
  // Dispatch.
  DeclareTypes<IFJRealStream>(FJPassOperation);
  ImplementInterfaces<IFJRealStream>();
}

const TClassInfo& TFJRealRangedSourcePin::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFJRealRangedSourcePin>("TFJRealRangedSourcePin",
                                            TFJDispatchSourcePin::StaticClassInfo())
          .Build();
  return info;
}

void TFJRealRangedSourcePin::SubmitValueRange(double value, double minimum, double maximum) {
  // A fresh operation is built on each call and carries the three numbers as given.
  Notify(std::make_shared<TFJTypedSuppliedRangeOperation<double>>(value, minimum, maximum));
}
