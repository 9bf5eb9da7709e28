#include "KVCommonPlayer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "FJStreamRegistry.h"

namespace {

constexpr std::int64_t kHnsPerSecond = 10000000;  // 100 ns units
constexpr std::int64_t kHnsPerMs = 10000;
constexpr double kSecondsPerDay = 86400.0;
// The frame delay when DoOpen left none.
constexpr std::int32_t kDefaultFrameDelayMs = 10;

// value x multiplier / divisor without overflow, clamped to the int64 range; 0 for a divisor 0.
std::int64_t ScaleClamped(std::int64_t value, std::int64_t multiplier, std::int64_t divisor) {
  if (divisor == 0) return 0;
  const __int128 result = static_cast<__int128>(value) * multiplier / divisor;
  if (result > std::numeric_limits<std::int64_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  if (result < std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(result);
}

bool SameFormat(const TKVWaveFormatExtensible& first, const TKVWaveFormatExtensible& second) {
  return std::memcmp(&first, &second, sizeof first) == 0;
}

void RegisterPlayerStream() {
  static const bool registered = [] {
    FJRegisterStream<IFJInt64TimeRangedStream>();
    return true;
  }();
  (void)registered;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pins

TFJInt64TimeRangedStatePin::TFJInt64TimeRangedStatePin(TLockComponent* owner,
                                                       std::shared_ptr<IBasicLock> ownerLock,
                                                       TFJBasicPinNotificationEvent operationEvent)
    : TFJStatePin(owner, std::move(ownerLock), std::move(operationEvent)) {
  RegisterPlayerStream();
  DeclareTypes<IFJInt64TimeRangedStream>(FJPassOperation);
  ImplementInterfaces<IFJInt64TimeRangedStream>();
}

const TClassInfo& TFJInt64TimeRangedStatePin::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TFJInt64TimeRangedStatePin>(
                                     "TFJInt64TimeRangedStatePin", TFJStatePin::StaticClassInfo())
                                     .Build();
  return info;
}

void TFJInt64TimeRangedStatePin::SubmitValueRange(std::int64_t value, std::int64_t minimum,
                                                  std::int64_t maximum, double minimumTime,
                                                  double maximumTime) {
  Notify(std::make_shared<TFJInt64TimeRangeOperation>(value, minimum, maximum, minimumTime,
                                                      maximumTime));
}

// ---------------------------------------------------------------------------------------------
// TKVAudioPlayerSegment

TKVAudioPlayerSegment::TKVAudioPlayerSegment(std::shared_ptr<IChangeNotifyLock> lock,
                                             TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TKVAudioPlayerSegment::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioPlayerSegment>("TKVAudioPlayerSegment",
                                           TLockPersistent::StaticClassInfo())
          .Property("Enabled", &TKVAudioPlayerSegment::GetEnabled,
                    &TKVAudioPlayerSegment::SetEnabled, false)
          .Property("StartSample", &TKVAudioPlayerSegment::GetStartSample,
                    &TKVAudioPlayerSegment::SetStartSample, std::int64_t{0})
          .Property("StopSample", &TKVAudioPlayerSegment::GetStopSample,
                    &TKVAudioPlayerSegment::SetStopSample, std::int64_t{100})
          .Build();
  return info;
}

bool TKVAudioPlayerSegment::GetEnabled() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FEnabled;
}

std::int64_t TKVAudioPlayerSegment::GetStartSample() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FStartSample;
}

std::int64_t TKVAudioPlayerSegment::GetStopSample() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FStopSample;
}

void TKVAudioPlayerSegment::SetStartSample(std::int64_t value) {
  Setter(FStartSample, std::max<std::int64_t>(value, 0), [this] {
    if (FStartSample > FStopSample) FStopSample = FStartSample;
  });
}

void TKVAudioPlayerSegment::SetStopSample(std::int64_t value) {
  Setter(FStopSample, std::max<std::int64_t>(value, 0), [this] {
    if (FStopSample < FStartSample) FStartSample = FStopSample;
  });
}

// ---------------------------------------------------------------------------------------------
// TKVBasicCommonPlayer

