// One signal buffer kept by a producer that fills it again and again (a window's magnitudes, a
// channel's samples) and hands each result on: the samples are written into the kept buffer's
// block, and the receivers get a new buffer object sharing that block (copy-on-write,
// NXSimpleDataBuffer.h). While no receiver keeps the last result, the next one is written in
// place, with no allocation and no zero fill; a receiver that keeps it keeps its samples, since
// the next write then goes to a private clone.
//
// Threading: not thread-safe; the owner serialises its calls (under its lock). The buffers handed
// out may go to any thread.
#pragma once

#include <cstdint>
#include <memory>

template <class TBuffer>
class TNXKeptBuffer {
 public:
  // The elements of a result of `size` elements, to be overwritten in full: the kept block,
  // or a new one when the size changed or a receiver still holds the last result.
  auto* Write(std::uint32_t size) {
    if (!FBuffer || FBuffer->GetSize() != size) FBuffer = TBuffer::CreateSize(size);
    return FBuffer->Write();
  }
  // The result last written, as a new buffer object for the receivers.
  std::shared_ptr<TBuffer> Share() { return TBuffer::CreateEx(*FBuffer); }

 private:
  std::shared_ptr<TBuffer> FBuffer;
};
