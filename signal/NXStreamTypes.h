// Stream pins and stream operations of the signal family: the stream types by which the pin
// framework tells the signal streams apart, the source pins that wrap a buffer into a
// supplied-buffer operation and hand it to every linked sink, the sink pins through which a
// component receives operations and sends pump requests upstream, and the signal operations.
//
// All delivery is synchronous: an operation sent on a source pin has been handled by every
// linked sink, on the sending thread, when the send returns. Buffers are passed by reference,
// never copied by a send.
//
// Threading: any thread may send. While a source pin sends, the sending thread gives up its
// holds on the owner's and input owner's locks (FJPins.h). An operation sent upstream through a
// sink pin runs the source component's operation event under that component's write lock.
// `OnConnect`, the remembered range operation and the framework's remembered start operation
// are read and written under the pin's data section; events run outside it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BasicDataTypes.h"
#include "FJOperations.h"
#include "FJPins.h"
#include "NXRealBuffer.h"
#include "NXSimpleDataBuffer.h"

// ---------------------------------------------------------------------------------------------
// Stream types

struct IFJNXGenericStream {
  static constexpr TGUID IID = FJGuid("{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJNXGenericStream";
};
// Any signal datum; spoken by every signal pin.
struct IFJNXUniversalStream {
  static constexpr TGUID IID = FJGuid("{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}");
  using Parent = IFJNXGenericStream;
  static constexpr std::string_view Name = "IFJNXUniversalStream";
};
// Base of the per-channel sample streams.
struct IFJNXChannelStream {
  static constexpr TGUID IID = FJGuid("{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}");
  using Parent = IFJNXGenericStream;
  static constexpr std::string_view Name = "IFJNXChannelStream";
};
struct IFJNXBinaryStream {
  static constexpr TGUID IID = FJGuid("{BD807B57-05AE-44E0-A99F-3D9BAD83395E}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXBinaryStream";
};
struct IFJNXRealStream {
  static constexpr TGUID IID = FJGuid("{58041272-EF20-4696-87E6-9EE46ABFBD89}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXRealStream";
};
// Real buffers with a value range.
struct IFJNXRealRangedStream {
  static constexpr TGUID IID = FJGuid("{028C4122-5C0A-466D-AB78-3CCC06118B16}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXRealRangedStream";
};
struct IFJNXRealMatrixStream {
  static constexpr TGUID IID = FJGuid("{3A3BA3E1-0184-41DA-AA08-5412DD5F2B83}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXRealMatrixStream";
};
struct IFJNXIntegerStream {
  static constexpr TGUID IID = FJGuid("{473B965F-AB43-4493-B9E3-BEE9CF0803D4}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXIntegerStream";
};
struct IFJNXComplexStream {
  static constexpr TGUID IID = FJGuid("{BD797143-D7C6-4033-B686-9ABA658346CF}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXComplexStream";
};
struct IFJNXPairedStream {
  static constexpr TGUID IID = FJGuid("{F4D70F89-B478-4D08-990F-AD03759D0E31}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJNXPairedStream";
};
struct IFJNXUserControlStream {
  static constexpr TGUID IID = FJGuid("{9E7972F6-919B-491D-A094-18722B974429}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJNXUserControlStream";
};
struct IFJGDIPlusImageStream {
  static constexpr TGUID IID = FJGuid("{8B0246A8-E0BA-432A-A00A-ACCB86C69C09}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJGDIPlusImageStream";
};

// Makes the signal stream types and their parent chain known to the framework (once; the
// signal pins call it, so that a link between them can tell the most specific type).
void NXRegisterSignalStreamTypes();

// ---------------------------------------------------------------------------------------------
// Operations

using INXDataRef = std::shared_ptr<INXData>;

// One buffer. `Samples` is the datum's element count when it is a data buffer, else 1.
class TFJSuppliedBufferOperation : public TFJTypedSuppliedOperation<INXDataRef> {
 public:
  explicit TFJSuppliedBufferOperation(INXDataRef value);
};

// A stream starts at this sample rate (Hz); sent before the first buffer. `Rate` holds the same.
class TFJStartSampleRateOperation : public TFJStartRateOperation {
 public:
  explicit TFJStartSampleRateOperation(double sampleRate)
      : TFJStartRateOperation(sampleRate), SampleRate(sampleRate) {}
  double SampleRate;
};

// A stream of spectra starts; `SampleRate` is the rate of the spectra's source signal.
class TFJStartSpectrumOperation : public TFJStartSampleRateOperation {
 public:
  using TFJStartSampleRateOperation::TFJStartSampleRateOperation;
};

// A stream of intensity rows starts.
class TFJStartIntensityOperation : public TFJStartSampleRateOperation {
 public:
  using TFJStartSampleRateOperation::TFJStartSampleRateOperation;
};

// The producer pauses / resumes.
class TFJNXPauseOperation : public TFJNotifyOperation {};
class TFJNXResumeOperation : public TFJNotifyOperation {};

// ---------------------------------------------------------------------------------------------
// Source pins

class TNXFJSourcePin : public TFJDispatchSourcePin {
 public:
  // `canClock`: also offer the clock stream. maxConnections -1: no limit.
  TNXFJSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                 std::shared_ptr<IBasicLock> inputOwnerLock, bool canClock,
                 TFJBasicPinNotificationEvent operationEvent, int maxConnections,
                 TFJPinEvent onConnect);
  ~TNXFJSourcePin() override;

