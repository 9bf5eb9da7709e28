// ctest-labels: threading
// The main window's audio chain, read from its form description and run without a window on the
// fake devices and the manual clock: the form and its links, the spectra of the noise, the tone
// through capture and through a wave file, sources switched while the mixer runs, and repeated
// load/run/close cycles that leave no thread behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "DroppedErrors.h"
#include "MainChainTesting.h"
#include "MainThread.h"
#include "MediaFixtures.h"
#include "QtTestEnvironment.h"
#include "ThreadTestSupport.h"

using namespace thread_test;

namespace {

// A stereo 16-bit wave file of `seconds` of the tone, made once per user.
std::filesystem::path ToneFile() {
  return SharedFixture("main-chain-tone-v1.wav", [](const std::filesystem::path& path) {
    const std::size_t frames = 3 * kChainRate;
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const double value =
          12000 * std::sin(2 * 3.14159265358979323846 * kChainTone * double(frame) / kChainRate);
      samples[2 * frame] = samples[2 * frame + 1] = static_cast<std::int16_t>(std::lround(value));
    }
    WriteBytes(path, WaveFile(PcmFormat(2, kChainRate, 16), AsBytes(samples)));
    return true;
  });
}

TEST(MainChain, TheFormCreatesEveryComponentWithItsStoredSettingsAndLinks) {
  TNXManualTickSource ticks;
  TMainChain chain;
  TfmMain& form = chain.Form;
  // The chain's components, in form order after the window's controls.
  const char* names[] = {
      "KVSpectrum1",   "KVAudioOut1",   "KVAudioIn1", "NXRandomGen1", "KVRealToAudioRandomGen1",
      "KVWavePlayer1", "KVAudioMixer1", "NXFourier1"};
  std::vector<std::string> components;
  for (int index = 0; index < form.GetComponentCount(); ++index)
    if (!dynamic_cast<QWidget*>(form.GetComponent(index)))
      components.push_back(form.GetComponent(index)->GetName());
  EXPECT_EQ(components, std::vector<std::string>(std::begin(names), std::end(names)));

  EXPECT_FALSE(chain.AudioOut().GetEnabled());
  EXPECT_FALSE(chain.AudioIn().GetEnabled());
  EXPECT_FALSE(chain.AudioIn().IsDeviceOpen());
  EXPECT_EQ(chain.AudioIn().GetAudioFormat()->GetSampleRate(), 44100u);
  EXPECT_FALSE(chain.Player().GetEnabled());
  EXPECT_TRUE(chain.Mixer().GetAudioFormat()->GetEnabled());
  EXPECT_EQ(chain.Mixer().GetAudioFormat()->GetSampleRate(), 44100u);
  ASSERT_EQ(chain.Mixer().GetChannels()->Count(), 3);
  EXPECT_EQ(chain.Converter().GetInputPins()->Count(), 2);
  EXPECT_NE(chain.Spectrum().GetOnFrequencyResult(), nullptr);
  EXPECT_NE(chain.Player().GetOnStop(), nullptr);

  // Links: mixer input i is fed by capture, player and converter; the converter's two inputs by
  // the generator; the mixer feeds the analyser and the output.
  const auto inputs = chain.Mixer().GetInputPins();
  EXPECT_EQ(inputs[0]->GetSourcePin(), chain.AudioIn().GetOutputPin());
  EXPECT_EQ(inputs[1]->GetSourcePin(), chain.Player().GetOutputPin());
  EXPECT_EQ(inputs[2]->GetSourcePin(), chain.Converter().GetOutputPin());
  for (int index = 0; index < 2; ++index)
    EXPECT_EQ(chain.Converter().InputPin(index).GetSourcePin(), chain.Noise().GetOutputPin());
  EXPECT_EQ(chain.Spectrum().GetInputPin()->GetSourcePin(), chain.Mixer().GetOutputPin());
  EXPECT_EQ(chain.AudioOut().GetInputPin()->GetSourcePin(), chain.Mixer().GetOutputPin());

  // Start-up: the generator started on its own once loaded; the mixer became a pump with its
  // own clock.
  EXPECT_TRUE(chain.Noise().IsPump());
  EXPECT_TRUE(chain.Noise().HasClock());
  EXPECT_TRUE(chain.Mixer().IsPump());
  EXPECT_TRUE(chain.Mixer().HasClock());
  // The capture, once enabled, bids as a hardware pump and keeps its buffers at the driver.
  chain.Open();
  EXPECT_TRUE(chain.AudioIn().IsDeviceOpen());
  EXPECT_EQ(chain.AudioIn().QueuedBufferCount(), std::size_t(TKVAudioIn::kQueuedBufferCount));
  EXPECT_TRUE(chain.Mixer().IsPump());
}

