// The mixer on its own clock, paced by a manual tick source: the mix arithmetic, waiting
// channels, producers held back on a full input and released by a stop, a flush and the mixer's
// destruction, buffers leaving in order when two threads build them, pulls of an output that
// claims the pump, and every operation at once from several threads.
// ctest-labels: threading
#include "KVAudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "MixerTesting.h"
#include "ThreadTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Milliseconds of ticks that release a 1024-frame clock at 44100 Hz once (interval 232200).
constexpr int kTicksPerBuffer = 24;

// A fixed-format mixer of three channels whose producers all bid for the pump and start, so the
// mixer runs its own clock on the manual tick source.
struct TClockedMixer {
  TNXManualTickSource Ticks;  // outlives the mixer's clock
  std::unique_ptr<TTestMixer> Mixer = MakeFixedMixer(3);
  TProducer Producers[3]{TProducer(Mixer->Pin(0)), TProducer(Mixer->Pin(1)),
                         TProducer(Mixer->Pin(2))};
  TOutputSink Sink{*Mixer->GetOutputPin()};

  void StartAll() {
    for (TProducer& producer : Producers) {
      producer.BidForPump();
      producer.Start();
    }
  }
};

TEST(KVAudioMixerClock, TheIntervalIsOneOutputBufferIn100NsUnits) {
  EXPECT_EQ(TKVAudioMixer::ClockIntervalHns(1024, 44100), 232200);
  EXPECT_EQ(TKVAudioMixer::ClockIntervalHns(1024, 48000), 213333);
  EXPECT_EQ(TKVAudioMixer::ClockIntervalHns(1024, 0), 0);
}

struct TMixCase {
  const char* Name;
  double Coefficients[3];
  std::int32_t Samples[3];
  std::int32_t Expected;
};

TEST(KVAudioMixerClock, EachTickMixesTheWeightedSumOfItsChannels) {
  const TMixCase cases[] = {
      {"(1, 0, 0) gives channel 0", {1, 0, 0}, {100, 200, 300}, 100},
      {"0.5 x 3 rounds to even", {0.5, 0, 0}, {3, 9, 9}, 2},
      {"2 x 20000 keeps the low 16 bits", {2, 0, 0}, {20000, 1, 1}, -25536},
      {"30000 + 30000 saturates", {1, 1, 0}, {30000, 30000, 5}, 32767},
  };
  for (const TMixCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TClockedMixer rig;
    for (int i = 0; i < 3; ++i) rig.Mixer->Channel(i).SetCoefficient(test.Coefficients[i]);
    rig.StartAll();
    ASSERT_TRUE(rig.Mixer->IsPump());
    ASSERT_TRUE(rig.Mixer->HasClock());
    for (int i = 0; i < 3; ++i) rig.Producers[i].Send(test.Samples[i]);
    EXPECT_TRUE(rig.Sink.Buffers().empty());  // nothing is mixed before the clock ticks

    rig.Ticks.Tick(kTicksPerBuffer);
    ASSERT_TRUE(rig.Sink.WaitBuffers(1));
    const auto buffers = rig.Sink.Buffers();
    EXPECT_TRUE(buffers[0]->IsEqualToValue(test.Expected));
    ASSERT_TRUE(rig.Mixer->WaitLoops(1));
    EXPECT_EQ(rig.Sink.Buffers().size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.Mixer->Pin(i).GetCollectedSamples(), 0u);
  }
}

// 20 Hz needs Round(20 x 1024 / 44100) = 0 frames per output buffer: the channel loads nothing and
// adds nothing, though it follows a channel that did load.
TEST(KVAudioMixerClock, AChannelThatNeedsNoFramesAddsNothing) {
  TClockedMixer rig;
  const std::uint32_t rates[] = {44100, 44100, 20};
  for (int i = 0; i < 3; ++i) {
    rig.Producers[i].BidForPump();
    rig.Producers[i].Start(rates[i]);
  }
  ASSERT_EQ(rig.Mixer->Pin(2).GetNeededSamples(), 0u);
  rig.Producers[0].Send(100);
  rig.Producers[1].Send(10);
  rig.Producers[2].Send(1, 1);

  rig.Ticks.Tick(kTicksPerBuffer);
  ASSERT_TRUE(rig.Sink.WaitBuffers(1));
  EXPECT_TRUE(rig.Sink.Buffers()[0]->IsEqualToValue(110));
}

