/*
 * Implements the two real buffer arrays: the real matrix, whose rows × cols doubles lie row after
 * row in one copy-on-write block, and the real buffer list, a vector of shared real buffer
 * pointers. The matrix checks each index, runs each array operation one row at a time through an
 * IPP-named kernel over the shorter of its row and the other's buffer, and on Resize either keeps
 * its block or replaces it. The list hands each operation to its own buffers, pairing them by
 * index with another array's. Both compare and assign through the common array interface, so
 * either kind can take the other as its argument.
 */
#include "NXRealMatrixBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ipps.h"

namespace {

// The largest value count a buffer may hold, 2^31 - 1.
constexpr std::uint64_t kMaxValues = std::numeric_limits<std::int32_t>::max();

// The index is printed as unsigned, so -1 shows as 4294967295.
[[noreturn]] void RaiseOutOfRange(const char* what, std::int32_t index) {
  throw ERangeError(std::string(what) +
                    " out of range = " + std::to_string(static_cast<std::uint32_t>(index)));
}

// rows x cols as a value count. Raises EOutOfMemory when it reaches 2^31, the most a buffer holds.
// A negative extent becomes too large to allocate.
std::uint64_t Extent(std::int32_t count) {
  // Sign-extends first, so -1 becomes 2^64 - 1, which is above kMaxValues.
  return static_cast<std::uint64_t>(std::int64_t{count});
}

std::uint32_t ValueCount(std::uint64_t rows, std::uint64_t cols) {
  // Each extent is checked before the product, so the product stays below 2^62 and cannot wrap;
  // 65536 × 32768 = 2^31 raises.
  if (rows > kMaxValues || cols > kMaxValues || rows * cols > kMaxValues) throw EOutOfMemory();
  return static_cast<std::uint32_t>(rows * cols);
}

// Both arrays hold as many buffers, and each pair is equal; stops at the first that differs.
bool EqualArrays(INXRealBufferArray& first, INXRealBufferArray& second) {
  const std::int32_t count = first.GetCount();
  if (count != second.GetCount()) return false;
  for (std::int32_t i = 0; i < count; ++i)
    if (!first.GetBuffer(i)->IsEqual(second.GetBuffer(i))) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXRealMatrixBuffer: construction

TNXRealMatrixBuffer::TNXRealMatrixBuffer()
    : TNXRealMatrixBuffer(nullptr, NewBlock(nullptr, 0), 0, 0) {}

// Keeps the other's shape alongside what the base copy constructor takes over.
TNXRealMatrixBuffer::TNXRealMatrixBuffer(TNXRealMatrixBuffer& other)
    : TNXTypedMemoryBuffer(other), FCols(other.FCols), FRows(other.FRows) {}

// The byte size comes from rows and cols, not from the block, so a negative or too large extent
// raises EOutOfMemory before any field is set.
TNXRealMatrixBuffer::TNXRealMatrixBuffer(INXData* other,
                                         std::unique_ptr<TNXSmartMemoryBuffer> newBlock,
                                         std::int32_t rows, std::int32_t cols)
    : TNXTypedMemoryBuffer(other, std::move(newBlock),
                           ByteSizeOf(ValueCount(Extent(rows), Extent(cols)))),
      FCols(cols),
      FRows(rows) {}

// The same over a block that another buffer already holds; CreateUniversal uses it to view a real
// buffer as one row.
TNXRealMatrixBuffer::TNXRealMatrixBuffer(INXData* other, TNXSmartBuffer& sharedBlock,
                                         std::int32_t rows, std::int32_t cols)
    : TNXTypedMemoryBuffer(other, sharedBlock, ByteSizeOf(ValueCount(Extent(rows), Extent(cols)))),
      FCols(cols),
      FRows(rows) {}

std::shared_ptr<TNXRealMatrixBuffer> TNXRealMatrixBuffer::CreateSize(std::uint32_t rows,
                                                                     std::uint32_t cols) {
  // CreateUniversal relies on this matrix starting at zero: it copies only the start of each row.
  return CreateData(nullptr, rows, cols);
}

std::shared_ptr<TNXRealMatrixBuffer> TNXRealMatrixBuffer::CreateData(const double* data,
                                                                     std::uint32_t rows,
                                                                     std::uint32_t cols) {
  // The count is checked on the unsigned extents, so the casts to int32 below cannot give
  // negatives.
  auto block = NewBlock(data, ValueCount(rows, cols));
  return std::make_shared<TNXRealMatrixBuffer>(
      nullptr, std::move(block), static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols));
}

std::shared_ptr<TNXRealMatrixBuffer> TNXRealMatrixBuffer::CreateValue(double value,
                                                                      std::uint32_t rows,
                                                                      std::uint32_t cols) {
  // SetValue writes every value of the fresh block.
  auto matrix = CreateSize(rows, cols);
  matrix->SetValue(value);
  return matrix;
}

// The matrix interface is tested first, because this class also answers as a buffer array and
// would otherwise take the row-by-row path. Any other array becomes GetCount × GetMaxBufferSize:
// buffers of sizes 3 and 5 give a 2 × 5 matrix whose first row ends in two zeros. A real buffer
// becomes a 1 × n matrix over its own block. Anything else raises EIntfCastError.
std::shared_ptr<TNXRealMatrixBuffer> TNXRealMatrixBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  if (auto matrix = std::dynamic_pointer_cast<INXRealMatrixBuffer>(other))
    return CreateCopy(matrix);
  if (auto array = std::dynamic_pointer_cast<INXRealBufferArray>(other)) {
    const std::int32_t rows = array->GetCount();
    const std::int32_t cols = array->GetMaxBufferSize();
    auto result = CreateSize(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols));
    double* values = result->WriteItems();
    for (std::int32_t i = 0; i < rows; ++i) {
      // The rest of each row stays as the new block holds it: zero.
      auto buffer = array->GetBuffer(i);
      // Every buffer fits its row, since cols is the largest buffer size; Read takes no copy.
      ippsCopy_64f(buffer->Read(), values + result->Offset(i), static_cast<int>(buffer->GetSize()));
    }
    return result;
  }
  auto real = std::dynamic_pointer_cast<INXRealBuffer>(other);
  if (!real) throw EIntfCastError();
  TNXGenericBuffer& source = GenericBufferOf(*real);
  // The column count comes from the source's byte size, not from its element count.
  const std::uint32_t cols = ElementCountOf(source.GetByteSize(), sizeof(double));
  return std::make_shared<TNXRealMatrixBuffer>(&source, source.GetDataContainer(), 1,
                                               static_cast<std::int32_t>(cols));
}

