#include "NXCommonGen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClassRegistry.h"
#include "ErrorHook.h"

namespace {

void ReportClockError(TNXClockGen&, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (...) {
    ReportDroppedException("TNXCommonGen clock");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXBasicCommonGen

TNXBasicCommonGen::TNXBasicCommonGen(TLockComponent* owner)
    : TLockComponent(owner),
      FClockPin(this, FLock,
                [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                  ClockPinDispatch(operation);
                  return false;
                }) {
  // Made in code outside a form being read: it starts disabled.
  if (owner == nullptr || !owner->IsLoading()) FEnabled = false;
}

TNXBasicCommonGen::~TNXBasicCommonGen() {
  ShutDown();
}

const TClassInfo& TNXBasicCommonGen::StaticClassInfo() {
  using T = TNXBasicCommonGen;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicCommonGen", TLockComponent::StaticClassInfo())
          .Object("ClockPin", &T::GetClockPin)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Property("PumpPriority", &T::GetPumpPriority, &T::SetPumpPriority, 0u)
          .Event("OnStop", &T::SetOnStop)
          .Property("ClockSource", &T::GetClockSource, &T::SetClockSource, csAuto)
          .Build();
  return info;
}

bool TNXBasicCommonGen::GetEnabled() const {
  return FEnabled;
}

void TNXBasicCommonGen::SetEnabled(bool value) {
  bool changed = false;
  {
    TWriteSection section(*FLock);
    if (!section || FEnabled == value) return;
    FEnabled = value;
    changed = true;
    RunStopSafe("TNXBasicCommonGen::SetEnabled", [&] {
      if (value) {
        StartIfEnabled();
      } else {
        StreamStop();
      }
    });
  }
  if (changed) Changed();
}

std::uint32_t TNXBasicCommonGen::GetPumpPriority() const {
  return Locked(*FLock, FPumpPriority);
}

TNXClockSource TNXBasicCommonGen::GetClockSource() const {
  return Locked(*FLock, FClockSource);
}

void TNXBasicCommonGen::SetClockSource(TNXClockSource value) {
  {
    TWriteSection section(*FLock);
    if (!section || FClockSource == value) return;
    if (FIsRunning && !UsesExternalClock()) DropClock();
    FClockSource = value;
    if (FIsRunning) {
      RunStopSafe("TNXBasicCommonGen::SetClockSource", [this] {
        SendPumpRequest();
        StartPump();
      });
    }
  }
  Changed();
}

void TNXBasicCommonGen::SetOnStop(TNotifyEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnStop = std::move(value);
}

bool TNXBasicCommonGen::UsesExternalClock() const {
  switch (FClockSource) {
    case csExternal:
      return true;
    case csAuto:
      return FClockPin.IsLinked();
    case csInternal:
      break;
  }
  return false;
}

bool TNXBasicCommonGen::HasClock() const {
  TReadSection section(*FLock);
  return section && FClockGen != nullptr;
}

void TNXBasicCommonGen::Pump() {
  TWriteSection section(*FLock);
  if (section && UsesExternalClock()) GenerateInTurn();
}

bool TNXBasicCommonGen::GenerateInTurn() {
  const TKVStreamTurn::THold turn = WaitTurn();
  return turn && GenerateOutput();
}

void TNXBasicCommonGen::ServeOwedPulls() {
  for (int owed = FOwedPulls.exchange(0); owed > 0; --owed) {
    TWriteSection section(*FLock);
    if (!section || !FIsRunning || !GenerateOutput()) return;
  }
}

void TNXBasicCommonGen::Loaded() {
  TLockComponent::Loaded();
  DoLoaded(false);
}

void TNXBasicCommonGen::DoLoaded(bool forceDisable) {
  TWriteSection section(*FLock);
  if (!section) return;
  if (forceDisable) FEnabled = false;
  if (FEnabled) RunStopSafe("TNXBasicCommonGen::DoLoaded", [this] { StartIfEnabled(); });
}

void TNXBasicCommonGen::RunStopSafe(const char* place, const std::function<void()>& step) {
  try {
    step();
  } catch (const EFJException&) {
    // A stop on another thread refused this thread's locks after a send: the stop wins and
    // what was under way is abandoned.
    ReportDroppedException(place);
  }
}

void TNXBasicCommonGen::SendPumpRequest() {
  TWriteSection section(*FLock);
  if (!section) return;
  if (UsesExternalClock()) {
    FIsPump = true;
    return;
  }
  const auto request = std::make_shared<TFJPumpRequestOperation>(
      PumpIdentity(), TFJPumpType::ptMaster, FPumpPriority, GetSampleRate() / GetBufferSize());
  NotifyOutput(request);
  if (request->Pump == PumpIdentity()) {
    FPumpRate = request->DesiredRate;
    FIsPump = true;
  } else {
    FMasterPump = request->Pump;
    FIsPump = false;
  }
}

void TNXBasicCommonGen::StartIfEnabled() {
  TWriteSection section(*FLock);
  if (!section || IsLoading() || FIsRunning || !CanStart()) return;
  FFirstRequest = true;
  SendPumpRequest();
  DoStart();
}

void TNXBasicCommonGen::DoStart() {
  const std::optional<TFJReleaseSection> release = ReleaseSinks(TFJReleaseKind::Admit);
  TWriteSection section(*FLock);
  if (!section) return;
  FFirstRequest = true;
  FInStopping = false;
  SendPumpRequest();
  {
    const TKVStreamTurn::THold turn = WaitTurn();
    if (!turn) throw EFJOwnerStopped("The generator was stopped while it waited to start.");
    StreamStart();
    FIsRunning = true;
  }
  if (!UsesExternalClock() && !FIsPump) {
    const TKVStreamTurn::THold turn = WaitTurn();
    if (turn) NotifyOutput(std::make_shared<TFJStartPumpOperation>(FMasterPump.load()));
  }
  StartPump();
  FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(true));
}

std::optional<TFJReleaseSection> TNXBasicCommonGen::ReleaseSinks(TFJReleaseKind kind) {
  TFJDispatchSourcePin* pin = StreamPin();
  if (!pin) return std::nullopt;
  return std::optional<TFJReleaseSection>(std::in_place, *pin, kind);
}

void TNXBasicCommonGen::StreamStop() {
  {
    // Before the clock is joined and the turn taken: a delivery held in a sink would keep both
    // from ending.
    const std::optional<TFJReleaseSection> release = ReleaseSinks(TFJReleaseKind::Drop);
    TStopSection section(*FLock);
    if (!section) return;
    FInStopping = false;
    // The clock goes before the turn is taken: a tick waiting for the turn would never end. The
    // stop section stays while this thread waits for the turn: a holder that needs the lock is
    // refused, not blocked.
    DropClock();
    FIsRunning = false;
    try {
      const TKVStreamTurn::THold turn = FTurn.Wait({});
      if (turn) NotifyOutput(std::make_shared<TFJStopOperation>());
    } catch (...) {
      ReportDroppedException("TNXBasicCommonGen::StreamStop");
    }
    FEnabled = false;
    FFirstRequest = true;
    try {
      FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(false));
    } catch (...) {
      ReportDroppedException("TNXBasicCommonGen::StreamStop");
    }
  }
  // Not during destruction: the handler's own object may be gone by then.
  if (!FShutDown) RunOnStop();
}

void TNXBasicCommonGen::RunOnStop() {
  TNotifyEvent onStop;
  {
    TReadSection section(*FLock);
    if (section) onStop = FOnStop;
  }
  if (onStop) onStop(this);
}

void TNXBasicCommonGen::SetClock(std::shared_ptr<IThread> clock) {
  FClockGen = std::move(clock);
}

void TNXBasicCommonGen::DropClock() {
  std::shared_ptr<IThread> clock = std::move(FClockGen);
  if (!clock) return;
  if (IsMainThread()) {
    clock.reset();  // ends its thread (from its own thread: only asks it to end)
    return;
  }
  // Not here: the caller may be the clock's own thread. The job ends exactly this clock, never
  // one that a restart made meanwhile; destruction ends it when the job has not run by then.
  {
    std::lock_guard guard(FDroppedMutex);
    FDroppedClocks.push_back(clock);
  }
  RunOnMainThread(FLifetime, [this, weak = std::weak_ptr<IThread>(clock)] {
    std::shared_ptr<IThread> ended;
    {
      std::lock_guard guard(FDroppedMutex);
      const auto found =
          std::find_if(FDroppedClocks.begin(), FDroppedClocks.end(),
                       [&](const std::shared_ptr<IThread>& item) { return item == weak.lock(); });
      if (found == FDroppedClocks.end()) return;
      ended = std::move(*found);
      FDroppedClocks.erase(found);
    }
    ended.reset();
  });
}

void TNXBasicCommonGen::EndDroppedClocks() {
  std::vector<std::shared_ptr<IThread>> clocks;
  {
    std::lock_guard guard(FDroppedMutex);
    clocks.swap(FDroppedClocks);
  }
  clocks.clear();  // joins each
}

void TNXBasicCommonGen::ShutDown() {
  if (FShutDown.exchange(true)) return;
  std::shared_ptr<IThread> clock;
  // From here on other threads' requests for the lock are refused, so a late tick or a pull
  // returns at once.
  RBStopForGood(*FLock, [&] {
    StreamStop();
    clock = std::move(FClockGen);
  });
  clock.reset();
  EndDroppedClocks();
  TRBComponentPins pins;
  AddOwnedPins(pins);
  RBUnlinkPins(pins);
}

void TNXBasicCommonGen::AddOwnedPins(TRBComponentPins& pins) {
  pins.Sinks.push_back(&FClockPin);
}

void TNXBasicCommonGen::IgnoreStream() {
  NotifyOutput(std::make_shared<TFJIgnoreStreamOperation>());
}

bool TNXBasicCommonGen::SourceDispatch(const TFJOperationRef& operation) {
  TWriteSection section(*FLock);
  if (!section || !operation) return false;
  if (auto* start = operation->As<TFJStartSampleRateOperation>()) {
    SendPumpRequest();
    SampleRateChanged(start->SampleRate);
    StartPump();
  } else if (operation->IsType<TFJStopOperation>()) {
    StreamStop();
  } else if (operation->IsType<TFJQueryStreamOperation>()) {
    if (!FEnabled) IgnoreStream();
  } else if (auto* pull = operation->As<TFJMasterPumpOperation>()) {
    MasterPump(*pull);
  }
  return false;
}

void TNXBasicCommonGen::MasterPump(const TFJMasterPumpOperation& operation) {
  // Only a started stream is pulled. A pull that comes while the start's own sends have given the
  // lock up (the bid, the start) produces nothing: made before the start, that buffer would come
  // before the start downstream, and the start resets the signal, so the first buffer came twice.
  if (!FIsRunning) return;
  const bool produce = !FIsPump && operation.Pump == FMasterPump.load() &&
                       (operation.OperationID != FLastOperationID || FFirstRequest);
  FFirstRequest = false;
  FLastOperationID = operation.OperationID;
  if (!produce) return;
  // A pull never waits for the turn: its holder produces the buffer before it gives the turn up.
  if (const TKVStreamTurn::THold turn = FTurn.TryOrOwe()) {
    GenerateOutput();
  } else {
    ++FOwedPulls;
  }
}

void TNXBasicCommonGen::ClockPinDispatch(const TFJOperationRef& operation) {
  TWriteSection section(*FLock);
  if (!section || !operation) return;
  if (operation->IsType<TFJClockOperation>()) {
    if (UsesExternalClock() && FIsPump) GenerateInTurn();
    return;
  }
  FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(FEnabled));
}

