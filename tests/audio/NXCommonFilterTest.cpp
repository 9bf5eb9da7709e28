// The threaded filter base: queue settings, inline and queued processing, full-queue modes,
// stopping and destruction with queued work and waiting senders, errors on the filter thread.
// ctest-labels: threading
#include "NXCommonFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ClassRegistry.h"
#include "CountingPoster.h"
#include "DroppedErrors.h"
#include "Form.h"
#include "NXRealBuffer.h"
#include "ThreadTestSupport.h"

namespace {

// A gate that the filter's work waits at while it is closed; tells when work has arrived there.
class TGate {
 public:
  void Close() {
    std::lock_guard guard(FMutex);
    FOpen = false;
  }
  void Open() {
    std::lock_guard guard(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  void Pass() {
    std::unique_lock guard(FMutex);
    ++FArrived;
    FChanged.notify_all();
    FChanged.wait(guard, [this] { return FOpen; });
  }
  void WaitArrived(int count) {
    std::unique_lock guard(FMutex);
    FChanged.wait(guard, [&] { return FArrived >= count; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpen = true;
  int FArrived = 0;
};

// A filter with an input and an output pin that records the first sample of every buffer it
// processes, marks its copy, and sends the copy on.
class TTestFilter : public TNXBasicThreadedFilter {
 public:
  explicit TTestFilter(TLockComponent* owner) : TNXBasicThreadedFilter(owner) {}
  ~TTestFilter() override { StopProcessingThread(); }

  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TTestFilter>("TTestFilter", TNXBasicThreadedFilter::StaticClassInfo())
            .Object("InputPin", &TTestFilter::GetInputPin)
            .Object("OutputPin", &TTestFilter::GetOutputPinObject)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXFJRealSinkPin* GetInputPin() { return &FInputPin; }
  TNXFJRealSourcePin* GetOutputPinObject() { return &FOutputPin; }

  std::vector<double> Processed() {
    std::lock_guard guard(FMutex);
    return FProcessed;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard guard(FMutex);
    return FThreads;
  }
  void WaitProcessed(std::size_t count) {
    std::unique_lock guard(FMutex);
    FChanged.wait(guard, [&] { return FProcessed.size() >= count; });
  }

  // The filter thread as the sender of the events it raises; null while processing inline.
  TObject* ThreadObject() {
    return FFilterThread ? dynamic_cast<TObject*>(&FFilterThread->GetThread()) : nullptr;
  }

  TGate Gate;

 protected:
  bool ProcessBuffer(const std::shared_ptr<INXDataBuffer>& buffer) override {
    Gate.Pass();
    auto real = std::dynamic_pointer_cast<INXRealBuffer>(buffer);
    const double first = real->Read()[0];
    if (first < 0) throw Exception("negative sample");
    real->Write()[0] = -1;  // the copy only: the sender's buffer keeps its samples
    {
      std::lock_guard guard(FMutex);
      FProcessed.push_back(first);
      FThreads.push_back(std::this_thread::get_id());
      FChanged.notify_all();
    }
    FOutputPin.SubmitBuffer(real);
    return true;
  }
  TFJDispatchSourcePin* GetOutputPin() override { return &FOutputPin; }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<double> FProcessed;
  std::vector<std::thread::id> FThreads;
  TNXFilterInputPin<TNXFJRealSinkPin> FInputPin{this, FInputLock, SinkEvent(), FInputReleases};
  TNXFJRealSourcePin FOutputPin{this, FOutputLock, FInputLock};
};

// A producer pin feeding the filter, and a sink recording what the filter sends on.
class TFilterRig {
 public:
  TFilterRig() {
    FSource.Connect(*Filter->GetInputPin());
    Filter->GetOutputPinObject()->Connect(FSink);
  }
  ~TFilterRig() { Filter.reset(); }

  void Start() { FSource.Notify(std::make_shared<TFJStartSampleRateOperation>(44100)); }
  void Send(double value) { FSource.SubmitBuffer(TNXRealBuffer::CreateValue(value, 4)); }
  void SendBuffer(const std::shared_ptr<TNXRealBuffer>& buffer) { FSource.SubmitBuffer(buffer); }
  void Stop() { FSource.Stop(); }
  TNXFJRealSourcePin& Source() { return FSource; }
  // The kinds of operations the filter sent on: 'S'tart, 'B'uffer, 'E'nd.
  std::string Sent() {
    std::lock_guard guard(FMutex);
    return FSent;
  }

  std::unique_ptr<TTestFilter> Filter = std::make_unique<TTestFilter>(nullptr);

 private:
  std::mutex FMutex;
  std::string FSent;
  TNXFJRealSourcePin FSource{nullptr, nullptr};
  TNXFJRealSinkPin FSink{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        std::lock_guard guard(FMutex);
        if (operation->IsType<TFJStartOperation>()) FSent += 'S';
        if (operation->IsType<TFJSuppliedBufferOperation>()) FSent += 'B';
        if (operation->IsType<TFJStopOperation>()) FSent += 'E';
        return false;
      }};
};

class ThreadedFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    FPoster = std::make_shared<TCountingPoster>();
    FPrevious = SetMainThreadPoster(FPoster);
  }
  void TearDown() override { SetMainThreadPoster(FPrevious); }

  // Turns threading on with the given queue, counting the queue-full events that reach the GUI
  // thread.
  void Configure(TTestFilter& filter, std::uint32_t size, TNXQueueFullMode mode) {
    TNXThreading& threading = *filter.GetThreading();
    threading.SetEnabled(true);
    threading.GetQueue()->SetSize(size);
    threading.GetQueue()->SetFullMode(mode);
    threading.SetOnQueueFull([this](TObject* sender) {
      EXPECT_TRUE(!sender || dynamic_cast<TNXFilterThread*>(sender)) << "a filter thread or none";
      EXPECT_TRUE(IsMainThread());
      QueueFullSenders.push_back(sender);
      ++QueueFullEvents;
    });
  }
  int RunPosted() { return FPoster->RunPending(); }
  // Runs posted jobs until a sender has found the queue full (it then waits, or has dropped).
  void WaitQueueFull() {
    while (QueueFullEvents == 0) {
      const int posted = FPoster->Posted;
      if (RunPosted() == 0) FPoster->Posted.WaitFor(posted + 1);
    }
  }

  int QueueFullEvents = 0;
  std::vector<TObject*> QueueFullSenders;

 private:
  std::shared_ptr<TCountingPoster> FPoster;
  std::shared_ptr<IMainThreadPoster> FPrevious;
};

TEST(ThreadingSettings, ClampSizeAndNotifyOnlyChanges) {
  int changes = 0;
  TNXThreadingQueue queue([&] { ++changes; });
  EXPECT_EQ(queue.GetSize(), 15u);
  EXPECT_EQ(queue.GetFullMode(), TNXQueueFullMode::fmBlock);
  queue.SetSize(0);
  EXPECT_EQ(queue.GetSize(), 1u);
  EXPECT_EQ(changes, 1);
  queue.SetSize(1);
  queue.SetFullMode(TNXQueueFullMode::fmBlock);
  EXPECT_EQ(changes, 1);
  queue.SetFullMode(TNXQueueFullMode::fmDropData);
  EXPECT_EQ(changes, 2);

  int priorityRuns = 0, enableRuns = 0;
  TNXThreading threading(
      nullptr, CreateChangeNotifyLock(), [&] { ++priorityRuns; }, [&] { ++enableRuns; });
  threading.SetPriority(TThreadPriority::tpNormal);
  threading.SetEnabled(false);
  EXPECT_EQ(priorityRuns + enableRuns, 0);
  threading.SetPriority(TThreadPriority::tpHighest);
  threading.SetEnabled(true);
  EXPECT_EQ(priorityRuns, 1);
  EXPECT_EQ(enableRuns, 1);
}

TEST_F(ThreadedFilter, InlineProcessingRunsInsideTheSendersCall) {
  TFilterRig rig;
  rig.Start();
  EXPECT_TRUE(rig.Filter->IsRunning());
  EXPECT_FALSE(rig.Filter->HasProcessingThread());
  const auto buffer = TNXRealBuffer::CreateValue(5, 4);
  rig.SendBuffer(buffer);
  EXPECT_EQ(rig.Filter->Processed(), std::vector<double>{5});  // before the send returned
  rig.Send(6);
  EXPECT_EQ(rig.Filter->Processed(), (std::vector<double>{5, 6}));
  rig.Stop();
  EXPECT_FALSE(rig.Filter->IsRunning());
  for (std::thread::id id : rig.Filter->Threads()) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(buffer->Read()[0], 5);  // the filter wrote into its own copy
  EXPECT_EQ(rig.Sent(), "SBBE");
}

TEST_F(ThreadedFilter, QueuedProcessingRunsOnTheFilterThreadInOrder) {
  TFilterRig rig;
  Configure(*rig.Filter, 15, TNXQueueFullMode::fmBlock);
  rig.Start();
  ASSERT_TRUE(rig.Filter->HasProcessingThread());
  for (double value : {1, 2, 3, 4, 5}) rig.Send(value);
  rig.Filter->WaitProcessed(5);
  EXPECT_EQ(rig.Filter->Processed(), (std::vector<double>{1, 2, 3, 4, 5}));
  for (std::thread::id id : rig.Filter->Threads()) EXPECT_NE(id, std::this_thread::get_id());
  rig.Stop();
  EXPECT_FALSE(rig.Filter->HasProcessingThread());
  EXPECT_EQ(rig.Sent(), "SBBBBBE");
}

TEST_F(ThreadedFilter, EnablingWhileRunningWaitsForTheNextStart) {
  TFilterRig rig;
  rig.Start();
  rig.Filter->GetThreading()->SetEnabled(true);
  EXPECT_FALSE(rig.Filter->HasProcessingThread());
  rig.Stop();
  rig.Start();
  EXPECT_TRUE(rig.Filter->HasProcessingThread());
  rig.Filter->GetThreading()->SetPriority(TThreadPriority::tpHigher);
  EXPECT_EQ(rig.Filter->GetThreading()->GetPriority(), TThreadPriority::tpHigher);
  rig.Stop();
}

TEST_F(ThreadedFilter, DropModeLosesWhatArrivesWhileTheQueueIsFull) {
  TFilterRig rig;
  Configure(*rig.Filter, 2, TNXQueueFullMode::fmDropData);
  rig.Start();
  rig.Filter->Gate.Close();
  rig.Send(1);
  rig.Filter->Gate.WaitArrived(1);  // the filter thread holds 1; the queue is empty
  for (double value : {2, 3, 4, 5}) rig.Send(value);
  EXPECT_EQ(QueueFullEvents, 2);  // once per lost operation, at once on the GUI thread
  EXPECT_EQ(RunPosted(), 0);
  rig.Filter->Gate.Open();
  rig.Filter->WaitProcessed(3);
  rig.Stop();
  EXPECT_EQ(rig.Filter->Processed(), (std::vector<double>{1, 2, 3}));
}

// The report names the filter thread that found its queue full, not the filter; a report that
// reaches the GUI thread after the thread was freed names no sender.
TEST_F(ThreadedFilter, TheQueueFullReportNamesTheFilterThread) {
  TFilterRig rig;
  Configure(*rig.Filter, 1, TNXQueueFullMode::fmDropData);
  rig.Start();
  rig.Filter->Gate.Close();
  rig.Send(1);
  rig.Filter->Gate.WaitArrived(1);
  rig.Send(2);
  rig.Send(3);  // full: reported at once on the GUI thread
  TObject* const thread = rig.Filter->ThreadObject();
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(thread, static_cast<TObject*>(rig.Filter.get()));
  EXPECT_EQ(QueueFullSenders, std::vector<TObject*>{thread});
  EXPECT_NE(dynamic_cast<TNXFilterThread*>(QueueFullSenders.front()), nullptr);

  std::thread([&] { rig.Send(4); }).join();  // full again: the report is posted
  rig.Filter->Gate.Open();
  rig.Stop();  // frees the filter thread before the report runs
  EXPECT_EQ(rig.Filter->ThreadObject(), nullptr);
  EXPECT_EQ(RunPosted(), 1);
  EXPECT_EQ(QueueFullSenders, (std::vector<TObject*>{thread, nullptr}));
}

TEST_F(ThreadedFilter, BlockModeQueuesOnceTheFilterMadeRoom) {
  TFilterRig rig;
  Configure(*rig.Filter, 1, TNXQueueFullMode::fmBlock);
  rig.Start();
  rig.Filter->Gate.Close();
  rig.Send(1);
  rig.Filter->Gate.WaitArrived(1);
  rig.Send(2);
  std::atomic<bool> returned = false;
  std::thread sender([&] {
    rig.Send(3);
    returned = true;
  });
  WaitQueueFull();
  EXPECT_FALSE(returned);
  rig.Filter->Gate.Open();
  sender.join();
  EXPECT_TRUE(returned);
  rig.Filter->WaitProcessed(3);
  rig.Stop();
  EXPECT_EQ(rig.Filter->Processed(), (std::vector<double>{1, 2, 3}));
}

// A release held on the source's pin lets a sender that waits for room go, and does to the queue
// what its kind says: Admit queues the waiting operation over the size, Flush drops it with what
// is queued, Drop also drops what comes while it is held. Later operations queue as before.
TEST_F(ThreadedFilter, AReleaseLetsASenderWaitingForRoomGo) {
  struct TCase {
    TFJReleaseKind Kind;
    std::vector<double> Processed;
  };
  const TCase cases[] = {
      {TFJReleaseKind::Admit, {1, 2, 3, 4, 5}},
      {TFJReleaseKind::Flush, {1, 4, 5}},
      {TFJReleaseKind::Drop, {1, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    thread_test::THangGuard guard("a sender waiting for room in a released filter");
    QueueFullEvents = 0;
    TFilterRig rig;
    Configure(*rig.Filter, 1, TNXQueueFullMode::fmBlock);
    rig.Start();
    rig.Filter->Gate.Close();
    rig.Send(1);
    rig.Filter->Gate.WaitArrived(1);
    rig.Send(2);
    std::thread sender([&] { rig.Send(3); });
    WaitQueueFull();
    {
      TFJReleaseSection release(rig.Source(), c.Kind);
      sender.join();
      rig.Send(4);  // the queue is over its size: queued, or dropped by a Drop
    }
    rig.Filter->Gate.Open();
    rig.Send(5);
    rig.Filter->WaitProcessed(c.Processed.size());
    rig.Stop();
    EXPECT_EQ(rig.Filter->Processed(), c.Processed);
  }
}

// Closes the gate, has the filter thread hold 1 with 2 queued and a sender waiting with 3, then
// runs `end` on another thread and opens the gate once `end` has begun stopping the filter.
template <class TEnd>
void EndWithWorkPending(TFilterRig& rig, const std::function<void()>& waitQueueFull, TEnd end) {
  TTestFilter& filter = *rig.Filter;  // `end` may take it out of the rig
  const std::shared_ptr<IChangeNotifyLock> outputLock = filter.GetOutputLock();
  filter.Gate.Close();
  rig.Send(1);
  filter.Gate.WaitArrived(1);
  rig.Send(2);
  std::thread sender([&] { rig.Send(3); });
  waitQueueFull();
  std::thread ender(end);
  {
    // Blocks behind the filter thread's output section until the stop refuses it.
    TReadSection probe(*outputLock);
    EXPECT_FALSE(probe);
  }
  filter.Gate.Open();  // the filter waits for its thread before it goes
  ender.join();
  sender.join();  // released, not left waiting for room
}

TEST_F(ThreadedFilter, StopDiscardsQueuedOperationsAndReleasesWaitingSenders) {
  TFilterRig rig;
  Configure(*rig.Filter, 1, TNXQueueFullMode::fmBlock);
  rig.Start();
  EndWithWorkPending(
      rig, [this] { WaitQueueFull(); }, [&] { rig.Stop(); });
  EXPECT_EQ(rig.Filter->Processed(), std::vector<double>{1});
  EXPECT_FALSE(rig.Filter->HasProcessingThread());
  EXPECT_EQ(rig.Sent(), "SBE");
}

TEST_F(ThreadedFilter, DestructionReleasesWaitingSenders) {
  TFilterRig rig;
  Configure(*rig.Filter, 1, TNXQueueFullMode::fmBlock);
  rig.Start();
  EndWithWorkPending(
      rig, [this] { WaitQueueFull(); }, [&] { rig.Filter.reset(); });
  EXPECT_EQ(rig.Sent(), "SBE");  // the output pin ends the stream as it goes
}

TEST_F(ThreadedFilter, AnExceptionOnTheFilterThreadIsReportedAndTheThreadGoesOn) {
  TFilterRig rig;
  Configure(*rig.Filter, 15, TNXQueueFullMode::fmBlock);
  rig.Start();
  for (double value : {-1, 2, 3}) rig.Send(value);
  rig.Filter->WaitProcessed(2);
  rig.Stop();
  EXPECT_EQ(rig.Filter->Processed(), (std::vector<double>{2, 3}));
  ASSERT_TRUE(rig.Filter->GetProcessingError());
  try {
    std::rethrow_exception(rig.Filter->GetProcessingError());
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "negative sample");
  }
}

// When the error handler itself raises, the thread still goes on, and the error hook hears of it.
TEST(NXFilterThread, AnErrorHandlerThatRaisesIsReportedToTheErrorHookAndTheThreadGoesOn) {
  std::mutex mutex;
  std::condition_variable changed;
  int processed = 0;
  TDroppedErrors dropped([&] {
    std::lock_guard guard(mutex);
    changed.notify_all();
  });
  auto lock = CreateChangeNotifyLock();
  TNXThreading threading(nullptr, lock, {}, {});
  auto thread = TNXFilterThread::CreateEx(
      nullptr, lock, threading,
      [&](const TFJOperationRef&) {
        std::lock_guard guard(mutex);
        ++processed;
        changed.notify_all();
        throw ERangeError("Index out of range = 3");
      },
      [](std::exception_ptr) { throw std::logic_error("handler broken"); });
  auto operation = std::make_shared<TFJStartSampleRateOperation>(44100);
  thread->PushOperation(operation);
  thread->PushOperation(operation);
  {
    std::unique_lock guard(mutex);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10),
                                 [&] { return processed == 2 && dropped.Lines().size() == 2; }));
  }
  thread.reset();
  EXPECT_EQ(dropped.Lines(),
            std::vector<std::string>(2, "TNXFilterThread::Process: handler broken"));
}

// Several threads at once send buffers, start and stop the stream, flush the queue, hold releases
// of each kind on the source and change every setting, in each thread's own order, while the GUI
// thread runs the queue-full reports (a report may hold the last reference to a filter thread that
// a stop has let go). Nothing may hang, and the filter ends idle.
TEST_F(ThreadedFilter, StressEveryOperationFromSeveralThreads) {
  TFilterRig rig;
  Configure(*rig.Filter, 2, TNXQueueFullMode::fmBlock);
  TTestFilter& filter = *rig.Filter;
  TNXThreading& threading = *filter.GetThreading();
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<std::thread> threads;
  std::atomic<int> running = kThreads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        switch ((round + t) % 9) {
          case 0:
            rig.Start();
            break;
          case 1:
            rig.Send(round);
            break;
          case 2:
            rig.Send(round);
            break;
          case 3:
            filter.FlushQueue();
            break;
          case 4:
            threading.SetPriority(TThreadPriority(round % 7));
            break;
          case 5:
            threading.GetQueue()->SetFullMode(TNXQueueFullMode(round % 2));
            threading.GetQueue()->SetSize(std::uint32_t(round % 4));
            break;
          case 6:
            threading.SetEnabled(round % 3 != 0);
            break;
          case 7:
            if (round % 5 == 0) rig.Stop();
            (void)filter.IsRunning();
            (void)filter.HasProcessingThread();
            break;
          case 8: {
            TFJReleaseSection release(rig.Source(), TFJReleaseKind(round % 3));
            rig.Send(round);
            break;
          }
        }
      }
      --running;
    });
  }
  while (running > 0) {
    RunPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread& thread : threads) thread.join();
  rig.Stop();
  EXPECT_FALSE(filter.IsRunning());
  EXPECT_FALSE(filter.HasProcessingThread());
  RunPosted();
}

