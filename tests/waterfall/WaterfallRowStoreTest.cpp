// The waterfall's row store through its public operations: extremes and their rescans, hold,
// matrices, replacements, clears, the history bound and the pin handler's streams.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "NXIntegerBuffer.h"
#include "NXRealMatrixBuffer.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

// The first value of every history row, oldest first.
std::vector<double> FirstValues(TNXWaterfall& waterfall) {
  std::vector<double> values;
  for (const INXRealBufferRef& row : waterfall.GetHoldBuffers()) values.push_back(row->GetItem(0));
  return values;
}

std::vector<double> AllFirstValues(TNXWaterfall& waterfall) {
  std::vector<double> values;
  for (const INXRealBufferRef& row : waterfall.GetAllBuffers()) values.push_back(row->GetItem(0));
  return values;
}

void AddRows(TNXWaterfall& waterfall, std::initializer_list<std::vector<double>> rows) {
  for (const std::vector<double>& values : rows)
    waterfall.AddInputBuffer(
        TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size())));
  waterfall.ProcessInputBuffers();
}

}  // namespace

// The running extremes follow each addition and are rescanned when the dropped row held one;
// NaN never counts.
TEST(WaterfallRowStore, ExtremesFollowTheHistory) {
  struct TCase {
    const char* Name;
    int Samples;
    std::vector<std::vector<double>> Rows;
    std::vector<double> History;  // first values
    double Min, Max;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const TCase& c : {
           TCase{"first row sets both", 4, {{3, 5}}, {3}, 3, 5},
           TCase{"dropped maximum rescans",
                 4,
                 {{1, 100}, {2, 20}, {3, 30}, {4, 10}, {5, 25}, {6, 5}},
                 {3, 4, 5, 6},
                 3,
                 30},
           TCase{"dropped minimum rescans", 3, {{-9, 0}, {1, 2}, {2, 3}, {3, 4}}, {1, 2, 3}, 1, 4},
           TCase{"equal extremes rescan both", 2, {{0, 9}, {0, 9}, {1, 8}}, {0, 1}, 0, 9},
           TCase{"NaN is skipped", 4, {{nan, 2}, {1, nan}, {nan, nan}}, {nan, 1, nan}, 1, 2},
       }) {
    SCOPED_TRACE(c.Name);
    TNXWaterfall waterfall(nullptr);
    waterfall.XAxis().SetSamples(c.Samples);
    for (const std::vector<double>& row : c.Rows)
      waterfall.AddInputBuffer(TNXRealBuffer::CreateData(row.data(), std::uint32_t(row.size())));
    waterfall.ProcessInputBuffers();
    const std::vector<double> history = FirstValues(waterfall);
    ASSERT_EQ(history.size(), c.History.size());
    for (std::size_t i = 0; i < history.size(); ++i)
      if (!std::isnan(c.History[i])) {
        EXPECT_EQ(history[i], c.History[i]) << i;
      }
    EXPECT_EQ(waterfall.GetCurrentMin(), c.Min);
    EXPECT_EQ(waterfall.GetCurrentMax(), c.Max);
    EXPECT_EQ(waterfall.YAxis().GetSamples(), 2);
  }
}

// Held, rows wait (only the newest Samples of them), replacements and a clear wait too; the end
// of the hold applies the clear, the replacements, then the new rows.
TEST(WaterfallRowStore, HoldKeepsTheHistoryUntilItEnds) {
  TNXWaterfall waterfall(nullptr);
  waterfall.XAxis().SetSamples(4);
  AddRows(waterfall, {{1}, {2}});
  waterfall.SetHold(true);
  for (double v = 10; v < 20; ++v) waterfall.AddInputBuffer(Row({v}));
  waterfall.ProcessInputBuffers();
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{1, 2}));
  // Held history row 0 is replaced when the hold ends; index 2 + 1 is the second pending row.
  waterfall.SetBufferChecked(0, Row({-5}));
  waterfall.SetBufferChecked(3, Row({-7}));
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{1, 2}));
  EXPECT_EQ(AllFirstValues(waterfall), (std::vector<double>{-5, 2, 16, -7, 18, 19}));
  waterfall.SetHold(false);
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{16, -7, 18, 19}));
  EXPECT_EQ(waterfall.GetCurrentMin(), -7);
  EXPECT_EQ(waterfall.GetCurrentMax(), 19);

  // A clear while held keeps the rows on display until the hold ends.
  waterfall.SetHold(true);
  waterfall.Clear();
  EXPECT_EQ(FirstValues(waterfall).size(), 4u);
  waterfall.SetHold(false);
  EXPECT_TRUE(FirstValues(waterfall).empty());
  EXPECT_EQ(waterfall.GetCurrentMax(), 0);
}

