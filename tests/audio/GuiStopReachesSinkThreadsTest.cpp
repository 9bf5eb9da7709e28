// ctest-labels: threading
// A stop made on the GUI thread while another thread's buffer is in a sink of the component: the
// GUI thread delivers its stop itself, once that buffer's send has returned, before its Stop
// returns; a sink's handler may unlink on it; and a stream started after it reaches the sink after
// the stop. The chains: a mixer whose pump is downstream (its sink claims the pump), fed by a
// producer's thread or pulled by the sink; a noise generator behind the real-to-audio converter,
// pulled by the converter's sink.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KVRealToAudio.h"
#include "MixerTesting.h"
#include "NXRandomGen.h"
#include "StreamJournal.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

// Holds the first buffer it receives on the delivering thread until the test thread acts on the
// component: until it has begun its operation holding `lock` for writing, and that operation
// gives the lock up (a stop section refuses the request; a wait for the turn lets it through).
// Made before the sink, so that it outlives every delivery.
class THeldFirstBuffer {
 public:
  void Hold(TOutputSink& sink, IBasicLock& lock) {
    FLock = &lock;
    sink.OnBuffer = [this] {
      if (FHeld.exchange(true)) return;
      ++Inside;
      Acting.WaitFor(1);
      TWriteSection granted(*FLock);
    };
  }
  TEventCount Inside;
  TEventCount Acting;

 private:
  IBasicLock* FLock = nullptr;
  std::atomic<bool> FHeld{false};
};

// Shape: a mixer without a clock (its sink claims the pump), a producer's thread delivering one
// buffer into the sink while the GUI thread stops the mixer, then the GUI thread starts the input
// again. Before, the stop was left queued for the producer's thread to deliver after its buffer,
// and Stop returned at once; the new stream's start, sent outside that queue, could reach the sink
// before the old stream's stop.
TEST(GuiStopReachesSinkThreads, AMixersStopIsDeliveredByTheGuiThreadBeforeStopReturns) {
  THangGuard guard("a mixer stopped while a producer's buffer is in its sink");
  THeldFirstBuffer held;
  TStreamJournal journal;
  auto mixer = MakeFixedMixer(1);
  TOutputSink sink(*mixer->GetOutputPin());
  sink.Bids = true;
  sink.OnOperation = [&](const TFJOperationRef& operation) { journal.Add(operation); };
  held.Hold(sink, mixer->GetLock());
  TProducer producer(mixer->Pin(0));
  producer.BidForPump();
  producer.Start();
  ASSERT_FALSE(mixer->HasClock());
  std::thread sender([&] {
    THangGuard::TWatch watch = guard.Watch("the producer's thread");
    producer.Send(1);
  });
  held.Inside.WaitFor(1);
  {
    TWriteSection section(mixer->GetLock());
    ++held.Acting;
    mixer->Stop();
  }
  EXPECT_TRUE(journal.HasStopFrom(std::this_thread::get_id()))
      << "Stop returned before it delivered its stop on the GUI thread";
  producer.Start();
  sender.join();
  producer.Send(2);
  EXPECT_EQ(StreamBreak(journal.Names()), "");
  EXPECT_EQ(journal.Names().back(), "buffer");
}

// A chain whose sink, on a thread of its own, pulls the component that the test stops.
struct TPulledChain {
  virtual ~TPulledChain() = default;
  virtual TKVFJAudioSourcePin& Output() = 0;
  virtual void Start() = 0;        // once the sink that claims the pump is linked
  virtual IBasicLock& Lock() = 0;  // the lock the test holds while it stops
  virtual void Stop() = 0;
};

struct TPulledCase {
  const char* Name;
  std::function<std::unique_ptr<TPulledChain>()> Make;
};

