// FFTs against a direct DFT: CCS layout, normalisation flags, in-place and out-of-place calls on
// arrays with no particular alignment, inverse transforms that keep their input, and concurrent
// use of one FFT setup, also while its plans are still being made.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "ipps.h"

namespace {

using Complex = std::complex<double>;

std::vector<Complex> DirectDft(const std::vector<Complex>& x) {
  const std::size_t n = x.size();
  std::vector<Complex> result(n);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t t = 0; t < n; ++t)
      result[k] += x[t] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * t % n) / double(n));
  return result;
}

std::vector<double> RandomSignal(int length, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> distribution(-1.0, 1.0);
  std::vector<double> values(length);
  for (double& value : values) value = distribution(generator);
  return values;
}

struct RealSpec {
  IppsFFTSpec_R_64f* spec = nullptr;
  RealSpec(int order, int flag) {
    EXPECT_EQ(ippsFFTInitAlloc_R_64f(&spec, order, flag, ippAlgHintAccurate), ippStsNoErr);
  }
  ~RealSpec() { ippsFFTFree_R_64f(spec); }
};

// A buffer of doubles whose first element sits `offset` bytes past a 64-byte boundary, so the
// transforms see the unaligned addresses that callers' heap blocks and headers produce.
struct OffsetBuffer {
  std::vector<unsigned char> storage;
  double* data;
  OffsetBuffer(std::size_t doubles, std::size_t offset) : storage(doubles * 8 + 128) {
    auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    data = reinterpret_cast<double*>((address + 63) / 64 * 64 + offset);
  }
};

struct FlagCase {
  int flag;
  double forwardScale;  // applied to the unnormalised DFT, as a power of N: N^-forwardScale
  double inverseScale;
};

TEST(IppsFft, RealForwardMatchesDirectDftInCcsLayoutForEveryFlag) {
  const FlagCase cases[] = {{IPP_FFT_DIV_FWD_BY_N, 1.0, 0.0},
                            {IPP_FFT_DIV_INV_BY_N, 0.0, 1.0},
                            {IPP_FFT_DIV_BY_SQRTN, 0.5, 0.5},
                            {IPP_FFT_NODIV_BY_ANY, 0.0, 0.0}};
  for (int order : {0, 1, 3, 8}) {
    const int n = 1 << order;
    const std::vector<double> signal = RandomSignal(n, 7u + order);
    const std::vector<Complex> expected =
        DirectDft(std::vector<Complex>(signal.begin(), signal.end()));
    for (const FlagCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "order " << order << " flag " << c.flag);
      RealSpec spec(order, c.flag);
      std::vector<double> ccs(n + 2, -1.0);
      ASSERT_EQ(ippsFFTFwd_RToCCS_64f(signal.data(), ccs.data(), spec.spec, nullptr), ippStsNoErr);
      const double scale = std::pow(n, -c.forwardScale);
      for (int k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(ccs[2 * k], expected[k].real() * scale, 1e-12);
        EXPECT_NEAR(ccs[2 * k + 1], expected[k].imag() * scale, 1e-12);
      }
      std::vector<double> back(n);
      ASSERT_EQ(ippsFFTInv_CCSToR_64f(ccs.data(), back.data(), spec.spec, nullptr), ippStsNoErr);
      const double roundTrip = std::pow(n, 1.0 - c.forwardScale - c.inverseScale);
      for (int t = 0; t < n; ++t) EXPECT_NEAR(back[t], signal[t] * roundTrip, 1e-11);
    }
  }
}

TEST(IppsFft, KnownSpectrumOfACosine) {
  const int order = 8;
  const int n = 1 << order;
  std::vector<double> signal(n);
  for (int t = 0; t < n; ++t) signal[t] = 3.0 + 2.0 * std::cos(2.0 * std::numbers::pi * 10 * t / n);
  RealSpec spec(order, IPP_FFT_DIV_FWD_BY_N);
  std::vector<Ipp64fc> bins(n);
  ippsFFTFwd_RToCCS_64f(signal.data(), reinterpret_cast<double*>(bins.data()), spec.spec, nullptr);
  std::vector<double> magnitude(n / 2);
  ippsMagnitude_64fc(bins.data(), magnitude.data(), n / 2);
  for (int k = 0; k < n / 2; ++k) {
    const double expected = k == 0 ? 3.0 : k == 10 ? 1.0 : 0.0;
    EXPECT_NEAR(magnitude[k], expected, 1e-12) << "bin " << k;
  }
}

