// The data display fed from producer threads while the GUI thread runs refresh ticks and
// toggles Hold.
// ctest-labels: threading
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "DisplayTestSupport.h"
#include "TestDataDisplay.h"

using namespace display_test;

TEST(DataDisplayThreads, QueuedItemsAreTakenInExactlyOnce) {
  constexpr int kProducers = 3;
  constexpr int kItemsEach = 2000;
  TTestDataDisplay display(nullptr);
  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItemsEach; ++i) display.Queue(p * kItemsEach + i);
      finished.fetch_add(1);
    });
  }
  // The GUI thread: ticks, Hold switched back and forth, and a render now and then.
  TVLBasicBitmap picture;
  picture.SetPixelFormat(TPixelFormat::pf32bit);
  picture.SetSize(450, 280);
  bool hold = false;
  for (int round = 0; finished.load() < kProducers || round < 10; ++round) {
    display.RefreshView();
    if (round % 3 == 0) display.SetHold(hold = !hold);
    if (round % 5 == 0) display.DrawToBitmap(picture, picture.Canvas(), false);
  }
  for (std::thread& producer : producers) producer.join();
  display.RefreshView();
  std::vector<int> applied = display.Applied();
  std::sort(applied.begin(), applied.end());
  ASSERT_EQ(applied.size(), size_t(kProducers * kItemsEach));
  for (int i = 0; i < kProducers * kItemsEach; ++i) ASSERT_EQ(applied[size_t(i)], i);
}