TKVBasicCommonPlayer::TKVBasicCommonPlayer(TLockComponent* owner)
    : TLockComponent(owner),
      FOutputPin(this, FLock, nullptr,
                 [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                   return SourceDispatch(operation);
                 }),
      FProgressPin(
          this, FLock,
          [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
            if (const auto* position = operation->As<TFJTypedSuppliedOperation<std::int64_t>>())
              SetCurrentSample(position->Value);
            return false;
          }),
      FClockPin(this, FLock,
                [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                  return ClockPinDispatch(operation);
                }) {
  FOutputPin.AddFunctionSource(FClockPin);
}

TKVBasicCommonPlayer::~TKVBasicCommonPlayer() {
  ShutDown();
}

const TClassInfo& TKVBasicCommonPlayer::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVBasicCommonPlayer>("TKVBasicCommonPlayer", TLockComponent::StaticClassInfo())
          .Property("FileName", &TKVBasicCommonPlayer::GetFileName,
                    &TKVBasicCommonPlayer::SetFileName)
          .Property("RestartOnNewFile", &TKVBasicCommonPlayer::GetRestartOnNewFile,
                    &TKVBasicCommonPlayer::SetRestartOnNewFile, true)
          .Property("PumpPriority", &TKVBasicCommonPlayer::GetPumpPriority,
                    &TKVBasicCommonPlayer::SetPumpPriority, 0u)
          .Property("Enabled", &TKVBasicCommonPlayer::GetEnabled, &TKVBasicCommonPlayer::SetEnabled,
                    true)
          .Property("Paused", &TKVBasicCommonPlayer::GetPaused, &TKVBasicCommonPlayer::SetPaused,
                    false)
          .Property("Loop", &TKVBasicCommonPlayer::GetLoop, &TKVBasicCommonPlayer::SetLoop, false)
          .Property("ClockSource", &TKVBasicCommonPlayer::GetClockSource,
                    &TKVBasicCommonPlayer::SetClockSource, csAuto)
          .Property("BufferSize", &TKVBasicCommonPlayer::GetBufferSize,
                    &TKVBasicCommonPlayer::SetBufferSize, std::int32_t{1024})
          .Event("OnProgress", &TKVBasicCommonPlayer::SetOnProgress)
          .Event("OnStop", &TKVBasicCommonPlayer::SetOnStop)
          .Object("OutputPin", &TKVBasicCommonPlayer::GetOutputPin)
          .Object("ProgressPin", &TKVBasicCommonPlayer::GetProgressPin)
          .Object("ClockPin", &TKVBasicCommonPlayer::GetClockPin)
          .Build();
  return info;
}

void TKVBasicCommonPlayer::ShutDown() {
  if (FShutDown.exchange(true)) return;
  try {
    StopPlaying(true, true, false);
  } catch (...) {
    ReportDroppedException("TKVBasicCommonPlayer destruction");
  }
  // From here on the other threads' requests for the lock are refused: no pump, clock tick or
  // operation from a sink reaches the player any more.
  RBStopForGood(*FLock);
  FreeTimer();
  FPullThread.Close();
  RBUnlinkPins({{&FClockPin}, {&FOutputPin, &FProgressPin}});
  // Only now, with no other thread left to post (they post under the player's lock, which now
  // refuses them, and the clock is joined), the jobs posted so far are dropped: dropped any
  // earlier, the token could go while a pump posts to it.
  FLifetime.reset();
}

void TKVBasicCommonPlayer::Loaded() {
  TLockComponent::Loaded();
  TWriteSection section(*FLock);
  if (section && FEnabled) StartPlaying(false);
}

void TKVBasicCommonPlayer::Start() {
  SetEnabled(true);
}

void TKVBasicCommonPlayer::Stop() {
  SetEnabled(false);
}

void TKVBasicCommonPlayer::Open() {
  // A start waits for the stream's turn: a sink holding its sender back lets it go meanwhile.
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  TWriteSection section(*FLock);
  if (!section || FOpened) return;
  FReadFailing = false;
  DoOpen();
  if (!FOpened) return;
  FitToFile();
  // Only a player whose stream is under way plays on; Start starts the others. A play whose end
  // was reached is over: its stop is still to come, and Close has ended its stream.
  if (!FEnabled || FEndReached || !(FStreamStarted || FPaused)) return;
  // Close ended the stream downstream, and the file may have been replaced by one of another
  // format: a start in the format of the file now open comes before its first buffer.
  AnnounceStream(false);
  // A file of another rate may need another pace.
  if (FClockGen &&
      FClockGen->GetInterval() !=
          std::int64_t{FFrameDelay > 0 ? FFrameDelay : kDefaultFrameDelayMs} * kHnsPerMs) {
    FreeTimer();
    CreateTimer();
  }
}