// ---------------------------------------------------------------------------------------------
// TNXCommonGen

TNXCommonGen::TNXCommonGen(TLockComponent* owner) : TNXBasicCommonGen(owner) {}

const TClassInfo& TNXCommonGen::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXCommonGen>("TNXCommonGen", TNXBasicCommonGen::StaticClassInfo())
          .Property("SampleRate", &TNXCommonGen::GetSampleRateValue, &TNXCommonGen::SetSampleRate,
                    kDefaultSampleRate)
          .Build();
  return info;
}

double TNXCommonGen::GetSampleRateValue() const {
  return Locked(*FLock, FSampleRate);
}

void TNXCommonGen::SetSampleRate(double value) {
  if (value == 0) value = 1e-6;
  Setter(FSampleRate, std::max(value, 0.0));
}

TNXCommonGen::TClockPlan TNXCommonGen::PlanClock(std::int32_t bufferSize, double sampleRate) {
  // A rate that rounds to 0 (or is no number) paces as 1 Hz; one beyond 64 bits as the largest.
  constexpr double kMaxRate = 9.0e18;
  double rounded = std::isnan(sampleRate) ? 0 : std::nearbyint(std::min(sampleRate, kMaxRate));
  const auto rate = static_cast<__int128>(std::max(rounded, 1.0));
  const auto size = static_cast<__int128>(std::max(bufferSize, 1));
  // The smallest n whose interval (size × 10^7 × n) div rate reaches 10000 (1 ms):
  // n ≥ 10000 × rate / (size × 10^7), that is n = ceil(rate / (size × 1000)), at least 1.
  const __int128 divisor = size * 1000;
  __int128 n = std::max<__int128>((rate + divisor - 1) / divisor, 1);
  n = std::min<__int128>(n, std::numeric_limits<std::int32_t>::max());
  __int128 interval = size * 10000000 * n / rate;
  interval = std::min<__int128>(interval, std::numeric_limits<std::int64_t>::max());
  return {static_cast<std::int64_t>(interval), static_cast<std::int32_t>(n)};
}