// What the writer writes for the chain read from the form reads back to the same chain.
TEST(MainChain, TheWrittenChainReadsBackTheSame) {
  TNXManualTickSource ticks;
  TMainChain chain;
  // The taps the test adds are not part of the form.
  chain.Spectrum().GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Disconnect(chain.Spectra.Pin);
  chain.Converter().GetOutputPin()->Disconnect(chain.NoiseTap.Pin);
  chain.AudioIn().GetOutputPin()->Disconnect(chain.CaptureTap.Pin);
  const std::string written = WriteForm(chain.Form);
  TMainChain copy(written);
  EXPECT_EQ(copy.Form.GetComponentCount(), chain.Form.GetComponentCount());
  copy.Spectrum().GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Disconnect(copy.Spectra.Pin);
  copy.Converter().GetOutputPin()->Disconnect(copy.NoiseTap.Pin);
  copy.AudioIn().GetOutputPin()->Disconnect(copy.CaptureTap.Pin);
  EXPECT_EQ(WriteForm(copy.Form), written);
}

// With the noise selected, the analyser sends an exact count of 128-bin spectra per simulated
// second. The mixer ticks every 23.22 ms (43 ticks by 1 s, 86 by 2 s) and needs 2322 noise
// samples (100 kHz) per buffer: the generator has sent 97 buffers of 1024 by 1 s, 195 by 2 s,
// enough for 42 and 85 mixed buffers; each gives 4 spectra of 256 samples.
TEST(MainChain, NoiseGivesAnExactCountOfSpectraPerSimulatedSecond) {
  TNXManualTickSource ticks;
  TMainChain chain;
  chain.Open();
  chain.Select(0, 0, 1);
  ASSERT_TRUE(chain.Run(ticks, 1000));
  ASSERT_TRUE(WaitUntilCount(chain.Spectra, 168));
  EXPECT_EQ(chain.Spectra.Count(), 168u);
  ASSERT_TRUE(chain.Run(ticks, 1000));
  ASSERT_TRUE(WaitUntilCount(chain.Spectra, 340));
  chain.Close();                           // joins every clock: nothing more can come
  EXPECT_EQ(chain.Spectra.Count(), 340u);  // 172 in the second second
  EXPECT_EQ(chain.Spectra.OtherSizes(128), 0u);
}

TEST(MainChain, AToneCapturedIsReportedAtItsFrequency) {
  TNXManualTickSource ticks;
  TMainChain chain;
  chain.Open();
  ASSERT_TRUE(chain.Run(ticks, 500));
  ASSERT_TRUE(WaitUntilCount(chain.Spectra, 80));
  RunPostedJobs();
  const std::vector<double> reported = chain.Frequencies();
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), kChainTone);
  chain.Close();
}

TEST(MainChain, AToneFromAWaveFileIsReportedAtItsFrequency) {
  TNXManualTickSource ticks;
  TMainChain chain;
  chain.Open();
  chain.Player().SetFileName(ToneFile().string());
  chain.Player().Start();
  ASSERT_TRUE(chain.Player().GetEnabled());
  chain.Select(0, 1, 0);
  ASSERT_TRUE(chain.RunPaced(ticks, 500));
  ASSERT_TRUE(WaitUntilCount(chain.Spectra, 60));
  RunPostedJobs();
  const std::vector<double> reported = chain.Frequencies();
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), kChainTone);
  chain.Close();
  RunPostedJobs();
}

// Capture frames that carry the number of their 1024-frame buffer in every sample.
void BufferNumberSignal(std::uint8_t* data, std::uint64_t firstFrame, std::uint32_t frames,
                        const TWaveStreamFormat& format) {
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const auto value = static_cast<std::uint16_t>(((firstFrame + frame) / 1024) % 30000 + 1);
    for (std::uint16_t channel = 0; channel < format.Channels; ++channel) {
      *data++ = static_cast<std::uint8_t>(value);
      *data++ = static_cast<std::uint8_t>(value >> 8);
    }
  }
}

