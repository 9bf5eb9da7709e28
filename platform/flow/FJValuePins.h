// Source pins of single values.
//
// TFJRealRangedSourcePin sends single doubles with the range they lie in (a dominant frequency
// between 0 and half the sample rate) to sinks that take single real values (IFJRealStream).
//
// Threading: as for the other pins (FJPins.h); any thread may send.
#pragma once

#include <memory>

#include "FJOperations.h"
#include "FJPins.h"

class TFJRealRangedSourcePin : public TFJDispatchSourcePin {
 public:
  TFJRealRangedSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock = nullptr,
                         std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                         TFJBasicPinNotificationEvent operationEvent = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Sends a TFJTypedSuppliedRangeOperation<double>; lets an exception of the send propagate.
  void SubmitValueRange(double value, double minimum, double maximum);
};
