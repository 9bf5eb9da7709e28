// The Fourier filter: outputs per window, spectra of real and complex streams against a plain
// DFT with and without window weighting, the dominant frequency, a running order change, and
// the streams it refuses.
#include "NXFourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "AnalyserTestPins.h"
#include "ipps.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Connects either a real or a complex source to the filter input, feeds the spectrum and magnitude
// outputs into recording sinks, and stores each frequency result as a pair of frequency and
// maximum.
struct TFourierRig {
  explicit TFourierRig(bool complex = false) {
    Filter.SetSynchronize(false);
    if (complex)
      ComplexSource.Connect(*Filter.GetInputPin());
    else
      RealSource.Connect(*Filter.GetInputPin());
    Filter.GetOutputPinObject()->Connect(Spectra.Pin);
    Filter.GetSpectrumOutputPin()->Connect(Magnitudes.Pin);
    Filter.SetOnFrequencyResult(
        [this](TLockComponent*, double f, double max) { Frequencies.emplace_back(f, max); });
  }
  // Whichever source the constructor connected is the one Start notifies, so one rig serves both
  // real and complex tests.
  TFJDispatchSourcePin& Source() {
    return ComplexSource.IsConnected() ? static_cast<TFJDispatchSourcePin&>(ComplexSource)
                                       : RealSource;
  }
  void Start(double rate = 8000) {
    Source().Notify(std::make_shared<TFJStartSampleRateOperation>(rate));
  }
  void SendReal(const std::vector<double>& samples) {
    RealSource.SubmitBuffer(
        TNXRealBuffer::CreateData(samples.data(), std::uint32_t(samples.size())));
  }
  void SendComplex(const std::vector<TFJRealComplex>& samples) {
    ComplexSource.SubmitBuffer(
        TNXComplexBuffer::CreateData(samples.data(), std::uint32_t(samples.size())));
  }

  TNXFourier Filter{nullptr};
  TNXFJRealSourcePin RealSource{nullptr, nullptr};
  TNXFJComplexSourcePin ComplexSource{nullptr, nullptr};
  TComplexSink Spectra;
  TSpectrumSink Magnitudes;
  std::vector<std::pair<double, double>> Frequencies;
};

// Builds a 37-cycle sine plus a half-amplitude 201-cycle cosine per 1024 samples, with Gaussian
// noise of deviation 0.1. Bin 37 dominates a 1024-point window, and the fixed seed makes every run
// repeatable.
std::vector<double> Noisy(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 0.1);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i)
    samples.push_back(std::sin(2 * kPi * 37 * i / 1024.0) +
                      0.5 * std::cos(2 * kPi * 201 * i / 1024.0) + noise(random));
  return samples;
}

// Compares each bin with PlainDft of the input at the given scale. The allowed error is 1e-9 of
// the reference bin, but never less than 1e-9 of a thousandth of the peak, so near-zero bins are
// not held to an unreachable precision.
void ExpectSpectrum(const std::vector<std::complex<double>>& actual,
                    const std::vector<std::complex<long double>>& input, long double scale) {
  const auto reference = PlainDft(input, scale);
  ASSERT_EQ(actual.size(), reference.size());
  long double peak = 0;
  for (const auto& value : reference) peak = std::max(peak, std::abs(value));
  for (size_t k = 0; k < actual.size(); ++k) {
    const std::complex<long double> value(actual[k].real(), actual[k].imag());
    EXPECT_LE(std::abs(value - reference[k]),
              1e-9L * std::max(std::abs(reference[k]), peak * 1e-3L))
        << "bin " << k;
  }
}

TEST(NXFourierTest, DefaultsGiveOneFullSpectrumAndItsMagnitudesPerWindow) {
  TFourierRig rig;
  EXPECT_EQ(rig.Filter.GetOrder(), 10);
  EXPECT_EQ(rig.Filter.GetNormalization(), TNXFourierNormalization::fnNone);
  rig.Start();
  const std::vector<double> samples = Noisy(2048, 3);
  rig.SendReal({samples.begin(), samples.begin() + 1024});
  rig.SendReal({samples.begin() + 1024, samples.end()});
  // Each sink records one start letter followed by one B per completed 1024-sample window.
  EXPECT_EQ(rig.Spectra.Operations(), "SBB");
  EXPECT_EQ(rig.Magnitudes.Operations(), "PBB");
  const auto spectra = rig.Spectra.Complexes();
  const auto magnitudes = rig.Magnitudes.Reals();
  ASSERT_EQ(spectra.size(), 2u);
  for (size_t w = 0; w < 2; ++w) {
    std::vector<std::complex<long double>> input(samples.begin() + long(w) * 1024,
                                                 samples.begin() + long(w + 1) * 1024);
    ExpectSpectrum(spectra[w], input, 1);
    // The magnitude output carries only the first half of the 1024 bins, each equal to the
    // absolute value of the matching spectrum bin.
    ASSERT_EQ(magnitudes[w].size(), 512u);
    for (size_t k = 0; k < 512; ++k) EXPECT_DOUBLE_EQ(magnitudes[w][k], std::abs(spectra[w][k]));
  }
  // Bin 37 is the largest: 37 × 8000 / 1024 Hz.
  ASSERT_EQ(rig.Frequencies.size(), 2u);
  // 37 × 8000 / 1024 = 289.0625 Hz, and the reported maximum is 4000.
  EXPECT_EQ(rig.Frequencies[0], (std::pair<double, double>{37 * 8000 / 1024.0, 4000}));
}

