// The block of an audio buffer: one zero-filled heap allocation that holds the 40-byte wave-format
// header followed by the interleaved samples (KVSimpleAudioBuffer.h), with the media block's
// time stamp (MLInternalStore.h).
//
// Threading: as every shared block; the counts and the stamp are guarded by the block's lock, the
// memory is not (a writer makes its buffer's block private first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "MLInternalStore.h"

class TKVSmartAudioBuffer : public TMLSmartMediaBuffer {
 public:
  // Create: `size` zero bytes. Raises EOutOfMemory when the heap cannot give them.
  explicit TKVSmartAudioBuffer(std::size_t size);
  // CreateData: `size` bytes, copied from `data` when it is not null.
  TKVSmartAudioBuffer(const void* data, std::size_t size);
  // CreateEx: a block of `other`'s size and time stamp; with `preserve` all of its bytes, else
  // only its header (the first 40 bytes) and zero samples. No block number.
  TKVSmartAudioBuffer(TKVSmartAudioBuffer& other, bool preserve);

  std::uint8_t* GetRawData() const { return FDataPtr.get(); }
  std::size_t GetSize() const override { return FSize; }
  std::uint8_t* GetData() const override { return FDataPtr.get(); }
  // Copies min(own size, other's size) bytes from the start of `other` to the start of this block.
  void CopyFrom(const TNXSmartBuffer& other);
  // CreateEx(*this, preserve); takes no block lock.
  std::unique_ptr<TNXSmartBuffer> Clone(bool preserve) override;
  // Does nothing: the heap block lives as long as this block and is freed with it.
  void ReleaseMemory() {}

  // Bytes before the first sample in every block this system makes.
  static constexpr std::size_t kHeaderSize = 40;

 private:
  TSampleMemory FDataPtr;
  std::size_t FSize;
};
