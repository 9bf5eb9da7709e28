// TNXIntegerBuffer: the copy-on-write vector of signed 32-bit integers of the signal data family
// (the integer stream's payload; one channel of an audio buffer taken as integers). It follows the
// real buffer's model: copies share the block, reading never copies, writing first makes the
// block private. n below is the own size; "min" the smaller of the own size and the other's.
//
// Arithmetic saturates to the 32-bit range; division and remainder by zero, and INT32_MIN by -1,
// raise EDivByZero before any element changes. Shifts are defined for every value and count.
//
// Threading: one thread at a time per buffer object (NXSimpleDataBuffer.h).
#pragma once

#include <cstdint>
#include <memory>

#include "NXTypedMemoryBuffer.h"

using INXIntegerBufferAccess = INXTypedBufferAccess<std::int32_t>;

class INXIntegerBuffer : public virtual INXLinearDataBuffer {
 public:
  // {Read, Write} modifies, {Write} writes, any other set reads.
  virtual std::shared_ptr<INXIntegerBufferAccess> Data(TBufferAccessModes mode) = 0;
  virtual const std::int32_t* Read() = 0;
  virtual std::int32_t* Write() = 0;
  virtual std::int32_t* Modify() = 0;
  // Raise ERangeError "Index out of range = %u" outside 0..n-1; SetItem has made the block
  // private by then and stores nothing.
  virtual std::int32_t GetItem(std::int32_t index) = 0;
  virtual void SetItem(std::int32_t index, std::int32_t value) = 0;

  // own[i] := own[i] op right[i] over min elements.
  virtual void Add(const std::shared_ptr<INXIntegerBuffer>& right) = 0;       // saturated
  virtual void Subtract(const std::shared_ptr<INXIntegerBuffer>& right) = 0;  // saturated
  virtual void Multiply(const std::shared_ptr<INXIntegerBuffer>& right) = 0;  // saturated
  // Rounded to nearest and saturated; a zero divisor gives the largest or smallest value (0 for 0).
  virtual void Divide(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  // Remainder of the truncating division (the sign of own[i]).
  virtual void ModBuffer(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  virtual void AndBuffer(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  virtual void OrBuffer(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  virtual void XorBuffer(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  // Shift by the low five bits of right[i]; RShift fills with zero bits.
  virtual void LShift(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  virtual void RShift(const std::shared_ptr<INXIntegerBuffer>& right) = 0;

  // Every element op value. The values that change nothing skip the work and leave a shared
  // block shared: adding 0, multiplying or dividing by 1, and-ing with -1, or-ing, xor-ing or
  // shifting by 0. DivideValue(0) does nothing either; SubtractValue(0) does run.
  virtual void SetValue(std::int32_t value) = 0;
  virtual void AddValue(std::int32_t value) = 0;
  virtual void SubtractValue(std::int32_t value) = 0;
  virtual void MultiplyValue(std::int32_t value) = 0;
  virtual void DivideValue(std::int32_t value) = 0;  // truncated toward zero
  virtual void ModValue(std::int32_t value) = 0;
  virtual void AndValue(std::int32_t value) = 0;
  virtual void OrValue(std::int32_t value) = 0;
  virtual void XorValue(std::int32_t value) = 0;
  // Counts of 32 or more shift every bit out (0, or -1 for a negative value shifted right); a
  // negative count changes nothing but still makes the block private.
  virtual void LShiftValue(std::int32_t value) = 0;
  virtual void RShiftValue(std::int32_t value) = 0;  // arithmetic (sign-filling)
  virtual void Zero() = 0;

  // Sum of right[i] * own[i] over min elements, rounded and saturated; 0 when min is 0.
  virtual std::int32_t Dot(const std::shared_ptr<INXIntegerBuffer>& right) = 0;
  virtual bool IsEqualToValue(std::int32_t value) = 0;  // true for an empty buffer
  virtual std::int32_t GetMinValue() = 0;               // 0 for an empty buffer
  virtual std::int32_t GetMaxValue() = 0;               // 0 for an empty buffer
};

class TNXIntegerBuffer
    : public TNXTypedMemoryBuffer<TNXIntegerBuffer, INXIntegerBuffer, std::int32_t> {
 public:
  using TNXTypedMemoryBuffer::TNXTypedMemoryBuffer;
  // Create: an empty buffer.
  TNXIntegerBuffer() : TNXTypedMemoryBuffer(nullptr, NewBlock(nullptr, 0), 0) {}
  // CreateEx: shares `other`'s block and byte size; copies its attached data.
  explicit TNXIntegerBuffer(TNXIntegerBuffer& other) : TNXTypedMemoryBuffer(other) {}

  // CreateSize, CreateData, CreateValue, CreateEx and CreateCopy: NXTypedMemoryBuffer.h.
  // Shares the block of any buffer of the family, its bytes seen as integers (no conversion);
  // copies its attached data. Raises EIntfCastError for a datum that is not such a buffer.
  static std::shared_ptr<TNXIntegerBuffer> CreateUniversal(const std::shared_ptr<INXData>& other);

  // Counts in elements when `dest` is an integer buffer, in bytes otherwise. Raises ERangeError,
  // copying nothing, when a range does not fit its buffer.
  void CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
              std::uint32_t destIndex, std::uint32_t count) override;

  std::shared_ptr<INXIntegerBufferAccess> Data(TBufferAccessModes mode) override;
  std::int32_t GetItem(std::int32_t index) override { return ItemAt(index); }
  void SetItem(std::int32_t index, std::int32_t value) override { StoreItem(index, value); }

  void Add(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void Subtract(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void Multiply(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void Divide(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void ModBuffer(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void AndBuffer(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void OrBuffer(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void XorBuffer(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void LShift(const std::shared_ptr<INXIntegerBuffer>& right) override;
  void RShift(const std::shared_ptr<INXIntegerBuffer>& right) override;

  void SetValue(std::int32_t value) override;
  void AddValue(std::int32_t value) override;
  void SubtractValue(std::int32_t value) override;
  void MultiplyValue(std::int32_t value) override;
  void DivideValue(std::int32_t value) override;
  void ModValue(std::int32_t value) override;
  void AndValue(std::int32_t value) override;
  void OrValue(std::int32_t value) override;
  void XorValue(std::int32_t value) override;
  void LShiftValue(std::int32_t value) override;
  void RShiftValue(std::int32_t value) override;
  void Zero() override;

  std::int32_t Dot(const std::shared_ptr<INXIntegerBuffer>& right) override;
  bool IsEqualToValue(std::int32_t value) override;
  std::int32_t GetMinValue() override;
  std::int32_t GetMaxValue() override;
};
