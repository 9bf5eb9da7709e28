// The player base: turns a source of decoded audio frames (a file) into a paced stream of audio
// buffers on OutputPin.
//
//   TKVBasicCommonPlayer   the component: Enabled, FileName, the start and stop protocol, the pump
//                          election, pause and resume, and the clock that paces the player when
//                          it is its own pump.
//   TKVCommonPlayer        positions in frames, the play segment, and the frame generator: one
//                          buffer of up to BufferSize frames per pump, read through ReadSamples
//                          (with a read-ahead buffer), then progress; loop or stop at the end.
//   TKVAudioPlayerSegment  the optional part of the file to play (PlaySegment).
// The file access itself (DoOpen, DoClose, ReadSamples, ResetPosition, FrameProcessed) is a
// descendant's (TKVWavePlayer).
//
// Pacing: with ClockSource csExternal, or csAuto with ClockPin linked, every clock tick on
// ClockPin produces one buffer. Otherwise the player bids for the pump (ptMaster) on OutputPin;
// as the pump it runs its own clock, one buffer per FrameDelay milliseconds (the duration of
// BufferSize frames in whole milliseconds: 23 ms for 1024 frames at 44100 Hz); when another
// component wins, it produces one buffer per master-pump operation of that winner.
//
// A read that fails gives no buffer for that pump and leaves the position where it was; the player
// stays open and the next pump reads again, so that playing goes on once a read succeeds. The
// first failure of each run of them is handed to ReadFailed, for the descendant to report; a run
// ends with a read that succeeds, a stream start, or the file opened again.
//
// End of the range: with Loop the range plays again, unless it holds no frame; otherwise the stop
// is posted to the GUI thread, which runs OnStop, sends an end-stop (RestartOnNewFile) or nothing
// downstream and closes the file. Nothing plays between the end and its stop. A Close that comes
// between them does not undo the end: the stop still runs OnStop and ends the play, and an Open
// starts no new stream.
//
// The stream downstream: a start, then buffers, flushes, pauses and resumes, then one stop. A
// player whose stream has ended (stopped, closed, or never started) sends neither a stop nor a
// flush until a start begins a new one.
//
// Order of the sends: every sink gets the stream's operations on OutputPin (starts, buffers,
// flushes, pauses, resumes, stops) in the order the player made them, whichever threads made them
// (the stream's turn, KVStreamTurn.h): a thread takes the turn before it reads the state its
// operation announces, and sends it itself; a buffer in flight is never overtaken by the flush of
// a position set meanwhile, nor by an end-stop. A pull (a master pump from downstream) never
// waits for the turn: when another thread holds it, the pull is owed, and the player's pull
// thread plays its buffer in a turn of its own, in line with the other operations (a holder plays
// only its own buffer, and a GUI thread's call never plays other threads' pulls). The pull thread
// is made at the first owed pull and ends with the stream. Pump requests and the answer to a stream
// query go out at once: their senders read the answer as the send returns.
//
// Threads and locks:
// - GUI thread: properties, Start, Stop, Pause, Resume, Open, Close, destruction. Setters and
//   starts take the component's write lock; stopping takes its stop lock.
// - Any thread: the getters, under the read lock; while another thread stops the player (its
//   stop lock refuses the read) they answer the empty value of their type (0, False, "").
// - Pacing thread (the player's clock, the thread that delivers the master pump, or the thread of
//   the external clock): IntPump and all it calls (GenerateSoundFrame, FrameProcessed,
//   ReadSamples) under the write lock.
// - OnProgress and the stop at the end of the range are posted to the GUI thread through the
//   main-thread executor (run at once when already there), dropped when the player is destroyed
//   first. OnStop runs inside StopPlaying: on the GUI thread at the end of the range, on the
//   caller's thread for Stop, a disabling or destruction.
// - Taking the stream's turn may wait, holding none of the player's locks, for the send under way
//   of another thread (at most that one delivery). So a sink's handler may call back into the
//   player (pull, query), but must not wait for another thread that sends on the same player, as
//   it must not wait for one that stops it.
//
// Lifetime: a descendant calls ShutDown() first in its destructor: it stops and closes the
// player, refuses other threads' requests for the lock from then on and joins the clock; only
// then, with no other thread left that could post, it drops the jobs posted to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Component.h"
#include "FJClockPins.h"
#include "FJStatePin.h"
#include "KVStreamTurn.h"
#include "KVStreamTypes.h"
#include "MainThread.h"
#include "NXClockGen.h"
#include "NXFilterTypes.h"
#include "RBComponent.h"
#include "Threads.h"

