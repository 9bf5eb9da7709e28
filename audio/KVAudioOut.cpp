#include "KVAudioOut.h"

#include "ClassRegistry.h"
#include "ErrorHook.h"

namespace {

constexpr std::uint32_t kOpenDefaultFlags = CALLBACK_FUNCTION | WAVE_ALLOWSYNC;
constexpr std::uint32_t kOpenDeviceFlags = CALLBACK_FUNCTION | WAVE_ALLOWSYNC | WAVE_MAPPED;
constexpr std::uint32_t kHeaderSize = sizeof(WAVEHDR);
// The waiting queue's bound when no format is known: one second at the usual rate.
constexpr std::uint64_t kFallbackQueueFrames = 44100;

// The playback callback (device layer's thread): queue the record; instance 0 is a test open.
void PlaybackCallback(HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                      std::uintptr_t param1, std::uintptr_t) {
  if (instance == 0) return;
  TKVWaveThread::FromInstance(instance)->PushRecord(
      message, reinterpret_cast<std::uintptr_t>(device), reinterpret_cast<WAVEHDR*>(param1));
}

std::uint32_t DeviceIdOf(std::int32_t id) {
  return id < 0 ? WAVE_MAPPER : static_cast<std::uint32_t>(id);
}
std::uint32_t OpenFlagsOf(std::int32_t id) {
  return id < 0 ? kOpenDefaultFlags : kOpenDeviceFlags;
}

// The format of the test open that proves a device can play before it claims the pump:
// mono, 16 bits, 11025 Hz, front left.
TKVWaveFormatExtensible TestOpenFormat() {
  TKVWaveFormatExtensible format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 1;
  format.Format.nSamplesPerSec = 11025;
  format.Format.nAvgBytesPerSec = 22050;
  format.Format.nBlockAlign = 2;
  format.Format.wBitsPerSample = 16;
  format.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  format.Samples.wValidBitsPerSample = 16;
  format.dwChannelMask = 1;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

}  // namespace

const TClassInfo& TKVAudioOutDevice::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioOutDevice>("TKVAudioOutDevice", TKVBasicAudioDevice::StaticClassInfo())
          .Build();
  return info;
}

// ---------------------------------------------------------------------------------------------
// The waiting queue

std::uint64_t TKVAudioOut::TWaitingQueue::Push(TFJOperationRef operation, std::uint64_t maxFrames) {
  std::lock_guard lock(FMutex);
  const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
  if (supplied) FFrames += static_cast<std::uint32_t>(supplied->Samples);
  FItems.push_back(std::move(operation));
  std::uint64_t dropped = 0;
  for (auto item = FItems.begin(); FFrames > maxFrames && item != FItems.end();) {
    if (const auto* buffer = (*item)->As<TFJSuppliedBufferOperation>()) {
      FFrames -= static_cast<std::uint32_t>(buffer->Samples);
      item = FItems.erase(item);
      ++dropped;
    } else {
      ++item;
    }
  }
  return dropped;
}

void TKVAudioOut::TWaitingQueue::PushFront(TFJOperationRef operation) {
  std::lock_guard lock(FMutex);
  if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>())
    FFrames += static_cast<std::uint32_t>(supplied->Samples);
  FItems.push_front(std::move(operation));
}

bool TKVAudioOut::TWaitingQueue::Pop(TFJOperationRef& operation) {
  std::lock_guard lock(FMutex);
  if (FItems.empty()) return false;
  operation = std::move(FItems.front());
  FItems.pop_front();
  if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>())
    FFrames -= static_cast<std::uint32_t>(supplied->Samples);
  return true;
}

void TKVAudioOut::TWaitingQueue::Clear() {
  std::lock_guard lock(FMutex);
  FItems.clear();
  FFrames = 0;
}

std::size_t TKVAudioOut::TWaitingQueue::Count() {
  std::lock_guard lock(FMutex);
  return FItems.size();
}

// ---------------------------------------------------------------------------------------------
// TKVAudioOut

struct TKVAudioOut::TKVWaveBuffer : TKVWaveBufferBase {
  HWAVEOUT HOut = nullptr;
};

