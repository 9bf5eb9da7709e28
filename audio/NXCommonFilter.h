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