// Who paces a player.

// (sender, first frame of the range, last frame of the range, next frame to play).
using TRBProgressEvent = std::function<void(TLockComponent* sender, std::int64_t startSample,
                                            std::int64_t endSample, std::int64_t currentSample)>;

// ---------------------------------------------------------------------------------------------
// The player's progress and clock pins

// A position in frames with its range, also as times.
struct IFJInt64TimeRangedStream {
  static constexpr TGUID IID = FJGuid("{6C1F3E52-8A0B-4D7E-9B61-2F4C7A9D0E13}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJInt64TimeRangedStream";
};

// A position, its range, and the range as times in days.
class TFJInt64TimeRangeOperation : public TFJTypedSuppliedRangeOperation<std::int64_t> {
 public:
  TFJInt64TimeRangeOperation(std::int64_t value, std::int64_t minimum, std::int64_t maximum,
                             double minimumTime, double maximumTime)
      : TFJTypedSuppliedRangeOperation(value, minimum, maximum),
        MinimumTime(minimumTime),
        MaximumTime(maximumTime) {}
  double MinimumTime;
  double MaximumTime;
};

// A state pin of positions: SubmitValueRange tells every linked pin the position and its range;
// a position that arrives (any TFJTypedSuppliedOperation<int64>) runs the operation event.
class TFJInt64TimeRangedStatePin : public TFJStatePin {
 public:
  TFJInt64TimeRangedStatePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                             TFJBasicPinNotificationEvent operationEvent);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Lets an exception of the send propagate.
  void SubmitValueRange(std::int64_t value, std::int64_t minimum, std::int64_t maximum,
                        double minimumTime, double maximumTime);
};

// ---------------------------------------------------------------------------------------------
// The play segment

// Frames StartSample to StopSample (both included) of the file, when Enabled. Both are at least
// 0; raising StartSample above StopSample raises StopSample with it, lowering StopSample below
// StartSample lowers StartSample with it. Shares its player's lock.
class TKVAudioPlayerSegment : public TLockPersistent {
 public:
  explicit TKVAudioPlayerSegment(std::shared_ptr<IChangeNotifyLock> lock,
                                 TChangeProc onChange = {});

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  std::int64_t GetStartSample() const;
  void SetStartSample(std::int64_t value);
  std::int64_t GetStopSample() const;
  void SetStopSample(std::int64_t value);

 private:
  bool FEnabled = false;
  std::int64_t FStartSample = 0;
  std::int64_t FStopSample = 100;
};

// ---------------------------------------------------------------------------------------------
// TKVBasicCommonPlayer

class TKVBasicCommonPlayer : public TLockComponent {
 public:
  explicit TKVBasicCommonPlayer(TLockComponent* owner);
  ~TKVBasicCommonPlayer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // After loading from a form: a player stored enabled starts.
  void Loaded() override;

  // Enabled := True (opens the file and starts playing) / False (stops playing). An open failure
  // raises ENXException unless OnError handles it.
  void Start();
  void Stop();
  void Pause();
  void Resume();
  // Opens the file when none is open; its reads start a new run of failures. The position is
  // kept; the range and the read-ahead buffer are fitted to the file as a stream start would fit
  // them (the file may have been replaced meanwhile). A player that plays goes on in a stream
  // started anew, in the format of the file now open: Close ended the one before. (One whose end
  // was reached does not: its stop is still to come.)
  void Open();
  // Closes the file and ends the stream downstream, if one runs, with an end-stop. The player
  // stays enabled: Open goes on.
  void Close();
  // One buffer, when the player is clocked from outside or paused.
  void Pump();

