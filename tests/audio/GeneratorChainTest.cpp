// ctest-labels: threading
// The noise generator on its own clock: generator -> converter (both inputs) -> recording sink,
// paced by hand and in real time; a clock dropped by a job posted from another thread leaves
// the clock of a quick restart alone; and every operation of the generator at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "GenTesting.h"
#include "KVRealToAudio.h"
#include "MainThread.h"
#include "MixerTesting.h"
#include "NXRandomGen.h"

namespace {

struct TChain {
  TChain() {
    Gen.GetOutputPin()->Connect(Converter.InputPin(0));
    Gen.GetOutputPin()->Connect(Converter.InputPin(1));
  }
  // The sink's records go before its pin: unlink it first, which waits for a delivery under way
  // on a clock thread.
  ~TChain() { Converter.GetOutputPin()->Disconnect(Sink.Pin); }
  TNXRandomGen Gen{nullptr};
  TKVRealToAudio Converter{nullptr};
  TOutputSink Sink{*Converter.GetOutputPin()};
};

// Runs the jobs posted to the GUI thread (the test's thread) so far.
int RunPostedJobs() {
  auto poster = std::dynamic_pointer_cast<TManualMainThreadPoster>(GetMainThreadPoster());
  return poster ? poster->RunPending() : 0;
}

TEST(GeneratorChain, ManualTicksGiveExactlyOneStereoBufferPerInterval) {
  TNXManualTickSource ticks;
  TChain chain;
  chain.Gen.Start();
  ASSERT_TRUE(chain.Gen.IsPump());
  ASSERT_TRUE(chain.Gen.HasClock());
  ASSERT_TRUE(chain.Converter.IsRunning());
  // 1024 ms at an interval of 10.24 ms: a release each time more than one interval has
  // accumulated, so 99 (the 100th waits for the next tick).
  ticks.Tick(1024);
  ASSERT_TRUE(chain.Sink.WaitBuffers(99));
  chain.Gen.Stop();  // joins the clock: nothing more can come
  const auto buffers = chain.Sink.Buffers();
  ASSERT_EQ(buffers.size(), 99u);
  for (const auto& buffer : buffers) {
    EXPECT_EQ(buffer->GetSize(), 1024u);
    EXPECT_EQ(buffer->GetChannels(), 2u);
    EXPECT_EQ(buffer->GetSampleRate(), 100000u);
  }
  // The same noise on both channels, within the 16-bit range.
  for (std::uint32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(buffers[5]->GetSample(i, 0), buffers[5]->GetSample(i, 1));
    ASSERT_LE(std::abs(buffers[5]->GetSample(i, 0)), 20000);
  }
}

// In real time: the generator's clock releases a buffer only once a whole interval of 10.24 ms
// has passed, so the 20th buffer cannot come before 20 intervals (less the master clock's 1 ms
// step). Waits for the buffers, so a slow machine only makes it take longer.
TEST(GeneratorChain, InRealTimeNoBufferComesBeforeItsInterval) {
  TChain chain;
  const auto start = std::chrono::steady_clock::now();
  chain.Gen.Start();
  ASSERT_TRUE(chain.Sink.WaitBuffers(20));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  chain.Gen.Stop();
  EXPECT_GE(elapsed, std::chrono::microseconds(20 * 10240 - 1000));
}

TEST(GeneratorChain, APostedClockDropLeavesTheClockOfAQuickRestartAlone) {
  TNXManualTickSource ticks;
  TChain chain;
  chain.Gen.Start();
  ticks.Tick(11);
  ASSERT_TRUE(chain.Sink.WaitBuffers(1));
  // Stopped from another thread: the clock's end is posted to the GUI thread.
  std::thread([&] { chain.Gen.Stop(); }).join();
  EXPECT_FALSE(chain.Gen.HasClock());
  chain.Gen.Start();  // a new clock, before the posted job runs
  ASSERT_TRUE(chain.Gen.HasClock());
  EXPECT_GE(RunPostedJobs(), 1);
  EXPECT_TRUE(chain.Gen.HasClock());
  // Only the new clock produces: one buffer per interval, not two.
  const std::size_t before = chain.Sink.Buffers().size();
  ticks.Tick(11);
  ASSERT_TRUE(chain.Sink.WaitBuffers(before + 1));
  chain.Gen.Stop();
  EXPECT_EQ(chain.Sink.Buffers().size(), before + 1);
}

TEST(GeneratorChain, AClockThatStopsItsOwnGeneratorEndsWithoutWaitingForItself) {
  TNXManualTickSource ticks;
  TChain chain;
  std::atomic<int> stops = 0;
  chain.Gen.SetOnStop([&](TLockComponent*) { ++stops; });
  chain.Gen.Start();
  ticks.Tick(11);
  ASSERT_TRUE(chain.Sink.WaitBuffers(1));
  // A stop from downstream, arriving on the clock's thread, as a sink would send it.
  std::atomic<bool> stopped = false;
  TKVFJAudioSinkPin stopper(
      nullptr, nullptr,
      [&](TFJPin& pin, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (operation->IsType<TFJSuppliedBufferOperation>() && !stopped.exchange(true))
          static_cast<TKVFJAudioSinkPin&>(pin).BCBNotify(std::make_shared<TFJStopOperation>());
        return false;
      });
  chain.Converter.GetOutputPin()->Connect(stopper);
  ticks.Tick(11);
  // OnStop runs on the clock's thread just after the generator has stopped running: wait for both.
  for (int i = 0; i < 1000 && (chain.Gen.IsRunning() || stops == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(chain.Gen.IsRunning());
  EXPECT_GE(stops, 1);  // once per input the stop travels up through
  RunPostedJobs();      // ends the clock on this thread
  EXPECT_FALSE(chain.Gen.HasClock());
  chain.Converter.GetOutputPin()->Disconnect(stopper);
}

TEST(GeneratorChain, EveryOperationAtOnceOnSeveralThreads) {
  TNXManualTickSource ticks;
  auto chain = std::make_unique<TChain>();
  chain->Gen.SetBufferSize(128);
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done) ticks.Tick(3);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) chain->Gen.SetEnabled(i % 3 != 0);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      chain->Gen.SetLow(-i);
      chain->Gen.SetHigh(i);
      chain->Gen.SetSeed(std::uint32_t(i));
      chain->Gen.SetSampleRate(50000 + i);
      chain->Gen.SetBufferSize(64 + i % 4);
      chain->Gen.SetPumpPriority(std::uint32_t(i % 2));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      chain->Gen.Pump();
      chain->Gen.SetClockSource(i % 5 == 0 ? csInternal : csAuto);
      chain->Sink.Pin.BCBNotify(std::make_shared<TFJMasterPumpOperation>(&chain->Sink, i));
      chain->Converter.SetNormalize(i % 2 == 0);
    }
  });
  for (int i = 0; i < 100; ++i) {
    RunPostedJobs();
    std::this_thread::yield();
  }
  for (std::size_t i = 1; i < threads.size(); ++i) threads[i].join();
  done = true;
  threads[0].join();
  RunPostedJobs();
  chain.reset();  // ends every clock
  EXPECT_EQ(TNXClockGen::LiveCount(), 0);
}

