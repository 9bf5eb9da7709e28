#include "NXCommonFilter.h"

#include <algorithm>
#include <utility>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "Exceptions.h"

const TEnumInfo& EnumInfo(TNXQueueFullMode) {
  static const TEnumInfo info("TNXQueueFullMode", {"fmBlock", "fmDropData"});
  return info;
}

// ---------------------------------------------------------------------------------------------
// TNXThreadingQueue

TNXThreadingQueue::TNXThreadingQueue(TChangeProc onChange) : TLockPersistent(std::move(onChange)) {}

TNXThreadingQueue::TNXThreadingQueue(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TNXThreadingQueue::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXThreadingQueue>("TNXThreadingQueue", TLockPersistent::StaticClassInfo())
          .Property("Size", &TNXThreadingQueue::GetSize, &TNXThreadingQueue::SetSize, 15u)
          .Property("FullMode", &TNXThreadingQueue::GetFullMode, &TNXThreadingQueue::SetFullMode,
                    TNXQueueFullMode::fmBlock)
          .Build();
  return info;
}

std::uint32_t TNXThreadingQueue::GetSize() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops the filter
  return FSize;
}

void TNXThreadingQueue::SetSize(std::uint32_t value) {
  Setter(FSize, std::max<std::uint32_t>(value, 1));
}

TNXQueueFullMode TNXThreadingQueue::GetFullMode() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops the filter
  return FFullMode;
}

// ---------------------------------------------------------------------------------------------
// TNXThreading

TNXThreading::TNXThreading(TLockComponent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                           TChangeProc priorityNotify, TChangeProc enableNotify)
    : TLockPersistent(std::move(lock), {}),
      FOwner(owner),
      FPriorityNotify(std::move(priorityNotify)),
      FEnableNotify(std::move(enableNotify)) {}

const TClassInfo& TNXThreading::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXThreading>("TNXThreading", TLockPersistent::StaticClassInfo())
          .Property("Enabled", &TNXThreading::GetEnabled, &TNXThreading::SetEnabled, false)
          .Property("Priority", &TNXThreading::GetPriority, &TNXThreading::SetPriority,
                    TThreadPriority::tpNormal)
          .Object("Queue", &TNXThreading::GetQueue)
          .Event("OnQueueFull", &TNXThreading::SetOnQueueFull)
          .Build();
  return info;
}

bool TNXThreading::GetEnabled() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops the filter
  return FEnabled;
}

void TNXThreading::SetEnabled(bool value) {
  Setter(FEnabled, value, FEnableNotify);
}

TThreadPriority TNXThreading::GetPriority() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops the filter
  return FPriority;
}

void TNXThreading::SetPriority(TThreadPriority value) {
  Setter(FPriority, value, FPriorityNotify);
}

TNotifyEvent TNXThreading::GetOnQueueFull() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops the filter
  return FOnQueueFull;
}

void TNXThreading::SetOnQueueFull(TNotifyEvent value) {
  // Handlers cannot be compared: storing one is no change of a stored value.
  TWriteSection section(*FLock);
  if (section) FOnQueueFull = std::move(value);
}

void TNXThreading::FireQueueFull(std::weak_ptr<TObject> sender) {
  TNotifyEvent handler = GetOnQueueFull();
  if (!handler) return;
  RunOnMainThread(FLifetime, [handler = std::move(handler), sender = std::move(sender)] {
    // A posted call may run after the filter was stopped and its thread freed: that thread is
    // no sender any more, never a dangling one.
    const std::shared_ptr<TObject> alive = sender.lock();
    handler(alive.get());
  });
}

// ---------------------------------------------------------------------------------------------
// TNXFilterThread

std::shared_ptr<TNXFilterThread> TNXFilterThread::CreateEx(TLockComponent* owner,
                                                           std::shared_ptr<IChangeNotifyLock> lock,
                                                           TNXThreading& threading,
                                                           TNXOperationNotify notify,
                                                           TNXProcessingErrorNotify onError) {
  std::string name = owner ? owner->GetName() : std::string();
  name += name.empty() ? "TNXFilterThread" : ".TNXFilterThread";
  auto thread = TBasicThread::Start<TNXFilterThread>(std::move(name), std::move(lock), threading,
                                                     std::move(notify), std::move(onError));
  thread->SetPriority(threading.GetPriority());
  return thread;
}

