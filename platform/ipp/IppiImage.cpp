// Image kernels. Pixels are read and written through byte addresses (LoadAt / StoreAt), so rows
// and columns at any byte step and offset are handled without misaligned typed accesses.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "IppInternal.h"
#include "ippi.h"

using ipp_internal::LoadAt;
using ipp_internal::ScaledQuotient;
using ipp_internal::ScaleResult;
using ipp_internal::StoreAt;

namespace {

IppStatus CheckImage(IppiSize roiSize, std::initializer_list<const void*> pointers,
                     std::initializer_list<int> steps) {
  for (const void* pointer : pointers)
    if (pointer == nullptr) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  for (int step : steps)
    if (step <= 0) return ippStsStepErr;
  return ippStsNoErr;
}

const Ipp8u* Bytes(const void* pointer) {
  return static_cast<const Ipp8u*>(pointer);
}
Ipp8u* Bytes(void* pointer) {
  return static_cast<Ipp8u*>(pointer);
}

// dst(x, y) := op(src(x, y)) over the region; Source and Destination are the pixel types.
template <typename Source, typename Destination, typename Op>
IppStatus MapPixels(const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize roiSize,
                    Op op) {
  if (IppStatus status = CheckImage(roiSize, {pSrc, pDst}, {srcStep, dstStep});
      status != ippStsNoErr)
    return status;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* sourceRow = Bytes(pSrc) + static_cast<std::ptrdiff_t>(y) * srcStep;
    Ipp8u* destinationRow = Bytes(pDst) + static_cast<std::ptrdiff_t>(y) * dstStep;
    for (std::size_t x = 0; x < std::size_t(roiSize.width); ++x) {
      const Source value = LoadAt<Source>(sourceRow + x * sizeof(Source));
      StoreAt<Destination>(destinationRow + x * sizeof(Destination), op(value));
    }
  }
  return ippStsNoErr;
}

// dst(x, y) := op(dst(x, y), src(x, y)) over the region (the in-place two-image forms).
template <typename T, typename Op>
IppStatus CombinePixels(const T* pSrc, int srcStep, T* pSrcDst, int srcDstStep, IppiSize roiSize,
                        Op op) {
  if (IppStatus status = CheckImage(roiSize, {pSrc, pSrcDst}, {srcStep, srcDstStep});
      status != ippStsNoErr)
    return status;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* sourceRow = Bytes(pSrc) + static_cast<std::ptrdiff_t>(y) * srcStep;
    Ipp8u* row = Bytes(pSrcDst) + static_cast<std::ptrdiff_t>(y) * srcDstStep;
    for (std::size_t x = 0; x < std::size_t(roiSize.width); ++x) {
      const T right = LoadAt<T>(sourceRow + x * sizeof(T));
      StoreAt<T>(row + x * sizeof(T), op(LoadAt<T>(row + x * sizeof(T)), right));
    }
  }
  return ippStsNoErr;
}

// dst(x, y) := value over the region; the destination is only written.
template <typename T>
IppStatus SetPixels(T value, void* pDst, int dstStep, IppiSize roiSize) {
  if (IppStatus status = CheckImage(roiSize, {pDst}, {dstStep}); status != ippStsNoErr)
    return status;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* row = Bytes(pDst) + static_cast<std::ptrdiff_t>(y) * dstStep;
    for (std::size_t x = 0; x < std::size_t(roiSize.width); ++x) {
      StoreAt<T>(row + x * sizeof(T), value);
    }
  }
  return ippStsNoErr;
}

template <typename T>
IppStatus CopyPixels(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roiSize) {
  return MapPixels<T, T>(pSrc, srcStep, pDst, dstStep, roiSize, [](T x) { return x; });
}

// The image-with-constant forms, in place and from a source, with an exact 64-bit operation.
template <typename T, typename Op>
IppStatus ScaledConstant(const T* pSrc, int srcStep, T value, T* pDst, int dstStep,
                         IppiSize roiSize, int scaleFactor, Op op) {
  const Ipp64s constant = value;
  return MapPixels<T, T>(pSrc, srcStep, pDst, dstStep, roiSize,
                         [=](T x) { return ScaleResult<T>(op(Ipp64s{x}, constant), scaleFactor); });
}

