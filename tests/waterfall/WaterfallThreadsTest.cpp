// ctest-labels: threading
// The waterfall fed from several threads while the GUI thread ticks, paints and holds: rows keep
// their senders' order, the history its bound, the extremes their rows; no widget is touched
// off the GUI thread; unlinking the input pin while a producer sends is safe; Hold set from
// several threads at once ends as the row store sees it.
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "MainThread.h"
#include "ThreadTestSupport.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

constexpr int kValues = 8;

// A row: the sender, its number, then values of which one varies the extremes.
INXRealBufferRef Numbered(int sender, int number) {
  std::vector<double> values(kValues, 0.0);
  values[0] = sender;
  values[1] = number;
  values[2 + std::size_t(number % (kValues - 2))] = (number % 7) - 3.0;
  return TNXRealBuffer::CreateData(values.data(), kValues);
}

int SenderOf(const INXRealBufferRef& row) {
  return int(row->GetItem(0));
}

double NumberOf(const INXRealBufferRef& row) {
  return row->GetItem(1);
}

// Records any widget call made off the GUI thread.
class TCheckedWaterfall : public TNXWaterfall {
 public:
  using TNXWaterfall::TNXWaterfall;
  void InvalidateControl() override {
    Check();
    TNXWaterfall::InvalidateControl();
  }
  void RepaintControl() override {
    Check();
    TNXWaterfall::RepaintControl();
  }
  void InvalidateRecalc() override {
    Check();
    TNXWaterfall::InvalidateRecalc();
  }
  std::atomic<int> OffThreadCalls{0};

 private:
  void Check() {
    if (!IsMainThread()) ++OffThreadCalls;
  }
};

}  // namespace

TEST(WaterfallThreads, SendersAndGuiAtOnce) {
  NXRegisterSignalStreamTypes();
  constexpr int kBound = 64;
  constexpr int kPinRows = 50000;
  TCheckedWaterfall waterfall(nullptr);
  waterfall.resize(200, 150);
  waterfall.XAxis().SetSamples(kBound);
  TNXFJRealSourcePin source(nullptr, nullptr);
  source.Connect(*waterfall.GetInputPin());

  std::atomic<bool> pinDone{false}, directDone{false}, stop{false};
  std::thread pinSender([&] {
    for (int i = 0; i < kPinRows; ++i) {
      if (i % 4000 == 0) source.Notify(std::make_shared<TFJStartSpectrumOperation>(44100.0));
      source.SubmitBuffer(Numbered(1, i));
    }
    pinDone = true;
  });
  std::thread directSender([&] {
    for (int i = 0; i < 20000; ++i) waterfall.AddInputBuffer(Numbered(2, i));
    directDone = true;
  });
  std::thread user([&] {
    for (int i = 0; !stop; ++i) {
      switch (i % 3) {
        case 0:
          if (i % 30 == 0) waterfall.Clear();
          break;
        case 1:
          try {
            waterfall.SetBufferChecked(std::uint32_t(i % kBound), Numbered(3, i));
          } catch (const ERangeError&) {
          }
          break;
        default:
          EXPECT_LE(waterfall.GetAllBuffers().size(), std::size_t(2 * kBound));
      }
    }
  });
  for (int tick = 0; !(pinDone && directDone); ++tick) {
    waterfall.RefreshView();
    Render(waterfall);
    if (tick % 5 == 0) waterfall.SetHold(!waterfall.GetHold());
  }
  stop = true;
  user.join();
  pinSender.join();
  directSender.join();

  waterfall.SetHold(false);
  waterfall.RefreshView();
  Render(waterfall);
  // Each sender's rows in order.
  const TNXRealBufferArray history = waterfall.GetHoldBuffers();
  ASSERT_LE(history.size(), std::size_t(kBound));
  double last[4] = {-1, -1, -1, -1};
  for (const INXRealBufferRef& row : history) {
    const int sender = SenderOf(row);
    if (sender == 3) continue;  // replacements take a row's place
    ASSERT_TRUE(sender == 1 || sender == 2) << sender;
    EXPECT_GT(NumberOf(row), last[sender]);
    last[sender] = NumberOf(row);
  }
  // The extremes are those of the rows shown.
  double min = NAN, max = NAN;
  for (const INXRealBufferRef& row : history) {
    double rowMin, rowMax;
    WaterfallRowExtremes(*row, rowMin, rowMax);
    LowerExtreme(min, rowMin);
    RaiseExtreme(max, rowMax);
  }
  if (!history.empty()) {
    EXPECT_EQ(waterfall.GetCurrentMin(), min);
    EXPECT_EQ(waterfall.GetCurrentMax(), max);
  }
  // A batch sent after everything ends is the newest history.
  std::thread batch([&] {
    for (int i = 0; i < 10; ++i) source.SubmitBuffer(Numbered(4, i));
  });
  batch.join();
  waterfall.RefreshView();
  Render(waterfall);
  const TNXRealBufferArray rows = waterfall.GetHoldBuffers();
  ASSERT_GE(rows.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const INXRealBufferRef& row = rows[rows.size() - 10 + std::size_t(i)];
    EXPECT_EQ(SenderOf(row), 4);
    EXPECT_EQ(NumberOf(row), i);
  }
  EXPECT_EQ(waterfall.OffThreadCalls, 0);
}

