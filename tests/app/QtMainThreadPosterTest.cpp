// ctest-labels: threading
// The executor's Qt poster: jobs posted from several threads at once all run, once each, on
// the GUI thread, in the order each thread posted them, whether the event loop runs them
// while others are still posting or afterwards; one wake-up of the event loop serves a batch.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "MainWindowTesting.h"
#include "VeltranoApplication.h"

using namespace main_window_test;

namespace {

TEST(QtMainThreadPoster, JobsFromManyThreadsRunOnceEachOnTheGuiThreadInPostingOrder) {
  constexpr int kThreads = 6;
  constexpr int kJobsPerThread = 2000;
  auto poster = std::make_shared<TQtMainThreadPoster>();
  const auto previous = SetMainThreadPoster(poster);
  const std::thread::id gui = std::this_thread::get_id();
  // Written only by the jobs, which all run on this thread.
  std::vector<int> lastSeen(kThreads, -1);
  int ran = 0;
  bool inOrder = true;
  bool onGui = true;
  std::vector<std::thread> posters;
  for (int thread = 0; thread < kThreads; ++thread)
    posters.emplace_back([&, thread] {
      for (int job = 0; job < kJobsPerThread; ++job)
        RunOnMainThread(
            [&, thread, job] {
              onGui = onGui && std::this_thread::get_id() == gui;
              inOrder = inOrder && lastSeen[std::size_t(thread)] == job - 1;
              lastSeen[std::size_t(thread)] = job;
              ++ran;
            },
            TMainThreadCall::AlwaysPost);
    });
  // The loop runs jobs while the threads still post; a hang guard, not a timing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ran < kThreads * kJobsPerThread && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  for (std::thread& thread : posters) thread.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, kThreads * kJobsPerThread);
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(onGui);
  SetMainThreadPoster(previous);
}

TEST(QtMainThreadPoster, AJobPostedByARunningJobRunsToo) {
  auto poster = std::make_shared<TQtMainThreadPoster>();
  const auto previous = SetMainThreadPoster(poster);
  int ran = 0;
  RunOnMainThread(
      [&] {
        ++ran;
        RunOnMainThread([&] { ++ran; }, TMainThreadCall::AlwaysPost);
      },
      TMainThreadCall::AlwaysPost);
  EXPECT_EQ(ran, 0) << "posting never runs the job at once";
  for (int round = 0; round < 10 && ran < 2; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(ran, 2);
  SetMainThreadPoster(previous);
}

// Posts `jobs` jobs from each of `threads` threads at once; each job appends its thread and
// number to `log` when it runs.
void PostBatch(int threads, int jobs, std::vector<std::pair<int, int>>& log) {
  std::vector<std::thread> posters;
  for (int thread = 0; thread < threads; ++thread)
    posters.emplace_back([&, thread] {
      for (int job = 0; job < jobs; ++job)
        RunOnMainThread([&log, thread, job] { log.emplace_back(thread, job); },
                        TMainThreadCall::AlwaysPost);
    });
  for (std::thread& poster : posters) poster.join();
}

bool InPostingOrder(const std::vector<std::pair<int, int>>& log, int threads, int jobs) {
  std::vector<int> next(std::size_t(threads), 0);
  for (const auto& [thread, job] : log)
    if (job != next[std::size_t(thread)]++) return false;
  return log.size() == std::size_t(threads * jobs);
}

TEST(QtMainThreadPoster, OneWakeUpServesABatchAndThePostsMadeWhileItRuns) {
  auto poster = std::make_shared<TQtMainThreadPoster>();
  const auto previous = SetMainThreadPoster(poster);
  std::vector<std::pair<int, int>> log;
  PostBatch(4, 50, log);
  EXPECT_EQ(poster->WakeUpCount(), 1u) << "posted into a queue whose wake-up is pending";

  // The first job of the next batch posts more from another thread while the queue runs.
  std::vector<std::pair<int, int>> during;
  RunOnMainThread([&] { PostBatch(3, 20, during); }, TMainThreadCall::AlwaysPost);
  for (int round = 0; round < 20 && during.size() < 60; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(InPostingOrder(log, 4, 50));
  EXPECT_TRUE(InPostingOrder(during, 3, 20));
  EXPECT_EQ(poster->WakeUpCount(), 1u) << "all ran in the drain of the first wake-up";

  // Once the queue has run empty, the next post wakes the loop again.
  bool ran = false;
  RunOnMainThread([&] { ran = true; }, TMainThreadCall::AlwaysPost);
  EXPECT_EQ(poster->WakeUpCount(), 2u);
  for (int round = 0; round < 10 && !ran; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
  SetMainThreadPoster(previous);
}

TEST(QtMainThreadPoster, JobsPostedWhileAJobRunsANestedLoopRunInThatLoop) {
  auto poster = std::make_shared<TQtMainThreadPoster>();
  const auto previous = SetMainThreadPoster(poster);
  bool nestedRan = false;
  bool ranInsideTheLoop = false;
  RunOnMainThread(
      [&] {
        // As a modal box does: a loop of its own until another thread's job has run.
        QEventLoop loop;
        std::thread other([&] {
          RunOnMainThread(
              [&] {
                nestedRan = true;
                loop.quit();
              },
              TMainThreadCall::AlwaysPost);
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hang guard, not a timing
        loop.exec();
        other.join();
        ranInsideTheLoop = nestedRan;
      },
      TMainThreadCall::AlwaysPost);
  for (int round = 0; round < 10 && !ranInsideTheLoop; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(ranInsideTheLoop);
  SetMainThreadPoster(previous);
}

}  // namespace
