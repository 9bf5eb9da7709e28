// ctest-labels: threading
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "NXSimpleDataBuffer.h"

namespace {

// A producer fills its buffer, hands a copy to a consumer thread and at once writes into its
// buffer again; the consumer must only ever see the values of the moment of the hand-over.
TEST(NXSimpleDataBufferThreads, ShareThenWriteKeepsEachSideItsOwnBytes) {
  constexpr int kRounds = 2000;
  constexpr std::uint32_t kSize = 256;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<TNXData>> queue;

  std::thread consumer([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::shared_ptr<TNXData> datum;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !queue.empty(); });
        datum = std::move(queue.front());
        queue.pop_front();
      }
      auto buffer = std::dynamic_pointer_cast<TNXLinearMemoryBuffer>(datum);
      const std::uint8_t* bytes = buffer->ByteRead();
      for (std::uint32_t i = 0; i < kSize; ++i)
        ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(round));
      if (round % 2 == 0) buffer->ByteModify()[0] = 0xFF;  // a consumer may write too
    }
  });

  auto producer = TNXLinearMemoryBuffer::CreateSize(kSize);
  for (int round = 0; round < kRounds; ++round) {
    std::uint8_t* bytes = producer->ByteModify();
    for (std::uint32_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(round);
    {
      std::lock_guard lock(mutex);
      queue.push_back(producer->MakeCopy());
    }
    ready.notify_one();
  }
  consumer.join();
}

// Two threads copy and drop references to one block at once; the counts stay exact and the block
// is freed exactly once.
TEST(NXSimpleDataBufferThreads, ConcurrentCopiesKeepTheCountsExact) {
  auto origin = TNXLinearMemoryBuffer::CreateSize(64);
  TNXSmartBuffer& block = origin->GetDataContainer();
  auto work = [](std::shared_ptr<TNXData> seed) {
    for (int i = 0; i < 5000; ++i) {
      auto copy = seed->MakeCopy();
      auto buffer = std::dynamic_pointer_cast<TNXLinearMemoryBuffer>(copy);
      if (i % 100 == 0) buffer->ByteWrite()[0] = 1;
    }
  };
  std::thread first(work, origin->MakeCopy());
  std::thread second(work, origin->MakeCopy());
  first.join();
  second.join();
  EXPECT_EQ(block.GetCountOwners(), 1);
  EXPECT_EQ(block.GetCountTransports(), 1);
}

// Threads holding copies of one block let go at once, some first giving up ownership: the block
// is freed exactly once, by whichever ends the last reference (the sanitizer builds see a
// double free or a leak).
TEST(NXSimpleDataBufferThreads, TheLastOfSeveralHoldersToLetGoFreesTheBlockOnce) {
  for (int round = 0; round < 300; ++round) {
    auto origin = TNXLinearMemoryBuffer::CreateSize(32);
    std::vector<std::shared_ptr<TNXData>> copies;
    for (int i = 0; i < 4; ++i) copies.push_back(origin->MakeCopy());
    origin.reset();
    std::latch ready(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        auto mine = std::move(copies[std::size_t(i)]);
        auto buffer = std::dynamic_pointer_cast<TNXLinearMemoryBuffer>(mine);
        ready.arrive_and_wait();
        if (i % 2 == 0) buffer->RemoveOwnerShip();
        buffer.reset();
        mine.reset();
      });
    for (auto& thread : threads) thread.join();
  }
}

// The sequence stamp is made on first request: threads that ask one buffer for it at once, while
// others stamp and read it, all get the same stamp, and one kept past its buffer refuses use.
TEST(NXSimpleDataBufferThreads, ThreadsAskingForTheStampAtOnceShareOne) {
  for (int round = 0; round < 200; ++round) {
    auto buffer = TNXLinearMemoryBuffer::CreateSize(16);
    std::vector<std::shared_ptr<INXSequenceStamp>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&, i] {
        seen[i] = buffer->GetSequenceStampIntf();
        seen[i]->SetBufferNumber(std::int64_t(round));
        EXPECT_EQ(seen[i]->GetBufferNumber(), round);
      });
    for (auto& thread : threads) thread.join();
    for (const auto& stamp : seen) EXPECT_EQ(stamp, seen[0]);
    buffer.reset();
    EXPECT_THROW(seen[0]->GetBufferNumber(), EAssertionFailed);
  }
}

}  // namespace
