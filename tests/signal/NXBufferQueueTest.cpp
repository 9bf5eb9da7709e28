// ctest-labels: threading
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "NXRealBuffer.h"
#include "NXVariantStorages.h"
#include "ThreadTestSupport.h"
#include "TypedBufferTesting.h"

namespace {

using TQueue = TNXBufferQueue<INXRealBuffer>;

// A buffer of `size` samples counting up from `first`.
std::shared_ptr<INXRealBuffer> Ramp(double first, std::uint32_t size) {
  // Holds first, first+1, …, first+size-1.
  std::vector<double> values(size);
  std::iota(values.begin(), values.end(), first);
  return TNXRealBuffer::CreateData(values.data(), size);
}

// Pop fills the whole target buffer or nothing: 120 takes all 100 samples of the first buffer and
// 20 of the second. That leaves the extract offset at 20 in the second buffer and 30 samples
// queued.
TEST(NXBufferQueue, PopTakesExactlyTheAskedCountAcrossBufferBoundaries) {
  TQueue queue;
  queue.Push(Ramp(0, 100));
  queue.Push(Ramp(100, 50));
  auto taken = TNXRealBuffer::CreateSize(120);
  ASSERT_TRUE(queue.Pop(*taken));
  EXPECT_EQ(Values(*taken), Values(*Ramp(0, 120)));
  EXPECT_EQ(queue.GetExtractOffset(), 20u);
  EXPECT_EQ(queue.GetCount(), 30u);

  auto tooMany = TNXRealBuffer::CreateValue(-1, 31);
  // 31 requested with 30 queued fails, and neither the target's -1 fill nor the queue changes.
  EXPECT_FALSE(queue.Pop(*tooMany));
  EXPECT_EQ(Values(*tooMany), std::vector<double>(31, -1));
  EXPECT_EQ(queue.GetCount(), 30u);

  auto rest = TNXRealBuffer::CreateSize(30);
  ASSERT_TRUE(queue.Pop(*rest));
  EXPECT_EQ(Values(*rest), Values(*Ramp(120, 30)));
  EXPECT_EQ(queue.GetCount(), 0u);
  // Once the queue is drained, the offset and first-buffer size fall back to 0.
  EXPECT_EQ(queue.GetExtractOffset(), 0u);
  EXPECT_EQ(queue.GetFirstBufferSize(), 0u);
}

TEST(NXBufferQueue, PushingSharesTheBufferAndPoppingLeavesItIntact) {
  TQueue queue;
  const auto pushed = Ramp(0, 8);
  queue.Push(pushed);
  auto taken = TNXRealBuffer::CreateSize(3);
  ASSERT_TRUE(queue.Pop(*taken));
  EXPECT_EQ(Values(*pushed), Values(*Ramp(0, 8)));
  // An empty pop succeeds without touching the queue.
  auto none = TNXRealBuffer::Create();
  EXPECT_TRUE(queue.Pop(*none));
  // 8 pushed minus 3 taken.
  EXPECT_EQ(queue.GetCount(), 5u);
}

TEST(NXBufferQueue, PushAboveTheLimitDropsTheOldestBuffer) {
  struct TCase {
    std::uint32_t TakenFromOldest;  // popped before the push that overflows
  };
  // Only the untaken samples of the dropped buffer leave the count.
  for (const TCase item : {TCase{0}, TCase{24}}) {
    TQueue queue;
    queue.Push(Ramp(0, 1024));
    // 1024 + 1,022,476 = 1,023,500 samples queued.
    queue.Push(TNXRealBuffer::CreateValue(5000, 1'022'476));  // 1,023,500 queued
    auto taken = TNXRealBuffer::CreateSize(item.TakenFromOldest);
    ASSERT_TRUE(queue.Pop(*taken));
    // Dropping the oldest buffer removes its 1024 - taken untaken samples, so either case ends at
    // 1,022,476 + 1024 = 1,023,500. The next sample is the 5000 of the second buffer.
    queue.Push(Ramp(0, 1024));  // 1,024,524 - taken: above the limit
    EXPECT_EQ(queue.GetCount(), 1'023'500u);
    EXPECT_EQ(queue.GetExtractOffset(), 0u);
    auto next = TNXRealBuffer::CreateSize(1);
    ASSERT_TRUE(queue.Pop(*next));
    EXPECT_EQ(next->GetItem(0), 5000);
  }
}

TEST(NXBufferQueue, OneDropPerPushCanLeaveTheQueueAboveTheLimit) {
  TQueue queue;
  queue.Push(TNXRealBuffer::CreateSize(10));
  queue.Push(TNXRealBuffer::CreateSize(10));
  // 10 + 10 + limit: above the limit by 20, and the drop of the oldest 10 leaves it at limit + 10.
  queue.Push(TNXRealBuffer::CreateSize(TQueue::kMaxQueuedSamples));
  EXPECT_EQ(queue.GetCount(), TQueue::kMaxQueuedSamples + 10);
  // limit + 11 drops one more 10, leaving limit + 1, still above the limit.
  queue.Push(TNXRealBuffer::CreateSize(1));
  EXPECT_EQ(queue.GetCount(), TQueue::kMaxQueuedSamples + 1);
}

TEST(NXBufferQueue, FirstBufferLeavesOnlyItsUntakenSamplesFromTheCount) {
  TQueue queue;
  EXPECT_EQ(queue.GetFirstBuffer(), nullptr);
  const auto first = Ramp(0, 100);
  queue.Push(first);
  queue.Push(Ramp(100, 50));
  auto taken = TNXRealBuffer::CreateSize(60);
  ASSERT_TRUE(queue.Pop(*taken));
  EXPECT_EQ(queue.GetFirstBufferSize(), 100u);
  // Taking the first buffer out removes its 40 untaken samples: 90 - 40 = 50. Its reported size,
  // checked above, is the whole 100.
  EXPECT_EQ(queue.GetFirstBuffer(), first);
  EXPECT_EQ(queue.GetCount(), 50u);
  auto rest = TNXRealBuffer::CreateSize(50);
  ASSERT_TRUE(queue.Pop(*rest));
  EXPECT_EQ(Values(*rest), Values(*Ramp(100, 50)));
  queue.Push(Ramp(0, 7));
  queue.Clear();
  EXPECT_EQ(queue.GetCount(), 0u);
  EXPECT_EQ(queue.GetFirstBufferSize(), 0u);
}

// A producer pushing buffers of uneven sizes while a consumer takes fixed blocks: every sample
// arrives once, in order.
TEST(NXBufferQueue, ProducerAndConsumerThreadsSeeEverySampleInOrder) {
  constexpr std::uint32_t kBlock = 1024;
  constexpr std::uint32_t kBlocks = 400;
  constexpr std::uint32_t kTotal = kBlock * kBlocks;  // below the limit: nothing is dropped
  TQueue queue;
  thread_test::TEventCount pushed;  // samples
  std::thread producer([&] {
    std::uint32_t sent = 0;
    // Sizes run 1, 98, 195, … and wrap modulo 1500, so buffers straddle the consumer's 1024-sample
    // blocks unevenly.
    for (std::uint32_t size = 1; sent < kTotal; size = size % 1500 + 97) {
      const std::uint32_t count = std::min(size, kTotal - sent);
      queue.Push(Ramp(sent, count));
      pushed.Add(int(count));
      sent += count;
    }
  });
  auto block = TNXRealBuffer::CreateSize(kBlock);
  std::uint32_t received = 0;
  bool inOrder = true;
  while (received < kTotal) {
    // Waits until enough samples are pushed, so the Pop below cannot fail for lack of data.
    pushed.WaitFor(int(received + kBlock));
    ASSERT_TRUE(queue.Pop(*block));
    const double* values = block->Read();
    // Each value must equal its sample index; the Ramp calls start each buffer at the count sent
    // so far.
    for (std::uint32_t i = 0; i < kBlock; ++i) inOrder = inOrder && values[i] == received + i;
    received += kBlock;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(queue.GetCount(), 0u);
}

}  // namespace
