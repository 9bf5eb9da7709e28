// ctest-labels: threading
// A player pulled through a mixer whose pump is its sink, beside a faster producer on the mixer's
// other channel: the mixer's pull thread serves each pull, and the mix goes on with the producer's
// frames (the player's channel lets the mix run short of it). The GUI thread pauses and resumes the
// player meanwhile: each call returns, also while the sink holds a mix of the pull thread, and the
// mixer's stream goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MixerTesting.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

constexpr std::int64_t kEndless = std::int64_t{1} << 40;  // frames: no test reaches the end

// Shape: the sink takes 2 ms per buffer and pulls the mixer after each; the producer queues two
// buffers for each buffer the sink takes. The first mix is made on the mixer's pull thread, for the
// first pull, and the producer's buffers that fill its queue are mixed while that mix is in the
// sink, which holds it until the GUI thread's first Pause has returned. Before, the pull thread
// mixed from inside the player's buffer send, holding the player's turn: first it went on to
// deliver whatever was mixed after, for as long as the producer kept ahead, and a Pause or Resume
// waited for that turn for ever; later the loop was bounded, but the Pause still waited for
// hundreds of the sink's buffers.
TEST(PullServedPauseThreads, APauseAndResumeReturnWhileTheMixersPullThreadServesThePlayer) {
  THangGuard guard("the GUI thread pausing and resuming a player that the mixer pulls");
  constexpr int kRounds = 10;
  constexpr int kBuffersPerRound = 4;  // taken by the sink between two GUI calls
  constexpr int kQueuedAhead = 9;      // the producer's buffers before the first pull: not full
  // For a Pause that may not return while the sink holds the mix: far above what it takes.
  constexpr auto kPauseBound = std::chrono::seconds(10);
  TEventCount delivered;       // buffers the sink took
  TEventCount producerRounds;  // the producer's pairs of buffers, one per buffer taken
  TEventCount firstHeld;       // the sink holds the pull thread's first mix
  TEventCount firstPaused;     // the GUI thread's first Pause returned
  std::atomic<bool> pausedWhileHeld{false};
  std::atomic<bool> done{false};
  std::unique_ptr<TTestMixer> mixer = MakeFixedMixer(2);
  // The player's channel does not hold the mix back: the producer's full queue mixes without it.
  mixer->Channel(1).SetAllowUnderfeed(true);
  TOutputSink sink(*mixer->GetOutputPin());
  sink.Bids = true;  // the mixer's pump: its pulls reach the player on the mixer's pull thread
  std::atomic<std::uint64_t> pulls{0};
  std::atomic<bool> first{true};
  sink.OnBuffer = [&] {
    ++delivered;
    if (first.exchange(false)) {
      // Two buffers of the producer, neither of which waits for room in its queue.
      producerRounds.WaitFor(1);
      ++firstHeld;
      pausedWhileHeld = firstPaused.WaitFor(1, kPauseBound);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow device
    sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, ++pulls));
  };
  TMemoryPlayer player(kEndless);
  player.GetOutputPin()->Connect(mixer->Pin(1));
  TProducer producer(mixer->Pin(0));
  player.Start();
  producer.Start();
  ASSERT_FALSE(player.IsPump());
  // Below the queue's limit: no mix before the first pull.
  for (int i = 0; i < kQueuedAhead; ++i) producer.Send(100);
  ASSERT_TRUE(sink.Buffers().empty());
  std::thread feeder([&] {
    for (int round = 1;; ++round) {
      delivered.WaitFor(round);
      if (done) return;
      producer.Send(100);
      producer.Send(100);
      ++producerRounds;
    }
  });
  sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, ++pulls));
  firstHeld.WaitFor(1);
  for (int round = 0; round < kRounds; ++round) {
    player.Pause();
    if (round == 0) ++firstPaused;
    guard.Step();
    delivered.WaitFor(delivered + kBuffersPerRound);
    player.Resume();
    guard.Step();
    delivered.WaitFor(delivered + kBuffersPerRound);
  }
  done = true;
  mixer->Stop();     // lets a producer held in a full queue go
  delivered.Add(1);  // wakes the feeder if it waits for the sink
  feeder.join();
  player.Stop();
  RunPostedJobs();
  const std::vector<std::string> stream = StreamOperations(sink);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.front(), "start");
  EXPECT_EQ(stream.back(), "stop");
  EXPECT_TRUE(pausedWhileHeld) << "the Pause waited for the pull thread's mix in the sink";
  EXPECT_GT(player.GetCurrentSample(), 0);  // the pulls reached the player
}

}  // namespace
