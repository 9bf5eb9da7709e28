// The real-to-audio converter: starting at the highest input rate, per-input counts, sample
// conversion, silent unlinked channels, the last short buffer at a stop, input pins following
// the channel count, the master-pump fan-in, and the form.
#include "KVRealToAudio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ClassRegistry.h"
#include "Form.h"
#include "GenTesting.h"
#include "MixerTesting.h"
#include "NXRandomGen.h"

namespace {

struct TSampleCase {
  double Value;
  std::uint32_t Bits;
  bool Normalize;
  std::int32_t Sample;  // as the buffer reads it back (8 bits: the raw byte)
};

const TSampleCase kSampleCases[] = {
    {12345.5, 16, false, 12346},
    {12344.5, 16, false, 12344},
    {-20000, 16, false, -20000},
    {40000, 16, false, -25536},
    {0.5, 16, true, 16384},
    {1.0, 16, true, -32768},
    {1.0, 8, true, 255},
    {-1.0, 8, true, 255},
    {0, 8, true, 127},
    {0, 8, false, 127},
    {-127, 8, false, 0},
    {100000, 24, false, 100000},
    {-1, 24, false, 16777215},
    {1.0, 24, true, 8388608},
    {-5, 32, false, -5},
    {0.5, 32, true, 1073741824},
    {4294967296.0 + 7, 32, false, 7},
    // Ties to even on both sides of zero and on both sides of 2^51, where the rounding changes
    // method; what is not a number gives 0.
    {-0.5, 16, false, 0},
    {-2.5, 16, false, -2},
    {-3.5, 16, false, -4},
    {2251799813685246.5, 32, false, -2},
    {2251799813685247.5, 32, false, 0},
    {2251799813685248.5, 32, false, 0},
    {-2251799813685249.5, 32, false, -2},
    {std::numeric_limits<double>::quiet_NaN(), 16, false, 0},
    {-std::numeric_limits<double>::infinity(), 16, false, 0},
};

// Makes `converter` mono, of the case's width and scaling, with `size` frames a buffer.
void SetUpMono(TKVRealToAudio& converter, const TSampleCase& c, std::uint32_t size) {
  converter.GetAudioFormat()->SetCountChannels(1);
  converter.GetAudioFormat()->SetBits(c.Bits);
  converter.GetAudioFormat()->SetBufferSize(size);
  converter.SetNormalize(c.Normalize);
}

TEST(KVRealToAudio, ValuesBecomeSamplesByRoundingAndKeepTheirLowBits) {
  for (const TSampleCase& c : kSampleCases) {
    TKVRealToAudio converter(nullptr);
    SetUpMono(converter, c, 2);
    TRealSource source;
    source.Pin.Connect(converter.InputPin(0));
    TOutputSink sink(*converter.GetOutputPin());
    source.Start(8000);
    source.Send(c.Value, 2);
    const auto buffers = sink.Buffers();
    ASSERT_EQ(buffers.size(), 1u) << c.Value;
    EXPECT_EQ(buffers[0]->GetSample(1, 0), c.Sample)
        << c.Value << " in " << c.Bits << " bits, normalize " << c.Normalize;
  }
}

// Values are converted eight at a time where all eight are small, one by one in a group of eight
// with a large value, infinity or not-a-number, and at the end: each case's value, put at several
// places amid zeros, gives its sample there and leaves silence elsewhere. In 16 bits, also in
// either channel of stereo frames, whose other channel keeps its own samples (-3).
TEST(KVRealToAudio, AValueGivesTheSameSampleWhereverItStandsInABuffer) {
  constexpr std::uint32_t kSize = 19;
  for (const TSampleCase& c : kSampleCases) {
    const std::uint32_t layouts = c.Bits == 16 ? 3 : 1;  // mono; stereo, left; stereo, right
    for (std::uint32_t layout = 0; layout < layouts; ++layout) {
      const std::uint32_t channels = layout == 0 ? 1 : 2;
      const std::uint32_t channel = layout == 2 ? 1 : 0;
      for (const std::uint32_t place : {0u, 7u, 8u, 13u, 16u, 18u}) {
        TKVRealToAudio converter(nullptr);
        SetUpMono(converter, c, kSize);
        converter.GetAudioFormat()->SetCountChannels(channels);
        TRealSource sources[2];
        for (std::uint32_t k = 0; k < channels; ++k)
          sources[k].Pin.Connect(converter.InputPin(int(k)));
        TOutputSink sink(*converter.GetOutputPin());
        for (std::uint32_t k = 0; k < channels; ++k) sources[k].Start(8000);
        std::vector<double> values(kSize, 0.0);
        values[place] = c.Value;
        sources[channel].SendValues(values);
        if (channels == 2) sources[1 - channel].Send(c.Normalize ? -3.0 / 32768 : -3.0, kSize);
        const auto buffers = sink.Buffers();
        ASSERT_EQ(buffers.size(), 1u) << c.Value;
        const std::int32_t silence = c.Bits == 8 ? 127 : 0;
        for (std::uint32_t i = 0; i < kSize; ++i) {
          EXPECT_EQ(buffers[0]->GetSample(i, channel), i == place ? c.Sample : silence)
              << c.Value << " at " << place << ", frame " << i << ", " << c.Bits << " bits, "
              << channels << " channels";
          if (channels == 2) {
            EXPECT_EQ(buffers[0]->GetSample(i, 1 - channel), -3);
          }
        }
      }
    }
  }
}

// A stereo converter (16 bits, 1024 frames) with two sources and a recording sink.
struct TStereo {
  TStereo() {
    Left.Pin.Connect(Converter.InputPin(0));
    Right.Pin.Connect(Converter.InputPin(1));
  }
  TKVRealToAudio Converter{nullptr};
  TRealSource Left, Right;
  TOutputSink Sink{*Converter.GetOutputPin()};
};

TEST(KVRealToAudio, StartsWhenEveryLinkedInputRunsAndSendsWhenEveryInputHoldsItsShare) {
  TStereo s;
  s.Left.Start(100000);
  EXPECT_FALSE(s.Converter.IsRunning());
  s.Right.Start(100000);
  EXPECT_TRUE(s.Converter.IsRunning());
  const auto operations = s.Sink.Operations();
  int waves = 0;
  for (const auto& op : operations)
    if (auto* wave = op->As<TFJStartWaveOperation>()) {
      ++waves;
      EXPECT_EQ(wave->WaveFormat.Format.nSamplesPerSec, 100000u);
      EXPECT_EQ(wave->WaveFormat.Format.nChannels, 2);
    }
  EXPECT_EQ(waves, 1);
  s.Left.Send(1, 1024);
  EXPECT_TRUE(s.Sink.Buffers().empty());  // the first input's buffer alone sends nothing
  s.Right.Send(-1, 1024);
  const auto buffers = s.Sink.Buffers();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->GetSize(), 1024u);
  EXPECT_EQ(buffers[0]->GetSampleRate(), 100000u);
  EXPECT_TRUE(buffers[0]->IsChannelEqualToValue(0, 1));
  EXPECT_TRUE(buffers[0]->IsChannelEqualToValue(1, -1));
}

