// ctest-labels: threading
#include "ErrorHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DroppedErrors.h"
#include "Exceptions.h"

namespace {

using TReport = TDroppedErrors::TReport;

// Installs a recording hook for the test's lifetime and puts the previous one back after.
class ErrorHook : public ::testing::Test {
 protected:
  std::vector<TReport> Reports() { return FDropped.Reports(); }

 private:
  TDroppedErrors FDropped;
};

// ReportDroppedException is called inside the catch block, where the caught exception is still the
// one being handled.
void DropAt(std::string_view place, const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    ReportDroppedException(place);
  }
}

TEST_F(ErrorHook, ReportsTheTextAndPlaceOfEachDroppedException) {
  DropAt("first", [] { throw ERangeError("Index out of range = 7"); });
  DropAt("second", [] { throw std::logic_error("broken"); });
  // A thrown value that is not an exception class is reported as "Unknown exception".
  DropAt("third", [] { throw 42; });
  ReportDroppedError("plain text", "fourth");
  EXPECT_EQ(Reports(), (std::vector<TReport>{{"Index out of range = 7", "first"},
                                             {"broken", "second"},
                                             {"Unknown exception", "third"},
                                             {"plain text", "fourth"}}));
}

TEST_F(ErrorHook, AHookThatRaisesIsDroppedAndTheEmptyHookDoesNothing) {
  // SetErrorHook returns the hook it replaces, here the fixture's recorder.
  TErrorHook recorder = SetErrorHook([](std::string_view, std::string_view) { throw 1; });
  // A hook that throws must not let the exception escape ReportDroppedError.
  EXPECT_NO_THROW(ReportDroppedError("text", "place"));
  SetErrorHook({});
  EXPECT_NO_THROW(ReportDroppedError("text", "place"));
  // The value returned is the empty hook installed above, which converts to false. Putting the
  // recorder back makes "back"/"again" its only report, because the two earlier reports went to
  // the throwing hook and the empty hook.
  EXPECT_FALSE(SetErrorHook(recorder));  // the empty hook was installed
  ReportDroppedError("back", "again");
  EXPECT_EQ(Reports(), (std::vector<TReport>{{"back", "again"}}));
}

// Several threads report while others install and restore hooks: every report reaches exactly
// one of the installed hooks, and nothing races.
TEST_F(ErrorHook, InstallingAndReportingFromSeveralThreadsAtOnce) {
  std::atomic<int> heard{0};
  TErrorHook counter = [&heard](std::string_view text, std::string_view place) {
    if (text == "tick" && place == "thread") ++heard;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The two even threads each report 2000 times, 4000 reports in all. The two odd threads
        // swap the counter hook in and out.
        if (t % 2 == 0) {
          DropAt("thread", [] { throw Exception("tick"); });
        } else {
          TErrorHook previous = SetErrorHook(counter);
          SetErrorHook(previous);
        }
      }
    });
  for (auto& thread : threads) thread.join();
  // Each report is heard either by the recorder or by the counter, so the two tallies together
  // must be 4000.
  std::size_t recorded = Reports().size();
  EXPECT_EQ(recorded + std::size_t(heard.load()), 2u * 2000u)
      << "every report reaches exactly one hook";
}

}  // namespace
