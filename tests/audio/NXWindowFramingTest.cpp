// Framing of a sample stream into analysis windows: where each window starts, that it holds
// consecutive samples, and that buffer boundaries change neither.
#include "NXWindowFraming.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

struct TFramingCase {
  const char* Name;
  std::uint32_t Length;
  std::uint32_t Step;
  std::vector<std::uint32_t> Buffers;  // sizes of the buffers fed in turn
  std::vector<std::uint32_t> Starts;   // stream positions at which the windows start
  std::vector<int> WindowsPerBuffer;   // empty: not checked
};

// Feeds a ramp (sample value = stream position) and records every window's start, checking
// that each window holds N consecutive samples.
void RunCase(const TFramingCase& c) {
  SCOPED_TRACE(c.Name);
  TNXWindowFramer<double> framer;
  framer.Reset(c.Length, c.Step);
  std::vector<std::uint32_t> starts;
  std::vector<int> perBuffer;
  std::uint32_t position = 0;
  for (std::uint32_t size : c.Buffers) {
    std::vector<double> samples(size);
    std::iota(samples.begin(), samples.end(), double(position));
    int windows = 0;
    framer.Feed(samples.data(), size, c.Step, [&] {
      const double* w = framer.Window();
      for (std::uint32_t i = 1; i < c.Length; ++i)
        EXPECT_EQ(w[i], w[0] + i) << "window at " << w[0] << " sample " << i;
      starts.push_back(std::uint32_t(w[0]));
      ++windows;
      return TNXAfterWindow::Continue;
    });
    perBuffer.push_back(windows);
    position += size;
  }
  EXPECT_EQ(starts, c.Starts);
  if (!c.WindowsPerBuffer.empty()) {
    EXPECT_EQ(perBuffer, c.WindowsPerBuffer);
  }
}

std::vector<std::uint32_t> Every(std::uint32_t first, std::uint32_t step, int count) {
  std::vector<std::uint32_t> starts;
  for (int i = 0; i < count; ++i) starts.push_back(first + step * std::uint32_t(i));
  return starts;
}

TEST(NXWindowFramingTest, WindowsStartWhereTheStepSays) {
  const TFramingCase cases[] = {
      // Consecutive: 1000-sample buffers and 256-sample windows give 3, then 4 windows (232 and
      // then 208 samples left in the window).
      {"consecutive", 256, 0, {1000, 1000}, Every(0, 256, 7), {3, 4}},
      // Sliding by half a 4096 window over 1024-sample buffers: the first window after four
      // buffers, then one every second buffer.
      {"sliding, buffers of a quarter window",
       4096,
       2048,
       {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024},
       Every(0, 2048, 3),
       {0, 0, 0, 1, 0, 1, 0, 1}},
      // The first window completes inside a buffer: the rest of that buffer slides already.
      {"sliding from inside the first buffer", 256, 128, {1000, 1000}, Every(0, 128, 14), {6, 8}},
      // Buffers shorter than the step still missing: the step completes over several buffers.
      {"sliding, buffers shorter than the missing step",
       8,
       6,
       {8, 2, 2, 1, 3, 6},
       Every(0, 6, 3),
       {1, 0, 0, 0, 1, 1}},
      // Skipping: windows exactly S apart, also when a skip or a window spans buffers, and when
      // a skip ends exactly with a buffer.
      {"skipping across buffers", 4, 10, {7, 7, 7, 7, 7, 7}, Every(0, 10, 4), {}},
      {"skip ending with a buffer", 4, 10, {10, 10, 10}, Every(0, 10, 3), {1, 1, 1}},
      {"skipping with one-sample buffers",
       4,
       6,
       std::vector<std::uint32_t>(30, 1),
       Every(0, 6, 5),
       {}},
      {"step equal to the window", 4, 4, {3, 5, 9}, Every(0, 4, 4), {0, 2, 2}},
  };
  for (const TFramingCase& c : cases) RunCase(c);
}

TEST(NXWindowFramingTest, AStepChangeKeepsTheWindowInOrder) {
  TNXWindowFramer<double> framer;
  framer.Reset(8, 0);
  std::vector<double> ramp(40);
  std::iota(ramp.begin(), ramp.end(), 0.0);
  std::vector<double> starts;
  auto record = [&] {
    const double* w = framer.Window();
    for (int i = 1; i < 8; ++i) EXPECT_EQ(w[i], w[0] + i);
    starts.push_back(w[0]);
    return TNXAfterWindow::Continue;
  };
  framer.Feed(ramp.data(), 11, 0, record);       // one window; samples 8..10 wait
  framer.Feed(ramp.data() + 11, 7, 2, record);   // sliding continues from the partial window
  framer.Feed(ramp.data() + 18, 10, 0, record);  // and back to consecutive windows
  EXPECT_EQ(starts, (std::vector<double>{0, 8, 10, 18}));
}

TEST(NXWindowFramingTest, AWindowReplacedInsideABufferFramesTheRestAfresh) {
  TNXWindowFramer<double> framer;
  framer.Reset(8, 0);
  std::vector<double> ramp(30);
  std::iota(ramp.begin(), ramp.end(), 0.0);
  std::vector<std::pair<double, std::uint32_t>> windows;  // (start, length)
  framer.Feed(ramp.data(), 30, 0, [&] {
    windows.emplace_back(framer.Window()[0], framer.Length());
    if (framer.Length() == 8) {
      framer.Reset(4, 0);
    }
    return TNXAfterWindow::Continue;
  });
  EXPECT_EQ(windows, (std::vector<std::pair<double, std::uint32_t>>{
                         {0, 8}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}}));
}

// The owner answers Stop when the framer was restarted or freed while it sent a window's
// results: the feed ends there and reads nothing of the framer any more.
TEST(NXWindowFramingTest, AWindowAnsweredWithStopEndsTheFeedWithoutTouchingTheFramer) {
  for (std::uint32_t step : {0u, 2u, 12u}) {
    SCOPED_TRACE(step);
    auto framer = std::make_unique<TNXWindowFramer<double>>();
    framer->Reset(8, step);
    std::vector<double> ramp(40, 1.0);
    int windows = 0;
    framer->Feed(ramp.data(), 40, step, [&] {
      ++windows;
      framer.reset();  // freed, as a restart frees it
      return TNXAfterWindow::Stop;
    });
    EXPECT_EQ(windows, 1);
  }
}

}  // namespace
