// ctest-labels: threading
// Ordered sends on one pin from several threads at once, some queues dropped meanwhile: one send
// at a time reaches the sink, each thread's operations in the order it made them, and no thread
// is left waiting.
#include "KVOrderedSends.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVStreamTypes.h"
#include "ThreadTestSupport.h"

namespace {

class TNumbered : public TFJNotifyOperation {
 public:
  TNumbered(int thread, int number) : Thread(thread), Number(number) {}
  const int Thread;
  const int Number;
};

TEST(KVOrderedSendsThreads, SeveralThreadsSendAndDropAtOnce) {
  thread_test::THangGuard guard("ordered sends");
  constexpr int kSenders = 4;
  constexpr int kSends = 500;
  TKVFJAudioSourcePin source(nullptr, nullptr);
  TKVOrderedSends sends(source);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> disorders{0};
  std::mutex mutex;
  std::map<int, int> last;  // per thread, the last number delivered
  int delivered = 0;
  TKVFJAudioSinkPin sink(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        const auto* numbered = operation->As<TNumbered>();
        if (!numbered) return false;
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();  // widens the window of an overlap
        {
          std::lock_guard lock(mutex);
          auto [entry, first] = last.try_emplace(numbered->Thread, -1);
          if (numbered->Number <= entry->second) ++disorders;
          entry->second = numbered->Number;
          ++delivered;
        }
        --inside;
        return false;
      });
  source.Connect(sink);
  std::atomic<bool> sending{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t)
    threads.emplace_back([&, t] {
      auto watch = guard.Watch("sender " + std::to_string(t));
      for (int i = 0; i < kSends; ++i, watch.Step()) sends.Send(std::make_shared<TNumbered>(t, i));
    });
  std::thread dropper([&] {
    auto watch = guard.Watch("dropper");
    for (; sending; watch.Step()) {
      sends.Drop();
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  sending = false;
  dropper.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(disorders, 0);
  // Nobody is left sending: the next operation goes out at once, on this thread.
  const int before = [&] {
    std::lock_guard lock(mutex);
    return delivered;
  }();
  sends.Send(std::make_shared<TNumbered>(kSenders, 0));
  std::lock_guard lock(mutex);
  EXPECT_EQ(delivered, before + 1);
  EXPECT_GT(before, 0);
  sink.Disconnect();
}

}  // namespace