void TKVBasicCommonPlayer::Close() {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Drop);
  TStopSection section(*FLock);
  if (!section) return;
  const TKVStreamTurn::THold turn = WaitTurnStopping();
  if (!turn || !FOpened) return;
  const bool running = std::exchange(FRunning, false);
  DoClose();
  FOpened = false;
  // Sent once the file is closed: a pump that gets in while the send gives up the lock finds
  // nothing to play, so no buffer follows the end-stop. Only a stream that runs downstream is
  // ended: a player stopped and opened again has none.
  if (running) NotifyOutput(std::make_shared<TFJEndStopOperation>());
}

void TKVBasicCommonPlayer::Pump() {
  TWriteSection section(*FLock);
  if (section && (UsesExternalClock() || FPaused)) PumpInTurn();
}

bool TKVBasicCommonPlayer::GetEnabled() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FEnabled;
}

void TKVBasicCommonPlayer::SetEnabled(bool value) {
  TWriteSection section(*FLock);
  if (!section) return;
  if (value == FEnabled && !(value && !FOpened)) return;
  FEnabled = value;
  if (IsLoading()) return;
  if (value)
    StartPlaying(false);
  else
    StopPlaying(true, true, FRestartOnNewFile);
}

std::string TKVBasicCommonPlayer::GetFileName() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FFileName;
}

void TKVBasicCommonPlayer::SetFileName(std::string value) {
  TWriteSection section(*FLock);
  if (!section || value == FFileName) return;
  FFileName = std::move(value);
  if (IsLoading()) return;
  if (FRestartOnNewFile) {
    if (FEnabled) {
      SetEnabled(false);
      SetEnabled(true);
    }
  } else if (FEnabled) {
    // The new file plays on in the stream that runs: the old one is closed without a stop
    // downstream (the clock keeps running) and the new one opened without a new start.
    IntStop(false, false, false);
    FEnabled = true;
    StartPlaying(false);
  }
  section.Release();
  Changed();
}

bool TKVBasicCommonPlayer::GetRestartOnNewFile() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FRestartOnNewFile;
}

std::uint32_t TKVBasicCommonPlayer::GetPumpPriority() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FPumpPriority;
}

bool TKVBasicCommonPlayer::GetPaused() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FPaused;
}

void TKVBasicCommonPlayer::SetPaused(bool value) {
  TWriteSection section(*FLock);
  if (!section || value == FPaused) return;
  if (value)
    Pause();
  else
    Resume();
}

bool TKVBasicCommonPlayer::GetLoop() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FLoop;
}

TNXClockSource TKVBasicCommonPlayer::GetClockSource() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FClockSource;
}

std::int32_t TKVBasicCommonPlayer::GetBufferSize() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FBufferSize;
}

void TKVBasicCommonPlayer::SetBufferSize(std::int32_t value) {
  Setter(FBufferSize, std::max(value, 1));
}

TRBProgressEvent TKVBasicCommonPlayer::GetOnProgress() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FOnProgress;
}

void TKVBasicCommonPlayer::SetOnProgress(TRBProgressEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnProgress = std::move(value);
}

TNotifyEvent TKVBasicCommonPlayer::GetOnStop() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FOnStop;
}

void TKVBasicCommonPlayer::SetOnStop(TNotifyEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnStop = std::move(value);
}

TKVWaveFormatExtensible TKVBasicCommonPlayer::GetWaveFormat() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FOpened ? FWaveFormat : TKVWaveFormatExtensible{};
}

bool TKVBasicCommonPlayer::GetOpened() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FOpened;
}

std::int32_t TKVBasicCommonPlayer::GetFrameDelay() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FFrameDelay;
}

bool TKVBasicCommonPlayer::IsPump() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FIsPump;
}

bool TKVBasicCommonPlayer::HasClock() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FClockGen != nullptr;
}

bool TKVBasicCommonPlayer::UsesExternalClock() const {
  return FClockSource == csExternal || (FClockSource == csAuto && FClockPin.IsLinked());
}

void TKVBasicCommonPlayer::PumpInTurn() {
  const TKVStreamTurn::THold turn = WaitTurn();
  if (turn) IntPump();
}

