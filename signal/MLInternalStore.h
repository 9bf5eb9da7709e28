// The block of a media buffer: a shared sample block (NXInternalStore.h) that carries a time
// stamp, an availability flag with a begin and an end time. Unlike the block number, the stamp
// is carried over when the block is cloned, so a buffer keeps it across its first write.
//
// An abstract layer: the memory and Clone belong to a subclass (the audio block), whose Clone
// builds the copy through the copying constructor below.
//
// Threading: begin and end are read and written under the block's critical section, so no
// thread sees half of one; the flag is an atomic read and written without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "NXInternalStore.h"

class TMLSmartMediaBuffer : public TNXSmartBuffer {
 public:
  // The inherited Clone, given this block's stamp (under this block's lock). The root Clone
  // fails, so a concrete media block overrides Clone again.
  std::unique_ptr<TNXSmartBuffer> Clone(bool preserve) override;
  // Copies `other`'s flag, begin and end into this block.
  virtual void SetTimeData(TMLSmartMediaBuffer& other);

  bool GetTimeStampAvailable() const { return FTimeStampAvailable.load(std::memory_order_relaxed); }
  void SetTimeStampAvailable(bool value) {
    FTimeStampAvailable.store(value, std::memory_order_relaxed);
  }
  std::int64_t GetTimeStampBegin();
  void SetTimeStampBegin(std::int64_t value);
  std::int64_t GetTimeStampEnd();
  void SetTimeStampEnd(std::int64_t value);

 protected:
  // A block without stamp (false, 0, 0).
  TMLSmartMediaBuffer() = default;
  // CreateEx: a block with `other`'s stamp; the subclass copies memory and contents.
  TMLSmartMediaBuffer(TMLSmartMediaBuffer& other, bool preserve);

 private:
  std::atomic<bool> FTimeStampAvailable{false};
  std::int64_t FTimeStampBegin = 0;
  std::int64_t FTimeStampEnd = 0;
};