TNXFilterThread::TNXFilterThread(std::string name, std::shared_ptr<IChangeNotifyLock> lock,
                                 TNXThreading& threading, TNXOperationNotify notify,
                                 TNXProcessingErrorNotify onError)
    : TBasicThread(std::move(name)),
      FLock(std::move(lock)),
      FOwnerNotify(std::move(notify)),
      FOnError(std::move(onError)),
      FThreading(threading),
      FEvent(CreateEvent(TEventReset::Automatic, false)),
      FProcessedEvent(CreateEvent(TEventReset::Automatic, false)),
      FOperationQueue(std::make_shared<TNXOperationList>()),
      FQueueEmptyEvent(CreateEvent(TEventReset::Manual, true)) {}

bool TNXFilterThread::HasRoom() const {
  // Compared in 64 bits: a Size above the signed range still means "that many".
  return std::int64_t(FOperationQueue->ItemsCount()) < std::int64_t(FThreading.Queue().GetSize());
}

std::uint64_t TNXFilterThread::DropRound() {
  std::lock_guard guard(FReleaseMutex);
  return FDropRound;
}

TNXFilterThread::TReleased TNXFilterThread::Released(std::uint64_t dropRound) {
  std::lock_guard guard(FReleaseMutex);
  if (FDropRound != dropRound || FDropping > 0) return TReleased::Drop;
  return FReleases > 0 ? TReleased::Admit : TReleased::No;
}

void TNXFilterThread::PushOperation(const TFJOperationRef& operation) {
  if (Terminated()) return;
  // A Flush or Drop release that begins while this sender waits drops its operation.
  const std::uint64_t dropRound = DropRound();
  for (;;) {
    const TReleased released = Released(dropRound);
    if (released == TReleased::Drop) return;
    if (released == TReleased::Admit || HasRoom()) {
      FQueueEmptyEvent->Reset();
      FOperationQueue->Push(operation, false);
      FEvent->Set();
      return;
    }
    if (Terminated()) return;
    FThreading.FireQueueFull(weak_from_this());
    if (FThreading.Queue().GetFullMode() == TNXQueueFullMode::fmDropData) return;
    bool restored;
    {
      // Waiting holds none of the input lock, so neither the filter thread nor another sender
      // is blocked by this one.
      TUnlockAllSection unlock({FLock.get()});
      FProcessedEvent->WaitFor();
      restored = unlock.Close();
    }
    if (Terminated() || Released(dropRound) != TReleased::No) {
      // The wake-up of a termination or a release lets one waiter go; pass it on to the next.
      FProcessedEvent->Set();
      if (Terminated()) return;
    }
    if (!restored) return;  // the filter is being stopped
  }
}

void TNXFilterThread::FlushQueue() {
  FOperationQueue->Clear();
  FQueueEmptyEvent->Set();
  FProcessedEvent->Set();  // there is room now
}

void TNXFilterThread::BeginRelease(TFJReleaseKind kind) {
  {
    std::lock_guard guard(FReleaseMutex);
    ++FReleases;
    if (kind == TFJReleaseKind::Drop) ++FDropping;
    if (kind != TFJReleaseKind::Admit) ++FDropRound;
  }
  if (kind == TFJReleaseKind::Admit) {
    FProcessedEvent->Set();  // a sender waiting for room queues now
  } else {
    FlushQueue();  // wakes a sender waiting for room too
  }
}

void TNXFilterThread::EndRelease(TFJReleaseKind kind) {
  std::lock_guard guard(FReleaseMutex);
  if (FReleases > 0) --FReleases;
  if (kind == TFJReleaseKind::Drop && FDropping > 0) --FDropping;
}

void TNXFilterThread::ExecuteLoop() {
  FEvent->WaitFor();
  if (Terminated()) return;
  TFJOperationRef operation;
  while (!Terminated() && FOperationQueue->Pop(operation)) {
    Process(operation);
    operation.reset();
    if (std::int64_t(FOperationQueue->ItemsCount()) <= std::int64_t(FThreading.Queue().GetSize()))
      FProcessedEvent->Set();
  }
  FQueueEmptyEvent->Set();
}