// The filter writes each window's spectrum and magnitudes into kept buffers: sinks that keep
// what they got keep its values, also across a restart.
TEST(NXFourierTest, ResultsKeptBySinksKeepTheirValues) {
  TNXFourier filter(nullptr);
  // Order 4 gives windows of 16 samples, so each 80-sample run yields 5 windows and the two runs
  // give 10 of each result.
  filter.SetOrder(4);
  TNXFJRealSourcePin source(nullptr, nullptr);
  source.Connect(*filter.GetInputPin());
  TKeepingSink<TNXFJComplexSinkPin> spectra;
  TKeepingSink<TNXFJRealSinkPin> magnitudes;
  filter.GetOutputPinObject()->Connect(spectra.Pin);
  filter.GetSpectrumOutputPin()->Connect(magnitudes.Pin);
  const std::vector<double> samples = Noisy(160, 5);
  // A fresh start before the second run checks that buffers kept from the first run survive a
  // restart.
  for (int run = 0; run < 2; ++run) {
    source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
    source.SubmitBuffer(TNXRealBuffer::CreateData(samples.data() + 80 * run, 80));
  }
  for (int count : {int(spectra.Received().size()), int(magnitudes.Received().size())})
    EXPECT_EQ(count, 10);  // 5 windows of 16 per run
  EXPECT_NE(spectra.Received()[0], spectra.Received()[9]);
  // Zero means no buffer was written to again after the sink received it.
  EXPECT_EQ(spectra.ChangedSinceReceipt(), 0);
  EXPECT_EQ(magnitudes.ChangedSinceReceipt(), 0);
}

TEST(NXFourierTest, WindowsWeightACopyOfTheFrame) {
  struct TCase {
    const char* Name;
    TNXExtendedWindowType Type;
    bool Complex;
  };
  const TCase cases[] = {
      {"rectangular leaves a complex frame unchanged", TNXExtendedWindowType::xwtRect, true},
      {"none on a complex frame", TNXExtendedWindowType::xwtNone, true},
      {"Hann on a real frame", TNXExtendedWindowType::xwtHanning, false},
      {"Hann on a complex frame", TNXExtendedWindowType::xwtHanning, true},
  };
  const int n = 256;
  std::vector<double> hann(n, 1.0);
  // Applying IPP's Hann window in place to a vector of ones gives the weights themselves, so the
  // expected frame uses the same window values as the filter.
  ippsWinHann_64f_I(hann.data(), n);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFourierRig rig(c.Complex);
    rig.Filter.SetOrder(8);
    rig.Filter.SetWindowType(c.Type);
    rig.Filter.SetNormalization(TNXFourierNormalization::fnNormalize);
    rig.Start();
    const std::vector<double> re = Noisy(n, 5);
    const std::vector<double> im = Noisy(n, 6);
    const bool weighted = c.Type == TNXExtendedWindowType::xwtHanning;
    std::vector<std::complex<long double>> expected;
    std::vector<TFJRealComplex> frame;
    for (int i = 0; i < n; ++i) {
      // Only Hann scales the samples; rectangular and none both leave every sample at weight one.
      const long double w = weighted ? hann[size_t(i)] : 1.0L;
      // A real frame is compared as complex samples with zero imaginary parts.
      const double imaginary = c.Complex ? im[size_t(i)] : 0.0;
      frame.push_back({re[size_t(i)], imaginary});
      expected.emplace_back(w * re[size_t(i)], w * imaginary);
    }
    if (c.Complex)
      rig.SendComplex(frame);
    else
      rig.SendReal(re);
    // Sent twice: the weighting must not have changed the samples the framing keeps.
    if (c.Complex)
      rig.SendComplex(frame);
    else
      rig.SendReal(re);
    const auto spectra = rig.Spectra.Complexes();
    ASSERT_EQ(spectra.size(), 2u);
    // With fnNormalize, the spectrum matches the reference DFT taken at scale n = 256.
    ExpectSpectrum(spectra[0], expected, n);
    // Identical spectra from the two sends show the weighting was applied to a copy, leaving the
    // framed samples untouched.
    EXPECT_EQ(spectra[0], spectra[1]);
  }
}

