// ctest-labels: threading
// Calls made on the GUI thread while a producer's delivery waits in a full mixer input (the other
// input started but silent): they return, and the input keeps a well-formed stream that lost
// nothing it still needs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "KVRealToAudio.h"
#include "MixerTesting.h"
#include "NXRandomGen.h"
#include "PlayerTesting.h"
#include "StreamJournal.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

constexpr std::int64_t kEndless = std::int64_t{1} << 40;  // frames: no test reaches the end

// A mixer that counts the tries to mix made while input 0 holds more than its limit: the second
// comes from a delivery that waits in the full input (the first from the delivery that filled it).
// It also keeps what input 0 received, and the frames the input took in the stream that runs
// there (none once a stop ended it: a stopped input drops its queue).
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
  TStreamJournal Input;  // input 0's stream, each operation once the input has handled it

  std::uint64_t FramesInStream() {
    std::lock_guard guard(FMutex);
    return FFramesInStream;
  }

 protected:
  void TryProcess() override {
    TKVFJQueuedAudioSinkPin& input = Pin(0);
    if (input.GetCollectedSamples() > input.GetMaxSamples()) ++FullTries;
    TTestMixer::TryProcess();
  }
  bool SinkDispatch(TKVFJQueuedAudioSinkPin& pin, const TFJOperationRef& operation) override {
    const bool result = TTestMixer::SinkDispatch(pin, operation);
    if (&pin != &Pin(0)) return result;
    {
      std::lock_guard guard(FMutex);
      if (operation->IsType<TFJStartWaveOperation>() || operation->IsType<TFJStopOperation>())
        FFramesInStream = 0;
      if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>())
        FFramesInStream += std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value)->GetSize();
    }
    Input.Add(operation);
    return result;
  }

 private:
  std::mutex FMutex;
  std::uint64_t FFramesInStream = 0;
};

// A producer paced by a thread of the test, feeding input 0 of the mixer; `Act` is the GUI
// thread's call made while the pacing thread's delivery waits in the full input.
struct TBlockedChain {
  virtual ~TBlockedChain() = default;
  virtual void Start() = 0;
  virtual void Pace() = 0;  // one pacing step, on the pacing thread
  virtual void Act() = 0;
  // The pin linked to input 0.
  virtual TFJDispatchSourcePin& Feeder() = 0;
};

struct TBlockedCase {
  const char* Name;
  std::function<std::unique_ptr<TBlockedChain>(TFullInputMixer& mixer)> Make;
};

// The noise generator feeding both inputs of the converter, whose output feeds the mixer.
struct TConverterChain : TBlockedChain {
  TConverterChain(TFullInputMixer& mixer, std::function<void(TConverterChain&)> act)
      : FAct(std::move(act)) {
    Gen.SetClockSource(csExternal);
    Gen.SetSampleRate(44100);
    Gen.GetOutputPin()->Connect(Converter.InputPin(0));
    Gen.GetOutputPin()->Connect(Converter.InputPin(1));
    Converter.GetOutputPin()->Connect(mixer.Pin(0));
  }
  ~TConverterChain() override { Gen.Stop(); }
  void Start() override { Gen.Start(); }
  void Pace() override { Gen.Pump(); }
  void Act() override { FAct(*this); }
  TFJDispatchSourcePin& Feeder() override { return *Converter.GetOutputPin(); }

  TNXRandomGen Gen{nullptr};
  TKVRealToAudio Converter{nullptr};

 private:
  std::function<void(TConverterChain&)> FAct;
};

// One noise generator on input 0 of the converter; a second one, linked to input 1 once the
// converter runs and paced as well, is started by the GUI thread.
struct TSecondGenChain : TBlockedChain {
  explicit TSecondGenChain(TFullInputMixer& mixer) {
    for (TNXRandomGen* gen : {&Gen, &Second}) {
      gen->SetClockSource(csExternal);
      gen->SetSampleRate(44100);
    }
    Gen.GetOutputPin()->Connect(Converter.InputPin(0));
    Converter.GetOutputPin()->Connect(mixer.Pin(0));
  }
  ~TSecondGenChain() override {
    Second.Stop();
    Gen.Stop();
  }
  void Start() override {
    Gen.Start();
    Second.GetOutputPin()->Connect(Converter.InputPin(1));
  }
  void Pace() override {
    Gen.Pump();
    Second.Pump();
  }
  void Act() override { Second.Start(); }
  TFJDispatchSourcePin& Feeder() override { return *Converter.GetOutputPin(); }

