// Signal generators: components that synthesise a real-valued signal and send it in buffers.
//
//   TNXBasicCommonGen     start, stop, the pump bid, master pumps, the external clock pin
//   TNXCommonGen          SampleRate (default 100000 Hz) and the own clock
//   TNXCommonBufferGen    BufferSize (default 1024 samples) and OnStart
//   TNXCommonBaseRealGen  Generate: the fill of one real buffer, left to a concrete generator
//   TNXCommonRealGen      OutputPin, and the production of one buffer (GenerateOutput) into
//                         the buffer object sent last while no receiver holds it (NXKeptBuffer.h)
//
// Start: a pump request (the generator, ptMaster, PumpPriority, SampleRate / BufferSize buffers
// per second) goes downstream; whoever holds it when the send returns is the pump. Downstream
// then sees the start-rate operation with SampleRate, for a generator that is not its own pump a
// start-pump operation, then real buffers of BufferSize samples; a stop sends a stop operation.
// - Its own pump: a clock generator paces it. The interval is (BufferSize × 10^7 × n) div
//   Round(SampleRate) in 100 ns units with the smallest n ≥ 1 that makes it at least 1 ms; each
//   tick produces n buffers. A rate that rounds to 0 is taken as 1 Hz (no division by zero).
// - Not its own pump: one buffer per master-pump operation of its master once its stream has
//   started (a pull during the start produces nothing); the same operation (same identifier)
//   delivered again through several pins produces nothing more, except the first one after a
//   start.
// - Externally clocked (ClockSource csExternal, or csAuto with ClockPin linked): every clock
//   operation on ClockPin produces one buffer; any other operation there is answered upstream
//   with a clock-needed operation carrying Enabled.
//
// A stop also clears Enabled, so a stopped generator stays stopped until it is enabled again.
// A generator created by a form starts once the form has been loaded when Enabled is stored
// True; one created in code outside a loading owner starts disabled (call Start).
//
// Threads and locks: generation runs under the component's write lock on the clock's thread,
// on the thread of the master's pull, or on the external clock's thread; setters, Start and Stop
// may run on any thread (normally the GUI thread). Each buffer, the start and the stop are made
// and sent in the stream's turn (KVStreamTurn.h), taken before the state they announce is read.
// A pull never waits for the turn: when another thread holds it, that thread produces the pulled
// buffer before it gives the turn up. A stop made inside a pull (the end of the data) is sent on
// the pulling thread: a sink's handler must defer an unlink it makes on it. The own clock is
// dropped on the GUI thread (at once when the stop runs there, else posted), so a clock thread
// that stops its own generator never waits for itself; a posted drop only ever ends the clock
// that was current at the stop, and a clock that is no longer current produces nothing. OnStop
// runs on the thread that stopped the generator. Destruction stops the generator (without
// OnStop) and ends every clock it made.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FJClockPins.h"
#include "KVStreamTurn.h"
#include "MainThread.h"
#include "NXClockGen.h"
#include "NXFilterTypes.h"
#include "NXKeptBuffer.h"
#include "NXStreamTypes.h"
#include "RBComponent.h"

// (Sender, the value the start passes)
using TNXStartNotify = std::function<void(TLockComponent* sender, double sampleRate)>;

