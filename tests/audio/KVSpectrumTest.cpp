// The channel splitter and the spectrum analyser: sample conversion, channel selection and pin
// counts, refused formats, windows, spectra against a plain DFT, dB modes, the dominant
// frequency, the report through the main-thread executor, and the pin list in forms.
#include "KVSpectrum.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <thread>

#include "AnalyserTestPins.h"
#include "ClassRegistry.h"
#include "DroppedErrors.h"
#include "Form.h"
#include "MainThread.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A splitter whose channel buffers are recorded; its output pins are plain real pins.
class TTestSplitter : public TKVCommonSplitter {
 public:
  // InitializeChannels is called from this constructor rather than from the base, so any virtual
  // call it makes, such as CreateSourcePin, reaches this class's overrides; during the base
  // constructor the base versions would run.
  explicit TTestSplitter(TLockComponent* owner) : TKVCommonSplitter(owner) { InitializeChannels(); }

  // Returned by GetNormalizeSamples: when true the recorded values are divided by 2^(bits-1), so
  // the 16-bit sample 32767 becomes 32767/32768.
  bool Normalize = false;
  // The answer IsChannelNeeded gives for every channel. When false, only channels whose output pin
  // is connected are split, as the connected-pins test shows.
  bool AllChannelsNeeded = false;
  // One entry per ProcessChannelData call, in call order: the channel index and a copy of that
  // channel's values for one incoming buffer.
  std::vector<std::pair<int, std::vector<double>>> Split;

 protected:
  bool GetNormalizeSamples() override { return Normalize; }
  bool IsChannelNeeded(int) override { return AllChannelsNeeded; }
  // Copies the values out of the buffer during the call, so the record does not depend on the
  // buffer's contents afterwards.
  void ProcessChannelData(int channel, const std::shared_ptr<INXRealBuffer>& data) override {
    Split.emplace_back(channel, std::vector<double>(data->Read(), data->Read() + data->GetSize()));
  }
  // Each channel gets a real-valued source pin owned by this splitter and sharing its lock.
  std::shared_ptr<TFJDispatchSourcePin> CreateSourcePin() override {
    return std::make_shared<TNXFJRealSourcePin>(this, FLock, nullptr, SourceEvent());
  }
};

// Interleaved frames with the same rounded value in every channel: frame i holds lrint(amplitude *
// sin(2π·frequency·i/rate)). For example, with frequency = rate/4, frame 1 is 10000 in each
// channel.
std::vector<std::int16_t> Sine(double frequency, double rate, int frames, int channels,
                               double amplitude = 10000) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples.push_back(
          std::int16_t(std::lrint(amplitude * std::sin(2 * kPi * frequency * i / rate))));
  return samples;
}

// ---------------------------------------------------------------------------------------------
// Splitter

TEST(KVCommonSplitterTest, EachSampleWidthBecomesItsValue) {
  struct TCase {
    int Bits;
    std::vector<std::uint8_t> Sample;
    double Raw;
    double Normalized;
  };
  // 8-bit samples are unsigned and centred on 127 here: byte 0 gives -127 and byte 255 gives 128.
  // Wider samples are signed little-endian, so bytes 00 80 read as -32768. Normalizing divides by
  // 2^(bits-1), with 128 for 8 bits.
  const TCase cases[] = {
      {8, {127}, 0.0, 0.0},
      {8, {0}, -127.0, -127.0 / 128},
      {8, {255}, 128.0, 1.0},
      {16, {0x00, 0x80}, -32768.0, -1.0},
      {16, {0xFF, 0x7F}, 32767.0, 32767.0 / 32768},
      {24, {0x00, 0x00, 0x80}, -8388608.0, -1.0},
      {24, {0xFF, 0xFF, 0x7F}, 8388607.0, 8388607.0 / 8388608},
      {32, {0x00, 0x00, 0x00, 0x80}, -2147483648.0, -1.0},
      {32, {0x01, 0x00, 0x00, 0x00}, 1.0, 1.0 / 2147483648},
  };
  for (const TCase& c : cases) {
    for (bool normalize : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Bits << " bits, normalize " << normalize);
      // A fresh mono splitter for each case. All channels are needed, so channel 0 is split though
      // no output pin is connected.
      TTestSplitter splitter(nullptr);
      splitter.SetCountChannels(1);
      splitter.Normalize = normalize;
      splitter.AllChannelsNeeded = true;
      TAudioFeeder feeder(8000, c.Bits, 1);
      feeder.Pin.Connect(*splitter.GetInputPin());
      feeder.Start();
      // The sample is sent twice, as two frames in one buffer, and must come back as a single
      // split call holding two equal values, not one call per frame.
      std::vector<std::uint8_t> two = c.Sample;
      two.insert(two.end(), c.Sample.begin(), c.Sample.end());
      feeder.SendBytes(two);
      ASSERT_EQ(splitter.Split.size(), 1u);
      const double expected = normalize ? c.Normalized : c.Raw;
      EXPECT_EQ(splitter.Split[0].second, (std::vector<double>{expected, expected}));
    }
  }
}

