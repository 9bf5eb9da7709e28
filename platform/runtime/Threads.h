// The runtime's worker threads.
//
// TBasicThread is a named thread that repeats one step (ExecuteLoop) until termination is
// requested. It is created through TBasicThread::Start<T>(...), which starts the thread only once
// the object is fully constructed, and is shared through std::shared_ptr (as IThread or as T).
// Releasing the last reference ends it: from another thread the release terminates and joins it;
// from the thread's own step it only requests termination and the thread frees its object itself
// when the step returns, without anyone joining it.
//
// A derived class keeps its constructor protected and declares `friend class TBasicThread;` so
// that only Start creates it.
//
// An exception that escapes a step ends the thread; it is kept as the thread's fatal exception
// for its owner to read. A thread that frees itself has no owner left to read it, so its fatal
// exception goes to the error hook (ErrorHook.h) instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Object.h"

using TJob = std::function<void()>;

// Recorded for the components that set it; threads run at the system's default priority, since
// an unprivileged Linux process cannot raise one.
enum class TThreadPriority {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};
class TEnumInfo;
// The priority names, for forms ("tpIdle" ... "tpTimeCritical").
const TEnumInfo& EnumInfo(TThreadPriority);

class IThread {
 public:
  virtual ~IThread() = default;
  // From another thread: requests termination, wakes the step and waits until the thread has
  // ended; when it returns no step runs and none will follow. On the thread itself: requests
  // termination and returns at once; the thread ends when the current step returns.
  virtual void Terminate() = 0;
  // Termination has been requested.
  virtual bool Terminated() const = 0;
  // The thread has ended (terminated, or ended by an exception).
  virtual bool Finished() const = 0;
  // Waits until the thread has ended; must not be called on the thread itself.
  virtual void WaitFor() = 0;
  // The exception that ended the thread, or null.
  virtual std::exception_ptr FatalException() const = 0;
  virtual const std::string& Name() const = 0;
  virtual TThreadPriority Priority() const = 0;
  virtual void SetPriority(TThreadPriority priority) = 0;
  // The calling thread is this thread.
  virtual bool IsCurrentThread() const = 0;
};

class TBasicThread : public TObject, public IThread {
 public:
  // Constructs a T (derived from TBasicThread) and then starts its thread.
  template <class T, class... Args>
  static std::shared_ptr<T> Start(Args&&... args) {
    std::shared_ptr<T> thread(new T(std::forward<Args>(args)...),
                              [](T* object) { TBasicThread::Release(object); });
    thread->StartThread();
    return thread;
  }

  void Terminate() override;
  bool Terminated() const override { return FTerminated; }
  bool Finished() const override;
  void WaitFor() override;
  std::exception_ptr FatalException() const override;
  const std::string& Name() const override { return FName; }
  TThreadPriority Priority() const override { return FPriority; }
  void SetPriority(TThreadPriority priority) override { FPriority = priority; }
  bool IsCurrentThread() const override;

  TBasicThread(const TBasicThread&) = delete;
  TBasicThread& operator=(const TBasicThread&) = delete;

 protected:
  // `name` names the thread for debuggers (the system shows its first 15 bytes).
  explicit TBasicThread(std::string name);
  // Runs after the thread has ended (or on the thread itself, as its last act).
  virtual ~TBasicThread();

  // One pass of the thread's loop, on the thread. Repeated until termination is requested.
  virtual void ExecuteLoop() = 0;
  // Called by Terminate, on the terminating thread, after the request: wake a step that waits
  // for work so that it returns.
  virtual void WakeUp() {}
  // On the thread, before an exception leaves ExecuteLoop: makes it FatalException() at once,
  // for handlers that run before the thread ends.
  void KeepFatalException(std::exception_ptr error);

 private:
  void StartThread();
  void Run();
  // The deleter of every reference: ends the thread, then frees the object.
  static void Release(TBasicThread* thread);

  const std::string FName;
  std::atomic<bool> FTerminated = false;
  std::atomic<TThreadPriority> FPriority = TThreadPriority::tpNormal;
  mutable std::mutex FStateMutex;  // guards the fields below
  std::condition_variable FEnded;
  bool FFinished = false;
  bool FFreeOnEnd = false;  // the last reference went on the thread itself
  std::exception_ptr FFatalException;
  std::thread FThread;
  std::thread::id FThreadId;
};

// A thread that runs the jobs posted to it, one at a time, in order. Jobs still queued when it
// terminates are dropped.
class TProcessingThread : public TBasicThread {
 public:
  // Any thread. A job posted after termination was requested is dropped.
  void Post(TJob job);

 protected:
  friend class TBasicThread;
  explicit TProcessingThread(std::string name) : TBasicThread(std::move(name)) {}
  void ExecuteLoop() override;
  void WakeUp() override;

 private:
  std::mutex FQueueMutex;
  std::condition_variable FQueueChanged;
  std::deque<TJob> FJobs;
};

// A processing thread made at the first job posted to it, for an owner that hands work to a thread
// of its own only now and then. End ends it, dropping the jobs still queued, and the next Post
// makes a new one; Close (and the destructor) ends it for good: later posts are dropped. `name`
// gives the thread's name when it is made.
// Threading: any thread. End and Close wait for the thread to end, unless called on it.
class TOnDemandThread {
 public:
  explicit TOnDemandThread(std::function<std::string()> name) : FName(std::move(name)) {}
  ~TOnDemandThread() { Close(); }
  TOnDemandThread(const TOnDemandThread&) = delete;
  TOnDemandThread& operator=(const TOnDemandThread&) = delete;

  void Post(TJob job);
  void End() { End(false); }
  void Close() { End(true); }

 private:
  void End(bool forGood);

  const std::function<std::string()> FName;
  std::mutex FMutex;  // guards the fields below; held only to make, post to or take the thread
  std::shared_ptr<TProcessingThread> FThread;
  bool FClosed = false;
};
