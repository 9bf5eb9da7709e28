// ctest-labels: threading
// Two components' turns taken crosswise through a mixer that has no clock of its own: a player's
// pacing thread holds the player's turn while its buffer is mixed (the mixer's turn), and another
// producer's thread holds the mixer's turn while the mixer's sink pulls the mixer, whose pull
// reaches the player. Neither waits for the other's turn: what it finds taken is owed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MixerTesting.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::THangGuard;

TEST(CrosswiseTurnsThreads, APlayersPacingAndASinksPullsThroughAMixerGoOn) {
  THangGuard guard("turns taken crosswise through a mixer");
  constexpr int kBuffers = 300;
  std::unique_ptr<TTestMixer> mixer = MakeFixedMixer(2);
  TOutputSink sink(*mixer->GetOutputPin());
  sink.Bids = true;  // the sink paces the mixer: it has no clock, its pulls pass upstream
  std::atomic<std::uint64_t> pulls{0};
  sink.OnBuffer = [&] {
    sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, ++pulls));
  };
  TMemoryPlayer player(std::int64_t{1} << 40);
  player.SetClockSource(csExternal);
  player.GetOutputPin()->Connect(mixer->Pin(0));
  TProducer producer(mixer->Pin(1));
  player.Start();
  producer.Start();
  // Each feeds its input until the sink has its buffers; whichever runs ahead waits in its full
  // input for the other, and the mixer's stop lets it go at the end.
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    auto watch = guard.Watch("the player's pacing thread");
    for (; !done; watch.Step()) player.Pump();
  });
  threads.emplace_back([&] {
    auto watch = guard.Watch("the producer");
    for (; !done; watch.Step()) producer.Send(100);
  });
  EXPECT_TRUE(sink.WaitBuffers(kBuffers));
  done = true;
  mixer->Stop();
  for (std::thread& thread : threads) thread.join();
  player.Stop();
  RunPostedJobs();
  const std::vector<std::string> stream = StreamOperations(sink);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.front(), "start");
  EXPECT_EQ(stream.back(), "stop");
}

}  // namespace
