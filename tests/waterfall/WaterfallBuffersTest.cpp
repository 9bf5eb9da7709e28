// The waterfall's row store on its own, without a widget and without Qt: the input list and its
// bound, appends with the running extremes and their notices, hold and what waits for its end,
// replacements, trims, clears, and several threads using it at once.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NXWaterfallBuffers.h"

namespace {

INXRealBufferRef Row(std::vector<double> values) {
  return TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size()));
}

TNXWaterfallInputEntry RowEntry(double first) {
  TNXWaterfallInputEntry entry;
  entry.Row = Row({first, first + 1});
  return entry;
}

TNXWaterfallInputEntry ClearEntry() {
  TNXWaterfallInputEntry entry;
  entry.Kind = TNXWaterfallInputEntry::TKind::Clear;
  return entry;
}

std::vector<double> Firsts(const std::deque<INXRealBufferRef>& rows) {
  std::vector<double> values;
  for (const INXRealBufferRef& row : rows) values.push_back(row->GetItem(0));
  return values;
}

std::vector<double> Firsts(const std::vector<INXRealBufferRef>& rows) {
  return Firsts(std::deque<INXRealBufferRef>(rows.begin(), rows.end()));
}

// A store that four threads use at once; `Owner` stands for the waterfall's buffer section.
struct TSharedStore {
  std::mutex Owner;
  TNXWaterfallBuffers Buffers;
  std::atomic<bool> Bad{false};
  // Runs `body(t)` on four threads at once, t = 0..3, and waits for them.
  void OnFourThreads(const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(body, t);
    for (std::thread& thread : threads) thread.join();
  }
};

// A store whose notices are recorded.
struct TStore {
  int ExtremesMoved = 0, Changed = 0, Emptied = 0, OldestSize = -1;
  TNXWaterfallBuffers Buffers{{[this] { ++ExtremesMoved; }, [this] { ++Changed; },
                               [this] { ++Emptied; }, [this](int size) { OldestSize = size; }}};
};

}  // namespace

// The input list keeps the newest rows up to the bound; a clear discards what came before it and
// stays at the front while rows push the oldest out behind it.
TEST(WaterfallBuffers, InputListKeepsTheNewestRowsBehindAClear) {
  struct TCase {
    const char* Name;
    std::vector<int> Entries;  // -1: a clear
    std::vector<int> Taken;    // -1: a clear
  };
  for (const TCase& c : {TCase{"within the bound", {1, 2, 3}, {1, 2, 3}},
                         TCase{"over the bound", {1, 2, 3, 4, 5}, {3, 4, 5}},
                         TCase{"a clear discards", {1, 2, -1, 3}, {-1, 3}},
                         TCase{"the clear stays", {-1, 1, 2, 3, 4}, {-1, 2, 3, 4}}}) {
    SCOPED_TRACE(c.Name);
    TNXWaterfallBuffers buffers;
    for (int e : c.Entries) buffers.Queue(e < 0 ? ClearEntry() : RowEntry(e), 3);
    std::vector<int> taken;
    for (const TNXWaterfallInputEntry& entry : buffers.TakeInput())
      taken.push_back(
          entry.Kind == TNXWaterfallInputEntry::TKind::Clear ? -1 : int(entry.Row->GetItem(0)));
    EXPECT_EQ(taken, c.Taken);
    EXPECT_TRUE(buffers.TakeInput().empty());
  }
}

// The first row sets both extremes without a notice; later rows notify only when they widen the
// range; a dropped row that held an extreme hands it to the next largest (smallest) row. NaN
// never counts.
TEST(WaterfallBuffers, AppendsKeepTheRunningExtremes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* Name;
    int Bound;
    std::vector<std::vector<double>> Rows;
    std::vector<double> History;  // first values
    double Min, Max;
    bool Moved;
  };
  for (const TCase& c : {
           TCase{"first row, no notice", 4, {{3, 5}}, {3}, 3, 5, false},
           TCase{"inside the range, no notice", 4, {{0, 9}, {1, 8}}, {0, 1}, 0, 9, false},
           TCase{"wider, a notice", 4, {{1, 8}, {0, 9}}, {1, 0}, 0, 9, true},
           TCase{"dropped maximum",
                 4,
                 {{1, 100}, {2, 20}, {3, 30}, {4, 10}, {5, 25}, {6, 5}},
                 {3, 4, 5, 6},
                 3,
                 30,
                 true},
           TCase{"NaN ignored", 4, {{2, nan}, {nan, 7}}, {2, nan}, 2, 7, true},
       }) {
    SCOPED_TRACE(c.Name);
    TStore store;
    for (const std::vector<double>& values : c.Rows) store.Buffers.Append(Row(values), c.Bound);
    const std::vector<double> history = Firsts(store.Buffers.History());
    ASSERT_EQ(history.size(), c.History.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
      EXPECT_TRUE(std::isnan(c.History[i]) || history[i] == c.History[i]) << i;
    }
    EXPECT_EQ(store.Buffers.GetCurrentMin(), c.Min);
    EXPECT_EQ(store.Buffers.GetCurrentMax(), c.Max);
    EXPECT_EQ(store.ExtremesMoved > 0, c.Moved);
    EXPECT_EQ(store.OldestSize, 2);
    EXPECT_EQ(store.Buffers.GetNewRowCount(), int(c.Rows.size()));
    EXPECT_EQ(store.Buffers.TakeDroppedRowCount(), int(c.Rows.size() - c.History.size()));
  }
}

