// The waterfall's data interface (`Data`): a program that does not feed the input pin adds,
// replaces and reads rows here. Every typed array becomes a new real row (each element
// converted to a double); adds queue like a row from the pin (shown at the next paint, held by
// Hold), sets replace a row of the history or of the pending rows.
//
// Threading: every call may run on any thread; they take the waterfall's locks as its row
// store does (adds only the input lock).
#pragma once

#include <cstdint>
#include <vector>

#include "NXIntegerBuffer.h"
#include "NXWaterfallBuffers.h"

class TNXWaterfall;
using TNXRealBufferArray = std::vector<INXRealBufferRef>;
using INXIntegerBufferRef = std::shared_ptr<INXIntegerBuffer>;

class TNXBasicWaterfallData {
 public:
  virtual ~TNXBasicWaterfallData() = default;

  // The raw sample rate: 0 until a start operation or a write (not the 10000 the waterfall
  // assumes for its scales). A write drops the bin axis' cached ranges and repaints.
  double GetSampleRate() const { return ReadSampleRate(); }
  void SetSampleRate(double value) { WriteSampleRate(value); }

  void AddData(const INXRealBufferRef& buffer) { AddRealBuffer(buffer); }
  void AddData(const INXIntegerBufferRef& buffer);
  void AddData(const std::uint16_t* buffer, int size) { AddWord(buffer, size); }
  void AddData(const std::int16_t* buffer, int size) { AddSmallInt(buffer, size); }
  void AddData(const std::uint32_t* buffer, int size) { AddCardinal(buffer, size); }
  void AddData(const std::uint64_t* buffer, int size) { AddUInt64(buffer, size); }
  void AddData(const std::int64_t* buffer, int size) { AddInt64(buffer, size); }
  void AddData(const std::int32_t* buffer, int size) { AddInteger(buffer, size); }
  void AddData(const float* buffer, int size) { AddSingle(buffer, size); }
  void AddData(const double* buffer, int size) { AddReal(buffer, size); }

  // Raise ERangeError "Index out of range = <index>" past the history and the pending rows,
  // changing nothing.
  void SetData(std::uint32_t index, const INXRealBufferRef& buffer) {
    SetRealBuffer(index, buffer);
  }
  void SetData(std::uint32_t index, const INXIntegerBufferRef& buffer);
  void SetData(std::uint32_t index, const std::uint16_t* buffer, int size) {
    SetWord(index, buffer, size);
  }
  void SetData(std::uint32_t index, const std::int16_t* buffer, int size) {
    SetSmallInt(index, buffer, size);
  }
  void SetData(std::uint32_t index, const std::uint32_t* buffer, int size) {
    SetCardinal(index, buffer, size);
  }
  void SetData(std::uint32_t index, const std::uint64_t* buffer, int size) {
    SetUInt64(index, buffer, size);
  }
  void SetData(std::uint32_t index, const std::int64_t* buffer, int size) {
    SetInt64(index, buffer, size);
  }
  void SetData(std::uint32_t index, const std::int32_t* buffer, int size) {
    SetInteger(index, buffer, size);
  }
  void SetData(std::uint32_t index, const float* buffer, int size) {
    SetSingle(index, buffer, size);
  }
  void SetData(std::uint32_t index, const double* buffer, int size) {
    SetReal(index, buffer, size);
  }
  // Clear, then every buffer as a new row, in order.
  void SetData(const TNXRealBufferArray& buffers);

  // Every row: the history with pending replacements, plus the pending rows while the history
  // is not full.
  TNXRealBufferArray GetData() { return GetAllBuffers(); }
  // The rows as drawn.
  TNXRealBufferArray GetDrawData() { return GetHoldBuffers(); }
  // Raises EAbstractError on this base.
  virtual void Clear();