TEST(KVAudioMixerClock, AWaitingChannelWhoseSourceNeverStartsHoldsEveryOutputBack) {
  TNXManualTickSource ticks;
  auto mixer = MakeFixedMixer(2);
  mixer->Channel(1).SetWaitForDataBefore(cwStart);
  TProducer running(mixer->Pin(0));
  TProducer silent(mixer->Pin(1));
  TOutputSink sink(*mixer->GetOutputPin());
  running.BidForPump();
  running.Start();
  running.Send(100);

  ticks.Tick(kTicksPerBuffer);
  ASSERT_TRUE(mixer->WaitLoops(1));
  EXPECT_TRUE(sink.Buffers().empty());
  EXPECT_EQ(mixer->Pin(0).GetCollectedSamples(), 1024u);  // not even taken

  // Once the waited-for channel has delivered, mixing starts.
  silent.Start();
  silent.Send(1);
  ticks.Tick(kTicksPerBuffer);
  ASSERT_TRUE(sink.WaitBuffers(1));
  EXPECT_TRUE(sink.Buffers()[0]->IsEqualToValue(101));
}

TEST(KVAudioMixerClock, StopEndsTheClockAndTheOutput) {
  TClockedMixer rig;
  rig.StartAll();
  ASSERT_TRUE(rig.Mixer->HasClock());
  rig.Mixer->Stop();
  EXPECT_FALSE(rig.Mixer->HasClock());
  EXPECT_FALSE(rig.Mixer->IsRunning());
  EXPECT_TRUE(rig.Sink.Operations().back()->IsType<TFJStopOperation>());
  EXPECT_FALSE(rig.Ticks.Running());  // the last clock left the master clock
}

// A producer thread that sends `count` buffers into input 0 of a mixer that does not consume:
// the eleventh buffer finds 10240 frames queued and waits.
class TBlockedProducer {
 public:
  explicit TBlockedProducer(TTestMixer& mixer) : FProducer(mixer.Pin(0)), FPin(mixer.Pin(0)) {
    mixer.HoldTryProcess = true;
    FProducer.Start();
  }
  void SendInBackground(int count) {
    FDone = std::async(std::launch::async, [this, count] {
      for (int i = 0; i < count; ++i, ++FSent) FProducer.Send(i);
    });
  }
  // Waits until ten buffers are queued, the eleventh being on its way.
  bool WaitFull() { return FSent.WaitFor(10, kPatience) && FPin.GetCollectedSamples() >= 10240; }
  bool Finished() { return FDone.wait_for(kPatience) == std::future_status::ready; }

 private:
  TProducer FProducer;
  TKVFJQueuedAudioSinkPin& FPin;
  thread_test::TEventCount FSent;
  std::future<void> FDone;
};

TEST(KVAudioMixerRelease, AStopReleasesAWaitingProducerAndHoldsNoneBackAfterwards) {
  auto mixer = MakeFixedMixer(1);
  TBlockedProducer producer(*mixer);
  producer.SendInBackground(11);
  ASSERT_TRUE(producer.WaitFull());
  mixer->Stop();
  ASSERT_TRUE(producer.Finished());
  // The stopped input drops what still arrives instead of holding its producer back.
  producer.SendInBackground(30);
  EXPECT_TRUE(producer.Finished());
  EXPECT_EQ(mixer->Pin(0).GetCollectedSamples(), 0u);
}

TEST(KVAudioMixerRelease, AFlushReleasesAWaitingProducer) {
  auto mixer = MakeFixedMixer(1);
  TBlockedProducer producer(*mixer);
  producer.SendInBackground(11);
  ASSERT_TRUE(producer.WaitFull());
  mixer->Channel(0).Flush();
  ASSERT_TRUE(producer.Finished());
  EXPECT_EQ(mixer->Pin(0).GetCollectedSamples(), 1024u);  // the waiting buffer went in
}

