#include "KVMultiInput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "NXRounding.h"

namespace {

constexpr std::chrono::milliseconds kPushWaitRound{1000};

// The multi-input whose own pull the calling thread passes upstream now (ForwardPull).
thread_local const TKVBasicMultiInput* tServingPull = nullptr;

// A processing loop running on the calling thread; the innermost is tLoops. The end of one of its
// turns serves the work owed meanwhile by calling the loop again: that call only marks the work
// for the running loop, which goes on with it within its bound.
struct TLoopHere {
  const TKVBasicMultiInput* MultiInput;
  bool Owed;
  TLoopHere* Outer;
};
thread_local TLoopHere* tLoops = nullptr;

// Round to a count: nearest, ties to even; NaN and negatives give 0, values beyond 32 bits the
// largest count.
std::uint32_t RoundToCount(double value) {
  if (!(value > 0)) return 0;
  if (value >= double(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::nearbyint(value));
}

std::int32_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);
  return static_cast<std::int32_t>(std::clamp(rounded, double(std::numeric_limits<int32_t>::min()),
                                              double(std::numeric_limits<int32_t>::max())));
}

struct TSample24 {
  std::uint8_t Bytes[3];
};

struct TStretch {
  const std::uint8_t* Source;
  std::uint8_t* Target;
  std::uint32_t SourceFrames, TargetFrames;
  std::uint32_t SourceStep, TargetStep;  // bytes per frame
  std::uint32_t Channels, LastSourceChannel;
};

// Output frame i takes input frame min(Round(i × step), last), step = input / output frames, the
// position accumulated by repeated addition; `copy` copies one frame.
template <class TCopyFrame>
void ForEachStretchedFrame(const TStretch& stretch, TCopyFrame copy) {
  const double step = double(stretch.SourceFrames) / double(stretch.TargetFrames);
  const std::uint32_t last = stretch.SourceFrames - 1;
  double position = 0;
  for (std::uint32_t i = 0; i < stretch.TargetFrames; ++i, position += step) {
    // position < 2^32: RoundSmall rounds it exactly as nearbyint would.
    const auto index = std::min(static_cast<std::uint32_t>(RoundSmall(position)), last);
    copy(stretch.Source + std::size_t{index} * stretch.SourceStep,
         stretch.Target + std::size_t{i} * stretch.TargetStep);
  }
}