 protected:
  virtual double ReadSampleRate() const = 0;
  virtual void WriteSampleRate(double value) = 0;
  virtual void AddRealBuffer(const INXRealBufferRef& buffer) = 0;
  virtual void AddWord(const std::uint16_t* buffer, int size) = 0;
  virtual void AddSmallInt(const std::int16_t* buffer, int size) = 0;
  virtual void AddCardinal(const std::uint32_t* buffer, int size) = 0;
  virtual void AddUInt64(const std::uint64_t* buffer, int size) = 0;
  virtual void AddInt64(const std::int64_t* buffer, int size) = 0;
  virtual void AddInteger(const std::int32_t* buffer, int size) = 0;
  virtual void AddSingle(const float* buffer, int size) = 0;
  virtual void AddReal(const double* buffer, int size) = 0;
  virtual void SetRealBuffer(std::uint32_t index, const INXRealBufferRef& buffer) = 0;
  virtual void SetWord(std::uint32_t index, const std::uint16_t* buffer, int size) = 0;
  virtual void SetSmallInt(std::uint32_t index, const std::int16_t* buffer, int size) = 0;
  virtual void SetCardinal(std::uint32_t index, const std::uint32_t* buffer, int size) = 0;
  virtual void SetUInt64(std::uint32_t index, const std::uint64_t* buffer, int size) = 0;
  virtual void SetInt64(std::uint32_t index, const std::int64_t* buffer, int size) = 0;
  virtual void SetInteger(std::uint32_t index, const std::int32_t* buffer, int size) = 0;
  virtual void SetSingle(std::uint32_t index, const float* buffer, int size) = 0;
  virtual void SetReal(std::uint32_t index, const double* buffer, int size) = 0;
  virtual TNXRealBufferArray GetAllBuffers() = 0;
  virtual TNXRealBufferArray GetHoldBuffers() = 0;
};

// The data interface bound to one waterfall, which owns it.
class TNXWaterfallData : public TNXBasicWaterfallData {
 public:
  explicit TNXWaterfallData(TNXWaterfall& waterfall) : FWaterfall(waterfall) {}
  void Clear() override;

 protected:
  double ReadSampleRate() const override;
  void WriteSampleRate(double value) override;
  void AddRealBuffer(const INXRealBufferRef& buffer) override;
  void AddWord(const std::uint16_t* buffer, int size) override { Add(buffer, size); }
  void AddSmallInt(const std::int16_t* buffer, int size) override { Add(buffer, size); }
  void AddCardinal(const std::uint32_t* buffer, int size) override { Add(buffer, size); }
  void AddUInt64(const std::uint64_t* buffer, int size) override { Add(buffer, size); }
  void AddInt64(const std::int64_t* buffer, int size) override { Add(buffer, size); }
  void AddInteger(const std::int32_t* buffer, int size) override { Add(buffer, size); }
  void AddSingle(const float* buffer, int size) override { Add(buffer, size); }
  void AddReal(const double* buffer, int size) override { Add(buffer, size); }
  void SetRealBuffer(std::uint32_t index, const INXRealBufferRef& buffer) override;
  void SetWord(std::uint32_t i, const std::uint16_t* b, int n) override { Set(i, b, n); }
  void SetSmallInt(std::uint32_t i, const std::int16_t* b, int n) override { Set(i, b, n); }
  void SetCardinal(std::uint32_t i, const std::uint32_t* b, int n) override { Set(i, b, n); }
  void SetUInt64(std::uint32_t i, const std::uint64_t* b, int n) override { Set(i, b, n); }
  void SetInt64(std::uint32_t i, const std::int64_t* b, int n) override { Set(i, b, n); }
  void SetInteger(std::uint32_t i, const std::int32_t* b, int n) override { Set(i, b, n); }
  void SetSingle(std::uint32_t i, const float* b, int n) override { Set(i, b, n); }
  void SetReal(std::uint32_t i, const double* b, int n) override { Set(i, b, n); }
  TNXRealBufferArray GetAllBuffers() override;
  TNXRealBufferArray GetHoldBuffers() override;

 private:
  // A new real row of `size` values (none for a negative size or a null buffer).
  template <class T>
  static INXRealBufferRef Convert(const T* buffer, int size) {
    std::vector<double> values;
    if (buffer && size > 0) values.assign(buffer, buffer + size);
    return TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size()));
  }
  template <class T>
  void Add(const T* buffer, int size) {
    AddRealBuffer(Convert(buffer, size));
  }
  template <class T>
  void Set(std::uint32_t index, const T* buffer, int size) {
    SetRealBuffer(index, Convert(buffer, size));
  }

  TNXWaterfall& FWaterfall;
};
