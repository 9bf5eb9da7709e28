// ctest-labels: threading
// Real components linked into a chain while it runs, the way a program builds one in code: a
// playing player linked to a mixer channel while another thread starts the player of the other
// channel, and a generator linked again and again into the real-to-audio converter while the
// converter's sink pulls on another thread. A component's handler of the new link's replay waits
// for the component's lock, which the other thread holds while it calls upstream through that
// link, and the source answers that call by sending on it. Every link must give the component
// the stream (its start, then its data), and no thread may wait for another's link to be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVRealToAudio.h"
#include "MixerTesting.h"
#include "NXClockGen.h"
#include "NXRandomGen.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

// Each round gives the race one chance: enough rounds that a run meets it, few enough that the
// test passes in a few seconds.
constexpr int kMixerRounds = 500;
constexpr int kGeneratorRounds = 1000;
constexpr std::int64_t kEndless = std::int64_t{1} << 40;  // frames: no round reaches the end

bool IsStreamOperation(const std::string& name) {
  return name == "start" || name == "buffer" || name == "stop" || name == "endstop";
}

// A start, then buffers only, of the stream operations in `journal`.
bool StartThenBuffers(const std::vector<std::string>& journal) {
  std::vector<std::string> stream;
  std::copy_if(journal.begin(), journal.end(), std::back_inserter(stream), IsStreamOperation);
  return !stream.empty() && stream[0] == "start" &&
         std::all_of(stream.begin() + 1, stream.end(),
                     [](const std::string& name) { return name == "buffer"; });
}

// A mixer made in code (its AudioFormat left disabled: the output format comes from the inputs)
// with two channels, which journals the operations (OperationName) reaching each input.
class TJournalingMixer : public TTestMixer {
 public:
  TJournalingMixer() : TTestMixer(nullptr) {
    GetChannels()->Add();
    GetChannels()->Add();
  }
  // The journals must outlive every delivery.
  ~TJournalingMixer() override { ShutDown(); }

  std::vector<std::string> Journal(const TKVFJQueuedAudioSinkPin& pin) {
    std::lock_guard guard(FMutex);
    return FJournals[&pin];
  }
  // Waits until `name` has reached `pin`.
  void WaitFor(const TKVFJQueuedAudioSinkPin& pin, const std::string& name) {
    std::unique_lock guard(FMutex);
    FChanged.wait(guard, [&] {
      const std::vector<std::string>& journal = FJournals[&pin];
      return std::find(journal.begin(), journal.end(), name) != journal.end();
    });
  }

 protected:
  bool SinkDispatch(TKVFJQueuedAudioSinkPin& pin, const TFJOperationRef& operation) override {
    {
      std::lock_guard guard(FMutex);
      FJournals[&pin].push_back(OperationName(operation));
    }
    FChanged.notify_all();
    return TTestMixer::SinkDispatch(pin, operation);
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::map<const TKVFJQueuedAudioSinkPin*, std::vector<std::string>> FJournals;
};

// One player plays (its own pump, linked nowhere). Each round, on a fresh mixer whose channel 0 is
// fed by the other player, the test thread starts that player while another thread links the
// playing one's output to channel 1. The start reaches the mixer, which settles its format under
// its input lock and asks channel 1's source whether a stream will come; the playing player passes
// the question on downstream, through the link being made. The linking thread's replay of its
// start waits for that input lock meanwhile.
TEST(LinkIntoRunningChain, APlayingPlayerLinkedToAMixerChannelWhileTheOtherChannelsPlayerStarts) {
  THangGuard guard("the rounds");
  TNXManualTickSource ticks;  // the players' and the mixer's clocks run only when ticked
  TMemoryPlayer playing(kEndless), starting(kEndless);
  playing.Start();
  ASSERT_TRUE(playing.HasClock());
  for (int round = 0; round < kMixerRounds; ++round, guard.Step()) {
    SCOPED_TRACE("round " + std::to_string(round));
    TJournalingMixer mixer;
    TKVFJQueuedAudioSinkPin& started = mixer.Pin(0);
    TKVFJQueuedAudioSinkPin& linked = mixer.Pin(1);
    ASSERT_TRUE(starting.GetOutputPin()->Connect(started));
    std::latch together(2);
    std::thread linker([&] {
      together.arrive_and_wait();
      playing.GetOutputPin()->Connect(linked);
    });
    together.arrive_and_wait();
    starting.Start();
    linker.join();

    // The replay gave channel 1 the playing player's start, before any of its buffers (a pump
    // that an earlier tick released may send one at any time).
    ASSERT_TRUE(StartThenBuffers(mixer.Journal(linked)));
    ASSERT_TRUE(StartThenBuffers(mixer.Journal(started)));
    ticks.Tick(24);  // one frame delay (23 ms) of the players
    mixer.WaitFor(linked, "buffer");
    ASSERT_TRUE(StartThenBuffers(mixer.Journal(linked)));

    starting.Stop();
    playing.GetOutputPin()->Disconnect(linked);
    RunPostedJobs();
  }
  playing.Stop();
  RunPostedJobs();
}

// A paused player linked to a channel of a running mixer (fixed format; channel 0 fed by a
// producer, on whose sends the mixer mixes): the link tells the channel that the stream is paused,
// so the mixer goes on without it; a resume brings the player's data into the next output buffer.
// Round after round: in the first, the channel is still late from the mixer's start, and a late
// channel is not waited for anyway.
TEST(LinkIntoRunningChain, APausedPlayerLinkedToARunningMixerDoesNotHoldItBack) {
  TNXManualTickSource ticks;  // the player's clock never ticks: it plays only when resumed
  auto mixer = MakeFixedMixer(2);
  TOutputSink sink(*mixer->GetOutputPin());
  TProducer producer(mixer->Pin(0));
  producer.Start();
  TMemoryPlayer player(kEndless);
  player.Start();  // its own pump, linked nowhere
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    player.Pause();
    ASSERT_TRUE(player.GetOutputPin()->Connect(mixer->Pin(1)));
    EXPECT_TRUE(mixer->Pin(1).IsIgnored());
    const std::size_t before = sink.Buffers().size();
    for (int i = 0; i < 3; ++i) producer.Send(0);
    EXPECT_EQ(sink.Buffers().size(), before + 3);
    // A resume plays one buffer at once, on this thread.
    player.Resume();
    EXPECT_FALSE(mixer->Pin(1).IsIgnored());
    producer.Send(0);
    const auto buffers = sink.Buffers();
    ASSERT_EQ(buffers.size(), before + 4);
    EXPECT_FALSE(buffers.back()->IsChannelEqualToValue(0, 0));  // the player's frames
    player.GetOutputPin()->Disconnect(mixer->Pin(1));
  }
  player.Stop();
  RunPostedJobs();
}

