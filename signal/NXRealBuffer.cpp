/*
 * Implements TNXRealBuffer, a buffer of doubles whose operations mostly hand its storage to IPP
 * kernels, plus factories that convert integer and float arrays into such buffers. Element access
 * goes through Read for input, Modify where the old values feed the result, and Write where the
 * kernel produces every element. Since writing may move the own buffer to a new block, each
 * operation that reads another buffer takes the source pointer before the own writable pointer.
 * Binary operations run over the shorter of the two buffers. Statistics answer 0 when the kernel
 * leaves the result unset.
 */
#include "NXRealBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Exceptions.h"
#include "NXBasicDispatcher.h"
#include "ipps.h"

namespace {

// Values equal to plus or minus this are skipped by the restricted minimum and maximum.
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// Element counts are at most 2^31 - 1 (the block refuses more), so they fit an IPP length.
int LengthOf(INXDataBuffer& buffer) {
  return static_cast<int>(buffer.GetSize());
}
// Binary operations cover only this many elements: with an own buffer of 10 and another of 4, only
// the first 4 are computed.
int MinLength(INXDataBuffer& own, INXDataBuffer& other) {
  return static_cast<int>(std::min(own.GetSize(), other.GetSize()));
}

// Sources are read before the own buffer is written: when a source shares the own block (or is
// the own buffer), writing may move the own buffer to a new block while the source pointer
// stays on the old one, which its other holders keep alive.
void ApplyInPlace(TNXRealBuffer& own, IppStatus (*kernel)(Ipp64f*, int)) {
  kernel(own.Modify(), LengthOf(own));
}

void ApplyFrom(TNXRealBuffer& own, INXRealBuffer& src,
               IppStatus (*kernel)(const Ipp64f*, Ipp64f*, int)) {
  const double* source = src.Read();
  kernel(source, own.Write(), MinLength(own, src));
}

IppStatus ApplyWith(TNXRealBuffer& own, INXRealBuffer& right,
                    IppStatus (*kernel)(const Ipp64f*, Ipp64f*, int)) {
  const double* source = right.Read();
  return kernel(source, own.Modify(), MinLength(own, right));
}

double Statistic(TNXRealBuffer& own, IppStatus (*kernel)(const Ipp64f*, int, Ipp64f*)) {
  double result = 0.0;  // kept when the kernel refuses an empty buffer
  kernel(own.Read(), LengthOf(own), &result);
  return result;
}

double StatisticIndex(TNXRealBuffer& own, std::int32_t& index,
                      IppStatus (*kernel)(const Ipp64f*, int, Ipp64f*, int*)) {
  double result = 0.0;
  // Reset first so that an empty buffer, which the kernel refuses, still leaves a defined index of
  // 0.
  index = 0;
  kernel(own.Read(), LengthOf(own), &result, &index);
  return result;
}

IppCmpOp CompareOf(TNXThresholdType type) {
  // Every type other than ttGreaterThan compares as less.
  return type == ttGreaterThan ? ippCmpGreater : ippCmpLess;
}

// The value as a 64-bit integer without undefined behaviour: NaN gives 0, values beyond the
// range saturate.
std::int64_t ToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 9223372036854775808.0 is 2^63, the first double above the int64 range; -2^63 itself converts
  // exactly, so only values below it saturate.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The pointers of a source element range and a destination element range overlap.
bool Overlap(const double* source, const double* target, std::uint32_t count) {
  // Half-open element ranges; with the target 3 elements after the source and a count of 5, both
  // tests hold, so the copy must move.
  return source < target + count && target < source + count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

template <class T, class TConvert>
std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateConverted(const T* data, std::uint32_t size,
                                                              double divider, TConvert convert) {
  // Created before the data check, so null data or a size of 0 still give a buffer of `size`
  // elements.
  auto buffer = CreateSize(size);
  if (!data || size == 0) return buffer;
  double* values = buffer->Write();
  convert(data, values, static_cast<int>(size));
  if (divider != 1.0)  // also for a divider that is not a number
    for (std::uint32_t i = 0; i < size; ++i) values[i] /= divider;
  return buffer;
}

namespace {

// The plain conversion of the unsigned types, for which no IPP kernel is called.
template <class T>
void ConvertLoop(const T* source, double* destination, int count) {
  // Every uint8, uint16 and uint32 value is exactly representable as a double, so this loop never
  // rounds.
  for (int i = 0; i < count; ++i) destination[i] = static_cast<double>(source[i]);
}

}  // namespace

// The aliasing constructor shares ownership with `datum` while pointing at the interface the
// instance reports; without one, a dynamic cast decides, and a null datum gives null.
std::shared_ptr<INXRealBuffer> RealBufferOf(const std::shared_ptr<INXData>& datum) {
  if (!datum) return nullptr;
  if (TNXData* instance = datum->GetInstance())
    if (INXRealBuffer* real = instance->AsRealBuffer())
      return std::shared_ptr<INXRealBuffer>(datum, real);
  return std::dynamic_pointer_cast<INXRealBuffer>(datum);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::Create() {
  return CreateSize(0);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateByteData(const std::uint8_t* data,
                                                             std::uint32_t size, double divider) {
  return CreateConverted(data, size, divider, &ConvertLoop<std::uint8_t>);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateWordData(const std::uint16_t* data,
                                                             std::uint32_t size, double divider) {
  return CreateConverted(data, size, divider, &ConvertLoop<std::uint16_t>);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateSmallIntData(const std::int16_t* data,
                                                                 std::uint32_t size,
                                                                 double divider) {
  // A scale factor of 0 converts the values unscaled.
  return CreateConverted(data, size, divider, [](const Ipp16s* source, double* values, int count) {
    ippsConvert_16s64f_Sfs(source, values, count, 0);
  });
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateCardinalData(const std::uint32_t* data,
                                                                 std::uint32_t size,
                                                                 double divider) {
  return CreateConverted(data, size, divider, &ConvertLoop<std::uint32_t>);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateIntegerData(const std::int32_t* data,
                                                                std::uint32_t size,
                                                                double divider) {
  return CreateConverted(data, size, divider, &ippsConvert_32s64f);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateInt64Data(const std::int64_t* data,
                                                              std::uint32_t size, double divider) {
  return CreateConverted(data, size, divider, &Int64ToDouble);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateUInt64Data(const std::uint64_t* data,
                                                               std::uint32_t size, double divider) {
  return CreateConverted(data, size, divider, &UInt64ToDouble);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateSingleData(const float* data,
                                                               std::uint32_t size) {
  return CreateConverted(data, size, 1.0, &ippsConvert_32f64f);
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  // `other` must be non-null; an instance that is not a TNXMemoryBuffer throws EIntfCastError,
  // else the new buffer is built on the source's data container and byte size.
  auto* source = dynamic_cast<TNXMemoryBuffer*>(other->GetInstance());
  if (!source) throw EIntfCastError();
  return std::make_shared<TNXRealBuffer>(source, source->GetDataContainer(), source->GetByteSize());
}

std::shared_ptr<TNXRealBuffer> TNXRealBuffer::CreateBufferArray(
    const std::shared_ptr<INXRealBufferArray>& other) {
  // Computed in 64 bits with negative counts taken as 0, so 100000 buffers of 30000 give 3e9,
  // which exceeds 2^31 - 1 and throws EOutOfMemory instead of wrapping.
  const std::int64_t count =
      std::int64_t{std::max(other->GetMaxBufferSize(), 0)} * std::max(other->GetCount(), 0);
  if (count > std::numeric_limits<std::int32_t>::max()) throw EOutOfMemory();
  const auto size = static_cast<std::uint32_t>(count);
  return std::make_shared<TNXRealBuffer>(other.get(), NewDataContainer(size, sizeof(double)),
                                         std::size_t{size} * sizeof(double));
}

// ---------------------------------------------------------------------------------------------
// Family operations

void TNXRealBuffer::CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
                           std::uint32_t destIndex, std::uint32_t count) {
  // A destination of another buffer type falls back to the base class copy.
  auto* target = dynamic_cast<TNXRealBuffer*>(dest->GetInstance());
  if (!target) {
    TNXLinearMemoryBuffer::CopyTo(index, dest, destIndex, count);
    return;
  }
  CheckRange(index, count, GetSize());
  CheckRange(destIndex, count, target->GetSize());
  if (count == 0) return;
  double* to = target->Modify() + destIndex;  // first: it may move this buffer's block
  const double* from = Read() + index;
  // Overlap arises when the destination is this buffer and the ranges intersect; ippsMove_64f
  // copies correctly in that case, ippsCopy_64f only for disjoint ranges.
  if (Overlap(from, to, count))
    ippsMove_64f(from, to, static_cast<int>(count));
  else
    ippsCopy_64f(from, to, static_cast<int>(count));
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

void TNXRealBuffer::VectorJaehne(double magnitude) {
  // Write, not Modify: the kernel generates every element from `magnitude` alone.
  ippsVectorJaehne_64f(Write(), LengthOf(*this), magnitude);
}

void TNXRealBuffer::Add(const std::shared_ptr<INXRealBuffer>& right) {
  ApplyWith(*this, *right, &ippsAdd_64f_I);
}

void TNXRealBuffer::Subtract(const std::shared_ptr<INXRealBuffer>& right) {
  ApplyWith(*this, *right, &ippsSub_64f_I);
}

void TNXRealBuffer::Multiply(const std::shared_ptr<INXRealBuffer>& right) {
  ApplyWith(*this, *right, &ippsMul_64f_I);
}

void TNXRealBuffer::Divide(const std::shared_ptr<INXRealBuffer>& right) {
  const double* divisors = right->Read();  // first: see ApplyWith
  // Division goes through the zero-divisor rule, so a zero divisor never leaves an infinity or NaN
  // in the result.
  DivideWithZeroDivisorRule(divisors, Modify(), MinLength(*this, *right));
}

namespace {

// After a division whose kernel reported a zero divisor, over divisors that the quotients did
// not overwrite: each quotient of a zero divisor by the rule.
void ReplaceZeroDivisorQuotients(const double* divisors, double* quotients, int count) {
  // Only zero divisors are revisited: 0 / 0 (NaN) becomes 0, a positive quotient such as 3 / 0 =
  // +inf becomes 1e15, and any other, such as -3 / 0 or 3 / -0, becomes -1e14.
  for (int i = 0; i < count; ++i) {
    if (divisors[i] != 0.0) continue;
    if (std::isnan(quotients[i]))
      quotients[i] = 0.0;
    else
      quotients[i] = quotients[i] > 0.0 ? 1e15 : -1e14;
  }
}

}  // namespace

void DivideWithZeroDivisorRule(const double* divisors, double* values, int count) {
  if (divisors == values) {
    // Each quotient would overwrite its own divisor before the zero could be seen: x / x is
    // 1 (NaN for an infinity or NaN), and a zero, of either sign, is 0 / 0, which gives 0.
    for (int i = 0; i < count; ++i) values[i] = values[i] == 0.0 ? 0.0 : values[i] / values[i];
    return;
  }
  // ippsDiv_64f_I divides `values` by `divisors` in place; the replacement pass runs only when the
  // kernel reports a zero divisor.
  if (ippsDiv_64f_I(divisors, values, count) == ippStsDivByZero)
    ReplaceZeroDivisorQuotients(divisors, values, count);
}

void TNXRealBuffer::SetValue(double value) {
  ippsSet_64f(value, Write(), LengthOf(*this));
}

void TNXRealBuffer::AddValue(double value) {
  // Adding 0 skips Modify altogether, so the block is not touched.
  if (value != 0.0) ippsAddC_64f_I(value, Modify(), LengthOf(*this));
}

void TNXRealBuffer::SubtractValue(double value) {
  if (value != 0.0) ippsSubC_64f_I(value, Modify(), LengthOf(*this));
}

void TNXRealBuffer::MultiplyValue(double value) {
  // Multiplying by 1 skips Modify, leaving the block as it is.
  if (value != 1.0) ippsMulC_64f_I(value, Modify(), LengthOf(*this));
}

void TNXRealBuffer::DivideValue(double value) {
  // A divisor of 0 or 1 leaves the values unchanged: dividing by zero is a no-op here, not
  // infinities.
  if (value != 0.0 && value != 1.0) ippsDivC_64f_I(value, Modify(), LengthOf(*this));
}

void TNXRealBuffer::Zero() {
  ippsZero_64f(Write(), LengthOf(*this));
}

// ---------------------------------------------------------------------------------------------
// Conversions

void TNXRealBuffer::ToInt(std::int32_t* out, bool round) {
  // `out` must hold GetSize elements; rounding picks the nearest integer, otherwise the fraction
  // is truncated toward zero.
  ippsConvert_64f32s_Sfs(Read(), out, LengthOf(*this), round ? ippRndNear : ippRndZero, 0);
}

void TNXRealBuffer::ToShort(std::int16_t* out, bool round) {
  const double* values = Read();
  const std::uint32_t count = GetSize();
  for (std::uint32_t i = 0; i < count; ++i) {
    // nearbyint rounds in the current rounding mode, to nearest even by default, so 2.5 gives 2.
    const double whole = round ? std::nearbyint(values[i]) : std::trunc(values[i]);
    // Only the low 16 bits are kept, so values wrap: 70000 gives 70000 - 65536 = 4464.
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(ToInt64(whole) & 0xFFFF));
  }
}

void TNXRealBuffer::ToSingle(float* out) {
  ippsConvert_64f32f(Read(), out, LengthOf(*this));
}

void TNXRealBuffer::FromInt(const std::int32_t* in) {
  ippsConvert_32s64f(in, Write(), LengthOf(*this));
}

void TNXRealBuffer::FromShort(const std::int16_t* in) {
  ippsConvert_16s64f_Sfs(in, Write(), LengthOf(*this), 0);
}

void TNXRealBuffer::FromSingle(const float* in) {
  ippsConvert_32f64f(in, Write(), LengthOf(*this));
}

// ---------------------------------------------------------------------------------------------
// Element-wise functions

void TNXRealBuffer::NormalizeFrom(const std::shared_ptr<INXRealBuffer>& src, double offset,
                                  double factor) {
  const double* source = src->Read();
  // Each result is (source - offset) x factor; the source pointer is taken first, as elsewhere.
  ippsNormalize_64f(source, Write(), MinLength(*this, *src), offset, factor);
}

void TNXRealBuffer::Normalize(double offset, double factor) {
  // A second reference keeps the old values readable while the results go to a private block.
  NormalizeFrom(CreateEx(*this), offset, factor);
}

double TNXRealBuffer::Dot(const std::shared_ptr<INXRealBuffer>& right) {
  double result = 0.0;
  // The product runs over the shorter of the two buffers, so extra elements of either are ignored.
  ippsDotProd_64f(right->Read(), Read(), MinLength(*this, *right), &result);
  return result;
}

void TNXRealBuffer::Threshold(double level, TNXThresholdType type) {
  // With ippCmpLess every value below `level` is raised to it; with ippCmpGreater every value
  // above is lowered to it.
  ippsThreshold_64f_I(Modify(), LengthOf(*this), level, CompareOf(type));
}

void TNXRealBuffer::ThresholdFrom(const std::shared_ptr<INXRealBuffer>& src, double level,
                                  TNXThresholdType type) {
  const double* source = src->Read();
  ippsThreshold_64f(source, Write(), MinLength(*this, *src), level, CompareOf(type));
}

void TNXRealBuffer::Sqr() {
  ApplyInPlace(*this, &ippsSqr_64f_I);
}
void TNXRealBuffer::SqrFrom(const std::shared_ptr<INXRealBuffer>& src) {
  ApplyFrom(*this, *src, &ippsSqr_64f);
}
void TNXRealBuffer::Sqrt() {
  ApplyInPlace(*this, &ippsSqrt_64f_I);
}
void TNXRealBuffer::SqrtFrom(const std::shared_ptr<INXRealBuffer>& src) {
  ApplyFrom(*this, *src, &ippsSqrt_64f);
}
void TNXRealBuffer::Abs() {
  ApplyInPlace(*this, &ippsAbs_64f_I);
}
void TNXRealBuffer::AbsFrom(const std::shared_ptr<INXRealBuffer>& src) {
  ApplyFrom(*this, *src, &ippsAbs_64f);
}
void TNXRealBuffer::Exp() {
  ApplyInPlace(*this, &ippsExp_64f_I);
}
void TNXRealBuffer::ExpFrom(const std::shared_ptr<INXRealBuffer>& src) {
  ApplyFrom(*this, *src, &ippsExp_64f);
}
void TNXRealBuffer::Ln() {
  ApplyInPlace(*this, &ippsLn_64f_I);
}
void TNXRealBuffer::LnFrom(const std::shared_ptr<INXRealBuffer>& src) {
  ApplyFrom(*this, *src, &ippsLn_64f);
}

// ---------------------------------------------------------------------------------------------
// Correlation and convolution

void TNXRealBuffer::AutoCorr(const std::shared_ptr<INXRealBuffer>& src, TNXAutoCorrType type) {
  // The source length is the own size, clamped to the source so that nothing past it is read.
  const int count = MinLength(*this, *src);
  const double* source = src->Read();
  double* values = Write();
  switch (type) {
    case actNormal:
      // The own buffer receives `count` lags, the same number as the source elements read.
      ippsAutoCorr_64f(source, count, values, count);
      break;
    case actBiased:
      ippsAutoCorr_NormA_64f(source, count, values, count);
      break;
    case actUnbiased:
      ippsAutoCorr_NormB_64f(source, count, values, count);
      break;
  }
}

void TNXRealBuffer::CrossCorr(const std::shared_ptr<INXRealBuffer>& src1,
                              const std::shared_ptr<INXRealBuffer>& src2, std::int32_t loLag) {
  const double* first = src1->Read();
  const double* second = src2->Read();
  // Both sources are read in full; the own size is the number of lags produced, starting at
  // `loLag`.
  ippsCrossCorr_64f(first, LengthOf(*src1), second, LengthOf(*src2), Write(), LengthOf(*this),
                    loLag);
}

void TNXRealBuffer::Convolve(const std::shared_ptr<INXRealBuffer>& src,
                             const std::shared_ptr<INXRealBuffer>& h) {
  // Hold the operands' blocks: either may be this buffer, whose block the resize replaces.
  auto source = CreateCopy(src);
  auto kernel = CreateCopy(h);
  const std::uint32_t sourceSize = source->GetSize();
  const std::uint32_t kernelSize = kernel->GetSize();
  if (sourceSize == 0 || kernelSize == 0) {
    Resize(0, false);
    return;
  }
  // The full linear convolution length: sources of 5 and 3 elements give 7 results.
  Resize(sourceSize + kernelSize - 1, false);
  ippsConv_64f(source->Read(), static_cast<int>(sourceSize), kernel->Read(),
               static_cast<int>(kernelSize), Write());
}

// ---------------------------------------------------------------------------------------------
// Statistics

double TNXRealBuffer::Mean() {
  return Statistic(*this, &ippsMean_64f);
}
double TNXRealBuffer::StdDev() {
  return Statistic(*this, &ippsStdDev_64f);
}

// The norm is of the difference between the source and this buffer over the shorter length: sum of
// absolute differences, root of the summed squares, or largest absolute difference.
double TNXRealBuffer::Norm(const std::shared_ptr<INXRealBuffer>& src, TNXNormType type) {
  double result = 0.0;
  const double* source = src->Read();
  const int count = MinLength(*this, *src);  // never past the source
  switch (type) {
    case ntL1Norm:
      ippsNormDiff_L1_64f(source, Read(), count, &result);
      break;
    case ntL2Norm:
      ippsNormDiff_L2_64f(source, Read(), count, &result);
      break;
    case ntCNorm:
      ippsNormDiff_Inf_64f(source, Read(), count, &result);
      break;
  }
  return result;
}

double TNXRealBuffer::GetMinValue() {
  return Statistic(*this, &ippsMin_64f);
}
double TNXRealBuffer::GetMaxValue() {
  return Statistic(*this, &ippsMax_64f);
}

double TNXRealBuffer::GetMinIndex(std::int32_t& index) {
  return StatisticIndex(*this, index, &ippsMinIndx_64f);
}

double TNXRealBuffer::GetMaxIndex(std::int32_t& index) {
  return StatisticIndex(*this, index, &ippsMaxIndx_64f);
}

namespace {

// GetMin/GetMax's clamping of [begin, end); false when the clamped range is empty.
bool ClampHalfOpen(std::int32_t size, std::int32_t& begin, std::int32_t& end) {
  // Begin is pulled into the buffer and end onto [0, size]: with size 10, begin 12 and end 15
  // become 9 and 10, one element; an end at or before begin yields false and a result of 0.
  begin = std::max(begin, 0);
  end = std::clamp(end, 0, size);
  if (begin >= size) begin = size - 1;
  return size > 0 && end > begin;
}

double RangeStatistic(TNXRealBuffer& own, std::int32_t begin, std::int32_t end,
                      IppStatus (*kernel)(const Ipp64f*, int, Ipp64f*)) {
  if (!ClampHalfOpen(static_cast<std::int32_t>(own.GetSize()), begin, end)) return 0.0;
  double result = 0.0;
  kernel(own.Read() + begin, end - begin, &result);
  return result;
}

bool IsMaxDouble(double value) {
  return value == kMaxDouble || value == -kMaxDouble;
}

// The restricted minimum (or maximum) over the closed range [begin, end]; `better` says whether
// a value replaces the running one.
template <class TBetter>
double Restricted(TNXRealBuffer& own, std::int32_t begin, std::int32_t end, bool minimum,
                  TBetter better) {
  const auto size = static_cast<std::int32_t>(own.GetSize());
  if (size == 0) return 0.0;
  // Both ends are clamped into the buffer, so begin 2 and end 100 in a buffer of 10 read elements
  // 2 to 9 inclusive.
  begin = std::clamp(begin, 0, size - 1);
  end = std::clamp(end, 0, size - 1);
  if (begin > end) return 0.0;
  const double* values = own.Read();
  double running = values[begin];
  // A starting value of plus or minus the largest double, or for a minimum one below its negative
  // (minus infinity), starts the scan at 0 instead; NaN never compares better, so it never
  // replaces the running value.
  if (IsMaxDouble(running) || (minimum && running < -kMaxDouble)) running = 0.0;
  for (std::int32_t i = begin + 1; i <= end; ++i)
    if (!IsMaxDouble(values[i]) && better(values[i], running)) running = values[i];
  return running;
}

}  // namespace

double TNXRealBuffer::GetMin(std::int32_t begin, std::int32_t end) {
  return RangeStatistic(*this, begin, end, &ippsMin_64f);
}

double TNXRealBuffer::GetMax(std::int32_t begin, std::int32_t end) {
  return RangeStatistic(*this, begin, end, &ippsMax_64f);
}

double TNXRealBuffer::GetMinRestricted(std::int32_t begin, std::int32_t end) {
  return Restricted(*this, begin, end, true, [](double a, double b) { return a < b; });
}

double TNXRealBuffer::GetMaxRestricted(std::int32_t begin, std::int32_t end) {
  return Restricted(*this, begin, end, false, [](double a, double b) { return a > b; });
}

bool TNXRealBuffer::IsEqualToValue(double value) {
  const double* values = Read();
  // An empty buffer answers true, since all_of holds over no elements.
  return std::all_of(values, values + GetSize(), [value](double v) { return v == value; });
}
