// ctest-labels: threading
#include "Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DroppedErrors.h"
#include "Exceptions.h"
#include "Sync.h"
#include "ThreadTestSupport.h"

using namespace std::chrono_literals;

namespace {

template <class T>
void WaitOrAbort(std::future<T>& future) {
  if (future.wait_for(10s) != std::future_status::ready) std::abort();  // a hang fails the test
}

// A thread whose step counts itself, waits for one semaphore count (as a clock does) and runs
// the test's action.
class TTestThread : public TBasicThread {
 public:
  thread_test::TEventCount Steps;
  std::atomic<bool> InStep = false;
  std::shared_ptr<ISemaphore> Work = CreateSemaphore(0, 100);
  std::function<void(TTestThread&)> Action;
  std::promise<void> Destroyed;
  bool ConstructedBeforeFirstStep = false;

 protected:
  friend class TBasicThread;
  explicit TTestThread(std::function<void(TTestThread&)> action = {})
      : TBasicThread("Test.TTestThread"), Action(std::move(action)) {
    std::this_thread::sleep_for(10ms);
    FConstructed = true;
  }
  ~TTestThread() override {
    EXPECT_FALSE(InStep);
    Destroyed.set_value();
  }

  void ExecuteLoop() override {
    if (Steps == 0) ConstructedBeforeFirstStep = FConstructed;
    InStep = true;
    struct TStepEnd {
      std::atomic<bool>& InStep;
      ~TStepEnd() { InStep = false; }
    } stepEnd{InStep};
    ++Steps;
    Work->WaitFor();
    if (Action) Action(*this);
  }
  void WakeUp() override { Work->Release(); }

 private:
  std::atomic<bool> FConstructed = false;
};

// A processing thread that counts the wake-ups that Terminate makes once it has requested
// termination.
class TWakingProcessingThread : public TProcessingThread {
 public:
  thread_test::TEventCount WokenUp;

 protected:
  friend class TBasicThread;
  TWakingProcessingThread() : TProcessingThread("Test.Processing") {}
  void WakeUp() override {
    TProcessingThread::WakeUp();
    ++WokenUp;
  }
};

}  // namespace

TEST(BasicThread, TerminateFromOutsideDuringAStepWaitsForItsEnd) {
  auto thread = TBasicThread::Start<TTestThread>();
  thread->Work->Release();
  thread->Steps.WaitFor(2);  // second step waits for work
  thread->Terminate();
  EXPECT_TRUE(thread->Finished());
  EXPECT_FALSE(thread->InStep);
  EXPECT_TRUE(thread->ConstructedBeforeFirstStep);
  thread->Work->Release();
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(thread->Steps, 2);  // no step follows
  EXPECT_EQ(thread->FatalException(), nullptr);
  EXPECT_EQ(thread->Name(), "Test.TTestThread");
}

TEST(BasicThread, ReleasingTheLastReferenceTerminatesAndJoins) {
  auto thread = TBasicThread::Start<TTestThread>();
  auto destroyed = thread->Destroyed.get_future();
  thread->Steps.WaitFor(1);
  thread.reset();  // the destructor checks that no step runs
  EXPECT_EQ(destroyed.wait_for(0s), std::future_status::ready);
}

TEST(BasicThread, TerminateInsideAStepEndsTheThreadAfterTheStep) {
  std::shared_ptr<IThread> thread = TBasicThread::Start<TTestThread>([](TTestThread& self) {
    if (self.Steps == 3) self.Terminate();
  });
  auto& test = dynamic_cast<TTestThread&>(*thread);
  for (int i = 0; i < 5; ++i) test.Work->Release();
  auto ended = std::async(std::launch::async, [&] { thread->WaitFor(); });
  WaitOrAbort(ended);
  EXPECT_EQ(test.Steps, 3);
  EXPECT_EQ(thread->FatalException(), nullptr);
}

TEST(BasicThread, LastReferenceDroppedInsideAStepFreesTheThreadWithoutAJoin) {
  auto holder = std::make_shared<std::shared_ptr<TTestThread>>();
  auto started = std::make_shared<std::promise<void>>();
  auto thread = TBasicThread::Start<TTestThread>([holder, started](TTestThread& self) {
    started->get_future().wait();
    self.Terminate();
    holder->reset();  // the last reference goes on the thread itself
  });
  auto destroyed = thread->Destroyed.get_future();
  *holder = std::move(thread);
  (*holder)->Work->Release();
  started->set_value();
  WaitOrAbort(destroyed);
}

