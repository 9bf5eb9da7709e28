#include "NXClockGen.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "Component.h"
#include "ErrorHook.h"
#include "Exceptions.h"
#include "Locks.h"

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

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepUntilNs(std::int64_t deadlineNs) {
  const timespec deadline{time_t(deadlineNs / 1'000'000'000), long(deadlineNs % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// The real-time tick: sleeps to absolute 1 ms deadlines counted from its start and, on each
// wake-up, ticks for every whole millisecond elapsed since the previous tick. A late wake-up
// thus delivers the missed milliseconds at once instead of losing them.
class TMasterTickThread : public TBasicThread {
 protected:
  friend class TBasicThread;
  explicit TMasterTickThread(TNXTickHandler onTick)
      : TBasicThread("TSMediaMasterClock"), FOnTick(std::move(onTick)), FStartNs(MonotonicNs()) {}

  void ExecuteLoop() override {
    SleepUntilNs(FStartNs + (FTicksDone + 1) * kNsPerMs);
    if (Terminated()) return;
    const std::int64_t elapsed = (MonotonicNs() - FStartNs) / kNsPerMs;
    if (elapsed <= FTicksDone) return;
    FOnTick(elapsed - FTicksDone);
    FTicksDone = elapsed;
  }

 private:
  const TNXTickHandler FOnTick;
  const std::int64_t FStartNs;
  std::int64_t FTicksDone = 0;  // on the tick thread only
};

class TRealTimeTickSource : public INXTickSource {
 public:
  explicit TRealTimeTickSource(TNXTickHandler onTick)
      : FThread(TBasicThread::Start<TMasterTickThread>(std::move(onTick))) {}

 private:
  std::shared_ptr<TMasterTickThread> FThread;  // dropping it terminates and joins the thread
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
  FSemaphore->WaitFor();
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

std::unique_ptr<INXTickSource> TSMediaMasterClock::CreateRealTimeTickSource(TNXTickHandler onTick) {
  return std::make_unique<TRealTimeTickSource>(std::move(onTick));
}

bool TSMediaMasterClock::Exists() {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  return state.MasterClock != nullptr;
}

void TSMediaMasterClock::Add(TNXClockGen* item) {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  if (state.MasterClock) {
    state.MasterClock->FClockList.push_back(item);
    return;
  }
  std::unique_ptr<TSMediaMasterClock> master(new TSMediaMasterClock(++state.Generations));
  master->FClockList.push_back(item);
  // The tick source starts last: a master clock that fails before it is freed with no tick
  // thread to join under the lock.
  const std::uint64_t generation = master->FGeneration;
  TNXTickHandler onTick = [generation](std::int64_t ticks) { Clock(generation, ticks); };
  master->FTickSource = state.Factory ? state.Factory(std::move(onTick))
                                      : CreateRealTimeTickSource(std::move(onTick));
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
  // Stopping the tick source joins the tick thread, which may be waiting for the lock: it then
  // finds its master clock gone and returns.
}

void TSMediaMasterClock::Clock(std::uint64_t generation, std::int64_t ticks) {
  auto& state = MasterState();
  TSectionGuard guard(*state.Lock);
  const TSMediaMasterClock* master = state.MasterClock.get();
  if (master == nullptr || master->FGeneration != generation) return;
  // Last registered first.
  for (auto i = master->FClockList.size(); i-- > 0;) master->FClockList[i]->ClockTick(ticks);
}

// ---------------------------------------------------------------------------------------------
// TNXManualTickSource

struct TNXManualTickSource::TState {
  std::mutex CallMutex;     // held while a tick runs and while a source stops
  std::mutex HandlerMutex;  // guards the fields below; never held while the handler runs
  const INXTickSource* Current = nullptr;
  TNXTickHandler Handler;
  int StartCount = 0;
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
  TNXTickHandler handler;
  {
    std::lock_guard guard(FState->HandlerMutex);
    handler = FState->Handler;
  }
  if (handler) handler(ticks);
}

bool TNXManualTickSource::Running() const {
  std::lock_guard guard(FState->HandlerMutex);
  return FState->Current != nullptr;
}

int TNXManualTickSource::StartCount() const {
  std::lock_guard guard(FState->HandlerMutex);
  return FState->StartCount;
}