template <typename T>
IppStatus DivideByConstant(const T* pSrc, int srcStep, T value, T* pDst, int dstStep,
                           IppiSize roiSize, int scaleFactor) {
  if (IppStatus status = CheckImage(roiSize, {pSrc, pDst}, {srcStep, dstStep});
      status != ippStsNoErr)
    return status;
  if (value == 0) return ippStsDivByZeroErr;
  return MapPixels<T, T>(pSrc, srcStep, pDst, dstStep, roiSize,
                         [=](T x) { return ScaledQuotient<T>(x, value, scaleFactor); });
}

constexpr auto kAdd = [](Ipp64s a, Ipp64s b) { return a + b; };
constexpr auto kSub = [](Ipp64s a, Ipp64s b) { return a - b; };
constexpr auto kMul = [](Ipp64s a, Ipp64s b) { return a * b; };

// A range mapping rounded to nearest, halves to even.
template <typename Destination>
Destination RoundedRatio(Ipp64s numerator, Ipp64s denominator) {
  return static_cast<Destination>(ipp_internal::DivideRoundEven(numerator, denominator));
}

}  // namespace

// ---- Copy and set ----
IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize) {
  return CopyPixels(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                           IppiSize roiSize) {
  return CopyPixels(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_32s_C1R(const Ipp32s* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                           IppiSize roiSize) {
  return CopyPixels(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels(value, pDst, dstStep, roiSize);
}
IppStatus ippiSet_16s_C1R(Ipp16s value, Ipp16s* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels(value, pDst, dstStep, roiSize);
}
IppStatus ippiSet_32s_C1R(Ipp32s value, Ipp32s* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels(value, pDst, dstStep, roiSize);
}
IppStatus ippiSet_8u_C4R(const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (value == nullptr) return ippStsNullPtrErr;
  return SetPixels(LoadAt<Ipp32u>(value), pDst, dstStep, roiSize);  // the four bytes as one
}

// ---- 16-bit image with image ----
IppStatus ippiAdd_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor) {
  return CombinePixels(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, [=](Ipp16s d, Ipp16s s) {
    return ScaleResult<Ipp16s>(Ipp64s{d} + s, scaleFactor);
  });
}
IppStatus ippiSub_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor) {
  return CombinePixels(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, [=](Ipp16s d, Ipp16s s) {
    return ScaleResult<Ipp16s>(Ipp64s{d} - s, scaleFactor);
  });
}
IppStatus ippiMul_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor) {
  return CombinePixels(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, [=](Ipp16s d, Ipp16s s) {
    return ScaleResult<Ipp16s>(Ipp64s{d} * s, scaleFactor);
  });
}
IppStatus ippiDiv_16s_C1IRSfs(const Ipp16s* pSrc, int srcStep, Ipp16s* pSrcDst, int srcDstStep,
                              IppiSize roiSize, int scaleFactor) {
  bool zeroDivisor = false;
  IppStatus status = CombinePixels(pSrc, srcStep, pSrcDst, srcDstStep, roiSize,
                                   [&zeroDivisor, scaleFactor](Ipp16s d, Ipp16s s) {
                                     if (s == 0) zeroDivisor = true;
                                     return ScaledQuotient<Ipp16s>(d, s, scaleFactor);
                                   });
  return status == ippStsNoErr && zeroDivisor ? ippStsDivByZero : status;
}

// ---- Image with constant ----
#define VELTRANO_IPPI_CONSTANT_FAMILY(T, SUFFIX)                                                  \
  IppStatus ippiAddC_##SUFFIX##_C1IRSfs(T value, T* pSrcDst, int step, IppiSize roi, int sf) {    \
    return ScaledConstant(pSrcDst, step, value, pSrcDst, step, roi, sf, kAdd);                    \
  }                                                                                               \
  IppStatus ippiSubC_##SUFFIX##_C1IRSfs(T value, T* pSrcDst, int step, IppiSize roi, int sf) {    \
    return ScaledConstant(pSrcDst, step, value, pSrcDst, step, roi, sf, kSub);                    \
  }                                                                                               \
  IppStatus ippiMulC_##SUFFIX##_C1IRSfs(T value, T* pSrcDst, int step, IppiSize roi, int sf) {    \
    return ScaledConstant(pSrcDst, step, value, pSrcDst, step, roi, sf, kMul);                    \
  }                                                                                               \
  IppStatus ippiDivC_##SUFFIX##_C1IRSfs(T value, T* pSrcDst, int step, IppiSize roi, int sf) {    \
    return DivideByConstant(pSrcDst, step, value, pSrcDst, step, roi, sf);                        \
  }                                                                                               \
  IppStatus ippiAddC_##SUFFIX##_C1RSfs(const T* pSrc, int srcStep, T value, T* pDst, int dstStep, \
                                       IppiSize roi, int sf) {                                    \
    return ScaledConstant(pSrc, srcStep, value, pDst, dstStep, roi, sf, kAdd);                    \
  }                                                                                               \
  IppStatus ippiSubC_##SUFFIX##_C1RSfs(const T* pSrc, int srcStep, T value, T* pDst, int dstStep, \
                                       IppiSize roi, int sf) {                                    \
    return ScaledConstant(pSrc, srcStep, value, pDst, dstStep, roi, sf, kSub);                    \
  }                                                                                               \
  IppStatus ippiMulC_##SUFFIX##_C1RSfs(const T* pSrc, int srcStep, T value, T* pDst, int dstStep, \
                                       IppiSize roi, int sf) {                                    \
    return ScaledConstant(pSrc, srcStep, value, pDst, dstStep, roi, sf, kMul);                    \
  }                                                                                               \
  IppStatus ippiDivC_##SUFFIX##_C1RSfs(const T* pSrc, int srcStep, T value, T* pDst, int dstStep, \
                                       IppiSize roi, int sf) {                                    \
    return DivideByConstant(pSrc, srcStep, value, pDst, dstStep, roi, sf);                        \
  }

