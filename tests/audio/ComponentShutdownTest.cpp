// Components destroyed while other threads are inside them: a delivery into an input held in a
// downstream handler, and pulls through an output from a sink's thread. The destruction ends
// those first, then frees the component's members.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AnalyserTestPins.h"
#include "DroppedErrors.h"
#include "FJClockPins.h"
#include "KVAudioIn.h"
#include "KVAudioMixer.h"
#include "KVAudioOut.h"
#include "KVRealToAudio.h"
#include "KVSpectrum.h"
#include "NXFourier.h"
#include "NXRandomGen.h"
#include "PinPullTesting.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

// Holds one delivery inside a sink's handler until the destruction of the component that sent
// it has begun on another thread.
class THeldDelivery {
 public:
  // In a sink's handler: once armed, the first call tells that a send is held and waits.
  void InHandler() {
    if (!FArmed.exchange(false)) return;
    FHeld.set_value();
    FDestroying.get_future().wait();
  }

  // Runs `deliver` on a thread of its own; once its send is held, destroys `component` on
  // another thread, which lets the send go on as it begins.
  void DestroyWhileHeld(std::unique_ptr<TLockComponent> component,
                        const std::function<void()>& deliver) {
    FArmed = true;
    std::thread producer(deliver);
    FHeld.get_future().wait();
    std::thread destroyer([&] {
      FDestroying.set_value();
      component.reset();
    });
    destroyer.join();
    producer.join();
  }

 private:
  std::atomic<bool> FArmed = false;
  std::promise<void> FHeld;
  std::promise<void> FDestroying;
};

template <class TSinkPin>
struct THoldingSink {
  explicit THoldingSink(THeldDelivery& hold)
      : Pin(nullptr, nullptr,
            [&hold](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
              hold.InHandler();
              return false;
            }) {}
  TSinkPin Pin;
};

std::vector<std::int16_t> StereoTone(int frames) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    const auto value = std::int16_t((i * 37) % 2000 - 1000);
    samples.insert(samples.end(), {value, value});
  }
  return samples;
}

// The delivery goes on after its held send with work on the component's members (a start plans
// a large transform; a long buffer has many windows left), which the destruction must not have
// freed by then.
TEST(ComponentShutdownTest, ADeliveryHeldInADownstreamHandlerEndsBeforeTheComponentIsFreed) {
  struct TCase {
    const char* Name;
    std::function<void(THeldDelivery&)> Run;
  };
  const std::vector<TCase> cases = {
      {"spectrum, a start's send",
       [](THeldDelivery& hold) {
         TAudioFeeder feeder(44100, 16, 2);
         THoldingSink<TNXFJRealSinkPin> sink(hold);
         auto spectrum = std::make_unique<TKVSpectrum>(nullptr);
         spectrum->GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(sink.Pin);
         feeder.Pin.Connect(*spectrum->GetInputPin());
         feeder.Start();  // order 8: its set-up is cached
         spectrum->SetOrder(16);
         hold.DestroyWhileHeld(std::move(spectrum), [&] { feeder.Start(); });
       }},
      {"spectrum, a window's send",
       [](THeldDelivery& hold) {
         TAudioFeeder feeder(44100, 16, 2);
         THoldingSink<TNXFJRealSinkPin> sink(hold);
         auto spectrum = std::make_unique<TKVSpectrum>(nullptr);
         spectrum->GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(sink.Pin);
         feeder.Pin.Connect(*spectrum->GetInputPin());
         feeder.Start();
         hold.DestroyWhileHeld(std::move(spectrum), [&] { feeder.Send16(StereoTone(1 << 18)); });
       }},
      {"Fourier filter, a window's send",
       [](THeldDelivery& hold) {
         TNXFJRealSourcePin source(nullptr, nullptr);
         THoldingSink<TNXFJComplexSinkPin> sink(hold);
         auto filter = std::make_unique<TNXFourier>(nullptr);
         filter->GetThreading()->SetEnabled(false);
         filter->GetOutputPinObject()->Connect(sink.Pin);
         source.Connect(*filter->GetInputPin());
         source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
         hold.DestroyWhileHeld(std::move(filter), [&] {
           source.SubmitBuffer(TNXRealBuffer::CreateValue(1.0, 1 << 18));
         });
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    thread_test::THangGuard guard(c.Name);
    TDroppedErrors errors;  // the refused sends are reported and dropped
    THeldDelivery hold;
    c.Run(hold);
  }
}

// Destroys the component on the calling thread while a sink pulls through `source`.
template <class TSinkPin>
void DestroyWhilePulled(std::unique_ptr<TLockComponent> component, TFJDispatchSourcePin& source) {
  pin_pull_test::DestroyWhilePulled<TSinkPin>(source, [&] { component.reset(); });
}

TEST(ComponentShutdownTest, ASourcePinIsUnlinkedBeforeItsComponentGoesWhileASinkPullsThroughIt) {
  struct TCase {
    const char* Name;
    std::function<void()> Run;
  };
  const std::vector<TCase> cases = {
      {"generator",
       [] {
         auto gen = std::make_unique<TNXRandomGen>(nullptr);
         TFJDispatchSourcePin& pin = *gen->GetOutputPin();
         DestroyWhilePulled<TNXFJRealSinkPin>(std::move(gen), pin);
       }},
      {"player",
       [] {
         auto player = std::make_unique<TMemoryPlayer>(1000);
         TFJDispatchSourcePin& pin = *player->GetOutputPin();
         DestroyWhilePulled<TKVFJAudioSinkPin>(std::move(player), pin);
       }},
      {"spectrum, frequency",
       [] {
         auto spectrum = std::make_unique<TKVSpectrum>(nullptr);
         auto pin = spectrum->GetFrequencyOutputPins()->GetAs<TFJDispatchSourcePin>(0);
         DestroyWhilePulled<TNXFJComboRealSinkPin>(std::move(spectrum), *pin);
       }},
      {"Fourier filter, spectrum",
       [] {
         auto filter = std::make_unique<TNXFourier>(nullptr);
         TFJDispatchSourcePin& pin = *filter->GetSpectrumOutputPin();
         DestroyWhilePulled<TNXFJRealSinkPin>(std::move(filter), pin);
       }},
      {"real-to-audio converter",
       [] {
         auto converter = std::make_unique<TKVRealToAudio>(nullptr);
         TFJDispatchSourcePin& pin = *converter->GetOutputPin();
         DestroyWhilePulled<TKVFJAudioSinkPin>(std::move(converter), pin);
       }},
      {"mixer",
       [] {
         auto mixer = std::make_unique<TKVAudioMixer>(nullptr);
         TFJDispatchSourcePin& pin = *mixer->GetOutputPin();
         DestroyWhilePulled<TKVFJAudioSinkPin>(std::move(mixer), pin);
       }},
      {"audio input",
       [] {
         auto audioIn = std::make_unique<TKVAudioIn>(nullptr);
         TFJDispatchSourcePin& pin = *audioIn->GetOutputPin();
         DestroyWhilePulled<TKVFJAudioSinkPin>(std::move(audioIn), pin);
       }},
      {"audio output, clock",
       [] {
         auto audioOut = std::make_unique<TKVAudioOut>(nullptr);
         TFJDispatchSourcePin& pin = *audioOut->GetClockOutputPin();
         DestroyWhilePulled<TFJClockMultiSinkPin>(std::move(audioOut), pin);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    thread_test::THangGuard guard(c.Name);
    TDroppedErrors errors;
    c.Run();
  }
}

}  // namespace
