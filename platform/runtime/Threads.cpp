/*
 * Runs each TBasicThread's loop on a std::thread and coordinates its end with whoever drops the
 * last reference. StartThread holds FStateMutex while it creates the thread and stores its id;
 * Run's first step takes that mutex, so IsCurrentThread is right on the thread from the start. Run
 * repeats ExecuteLoop until termination is requested or an exception escapes, then records the end
 * under the mutex and wakes WaitFor. The deleter Release either joins and deletes the object or,
 * on the thread itself, marks it to free itself. TProcessingThread adds a job queue, and
 * TOnDemandThread makes such a thread at the first Post.
 */
#include "Threads.h"

#include <pthread.h>

#include "ErrorHook.h"
#include "Exceptions.h"
#include "Properties.h"

namespace {

constexpr std::string_view kUnit = "Threads";
constexpr std::size_t kSystemNameLength = 15;

}  // namespace

const TEnumInfo& EnumInfo(TThreadPriority) {
  static const TEnumInfo info("TThreadPriority", {"tpIdle", "tpLowest", "tpLower", "tpNormal",
                                                  "tpHigher", "tpHighest", "tpTimeCritical"});
  return info;
}

TBasicThread::TBasicThread(std::string name) : FName(std::move(name)) {}

TBasicThread::~TBasicThread() = default;

void TBasicThread::StartThread() {
  std::lock_guard guard(FStateMutex);  // Run waits for it, so the thread sees FThreadId
  FThread = std::thread([this] { Run(); });
  FThreadId = FThread.get_id();
}

void TBasicThread::Run() {
  { std::lock_guard guard(FStateMutex); }
  pthread_setname_np(pthread_self(), FName.substr(0, kSystemNameLength).c_str());
  std::exception_ptr fatal;
  try {
    while (!FTerminated) ExecuteLoop();
  } catch (...) {
    fatal = std::current_exception();
  }
  bool freeOnEnd;
  {
    std::lock_guard guard(FStateMutex);
    FFatalException = fatal;
    FFinished = true;
    // FFreeOnEnd is read under the same lock that Release takes to set it, and a Release on the
    // thread itself runs inside a step, so it is always seen here.
    freeOnEnd = FFreeOnEnd;
    FEnded.notify_all();
  }
  if (freeOnEnd) {
    // Nobody holds the object any more and nobody joins this thread, so nobody can read the
    // exception that ended it: it goes to the error hook rather than vanish with the object.
    if (fatal) {
      try {
        std::rethrow_exception(fatal);
      } catch (...) {
        ReportDroppedException("TBasicThread::Run");
      }
    }
    // A joinable std::thread would call std::terminate when destroyed along with the object, so it
    // is detached first.
    FThread.detach();
    delete this;
  }
}

void TBasicThread::Release(TBasicThread* thread) {
  if (thread->IsCurrentThread()) {
    {
      std::lock_guard guard(thread->FStateMutex);
      thread->FFreeOnEnd = true;
    }
    thread->FTerminated = true;
    return;
  }
  thread->Terminate();
  // Terminate has already waited for the end; joinable is false only when the thread was never
  // started.
  if (thread->FThread.joinable()) thread->FThread.join();
  delete thread;
}

void TBasicThread::Terminate() {
  FTerminated = true;
  WakeUp();
  if (IsCurrentThread()) return;
  WaitFor();
}

bool TBasicThread::Finished() const {
  std::lock_guard guard(FStateMutex);
  return FFinished;
}

void TBasicThread::WaitFor() {
  RuntimeAssert(!IsCurrentThread(), kUnit, __LINE__);
  std::unique_lock guard(FStateMutex);
  if (FThreadId == std::thread::id()) return;  // never started
  FEnded.wait(guard, [this] { return FFinished; });
}

void TBasicThread::KeepFatalException(std::exception_ptr error) {
  std::lock_guard guard(FStateMutex);
  FFatalException = std::move(error);
}

std::exception_ptr TBasicThread::FatalException() const {
  std::lock_guard guard(FStateMutex);
  return FFatalException;
}

bool TBasicThread::IsCurrentThread() const {
  return std::this_thread::get_id() == FThreadId;
}

// ---------------------------------------------------------------------------------------------
// TProcessingThread

void TProcessingThread::Post(TJob job) {
  {
    std::lock_guard guard(FQueueMutex);
    // Checked under the queue mutex that ExecuteLoop clears the queue under, so no job is added
    // after that clear.
    if (Terminated()) return;
    FJobs.push_back(std::move(job));
  }
  FQueueChanged.notify_one();
}

void TProcessingThread::ExecuteLoop() {
  TJob job;
  {
    std::unique_lock guard(FQueueMutex);
    FQueueChanged.wait(guard, [this] { return Terminated() || !FJobs.empty(); });
    if (Terminated()) {
      FJobs.clear();
      return;
    }
    job = std::move(FJobs.front());
    FJobs.pop_front();
  }
  // Run outside the queue mutex, so a job may post further jobs without blocking itself.
  job();
}

void TProcessingThread::WakeUp() {
  { std::lock_guard guard(FQueueMutex); }  // a waiter between its test and its sleep sees it
  FQueueChanged.notify_all();
}

// ---------------------------------------------------------------------------------------------
// TOnDemandThread

void TOnDemandThread::Post(TJob job) {
  std::lock_guard guard(FMutex);
  if (FClosed) return;
  // FName is called only when a new thread is made.
  if (!FThread) FThread = TBasicThread::Start<TProcessingThread>(FName());
  FThread->Post(std::move(job));
}

void TOnDemandThread::End(bool forGood) {
  std::shared_ptr<TProcessingThread> thread;
  {
    std::lock_guard guard(FMutex);
    FClosed = FClosed || forGood;
    thread = std::move(FThread);
  }
  // Dropped after FMutex is released: when this is the last reference the drop joins the thread,
  // and a job on it that calls Post would otherwise wait forever for FMutex.
  thread.reset();  // terminates and joins it (unless this is that thread)
}