void TKVBasicCommonPlayer::OwePull() {
  FPullThread.Post([this] {
    try {
      TWriteSection section(*FLock);
      if (section) PumpInTurn();
    } catch (const EFJException&) {
      // A stop on another thread refused the locks back after the send: the stop wins.
    } catch (...) {
      ReportDroppedException("TKVBasicCommonPlayer pull");
    }
  });
}

void TKVBasicCommonPlayer::AnnounceStream(bool restart) {
  {
    const TKVStreamTurn::THold turn = WaitTurn();
    if (!turn) return;
    if (!FRunning || restart || !SameFormat(FWaveFormat, FAnnouncedFormat)) {
      FAnnouncedFormat = FWaveFormat;
      FRunning = true;
      NotifyOutput(std::make_shared<TFJStartWaveOperation>(FWaveFormat, FPaused));
    }
  }
  const TKVStreamTurn::THold turn = WaitTurn();
  if (turn && !UsesExternalClock() && !FIsPump)
    NotifyOutput(std::make_shared<TFJStartPumpOperation>(FMasterPump));
}

bool TKVBasicCommonPlayer::NotifyOutput(const TFJOperationRef& operation) {
  try {
    return FOutputPin.Notify(operation);
  } catch (const EFJException&) {
    // The send met a stop of this player begun on another thread: it ends here, as it would
    // have had it come a moment later.
    return false;
  }
}

void TKVBasicCommonPlayer::PostToMainThread(TJob job, TMainThreadCall call) {
  if (FLifetime) RunOnMainThread(*FLifetime, std::move(job), call);
}

void TKVBasicCommonPlayer::StartPlaying(bool restart) {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  if (UsesExternalClock()) {
    FIsPump = true;
    StartStream(restart);
    return;
  }
  auto request = std::make_shared<TFJPumpRequestOperation>(PumpIdentity(), TFJPumpType::ptMaster,
                                                           FPumpPriority, 1.0);
  NotifyOutput(request);
  if (request->Pump == PumpIdentity()) {
    FIsPump = true;
    StartStream(restart);
    return;
  }
  FIsPump = false;
  FMasterPump = request->Pump;
  FInStartPump = true;
  try {
    StartStream(restart);
  } catch (...) {
    FInStartPump = false;
    throw;
  }
  FInStartPump = false;
}

void TKVBasicCommonPlayer::CreateTimer() {
  FStreamStarted = true;
  if (!FIsPump || UsesExternalClock() || FClockGen) return;
  // Open recomputes the delay, to 0 for a buffer shorter than half a millisecond; a resume after
  // it makes the clock here, so the stream start's floor is applied here as well.
  if (FFrameDelay <= 0) FFrameDelay = kDefaultFrameDelayMs;
  FClockGen = TNXClockGen::Create(
      this, std::int64_t{FFrameDelay} * kHnsPerMs,
      [this] {
        TWriteSection section(*FLock);
        if (section && !FPaused) PumpInTurn();
      },
      [](TNXClockGen&, std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (...) {
          ReportDroppedException("TKVBasicCommonPlayer clock");
        }
      });
}

void TKVBasicCommonPlayer::FreeTimer() {
  // Under a stop section: the clock's pump waiting for the lock is refused instead of blocking
  // the join below.
  TStopSection section(*FLock);
  FStreamStarted = false;
  std::shared_ptr<TNXClockGen> clock = std::move(FClockGen);
  clock.reset();  // terminates and joins the clock's thread
}

void TKVBasicCommonPlayer::IntStop(bool sendStop, bool destroyTimer, bool isEndStop) {
  {
    TWriteSection section(*FLock);
    if (section) FEnabled = false;
  }
  try {
    FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(false));
  } catch (const EFJException&) {
  }
  TStopSection section(*FLock);
  // A player closed after the end of its range was reached still ends (StopPlaying).
  if (!section || !(FOpened || FEndReached)) return;
  PostToMainThread([this, sendStop, destroyTimer, isEndStop] {
    StopPlaying(sendStop, destroyTimer, isEndStop);
    if (isEndStop) {
      TWriteSection write(*FLock);
      if (write) FEnabled = false;
    }
  });
}

void TKVBasicCommonPlayer::PostEndStop() {
  const std::uint64_t stream = FStreamNumber;
  const bool sendStop = FRestartOnNewFile;
  PostToMainThread([this, stream, sendStop] {
    {
      TReadSection section(*FLock);
      if (!section || stream != FStreamNumber) return;  // a later stream runs now
    }
    IntStop(sendStop, true, true);
  });
}