TEST(KVRealToAudio, ASlowerInputIsStretchedOntoTheOutputRate) {
  TStereo s;
  s.Left.Start(48000);
  s.Right.Start(44100);
  EXPECT_EQ(s.Converter.GetCalculatedRate(), 48000);
  EXPECT_EQ(s.Converter.InputPin(0).Queue().GetNeededSamples(), 1024u);
  EXPECT_EQ(s.Converter.InputPin(1).Queue().GetNeededSamples(), 941u);
  std::vector<double> ramp(941);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = double(i);
  s.Right.SendValues(ramp);
  s.Left.Send(5, 1024);
  const auto buffers = s.Sink.Buffers();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->GetSampleRate(), 48000u);
  EXPECT_EQ(buffers[0]->GetSample(0, 1), 0);
  EXPECT_EQ(buffers[0]->GetSample(1023, 1), 939);  // nearest of (1023 × 940 / 1024)
  EXPECT_EQ(s.Converter.InputPin(1).Queue().GetCollectedSamples(), 0u);
}

TEST(KVRealToAudio, AnUnlinkedChannelHoldsSilence) {
  for (std::uint32_t bits : {16u, 8u}) {
    TKVRealToAudio converter(nullptr);
    converter.GetAudioFormat()->SetBits(bits);
    converter.GetAudioFormat()->SetCountChannels(3);  // adds a third, unlinked input
    ASSERT_EQ(converter.InputCount(), 3);
    TRealSource source;
    source.Pin.Connect(converter.InputPin(1));
    TOutputSink sink(*converter.GetOutputPin());
    source.Start(22050);
    source.Send(3, 1024);
    const auto buffers = sink.Buffers();
    ASSERT_EQ(buffers.size(), 1u) << bits;
    const std::int32_t silence = bits == 8 ? 127 : 0;
    EXPECT_TRUE(buffers[0]->IsChannelEqualToValue(0, silence)) << bits;
    EXPECT_TRUE(buffers[0]->IsChannelEqualToValue(2, silence)) << bits;
    EXPECT_TRUE(buffers[0]->IsChannelEqualToValue(1, bits == 8 ? 130 : 3)) << bits;
  }
}

