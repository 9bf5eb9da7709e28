// ctest-labels: threading
// The player on its own clock: buffers come on the clock's thread and the stop at the end of the
// range reaches the GUI thread; the end reached on a pacing thread while the GUI thread closes and
// opens the file; the GUI thread's operations while a pacing thread's buffer is still on its way
// through the sinks; the GUI thread destroys the player while its clock reports progress;
// everything at once: the GUI thread starting, stopping, pausing, moving, closing and opening the
// player while its clock pumps, a sink pulls and queries it, and another thread reads its state;
// and destruction while the clock and a sink still drive the player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The end of the range, reached on a pacing thread, is posted to the GUI thread. Whatever the GUI
// thread does before that job runs (closing and opening the file around it, or pumping on), the
// play ends once: one OnStop, and the player no longer plays. Before, a Close that came between
// the end and its job made the job do nothing but disable the player: opened again, it stood
// open, disabled and silent for ever, without OnStop. The sink gets one stream, ended once: Close
// ends it, and an Open before the job starts none (before, it started one that the job ended with
// a second end-stop).
struct TEndOrder {
  const char* Name;
  void (*Run)(TMemoryPlayer& player);
  friend void PrintTo(const TEndOrder& value, std::ostream* out) { *out << value.Name; }
};

void CloseOpenPump(TMemoryPlayer& player) {
  player.Close();
  player.Open();
  player.Pump();
}

class PlayerEndThreadTest : public testing::TestWithParam<TEndOrder> {};

TEST_P(PlayerEndThreadTest, TheEndReachedOnThePacingThreadEndsThePlayOnce) {
  TMemoryPlayer player(2500);
  player.SetClockSource(csExternal);
  TOutputSink sink(*player.GetOutputPin());
  int stops = 0;
  player.SetOnStop([&](TLockComponent*) {
    EXPECT_TRUE(IsMainThread());
    ++stops;
  });
  player.Start();
  std::thread pacer([&] {
    for (int pump = 0; pump < 3; ++pump) player.Pump();  // 1024, 1024 and 452 frames: the end
  });
  pacer.join();
  ASSERT_EQ(stops, 0);
  GetParam().Run(player);
  RunPostedJobs();
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(player.GetEnabled());
  EXPECT_FALSE(player.HasClock());
  player.Pump();
  EXPECT_EQ(sink.Buffers().size(), 3u);
  EXPECT_THAT(StreamOperations(sink),
              testing::ElementsAre("start", "buffer", "buffer", "buffer", "endstop"));
}