TEST(IppsFft, InPlaceAndMisalignedArraysGiveTheSameResult) {
  const int order = 6;
  const int n = 1 << order;
  const std::vector<double> signal = RandomSignal(n, 3);
  RealSpec spec(order, IPP_FFT_NODIV_BY_ANY);
  std::vector<double> reference(n + 2);
  ippsFFTFwd_RToCCS_64f(signal.data(), reference.data(), spec.spec, nullptr);
  for (std::size_t offset : {0u, 8u, 24u}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    OffsetBuffer source(n + 2, offset);
    OffsetBuffer destination(n + 2, (offset + 8) % 32);
    std::copy(signal.begin(), signal.end(), source.data);
    ippsFFTFwd_RToCCS_64f(source.data, destination.data, spec.spec, nullptr);
    for (int i = 0; i < n + 2; ++i) EXPECT_NEAR(destination.data[i], reference[i], 1e-12);
    ippsFFTFwd_RToCCS_64f(source.data, source.data, spec.spec, nullptr);  // in place
    for (int i = 0; i < n + 2; ++i) EXPECT_NEAR(source.data[i], reference[i], 1e-12);
    ippsFFTInv_CCSToR_64f(source.data, source.data, spec.spec, nullptr);
    for (int t = 0; t < n; ++t) EXPECT_NEAR(source.data[t], signal[t] * n, 1e-10);
  }
}

TEST(IppsFft, InverseKeepsItsInput) {
  const int order = 5;
  const int n = 1 << order;
  RealSpec spec(order, IPP_FFT_NODIV_BY_ANY);
  std::vector<double> ccs(n + 2, 0.0);
  for (int k = 0; k <= n / 2; ++k) ccs[2 * k] = 1.0 / (k + 1);  // real, even spectrum
  const std::vector<double> kept = ccs;
  std::vector<double> out(n);
  ippsFFTInv_CCSToR_64f(ccs.data(), out.data(), spec.spec, nullptr);
  EXPECT_EQ(ccs, kept);
  double dc = 0.0;  // x[0] = sum of all N bins = X0 + 2 sum X1..X(N/2-1) + X(N/2)
  for (int k = 0; k <= n / 2; ++k) dc += (k == 0 || k == n / 2 ? 1.0 : 2.0) * ccs[2 * k];
  EXPECT_NEAR(out[0], dc, 1e-12);
}

TEST(IppsFft, ComplexForwardMatchesDirectDft) {
  const int order = 4;
  const int n = 1 << order;
  std::vector<Complex> signal(n);
  const std::vector<double> parts = RandomSignal(2 * n, 11);
  for (int t = 0; t < n; ++t) signal[t] = {parts[2 * t], parts[2 * t + 1]};
  const std::vector<Complex> expected = DirectDft(signal);
  IppsFFTSpec_C_64fc* spec = nullptr;
  ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&spec, order, IPP_FFT_DIV_FWD_BY_N, ippAlgHintAccurate),
            ippStsNoErr);
  std::vector<Ipp64fc> data(n);
  for (int t = 0; t < n; ++t) data[t] = {signal[t].real(), signal[t].imag()};
  std::vector<Ipp64fc> out(n);
  ippsFFTFwd_CToC_64fc(data.data(), out.data(), spec, nullptr);
  ippsFFTFwd_CToC_64fc(data.data(), data.data(), spec, nullptr);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(out[k].re, expected[k].real() / n, 1e-12);
    EXPECT_NEAR(out[k].im, expected[k].imag() / n, 1e-12);
    EXPECT_EQ(data[k].re, out[k].re);
    EXPECT_EQ(data[k].im, out[k].im);
  }
  ippsFFTFree_C_64fc(spec);
}

TEST(IppsFft, ConjCcsExpandsTheHalfSpectrumToAllBins) {
  const int order = 4;
  const int n = 1 << order;
  const std::vector<double> signal = RandomSignal(n, 5);
  RealSpec spec(order, IPP_FFT_NODIV_BY_ANY);
  std::vector<Ipp64fc> bins(n, Ipp64fc{99.0, 99.0});
  ippsFFTFwd_RToCCS_64f(signal.data(), reinterpret_cast<double*>(bins.data()), spec.spec, nullptr);
  ASSERT_EQ(ippsConjCcs_64fc_I(bins.data(), n), ippStsNoErr);
  const std::vector<Complex> expected =
      DirectDft(std::vector<Complex>(signal.begin(), signal.end()));
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(bins[k].re, expected[k].real(), 1e-12) << k;
    EXPECT_NEAR(bins[k].im, expected[k].imag(), 1e-12) << k;
  }
}

TEST(IppsFft, RejectsBadOrdersFlagsAndPointers) {
  IppsFFTSpec_R_64f* spec = nullptr;
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&spec, -1, IPP_FFT_DIV_FWD_BY_N, ippAlgHintNone),
            ippStsFftOrderErr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&spec, 40, IPP_FFT_DIV_FWD_BY_N, ippAlgHintNone),
            ippStsFftOrderErr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&spec, 4, 3, ippAlgHintNone), ippStsFftFlagErr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(nullptr, 4, 1, ippAlgHintNone), ippStsNullPtrErr);
  EXPECT_EQ(spec, nullptr);
  EXPECT_EQ(ippsFFTFree_R_64f(nullptr), ippStsNullPtrErr);
  double data[4] = {};
  EXPECT_EQ(ippsFFTFwd_RToCCS_64f(data, data, nullptr, nullptr), ippStsNullPtrErr);
}

