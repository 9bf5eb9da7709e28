// Queued audio inputs and the multi-input base: several audio streams, each arriving on its
// producer's own thread, at its own rate and in its own format, become one stream of equal-sized
// output buffers.
//
//   TKVSamplesQueue          The queue behind every input: buffers by reference, frames taken in
//                            blocks of exactly the size asked for. A producer that finds more
//                            than MaxSamples (10000) frames queued waits until frames are taken.
//   TKVFJQueuedAudioSinkPin  One input: its queue and its state (running, streaming, ignored,
//                            delayed, prefill, master-pump count). StretchLoadBuffer maps one
//                            output buffer's worth of input frames onto the output buffer by
//                            nearest sample.
//   TKVBasicMultiInput       Settles the output format (derived from the inputs, or fixed),
//   TKVMultiInput            starts the output, decides when every running input can deliver
//                            (ProcessLoop, at most 301 buffers per call) and leaves the building
//                            of each buffer to a descendant (CalculateSendOutput).
//
// Pump protocol: a source that starts sends a pump request (itself, its pump type, priority and
// desired rate) downstream; whoever holds the request when the send returns is the pump. Types
// rank ptHardware > ptMaster > ptSlave > ptNone. A multi-input hears the request on an input
// (HandlePumpRequest). A pump paces its chain; a source that is not a pump produces one buffer per
// master-pump operation its master sends upstream. A master pump (a pull) reaching the output is
// passed upstream through every running input (once per whole input-rate / output-rate ratio).
// When the multi-input has a master pump, the pull is owed: queued, and the caller returns at
// once; the master-pump thread passes the owed pulls upstream one at a time in arrival order, then
// runs the processing loop. A pulled source thus produces on that thread, never on the thread
// that pulled, which may be a producer's thread delivering a buffer: were that producer held back
// on a full input that only its own next buffer could drain, nothing would move again. Whatever a
// pull yields stays queued until every input can deliver, so no pull is lost. A stream stop drops
// the pulls still owed. Without a master pump the pull passes upstream on the calling thread,
// which then runs the processing loop.
//
// Threads and locks:
// - Producers (capture, clock threads; the GUI thread for starts and stops) run SinkDispatch,
//   which takes no lock of its own, queue buffers and, through TryProcess, may run ProcessLoop.
// - The pump's thread (a descendant's clock, the filter thread or the master-pump thread) runs
//   ProcessLoop under the output lock; downstream pumps run SourceDispatch under the output lock.
// - The master-pump thread passes owed pulls upstream holding none of the component's locks; the
//   owed pulls are under a mutex of their own, held only to queue or take one.
// - The input lock guards rate calculation and TryProcess; the output lock the processing loop,
//   the running format and AudioFormat; the component lock (both) is taken with stop access by
//   StreamStop and destruction. Input order: input lock, then output lock.
// - Order of the output: the output's stream operations (its start, buffers, stop, and the
//   flushes it passes on) go out in the output's turn (KVStreamTurn.h), each made and sent by the
//   thread that holds it. Starts, stops and flushes wait for the turn holding none of the
//   component's locks; the processing loop only tries, and leaves its buffers to the holder. A
//   flush arriving on an input also drops what that input has queued. Pump requests, queries and
//   their answers go out at once. A stop made inside a pull (an input's source ending its stream
//   there) is sent on the pulling thread: a sink's handler that unlinks on it must defer the
//   unlink (post it), as any unlink from inside an upstream call.
// - The sources are asked whether their streams will come (IsStartReady) holding no lock.
// - The input state (flags, counts, format) is read and written on different threads; each field
//   is atomic or under the pin's own mutex. The input list is a snapshot list: ProcessLoop walks a
//   snapshot that keeps its pins alive while a channel is removed.
// - A producer waiting on a full queue holds no lock; it is released at once by a Pop that brings
//   the queue back to MaxSamples or below, a Clear (Flush), the input's Stop, its unlinking, the
//   queue's Close (destruction) and a release, so a capture thread never hangs a stop, an unlink
//   or the program's exit. A stopped input drops what arrives until its stream starts again.
// - Releases (TFJReleaseSection, FJPins.h): the owner of a source linked to an input holds one on
//   its source pin from before an interrupting operation (stop, pause, a seek's flush, Close, an
//   unlink, and every operation made on the GUI thread) until that operation was delivered.
//   While one is held the input's queue holds no producer back. Drop stops the queue (its own
//   stop: the input's state belongs to the stop delivered in order) and so drops what is queued,
//   the waiting buffer and what arrives until the next start; Flush drops what is queued and the
//   waiting buffer and admits later pushes; Admit lets the waiting buffer in over the limit. The
//   input holds an Admit release on the multi-input's output for as long as its own is held: a
//   producer of another multi-input behind may be what keeps this one's loop from draining. With
//   threading on, the filter thread's queue (NXCommonFilter.h) holds an Admit release too.
// - A buffer that a source delivers while serving this multi-input's own pull (ForwardPull, on
//   the master-pump thread or the thread that pulls) is queued over the limit at once: only that
//   thread drains the queue. It mixes it once the pull has returned, not from inside the source's
//   send: the source's turn (a player's) is not held while the loop goes on.
//
// Lifetime: a descendant calls ShutDown() first in its destructor: it stops the output, ends every
// thread the multi-input runs, releases waiting producers and unlinks the inputs, then the
// outputs (AddOwnedPins; RBSharedBases.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "FJPins.h"
#include "KVAudioFormat.h"
#include "KVStreamTurn.h"
#include "KVStreamTypes.h"
#include "NXCommonFilter.h"
#include "RBComponent.h"
#include "Sync.h"
#include "Threads.h"

