// FFTs on FFTW 3 (double precision).
//
// FFTW's planner is not thread-safe, so every plan is created and destroyed under one process-wide
// planner lock. Executing a plan with new arrays is thread-safe provided the arrays match the
// plan's alignment and its in-place or out-of-place layout. So each FFT setup keeps, per
// direction, an in-place and an out-of-place plan in two sets: one planned on FFTW-aligned
// arrays, which may use SIMD and serves calls whose arrays have FFTW's alignment (as heap blocks
// usually do), and one planned with FFTW_UNALIGNED for any other address. FFTW_ESTIMATE keeps
// planning quick enough to run at a stream start on a clock thread. The out-of-place inverse
// real plans preserve their input, which callers keep.
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "IppInternal.h"
#include "ipps.h"

namespace {

constexpr int kMaxOrder = 27;

std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

struct FftwPlan {
  fftw_plan plan = nullptr;
  FftwPlan() = default;
  explicit FftwPlan(fftw_plan made) : plan(made) {}
  FftwPlan(const FftwPlan&) = delete;
  FftwPlan& operator=(const FftwPlan&) = delete;
  ~FftwPlan() {
    if (plan == nullptr) return;
    std::lock_guard<std::mutex> guard(PlannerLock());
    fftw_destroy_plan(plan);
  }
};

// Scratch arrays that only serve to tell the planner the layout; FFTW_ESTIMATE does not touch
// their contents.
struct PlanningArrays {
  double* first;
  double* second;
  explicit PlanningArrays(int doubles)
      : first(fftw_alloc_real(doubles)), second(fftw_alloc_real(doubles)) {}
  PlanningArrays(const PlanningArrays&) = delete;
  PlanningArrays& operator=(const PlanningArrays&) = delete;
  ~PlanningArrays() {
    fftw_free(first);
    fftw_free(second);
  }
};

// Scale factors of the forward and inverse transforms for an IPP normalisation flag.
bool ScalesForFlag(int flag, int length, double& forwardScale, double& inverseScale) {
  const double n = static_cast<double>(length);
  switch (flag) {
    case IPP_FFT_DIV_FWD_BY_N:
      forwardScale = 1.0 / n;
      inverseScale = 1.0;
      return true;
    case IPP_FFT_DIV_INV_BY_N:
      forwardScale = 1.0;
      inverseScale = 1.0 / n;
      return true;
    case IPP_FFT_DIV_BY_SQRTN:
      forwardScale = inverseScale = 1.0 / std::sqrt(n);
      return true;
    case IPP_FFT_NODIV_BY_ANY:
      forwardScale = inverseScale = 1.0;
      return true;
    default:
      return false;
  }
}

void Scale(double* values, int count, double factor) {
  if (factor == 1.0) return;
  for (int i = 0; i < count; ++i) values[i] *= factor;
}

fftw_complex* AsComplex(double* values) {
  return reinterpret_cast<fftw_complex*>(values);
}

IppStatus CheckInit(const void* ppSpec, int order, int flag, int& length, double& forwardScale,
                    double& inverseScale) {
  if (ppSpec == nullptr) return ippStsNullPtrErr;
  if (order < 0 || order > kMaxOrder) return ippStsFftOrderErr;
  length = 1 << order;
  if (!ScalesForFlag(flag, length, forwardScale, inverseScale)) return ippStsFftFlagErr;
  return ippStsNoErr;
}

}  // namespace

namespace {

// The plans of one alignment class.
struct RealPlans {
  FftwPlan forwardOutOfPlace, forwardInPlace, inverseOutOfPlace, inverseInPlace;

  // Plans on the scratch arrays `in` and `out` (N + 2 doubles each); false when FFTW refused one.
  bool Make(int n, double* in, double* out, unsigned flags) {
    std::lock_guard<std::mutex> guard(PlannerLock());
    forwardOutOfPlace.plan = fftw_plan_dft_r2c_1d(n, in, AsComplex(out), flags);
    forwardInPlace.plan = fftw_plan_dft_r2c_1d(n, in, AsComplex(in), flags);
    inverseOutOfPlace.plan =
        fftw_plan_dft_c2r_1d(n, AsComplex(in), out, flags | FFTW_PRESERVE_INPUT);
    inverseInPlace.plan = fftw_plan_dft_c2r_1d(n, AsComplex(in), in, flags);
    return forwardOutOfPlace.plan && forwardInPlace.plan && inverseOutOfPlace.plan &&
           inverseInPlace.plan;
  }
};

struct ComplexPlans {
  FftwPlan forwardOutOfPlace, forwardInPlace;

  bool Make(int n, double* in, double* out, unsigned flags) {
    std::lock_guard<std::mutex> guard(PlannerLock());
    forwardOutOfPlace.plan =
        fftw_plan_dft_1d(n, AsComplex(in), AsComplex(out), FFTW_FORWARD, flags);
    forwardInPlace.plan = fftw_plan_dft_1d(n, AsComplex(in), AsComplex(in), FFTW_FORWARD, flags);
    return forwardOutOfPlace.plan && forwardInPlace.plan;
  }
};

// Plans both alignment classes of an FFT setup on fresh FFTW-aligned scratch arrays.
template <typename Plans>
bool MakePlans(Plans& aligned, Plans& unaligned, int n, int doublesPerArray) {
  PlanningArrays arrays(doublesPerArray);
  return aligned.Make(n, arrays.first, arrays.second, FFTW_ESTIMATE) &&
         unaligned.Make(n, arrays.first, arrays.second, FFTW_ESTIMATE | FFTW_UNALIGNED);
}

// True when both arrays have the alignment of the arrays the aligned plans were made on.
bool FftwAligned(const void* first, const void* second) {
  return fftw_alignment_of(static_cast<double*>(const_cast<void*>(first))) == 0 &&
         fftw_alignment_of(static_cast<double*>(const_cast<void*>(second))) == 0;
}

}  // namespace

