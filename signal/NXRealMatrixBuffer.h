// The two arrays of real buffers (INXRealBufferArray, NXRealBuffer.h), the data of the
// real-matrix stream:
//
//   TNXRealMatrixBuffer  a dense matrix of doubles in one copy-on-write block, stored row by row;
//                        its rows are the buffers of the array, each of Cols values
//   TNXRealBufferList    a list of separate real buffers of any sizes, with Append and Delete
//
// Element-wise operations with another array pair buffer i with buffer i over the buffers both
// hold, and within a pair over the values both hold. Indexes are checked on both sides: a matrix
// row raises ERangeError "Row out of range = %u", a column "Column out of range = %u", a list
// position "Index out of range = %u" (the index shown as an unsigned 32-bit number).
//
// Threading: one thread at a time per object; neither is locked (NXSimpleDataBuffer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "NXRealBuffer.h"
#include "NXTypedMemoryBuffer.h"

// The matrix's typed access object: GetData hands out the values row after row; GetCols and
// GetRows answer the matrix's dimensions at the time of the call.
class INXRealMatrixBufferAccess : public virtual INXTypedBufferAccess<double> {
 public:
  virtual std::int32_t GetCols() = 0;
  virtual std::int32_t GetRows() = 0;
};

class INXRealMatrixBuffer : public virtual INXRealBufferArray, public virtual INXDataBuffer {
 public:
  // {Read, Write} modifies, {Write} writes, any other set reads.
  virtual std::shared_ptr<INXRealMatrixBufferAccess> Data(TBufferAccessModes mode) = 0;
  virtual const double* Read() = 0;
  virtual double* Write() = 0;
  virtual double* Modify() = 0;
  virtual std::int32_t GetCols() = 0;
  virtual std::int32_t GetRows() = 0;
  // Value (row, col); the column is checked first. SetElement has made the block private
  // (keeping its contents) when it raises.
  virtual double GetElement(std::int32_t row, std::int32_t col) = 0;
  virtual void SetElement(std::int32_t row, std::int32_t col, double value) = 0;
  // A new real buffer holding a copy of the row.
  virtual std::shared_ptr<INXRealBuffer> GetRow(std::int32_t index) = 0;
  // Copies the first min(Cols, buffer size) values into the row; the rest of the row is kept.
  virtual void SetRow(std::int32_t index, const std::shared_ptr<INXRealBuffer>& buffer) = 0;
};