std::shared_ptr<INXRealBufferArray> TNXRealMatrixBuffer::GetMatArrayIntf() {
  // Needs the matrix to be held by a shared_ptr, as the Create functions hold it.
  return std::dynamic_pointer_cast<INXRealBufferArray>(shared_from_this());
}

std::shared_ptr<INXRealMatrixBufferAccess> TNXRealMatrixBuffer::Data(TBufferAccessModes mode) {
  // The access object holds the matrix as its owner, which keeps the matrix alive and gives
  // GetRows and GetCols their answers.
  auto self = std::static_pointer_cast<TNXRealMatrixBuffer>(shared_from_this());
  return std::make_shared<TNXRealMatrixBufferAccess>(self, mode);
}

TNXRealMatrixBufferAccess::TNXRealMatrixBufferAccess(
    const std::shared_ptr<TNXRealMatrixBuffer>& owner, TBufferAccessModes mode)
    : TNXTypedBufferAccess(std::static_pointer_cast<TNXGenericBuffer>(owner), mode) {}

// Only a matrix makes this object, so its owner is a matrix.
std::int32_t TNXRealMatrixBufferAccess::GetCols() {
  return std::static_pointer_cast<TNXRealMatrixBuffer>(Owner())->GetCols();
}

std::int32_t TNXRealMatrixBufferAccess::GetRows() {
  return std::static_pointer_cast<TNXRealMatrixBuffer>(Owner())->GetRows();
}

// ---------------------------------------------------------------------------------------------
// TNXRealMatrixBuffer: elements and rows

void TNXRealMatrixBuffer::CheckRow(std::int32_t row) {
  // Valid rows are 0 to FRows - 1; the column check below works the same way against FCols.
  if (row < 0 || row >= FRows) RaiseOutOfRange("Row", row);
}

void TNXRealMatrixBuffer::CheckColumn(std::int32_t col) {
  if (col < 0 || col >= FCols) RaiseOutOfRange("Column", col);
}

// Row-major: in a 3 × 4 matrix, element (2, 1) is at 2 × 4 + 1 = 9. Callers check the indices.
std::size_t TNXRealMatrixBuffer::Offset(std::int32_t row, std::int32_t col) const {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(FCols) +
         static_cast<std::size_t>(col);
}

