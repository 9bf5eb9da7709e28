// The axis settings objects (optional limits, value ranges, axis limits and zoom settings),
// whose setters and getters share their owner's lock, used from several threads at once.
// ctest-labels: threading
#include <atomic>
#include <thread>
#include <vector>

#include "DisplayTestSupport.h"
#include "NXDisplayAxis.h"

using namespace display_test;

// Four threads each run 500 rounds of setters and getters on three objects that share one lock.
// Afterwards the range must still have low at most high, and the zoom's low value must never have
// read back negative.
TEST(AxisSettingsThreads, RangesKeepLowAtMostHighUnderConcurrentSetters) {
  std::atomic<int> changes = 0;
  auto lock = CreateChangeNotifyLock([&] { ++changes; });
  TNXDisplayValueRange range(nullptr, lock, false);
  TNXMaxAxisValue max(nullptr, lock, {});
  TNXDisplayAxisZoom zoom(nullptr, lock);

  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> inverted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // The values spread over -200 to 199. For example, round 1 of thread 0 gives (37 + 0) %
        // 400 - 200 = -163.
        const double value = (round * 37 + t * 101) % 400 - 200;
        // Each thread alternates between moving the low end and the high end, and neighbouring
        // threads are out of step. That way both ends are written against each other at the same
        // time.
        if ((round + t) % 2)
          range.GetLow()->SetValue(value);
        else
          range.GetHigh()->SetValue(value);
        range.GetLow()->SetEnabled(round % 3 == 0);
        max.SetDataValue(value);
        max.GetRange()->GetHigh()->SetValue(value);
        max.GetTick()->SetValue(value);
        max.SetMode(round % 2 ? TNXMaxAxisMode::mamOffset : TNXMaxAxisMode::mamValue);
        zoom.SetMousePan(round % 2 == 0);
        zoom.GetRange()->GetLow()->SetValue(value);  // positive only
        // This is read right after the write while other threads write negative values too. Any
        // negative read is counted and fails the check below.
        if (zoom.GetRange()->GetLow()->GetValue() < 0) ++inverted;
        (void)max.GetDataValue();
        (void)range.GetHigh()->GetEnabled();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(range.GetLow()->GetValue(), range.GetHigh()->GetValue());
  EXPECT_EQ(inverted, 0);
  // The callback runs for changes made under the shared lock, so the setters above must have
  // counted at least one.
  EXPECT_GT(changes, 0);
}
