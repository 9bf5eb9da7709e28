// The real buffer: a copy-on-write vector of doubles (NXSimpleDataBuffer.h), the unit of exchange
// for real-valued signals and spectra. Copies share the block; reading never copies; writing
// first makes the block private. Each vector operation is one call of an IPP-named kernel.
//
// Access in the table below: read (no copy), write (a shared block is replaced by a private zero
// block; a private one keeps its values), modify (a shared block is replaced by a private copy).
// n is the own size; "min" the smaller of the own size and the other buffer's.
//
// Threading: one thread at a time per buffer object; buffers sharing a block may be used from
// different threads (NXSimpleDataBuffer.h).
#pragma once

#include <cstdint>
#include <memory>

#include "NXTypedMemoryBuffer.h"

enum TNXThresholdType { ttGreaterThan, ttLessThan };
enum TNXAutoCorrType { actNormal, actBiased, actUnbiased };
enum TNXNormType { ntL1Norm, ntL2Norm, ntCNorm };

using INXRealBufferAccess = INXTypedBufferAccess<double>;
using TNXRealBufferAccess = TNXTypedBufferAccess<double>;

class INXRealBuffer : public virtual INXLinearDataBuffer {
 public:
  // Typed access object: {Read, Write} modifies, {Write} writes, any other set reads; the mode
  // is applied when it hands out the pointer.
  virtual std::shared_ptr<INXRealBufferAccess> Data(TBufferAccessModes mode) = 0;
  virtual const double* Read() = 0;
  virtual double* Write() = 0;
  virtual double* Modify() = 0;
  // Raise ERangeError "Index out of range = %u" outside 0..n-1; SetItem has made the block
  // private when it raises.
  virtual double GetItem(std::int32_t index) = 0;
  virtual void SetItem(std::int32_t index, double value) = 0;

  // own[k] := magnitude × sin(π k² / (2n)); write.
  virtual void VectorJaehne(double magnitude) = 0;
  // own[i] op= right[i] over min; modify. Divide replaces the quotient of a zero divisor by
  // 1e15 when it was positive, -1e14 otherwise, and 0.0 for 0/0.
  virtual void Add(const std::shared_ptr<INXRealBuffer>& right) = 0;
  virtual void Subtract(const std::shared_ptr<INXRealBuffer>& right) = 0;
  virtual void Multiply(const std::shared_ptr<INXRealBuffer>& right) = 0;
  virtual void Divide(const std::shared_ptr<INXRealBuffer>& right) = 0;
  // Every element; the operations that would change nothing (add or subtract 0, multiply by 1,
  // divide by 1) skip the call and leave a shared block shared; DivideValue(0) does nothing.
  virtual void SetValue(double value) = 0;
  virtual void AddValue(double value) = 0;
  virtual void SubtractValue(double value) = 0;
  virtual void MultiplyValue(double value) = 0;
  virtual void DivideValue(double value) = 0;
  virtual void Zero() = 0;

  // n values into `out`. ToInt saturates to 32 bits; ToShort keeps the low 16 bits (no
  // saturation). `round`: to nearest, ties to even; otherwise toward zero. NaN gives 0.
  virtual void ToInt(std::int32_t* out, bool round) = 0;
  virtual void ToShort(std::int16_t* out, bool round) = 0;
  virtual void ToSingle(float* out) = 0;
  // n values from `in`; write.
  virtual void FromInt(const std::int32_t* in) = 0;
  virtual void FromShort(const std::int16_t* in) = 0;
  virtual void FromSingle(const float* in) = 0;

