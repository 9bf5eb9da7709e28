#include "NXStreamTypes.h"

#include <mutex>

#include "ErrorHook.h"
#include "FJStreamRegistry.h"

namespace {

// The display names of the published pin properties that a pin class's name attribute renames.
std::string AttributedDisplayName(std::string_view propertyName, std::string_view plain,
                                  std::string_view raw, std::string_view classDisplayName) {
  if (classDisplayName.empty()) return {};
  if (propertyName == plain) return std::string(classDisplayName);
  if (propertyName == raw) return "Raw" + std::string(classDisplayName);
  return {};
}

// The single value of a supplied operation: the last sample of its datum taken as a real
// buffer, or the value of a single-value operation. Raises when the operation carries neither
// or the buffer is empty.
double SingleValue(const TFJOperationRef& operation) {
  if (auto* real = operation->As<TFJTypedSuppliedOperation<double>>()) return real->Value;
  if (auto* single = operation->As<TFJTypedSuppliedOperation<float>>()) return single->Value;
  auto* supplied = operation->As<TFJSuppliedBufferOperation>();
  auto buffer = supplied ? std::dynamic_pointer_cast<INXRealBuffer>(supplied->Value) : nullptr;
  if (!buffer) throw EIntfCastError();
  return buffer->GetItem(std::int32_t(buffer->GetSize()) - 1);
}

// Gives a single-value sink the single value of a supplied operation: a double to a sink that
// speaks the real stream, else a single to one that speaks the float stream.
TFJNotifyResult SendSingleValue(IFJPinHandler& sink, const TGUID& streamType,
                                const TFJOperationRef& operation, TFJNotifyState state) {
  double sample = SingleValue(operation);
  if (sink.Speaks<IFJRealStream>())
    return sink.Dispatch(streamType, std::make_shared<TFJTypedSuppliedOperation<double>>(sample),
                         state);
  if (sink.Speaks<IFJFloatStream>())
    return sink.Dispatch(streamType,
                         std::make_shared<TFJTypedSuppliedOperation<float>>(float(sample)), state);
  return {};
}

}  // namespace

void NXRegisterSignalStreamTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    FJRegisterFrameworkStreams();
    FJRegisterStream<IFJNXGenericStream>();
    FJRegisterStream<IFJNXBinaryStream>();
    FJRegisterStream<IFJNXRealStream>();
    FJRegisterStream<IFJNXRealRangedStream>();
    FJRegisterStream<IFJNXIntegerStream>();
    FJRegisterStream<IFJNXComplexStream>();
    FJRegisterStream<IFJNXUniversalStream>();
    FJRegisterStream<IFJNXChannelStream>();
    FJRegisterStream<IFJNXPairedStream>();
    FJRegisterStream<IFJNXRealMatrixStream>();
    FJRegisterStream<IFJNXUserControlStream>();
    FJRegisterStream<IFJGDIPlusImageStream>();
  });
}

// ---------------------------------------------------------------------------------------------
// Operations

namespace {
std::int32_t SampleCount(const INXDataRef& value) {
  INXDataBuffer* buffer = value ? value->GetInstance()->AsDataBuffer() : nullptr;
  return buffer ? std::int32_t(buffer->GetSize()) : 1;
}
}  // namespace

TFJSuppliedBufferOperation::TFJSuppliedBufferOperation(INXDataRef value)
    : TFJTypedSuppliedOperation<INXDataRef>(value, SampleCount(value)) {}

// ---------------------------------------------------------------------------------------------
// TNXFJSourcePin

TNXFJSourcePin::TNXFJSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                               std::shared_ptr<IBasicLock> inputOwnerLock, bool canClock,
                               TFJBasicPinNotificationEvent operationEvent, int maxConnections,
                               TFJPinEvent onConnect)
    : TFJDispatchSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock), maxConnections,
                           std::move(operationEvent)),
      FOnConnect(std::move(onConnect)) {
  NXRegisterSignalStreamTypes();
  ImplementInterfaces<IFJNXGenericStream>();
  if (canClock) {
    DeclareType(IFJClockStream::IID);
    AddType(IFJClockStream::IID, ClockHandler());
  }
  DeclareTypes<IFJNXUniversalStream>(SignalDataHandler());
}

TNXFJSourcePin::~TNXFJSourcePin() {
  // Unlink here, while this class's unlink still sends its stop to each sink; operations
  // coming back from the sinks no longer reach the owner, which is going away.
  Close();
  try {
    DisconnectAll();
  } catch (...) {
    // A destructor must not throw; the links are gone either way.
    ReportDroppedException("TNXFJSourcePin::~TNXFJSourcePin");
  }
}

TFJDispatchHandler TNXFJSourcePin::ClockHandler() {
  return [this](IFJPinHandler& sink, const TGUID& type, const TFJOperationRef& operation,
                TFJNotifyState state) { return DispatchToSink(sink, type, operation, state); };
}

