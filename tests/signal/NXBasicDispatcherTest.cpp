// ctest-labels: threading
// Start-up, the sample-memory allocation pair and the integer and 64-bit loops.
#include "NXBasicDispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "Exceptions.h"

// A huge request must reach the allocator and come back empty, under the sanitizers too.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(NXBasicDispatcher, StartUpDisablesThreadAffinityWhateverItWas) {
  const char* atStart = std::getenv("KMP_AFFINITY");  // set during static initialisation
  ASSERT_NE(atStart, nullptr);
  EXPECT_STREQ(atStart, "disabled");
  setenv("KMP_AFFINITY", "compact", 1);
  BindIppBasicFunctions();
  EXPECT_STREQ(std::getenv("KMP_AFFINITY"), "disabled");
}

TEST(NXBasicDispatcher, AllocSampleMemoryZeroFillsAndRefusesEmptySizes) {
  EXPECT_EQ(AllocSampleMemory(0), nullptr);
  EXPECT_EQ(AllocSampleMemory(-5), nullptr);
  auto* bytes = static_cast<unsigned char*>(AllocSampleMemory(16));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
  FreeSampleMemory(bytes);
  FreeSampleMemory(nullptr);
}

// Freed blocks come back for later requests: every request, of whatever size on either side of
// a size class's border and beyond the largest class, gets its whole size zeroed and writable,
// however its memory was used before.
TEST(NXBasicDispatcher, ReusedSampleMemoryComesBackZeroFilled) {
  for (const std::int64_t size : {1, 255, 256, 257, 4096, 8193, 65536, 65537, 200000}) {
    for (int round = 0; round < 3; ++round) {
      std::vector<unsigned char*> blocks;
      for (int i = 0; i < 40; ++i) {  // more than are kept of the largest sizes
        auto* bytes = static_cast<unsigned char*>(AllocSampleMemory(size));
        ASSERT_NE(bytes, nullptr);
        for (std::int64_t b = 0; b < size; ++b) ASSERT_EQ(bytes[b], 0) << size << " " << b;
        std::memset(bytes, 0xA5, std::size_t(size));
        blocks.push_back(bytes);
      }
      for (auto* bytes : blocks) FreeSampleMemory(bytes);
    }
  }
}

// Threads making and freeing blocks of a few sizes at once, each freeing some of its blocks and
// handing the others to the next thread to free: every block it gets is zero and its own.
TEST(NXBasicDispatcher, SampleMemoryFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::vector<unsigned char*>> handed(kThreads);
  std::vector<std::mutex> mutexes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const std::int64_t size = 512 << (i % 4);
        auto* bytes = static_cast<unsigned char*>(AllocSampleMemory(size));
        for (std::int64_t b = 0; b < size; b += 64) ASSERT_EQ(bytes[b], 0);
        std::memset(bytes, t + 1, std::size_t(size));
        if (i % 2 == 0) {
          FreeSampleMemory(bytes);
          continue;
        }
        std::vector<unsigned char*> mine;
        {
          std::lock_guard guard(mutexes[std::size_t(t)]);
          mine.swap(handed[std::size_t(t)]);
        }
        for (auto* other : mine) FreeSampleMemory(other);
        std::lock_guard guard(mutexes[std::size_t((t + 1) % kThreads)]);
        handed[std::size_t((t + 1) % kThreads)].push_back(bytes);
      }
    });
  for (auto& thread : threads) thread.join();
  for (auto& list : handed)
    for (auto* bytes : list) FreeSampleMemory(bytes);
}

// Sizes stay 64-bit: 2^60 cut to 32 bits would be 0 and give an empty pointer instead.
TEST(NXBasicDispatcher, HugeRequestIsAnOutOfMemoryError) {
  EXPECT_THROW(AllocSampleMemory(std::numeric_limits<std::int64_t>::max()), EOutOfMemory);
  EXPECT_THROW(AllocSampleMemory(std::int64_t{1} << 60), EOutOfMemory);
}

TEST(NXBasicDispatcher, DivisionTruncatesTowardZero) {
  std::vector<std::int32_t> values{-7, 7};
  DivideInt32ByValue(2, values.data(), 2);
  EXPECT_EQ(values, (std::vector<std::int32_t>{-3, 3}));
  const std::vector<std::int32_t> source{INT32_MIN, 9, -9};
  std::vector<std::int32_t> out(3, 0);
  DivideInt32ByValueTo(source.data(), -4, out.data(), 3);
  EXPECT_EQ(out, (std::vector<std::int32_t>{536870912, -2, 2}));
  DivideInt32ByValueTo(source.data() + 1, -1, out.data(), 2);
  EXPECT_EQ(out[0], -9);
  DivideInt32ByValue(0, values.data(), 0);  // nothing to divide: no error
}

TEST(NXBasicDispatcher, DivisionErrorsRaiseBeforeChangingAnything) {
  std::vector<std::int32_t> values{5, INT32_MIN, 6};
  EXPECT_THROW(DivideInt32ByValue(0, values.data(), 3), EDivByZero);
  EXPECT_THROW(DivideInt32ByValue(-1, values.data(), 3), EDivByZero);
  EXPECT_EQ(values, (std::vector<std::int32_t>{5, INT32_MIN, 6}));
  std::vector<std::int32_t> out(3, 1);
  EXPECT_THROW(DivideInt32ByValueTo(values.data(), 0, out.data(), 3), EDivByZero);
  EXPECT_THROW(DivideInt32ByValueTo(values.data(), -1, out.data(), 3), EDivByZero);
  EXPECT_EQ(out, (std::vector<std::int32_t>{1, 1, 1}));
}

TEST(NXBasicDispatcher, SixtyFourBitConversions) {
  const std::vector<std::int64_t> signedValues{-3, std::numeric_limits<std::int64_t>::min(),
                                               (std::int64_t{1} << 53) + 1};
  std::vector<double> out(3);
  Int64ToDouble(signedValues.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<double>{-3.0, -9223372036854775808.0, 9007199254740992.0}));
  const std::vector<std::uint64_t> unsignedValues{std::numeric_limits<std::uint64_t>::max(),
                                                  std::uint64_t{1} << 63, 42};
  UInt64ToDouble(unsignedValues.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<double>{18446744073709551616.0, 9223372036854775808.0, 42.0}));
  Int64ToDouble(signedValues.data(), out.data(), 0);
  EXPECT_EQ(out[2], 42.0);
}

}  // namespace