void TNXCommonGen::SendPumpRequest() {
  FBuffersPerGen = 1;
  TNXBasicCommonGen::SendPumpRequest();
}

void TNXCommonGen::StreamStart() {
  ResetState();
  const double rate = GetSampleRateValue();
  SampleRateChanged(rate);
  NotifyOutput(std::make_shared<TFJStartSampleRateOperation>(rate));
}

void TNXCommonGen::StartPump() {
  TWriteSection section(*FLock);
  if (!section || !FIsPump || UsesExternalClock() || HasClock()) return;
  const TClockPlan plan = PlanClock(GetBufferSize(), GetSampleRateValue());
  if (plan.IntervalHns <= 0) return;
  FBuffersPerGen = plan.BuffersPerTick;
  SetClock(TNXClockGen::Create(
      this, plan.IntervalHns,
      [this](TBasicThread& clock) {
        TWriteSection tick(*FLock);
        // A clock that was dropped (its end may still be on its way) produces nothing.
        if (!tick || !IsCurrentClock(clock)) return;
        // A refused generation may have left the tick without its lock, while the stop that
        // refused it drops this clock: the tick ends there. Each buffer in a turn of its own,
        // after which the clock may have been dropped.
        for (std::int32_t i = FBuffersPerGen; i > 0; --i) {
          const TKVStreamTurn::THold turn = WaitTurn();
          if (!turn || !IsCurrentClock(clock) || !GenerateOutput()) return;
        }
      },
      ReportClockError));
}