TKVAudioOut::TKVAudioOut(TLockComponent* owner)
    : TKVBasicAudioOut(owner), FDevice(FLock, [this](const std::string& text, std::int32_t code) {
        NXReportWarning(this, GetOnWarning(), text, code);
      }) {}

TKVAudioOut::~TKVAudioOut() {
  // A delivery under way ends before the device and the queue go; the device's thread, which
  // drives the clock output pin, is joined before that pin is unlinked.
  RBStopForGood(*FLock);
  RBUnlinkPins({{&FInputPin}, {}});
  try {
    CloseDevice(true);
  } catch (...) {
    ReportDroppedException("TKVAudioOut");
  }
  RBUnlinkPins({{}, {&FClockOutputPin}});
}

const TClassInfo& TKVAudioOut::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioOut>("TKVAudioOut", TKVBasicAudioOut::StaticClassInfo())
          .Property("PrefillInterval", &TKVAudioOut::GetPrefillInterval,
                    &TKVAudioOut::SetPrefillInterval, 300u)
          .Object("Device", &TKVAudioOut::GetDevice)
          .Event("OnError", &TKVAudioOut::SetOnError)
          .Event("OnWarning", &TKVAudioOut::SetOnWarning)
          .Event("OnQueueEmpty", &TKVAudioOut::SetOnQueueEmpty)
          .Build();
  return info;
}

std::uint32_t TKVAudioOut::GetPrefillInterval() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FPrefillInterval;
}

TNXErrorEvent TKVAudioOut::GetOnError() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FOnError;
}

void TKVAudioOut::SetOnError(TNXErrorEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnError = std::move(value);
}

TNXWarningEvent TKVAudioOut::GetOnWarning() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FOnWarning;
}

void TKVAudioOut::SetOnWarning(TNXWarningEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnWarning = std::move(value);
}

TNotifyEvent TKVAudioOut::GetOnQueueEmpty() const {
  std::lock_guard lock(FOnQueueEmptySection);
  return FOnQueueEmpty;
}

void TKVAudioOut::SetOnQueueEmpty(TNotifyEvent value) {
  std::lock_guard lock(FOnQueueEmptySection);
  FOnQueueEmpty = std::move(value);
}

bool TKVAudioOut::IsDeviceOpen() const {
  TKVParamsGuard guard(*FParams);
  return FParams->GetIsOpen();
}

std::size_t TKVAudioOut::DeviceBufferCount() const {
  TKVParamsGuard guard(*FParams);
  return FParams->GetList().size();
}

std::size_t TKVAudioOut::WaitingCount() {
  return FBufferQueue.Count();
}

HWAVEOUT TKVAudioOut::DeviceHandle() const {
  TKVParamsGuard guard(*FParams);
  return HOut;
}

void TKVAudioOut::ReportError(const std::string& text, MMRESULT code) {
  NXReportError(this, GetOnError(), text, static_cast<std::int32_t>(code));
}

// Stream thread.
bool TKVAudioOut::SinkDispatch(const TFJOperationRef& operation) {
  if (operation->IsType<TFJNXResumeOperation>()) {
    if (Restart()) PullUpstream(0, true);
  } else if (operation->IsType<TFJFlushStreamOperation>()) {
    Flush();
  } else if (GetEnabled()) {
    if (auto* request = operation->As<TFJPumpRequestOperation>()) {
      // Answered at once: its sender reads the winner as soon as its send returns.
      AnswerPumpRequest(*request);
      return false;
    }
    if (operation->IsType<TFJStopOperation>()) {
      ++FStopping;
      // A stream that ends during the prefill plays what it has.
      if (!FStartResumed && FPaused) {
        if (Restart()) PullUpstream(0, true);
        FStartResumed = true;
      }
    } else if (operation->IsType<TFJStartWaveOperation>()) {
      ++FStopping;
    }
    const std::optional<TKVWaveFormatExtensible> format = GetStoredFormat();
    const std::uint64_t maxFrames = format ? format->Format.nSamplesPerSec : kFallbackQueueFrames;
    FDroppedBuffers += FBufferQueue.Push(operation, maxFrames);
  } else if (const auto* start = operation->As<TFJStartWaveOperation>()) {
    SetStoredFormat(start->WaveFormat);
  } else if (operation->IsType<TFJStopOperation>()) {
    ClearStoredFormat();
  }
  if (!(FResumed && FStartResumed)) Dispatch(false);
  bool dispatch;
  {
    TKVParamsGuard guard(*FParams);
    dispatch = FStopping > 0 || FParams->GetList().size() <= 1;
  }
  if (dispatch) Dispatch(false);
  return false;
}

