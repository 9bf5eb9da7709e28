#include "WaveDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "ErrorHook.h"
#include "Exceptions.h"

namespace {

// Set while this thread runs a callback of the layer.
thread_local bool InCallback = false;

// Frames a capture reads into the discard area at a time.
constexpr std::uint32_t kDiscardFrames = 1024;

// A wait of the stream that returns sooner than this returned at once. It is well below the
// shortest time-out a round asks for (1 ms), so a wait that timed out never counts as one.
constexpr auto kWaitReturnedAtOnce = std::chrono::microseconds(500);

// How long a wait that follows one that returned at once, with nothing moved since, waits for
// commands alone: a driver that reports room or frames that are not there would otherwise keep
// the backend thread spinning on a whole core. About one period of a device, so a device that
// recovers loses little of its buffer, while a stuck one costs some hundred rounds a second.
constexpr int kBackOffMs = 10;

// How long a playback waits for its first pending buffer to be heard, rounded up, in ms.
int MillisecondsOf(std::uint64_t frames, std::uint32_t sampleRateHz) {
  const std::uint64_t ms = (frames * 1000 + sampleRateHz - 1) / sampleRateHz;
  return static_cast<int>(std::min<std::uint64_t>(ms, 1000)) + 1;
}

}  // namespace

TWaveDevice::TWaveDevice(EWaveDirection direction, const TWaveStreamFormat& format,
                         std::unique_ptr<IWaveStream> stream, TMessages messages, TDeliver deliver)
    : FDirection(direction),
      FFormat(format),
      FStream(std::move(stream)),
      FMessages(messages),
      FDeliver(std::move(deliver)) {
  if (direction == EWaveDirection::Capture)
    FDiscard.resize(std::size_t{kDiscardFrames} * format.BlockAlign);
}

TWaveDevice::~TWaveDevice() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(FLock);
    FSilent = true;
  }
  Close();
}

void TWaveDevice::Run() {
  FThread = std::thread([this] { ThreadMain(); });
}

void TWaveDevice::AssertNotInCallback() {
  RuntimeAssert(!InCallback, "WaveDevice", __LINE__,
                "The audio device layer was called from its own callback");
}