  // own[i] := (src[i] - offset) / factor over min; write. Normalize does it in place.
  virtual void NormalizeFrom(const std::shared_ptr<INXRealBuffer>& src, double offset,
                             double factor) = 0;
  virtual void Normalize(double offset, double factor) = 0;
  virtual double Dot(const std::shared_ptr<INXRealBuffer>& right) = 0;  // over min
  // ttGreaterThan: values above `level` become `level`; ttLessThan: values below.
  virtual void Threshold(double level, TNXThresholdType type) = 0;
  // From src, over n clamped to src's size; write.
  virtual void ThresholdFrom(const std::shared_ptr<INXRealBuffer>& src, double level,
                             TNXThresholdType type) = 0;
  // In place over n (modify), or from src over min (write).
  virtual void Sqr() = 0;
  virtual void SqrFrom(const std::shared_ptr<INXRealBuffer>& src) = 0;
  virtual void Sqrt() = 0;
  virtual void SqrtFrom(const std::shared_ptr<INXRealBuffer>& src) = 0;
  virtual void Abs() = 0;
  virtual void AbsFrom(const std::shared_ptr<INXRealBuffer>& src) = 0;
  virtual void Exp() = 0;
  virtual void ExpFrom(const std::shared_ptr<INXRealBuffer>& src) = 0;
  virtual void Ln() = 0;
  virtual void LnFrom(const std::shared_ptr<INXRealBuffer>& src) = 0;
  // Autocorrelation of the first min elements of src for lags 0 to min - 1; write.
  virtual void AutoCorr(const std::shared_ptr<INXRealBuffer>& src, TNXAutoCorrType type) = 0;
  // Cross-correlation of src1 with src2 for lags loLag to loLag + n - 1; write.
  virtual void CrossCorr(const std::shared_ptr<INXRealBuffer>& src1,
                         const std::shared_ptr<INXRealBuffer>& src2, std::int32_t loLag) = 0;
  // 0.0 for an empty buffer.
  virtual double Mean() = 0;
  virtual double StdDev() = 0;
  // Resizes to src.n + h.n - 1 (0 when either is empty) and writes their full convolution.
  virtual void Convolve(const std::shared_ptr<INXRealBuffer>& src,
                        const std::shared_ptr<INXRealBuffer>& h) = 0;
  // Norm of src - own over n clamped to src's size.
  virtual double Norm(const std::shared_ptr<INXRealBuffer>& src, TNXNormType type) = 0;
  // 0.0 (and index 0) for an empty buffer.
  virtual double GetMinValue() = 0;
  virtual double GetMaxValue() = 0;
  virtual double GetMinIndex(std::int32_t& index) = 0;
  virtual double GetMaxIndex(std::int32_t& index) = 0;
  // Over the half-open range [begin, end), clamped to the buffer (a begin past the end reads the
  // last element); 0.0 when the clamped range is empty.
  virtual double GetMin(std::int32_t begin, std::int32_t end) = 0;
  virtual double GetMax(std::int32_t begin, std::int32_t end) = 0;
  // Over the closed range [begin, end] clamped to the buffer, leaving out ±MaxDouble (the start
  // value counts as 0.0 when it is one of them, or -infinity for the minimum); 0.0 when
  // begin > end or the buffer is empty.
  virtual double GetMinRestricted(std::int32_t begin, std::int32_t end) = 0;
  virtual double GetMaxRestricted(std::int32_t begin, std::int32_t end) = 0;
  // Every element equals `value` (NaN never does); true for an empty buffer.
  virtual bool IsEqualToValue(double value) = 0;
};