class TNXRealMatrixBuffer : public TNXTypedMemoryBuffer<TNXRealMatrixBuffer, INXRealMatrixBuffer,
                                                        double, TNXMemoryBuffer> {
 public:
  // Create: a 0 x 0 matrix.
  TNXRealMatrixBuffer();
  // CreateEx: shares `other`'s block and dimensions; copies its attached data.
  explicit TNXRealMatrixBuffer(TNXRealMatrixBuffer& other);
  // Over a new block, or a block another buffer holds, of at least rows x cols values.
  TNXRealMatrixBuffer(INXData* other, std::unique_ptr<TNXSmartMemoryBuffer> newBlock,
                      std::int32_t rows, std::int32_t cols);
  TNXRealMatrixBuffer(INXData* other, TNXSmartBuffer& sharedBlock, std::int32_t rows,
                      std::int32_t cols);

  // Dimensions whose product reaches 2^31 raise EOutOfMemory.
  static std::shared_ptr<TNXRealMatrixBuffer> CreateSize(std::uint32_t rows, std::uint32_t cols);
  // rows x cols values copied row by row from `data`; zeros when `data` is null.
  static std::shared_ptr<TNXRealMatrixBuffer> CreateData(const double* data, std::uint32_t rows,
                                                         std::uint32_t cols);
  static std::shared_ptr<TNXRealMatrixBuffer> CreateValue(double value, std::uint32_t rows,
                                                          std::uint32_t cols);
  // CreateEx and CreateCopy (sharing the block and the dimensions): NXTypedMemoryBuffer.h.
  // By what `other` offers, in this order:
  // - a matrix: shares its block and dimensions, with its attached data;
  // - another array (a list): a new matrix of Count rows and MaxBufferSize columns, each row
  //   the buffer's values padded with zeros; no attached data;
  // - a real buffer: one row over its block, with its attached data.
  // Anything else raises EIntfCastError.
  static std::shared_ptr<TNXRealMatrixBuffer> CreateUniversal(
      const std::shared_ptr<INXData>& other);

  // IsEqual (NXTypedMemoryBuffer.h) compares the bytes, not the dimensions.
  std::shared_ptr<INXRealBufferArray> GetMatArrayIntf();

  // INXRealBufferArray: the rows are the buffers.
  void AssignArray(const std::shared_ptr<INXRealBufferArray>& other) override;
  bool IsEqualArray(const std::shared_ptr<INXRealBufferArray>& other) override;
  std::int32_t GetMaxBufferSize() override { return FCols; }
  std::int32_t GetCount() override { return FRows; }
  std::int32_t GetBufferSize(std::int32_t) override { return FCols; }
  std::shared_ptr<INXRealBuffer> GetBuffer(std::int32_t index) override { return GetRow(index); }
  void SetBuffer(std::int32_t index, const std::shared_ptr<INXRealBuffer>& buffer) override {
    SetRow(index, buffer);
  }
  double GetItem(std::int32_t bufferIndex, std::int32_t index) override {
    return GetElement(bufferIndex, index);
  }
  void SetItem(std::int32_t bufferIndex, std::int32_t index, double value) override {
    SetElement(bufferIndex, index, value);
  }
  void Add(const std::shared_ptr<INXRealBufferArray>& other) override;
  void Subtract(const std::shared_ptr<INXRealBufferArray>& other) override;
  void Multiply(const std::shared_ptr<INXRealBufferArray>& other) override;
  // A zero divisor gives 1e15 for a positive quotient, -1e14 otherwise, and 0 for 0 / 0.
  void Divide(const std::shared_ptr<INXRealBufferArray>& other) override;
  // Adding or subtracting 0 and multiplying or dividing by 1 skip the work and leave a shared
  // block shared; DivideValue(0) does nothing.
  void SetValue(double value) override;
  void AddValue(double value) override;
  void SubtractValue(double value) override;
  void MultiplyValue(double value) override;
  void DivideValue(double value) override;
  void Zero() override;
  // Answers whether anything changed:
  // - rows or cols 0: no values (the block is kept), the new dimensions; true, also when repeated;
  // - the current dimensions: false;
  // - preserving and fewer values, or preserving alone on a block that holds enough: the block
  //   is kept;
  // - otherwise a new zero block, with the old values when preserving.
  // Kept values stay in memory order. Negative dimensions raise ERangeError, products reaching
  // 2^31 EOutOfMemory, before anything changes.
  bool Resize(std::int32_t rows, std::int32_t cols, bool preserveData) override;

  // INXRealMatrixBuffer
  std::shared_ptr<INXRealMatrixBufferAccess> Data(TBufferAccessModes mode) override;
  std::int32_t GetCols() override { return FCols; }
  std::int32_t GetRows() override { return FRows; }
  double GetElement(std::int32_t row, std::int32_t col) override;
  void SetElement(std::int32_t row, std::int32_t col, double value) override;
  std::shared_ptr<INXRealBuffer> GetRow(std::int32_t index) override;
  void SetRow(std::int32_t index, const std::shared_ptr<INXRealBuffer>& buffer) override;

 private:
  void CheckRow(std::int32_t row);
  void CheckColumn(std::int32_t col);
  std::size_t Offset(std::int32_t row, std::int32_t col = 0) const;
  // kernel(values of other's buffer i, row i, count) for every row both hold, count the values
  // both hold; own values taken in modify mode. Answers nothing: a kernel keeps its status.
  template <class TKernel>
  void ForEachRowWith(const std::shared_ptr<INXRealBufferArray>& other, TKernel kernel);

  std::int32_t FCols = 0;
  std::int32_t FRows = 0;
};

