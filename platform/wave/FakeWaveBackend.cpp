#include "FakeWaveBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

constexpr auto kAdvanceTimeout = std::chrono::seconds(10);

std::size_t IndexOf(EWaveDirection direction) {
  return direction == EWaveDirection::Capture ? 0 : 1;
}

}  // namespace

class TFakeWaveStream;

struct TFakeWaveBackend::TState {
  mutable std::mutex Lock;          // guards everything here and in the streams
  std::condition_variable Changed;  // the clock moved, a stream was woken or went idle
  std::vector<TFakeWaveDevice> Devices[2];
  std::map<EFakeWaveCall, MMRESULT> Failures;
  std::map<std::string, std::vector<std::uint8_t>> Written;
  std::vector<TFakeWaveStream*> Streams;
  bool FalseReady = false;
  std::uint64_t Waits = 0;
  std::uint64_t TimedWakeWaits = 0;

  MMRESULT FailureOf(EFakeWaveCall call) const {
    const auto found = Failures.find(call);
    return found == Failures.end() ? MMSYSERR_NOERROR : found->second;
  }
};

// The clock positions of one open device, guarded by the backend's lock.
class TFakeWaveStream : public IWaveStream {
 public:
  TFakeWaveStream(std::shared_ptr<TFakeWaveBackend::TState> state, EWaveDirection direction,
                  TFakeWaveDevice device, const TWaveStreamFormat& format)
      : FState(std::move(state)),
        FDirection(direction),
        FDevice(std::move(device)),
        FFormat(format) {
    std::lock_guard lock(FState->Lock);
    FState->Streams.push_back(this);
  }

  ~TFakeWaveStream() override {
    std::lock_guard lock(FState->Lock);
    std::erase(FState->Streams, this);
    FState->Changed.notify_all();
  }

  MMRESULT Start() override {
    std::lock_guard lock(FState->Lock);
    if (MMRESULT result = FState->FailureOf(EFakeWaveCall::Start)) return result;
    FRunning = true;
    return MMSYSERR_NOERROR;
  }

  bool Hold() override {
    std::lock_guard lock(FState->Lock);
    FRunning = false;
    return true;
  }

  MMRESULT Drop() override {
    std::lock_guard lock(FState->Lock);
    FRunning = false;
    FAvailable = 0;
    FWritten = 0;
    FHeard = 0;
    return FState->FailureOf(EFakeWaveCall::Reset);
  }

  std::int64_t Transfer(std::uint8_t* data, std::uint32_t frames) override {
    std::lock_guard lock(FState->Lock);
    if (const MMRESULT failure = FState->FailureOf(EFakeWaveCall::Transfer))
      return -static_cast<std::int64_t>(failure);
    if (FState->FalseReady) return 0;
    if (FDirection == EWaveDirection::Capture) {
      const auto moved = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, FAvailable));
      FDevice.Signal(data, FCaptured, moved, FFormat);
      FCaptured += moved;
      FAvailable -= moved;
      return moved;
    }
    const std::uint64_t room = FDevice.BufferFrames - (FWritten - FHeard);
    const auto moved = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, room));
    std::vector<std::uint8_t>& written = FState->Written[FDevice.Name];
    written.insert(written.end(), data, data + std::size_t{moved} * FFormat.BlockAlign);
    FWritten += moved;
    return moved;
  }

  std::uint64_t Delay() override {
    std::lock_guard lock(FState->Lock);
    return FWritten - FHeard;
  }

  // Waits for a tick of the clock that moved this stream, or a wake; a wait with a time-out also
  // ends at any tick, as time passed, however short the time-out (so that a test decides how long
  // it lasts). A device blocked here with no such tick or wake pending has handled everything the
  // clock and its callers gave it: it is idle. A tick that finds the stream stopped changes
  // nothing else for it. A false-ready stream's wait for a transfer returns at once.
  bool Wait(bool forTransfer, int timeoutMs) override {
    std::unique_lock lock(FState->Lock);
    ++FState->Waits;
    if (!forTransfer && timeoutMs >= 0) ++FState->TimedWakeWaits;
    if (!FWoken && !FTicked && !(forTransfer && FState->FalseReady)) {
      FWaiting = true;
      FTimed = timeoutMs >= 0;
      FState->Changed.notify_all();
      FState->Changed.wait(lock, [&] { return FWoken || FTicked; });
      FWaiting = false;
      FTimed = false;
    }
    const bool woken = FWoken;
    FWoken = false;
    FTicked = false;
    return woken;
  }

  void Wake() override {
    std::lock_guard lock(FState->Lock);
    FWoken = true;
    FState->Changed.notify_all();
  }

  std::uint32_t Xruns() const override { return FXruns; }

  // Backend's lock held.
  void Advance(std::uint32_t frames) {
    if (!FRunning) {
      FTicked = FTicked || (FWaiting && FTimed);
      return;
    }
    FTicked = true;
    if (FDirection == EWaveDirection::Capture) {
      FAvailable += frames;
      return;
    }
    if (frames <= FWritten - FHeard) {
      FHeard += frames;
      return;
    }
    // Ran dry: everything was heard, and playing resumes only with the next Start.
    FHeard = FWritten;
    FRunning = false;
    ++FXruns;
  }

  bool IsIdle() const { return FWaiting && !FWoken && !FTicked; }

 private:
  const std::shared_ptr<TFakeWaveBackend::TState> FState;
  const EWaveDirection FDirection;
  const TFakeWaveDevice FDevice;
  const TWaveStreamFormat FFormat;

  bool FRunning = false;
  std::uint64_t FAvailable = 0;  // capture: frames ready to read
  std::uint64_t FCaptured = 0;   // capture: frames read since opening
  std::uint64_t FWritten = 0;    // playback: frames written since the last drop
  std::uint64_t FHeard = 0;      // playback: of those, frames heard
  bool FWoken = false;
  bool FWaiting = false;
  bool FTicked = false;  // a tick moved this stream since its device last waited
  bool FTimed = false;   // it waits with a time-out
  std::atomic<std::uint32_t> FXruns{0};
};

