// The threaded filter base: a filter component that processes the buffers it receives either on
// the sender's thread (the default) or on a worker thread of its own behind a bounded queue.
//
//   TNXThreadingQueue   Queue settings: Size (at least 1, default 15) and FullMode.
//   TNXThreading        The published Threading settings: Enabled, Priority, Queue, OnQueueFull.
//   TNXFilterThread     The worker with its operation queue (INXFilterThread).
//   TNXBasicThreadedFilter  The component base: receives stream operations through SinkDispatch
//                       (its input pin's operation event), starts and stops with the stream and
//                       hands each supplied buffer to ProcessBuffer, queued or inline.
//
// Threads and locks:
// - Senders (upstream components' threads) call SinkDispatch. Inline, ProcessBuffer runs on the
//   sender's thread; with threading on, only the filter thread runs it. Either way the output
//   lock's write section is held while a buffer is processed and its results are sent, so that
//   results leave in order and never concurrently.
// - A full queue never raises: with fmBlock the sender waits (holding none of the filter's
//   locks) until the filter thread has made room; with fmDropData the operation is dropped.
//   Each time an operation finds the queue full, OnQueueFull runs on the GUI thread (through the
//   main-thread executor, at once when the sender is the GUI thread), with the filter thread as
//   its Sender.
// - A release held on the input pin (TFJReleaseSection, FJPins.h: the source's owner interrupts
//   its stream) reaches the filter thread's queue: while it is held no sender waits for room.
//   Admit queues the waiting operation over the size; Flush drops it with what is queued; Drop
//   also drops what arrives while it is held (the stop delivered next ends the thread). A thread
//   started while releases are held holds them as Admit: its queue belongs to the new stream.
// - A stop, and the component's destruction, end the filter thread: queued operations are
//   dropped and senders waiting for room are released. Threading.Enabled takes effect at the
//   next stream start; Threading.Priority at once.
// - An exception raised while the filter thread processes an operation is caught there; the
//   operation is dropped, the thread goes on, and the exception is reported through
//   ProcessingFailed. Inline, it travels back to the sending pin, which drops it for this sink.
//
// Lifetime: a descendant that owns pins calls StopProcessingThread() first in its destructor,
// before its pins go.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FJPins.h"
#include "MainThread.h"
#include "NXSimpleDataBuffer.h"
#include "NXStreamTypes.h"
#include "NXVariantStorages.h"
#include "RBComponent.h"
#include "Sync.h"
#include "Threads.h"

enum class TNXQueueFullMode { fmBlock, fmDropData };
const TEnumInfo& EnumInfo(TNXQueueFullMode);

// ---------------------------------------------------------------------------------------------
// Settings

class TNXThreadingQueue : public TLockPersistent {
 public:
  explicit TNXThreadingQueue(TChangeProc onChange = {});
  TNXThreadingQueue(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The most operations the queue holds; 0 becomes 1.
  std::uint32_t GetSize() const;
  void SetSize(std::uint32_t value);
  TNXQueueFullMode GetFullMode() const;
  void SetFullMode(TNXQueueFullMode value) { Setter(FFullMode, value); }

 private:
  std::uint32_t FSize = 15;
  TNXQueueFullMode FFullMode = TNXQueueFullMode::fmBlock;
};

class TNXThreading : public TLockPersistent {
 public:
  // `lock` is the owner's input lock. `priorityNotify` and `enableNotify` run, under that lock's
  // write section, when Priority or Enabled changed.
  TNXThreading(TLockComponent* owner, std::shared_ptr<IChangeNotifyLock> lock,
               TChangeProc priorityNotify, TChangeProc enableNotify);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  void SetEnabled(bool value);
  TThreadPriority GetPriority() const;
  void SetPriority(TThreadPriority value);
  TNXThreadingQueue* GetQueue() { return &FQueue; }
  const TNXThreadingQueue& Queue() const { return FQueue; }
  void SetQueue(const TNXThreadingQueue& value) { FQueue.Assign(value); }
  // Its sender is the filter thread (TNXFilterThread) that found the queue full; null when that
  // thread has ended before the call runs.
  TNotifyEvent GetOnQueueFull() const;
  void SetOnQueueFull(TNotifyEvent value);

  // Any thread: has OnQueueFull called on the GUI thread (at once when this is the GUI thread)
  // with `sender`, kept alive for the call. A call still pending when the settings are destroyed
  // is dropped.
  void FireQueueFull(std::weak_ptr<TObject> sender);