TFJDispatchHandler TNXFJSourcePin::SignalDataHandler() {
  return [this](IFJPinHandler& sink, const TGUID& type, const TFJOperationRef& operation,
                TFJNotifyState state) { return DispatchSignalData(sink, type, operation, state); };
}

bool TNXFJSourcePin::SubmitBuffer(const INXDataRef& buffer) {
  try {
    return Notify(std::make_shared<TFJSuppliedBufferOperation>(buffer));
  } catch (const EFJOwnerStopped&) {
    throw;  // the caller must not go on without its locks
  } catch (...) {
    // The producer goes on; the failure is reported, not lost.
    ReportDroppedException("TNXFJSourcePin::SubmitBuffer");
    return false;
  }
}

void TNXFJSourcePin::Stop() {
  Notify(std::make_shared<TFJStopOperation>());
}

void TNXFJSourcePin::EndStop() {
  Notify(std::make_shared<TFJEndStopOperation>());
}

void TNXFJSourcePin::FileEndNoStop() {
  Notify(std::make_shared<TFJFileEndNoStopOperation>());
}

std::string TNXFJSourcePin::GetPinDisplayName(std::string_view propertyName) const {
  std::string name =
      AttributedDisplayName(propertyName, "OutputPin", "RawOutputPin", ClassDisplayName());
  return name.empty() ? TFJDispatchSourcePin::GetPinDisplayName(propertyName) : name;
}

void TNXFJSourcePin::IntConnect(TFJDispatchSinkPin& sink) {
  TFJDispatchSourcePin::IntConnect(sink);
  TFJPinEvent onConnect;
  {
    TSectionGuard guard(DataSection());
    onConnect = FOnConnect;
  }
  if (onConnect) onConnect(*this);
}

void TNXFJSourcePin::IntDisconnect(TFJDispatchSinkPin& sink) {
  NotifyPin(sink, std::make_shared<TFJStopOperation>());
}

TFJNotifyResult TNXFJSourcePin::DispatchSignalData(IFJPinHandler& sink, const TGUID& streamType,
                                                   const TFJOperationRef& operation,
                                                   TFJNotifyState state) {
  if (state.Contains(nsNewLink)) return {};
  if (sink.Speaks<IFJNXGenericStream>() || sink.Speaks<IFJDataStream>())
    return sink.Dispatch(streamType, operation, state);
  return NotifySingleValue(sink, streamType, operation, state);
}

TFJNotifyResult TNXFJSourcePin::DispatchToSink(IFJPinHandler& sink, const TGUID& streamType,
                                               const TFJOperationRef& operation,
                                               TFJNotifyState state) {
  if (sink.Speaks<IFJClockStream>()) sink.Dispatch(streamType, operation, state);
  return {};
}

TFJNotifyResult TNXFJSourcePin::NotifySingleValue(IFJPinHandler&, const TGUID&,
                                                  const TFJOperationRef&, TFJNotifyState) {
  return {};
}

// ---------------------------------------------------------------------------------------------
// Clockable, real, ranged and combo source pins

TNXFJClockableSourcePin::TNXFJClockableSourcePin(TLockComponent* owner,
                                                 std::shared_ptr<IBasicLock> ownerLock,
                                                 std::shared_ptr<IBasicLock> inputOwnerLock,
                                                 TFJBasicPinNotificationEvent operationEvent,
                                                 TFJPinEvent onConnect)
    : TNXFJSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock), true,
                     std::move(operationEvent), -1, std::move(onConnect)) {}

TNXFJRealSourcePin::TNXFJRealSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                                       std::shared_ptr<IBasicLock> inputOwnerLock,
                                       TFJBasicPinNotificationEvent operationEvent,
                                       TFJPinEvent onConnect, bool useFloat)
    : TNXFJClockableSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock),
                              std::move(operationEvent), std::move(onConnect)) {
  ImplementInterfaces<IFJNXRealStream>();
  DeclareTypes<IFJFloatStream, IFJRealStream, IFJNXRealStream>(SignalDataHandler());
  if (useFloat) {
    // Without it the single-value streams keep DispatchSignalData, which gives their sinks
    // nothing.
    auto single = [this](IFJPinHandler& sink, const TGUID& type, const TFJOperationRef& operation,
                         TFJNotifyState state) {
      return NotificationSingle(sink, type, operation, state);
    };
    AddType(IFJFloatStream::IID, single);
    AddType(IFJRealStream::IID, single);
  }
}

TFJNotifyResult TNXFJRealSourcePin::NotificationSingle(IFJPinHandler& sink, const TGUID& streamType,
                                                       const TFJOperationRef& operation,
                                                       TFJNotifyState state) {
  if (!state.Contains(nsNewLink) && operation->IsType<TFJSuppliedOperation>())
    SendSingleValue(sink, streamType, operation, state);
  return {};
}

