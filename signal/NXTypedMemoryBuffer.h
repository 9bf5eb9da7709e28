// What the five typed buffers of the signal data family (real, integer, byte, complex, real
// matrix) share on top of the memory buffers of NXSimpleDataBuffer.h: the element type, the
// element pointers in the three access modes, checked item access, the checked cast to the
// buffer's own class, the typed access object and the create functions that are the same for
// all of them.
//
// TNXTypedMemoryBuffer<TBuffer, TInterface, TElement, TBase> is the base of TBuffer, which
// implements TInterface. A buffer whose create functions take other arguments (the matrix's
// dimensions, the byte buffer's value after the size) declares its own, which hide these.
//
// Element counts stay below 2^31, so every count handed to a kernel fits its `int` length.
//
// Threading: as every buffer, one thread at a time per buffer object (NXSimpleDataBuffer.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "BasicDataTypes.h"
#include "Exceptions.h"
#include "NXSimpleDataBuffer.h"
#include "ipptypes.h"

// The number of whole elements of `elementSize` bytes in `byteSize` bytes. Raises EOutOfMemory
// when that is 2^31 or more, the most a buffer may hold.
inline std::uint32_t ElementCountOf(std::size_t byteSize, std::size_t elementSize) {
  const std::size_t count = byteSize / elementSize;
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EOutOfMemory();
  return static_cast<std::uint32_t>(count);
}

// The bytes of `buffer`'s block that a buffer sharing it may see: the buffer's byte size, cut to
// the block, so that a block whose data starts before the buffer's (the audio header) is never
// read beyond its end.
inline std::size_t SharedByteSize(TNXGenericBuffer& buffer) {
  return std::min(buffer.GetByteSize(), buffer.GetDataContainer().GetSize());
}

template <class TBuffer, class TInterface, class TElement, class TBase = TNXLinearMemoryBuffer>
class TNXTypedMemoryBuffer : public TBase, public virtual TInterface {
 public:
  using TBase::TBase;
  // Shares `other`'s block and byte size; copies its attached data.
  explicit TNXTypedMemoryBuffer(TNXTypedMemoryBuffer& other) : TBase(other) {}

  // `size` zero elements.
  static std::shared_ptr<TBuffer> CreateSize(std::uint32_t size) {
    return CreateData(nullptr, size);
  }
  // `size` elements copied from `data`; zeros when `data` is null. Both raise EOutOfMemory for
  // 2^31 elements or more.
  static std::shared_ptr<TBuffer> CreateData(const TElement* data, std::uint32_t size) {
    return std::make_shared<TBuffer>(nullptr, NewBlock(data, size), ByteSizeOf(size));
  }
  // `size` elements, each `value` (CreateSize, then SetValue).
  static std::shared_ptr<TBuffer> CreateValue(const TElement& value, std::uint32_t size) {
    auto buffer = CreateSize(size);
    buffer->SetValue(value);
    return buffer;
  }
  // Share `other`'s block and byte size (no value copied) and copy its attached data. CreateCopy
  // raises EIntfCastError when `other`'s object is not of this class.
  static std::shared_ptr<TBuffer> CreateEx(TBuffer& other) {
    return std::make_shared<TBuffer>(other);
  }
  static std::shared_ptr<TBuffer> CreateCopy(const std::shared_ptr<TInterface>& other) {
    return CreateEx(InstanceOf(*other));
  }
  // The object of `datum` as this class; EIntfCastError when it is of another class.
  static TBuffer& InstanceOf(INXData& datum) {
    auto* buffer = dynamic_cast<TBuffer*>(datum.GetInstance());
    if (buffer == nullptr) throw EIntfCastError();
    return *buffer;
  }

  // A new buffer of this class sharing this block.
  std::shared_ptr<TNXData> MakeCopy() override { return CreateEx(static_cast<TBuffer&>(*this)); }
  // True only against a buffer of this class with the same bytes.
  bool IsEqual(const std::shared_ptr<INXDataBuffer>& other) override {
    return dynamic_cast<TBuffer*>(other->GetInstance()) != nullptr &&
           TNXGenericBuffer::IsEqual(other);
  }

  const TElement* Read() override { return Items(); }
  TElement* Write() override { return WriteItems(); }
  TElement* Modify() override { return ModifyItems(); }

  std::uint32_t GetElementSize() const override { return sizeof(TElement); }

  // A new block of `count` elements, copied from `data` or zero when `data` is null. Raises
  // EOutOfMemory for 2^31 elements or more.
  static std::unique_ptr<TNXSmartMemoryBuffer> NewBlock(const TElement* data, std::uint32_t count) {
    auto block = TNXMemoryBuffer::NewDataContainer(count, sizeof(TElement));
    if (data != nullptr && count > 0)
      std::memcpy(block->GetRawData(), data, std::size_t{count} * sizeof(TElement));
    return block;
  }
  static std::size_t ByteSizeOf(std::uint32_t count) {
    return std::size_t{count} * sizeof(TElement);
  }

 protected:
  // The elements in the three modes: read never copies; write and modify first make the block
  // private (a fresh private block is zero for write, an equal copy for modify).
  const TElement* Items() { return reinterpret_cast<const TElement*>(this->ByteRead()); }
  TElement* WriteItems() { return reinterpret_cast<TElement*>(this->ByteWrite()); }
  TElement* ModifyItems() { return reinterpret_cast<TElement*>(this->ByteModify()); }

  // The size as a kernel length (it is below 2^31).
  int Length() { return static_cast<int>(this->GetSize()); }

  // Raises ERangeError "Index out of range = %u" unless 0 <= index < GetSize().
  void CheckIndex(std::int32_t index) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= this->GetSize())
      RaiseIndexOutOfRange(index);
  }
  TElement ItemAt(std::int32_t index) {
    CheckIndex(index);
    return Items()[index];
  }
  // The block is made private (keeping its contents) before the index is checked.
  void StoreItem(std::int32_t index, TElement value) {
    TElement* items = ModifyItems();
    CheckIndex(index);
    items[index] = value;
  }

  // own[i] := combine(own[i], right[i]) over the first min elements, in one kernel or loop
  // call: combine(rightItems, ownItems, count). The own elements are taken in modify mode first,
  // so that a buffer combined with itself reads its own private block.
  template <class TRight, class TCombine>
  void CombineWith(const std::shared_ptr<TRight>& right, TCombine combine) {
    TElement* own = ModifyItems();
    combine(right->Read(), own, static_cast<int>(std::min(this->GetSize(), right->GetSize())));
  }

  // The same with a saturating kernel(right, own, count, scaleFactor), at scale factor 0.
  template <class TRight>
  void CombineScaled(const std::shared_ptr<TRight>& right,
                     IppStatus (*kernel)(const TElement*, TElement*, int, int)) {
    CombineWith(
        right, [kernel](const TElement* r, TElement* own, int count) { kernel(r, own, count, 0); });
  }

  // A typed access object on this buffer; its mode is applied when it hands out the pointer.
  std::shared_ptr<TNXTypedBufferAccess<TElement>> MakeAccess(TBufferAccessModes mode) {
    auto self = std::static_pointer_cast<TNXGenericBuffer>(this->shared_from_this());
    return std::make_shared<TNXTypedBufferAccess<TElement>>(self, mode);
  }
};

// The smaller of two element counts, as a kernel length.
inline int MinLength(std::uint32_t own, std::uint32_t other) {
  return static_cast<int>(std::min(own, other));
}