// ---------------------------------------------------------------------------------------------
// TNXCommonBufferGen

TNXCommonBufferGen::TNXCommonBufferGen(TLockComponent* owner) : TNXCommonGen(owner) {}

const TClassInfo& TNXCommonBufferGen::StaticClassInfo() {
  using T = TNXCommonBufferGen;
  static const TClassInfo info =
      TClassBuilder<T>("TNXCommonBufferGen", TNXCommonGen::StaticClassInfo())
          .Property("BufferSize", &T::GetBufferSizeValue, &T::SetBufferSize, kDefaultBufferSize)
          .Event("OnStart", &T::SetOnStart)
          .Build();
  return info;
}

std::int32_t TNXCommonBufferGen::GetBufferSizeValue() const {
  return Locked(*FLock, FBufferSize);
}

void TNXCommonBufferGen::SetBufferSize(std::int32_t value) {
  Setter(FBufferSize, std::max(value, 1));
}

void TNXCommonBufferGen::SetOnStart(TNXStartNotify value) {
  TWriteSection section(*FLock);
  if (section) FOnStart = std::move(value);
}

void TNXCommonBufferGen::DoStart() {
  {
    TWriteSection section(*FLock);
    if (!section) return;
    if (FOnStart) FOnStart(this, GetSampleRateValue());
  }
  TNXCommonGen::DoStart();
}

