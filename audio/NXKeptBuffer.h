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
  // Whether the kept buffer may take the next result: of that size, held by no receiver, and
  // still as it was made (a receiver may have attached data to it or given up its block's
  // ownership).
  bool Reusable(std::uint32_t size) const {
    if (!FBuffer || !HeldHereOnly() || FBuffer->GetSize() != size) return false;
    return FBuffer->OwnsData() && FBuffer->GetCustomCount() == 0;
  }
  // Whether no one but this object holds the buffer. A receiver on another thread releases it
  // with a release decrement of its use count, but use_count() is a relaxed load and orders
  // nothing. Taking a reference after it is an acquire-release read-modify-write of the count (as
  // libstdc++ makes every count change), later than the decrement the load saw, so everything the
  // receivers did with the buffer happens before this thread writes into it again. No one else
  // can take a reference meanwhile: only the owner hands the buffer out.
  bool HeldHereOnly() const {
    if (FBuffer.use_count() != 1) return false;
    [[maybe_unused]] const std::shared_ptr<TBuffer> ordering = FBuffer;
    return true;
  }

  std::shared_ptr<TBuffer> FBuffer;
};
