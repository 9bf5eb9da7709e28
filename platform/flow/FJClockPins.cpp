/*
 * Declares the clock stream interface on a dispatching source pin and on a multi-sink pin, both
 * with FJPassOperation, and gives each a class info chained to its dispatch base. The source wraps
 * a frame count in a TFJClockOperation, sends it through the inherited Notify and returns what
 * Notify answers.
 */
#include "FJClockPins.h"

#include "FJOperations.h"

TFJClockSourcePin::TFJClockSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                                     TFJBasicPinNotificationEvent operationEvent)
    : TFJDispatchSourcePin(owner, std::move(ownerLock), nullptr, -1, std::move(operationEvent)) {
  DeclareTypes<IFJClockStream>(FJPassOperation);
  ImplementInterfaces<IFJClockStream>();
}

const TClassInfo& TFJClockSourcePin::StaticClassInfo() {
  // Built on the first call; later calls return the same object.
  static const TClassInfo info =
      TClassBuilder<TFJClockSourcePin>("TFJClockSourcePin", TFJDispatchSourcePin::StaticClassInfo())
          .Build();
  return info;
}

bool TFJClockSourcePin::Clock(std::int32_t samples) {
  return Notify(std::make_shared<TFJClockOperation>(samples));
}

TFJClockMultiSinkPin::TFJClockMultiSinkPin(TLockComponent* owner,
                                           std::shared_ptr<IBasicLock> ownerLock,
                                           TFJBasicPinNotificationEvent operationEvent)
    : TFJDispatchSinkPin(owner, std::move(ownerLock), std::move(operationEvent)) {
  DeclareTypes<IFJClockStream>(FJPassOperation);
  ImplementInterfaces<IFJClockStream>();
}

const TClassInfo& TFJClockMultiSinkPin::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TFJClockMultiSinkPin>(
                                     "TFJClockMultiSinkPin", TFJDispatchSinkPin::StaticClassInfo())
                                     .Build();
  return info;
}
