// One open audio device: the queue of buffers handed to it, its backend thread and the delivery
// of its messages. The backend thread is the only one that touches the stream; the calling
// threads queue buffers and commands under FLock and wait for a command's result.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WaveBackend.h"

class TWaveDevice {
 public:
  // Calls the owner's callback with a message and its parameter (a WAVEHDR* or 0).
  using TDeliver = std::function<void(std::uint32_t message, std::uintptr_t param1)>;
  struct TMessages {
    std::uint32_t Open, Close, Done, Failed;
  };

  TWaveDevice(EWaveDirection direction, const TWaveStreamFormat& format,
              std::unique_ptr<IWaveStream> stream, TMessages messages, TDeliver deliver);
  // Stops and joins the backend thread of a device that was not closed, without callbacks.
  ~TWaveDevice();
  TWaveDevice(const TWaveDevice&) = delete;
  TWaveDevice& operator=(const TWaveDevice&) = delete;

  EWaveDirection Direction() const { return FDirection; }

  // Starts the backend thread, which delivers the open message first.
  void Run();

  // Calling threads (never a callback); they take FLock briefly, the commands wait for the
  // backend thread to carry them out.
  MMRESULT Prepare(WAVEHDR* header, std::uint32_t headerSize);
  MMRESULT Unprepare(WAVEHDR* header, std::uint32_t headerSize);
  MMRESULT Queue(WAVEHDR* header, std::uint32_t headerSize);
  MMRESULT Start();
  MMRESULT Pause();
  MMRESULT Restart();
  MMRESULT Reset();
  MMRESULT Close();  // also joins the backend thread
  std::uint32_t Xruns() const { return FStream->Xruns(); }

  // Raises EAssertionFailed when the calling thread is running a callback of this layer.
  static void AssertNotInCallback();

 private:
  enum class ECommand { Start, Pause, Restart, Reset, Close };
  struct TCommand {
    ECommand Kind;
    MMRESULT Result = MMSYSERR_NOERROR;
    bool Done = false;
  };
  // A queued buffer. Playback: StartFrame and EndFrame are positions in the frames written since
  // the last drop, set when its first and last frame are written.
  struct TQueued {
    WAVEHDR* Header;
    std::uint64_t StartFrame = 0;
    std::uint64_t EndFrame = 0;
  };

  MMRESULT Execute(ECommand kind);
  MMRESULT CheckHeader(const WAVEHDR* header, std::uint32_t headerSize) const;

  // Backend thread.
  void ThreadMain();
  bool RunCommands();  // false once closed
  MMRESULT RunCommand(ECommand kind);
  MMRESULT DropAll();
  void StepCapture();
  void StepPlayback();
  void Wait(bool forTransfer, int timeoutMs);
  void WritePlayback();
  std::uint64_t CompletePlayed();
  void PausePlayback();
  void Complete(std::size_t count);
  void Deliver(std::uint32_t message, std::uintptr_t param1);
  std::uint32_t FramesOf(const WAVEHDR* header) const;
  void Fail(std::int64_t error);

  const EWaveDirection FDirection;
  const TWaveStreamFormat FFormat;
  const std::unique_ptr<IWaveStream> FStream;
  const TMessages FMessages;
  const TDeliver FDeliver;

  // Guards the queue, the header flags, the commands and FClosing.
  mutable std::mutex FLock;
  std::condition_variable FCommandDone;
  std::deque<TQueued> FQueue;
  std::deque<TCommand*> FCommands;
  bool FClosing = false;
  bool FSilent = false;  // closed by the destructor: no more callbacks

  // Backend thread only.
  bool FStarted = false;             // capture started
  bool FPaused = false;              // playback held
  bool FFailed = false;              // the stream stopped working; only commands are served
  bool FWaitReturnedAtOnce = false;  // the last wait returned at once; nothing moved since
  std::size_t FWriteIndex = 0;       // playback: first queued buffer not fully written
  std::uint32_t FWriteOffset = 0;    // playback: frames of it written
  std::uint64_t FFramesWritten = 0;
  std::vector<std::uint8_t> FDiscard;  // capture with no buffer queued reads into this

  std::thread FThread;
};