TEST(KVRealToAudio, TheLastInputToStopSendsWhatRemainsAsOneShortBuffer) {
  TStereo s;
  s.Left.Start(44100);
  s.Right.Start(44100);
  s.Left.Send(1, 1024 + 300);
  s.Right.Send(2, 1024 + 300);
  ASSERT_EQ(s.Sink.Buffers().size(), 1u);
  s.Sink.Operations();
  const std::size_t before = s.Sink.Operations().size();
  s.Left.Stop();
  EXPECT_TRUE(s.Converter.IsRunning());  // the other channel still streams
  s.Right.Stop();
  EXPECT_FALSE(s.Converter.IsRunning());
  const auto operations = s.Sink.Operations();
  std::vector<std::string> seen;
  for (std::size_t i = before; i < operations.size(); ++i) {
    if (auto* supplied = operations[i]->As<TFJSuppliedBufferOperation>()) {
      const auto buffer = std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value);
      seen.push_back("buffer " + std::to_string(buffer->GetSize()));
      EXPECT_TRUE(buffer->IsChannelEqualToValue(0, 1));
      EXPECT_TRUE(buffer->IsChannelEqualToValue(1, 2));
    } else if (operations[i]->IsType<TFJStopOperation>()) {
      seen.push_back("stop");
    }
  }
  // The inputs' stops stay inside; the output's own stop follows the last buffer.
  EXPECT_EQ(seen, (std::vector<std::string>{"buffer 300", "stop"}));

  // With nothing left: no last buffer, the output still stops; a new start starts it again.
  s.Left.Start(44100);
  s.Right.Start(44100);
  EXPECT_TRUE(s.Converter.IsRunning());
  const std::size_t buffersBefore = s.Sink.Buffers().size();
  s.Left.Stop();
  s.Right.Stop();
  EXPECT_FALSE(s.Converter.IsRunning());
  EXPECT_EQ(s.Sink.Buffers().size(), buffersBefore);
}

TEST(KVRealToAudio, TheLastBufferOfASlowerInputKeepsItsSamples) {
  // The remainder is counted in output frames: 919 samples at 44100 Hz are 1000 frames at
  // 48000 Hz, as are 1000 samples of the 48000 Hz input; nothing is cut off.
  TStereo s;
  s.Left.Start(48000);
  s.Right.Start(44100);
  std::vector<double> ramp(919);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = double(i);
  s.Left.Send(9, 1000);
  s.Right.SendValues(ramp);
  s.Left.Stop();
  s.Right.Stop();
  const auto buffers = s.Sink.Buffers();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->GetSize(), 1000u);
  EXPECT_TRUE(buffers[0]->IsChannelEqualToValue(0, 9));
  EXPECT_EQ(buffers[0]->GetSample(999, 1), 917);  // nearest of 999 × 918 / 1000
  EXPECT_EQ(s.Converter.InputPin(1).Queue().GetCollectedSamples(), 0u);
}

