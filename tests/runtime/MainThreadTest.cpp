// ctest-labels: threading
#include "MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Installs a fresh manual poster for one test and puts the previous one back afterwards.
class MainThreadExecutor : public ::testing::Test {
 protected:
  void SetUp() override { FPrevious = SetMainThreadPoster(FPoster); }
  void TearDown() override { SetMainThreadPoster(FPrevious); }

  std::shared_ptr<TManualMainThreadPoster> FPoster = std::make_shared<TManualMainThreadPoster>();

 private:
  std::shared_ptr<IMainThreadPoster> FPrevious;
};

}  // namespace

TEST_F(MainThreadExecutor, RunsAtOnceOnTheGuiThreadUnlessAskedToPost) {
  EXPECT_TRUE(IsMainThread());
  int runs = 0;
  RunOnMainThread([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  RunOnMainThread([&] { ++runs; }, TMainThreadCall::AlwaysPost);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(FPoster->RunPending(), 1);
  EXPECT_EQ(runs, 2);
}

TEST_F(MainThreadExecutor, PostsFromWorkerThreadsRunOnTheGuiThread) {
  std::atomic<int> onGuiThread = 0;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      EXPECT_FALSE(IsMainThread());
      for (int job = 0; job < 25; ++job)
        RunOnMainThread([&] { onGuiThread += IsMainThread() ? 1 : 0; });
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(onGuiThread, 0);
  EXPECT_EQ(FPoster->RunPending(), 100);
  EXPECT_EQ(onGuiThread, 100);
}

TEST_F(MainThreadExecutor, DropsJobsWhoseTargetWasDestroyed) {
  struct TTarget {
    int Runs = 0;
  };
  auto kept = std::make_shared<TTarget>();
  auto destroyed = std::make_shared<TTarget>();
  std::optional<TLifetimeToken> token;
  token.emplace();
  int tokenRuns = 0;
  std::thread worker([&] {
    RunOnMainThread(std::weak_ptr(kept), [](TTarget& target) { ++target.Runs; });
    RunOnMainThread(std::weak_ptr(destroyed), [](TTarget& target) { ++target.Runs; });
    RunOnMainThread(*token, [&] { ++tokenRuns; });
  });
  worker.join();
  std::weak_ptr<TTarget> watch = destroyed;
  destroyed.reset();
  token.reset();
  EXPECT_EQ(FPoster->RunPending(), 3);
  EXPECT_EQ(kept->Runs, 1);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(tokenRuns, 0);
}

TEST_F(MainThreadExecutor, DestroyingATargetWaitsForItsRunningJob) {
  std::optional<TLifetimeToken> token;
  token.emplace();
  std::promise<void> running;
  std::atomic<bool> finished = false;
  RunOnMainThread(
      *token,
      [&] {
        running.set_value();
        std::this_thread::sleep_for(30ms);
        finished = true;
      },
      TMainThreadCall::AlwaysPost);
  std::thread destroyer([&] {
    running.get_future().wait();
    token.reset();
    EXPECT_TRUE(finished);
  });
  FPoster->RunPending();
  destroyer.join();
}

TEST_F(MainThreadExecutor, AnInstalledPosterReceivesTheJobs) {
  struct TCountingPoster : IMainThreadPoster {
    std::atomic<int> Posted = 0;
    void Post(TJob) override { ++Posted; }
  };
  auto counting = std::make_shared<TCountingPoster>();
  SetMainThreadPoster(counting);
  std::thread([] { RunOnMainThread([] {}); }).join();
  EXPECT_EQ(counting->Posted, 1);
  EXPECT_EQ(FPoster->RunPending(), 0);
}

namespace {

// A poster that records its wake-ups, each with the number of jobs posted before it was written.
class TWakeCountingPoster : public TManualMainThreadPoster {
 public:
  void Post(TJob job) override {
    if (PostWithoutWakeUp(std::move(job))) WakeUp();
  }
  bool PostWithoutWakeUp(TJob job) override {
    {
      std::lock_guard guard(FMutex);
      ++FPosted;
    }
    return Queue(std::move(job));
  }
  void WakeUp() override {
    std::lock_guard guard(FMutex);
    FWakeUps.push_back(FPosted);
    FChanged.notify_all();
  }
  std::vector<int> WakeUps() {
    std::lock_guard guard(FMutex);
    return FWakeUps;
  }
  // The GUI thread's loop: waits for a wake-up not yet served, up to `patience`.
  bool WaitForWakeUp(std::size_t served, std::chrono::milliseconds patience) {
    std::unique_lock guard(FMutex);
    return FChanged.wait_for(guard, patience, [&] { return FWakeUps.size() > served; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FPosted = 0;
  std::vector<int> FWakeUps;
};

class MainThreadPostBurst : public ::testing::Test {
 protected:
  void SetUp() override { FPrevious = SetMainThreadPoster(FPoster); }
  void TearDown() override { SetMainThreadPoster(FPrevious); }

  // Posts a job that appends `value` to `log` (guarded by `mutex`).
  static void PostLogged(std::mutex& mutex, std::vector<int>& log, int value) {
    RunOnMainThread([&mutex, &log, value] {
      std::lock_guard guard(mutex);
      log.push_back(value);
    });
  }

  std::shared_ptr<TWakeCountingPoster> FPoster = std::make_shared<TWakeCountingPoster>();

 private:
  std::shared_ptr<IMainThreadPoster> FPrevious;
};

}  // namespace

// The jobs of a burst, nested ones included, are queued as they are posted but wake the GUI
// thread once, after the last of them; outside a burst the first post wakes it at once.
TEST_F(MainThreadPostBurst, WakesTheGuiThreadOnceWhenTheOutermostBurstEnds) {
  std::mutex mutex;
  std::vector<int> log;
  std::vector<int> wakeUpsInside;
  std::thread worker([&] {
    {
      TMainThreadPostBurst burst;
      PostLogged(mutex, log, 1);
      PostLogged(mutex, log, 2);
      {
        TMainThreadPostBurst nested;
        PostLogged(mutex, log, 3);
      }
      PostLogged(mutex, log, 4);
      wakeUpsInside = FPoster->WakeUps();
    }
  });
  worker.join();
  EXPECT_TRUE(wakeUpsInside.empty());
  EXPECT_EQ(FPoster->WakeUps(), std::vector<int>{4});
  EXPECT_EQ(FPoster->RunPending(), 4);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));

  std::thread([&] { PostLogged(mutex, log, 5); }).join();
  EXPECT_EQ(FPoster->WakeUps(), (std::vector<int>{4, 5}));
  EXPECT_EQ(FPoster->RunPending(), 1);
}

// Several threads post in bursts, nested and not, and without, while the GUI thread runs the
// queue each time it is woken, as the program's event loop does: no job waits for a wake-up that
// never comes, each runs once, and each thread's jobs run in its order.
TEST_F(MainThreadPostBurst, ThreadsPostingInBurstsNeverLeaveAJobWithoutAWakeUp) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::mutex mutex;
  std::vector<int> log;
  std::atomic<int> finished = 0;
  std::vector<std::thread> workers;
  for (int thread = 0; thread < kThreads; ++thread)
    workers.emplace_back([&, thread] {
      for (int round = 0; round < kRounds; ++round) {
        const int value = thread * kRounds + round;
        switch (round % 3) {
          case 0: {
            TMainThreadPostBurst burst;
            PostLogged(mutex, log, value);
            break;
          }
          case 1: {
            TMainThreadPostBurst burst;
            TMainThreadPostBurst nested;
            PostLogged(mutex, log, value);
            break;
          }
          default:
            PostLogged(mutex, log, value);
        }
      }
      ++finished;
    });
  std::size_t served = 0;
  const auto serve = [&] {
    served = FPoster->WakeUps().size();
    FPoster->RunPending();
  };
  while (finished < kThreads)
    if (FPoster->WaitForWakeUp(served, 5ms)) serve();
  for (auto& worker : workers) worker.join();
  // Every burst has ended: whatever is still queued must have had its wake-up written.
  if (FPoster->WakeUps().size() > served) serve();
  ASSERT_EQ(log.size(), std::size_t(kThreads * kRounds)) << "jobs left without a wake-up";
  std::vector<int> last(kThreads, -1);
  for (const int value : log) {
    EXPECT_GT(value, last[std::size_t(value / kRounds)]);
    last[std::size_t(value / kRounds)] = value;
  }
}