double TNXRealMatrixBuffer::GetElement(std::int32_t row, std::int32_t col) {
  // The column is checked before the row, so when both are out of range the error names the
  // column.
  CheckColumn(col);
  CheckRow(row);
  return Items()[Offset(row, col)];
}

void TNXRealMatrixBuffer::SetElement(std::int32_t row, std::int32_t col, double value) {
  // ModifyItems comes before the checks, so a shared block is made private even when an index then
  // raises.
  double* values = ModifyItems();
  CheckColumn(col);
  CheckRow(row);
  values[Offset(row, col)] = value;
}

std::shared_ptr<INXRealBuffer> TNXRealMatrixBuffer::GetRow(std::int32_t index) {
  CheckRow(index);
  // The result holds FCols values starting at the row's first element.
  return TNXRealBuffer::CreateData(Items() + Offset(index), static_cast<std::uint32_t>(FCols));
}

void TNXRealMatrixBuffer::SetRow(std::int32_t index, const std::shared_ptr<INXRealBuffer>& buffer) {
  CheckRow(index);
  // The source first: when it shares this block, the modify below moves only this matrix.
  const double* source = buffer->Read();
  // Only the shorter length is copied: with 5 columns and a 3-value buffer, the last two cells
  // keep their values.
  const int count = MinLength(static_cast<std::uint32_t>(FCols), buffer->GetSize());
  ippsCopy_64f(source, ModifyItems() + Offset(index), count);
}

// ---------------------------------------------------------------------------------------------
// TNXRealMatrixBuffer: array operations

void TNXRealMatrixBuffer::AssignArray(const std::shared_ptr<INXRealBufferArray>& other) {
  // Attached data first, then the shape GetCount × GetMaxBufferSize without keeping values, then
  // each buffer into its row.
  AssignData(other.get());
  Resize(other->GetCount(), other->GetMaxBufferSize(), false);
  for (std::int32_t i = 0, count = other->GetCount(); i < count; ++i)
    SetRow(i, other->GetBuffer(i));
}

bool TNXRealMatrixBuffer::IsEqualArray(const std::shared_ptr<INXRealBufferArray>& other) {
  return EqualArrays(*this, *other);
}

template <class TKernel>
void TNXRealMatrixBuffer::ForEachRowWith(const std::shared_ptr<INXRealBufferArray>& other,
                                         TKernel kernel) {
  // Rows past either array's end are left alone. With no rows, the function returns before
  // ModifyItems, so a shared block stays shared.
  const std::int32_t rows = std::min(FRows, other->GetCount());
  if (rows <= 0) return;
  double* values = ModifyItems();
  for (std::int32_t i = 0; i < rows; ++i) {
    auto buffer = other->GetBuffer(i);
    // Kernels take (source, own row, length) and store own op source into the row, so Subtract
    // leaves own minus other.
    kernel(buffer->Read(), values + Offset(i),
           MinLength(static_cast<std::uint32_t>(FCols), buffer->GetSize()));
  }
}

void TNXRealMatrixBuffer::Add(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachRowWith(other, &ippsAdd_64f_I);
}

void TNXRealMatrixBuffer::Subtract(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachRowWith(other, &ippsSub_64f_I);
}

void TNXRealMatrixBuffer::Multiply(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachRowWith(other, &ippsMul_64f_I);
}

void TNXRealMatrixBuffer::Divide(const std::shared_ptr<INXRealBufferArray>& other) {
  // Same argument order as the IPP kernels: the other's row is the divisor.
  ForEachRowWith(other, &DivideWithZeroDivisorRule);
}

void TNXRealMatrixBuffer::SetValue(double value) {
  // Every value is overwritten, so Write is used: a shared block is replaced without copying.
  ippsSet_64f(value, WriteItems(), Length());
}

void TNXRealMatrixBuffer::AddValue(double value) {
  // This and the next three return before ModifyItems when the value changes nothing, leaving a
  // shared block shared.
  if (value == 0.0) return;
  ippsAddC_64f_I(value, ModifyItems(), Length());
}

void TNXRealMatrixBuffer::SubtractValue(double value) {
  if (value == 0.0) return;
  ippsSubC_64f_I(value, ModifyItems(), Length());
}