// The owner's try-process routine, called by a producer that is held back on a full queue.
using TKVTryProcess = std::function<void()>;

// ---------------------------------------------------------------------------------------------
// Samples queue

class IKVSamplesQueue {
 public:
  virtual ~IKVSamplesQueue() = default;
  // Frames queued and not yet taken.
  virtual std::uint64_t GetCollectedSamples() = 0;
  virtual std::uint32_t GetMaxSamples() = 0;
  // Stores the threshold; wakes nobody (a waiting producer re-tests within 1000 ms).
  virtual void SetMaxSamples(std::uint32_t value) = 0;
  // Producer side. While more than MaxSamples frames are queued: calls `tryProcess` (when set),
  // then waits at most 1000 ms for a Pop to bring the queue back to MaxSamples or below, a Clear
  // or a Close, and tests again. Then appends the buffer (shared, not copied). While stopped or
  // after Close the buffer is dropped at once.
  // While a release is held, a push never waits.
  virtual void Push(const std::shared_ptr<IKVAudioBuffer>& buffer,
                    const TKVTryProcess& tryProcess) = 0;
  // Appends at once, also over MaxSamples; dropped while stopped or after Close.
  virtual void PushOverLimit(const std::shared_ptr<IKVAudioBuffer>& buffer) = 0;
  // Fills all of `target` (its size is the count taken) from the oldest frames, matching channels
  // by speaker and converting the sample width; answers false, changing nothing, when fewer
  // frames are queued.
  virtual bool Pop(const std::shared_ptr<IKVAudioBuffer>& target) = 0;
  // Drops everything queued and releases waiting producers.
  virtual void Clear() = 0;
  // Clear, and from now on drop every push at once until Start: a stopped input holds no
  // producer back.
  virtual void Stop() = 0;
  // Takes pushes again after a Stop.
  virtual void Start() = 0;
  // For good: drops everything, releases waiting producers, and drops every later push.
  virtual void Close() = 0;
  // A release begins (see the unit's comment): until its EndRelease no push waits. Drop stops the
  // queue; Flush clears it; both drop the buffer of a push waiting now, Admit appends it.
  // Releases nest.
  virtual void BeginRelease(TFJReleaseKind kind) = 0;
  virtual void EndRelease() = 0;
};

class TKVSamplesQueue : public IKVSamplesQueue {
 public:
  static constexpr std::uint32_t kDefaultMaxSamples = 10000;

  TKVSamplesQueue();