TEST(KVRealToAudio, AMasterPumpReachesASourceFeedingBothInputsOnce) {
  TNXRandomGen gen(nullptr);
  gen.SetBufferSize(256);
  TKVRealToAudio converter(nullptr);
  gen.GetOutputPin()->Connect(converter.InputPin(0));
  gen.GetOutputPin()->Connect(converter.InputPin(1));
  TOutputSink sink(*converter.GetOutputPin());
  sink.Bids = true;
  sink.BidType = TFJPumpType::ptHardware;
  gen.Start();
  EXPECT_FALSE(gen.IsPump());
  EXPECT_TRUE(converter.IsRunning());
  sink.Pin.BCBNotify(std::make_shared<TFJMasterPumpOperation>(&sink, 1));
  sink.Pin.BCBNotify(std::make_shared<TFJMasterPumpOperation>(&sink, 2));
  sink.Pin.BCBNotify(std::make_shared<TFJMasterPumpOperation>(&sink, 3));
  sink.Pin.BCBNotify(std::make_shared<TFJMasterPumpOperation>(&sink, 4));
  // Four pulls of 256 samples on both inputs: one output buffer of 1024 frames, both channels
  // the same noise.
  const auto buffers = sink.Buffers();
  ASSERT_EQ(buffers.size(), 1u);
  for (std::uint32_t i = 0; i < 1024; ++i)
    ASSERT_EQ(buffers[0]->GetSample(i, 0), buffers[0]->GetSample(i, 1)) << i;
}

// ---------------------------------------------------------------------------------------------
// A running output, fed by real noise generators that the test paces (an externally clocked
// generator sends one buffer per Pump, on the calling thread), with a real mixer behind it.

// A noise generator of `rate` Hz, paced by Pump, buffers of 1024 samples.
std::unique_ptr<TNXRandomGen> PacedGenerator(double rate) {
  auto gen = std::make_unique<TNXRandomGen>(nullptr);
  gen->SetClockSource(csExternal);
  gen->SetSampleRate(rate);
  return gen;
}

// What reached a sink, as one line: "start(16 bits 2 ch 44100 Hz)", "buffer(...)", "stop";
// pump requests and the like left out.
std::string Stream(TOutputSink& sink) {
  std::string text;
  const auto describe = [](std::uint32_t bits, std::uint32_t channels, std::uint32_t rate) {
    return "(" + std::to_string(bits) + " bits " + std::to_string(channels) + " ch " +
           std::to_string(rate) + " Hz)";
  };
  for (const TFJOperationRef& operation : sink.Operations()) {
    if (auto* start = operation->As<TFJStartWaveOperation>()) {
      const WAVEFORMATEX& format = start->WaveFormat.Format;
      text += " start" + describe(format.wBitsPerSample, format.nChannels, format.nSamplesPerSec);
    } else if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
      const auto buffer = std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value);
      text += " buffer" +
              describe(buffer->GetBitsPerSample(), buffer->GetChannels(), buffer->GetSampleRate());
    } else if (operation->IsType<TFJStopOperation>()) {
      text += " stop";
    } else if (operation->IsType<TFJStartOperation>()) {
      text += " other start";  // a start that tells no format
    }
  }
  return text;
}

