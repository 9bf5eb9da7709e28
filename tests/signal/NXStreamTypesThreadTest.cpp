// ctest-labels: threading
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NXStreamTypes.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;

// A clock thread sends runs (start, range, buffers, stop) while other threads link fresh sinks
// to the ranged pin and unlink them: a sink that gets a buffer of a run has got that run's range
// before it, wherever its link fell in the run.
TEST(RangedSourcePinThreadTest, ASinkLinkedWhileTheStreamRunsGetsTheRangeBeforeBuffers) {
  TNXFJRealRangedSourcePin source(nullptr, nullptr);
  std::atomic<bool> running{true};
  std::thread clock([&] {
    auto buffer = TNXRealBuffer::CreateValue(1.0, 4);
    for (int run = 1; run <= 2000; ++run) {
      source.Notify(std::make_shared<TFJStartSpectrumOperation>(8000.0));
      source.Notify(std::make_shared<TFJTypedSuppliedRangeOperation<double>>(0.0, -run, run));
      source.SubmitBuffer(buffer);
      source.Stop();
    }
    running = false;
  });
  std::atomic<int> faults{0};
  std::vector<std::thread> linkers;
  for (int t = 0; t < 3; ++t)
    linkers.emplace_back([&] {
      while (running) {
        bool ranged = false;
        TNXFJRealSinkPin sink(
            nullptr, nullptr,
            [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
              if (state.Contains(nsNewLink)) return false;
              if (operation->IsType<TFJTypedSuppliedRangeOperation<double>>()) ranged = true;
              if (operation->IsType<TFJStopOperation>()) ranged = false;
              if (operation->IsType<TFJSuppliedBufferOperation>() && !ranged) ++faults;
              return false;
            });
        source.Connect(sink);
        std::this_thread::yield();
        sink.Disconnect();
      }
    });
  clock.join();
  for (auto& thread : linkers) thread.join();
  EXPECT_EQ(faults.load(), 0);
}

// A sink linked on another thread while the range is being sent (its first sink's handler holds
// the send) gets the range from the replay, since the pin keeps it before it sends it; that send,
// which took its links before the new one, does not give it the range a second time.
TEST(RangedSourcePinThreadTest, ASinkLinkedDuringTheSendOfARangeGetsThatRangeOnce) {
  TNXFJRealRangedSourcePin source(nullptr, nullptr);
  TEventCount inRange, linked;
  TNXFJRealSinkPin first(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (!operation->IsType<TFJTypedSuppliedRangeOperation<double>>()) return false;
        ++inRange;
        linked.WaitFor(1);
        return false;
      });
  std::vector<std::string> seen;  // only the linking thread's replay and this thread's sends
  TNXFJRealSinkPin late(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
        if (state.Contains(nsNewLink)) return false;
        if (auto* range = operation->As<TFJTypedSuppliedRangeOperation<double>>())
          seen.push_back("range " + std::to_string(int(range->Maximum)));
        else if (operation->IsType<TFJStartSampleRateOperation>())
          seen.push_back("start");
        else if (operation->IsType<TFJSuppliedBufferOperation>())
          seen.push_back("buffer");
        return false;
      });
  source.Connect(first);
  source.Notify(std::make_shared<TFJStartSpectrumOperation>(8000.0));
  std::thread sender([&] {
    source.Notify(std::make_shared<TFJTypedSuppliedRangeOperation<double>>(0.0, -3.0, 3.0));
  });
  inRange.WaitFor(1);
  source.Connect(late);
  ++linked;
  sender.join();
  source.SubmitBuffer(TNXRealBuffer::CreateValue(1.0, 4));
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "range 3", "buffer"}));
}

}  // namespace