  std::uint64_t GetCollectedSamples() override;
  std::uint32_t GetMaxSamples() override;
  void SetMaxSamples(std::uint32_t value) override;
  void Push(const std::shared_ptr<IKVAudioBuffer>& buffer,
            const TKVTryProcess& tryProcess) override;
  void PushOverLimit(const std::shared_ptr<IKVAudioBuffer>& buffer) override;
  bool Pop(const std::shared_ptr<IKVAudioBuffer>& target) override;
  void Clear() override;
  void Stop() override;
  void Start() override;
  void Close() override;
  void BeginRelease(TFJReleaseKind kind) override;
  void EndRelease() override;

 private:
  // Under the section: appends the buffer unless the queue is stopped or closed.
  void Append(const std::shared_ptr<IKVAudioBuffer>& buffer);

  // The sizes as read and written under the section; the getters read them without it, since
  // the mixer asks for them on every tick.
  std::uint64_t Collected() const { return FCollectedSamples.load(std::memory_order_relaxed); }
  void SetCollected(std::uint64_t value) {
    FCollectedSamples.store(value, std::memory_order_release);
  }
  std::uint32_t Max() const { return FMaxSamples.load(std::memory_order_relaxed); }

  std::deque<std::shared_ptr<IKVAudioBuffer>> FList;  // oldest first
  std::atomic<std::uint64_t> FCollectedSamples{0};    // written under the section
  std::uint32_t FExtractOffset = 0;                   // frames already taken from the head buffer
  std::atomic<std::uint32_t> FMaxSamples{kDefaultMaxSamples};  // written under the section
  std::uint32_t FWaitingProducers = 0;                         // pushes held back on a full queue
  bool FStopped = false;
  bool FClosed = false;
  std::uint32_t FReleases = 0;   // releases held
  std::uint64_t FDropRound = 0;  // counts the Drop and Flush releases: a waiting push drops
  const std::shared_ptr<ICriticalSection> FSection;  // guards the fields above
  const std::shared_ptr<IEvent> FPullEvent;  // manual reset: frames taken, cleared or closed
};

// ---------------------------------------------------------------------------------------------
// Queued audio input

class TKVBasicMultiInput;

class TKVFJQueuedAudioSinkPin : public TKVFJAudioSinkPin {
 public:
  // `owner` is the multi-input whose running state and output format the pin reads; `ownerLock`
  // its input lock; `operationEvent` its SinkDispatch.
  TKVFJQueuedAudioSinkPin(TKVBasicMultiInput* owner, std::shared_ptr<IBasicLock> ownerLock,
                          TFJBasicPinNotificationEvent operationEvent);
  ~TKVFJQueuedAudioSinkPin() override;

  IKVSamplesQueue& Queue() const { return *FBufferQueue; }

  // A start-wave: the master-pump count restarts, the format is kept; running and streaming; the
  // queue takes buffers again.
  void StartRate(const TKVWaveFormatExtensible& waveFormat);
  // Ignored, not streaming, prefill to run again, queue cleared and dropping what arrives until
  // the next start; still running.
  void Stop();
  // Stop, then not running.
  void StopFull();
  // Clears the queue only.
  void Flush();
  // Producer side: queues the buffer (may wait, see IKVSamplesQueue::Push), then calls
  // `tryProcess` once. A buffer delivered while the owner serves its own pull on this thread is
  // queued over the limit, and left to that pull's thread to mix.
  void AddBuffer(const std::shared_ptr<IKVAudioBuffer>& buffer, const TKVTryProcess& tryProcess);

  // Needed frames := Round(input rate × bufferSize / outputRate), 0 when `outputRate` is not
  // above 0; prefill countdown := Round(PrefillInterval × outputRate / 1000). Ties to even.
  void CalculateSampleCount(std::uint32_t bufferSize, float outputRate);
  // Whether the input lets the processing loop go on: a delayed input always does (and stops
  // being delayed once it holds its needed frames); otherwise a running input that streams needs
  // its frames, or its prefill still running.
  bool IsReady();
  // Ignored, or linked and streaming.
  bool IsActive() const;
  // True when running, unlinked or disabled; otherwise asks upstream whether a stream will come
  // and answers whether the source said none will (the owner then marks the input ignored).
  bool IsStartReady();
  std::uint64_t GetCollectedSamples() const { return FBufferQueue->GetCollectedSamples(); }
  bool IsBufferQueueFull() const;
  // A pull from the output's master pump: forwarded upstream once per whole unit of the
  // accumulated input-rate / output-rate ratio (1 per pull when `outputRate` is 0); the second
  // and later forwards of one pull carry the pull's identifier + 1, + 2, ... so that the source
  // serves each with a buffer of its own.
  void MasterPump(const TFJOperationRef& operation, double outputRate);
  // Consumer side: fills `target` (an output-sized buffer in the output's width) with one output
  // buffer's worth of input frames, stretched by nearest sample. False, leaving `target` as it
  // was, while the prefill runs or when too few frames are queued.
  bool StretchLoadBuffer(const std::shared_ptr<IKVAudioBuffer>& target);

