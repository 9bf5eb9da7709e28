// ctest-labels: threading
#include "NXKeptBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NXRealBuffer.h"
#include "ThreadTestSupport.h"

namespace {

constexpr std::uint32_t kSize = 64;

// Writes a result whose every value is `value` and hands it out.
std::shared_ptr<TNXRealBuffer> Produce(TNXKeptBuffer<TNXRealBuffer>& kept, double value) {
  double* values = kept.Write(kSize);
  std::fill(values, values + kSize, value);
  return kept.Share();
}

bool AllEqual(const std::shared_ptr<INXRealBuffer>& buffer, double value) {
  const double* values = buffer->Read();
  return buffer->GetSize() == kSize &&
         std::all_of(values, values + kSize, [&](double v) { return v == value; });
}

// What a receiver does with a result before the next one is written, and whether the producer
// may then write the next one into the same buffer object.
TEST(NXKeptBufferTest, ReceiversKeepTheirValuesWhateverTheyKeep) {
  struct TCase {
    const char* Name;
    // Keeps something of the result (or nothing); answers what it kept, to be checked.
    std::shared_ptr<INXRealBuffer> (*Keep)(const std::shared_ptr<TNXRealBuffer>& result);
    bool SameObjectNext;
  };
  const TCase cases[] = {
      {"keeps nothing", [](const auto&) { return std::shared_ptr<INXRealBuffer>(); }, true},
      {"keeps the buffer",
       [](const auto& result) -> std::shared_ptr<INXRealBuffer> { return result; }, false},
      {"keeps a copy on the block",
       [](const auto& result) {
         return std::dynamic_pointer_cast<INXRealBuffer>(result->MakeCopy());
       },
       true},
      {"keeps a second reference",
       [](const auto& result) {
         auto copy = result;
         return std::static_pointer_cast<INXRealBuffer>(copy);
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNXKeptBuffer<TNXRealBuffer> kept;
    std::vector<std::shared_ptr<INXRealBuffer>> keptByReceiver;
    const TNXRealBuffer* previous = nullptr;
    for (int result = 1; result <= 4; ++result) {
      const std::shared_ptr<TNXRealBuffer> buffer = Produce(kept, result);
      if (previous) {
        EXPECT_EQ(buffer.get() == previous, c.SameObjectNext) << "result " << result;
      }
      previous = buffer.get();
      if (auto held = c.Keep(buffer)) keptByReceiver.push_back(held);
    }
    for (size_t i = 0; i < keptByReceiver.size(); ++i)
      EXPECT_TRUE(AllEqual(keptByReceiver[i], double(i + 1))) << "result " << i + 1;
  }
}

// A receiver may attach data to the buffer it got or give up its block's ownership; the next
// result comes without either.
TEST(NXKeptBufferTest, AResultCarriesNothingThatAReceiverLeftOnTheLastOne) {
  TNXKeptBuffer<TNXRealBuffer> kept;
  Produce(kept, 1)->AddCustom(TNXRealBuffer::CreateSize(1));
  EXPECT_EQ(Produce(kept, 2)->GetCustomCount(), 0);
  Produce(kept, 3)->RemoveOwnerShip();
  const auto next = Produce(kept, 4);
  EXPECT_TRUE(next->OwnsData());
  EXPECT_TRUE(AllEqual(next, 4));
}

// Results handed to consumer threads, which check them, keep some and release the others at any
// moment while the producer writes the next ones: no kept result changes, and (under
// ThreadSanitizer) no write into a released buffer races with a consumer's last reads of it.
TEST(NXKeptBufferTest, ResultsReleasedOnOtherThreadsAreWrittenAgainSafely) {
  thread_test::THangGuard guard("the kept-buffer stress");
  constexpr int kResults = 4000;
  constexpr int kConsumers = 3;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<INXRealBuffer>> queue;
  bool done = false;
  // What each consumer kept, with the value it held on receipt.
  std::vector<std::vector<std::pair<std::shared_ptr<INXRealBuffer>, double>>> keptByConsumer(
      kConsumers);
  std::vector<int> wrongOnReceipt(kConsumers, 0);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&, c] {
      auto watch = guard.Watch("consumer " + std::to_string(c));
      for (int taken = 0;; ++taken, watch.Step()) {
        std::shared_ptr<INXRealBuffer> result;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return done || !queue.empty(); });
          if (queue.empty()) return;
          result = std::move(queue.front());
          queue.pop_front();
        }
        changed.notify_all();
        const double first = result->Read()[0];
        if (!AllEqual(result, first)) ++wrongOnReceipt[size_t(c)];
        if (taken % 7 == 0) keptByConsumer[size_t(c)].emplace_back(std::move(result), first);
      }
    });
  }
  TNXKeptBuffer<TNXRealBuffer> kept;
  {
    auto producer = guard.Watch("the producer");
    for (int result = 1; result <= kResults; ++result, producer.Step()) {
      auto buffer = Produce(kept, result);
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return queue.size() < 4; });
      queue.push_back(std::move(buffer));
      changed.notify_all();
    }
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  for (auto& consumer : consumers) consumer.join();
  for (int c = 0; c < kConsumers; ++c) {
    EXPECT_EQ(wrongOnReceipt[size_t(c)], 0);
    for (const auto& [result, value] : keptByConsumer[size_t(c)])
      EXPECT_TRUE(AllEqual(result, value));
  }
}

}  // namespace