// A clear while held (a restart on the pin, or Clear) empties the history for what follows it:
// a matrix's rows and SetBufferChecked's indexes count from the rows that came after the clear,
// so the held display ends the hold with the rows the same steps give without a hold, and
// GetAllBuffers shows them while it waits.
TEST(WaterfallRowStore, RowsAfterAHeldClearMatchTheUnheldOnes) {
  NXRegisterSignalStreamTypes();
  enum class TClear { StartOnThePin, ClearCall };
  enum class TThen { Matrix, SetBufferChecked };
  struct TOutcome {
    std::vector<double> AllRows;  // GetAllBuffers before the hold ends
    std::vector<double> History;  // once the hold has ended
    std::vector<bool> Raised;     // of each SetBufferChecked
  };
  auto run = [](TClear clear, TThen then, bool held) {
    TNXWaterfall waterfall(nullptr);
    TNXFJRealMatrixSourcePin source(nullptr, nullptr);
    source.Connect(*waterfall.GetInputPin());
    AddRows(waterfall, {{0}, {1}, {2}, {3}, {4}});
    waterfall.SetHold(held);
    if (clear == TClear::StartOnThePin)
      source.Notify(std::make_shared<TFJStartSpectrumOperation>(8000.0));
    else
      waterfall.Clear();
    TOutcome outcome;
    if (then == TThen::Matrix) {
      auto matrix = TNXRealMatrixBuffer::CreateSize(3, 2);
      for (int r = 0; r < 3; ++r) matrix->SetItem(r, 0, 100 + r);
      source.SubmitBuffer(matrix);
      waterfall.ProcessInputBuffers();
    } else {
      waterfall.AddInputBuffer(Row({100}));
      waterfall.AddInputBuffer(Row({101}));
      for (std::uint32_t index : {1u, 3u}) {
        try {
          waterfall.SetBufferChecked(index, Row({-double(index)}));
          outcome.Raised.push_back(false);
        } catch (const ERangeError&) {
          outcome.Raised.push_back(true);
        }
      }
    }
    outcome.AllRows = AllFirstValues(waterfall);
    waterfall.SetHold(false);
    outcome.History = FirstValues(waterfall);
    return outcome;
  };
  for (TClear clear : {TClear::StartOnThePin, TClear::ClearCall})
    for (TThen then : {TThen::Matrix, TThen::SetBufferChecked}) {
      SCOPED_TRACE(std::string(clear == TClear::StartOnThePin ? "start on the pin" : "Clear") +
                   (then == TThen::Matrix ? ", matrix" : ", SetBufferChecked"));
      const TOutcome free = run(clear, then, false);
      const TOutcome held = run(clear, then, true);
      const bool matrix = then == TThen::Matrix;
      const std::vector<double> rows =
          matrix ? std::vector<double>{100, 101, 102} : std::vector<double>{100, -1};
      const std::vector<bool> raised =
          matrix ? std::vector<bool>{} : std::vector<bool>{false, true};
      EXPECT_EQ(free.History, rows);
      EXPECT_EQ(free.Raised, raised);
      EXPECT_EQ(held.AllRows, free.AllRows) << "while held";
      EXPECT_EQ(held.History, free.History) << "after the hold";
      EXPECT_EQ(held.Raised, free.Raised);
    }
}

// SetBufferChecked past the history and the pending rows raises with the index; the queued rows
// have been brought in all the same.
TEST(WaterfallRowStore, SetBufferCheckedRangeAndPendingRows) {
  TNXWaterfall waterfall(nullptr);
  AddRows(waterfall, {{0}, {1}, {2}, {3}, {4}});
  waterfall.SetHold(true);
  waterfall.AddInputBuffer(Row({5}));
  waterfall.AddInputBuffer(Row({6}));
  try {
    waterfall.SetBufferChecked(7, Row({70}));
    FAIL() << "no exception";
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "Index out of range = 7");
  }
  waterfall.SetBufferChecked(6, Row({60}));
  EXPECT_EQ(AllFirstValues(waterfall), (std::vector<double>{0, 1, 2, 3, 4, 5, 60}));
  waterfall.SetHold(false);
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{0, 1, 2, 3, 4, 5, 60}));
}