void FakeRampSignal(std::uint8_t* data, std::uint64_t firstFrame, std::uint32_t frames,
                    const TWaveStreamFormat& format) {
  const std::uint32_t sampleBytes = format.ContainerBits / 8;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (std::uint16_t channel = 0; channel < format.Channels; ++channel) {
      std::uint64_t value = firstFrame + frame + channel;
      for (std::uint32_t byte = 0; byte < sampleBytes; ++byte, value >>= 8)
        *data++ = static_cast<std::uint8_t>(value);
    }
  }
}

TFakeWaveBackend::TFakeWaveBackend() : FState(std::make_shared<TState>()) {}

void TFakeWaveBackend::AddDevice(EWaveDirection direction, TFakeWaveDevice device) {
  std::lock_guard lock(FState->Lock);
  FState->Devices[IndexOf(direction)].push_back(std::move(device));
}

void TFakeWaveBackend::SetFailure(EFakeWaveCall call, MMRESULT result) {
  std::lock_guard lock(FState->Lock);
  FState->Failures[call] = result;
}

void TFakeWaveBackend::SetFalseReady(bool on) {
  std::lock_guard lock(FState->Lock);
  FState->FalseReady = on;
}

bool TFakeWaveBackend::Advance(std::uint32_t frames) {
  std::unique_lock lock(FState->Lock);
  const auto allIdle = [&] {
    return std::all_of(FState->Streams.begin(), FState->Streams.end(),
                       [](const TFakeWaveStream* stream) { return stream->IsIdle(); });
  };
  // First what the callers gave the devices, so that the tick finds it written or started.
  if (!FState->Changed.wait_for(lock, kAdvanceTimeout, allIdle)) return false;
  for (TFakeWaveStream* stream : FState->Streams) stream->Advance(frames);
  FState->Changed.notify_all();
  return FState->Changed.wait_for(lock, kAdvanceTimeout, allIdle);
}

std::vector<std::uint8_t> TFakeWaveBackend::Written(const std::string& deviceName) const {
  std::lock_guard lock(FState->Lock);
  const auto found = FState->Written.find(deviceName);
  return found == FState->Written.end() ? std::vector<std::uint8_t>() : found->second;
}

std::size_t TFakeWaveBackend::OpenCount() const {
  std::lock_guard lock(FState->Lock);
  return FState->Streams.size();
}

std::uint64_t TFakeWaveBackend::Waits() const {
  std::lock_guard lock(FState->Lock);
  return FState->Waits;
}

std::uint64_t TFakeWaveBackend::TimedWakeWaits() const {
  std::lock_guard lock(FState->Lock);
  return FState->TimedWakeWaits;
}

std::uint32_t TFakeWaveBackend::GetNumDevs(EWaveDirection direction) {
  std::lock_guard lock(FState->Lock);
  return static_cast<std::uint32_t>(FState->Devices[IndexOf(direction)].size());
}

MMRESULT TFakeWaveBackend::GetDevCaps(EWaveDirection direction, std::uint32_t deviceId,
                                      TWaveCaps& caps) {
  std::lock_guard lock(FState->Lock);
  if (MMRESULT result = FState->FailureOf(EFakeWaveCall::Caps)) return result;
  const std::vector<TFakeWaveDevice>& devices = FState->Devices[IndexOf(direction)];
  if (deviceId >= devices.size()) return MMSYSERR_BADDEVICEID;
  caps.szPname = devices[deviceId].Name;
  caps.dwFormats = devices[deviceId].Formats;
  caps.wChannels = devices[deviceId].Channels;
  return MMSYSERR_NOERROR;
}

MMRESULT TFakeWaveBackend::Open(EWaveDirection direction, std::uint32_t deviceId,
                                const TWaveStreamFormat& format,
                                std::unique_ptr<IWaveStream>& stream) {
  TFakeWaveDevice device;
  {
    std::lock_guard lock(FState->Lock);
    if (MMRESULT result = FState->FailureOf(EFakeWaveCall::Open)) return result;
    const std::vector<TFakeWaveDevice>& devices = FState->Devices[IndexOf(direction)];
    if (deviceId == WAVE_MAPPER) deviceId = 0;
    if (deviceId >= devices.size()) return MMSYSERR_BADDEVICEID;
    if (format.Channels > devices[deviceId].Channels) return WAVERR_BADFORMAT;
    device = devices[deviceId];
  }
  stream = std::make_unique<TFakeWaveStream>(FState, direction, std::move(device), format);
  return MMSYSERR_NOERROR;
}
