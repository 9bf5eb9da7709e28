// ctest-labels: threading
// The player on its own clock: buffers come on the clock's thread and the stop at the end of the
// range reaches the GUI thread; the GUI thread destroys the player while its clock reports
// progress; everything at once: the GUI thread starting, stopping, pausing and moving the player
// while its clock pumps, a sink pulls and queries it, and another thread reads its state; and
// destruction while the clock and a sink still drive the player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "CountingPoster.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

TEST(PlayerClockThreadTest, OwnClockPlaysTheRangeAndTheStopReachesTheGuiThread) {
  TNXManualTickSource ticks;
  TMemoryPlayer player(2500);
  TOutputSink sink(*player.GetOutputPin());
  std::atomic<int> stops = 0;
  player.SetOnStop([&](TLockComponent*) {
    EXPECT_TRUE(IsMainThread());
    ++stops;
  });
  player.Start();
  ASSERT_TRUE(player.HasClock());
  for (int buffer = 0; buffer < 4; ++buffer) ticks.Tick(24);  // one frame delay (23 ms) each
  ASSERT_TRUE(sink.WaitBuffers(3));
  // The end of the range is posted; it runs once the GUI thread takes its jobs.
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       stops == 0 && std::chrono::steady_clock::now() < until;) {
    ticks.Tick(24);
    RunPostedJobs();
    std::this_thread::yield();
  }
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(player.HasClock());
  std::vector<std::int64_t> sizes;
  for (const auto& buffer : sink.Buffers()) sizes.push_back(buffer->GetSize());
  EXPECT_THAT(sizes, testing::ElementsAre(1024, 1024, 452));
  EXPECT_EQ(StreamOperations(sink).back(), "endstop");
}

// The GUI thread destroys the player while its clock's thread pumps and reports progress. The
// destruction is held at a known point: the first progress report runs on a thread of the test
// and waits there, and a bound job that runs keeps the player's jobs from being dropped
// (TLifetimeToken), so the destruction waits there if it drops them before it has stopped the
// clock. Meanwhile the clock pumps once more, reports progress and sends its buffer; or the
// destruction, having stopped the player first, reaches OnStop. Either lets the report go on.
// The second report must not race the destruction (ThreadSanitizer), and no report runs after it.
TEST(PlayerClockThreadTest, DestructionWhileTheClockReportsProgress) {
  thread_test::THangGuard guard("the destruction of a player whose clock reports progress");
  TNXManualTickSource ticks;
  auto poster = std::make_shared<TCountingPoster>();
  const std::shared_ptr<IMainThreadPoster> previous = SetMainThreadPoster(poster);
  thread_test::TEventCount reporting;
  thread_test::TEventCount pumpedOrStopped;  // 1 per buffer sent; 2 for OnStop
  std::atomic<bool> destroyed = false;
  auto player = std::make_unique<TMemoryPlayer>(441000);
  TOutputSink sink(*player->GetOutputPin());
  sink.OnBuffer = [&] { ++pumpedOrStopped; };
  player->SetOnStop([&](TLockComponent*) { pumpedOrStopped.Add(2); });
  player->SetOnProgress([&](TLockComponent*, std::int64_t, std::int64_t, std::int64_t) {
    EXPECT_FALSE(destroyed);
    ++reporting;
    pumpedOrStopped.WaitFor(2);  // the second buffer, or the stop
  });
  player->Start();
  ASSERT_TRUE(player->HasClock());
  std::thread reporter([&] {
    poster->Posted.WaitFor(1);
    poster->RunPending();
  });
  ticks.Tick(24);  // one frame delay (23 ms): the first pump, whose report runs and waits
  reporting.WaitFor(1);
  ticks.Tick(24);  // the second pump, reporting progress while the player is destroyed
  player.reset();
  destroyed = true;
  reporter.join();
  poster->RunPending();  // a report still queued is dropped
  SetMainThreadPoster(previous);
}

TEST(PlayerStressTest, AllOperationsAtOnce) {
  TNXManualTickSource ticks;
  TMemoryPlayer player(200000);
  player.SetLoop(true);
  player.MaxRead = 700;  // reads in pieces: the read-ahead buffer takes part
  TOutputSink sink(*player.GetOutputPin());
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the master clock
    while (!done) {
      ticks.Tick(5);
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {  // a downstream pump pulling and asking
    for (std::uint64_t id = 1; !done; ++id) {
      sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, id));
      sink.Pin.Notify(std::make_shared<TFJQueryStreamOperation>());
      player.Pump();
    }
  });
  threads.emplace_back([&] {  // a reader of the state
    while (!done) {
      (void)player.GetCurrentSample();
      (void)player.GetCurrentTime();
      (void)player.GetDurationTime();
      (void)player.GetWaveFormat();
      (void)player.GetOpened();
      (void)player.GetPaused();
      (void)player.IsPump();
      (void)player.HasClock();
    }
  });
  for (int round = 0; round < 300; ++round) {  // the GUI thread
    switch (round % 6) {
      case 0:
        player.Start();
        break;
      case 1:
        player.SetPaused(true);
        break;
      case 2:
        player.SetPaused(false);
        break;
      case 3:
        player.SetCurrentSample(round * 100);
        break;
      case 4:
        player.SetBufferSize(512 + round);
        break;
      case 5:
        if (round % 12 == 5) player.Stop();
        break;
    }
    RunPostedJobs();
    std::this_thread::yield();
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  player.Stop();
  RunPostedJobs();
  EXPECT_FALSE(player.HasClock());
  ASSERT_FALSE(sink.Buffers().empty());
  for (const auto& buffer : sink.Buffers()) {
    EXPECT_NE(FirstFrame(buffer), -1);
    EXPECT_LE(buffer->GetSize(), 1024u);  // the largest BufferSize set
  }
}

// Round after round the GUI thread destroys a looping player while its clock pumps it and a sink
// pulls and queries it through its output pin: no thread is left in the destroyed player, and
// none of the progress it posted runs afterwards.
TEST(PlayerStressTest, DestructionWhileTheClockAndASinkDriveIt) {
  thread_test::THangGuard guard("destruction under load");
  TNXManualTickSource ticks;
  for (int round = 0; round < 30; ++round) {
    auto player = std::make_unique<TMemoryPlayer>(200000);
    player->SetLoop(true);
    int progress = 0;
    player->SetOnProgress(
        [&](TLockComponent*, std::int64_t, std::int64_t, std::int64_t) { ++progress; });
    TOutputSink sink(*player->GetOutputPin());
    player->Start();
    std::atomic<bool> done = false;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // the master clock
      thread_test::THangGuard::TWatch watch = guard.Watch("the master clock");
      while (!done) {
        ticks.Tick(5);
        watch.Step();
        std::this_thread::yield();
      }
    });
    threads.emplace_back([&] {  // a downstream pump pulling and asking, through the pin only
      thread_test::THangGuard::TWatch watch = guard.Watch("the sink");
      for (std::uint64_t id = 1; !done; ++id) {
        sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, id));
        sink.Pin.Notify(std::make_shared<TFJQueryStreamOperation>());
        watch.Step();
      }
    });
    EXPECT_TRUE(sink.WaitBuffers(2));
    player.reset();
    done = true;
    for (std::thread& thread : threads) thread.join();
    guard.Step();
    RunPostedJobs();
    EXPECT_EQ(progress, 0) << "round " << round;
  }
}

}  // namespace
