#include "NXBlockBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ipps.h"

namespace {

// The unit and lines that the failed requirements of Remove name.
constexpr const char* kUnit = "NXSimpleDataBuffer";
constexpr std::uint32_t kRemoveIndexLine = 4543;
constexpr std::uint32_t kRemoveRangeLine = 4544;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<TNXBlockBuffer> TNXBlockBuffer::CreateData(const void* data, std::uint32_t size) {
  return TNXTypedMemoryBuffer::CreateData(static_cast<const std::uint8_t*>(data), size);
}

std::shared_ptr<TNXBlockBuffer> TNXBlockBuffer::CreateValue(std::uint32_t size,
                                                            std::uint8_t value) {
  auto buffer = CreateSize(size);
  buffer->SetValue(value);
  return buffer;
}

std::shared_ptr<TNXBlockBuffer> TNXBlockBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  if (auto* bytes = dynamic_cast<TNXBlockBuffer*>(other->GetInstance())) return CreateEx(*bytes);
  auto buffer = std::dynamic_pointer_cast<INXDataBuffer>(other);
  if (!buffer) throw EIntfCastError();
  const std::uint32_t size = ElementCountOf(buffer->GetByteSize(), 1);
  return std::make_shared<TNXBlockBuffer>(other.get(), NewBlock(buffer->ByteRead(), size),
                                          ByteSizeOf(size));
}

std::shared_ptr<INXBlockBufferAccess> TNXBlockBuffer::Data(TBufferAccessModes mode) {
  return MakeAccess(mode);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

void TNXBlockBuffer::Add(const std::shared_ptr<INXBlockBuffer>& right) {
  CombineScaled(right, &ippsAdd_8u_ISfs);
}

void TNXBlockBuffer::Subtract(const std::shared_ptr<INXBlockBuffer>& right) {
  CombineScaled(right, &ippsSub_8u_ISfs);
}

void TNXBlockBuffer::Multiply(const std::shared_ptr<INXBlockBuffer>& right) {
  CombineScaled(right, &ippsMul_8u_ISfs);
}

void TNXBlockBuffer::Divide(const std::shared_ptr<INXBlockBuffer>& right) {
  // A zero divisor fails before any byte changes.
  const std::size_t count = std::min(GetSize(), right->GetSize());
  if (count > 0 && std::memchr(right->Read(), 0, count) != nullptr) throw EDivByZero();
  CombineWith(right, [](const std::uint8_t* r, std::uint8_t* own, int length) {
    for (int i = 0; i < length; ++i) own[i] = static_cast<std::uint8_t>(own[i] / r[i]);
  });
}

void TNXBlockBuffer::SetValue(std::uint8_t value) {
  ippsSet_8u(value, WriteItems(), Length());
}

void TNXBlockBuffer::Zero() {
  ippsZero_8u(WriteItems(), Length());
}

// ---------------------------------------------------------------------------------------------
// Growing and shrinking

void TNXBlockBuffer::Append(const std::shared_ptr<INXDataBuffer>& value) {
  const std::size_t added = value->GetByteSize();
  if (added == 0) return;
  const std::uint32_t size = GetSize();
  if (size + added > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EOutOfMemory();
  // The first `size` bytes are kept, in this block or a new private one. The source is read
  // only now: when it is this buffer, its bytes have moved with the resize.
  Resize(static_cast<std::uint32_t>(size + added), true);
  ippsCopy_8u(value->ByteRead(), ModifyItems() + size, static_cast<int>(added));
}

void TNXBlockBuffer::Remove(std::int32_t index, std::int32_t length) {
  const std::int64_t size = GetSize();
  RuntimeAssert(index >= 0, kUnit, kRemoveIndexLine);
  RuntimeAssert(length >= 0 && std::int64_t{index} + length <= size, kUnit, kRemoveRangeLine);
  if (length == 0) return;
  // A second reference keeps the old bytes readable while this buffer moves to a new block of
  // the smaller size: the kept bytes are copied once, straight from the old block.
  auto old = CreateEx(*this);
  Resize(static_cast<std::uint32_t>(size - length), false);
  const std::int64_t tail = size - index - length;
  if (index == 0 && tail == 0) return;
  std::uint8_t* target = WriteItems();
  const std::uint8_t* source = old->Read();
  if (index > 0) ippsCopy_8u(source, target, index);
  if (tail > 0) ippsCopy_8u(source + index + length, target + index, static_cast<int>(tail));
}

bool TNXBlockBuffer::IsEqualToValue(std::uint8_t value) {
  const std::uint8_t* items = Items();
  return std::all_of(items, items + GetSize(),
                     [value](std::uint8_t item) { return item == value; });
}
