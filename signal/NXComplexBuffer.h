// TNXComplexBuffer: the copy-on-write vector of complex numbers of the signal data family, the
// companion of the real buffer: the spectrum analyser's FFT output, the Fourier filter's complex
// path and the complex stream's payload. Copies share the block, reading never copies, writing
// first makes the block private; each vector operation is one IPP-named kernel.
//
// n below is the own size; "min" the smaller of the own size and the other buffer's. Operations
// from a source ("…From", AutoCorr) never read past the source: they work over min elements.
//
// Threading: one thread at a time per buffer object (NXSimpleDataBuffer.h).
#pragma once

#include <cstdint>
#include <memory>

#include "NXRealBuffer.h"
#include "NXTypedMemoryBuffer.h"

// One complex element: the real part, then the imaginary part (16 bytes, the layout of Ipp64fc).
struct TFJRealComplex {
  double Real;
  double Imaginary;
  friend bool operator==(const TFJRealComplex&, const TFJRealComplex&) = default;
};
// A pointer to complex elements.
using PFJRealComplex = TFJRealComplex*;

using INXComplexBufferAccess = INXTypedBufferAccess<TFJRealComplex>;

class INXComplexBuffer : public virtual INXLinearDataBuffer {
 public:
  // {Read, Write} modifies, {Write} writes, any other set reads.
  virtual std::shared_ptr<INXComplexBufferAccess> Data(TBufferAccessModes mode) = 0;
  virtual const TFJRealComplex* Read() = 0;
  virtual TFJRealComplex* Write() = 0;
  virtual TFJRealComplex* Modify() = 0;
  // Raise ERangeError "Index out of range = %u" outside 0..n-1; SetItem has made the block
  // private by then and stores nothing.
  virtual TFJRealComplex GetItem(std::int32_t index) = 0;
  virtual void SetItem(std::int32_t index, const TFJRealComplex& value) = 0;
  virtual void GetItemProc(std::int32_t index, TFJRealComplex& result) = 0;

  // New real buffers of n values; this buffer is unchanged.
  virtual std::shared_ptr<INXRealBuffer> GetReal() = 0;
  virtual std::shared_ptr<INXRealBuffer> GetImaginary() = 0;

  // own[i] op= right[i] over min. A zero divisor gets no treatment of its own (IEEE quotients).
  virtual void Add(const std::shared_ptr<INXComplexBuffer>& right) = 0;
  virtual void Subtract(const std::shared_ptr<INXComplexBuffer>& right) = 0;
  virtual void Multiply(const std::shared_ptr<INXComplexBuffer>& right) = 0;
  virtual void Divide(const std::shared_ptr<INXComplexBuffer>& right) = 0;
  // Every element op the value. Adding or subtracting 0 and multiplying or dividing by 1 skip
  // the work and leave a shared block shared; dividing by 0 divides nothing.
  virtual void AddValue(double real, double imaginary) = 0;
  virtual void SubtractValue(double real, double imaginary) = 0;
  virtual void MultiplyValue(double real, double imaginary) = 0;
  virtual void DivideValue(double real, double imaginary) = 0;
  // Resizes to the smaller size of the two and sets element i := (real[i], imaginary[i]).
  virtual void SetBuffer(const std::shared_ptr<INXRealBuffer>& real,
                         const std::shared_ptr<INXRealBuffer>& imaginary) = 0;
  virtual void SetValue(double real, double imaginary) = 0;
  virtual void SetValue(const TFJRealComplex& value) = 0;
  virtual void Zero() = 0;

  // own[i] := (src[i] - offset) / factor over min; Normalize does it in place.
  virtual void NormalizeFrom(const std::shared_ptr<INXComplexBuffer>& src,
                             const TFJRealComplex& offset, double factor) = 0;
  virtual void Normalize(const TFJRealComplex& offset, double factor) = 0;
  // Sum of src[i] * own[i] (no conjugate) over min; (0, 0) when min is 0.
  virtual TFJRealComplex Dot(const std::shared_ptr<INXComplexBuffer>& src) = 0;
  // Elements whose magnitude lies above (ttGreaterThan) or below (ttLessThan) `level` are
  // scaled to magnitude `level`, keeping their phase.
  virtual void Threshold(double level, TNXThresholdType type) = 0;
  virtual void ThresholdFrom(const std::shared_ptr<INXComplexBuffer>& src, double level,
                             TNXThresholdType type) = 0;
  virtual void Sqr() = 0;
  virtual void SqrFrom(const std::shared_ptr<INXComplexBuffer>& src) = 0;
  virtual void Sqrt() = 0;  // principal roots
  // (mean of |Real|, mean of |Imaginary|), not the mean of the signed values; (0, 0) when empty.
  virtual TFJRealComplex Mean() = 0;
  virtual void SqrtFrom(const std::shared_ptr<INXComplexBuffer>& src) = 0;
  // Autocorrelation of the first min elements of src for lags 0 to min - 1.
  virtual void AutoCorr(const std::shared_ptr<INXComplexBuffer>& src, TNXAutoCorrType type) = 0;
  // Cross-correlation of src1 with src2 for lags loLag to loLag + n - 1.
  virtual void CrossCorr(const std::shared_ptr<INXComplexBuffer>& src1,
                         const std::shared_ptr<INXComplexBuffer>& src2, std::int32_t loLag) = 0;
  // New real buffers of n values: atan2(im, re), |z| and |z|².
  virtual std::shared_ptr<INXRealBuffer> Phase() = 0;
  virtual std::shared_ptr<INXRealBuffer> Magnitude() = 0;
  virtual std::shared_ptr<INXRealBuffer> PowerSpectrum() = 0;
  // Both parts of every element equal `value`'s (NaN never does); true for an empty buffer.
  virtual bool IsEqualToValue(const TFJRealComplex& value) = 0;
};