void TNXRealMatrixBuffer::MultiplyValue(double value) {
  if (value == 1.0) return;
  ippsMulC_64f_I(value, ModifyItems(), Length());
}

void TNXRealMatrixBuffer::DivideValue(double value) {
  // Division by 0 does nothing instead of filling the matrix with infinities.
  if (value == 0.0 || value == 1.0) return;
  ippsDivC_64f_I(value, ModifyItems(), Length());
}

void TNXRealMatrixBuffer::Zero() {
  ippsZero_64f(WriteItems(), Length());
}

bool TNXRealMatrixBuffer::Resize(std::int32_t rows, std::int32_t cols, bool preserveData) {
  // Negative extents raise ERangeError, naming the row before the column; a count above 2^31 - 1
  // raises EOutOfMemory.
  if (rows < 0) RaiseOutOfRange("Row", rows);
  if (cols < 0) RaiseOutOfRange("Column", cols);
  const std::uint32_t count =
      ValueCount(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
  // The same non-empty shape changes nothing and returns false. An empty target always goes on and
  // returns true.
  if (count != 0 && rows == FRows && cols == FCols) return false;
  // The block is kept when there are no values, or when the kept values fit it: fewer values
  // than now, or a private block large enough.
  const bool keepBlock =
      count == 0 || (preserveData && (count < GetSize() ||
                                      (GetDataContainer().SingleOwner() &&
                                       count <= GetDataContainer().GetSize() / sizeof(double))));
  if (!keepBlock) {
    auto fresh = CreateDataContainer(count);
    // The old values are carried into the new block in flat order.
    if (preserveData) fresh->CopyFrom(GetDataContainer());
    ReplaceDataContainer(std::move(fresh));
  }
  FRows = rows;
  FCols = cols;
  // The byte size follows the new count, whether or not the block was replaced.
  FByteSize = ByteSizeOf(count);
  ChangeStep();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TNXRealBufferList

std::shared_ptr<TNXRealBufferList> TNXRealBufferList::CreateCopy(
    const std::shared_ptr<INXRealBufferArray>& other) {
  auto list = std::make_shared<TNXRealBufferList>();
  // Each buffer goes through TNXRealBuffer::CreateCopy rather than sharing other's pointers,
  // unlike AssignArray. A negative count reserves nothing and adds nothing.
  list->AssignData(other.get());
  const std::int32_t count = other->GetCount();
  list->FList.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t i = 0; i < count; ++i)
    list->FList.push_back(TNXRealBuffer::CreateCopy(other->GetBuffer(i)));
  return list;
}

std::shared_ptr<TNXRealBufferList> TNXRealBufferList::CreateData(
    const std::vector<std::shared_ptr<INXRealBuffer>>& buffers) {
  auto list = std::make_shared<TNXRealBufferList>();
  list->FList.reserve(buffers.size());
  // Unlike CreateCopy, this takes no attached data.
  for (const auto& buffer : buffers) list->FList.push_back(TNXRealBuffer::CreateCopy(buffer));
  return list;
}

std::shared_ptr<TNXData> TNXRealBufferList::MakeCopy() {
  // Needs the list to be held by a shared_ptr.
  return CreateCopy(std::dynamic_pointer_cast<INXRealBufferArray>(shared_from_this()));
}

std::shared_ptr<INXRealBuffer>& TNXRealBufferList::At(std::int32_t index) {
  // Hands back a reference to the slot, so SetBuffer replaces the pointer itself.
  if (index < 0 || static_cast<std::size_t>(index) >= FList.size()) RaiseIndexOutOfRange(index);
  return FList[static_cast<std::size_t>(index)];
}

void TNXRealBufferList::AssignArray(const std::shared_ptr<INXRealBufferArray>& other) {
  // Assigning a list to itself does nothing. The buffers are gathered first, so a GetBuffer that
  // raises leaves this list as it was. The list then shares the buffer objects that other hands
  // out.
  if (other->GetInstance() == this) return;
  std::vector<std::shared_ptr<INXRealBuffer>> buffers;
  for (std::int32_t i = 0, count = other->GetCount(); i < count; ++i)
    buffers.push_back(other->GetBuffer(i));
  AssignData(other.get());
  FList = std::move(buffers);
}

bool TNXRealBufferList::IsEqualArray(const std::shared_ptr<INXRealBufferArray>& other) {
  return EqualArrays(*this, *other);
}

std::int32_t TNXRealBufferList::GetMaxBufferSize() {
  // 0 for an empty list.
  std::uint32_t largest = 0;
  for (const auto& buffer : FList) largest = std::max(largest, buffer->GetSize());
  return static_cast<std::int32_t>(largest);
}

std::int32_t TNXRealBufferList::GetBufferSize(std::int32_t index) {
  return static_cast<std::int32_t>(At(index)->GetSize());
}

std::shared_ptr<INXRealBuffer> TNXRealBufferList::GetBuffer(std::int32_t index) {
  return At(index);
}

void TNXRealBufferList::SetBuffer(std::int32_t index,
                                  const std::shared_ptr<INXRealBuffer>& buffer) {
  At(index) = buffer;
}

double TNXRealBufferList::GetItem(std::int32_t bufferIndex, std::int32_t index) {
  return At(bufferIndex)->GetItem(index);
}

void TNXRealBufferList::SetItem(std::int32_t bufferIndex, std::int32_t index, double value) {
  At(bufferIndex)->SetItem(index, value);
}

template <class TApply>
void TNXRealBufferList::ForEachPairWith(const std::shared_ptr<INXRealBufferArray>& other,
                                        TApply apply) {
  // Only the first min-count pairs are touched; extra buffers on either side keep their values.
  const std::int32_t count = std::min(GetCount(), other->GetCount());
  for (std::int32_t i = 0; i < count; ++i)
    apply(*FList[static_cast<std::size_t>(i)], other->GetBuffer(i));
}

template <class TApply>
void TNXRealBufferList::ForEach(TApply apply) {
  // A buffer held in two slots is changed twice.
  for (const auto& buffer : FList) apply(*buffer);
}

void TNXRealBufferList::Add(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachPairWith(other, [](INXRealBuffer& own, const auto& right) { own.Add(right); });
}

void TNXRealBufferList::Subtract(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachPairWith(other, [](INXRealBuffer& own, const auto& right) { own.Subtract(right); });
}

void TNXRealBufferList::Multiply(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachPairWith(other, [](INXRealBuffer& own, const auto& right) { own.Multiply(right); });
}

void TNXRealBufferList::Divide(const std::shared_ptr<INXRealBufferArray>& other) {
  ForEachPairWith(other, [](INXRealBuffer& own, const auto& right) { own.Divide(right); });
}

void TNXRealBufferList::SetValue(double value) {
  ForEach([value](INXRealBuffer& buffer) { buffer.SetValue(value); });
}

void TNXRealBufferList::AddValue(double value) {
  ForEach([value](INXRealBuffer& buffer) { buffer.AddValue(value); });
}

void TNXRealBufferList::SubtractValue(double value) {
  ForEach([value](INXRealBuffer& buffer) { buffer.SubtractValue(value); });
}

void TNXRealBufferList::MultiplyValue(double value) {
  ForEach([value](INXRealBuffer& buffer) { buffer.MultiplyValue(value); });
}

void TNXRealBufferList::DivideValue(double value) {
  ForEach([value](INXRealBuffer& buffer) { buffer.DivideValue(value); });
}

void TNXRealBufferList::Zero() {
  ForEach([](INXRealBuffer& buffer) { buffer.Zero(); });
}

bool TNXRealBufferList::Resize(std::int32_t count, std::int32_t size, bool preserveData) {
  // A negative size raises EOutOfMemory; a negative count empties the list. Extra buffers are
  // dropped first, then each kept buffer is resized, then new buffers are appended. The new ones
  // are added after the loop, so they are not resized a second time.
  if (size < 0) throw EOutOfMemory();
  const auto values = static_cast<std::uint32_t>(size);
  const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  bool changed = false;
  if (FList.size() > wanted) {
    FList.resize(wanted);
    changed = true;
  }
  // Resize runs before the ||, so it is called on every buffer even after changed is already true.
  for (const auto& buffer : FList) changed = buffer->Resize(values, preserveData) || changed;
  while (FList.size() < wanted) {
    FList.push_back(TNXRealBuffer::CreateSize(values));
    changed = true;
  }
  return changed;
}

void TNXRealBufferList::Append(const std::shared_ptr<INXRealBuffer>& value) {
  // Stores the caller's pointer, so both share the buffer.
  FList.push_back(value);
}

void TNXRealBufferList::Delete(std::int32_t index) {
  // Called only for its range check, which raises before the erase.
  At(index);
  FList.erase(FList.begin() + index);
}