INSTANTIATE_TEST_SUITE_P(Orders, PlayerEndThreadTest,
                         testing::Values(TEndOrder{"jobs_first",
                                                   [](TMemoryPlayer& player) {
                                                     RunPostedJobs();
                                                     CloseOpenPump(player);
                                                   }},
                                         TEndOrder{"close_jobs_open",
                                                   [](TMemoryPlayer& player) {
                                                     player.Close();
                                                     RunPostedJobs();
                                                     player.Open();
                                                     player.Pump();
                                                   }},
                                         TEndOrder{"close_open_jobs",
                                                   [](TMemoryPlayer& player) {
                                                     player.Close();
                                                     player.Open();
                                                     RunPostedJobs();
                                                     player.Pump();
                                                   }},
                                         TEndOrder{"pumps_first",
                                                   [](TMemoryPlayer& player) {
                                                     for (int pump = 0; pump < 20; ++pump)
                                                       player.Pump();
                                                     RunPostedJobs();
                                                     CloseOpenPump(player);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two sinks, as the analyser and the audio output are linked. While a pacing thread's buffer is
// in the first sink, the GUI thread moves, closes, stops or pauses the player: the operation that
// makes reaches every sink after that buffer, in the order the player made them. The second sink
// never gets a buffer of the old position after the flush, nor one after the end-stop or the
// pause. The first sink holds the buffer until the GUI thread has made its operation (it gives up
// the player's lock to send it), and then until that operation has reached the second sink, or,
// as it cannot while the sends keep their order, for a while. Before, the GUI thread's operation
// went to both sinks at once and the buffer reached the second one after it.
struct TOvertake {
  const char* Name;
  void (*Act)(TMemoryPlayer& player);
  const char* Operation;  // what the act sends downstream
  friend void PrintTo(const TOvertake& value, std::ostream* out) { *out << value.Name; }
};

class PlayerSendOrderThreadTest : public testing::TestWithParam<TOvertake> {};

TEST_P(PlayerSendOrderThreadTest, EverySinkGetsTheOperationsInTheOrderTheyWereMade) {
  using namespace std::chrono_literals;
  thread_test::THangGuard guard("a GUI operation while a buffer is in the first sink");
  TMemoryPlayer player(100000);
  player.SetClockSource(csExternal);
  thread_test::TEventCount held;
  thread_test::TEventCount acting;
  thread_test::TEventCount reachedSecond;
  TOutputSink first(*player.GetOutputPin());
  TOutputSink second(*player.GetOutputPin());
  second.OnOperation = [&](const TFJOperationRef& operation) {
    if (OperationName(operation) == GetParam().Operation) ++reachedSecond;
  };
  first.OnBuffer = [&] {
    ++held;
    acting.WaitFor(1);
    { TWriteSection granted(player.GetLock()); }  // once the GUI thread sends its operation
    reachedSecond.WaitFor(1, 200ms);
  };
  player.Start();
  std::thread clock([&] { player.Pump(); });
  held.WaitFor(1);
  std::thread gui([&] {
    TWriteSection section(player.GetLock());
    ++acting;
    GetParam().Act(player);
  });
  gui.join();
  clock.join();
  const std::vector<std::string> expected{"start", "buffer", GetParam().Operation};
  EXPECT_EQ(StreamOperations(first), expected);
  EXPECT_EQ(StreamOperations(second), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PlayerSendOrderThreadTest,
    testing::Values(TOvertake{"set_position", [](TMemoryPlayer& p) { p.SetCurrentSample(50000); },
                              "flush"},
                    TOvertake{"close", [](TMemoryPlayer& p) { p.Close(); }, "endstop"},
                    TOvertake{"stop", [](TMemoryPlayer& p) { p.Stop(); }, "endstop"},
                    TOvertake{"pause", [](TMemoryPlayer& p) { p.SetPaused(true); }, "pause"}),
    [](const auto& info) { return std::string(info.param.Name); });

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

// Pulls that find the player's turn taken (the buffer of an earlier pull on its way through a
// slow sink) return at once and are played, in their order, each in a turn of its own, by the
// player's thread: the turn's holder plays only its own buffer, so a call of the GUI thread in
// line behind it waits for that one delivery, and the GUI thread never plays other threads' pulls.
TEST(PlayerPullThreadTest, PullsOwedMeanwhileArePlayedByThePlayersThreadNotTheHolder) {
  TMemoryPlayer player(441000);
  TOutputSink sink(*player.GetOutputPin());
  sink.Bids = true;  // the sink pulls the player
  player.Start();
  ASSERT_FALSE(player.IsPump());
  const std::size_t before = sink.Buffers().size();
  std::promise<void> open;
  const std::shared_future<void> opened = open.get_future().share();
  thread_test::TEventCount held;
  std::mutex mutex;
  std::map<std::thread::id, int> played;  // buffers per delivering thread
  std::atomic<bool> first{true};
  sink.OnBuffer = [&] {
    {
      std::lock_guard guard(mutex);
      ++played[std::this_thread::get_id()];
    }
    if (first.exchange(false)) {
      ++held;
      opened.wait();
    }
  };
  std::thread::id holderId;
  std::thread holder([&] {
    holderId = std::this_thread::get_id();
    sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, 1));
  });
  held.WaitFor(1);
  sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, 2));
  sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, 3));
  open.set_value();
  holder.join();
  EXPECT_TRUE(sink.WaitBuffers(before + 3));
  {
    std::lock_guard guard(mutex);
    EXPECT_EQ(played[holderId], 1);
    EXPECT_EQ(played[std::this_thread::get_id()], 0);
  }
  player.Stop();
  RunPostedJobs();
}

// Every sink gets the stream's operations in one order: the same for both sinks.
std::vector<std::string> StreamOrder(TOutputSink& sink) {
  std::vector<std::string> names = StreamOperations(sink);
  // Questions and their answers go out at once, outside the stream's order.
  std::erase_if(names, [](const std::string& name) { return name == "query" || name == "ignore"; });
  return names;
}

TEST(PlayerStressTest, AllOperationsAtOnce) {
  TNXManualTickSource ticks;
  TMemoryPlayer player(200000);
  player.SetLoop(true);
  player.MaxRead = 700;  // reads in pieces: the read-ahead buffer takes part
  TOutputSink sink(*player.GetOutputPin());
  TOutputSink second(*player.GetOutputPin());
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
    switch (round % 7) {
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
        if (round % 14 == 5) player.Stop();
        break;
      case 6:
        player.Close();
        player.Open();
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
  EXPECT_EQ(StreamOrder(sink), StreamOrder(second));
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