// Mono and stereo 16-bit streams are converted several frames at a time: every channel of every
// length (whole groups, a tail, both) gets each sample's exact value, the extremes included, and
// no read passes the buffer's end (the AddressSanitizer build checks that).
TEST(KVCommonSplitterTest, SixteenBitChannelsOfEveryLengthKeepEachSample) {
  // A fixed seed keeps the random samples the same on every run.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int channels : {1, 2, 3}) {
    // Lengths just below, on and just above small powers of two, plus one long buffer, so a length
    // can be a whole number of groups, a bare tail, or both.
    for (int frames : {1, 3, 4, 5, 7, 8, 9, 16, 17, 1024}) {
      for (bool normalize : {false, true}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames, "
                                        << "normalize " << normalize);
        std::vector<std::int16_t> samples(std::size_t(frames * channels));
        for (auto& sample : samples) sample = std::int16_t(value(random));
        // The extremes sit in the first sample of channel 0 and the last sample of the last
        // channel, the edges a grouped read could miss or overrun.
        samples.front() = -32768;
        samples.back() = 32767;
        TTestSplitter splitter(nullptr);
        splitter.SetCountChannels(channels);
        splitter.Normalize = normalize;
        splitter.AllChannelsNeeded = true;
        TAudioFeeder feeder(8000, 16, channels);
        feeder.Pin.Connect(*splitter.GetInputPin());
        feeder.Start();
        feeder.Send16(samples);
        ASSERT_EQ(splitter.Split.size(), std::size_t(channels));
        // Expected values are taken from the interleaved input at frame * channels + channel.
        // Entries are matched by the channel they carry, not by their position in Split.
        for (const auto& [channel, values] : splitter.Split) {
          std::vector<double> expected;
          for (int frame = 0; frame < frames; ++frame) {
            const double sample = samples[std::size_t(frame * channels + channel)];
            expected.push_back(normalize ? sample / 32768.0 : sample);
          }
          EXPECT_EQ(values, expected) << "channel " << channel;
        }
      }
    }
  }
}

TEST(KVCommonSplitterTest, ChannelsSplitFollowTheConnectedPinsAndTheCount) {
  TTestSplitter splitter(nullptr);
  TAudioFeeder feeder(8000, 16, 2);
  feeder.Pin.Connect(*splitter.GetInputPin());
  std::vector<std::unique_ptr<TSpectrumSink>> sinks;
  auto connectAll = [&] {
    sinks.clear();
    for (int i = 0; i < splitter.GetCountChannels(); ++i) {
      sinks.push_back(std::make_unique<TSpectrumSink>());
      splitter.GetOutputPins()->GetAs<TFJDispatchSourcePin>(i)->Connect(sinks.back()->Pin);
    }
  };
  feeder.Start();

  // With one channel on a stereo stream, only channel 0 is split. From the frames {1, 2} and {3,
  // 4} it takes the left samples 1 and 3.
  splitter.SetCountChannels(1);
  connectAll();
  feeder.Send16({1, 2, 3, 4});
  ASSERT_EQ(splitter.Split.size(), 1u);
  EXPECT_EQ(splitter.Split[0], (std::pair<int, std::vector<double>>{0, {1, 3}}));

  splitter.Split.clear();
  // Four channels on a stereo stream still yield only two split calls, one per channel the stream
  // has. Channel 1 takes the right samples 2 and 4.
  splitter.SetCountChannels(4);
  connectAll();
  feeder.Send16({1, 2, 3, 4});
  ASSERT_EQ(splitter.Split.size(), 2u);
  EXPECT_EQ(splitter.Split[1], (std::pair<int, std::vector<double>>{1, {2, 4}}));
  // Pins beyond the stream's channels answer a stream query with an ignore-stream operation.
  for (auto& sink : sinks) sink->Pin.Notify(std::make_shared<TFJQueryStreamOperation>());
  EXPECT_EQ(sinks[1]->Operations().find('I'), std::string::npos);
  EXPECT_NE(sinks[2]->Operations().find('I'), std::string::npos);
  EXPECT_NE(sinks[3]->Operations().find('I'), std::string::npos);

  // An unconnected pin whose channel is not asked for is not split.
  splitter.Split.clear();
  // With pin 1 unconnected and AllChannelsNeeded still false, only channel 0 is split.
  splitter.GetOutputPins()->GetAs<TFJDispatchSourcePin>(1)->DisconnectAll();
  feeder.Send16({1, 2, 3, 4});
  ASSERT_EQ(splitter.Split.size(), 1u);
  EXPECT_EQ(splitter.Split[0].first, 0);
}

