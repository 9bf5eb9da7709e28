// ctest-labels: threading
// Calls made on the GUI thread while a producer's delivery waits in a full mixer input (the other
// input started but silent): they return.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "KVRealToAudio.h"
#include "MixerTesting.h"
#include "NXRandomGen.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

constexpr std::int64_t kEndless = std::int64_t{1} << 40;  // frames: no test reaches the end

// A mixer that counts the tries to mix made while input 0 holds more than its limit: the second
// comes from a delivery that waits in the full input (the first from the delivery that filled it).
class TFullInputMixer : public TTestMixer {
 public:
  TFullInputMixer() : TTestMixer(nullptr) {
    SetName("Mixer");
    TKVOptionalAudioFormat& format = *GetAudioFormat();
    format.SetEnabled(true);
    format.SetSampleRate(44100);
    format.SetCountChannels(2);
    format.SetChannelMask({spFrontLeft, spFrontRight});
    GetChannels()->Add();
    GetChannels()->Add();
  }
  ~TFullInputMixer() override { ShutDown(); }

  TEventCount FullTries;

 protected:
  void TryProcess() override {
    TKVFJQueuedAudioSinkPin& input = Pin(0);
    if (input.GetCollectedSamples() > input.GetMaxSamples()) ++FullTries;
    TTestMixer::TryProcess();
  }
};

// A producer paced by a thread of the test, feeding input 0 of the mixer; `Act` is the GUI
// thread's call made while the pacing thread's delivery waits in the full input.
struct TBlockedChain {
  virtual ~TBlockedChain() = default;
  virtual void Start() = 0;
  virtual void Pace() = 0;  // one pacing step, on the pacing thread
  virtual void Act() = 0;
};

struct TBlockedCase {
  const char* Name;
  std::function<std::unique_ptr<TBlockedChain>(TFullInputMixer& mixer)> Make;
};

// The noise generator feeding both inputs of the converter, whose output feeds the mixer; the GUI
// thread lowers the converter's channel count, which removes the input the waiting delivery is in.
// Before, the removal waited for that delivery, which only a release of the full input could end.
struct TConverterChain : TBlockedChain {
  explicit TConverterChain(TFullInputMixer& mixer) {
    Gen.SetClockSource(csExternal);
    Gen.SetSampleRate(44100);
    Gen.GetOutputPin()->Connect(Converter.InputPin(0));
    Gen.GetOutputPin()->Connect(Converter.InputPin(1));
    Converter.GetOutputPin()->Connect(mixer.Pin(0));
  }
  ~TConverterChain() override { Gen.Stop(); }
  void Start() override { Gen.Start(); }
  void Pace() override { Gen.Pump(); }
  void Act() override { Converter.GetAudioFormat()->SetCountChannels(1); }

  TNXRandomGen Gen{nullptr};
  TKVRealToAudio Converter{nullptr};
};

// A player paced from outside; the GUI thread pauses and resumes it. Before, the pause waited for
// the turn of the waiting delivery.
struct TPlayerChain : TBlockedChain {
  explicit TPlayerChain(TFullInputMixer& mixer) {
    Player.SetClockSource(csExternal);
    Player.GetOutputPin()->Connect(mixer.Pin(0));
  }
  ~TPlayerChain() override {
    Player.Stop();
    RunPostedJobs();
  }
  void Start() override { Player.Start(); }
  void Pace() override { Player.Pump(); }
  void Act() override {
    Player.Pause();
    Player.Resume();
  }

  TMemoryPlayer Player{kEndless};
};

// Deadlock shape: a GUI call on a component while a producer is held in a full mixer input.
TEST(BusyMixerInputThreads, AGuiCallReturnsWhileADeliveryWaitsInAFullMixerInput) {
  const TBlockedCase cases[] = {
      {"converter's channel count lowered",
       [](TFullInputMixer& mixer) { return std::make_unique<TConverterChain>(mixer); }},
      {"player paused and resumed",
       [](TFullInputMixer& mixer) { return std::make_unique<TPlayerChain>(mixer); }},
  };
  for (const TBlockedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Watches this thread: the pacing thread is meant to wait.
    THangGuard guard(c.Name);
    TFullInputMixer mixer;
    TOutputSink sink(*mixer.GetOutputPin());
    TProducer silent(mixer.Pin(1));
    silent.Start();
    std::unique_ptr<TBlockedChain> chain = c.Make(mixer);
    chain->Start();
    std::atomic<bool> done{false};
    std::thread pacer([&] {
      while (!done) chain->Pace();
    });
    mixer.FullTries.WaitFor(2);
    guard.Step();
    chain->Act();
    guard.Step();
    done = true;
    mixer.Stop();  // lets the pacing thread's delivery go
    pacer.join();
    EXPECT_TRUE(sink.Buffers().empty());  // the silent input held the mixer back throughout
  }
}

}  // namespace