// The mixer's pump is its sink; each pull is served on the mixer's pull thread, where the
// producer answers it with a buffer. The GUI thread stops the mixer.
struct TPulledMixer : TPulledChain {
  TKVFJAudioSourcePin& Output() override { return *Mixer->GetOutputPin(); }
  void Start() override {
    Producer.BidForPump();
    Producer.Start();
  }
  IBasicLock& Lock() override { return Mixer->GetLock(); }
  void Stop() override { Mixer->Stop(); }

  std::unique_ptr<TTestMixer> Mixer = MakeFixedMixer(1);
  TProducer Producer{Mixer->Pin(0), [this](const TFJOperationRef& operation) {
                       if (operation->IsType<TFJMasterPumpOperation>()) Producer.Send(1);
                     }};
};

// The noise generator behind the converter; the converter passes each pull to the generator, whose
// buffer it sends on at once. The GUI thread stops the generator while holding the generator's
// lock, which the stop's own section makes the held sink's request refused.
struct TPulledConverter : TPulledChain {
  TPulledConverter() {
    Converter.GetAudioFormat()->SetCountChannels(1);
    Gen.GetOutputPin()->Connect(Converter.InputPin(0));
  }
  TKVFJAudioSourcePin& Output() override { return *Converter.GetOutputPin(); }
  void Start() override { Gen.Start(); }
  IBasicLock& Lock() override { return Gen.GetLock(); }
  void Stop() override { Gen.Stop(); }

  TNXRandomGen Gen{nullptr};
  TKVRealToAudio Converter{nullptr};
};

// Shape: a stop made on the GUI thread while the sink's thread pulls and its buffer is in the sink.
// The sink's handler unlinks the sink when the stop arrives. Before, the pulling thread delivered
// the GUI thread's stop from inside its pull, where the unlink is refused ("A link cannot be
// removed from inside an upstream call."), and the GUI's Stop had returned before the stop came.
TEST(GuiStopReachesSinkThreads, AStopMadeWhileASinkPullsReachesItOnTheGuiThreadAndMayUnlinkIt) {
  const TPulledCase cases[] = {
      {"mixer stopped", [] { return std::make_unique<TPulledMixer>(); }},
      {"generator behind the converter stopped",
       [] { return std::make_unique<TPulledConverter>(); }},
  };
  // The mixer's pulling thread may have ended its send before the stop comes: rounds.
  constexpr int kRounds = 10;
  for (const TPulledCase& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(c.Name) + ", round " + std::to_string(round));
      THangGuard guard(c.Name);
      THeldFirstBuffer held;
      TStreamJournal journal;
      std::mutex errorMutex;
      std::string unlinkError;
      std::unique_ptr<TPulledChain> chain = c.Make();
      TOutputSink sink(chain->Output());
      sink.Bids = true;
      bool unlinked = false;  // the unlink's own stop comes next, from inside the unlink
      sink.OnOperation = [&](const TFJOperationRef& operation) {
        journal.Add(operation);
        if (!operation->IsType<TFJStopOperation>() || std::exchange(unlinked, true)) return;
        try {
          sink.Pin.Disconnect();
        } catch (const EFJException& error) {
          std::lock_guard lock(errorMutex);
          unlinkError = error.what();
        }
      };
      held.Hold(sink, chain->Lock());
      chain->Start();
      std::thread puller([&] {
        THangGuard::TWatch watch = guard.Watch("the pulling sink");
        sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, 1));
      });
      held.Inside.WaitFor(1);
      {
        TWriteSection section(chain->Lock());
        ++held.Acting;
        chain->Stop();
      }
      EXPECT_TRUE(journal.HasStopFrom(std::this_thread::get_id()))
          << "Stop returned before it delivered its stop on the GUI thread";
      puller.join();
      {
        std::lock_guard lock(errorMutex);
        EXPECT_EQ(unlinkError, "");
      }
      EXPECT_FALSE(sink.Pin.IsLinked());
      sink.Pin.Disconnect();
      if (HasFailure()) break;
    }
  }
}

}  // namespace