// The coefficients change on this (the GUI) thread while the clocks run on theirs. Every mixed
// buffer made of the capture alone holds the number of the capture buffer it came from: that
// number minus the buffer's place in the mixed stream never changes, so no buffer was lost,
// repeated or reordered; and nothing reaches the error hook while it runs.
TEST(MainChain, SwitchingSourcesWhileRunningKeepsTheStreamInOrder) {
  TDroppedErrors dropped;
  TNXManualTickSource ticks;
  std::mutex mutex;
  std::vector<std::int64_t> offsets;  // capture buffer number minus place, per capture-only buffer
  std::int64_t place = 0;
  TKVFJAudioSinkPin order(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
        if (!supplied) return false;
        const auto buffer = TKVAudioBuffer::CreateUniversal(supplied->Value);
        const std::int16_t first = buffer->GetSample(0, 0);
        bool constant = first > 0;
        for (std::uint32_t i = 1; i < buffer->GetSize() && constant; ++i)
          constant = buffer->GetSample(i, 0) == first && buffer->GetSample(i, 1) == first;
        std::lock_guard guard(mutex);
        if (constant) offsets.push_back(first - place);
        ++place;
        return false;
      });
  {
    TMainChain chain(ReadMainForm(), BufferNumberSignal);
    chain.Open();
    chain.Mixer().GetOutputPin()->Connect(order);
    chain.Player().SetFileName(ToneFile().string());
    chain.Player().Start();
    std::atomic<bool> done = false;
    std::thread clock([&] {
      chain.RunPaced(ticks, 1500);
      done = true;
    });
    const double choices[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int round = 0; !done; ++round) {
      const auto& choice = choices[round % 3];
      chain.Select(choice[0], choice[1], choice[2]);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    clock.join();
    chain.Select(1, 0, 0);
    ASSERT_TRUE(chain.RunPaced(ticks, 100));
    ASSERT_TRUE(WaitUntilCount(chain.Spectra, 100));
    // A send under way when its source is stopped is dropped with a report: closing is not
    // part of what is checked here.
    dropped.Restore();
    chain.Close();
    RunPostedJobs();
  }
  std::lock_guard guard(mutex);
  EXPECT_GT(place, 20);
  ASSERT_FALSE(offsets.empty());
  for (const std::int64_t offset : offsets) ASSERT_EQ(offset, offsets.front());
  const std::vector<std::string> errors = dropped.Lines();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The captured buffers among what the playback device got, 1024 stereo 16-bit frames each, as
// numbered by BufferNumberSignal. A buffer mixed while the capture was late holds silence there
// (the capture's frames wait for the next buffer); every other must be the next capture buffer.
// Answers how many captured buffers followed in order; fails at the first that does not.
std::size_t CapturedBuffersInOrder(const std::vector<std::uint8_t>& bytes) {
  std::size_t count = 0;
  std::int16_t last = 0;
  for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4 * 1024) {
    const auto first = static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    if (first == 0 || (last == 0 && first != 1)) continue;  // silence, or before the capture
    EXPECT_EQ(first, last + 1) << "written buffer " << offset / 4096;
    if (first != last + 1) return 0;
    last = first;
    ++count;
  }
  return count;
}

// The captured buffers the output's device received, each later than the one before: none
// repeated or out of order. Gaps are allowed: with the device pacing the chain, a capture that a
// loaded machine serves late overruns its fake device, which drops what it captures meanwhile,
// as a real card does.
std::size_t CapturedBuffersIncreasing(const std::vector<std::uint8_t>& bytes) {
  std::size_t count = 0;
  std::int16_t last = 0;
  for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4 * 1024) {
    const auto first = static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    if (first == 0 || (last == 0 && first != 1)) continue;  // silence, or before the capture
    EXPECT_GT(first, last) << "written buffer " << offset / 4096;
    if (first <= last) return 0;
    last = first;
    ++count;
  }
  return count;
}

// Runs the chain on in steps of 100 ms until the output's device holds `count` captured buffers
// in order: the device thread plays at its own pace, which a loaded machine slows down. False
// when a step hangs or 20 s of simulated time were not enough.
bool RunUntilPlayed(
    TMainChain& chain, TNXManualTickSource& ticks, std::size_t count, bool settle = true,
    std::size_t (*played)(const std::vector<std::uint8_t>&) = CapturedBuffersInOrder) {
  for (int step = 0; step < 200; ++step) {
    if (played(chain.Backend().Written("Speakers")) >= count) return true;
    if (!chain.Run(ticks, 100, settle)) return false;
  }
  return false;
}

// Runs the chain on in steps of 100 ms, without settling, until `count` spectra have come. False
// when a step hangs or 20 s of simulated time were not enough.
bool RunUntilSpectra(TMainChain& chain, TNXManualTickSource& ticks, std::uint64_t count) {
  for (int step = 0; step < 200; ++step) {
    if (chain.Spectra.Count() >= count) return true;
    if (!chain.Run(ticks, 100, false)) return false;
  }
  return WaitUntilCount(chain.Spectra, count);
}

// Monitoring switched on with the capture selected: the output opens with the mixed stream's
// format and the device gets the captured buffers, consecutive and whole.
TEST(MainChain, MonitoringPlaysTheMixedStream) {
  TNXManualTickSource ticks;
  TMainChain chain(ReadMainForm(), BufferNumberSignal);
  chain.Open();
  chain.AudioOut().SetEnabled(true);
  EXPECT_TRUE(chain.AudioOut().IsDeviceOpen());
  ASSERT_TRUE(chain.Run(ticks, 1000));
  ASSERT_TRUE(RunUntilPlayed(chain, ticks, 30u));
  chain.Close();
  EXPECT_GE(CapturedBuffersInOrder(chain.Backend().Written("Speakers")), 30u);
}

