// ctest-labels: threading
// Several threads compute windows at once, each through both entry points and every type; each
// result must equal the one computed alone, within rounding (the FFT setups are made and freed
// concurrently).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "NXWindowCalculator.h"

namespace {

constexpr int kOrder = 7;
constexpr int kLength = 1 << kOrder;

struct TResult {
  std::vector<TFJRealComplex> factors;
  std::vector<TFJRealComplex> image;
  double gain = 0.0;
};

// Within rounding: the FFT may take a differently aligned path for another allocation.
bool Near(const TResult& a, const TResult& b) {
  auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-13; };
  if (!near(a.gain, b.gain)) return false;
  for (int n = 0; n < kLength; ++n) {
    if (!near(a.factors[n].Real, b.factors[n].Real) ||
        !near(a.factors[n].Imaginary, b.factors[n].Imaginary) ||
        !near(a.image[n].Real, b.image[n].Real) ||
        !near(a.image[n].Imaginary, b.image[n].Imaginary))
      return false;
  }
  return true;
}

// Job j: an extended type (or, for odd j, a basic type), real or complex, with its own alpha.
TResult Compute(int job) {
  TResult result{std::vector<TFJRealComplex>(kLength), std::vector<TFJRealComplex>(kLength), 0.0};
  const bool isComplex = job % 4 < 2;
  const double alpha = job % 3 == 0 ? 12.0 : 0.2;  // 12.0 takes the Kaiser window's scaled path
  std::vector<double> real(kLength);
  void* factors = isComplex ? static_cast<void*>(result.factors.data()) : real.data();
  if (job % 2 == 0) {
    const auto type = static_cast<TNXExtendedWindowType>(job / 2 % 9);
    NXWindowCalculator::CalculateWindowForMult(isComplex, type, 4 + job % 8, alpha, factors, kOrder,
                                               result.gain, result.image.data());
  } else {
    const auto type = static_cast<TNXWindowType>(job / 2 % 6);
    NXWindowCalculator::CalculateOldWindow(isComplex, type, alpha, factors, kOrder, result.gain,
                                           result.image.data());
  }
  if (!isComplex)
    for (int n = 0; n < kLength; ++n) result.factors[n] = {real[n], 0.0};
  return result;
}

TEST(NXWindowCalculatorThreads, ConcurrentCallsGiveTheResultsOfSingleCalls) {
  constexpr int kJobs = 72;
  std::vector<TResult> expected;
  for (int job = 0; job < kJobs; ++job) expected.push_back(Compute(job));

  constexpr int kThreads = 6;
  constexpr int kRounds = 5;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &expected, &mismatches] {
      for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < kJobs; ++i) {
          const int job = (i + t * 11) % kJobs;
          if (!Near(Compute(job), expected[job])) ++mismatches[t];
        }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