void TKVBasicCommonPlayer::StopPlaying(bool sendStop, bool destroyTimer, bool isEndStop) {
  // Before the clock is joined and the turn taken: a delivery held in a sink (a full input) would
  // keep both from ending.
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Drop);
  TStopSection section(*FLock);
  if (!section) return;
  // A closed player has nothing to stop, unless the end of its range was reached before Close
  // closed it: that end still ends the play, with OnStop (Close sent the end-stop already). Its
  // clock stops all the same: the next start makes its own, at the pace of the file it opens.
  if (!(FOpened || FEndReached)) {
    if (destroyTimer) FreeTimer();
    FPullThread.End();
    return;
  }
  FEndReached = false;
  FEnabled = false;
  FFirstRequest = true;
  // The stop is carried out even when OnStop raises; the exception follows afterwards.
  std::exception_ptr handlerError;
  if (FOnStop) {
    try {
      FOnStop(this);
    } catch (...) {
      handlerError = std::current_exception();
    }
  }
  // The clock and the pull thread go before the turn is taken: a tick or an owed pull waiting
  // for the turn would never end.
  if (destroyTimer) FreeTimer();
  FPullThread.End();
  const TKVStreamTurn::THold turn = WaitTurnStopping();
  if (turn && FOpened) {
    const bool running = FRunning;
    if (sendStop) FRunning = false;
    DoClose();
    FOpened = false;
    // Sent once the file is closed, as by Close, to a stream that runs downstream.
    if (sendStop && running) {
      if (isEndStop)
        NotifyOutput(std::make_shared<TFJEndStopOperation>());
      else
        NotifyOutput(std::make_shared<TFJStopOperation>());
    }
  }
  if (handlerError) std::rethrow_exception(handlerError);
}

void TKVBasicCommonPlayer::Pause() {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  TWriteSection section(*FLock);
  if (!section) return;
  {
    const TKVStreamTurn::THold turn = WaitTurn();
    if (!turn || FPaused) return;
    FPaused = true;
    if (FEnabled) NotifyOutput(std::make_shared<TFJNXPauseOperation>());
  }
  FreeTimer();
  try {
    FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(false));
  } catch (const EFJException&) {
  }
}

void TKVBasicCommonPlayer::Resume() {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  TWriteSection section(*FLock);
  if (!section) return;
  {
    const TKVStreamTurn::THold turn = WaitTurn();
    if (!turn || !FPaused) return;
    FPaused = false;
    if (FEnabled) NotifyOutput(std::make_shared<TFJNXResumeOperation>());
  }
  if (FEnabled) {
    // The timer side first: a pump does nothing while it is stopped, and a resume plays one
    // buffer at once. A pump that ends the range frees the timer again. Each buffer in a turn
    // of its own.
    CreateTimer();
    PumpInTurn();
    for (; FPumpCounter > 0; --FPumpCounter) PumpInTurn();
  }
  try {
    FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(FEnabled));
  } catch (const EFJException&) {
  }
}

bool TKVBasicCommonPlayer::SourceDispatch(const TFJOperationRef& operation) {
  if (operation->IsType<TFJStartSampleRateOperation>()) {
    StartStream(false);
    const TKVStreamTurn::THold turn = WaitTurn();
    return turn && NotifyOutput(operation);
  }
  if (operation->IsType<TFJStopOperation>()) {
    IntStop(true, true, false);
    const TKVStreamTurn::THold turn = WaitTurn();
    return turn && NotifyOutput(operation);
  }
  if (const auto* pump = operation->As<TFJMasterPumpOperation>()) {
    MasterPumpReceived(pump->Pump, pump->OperationID);
    return false;
  }
  // A query is answered on the asking thread before it returns, outside the stream's order; so is
  // whatever else a sink asks through the player.
  if (operation->IsType<TFJQueryStreamOperation>()) {
    if (!FEnabled || FFileName.empty()) NotifyOutput(std::make_shared<TFJIgnoreStreamOperation>());
    return NotifyOutput(operation);
  }
  return NotifyOutput(operation);
}