// Unlinking the input pin while a producer sends, then stopping the producer and destroying the
// waterfall, leaves nothing running and nothing touched after it went.
TEST(WaterfallThreads, UnlinkWhileSending) {
  NXRegisterSignalStreamTypes();
  for (int round = 0; round < 50; ++round) {
    auto waterfall = std::make_unique<TNXWaterfall>(nullptr);
    TNXFJRealSourcePin source(nullptr, nullptr);
    source.Connect(*waterfall->GetInputPin());
    std::atomic<bool> stop{false};
    thread_test::TEventCount sent;
    std::thread producer([&] {
      for (int i = 0; !stop; ++i) {
        if (i % 50 == 0) source.Notify(std::make_shared<TFJStartSpectrumOperation>(8000.0));
        source.SubmitBuffer(Numbered(1, i));
        ++sent;
      }
    });
    sent.WaitFor(20);
    waterfall->GetInputPin()->Disconnect();
    stop = true;
    producer.join();
    waterfall.reset();
  }
}

// Threads set Hold at once, round after round, half of them to True and half to False; once all
// of them are through, the hold the row store goes by (IsHeld) is the Hold property. Were they to
// disagree, rows would pile up unseen while the display shows itself running, or the reverse.
// The window in which they could part is a few instructions wide; many setters, most of them
// waiting for the display's lock when one leaves it, meet it in about one round in a thousand
// in the optimised build, which these rounds make certain. The sanitizer builds run fewer,
// slower rounds.
TEST(WaterfallThreads, HoldSetAtOnceAgreesWithTheRowStore) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 500;
#else
  constexpr int kRounds = 20000;
#endif
  constexpr int kSetters = 16;
  TNXWaterfall waterfall(nullptr);
  thread_test::THangGuard guard("the hold rounds");
  // The test opens each round for every setter at once and checks once all of them have set.
  thread_test::TEventCount opened, set;
  std::vector<std::thread> setters;
  for (int t = 0; t < kSetters; ++t)
    setters.emplace_back([&, t] {
      thread_test::THangGuard::TWatch watch = guard.Watch("setter " + std::to_string(t));
      for (int round = 0; round < kRounds; ++round, watch.Step()) {
        opened.WaitFor(round + 1);
        waterfall.SetHold((round + t) % 2 == 0);
        ++set;
      }
    });
  int disagreements = 0;
  {
    thread_test::THangGuard::TWatch watch = guard.Watch("the checking thread");
    for (int round = 0; round < kRounds; ++round, watch.Step()) {
      ++opened;
      set.WaitFor((round + 1) * kSetters);
      disagreements += waterfall.IsHeld() != waterfall.GetHold();
    }
  }
  for (std::thread& setter : setters) setter.join();
  EXPECT_EQ(disagreements, 0) << "of " << kRounds << " rounds";
}