TEST(NXFourierTest, AConstantInputPeaksAtBinZeroUnlessDcIsIgnored) {
  for (bool ignoreDC : {false, true}) {
    TFourierRig rig;
    rig.Filter.SetOrder(4);
    rig.Filter.SetIgnoreDC(ignoreDC);
    rig.Start();
    std::vector<double> samples(16, 3.0);
    // One sample off the constant spreads a little energy into every bin. With DC ignored, the
    // largest remaining bin is bin 1, at 8000 / 16 = 500 Hz.
    samples[1] = 3.5;  // a little of every other bin
    rig.SendReal(samples);
    ASSERT_EQ(rig.Magnitudes.Reals().size(), 1u);
    // Ignoring DC zeroes bin 0 of the magnitudes; otherwise the constant 3 keeps it nonzero.
    EXPECT_EQ(rig.Magnitudes.Reals()[0][0] == 0, ignoreDC);
    ASSERT_EQ(rig.Frequencies.size(), 1u);
    EXPECT_EQ(rig.Frequencies[0].first, ignoreDC ? 8000 / 16.0 : 0.0);
  }
}

TEST(NXFourierTest, AnOrderChangeActsAtTheNextWindowBoundary) {
  TFourierRig rig;
  rig.Start();
  const std::vector<double> samples = Noisy(1024 + 512, 9);
  // 1000 samples leave the 1024 window short by 24, so the order change has to wait for that
  // window to complete.
  rig.SendReal({samples.begin(), samples.begin() + 1000});
  rig.Filter.SetOrder(8);
  rig.SendReal({samples.begin() + 1000, samples.end()});
  const auto spectra = rig.Spectra.Complexes();
  // The 1024 window completes first; the rest gives windows of 256, with no new start.
  ASSERT_EQ(spectra.size(), 3u);
  EXPECT_EQ(spectra[0].size(), 1024u);
  EXPECT_EQ(spectra[1].size(), 256u);
  EXPECT_EQ(rig.Magnitudes.Reals()[1].size(), 128u);
  EXPECT_EQ(rig.Spectra.Operations(), "SBBB");
  // The third window begins at 1024 + 256 = 1280 and ends at 1536, the last sample sent.
  ExpectSpectrum(
      spectra[2],
      std::vector<std::complex<long double>>(samples.begin() + 1280, samples.begin() + 1536), 1);
}

TEST(NXFourierTest, SettingsAreClamped) {
  TNXFourier filter(nullptr);
  // Terms are held within 4 to 11 and order within 2 to 27: 2 terms rise to 4, order 1 rises to 2
  // and order 31 falls to 27.
  const std::pair<std::uint32_t, std::uint32_t> terms[] = {{2, 4}, {4, 4}, {11, 11}, {20, 11}};
  for (auto [value, expected] : terms) {
    filter.SetNumberTerms(value);
    EXPECT_EQ(filter.GetNumberTerms(), expected);
  }
  const std::pair<int, int> orders[] = {{1, 2}, {10, 10}, {31, 27}};
  for (auto [value, expected] : orders) {
    filter.SetOrder(value);
    EXPECT_EQ(filter.GetOrder(), expected);
  }
}

TEST(NXFourierTest, BuffersOfAStreamItCannotTransformAreIgnored) {
  TFourierRig rig;
  // A buffer sent before any start must produce no spectrum and no frequency result.
  rig.SendReal(Noisy(1024, 1));  // before any start
  // A stream that is neither real nor complex: the link speaks only the universal stream.
  TNXFJSourcePin universal(nullptr, nullptr, nullptr, false, nullptr, -1, nullptr);
  universal.Connect(*rig.Filter.GetInputPin());
  universal.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
  // A buffer of real samples is still refused, because the link only speaks the universal stream.
  universal.SubmitBuffer(TNXRealBuffer::CreateSize(1024));
  EXPECT_TRUE(rig.Spectra.Complexes().empty());
  EXPECT_TRUE(rig.Frequencies.empty());
  // A stop ends a stream: later buffers give nothing.
  rig.RealSource.Connect(*rig.Filter.GetInputPin());
  rig.Start();
  // The stop comes after the start, so the buffer that follows arrives with no running stream and
  // produces nothing.
  rig.RealSource.Stop();
  rig.SendReal(Noisy(1024, 1));
  EXPECT_TRUE(rig.Spectra.Complexes().empty());
}

}  // namespace