class TNXBasicCommonGen : public TLockComponent {
 public:
  explicit TNXBasicCommonGen(TLockComponent* owner);
  ~TNXBasicCommonGen() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TFJClockMultiSinkPin* GetClockPin() { return &FClockPin; }
  bool GetEnabled() const;
  // True starts the generator (when it may), False stops it.
  void SetEnabled(bool value);
  std::uint32_t GetPumpPriority() const;
  void SetPumpPriority(std::uint32_t value) { Setter(FPumpPriority, value); }
  TNXClockSource GetClockSource() const;
  void SetClockSource(TNXClockSource value);
  void SetOnStop(TNotifyEvent value);

  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }
  // When externally clocked, produces one buffer; else nothing.
  void Pump();

  bool IsRunning() const { return FIsRunning; }
  // The generator paces itself (own or external clock).
  bool IsPump() const { return FIsPump; }
  bool UsesExternalClock() const;
  // An own clock runs.
  bool HasClock() const;
  // The pump that pulls this generator when it is not a pump; null: none.
  TFJObjectRef GetMasterPump() const { return FMasterPump; }
  // The identity by which the generator takes part in the pump protocol.
  TFJObjectRef PumpIdentity() const { return static_cast<const TLockComponent*>(this); }

  // Starts an enabled generator once its form has been read.
  void Loaded() override;

 protected:
  // With `forceDisable`, clears Enabled first; then starts when enabled.
  virtual void DoLoaded(bool forceDisable);
  virtual bool NotifyOutput(const TFJOperationRef& operation) = 0;
  // The pin the stream goes out on, for the releases of its sinks; none here.
  virtual TFJDispatchSourcePin* StreamPin() { return nullptr; }
  // Lets the sinks' held deliveries go for as long as the answer lives (TFJReleaseSection), before
  // a start or a stop waits for the turn or joins the clock.
  std::optional<TFJReleaseSection> ReleaseSinks(TFJReleaseKind kind);
  // The bid: see the unit's comment.
  virtual void SendPumpRequest();
  virtual void StreamStart() = 0;
  virtual void DoStart();
  virtual void StreamStop();
  virtual void StartPump() = 0;
  virtual void StartIfEnabled();
  virtual std::int32_t GetBufferSize() { return 1; }
  virtual double GetSampleRate() = 0;
  virtual bool CanStart() { return true; }
  // Produces one buffer; the caller holds the stream's turn. False: a stop on another thread
  // refused this thread's lock (at the start or back after a send), so the caller may hold none
  // any more and goes no further.
  virtual bool GenerateOutput() = 0;
  // GenerateOutput in a turn of its own, for the pacing threads (clocks, Pump); under the write
  // lock, which the wait for the turn gives up meanwhile.
  bool GenerateInTurn();
  // The output stream's turn (KVStreamTurn.h), waited for holding none of the generator's locks;
  // empty when a stop overlapped the wait (the lock is gone then).
  TKVStreamTurn::THold WaitTurn() { return FTurn.Wait({FLock.get()}); }
  // Operations arriving at the output pin from downstream, under the write lock.
  virtual bool SourceDispatch(const TFJOperationRef& operation);
  virtual void SampleRateChanged(double /*rate*/) {}
  virtual void IgnoreStream();

  // Makes `clock` the own clock (under the write lock).
  void SetClock(std::shared_ptr<IThread> clock);
  // Whether `clock` is the current own clock (under the write lock).
  bool IsCurrentClock(const TBasicThread& clock) const { return FClockGen.get() == &clock; }
  // Ends the own clock: at once on the GUI thread, else by a job posted there.
  void DropClock();
  // First thing in the most derived destructor; idempotent. Stops the generator, refuses every
  // later lock request of other threads, ends every clock the generator made and unlinks its
  // pins (RBSharedBases.h).
  void ShutDown();
  // The pins ShutDown unlinks; a descendant with pins of its own adds them after the base's.
  virtual void AddOwnedPins(TRBComponentPins& pins);

  TFJClockMultiSinkPin FClockPin;
  std::atomic<bool> FIsRunning = false;
  std::atomic<std::uint64_t> FLastOperationID = 0;
  std::atomic<bool> FFirstRequest = true;
  std::atomic<bool> FIsPump = false;
  std::atomic<TFJObjectRef> FMasterPump = nullptr;
  std::atomic<bool> FInStopping = false;
  std::atomic<double> FPumpRate = 0;
  std::atomic<bool> FEnabled = true;

 private:
  // Runs a start or bid step, abandoning it (reported, not raised) when a stop on another thread
  // took the lock away during one of its sends.
  static void RunStopSafe(const char* place, const std::function<void()>& step);
  void ClockPinDispatch(const TFJOperationRef& operation);
  void MasterPump(const TFJMasterPumpOperation& operation);
  void RunOnStop();
  void EndDroppedClocks();
  // The buffers of the pulls owed to the turn, on the turn's holder.
  void ServeOwedPulls();

  std::uint32_t FPumpPriority = 0;
  TNotifyEvent FOnStop;
  std::shared_ptr<IThread> FClockGen;  // under the write lock
  TNXClockSource FClockSource = csAuto;
  // Clocks taken out of FClockGen whose end has been posted to the GUI thread.
  std::mutex FDroppedMutex;
  std::vector<std::shared_ptr<IThread>> FDroppedClocks;
  std::atomic<bool> FShutDown = false;
  TKVStreamTurn FTurn{[this] { ServeOwedPulls(); }};
  std::atomic<int> FOwedPulls = 0;
  TLifetimeToken FLifetime;  // declared last: destroyed first, so no posted job runs later
};