TEST(KVCommonSplitterTest, CountChannelsIsClampedAndKeepsTheFrequencyPinsInStep) {
  // Each pair is a value set and the count it must yield. Counts are clamped to 1..32, and the
  // number of frequency pins follows the count each time.
  const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {3, 3}, {33, 32}, {1000, 32}, {2, 2}};
  TKVSpectrum spectrum(nullptr);
  // The analyser starts with two channels and two frequency pins.
  EXPECT_EQ(spectrum.GetCountChannels(), 2);
  EXPECT_EQ(spectrum.GetFrequencyOutputPins()->Count(), 2);
  for (auto [value, expected] : cases) {
    spectrum.SetCountChannels(value);
    EXPECT_EQ(spectrum.GetCountChannels(), expected) << value;
    EXPECT_EQ(spectrum.GetFrequencyOutputPins()->Count(), expected) << value;
  }
}

TEST(KVCommonSplitterTest, BuffersWithoutAUsableStartAreIgnored) {
  TTestSplitter splitter(nullptr);
  splitter.AllChannelsNeeded = true;
  TAudioFeeder feeder(8000, 16, 2);
  feeder.Pin.Connect(*splitter.GetInputPin());
  // Sent before any start, so there is no format to split by.
  feeder.Send16({1, 2});  // before any start
  // A stream whose samples are 12 bits wide in their container.
  TKVWaveFormatExtensible format = feeder.Format();
  // A container of 16 bits holding 12-bit samples is not a width the splitter converts, so its
  // buffers are dropped as well.
  format.Format.wBitsPerSample = 12;
  feeder.StartWith(format);
  feeder.Send16({1, 2});
  EXPECT_TRUE(splitter.Split.empty());
}

TEST(KVCommonSplitterTest, AStartWhoseBlockAlignCannotHoldTheChannelsIsRefused) {
  // Each align is smaller than channels × bytes per sample, here 2 × 2.
  const std::uint16_t aligns[] = {0, 2, 3};  // stereo 16-bit needs 4
  for (std::uint16_t align : aligns) {
    SCOPED_TRACE(align);
    // Collects the error texts raised while it is in scope, so the refusal can be checked.
    TDroppedErrors errors;
    TTestSplitter splitter(nullptr);
    splitter.AllChannelsNeeded = true;
    TSpectrumSink sink;
    splitter.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(sink.Pin);
    TAudioFeeder feeder(8000, 16, 2);
    feeder.Pin.Connect(*splitter.GetInputPin());
    TKVWaveFormatExtensible format = feeder.Format();
    format.Format.nBlockAlign = align;
    feeder.StartWith(format);
    feeder.Send16({1, 2, 3, 4});
    EXPECT_TRUE(splitter.Split.empty());
    // Not even the start reaches the sink: a refused start passes nothing on.
    EXPECT_EQ(sink.Operations(), "");
    ASSERT_EQ(errors.Texts().size(), 1u);
    EXPECT_NE(errors.Texts()[0].find("Invalid wave format"), std::string::npos);
    // A sound start afterwards works.
    feeder.Start();
    feeder.Send16({1, 2, 3, 4});
    // Both channels are split after the sound start, since all channels are needed.
    EXPECT_EQ(splitter.Split.size(), 2u);
  }
}

// ---------------------------------------------------------------------------------------------
// Spectrum analyser

// An analyser fed by a 16-bit source, with a sink on every spectrum and frequency pin and the
// event recording what it is called with.
struct TAnalyserRig {
  // Synchronize is off, so reports come on the thread that feeds rather than through the
  // main-thread poster. One spectrum sink is connected per channel.
  explicit TAnalyserRig(int channels = 1, std::uint32_t rate = 44100) : Feeder(rate, 16, channels) {
    Spectrum.SetCountChannels(channels);
    Spectrum.SetSynchronize(false);
    Feeder.Pin.Connect(*Spectrum.GetInputPin());
    for (int c = 0; c < channels; ++c) {
      Spectra.push_back(std::make_unique<TSpectrumSink>());
      Spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(c)->Connect(Spectra.back()->Pin);
    }
  }
  void ListenToEvent() {
    // Reports is guarded by the mutex because the event runs on whichever thread feeds, while
    // TakeReports may read from another.
    Spectrum.SetOnFrequencyResult([this](TLockComponent*, int channel, double f, double max) {
      std::lock_guard guard(Mutex);
      Reports.push_back({channel, f, max});
    });
  }
  struct TReport {
    int Channel;
    double Frequency;
    double MaxFrequency;
    bool operator==(const TReport&) const = default;
  };
  std::vector<TReport> TakeReports() {
    std::lock_guard guard(Mutex);
    // Hands back the reports gathered so far and leaves the list empty for the next check.
    return std::exchange(Reports, {});
  }