  // Wraps the buffer into a supplied-buffer operation and sends it. Answers the send's result,
  // or False when an exception escaped the send (the exception is reported and dropped). One
  // exception passes: EFJOwnerStopped, raised when a stop of the owner on another thread
  // refused the owner's locks back after the send. The sender then holds none of them and ends
  // the work they guarded (the rest of its buffer, further sends).
  bool SubmitBuffer(const INXDataRef& buffer);
  // These let an exception of the send propagate.
  virtual void Stop();
  void EndStop();  // the final stop of a source
  void FileEndNoStop();
  bool BCBNotify(const TFJOperationRef& operation) { return Notify(operation); }

  std::string GetPinDisplayName(std::string_view propertyName) const override;

 protected:
  // Runs the framework's connect (start replay), then OnConnect.
  void IntConnect(TFJDispatchSinkPin& sink) override;
  // Sends a stop to the departing sink alone.
  void IntDisconnect(TFJDispatchSinkPin& sink) override;

  // Handler of the signal streams: whole operations to signal sinks, else NotifySingleValue.
  TFJNotifyResult DispatchSignalData(IFJPinHandler& sink, const TGUID& streamType,
                                     const TFJOperationRef& operation, TFJNotifyState state);
  // Handler of the clock stream: passes to sinks that speak the clock stream.
  TFJNotifyResult DispatchToSink(IFJPinHandler& sink, const TGUID& streamType,
                                 const TFJOperationRef& operation, TFJNotifyState state);
  // What a sink that takes only single values gets: nothing here.
  virtual TFJNotifyResult NotifySingleValue(IFJPinHandler& sink, const TGUID& streamType,
                                            const TFJOperationRef& operation, TFJNotifyState state);
  // DispatchSignalData and DispatchToSink as handlers of this pin.
  TFJDispatchHandler SignalDataHandler();
  TFJDispatchHandler ClockHandler();

  // The name attribute of the pin class (empty: none).
  virtual std::string_view ClassDisplayName() const { return {}; }

 private:
  TFJPinEvent FOnConnect;
};

// The last operation of the given kinds that a source pin sent, kept beside the start (which the
// framework keeps itself) so that the pin can give it to a sink linked later: each operation of
// one of the kinds replaces the kept one (whatever its kind), a stop forgets it. With two kinds
// that undo each other (pause and resume), a later sink thus learns which of them holds. The pin
// calls both from its KeepOperation and CollectKept, under its data section, so that a send and
// a new link agree on it (FJPins.h, Order on a new link).
template <typename... TKinds>
class TNXFJKeptOperation {
 public:
  // True when the operation was of one of the kinds and is kept now.
  bool Track(const TFJOperationRef& operation) {
    if ((operation->IsType<TKinds>() || ...)) {
      FOperation = operation;
      return true;
    }
    if (operation->IsType<TFJStopOperation>()) FOperation.reset();
    return false;
  }
  // Appends the kept operation, if any, to a replay.
  void AppendTo(std::vector<TFJOperationRef>& replay) const {
    if (FOperation) replay.push_back(FOperation);
  }