  bool GetEnabled() const;
  // True starts playing (also when already enabled but no file is open: a new attempt), False
  // stops; acts once the owning form has been loaded.
  void SetEnabled(bool value);
  std::string GetFileName() const;
  // A new name restarts a player that plays (see RestartOnNewFile).
  void SetFileName(std::string value);
  // True: a new file name gives OnStop, an end-stop downstream and a new stream start; the end of
  // the range sends an end-stop downstream. False: a new file plays on in the same stream.
  bool GetRestartOnNewFile() const;
  void SetRestartOnNewFile(bool value) { Setter(FRestartOnNewFile, value); }
  std::uint32_t GetPumpPriority() const;
  void SetPumpPriority(std::uint32_t value) { Setter(FPumpPriority, value); }
  bool GetPaused() const;
  void SetPaused(bool value);
  bool GetLoop() const;
  void SetLoop(bool value) { Setter(FLoop, value); }
  TNXClockSource GetClockSource() const;
  void SetClockSource(TNXClockSource value) { Setter(FClockSource, value); }
  // Frames per buffer, at least 1 (0 becomes 1). A change applies from the next stream start.
  std::int32_t GetBufferSize() const;
  void SetBufferSize(std::int32_t value);
  TRBProgressEvent GetOnProgress() const;
  void SetOnProgress(TRBProgressEvent value);
  TNotifyEvent GetOnStop() const;
  void SetOnStop(TNotifyEvent value);

  TKVFJAudioSourcePin* GetOutputPin() { return &FOutputPin; }
  TFJInt64TimeRangedStatePin* GetProgressPin() { return &FProgressPin; }
  TFJClockMultiSinkPin* GetClockPin() { return &FClockPin; }

  // The stream's format while a file is open, else 40 zero bytes.
  TKVWaveFormatExtensible GetWaveFormat() const;
  std::int64_t GetCurrentSample() const { return DoGetCurrentSample(); }
  // Runs ResetPosition and flushes the stream downstream, if one runs, when the value changes. A
  // position before the file's first frame is taken as that frame, one past its end as its end.
  void SetCurrentSample(std::int64_t value) { DoSetCurrentSample(value); }
  std::int64_t GetSamplesCount() const { return DoGetSamplesCount(); }
  // In 100 ns units: frame x 10^7 / sample rate; 0 without a rate. Setting it moves to that frame
  // as SetCurrentSample does, with its flush.
  std::int64_t GetCurrentTime() const { return DoGetCurrentTime(); }
  void SetCurrentTime(std::int64_t value) { DoSetCurrentTime(value); }
  std::int64_t GetDurationTime() const { return DoGetDurationTime(); }
  bool GetOpened() const;
  // Milliseconds between two buffers when the player paces itself (set when a file opens).
  std::int32_t GetFrameDelay() const;
  // The player won the pump election / runs its own clock.
  bool IsPump() const;
  bool HasClock() const;

 protected:
  virtual std::int64_t DoGetSamplesCount() const = 0;
  virtual std::int64_t DoGetCurrentSample() const = 0;
  virtual void DoSetCurrentSample(std::int64_t value) = 0;
  virtual std::int64_t DoGetCurrentTime() const = 0;
  virtual void DoSetCurrentTime(std::int64_t value) = 0;
  virtual std::int64_t DoGetDurationTime() const = 0;
  // Under the write lock: open the file (FOpened, FWaveFormat, FFrameDelay and the length) or
  // report why not; close it.
  virtual void DoOpen() = 0;
  virtual void DoClose() = 0;
  // Under the write lock and the stream's turn, on the pacing thread: one buffer.
  virtual void IntPump() = 0;
  // Under the write lock: opens the file and starts the stream (see the source).
  virtual void StartStream(bool restart) = 0;
  // Under the write lock, after Open opened the file again: fits what was set up for the file as
  // it was at the stream start (the range, the read-ahead buffer) to the file as it is now.
  virtual void FitToFile() {}