  // Declared first, so the analyser is built before the feeder and sinks that the constructor
  // connects to it, and is destroyed after them.
  TKVSpectrum Spectrum{nullptr};
  TAudioFeeder Feeder;
  std::vector<std::unique_ptr<TSpectrumSink>> Spectra;
  std::mutex Mutex;
  std::vector<TReport> Reports;
};

// The default window is 256 frames, as 128 bins show. 1722.65625 Hz = 10 × 44100 / 256 is exactly
// bin 10. Its 512 frames make two windows, hence two reports and two values, and 22050 is half the
// rate.
TEST(KVSpectrumTest, ASineOnABinIsReportedAtThatBinsFrequency) {
  TAnalyserRig rig;
  rig.ListenToEvent();
  TValueSink frequencies;
  // Takes the frequency values of channel 0 and the maximum frequency sent with them.
  rig.Spectrum.GetFrequencyOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(frequencies.Pin);
  rig.Feeder.Start();
  rig.Feeder.Send16(Sine(1722.65625, 44100, 512, 1));
  EXPECT_EQ(rig.TakeReports(),
            (std::vector<TAnalyserRig::TReport>{{0, 1722.65625, 22050}, {0, 1722.65625, 22050}}));
  EXPECT_EQ(frequencies.Values(), (std::vector<double>{1722.65625, 1722.65625}));
  EXPECT_EQ(frequencies.LastMaximum(), 22050);
  // Start, the value range 2^16 / (Order - 1), then one spectrum of N/2 bins per window.
  EXPECT_EQ(rig.Spectra[0]->Operations(), "PRBB");
  const auto spectra = rig.Spectra[0]->Reals();
  ASSERT_EQ(spectra[0].size(), 128u);
  EXPECT_EQ(spectra[0][0], 0.0);
  EXPECT_NEAR(spectra[0][10], 5000, 1);  // amplitude / 2 with the forward transform divided by N
}

// The magnitudes are those of the transform scaled as Normalization says, bit for bit, whether
// the scale is a power of two (taken by the magnitudes) or not (taken by the transform).
TEST(KVSpectrumTest, SpectraEqualTheScaledTransformsMagnitudesExactly) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> distribution(-32768, 32767);
  std::vector<std::int16_t> samples(64);
  for (auto& sample : samples) sample = std::int16_t(distribution(generator));
  for (auto normalization : {TNXFourierNormalization::fnNone, TNXFourierNormalization::fnNormalize,
                             TNXFourierNormalization::fnNormalizeSqrt}) {
    for (int order : {4, 5, 6}) {
      SCOPED_TRACE(testing::Message()
                   << "normalization " << int(normalization) << ", order " << order);
      TAnalyserRig rig;
      rig.Spectrum.SetOrder(order);
      rig.Spectrum.SetNormalization(normalization);
      rig.Feeder.Start();
      rig.Feeder.Send16(samples);
      // Only the first window of n samples is compared. 64 samples cover even order 6.
      const int n = 1 << order;
      IppsFFTSpec_R_64f* spec = nullptr;
      // The reference uses the same normalization flag the analyser is set to, so both scale the
      // transform identically.
      ASSERT_EQ(ippsFFTInitAlloc_R_64f(&spec, order, NXFourierNormalizationFlag(normalization),
                                       ippAlgHintNone),
                ippStsNoErr);
      // The CCS result of a real forward transform of n points needs n + 2 doubles, the n/2 + 1
      // complex bins from 0 to n/2.
      std::vector<double> window(samples.begin(), samples.begin() + n), transform(size_t(n) + 2);
      ippsFFTFwd_RToCCS_64f(window.data(), transform.data(), spec, nullptr);
      ippsFFTFree_R_64f(spec);
      std::vector<double> expected(size_t(n) / 2);
      // Only bins 0 to n/2 - 1 are taken, matching the n/2 magnitudes the analyser sends.
      ippsMagnitude_64fc(reinterpret_cast<const Ipp64fc*>(transform.data()), expected.data(),
                         n / 2);
      // The analyser reports bin 0 as zero, as the sine test showed.
      expected[0] = 0;
      const auto spectra = rig.Spectra[0]->Reals();
      ASSERT_FALSE(spectra.empty());
      // Compared with EXPECT_EQ, not a tolerance: the values must match bit for bit.
      EXPECT_EQ(spectra[0], expected);
    }
  }
}