  // The enabled switch; a change recomputes the counts while the owner runs.
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);
  std::uint32_t GetMaxSamples() const { return FBufferQueue->GetMaxSamples(); }
  void SetMaxSamples(std::uint32_t value) { FBufferQueue->SetMaxSamples(value); }
  std::uint32_t GetPrefillInterval() const { return FPrefillInterval; }  // ms
  void SetPrefillInterval(std::uint32_t value) { FPrefillInterval = value; }
  bool GetAllowUnderfeed() const { return FAllowUnderfeed; }
  void SetAllowUnderfeed(bool value) { FAllowUnderfeed = value; }

  bool IsRunning() const { return FRunning; }
  bool IsStreaming() const { return FStreaming; }
  bool IsIgnored() const { return FIgnored; }
  void SetIgnored(bool value) { FIgnored = value; }
  bool IsDelayed() const { return FDelayed; }
  void SetDelayed(bool value) { FDelayed = value; }
  bool HasDataAdded() const { return FDataAdded; }
  std::uint32_t GetNeededSamples() const { return FNeededSamples; }
  std::int32_t GetPrefillCount() const { return FPrefillCount; }
  // The input's format as its start-wave carried it.
  TKVWaveFormatExtensible GetWaveFormat() const;

 protected:
  // Unlinking: a producer waiting for room is let go, its buffer dropped, and the queue drops
  // what arrives until the next start, as at a stop; else the unlink would wait for it as long
  // as the owner takes nothing from this input. May run twice for one unlink.
  void IntDisconnecting(TFJDispatchSourcePin& source) override;
  // A release: held on the queue and, as Admit, on the owner's output (see the unit's comment).
  void IntReleaseBegin(const TFJRelease& release) override;
  void IntReleaseEnd(const TFJRelease& release) override;

 private:
  std::uint32_t InputRate() const;

  TKVBasicMultiInput* const FMultiInput;
  const std::shared_ptr<IKVSamplesQueue> FBufferQueue;
  std::mutex FStretchMutex;              // one StretchLoadBuffer at a time uses the stretch source
  TKVScratchAudioBuffer FStretchSource;  // the frames taken from the queue before a stretch
  mutable std::mutex FFormatMutex;       // guards FWaveFormat
  TKVWaveFormatExtensible FWaveFormat{};
  std::atomic<std::uint32_t> FNeededSamples = 0;
  std::atomic<std::int32_t> FPrefillCount = 0;
  std::atomic<std::uint32_t> FPrefillInterval = 0;
  std::atomic<double> FMasterPumpCounter = 0;
  std::atomic<bool> FEnabled = true;
  std::atomic<bool> FRunning = false;
  std::atomic<bool> FStreaming = false;
  std::atomic<bool> FIgnored = false;
  std::atomic<bool> FDataAdded = false;
  std::atomic<bool> FDelayed = false;
  std::atomic<bool> FEnoughSamples = false;
  std::atomic<bool> FAllowUnderfeed = false;
  // The releases held on the owner's output for those held on this input.
  TFJPassedOnReleases FPassedOn;
};

using TKVQueuedPinRef = std::shared_ptr<TKVFJQueuedAudioSinkPin>;
using TKVQueuedPinList = std::vector<TKVQueuedPinRef>;

// ---------------------------------------------------------------------------------------------
// Multi-input base

class TKVBasicMultiInput : public TRBInputOutputLockComponent {
 public:
  // The most output buffers one call of ProcessLoop builds.
  static constexpr int kMaxBuffersPerLoop = 301;

