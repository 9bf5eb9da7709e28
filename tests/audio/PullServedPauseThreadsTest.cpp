// ctest-labels: threading
// A player pulled through a mixer whose pump is its sink, beside a faster producer on the mixer's
// other channel: the mixer's pull thread serves each pull inside the player's turn, and the mix it
// sends from there goes on with the producer's frames (the player's channel lets the mix run
// short of it). The GUI thread pauses and resumes the player meanwhile: each call returns, and the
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
// buffers for each buffer the sink takes. The first mix is made on the mixer's pull thread inside
// the player's turn, and the producer's buffers that fill its queue meanwhile are mixed while that
// first one is in the sink. Before, that thread went on to deliver whatever was mixed after, for
// as long as the producer kept ahead, holding the player's turn; a Pause or Resume waited for
// that turn for ever.
TEST(PullServedPauseThreads, APauseAndResumeReturnWhileTheMixersPullThreadServesThePlayer) {
  THangGuard guard("the GUI thread pausing and resuming a player that the mixer pulls");
  constexpr int kRounds = 10;
  constexpr int kBuffersPerRound = 4;  // taken by the sink between two GUI calls
  constexpr int kQueuedAhead = 9;      // the producer's buffers before the first pull: not full
  TEventCount delivered;               // buffers the sink took
  TEventCount producerRounds;          // the producer's pairs of buffers, one per buffer taken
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
    // The first mix is the pull thread's: it is still in the sink when the producer's buffers
    // that fill its queue are mixed (two buffers: neither waits for room in the queue).
    if (first.exchange(false)) producerRounds.WaitFor(1);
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
  producerRounds.WaitFor(1);
  for (int round = 0; round < kRounds; ++round) {
    player.Pause();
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
  EXPECT_GT(player.GetCurrentSample(), 0);  // the pulls reached the player
}

}  // namespace
