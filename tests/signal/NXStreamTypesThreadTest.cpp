// ctest-labels: threading
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "NXStreamTypes.h"

namespace {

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

}  // namespace
