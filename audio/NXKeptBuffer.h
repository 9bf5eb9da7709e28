// One signal buffer kept by a producer that fills it again and again (a window's magnitudes, a
// channel's samples) and hands each result on. The receivers get the kept buffer object itself.
// While no receiver holds that object any more, the next result is written into it, in place: no
// allocation, no zero fill, no new buffer object. While a receiver still holds it, the next
// result goes to a new buffer object of its own, so a receiver that keeps a result keeps its
// values; a receiver that keeps a copy sharing the block (copy-on-write, NXSimpleDataBuffer.h)
// keeps its values too, since the next write then goes to a private clone of the block.
//
// Threading: not thread-safe; the owner serialises its calls (under its lock). The buffers handed
// out may go to any thread, and be released there at any time.
#pragma once

#include <cstdint>
#include <memory>

#include "NXSimpleDataBuffer.h"

template <class TBuffer>
class TNXKeptBuffer {
 public:
  // The elements of a result of `size` elements, to be overwritten in full: the kept buffer's,
  // or a new buffer's when the size changed or a receiver still holds the last result.
  auto* Write(std::uint32_t size) {
    if (!Reusable(size)) FBuffer = TBuffer::CreateSize(size);
    return FBuffer->Write();
  }
  // The result last written, for the receivers.
  std::shared_ptr<TBuffer> Share() { return FBuffer; }

 private:
  // Whether the kept buffer may take the next result: of that size, and held by no receiver as
  // it was made (NXSimpleDataBuffer.h).
  bool Reusable(std::uint32_t size) const {
    return FBuffer && FBuffer->GetSize() == size && WritableHereAlone(FBuffer);
  }

  std::shared_ptr<TBuffer> FBuffer;
};