class TNXRealMatrixBufferAccess : public TNXTypedBufferAccess<double, INXRealMatrixBufferAccess> {
 public:
  TNXRealMatrixBufferAccess(const std::shared_ptr<TNXRealMatrixBuffer>& owner,
                            TBufferAccessModes mode);
  std::int32_t GetCols() override;
  std::int32_t GetRows() override;
};

class INXRealBufferDynamicArray : public virtual INXRealBufferArray {
 public:
  virtual void Append(const std::shared_ptr<INXRealBuffer>& value) = 0;
};

class TNXRealBufferList : public TNXData, public virtual INXRealBufferDynamicArray {
 public:
  // Create: an empty list.
  TNXRealBufferList() = default;

  // Copies `other`'s attached data, then holds a new real buffer sharing the block of each of
  // its buffers, in order.
  static std::shared_ptr<TNXRealBufferList> CreateCopy(
      const std::shared_ptr<INXRealBufferArray>& other);
  // Holds a new real buffer sharing the block of each given buffer, in order.
  static std::shared_ptr<TNXRealBufferList> CreateData(
      const std::vector<std::shared_ptr<INXRealBuffer>>& buffers);

  std::shared_ptr<TNXData> MakeCopy() override;

  // Unless `other` is this list: its attached data, and its buffers themselves (not copies).
  void AssignArray(const std::shared_ptr<INXRealBufferArray>& other) override;
  bool IsEqualArray(const std::shared_ptr<INXRealBufferArray>& other) override;
  std::int32_t GetMaxBufferSize() override;  // 0 for an empty list
  std::int32_t GetCount() override { return static_cast<std::int32_t>(FList.size()); }
  std::int32_t GetBufferSize(std::int32_t index) override;
  // The buffer held at `index` itself.
  std::shared_ptr<INXRealBuffer> GetBuffer(std::int32_t index) override;
  void SetBuffer(std::int32_t index, const std::shared_ptr<INXRealBuffer>& buffer) override;
  double GetItem(std::int32_t bufferIndex, std::int32_t index) override;
  void SetItem(std::int32_t bufferIndex, std::int32_t index, double value) override;
  // Each own buffer that `other` pairs, with the real buffer's operation.
  void Add(const std::shared_ptr<INXRealBufferArray>& other) override;
  void Subtract(const std::shared_ptr<INXRealBufferArray>& other) override;
  void Multiply(const std::shared_ptr<INXRealBufferArray>& other) override;
  void Divide(const std::shared_ptr<INXRealBufferArray>& other) override;
  // The real buffer's operation on each buffer in order.
  void SetValue(double value) override;
  void AddValue(double value) override;
  void SubtractValue(double value) override;
  void MultiplyValue(double value) override;
  void DivideValue(double value) override;
  void Zero() override;
  // `count` buffers (none for a negative count) of `size` values: drops buffers from the end,
  // resizes the others, appends zero buffers. Answers whether anything changed. A negative size
  // or one of 2^31 values or more raises EOutOfMemory before anything changes.
  bool Resize(std::int32_t count, std::int32_t size, bool preserveData) override;

  void Append(const std::shared_ptr<INXRealBuffer>& value) override;
  // Removes the buffer at `index`.
  void Delete(std::int32_t index);

 private:
  std::shared_ptr<INXRealBuffer>& At(std::int32_t index);
  // apply(own buffer i, other's buffer i) for every buffer both hold.
  template <class TApply>
  void ForEachPairWith(const std::shared_ptr<INXRealBufferArray>& other, TApply apply);
  template <class TApply>
  void ForEach(TApply apply);

  std::vector<std::shared_ptr<INXRealBuffer>> FList;
};