// While held the history stays: rows wait (the newest `bound` of them), so do replacements and a
// clear. At the end of the hold the clear, the replacements and the rows are applied in order.
TEST(WaterfallBuffers, HoldKeepsTheHistoryUntilPendingRowsApply) {
  TStore store;
  TNXWaterfallBuffers& b = store.Buffers;
  for (int r = 1; r <= 3; ++r) b.Place(Row({double(r)}), false, 4);
  for (int r = 4; r <= 9; ++r) b.Place(Row({double(r)}), true, 4);
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(b.Replace(0, Row({10}), true, 4));
  EXPECT_TRUE(b.Replace(4, Row({60}), true, 4));  // the second waiting row (7)
  EXPECT_FALSE(b.Replace(7, Row({70}), true, 4));
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Firsts(b.AllRows(3)), (std::vector<double>{10, 2, 3})) << "a full history";
  EXPECT_EQ(Firsts(b.AllRows(4)), (std::vector<double>{10, 2, 3, 6, 60, 8, 9}));
  EXPECT_TRUE(b.ApplyPending(4));
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{6, 60, 8, 9}));
  EXPECT_EQ(b.GetCurrentMin(), 6);
  EXPECT_EQ(b.GetCurrentMax(), 60);
  EXPECT_FALSE(b.ApplyPending(4));

  b.Clear(true);
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{6, 60, 8, 9}));
  // Behind the recorded clear the history counts as empty: index 0 is the first row after it.
  EXPECT_FALSE(b.Replace(0, Row({11}), true, 4));
  EXPECT_TRUE(b.AllRows(4).empty());
  b.Place(Row({7}), true, 4);
  EXPECT_TRUE(b.Replace(0, Row({70}), true, 4));
  EXPECT_EQ(Firsts(b.AllRows(4)), (std::vector<double>{70}));
  EXPECT_EQ(store.Emptied, 0);
  b.Place(Row({5}), false, 4);  // the hold has ended: the clear goes first
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{70, 5}));
  EXPECT_EQ(store.Emptied, 1);
  EXPECT_EQ(b.GetCurrentMax(), 70);
}

// Replacing a history row outside a hold takes effect at once, rescans the extremes when the
// replaced row held one, and makes every row new for the renderer.
TEST(WaterfallBuffers, ReplacementsAndClears) {
  TStore store;
  TNXWaterfallBuffers& b = store.Buffers;
  for (double v : {1.0, 5.0, 3.0}) b.Append(Row({v}), 4);
  b.ResetNewRowCount();
  EXPECT_TRUE(b.Replace(1, Row({2}), false, 4));
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(b.GetCurrentMax(), 3);
  EXPECT_EQ(b.GetNewRowCount(), 3);
  EXPECT_FALSE(b.Replace(3, Row({9}), false, 4));
  b.Clear(false);
  EXPECT_TRUE(b.History().empty());
  EXPECT_EQ(b.GetCurrentMin(), 0);
  EXPECT_EQ(b.GetCurrentMax(), 0);
  EXPECT_FALSE(b.HasExtremes());
  EXPECT_EQ(b.GetRowSize(), 0);
  EXPECT_EQ(b.TakeDroppedRowCount(), 0) << "a clear drops nothing";
}

// A lowered bound trims the history and the waiting rows, oldest first, and rescans the extremes.
TEST(WaterfallBuffers, TrimToALoweredBound) {
  TStore store;
  TNXWaterfallBuffers& b = store.Buffers;
  for (double v : {9.0, 1.0, 4.0, 2.0, 3.0}) b.Append(Row({v}), 8);
  for (double v : {6.0, 7.0, 8.0}) b.Place(Row({v}), true, 8);
  store.ExtremesMoved = 0;
  b.Trim(2);
  EXPECT_EQ(Firsts(b.History()), (std::vector<double>{2, 3}));
  EXPECT_EQ(b.GetCurrentMin(), 2);
  EXPECT_EQ(b.GetCurrentMax(), 3);
  EXPECT_GT(store.ExtremesMoved, 0);
  EXPECT_EQ(b.TakeDroppedRowCount(), 3);
  EXPECT_EQ(Firsts(b.AllRows(3)), (std::vector<double>{2, 3, 7, 8}));
}

// The last render's record answers true once for a change of range or mode, and when forced.
TEST(WaterfallBuffers, RenderRecord) {
  TNXWaterfallBuffers b;
  EXPECT_FALSE(b.RecordRender(0, 0, false, false));
  EXPECT_TRUE(b.RecordRender(10, 0, false, false));
  EXPECT_FALSE(b.RecordRender(10, 0, false, false));
  EXPECT_TRUE(b.RecordRender(10, 0, true, false));
  EXPECT_TRUE(b.RecordRender(10, 0, true, true));
}