 private:
  TFJOperationRef FOperation;
};

class TNXFJClockableSourcePin : public TNXFJSourcePin {
 public:
  TNXFJClockableSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                          std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                          TFJBasicPinNotificationEvent operationEvent = nullptr,
                          TFJPinEvent onConnect = nullptr);
};

// A clockable source pin of one signal stream type, which it declares and implements.
template <typename TStream>
class TNXFJTypedSourcePin : public TNXFJClockableSourcePin {
 public:
  TNXFJTypedSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                      std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                      TFJBasicPinNotificationEvent operationEvent = nullptr,
                      TFJPinEvent onConnect = nullptr)
      : TNXFJClockableSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock),
                                std::move(operationEvent), std::move(onConnect)) {
    DeclareTypes<TStream>(SignalDataHandler());
    ImplementInterfaces<TStream>();
  }
};

class TNXFJBinarySourcePin : public TNXFJTypedSourcePin<IFJNXBinaryStream> {
 public:
  using TNXFJTypedSourcePin::TNXFJTypedSourcePin;
};
class TNXFJIntegerSourcePin : public TNXFJTypedSourcePin<IFJNXIntegerStream> {
 public:
  using TNXFJTypedSourcePin::TNXFJTypedSourcePin;
};
class TNXFJComplexSourcePin : public TNXFJTypedSourcePin<IFJNXComplexStream> {
 public:
  using TNXFJTypedSourcePin::TNXFJTypedSourcePin;
};
class TNXFJRealMatrixSourcePin : public TNXFJTypedSourcePin<IFJNXRealMatrixStream> {
 public:
  using TNXFJTypedSourcePin::TNXFJTypedSourcePin;
};

// The real stream; it can also feed sinks that take single numbers (the last sample of each
// buffer) when made with `useFloat` True (the default).
class TNXFJRealSourcePin : public TNXFJClockableSourcePin {
 public:
  TNXFJRealSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                     std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                     TFJBasicPinNotificationEvent operationEvent = nullptr,
                     TFJPinEvent onConnect = nullptr, bool useFloat = true);

 protected:
  // For sinks linked through the single-value streams: the last sample of each supplied
  // buffer, as a double or a single; nothing else.
  TFJNotifyResult NotificationSingle(IFJPinHandler& sink, const TGUID& streamType,
                                     const TFJOperationRef& operation, TFJNotifyState state);
};

// A real source pin that remembers the last value range it sent, from the moment the send
// takes its sinks, and gives it to sinks linked later (after the start replay).
class TNXFJRealRangedSourcePin : public TNXFJRealSourcePin {
 public:
  TNXFJRealRangedSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                           std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                           TFJBasicPinNotificationEvent operationEvent = nullptr,
                           TFJPinEvent onConnect = nullptr);

 protected:
  // The start as the framework keeps it, then a range operation; a stop forgets both.
  void KeepOperation(const TFJOperationRef& operation) override;
  // The range, given after the start.
  void CollectKept(std::vector<TFJOperationRef>& kept) const override;

 private:
  TNXFJKeptOperation<TFJTypedSuppliedRangeOperation<double>> FRangeOperation;
};

// A real source pin that also sends single values itself.
class TNXFJComboRealSourcePin : public TNXFJRealSourcePin {
 public:
  TNXFJComboRealSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                          std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                          TFJBasicPinNotificationEvent operationEvent = nullptr,
                          TFJPinEvent onConnect = nullptr);

  // These let an exception of the send propagate.
  void SubmitFloat(float value);
  void SubmitReal(double value);

