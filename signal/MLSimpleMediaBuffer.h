// Media buffers: generic buffers (NXSimpleDataBuffer.h) whose block is a TMLSmartMediaBuffer
// carrying a time stamp. The audio buffer derives from TMLMediaBuffer; no other class does, and
// a media buffer is only created through a subclass.
//
// The stamp belongs to the block: setting it through one buffer is seen at once through every
// buffer sharing the block, and a buffer's private clone (on its first write) keeps it.
//
// Threading: as for every buffer; the stamp's times are guarded by the block's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "MLInternalStore.h"
#include "NXSimpleDataBuffer.h"

class TMLMediaBuffer;

// A view of the stamp of a media buffer's current block. It does not keep the buffer alive: use
// it only while holding the buffer (after the buffer is freed it raises EAssertionFailed).
class IMLTimeStamp {
 public:
  virtual ~IMLTimeStamp() = default;
  virtual bool GetTimeStampAvailable() = 0;
  virtual void SetTimeStampAvailable(bool value) = 0;
  virtual std::int64_t GetTimeStampBegin() = 0;
  virtual void SetTimeStampBegin(std::int64_t value) = 0;
  virtual std::int64_t GetTimeStampEnd() = 0;
  virtual void SetTimeStampEnd(std::int64_t value) = 0;
};

class IMLMediaBuffer : public virtual INXDataBuffer {
 public:
  virtual std::shared_ptr<IMLTimeStamp> GetTimeStampIntf() = 0;
};

class TMLTimeStamp : public IMLTimeStamp {
 public:
  explicit TMLTimeStamp(TMLMediaBuffer* buffer) : FIntBuffer(buffer) {}
  bool GetTimeStampAvailable() override;
  void SetTimeStampAvailable(bool value) override;
  std::int64_t GetTimeStampBegin() override;
  void SetTimeStampBegin(std::int64_t value) override;
  std::int64_t GetTimeStampEnd() override;
  void SetTimeStampEnd(std::int64_t value) override;

 private:
  friend class TMLMediaBuffer;
  TMLMediaBuffer& Buffer() const;
  TMLMediaBuffer* FIntBuffer;  // weak; reset by the buffer's destructor
};

class TMLMediaBuffer : public TNXGenericBuffer, public virtual IMLMediaBuffer {
 public:
  ~TMLMediaBuffer() override;

  // Made on the first request (few buffers are ever asked), then the same view each time.
  std::shared_ptr<IMLTimeStamp> GetTimeStampIntf() override;

  // The stamp of the current block.
  bool GetTimeStampAvailable();
  void SetTimeStampAvailable(bool value);
  std::int64_t GetTimeStampBegin();
  void SetTimeStampBegin(std::int64_t value);
  std::int64_t GetTimeStampEnd();
  void SetTimeStampEnd(std::int64_t value);

 protected:
  // Create over a new, unreferenced media block, which this buffer takes over.
  TMLMediaBuffer(INXData* other, std::unique_ptr<TMLSmartMediaBuffer> newBlock,
                 std::size_t byteSize);
  // Create over a media block that another buffer holds.
  TMLMediaBuffer(INXData* other, TMLSmartMediaBuffer& sharedBlock, std::size_t byteSize);
  // CreateEx: shares `other`'s block, byte size and data pointer.
  explicit TMLMediaBuffer(TMLMediaBuffer& other);

 private:
  // The current block as a media block; raises EIntfCastError when Assign gave this buffer the
  // block of a buffer that is no media buffer.
  TMLSmartMediaBuffer& MediaBlock() const;

  std::once_flag FTimeStampMade;
  std::shared_ptr<TMLTimeStamp> FTimeStamp;  // null until asked for
};