// Two generators on the two inputs, the converter's output to a recording sink and to channel 0
// of a mixer with a fixed format (44100 Hz, stereo, 16 bits), whose output a second sink records.
// No pump request comes from a paced generator, so the mixer mixes on the test's thread as each
// buffer arrives.
struct TMixedPair {
  explicit TMixedPair(double rate = 44100)
      : Left(PacedGenerator(rate)), Right(PacedGenerator(rate)) {
    Left->GetOutputPin()->Connect(Converter.InputPin(0));
    Right->GetOutputPin()->Connect(Converter.InputPin(1));
    Converter.GetOutputPin()->Connect(Mixer->Pin(0));
  }
  void Pump(int times, bool left = true, bool right = true) {
    for (int i = 0; i < times; ++i) {
      if (left) Left->Pump();
      if (right) Right->Pump();
    }
  }
  std::unique_ptr<TNXRandomGen> Left, Right;
  TKVRealToAudio Converter{nullptr};
  TOutputSink Sink{*Converter.GetOutputPin()};
  std::unique_ptr<TTestMixer> Mixer = MakeFixedMixer(1);
  TOutputSink Mixed{*Mixer->GetOutputPin()};
};

// One input's stream ends (its generator stops, or it is unlinked) while the other goes on: the
// output goes on too, that channel silent, without a stop downstream; the mixer behind keeps
// mixing it. The stop comes once the other input stops as well.
TEST(KVRealToAudioRunning, AnInputsStopStaysInsideWhileTheOtherInputStreams) {
  for (const bool unlink : {false, true}) {
    SCOPED_TRACE(unlink ? "unlinked" : "stopped");
    TMixedPair p;
    p.Left->Start();
    p.Right->Start();
    p.Pump(2);
    ASSERT_EQ(p.Mixed.Buffers().size(), 2u);
    if (unlink) {
      p.Right->GetOutputPin()->Disconnect(p.Converter.InputPin(1));
    } else {
      p.Right->Stop();
    }
    p.Pump(3, true, false);
    EXPECT_TRUE(p.Converter.IsRunning());
    const std::string stereo = " buffer(16 bits 2 ch 44100 Hz)";
    EXPECT_EQ(Stream(p.Sink),
              " start(16 bits 2 ch 44100 Hz)" + stereo + stereo + stereo + stereo + stereo);
    const auto buffers = p.Sink.Buffers();
    EXPECT_TRUE(buffers.back()->IsChannelEqualToValue(1, 0));  // the ended input's channel
    EXPECT_FALSE(buffers.back()->IsChannelEqualToValue(0, 0));
    EXPECT_EQ(p.Mixed.Buffers().size(), 5u);  // the mixer took the buffers after the end too

    p.Left->Stop();
    EXPECT_FALSE(p.Converter.IsRunning());
    EXPECT_EQ(Stream(p.Sink), " start(16 bits 2 ch 44100 Hz)" + stereo + stereo + stereo + stereo +
                                  stereo + " stop");
    EXPECT_TRUE(p.Mixer->Pin(0).IsIgnored());
  }
}

// The main window's shape: one generator on both inputs. Its stop reaches the converter through
// each input; the second stops the output, whose one stop follows the last buffer.
TEST(KVRealToAudioRunning, OneGeneratorOnBothInputsStopsTheOutputOnce) {
  auto gen = PacedGenerator(44100);
  TKVRealToAudio converter(nullptr);
  gen->GetOutputPin()->Connect(converter.InputPin(0));
  gen->GetOutputPin()->Connect(converter.InputPin(1));
  TOutputSink sink(*converter.GetOutputPin());
  auto mixer = MakeFixedMixer(1);
  converter.GetOutputPin()->Connect(mixer->Pin(0));
  gen->Start();
  gen->Pump();
  gen->Stop();
  EXPECT_FALSE(converter.IsRunning());
  EXPECT_EQ(Stream(sink), " start(16 bits 2 ch 44100 Hz) buffer(16 bits 2 ch 44100 Hz) stop");
  EXPECT_TRUE(mixer->Pin(0).IsIgnored());
  EXPECT_FALSE(mixer->Pin(0).IsStreaming());
  // A new start starts the output again.
  gen->Start();
  gen->Pump();
  EXPECT_TRUE(converter.IsRunning());
  EXPECT_EQ(sink.Buffers().size(), 2u);
}