MMRESULT TWaveDevice::CheckHeader(const WAVEHDR* header, std::uint32_t headerSize) const {
  if (header == nullptr || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (header->lpData == nullptr && header->dwBufferLength != 0) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

MMRESULT TWaveDevice::Prepare(WAVEHDR* header, std::uint32_t headerSize) {
  AssertNotInCallback();
  if (MMRESULT result = CheckHeader(header, headerSize)) return result;
  std::lock_guard lock(FLock);
  if (FClosing) return MMSYSERR_INVALHANDLE;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TWaveDevice::Unprepare(WAVEHDR* header, std::uint32_t headerSize) {
  AssertNotInCallback();
  if (MMRESULT result = CheckHeader(header, headerSize)) return result;
  std::lock_guard lock(FLock);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TWaveDevice::Queue(WAVEHDR* header, std::uint32_t headerSize) {
  AssertNotInCallback();
  if (MMRESULT result = CheckHeader(header, headerSize)) return result;
  std::lock_guard lock(FLock);
  if (FClosing) return MMSYSERR_INVALHANDLE;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (FDirection == EWaveDirection::Capture) header->dwBytesRecorded = 0;
  FQueue.push_back(TQueued{header});
  // Playback has new frames to write. A capture device gains nothing to do from a buffer: it
  // moves frames when the stream has them (into the oldest queued buffer), and waking it for
  // each buffer handed back would cost a thread switch per buffer.
  if (FDirection == EWaveDirection::Playback) FStream->Wake();
  return MMSYSERR_NOERROR;
}

MMRESULT TWaveDevice::Start() {
  return Execute(ECommand::Start);
}
MMRESULT TWaveDevice::Pause() {
  return Execute(ECommand::Pause);
}
MMRESULT TWaveDevice::Restart() {
  return Execute(ECommand::Restart);
}
MMRESULT TWaveDevice::Reset() {
  return Execute(ECommand::Reset);
}

MMRESULT TWaveDevice::Close() {
  const MMRESULT result = Execute(ECommand::Close);
  if (result == MMSYSERR_NOERROR) FThread.join();
  return result;
}

MMRESULT TWaveDevice::Execute(ECommand kind) {
  AssertNotInCallback();
  TCommand command{kind};
  std::unique_lock lock(FLock);
  if (FClosing) return MMSYSERR_INVALHANDLE;
  if (kind == ECommand::Close) FClosing = true;
  FCommands.push_back(&command);
  FStream->Wake();
  FCommandDone.wait(lock, [&] { return command.Done; });
  return command.Result;
}

void TWaveDevice::ThreadMain() {
  Deliver(FMessages.Open, 0);
  while (RunCommands()) {
    if (FDirection == EWaveDirection::Capture)
      StepCapture();
    else
      StepPlayback();
  }
}

bool TWaveDevice::RunCommands() {
  std::unique_lock lock(FLock);
  while (!FCommands.empty()) {
    TCommand* command = FCommands.front();
    FCommands.pop_front();
    lock.unlock();
    const MMRESULT result = RunCommand(command->Kind);
    lock.lock();
    command->Result = result;
    command->Done = true;
    FCommandDone.notify_all();
    if (command->Kind == ECommand::Close) return false;
  }
  return true;
}

MMRESULT TWaveDevice::RunCommand(ECommand kind) {
  switch (kind) {
    case ECommand::Start: {
      if (FDirection != EWaveDirection::Capture) return MMSYSERR_INVALHANDLE;
      const MMRESULT result = FStream->Start();
      FStarted = FStarted || result == MMSYSERR_NOERROR;
      return result;
    }
    case ECommand::Pause:
      if (FDirection != EWaveDirection::Playback) return MMSYSERR_INVALHANDLE;
      PausePlayback();
      return MMSYSERR_NOERROR;
    case ECommand::Restart:
      if (FDirection != EWaveDirection::Playback) return MMSYSERR_INVALHANDLE;
      if (!FPaused) return MMSYSERR_NOERROR;
      FPaused = false;
      // Plays on what is held; what is not written yet starts the device when written.
      return FFailed || FStream->Delay() == 0 ? MMSYSERR_NOERROR : FStream->Start();
    case ECommand::Reset:
      return DropAll();
    case ECommand::Close:
      DropAll();
      Deliver(FMessages.Close, 0);
      return MMSYSERR_NOERROR;
  }
  return MMSYSERR_ERROR;
}

// Stops the stream and hands every queued buffer back as done, in queue order. The buffers are
// returned even when the stream reports a failure, which is then the result.
MMRESULT TWaveDevice::DropAll() {
  const MMRESULT result = FStream->Drop();
  FStarted = false;
  FFailed = FFailed && result != MMSYSERR_NOERROR;
  FWriteIndex = 0;
  FWriteOffset = 0;
  FFramesWritten = 0;
  std::size_t count;
  {
    std::lock_guard lock(FLock);
    count = FQueue.size();
  }
  Complete(count);
  return result;
}

// Marks the first `count` queued buffers done and delivers their messages, in order.
void TWaveDevice::Complete(std::size_t count) {
  if (count > 0) FWaitReturnedAtOnce = false;
  std::vector<WAVEHDR*> done;
  {
    std::lock_guard lock(FLock);
    for (std::size_t index = 0; index < count; ++index) {
      WAVEHDR* header = FQueue.front().Header;
      FQueue.pop_front();
      header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      done.push_back(header);
    }
    FWriteIndex -= std::min(FWriteIndex, count);
  }
  for (WAVEHDR* header : done) Deliver(FMessages.Done, reinterpret_cast<std::uintptr_t>(header));
}

void TWaveDevice::Deliver(std::uint32_t message, std::uintptr_t param1) {
  {
    std::lock_guard lock(FLock);
    if (FSilent) return;
  }
  InCallback = true;
  try {
    FDeliver(message, param1);
  } catch (const std::exception& error) {
    ReportDroppedException("TWaveDevice::Deliver");
    ReportWaveError(std::string("Audio device callback failed: ") + error.what());
  } catch (...) {
    ReportDroppedException("TWaveDevice::Deliver");
    ReportWaveError("Audio device callback failed");
  }
  InCallback = false;
}

std::uint32_t TWaveDevice::FramesOf(const WAVEHDR* header) const {
  return header->dwBufferLength / FFormat.BlockAlign;
}

// The stream stopped working: its owner hears of it once, by the failed message.
void TWaveDevice::Fail(std::int64_t error) {
  FFailed = true;
  ReportWaveError("Audio device stopped working: error " + std::to_string(-error));
  Deliver(FMessages.Failed, static_cast<std::uintptr_t>(-error));
}

// One round of capture: fills the first queued buffer as far as the device has frames (or
// discards them when none is queued), then waits when the device had nothing more.
void TWaveDevice::StepCapture() {
  if (!FStarted || FFailed) return Wait(false, -1);
  WAVEHDR* header = nullptr;
  {
    std::lock_guard lock(FLock);
    if (!FQueue.empty()) header = FQueue.front().Header;
  }
  std::int64_t moved;
  bool full = false;
  if (header == nullptr) {
    moved = FStream->Transfer(FDiscard.data(), kDiscardFrames);
  } else {
    const std::uint32_t filled = header->dwBytesRecorded / FFormat.BlockAlign;
    const std::uint32_t wanted = FramesOf(header) - filled;
    std::uint8_t* target = header->lpData + std::size_t{filled} * FFormat.BlockAlign;
    // A device past the end of its input leaves the area untouched: it must read as silence.
    std::memset(target, 0, std::size_t{wanted} * FFormat.BlockAlign);
    moved = wanted == 0 ? 0 : FStream->Transfer(target, wanted);
    if (moved > 0)
      header->dwBytesRecorded += static_cast<std::uint32_t>(moved) * FFormat.BlockAlign;
    full = moved == wanted;
  }
  if (moved > 0) FWaitReturnedAtOnce = false;
  if (full)
    Complete(1);
  else if (moved < 0)
    Fail(moved);
  else if (moved == 0)
    Wait(true, -1);
}

// One round of playback: writes what the device takes, hands back what has been heard, then
// waits for room, for the next buffer to be heard, or for a command.
void TWaveDevice::StepPlayback() {
  if (FPaused || FFailed) return Wait(false, -1);
  WritePlayback();
  if (FFailed) return;
  const std::uint64_t pendingFrames = CompletePlayed();
  bool unwritten;
  {
    std::lock_guard lock(FLock);
    unwritten = FWriteIndex < FQueue.size();
  }
  const int timeoutMs =
      pendingFrames > 0 ? MillisecondsOf(pendingFrames, FFormat.SampleRateHz) : -1;
  Wait(unwritten, timeoutMs);
}

// Waits for room or frames (when `forTransfer`), for `timeoutMs` (-1: none) or for a command.
// When the last wait returned at once, without a wake (a command, a new buffer), and nothing
// moved since, the stream said it was ready and then was not: this wait backs off instead, waiting
// for commands alone, and not past its own time-out.
void TWaveDevice::Wait(bool forTransfer, int timeoutMs) {
  if (FWaitReturnedAtOnce) {
    FWaitReturnedAtOnce = false;
    FStream->Wait(false, timeoutMs < 0 ? kBackOffMs : std::min(timeoutMs, kBackOffMs));
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool woken = FStream->Wait(forTransfer, timeoutMs);
  FWaitReturnedAtOnce = !woken && std::chrono::steady_clock::now() - start < kWaitReturnedAtOnce;
}

void TWaveDevice::WritePlayback() {
  bool wrote = false;
  for (;;) {
    WAVEHDR* header;
    {
      std::lock_guard lock(FLock);
      if (FWriteIndex >= FQueue.size()) break;
      TQueued& queued = FQueue[FWriteIndex];
      header = queued.Header;
      if (FWriteOffset == 0) queued.StartFrame = FFramesWritten;
    }
    const std::uint32_t wanted = FramesOf(header) - FWriteOffset;
    std::int64_t moved = 0;
    if (wanted > 0) {
      moved = FStream->Transfer(header->lpData + std::size_t{FWriteOffset} * FFormat.BlockAlign,
                                wanted);
      if (moved < 0) return Fail(moved);
      FWriteOffset += static_cast<std::uint32_t>(moved);
      FFramesWritten += static_cast<std::uint64_t>(moved);
      wrote = wrote || moved > 0;
    }
    if (moved < wanted) break;
    std::lock_guard lock(FLock);
    FQueue[FWriteIndex].EndFrame = FFramesWritten;
    ++FWriteIndex;
    FWriteOffset = 0;
  }
  if (wrote) {
    FWaitReturnedAtOnce = false;
    if (const MMRESULT result = FStream->Start())
      ReportWaveError("Audio device did not start playing: error " + std::to_string(result));
  }
}

// Hands back every fully written buffer that has been heard; answers the frames still to be
// heard before the first remaining written buffer is done (0 when none is written).
std::uint64_t TWaveDevice::CompletePlayed() {
  const std::uint64_t delay = std::min(FStream->Delay(), FFramesWritten);
  const std::uint64_t played = FFramesWritten - delay;
  std::size_t count = 0;
  std::uint64_t pending = 0;
  {
    std::lock_guard lock(FLock);
    while (count < FWriteIndex && FQueue[count].EndFrame <= played) ++count;
    if (count < FWriteIndex) pending = FQueue[count].EndFrame - played;
  }
  if (count > 0) Complete(count);
  return pending;
}

// Holds playback. When the device cannot hold, what was written and not heard is dropped and
// written again after the restart, from the first frame not heard.
void TWaveDevice::PausePlayback() {
  if (FPaused) return;
  FPaused = true;
  if (FFailed) return;
  CompletePlayed();
  const std::uint64_t played = FFramesWritten - std::min(FStream->Delay(), FFramesWritten);
  if (FStream->Hold()) return;
  FStream->Drop();
  // Written again from the first frame not heard, positions counted as if the frames before it
  // had been written since the drop.
  std::lock_guard lock(FLock);
  FWriteIndex = 0;
  FWriteOffset = 0;
  if (!FQueue.empty() && played > FQueue.front().StartFrame)
    FWriteOffset = static_cast<std::uint32_t>(played - FQueue.front().StartFrame);
  if (!FQueue.empty()) FQueue.front().StartFrame = 0;
  FFramesWritten = FWriteOffset;
}