TEST(KVAudioMixerRelease, DestroyingTheMixerReleasesAWaitingProducer) {
  auto mixer = MakeFixedMixer(1);
  auto producer = std::make_unique<TBlockedProducer>(*mixer);
  producer->SendInBackground(30);
  ASSERT_TRUE(producer->WaitFull());
  auto destroyed = std::async(std::launch::async, [&] { mixer.reset(); });
  ASSERT_EQ(destroyed.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(producer->Finished());
}

// The mixer takes nothing from the input (as while a capture on another channel stalls): only
// the unlinking can release the producer, whose buffer it drops as a stop does.
TEST(KVAudioMixerRelease, UnlinkingAnInputReleasesItsWaitingProducer) {
  auto mixer = MakeFixedMixer(1);
  TBlockedProducer producer(*mixer);
  producer.SendInBackground(11);
  ASSERT_TRUE(producer.WaitFull());
  auto unlinked = std::async(std::launch::async, [&] { mixer->Pin(0).Disconnect(); });
  const bool returned = unlinked.wait_for(kPatience) == std::future_status::ready;
  if (!returned) mixer->Stop();  // releases the held producer, and so the unlinking thread
  ASSERT_TRUE(returned) << "the unlink waits for the held producer";
  ASSERT_TRUE(producer.Finished());
  EXPECT_FALSE(mixer->Pin(0).IsLinked());
  EXPECT_EQ(mixer->Pin(0).GetCollectedSamples(), 0u);
}

// A held-back producer runs its try-process routine once each time it wakes. Pops that leave the
// queue over its maximum must not wake it (it could only wait again); the pop that makes room does.
TEST(KVAudioMixerRelease, OnlyAPopThatMakesRoomWakesAHeldBackProducer) {
  TKVSamplesQueue queue;
  queue.SetMaxSamples(1000);
  const auto frames = [](std::uint32_t count) {
    return TKVAudioBuffer::CreateSizeEx(44100, 16, 2, count, 0);
  };
  for (int i = 0; i < 2; ++i) queue.Push(frames(600), nullptr);  // 1200 queued: full
  thread_test::TEventCount tries;
  auto pushed = std::async(std::launch::async, [&] { queue.Push(frames(512), [&] { ++tries; }); });
  // Left first, even by a failed assertion: closing releases the producer the future waits for.
  const std::unique_ptr<TKVSamplesQueue, void (*)(TKVSamplesQueue*)> close(
      &queue, [](TKVSamplesQueue* q) { q->Close(); });
  ASSERT_TRUE(tries.WaitFor(1, kPatience));
  ASSERT_EQ(tries, 1);
  const auto piece = frames(35);
  for (int i = 0; i < 5; ++i) {  // down to 1025: still full
    ASSERT_TRUE(queue.Pop(piece));
    std::this_thread::sleep_for(5ms);  // time for a wrongly woken producer to try again
  }
  EXPECT_EQ(tries, 1);
  EXPECT_NE(pushed.wait_for(0ms), std::future_status::ready);
  ASSERT_TRUE(queue.Pop(piece));  // 990: room
  ASSERT_EQ(pushed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(queue.GetCollectedSamples(), 990u + 512u);
}

// Producers start, send and stop on their threads while the clock ticks, another thread changes
// every channel setting, flushes and stops the mixer, and the mixer is finally destroyed with the
// producers still sending.
// A send gives up the mixer's locks, so another thread may build the next buffer while the
// first is still on its way. The later buffer must still arrive second, and the thread that
// built it must not wait for the send under way (a sink may be waiting on that very thread).
TEST(KVAudioMixerThreads, BuffersLeaveInTheOrderTheyWereBuiltWhicheverThreadBuiltThem) {
  auto mixer = MakeFixedMixer(1);
  mixer->HoldTryProcess = true;
  TProducer producer(mixer->Pin(0));
  std::mutex mutex;
  std::vector<std::int16_t> arrived;  // first sample of each buffer, as its send ends
  std::thread other;
  bool otherReturned = false;
  TKVFJAudioSinkPin sink(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
        if (!supplied) return false;
        const auto buffer = TKVAudioBuffer::CreateUniversal(supplied->Value);
        if (buffer->GetSample(0, 0) == 1 && !other.joinable()) {
          // While buffer 1 is being sent, another thread builds buffer 2.
          std::promise<void> returned;
          std::future<void> done = returned.get_future();
          other = std::thread([&, promise = std::move(returned)]() mutable {
            mixer->RunProcessLoop();
            promise.set_value();
          });
          otherReturned = done.wait_for(kPatience) == std::future_status::ready;
        }
        std::lock_guard guard(mutex);
        arrived.push_back(buffer->GetSample(0, 0));
        return false;
      });
  mixer->GetOutputPin()->Connect(sink);
  producer.Start();
  producer.Send(1);
  producer.Send(2);
  mixer->RunProcessLoop();  // builds buffer 1; the other thread takes buffer 2 meanwhile
  other.join();
  EXPECT_TRUE(otherReturned) << "the other thread waited for the send under way";
  std::lock_guard guard(mutex);
  EXPECT_EQ(arrived, (std::vector<std::int16_t>{1, 2}));
}

// A source that is pulled, as a generator that is not its own pump: each pull it hears is
// answered at once, on the pulling thread, with one buffer of `Value` unless `OnPull` says no.
class TPulledSource {
 public:
  explicit TPulledSource(TKVFJQueuedAudioSinkPin& input)
      : FProducer(input, [this](const TFJOperationRef& operation) {
          if (operation->IsType<TFJMasterPumpOperation>()) Pulled();
        }) {}

  std::int32_t Value = 20;
  std::uint32_t Frames = 1024;  // of each buffer sent
  // Runs first on each pull; false: nothing is sent for it.
  std::function<bool()> OnPull = [] { return true; };

  void Start() {
    FProducer.BidForPump(TFJPumpType::ptMaster);
    FProducer.Start();
  }
  void Send() { FProducer.Send(Value, Frames); }
  int Pulls() const { return FPulls; }
  // Whether a pull was heard on the thread `id`.
  bool PulledOn(std::thread::id id) {
    std::lock_guard guard(FMutex);
    return std::find(FThreads.begin(), FThreads.end(), id) != FThreads.end();
  }

 private:
  void Pulled() {
    {
      std::lock_guard guard(FMutex);
      FThreads.push_back(std::this_thread::get_id());
    }
    ++FPulls;
    if (OnPull()) Send();
  }

  std::mutex FMutex;
  std::vector<std::thread::id> FThreads;
  std::atomic<int> FPulls = 0;
  TProducer FProducer;  // last: it may call in as soon as it is linked
};

// A mixer pulled by its output: input 0 is a capture (its own hardware pump), input 1 a pulled
// source; the sink claims the pump and, as an output writing its prefill, pulls once for every
// buffer it gets, on the thread that sent it.
struct TPulledMixer {
  std::unique_ptr<TTestMixer> Mixer = MakeFixedMixer(2);
  TProducer Capture{Mixer->Pin(0)};
  TPulledSource Pulled{Mixer->Pin(1)};
  TOutputSink Sink{*Mixer->GetOutputPin()};

  TPulledMixer() {
    Sink.Bids = true;
    Sink.OnBuffer = [this] { Pull(); };
  }
  // The mixer goes first, as the last made: its destruction joins its master-pump thread, which
  // may still be passing a pull to the pulled source after a stop.
  ~TPulledMixer() { Mixer.reset(); }
  void Start() {
    Capture.BidForPump(TFJPumpType::ptHardware);
    Capture.Start();
    Pulled.Start();
  }
  void Pull() { Sink.Pin.MasterPump(&Sink); }
};

// The capture's buffer completes a mixed buffer, whose pull reaches the pulled source while its
// input is full. Only the capture's next buffer can make room there, so the pull must not be
// served on the capture's thread: it is owed, served on the mixer's own thread, and goes in as
// soon as the next mixed buffer makes room.
TEST(KVAudioMixerPulls, APullNeverHoldsTheProducerWhoseBufferCompletedAMix) {
  TPulledMixer rig;
  rig.Start();
  ASSERT_FALSE(rig.Mixer->IsPump());
  ASSERT_FALSE(rig.Mixer->HasClock());
  ASSERT_EQ(rig.Mixer->GetMasterPump(), TFJObjectRef(&rig.Sink));
  for (int i = 0; i < 3; ++i) rig.Pulled.Send();
  rig.Mixer->Channel(1).SetMaxSamples(1024);  // 3072 frames queued: full

  auto captured = std::async(std::launch::async, [&] {
    rig.Capture.Send(1);
    return std::this_thread::get_id();
  });
  const bool returned = captured.wait_for(kPatience) == std::future_status::ready;
  if (!returned) rig.Mixer->Stop();  // releases the held capture thread
  ASSERT_TRUE(returned) << "the capture's thread is held on the pulled input";
  ASSERT_TRUE(rig.Sink.WaitBuffers(1));

  // Each capture buffer makes a mixed buffer and room for what the previous pull brought. When
  // the pulled input is full and the capture's next buffer has not come yet, the mixer may also
  // mix without it (a full input does not wait for a late one): the capture's part of each mixed
  // buffer (its value, or none) must still come in send order, each once.
  for (std::int32_t value = 2; value <= 4; ++value) rig.Capture.Send(value);
  const auto captureParts = [&] {
    std::vector<std::int32_t> parts;
    for (const auto& buffer : rig.Sink.Buffers()) {
      const std::int32_t mixed = buffer->GetSample(0, 0);
      EXPECT_TRUE(buffer->IsEqualToValue(mixed)) << "a mixed buffer is not whole";
      const std::int32_t part = mixed >= rig.Pulled.Value ? mixed - rig.Pulled.Value : mixed;
      if (part != 0) parts.push_back(part);
    }
    return parts;
  };
  // Mixed buffers without the capture may come first: wait for the one with its last buffer.
  std::vector<std::int32_t> parts;
  for (std::size_t count = 4; rig.Sink.WaitBuffers(count); ++count) {
    parts = captureParts();
    if (!parts.empty() && parts.back() == 4) break;
  }
  EXPECT_EQ(parts, (std::vector<std::int32_t>{1, 2, 3, 4}));
  // Pulls are answered on the mixer's own thread only (how many were answered by now depends on
  // whether the last one's buffer still waits for room).
  EXPECT_GE(rig.Pulled.Pulls(), 1);
  EXPECT_FALSE(rig.Pulled.PulledOn(captured.get()));
  EXPECT_FALSE(rig.Pulled.PulledOn(std::this_thread::get_id()));
  rig.Mixer->Stop();  // a pull's buffer may still wait for room
}

// Two pulled sources, one answering each pull with four output buffers' worth: its input fills
// by three buffers a pull. The buffer that answers a pull arrives on the mixer's own pump thread,
// the only thread that drains the input: it goes in over the limit instead of holding that thread
// (which stalled the mixer, and then its Stop).
TEST(KVAudioMixerPulls, WhatAnswersTheMixersOwnPullGoesInOverTheLimit) {
  auto mixer = MakeFixedMixer(2);
  TPulledSource small{mixer->Pin(0)};
  TPulledSource large{mixer->Pin(1)};
  large.Frames = 4096;
  TOutputSink sink{*mixer->GetOutputPin()};
  sink.Bids = true;
  constexpr std::size_t kBuffers = 12;  // the large input holds 36864 frames by then
  std::atomic<std::size_t> received = 0;
  sink.OnBuffer = [&] {
    if (++received < kBuffers) sink.Pin.MasterPump(&sink);
  };
  small.Start();
  large.Start();
  ASSERT_EQ(mixer->GetMasterPump(), TFJObjectRef(&sink));
  sink.Pin.MasterPump(&sink);
  const bool mixed = sink.WaitBuffers(kBuffers);
  auto stopped = std::async(std::launch::async, [&] { mixer->Stop(); });
  const bool stopReturned = stopped.wait_for(kPatience) == std::future_status::ready;
  if (!stopReturned) mixer->Pin(1).Queue().Close();  // lets the held pump thread go
  EXPECT_TRUE(mixed) << "the mixer stalled after " << sink.Buffers().size() << " buffers";
  EXPECT_TRUE(stopReturned);
}

// Pulls owed when the stream stops belong to it: none reaches the source afterwards.
TEST(KVAudioMixerPulls, AStopDropsThePullsStillOwed) {
  TPulledMixer rig;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  rig.Pulled.OnPull = [&, first = true]() mutable {
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait_for(kPatience);  // holds the mixer's pump thread in the first pull
    }
    return false;
  };
  rig.Start();
  rig.Pull();
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
  rig.Pull();
  rig.Pull();  // both owed
  const int loops = rig.Mixer->Loops();
  rig.Mixer->Stop();
  release.set_value();
  // The held pull's job, then one job for each later pull, each ending with the loop.
  ASSERT_TRUE(rig.Mixer->WaitLoops(loops + 3));
  EXPECT_EQ(rig.Pulled.Pulls(), 1);
}

