// The main-thread executor: runs jobs on the GUI thread.
//
// The GUI thread is the thread that started the program (remembered during start-up, before
// main). Jobs reach it through a poster: the application installs one that posts to its event
// loop; until then, and in tests, the runtime's own TManualMainThreadPoster keeps them until
// RunPending is called on the GUI thread.
//
// A job bound to a target (a std::weak_ptr or a TLifetimeToken) is dropped when the target has
// been destroyed before the job runs, so a job never runs on a dead object.
//
// All functions are safe to call from any thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "Threads.h"

// The calling thread is the GUI thread.
bool IsMainThread();

// Delivers jobs to the GUI thread. Post may be called from any thread and must not run the job
// before returning.
class IMainThreadPoster {
 public:
  virtual ~IMainThreadPoster() = default;
  virtual void Post(TJob job) = 0;
  // Queues `job` as Post does but leaves waking the GUI thread to a later WakeUp: answers whether
  // that WakeUp is owed. A poster that cannot split the two posts at once and answers false.
  virtual bool PostWithoutWakeUp(TJob job) {
    Post(std::move(job));
    return false;
  }
  virtual void WakeUp() {}
};

// A poster that queues jobs until RunPending runs them; the runtime's default.
class TManualMainThreadPoster : public IMainThreadPoster {
 public:
  void Post(TJob job) override;
  // On the GUI thread: runs the jobs queued so far, oldest first, including those that they post
  // themselves; answers how many ran.
  int RunPending();

 protected:
  // Queues `job` and answers whether the caller must wake the GUI thread: only the first post
  // after the queue was found empty does. The wake-up stays pending until RunPending empties
  // the queue, so jobs posted while earlier ones wait or run need none of their own.
  bool Queue(TJob job);
  // On the GUI thread, when a job of RunPending runs a nested event loop that is about to wait:
  // the drain is held up, so the next post wakes the GUI thread again. Answers whether jobs are
  // queued already, to be woken for at once.
  bool SuspendDrain();

 private:
  std::mutex FMutex;  // guards the fields below
  std::deque<TJob> FJobs;
  bool FWakePending = false;
  bool FDrainSuspended = false;
};

// While one lives on a thread, the jobs that thread posts are queued at once and in order, but
// the GUI thread is woken for them only when the outermost burst of the thread ends: a producer
// that posts several jobs at a time (a report per analysed window of one buffer) costs the GUI
// thread one wake-up instead of one per job. A job that runs earlier, because the GUI thread was
// woken by another post, still runs in its place. A thread must not wait inside a burst for a
// job it posted in it. Jobs that other threads post meanwhile may wait for the same wake-up.
// Thread-local; nests.
class TMainThreadPostBurst {
 public:
  TMainThreadPostBurst();
  ~TMainThreadPostBurst();
  TMainThreadPostBurst(const TMainThreadPostBurst&) = delete;
  TMainThreadPostBurst& operator=(const TMainThreadPostBurst&) = delete;
};

// Installs `poster` (null reinstalls a new manual poster) and answers the previous one. Jobs
// already handed to the previous poster stay with it.
std::shared_ptr<IMainThreadPoster> SetMainThreadPoster(std::shared_ptr<IMainThreadPoster> poster);
std::shared_ptr<IMainThreadPoster> GetMainThreadPoster();

enum class TMainThreadCall {
  RunIfThere,  // run at once when the caller is the GUI thread, else post
  AlwaysPost,  // post even from the GUI thread
};

void RunOnMainThread(TJob job, TMainThreadCall call = TMainThreadCall::RunIfThere);

// Marks the lifetime of an object that is not held by std::shared_ptr (a control, a component
// in its owner tree): a member of that object, destroyed with it. A job bound to it runs only
// while the object lives; the token's destruction waits for such a job already running on
// another thread, so the object is not destroyed under it.
class TLifetimeToken {
 public:
  TLifetimeToken();
  ~TLifetimeToken();
  TLifetimeToken(const TLifetimeToken&) = delete;
  TLifetimeToken& operator=(const TLifetimeToken&) = delete;

  // Wraps `job` so that it runs only while the token lives.
  TJob Bind(TJob job) const;

 private:
  struct TState {
    std::recursive_mutex
        Mutex;  // held while a bound job runs; re-entrant so a job may end its target
    bool Alive = true;
  };
  std::shared_ptr<TState> FState;
};

inline void RunOnMainThread(const TLifetimeToken& target, TJob job,
                            TMainThreadCall call = TMainThreadCall::RunIfThere) {
  RunOnMainThread(target.Bind(std::move(job)), call);
}

// Runs `job` with the target while it lives; the target is kept alive for the job's duration.
template <class T, class Job>
void RunOnMainThread(std::weak_ptr<T> target, Job job,
                     TMainThreadCall call = TMainThreadCall::RunIfThere) {
  RunOnMainThread(
      [target = std::move(target), job = std::move(job)] {
        if (std::shared_ptr<T> alive = target.lock()) job(*alive);
      },
      call);
}
