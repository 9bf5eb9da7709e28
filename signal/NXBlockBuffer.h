// TNXBlockBuffer: the copy-on-write vector of bytes of the signal data family: the binary stream's
// payload (one byte per sample), the waterfall's screen rows, and a growable byte container with
// Append and Remove. It follows the real buffer's model: copies share the block, reading never
// copies, writing first makes the block private. "min" below is the smaller of the own size and
// the other buffer's.
//
// Threading: one thread at a time per buffer object (NXSimpleDataBuffer.h).
#pragma once

#include <cstdint>
#include <memory>

#include "NXTypedMemoryBuffer.h"

using INXBlockBufferAccess = INXTypedBufferAccess<std::uint8_t>;

class INXBlockBuffer : public virtual INXLinearDataBuffer {
 public:
  // {Read, Write} modifies, {Write} writes, any other set reads.
  virtual std::shared_ptr<INXBlockBufferAccess> Data(TBufferAccessModes mode) = 0;
  virtual const std::uint8_t* Read() = 0;
  virtual std::uint8_t* Write() = 0;
  virtual std::uint8_t* Modify() = 0;

  // own[i] := own[i] op right[i] over min bytes, saturated to 0..255.
  virtual void Add(const std::shared_ptr<INXBlockBuffer>& right) = 0;
  virtual void Subtract(const std::shared_ptr<INXBlockBuffer>& right) = 0;
  virtual void Multiply(const std::shared_ptr<INXBlockBuffer>& right) = 0;
  // Unsigned, truncated. A 0 among right's first min bytes raises EDivByZero before any byte
  // changes.
  virtual void Divide(const std::shared_ptr<INXBlockBuffer>& right) = 0;
  virtual void SetValue(std::uint8_t value) = 0;
  virtual void Zero() = 0;
  // Appends the raw bytes of any buffer of the family (itself included); nothing for an empty
  // one. Raises EOutOfMemory when the result would reach 2^31 bytes.
  virtual void Append(const std::shared_ptr<INXDataBuffer>& value) = 0;
  // Removes `length` bytes at `index`. Unless 0 <= index, 0 <= length and index + length <= size,
  // raises EAssertionFailed (unit NXSimpleDataBuffer, line 4543 for the index, 4544 for the
  // range) and leaves the buffer as it was.
  virtual void Remove(std::int32_t index, std::int32_t length) = 0;
  virtual bool IsEqualToValue(std::uint8_t value) = 0;  // true for an empty buffer
  // Raise ERangeError "Index out of range = %u" outside 0..size-1; SetItem has made the block
  // private by then and stores nothing.
  virtual std::uint8_t GetItem(std::int32_t index) = 0;
  virtual void SetItem(std::int32_t index, std::uint8_t value) = 0;
};

class TNXBlockBuffer : public TNXTypedMemoryBuffer<TNXBlockBuffer, INXBlockBuffer, std::uint8_t> {
 public:
  using TNXTypedMemoryBuffer::TNXTypedMemoryBuffer;
  // Create: an empty buffer.
  TNXBlockBuffer() : TNXTypedMemoryBuffer(nullptr, NewBlock(nullptr, 0), 0) {}
  // CreateEx: shares `other`'s block and byte size; copies its attached data.
  explicit TNXBlockBuffer(TNXBlockBuffer& other) : TNXTypedMemoryBuffer(other) {}

  // CreateSize, CreateEx and CreateCopy: NXTypedMemoryBuffer.h.
  // `size` bytes copied from `data`; zeros when `data` is null.
  static std::shared_ptr<TNXBlockBuffer> CreateData(const void* data, std::uint32_t size);
  // `size` bytes, each `value` (note the order of the arguments).
  static std::shared_ptr<TNXBlockBuffer> CreateValue(std::uint32_t size, std::uint8_t value);
  // A byte buffer: shares its block (CreateEx). Any other buffer of the family: a private copy
  // of its bytes. Attached data are copied in both cases. Raises EIntfCastError for a datum that
  // is not a buffer.
  static std::shared_ptr<TNXBlockBuffer> CreateUniversal(const std::shared_ptr<INXData>& other);

  std::shared_ptr<INXBlockBufferAccess> Data(TBufferAccessModes mode) override;

  void Add(const std::shared_ptr<INXBlockBuffer>& right) override;
  void Subtract(const std::shared_ptr<INXBlockBuffer>& right) override;
  void Multiply(const std::shared_ptr<INXBlockBuffer>& right) override;
  void Divide(const std::shared_ptr<INXBlockBuffer>& right) override;
  void SetValue(std::uint8_t value) override;
  void Zero() override;
  void Append(const std::shared_ptr<INXDataBuffer>& value) override;
  void Remove(std::int32_t index, std::int32_t length) override;
  bool IsEqualToValue(std::uint8_t value) override;
  std::uint8_t GetItem(std::int32_t index) override { return ItemAt(index); }
  void SetItem(std::int32_t index, std::uint8_t value) override { StoreItem(index, value); }
};