void TNXFilterThread::Process(const TFJOperationRef& operation) {
  try {
    FOwnerNotify(operation);
  } catch (...) {
    // An error while the filter is being stopped (a refused lock) is part of stopping.
    if (Terminated() || !FOnError) return;
    try {
      FOnError(std::current_exception());
    } catch (...) {
      // The report itself failed; the thread must go on serving its senders, and the failure
      // goes to the error hook rather than vanish.
      ReportDroppedException("TNXFilterThread::Process");
    }
  }
}

void TNXFilterThread::WakeUp() {
  FEvent->Set();
  FProcessedEvent->Set();
}

// ---------------------------------------------------------------------------------------------
// TNXFilterReleases

void TNXFilterReleases::Begin(const TFJRelease& release) {
  std::lock_guard guard(FMutex);
  FHeld.push_back({release.Id, release.Kind});
  if (FThread) FThread->BeginRelease(release.Kind);
}

void TNXFilterReleases::End(const TFJRelease& release) {
  std::lock_guard guard(FMutex);
  const auto held = std::find_if(FHeld.begin(), FHeld.end(),
                                 [&](const THeld& each) { return each.Id == release.Id; });
  if (held == FHeld.end()) return;
  if (FThread) FThread->EndRelease(held->Given);
  FHeld.erase(held);
}

void TNXFilterReleases::SetThread(std::shared_ptr<INXFilterThread> thread) {
  std::lock_guard guard(FMutex);
  FThread = std::move(thread);
  for (THeld& held : FHeld) {
    held.Given = TFJReleaseKind::Admit;
    if (FThread) FThread->BeginRelease(held.Given);
  }
}

// ---------------------------------------------------------------------------------------------
// TNXBasicTypedThreadedFilter

template <class T>
TNXBasicTypedThreadedFilter<T>::TNXBasicTypedThreadedFilter(TLockComponent* owner)
    : TRBInputOutputLockComponent(owner),
      FThreading(this, FInputLock, [this] { UpdatePriority(); }, {}) {}