  TNXRandomGen Gen{nullptr};
  TNXRandomGen Second{nullptr};
  TKVRealToAudio Converter{nullptr};
};

// A player paced from outside.
struct TPlayerChain : TBlockedChain {
  TPlayerChain(TFullInputMixer& mixer, std::function<void(TPlayerChain&)> act)
      : FAct(std::move(act)) {
    Player.SetClockSource(csExternal);
    Player.GetOutputPin()->Connect(mixer.Pin(0));
  }
  ~TPlayerChain() override {
    Player.Stop();
    RunPostedJobs();
  }
  void Start() override { Player.Start(); }
  void Pace() override { Player.Pump(); }
  void Act() override { FAct(*this); }
  TFJDispatchSourcePin& Feeder() override { return *Player.GetOutputPin(); }

  TMemoryPlayer Player{kEndless};

 private:
  std::function<void(TPlayerChain&)> FAct;
};

// The paced player on input 0; a second player, on an input added to the running mixer, is
// started by the GUI thread.
struct TSecondPlayerChain : TPlayerChain {
  explicit TSecondPlayerChain(TFullInputMixer& mixer)
      : TPlayerChain(mixer, [this](TPlayerChain&) { Second.Start(); }) {
    mixer.GetChannels()->Add();
    Second.SetClockSource(csExternal);
    Second.GetOutputPin()->Connect(mixer.Pin(2));
  }
  ~TSecondPlayerChain() override {
    Second.Stop();
    RunPostedJobs();
  }

  TMemoryPlayer Second{kEndless};
};

// Deadlock shape: a GUI call on a component while a producer is held in a full mixer input.
// Before, lowering the converter's channel count removed the input the waiting delivery was in and
// waited for that delivery, which only a release of the full input could end; the player's pause
// and stop waited for the turn of the waiting delivery; the generator's stop waited for its turn
// behind the converter, whose inputs did not pass the stop's release on to the full input. A start
// of another component into the converter or the mixer in front of the full input, or of the held
// producer's own component after a stop, is a GUI call of the same kind.
TEST(BusyMixerInputThreads, AGuiCallReturnsWhileADeliveryWaitsInAFullMixerInput) {
  const TBlockedCase cases[] = {
      {"converter's channel count lowered",
       [](TFullInputMixer& mixer) {
         return std::make_unique<TConverterChain>(mixer, [](TConverterChain& chain) {
           chain.Converter.GetAudioFormat()->SetCountChannels(1);
         });
       }},
      {"generator stopped and started again",
       [](TFullInputMixer& mixer) {
         return std::make_unique<TConverterChain>(mixer, [](TConverterChain& chain) {
           chain.Gen.Stop();
           chain.Gen.Start();
         });
       }},
      {"generator unlinked from the converter",
       [](TFullInputMixer& mixer) {
         return std::make_unique<TConverterChain>(
             mixer, [](TConverterChain& chain) { chain.Gen.GetOutputPin()->DisconnectAll(); });
       }},
      {"another generator started into the converter",
       [](TFullInputMixer& mixer) { return std::make_unique<TSecondGenChain>(mixer); }},
      {"player paused and resumed",
       [](TFullInputMixer& mixer) {
         return std::make_unique<TPlayerChain>(mixer, [](TPlayerChain& chain) {
           chain.Player.Pause();
           chain.Player.Resume();
         });
       }},
      {"player stopped and started again",
       [](TFullInputMixer& mixer) {
         return std::make_unique<TPlayerChain>(mixer, [](TPlayerChain& chain) {
           chain.Player.Stop();
           chain.Player.Start();
         });
       }},
      {"another player started into the mixer",
       [](TFullInputMixer& mixer) { return std::make_unique<TSecondPlayerChain>(mixer); }},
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
    {
      // The pacing thread may wait in the full input again: an admitting release lets it go and
      // end without dropping anything, so that the input's queue can be read at rest.
      TFJReleaseSection letGo(chain->Feeder(), TFJReleaseKind::Admit);
      done = true;
      pacer.join();
    }
    guard.Step();
    EXPECT_EQ(StreamBreak(mixer.Input.Names()), "");
    // Every frame input 0 took in the stream that runs there is still queued: none was dropped.
    EXPECT_EQ(mixer.Pin(0).GetCollectedSamples(), mixer.FramesInStream());
    mixer.Stop();
    EXPECT_TRUE(sink.Buffers().empty());  // the silent input held the mixer back throughout
  }
}

}  // namespace