// A root that holds filters in a form.
class TFilterForm : public TLockComponent {
 public:
  explicit TFilterForm(TLockComponent* owner) : TLockComponent(owner) {}
  ~TFilterForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TFilterForm>("TFilterForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TTestFilter& Filter(std::string_view name) {
    return *static_cast<TTestFilter*>(FindComponent(name));
  }
};

TEST(ThreadedFilterForm, EveryStoredPropertyAndTheLinksSurviveARoundTrip) {
  RegisterClasses({&TFilterForm::StaticClassInfo(), &TTestFilter::StaticClassInfo()});
  int fired = 0;
  const TNotifyEvent handler = [&](TLockComponent*) { ++fired; };
  TFilterForm form(nullptr);
  form.SetName("fmMain");
  form.RegisterHandler("FilterQueueFull", handler);
  auto* first = CreateComponent<TTestFilter>(&form);
  first->SetName("Filter1");
  CreateComponent<TTestFilter>(&form)->SetName("Filter2");
  EXPECT_EQ(WriteForm(form).find("Threading"), std::string::npos);  // defaults are not stored

  TNXThreading& threading = *first->GetThreading();
  threading.SetEnabled(true);
  threading.SetPriority(TThreadPriority::tpHigher);
  threading.GetQueue()->SetSize(3);
  threading.GetQueue()->SetFullMode(TNXQueueFullMode::fmDropData);
  threading.SetOnQueueFull(handler);
  threading.SetEventBinding("OnQueueFull", "FilterQueueFull");
  first->GetOutputPinObject()->Connect(*form.Filter("Filter2").GetInputPin());
  const std::string text = WriteForm(form);

  TFilterForm copy(nullptr);
  copy.RegisterHandler("FilterQueueFull", handler);
  ReadForm(text, copy);
  TNXThreading& read = *copy.Filter("Filter1").GetThreading();
  EXPECT_TRUE(read.GetEnabled());
  EXPECT_EQ(read.GetPriority(), TThreadPriority::tpHigher);
  EXPECT_EQ(read.Queue().GetSize(), 3u);
  EXPECT_EQ(read.Queue().GetFullMode(), TNXQueueFullMode::fmDropData);
  read.GetOnQueueFull()(nullptr);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(copy.Filter("Filter2").GetInputPin()->GetSourcePin(),
            copy.Filter("Filter1").GetOutputPinObject());
  EXPECT_EQ(WriteForm(copy), text);
}

}  // namespace