bool TKVBasicCommonPlayer::ClockPinDispatch(const TFJOperationRef& operation) {
  if (operation->IsType<TFJClockOperation>()) {
    ClockReceived();
    return false;
  }
  // A link's stop: the clock goes away, there is nobody to answer.
  if (operation->IsType<TFJStopOperation>()) return false;
  bool needed;
  {
    TReadSection section(*FLock);
    if (!section) return false;
    needed = FEnabled && !FPaused;
  }
  try {
    FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(needed));
  } catch (const EFJException&) {
  }
  return false;
}

void TKVBasicCommonPlayer::MasterPumpReceived(TFJObjectRef pump, std::uint64_t operationID) {
  const bool play =
      !FIsPump && pump == FMasterPump && (operationID != FLastOperationID || FFirstRequest);
  FFirstRequest = false;
  FLastOperationID = operationID;
  if (!play) return;
  // A pull never waits for the turn: when it is taken, the pull thread plays the buffer in line.
  if (const TKVStreamTurn::THold turn = FTurn.TryOrOwe()) {
    IntPump();
  } else {
    OwePull();
  }
}

void TKVBasicCommonPlayer::ClockReceived() {
  TWriteSection section(*FLock);
  if (!section) return;
  if (FPaused || (FIsPump && UsesExternalClock())) PumpInTurn();
}

// ---------------------------------------------------------------------------------------------
// TKVCommonPlayer

TKVCommonPlayer::TKVCommonPlayer(TLockComponent* owner)
    : TKVBasicCommonPlayer(owner), FPlaySegment(FLock) {}

TKVCommonPlayer::~TKVCommonPlayer() {
  ShutDown();
}

const TClassInfo& TKVCommonPlayer::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVCommonPlayer>("TKVCommonPlayer", TKVBasicCommonPlayer::StaticClassInfo())
          .Object("PlaySegment", &TKVCommonPlayer::GetPlaySegment)
          .Build();
  return info;
}

std::int64_t TKVCommonPlayer::GetStartSample() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FStartSample;
}

std::int64_t TKVCommonPlayer::GetStopSample() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FStopSample;
}

std::int64_t TKVCommonPlayer::DoGetSamplesCount() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FLength;
}

std::int64_t TKVCommonPlayer::DoGetCurrentSample() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FSample;
}

void TKVCommonPlayer::DoSetCurrentSample(std::int64_t value) {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Flush);
  TWriteSection section(*FLock);
  if (!section) return;
  const TKVStreamTurn::THold turn = WaitTurn();
  if (turn) SeekTo(value);
}

void TKVCommonPlayer::SeekTo(std::int64_t value) {
  // Before the first frame nothing can be read; past the last one the range is over.
  value = std::clamp(value, FileStartSample(), FileEndSample());
  if (value == FSample) return;
  FSample = value;
  ResetPosition();
  // A stopped or closed player has no stream downstream to flush.
  if (FRunning) NotifyOutput(std::make_shared<TFJFlushStreamOperation>());
}

std::int64_t TKVCommonPlayer::DoGetCurrentTime() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return ScaleClamped(FSample, kHnsPerSecond, FWaveFormat.Format.nSamplesPerSec);
}

void TKVCommonPlayer::DoSetCurrentTime(std::int64_t value) {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Flush);
  TWriteSection section(*FLock);
  if (!section) return;
  const TKVStreamTurn::THold turn = WaitTurn();
  if (turn) SeekTo(ScaleClamped(value, FWaveFormat.Format.nSamplesPerSec, kHnsPerSecond));
}

std::int64_t TKVCommonPlayer::DoGetDurationTime() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return ScaleClamped(FLength, kHnsPerSecond, FWaveFormat.Format.nSamplesPerSec);
}

std::int32_t TKVCommonPlayer::BufferBits() const {
  const std::int32_t valid = FWaveFormat.Samples.wValidBitsPerSample;
  const std::int32_t container = FWaveFormat.Format.wBitsPerSample;
  return (valid + 7) / 8 * 8 == container ? valid : container;
}

void TKVCommonPlayer::FitToFile() {
  // The file may have been replaced while the player was closed, by a shorter or a longer one, or
  // one of another format: the range is the one a start on it sets (a position past its end ends
  // the play, or loops, as the end of a file does), and the read-ahead buffer holds its frames.
  SetRange();
  // Frames read ahead in another format are of no use: the next read goes on at FSample.
  if (!FInternalBuffer || !SameFormat(FInternalFormat, FWaveFormat)) {
    MakeInternalBuffer();
    ResetPosition();
  }
}