// A matrix on the pin overwrites the rows that exist, from the oldest, and appends the rest;
// an integer buffer converts value by value; a start clears what was queued before it.
TEST(WaterfallRowStore, PinStreamsPlaceRows) {
  NXRegisterSignalStreamTypes();
  struct TCase {
    const char* Name;
    int ExistingRows;
    bool Matrix;
    std::vector<double> Expected;
  };
  for (const TCase& c : {TCase{"matrix on empty", 0, true, {100, 101, 102}},
                         TCase{"matrix on five", 5, true, {100, 101, 102, 3, 4}},
                         TCase{"integers", 2, false, {0, 1, -3}}}) {
    SCOPED_TRACE(c.Name);
    TNXWaterfall waterfall(nullptr);
    for (int i = 0; i < c.ExistingRows; ++i) waterfall.AddInputBuffer(Row({double(i)}));
    waterfall.ProcessInputBuffers();
    if (c.Matrix) {
      auto matrix = TNXRealMatrixBuffer::CreateSize(3, 2);
      for (int r = 0; r < 3; ++r) matrix->SetItem(r, 0, 100 + r);
      TNXFJRealMatrixSourcePin source(nullptr, nullptr);
      source.Connect(*waterfall.GetInputPin());
      source.SubmitBuffer(matrix);
    } else {
      auto integers = TNXIntegerBuffer::CreateSize(2);
      integers->SetItem(0, -3);
      integers->SetItem(1, 7);
      TNXFJIntegerSourcePin source(nullptr, nullptr);
      source.Connect(*waterfall.GetInputPin());
      source.SubmitBuffer(integers);
    }
    waterfall.ProcessInputBuffers();
    EXPECT_EQ(FirstValues(waterfall), c.Expected);
  }
}

// A start takes the rate and the domain, and clears the waterfall, discarding rows queued
// before it; a start without a rate means 10000 Hz.
TEST(WaterfallRowStore, StartClearsAndSetsTheRate) {
  NXRegisterSignalStreamTypes();
  TNXWaterfall waterfall(nullptr);
  TNXFJRealSourcePin source(nullptr, nullptr);
  source.Connect(*waterfall.GetInputPin());
  AddRows(waterfall, {{1}, {2}});
  source.SubmitBuffer(Row({3}));
  source.Notify(std::make_shared<TFJStartSpectrumOperation>(8000.0));
  source.SubmitBuffer(Row({4}));
  waterfall.ProcessInputBuffers();
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{4}));
  EXPECT_EQ(waterfall.GetSampleRate(), 8000);
  EXPECT_TRUE(waterfall.GetFrequencyDomain());
  source.Notify(std::make_shared<TFJStartOperation>());
  waterfall.ProcessInputBuffers();
  EXPECT_EQ(waterfall.GetSampleRate(), 10000);
  EXPECT_FALSE(waterfall.GetFrequencyDomain());
  EXPECT_TRUE(FirstValues(waterfall).empty());
  // Rows queued after a start keep the bound like any others.
  waterfall.XAxis().SetSamples(4);
  source.Notify(std::make_shared<TFJStartSpectrumOperation>(8000.0));
  for (double v = 1; v <= 9; ++v) source.SubmitBuffer(Row({v}));
  waterfall.ProcessInputBuffers();
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{6, 7, 8, 9}));
}

// Lowering Samples below the history trims every list at the next move, oldest first, and
// rescans the extremes; a bound below 1 counts as 1.
TEST(WaterfallRowStore, LoweredSamplesTrimTheHistory) {
  TNXWaterfall waterfall(nullptr);
  waterfall.XAxis().SetSamples(8);
  AddRows(waterfall, {{90}, {1}, {2}, {3}, {4}, {5}, {6}, {-40}});
  waterfall.XAxis().SetSamples(3);
  waterfall.ProcessInputBuffers();
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{5, 6, -40}));
  EXPECT_EQ(waterfall.GetCurrentMax(), 6);
  EXPECT_EQ(waterfall.GetCurrentMin(), -40);
  waterfall.XAxis().SetSamples(-5);
  AddRows(waterfall, {{7}});
  EXPECT_EQ(FirstValues(waterfall), (std::vector<double>{7}));
}

// With autoscale the level range is the history's, else (and for an empty history) the level
// axis' own.
TEST(WaterfallRowStore, LevelRange) {
  TNXWaterfall waterfall(nullptr);
  TNXLevelAxis& axis = *waterfall.GetLevels()->GetAxis();
  EXPECT_EQ(waterfall.GetLevelMin(), axis.GetMin());
  EXPECT_EQ(waterfall.GetLevelMax(), axis.GetMax());
  AddRows(waterfall, {{-2, 9}});
  EXPECT_EQ(waterfall.GetLevelMin(), -2);
  EXPECT_EQ(waterfall.GetLevelMax(), 9);
  axis.SetAutoscale(false);
  EXPECT_EQ(waterfall.GetLevelMin(), 0);
  EXPECT_EQ(waterfall.GetLevelMax(), 1000);
}
