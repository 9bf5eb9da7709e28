// Audio playback: TKVAudioOut plays the stream that arrives on its input pin through an output
// device chosen by product name (TKVAudioOutDevice).
//
// - Operations arriving at InputPin are queued and dispatched in stream order, from the stream
//   thread and from the device's completions, so that writes, format changes and stream ends
//   reach the device in order. The queue holds at most about one second of audio: when a
//   stream clock runs faster than the card, the oldest waiting buffers are dropped and counted
//   (GetDroppedBufferCount) instead of latency and memory growing without end.
// - A start-wave opens the device paused; playback starts once more than PrefillInterval ms have
//   been written (or when the stream stops before that).
// - Each completed buffer sends its frames on ClockOutputPin and, when the output pumps its
//   stream, pulls the next buffer upstream; OnQueueEmpty is posted to the GUI thread each time
//   the last buffer at the device completes.
// - Switching Enabled off does not close the device: it plays out, and later buffers are
//   dropped; switching it on again reopens the device paused with the stream's format.
// - With MasterPumping enabled it answers a pump request at once, claiming the pump as a
//   hardware pump when it outbids the request and a test open of its device succeeds.
//
// Errors follow the error report of NXTypes.h ("Can't open audio device.", "Can't pause audio
// device.", "Can't restart audio device."), raised on the thread that met them; a report raised
// on the wave-driver thread goes to the runtime's error hook.
//
// Threading:
// - Stream thread: SinkDispatch, writes, prefill restarts.
// - Wave-driver thread (one per open device): completions, clocking, master pumps, dispatches.
// - GUI thread: Enabled, Open, Close, Flush, destruction, OnQueueEmpty and deferred reopens.
// - Locks: component lock (write for dispatching, stop for closing), then the parameters'
//   section, then the wave-driver thread's section. No lock of the output is held across a pull
//   upstream: the source may answer it only after a send of another thread into this output,
//   which takes the write lock. A dispatch hands each operation to the device under the write
//   lock, in queue order, then gives the lock up for the pulls the operation asks for (the
//   prefill's, the pumps missed while paused) and takes it back, while another thread may
//   dispatch the operations behind it; a stop (Close, destruction, a reopen) begun meanwhile
//   ends that dispatch. A completion leaves the parameters' section before it clocks and pumps
//   upstream, and before it dispatches.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "KVAudioIn.h"
#include "KVBasicAudioOut.h"
#include "MainThread.h"

class TKVAudioOutDevice : public TKVBasicAudioDevice {
 public:
  TKVAudioOutDevice(std::shared_ptr<IChangeNotifyLock> lock, TWarn warn)
      : TKVBasicAudioDevice(EWaveDirection::Playback, std::move(lock), std::move(warn)) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

using TKVAudioOutDeviceItem = TKVAudioDeviceItem;
using TKVAudioOutDeviceItems = TKVAudioDeviceItems;

class TKVAudioOut : public TKVBasicAudioOut {
 public:
  explicit TKVAudioOut(TLockComponent* owner);
  ~TKVAudioOut() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::uint32_t GetPrefillInterval() const;
  void SetPrefillInterval(std::uint32_t value) { Setter(FPrefillInterval, value); }
  TKVAudioOutDevice* GetDevice() { return &FDevice; }
  void SetDevice(const TKVAudioOutDevice& value) { FDevice.Assign(value); }
  TNXErrorEvent GetOnError() const;
  void SetOnError(TNXErrorEvent value);
  TNXWarningEvent GetOnWarning() const;
  void SetOnWarning(TNXWarningEvent value);
  TNotifyEvent GetOnQueueEmpty() const;
  void SetOnQueueEmpty(TNotifyEvent value);

  // Opens the device with the stored format, not paused. False when it is open already, no
  // format is stored, or the open failed.
  bool Open();
  // Closes the device and clears the pump flag.
  void Close();
  // Drops the waiting operations and, when open, resets the device to paused.
  void Flush();