std::int64_t TKVCommonPlayer::FileEndSample() const {
  return FileStartSample() + std::max<std::int64_t>(FLength, 0);
}

void TKVCommonPlayer::SetRange() {
  const std::int64_t last = FileEndSample() - 1;
  if (FPlaySegment.GetEnabled()) {
    // Not before the first frame, also for an empty file (whose range is then empty).
    FStartSample = std::max(FileStartSample(), std::min(last, FPlaySegment.GetStartSample()));
    FStopSample = std::min(last, FPlaySegment.GetStopSample());
  } else {
    FStartSample = FileStartSample();
    FStopSample = last;
  }
}

void TKVCommonPlayer::MakeInternalBuffer() {
  FInternalFormat = FWaveFormat;
  FInternalBuffer = TKVAudioBuffer::CreateSizeEx(
      FWaveFormat.Format.nSamplesPerSec, BufferBits(), FWaveFormat.Format.nChannels,
      static_cast<std::uint32_t>(FBufferSize), FWaveFormat.dwChannelMask);
}

void TKVCommonPlayer::ResetPosition() {
  FInternalPosition = 0;
  FInternalSize = 0;
}

void TKVCommonPlayer::StartStream(bool restart) {
  if (FFileName.empty()) return;
  DoOpen();
  SetRange();
  FSample = FStartSample;
  FFirstBuffer = true;
  FReadFailing = false;
  FEndReached = false;
  ResetPosition();
  ++FStreamNumber;
  if (FOpened) {
    // Made before the sends, which give up the lock: a pump that gets in reads into it.
    MakeInternalBuffer();
    AnnounceStream(restart);
  }
  auto request = std::make_shared<TFJPumpRequestOperation>(PumpIdentity(), TFJPumpType::ptMaster,
                                                           FPumpPriority, double(FFrameDelay));
  NotifyOutput(request);
  FIsPump = request->Pump == PumpIdentity();
  FMasterPump = FIsPump ? nullptr : request->Pump;
  if (FFrameDelay == 0) FFrameDelay = kDefaultFrameDelayMs;
  if (FOpened && !FPaused) CreateTimer();
  FRunning = true;
  try {
    FClockPin.Notify(std::make_shared<TFJClockNeededOperation>(true));
  } catch (const EFJException&) {
  }
}

void TKVCommonPlayer::IntPump() {
  TWriteSection section(*FLock);
  // After the end of the range nothing plays until its stop has run (see Open).
  if (!section || !FStreamStarted || !FEnabled || FEndReached) return;
  if (FPaused) {
    if (FInStartPump) FPumpCounter = 2;
    return;
  }
  if (FSample <= FStopSample) {
    FrameProcessed();
    try {
      if (const std::shared_ptr<TKVAudioBuffer> buffer = GenerateSoundFrame()) {
        // The buffer's send comes first: every send gives up the lock, and a stop that gets in
        // then (Close, Stop) ends this pump. FSample has counted the buffer's frames, so they
        // must have reached the sinks by then; the sinks get them before a refusal comes back.
        SubmitOutputBuffer(buffer);
        ReportProgress();
      }
    } catch (const EFJException&) {
      // A stop on another thread refused the lock back after a send (the buffer or the
      // progress): the pump ends here, without the lock.
      return;
    }
  }
  if (FSample <= FStopSample) return;
  // A range without a frame (an empty file) would loop for ever without a sound.
  if (FLoop && FStartSample <= FStopSample) {
    FSample = FStartSample;
    ResetPosition();
  } else {
    FSample = FStopSample + 1;
    FEndReached = true;
    PostEndStop();
  }
}

void TKVCommonPlayer::SubmitOutputBuffer(const std::shared_ptr<TKVAudioBuffer>& buffer) {
  try {
    FOutputPin.Notify(std::make_shared<TFJSuppliedBufferOperation>(buffer));
  } catch (const EFJOwnerStopped&) {
    throw;  // the pump must not go on without its lock
  } catch (...) {
    // The pump goes on; the failure is reported, not lost.
    ReportDroppedException("TKVCommonPlayer buffer");
  }
}

