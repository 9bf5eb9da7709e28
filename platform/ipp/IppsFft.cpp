// FFTs on FFTW 3 (double precision).
//
// FFTW's planner is not thread-safe, so every plan is created and destroyed under one process-wide
// planner lock. Executing a plan with new arrays is thread-safe provided the arrays match the
// plan's alignment and its in-place or out-of-place layout. So each FFT setup has, per
// direction, an in-place and an out-of-place plan in two sets: one planned on FFTW-aligned
// arrays, which may use SIMD and serves calls whose arrays have FFTW's alignment (as heap blocks
// usually do), and one planned with FFTW_UNALIGNED for any other address. FFTW_ESTIMATE keeps
// planning quick enough to run at a stream start on a clock thread. The out-of-place inverse
// real plans preserve their input, which callers keep.
//
// A setup makes no plan when it is created: each plan is made on its first use, under the planner
// lock, and kept until the setup is freed (a stream start pays for the one or two plans its
// transforms use, not for all of them). Once made, a plan is found with one atomic load, so
// transforms through an existing plan take no lock, and several threads may share one setup.
#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "IppInternal.h"
#include "ipps.h"

namespace {

constexpr int kMaxOrder = kIppsMaxFftOrder;

std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Scratch arrays that only serve to tell the planner the layout; FFTW_ESTIMATE does not touch
// their contents.
struct PlanningArrays {
  double* first;
  double* second;
  explicit PlanningArrays(int doubles)
      : first(fftw_alloc_real(std::size_t(doubles))),
        second(fftw_alloc_real(std::size_t(doubles))) {}
  PlanningArrays(const PlanningArrays&) = delete;
  PlanningArrays& operator=(const PlanningArrays&) = delete;
  ~PlanningArrays() {
    fftw_free(first);
    fftw_free(second);
  }
};

// One plan of a setup, made on its first use and destroyed with the setup.
class LazyPlan {
 public:
  LazyPlan() = default;
  LazyPlan(const LazyPlan&) = delete;
  LazyPlan& operator=(const LazyPlan&) = delete;
  ~LazyPlan() {
    fftw_plan plan = FPlan.load(std::memory_order_acquire);
    if (plan == nullptr) return;
    std::lock_guard<std::mutex> guard(PlannerLock());
    fftw_destroy_plan(plan);
  }

  // The plan; on its first use, make(first, second) plans it under the planner lock on two
  // fresh FFTW-aligned scratch arrays of `doublesPerArray` doubles. Null when FFTW refused it
  // (asked again at the next use). Any number of threads may call this at once.
  template <class TMake>
  fftw_plan Get(int doublesPerArray, TMake make) const {
    fftw_plan plan = FPlan.load(std::memory_order_acquire);
    if (plan != nullptr) return plan;
    std::lock_guard<std::mutex> guard(PlannerLock());
    plan = FPlan.load(std::memory_order_relaxed);
    if (plan != nullptr) return plan;  // another thread made it meanwhile
    PlanningArrays arrays(doublesPerArray);
    if (arrays.first == nullptr || arrays.second == nullptr) return nullptr;
    plan = make(arrays.first, arrays.second);
    // Release: a thread that loads the plan also sees everything the planner wrote into it.
    FPlan.store(plan, std::memory_order_release);
    return plan;
  }

 private:
  mutable std::atomic<fftw_plan> FPlan{nullptr};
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

// The plans of one alignment class; `flags` are the planner flags of that class.
struct RealPlans {
  int length = 0;
  unsigned flags = 0;
  LazyPlan forwardOutOfPlace, forwardInPlace, inverseOutOfPlace, inverseInPlace;

  // The plans work on N + 2 doubles: the CCS layout of N / 2 + 1 complex bins.
  fftw_plan Forward(bool inPlace) const {
    const LazyPlan& plan = inPlace ? forwardInPlace : forwardOutOfPlace;
    return plan.Get(length + 2, [this, inPlace](double* in, double* out) {
      return fftw_plan_dft_r2c_1d(length, in, AsComplex(inPlace ? in : out), flags);
    });
  }
  fftw_plan Inverse(bool inPlace) const {
    if (inPlace) {
      return inverseInPlace.Get(length + 2, [this](double* in, double*) {
        return fftw_plan_dft_c2r_1d(length, AsComplex(in), in, flags);
      });
    }
    return inverseOutOfPlace.Get(length + 2, [this](double* in, double* out) {
      return fftw_plan_dft_c2r_1d(length, AsComplex(in), out, flags | FFTW_PRESERVE_INPUT);
    });
  }
};

struct ComplexPlans {
  int length = 0;
  unsigned flags = 0;
  LazyPlan forwardOutOfPlace, forwardInPlace;

  fftw_plan Forward(bool inPlace) const {
    const LazyPlan& plan = inPlace ? forwardInPlace : forwardOutOfPlace;
    return plan.Get(2 * length, [this, inPlace](double* in, double* out) {
      return fftw_plan_dft_1d(length, AsComplex(in), AsComplex(inPlace ? in : out), FFTW_FORWARD,
                              flags);
    });
  }
};

// Sets the length and planner flags of both alignment classes of an FFT setup.
template <typename Plans>
void PreparePlans(Plans& aligned, Plans& unaligned, int length) {
  aligned.length = unaligned.length = length;
  aligned.flags = FFTW_ESTIMATE;
  unaligned.flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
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
  PreparePlans(spec->aligned, spec->unaligned, spec->length);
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
  PreparePlans(spec->aligned, spec->unaligned, spec->length);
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
  fftw_plan plan = pFFTSpec->PlansFor(pSrc, pDst).Forward(pSrc == pDst);
  if (plan == nullptr) return ippStsMemAllocErr;
  fftw_execute_dft_r2c(plan, source, AsComplex(pDst));
  Scale(pDst, pFFTSpec->length + 2, pFFTSpec->forwardScale);
  return ippStsNoErr;
}

IppStatus ippsFFTInv_CCSToR_64f(const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pFFTSpec,
                                Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  // The out-of-place plan was made with FFTW_PRESERVE_INPUT: the source is only read.
  double* source = const_cast<double*>(pSrc);
  fftw_plan plan = pFFTSpec->PlansFor(pSrc, pDst).Inverse(pSrc == pDst);
  if (plan == nullptr) return ippStsMemAllocErr;
  fftw_execute_dft_c2r(plan, AsComplex(source), pDst);
  Scale(pDst, pFFTSpec->length, pFFTSpec->inverseScale);
  return ippStsNoErr;
}

IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* pSrc, Ipp64fc* pDst,
                               const IppsFFTSpec_C_64fc* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  // Ipp64fc and fftw_complex are both two doubles, real part first.
  auto* source = reinterpret_cast<fftw_complex*>(const_cast<Ipp64fc*>(pSrc));
  auto* destination = reinterpret_cast<fftw_complex*>(pDst);
  fftw_plan plan = pFFTSpec->PlansFor(pSrc, pDst).Forward(pSrc == pDst);
  if (plan == nullptr) return ippStsMemAllocErr;
  fftw_execute_dft(plan, source, destination);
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