// Each operation is taken from the queue and handed to the device under the write lock, so that
// they reach it in queue order; the pulls it asks for follow with the lock given up, while
// another thread may dispatch the operations behind it.
void TKVAudioOut::Dispatch(bool fromCompletion) {
  TWriteSection section(*FLock);
  if (!section) return;
  TFJOperationRef operation;
  while (FBufferQueue.Pop(operation)) {
    const TDispatchStep step = DispatchOne(operation, fromCompletion);
    if ((step.Pulls > 0 || step.Restarted) && !PullUpstream(step.Pulls, step.Restarted)) return;
    if (!step.GoOn) break;
  }
}

bool TKVAudioOut::PullUpstream(std::int32_t pulls, bool missedPumps) {
  TUnlockAllSection unlocked{FLock.get()};
  for (; pulls > 0; --pulls) PumpMaster();
  if (missedPumps)
    for (std::int32_t missed = FMissedPumps; missed > 0; missed = FMissedPumps)
      if (FMissedPumps.compare_exchange_weak(missed, missed - 1)) PumpMaster();
  return unlocked.Close();
}

// Under the write lock.
TKVAudioOut::TDispatchStep TKVAudioOut::DispatchOne(const TFJOperationRef& operation,
                                                    bool fromCompletion) {
  if (const auto* start = operation->As<TFJStartWaveOperation>()) {
    --FStopping;
    FStartResumed = false;
    FStartInterval = 0;
    FPaused = true;
    const bool open = IsDeviceOpen();
    if (open && !FStopped) return {.GoOn = false};  // a new stream while the old one plays
    if (open && fromCompletion) {
      // Reopening joins the wave-driver thread we run on: leave it to the GUI thread.
      FBufferQueue.PushFront(operation);
      RunOnMainThread(
          FLifetime, [this] { Dispatch(false); }, TMainThreadCall::AlwaysPost);
      return {.GoOn = false};
    }
    FResumed = false;
    OpenPaused(start->WaveFormat);
    FStopped = false;
    return {};
  }
  if (operation->IsType<TFJStartPumpOperation>()) {
    bool isPump;
    {
      TKVParamsGuard guard(*FParams);
      isPump = FParams->GetIsPump();
    }
    if (!isPump || !FMasterPumping.GetEnabled()) return {};
    return {.Pulls = FPrefillInterval != 0 ? 2 : 1};  // one more for the prefill
  }
  if (operation->IsType<TFJStopOperation>()) {
    --FStopping;
    FStopped = true;
    return {};
  }
  if (operation->IsType<TFJNXPauseOperation>()) {
    Pause();
    return {};
  }
  if (auto* request = operation->As<TFJPumpRequestOperation>()) {
    AnswerPumpRequest(*request);
    return {};
  }
  if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
    {
      TKVParamsGuard guard(*FParams);  // waits for a completion under way
    }
    const bool restarted = Write(TKVAudioBuffer::CreateUniversal(supplied->Value));
    // Each buffer of the prefill pulls the next one.
    const bool prefilling = FMasterPumping.GetEnabled() && !FStartResumed;
    return {.Pulls = prefilling ? 1 : 0, .Restarted = restarted};
  }
  return {};
}