std::int64_t TKVCommonPlayer::TakeInternal(std::uint8_t* target, std::int64_t frames) {
  const std::size_t frameBytes = FWaveFormat.Format.nBlockAlign;
  const std::int64_t count = std::min(frames, FInternalSize - FInternalPosition);
  if (count <= 0) return 0;
  std::memcpy(target,
              FInternalBuffer->Read() + static_cast<std::size_t>(FInternalPosition) * frameBytes,
              static_cast<std::size_t>(count) * frameBytes);
  FInternalPosition += count;
  if (FInternalPosition >= FInternalSize) FInternalPosition = 0;
  return count;
}

std::int64_t TKVCommonPlayer::ReadFrames(std::uint8_t* buffer, std::size_t bufferBytes,
                                         std::int64_t frames) {
  const std::int64_t read = ReadSamples(buffer, bufferBytes, frames);
  if (read >= 0)
    FReadFailing = false;
  else if (!std::exchange(FReadFailing, true))
    ReadFailed();
  return read;
}

std::int64_t TKVCommonPlayer::RefillInternal(std::int64_t frames) {
  // Bounded by what the read-ahead buffer holds, which BufferSize may have outgrown since it
  // was made.
  const std::int64_t read =
      ReadFrames(FInternalBuffer->Write(), FInternalBuffer->GetByteSize(), frames);
  FInternalPosition = 0;
  FInternalSize = std::max<std::int64_t>(read, 0);
  return read;
}

std::shared_ptr<TKVAudioBuffer> TKVCommonPlayer::GenerateSoundFrame() {
  if (!FOpened || !FInternalBuffer) return nullptr;
  // No buffer runs past the range.
  std::int64_t end = std::min({FSample + FBufferSize, FileEndSample(), FStopSample + 1});
  if (FPlaySegment.GetEnabled()) end = std::min(end - 1, FPlaySegment.GetStopSample()) + 1;
  if (end <= FSample) return nullptr;
  const std::int64_t count = end - FSample;
  auto output = TKVAudioBuffer::CreateSizeEx(
      FWaveFormat.Format.nSamplesPerSec, BufferBits(), FWaveFormat.Format.nChannels,
      static_cast<std::uint32_t>(count), FWaveFormat.dwChannelMask);
  const std::size_t frameBytes = FWaveFormat.Format.nBlockAlign;
  std::uint8_t* target = output->Write();
  std::int64_t placed = 0;
  // Refills read a whole buffer's worth when the read-ahead buffer was empty, else what this
  // buffer still needs.
  const std::int64_t refillFrames = FInternalPosition == 0 ? FBufferSize : count;
  if (FInternalPosition == 0) {
    const std::int64_t read = ReadFrames(target, output->GetByteSize(), count);
    if (read <= 0) {
      // The stream ended before the range (its data is shorter than its header says): the
      // range is over.
      if (read == 0) FSample = FStopSample + 1;
      return nullptr;
    }
    placed = read;
  } else {
    placed = TakeInternal(target, count);
  }
  while (placed < count) {
    const std::int64_t read = RefillInternal(refillFrames);
    if (read <= 0) {
      output->Resize(static_cast<std::uint32_t>(placed), true);
      FInternalPosition = 0;
      FInternalSize = 0;
      break;
    }
    placed += TakeInternal(target + static_cast<std::size_t>(placed) * frameBytes, count - placed);
  }
  FSample += placed;
  return output;
}

void TKVCommonPlayer::ReportProgress() {
  const double rate = FWaveFormat.Format.nSamplesPerSec;
  try {
    FProgressPin.SubmitValueRange(FSample, FStartSample, FStopSample,
                                  double(FStartSample) / rate / kSecondsPerDay,
                                  double(FStopSample) / rate / kSecondsPerDay);
  } catch (const EFJOwnerStopped&) {
    throw;  // the lock is gone: the buffer's work ends (IntPump)
  } catch (const EFJException&) {
  }
  if (!FOnProgress) return;
  PostToMainThread([this, start = FStartSample, stop = FStopSample, sample = FSample] {
    TRBProgressEvent handler = GetOnProgress();
    if (handler) handler(this, start, stop, sample);
  });
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kPlayerClassesRegistered =
    (RegisterClasses(
         {&TKVAudioPlayerSegment::StaticClassInfo(), &TFJInt64TimeRangedStatePin::StaticClassInfo(),
          &TFJClockMultiSinkPin::StaticClassInfo(), &TKVBasicCommonPlayer::StaticClassInfo(),
          &TKVCommonPlayer::StaticClassInfo()}),
     true);

}  // namespace
