/*
 * The block of an audio buffer: a zeroed heap allocation of a fixed size, created empty, from
 * bytes, or as a copy of another block's header or of all its bytes. Clone and CopyFrom reuse the
 * copy rules.
 */
#include "KVInternalStore.h"

#include <algorithm>
#include <cstring>

#include "NXBasicDispatcher.h"

namespace {

TSampleMemory AllocateZeroed(std::size_t size) {
  return TSampleMemory(
      static_cast<std::uint8_t*>(AllocSampleMemory(static_cast<std::int64_t>(size))));
}

}  // namespace

TKVSmartAudioBuffer::TKVSmartAudioBuffer(std::size_t size)
    : FDataPtr(AllocateZeroed(size)), FSize(size) {}

TKVSmartAudioBuffer::TKVSmartAudioBuffer(const void* data, std::size_t size)
    : TKVSmartAudioBuffer(size) {
  // A null `data` or a zero size leaves all bytes zero.
  if (data && size > 0) std::memcpy(FDataPtr.get(), data, size);
}

TKVSmartAudioBuffer::TKVSmartAudioBuffer(TKVSmartAudioBuffer& other, bool preserve)
    : TMLSmartMediaBuffer(other, preserve),
      FDataPtr(AllocateZeroed(other.FSize)),
      FSize(other.FSize) {
  // Without `preserve` the format still travels: a buffer's format lives in its block's header.
  const std::size_t count = preserve ? FSize : std::min(FSize, kHeaderSize);
  if (count > 0) std::memcpy(FDataPtr.get(), other.FDataPtr.get(), count);
}

void TKVSmartAudioBuffer::CopyFrom(const TNXSmartBuffer& other) {
  // Example: copying a 1000-byte block into a 600-byte one takes its first 600 bytes, and the
  // reverse fills the first 600 bytes and leaves the rest as it was.
  const std::size_t count = std::min(FSize, other.GetSize());
  if (count > 0) std::memcpy(FDataPtr.get(), other.GetData(), count);
}

std::unique_ptr<TNXSmartBuffer> TKVSmartAudioBuffer::Clone(bool preserve) {
  return std::make_unique<TKVSmartAudioBuffer>(*this, preserve);
}
