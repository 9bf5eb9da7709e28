#include "NXClockGen.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "Component.h"
#include "ErrorHook.h"
#include "Exceptions.h"
#include "Locks.h"
#include "MainThread.h"

namespace {

constexpr std::string_view kUnit = "NXClockGen";
constexpr std::int64_t kNsPerMs = 1'000'000;

// The master clock's process-wide state, guarded by `Lock` (the master clock's lock).
struct TMasterClockState {
  std::shared_ptr<ICriticalSection> Lock = CreateCriticalSection();
  std::unique_ptr<TSMediaMasterClock> MasterClock;  // none while no clock is registered
  std::uint64_t Generations = 0;                    // master clocks created so far
  TNXTickSourceFactory Factory;                     // empty: the real-time source
};

TMasterClockState& MasterState() {
  static TMasterClockState state;
  return state;
}

std::atomic<int> GClockGenCount{0};

// Farthest deadline a clock's thread waits for, so that a far one never overflows the time base.
// A wait that reaches it ticks without releasing anything and waits again.
constexpr std::int64_t kMaxTicksAhead = 60'000;

// CLOCK_MONOTONIC (std::chrono::steady_clock): the semaphore's own timed wait.
class TMonotonicTimeBase : public INXTickTimeBase {
 public:
  std::int64_t NowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool WaitUntil(ISemaphore& semaphore, std::int64_t deadlineNs) override {
    return semaphore.WaitUntil(
        std::chrono::steady_clock::time_point{std::chrono::nanoseconds(deadlineNs)});
  }
};

// The real-time tick, run by the clocks' own threads: a clock's thread waits for its release
// until the absolute deadline of the millisecond at which its clock is due, counted from the
// source's start, then hands the handler the whole milliseconds elapsed. A late wake-up thus
// delivers the missed milliseconds at once instead of losing them.
class TRealTimeTickSource : public INXTickSource {
 public:
  TRealTimeTickSource(TNXTickHandler onTick, std::shared_ptr<INXTickTimeBase> timeBase)
      : FOnTick(std::move(onTick)), FTimeBase(std::move(timeBase)), FStartNs(FTimeBase->NowNs()) {}

  std::int64_t Now() const override { return (FTimeBase->NowNs() - FStartNs) / kNsPerMs; }

  bool WaitForRelease(ISemaphore& semaphore, std::int64_t dueTick) override {
    if (FTimeBase->WaitUntil(semaphore, FStartNs + dueTick * kNsPerMs)) return true;
    FOnTick(Now());
    return false;
  }