  explicit TKVBasicMultiInput(TLockComponent* owner);
  ~TKVBasicMultiInput() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXThreading* GetThreading() { return &FThreading; }
  void SetThreading(const TNXThreading& value) { FThreading.Assign(value); }

  // The output stream has been started.
  bool IsRunning() const { return FRunning; }
  // The output rate in Hz.
  double GetCalculatedRate() const { return FCalculatedRate; }
  // The pump that pulls this component's output, when it is not a pump itself; null: none.
  TFJObjectRef GetMasterPump() const { return FMasterPump; }
  // The output format in use (channels, bits, rate, mask).
  TKVWaveFormatExtensible GetRunningWaveFormat() const;
  // The input pins in creation order (a snapshot).
  TKVQueuedPinList GetAllInputPins() const;
  // Recomputes the counts of every input; called by an input whose Enabled changed.
  void InputEnabledChanged();
  // The output pin that the inputs pass their releases on to; null: none.
  virtual TFJDispatchSourcePin* GetReleasedOutputPin() { return nullptr; }
  // The releases the inputs hold, passed on as Admit to the filter thread's queue, where a
  // producer may wait for room too.
  TNXFilterReleases& GetFilterReleases() { return FFilterReleases; }
  // Whether the calling thread serves this multi-input's own pull (ForwardPull): what a source
  // delivers on it is queued over the limit.
  bool ServingPullHere() const;

 protected:
  // Operations arriving at the output pin from downstream, under the output lock.
  virtual bool SourceDispatch(const TFJOperationRef& operation);
  // Operations arriving at an input pin from upstream, on the sending thread.
  virtual bool SinkDispatch(TKVFJQueuedAudioSinkPin& pin, const TFJOperationRef& operation);
  // Settles the output format and starts the output; while running, only recomputes the counts.
  virtual void CalculateRate();
  virtual bool CheckWaitingChannels() { return false; }
  virtual bool FullStopOnInputStop() { return true; }
  // Lets the processing loop run: on the filter thread when there is one, else here.
  virtual void TryProcess();
  virtual bool ForwardsPumpRequest() { return false; }
  // Stops the output: ends the filter thread and forgets the rate and the master pump.
  virtual void StreamStop();
  // Builds and sends output buffers while every running input can deliver (see the unit's
  // comment), at most kMaxBuffersPerLoop per call, each in a turn of its own under the output
  // lock. Never waits for the turn: when another thread holds it, that thread goes on with the
  // loop before it gives the turn up (a loop of its own goes on itself, within its bound). A send
  // whose locks a stop on another thread refused back ends the loop.
  virtual void ProcessLoop();
  virtual void ResetRunningFormat();
  virtual std::uint32_t GetOutputBufferSize() { return 1024; }
  // Builds and sends one output buffer; answers whether the loop may go on.
  virtual bool CalculateSendOutput() { return false; }
  // A pump request (TFJPumpRequestOperation) arrived on an input: forwards it downstream and
  // records a new winner as the master pump.
  virtual void HandlePumpRequest(const TFJOperationRef& operation);
  virtual bool NotifyOutput(const TFJOperationRef& operation) = 0;
  virtual void AfterStart() {}

  // Creates an input pin owned by the component and lists it.
  TKVQueuedPinRef CreateInputPin();
  // Unlists an input pin, releases its waiting producers and unlinks it.
  void DestroyInputPin(const TKVQueuedPinRef& pin);

  void RecalculateSampleCounts();
  // `startReady`: every input's source has started or said it will not (AllInputsStartReady).
  bool DeriveRunningFormat(bool startReady);
  // Asks each input's source, upstream, whether its stream will come; call it holding no lock.
  bool AllInputsStartReady();
  // Sends a stream operation of the output in a turn of its own (waited for holding none of the
  // component's locks). False when the send met a stop begun on another thread.
  bool SendInTurn(const TFJOperationRef& operation);
  void StopIfNoInputRunning();
  // The identity by which this component takes part in the pump protocol.
  TFJObjectRef PumpIdentity() const { return static_cast<const TLockComponent*>(this); }
  // A pump request naming nobody (no pump, ptNone, priority 0, rate 0).
  static TFJOperationRef EmptyPumpRequest();

