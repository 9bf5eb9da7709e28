/*
 * Routes jobs to the GUI thread through one replaceable process-wide poster, guarded by a mutex,
 * whose default is a manual queue. Inside a thread-local burst, posts are queued without a wake-up
 * and each poster involved is remembered once, then woken when the outermost burst ends. Lifetime
 * tokens share a mutex-guarded alive flag with their bound jobs, so destruction and job runs
 * exclude each other.
 */
#include "MainThread.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Initialised during start-up, before main, on the thread that starts the program.
const std::thread::id GMainThreadId = std::this_thread::get_id();

std::mutex& PosterMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<IMainThreadPoster>& Poster() {
  static std::shared_ptr<IMainThreadPoster> poster = std::make_shared<TManualMainThreadPoster>();
  return poster;
}

// The bursts open on this thread and the posters owed a wake-up when the outermost ends.
struct TPostBurstState {
  int Depth = 0;
  std::vector<std::shared_ptr<IMainThreadPoster>> OwedWakeUps;
};

thread_local TPostBurstState GPostBurst;

void PostFromThisThread(TJob job) {
  std::shared_ptr<IMainThreadPoster> poster = GetMainThreadPoster();
  TPostBurstState& burst = GPostBurst;
  if (burst.Depth == 0) {
    poster->Post(std::move(job));
    return;
  }
  // False means nothing is owed: the default PostWithoutWakeUp has already posted with its
  // wake-up, or a wake-up is already pending.
  if (!poster->PostWithoutWakeUp(std::move(job))) return;
  auto& owed = burst.OwedWakeUps;
  // Each poster is recorded once, so three posts to one poster in a burst cost one WakeUp.
  if (std::find(owed.begin(), owed.end(), poster) == owed.end()) owed.push_back(std::move(poster));
}

}  // namespace

bool IsMainThread() {
  return std::this_thread::get_id() == GMainThreadId;
}

void TManualMainThreadPoster::Post(TJob job) {
  Queue(std::move(job));
}

bool TManualMainThreadPoster::Queue(TJob job) {
  std::lock_guard guard(FMutex);
  FJobs.push_back(std::move(job));
  // Example: the first post to an empty queue answers true; later posts answer false until
  // RunPending empties the queue or SuspendDrain holds it.
  const bool wake = !FWakePending || FDrainSuspended;
  FWakePending = true;
  FDrainSuspended = false;
  return wake;
}

bool TManualMainThreadPoster::SuspendDrain() {
  std::lock_guard guard(FMutex);
  // The drain is suspended only while the queue is empty; queued jobs instead answer true so the
  // caller wakes at once.
  FDrainSuspended = FJobs.empty();
  return !FDrainSuspended;
}

int TManualMainThreadPoster::RunPending() {
  int count = 0;
  while (true) {
    TJob job;
    {
      std::lock_guard guard(FMutex);
      if (FJobs.empty()) {
        // Found empty under the same lock that queues: the next post wakes the GUI thread.
        FWakePending = false;
        FDrainSuspended = false;
        return count;
      }
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    // Runs outside the lock, so a job may post further jobs, which this same loop runs.
    job();
    ++count;
  }
}

std::shared_ptr<IMainThreadPoster> SetMainThreadPoster(std::shared_ptr<IMainThreadPoster> poster) {
  if (!poster) poster = std::make_shared<TManualMainThreadPoster>();
  std::lock_guard guard(PosterMutex());
  Poster().swap(poster);
  return poster;
}

std::shared_ptr<IMainThreadPoster> GetMainThreadPoster() {
  std::lock_guard guard(PosterMutex());
  return Poster();
}

void RunOnMainThread(TJob job, TMainThreadCall call) {
  if (call == TMainThreadCall::RunIfThere && IsMainThread()) {
    job();
    return;
  }
  PostFromThisThread(std::move(job));
}

TMainThreadPostBurst::TMainThreadPostBurst() {
  ++GPostBurst.Depth;
}

TMainThreadPostBurst::~TMainThreadPostBurst() {
  if (--GPostBurst.Depth > 0) return;
  // The list is moved out and emptied before waking, so it is already clean for the thread's next
  // burst.
  const auto owed = std::move(GPostBurst.OwedWakeUps);
  GPostBurst.OwedWakeUps.clear();
  for (const auto& poster : owed) poster->WakeUp();
}

TLifetimeToken::TLifetimeToken() : FState(std::make_shared<TState>()) {}

TLifetimeToken::~TLifetimeToken() {
  // Waits for a bound job running on another thread; the re-entrant mutex lets a job on this
  // thread destroy its own target.
  std::lock_guard guard(FState->Mutex);
  FState->Alive = false;
}

TJob TLifetimeToken::Bind(TJob job) const {
  // The state is shared, so it outlives the token for jobs still queued.
  return [state = FState, job = std::move(job)] {
    std::lock_guard guard(state->Mutex);
    if (state->Alive) job();
  };
}