 private:
  const TNXTickHandler FOnTick;
  const std::shared_ptr<INXTickTimeBase> FTimeBase;
  const std::int64_t FStartNs;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXClockGen

std::shared_ptr<TNXClockGen> TNXClockGen::Create(std::string name, std::int64_t intervalHns,
                                                 TNXClockProc event, TNXClockErrorEvent onError) {
  RuntimeAssert(bool(event), kUnit, __LINE__);
  TNXClockEvent withClock = [event = std::move(event)](TBasicThread&) { event(); };
  return Create(std::move(name), intervalHns, std::move(withClock), std::move(onError));
}

std::shared_ptr<TNXClockGen> TNXClockGen::Create(std::string name, std::int64_t intervalHns,
                                                 TNXClockEvent event, TNXClockErrorEvent onError) {
  RuntimeAssert(bool(event), kUnit, __LINE__);
  return TBasicThread::Start<TNXClockGen>(std::move(name), intervalHns, std::move(event),
                                          std::move(onError));
}

std::shared_ptr<TNXClockGen> TNXClockGen::Create(const TLockComponent* owner,
                                                 std::int64_t intervalHns, TNXClockProc event,
                                                 TNXClockErrorEvent onError) {
  return Create(OwnedName(owner), intervalHns, std::move(event), std::move(onError));
}

std::shared_ptr<TNXClockGen> TNXClockGen::Create(const TLockComponent* owner,
                                                 std::int64_t intervalHns, TNXClockEvent event,
                                                 TNXClockErrorEvent onError) {
  return Create(OwnedName(owner), intervalHns, std::move(event), std::move(onError));
}

std::string TNXClockGen::OwnedName(const TLockComponent* owner) {
  static const std::string kClassName = "TNXClockGen";
  if (owner == nullptr) return kClassName;
  const std::string& name = owner->GetName().empty() ? owner->ClassName() : owner->GetName();
  return name + "." + kClassName;
}

TNXClockGen::TNXClockGen(std::string name, std::int64_t intervalHns, TNXClockEvent event,
                         TNXClockErrorEvent onError)
    : TBasicThread(std::move(name)), FOnError(std::move(onError)) {
  InitClock(intervalHns, std::move(event));
}

void TNXClockGen::InitClock(std::int64_t intervalHns, TNXClockEvent event) {
  RuntimeAssert(intervalHns > 0, kUnit, __LINE__);
  FInterval = intervalHns;
  FAccumulator = 0;
  FEvent = std::move(event);
  FSemaphore = CreateSemaphore(0, kMaxPendingReleases);
  // From here on the clock is ticked; releases made before its thread runs wait for it.
  TSMediaMasterClock::Add(this);
  // Counted only once registered, so that a clock that failed to start never holds up the
  // shut-down wait.
  ++GClockGenCount;
}

TNXClockGen::~TNXClockGen() {
  // The thread has ended by now; releases made for it until here only touch its semaphore.
  TSMediaMasterClock::Remove(this);
  --GClockGenCount;
}

void TNXClockGen::ExecuteLoop() {
  // A wait that reached the clock's due millisecond has ticked the master clock, which released
  // the clock: the next wait takes that count at once.
  while (!TSMediaMasterClock::WaitForRelease(*this))
    if (Terminated()) return;
  if (Terminated()) return;
  try {
    DoClock();
  } catch (...) {
    StopOnError(std::current_exception());
    throw;  // ends the thread, which keeps it as its fatal exception
  }
}

void TNXClockGen::WakeUp() {
  FSemaphore->Release();
}

void TNXClockGen::DoClock() {
  // What one call posts to the GUI thread (the reports of the buffers it produced) wakes it once.
  TMainThreadPostBurst burst;
  FEvent(*this);
}

void TNXClockGen::ClockTick(std::int64_t ticks) {
  FAccumulator += ticks * kMasterTickHns;
  if (FAccumulator <= FInterval) return;
  // The number of subtractions of the interval that leave the accumulator at most one interval.
  const std::int64_t due = (FAccumulator - 1) / FInterval;
  FAccumulator -= due * FInterval;
  // Releases beyond the semaphore's maximum are lost. One batch wakes the clock's thread once
  // for all of them, not once for each.
  FSemaphore->Release(int(std::min<std::int64_t>(due, kMaxPendingReleases)));
}

std::int64_t TNXClockGen::TicksUntilDue() const {
  // The accumulator is at most one interval here; the release follows the first tick that takes
  // it strictly beyond.
  return (FInterval - FAccumulator) / kMasterTickHns + 1;
}

void TNXClockGen::StopOnError(std::exception_ptr error) {
  TSMediaMasterClock::Remove(this);  // a clock whose thread has ended takes no more ticks
  // Kept before the handler runs, so that the handler sees it as FatalException().
  KeepFatalException(error);
  if (!FOnError) return;
  try {
    FOnError(*this, error);
  } catch (...) {
    // The exception stays kept as the fatal one; the handler's own failure is reported.
    ReportDroppedException("TNXClockGen::StopOnError");
  }
}

int TNXClockGen::LiveCount() {
  return GClockGenCount.load();
}

int TNXClockGen::WaitUntilAllFreed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int live = LiveCount();
    if (live <= 0) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return live;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---------------------------------------------------------------------------------------------
// TSMediaMasterClock

TSMediaMasterClock::~TSMediaMasterClock() = default;

TNXTickSourceFactory TSMediaMasterClock::SetTickSourceFactory(TNXTickSourceFactory factory) {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  std::swap(state.Factory, factory);
  return factory;
}

std::unique_ptr<INXTickSource> TSMediaMasterClock::CreateRealTimeTickSource(
    TNXTickHandler onTick, std::shared_ptr<INXTickTimeBase> timeBase) {
  if (!timeBase) timeBase = std::make_shared<TMonotonicTimeBase>();
  return std::make_unique<TRealTimeTickSource>(std::move(onTick), std::move(timeBase));
}

bool TSMediaMasterClock::Exists() {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  return state.MasterClock != nullptr;
}

void TSMediaMasterClock::Add(TNXClockGen* item) {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  if (TSMediaMasterClock* master = state.MasterClock.get()) {
    // The clocks already there take the milliseconds elapsed so far; the new one counts from
    // here.
    master->CatchUp(master->FTickSource->Now());
    master->FClockList.push_back(item);
    return;
  }
  std::unique_ptr<TSMediaMasterClock> master(new TSMediaMasterClock(++state.Generations));
  master->FClockList.push_back(item);
  // The tick source starts last: a master clock that fails before it is freed with no tick
  // source to stop under the lock.
  const std::uint64_t generation = master->FGeneration;
  TNXTickHandler onTick = [generation](std::int64_t nowTicks) { Clock(generation, nowTicks); };
  master->FTickSource = state.Factory ? state.Factory(std::move(onTick))
                                      : CreateRealTimeTickSource(std::move(onTick));
  // The tick cannot run before the lock is left, so no millisecond is delivered before this.
  master->FTicksDone = master->FTickSource->Now();
  state.MasterClock = std::move(master);
}

void TSMediaMasterClock::Remove(TNXClockGen* item) {
  auto& state = MasterState();
  std::unique_ptr<TSMediaMasterClock> freed;  // destroyed after the lock has been left
  {
    TSectionGuard guard(*state.Lock);
    if (!state.MasterClock) return;
    auto& list = state.MasterClock->FClockList;
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) return;
    list.erase(found);
    if (list.empty()) freed = std::move(state.MasterClock);
  }
  // Stopping the tick source waits for a tick in progress (the manual source's), which may be
  // waiting for the lock: it then finds its master clock gone and returns.
}

bool TSMediaMasterClock::WaitForRelease(TNXClockGen& item) {
  auto& state = MasterState();
  INXTickSource* source = nullptr;
  std::int64_t dueTick = 0;
  {
    TSectionGuard guard(*state.Lock);
    TSMediaMasterClock* master = state.MasterClock.get();
    if (master != nullptr && std::find(master->FClockList.begin(), master->FClockList.end(),
                                       &item) != master->FClockList.end()) {
      source = master->FTickSource.get();
      dueTick = master->FTicksDone + std::min(item.TicksUntilDue(), kMaxTicksAhead);
    }
  }
  // Registered, the clock keeps the master clock and its source alive until this thread ends. An
  // unregistered one is never ticked: only a release of its own (Terminate) can end the wait.
  if (source == nullptr) {
    item.FSemaphore->WaitFor();
    return true;
  }
  return source->WaitForRelease(*item.FSemaphore, dueTick);
}

void TSMediaMasterClock::Clock(std::uint64_t generation, std::int64_t nowTicks) {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  TSMediaMasterClock* master = state.MasterClock.get();
  // A late tick of a freed master clock: its source is being stopped.
  if (master == nullptr || master->FGeneration != generation) return;
  master->CatchUp(nowTicks);
}

void TSMediaMasterClock::CatchUp(std::int64_t nowTicks) {
  // A source time read before an Add caught up is already delivered.
  if (nowTicks <= FTicksDone) return;
  const std::int64_t ticks = nowTicks - FTicksDone;
  FTicksDone = nowTicks;
  // Last registered first.
  for (auto i = FClockList.size(); i-- > 0;) FClockList[i]->ClockTick(ticks);
}

// ---------------------------------------------------------------------------------------------
// TNXManualTickSource

struct TNXManualTickSource::TState {
  std::mutex CallMutex;     // held while a tick runs and while a source stops
  std::mutex HandlerMutex;  // guards the fields below; never held while the handler runs
  const INXTickSource* Current = nullptr;
  TNXTickHandler Handler;
  int StartCount = 0;
  std::atomic<std::int64_t> Now{0};  // the ticks given so far; written under CallMutex
};

namespace {

class TManualSource : public INXTickSource {
 public:
  TManualSource(std::shared_ptr<TNXManualTickSource::TState> state, TNXTickHandler onTick)
      : FState(std::move(state)) {
    std::lock_guard guard(FState->HandlerMutex);
    FState->Current = this;
    FState->Handler = std::move(onTick);
    ++FState->StartCount;
  }