// The analyser writes each window's magnitudes into a kept buffer: a sink that keeps the spectra
// it got, from a channel alone or beside another sink, keeps their values, also across a
// restart.
TEST(KVSpectrumTest, SpectraKeptBySinksKeepTheirValues) {
  TKVSpectrum spectrum(nullptr);
  // Order 4 makes 16-frame windows. Two sinks share channel 0's pin and a third takes channel 1.
  spectrum.SetOrder(4);
  TAudioFeeder feeder(44100, 16, 2);
  feeder.Pin.Connect(*spectrum.GetInputPin());
  TKeepingSink<TNXFJRealSinkPin> first, second, other;
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(first.Pin);
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(second.Pin);
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(1)->Connect(other.Pin);
  for (int run = 0; run < 2; ++run) {
    feeder.Start();
    // 40 frames per buffer is not a multiple of 16, so one window of each run spans both buffers.
    // The second buffer is a quiet 9000 Hz tone, so the first and last window of a run differ.
    feeder.Send16(Sine(1000 + 3000 * run, 44100, 40, 2));
    feeder.Send16(Sine(9000, 44100, 40, 2, 300));
  }
  for (auto* sink : {&first, &second, &other}) {
    ASSERT_EQ(sink->Received().size(), 10u);  // 80 frames per run: 5 windows of 16
    EXPECT_NE(sink->Received()[0], sink->Received()[4]);
    // No spectrum a sink kept was changed after it arrived, though the analyser went on writing
    // and restarted.
    EXPECT_EQ(sink->ChangedSinceReceipt(), 0);
  }
}

// The analyser writes a channel's next spectrum into the buffer it sent last when no sink holds
// it any more: sinks that keep some of the spectra, or copies sharing their blocks, keep their
// values, while the spectra in between are written again.
TEST(KVSpectrumTest, SpectraKeptNowAndThenKeepTheirValues) {
  TKVSpectrum spectrum(nullptr);
  spectrum.SetOrder(4);
  TAudioFeeder feeder(44100, 16, 2);
  feeder.Pin.Connect(*spectrum.GetInputPin());
  TKeepingSink<TNXFJRealSinkPin> everyThird, copies;
  // One sink keeps every third spectrum it gets. The other keeps every second one as copies that
  // share the received blocks.
  everyThird.KeepEvery = 3;
  copies.KeepEvery = 2;
  copies.KeepCopies = true;
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(everyThird.Pin);
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(1)->Connect(copies.Pin);
  feeder.Start();
  // Four buffers of 40 frames make 160 frames, ten windows of 16 per channel. Keeping every third
  // and every second of ten spectra gives the 4 and 5 kept below.
  for (int i = 0; i < 4; ++i) feeder.Send16(Sine(1000 + 2500 * i, 44100, 40, 2));
  ASSERT_EQ(everyThird.Received().size(), 10u);  // 160 frames: 10 windows of 16
  EXPECT_NE(everyThird.Received()[0], everyThird.Received()[3]);
  EXPECT_EQ(everyThird.KeptCount(), 4u);
  EXPECT_EQ(copies.KeptCount(), 5u);
  EXPECT_EQ(everyThird.ChangedSinceReceipt(), 0);
  EXPECT_EQ(copies.ChangedSinceReceipt(), 0);
}