  bool UsesExternalClock() const;
  // Under the write lock.
  void StartPlaying(bool restart);
  void StopPlaying(bool sendStop, bool destroyTimer, bool isEndStop);
  void IntStop(bool sendStop, bool destroyTimer, bool isEndStop);
  void CreateTimer();
  void FreeTimer();
  // The stream's turn (KVStreamTurn.h), waited for holding none of the player's locks: for the
  // operations that the GUI thread and the pacing thread make. Taken before the state the
  // operation announces is read; empty when a stop overlapped the wait (the lock is gone then).
  TKVStreamTurn::THold WaitTurn() { return FTurn.Wait({FLock.get()}); }
  // The same, for a caller under the stop lock, which it keeps: a holder that needs the lock is
  // refused, not blocked.
  TKVStreamTurn::THold WaitTurnStopping() { return FTurn.Wait({}); }
  // One buffer for the pacing thread (a clock, the GUI's Pump or Resume), in a turn of its own.
  // Under the write lock.
  void PumpInTurn();
  // Sends through the output pin: an operation of the stream, by a caller that holds the stream's
  // turn and the write or stop lock (which the send gives up until it has returned); or a question
  // (a pump request, a query, the answer to one) at once, outside the stream's order, whose sender
  // reads the answer as the send returns. Answers the send's answer, false when the send met a
  // stop begun on another thread (EFJException).
  bool NotifyOutput(const TFJOperationRef& operation);
  // Under the write lock, with a file open: the start of a stream in its format, unless the
  // stream that runs downstream has that format already and `restart` is not set (FRunning,
  // FAnnouncedFormat); then, when another component pumps, the start of its pump.
  void AnnounceStream(bool restart);
  // Posts the stop at the end of the range to the GUI thread (see IntPump).
  void PostEndStop();
  // Posts a job that runs on the GUI thread while the player lives (at once when called there,
  // unless `call` says always to post).
  void PostToMainThread(TJob job, TMainThreadCall call = TMainThreadCall::RunIfThere);
  // First thing in the most derived destructor; idempotent. Stops the player for good and
  // unlinks its pins (RBSharedBases.h).
  void ShutDown();
  // The identity by which the player takes part in the pump protocol.
  TFJObjectRef PumpIdentity() const { return static_cast<const TLockComponent*>(this); }

  TKVFJAudioSourcePin FOutputPin;
  TFJInt64TimeRangedStatePin FProgressPin;
  TFJClockMultiSinkPin FClockPin;
  bool FEnabled = true;
  std::string FFileName;
  TNXClockSource FClockSource = csAuto;
  std::uint32_t FPumpPriority = 0;
  bool FRestartOnNewFile = true;
  std::int32_t FBufferSize = 1024;
  bool FPaused = false;
  bool FLoop = false;
  std::int32_t FFrameDelay = 0;
  TKVWaveFormatExtensible FWaveFormat{};
  bool FOpened = false;
  // The last read of the open file failed: the run of failures it belongs to has been handed on
  // (TKVCommonPlayer::ReadFailed). Opening the file or starting the stream starts a new run.
  bool FReadFailing = false;
  bool FRunning = false;
  // The format of the last start sent downstream.
  TKVWaveFormatExtensible FAnnouncedFormat{};
  // The end of the range was reached and its stop is yet to run (see IntPump).
  bool FEndReached = false;
  TRBProgressEvent FOnProgress;
  TNotifyEvent FOnStop;
  std::shared_ptr<TNXClockGen> FClockGen;
  bool FIsPump = false;
  TFJObjectRef FMasterPump = nullptr;
  bool FInStartPump = false;
  bool FFirstRequest = true;
  bool FStreamStarted = false;
  std::int32_t FPumpCounter = 0;
  std::uint64_t FLastOperationID = 0;
  // Counts stream starts: a stop posted for an earlier stream does nothing to a later one.
  std::uint64_t FStreamNumber = 0;

 private:
  bool SourceDispatch(const TFJOperationRef& operation);
  bool ClockPinDispatch(const TFJOperationRef& operation);
  void MasterPumpReceived(TFJObjectRef pump, std::uint64_t operationID);
  void ClockReceived();
  // A pull that found the turn taken: its buffer is played on the pull thread, in line.
  void OwePull();

  TKVStreamTurn FTurn;
  // Made at the first owed pull of a stream, ended with the stream (the pulls still owed are
  // dropped) and closed by ShutDown.
  TOnDemandThread FPullThread{
      [this] { return (GetName().empty() ? ClassName() : GetName()) + ".PullThread"; }};
  std::atomic<bool> FShutDown = false;
  // Posted jobs run only while this lives; dropped last thing in ShutDown.
  std::unique_ptr<TLifetimeToken> FLifetime = std::make_unique<TLifetimeToken>();
};

// ---------------------------------------------------------------------------------------------
// TKVCommonPlayer

