#include "NXIntegerBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "NXBasicDispatcher.h"
#include "ipps.h"

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Raises EDivByZero when a divisor is 0, or -1 against INT32_MIN (whose quotient does not fit),
// so that division and remainder fail before anything changes.
void CheckDivisors(const std::int32_t* values, const std::int32_t* divisors, int count) {
  for (int i = 0; i < count; ++i)
    if (divisors[i] == 0 || (divisors[i] == -1 && values[i] == kInt32Min)) throw EDivByZero();
}

// Shifts on the unsigned bit pattern, so that negative values and every count are defined.
std::int32_t ShiftLeft(std::int32_t value, std::uint32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << (count & 31));
}
std::int32_t ShiftRightLogical(std::int32_t value, std::uint32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) >> (count & 31));
}

std::uint32_t* Bits(std::int32_t* items) {
  return reinterpret_cast<std::uint32_t*>(items);
}
const std::uint32_t* Bits(const std::int32_t* items) {
  return reinterpret_cast<const std::uint32_t*>(items);
}

// A bitwise kernel over the elements taken as unsigned bit patterns.
auto Bitwise(IppStatus (*kernel)(const Ipp32u*, Ipp32u*, int)) {
  return [kernel](const std::int32_t* r, std::int32_t* own, int count) {
    kernel(Bits(r), Bits(own), count);
  };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<TNXIntegerBuffer> TNXIntegerBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  TNXGenericBuffer& source = GenericBufferOf(*other);
  const std::size_t byteSize = SharedByteSize(source);
  ElementCountOf(byteSize, sizeof(std::int32_t));
  return std::make_shared<TNXIntegerBuffer>(&source, source.GetDataContainer(), byteSize);
}

void TNXIntegerBuffer::CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
                              std::uint32_t destIndex, std::uint32_t count) {
  if (dynamic_cast<TNXIntegerBuffer*>(dest->GetInstance()) == nullptr) {
    TNXGenericBuffer::CopyTo(index, dest, destIndex, count);
    return;
  }
  CheckRange(index, count, GetSize());
  CheckRange(destIndex, count, dest->GetSize());
  if (count == 0) return;
  // The destination first: when it is this buffer, its private block is also the source.
  std::uint8_t* target = dest->ByteModify() + ByteSizeOf(destIndex);
  const std::uint8_t* source = ByteRead() + ByteSizeOf(index);
  const std::size_t bytes = ByteSizeOf(count);
  if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    std::memmove(target, source, bytes);  // beyond a kernel length
  else
    ippsCopy_8u(source, target, static_cast<int>(bytes));  // accepts overlapping ranges
}

std::shared_ptr<INXIntegerBufferAccess> TNXIntegerBuffer::Data(TBufferAccessModes mode) {
  return MakeAccess(mode);
}

// ---------------------------------------------------------------------------------------------
// With another buffer

void TNXIntegerBuffer::Add(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineScaled(right, &ippsAdd_32s_ISfs);
}

void TNXIntegerBuffer::Subtract(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineScaled(right, &ippsSub_32s_ISfs);
}

void TNXIntegerBuffer::Multiply(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineScaled(right, &ippsMul_32s_ISfs);
}

void TNXIntegerBuffer::Divide(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineScaled(right, &ippsDiv_32s_ISfs);
}

void TNXIntegerBuffer::ModBuffer(const std::shared_ptr<INXIntegerBuffer>& right) {
  CheckDivisors(Items(), right->Read(), MinLength(GetSize(), right->GetSize()));
  CombineWith(right, [](const std::int32_t* r, std::int32_t* own, int count) {
    for (int i = 0; i < count; ++i) own[i] %= r[i];
  });
}

void TNXIntegerBuffer::AndBuffer(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineWith(right, Bitwise(&ippsAnd_32u_I));
}

void TNXIntegerBuffer::OrBuffer(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineWith(right, Bitwise(&ippsOr_32u_I));
}

void TNXIntegerBuffer::XorBuffer(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineWith(right, Bitwise(&ippsXor_32u_I));
}

void TNXIntegerBuffer::LShift(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineWith(right, [](const std::int32_t* r, std::int32_t* own, int count) {
    for (int i = 0; i < count; ++i) own[i] = ShiftLeft(own[i], static_cast<std::uint32_t>(r[i]));
  });
}