TEST(KVSpectrumTest, MagnitudesDbModesAndTheFirstLargestBin) {
  // Each case is one order-3 window of 8 samples at 8000 Hz: four bins 1000 Hz apart, with 4000 Hz
  // as the maximum frequency.
  struct TCase {
    const char* Name;
    TKVdBMode Mode;
    std::vector<std::int16_t> Window;  // one window of order 3
    std::vector<double> Bins;
    double Frequency;
  };
  // The power dB value of a zero magnitude is the lowest finite double. Bin 0 stays 0 in every
  // mode.
  const double lowest = -DBL_MAX;
  const TCase cases[] = {
      {"silence", TKVdBMode::adbNone, std::vector<std::int16_t>(8, 0), {0, 0, 0, 0}, 0},
      {"silence in power dB",
       TKVdBMode::adbPower,
       std::vector<std::int16_t>(8, 0),
       {0, lowest, lowest, lowest},
       0},
      // Every bin of an impulse has the same magnitude, 1/8: the first of them wins.
      {"equal maxima",
       TKVdBMode::adbNone,
       {1, 0, 0, 0, 0, 0, 0, 0},
       {0, 0.125, 0.125, 0.125},
       1000},
      // Magnitudes below 1 give negative dB values: bin 0 (0) is the largest.
      {"quiet in amplitude dB",
       TKVdBMode::adbAmplitude,
       {1, 0, 0, 0, 0, 0, 0, 0},
       {0, 20 * std::log10(0.125), 20 * std::log10(0.125), 20 * std::log10(0.125)},
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAnalyserRig rig(1, 8000);
    rig.Spectrum.SetOrder(3);
    rig.Spectrum.SetModedB(c.Mode);
    rig.ListenToEvent();
    rig.Feeder.Start();
    rig.Feeder.Send16(c.Window);
    ASSERT_EQ(rig.Spectra[0]->Reals().size(), 1u);
    const std::vector<double> bins = rig.Spectra[0]->Reals()[0];
    ASSERT_EQ(bins.size(), c.Bins.size());
    // Compared with EXPECT_DOUBLE_EQ because the dB values come from a logarithm.
    for (size_t k = 0; k < bins.size(); ++k) EXPECT_DOUBLE_EQ(bins[k], c.Bins[k]) << k;
    // One window gives one report, with the first largest bin's frequency and half of 8000 Hz.
    EXPECT_EQ(rig.TakeReports(), (std::vector<TAnalyserRig::TReport>{{0, c.Frequency, 4000}}));
  }
}

TEST(KVSpectrumTest, OrderIsClampedAndTakesEffectAtTheNextStart) {
  // Orders are clamped to 2..27.
  const std::pair<int, int> clamps[] = {{1, 2}, {2, 2}, {12, 12}, {27, 27}, {30, 27}, {31, 27}};
  for (auto [value, expected] : clamps) {
    TKVSpectrum spectrum(nullptr);
    spectrum.SetOrder(value);
    EXPECT_EQ(spectrum.GetOrder(), expected) << value;
  }
  TAnalyserRig rig;
  // Order 2, a 4-frame window, is taken at this start. The change to 3 waits for the next start,
  // so the four frames give one spectrum of 2 bins. After the restart, eight frames give 4 bins.
  rig.Spectrum.SetOrder(2);
  rig.Feeder.Start();
  rig.Spectrum.SetOrder(3);  // not before the next start
  rig.Feeder.Send16({1, 2, 3, 4});
  ASSERT_EQ(rig.Spectra[0]->Reals().size(), 1u);
  EXPECT_EQ(rig.Spectra[0]->Reals()[0].size(), 2u);
  rig.Feeder.Start();
  rig.Feeder.Send16({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(rig.Spectra[0]->Reals().back().size(), 4u);
}

TEST(KVSpectrumTest, WindowCountsFollowTheStepAcrossBuffers) {
  struct TCase {
    int Order;
    std::uint32_t Step;
    std::uint32_t BufferFrames;
    std::vector<size_t> SpectraAfterEachBuffer;
  };
  // Step 0 gives windows back to back: 1000 frames hold 3 windows of 256, and 2000 hold 7. With
  // 4096-frame windows moving by 2048, the first spectrum needs four 1024-frame buffers, then each
  // further 2048 frames adds one: at 6144 and 8192 frames.
  const TCase cases[] = {
      {8, 0, 1000, {3, 7}},
      {12, 2048, 1024, {0, 0, 0, 1, 1, 2, 2, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Order);
    TAnalyserRig rig;
    rig.Spectrum.SetOrder(c.Order);
    rig.Spectrum.SetSamplingWindowStep(c.Step);
    rig.Feeder.Start();
    std::vector<size_t> counts;
    for (size_t i = 0; i < c.SpectraAfterEachBuffer.size(); ++i) {
      rig.Feeder.Send16(Sine(440, 44100, int(c.BufferFrames), 1));
      counts.push_back(rig.Spectra[0]->Reals().size());
    }
    EXPECT_EQ(counts, c.SpectraAfterEachBuffer);
  }
}

TEST(KVSpectrumTest, SpectraMatchAPlainDftOnBothChannels) {
  const int order = 8;
  const int n = 1 << order;
  const int frames = 1024;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-300, 300);
  std::vector<std::int16_t> samples;
  // Two interleaved channels of different tones plus small noise. Both values of a frame are
  // pushed in turn, so sample 2·frame + channel belongs to that channel.
  for (int i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    samples.push_back(std::int16_t(
        std::lrint(8000 * std::sin(2 * kPi * 1000 * t) + 3000 * std::cos(2 * kPi * 5300 * t)) +
        noise(random)));
    samples.push_back(std::int16_t(std::lrint(6000 * std::sin(2 * kPi * 2500 * t) +
                                              4000 * std::sin(2 * kPi * 9100 * t + 0.3)) +
                                   noise(random)));
  }
  for (auto normalization : {TNXFourierNormalization::fnNormalize, TNXFourierNormalization::fnNone,
                             TNXFourierNormalization::fnNormalizeSqrt}) {
    SCOPED_TRACE(int(normalization));
    TAnalyserRig rig(2);
    rig.Spectrum.SetNormalization(normalization);
    rig.Feeder.Start();
    rig.Feeder.Send16(samples);
    // The divisor each normalization implies: n when normalizing, 1 for none, √n for the
    // square-root mode. With n = 256, that is 256, 1 and 16.
    const long double scale = normalization == TNXFourierNormalization::fnNormalize ? n
                              : normalization == TNXFourierNormalization::fnNone
                                  ? 1
                                  : std::sqrt(static_cast<long double>(n));
    for (int channel = 0; channel < 2; ++channel) {
      const auto spectra = rig.Spectra[size_t(channel)]->Reals();
      // The default order 8 makes 1024 / 256 = 4 windows per channel.
      ASSERT_EQ(spectra.size(), size_t(frames / n));
      for (size_t w = 0; w < spectra.size(); ++w) {
        std::vector<std::complex<long double>> window;
        for (int i = 0; i < n; ++i)
          window.emplace_back(samples[2 * (w * n + size_t(i)) + size_t(channel)]);
        const auto reference = PlainDft(window, scale);
        EXPECT_EQ(spectra[w][0], 0.0);
        for (int k = 1; k < n / 2; ++k) {
          const long double expected = std::abs(reference[size_t(k)]);
          // A relative tolerance of 1e-9 of each reference magnitude, checked over bins 1 to n/2 -
          // 1. Bin 0 is zero.
          EXPECT_LE(std::fabs(spectra[w][size_t(k)] - expected), 1e-9L * expected)
              << "channel " << channel << " window " << w << " bin " << k;
        }
      }
    }
  }
}

TEST(KVSpectrumTest, ANormalizationChangeActsOnTheRunningStream) {
  TAnalyserRig rig(1, 8000);
  rig.Spectrum.SetOrder(3);
  rig.Feeder.Start();
  // An impulse of 8 has magnitude 8 in every bin before scaling: 8/8 = 1 while normalizing, then 8
  // once normalization is off. The change acts without a new start, unlike an order change.
  rig.Feeder.Send16({8, 0, 0, 0, 0, 0, 0, 0});
  rig.Spectrum.SetNormalization(TNXFourierNormalization::fnNone);
  rig.Feeder.Send16({8, 0, 0, 0, 0, 0, 0, 0});
  const auto spectra = rig.Spectra[0]->Reals();
  ASSERT_EQ(spectra.size(), 2u);
  EXPECT_EQ(spectra[0][1], 1.0);
  EXPECT_EQ(spectra[1][1], 8.0);
}

TEST(KVSpectrumTest, WithoutConsumersOfFrequenciesSpectraStillFlow) {
  TAnalyserRig rig(2);
  // With no event set and channel 1's pin disconnected, channel 0's spectrum still arrives. No
  // frequency is stored and nothing is posted to the main thread.
  rig.Spectrum.SetSynchronize(true);
  auto poster = std::make_shared<TManualMainThreadPoster>();
  auto previous = SetMainThreadPoster(poster);
  rig.Spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(1)->DisconnectAll();
  std::thread worker([&] {
    rig.Feeder.Start();
    rig.Feeder.Send16(Sine(1722.65625, 44100, 256, 2));
  });
  worker.join();
  EXPECT_EQ(rig.Spectra[0]->Reals().size(), 1u);
  EXPECT_EQ(rig.Spectrum.GetFrequency(0), 0.0);
  EXPECT_EQ(poster->RunPending(), 0);
  SetMainThreadPoster(previous);
}

TEST(KVSpectrumTest, TheReportReachesTheGuiThreadOnlyThroughTheExecutor) {
  auto poster = std::make_shared<TManualMainThreadPoster>();
  auto previous = SetMainThreadPoster(poster);
  TAnalyserRig rig(2);
  rig.Spectrum.SetSynchronize(true);
  // Only spectrum pin 0 is connected: the event makes both channels analysed.
  rig.Spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(1)->DisconnectAll();
  std::vector<std::thread::id> threads;
  rig.Spectrum.SetOnFrequencyResult([&](TLockComponent* sender, int channel, double f, double max) {
    EXPECT_EQ(sender, &rig.Spectrum);
    threads.push_back(std::this_thread::get_id());
    rig.Reports.push_back({channel, f, max});
  });
  std::vector<std::int16_t> samples;
  // Both channels carry the same tone, 256 frames each, one window per channel.
  for (std::int16_t v : Sine(1722.65625, 44100, 256, 1)) samples.insert(samples.end(), {v, v});
  std::thread worker([&] {
    rig.Feeder.Start();
    rig.Feeder.Send16(samples);
  });
  worker.join();
  // No report is made on the feeding thread; reports wait in the poster until it runs them.
  EXPECT_TRUE(rig.Reports.empty());
  // One report per window and channel, each with every channel's latest frequency.
  EXPECT_EQ(poster->RunPending(), 2);
  const TAnalyserRig::TReport both[] = {{0, 1722.65625, 22050}, {1, 1722.65625, 22050}};
  EXPECT_EQ(rig.Reports, (std::vector<TAnalyserRig::TReport>{both[0], both[1], both[0], both[1]}));
  // Each call ran on this thread, the one that ran the pending posts.
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  SetMainThreadPoster(previous);
}

TEST(KVSpectrumTest, ReportsQueuedWhenTheAnalyserIsDestroyedAreDropped) {
  auto poster = std::make_shared<TManualMainThreadPoster>();
  auto previous = SetMainThreadPoster(poster);
  int calls = 0;
  {
    // The rig, and with it the analyser, is destroyed while the reports of its windows are still
    // queued.
    TAnalyserRig rig(2);
    rig.Spectrum.SetSynchronize(true);
    rig.Spectrum.SetOnFrequencyResult([&](TLockComponent*, int, double, double) { ++calls; });
    std::thread worker([&] {
      rig.Feeder.Start();
      rig.Feeder.Send16(Sine(440, 44100, 1024, 2));
    });
    worker.join();
  }
  // The queued posts run after the analyser is gone and call nothing.
  poster->RunPending();
  EXPECT_EQ(calls, 0);
  SetMainThreadPoster(previous);
}

TEST(KVSpectrumTest, AStopEndsTheSpectraUntilTheNextStart) {
  TAnalyserRig rig;
  rig.Feeder.Start();
  rig.Feeder.Send16(Sine(440, 44100, 256, 1));
  rig.Feeder.Stop();
  rig.Feeder.Send16(Sine(440, 44100, 1024, 1));
  rig.Feeder.Stop();
  // Each stop is passed on; the buffers between them give nothing.
  EXPECT_EQ(rig.Spectra[0]->Operations(), "PRBEE");
  rig.Feeder.Start();
  rig.Feeder.Send16(Sine(440, 44100, 256, 1));
  // The new start sends the start and range again before the next spectrum.
  EXPECT_EQ(rig.Spectra[0]->Operations(), "PRBEEPRB");
}

// ---------------------------------------------------------------------------------------------
// Forms

// A form root with an analyser and a sink that takes its spectra.
class TSpectrumForm : public TLockComponent {
 public:
  explicit TSpectrumForm(TLockComponent* owner) : TLockComponent(owner) {}
  // Built once, on first use. It publishes SinkPin as an object property, so form text can name
  // Form1.SinkPin as a link target.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TSpectrumForm>("TSpectrumForm", TLockComponent::StaticClassInfo())
            .Object("SinkPin", &TSpectrumForm::GetSinkPin)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TNXFJRealSinkPin* GetSinkPin() { return &FSinkPin; }

 private:
  // Initialized after the base class, so the base's FLock exists when the pin is given it.
  TNXFJRealSinkPin FSinkPin{this, FLock, nullptr};
};

TEST(KVSpectrumTest, AFormLinksAndStoresThePinsOfTheList) {
  // The form class is registered so CreateForm can make the root that the text names.
  RegisterClasses({&TSpectrumForm::StaticClassInfo()});
  const char* text = R"(object Form1: TSpectrumForm {
  object Spectrum1: TKVSpectrum {
    CountChannels = 3
    OutputPins = [
      item {
      }
      item {
      }
      item {
        SinkPins = [Form1.SinkPin]
      }
    ]
    Order = 10
  }
}
)";
  std::unique_ptr<TLockComponent> form = CreateForm(text);
  auto* spectrum = dynamic_cast<TKVSpectrum*>(form->FindComponent("Spectrum1"));
  ASSERT_NE(spectrum, nullptr);
  EXPECT_EQ(spectrum->GetCountChannels(), 3);
  // Path lookup reaches the third stored item as the same pin object the analyser's list holds.
  EXPECT_EQ(FindObjectByPath(*form, "Form1.Spectrum1.OutputPins.2"),
            spectrum->GetOutputPins()->Get(2).get());
  EXPECT_TRUE(spectrum->GetOutputPins()->GetAs<TFJDispatchSourcePin>(2)->IsConnected());
  EXPECT_FALSE(spectrum->GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->IsConnected());
  // Written back, the form is identical to its text, with empty items kept and the link stored on
  // the third item only.
  EXPECT_EQ(WriteForm(*form), text);

  // More stored pins than the count makes is a read error naming the property.
  const std::string tooMany = R"(object Form1: TSpectrumForm {
  object Spectrum1: TKVSpectrum {
    OutputPins = [ item { } item { } item { } ]
  }
})";
  // The default count of two channels makes two pins, so a third stored item must fail while
  // reading.
  try {
    CreateForm(tooMany);
    ADD_FAILURE() << "no error";
  } catch (const EFormError& error) {
    EXPECT_NE(std::string(error.what()).find("OutputPins"), std::string::npos) << error.what();
  }
}

}  // namespace