// Several threads at once queue rows and clears while others take the input and place it, clear,
// replace and read under the owner's lock: the lists never pass the bound and nothing is torn.
TEST(WaterfallBuffers, ThreadsQueueWhileTheOwnerMovesRows) {
  constexpr int kBound = 16;
  TSharedStore shared;
  auto& [owner, b, bad] = shared;
  shared.OnFourThreads([&](int t) {
    for (int i = 0; i < 2000; ++i) {
      b.Queue(i % 97 == 0 ? ClearEntry() : RowEntry(i), kBound);
      if ((i + t) % 3 != 0) continue;
      std::lock_guard guard(owner);
      for (TNXWaterfallInputEntry& entry : b.TakeInput()) {
        if (entry.Kind == TNXWaterfallInputEntry::TKind::Clear)
          b.Clear((i + t) % 2 == 0);
        else
          b.Place(entry.Row, (i + t) % 5 == 0, kBound);
      }
      b.Replace(std::uint32_t(i % kBound), Row({-1, 0}), (i + t) % 5 == 0, kBound);
      if (b.GetRowCount() > kBound || b.AllRows(kBound).size() > std::size_t(2 * kBound))
        bad = true;
      if (b.GetRowCount() > 0 && b.GetRowSize() != 2) bad = true;
    }
  });
  EXPECT_FALSE(bad.load());
  std::lock_guard guard(owner);
  EXPECT_LE(b.TakeInput().size(), std::size_t(kBound + 1));
}

// A row the history drops while no one else holds it is written again for the next copy of that
// size; a row still held, and the copies readers took of dropped rows, keep their values.
TEST(WaterfallBuffers, DroppedRowsAreWrittenAgainOnlyWhenNoOneHoldsThem) {
  TNXWaterfallBuffers b;
  for (double v : {1.0, 2.0}) b.Append(Row({v}), 2);
  const INXRealBufferRef held = b.History().front();
  const INXRealBuffer* second = b.History().back().get();
  for (double v : {3.0, 4.0}) b.Append(Row({v}), 2);  // drops 1 (held) and 2
  const INXRealBufferRef nine = b.TakeSpareCopy(*Row({9}));
  ASSERT_NE(nine, nullptr);
  EXPECT_EQ(nine.get(), second) << "the row no one held";
  EXPECT_EQ(nine->GetItem(0), 9);
  EXPECT_EQ(held->GetItem(0), 1);
  EXPECT_EQ(b.TakeSpareCopy(*Row({9})), nullptr) << "the held row was not kept";

  const std::vector<INXRealBufferRef> copies = b.HoldRows();
  for (double v : {5.0, 6.0})
    b.Append(Row({v}), 2);  // drops 3 and 4, whose blocks the copies share
  for (double v : {7.0, 8.0}) EXPECT_EQ(b.TakeSpareCopy(*Row({v}))->GetItem(0), v);
  EXPECT_EQ(Firsts(copies), (std::vector<double>{3, 4}));

  b.Append(Row({10}), 2);
  EXPECT_EQ(b.TakeSpareCopy(*Row({1, 2})), nullptr) << "a spare of another size";
  b.Trim(0);  // a trim drops rows the same way
  EXPECT_NE(b.TakeSpareCopy(*Row({11})), nullptr);
}

// Several threads at once write spare copies and queue them while others place them, drop rows
// and take copies of the history: every copy keeps the values it had when it was taken.
TEST(WaterfallBuffers, SpareCopiesNeverChangeARowSomeoneHolds) {
  constexpr int kBound = 8;
  TSharedStore shared;
  auto& [owner, b, bad] = shared;
  shared.OnFourThreads([&](int t) {
    std::vector<std::pair<INXRealBufferRef, double>> taken;
    for (int i = 0; i < 3000; ++i) {
      const double value = t * 10000 + i;
      const INXRealBufferRef values = Row({value, value});
      TNXWaterfallInputEntry entry;
      entry.Row = b.TakeSpareCopy(*values);
      if (!entry.Row) entry.Row = values;
      b.Queue(std::move(entry), kBound);
      if ((i + t) % 3 != 0) continue;
      std::lock_guard guard(owner);
      for (TNXWaterfallInputEntry& input : b.TakeInput())
        if (input.Kind == TNXWaterfallInputEntry::TKind::Row) b.Append(input.Row, kBound);
      if (i % 50 == 0) b.Trim(kBound / 2);
      if (const auto copies = b.HoldRows(); i % 7 == 0 && !copies.empty())
        taken.emplace_back(copies.back(), copies.back()->GetItem(0));
    }
    for (const auto& [copy, first] : taken)
      if (copy->GetItem(0) != first || copy->GetItem(1) != first) bad = true;
  });
  EXPECT_FALSE(bad.load());
}
