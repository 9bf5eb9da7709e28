// ctest-labels: threading
// The executor's Qt poster: jobs posted from several threads at once all run, once each, on
// the GUI thread, in the order each thread posted them, whether the event loop runs them
// while others are still posting or afterwards.
#include <QCoreApplication>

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

}  // namespace