  bool IsDeviceOpen() const;
  bool IsPaused() const { return FPaused; }
  // Buffers at the device now; operations waiting for it.
  std::size_t DeviceBufferCount() const;
  std::size_t WaitingCount();
  // Buffers dropped because the waiting queue held about one second of audio already.
  std::uint64_t GetDroppedBufferCount() const { return FDroppedBuffers; }

 protected:
  void EnabledChanged() override;
  bool SinkDispatch(const TFJOperationRef& operation) override;
  // The pump type this sink claims a stream with: the device paces it.
  virtual TFJPumpType PumpKind() const { return TFJPumpType::ptHardware; }
  // Pulls one buffer from upstream (the pump's part of the output); called holding none of the
  // output's locks.
  virtual void PumpMaster() { FInputPin.MasterPump(this); }

 private:
  struct TKVWaveBuffer;
  // Operations waiting for the device, with the frames of the buffers among them.
  class TWaitingQueue {
   public:
    // Appends; when the buffers then hold more than `maxFrames`, the oldest are dropped and
    // their count is answered.
    std::uint64_t Push(TFJOperationRef operation, std::uint64_t maxFrames);
    void PushFront(TFJOperationRef operation);
    bool Pop(TFJOperationRef& operation);
    void Clear();
    std::size_t Count();

   private:
    std::mutex FMutex;
    std::deque<TFJOperationRef> FItems;
    std::uint64_t FFrames = 0;
  };

  // What one dispatched operation leaves to do once the write lock is given up.
  struct TDispatchStep {
    bool GoOn = true;        // false ends the dispatch
    std::int32_t Pulls = 0;  // buffers to pull upstream
    bool Restarted = false;  // the device started: the pumps it missed are pulled too
  };

  void Dispatch(bool fromCompletion);
  TDispatchStep DispatchOne(const TFJOperationRef& operation, bool fromCompletion);
  // Pulls `pulls` buffers upstream, and the missed pumps when `missedPumps`, with every hold of
  // the calling thread on the output's lock given up and taken back after. False when taking
  // them back was refused: a stop began meanwhile, and the caller's work under the lock ends.
  bool PullUpstream(std::int32_t pulls, bool missedPumps);
  void AnswerPumpRequest(TFJPumpRequestOperation& request);
  void OpenPaused(const TKVWaveFormatExtensible& format);
  // Opens the device (under the parameters' section); false after reporting a failure.
  bool OpenDevice(const TKVWaveFormatExtensible& format);
  void CloseDevice(bool clearPump);
  // Writes to the device; true when the buffer ended the prefill and started the device.
  bool Write(const std::shared_ptr<TKVAudioBuffer>& buffer);
  // Starts the paused device; false when it was not paused or the output is disabled. The caller
  // then pulls the pumps it missed (PullUpstream).
  bool Restart();
  void Pause();
  void ProcessMessage(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* header);
  void Complete(HWAVEOUT device, WAVEHDR* header);
  HWAVEOUT DeviceHandle() const;
  void ReportError(const std::string& text, MMRESULT code);

  std::uint32_t FPrefillInterval = 300;
  std::shared_ptr<IKVAudioParams> FParams = std::make_shared<TKVAudioParams>();
  HWAVEOUT HOut = nullptr;        // under FParams
  std::uint32_t FBlockAlign = 0;  // of the open device's format; under FParams
  std::shared_ptr<TKVWaveThread> FWaveThread;
  std::atomic<bool> FStopped = false;
  std::atomic<bool> FResumed = false;
  std::atomic<bool> FPaused = false;
  std::atomic<bool> FStartResumed = false;
  std::atomic<std::int32_t> FMissedPumps = 0;
  std::atomic<std::int32_t> FStopping = 0;
  std::atomic<std::int64_t> FStartInterval = 0;
  std::atomic<std::uint64_t> FDroppedBuffers = 0;
  TWaitingQueue FBufferQueue;
  mutable std::mutex FOnQueueEmptySection;
  TNotifyEvent FOnQueueEmpty;
  TNXErrorEvent FOnError;
  TNXWarningEvent FOnWarning;
  TKVAudioOutDevice FDevice;
  TLifetimeToken FLifetime;  // jobs posted to the GUI thread run only while the output lives
};