 private:
  bool FEnabled = false;
  TThreadPriority FPriority = TThreadPriority::tpNormal;
  TLockComponent* FOwner;
  TChangeProc FPriorityNotify;
  TChangeProc FEnableNotify;
  TNXThreadingQueue FQueue{FLock, {}};
  TNotifyEvent FOnQueueFull;
  TLifetimeToken FLifetime;  // last member: destroyed first, waiting for a running event call
};

// ---------------------------------------------------------------------------------------------
// Filter thread

// The worker of a threaded filter. Every operation is safe from any thread.
class INXFilterThread {
 public:
  virtual ~INXFilterThread() = default;
  // On the sender's thread: queues the operation, or waits for room or drops it when the queue
  // is full (see the unit's comment). Dropped at once after termination was requested.
  virtual void PushOperation(const TFJOperationRef& operation) = 0;
  // Drops every queued operation; a sender waiting for room is woken.
  virtual void FlushQueue() = 0;
  // Set while the queue has been emptied by the thread; cleared by each push.
  virtual std::shared_ptr<IEvent> GetQueueEvent() const = 0;
  // A release held on the filter's input begins or ends (see the unit's comment). Never waits.
  virtual void BeginRelease(TFJReleaseKind kind) = 0;
  virtual void EndRelease(TFJReleaseKind kind) = 0;
  // Ends the thread (from another thread: waits for it); queued operations are not processed.
  virtual void Terminate() = 0;
  virtual void SetPriority(TThreadPriority priority) = 0;
  virtual IThread& GetThread() = 0;
};

using TNXOperationNotify = std::function<void(const TFJOperationRef& operation)>;
using TNXProcessingErrorNotify = std::function<void(std::exception_ptr error)>;

class TNXFilterThread : public TBasicThread,
                        public INXFilterThread,
                        public std::enable_shared_from_this<TNXFilterThread> {
 public:
  // A running thread named after `owner` and this class, at `threading`'s priority. `lock` is
  // the owner's input lock, given up while a sender waits for room. `notify` processes one
  // operation on the thread; `onError` gets what it raised (also on the thread).
  static std::shared_ptr<TNXFilterThread> CreateEx(TLockComponent* owner,
                                                   std::shared_ptr<IChangeNotifyLock> lock,
                                                   TNXThreading& threading,
                                                   TNXOperationNotify notify,
                                                   TNXProcessingErrorNotify onError);

  void PushOperation(const TFJOperationRef& operation) override;
  void FlushQueue() override;
  void BeginRelease(TFJReleaseKind kind) override;
  void EndRelease(TFJReleaseKind kind) override;
  std::shared_ptr<IEvent> GetQueueEvent() const override { return FQueueEmptyEvent; }
  void Terminate() override { TBasicThread::Terminate(); }
  void SetPriority(TThreadPriority priority) override { TBasicThread::SetPriority(priority); }
  IThread& GetThread() override { return *this; }
  int QueuedCount() const { return FOperationQueue->ItemsCount(); }

 protected:
  friend class TBasicThread;
  TNXFilterThread(std::string name, std::shared_ptr<IChangeNotifyLock> lock,
                  TNXThreading& threading, TNXOperationNotify notify,
                  TNXProcessingErrorNotify onError);

  void ExecuteLoop() override;
  void WakeUp() override;

 private:
  // What the releases held say about an operation pushed in drop round `dropRound`.
  enum class TReleased { No, Admit, Drop };
  TReleased Released(std::uint64_t dropRound);
  std::uint64_t DropRound();
  bool HasRoom() const;
  void Process(const TFJOperationRef& operation);

  const std::shared_ptr<IChangeNotifyLock> FLock;
  const TNXOperationNotify FOwnerNotify;
  const TNXProcessingErrorNotify FOnError;
  TNXThreading& FThreading;
  const std::shared_ptr<IEvent> FEvent;           // work was queued
  const std::shared_ptr<IEvent> FProcessedEvent;  // room was made (or termination)
  const std::shared_ptr<INXOperationList> FOperationQueue;
  const std::shared_ptr<IEvent> FQueueEmptyEvent;
  std::mutex FReleaseMutex;      // guards the three below; never held while waiting
  int FReleases = 0;             // releases held
  int FDropping = 0;             // Drop releases held
  std::uint64_t FDropRound = 0;  // raised by each Flush or Drop release that begins
};

// The releases held on a threaded filter's input and the filter thread they reach, for the input
// pin's release hooks (TNXFilterInputPin). A thread set while releases are held is given them as
// Admit (see the unit's comment); each end reaches the thread that the begin reached or was given
// to, found by the release's Id.
// Threading: any thread; the mutex is held to note a release or the thread and to tell the
// thread, whose release calls never wait.
class TNXFilterReleases {
 public:
  void Begin(const TFJRelease& release);
  void End(const TFJRelease& release);
  // The filter thread from now on; null: none.
  void SetThread(std::shared_ptr<INXFilterThread> thread);