class TNXCommonGen : public TNXBasicCommonGen {
 public:
  static constexpr double kDefaultSampleRate = 100000;

  explicit TNXCommonGen(TLockComponent* owner);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetSampleRateValue() const;
  // 0 becomes 1e-6; a negative rate is stored as 0.
  void SetSampleRate(double value);
  // Buffers generated per tick of the own clock.
  std::int32_t GetBuffersPerGen() const { return FBuffersPerGen; }

  struct TClockPlan {
    std::int64_t IntervalHns;
    std::int32_t BuffersPerTick;
  };
  // The own clock's interval and buffers per tick for `bufferSize` samples at `sampleRate` Hz
  // (see the unit's comment).
  static TClockPlan PlanClock(std::int32_t bufferSize, double sampleRate);

 protected:
  void SendPumpRequest() override;
  void StreamStart() override;
  void StartPump() override;
  double GetSampleRate() override { return GetSampleRateValue(); }
  // Resets the signal state at every stream start.
  virtual void ResetState() {}

  std::atomic<std::int32_t> FBuffersPerGen = 1;

 private:
  double FSampleRate = kDefaultSampleRate;
};

class TNXCommonBufferGen : public TNXCommonGen {
 public:
  static constexpr std::int32_t kDefaultBufferSize = 1024;

  explicit TNXCommonBufferGen(TLockComponent* owner);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::int32_t GetBufferSizeValue() const;
  // Clamped to at least 1.
  void SetBufferSize(std::int32_t value);
  // Called at each start with the generator and its SampleRate.
  void SetOnStart(TNXStartNotify value);

 protected:
  void DoStart() override;
  std::int32_t GetBufferSize() override { return GetBufferSizeValue(); }

 private:
  std::int32_t FBufferSize = kDefaultBufferSize;
  TNXStartNotify FOnStart;
};

class TNXCommonBaseRealGen : public TNXCommonBufferGen {
 public:
  using TNXCommonBufferGen::TNXCommonBufferGen;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // One value through Generate: `value` becomes the sample Generate leaves (when it sends).
  void GenerateValue(double& value);

 protected:
  // Fills `buffer`; clearing `send` suppresses sending it, setting `stop` ends the stream.
  virtual void Generate(const std::shared_ptr<INXRealBuffer>& buffer, bool& send, bool& stop) = 0;
};

class TNXCommonRealGen : public TNXCommonBaseRealGen {
 public:
  explicit TNXCommonRealGen(TLockComponent* owner);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXFJComboRealSourcePin* GetOutputPin() { return &FOutputPin; }

 protected:
  bool NotifyOutput(const TFJOperationRef& operation) override;
  TFJDispatchSourcePin* StreamPin() override { return &FOutputPin; }
  // Under the write lock, while enabled and not ending: one buffer of BufferSize samples
  // through Generate, sent on OutputPin unless Generate said not to. A send whose lock a stop on
  // another thread refused back ends the buffer's work there, and the answer False the caller's.
  bool GenerateOutput() override;
  void AddOwnedPins(TRBComponentPins& pins) override;

  TNXFJComboRealSourcePin FOutputPin;

 private:
  TNXKeptBuffer<TNXRealBuffer> FOutputBuffer;  // each buffer sent; under the lock
};
