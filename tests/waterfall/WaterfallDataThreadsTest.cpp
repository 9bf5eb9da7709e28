// ctest-labels: threading
// The data interface used from several threads at once (adds of every kind, sets, reads,
// clears, rate writes) while the GUI thread paints and the cursors send on their pins, and
// sinks are linked to and unlinked from the cursor pins from another thread.
#include <atomic>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

TEST(WaterfallDataThreads, EveryOperationAtOnce) {
  NXRegisterSignalStreamTypes();
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(200, 150);
  waterfall.XAxis().SetSamples(32);
  TNXWaterfallCursor& cursor = waterfall.GetWaterfallCursors()->Add();
  cursor.SetKind(TNXDisplayCursorKind::ckBoth);
  cursor.GetPosition()->SetX(3);
  std::atomic<int> received{0};
  auto count = [&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
    ++received;
    return false;
  };
  TNXFJRealSinkPin xSink(nullptr, nullptr, count);
  TNXFJRealSinkPin ySink(nullptr, nullptr, count);
  cursor.GetYOutputPin()->Connect(ySink);
  TNXBasicWaterfallData& data = *waterfall.GetData();

  std::atomic<int> running{0};
  std::vector<std::thread> threads;
  auto start = [&](auto body) {
    ++running;
    threads.emplace_back([&running, body] {
      body();
      --running;
    });
  };
  constexpr int kRounds = 3000;
  start([&] {
    const std::int16_t smallInts[] = {1, 2, 3, 4};
    const float singles[] = {1, 2, 3, 4};
    const std::uint64_t huge[] = {1, 2, 3, 4};
    for (int i = 0; i < kRounds; ++i) {
      data.AddData(smallInts, 4);
      data.AddData(singles, 4);
      data.AddData(huge, 4);
    }
  });
  start([&] {
    const double values[] = {5, 6, 7, 8};
    for (int i = 0; i < kRounds; ++i) {
      try {
        data.SetData(std::uint32_t(i % 40), values, 4);
      } catch (const ERangeError&) {
        // Past the rows at that moment: nothing changed.
      }
      if (i % 500 == 0) data.Clear();
      if (i % 700 == 0) data.SetData({Row({1, 2, 3, 4})});
    }
  });
  start([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_LE(data.GetDrawData().size(), 32u);
      data.GetData();
      data.SetSampleRate(i % 2 ? 44100 : 0);
      data.GetSampleRate();
    }
  });
  start([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      cursor.GetXOutputPin()->Connect(xSink);
      cursor.GetXOutputPin()->Disconnect(xSink);
    }
  });
  while (running.load() > 0) {
    waterfall.RefreshView();
    waterfall.PaintOverlay(QRegion(0, 0, 200, 150), false);
    Render(waterfall);
  }
  for (std::thread& thread : threads) thread.join();
  Render(waterfall);
  waterfall.PaintOverlay(QRegion(0, 0, 200, 150), false);
  EXPECT_LE(waterfall.GetRowCount(), 32);
  EXPECT_GT(received.load(), 0);
}