// The noise generator feeds both inputs of the real-to-audio converter, as on the main window,
// and the converter's sink, which won the pump, pulls on a thread of its own. Round after round
// the test thread unlinks the generator from input 1 and links it again. The converter passes
// each pull upstream under its own lock, and the generator answers it with a buffer sent on all
// its links, the one being made included; the linking thread's replay into input 1 waits for the
// converter's lock meanwhile. Each link gives input 1 the generator's start and the data that
// follows, which the converter's output carries on channel 1.
TEST(LinkIntoRunningChain, AGeneratorLinkedAgainAndAgainToAConverterInputWhileItsSinkPulls) {
  THangGuard guard("the rounds");
  TNXRandomGen gen(nullptr);
  TKVRealToAudio converter(nullptr);
  TOutputSink sink(*converter.GetOutputPin());
  sink.Bids = true;
  sink.BidType = TFJPumpType::ptHardware;
  TNXFJQueuedRealSinkPin& relinked = converter.InputPin(1);
  ASSERT_TRUE(gen.GetOutputPin()->Connect(converter.InputPin(0)));
  ASSERT_TRUE(gen.GetOutputPin()->Connect(relinked));
  gen.Start();
  ASSERT_FALSE(gen.IsPump());

  // The sink pulls only while the test thread has a round open (opened is one above closed), so
  // that it keeps no more buffers than the rounds need; a round's links change once it pulls.
  TEventCount opened, pulling, closed;
  std::atomic<bool> ended{false};
  std::thread puller([&] {
    THangGuard::TWatch watch = guard.Watch("the pulling sink");
    for (int round = 1;; ++round, watch.Step()) {
      opened.WaitFor(round);
      if (ended) return;
      sink.Pin.MasterPump(&sink);
      ++pulling;
      for (; closed < round; watch.Step()) sink.Pin.MasterPump(&sink);
    }
  });
  const auto rounds = [&] {  // a failed assertion leaves this, and the puller is joined below
    THangGuard::TWatch watch = guard.Watch("the linking thread");
    for (int round = 0; round < kGeneratorRounds; ++round, watch.Step(), ++closed) {
      SCOPED_TRACE("round " + std::to_string(round));
      ++opened;
      pulling.WaitFor(round + 1);
      gen.GetOutputPin()->Disconnect(relinked);
      ASSERT_TRUE(gen.GetOutputPin()->Connect(relinked));
      // The replayed start reached input 1 before Connect returned, so every buffer built from
      // then on carries its samples: the second to come (the first may have been built before,
      // and be on its way) has its noise on channel 1.
      const std::size_t seen = sink.Buffers().size();
      ASSERT_TRUE(sink.WaitBuffers(seen + 2));
      ASSERT_FALSE(sink.Buffers()[seen + 1]->IsChannelEqualToValue(1, 0)) << "input 1 got no start";
    }
  };
  rounds();
  ended = true;
  ++opened;
  ++closed;
  puller.join();
  gen.Stop();
}

}  // namespace