 private:
  struct THeld {
    std::uint64_t Id;
    TFJReleaseKind Given;  // the kind the current thread was given
  };
  std::mutex FMutex;
  std::vector<THeld> FHeld;
  std::shared_ptr<INXFilterThread> FThread;
};

// A threaded filter's input pin: the releases held on its link reach the filter thread's queue.
template <class TPin>
class TNXFilterInputPin : public TPin {
 public:
  TNXFilterInputPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                    TFJBasicPinNotificationEvent operationEvent, TNXFilterReleases& releases)
      : TPin(owner, std::move(ownerLock), std::move(operationEvent)), FReleases(releases) {}

 protected:
  void IntReleaseBegin(const TFJRelease& release) override {
    TPin::IntReleaseBegin(release);
    FReleases.Begin(release);
  }
  void IntReleaseEnd(const TFJRelease& release) override {
    TPin::IntReleaseEnd(release);
    FReleases.End(release);
  }

 private:
  TNXFilterReleases& FReleases;
};

// ---------------------------------------------------------------------------------------------
// Threaded filter base

template <class T>
class TNXBasicTypedThreadedFilter : public TRBInputOutputLockComponent {
 public:
  explicit TNXBasicTypedThreadedFilter(TLockComponent* owner);
  ~TNXBasicTypedThreadedFilter() override;

  TNXThreading* GetThreading() { return &FThreading; }
  void SetThreading(const TNXThreading& value) { FThreading.Assign(value); }
  // Drops the operations queued for the filter thread, if there is one.
  void FlushQueue();
  // A stream has started and not stopped. False while another thread stops the filter.
  bool IsRunning() const;
  // The filter thread exists (threading was on when the stream started). False while another
  // thread stops the filter.
  bool HasProcessingThread() const;
  // The last exception that processing raised on the filter thread; null when none.
  std::exception_ptr GetProcessingError() const;

 protected:
  // Whether supplied buffers are processed.
  virtual bool CanProcess() { return true; }
  // On the filter thread: one operation that came through the queue.
  virtual void ProcessQueued(const TFJOperationRef& operation);
  // One supplied-buffer operation, under the output lock's write section: ProcessBuffer of a
  // copy of its datum (sharing the samples), so the sender's datum is never changed in place.
  // A send in ProcessBuffer whose locks a stop refused back (EFJOwnerStopped) ends the buffer.
  virtual bool ProcessOperation(const TFJOperationRef& operation);
  // The filter's work on one buffer; answers whether data changed.
  virtual bool ProcessBuffer(const std::shared_ptr<INXDataBuffer>& /*buffer*/) { return false; }
  // Takes one supplied-buffer operation: inline under the output lock's write section, or pushed
  // to the filter thread (looked up under the input lock, so the sender does not wait for the
  // operation the filter thread is processing).
  virtual bool SubmitOperation(const TFJOperationRef& operation, TFJNotifyState state);
  virtual void StreamStop();
  virtual void StreamStart();
  virtual std::shared_ptr<T> CreateProcessingThread();
  // The input pin's operation event, on the sender's thread.
  virtual bool SinkDispatch(TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                            TFJNotifyState state);
  // Passes an operation on to the output pin.
  virtual bool ForwardOperation(const TFJOperationRef& operation);
  virtual TFJDispatchSourcePin* GetOutputPin() { return nullptr; }
  // On the filter thread: processing an operation raised `error`. Keeps it for
  // GetProcessingError; a descendant with an error event reports it there.
  virtual void ProcessingFailed(std::exception_ptr error);

  // Ends the filter thread and leaves the running state. Idempotent.
  void StopProcessingThread();
  // First thing in the most derived destructor; idempotent. Stops the filter for good, ends the
  // filter thread and unlinks the pins of AddOwnedPins (RBSharedBases.h).
  void ShutDown();
  // The pins ShutDown unlinks: a descendant adds its own.
  virtual void AddOwnedPins(TRBComponentPins& /*pins*/) {}

  // The input pin's operation event, bound to SinkDispatch.
  TFJBasicPinNotificationEvent SinkEvent();

  TNXThreading FThreading;
  // The releases held on the input pin (a TNXFilterInputPin), reaching the filter thread.
  TNXFilterReleases FInputReleases;
  std::shared_ptr<T> FFilterThread;  // none while processing inline
  bool FRunning = false;

 private:
  void UpdatePriority();

  mutable std::mutex FErrorMutex;
  std::exception_ptr FProcessingError;
  bool FShutDown = false;  // destruction runs on one thread
};

extern template class TNXBasicTypedThreadedFilter<INXFilterThread>;

class TNXBasicThreadedFilter : public TNXBasicTypedThreadedFilter<INXFilterThread> {
 public:
  using TNXBasicTypedThreadedFilter::TNXBasicTypedThreadedFilter;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