VELTRANO_IPPI_CONSTANT_FAMILY(Ipp8u, 8u)
VELTRANO_IPPI_CONSTANT_FAMILY(Ipp16s, 16s)
#undef VELTRANO_IPPI_CONSTANT_FAMILY

// ---- Range mappings ----
IppStatus ippiScale_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                              IppiSize roiSize) {
  return MapPixels<Ipp8u, Ipp16s>(pSrc, srcStep, pDst, dstStep, roiSize,
                                  [](Ipp8u x) { return static_cast<Ipp16s>(x * 257 - 32768); });
}
IppStatus ippiScale_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                              IppiSize roiSize) {
  return MapPixels<Ipp8u, Ipp32s>(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp8u x) {
    return static_cast<Ipp32s>(Ipp64s{x} * 16843009 - 2147483648LL);
  });
}
IppStatus ippiScale_16s8u_C1R(const Ipp16s* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize, IppHintAlgorithm) {
  return MapPixels<Ipp16s, Ipp8u>(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp16s x) {
    return RoundedRatio<Ipp8u>((Ipp64s{x} + 32768) * 255, 65535);
  });
}
IppStatus ippiScale_32s8u_C1R(const Ipp32s* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize, IppHintAlgorithm) {
  return MapPixels<Ipp32s, Ipp8u>(pSrc, srcStep, pDst, dstStep, roiSize, [](Ipp32s x) {
    return RoundedRatio<Ipp8u>((Ipp64s{x} + 2147483648LL) * 255, 4294967295LL);
  });
}

// ---- Alpha composition ----
namespace {

// One channel of "A over B" in 8-bit fixed point: a1*C1 + (1 - a1)*a2*C2, alphas as x/255.
Ipp8u Over(int colour1, int alpha1, int colour2, int alpha2) {
  const Ipp64s numerator = Ipp64s{colour1} * alpha1 * 255 + Ipp64s{255 - alpha1} * alpha2 * colour2;
  return static_cast<Ipp8u>(ipp_internal::DivideRoundEven(numerator, 255 * 255));
}

}  // namespace

IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step,
                                Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                IppiAlphaType alphaType) {
  if (IppStatus status = CheckImage(roiSize, {pSrc1, pSrc2, pDst}, {src1Step, src2Step, dstStep});
      status != ippStsNoErr)
    return status;
  if (alphaType != ippAlphaOver) return ippStsNotSupportedModeErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* a = pSrc1 + static_cast<std::ptrdiff_t>(y) * src1Step;
    const Ipp8u* b = pSrc2 + static_cast<std::ptrdiff_t>(y) * src2Step;
    Ipp8u* d = pDst + static_cast<std::ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x, a += 4, b += 4, d += 4) {
      const int alpha1 = a[3];
      const int alpha2 = b[3];
      Ipp8u result[4];
      for (int c = 0; c < 3; ++c) result[c] = Over(a[c], alpha1, b[c], alpha2);
      result[3] = Over(255, alpha1, 255, alpha2);
      std::memcpy(d, result, 4);  // d may be b: every input of the pixel has been read
    }
  }
  return ippStsNoErr;
}

// ---- Resize about a centre ----
namespace {

// The source index floor(origin + (i + 0.5) / factor) of every destination index i < size along
// one direction, held in [-1, INT_MAX] (-1 also for NaN): it never decreases with i. A waterfall
// scales with the same origin and factor paint after paint, in two parts that share them, so the
// last tables made on this thread are kept rather than made again. A table handed out stays
// valid when its slot is taken by another one (the resize's other direction may evict it).
using TSourceIndexes = std::shared_ptr<const std::vector<int>>;
TSourceIndexes SourceIndexes(int size, double origin, double factor) {
  struct TTable {
    int Size = -1;
    double Origin = 0, Factor = 0;
    TSourceIndexes Source;
  };
  thread_local std::array<TTable, 4> tables;
  thread_local std::size_t nextTable = 0;
  for (const TTable& table : tables)
    if (table.Size == size && table.Origin == origin && table.Factor == factor) return table.Source;
  TTable& table = tables[nextTable];
  nextTable = (nextTable + 1) % tables.size();
  table.Size = size;
  table.Origin = origin;
  table.Factor = factor;
  auto indexes = std::make_shared<std::vector<int>>(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    const double source = std::floor(origin + (i + 0.5) / factor);
    (*indexes)[static_cast<std::size_t>(i)] =
        source >= 0 ? (source < double(INT_MAX) ? static_cast<int>(source) : INT_MAX) : -1;
  }
  table.Source = std::move(indexes);
  return table.Source;
}

// The source index of every destination index along one direction, with the span [first, last)
// of the indexes whose source lies in [low, high): the mapping is monotonic, so that span holds
// every inside index.
struct TResizeAxis {
  TSourceIndexes Source;
  int First = 0, Last = 0;
};

TResizeAxis ResizeAxis(int size, double origin, double factor, int low, int high) {
  TSourceIndexes source = SourceIndexes(size, origin, factor);
  const auto first = std::lower_bound(source->begin(), source->end(), low);
  const auto last = std::lower_bound(first, source->end(), high);
  const int firstIndex = int(first - source->begin()), lastIndex = int(last - source->begin());
  return {std::move(source), firstIndex, lastIndex};
}

// A stretch of destination columns that reads consecutive source columns: one block copy.
struct TColumnRun {
  int Destination, Source, Length;
};

// The runs of columns[first, last), or none when they are too short to beat a pixel gather.
std::vector<TColumnRun> ColumnRuns(const std::vector<int>& columns, int first, int last) {
  std::vector<TColumnRun> runs;
  for (int x = first; x < last;) {
    const int source = columns[static_cast<std::size_t>(x)];
    int length = 1;
    while (x + length < last && columns[static_cast<std::size_t>(x + length)] == source + length)
      ++length;
    runs.push_back({x, source, length});
    x += length;
  }
  // Below 8 pixels a run on average, the copy calls cost more than they save.
  if (std::size_t(last - first) < 8 * runs.size()) runs.clear();
  return runs;
}

// One destination row gathered through the column table, four pixels a step.
void GatherRow(const Ipp8u* sourceRow, Ipp8u* destinationRow, const int* columns, int first,
               int last) {
  int x = first;
  for (; x + 4 <= last; x += 4) {
    std::uint32_t p0, p1, p2, p3;
    std::memcpy(&p0, sourceRow + 4 * static_cast<std::ptrdiff_t>(columns[x]), 4);
    std::memcpy(&p1, sourceRow + 4 * static_cast<std::ptrdiff_t>(columns[x + 1]), 4);
    std::memcpy(&p2, sourceRow + 4 * static_cast<std::ptrdiff_t>(columns[x + 2]), 4);
    std::memcpy(&p3, sourceRow + 4 * static_cast<std::ptrdiff_t>(columns[x + 3]), 4);
    Ipp8u* at = destinationRow + 4 * static_cast<std::ptrdiff_t>(x);
    std::memcpy(at, &p0, 4);
    std::memcpy(at + 4, &p1, 4);
    std::memcpy(at + 8, &p2, 4);
    std::memcpy(at + 12, &p3, 4);
  }
  for (; x < last; ++x)
    std::memcpy(destinationRow + 4 * static_cast<std::ptrdiff_t>(x),
                sourceRow + 4 * static_cast<std::ptrdiff_t>(columns[x]), 4);
}

}  // namespace