// An ordered array of real buffers: the real matrix (rows) and the real buffer list.
class INXRealBufferArray : public virtual INXData {
 public:
  virtual void AssignArray(const std::shared_ptr<INXRealBufferArray>& other) = 0;
  virtual bool IsEqualArray(const std::shared_ptr<INXRealBufferArray>& other) = 0;
  virtual std::int32_t GetMaxBufferSize() = 0;
  virtual std::int32_t GetCount() = 0;
  virtual std::int32_t GetBufferSize(std::int32_t index) = 0;
  virtual std::shared_ptr<INXRealBuffer> GetBuffer(std::int32_t index) = 0;
  virtual void SetBuffer(std::int32_t index, const std::shared_ptr<INXRealBuffer>& buffer) = 0;
  virtual double GetItem(std::int32_t bufferIndex, std::int32_t index) = 0;
  virtual void SetItem(std::int32_t bufferIndex, std::int32_t index, double value) = 0;
  virtual void Add(const std::shared_ptr<INXRealBufferArray>& other) = 0;
  virtual void Subtract(const std::shared_ptr<INXRealBufferArray>& other) = 0;
  virtual void Multiply(const std::shared_ptr<INXRealBufferArray>& other) = 0;
  virtual void Divide(const std::shared_ptr<INXRealBufferArray>& other) = 0;
  virtual void SetValue(double value) = 0;
  virtual void AddValue(double value) = 0;
  virtual void SubtractValue(double value) = 0;
  virtual void MultiplyValue(double value) = 0;
  virtual void DivideValue(double value) = 0;
  virtual void Zero() = 0;
  virtual bool Resize(std::int32_t rows, std::int32_t cols, bool preserveData) = 0;
};

// values[i] /= divisors[i] over `count`, where a zero divisor gives a large value of the
// quotient's sign (1e15, or -1e14 when it is not positive) instead of an infinity, and 0 / 0
// gives 0. `divisors` may be `values` itself (a buffer divided by itself). Shared by the real
// buffer and the real matrix.
void DivideWithZeroDivisorRule(const double* divisors, double* values, int count);

class TNXRealBuffer : public TNXTypedMemoryBuffer<TNXRealBuffer, INXRealBuffer, double> {
 public:
  using TNXTypedMemoryBuffer::TNXTypedMemoryBuffer;
  explicit TNXRealBuffer(TNXRealBuffer& other) : TNXTypedMemoryBuffer(other) {}
  INXRealBuffer* AsRealBuffer() override { return this; }

  // Constructors. Sizes above 2^31 - 1 elements raise EOutOfMemory. CreateSize, CreateData,
  // CreateValue, CreateEx and CreateCopy: NXTypedMemoryBuffer.h. The typed ones below convert
  // each value to a double and divide it by `divider` unless that is exactly 1.0; unsigned
  // 64-bit values become doubles as signed ones plus 2^64 when their top bit is set. A null
  // `data` gives zeros.
  static std::shared_ptr<TNXRealBuffer> Create();
  static std::shared_ptr<TNXRealBuffer> CreateByteData(const std::uint8_t* data, std::uint32_t size,
                                                       double divider);
  static std::shared_ptr<TNXRealBuffer> CreateWordData(const std::uint16_t* data,
                                                       std::uint32_t size, double divider);
  static std::shared_ptr<TNXRealBuffer> CreateSmallIntData(const std::int16_t* data,
                                                           std::uint32_t size, double divider);
  static std::shared_ptr<TNXRealBuffer> CreateCardinalData(const std::uint32_t* data,
                                                           std::uint32_t size, double divider);
  static std::shared_ptr<TNXRealBuffer> CreateIntegerData(const std::int32_t* data,
                                                          std::uint32_t size, double divider);
  static std::shared_ptr<TNXRealBuffer> CreateInt64Data(const std::int64_t* data,
                                                        std::uint32_t size, double divider);
  static std::shared_ptr<TNXRealBuffer> CreateUInt64Data(const std::uint64_t* data,
                                                         std::uint32_t size, double divider);
  static std::shared_ptr<TNXRealBuffer> CreateSingleData(const float* data, std::uint32_t size);
  // Over the block and byte size of any memory buffer of the family, its bytes seen as doubles.
  // Raises EIntfCastError when `other` is no such buffer.
  static std::shared_ptr<TNXRealBuffer> CreateUniversal(const std::shared_ptr<INXData>& other);
  // Zeros for GetMaxBufferSize × GetCount values of `other`, with its attached data.
  static std::shared_ptr<TNXRealBuffer> CreateBufferArray(
      const std::shared_ptr<INXRealBufferArray>& other);

