/*
 * Runs complex-buffer operations by handing the elements, seen as Ipp64fc, to Intel IPP kernels.
 * Operations that take a source read its elements before taking this buffer's write pointer, and
 * limit the count to the shorter of the two buffers with MinLength. In-place operations cover this
 * buffer's own Length(). Real parts, phase, magnitude and power all go through ToReal, which fills
 * a new real buffer of the same size. Arithmetic with another buffer goes through CombineWith with
 * an adapted kernel, and one-kernel source operations go through ApplyFrom.
 */
#include "NXComplexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ipps.h"

// The pointer casts in Cplx rely on this check: each TFJRealComplex must have the same size as
// Ipp64fc and keep its imaginary part at the same offset.
static_assert(sizeof(TFJRealComplex) == sizeof(Ipp64fc) &&
                  offsetof(TFJRealComplex, Imaginary) == offsetof(Ipp64fc, im),
              "complex elements are handed to the kernels as Ipp64fc");

namespace {

// Pointer overloads reinterpret arrays in place; the value overloads below build a new Ipp64fc for
// scalar arguments.
const Ipp64fc* Cplx(const TFJRealComplex* items) {
  return reinterpret_cast<const Ipp64fc*>(items);
}
Ipp64fc* Cplx(TFJRealComplex* items) {
  return reinterpret_cast<Ipp64fc*>(items);
}
Ipp64fc Cplx(const TFJRealComplex& value) {
  return {value.Real, value.Imaginary};
}
Ipp64fc Cplx(double real, double imaginary) {
  return {real, imaginary};
}

// An element-wise kernel(right, own, count) on the elements as kernel values.
auto Elementwise(IppStatus (*kernel)(const Ipp64fc*, Ipp64fc*, int)) {
  // Wraps an IPP in-place binary kernel so that CombineWith can pass element pointers directly;
  // the kernel's status is not passed on.
  return [kernel](const TFJRealComplex* right, TFJRealComplex* own, int count) {
    kernel(Cplx(right), Cplx(own), count);
  };
}

IppCmpOp CompareOf(TNXThresholdType type) {
  // Every type other than ttGreaterThan maps to ippCmpLess.
  return type == ttGreaterThan ? ippCmpGreater : ippCmpLess;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<TNXComplexBuffer> TNXComplexBuffer::CreateValue(double real, double imaginary,
                                                                std::uint32_t size) {
  return CreateValue(TFJRealComplex{real, imaginary}, size);
}

std::shared_ptr<TNXComplexBuffer> TNXComplexBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  // The new buffer is built on the source's generic buffer, its data container and its shared byte
  // size.
  TNXGenericBuffer& source = GenericBufferOf(*other);
  const std::size_t byteSize = SharedByteSize(source);
  ElementCountOf(byteSize, sizeof(TFJRealComplex));
  return std::make_shared<TNXComplexBuffer>(&source, source.GetDataContainer(), byteSize);
}

std::shared_ptr<INXComplexBufferAccess> TNXComplexBuffer::Data(TBufferAccessModes mode) {
  return MakeAccess(mode);
}

// ---------------------------------------------------------------------------------------------
// Helpers

void TNXComplexBuffer::ApplyFrom(const std::shared_ptr<INXComplexBuffer>& src,
                                 IppStatus (*kernel)(const Ipp64fc*, Ipp64fc*, int)) {
  // The source first: when it shares this block, writing moves this buffer to a new block
  // while the source pointer stays on the old one, which its other holders keep alive.
  const TFJRealComplex* source = src->Read();
  // When the sizes differ, only the shorter length is processed; own elements past it keep their
  // values.
  kernel(Cplx(source), Cplx(WriteItems()), MinLength(GetSize(), src->GetSize()));
}

std::shared_ptr<INXRealBuffer> TNXComplexBuffer::ToReal(IppStatus (*kernel)(const Ipp64fc*, Ipp64f*,
                                                                            int)) {
  // The result has this buffer's size, and the kernel writes one real value per complex element.
  auto result = TNXRealBuffer::CreateSize(GetSize());
  kernel(Cplx(Items()), result->Write(), Length());
  return result;
}

// ---------------------------------------------------------------------------------------------
// Parts and arithmetic

std::shared_ptr<INXRealBuffer> TNXComplexBuffer::GetReal() {
  return ToReal(&ippsReal_64fc);
}
std::shared_ptr<INXRealBuffer> TNXComplexBuffer::GetImaginary() {
  return ToReal(&ippsImag_64fc);
}

void TNXComplexBuffer::Add(const std::shared_ptr<INXComplexBuffer>& right) {
  CombineWith(right, Elementwise(&ippsAdd_64fc_I));
}

void TNXComplexBuffer::Subtract(const std::shared_ptr<INXComplexBuffer>& right) {
  CombineWith(right, Elementwise(&ippsSub_64fc_I));
}

void TNXComplexBuffer::Multiply(const std::shared_ptr<INXComplexBuffer>& right) {
  CombineWith(right, Elementwise(&ippsMul_64fc_I));
}

void TNXComplexBuffer::Divide(const std::shared_ptr<INXComplexBuffer>& right) {
  CombineWith(right, Elementwise(&ippsDiv_64fc_I));
}

void TNXComplexBuffer::AddValue(double real, double imaginary) {
  // Adding zero changes nothing, so the method returns before ModifyItems and leaves the block
  // untouched. SubtractValue does the same below.
  if (real == 0.0 && imaginary == 0.0) return;
  ippsAddC_64fc_I(Cplx(real, imaginary), Cplx(ModifyItems()), Length());
}

void TNXComplexBuffer::SubtractValue(double real, double imaginary) {
  if (real == 0.0 && imaginary == 0.0) return;
  ippsSubC_64fc_I(Cplx(real, imaginary), Cplx(ModifyItems()), Length());
}

void TNXComplexBuffer::MultiplyValue(double real, double imaginary) {
  // Multiplying or dividing by 1+0i is skipped for the same reason.
  if (real == 1.0 && imaginary == 0.0) return;
  ippsMulC_64fc_I(Cplx(real, imaginary), Cplx(ModifyItems()), Length());
}

void TNXComplexBuffer::DivideValue(double real, double imaginary) {
  if (real == 1.0 && imaginary == 0.0) return;
  ippsDivC_64fc_I(Cplx(real, imaginary), Cplx(ModifyItems()), Length());
}

void TNXComplexBuffer::SetBuffer(const std::shared_ptr<INXRealBuffer>& real,
                                 const std::shared_ptr<INXRealBuffer>& imaginary) {
  // The result takes the shorter input's size: a real input of 5 and an imaginary input of 3 give
  // 3 elements.
  const std::uint32_t size = std::min(real->GetSize(), imaginary->GetSize());
  // Both sources are read before Resize and WriteItems, so the source pointers stay valid when
  // either input shares this buffer's block.
  const double* realParts = real->Read();
  const double* imaginaryParts = imaginary->Read();
  Resize(size, false);
  ippsRealToCplx_64f(realParts, imaginaryParts, Cplx(WriteItems()), static_cast<int>(size));
}

void TNXComplexBuffer::SetValue(double real, double imaginary) {
  // WriteItems is used here and in Zero because every element is overwritten. Methods that read
  // the old values use ModifyItems.
  ippsSet_64fc(Cplx(real, imaginary), Cplx(WriteItems()), Length());
}

void TNXComplexBuffer::SetValue(const TFJRealComplex& value) {
  ippsSet_64fc(Cplx(value), Cplx(WriteItems()), Length());
}

void TNXComplexBuffer::Zero() {
  ippsZero_64fc(Cplx(WriteItems()), Length());
}

// ---------------------------------------------------------------------------------------------
// From a source

void TNXComplexBuffer::NormalizeFrom(const std::shared_ptr<INXComplexBuffer>& src,
                                     const TFJRealComplex& offset, double factor) {
  const TFJRealComplex* source = src->Read();
  ippsNormalize_64fc(Cplx(source), Cplx(WriteItems()), MinLength(GetSize(), src->GetSize()),
                     Cplx(offset), factor);
}

void TNXComplexBuffer::Normalize(const TFJRealComplex& offset, double factor) {
  // A second reference keeps the old values readable while the results go to a private block.
  NormalizeFrom(CreateEx(*this), offset, factor);
}

TFJRealComplex TNXComplexBuffer::Dot(const std::shared_ptr<INXComplexBuffer>& src) {
  Ipp64fc result{0.0, 0.0};
  // The source is passed as the kernel's first operand and this buffer as the second, over the
  // shorter length.
  ippsDotProd_64fc(Cplx(src->Read()), Cplx(Items()), MinLength(GetSize(), src->GetSize()), &result);
  return {result.re, result.im};
}

void TNXComplexBuffer::Threshold(double level, TNXThresholdType type) {
  // In place over the whole buffer, so the old values are needed, hence ModifyItems.
  ippsThreshold_64fc_I(Cplx(ModifyItems()), Length(), level, CompareOf(type));
}

void TNXComplexBuffer::ThresholdFrom(const std::shared_ptr<INXComplexBuffer>& src, double level,
                                     TNXThresholdType type) {
  const TFJRealComplex* source = src->Read();
  ippsThreshold_64fc(Cplx(source), Cplx(WriteItems()), MinLength(GetSize(), src->GetSize()), level,
                     CompareOf(type));
}

void TNXComplexBuffer::Sqr() {
  ippsSqr_64fc_I(Cplx(ModifyItems()), Length());
}

void TNXComplexBuffer::SqrFrom(const std::shared_ptr<INXComplexBuffer>& src) {
  ApplyFrom(src, &ippsSqr_64fc);
}

void TNXComplexBuffer::Sqrt() {
  ippsSqrt_64fc_I(Cplx(ModifyItems()), Length());
}

void TNXComplexBuffer::SqrtFrom(const std::shared_ptr<INXComplexBuffer>& src) {
  ApplyFrom(src, &ippsSqrt_64fc);
}

void TNXComplexBuffer::AutoCorr(const std::shared_ptr<INXComplexBuffer>& src,
                                TNXAutoCorrType type) {
  // The source length is the own size, clamped to the source so that nothing past it is read.
  const int count = MinLength(GetSize(), src->GetSize());
  const Ipp64fc* source = Cplx(src->Read());
  Ipp64fc* values = Cplx(WriteItems());
  // No other type is handled, so any other value of TNXAutoCorrType writes nothing.
  switch (type) {
    case actNormal:
      ippsAutoCorr_64fc(source, count, values, count);
      break;
    case actBiased:
      ippsAutoCorr_NormA_64fc(source, count, values, count);
      break;
    case actUnbiased:
      ippsAutoCorr_NormB_64fc(source, count, values, count);
      break;
  }
}

void TNXComplexBuffer::CrossCorr(const std::shared_ptr<INXComplexBuffer>& src1,
                                 const std::shared_ptr<INXComplexBuffer>& src2,
                                 std::int32_t loLag) {
  const Ipp64fc* first = Cplx(src1->Read());
  const Ipp64fc* second = Cplx(src2->Read());
  // Each source is used at its full size, while the output holds Length() lags starting at loLag.
  ippsCrossCorr_64fc(first, static_cast<int>(src1->GetSize()), second,
                     static_cast<int>(src2->GetSize()), Cplx(WriteItems()), Length(), loLag);
}

// ---------------------------------------------------------------------------------------------
// Results

TFJRealComplex TNXComplexBuffer::Mean() {
  const std::uint32_t count = GetSize();
  // An empty buffer gives 0+0i instead of dividing by zero.
  if (count == 0) return {0.0, 0.0};
  const TFJRealComplex* items = Items();
  TFJRealComplex sum{0.0, 0.0};
  for (std::uint32_t i = 0; i < count; ++i) {
    // The two parts are summed separately as absolute values. For (1,-2) and (-3,4), the sum is
    // (4,6), and the result is (2,3).
    sum.Real += std::fabs(items[i].Real);
    sum.Imaginary += std::fabs(items[i].Imaginary);
  }
  return {sum.Real / count, sum.Imaginary / count};
}

std::shared_ptr<INXRealBuffer> TNXComplexBuffer::Phase() {
  return ToReal(&ippsPhase_64fc);
}
std::shared_ptr<INXRealBuffer> TNXComplexBuffer::Magnitude() {
  return ToReal(&ippsMagnitude_64fc);
}
std::shared_ptr<INXRealBuffer> TNXComplexBuffer::PowerSpectrum() {
  return ToReal(&ippsPowerSpectr_64fc);
}

bool TNXComplexBuffer::IsEqualToValue(const TFJRealComplex& value) {
  const TFJRealComplex* items = Items();
  // An empty buffer answers true, because all_of over an empty range is true. Elements are
  // compared exactly, with no tolerance.
  return std::all_of(items, items + GetSize(),
                     [&value](const TFJRealComplex& item) { return item == value; });
}