TNXFJRealRangedSourcePin::TNXFJRealRangedSourcePin(TLockComponent* owner,
                                                   std::shared_ptr<IBasicLock> ownerLock,
                                                   std::shared_ptr<IBasicLock> inputOwnerLock,
                                                   TFJBasicPinNotificationEvent operationEvent,
                                                   TFJPinEvent onConnect)
    : TNXFJRealSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock),
                         std::move(operationEvent), std::move(onConnect)) {
  DeclareTypes<IFJNXRealRangedStream>(SignalDataHandler());
}

void TNXFJRealRangedSourcePin::KeepOperation(const TFJOperationRef& operation) {
  TNXFJRealSourcePin::KeepOperation(operation);
  FRangeOperation.Track(operation);
}

void TNXFJRealRangedSourcePin::CollectKept(std::vector<TFJOperationRef>& kept) const {
  TNXFJRealSourcePin::CollectKept(kept);
  FRangeOperation.AppendTo(kept);
}

TNXFJComboRealSourcePin::TNXFJComboRealSourcePin(TLockComponent* owner,
                                                 std::shared_ptr<IBasicLock> ownerLock,
                                                 std::shared_ptr<IBasicLock> inputOwnerLock,
                                                 TFJBasicPinNotificationEvent operationEvent,
                                                 TFJPinEvent onConnect)
    : TNXFJRealSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock),
                         std::move(operationEvent), std::move(onConnect)) {
  ImplementInterfaces<IFJRealStream, IFJFloatStream>();
  ClearTypes();
  AddType(IFJClockStream::IID, ClockHandler());
  DeclareTypes<IFJNXUniversalStream, IFJFloatStream, IFJRealStream, IFJNXRealStream>(
      SignalDataHandler());
}

void TNXFJComboRealSourcePin::SubmitFloat(float value) {
  Notify(std::make_shared<TFJTypedSuppliedOperation<float>>(value));
}

void TNXFJComboRealSourcePin::SubmitReal(double value) {
  Notify(std::make_shared<TFJTypedSuppliedOperation<double>>(value));
}

TFJNotifyResult TNXFJComboRealSourcePin::NotifySingleValue(IFJPinHandler& sink,
                                                           const TGUID& streamType,
                                                           const TFJOperationRef& operation,
                                                           TFJNotifyState state) {
  if (operation->IsType<TFJSuppliedOperation>())
    return SendSingleValue(sink, streamType, operation, state);
  if (sink.Speaks<IFJRealStream>() || sink.Speaks<IFJFloatStream>())
    return sink.Dispatch(streamType, operation, state);
  return {};
}

// ---------------------------------------------------------------------------------------------
// TNXFJSinkPin

TNXFJSinkPin::TNXFJSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                           TFJBasicPinNotificationEvent operationEvent, TFJPinEvent onConnect,
                           TFJPinEvent onDisconnect)
    : TFJDispatchSinkPin(owner, std::move(ownerLock), std::move(operationEvent)),
      FOnConnect(std::move(onConnect)),
      FOnDisconnect(std::move(onDisconnect)) {
  NXRegisterSignalStreamTypes();
  ImplementInterfaces<IFJNXGenericStream>();
  DeclareTypes<IFJNXUniversalStream>(DispatchUpstream);
}

bool TNXFJSinkPin::MasterPump(TFJObjectRef sender) {
  // Every pull a new identifier: a source serves one buffer per identifier.
  return Notify(TFJMasterPumpOperation::CreateNew(sender));
}

std::string TNXFJSinkPin::GetPinDisplayName(std::string_view propertyName) const {
  std::string name =
      AttributedDisplayName(propertyName, "InputPin", "RawInputPin", ClassDisplayName());
  return name.empty() ? TFJDispatchSinkPin::GetPinDisplayName(propertyName) : name;
}

void TNXFJSinkPin::IntConnect(TFJDispatchSourcePin& source) {
  TFJDispatchSinkPin::IntConnect(source);
  if (FOnConnect) FOnConnect(*this);
}

void TNXFJSinkPin::IntDisconnected(TFJDispatchSourcePin& source) {
  TFJDispatchSinkPin::IntDisconnected(source);
  if (FOnDisconnect) FOnDisconnect(*this);
}

TFJNotifyResult TNXFJSinkPin::DispatchUpstream(IFJPinHandler& source, const TGUID& streamType,
                                               const TFJOperationRef& operation,
                                               TFJNotifyState state) {
  if (state.Contains(nsNewLink)) return {};
  if (source.Speaks<IFJNXGenericStream>()) return source.Dispatch(streamType, operation, state);
  return {};
}