TEST(IppsFft, OneSetupServesSeveralThreadsWhileOthersArePlanned) {
  const int order = 10;
  const int n = 1 << order;
  RealSpec shared(order, IPP_FFT_DIV_FWD_BY_N);
  const std::vector<double> signal = RandomSignal(n, 9);
  std::vector<double> reference(n + 2);
  ippsFFTFwd_RToCCS_64f(signal.data(), reference.data(), shared.spec, nullptr);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int worker = 0; worker < 4; ++worker) {
    threads.emplace_back([&, worker] {
      std::vector<double> out(n + 2);
      for (int round = 0; round < 50; ++round) {
        ippsFFTFwd_RToCCS_64f(signal.data(), out.data(), shared.spec, nullptr);
        if (out != reference) ++mismatches[worker];
        RealSpec own(4 + round % 4, IPP_FFT_NODIV_BY_ANY);  // planning meanwhile
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// A setup makes its plans on first use: threads that share a new setup race to make the same
// plans while they transform through it, in every direction and layout, on aligned and unaligned
// arrays, while further setups are made and freed.
TEST(IppsFft, ThreadsSharingANewSetupMakeEachPlanOnceAndAllGetRightResults) {
  const int order = 9;
  const int n = 1 << order;
  const std::vector<double> signal = RandomSignal(n, 13);
  std::vector<Ipp64fc> complexSignal(n);
  for (int t = 0; t < n; ++t) complexSignal[t] = {signal[t], -signal[n - 1 - t]};
  // References from setups of their own, each used by this thread alone.
  std::vector<double> spectrum(n + 2);
  std::vector<Ipp64fc> complexSpectrum(n);
  {
    RealSpec reference(order, IPP_FFT_DIV_INV_BY_N);
    ippsFFTFwd_RToCCS_64f(signal.data(), spectrum.data(), reference.spec, nullptr);
    IppsFFTSpec_C_64fc* complexReference = nullptr;
    ippsFFTInitAlloc_C_64fc(&complexReference, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone);
    ippsFFTFwd_CToC_64fc(complexSignal.data(), complexSpectrum.data(), complexReference, nullptr);
    ippsFFTFree_C_64fc(complexReference);
  }
  const auto near = [](const double* actual, const double* expected, int count) {
    for (int i = 0; i < count; ++i)
      if (std::abs(actual[i] - expected[i]) > 1e-9) return false;
    return true;
  };

  for (int trial = 0; trial < 5; ++trial) {
    RealSpec shared(order, IPP_FFT_DIV_INV_BY_N);
    IppsFFTSpec_C_64fc* sharedComplex = nullptr;
    ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&sharedComplex, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone),
              ippStsNoErr);
    std::vector<int> failures(6, 0);
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 6; ++worker) {
      threads.emplace_back([&, worker] {
        // Half of the workers use misaligned arrays, so both alignment classes are raced for.
        const std::size_t offset = worker % 2 == 0 ? 0 : 8;
        OffsetBuffer source(n + 2, offset);
        OffsetBuffer destination(n + 2, offset);
        std::vector<unsigned char> complexStorage(2 * n * sizeof(double) + 128);
        auto* complexData = reinterpret_cast<Ipp64fc*>(
            (reinterpret_cast<std::uintptr_t>(complexStorage.data()) + 63) / 64 * 64 + offset);
        std::vector<Ipp64fc> complexOut(n);
        for (int round = 0; round < 8; ++round) {
          std::copy(signal.begin(), signal.end(), source.data);
          ippsFFTFwd_RToCCS_64f(source.data, destination.data, shared.spec, nullptr);
          if (!near(destination.data, spectrum.data(), n + 2)) ++failures[worker];
          ippsFFTInv_CCSToR_64f(destination.data, source.data, shared.spec, nullptr);
          ippsFFTFwd_RToCCS_64f(source.data, source.data, shared.spec, nullptr);  // in place
          if (!near(source.data, spectrum.data(), n + 2)) ++failures[worker];
          ippsFFTInv_CCSToR_64f(source.data, source.data, shared.spec, nullptr);  // in place
          if (!near(source.data, signal.data(), n)) ++failures[worker];

          std::copy(complexSignal.begin(), complexSignal.end(), complexData);
          ippsFFTFwd_CToC_64fc(complexData, complexOut.data(), sharedComplex, nullptr);
          ippsFFTFwd_CToC_64fc(complexData, complexData, sharedComplex, nullptr);  // in place
          for (const Ipp64fc* result : {complexOut.data(), complexData})
            if (!near(&result[0].re, &complexSpectrum[0].re, 2 * n)) ++failures[worker];

          RealSpec own(2 + round % 4, IPP_FFT_NODIV_BY_ANY);  // made and freed meanwhile
          double scratch[64] = {};
          ippsFFTFwd_RToCCS_64f(scratch, scratch, own.spec, nullptr);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(6, 0)) << "trial " << trial;
    ippsFFTFree_C_64fc(sharedComplex);
  }
}

}  // namespace
