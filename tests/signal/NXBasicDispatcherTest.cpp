// Start-up, the sample-memory allocation pair and the integer and 64-bit loops.
#include "NXBasicDispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "Exceptions.h"

// A huge request must reach the allocator and come back empty, under AddressSanitizer too.
extern "C" const char* __asan_default_options() {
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