void TNXIntegerBuffer::RShift(const std::shared_ptr<INXIntegerBuffer>& right) {
  CombineWith(right, [](const std::int32_t* r, std::int32_t* own, int count) {
    for (int i = 0; i < count; ++i)
      own[i] = ShiftRightLogical(own[i], static_cast<std::uint32_t>(r[i]));
  });
}

// ---------------------------------------------------------------------------------------------
// With a value

void TNXIntegerBuffer::SetValue(std::int32_t value) {
  ippsSet_32s(value, WriteItems(), Length());
}

void TNXIntegerBuffer::AddValue(std::int32_t value) {
  if (value == 0) return;
  ippsAddC_32s_ISfs(value, ModifyItems(), Length(), 0);
}

void TNXIntegerBuffer::SubtractValue(std::int32_t value) {
  ippsSubC_32s_ISfs(value, ModifyItems(), Length(), 0);
}

void TNXIntegerBuffer::MultiplyValue(std::int32_t value) {
  if (value == 1) return;
  ippsMulC_32s_ISfs(value, ModifyItems(), Length(), 0);
}

void TNXIntegerBuffer::DivideValue(std::int32_t value) {
  if (value == 1 || value == 0) return;
  // Alone on the block the quotients replace the values in place. A shared block is not copied
  // first: the quotients go straight from it into a new private block. Dividing by -1 always
  // takes the in-place path, whose check for INT32_MIN runs before anything is written, so that
  // the error cannot leave this buffer on a fresh zero block.
  if (value == -1 || GetDataContainer().SingleOwner()) {
    DivideInt32ByValue(value, ModifyItems(), Length());
    return;
  }
  auto source = CreateEx(*this);
  DivideInt32ByValueTo(source->Read(), value, WriteItems(), Length());
}

void TNXIntegerBuffer::ModValue(std::int32_t value) {
  if (value == 0 || (value == -1 && GetMinValue() == kInt32Min)) throw EDivByZero();
  std::int32_t* items = ModifyItems();
  for (int i = 0, count = Length(); i < count; ++i) items[i] %= value;
}

void TNXIntegerBuffer::AndValue(std::int32_t value) {
  if (value == -1) return;
  ippsAndC_32u_I(static_cast<std::uint32_t>(value), Bits(ModifyItems()), Length());
}

void TNXIntegerBuffer::OrValue(std::int32_t value) {
  if (value == 0) return;
  ippsOrC_32u_I(static_cast<std::uint32_t>(value), Bits(ModifyItems()), Length());
}

void TNXIntegerBuffer::XorValue(std::int32_t value) {
  if (value == 0) return;
  ippsXorC_32u_I(static_cast<std::uint32_t>(value), Bits(ModifyItems()), Length());
}

void TNXIntegerBuffer::LShiftValue(std::int32_t value) {
  if (value == 0) return;
  ippsLShiftC_32s_I(value, ModifyItems(), Length());
}

void TNXIntegerBuffer::RShiftValue(std::int32_t value) {
  if (value == 0) return;
  ippsRShiftC_32s_I(value, ModifyItems(), Length());
}

void TNXIntegerBuffer::Zero() {
  ippsZero_32s(WriteItems(), Length());
}

// ---------------------------------------------------------------------------------------------
// Reductions

std::int32_t TNXIntegerBuffer::Dot(const std::shared_ptr<INXIntegerBuffer>& right) {
  std::int32_t result = 0;
  ippsDotProd_32s_Sfs(right->Read(), Items(), MinLength(GetSize(), right->GetSize()), &result, 0);
  return result;
}

bool TNXIntegerBuffer::IsEqualToValue(std::int32_t value) {
  const std::int32_t* items = Items();
  return std::all_of(items, items + GetSize(),
                     [value](std::int32_t item) { return item == value; });
}

std::int32_t TNXIntegerBuffer::GetMinValue() {
  const std::int32_t* items = Items();
  return GetSize() == 0 ? 0 : *std::min_element(items, items + GetSize());
}

std::int32_t TNXIntegerBuffer::GetMaxValue() {
  const std::int32_t* items = Items();
  return GetSize() == 0 ? 0 : *std::max_element(items, items + GetSize());
}