TEST(KVAudioMixerStress, EveryOperationAtOnceFromSeveralThreads) {
  TNXManualTickSource ticks;
  auto mixer = MakeFixedMixer(3);
  for (int i = 0; i < 3; ++i) mixer->Channel(i).SetMaxSamples(4096);
  TOutputSink sink(*mixer->GetOutputPin());
  std::vector<std::unique_ptr<TProducer>> producers;
  for (int i = 0; i < 3; ++i) producers.push_back(std::make_unique<TProducer>(mixer->Pin(i)));

  std::atomic<bool> done = false;     // ends the producers
  std::atomic<bool> settled = false;  // ends the clock's ticks and the settings' changes
  std::vector<std::thread> producerThreads;
  std::vector<std::thread> otherThreads;
  for (int i = 0; i < 3; ++i) {
    producerThreads.emplace_back([&, i] {
      TProducer& producer = *producers[std::size_t(i)];
      const std::uint32_t rates[] = {44100, 48000, 22050};
      for (int round = 0; !done; ++round) {
        producer.BidForPump();
        producer.Start(rates[i]);
        for (int k = 0; k < 20 && !done; ++k) producer.Send(k, 512 + 256 * std::uint32_t(i));
        if (round % 3 == 2) producer.Stop();
      }
    });
  }
  otherThreads.emplace_back([&] {
    while (!settled) ticks.Tick(5);
  });
  otherThreads.emplace_back([&] {
    for (int k = 0; !settled; ++k) {
      TKVAudioMixerChannelItem& channel = mixer->Channel(k % 3);
      channel.SetCoefficient(0.5 * (k % 4));
      channel.SetEnabled(k % 5 != 0);
      channel.SetAllowUnderfeed(k % 2 == 0);
      channel.SetMaxSamples(4096 + 1024 * std::uint32_t(k % 3));
      channel.SetPrefillInterval(k % 7 == 0 ? 20 : 0);
      if (k % 11 == 0) channel.Flush();
      if (k % 97 == 0) mixer->Stop();
      (void)mixer->GetInputPins();
      std::this_thread::yield();
    }
  });

  const bool mixed = sink.WaitBuffers(20);
  settled = true;
  for (std::thread& thread : otherThreads) thread.join();
  mixer.reset();  // producers may be waiting on a full input right now
  done = true;
  for (std::thread& thread : producerThreads) thread.join();
  EXPECT_TRUE(mixed);
}