// Nobody is left to read the fatal exception of a thread that freed itself: the error hook hears
// of it, once.
TEST(BasicThread, AnExceptionEndingAThreadThatFreesItselfGoesToTheErrorHook) {
  TDroppedErrors dropped;
  auto holder = std::make_shared<std::shared_ptr<TTestThread>>();
  auto started = std::make_shared<std::promise<void>>();
  auto thread = TBasicThread::Start<TTestThread>([holder, started](TTestThread&) {
    started->get_future().wait();
    holder->reset();  // the last reference goes on the thread itself
    throw ERangeError("Index out of range = 7");
  });
  auto destroyed = thread->Destroyed.get_future();
  *holder = std::move(thread);
  (*holder)->Work->Release();
  started->set_value();
  WaitOrAbort(destroyed);  // the report comes before the object is freed
  EXPECT_EQ(dropped.Lines(), std::vector<std::string>{"TBasicThread::Run: Index out of range = 7"});
}

TEST(BasicThread, AnExceptionEscapingAStepEndsTheThreadAndIsKept) {
  auto thread = TBasicThread::Start<TTestThread>([](TTestThread& self) {
    if (self.Steps == 2) throw ERangeError("Index out of range = 7");
  });
  thread->Work->Release();
  thread->Work->Release();
  thread->Work->Release();
  auto ended = std::async(std::launch::async, [&] { thread->WaitFor(); });
  WaitOrAbort(ended);
  EXPECT_EQ(thread->Steps, 2);
  ASSERT_NE(thread->FatalException(), nullptr);
  try {
    std::rethrow_exception(thread->FatalException());
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "Index out of range = 7");
  }
  thread->Terminate();  // already ended: returns at once
}

TEST(ProcessingThread, RunsPostedJobsInOrderAndDropsTheRestAtTermination) {
  auto thread = TBasicThread::Start<TWakingProcessingThread>();
  std::vector<int> order;  // written only by the processing thread
  std::promise<void> firstRunning, release;
  thread_test::TEventCount later;
  thread->Post([&] {
    order.push_back(1);
    firstRunning.set_value();
    release.get_future().wait();
  });
  thread->Post([&] { order.push_back(2); });
  firstRunning.get_future().wait();
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) posters.emplace_back([&] { thread->Post([&] { ++later; }); });
  for (auto& poster : posters) poster.join();
  release.set_value();
  later.WaitFor(4);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  std::promise<void> blocking, unblock;
  thread->Post([&] {
    blocking.set_value();
    unblock.get_future().wait();
  });
  thread->Post([&] { ++later; });
  blocking.get_future().wait();
  auto terminated = std::async(std::launch::async, [&] { thread->Terminate(); });
  thread->WokenUp.WaitFor(1);  // termination was requested
  unblock.set_value();
  WaitOrAbort(terminated);
  thread->Post([&] { ++later; });
  EXPECT_EQ(later, 4);
}

// Several threads at once post jobs and end the on-demand thread: each job runs on a thread of its
// own making, never on the poster's; once closed, a post makes no thread and its job never runs.
TEST(OnDemandThread, PostsAndEndsFromSeveralThreadsThenAPostAfterCloseIsDropped) {
  std::atomic<bool> ranOnAPoster{false};
  TOnDemandThread thread([] { return std::string("Test.OnDemand"); });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      const std::thread::id self = std::this_thread::get_id();
      for (int round = 0; round < 200; ++round) {
        if (round % 10 == 9) {
          thread.End();
        } else {
          thread.Post(
              [&, self] { ranOnAPoster = ranOnAPoster || std::this_thread::get_id() == self; });
        }
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  thread_test::TEventCount ran;
  thread.Post([&] { ++ran; });  // a new thread when the last End came after the last post
  ran.WaitFor(1);
  thread.Close();
  std::atomic<bool> ranAfterClose{false};
  thread.Post([&] { ranAfterClose = true; });
  thread.End();
  EXPECT_FALSE(ranOnAPoster);
  EXPECT_FALSE(ranAfterClose);
}
