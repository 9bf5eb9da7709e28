// The vector-maths runtime of the signal side: start-up of the kernels, the allocation pair of
// every shared sample block, and the integer-division and 64-bit conversion loops that stand
// beside the kernels (ipp.h).
//
// The kernels are linked into the program, so every entry point is present from the start:
// there is no library to load and no name to look up. What start-up still does is
// BindIppBasicFunctions, which runs once at static initialisation, before main and before any
// other thread exists.
//
// Threads: everything here may be called from any thread; only the sample-memory pair takes a
// lock (a short one, to keep or reuse a freed block).
#pragma once

#include <cstdint>

// Sets "KMP_AFFINITY" to "disabled" in the process environment, so that a threading runtime
// loaded later does not pin threads to cores. Runs at static initialisation; calling it again
// is harmless.
void BindIppBasicFunctions();

// Returns `size` zero-filled bytes, or nullptr when size <= 0. The size is 64-bit all the way, so
// a huge request fails as a whole: EOutOfMemory when the heap cannot provide it. Only the heap's
// alignment is given. Blocks of up to 64 KiB freed earlier are reused (up to 1 MiB of them per
// power-of-two size class, taken under a short lock): sample blocks come and go with every
// buffer.
void* AllocSampleMemory(std::int64_t size);
// Returns memory from AllocSampleMemory, to the kept blocks or to the heap; nullptr is allowed.
void FreeSampleMemory(void* memory);

// data[i] := data[i] div value for i < count (quotient truncated toward zero); count <= 0 does
// nothing. Raises EDivByZero, before changing anything, when value is 0, or when value is -1 and
// an element is INT32_MIN (whose quotient does not fit).
void DivideInt32ByValue(std::int32_t value, std::int32_t* data, std::int32_t count);
// destination[i] := source[i] div value, with the same rules.
void DivideInt32ByValueTo(const std::int32_t* source, std::int32_t value, std::int32_t* destination,
                          std::int32_t count);

// destination[i] := source[i] as the nearest double; count <= 0 does nothing.
void Int64ToDouble(const std::int64_t* source, double* destination, std::int32_t count);
// Each value is converted as a signed 64-bit integer, and 2^64 is added when its top bit is
// set (so 2^64 - 1 gives 18446744073709551616.0).
void UInt64ToDouble(const std::uint64_t* source, double* destination, std::int32_t count);