template <class TSample>
void StretchFrames(const TStretch& stretch) {
  // Where every output channel has its own input channel, a frame's samples are copied at once,
  // in one move for the usual frame sizes.
  if (stretch.Channels <= stretch.LastSourceChannel + 1) {
    const auto copyBytes = [&stretch]<std::size_t Bytes>() {
      ForEachStretchedFrame(stretch, [](const std::uint8_t* frame, std::uint8_t* out) {
        std::memcpy(out, frame, Bytes);
      });
    };
    switch (stretch.Channels * sizeof(TSample)) {
      case 2:
        return copyBytes.template operator()<2>();
      case 4:
        return copyBytes.template operator()<4>();
      case 8:
        return copyBytes.template operator()<8>();
    }
  }
  ForEachStretchedFrame(stretch, [&stretch](const std::uint8_t* frame, std::uint8_t* out) {
    for (std::uint32_t c = 0; c < stretch.Channels; ++c) {
      TSample sample;
      std::memcpy(&sample, frame + std::min(c, stretch.LastSourceChannel) * sizeof(TSample),
                  sizeof(TSample));
      std::memcpy(out + c * sizeof(TSample), &sample, sizeof(TSample));
    }
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVSamplesQueue

TKVSamplesQueue::TKVSamplesQueue()
    : FSection(CreateCriticalSection()), FPullEvent(CreateEvent(TEventReset::Manual, false)) {}

std::uint64_t TKVSamplesQueue::GetCollectedSamples() {
  return FCollectedSamples.load(std::memory_order_acquire);
}

std::uint32_t TKVSamplesQueue::GetMaxSamples() {
  return FMaxSamples.load(std::memory_order_acquire);
}

void TKVSamplesQueue::SetMaxSamples(std::uint32_t value) {
  TSectionGuard guard(*FSection);
  FMaxSamples.store(value, std::memory_order_release);
}

void TKVSamplesQueue::Push(const std::shared_ptr<IKVAudioBuffer>& buffer,
                           const TKVTryProcess& tryProcess) {
  FSection->Enter();
  // A Drop or Flush release that begins while this push waits drops its buffer.
  const std::uint64_t dropRound = FDropRound;
  // The test comes before the append: a push is admitted while at most MaxSamples frames are
  // queued, so the queue holds at most MaxSamples plus one buffer (more only while released).
  while (!FClosed && !FStopped && FReleases == 0 && Collected() > Max()) {
    FPullEvent->Reset();
    ++FWaitingProducers;
    FSection->Leave();
    // Held back: let the consumer run on this thread first (an owner without a clock of its own).
    if (tryProcess) tryProcess();
    FPullEvent->WaitFor(kPushWaitRound);
    FSection->Enter();
    --FWaitingProducers;
  }
  if (FDropRound == dropRound) Append(buffer);
  FSection->Leave();
}

void TKVSamplesQueue::PushOverLimit(const std::shared_ptr<IKVAudioBuffer>& buffer) {
  TSectionGuard guard(*FSection);
  Append(buffer);
}

void TKVSamplesQueue::Append(const std::shared_ptr<IKVAudioBuffer>& buffer) {
  if (FClosed || FStopped) return;
  SetCollected(Collected() + buffer->GetSize());
  FList.push_back(buffer);
}

void TKVSamplesQueue::BeginRelease(TFJReleaseKind kind) {
  {
    TSectionGuard guard(*FSection);
    ++FReleases;
    if (kind == TFJReleaseKind::Drop) FStopped = true;
    if (kind != TFJReleaseKind::Admit) ++FDropRound;
  }
  // Clear wakes a waiting push too.
  if (kind == TFJReleaseKind::Admit) {
    FPullEvent->Set();
  } else {
    Clear();
  }
}

void TKVSamplesQueue::EndRelease() {
  TSectionGuard guard(*FSection);
  if (FReleases > 0) --FReleases;
}

bool TKVSamplesQueue::Pop(const std::shared_ptr<IKVAudioBuffer>& target) {
  bool room;
  {
    TSectionGuard guard(*FSection);
    const std::uint32_t count = target->GetSize();
    if (count > Collected()) return false;
    std::uint32_t written = 0;
    std::uint32_t remaining = count;
    while (remaining > 0) {
      const std::shared_ptr<IKVAudioBuffer>& head = FList.front();
      const std::uint32_t available = head->GetSize() - FExtractOffset;
      if (available > remaining) {
        head->CopyTo(FExtractOffset, target, written, remaining);
        FExtractOffset += remaining;
        break;
      }
      head->CopyTo(FExtractOffset, target, written, available);
      FList.pop_front();
      FExtractOffset = 0;
      written += available;
      remaining -= available;
    }
    SetCollected(Collected() - count);
    room = FWaitingProducers > 0 && Collected() <= Max();
  }
  // Only a queue back at MaxSamples or below admits a held-back producer; waking it sooner would
  // only send it back to waiting, a thread switch each way per pop. It is woken once the section
  // is left, since taking the section is the first thing it does. With no producer held back,
  // the event is left alone: a producer that comes to wait later finds the frames already taken.
  if (room) FPullEvent->Set();
  return true;
}

void TKVSamplesQueue::Clear() {
  std::deque<std::shared_ptr<IKVAudioBuffer>> dropped;  // freed after the section is left
  TSectionGuard guard(*FSection);
  std::swap(dropped, FList);
  SetCollected(0);
  FExtractOffset = 0;
  // A producer waiting for room finds it now, not at its next time-out.
  FPullEvent->Set();
}

void TKVSamplesQueue::Stop() {
  {
    TSectionGuard guard(*FSection);
    FStopped = true;
  }
  Clear();
}

void TKVSamplesQueue::Start() {
  TSectionGuard guard(*FSection);
  FStopped = false;
}

void TKVSamplesQueue::Close() {
  {
    TSectionGuard guard(*FSection);
    FClosed = true;
  }
  Clear();
}

// ---------------------------------------------------------------------------------------------
// TKVFJQueuedAudioSinkPin

TKVFJQueuedAudioSinkPin::TKVFJQueuedAudioSinkPin(TKVBasicMultiInput* owner,
                                                 std::shared_ptr<IBasicLock> ownerLock,
                                                 TFJBasicPinNotificationEvent operationEvent)
    : TKVFJAudioSinkPin(owner, std::move(ownerLock), std::move(operationEvent)),
      FMultiInput(owner),
      FBufferQueue(std::make_shared<TKVSamplesQueue>()) {}

TKVFJQueuedAudioSinkPin::~TKVFJQueuedAudioSinkPin() {
  // A producer waiting in the queue is a delivery under way, which unlinking waits for.
  FBufferQueue->Close();
}

void TKVFJQueuedAudioSinkPin::StartRate(const TKVWaveFormatExtensible& waveFormat) {
  FMasterPumpCounter = 0;
  {
    std::lock_guard guard(FFormatMutex);
    FWaveFormat = waveFormat;
  }
  FBufferQueue->Start();
  FRunning = true;
  FStreaming = true;
}

void TKVFJQueuedAudioSinkPin::Stop() {
  FDelayed = false;
  FIgnored = true;
  FStreaming = false;
  FEnoughSamples = false;
  FDataAdded = false;
  FBufferQueue->Stop();
}

void TKVFJQueuedAudioSinkPin::IntDisconnecting(TFJDispatchSourcePin& source) {
  TKVFJAudioSinkPin::IntDisconnecting(source);
  FBufferQueue->Stop();  // the unlink's stop, delivered next, stops the input itself
}

void TKVFJQueuedAudioSinkPin::IntReleaseBegin(const TFJRelease& release) {
  TKVFJAudioSinkPin::IntReleaseBegin(release);
  FBufferQueue->BeginRelease(release.Kind);
  if (!FMultiInput) return;
  // Admit only: one input's stop or flush neither stops nor flushes the output stream.
  FMultiInput->GetFilterReleases().Begin({release.Id, TFJReleaseKind::Admit});
  TFJDispatchSourcePin* output = FMultiInput->GetReleasedOutputPin();
  if (output) FPassedOn.Begin(*output, release, TFJReleaseKind::Admit);
}

void TKVFJQueuedAudioSinkPin::IntReleaseEnd(const TFJRelease& release) {
  TKVFJAudioSinkPin::IntReleaseEnd(release);
  FBufferQueue->EndRelease();
  if (FMultiInput) FMultiInput->GetFilterReleases().End(release);
  FPassedOn.End(release);
}

void TKVFJQueuedAudioSinkPin::StopFull() {
  Stop();
  FRunning = false;
}

void TKVFJQueuedAudioSinkPin::Flush() {
  FBufferQueue->Clear();
}

void TKVFJQueuedAudioSinkPin::AddBuffer(const std::shared_ptr<IKVAudioBuffer>& buffer,
                                        const TKVTryProcess& tryProcess) {
  if (FMultiInput && FMultiInput->ServingPullHere()) {
    // The thread serving the pull mixes it once the pull has returned: mixed from inside the
    // source's send, the loop would hold the source's turn for as long as it goes on.
    FBufferQueue->PushOverLimit(buffer);
    FDataAdded = true;
    return;
  }
  FBufferQueue->Push(buffer, tryProcess);
  FDataAdded = true;
  if (tryProcess) tryProcess();
}

TKVWaveFormatExtensible TKVFJQueuedAudioSinkPin::GetWaveFormat() const {
  std::lock_guard guard(FFormatMutex);
  return FWaveFormat;
}

std::uint32_t TKVFJQueuedAudioSinkPin::InputRate() const {
  std::lock_guard guard(FFormatMutex);
  return FWaveFormat.Format.nSamplesPerSec;
}

void TKVFJQueuedAudioSinkPin::SetEnabled(bool value) {
  if (FEnabled.exchange(value) == value) return;
  if (FMultiInput && FMultiInput->IsRunning()) FMultiInput->InputEnabledChanged();
}

void TKVFJQueuedAudioSinkPin::CalculateSampleCount(std::uint32_t bufferSize, float outputRate) {
  // The product in 64 bits: the same counts wherever 32 bits would do, and no wrap beyond.
  const double product = double(std::uint64_t{InputRate()} * bufferSize);
  FNeededSamples = outputRate > 0 ? RoundToCount(product / double(outputRate)) : 0;
  FPrefillCount = RoundToInt32(double(FPrefillInterval) * double(outputRate) / 1000.0);
}

bool TKVFJQueuedAudioSinkPin::IsReady() {
  if (FDelayed) {
    bool ready;
    if (!FRunning) {
      ready = false;
    } else if (!FStreaming) {
      ready = true;
    } else {
      ready = GetCollectedSamples() >= FNeededSamples;
    }
    if (ready) FDelayed = false;
    return true;  // a late input never holds processing back
  }
  if (!FRunning) return false;
  if (!FStreaming) return true;
  if (GetCollectedSamples() >= FNeededSamples) return true;
  return FPrefillCount > 0;
}

bool TKVFJQueuedAudioSinkPin::IsActive() const {
  return FIgnored || (IsLinked() && FStreaming);
}

bool TKVFJQueuedAudioSinkPin::IsStartReady() {
  if (FRunning || !IsLinked() || !FEnabled) return true;
  FIgnored = false;
  // A source that will not stream answers at once, on this thread, with an ignore-stream
  // operation, which the owner turns into ignored.
  Notify(std::make_shared<TFJQueryStreamOperation>());
  return FIgnored;
}

bool TKVFJQueuedAudioSinkPin::IsBufferQueueFull() const {
  return GetCollectedSamples() >= FBufferQueue->GetMaxSamples();
}

void TKVFJQueuedAudioSinkPin::MasterPump(const TFJOperationRef& operation, double outputRate) {
  if (!FRunning) return;
  const double step = outputRate == 0 ? 1.0 : double(InputRate()) / outputRate;
  double counter = FMasterPumpCounter + step;
  const auto* pull = operation->As<TFJMasterPumpOperation>();
  for (std::uint64_t forward = 0; counter >= 1; ++forward) {
    counter -= 1;
    FMasterPumpCounter = counter;
    // The first forward is the pull itself; each further one a pull of its own, or the source
    // would serve them all with one buffer.
    Notify(forward == 0 || !pull
               ? operation
               : std::make_shared<TFJMasterPumpOperation>(pull->Pump, pull->OperationID + forward));
  }
  FMasterPumpCounter = counter;
}

bool TKVFJQueuedAudioSinkPin::StretchLoadBuffer(const std::shared_ptr<IKVAudioBuffer>& target) {
  const std::uint32_t needed = FNeededSamples;
  if (needed == 0) return true;
  if (FPrefillCount > 0) {
    // Prefill: silence until the countdown, lowered by one buffer's worth per call, has run out.
    FPrefillCount -= static_cast<std::int32_t>(std::min<std::uint32_t>(needed, INT32_MAX));
    return false;
  }
  FEnoughSamples = true;
  const std::uint32_t targetSize = target->GetSize();
  if (targetSize == needed) return FBufferQueue->Pop(target);
  if (GetCollectedSamples() < needed) return false;

  const TKVWaveFormatExtensible format = GetWaveFormat();
  std::lock_guard guard(FStretchMutex);
  const std::shared_ptr<IKVAudioBuffer>& temp = FStretchSource.Get(
      format.Format.nSamplesPerSec, static_cast<std::int32_t>(target->GetBitsPerSample()),
      format.Format.nChannels, needed, format.dwChannelMask);
  if (!FBufferQueue->Pop(temp)) return false;  // only this consumer takes frames

  // Nearest sample: output frame i reads input frame min(Round(i × step), needed - 1). Both
  // buffers have the same width, so samples are copied as they are; a mono input feeds every
  // output channel and surplus input channels are dropped.
  TStretch stretch;
  stretch.Source = temp->Read();
  stretch.Target = target->Write();  // every sample is written
  stretch.SourceFrames = needed;
  stretch.TargetFrames = targetSize;
  stretch.SourceStep = temp->GetDataStep();
  stretch.TargetStep = target->GetDataStep();
  stretch.Channels = target->GetChannels();
  stretch.LastSourceChannel = temp->GetChannels() - 1;
  switch (target->GetSampleBitWidth()) {
    case 8:
      StretchFrames<std::uint8_t>(stretch);
      break;
    case 16:
      StretchFrames<std::uint16_t>(stretch);
      break;
    case 24:
      StretchFrames<TSample24>(stretch);
      break;
    case 32:
      StretchFrames<std::uint32_t>(stretch);
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TKVBasicMultiInput

TKVBasicMultiInput::TKVBasicMultiInput(TLockComponent* owner)
    : TRBInputOutputLockComponent(owner),
      FThreading(this, FInputLock,
                 [this] {
                   TWriteSection section(*FLock);
                   if (section && FFilterThread)
                     FFilterThread->SetPriority(FThreading.GetPriority());
                 },
                 {}),
      FRunningAudioFormat(FOutputLock, [] {}),
      FAllInputPins(std::make_shared<const TKVQueuedPinList>()) {}

TKVBasicMultiInput::~TKVBasicMultiInput() {
  ShutDown();
}

const TClassInfo& TKVBasicMultiInput::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVBasicMultiInput>("TKVBasicMultiInput",
                                        TRBInputOutputLockComponent::StaticClassInfo())
          .Object("Threading", &TKVBasicMultiInput::GetThreading)
          .Build();
  return info;
}

TKVWaveFormatExtensible TKVBasicMultiInput::GetRunningWaveFormat() const {
  TReadSection section(*FOutputLock);
  return *FRunningAudioFormat.GetWaveFormat();
}

TKVQueuedPinList TKVBasicMultiInput::GetAllInputPins() const {
  std::lock_guard guard(FPinsMutex);
  return *FAllInputPins;
}

void TKVBasicMultiInput::InputEnabledChanged() {
  TWriteSection section(*FInputLock);
  if (section && FRunning) RecalculateSampleCounts();
}

TKVQueuedPinRef TKVBasicMultiInput::CreateInputPin() {
  auto pin = std::make_shared<TKVFJQueuedAudioSinkPin>(
      this, FInputLock,
      [this](TFJPin& target, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        return SinkDispatch(static_cast<TKVFJQueuedAudioSinkPin&>(target), operation);
      });
  ChangePinList([&](TKVQueuedPinList& pins) { pins.push_back(pin); });
  return pin;
}

void TKVBasicMultiInput::DestroyInputPin(const TKVQueuedPinRef& pin) {
  ChangePinList([&](TKVQueuedPinList& pins) { std::erase(pins, pin); });
  // Unlinking waits for a delivery under way, also one waiting for room in the queue.
  pin->Queue().Close();
  pin->Disconnect();
}

void TKVBasicMultiInput::ChangePinList(const std::function<void(TKVQueuedPinList&)>& change) {
  std::lock_guard guard(FPinsMutex);
  auto pins = std::make_shared<TKVQueuedPinList>(*FAllInputPins);
  change(*pins);
  FAllInputPins = std::move(pins);
}

TFJOperationRef TKVBasicMultiInput::EmptyPumpRequest() {
  return std::make_shared<TFJPumpRequestOperation>(nullptr, TFJPumpType::ptNone, 0, 0.0);
}

bool TKVBasicMultiInput::SinkDispatch(TKVFJQueuedAudioSinkPin& pin,
                                      const TFJOperationRef& operation) {
  if (!operation) return false;
  if (auto* start = operation->As<TFJStartWaveOperation>()) {
    pin.SetIgnored(start->Paused);
    pin.StartRate(start->WaveFormat);
    CalculateRate();
    return false;
  }
  if (operation->IsType<TFJActivateStreamOperation>()) {
    pin.SetIgnored(false);
    return false;
  }
  if (operation->IsType<TFJStartPumpOperation>()) {
    if (FRunning) return NotifyOutput(operation);
    FPumpStarted = true;
    return false;
  }
  if (operation->IsType<TFJStopOperation>()) {
    pin.SetIgnored(true);
    CheckWaitingChannels();
    if (FullStopOnInputStop()) {
      pin.StopFull();
    } else {
      pin.Stop();
    }
    StopIfNoInputRunning();
    return false;
  }
  if (operation->IsType<TFJFileEndNoStopOperation>()) {
    pin.SetIgnored(true);
    CheckWaitingChannels();
    StopIfNoInputRunning();
    return false;
  }
  if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
    pin.AddBuffer(TKVAudioBuffer::CreateUniversal(supplied->Value), [this] { TryProcess(); });
    return false;
  }
  if (operation->IsType<TFJFlushStreamOperation>()) {
    // Frames queued before a seek must not play after it: dropped in the output's turn, so that
    // no buffer is being built from them meanwhile.
    const TKVStreamTurn::THold turn = FTurn.Wait({FLock.get()});
    if (!turn) return false;
    pin.Flush();
    return SendInTurn(operation);
  }
  if (operation->IsType<TFJIgnoreStreamOperation>()) {
    pin.SetIgnored(true);
    return NotifyOutput(operation);
  }
  if (operation->IsType<TFJNXResumeOperation>()) {
    pin.SetIgnored(false);
    if (!FRunning) CalculateRate();
    return false;
  }
  if (operation->IsType<TFJNXPauseOperation>()) {
    pin.SetIgnored(true);
    return false;
  }
  if (operation->IsType<TFJPumpRequestOperation>()) {
    HandlePumpRequest(operation);
    return ForwardsPumpRequest() ? NotifyOutput(operation) : false;
  }
  return NotifyOutput(operation);
}

bool TKVBasicMultiInput::SourceDispatch(const TFJOperationRef& operation) {
  if (!operation) return false;
  if (operation->IsType<TFJMasterPumpOperation>()) {
    MasterPump(operation);
    return false;
  }
  bool result = false;
  bool anyLinked = false;
  for (const TKVQueuedPinRef& pin : GetAllInputPins()) {
    if (!pin->IsLinked()) continue;
    anyLinked = true;
    result = pin->Notify(operation);
  }
  if (!anyLinked && operation->IsType<TFJStartOperation>()) return NotifyOutput(EmptyPumpRequest());
  return result;
}

void TKVBasicMultiInput::MasterPump(const TFJOperationRef& operation) {
  if (FMasterPump.load() == nullptr) {
    // Not pulled by a pump of its own: the pull only passes through, on this thread. Upstream
    // sources queue into the inputs meanwhile: it holds none of the component's locks.
    TUnlockAllSection unlock({FLock.get()});
    ForwardPull(operation);
    TryProcess();  // what the sources delivered for the pull
    return;
  }
  {
    // Tested under the mutex that StreamStop clears the pulls under, after it ends the stream:
    // a pull never outlives its stream.
    std::lock_guard guard(FOwedPullsMutex);
    if (!FRunning) return;
    FOwedPulls.push_back(operation);
  }
  RunOnMasterPumpThread();
}

bool TKVBasicMultiInput::ServingPullHere() const {
  return tServingPull == this;
}

void TKVBasicMultiInput::ForwardPull(const TFJOperationRef& operation) {
  // What the sources deliver on this thread for the pull: the queues are drained only once it
  // returns, by this thread.
  const TKVBasicMultiInput* const outer = std::exchange(tServingPull, this);
  struct TRestore {
    const TKVBasicMultiInput* Outer;
    ~TRestore() { tServingPull = Outer; }
  } restore{outer};
  const double rate = FCalculatedRate;
  for (const TKVQueuedPinRef& pin : GetAllInputPins()) pin->MasterPump(operation, rate);
}

void TKVBasicMultiInput::ServeOwedPulls() {
  try {
    for (;;) {
      TFJOperationRef pull;
      {
        std::lock_guard guard(FOwedPullsMutex);
        if (FOwedPulls.empty()) break;
        pull = std::move(FOwedPulls.front());
        FOwedPulls.pop_front();
      }
      ForwardPull(pull);
    }
    // Also for sources that do not answer a pull at once: what they queued meanwhile.
    ProcessLoop();
  } catch (...) {
    // A send refused by a stop on another thread: the stop wins, the thread serves on.
    ReportDroppedException("TKVBasicMultiInput master pump");
  }
}

void TKVBasicMultiInput::RunOnMasterPumpThread() {
  if (FShutDown) return;
  FMasterPumpThread.Post([this] { ServeOwedPulls(); });  // dropped once ShutDown closed it
}

bool TKVBasicMultiInput::SendInTurn(const TFJOperationRef& operation) {
  const TKVStreamTurn::THold turn = FTurn.Wait({FLock.get()});
  if (!turn) return false;
  try {
    return NotifyOutput(operation);
  } catch (const EFJException&) {
    return false;  // a stop on another thread refused the locks back after the send
  }
}

bool TKVBasicMultiInput::AllInputsStartReady() {
  for (const TKVQueuedPinRef& pin : GetAllInputPins()) {
    // An enabled, linked input whose source has neither started nor said that it will not
    // holds the start back.
    if (!pin->IsStartReady()) return false;
  }
  return true;
}

void TKVBasicMultiInput::CalculateRate() {
  // The sources are asked before any lock is taken: no lock is held across an upstream call.
  const bool startReady = FRunning || AllInputsStartReady();
  TWriteSection section(*FInputLock);
  if (!section) return;
  if (FRunning) {
    RecalculateSampleCounts();  // a running output keeps its rate and format
    return;
  }
  // The start in the output's order, taken before the state it announces is read.
  const TKVStreamTurn::THold turn = FTurn.Wait({FLock.get()});
  if (!turn) return;
  if (FRunning) {
    RecalculateSampleCounts();
    return;
  }
  FInCalculateRate = true;
  if (DeriveRunningFormat(startReady)) {
    FRunningAudioFormat.SetSampleRate(RoundToCount(FCalculatedRate));
    if (!FRunning) {
      NotifyOutput(std::make_shared<TFJStartWaveOperation>(GetRunningWaveFormat(), false));
      FRunning = true;
      if (FPumpStarted) NotifyOutput(EmptyPumpRequest());
      AfterStart();
      FPumpStarted = false;
      if (FMasterPump.load() == nullptr && FThreading.GetEnabled() && !FFilterThread) {
        FFilterThread = TNXFilterThread::CreateEx(
            this, FInputLock, FThreading, [this](const TFJOperationRef&) { ProcessLoop(); },
            [](std::exception_ptr error) {
              try {
                std::rethrow_exception(error);
              } catch (...) {
                ReportDroppedException("TKVBasicMultiInput::ProcessLoop");
              }
            });
        FFilterReleases.SetThread(FFilterThread);
      }
    }
  }
  FInCalculateRate = false;
}

bool TKVBasicMultiInput::DeriveRunningFormat(bool startReady) {
  ResetRunningFormat();
  if (!FRateCalculated) {
    FCalculatedRate = 0;
    if (!startReady) return false;
    const TKVQueuedPinList pins = GetAllInputPins();
    std::uint32_t channels = 0;
    std::uint32_t bits = FRunningAudioFormat.GetBits();
    double rate = 0;
    for (const TKVQueuedPinRef& pin : pins) {
      if (!pin->IsLinked() || !pin->IsRunning()) continue;
      const TKVWaveFormatExtensible format = pin->GetWaveFormat();
      channels += format.Format.nChannels;
      bits = std::max<std::uint32_t>(bits, format.Format.wBitsPerSample);
      rate = std::max<double>(rate, format.Format.nSamplesPerSec);
    }
    FRunningAudioFormat.SetBits(bits);
    if (channels > FRunningAudioFormat.GetChannels())
      FRunningAudioFormat.SetCountChannels(channels);
    FCalculatedRate = rate;
    FRateCalculated = true;
  }
  RecalculateSampleCounts();
  return true;
}

void TKVBasicMultiInput::RecalculateSampleCounts() {
  if (!FRateCalculated) return;
  const std::uint32_t bufferSize = GetOutputBufferSize();
  const auto rate = static_cast<float>(FCalculatedRate.load());
  for (const TKVQueuedPinRef& pin : GetAllInputPins()) {
    if (pin->IsLinked() && pin->IsRunning()) {
      pin->CalculateSampleCount(bufferSize, rate);
    } else {
      // Not running now: mixed only once it has collected one output buffer's worth.
      pin->SetDelayed(true);
    }
  }
}

void TKVBasicMultiInput::ResetRunningFormat() {
  FRunningAudioFormat.SetCountChannels(0);  // the format keeps at least 1
  FRunningAudioFormat.SetBits(0);
  FRunningAudioFormat.SetChannelMask({});
}

void TKVBasicMultiInput::StopIfNoInputRunning() {
  for (const TKVQueuedPinRef& pin : GetAllInputPins())
    if (pin->IsRunning()) return;
  StreamStop();
}

void TKVBasicMultiInput::TryProcess() {
  std::shared_ptr<INXFilterThread> thread;
  {
    TReadSection section(*FInputLock);
    if (!section) return;
    thread = FFilterThread;
  }
  if (thread) {
    thread->PushOperation(std::make_shared<TFJNotifyOperation>());
  } else {
    ProcessLoop();
  }
}

void TKVBasicMultiInput::StreamStop() {
  std::shared_ptr<INXFilterThread> thread;
  {
    TStopSection section(*FLock);
    if (!section) return;
    FRunning = false;
    thread = std::move(FFilterThread);
    FFilterReleases.SetThread(nullptr);
    FRateCalculated = false;
    FMasterPump = nullptr;
  }
  {
    // Pulls of the stream that ended.
    std::lock_guard guard(FOwedPullsMutex);
    FOwedPulls.clear();
  }
  if (thread) thread->Terminate();
}

void TKVBasicMultiInput::HandlePumpRequest(const TFJOperationRef& operation) {
  auto& request = static_cast<TFJPumpRequestOperation&>(*operation);
  const TFJObjectRef pump = request.Pump;
  NotifyOutput(operation);
  if (request.Pump != pump) FMasterPump = request.Pump;
}

void TKVBasicMultiInput::ProcessLoop() {
  for (TLoopHere* loop = tLoops; loop; loop = loop->Outer) {
    if (loop->MultiInput != this) continue;
    loop->Owed = true;  // a nested loop would multiply the bound
    return;
  }
  TLoopHere here{this, false, tLoops};
  tLoops = &here;
  struct TRestore {
    TLoopHere* Outer;
    ~TRestore() { tLoops = Outer; }
  } restore{here.Outer};
  for (int built = 0; built < kMaxBuffersPerLoop; ++built) {
    bool more;
    {
      // One buffer per turn. Only tried: run inside a producer's send (or a pull), waiting here
      // could wait for this very thread; the holder builds the buffer before it gives the turn up.
      const TKVStreamTurn::THold turn = FTurn.TryOrOwe();
      if (!turn) return;
      here.Owed = false;
      more = ProcessOne();
    }
    // The end of the turn found work owed meanwhile: there may be more to build now.
    if (!more && !here.Owed) return;
  }
}

bool TKVBasicMultiInput::ProcessOne() {
  TWriteSection section(*FOutputLock);
  if (!section || !FRunning) return false;  // stopped meanwhile
  int underfed = 0;
  int expected = 0;
  bool queueFull = false;
  for (const TKVQueuedPinRef& pin : GetAllInputPins()) {
    if (!pin->IsLinked() || pin->IsIgnored()) continue;
    if (pin->IsRunning()) {
      if (!pin->IsDelayed()) ++expected;
      if (pin->IsReady()) {
        if (pin->IsBufferQueueFull()) queueFull = true;
      } else {
        ++underfed;
        if (!pin->GetAllowUnderfeed()) return false;
      }
    } else if (!pin->IsDelayed() && !pin->GetEnabled()) {
      return false;
    }
  }
  if (underfed > 0 && !queueFull) return false;
  if (underfed == expected) return false;  // also: no running input at all
  try {
    return CalculateSendOutput();
  } catch (const EFJOwnerStopped&) {
    return false;  // a stop on another thread refused the locks back after the send: it wins
  }
}

void TKVBasicMultiInput::ShutDown() {
  if (FShutDown.exchange(true)) return;
  // From here on the other threads' requests for the component's locks are refused.
  RBStopForGood(*FLock, [this] {
    const TKVQueuedPinList pins = GetAllInputPins();
    for (const TKVQueuedPinRef& pin : pins) pin->Queue().Close();
    StreamStop();
  });
  FMasterPumpThread.Close();  // terminates and joins it
  const TKVQueuedPinList inputs = GetAllInputPins();
  TRBComponentPins pins;
  for (const TKVQueuedPinRef& pin : inputs) pins.Sinks.push_back(pin.get());
  AddOwnedPins(pins);
  RBUnlinkPins(pins);
}

// ---------------------------------------------------------------------------------------------
// TKVMultiInput

TKVMultiInput::TKVMultiInput(TLockComponent* owner)
    : TKVBasicMultiInput(owner),
      FAudioFormat(FOutputLock, [this] { FormatChanged(); }),
      FOutputPin(this, FOutputLock, FInputLock,
                 [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                   return SourceDispatch(operation);
                 }) {}

TKVMultiInput::~TKVMultiInput() {
  ShutDown();
}

void TKVMultiInput::AddOwnedPins(TRBComponentPins& pins) {
  TKVBasicMultiInput::AddOwnedPins(pins);
  pins.Sources.push_back(&FOutputPin);
}

const TClassInfo& TKVMultiInput::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVMultiInput>("TKVMultiInput", TKVBasicMultiInput::StaticClassInfo())
          .Object("OutputPin", &TKVMultiInput::GetOutputPin)
          .Object("AudioFormat", &TKVMultiInput::GetAudioFormat)
          .Build();
  return info;
}

TKVQueuedPinRef TKVMultiInput::QueuedPinCreateFunction() {
  TKVQueuedPinRef pin = CreateInputPin();
  // The output may send while an input is being served.
  FOutputPin.AddFunctionSource(*pin);
  return pin;
}

void TKVMultiInput::RemoveInputPin(const TKVQueuedPinRef& pin) {
  FOutputPin.RemoveFunctionSource(*pin);
  DestroyInputPin(pin);
}

void TKVMultiInput::FormatChanged() {
  if (FRunning && !FInCalculateRate) CalculateRate();
}

void TKVMultiInput::SubmitBuffer(std::shared_ptr<IKVAudioBuffer> buffer) {
  FOutputPin.Notify(std::make_shared<TFJSuppliedBufferOperation>(std::move(buffer)));
}

void TKVMultiInput::CalculateRate() {
  // A start waits for the output's turn: a sink holding its sender back lets it go meanwhile.
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  TKVBasicMultiInput::CalculateRate();
}

void TKVMultiInput::StreamStop() {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Drop);
  TKVBasicMultiInput::StreamStop();
  // After the buffer another thread is sending: no buffer is built once the stream stopped, and
  // the stop waits for the send under way.
  SendInTurn(std::make_shared<TFJStopOperation>());
}

void TKVMultiInput::ResetRunningFormat() {
  TKVBasicMultiInput::ResetRunningFormat();
  if (!FAudioFormat.GetEnabled()) return;
  FCalculatedRate = FAudioFormat.GetSampleRate();
  FRateCalculated = true;
  FRunningAudioFormat.SetCountChannels(FAudioFormat.GetChannels());
  FRunningAudioFormat.SetBits(FAudioFormat.GetBits());
  FRunningAudioFormat.SetChannelMask(FAudioFormat.GetChannelMask());
}

bool TKVMultiInput::NotifyOutput(const TFJOperationRef& operation) {
  return FOutputPin.Notify(operation);
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kMultiInputClassesRegistered =
    (RegisterClasses({&TKVBasicMultiInput::StaticClassInfo(), &TKVMultiInput::StaticClassInfo()}),
     true);

}  // namespace