  // Element copy when `dest` is a real buffer (indices and count in elements), else the byte
  // copy of the family. Raises ERangeError when a range does not fit.
  void CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
              std::uint32_t destIndex, std::uint32_t count) override;

  std::shared_ptr<INXRealBufferAccess> Data(TBufferAccessModes mode) override {
    return MakeAccess(mode);
  }
  double GetItem(std::int32_t index) override { return ItemAt(index); }
  void SetItem(std::int32_t index, double value) override { StoreItem(index, value); }

  void VectorJaehne(double magnitude) override;
  void Add(const std::shared_ptr<INXRealBuffer>& right) override;
  void Subtract(const std::shared_ptr<INXRealBuffer>& right) override;
  void Multiply(const std::shared_ptr<INXRealBuffer>& right) override;
  void Divide(const std::shared_ptr<INXRealBuffer>& right) override;
  void SetValue(double value) override;
  void AddValue(double value) override;
  void SubtractValue(double value) override;
  void MultiplyValue(double value) override;
  void DivideValue(double value) override;
  void Zero() override;

  void ToInt(std::int32_t* out, bool round) override;
  void ToShort(std::int16_t* out, bool round) override;
  void ToSingle(float* out) override;
  void FromInt(const std::int32_t* in) override;
  void FromShort(const std::int16_t* in) override;
  void FromSingle(const float* in) override;

  void NormalizeFrom(const std::shared_ptr<INXRealBuffer>& src, double offset,
                     double factor) override;
  void Normalize(double offset, double factor) override;
  double Dot(const std::shared_ptr<INXRealBuffer>& right) override;
  void Threshold(double level, TNXThresholdType type) override;
  void ThresholdFrom(const std::shared_ptr<INXRealBuffer>& src, double level,
                     TNXThresholdType type) override;
  void Sqr() override;
  void SqrFrom(const std::shared_ptr<INXRealBuffer>& src) override;
  void Sqrt() override;
  void SqrtFrom(const std::shared_ptr<INXRealBuffer>& src) override;
  void Abs() override;
  void AbsFrom(const std::shared_ptr<INXRealBuffer>& src) override;
  void Exp() override;
  void ExpFrom(const std::shared_ptr<INXRealBuffer>& src) override;
  void Ln() override;
  void LnFrom(const std::shared_ptr<INXRealBuffer>& src) override;
  void AutoCorr(const std::shared_ptr<INXRealBuffer>& src, TNXAutoCorrType type) override;
  void CrossCorr(const std::shared_ptr<INXRealBuffer>& src1,
                 const std::shared_ptr<INXRealBuffer>& src2, std::int32_t loLag) override;
  double Mean() override;
  double StdDev() override;
  void Convolve(const std::shared_ptr<INXRealBuffer>& src,
                const std::shared_ptr<INXRealBuffer>& h) override;
  double Norm(const std::shared_ptr<INXRealBuffer>& src, TNXNormType type) override;
  double GetMinValue() override;
  double GetMaxValue() override;
  double GetMinIndex(std::int32_t& index) override;
  double GetMaxIndex(std::int32_t& index) override;
  double GetMin(std::int32_t begin, std::int32_t end) override;
  double GetMax(std::int32_t begin, std::int32_t end) override;
  double GetMinRestricted(std::int32_t begin, std::int32_t end) override;
  double GetMaxRestricted(std::int32_t begin, std::int32_t end) override;
  bool IsEqualToValue(double value) override;

 private:
  // Converts `size` values through `convert` into a new buffer, then divides them by `divider`
  // unless it is exactly 1.0.
  template <class T, class TConvert>
  static std::shared_ptr<TNXRealBuffer> CreateConverted(const T* data, std::uint32_t size,
                                                        double divider, TConvert convert);
};

// `datum` as a real buffer sharing its ownership, null when it is none: what a checked cast
// answers, without walking the class hierarchy for the real buffers themselves (their virtual
// accessor); other implementations of the interface still take the checked cast.
std::shared_ptr<INXRealBuffer> RealBufferOf(const std::shared_ptr<INXData>& datum);
