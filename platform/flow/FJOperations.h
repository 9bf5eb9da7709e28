// Stream operations: the reference-counted messages that travel along pin links. A sender
// creates one (std::make_shared), sends it and drops it; every sink of the send sees the same
// object. Receivers tell operations apart with IsType<T>() ("is a": the class or a descendant).
//
// Hierarchy:
//   TFJNotifyOperation
//     TFJStartOperation
//       TFJStartRateOperation (Rate)
//     TFJStopOperation
//       TFJEndStopOperation                  the final stop of a source
//     TFJFileEndNoStopOperation              a file ended, the stream goes on
//     TFJClockOperation (Samples)
//       TFJSuppliedOperation                 carries a datum
//         TFJTypedSuppliedOperation<T> (Value)
//           TFJTypedSuppliedRangeOperation<T> (Value, Minimum, Maximum)
//     TFJPumpRequestOperation, TFJMasterPumpOperation, TFJStartPumpOperation
//     TFJQueryStreamOperation, TFJIgnoreStreamOperation, TFJActivateStreamOperation
//     TFJFlushStreamOperation, TFJClockNeededOperation, TFJClearContentOperation
//
// Operations are immutable once sent, except the pump request, whose winner fields the
// receivers may overwrite while it travels (the sender reads them when its send returns).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "FJTypes.h"

class IFJNotifyOperation {
 public:
  virtual ~IFJNotifyOperation() = default;

  // Every buffer passes several of these tests at every pin, and a failed dynamic_cast walks the
  // class hierarchy comparing type names. The answer depends only on the operation's class, so
  // each thread keeps, for each T, the last two classes asked about with their answers (a pin
  // often sends two kinds in turn, such as buffers and value ranges); any other class asks
  // dynamic_cast. (A class may have more than one type_info object across shared objects; that
  // only costs a miss.)
  template <typename T>
  bool IsType() const {
    struct TSeen {
      const std::type_info* Classes[2] = {nullptr, nullptr};
      bool Answers[2] = {false, false};
      int Next = 0;
    };
    thread_local TSeen seen;
    const std::type_info* type = &typeid(*this);
    if (type == seen.Classes[0]) return seen.Answers[0];
    if (type == seen.Classes[1]) return seen.Answers[1];
    const bool answer = dynamic_cast<const T*>(this) != nullptr;
    seen.Classes[seen.Next] = type;
    seen.Answers[seen.Next] = answer;
    seen.Next ^= 1;
    return answer;
  }
  // The operation as its class, or null when it is not one. Operations derive singly and
  // without virtual bases, so the checked pointer converts statically.
  template <typename T>
  T* As() {
    return IsType<T>() ? static_cast<T*>(this) : nullptr;
  }
  template <typename T>
  const T* As() const {
    return IsType<T>() ? static_cast<const T*>(this) : nullptr;
  }
};

// The identity of an object taking part in the pump protocol (a component); compared, never
// dereferenced by the framework.
using TFJObjectRef = const void*;

class TFJNotifyOperation : public IFJNotifyOperation {};

class TFJStartOperation : public TFJNotifyOperation {};

class TFJStartRateOperation : public TFJStartOperation {
 public:
  explicit TFJStartRateOperation(double rate) : Rate(rate) {}
  double Rate;
};

class TFJStopOperation : public TFJNotifyOperation {};
class TFJEndStopOperation : public TFJStopOperation {};
class TFJFileEndNoStopOperation : public TFJNotifyOperation {};

// Something happened for a number of samples (a clock tick, a buffer).
class TFJClockOperation : public TFJNotifyOperation {
 public:
  explicit TFJClockOperation(std::int32_t samples) : Samples(samples) {}
  std::int32_t Samples;
};

// An operation that carries a datum.
class TFJSuppliedOperation : public TFJClockOperation {
 public:
  using TFJClockOperation::TFJClockOperation;
};

template <typename T>
class TFJTypedSuppliedOperation : public TFJSuppliedOperation {
 public:
  explicit TFJTypedSuppliedOperation(T value, std::int32_t samples = 1)
      : TFJSuppliedOperation(samples), Value(std::move(value)) {}
  T Value;
};

// A value with the range it lies in.
template <typename T>
class TFJTypedSuppliedRangeOperation : public TFJTypedSuppliedOperation<T> {
 public:
  TFJTypedSuppliedRangeOperation(T value, T minimum, T maximum)
      : TFJTypedSuppliedOperation<T>(value), Minimum(minimum), Maximum(maximum) {}
  T Minimum;
  T Maximum;
};

// Pump types, compared as signed values: hardware > master > slave > none.
enum class TFJPumpType : std::int8_t { ptNone = 0, ptSlave = 1, ptMaster = 2, ptHardware = 3 };

// Travels downstream from a source that starts; receivers may name themselves the winner.
class TFJPumpRequestOperation : public TFJNotifyOperation {
 public:
  TFJPumpRequestOperation(TFJObjectRef pump, TFJPumpType pumpType, std::uint32_t pumpPriority,
                          double desiredRate)
      : Pump(pump), PumpType(pumpType), PumpPriority(pumpPriority), DesiredRate(desiredRate) {}
  TFJObjectRef Pump;
  TFJPumpType PumpType;
  std::uint32_t PumpPriority;
  double DesiredRate;
};

// Travels upstream from a pumping sink: produce one buffer. A source that the same pull reaches
// along several paths produces once per identifier.
class TFJMasterPumpOperation : public TFJNotifyOperation {
 public:
  // Identifiers are handed out in blocks of this size: a component that forwards one pull
  // upstream several times (an input faster than its output) forwards identifiers ID, ID + 1,
  // ..., so each forward is a pull of its own, while the same forward arriving at a source
  // along several paths still counts once.
  static constexpr std::uint64_t kIDBlock = std::uint64_t(1) << 16;

  explicit TFJMasterPumpOperation(TFJObjectRef pump, std::uint64_t operationID = 0)
      : Pump(pump), OperationID(operationID) {}
  // A new pull with an identifier block of its own.
  static std::shared_ptr<TFJMasterPumpOperation> CreateNew(TFJObjectRef pump) {
    static std::atomic<std::uint64_t> nextBlock = 1;
    return std::make_shared<TFJMasterPumpOperation>(pump, kIDBlock * nextBlock++);
  }
  TFJObjectRef Pump;
  std::uint64_t OperationID;
};

// Sent downstream by a source that is not its own pump when it starts.
class TFJStartPumpOperation : public TFJNotifyOperation {
 public:
  explicit TFJStartPumpOperation(TFJObjectRef pump) : Pump(pump) {}
  TFJObjectRef Pump;
};

// Asks upstream whether a stream will come.
class TFJQueryStreamOperation : public TFJNotifyOperation {};
// Answers that no stream will come on this link.
class TFJIgnoreStreamOperation : public TFJNotifyOperation {};
// A stream that was ignored takes part again.
class TFJActivateStreamOperation : public TFJNotifyOperation {};
// Drop what is queued downstream.
class TFJFlushStreamOperation : public TFJNotifyOperation {};

// Tells an external clock source whether its ticks are needed.
class TFJClockNeededOperation : public TFJNotifyOperation {
 public:
  explicit TFJClockNeededOperation(bool enabled) : Enabled(enabled) {}
  bool Enabled;
};

// The content of a value stream was cleared: there is no value any more.
class TFJClearContentOperation : public TFJNotifyOperation {};