// A producer that counts the pulls it hears: a pull that runs on a destroyed producer shows
// under ASan.
struct TCountingProducer {
  explicit TCountingProducer(TKVFJQueuedAudioSinkPin& input)
      : Producer(input, [this](const TFJOperationRef&) { ++Pulls; }) {}
  std::atomic<int> Pulls = 0;
  TProducer Producer;
};

// Threads make producers, link them to two inputs, fill those inputs until the producer is held
// back, unlink each other's inputs and destroy their producers, while the output pulls (the
// mixer's master-pump thread pulls every running input). A third input runs but never delivers,
// as a stalled capture, so the mixer takes nothing: a held producer is let go by its unlinking
// alone, and a producer may be destroyed while the mixer's thread pulls it.
TEST(KVAudioMixerStress, InputsLinkedFilledUnlinkedPulledAndDestroyedFromSeveralThreads) {
  thread_test::THangGuard guard("mixer inputs stress");
  auto mixer = MakeFixedMixer(3);
  for (int i = 0; i < 3; ++i) mixer->Channel(i).SetMaxSamples(2048);
  TOutputSink sink(*mixer->GetOutputPin());
  sink.Bids = true;  // the output pulls: the mixer forwards pulls upstream on its own thread
  TProducer stalled(mixer->Pin(2));
  stalled.BidForPump(TFJPumpType::ptHardware);
  stalled.Start();
  std::atomic<int> working = 3;
  thread_test::TEventCount sends;  // begun: each may wait until its input is unlinked
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      auto watch = guard.Watch("producer thread " + std::to_string(t));
      for (int round = 0; round < 40; ++round, watch.Step()) {
        auto producer = std::make_unique<TCountingProducer>(mixer->Pin((round + t) % 2));
        producer->Producer.BidForPump();
        producer->Producer.Start();
        // The third buffer fills the input; the fourth waits until someone unlinks it.
        for (int k = 0; k < 4; ++k, watch.Step()) {
          ++sends;
          producer->Producer.Send(k);
        }
        mixer->Pin((round + t + 1) % 2).Disconnect();
        sink.Pin.MasterPump(&sink);
        // Unlinked by its owner before it goes, while the mixer's thread may pull it.
        producer->Producer.Pin.DisconnectAll();
      }
      --working;
      ++sends;  // wakes the unlinking thread to see it
    });
  // Unlinks whatever holds a producer back: both inputs after each send begun, so that a send
  // that waits is let go.
  threads.emplace_back([&] {
    auto watch = guard.Watch("the unlinking thread");
    for (int seen = 1; working > 0; watch.Step()) {
      sends.WaitFor(seen);
      seen = sends + 1;
      for (int i = 0; i < 2; ++i) mixer->Pin(i).Disconnect();
      sink.Pin.MasterPump(&sink);
    }
  });
  for (std::thread& thread : threads) thread.join();
  mixer.reset();
}

}  // namespace