class TKVCommonPlayer : public TKVBasicCommonPlayer {
 public:
  explicit TKVCommonPlayer(TLockComponent* owner);
  ~TKVCommonPlayer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVAudioPlayerSegment* GetPlaySegment() { return &FPlaySegment; }
  // Copies the given segment's values.
  void SetPlaySegment(const TKVAudioPlayerSegment& value) { FPlaySegment.Assign(value); }
  // The range being played: its first and last frame.
  std::int64_t GetStartSample() const;
  std::int64_t GetStopSample() const;

 protected:
  std::int64_t DoGetSamplesCount() const override;
  std::int64_t DoGetCurrentSample() const override;
  void DoSetCurrentSample(std::int64_t value) override;
  std::int64_t DoGetCurrentTime() const override;
  void DoSetCurrentTime(std::int64_t value) override;
  std::int64_t DoGetDurationTime() const override;
  void IntPump() override;
  void StartStream(bool restart) override;
  // The range as a stream start sets it for the file now open, and a read-ahead buffer in its
  // format (the one before, with what it holds, when the format is the same).
  void FitToFile() override;

  // Under the write lock and the stream's turn: moves to frame `value` (kept within the file) and,
  // when it changed, flushes downstream.
  void SeekTo(std::int64_t value);
  // Under the write lock: the next read continues at FSample (the read-ahead buffer is emptied).
  virtual void ResetPosition();
  // Under the write lock, on the pacing thread: reads up to `frames` frames into `buffer`, which
  // holds `bufferBytes` bytes and is never written past. Answers the frames read, 0 at the end
  // of the stream, -1 on a read failure.
  virtual std::int64_t ReadSamples(std::uint8_t* buffer, std::size_t bufferBytes,
                                   std::int64_t frames) = 0;
  // Under the write lock, on the pacing thread: a read of the stream failed (ReadSamples answered
  // -1) where the one before it did not, or first since the stream started or the file was
  // opened. The failures that follow, up to a read that succeeds, do not come here: a run of
  // failures is reported once. Nothing here.
  virtual void ReadFailed() {}
  // Before each buffer is made, under the write lock.
  virtual void FrameProcessed() {}
  // The file's first frame, where the range starts without a segment. Its frames run from there
  // for FLength frames (a stream whose first sample is not 0 numbers them from its first sample).
  virtual std::int64_t FileStartSample() const { return 0; }
  // One past the file's last frame.
  std::int64_t FileEndSample() const;
  // The sample bits of the buffers that carry FWaveFormat: its valid bits, or its container bits
  // when the valid bits round up to fewer whole bytes than the container holds.
  std::int32_t BufferBits() const;

  TKVAudioPlayerSegment FPlaySegment;
  std::shared_ptr<TKVAudioBuffer> FInternalBuffer;
  TKVWaveFormatExtensible FInternalFormat{};  // the format FInternalBuffer was made for
  std::int64_t FInternalPosition = 0;
  std::int64_t FInternalSize = 0;
  std::int64_t FStartSample = 0;
  std::int64_t FStopSample = 0;
  std::int64_t FSample = 0;
  std::int64_t FLength = 0;
  bool FFirstBuffer = false;

 private:
  std::shared_ptr<TKVAudioBuffer> GenerateSoundFrame();
  // Sends a buffer; the caller holds the stream's turn. Raises EFJOwnerStopped when a stop begun
  // on another thread refused the lock back after the send; another failure of the
  // send is reported and dropped.
  void SubmitOutputBuffer(const std::shared_ptr<TKVAudioBuffer>& buffer);
  // ReadSamples, keeping FReadFailing and calling ReadFailed for the first failure of a run.
  std::int64_t ReadFrames(std::uint8_t* buffer, std::size_t bufferBytes, std::int64_t frames);
  // Copies up to `frames` frames from the read-ahead buffer to `target` and advances the read
  // position; answers the frames copied.
  std::int64_t TakeInternal(std::uint8_t* target, std::int64_t frames);
  // Refills the read-ahead buffer with up to `frames` frames; answers what ReadSamples answered.
  std::int64_t RefillInternal(std::int64_t frames);
  // The range for the open file: the segment's, ending at the file's last frame at the latest,
  // or the whole file.
  void SetRange();
  // A read-ahead buffer of BufferSize frames in the format of the open file.
  void MakeInternalBuffer();
  // After a buffer's send: sends the position on ProgressPin and posts it to OnProgress. Raises
  // EFJOwnerStopped when a stop on another thread refused the lock back after the send.
  void ReportProgress();
};