// An output that claims the pump (MasterPumping) paces the chain with its device: the mixer
// runs no clock of its own but mixes when the output pulls, the generator produces on the
// mixer's pull, and the capture stays its own hardware pump.
// Here the mixer builds on the output's pulls and on its producers' threads, so on several
// threads: what the device plays must still be in capture order. The device pulls only as it
// plays, and it plays only while the clock runs: the clock runs on until enough has been mixed
// (a loaded machine may serve the capture, and so end the output's prefill, well after its
// simulated time).
TEST(MainChain, AnOutputThatClaimsThePumpPacesTheMixer) {
  std::string text = ReadMainForm();
  const std::string disabled = "object KVAudioOut1: TKVAudioOut {\n    Enabled = false\n";
  const auto at = text.find(disabled);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, disabled.size(),
               "object KVAudioOut1: TKVAudioOut {\n    MasterPumping {\n      Enabled = true\n"
               "    }\n");
  TNXManualTickSource ticks;
  TMainChain chain(text, BufferNumberSignal);
  EXPECT_FALSE(chain.Mixer().IsPump());
  EXPECT_FALSE(chain.Mixer().HasClock());
  EXPECT_FALSE(chain.Noise().IsPump());
  EXPECT_TRUE(chain.AudioOut().IsDeviceOpen());
  chain.Open();
  EXPECT_TRUE(chain.AudioIn().IsDeviceOpen());
  EXPECT_EQ(chain.AudioIn().QueuedBufferCount(), std::size_t(TKVAudioIn::kQueuedBufferCount));
  ASSERT_TRUE(RunUntilSpectra(chain, ticks, 100));
  ASSERT_TRUE(RunUntilPlayed(chain, ticks, 20u, false, CapturedBuffersIncreasing));
  chain.Close();
  EXPECT_GE(CapturedBuffersIncreasing(chain.Backend().Written("Speakers")), 20u);
}

// A component that notes its destruction; "widgets" stand for the window's controls.
class TNotingComponent : public TLockComponent {
 public:
  TNotingComponent(TLockComponent* owner, std::vector<std::string>& log)
      : TLockComponent(owner), FLog(log) {}
  ~TNotingComponent() override { FLog.push_back(GetName()); }

 private:
  std::vector<std::string>& FLog;
};

TEST(MainChain, ShutDownFreesTheOtherComponentsLastCreatedFirstThenTheWidgets) {
  std::vector<std::string> freed;
  EnsureQtApplication();
  TfmMain form;
  for (const char* name : {"Widget1", "Source1", "Widget2", "Sink1", "Source2"})
    CreateComponent<TNotingComponent>(&form, freed)->SetName(name);
  KVShutDownComponents(form, [](const TLockComponent& component) {
    return component.GetName().rfind("Widget", 0) == 0;
  });
  EXPECT_EQ(freed, (std::vector<std::string>{"Source2", "Sink1", "Source1", "Widget2", "Widget1"}));
  EXPECT_EQ(form.GetComponentCount(), 0);
}

// Load, run with every source running, close: fifty times. Each close returns (a 10 s hang
// guard) with no clock left and every device closed, and no thread outlives the cycles.
TEST(MainChain, FiftyLoadRunCloseCyclesLeaveNothingRunning) {
  const std::string text = ReadMainForm();
  const std::string tone = ToneFile().string();
  int threadsAfterFirst = 0;  // a sanitizer may start a helper thread of its own with the first
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE(cycle);
    TNXManualTickSource ticks;
    TMainChain chain(text);
    chain.Open();
    chain.Player().SetFileName(tone);
    chain.Player().Start();
    chain.Select(cycle % 3 == 0, cycle % 3 == 1, cycle % 3 == 2);
    ASSERT_TRUE(chain.Run(ticks, 30 + cycle % 7, false));
    {
      THangGuard guard("closing the chain");
      chain.Close();  // on this thread, the GUI thread, as the window closes
    }
    EXPECT_EQ(chain.Form.GetComponentCount(), 0);
    EXPECT_EQ(TNXClockGen::LiveCount(), 0);
    EXPECT_EQ(chain.Backend().OpenCount(), 0u);
    RunPostedJobs();
    if (cycle == 0) threadsAfterFirst = ThreadCount();
    ASSERT_LE(ThreadCountSettledTo(threadsAfterFirst), threadsAfterFirst)
        << "a thread outlived its chain";
  }
  EXPECT_EQ(ThreadCountSettledTo(threadsAfterFirst), threadsAfterFirst);
}

}  // namespace