struct IppsFFTSpec_R_64f {
  int length = 0;
  double forwardScale = 1.0;
  double inverseScale = 1.0;
  RealPlans aligned, unaligned;

  const RealPlans& PlansFor(const void* source, const void* destination) const {
    return FftwAligned(source, destination) ? aligned : unaligned;
  }
};

struct IppsFFTSpec_C_64fc {
  int length = 0;
  double forwardScale = 1.0;
  ComplexPlans aligned, unaligned;

  const ComplexPlans& PlansFor(const void* source, const void* destination) const {
    return FftwAligned(source, destination) ? aligned : unaligned;
  }
};

IppStatus ippsFFTInitAlloc_R_64f(IppsFFTSpec_R_64f** ppFFTSpec, int order, int flag,
                                 IppHintAlgorithm) {
  auto spec = std::make_unique<IppsFFTSpec_R_64f>();
  IppStatus status =
      CheckInit(ppFFTSpec, order, flag, spec->length, spec->forwardScale, spec->inverseScale);
  if (status != ippStsNoErr) return status;
  if (!MakePlans(spec->aligned, spec->unaligned, spec->length, spec->length + 2))  // CCS: N + 2
    return ippStsMemAllocErr;
  *ppFFTSpec = spec.release();
  return ippStsNoErr;
}

IppStatus ippsFFTInitAlloc_C_64fc(IppsFFTSpec_C_64fc** ppFFTSpec, int order, int flag,
                                  IppHintAlgorithm) {
  auto spec = std::make_unique<IppsFFTSpec_C_64fc>();
  double unusedInverseScale = 1.0;  // only the forward complex transform is provided
  IppStatus status =
      CheckInit(ppFFTSpec, order, flag, spec->length, spec->forwardScale, unusedInverseScale);
  if (status != ippStsNoErr) return status;
  if (!MakePlans(spec->aligned, spec->unaligned, spec->length, 2 * spec->length))
    return ippStsMemAllocErr;
  *ppFFTSpec = spec.release();
  return ippStsNoErr;
}

IppStatus ippsFFTFree_R_64f(IppsFFTSpec_R_64f* pFFTSpec) {
  if (pFFTSpec == nullptr) return ippStsNullPtrErr;
  std::unique_ptr<IppsFFTSpec_R_64f> owned(pFFTSpec);
  return ippStsNoErr;
}

IppStatus ippsFFTFree_C_64fc(IppsFFTSpec_C_64fc* pFFTSpec) {
  if (pFFTSpec == nullptr) return ippStsNullPtrErr;
  std::unique_ptr<IppsFFTSpec_C_64fc> owned(pFFTSpec);
  return ippStsNoErr;
}

IppStatus ippsFFTFwd_RToCCS_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pFFTSpec,
                                Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  // The out-of-place r2c transform does not modify its input (FFTW guarantees it for r2c).
  double* source = const_cast<double*>(pSrc);
  const RealPlans& plans = pFFTSpec->PlansFor(pSrc, pDst);
  if (pSrc == pDst) {
    fftw_execute_dft_r2c(plans.forwardInPlace.plan, pDst, AsComplex(pDst));
  } else {
    fftw_execute_dft_r2c(plans.forwardOutOfPlace.plan, source, AsComplex(pDst));
  }
  Scale(pDst, pFFTSpec->length + 2, pFFTSpec->forwardScale);
  return ippStsNoErr;
}

IppStatus ippsFFTInv_CCSToR_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pFFTSpec,
                                Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  // The out-of-place plan was made with FFTW_PRESERVE_INPUT: the source is only read.
  double* source = const_cast<double*>(pSrc);
  const RealPlans& plans = pFFTSpec->PlansFor(pSrc, pDst);
  if (pSrc == pDst) {
    fftw_execute_dft_c2r(plans.inverseInPlace.plan, AsComplex(pDst), pDst);
  } else {
    fftw_execute_dft_c2r(plans.inverseOutOfPlace.plan, AsComplex(source), pDst);
  }
  Scale(pDst, pFFTSpec->length, pFFTSpec->inverseScale);
  return ippStsNoErr;
}

IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst,
                               const IppsFFTSpec_C_64fc* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  // Ipp64fc and fftw_complex are both two doubles, real part first.
  auto* source = reinterpret_cast<fftw_complex*>(const_cast<Ipp64fc*>(pSrc));
  auto* destination = reinterpret_cast<fftw_complex*>(pDst);
  const ComplexPlans& plans = pFFTSpec->PlansFor(pSrc, pDst);
  if (pSrc == pDst) {
    fftw_execute_dft(plans.forwardInPlace.plan, destination, destination);
  } else {
    fftw_execute_dft(plans.forwardOutOfPlace.plan, source, destination);
  }
  Scale(reinterpret_cast<double*>(pDst), 2 * pFFTSpec->length, pFFTSpec->forwardScale);
  return ippStsNoErr;
}

IppStatus ippsConjCcs_64fc_I(Ipp64fc* pSrcDst, int lenDst) {
  if (IppStatus status = ipp_internal::CheckVector(lenDst, pSrcDst); status != ippStsNoErr)
    return status;
  for (int k = lenDst / 2 + 1; k < lenDst; ++k)
    pSrcDst[k] = {pSrcDst[lenDst - k].re, -pSrcDst[lenDst - k].im};
  return ippStsNoErr;
}