template <class T>
TNXBasicTypedThreadedFilter<T>::~TNXBasicTypedThreadedFilter() {
  ShutDown();
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::ShutDown() {
  if (std::exchange(FShutDown, true)) return;
  TRBComponentPins pins;
  AddOwnedPins(pins);
  RBShutDownComponent(*FLock, pins, [this] { StopProcessingThread(); });
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::FlushQueue() {
  TWriteSection section(*FLock);
  if (section && FFilterThread) FFilterThread->FlushQueue();
}

template <class T>
bool TNXBasicTypedThreadedFilter<T>::IsRunning() const {
  TReadSection section(*FLock);
  return section && FRunning;  // refused only while another thread stops the filter
}

template <class T>
bool TNXBasicTypedThreadedFilter<T>::HasProcessingThread() const {
  TReadSection section(*FLock);
  return section && FFilterThread != nullptr;
}

template <class T>
std::exception_ptr TNXBasicTypedThreadedFilter<T>::GetProcessingError() const {
  std::lock_guard guard(FErrorMutex);
  return FProcessingError;
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::ProcessingFailed(std::exception_ptr error) {
  std::lock_guard guard(FErrorMutex);
  FProcessingError = std::move(error);
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::ProcessQueued(const TFJOperationRef& operation) {
  TWriteSection section(*FOutputLock);
  if (section) ProcessOperation(operation);
}

template <class T>
bool TNXBasicTypedThreadedFilter<T>::ProcessOperation(const TFJOperationRef& operation) {
  const auto* supplied = operation ? operation->As<TFJSuppliedBufferOperation>() : nullptr;
  if (!supplied || !supplied->Value) return false;
  auto buffer = std::dynamic_pointer_cast<INXDataBuffer>(
      std::shared_ptr<INXData>(supplied->Value->MakeCopy()));
  if (!buffer) throw EIntfCastError();
  try {
    return ProcessBuffer(buffer);
  } catch (const EFJOwnerStopped&) {
    // A stop on another thread refused the output lock back after a send: what is left of the
    // buffer belongs to the stopped stream.
    return false;
  }
}

template <class T>
bool TNXBasicTypedThreadedFilter<T>::SubmitOperation(const TFJOperationRef& operation,
                                                     TFJNotifyState /*state*/) {
  std::shared_ptr<T> thread;
  {
    // The filter thread is looked up on the input side, which the filter thread never holds:
    // a sender queues without waiting for the operation being processed.
    TReadSection section(*FInputLock);
    if (!section) return false;
    thread = FFilterThread;
    if (thread && !CanProcess()) return false;
  }
  if (thread) {
    // Holds none of the filter's locks: the push may wait for room.
    thread->PushOperation(operation);
    return false;
  }
  TWriteSection section(*FOutputLock);
  if (!section || !CanProcess()) return false;
  return ProcessOperation(operation);
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::StreamStop() {
  StopProcessingThread();
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::StopProcessingThread() {
  TStopSection section(*FLock);
  // Refused only while another thread stops the filter, which ends the thread itself.
  if (!section) return;
  if (FFilterThread) {
    // Terminating wakes the senders waiting for room and drops what is queued; the thread
    // object goes with the last sender's reference.
    FFilterThread->Terminate();
    FFilterThread.reset();
    FInputReleases.SetThread(nullptr);
  }
  FRunning = false;
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::StreamStart() {
  TWriteSection section(*FLock);
  if (!section) return;
  FRunning = true;
  if (FThreading.GetEnabled() && !FFilterThread) {
    FFilterThread = CreateProcessingThread();
    FInputReleases.SetThread(FFilterThread);
  }
}

template <class T>
std::shared_ptr<T> TNXBasicTypedThreadedFilter<T>::CreateProcessingThread() {
  return TNXFilterThread::CreateEx(
      this, FInputLock, FThreading,
      [this](const TFJOperationRef& operation) { ProcessQueued(operation); },
      [this](std::exception_ptr error) { ProcessingFailed(std::move(error)); });
}

template <class T>
bool TNXBasicTypedThreadedFilter<T>::SinkDispatch(TFJPin& /*pin*/, const TGUID& /*streamType*/,
                                                  const TFJOperationRef& operation,
                                                  TFJNotifyState state) {
  if (!operation) return false;
  if (operation->IsType<TFJStartSampleRateOperation>()) {
    StreamStart();
    return ForwardOperation(operation);
  }
  if (operation->IsType<TFJStopOperation>()) {
    StreamStop();
    return ForwardOperation(operation);
  }
  if (operation->IsType<TFJSuppliedBufferOperation>()) return SubmitOperation(operation, state);
  return ForwardOperation(operation);
}

template <class T>
TFJBasicPinNotificationEvent TNXBasicTypedThreadedFilter<T>::SinkEvent() {
  return [this](TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                TFJNotifyState state) { return SinkDispatch(pin, streamType, operation, state); };
}

template <class T>
bool TNXBasicTypedThreadedFilter<T>::ForwardOperation(const TFJOperationRef& operation) {
  if (IsDestroying()) return false;
  TFJDispatchSourcePin* pin = GetOutputPin();
  return pin ? pin->Notify(operation) : false;
}

template <class T>
void TNXBasicTypedThreadedFilter<T>::UpdatePriority() {
  TWriteSection section(*FLock);
  if (section && FFilterThread) FFilterThread->SetPriority(FThreading.GetPriority());
}

template class TNXBasicTypedThreadedFilter<INXFilterThread>;

// ---------------------------------------------------------------------------------------------

const TClassInfo& TNXBasicThreadedFilter::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXBasicThreadedFilter>("TNXBasicThreadedFilter",
                                            TRBInputOutputLockComponent::StaticClassInfo())
          .Object("Threading", &TNXBasicThreadedFilter::GetThreading)
          .Build();
  return info;
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kFilterClassesRegistered =
    (RegisterClasses({&TNXThreadingQueue::StaticClassInfo(), &TNXThreading::StaticClassInfo(),
                      &TNXBasicThreadedFilter::StaticClassInfo()}),
     true);

}  // namespace
