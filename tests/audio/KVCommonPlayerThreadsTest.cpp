// ctest-labels: threading
// The player on its own clock: buffers come on the clock's thread and the stop at the end of the
// range reaches the GUI thread; and everything at once: the GUI thread starting, stopping,
// pausing and moving the player while its clock pumps, a sink pulls and queries it, and another
// thread reads its state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "PlayerTesting.h"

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

}  // namespace
