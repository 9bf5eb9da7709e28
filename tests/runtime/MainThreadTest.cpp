// ctest-labels: threading
#include "MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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