void TKVAudioOut::AnswerPumpRequest(TFJPumpRequestOperation& request) {
  if (!FMasterPumping.GetEnabled()) return;
  const std::uint32_t priority = FMasterPumping.GetPriority();
  if (request.PumpType == TFJPumpType::ptHardware && request.PumpPriority >= priority) return;
  const std::int32_t id = FDevice.GetDeviceID();
  const TKVWaveFormatExtensible format = TestOpenFormat();
  HWAVEOUT device = nullptr;
  const MMRESULT result =
      waveOutOpen(&device, DeviceIdOf(id), &format.Format, &PlaybackCallback, 0, OpenFlagsOf(id));
  TKVParamsGuard guard(*FParams);
  FParams->SetIsPump(result == MMSYSERR_NOERROR);
  if (result != MMSYSERR_NOERROR) return;
  request.Pump = this;
  request.PumpPriority = priority;
  request.PumpType = PumpKind();
  waveOutClose(device);
}

void TKVAudioOut::EnabledChanged() {
  if (!FEnabled) return;  // the device plays out what it has; later buffers are dropped
  FStartResumed = false;
  FStartInterval = 0;
  FPaused = true;
  if (const std::optional<TKVWaveFormatExtensible> format = GetStoredFormat()) {
    FResumed = false;
    OpenPaused(*format);
    FStopped = false;
  } else {
    waveOutPause(DeviceHandle());
  }
}

bool TKVAudioOut::OpenDevice(const TKVWaveFormatExtensible& format) {
  const std::int32_t id = FDevice.GetDeviceID();
  std::shared_ptr<TKVWaveThread> thread =
      TKVWaveThread::Create(this, [this](std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* header) {
        ProcessMessage(uMsg, hwo, header);
      });
  MMRESULT result;
  {
    TKVParamsGuard guard(*FParams);
    HWAVEOUT device = nullptr;
    result = waveOutOpen(&device, DeviceIdOf(id), &format.Format, &PlaybackCallback,
                         thread->Instance(), OpenFlagsOf(id));
    if (result == MMSYSERR_NOERROR) {
      HOut = device;
      FBlockAlign = format.Format.nBlockAlign;
      FWaveThread = std::move(thread);
      FParams->SetIsOpen(true);
      return true;
    }
  }
  thread.reset();  // a failed open leaves nothing open and no thread running
  ReportError("Can't open audio device.", result);
  return false;
}

// Under the write lock.
void TKVAudioOut::OpenPaused(const TKVWaveFormatExtensible& format) {
  if (!FEnabled) return;
  if (IsDeviceOpen()) CloseDevice(false);
  SetStoredFormat(format);
  // The close is refused while another thread stops the output (Close, destruction), which then
  // closes the device itself: a device opened here would replace the open one, which nothing
  // would close any more.
  if (IsDeviceOpen() || !OpenDevice(format)) return;
  if (const MMRESULT result = waveOutPause(DeviceHandle()))
    ReportError("Can't pause audio device.", result);
}

bool TKVAudioOut::Open() {
  {
    TWriteSection section(*FLock);
    if (!section || IsDeviceOpen()) return false;
    const std::optional<TKVWaveFormatExtensible> format = GetStoredFormat();
    if (!format || !OpenDevice(*format)) return false;
  }
  Dispatch(false);
  return true;
}

void TKVAudioOut::Close() {
  CloseDevice(true);
}

void TKVAudioOut::CloseDevice(bool clearPump) {
  TStopSection section(*FLock);
  if (!section) return;
  TKVParamsGuard guard(*FParams);
  if (!FParams->GetIsOpen()) return;
  FWaveThread->Lock();
  FWaveThread->ClearRecords();
  if (clearPump) FParams->SetIsPump(false);
  FWaveThread->Unlock();
  FParams->SetIsOpen(false);
  const HWAVEOUT device = HOut;
  guard.Unlock();
  const MMRESULT reset = waveOutReset(device);
  guard.Relock();
  for (const auto& buffer : FParams->GetList())
    waveOutUnprepareHeader(device, &buffer->WaveHdr, kHeaderSize);
  FParams->GetList().clear();
  // Closed before its thread goes: the close message still reaches the thread's queue.
  waveOutClose(device);
  HOut = nullptr;
  std::shared_ptr<TKVWaveThread> thread = std::move(FWaveThread);
  guard.Unlock();
  thread.reset();  // ends and joins it (from the thread itself: it ends after this record)
  if (reset != MMSYSERR_NOERROR) ReportError("Can't restart audio device.", reset);
}

