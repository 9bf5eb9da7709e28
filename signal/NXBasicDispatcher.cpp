#include "NXBasicDispatcher.h"

#include <cstdlib>
#include <limits>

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

void* AllocSampleMemory(std::int64_t size) {
  if (size <= 0) return nullptr;
  if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max())
    throw EOutOfMemory();
  void* memory = std::calloc(1, static_cast<std::size_t>(size));
  if (memory == nullptr) throw EOutOfMemory();
  return memory;
}

void FreeSampleMemory(void* memory) {
  std::free(memory);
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