IppStatus ippiResizeCenter_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                  Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, double xFactor,
                                  double yFactor, double xCenter, double yCenter,
                                  int interpolation) {
  if (IppStatus status = CheckImage(dstRoiSize, {pSrc, pDst}, {srcStep, dstStep});
      status != ippStsNoErr)
    return status;
  if (srcSize.width <= 0 || srcSize.height <= 0 || srcRoi.width <= 0 || srcRoi.height <= 0)
    return ippStsSizeErr;
  if (!(xFactor > 0.0) || !(yFactor > 0.0)) return ippStsBadArgErr;
  if (interpolation != IPPI_INTER_NN) return ippStsNotSupportedModeErr;
  // The part of the source region that lies inside the image.
  const int left = std::max(0, srcRoi.x);
  const int top = std::max(0, srcRoi.y);
  const int right = std::min(srcSize.width, srcRoi.x + srcRoi.width);     // exclusive
  const int bottom = std::min(srcSize.height, srcRoi.y + srcRoi.height);  // exclusive
  const double xOrigin = xCenter - 0.5 - dstRoiSize.width / 2.0 / xFactor;
  const double yOrigin = yCenter - 0.5 - dstRoiSize.height / 2.0 / yFactor;
  // The source column of every destination column and the source row of every destination row,
  // computed once. Each row then copies its runs of consecutive columns, or gathers its pixels
  // through the column table, or repeats the previous row when both read the same one.
  const TResizeAxis columns = ResizeAxis(dstRoiSize.width, xOrigin, xFactor, left, right);
  if (columns.First >= columns.Last) return ippStsNoErr;
  const TResizeAxis rows = ResizeAxis(dstRoiSize.height, yOrigin, yFactor, top, bottom);
  const int firstX = columns.First, lastX = columns.Last;
  const std::vector<TColumnRun> runs = ColumnRuns(*columns.Source, firstX, lastX);
  const std::size_t rowBytes = 4 * static_cast<std::size_t>(lastX - firstX);
  int previousSource = -1;
  const Ipp8u* previousRow = nullptr;
  for (int y = rows.First; y < rows.Last; ++y) {
    const int sourceY = (*rows.Source)[static_cast<std::size_t>(y)];
    Ipp8u* destinationRow = pDst + static_cast<std::ptrdiff_t>(y) * dstStep;
    if (sourceY == previousSource) {
      std::memcpy(destinationRow + 4 * firstX, previousRow + 4 * firstX, rowBytes);
    } else {
      const Ipp8u* sourceRow = pSrc + static_cast<std::ptrdiff_t>(sourceY) * srcStep;
      if (runs.empty()) GatherRow(sourceRow, destinationRow, columns.Source->data(), firstX, lastX);
      for (const TColumnRun& run : runs)
        std::memcpy(destinationRow + 4 * static_cast<std::ptrdiff_t>(run.Destination),
                    sourceRow + 4 * static_cast<std::ptrdiff_t>(run.Source),
                    4 * static_cast<std::size_t>(run.Length));
      previousSource = sourceY;
    }
    previousRow = destinationRow;
  }
  return ippStsNoErr;
}