void TKVAudioOut::Flush() {
  FBufferQueue.Clear();
  TKVParamsGuard guard(*FParams);
  if (!FParams->GetIsOpen()) return;
  FStartResumed = false;
  FPaused = true;
  FStartInterval = 0;
  waveOutReset(HOut);
  waveOutPause(HOut);
}

bool TKVAudioOut::Write(const std::shared_ptr<TKVAudioBuffer>& buffer) {
  if (!FEnabled) return false;
  {
    TKVParamsGuard guard(*FParams);
    if (!FParams->GetIsOpen()) return false;
    auto waveBuffer = std::make_unique<TKVWaveBuffer>();
    // A block of its own, its samples kept: nobody writes into what the device reads.
    waveBuffer->WaveHdr.lpData = buffer->Modify();
    waveBuffer->WaveHdr.dwBufferLength = static_cast<std::uint32_t>(buffer->GetByteSize());
    waveBuffer->WaveHdr.dwUser = reinterpret_cast<std::uintptr_t>(waveBuffer.get());
    waveBuffer->Data = buffer;
    waveBuffer->HOut = HOut;
    WAVEHDR* header = &waveBuffer->WaveHdr;
    waveOutPrepareHeader(HOut, header, kHeaderSize);
    FParams->GetList().push_back(std::move(waveBuffer));
    // Written under the section, so that a close on another thread never frees a buffer
    // between its listing and its writing.
    waveOutWrite(HOut, header, kHeaderSize);
  }
  if (FStartResumed) return false;
  const std::uint32_t rate = buffer->GetSampleRate();
  const std::uint32_t frames = buffer->GetSize();
  if (rate != 0) FStartInterval += static_cast<std::uint32_t>(frames * 1000u) / rate;
  if (FStartInterval <= static_cast<std::int64_t>(FPrefillInterval)) return false;
  const bool restarted = FPaused && Restart();
  FStartResumed = true;
  return restarted;
}

bool TKVAudioOut::Restart() {
  if (!GetEnabled() || !FPaused) return false;
  FResumed = true;
  FPaused = false;
  if (const MMRESULT result = waveOutRestart(DeviceHandle()))
    ReportError("Can't restart audio device.", result);
  return true;
}

void TKVAudioOut::Pause() {
  FPaused = true;
  waveOutPause(DeviceHandle());
}

// Wave-driver thread.
void TKVAudioOut::ProcessMessage(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* header) {
  if (uMsg == MM_WOM_DONE) Complete(reinterpret_cast<HWAVEOUT>(hwo), header);
}

void TKVAudioOut::Complete(HWAVEOUT device, WAVEHDR* header) {
  TKVParamsGuard guard(*FParams);
  // Closed, or a record of an earlier device whose header address may have been reused.
  if (!FParams->GetIsOpen() || device != HOut || !FindWaveBuffer(*FParams, header)) return;
  if (FParams->GetIsPump() || FClockOutputPin.IsConnected()) {
    const bool isPump = FParams->GetIsPump();
    const std::uint32_t frames = FBlockAlign ? header->dwBufferLength / FBlockAlign : 0;
    guard.Unlock();
    if (FPaused) ++FMissedPumps;
    FClockOutputPin.Clock(static_cast<std::int32_t>(frames));
    if (isPump) PumpMaster();
    guard.Relock();
    if (!FParams->GetIsOpen() || device != HOut) return;  // closed meanwhile: buffer reclaimed
  }
  waveOutUnprepareHeader(HOut, header, kHeaderSize);
  TakeWaveBuffer(*FParams, header);
  if (FParams->GetList().empty()) {
    std::lock_guard lock(FOnQueueEmptySection);
    if (FOnQueueEmpty)
      RunOnMainThread(
          FLifetime,
          [this] {
            if (TNotifyEvent handler = GetOnQueueEmpty()) handler(this);
          },
          TMainThreadCall::AlwaysPost);
  }
  guard.Unlock();
  Dispatch(true);
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kAudioOutClassesRegistered =
    (RegisterClasses({&TKVAudioOutDevice::StaticClassInfo(), &TKVAudioOut::StaticClassInfo()}),
     true);

}  // namespace