// A change of the format while the output runs waits for the next start: the buffers keep the
// format the start told, and the next start tells the new one, which its buffers have.
TEST(KVRealToAudioRunning, AFormatChangeTakesEffectAtTheNextStart) {
  struct TCase {
    const char* Name;
    std::function<void(TKVAudioFormat&)> Change;
    std::string After;  // the format of the next run
  };
  const TCase cases[] = {
      {"24 bits", [](TKVAudioFormat& f) { f.SetBits(24); }, "(24 bits 2 ch 100000 Hz)"},
      {"8 bits", [](TKVAudioFormat& f) { f.SetBits(8); }, "(8 bits 2 ch 100000 Hz)"},
      {"one channel", [](TKVAudioFormat& f) { f.SetCountChannels(1); }, "(16 bits 1 ch 100000 Hz)"},
      {"three channels", [](TKVAudioFormat& f) { f.SetCountChannels(3); },
       "(16 bits 3 ch 100000 Hz)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto gen = PacedGenerator(100000);
    TKVRealToAudio converter(nullptr);
    gen->GetOutputPin()->Connect(converter.InputPin(0));
    gen->GetOutputPin()->Connect(converter.InputPin(1));
    TOutputSink sink(*converter.GetOutputPin());
    gen->Start();
    gen->Pump();
    c.Change(*converter.GetAudioFormat());
    gen->Pump();
    gen->Stop();
    const std::string before = "(16 bits 2 ch 100000 Hz)";
    EXPECT_EQ(Stream(sink), " start" + before + " buffer" + before + " buffer" + before + " stop");
    sink.Pin.Disconnect();
    TOutputSink next(*converter.GetOutputPin());
    gen->Start();
    gen->Pump();
    EXPECT_EQ(Stream(next), " start" + c.After + " buffer" + c.After);
    gen->Stop();
  }
}

// A sink linked to the running output is told its format: the replayed start is the output's
// own, and the buffers that follow have that format.
TEST(KVRealToAudioRunning, ASinkLinkedToTheRunningOutputIsToldItsFormat) {
  auto gen = PacedGenerator(100000);
  TKVRealToAudio converter(nullptr);
  gen->GetOutputPin()->Connect(converter.InputPin(0));
  gen->GetOutputPin()->Connect(converter.InputPin(1));
  gen->Start();
  gen->Pump();
  TOutputSink late(*converter.GetOutputPin());
  auto mixer = MakeFixedMixer(1);
  converter.GetOutputPin()->Connect(mixer->Pin(0));
  gen->Pump();
  EXPECT_EQ(Stream(late), " start(16 bits 2 ch 100000 Hz) buffer(16 bits 2 ch 100000 Hz)");
  EXPECT_TRUE(mixer->Pin(0).IsRunning());
  EXPECT_EQ(mixer->Pin(0).GetWaveFormat().Format.nSamplesPerSec, 100000u);
  gen->Stop();
}

// The 100 kHz noise generator linked to the second input of an output running at 44100 Hz: the
// output keeps its rate and its start, the first input keeps its one-to-one share, and the new
// input gives Round(100000 × 1024 / 44100) = 2322 samples per buffer, taken by nearest sample.
TEST(KVRealToAudioRunning, AnInputLinkedAtAnotherRateIsFittedToTheRunningRate) {
  TKVRealToAudio converter(nullptr);
  TRealSource first;
  first.Pin.Connect(converter.InputPin(0));
  TOutputSink sink(*converter.GetOutputPin());
  first.Start(44100);
  ASSERT_TRUE(converter.IsRunning());
  auto gen = PacedGenerator(100000);
  TRealSink noise(*gen->GetOutputPin());
  gen->Start();
  gen->GetOutputPin()->Connect(converter.InputPin(1));  // the link replays the start
  EXPECT_EQ(converter.InputPin(0).Queue().GetNeededSamples(), 1024u);
  EXPECT_EQ(converter.InputPin(1).Queue().GetNeededSamples(), 2322u);
  std::vector<double> ramp(1024);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = double(4096 + i);
  first.SendValues(ramp);
  for (int i = 0; i < 3; ++i) gen->Pump();  // 3072 samples: one share, and some
  EXPECT_EQ(Stream(sink), " start(16 bits 2 ch 44100 Hz) buffer(16 bits 2 ch 44100 Hz)");
  const auto buffers = sink.Buffers();
  ASSERT_EQ(buffers.size(), 1u);
  for (std::uint32_t i = 0; i < 1024; ++i)
    ASSERT_EQ(buffers[0]->GetSample(i, 0), std::int32_t(4096 + i)) << "frame " << i;
  // Frame i takes noise sample Round(i × 2321 / 1024).
  const auto values = noise.Buffers();
  ASSERT_EQ(values.size(), 3u);
  for (const std::uint32_t i : {0u, 1u, 2u, 100u}) {
    double position = 0;
    for (std::uint32_t k = 0; k < i; ++k) position += 2321.0 / 1024.0;
    const auto index = std::uint32_t(std::nearbyint(position));
    EXPECT_EQ(buffers[0]->GetSample(i, 1),
              std::nearbyint(values[index / 1024]->GetItem(std::int32_t(index % 1024))))
        << "frame " << i;
  }
  EXPECT_EQ(converter.InputPin(1).Queue().GetCollectedSamples(), 3072u - 2322u);
  gen->Stop();
}

class TGenForm : public TLockComponent {
 public:
  explicit TGenForm(TLockComponent* owner) : TLockComponent(owner) {}
  ~TGenForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TGenForm>("TGenForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

TEST(KVRealToAudioForm, GeneratorAndConverterWithTheirLinksSurviveAWriteAndRead) {
  RegisterClass(TGenForm::StaticClassInfo());
  TNXManualTickSource ticks;  // the read generator is its own pump: its clock must not run
  std::string text;
  {
    TGenForm form(nullptr);
    form.SetName("fmMain");
    auto* gen = CreateComponent<TNXRandomGen>(&form);
    gen->SetName("NXRandomGen1");
    gen->SetSeed(77);
    auto* converter = CreateComponent<TKVRealToAudio>(&form);
    converter->SetName("KVRealToAudioRandomGen1");
    converter->SetNormalize(true);
    gen->GetOutputPin()->Connect(converter->InputPin(0));
    gen->GetOutputPin()->Connect(converter->InputPin(1));
    text = WriteForm(form);
  }
  EXPECT_THAT(text, ::testing::HasSubstr("InputPins.1"));
  EXPECT_THAT(text, ::testing::HasSubstr("Enabled = false"));
  // Stored enabled (the default): it starts once the form has been loaded.
  std::string enabled = text;
  enabled.erase(enabled.find("Enabled = false"), std::string("Enabled = false").size());

  std::unique_ptr<TLockComponent> root = CreateForm(enabled);
  auto* gen = dynamic_cast<TNXRandomGen*>(root->FindComponent("NXRandomGen1"));
  auto* converter = dynamic_cast<TKVRealToAudio*>(root->FindComponent("KVRealToAudioRandomGen1"));
  ASSERT_TRUE(gen && converter);
  EXPECT_EQ(gen->GetSeed(), 77u);
  EXPECT_TRUE(converter->GetNormalize());
  EXPECT_TRUE(converter->InputPin(0).IsLinked());
  EXPECT_TRUE(converter->InputPin(1).IsLinked());
  EXPECT_TRUE(gen->IsRunning());
  EXPECT_TRUE(gen->IsPump());
  EXPECT_TRUE(gen->HasClock());
  EXPECT_TRUE(converter->IsRunning());
  EXPECT_EQ(converter->GetAudioFormat()->GetSampleRate(), 100000u);
  gen->Stop();
  // The links read back as they were written (the converter's rate now holds the generator's).
  EXPECT_THAT(WriteForm(*root),
              ::testing::HasSubstr("SinkPins = [fmMain.KVRealToAudioRandomGen1.InputPins.0, "
                                   "fmMain.KVRealToAudioRandomGen1.InputPins.1]"));
}

}  // namespace