// ---------------------------------------------------------------------------------------------
// TNXCommonBaseRealGen

const TClassInfo& TNXCommonBaseRealGen::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXCommonBaseRealGen>(
                                     "TNXCommonBaseRealGen", TNXCommonBufferGen::StaticClassInfo())
                                     .Build();
  return info;
}

void TNXCommonBaseRealGen::GenerateValue(double& value) {
  const std::shared_ptr<INXRealBuffer> buffer = TNXRealBuffer::CreateValue(value, 1);
  bool send = true;
  bool stop = false;
  Generate(buffer, send, stop);
  if (send) value = buffer->GetItem(0);
  if (stop) StreamStop();
}

// ---------------------------------------------------------------------------------------------
// TNXCommonRealGen

TNXCommonRealGen::TNXCommonRealGen(TLockComponent* owner)
    : TNXCommonBaseRealGen(owner),
      FOutputPin(this, FLock, nullptr,
                 [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                   return SourceDispatch(operation);
                 }) {
  FOutputPin.AddFunctionSource(FClockPin);
}

void TNXCommonRealGen::AddOwnedPins(TRBComponentPins& pins) {
  TNXCommonBaseRealGen::AddOwnedPins(pins);
  pins.Sources.push_back(&FOutputPin);
}

const TClassInfo& TNXCommonRealGen::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXCommonRealGen>("TNXCommonRealGen", TNXCommonBaseRealGen::StaticClassInfo())
          .Object("OutputPin", &TNXCommonRealGen::GetOutputPin)
          .Build();
  return info;
}

bool TNXCommonRealGen::NotifyOutput(const TFJOperationRef& operation) {
  return FOutputPin.Notify(operation);
}

bool TNXCommonRealGen::GenerateOutput() {
  TWriteSection section(*FLock);
  if (!section) return false;
  if (FInStopping || !FEnabled) return true;
  const auto size = static_cast<std::uint32_t>(GetBufferSizeValue());
  // Generate starts from silence, as on a new buffer, though the kept one is used again.
  std::fill_n(FOutputBuffer.Write(size), size, 0.0);
  const std::shared_ptr<INXRealBuffer> buffer = FOutputBuffer.Share();
  bool send = true;
  bool stop = false;
  Generate(buffer, send, stop);
  try {
    if (send) FOutputPin.SubmitBuffer(buffer);
  } catch (const EFJOwnerStopped&) {
    return false;  // a stop on another thread refused the lock back after the send: it wins
  }
  if (stop) {
    FInStopping = true;
    StreamStop();
  }
  return true;
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kGeneratorClassesRegistered =
    (RegisterClasses({&TNXBasicCommonGen::StaticClassInfo(), &TNXCommonGen::StaticClassInfo(),
                      &TNXCommonBufferGen::StaticClassInfo(),
                      &TNXCommonBaseRealGen::StaticClassInfo(),
                      &TNXCommonRealGen::StaticClassInfo()}),
     true);

}  // namespace