// A sink that wins the generator's pump bids and pulls it: the pull it makes while the generator
// is still starting (its pump request under way, held here) produces nothing, since the stream
// has not started. It used to produce the first buffer of noise, which the start then made again
// from the start of the noise: the same samples came twice.
TEST(GeneratorChain, APullBeforeTheStreamStartedProducesNothing) {
  TKVRealToAudio converter(nullptr);
  TNXRandomGen gen(nullptr);
  gen.GetOutputPin()->Connect(converter.InputPin(0));
  gen.GetOutputPin()->Connect(converter.InputPin(1));
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  int requests = 0;  // on the starting thread only
  TOutputSink sink(*converter.GetOutputPin());
  sink.Bids = true;
  // The start bids twice (two requests each, one per input); the third is held.
  sink.OnPumpRequest = [&] {
    if (++requests != 3) return;
    inside.set_value();
    released.wait();
  };
  std::thread starter([&] { gen.Start(); });
  inside.get_future().wait();
  sink.Pin.MasterPump(&sink);
  release.set_value();
  starter.join();
  ASSERT_FALSE(gen.IsPump());
  ASSERT_TRUE(converter.IsRunning());
  sink.Pin.MasterPump(&sink);
  sink.Pin.MasterPump(&sink);
  // One buffer per pull of the started stream, each with noise of its own.
  const auto buffers = sink.Buffers();
  EXPECT_EQ(buffers.size(), 2u);
  ASSERT_GE(buffers.size(), 2u);
  bool same = true;
  for (std::uint32_t i = 0; i < buffers[0]->GetSize() && same; ++i)
    same = buffers[0]->GetSample(i, 0) == buffers[1]->GetSample(i, 0);
  EXPECT_FALSE(same) << "the first noise buffer came twice";
  gen.Stop();
  RunPostedJobs();
}

}  // namespace
