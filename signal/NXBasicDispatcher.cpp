#include "NXBasicDispatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "Exceptions.h"

void BindIppBasicFunctions() {
  setenv("KMP_AFFINITY", "disabled", 1);
}

namespace {

// Unit initialisation: the environment is set before main, on the start-up thread.
const bool kBasicFunctionsBound = (BindIppBasicFunctions(), true);

void CheckDivisor(std::int32_t value, const std::int32_t* values, std::int32_t count) {
  if (value == 0) throw EDivByZero();
  if (value != -1) return;
  for (std::int32_t i = 0; i < count; ++i)
    if (values[i] == std::numeric_limits<std::int32_t>::min()) throw EDivByZero();
}

}  // namespace

namespace {

// Sample blocks are made for every buffer and freed when its last holder lets go, mostly on
// another thread than the one that made them, which the heap serves through its shared lists
// (and by growing and trimming itself under the audio threads). Freed blocks of up to 64 KiB are
// kept here by power-of-two size class, up to 1 MiB of them per class (at least eight), for the
// next request of that class: a display thread frees a second's rows at once, which the
// analyser's thread then makes again one by one.
// Each block carries a header with its class in front of the bytes handed out; the header's 16
// bytes keep the heap's alignment. Under AddressSanitizer nothing is kept, so that a use after
// free is still caught.
constexpr std::size_t kHeaderBytes = 16;
constexpr int kSmallestClass = 8;  // 2^8 bytes
constexpr int kLargestClass = 16;  // 2^16 bytes
constexpr std::int32_t kUnpooled = -1;
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kKeptBytesPerClass = 0;
#else
constexpr std::size_t kKeptBytesPerClass = std::size_t{1} << 20;
#endif

std::size_t KeptPerClass(std::int32_t bits) {
  if (kKeptBytesPerClass == 0) return 0;
  return std::max<std::size_t>(8, kKeptBytesPerClass >> bits);
}

struct TSizeClass {
  std::mutex Mutex;
  std::vector<void*> Kept;  // whole blocks, header included
};

// Made on first use (a block may be asked for during static initialisation) and never
// destroyed (blocks may be freed during static destruction).
TSizeClass& SizeClass(std::int32_t bits) {
  static TSizeClass* const classes = new TSizeClass[kLargestClass - kSmallestClass + 1];
  return classes[bits - kSmallestClass];
}

std::int32_t SizeClassOf(std::size_t size) {
  for (int bits = kSmallestClass; bits <= kLargestClass; ++bits)
    if (size <= std::size_t{1} << bits) return bits;
  return kUnpooled;
}

void* TakeKept(std::int32_t sizeClass) {
  if (sizeClass == kUnpooled || KeptPerClass(sizeClass) == 0) return nullptr;
  TSizeClass& kept = SizeClass(sizeClass);
  std::lock_guard guard(kept.Mutex);
  if (kept.Kept.empty()) return nullptr;
  void* block = kept.Kept.back();
  kept.Kept.pop_back();
  return block;
}

bool Keep(std::int32_t sizeClass, void* block) {
  if (sizeClass == kUnpooled) return false;
  const std::size_t most = KeptPerClass(sizeClass);
  if (most == 0) return false;
  TSizeClass& kept = SizeClass(sizeClass);
  std::lock_guard guard(kept.Mutex);
  if (kept.Kept.size() >= most) return false;
  if (kept.Kept.capacity() == 0) kept.Kept.reserve(most);
  kept.Kept.push_back(block);
  return true;
}

}  // namespace

void* AllocSampleMemory(std::int64_t size) {
  if (size <= 0) return nullptr;
  if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max() - kHeaderBytes)
    throw EOutOfMemory();
  const auto bytes = static_cast<std::size_t>(size);
  const std::int32_t sizeClass = SizeClassOf(bytes);
  auto* block = static_cast<std::uint8_t*>(TakeKept(sizeClass));
  if (block) {
    std::memset(block + kHeaderBytes, 0, bytes);
  } else {
    const std::size_t whole =
        kHeaderBytes + (sizeClass == kUnpooled ? bytes : std::size_t{1} << sizeClass);
    block = static_cast<std::uint8_t*>(std::calloc(1, whole));
    if (block == nullptr) throw EOutOfMemory();
    std::memcpy(block, &sizeClass, sizeof sizeClass);
  }
  return block + kHeaderBytes;
}

void FreeSampleMemory(void* memory) {
  if (memory == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(memory) - kHeaderBytes;
  std::int32_t sizeClass;
  std::memcpy(&sizeClass, block, sizeof sizeClass);
  if (!Keep(sizeClass, block)) std::free(block);
}

void DivideInt32ByValue(std::int32_t value, std::int32_t* data, std::int32_t count) {
  DivideInt32ByValueTo(data, value, data, count);
}

void DivideInt32ByValueTo(const std::int32_t* source, std::int32_t value, std::int32_t* destination,
                          std::int32_t count) {
  if (count <= 0) return;
  CheckDivisor(value, source, count);
  for (std::int32_t i = 0; i < count; ++i) destination[i] = source[i] / value;
}

void Int64ToDouble(const std::int64_t* source, double* destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) destination[i] = static_cast<double>(source[i]);
}

void UInt64ToDouble(const std::uint64_t* source, double* destination, std::int32_t count) {
  constexpr double kTwoToThe64 = 18446744073709551616.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t value = source[i];
    double converted = static_cast<double>(static_cast<std::int64_t>(value));
    if ((value >> 63) != 0) converted += kTwoToThe64;
    destination[i] = converted;
  }
}