 protected:
  TFJNotifyResult NotifySingleValue(IFJPinHandler& sink, const TGUID& streamType,
                                    const TFJOperationRef& operation,
                                    TFJNotifyState state) override;
};

// ---------------------------------------------------------------------------------------------
// Sink pins

class TNXFJSinkPin : public TFJDispatchSinkPin {
 public:
  TNXFJSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
               TFJBasicPinNotificationEvent operationEvent, TFJPinEvent onConnect = nullptr,
               TFJPinEvent onDisconnect = nullptr);

  // Sends a master-pump operation with `Pump` = sender upstream; lets exceptions propagate.
  bool MasterPump(TFJObjectRef sender);
  bool BCBNotify(const TFJOperationRef& operation) { return Notify(operation); }

  std::string GetPinDisplayName(std::string_view propertyName) const override;

 protected:
  void IntConnect(TFJDispatchSourcePin& source) override;
  void IntDisconnected(TFJDispatchSourcePin& source) override;

  // Upstream handler: passes to signal sources only.
  static TFJNotifyResult DispatchUpstream(IFJPinHandler& source, const TGUID& streamType,
                                          const TFJOperationRef& operation, TFJNotifyState state);

  virtual std::string_view ClassDisplayName() const { return {}; }

 private:
  TFJPinEvent FOnConnect;
  TFJPinEvent FOnDisconnect;
};

// A sink pin that declares `TDeclared` and implements `TImplemented` on top of its base.
template <typename TBase, typename TDeclared, typename TImplemented>
class TNXFJTypedSinkPin;

template <typename TBase, typename... TDeclared, typename... TImplemented>
class TNXFJTypedSinkPin<TBase, void(TDeclared...), void(TImplemented...)> : public TBase {
 public:
  TNXFJTypedSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                    TFJBasicPinNotificationEvent operationEvent, TFJPinEvent onConnect = nullptr,
                    TFJPinEvent onDisconnect = nullptr)
      : TBase(owner, std::move(ownerLock), std::move(operationEvent), std::move(onConnect),
              std::move(onDisconnect)) {
    this->template DeclareTypes<TDeclared...>(TNXFJSinkPin::DispatchUpstream);
    this->template ImplementInterfaces<TImplemented...>();
  }
};

class TNXFJIntegerSinkPin
    : public TNXFJTypedSinkPin<TNXFJSinkPin, void(IFJNXIntegerStream), void(IFJNXIntegerStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
class TNXFJRealSinkPin
    : public TNXFJTypedSinkPin<TNXFJSinkPin, void(IFJNXRealStream), void(IFJNXRealStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
class TNXFJComboRealSinkPin
    : public TNXFJTypedSinkPin<TNXFJRealSinkPin, void(IFJFloatStream, IFJRealStream),
                               void(IFJNXRealStream, IFJRealStream, IFJFloatStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
class TNXFJComboRealIntSinkPin
    : public TNXFJTypedSinkPin<TNXFJComboRealSinkPin, void(IFJNXIntegerStream, IFJIntegerStream),
                               void(IFJNXRealStream, IFJIntegerStream, IFJNXIntegerStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
// The waterfall's input: real buffers, real matrices, integer buffers and single values.
class TNXFJComboRealIntMatrixSinkPin
    : public TNXFJTypedSinkPin<TNXFJComboRealIntSinkPin, void(IFJNXRealMatrixStream),
                               void(IFJNXRealStream, IFJNXRealMatrixStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
class TNXFJComplexSinkPin
    : public TNXFJTypedSinkPin<TNXFJSinkPin, void(IFJNXComplexStream), void(IFJNXComplexStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
class TNXFJRealComplexSinkPin
    : public TNXFJTypedSinkPin<TNXFJSinkPin, void(IFJNXRealStream, IFJNXComplexStream),
                               void(IFJNXRealStream, IFJNXComplexStream)> {
 public:
  using TNXFJTypedSinkPin::TNXFJTypedSinkPin;
};