  ~TManualSource() override {
    std::lock_guard call(FState->CallMutex);  // waits for a tick in progress
    std::lock_guard guard(FState->HandlerMutex);
    // A newer master clock may already run on the manual source.
    if (FState->Current != this) return;
    FState->Current = nullptr;
    FState->Handler = nullptr;
  }

  std::int64_t Now() const override { return FState->Now.load(); }
  // The test decides when to tick: the clock waits for Tick to release it.
  bool WaitForRelease(ISemaphore& semaphore, std::int64_t) override {
    semaphore.WaitFor();
    return true;
  }

 private:
  std::shared_ptr<TNXManualTickSource::TState> FState;
};

}  // namespace

TNXManualTickSource::TNXManualTickSource() : FState(std::make_shared<TState>()) {
  FPrevious = TSMediaMasterClock::SetTickSourceFactory([state = FState](TNXTickHandler onTick) {
    return std::make_unique<TManualSource>(state, std::move(onTick));
  });
}

TNXManualTickSource::~TNXManualTickSource() {
  TSMediaMasterClock::SetTickSourceFactory(std::move(FPrevious));
}

void TNXManualTickSource::Tick(std::int64_t ticks) {
  if (ticks <= 0) return;
  std::lock_guard call(FState->CallMutex);
  const std::int64_t now = FState->Now += ticks;
  TNXTickHandler handler;
  {
    std::lock_guard guard(FState->HandlerMutex);
    handler = FState->Handler;
  }
  if (handler) handler(now);
}

bool TNXManualTickSource::Running() const {
  std::lock_guard guard(FState->HandlerMutex);
  return FState->Current != nullptr;
}

int TNXManualTickSource::StartCount() const {
  std::lock_guard guard(FState->HandlerMutex);
  return FState->StartCount;
}