class TNXComplexBuffer
    : public TNXTypedMemoryBuffer<TNXComplexBuffer, INXComplexBuffer, TFJRealComplex> {
 public:
  using TNXTypedMemoryBuffer::TNXTypedMemoryBuffer;
  // Create: an empty buffer.
  TNXComplexBuffer() : TNXTypedMemoryBuffer(nullptr, NewBlock(nullptr, 0), 0) {}
  // CreateEx: shares `other`'s block and byte size; copies its attached data.
  explicit TNXComplexBuffer(TNXComplexBuffer& other) : TNXTypedMemoryBuffer(other) {}

  // CreateSize, CreateData, CreateValue(value, size), CreateEx and CreateCopy:
  // NXTypedMemoryBuffer.h.
  using TNXTypedMemoryBuffer::CreateValue;
  static std::shared_ptr<TNXComplexBuffer> CreateValue(double real, double imaginary,
                                                       std::uint32_t size);
  // Shares the block and byte size of any buffer of the family, its bytes seen as complex
  // elements (a real buffer of 2n or 2n + 1 doubles gives n elements); copies its attached data.
  // Raises EIntfCastError for a datum that is not such a buffer.
  static std::shared_ptr<TNXComplexBuffer> CreateUniversal(const std::shared_ptr<INXData>& other);

  std::shared_ptr<INXComplexBufferAccess> Data(TBufferAccessModes mode) override;
  TFJRealComplex GetItem(std::int32_t index) override { return ItemAt(index); }
  void SetItem(std::int32_t index, const TFJRealComplex& value) override {
    StoreItem(index, value);
  }
  void GetItemProc(std::int32_t index, TFJRealComplex& result) override { result = ItemAt(index); }

  std::shared_ptr<INXRealBuffer> GetReal() override;
  std::shared_ptr<INXRealBuffer> GetImaginary() override;
  void Add(const std::shared_ptr<INXComplexBuffer>& right) override;
  void Subtract(const std::shared_ptr<INXComplexBuffer>& right) override;
  void Multiply(const std::shared_ptr<INXComplexBuffer>& right) override;
  void Divide(const std::shared_ptr<INXComplexBuffer>& right) override;
  void AddValue(double real, double imaginary) override;
  void SubtractValue(double real, double imaginary) override;
  void MultiplyValue(double real, double imaginary) override;
  void DivideValue(double real, double imaginary) override;
  void SetBuffer(const std::shared_ptr<INXRealBuffer>& real,
                 const std::shared_ptr<INXRealBuffer>& imaginary) override;
  void SetValue(double real, double imaginary) override;
  void SetValue(const TFJRealComplex& value) override;
  void Zero() override;

  void NormalizeFrom(const std::shared_ptr<INXComplexBuffer>& src, const TFJRealComplex& offset,
                     double factor) override;
  void Normalize(const TFJRealComplex& offset, double factor) override;
  TFJRealComplex Dot(const std::shared_ptr<INXComplexBuffer>& src) override;
  void Threshold(double level, TNXThresholdType type) override;
  void ThresholdFrom(const std::shared_ptr<INXComplexBuffer>& src, double level,
                     TNXThresholdType type) override;
  void Sqr() override;
  void SqrFrom(const std::shared_ptr<INXComplexBuffer>& src) override;
  void Sqrt() override;
  TFJRealComplex Mean() override;
  void SqrtFrom(const std::shared_ptr<INXComplexBuffer>& src) override;
  void AutoCorr(const std::shared_ptr<INXComplexBuffer>& src, TNXAutoCorrType type) override;
  void CrossCorr(const std::shared_ptr<INXComplexBuffer>& src1,
                 const std::shared_ptr<INXComplexBuffer>& src2, std::int32_t loLag) override;
  std::shared_ptr<INXRealBuffer> Phase() override;
  std::shared_ptr<INXRealBuffer> Magnitude() override;
  std::shared_ptr<INXRealBuffer> PowerSpectrum() override;
  bool IsEqualToValue(const TFJRealComplex& value) override;

 private:
  // own[i] := kernel(src[i]) over min elements; own write.
  void ApplyFrom(const std::shared_ptr<INXComplexBuffer>& src,
                 IppStatus (*kernel)(const Ipp64fc*, Ipp64fc*, int));
  // A new real buffer of n values that `kernel` computes from the elements.
  std::shared_ptr<INXRealBuffer> ToReal(IppStatus (*kernel)(const Ipp64fc*, Ipp64f*, int));
};