  // First thing in a descendant's destructor; idempotent. See Lifetime above.
  void ShutDown();
  // The pins ShutDown unlinks after the inputs: a descendant adds its own.
  virtual void AddOwnedPins(TRBComponentPins& /*pins*/) {}

  TNXThreading FThreading;
  TKVAudioFormat FRunningAudioFormat;              // on the output lock
  std::shared_ptr<INXFilterThread> FFilterThread;  // under the input lock
  TNXFilterReleases FFilterReleases;               // reaching FFilterThread
  std::atomic<bool> FRunning = false;
  std::atomic<bool> FPumpStarted = false;
  std::atomic<bool> FInCalculateRate = false;
  std::atomic<bool> FRateCalculated = false;
  std::atomic<double> FCalculatedRate = 0;
  std::atomic<TFJObjectRef> FMasterPump = nullptr;
  // The output stream's turn (KVStreamTurn.h); the work owed to it is the processing loop's.
  TKVStreamTurn FTurn{[this] { ProcessLoop(); }};

 private:
  // One output buffer of ProcessLoop, holding the turn; answers whether the loop may go on.
  bool ProcessOne();
  // A pull from downstream (see the pump protocol above).
  void MasterPump(const TFJOperationRef& operation);
  // Passes one pull upstream through every input, on the calling thread.
  void ForwardPull(const TFJOperationRef& operation);
  // On the master-pump thread: forwards the owed pulls in arrival order, then runs the loop.
  void ServeOwedPulls();
  void RunOnMasterPumpThread();
  // Replaces the input list by a changed copy (readers keep the snapshot they took).
  void ChangePinList(const std::function<void(TKVQueuedPinList&)>& change);

  mutable std::mutex FPinsMutex;  // guards FAllInputPins (the pointer; a list never changes)
  std::shared_ptr<const TKVQueuedPinList> FAllInputPins;
  std::mutex FOwedPullsMutex;              // guards FOwedPulls
  std::deque<TFJOperationRef> FOwedPulls;  // pulls not yet passed upstream, oldest first
  TOnDemandThread FMasterPumpThread{
      [this] { return (GetName().empty() ? ClassName() : GetName()) + ".TProcessingThread"; }};
  std::atomic<bool> FShutDown = false;
};

// ---------------------------------------------------------------------------------------------
// Multi-input with an output pin and a fixable output format

class TKVMultiInput : public TKVBasicMultiInput {
 public:
  explicit TKVMultiInput(TLockComponent* owner);
  ~TKVMultiInput() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVFJAudioSourcePin* GetOutputPin() { return &FOutputPin; }
  TFJDispatchSourcePin* GetReleasedOutputPin() override { return &FOutputPin; }
  // When its Enabled is true, the output uses this format instead of one derived from the
  // inputs; its BufferSize is the output buffer size either way.
  TKVOptionalAudioFormat* GetAudioFormat() { return &FAudioFormat; }
  void SetAudioFormat(const TKVOptionalAudioFormat& value) { FAudioFormat.Assign(value); }

 protected:
  virtual bool CanProcess() { return true; }
  // Creates an input pin (see CreateInputPin) that the output depends on functionally.
  virtual TKVQueuedPinRef QueuedPinCreateFunction();
  virtual void RemoveInputPin(const TKVQueuedPinRef& pin);
  // AudioFormat changed: while running, outside a rate calculation, recalculates the rate.
  virtual void FormatChanged();
  void AddOwnedPins(TRBComponentPins& pins) override;

  // Both let a sink's held delivery go first (TFJReleaseSection): the start with its turn, the
  // stop with the threads it ends and its turn.
  void CalculateRate() override;
  void StreamStop() override;
  void ResetRunningFormat() override;
  std::uint32_t GetOutputBufferSize() override { return FAudioFormat.GetBufferSize(); }
  bool NotifyOutput(const TFJOperationRef& operation) override;
  // Sends a built output buffer on OutputPin; the caller holds the output's turn (ProcessLoop).
  // Raises EFJOwnerStopped as the pin's Notify does.
  void SubmitBuffer(std::shared_ptr<IKVAudioBuffer> buffer);

  TKVOptionalAudioFormat FAudioFormat;
  TKVFJAudioSourcePin FOutputPin;
};
