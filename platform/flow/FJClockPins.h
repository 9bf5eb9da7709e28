// Pins of the clock stream: a component that keeps time (an audio output counting the frames it
// has played) drives components that can follow an external clock (generators, players).
//
// TFJClockSourcePin     Clock(frames) sends a clock operation to every linked clock sink.
// TFJClockMultiSinkPin  The input of an external clock; operations a sink sends upstream (clock
//                       needed or not) are passed to the clock source as they are.
//
// Threading: as for the other pins (FJPins.h); any thread may send.
#pragma once

#include <cstdint>
#include <memory>

#include "FJPins.h"

class TFJClockSourcePin : public TFJDispatchSourcePin {
 public:
  TFJClockSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                    TFJBasicPinNotificationEvent operationEvent);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Sends a clock operation for `samples` frames; lets an exception of the send propagate.
  bool Clock(std::int32_t samples);
};

class TFJClockMultiSinkPin : public TFJDispatchSinkPin {
 public:
  TFJClockMultiSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                       TFJBasicPinNotificationEvent operationEvent);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
