/*
 * Builds and caches IPP FFT specifications, keyed by order and scaling flag. The overloads choose
 * the real or the complex IPP init and free calls from the spec type alone. Get returns a cached
 * spec, or makes one with the accurate algorithm hint and stores it. The destructor frees each
 * stored spec.
 */
#include "NXFFTSetups.h"

namespace {

IppStatus MakeSetup(IppsFFTSpec_R_64f** spec, int order, int flag) {
  return ippsFFTInitAlloc_R_64f(spec, order, flag, ippAlgHintAccurate);
}
IppStatus MakeSetup(IppsFFTSpec_C_64fc** spec, int order, int flag) {
  return ippsFFTInitAlloc_C_64fc(spec, order, flag, ippAlgHintAccurate);
}
void FreeSetup(IppsFFTSpec_R_64f* spec) {
  ippsFFTFree_R_64f(spec);
}
void FreeSetup(IppsFFTSpec_C_64fc* spec) {
  ippsFFTFree_C_64fc(spec);
}

}  // namespace

int NXFourierNormalizationFlag(TNXFourierNormalization normalization) {
  switch (normalization) {
    case TNXFourierNormalization::fnNormalize:
      return IPP_FFT_DIV_FWD_BY_N;
    case TNXFourierNormalization::fnNormalizeSqrt:
      return IPP_FFT_DIV_BY_SQRTN;
    // fnNone, and any value outside the three named ones, gets no scaling.
    default:
      return IPP_FFT_NODIV_BY_ANY;
  }
}

template <class TSpec>
TNXFFTSetups<TSpec>::~TNXFFTSetups() {
  for (auto& entry : FSetups) FreeSetup(entry.second);
}

template <class TSpec>
const TSpec* TNXFFTSetups<TSpec>::Get(std::int32_t order, TNXFourierNormalization normalization) {
  if (order < 0 || order > kNXMaxFFTOrder) return nullptr;
  const int flag = NXFourierNormalizationFlag(normalization);
  // The key holds the IPP flag, not the enum, so each scaling is made at most once per order.
  auto found = FSetups.find({order, flag});
  if (found != FSetups.end()) return found->second;
  TSpec* spec = nullptr;
  // A failed allocation is neither stored nor raised, so the next call with the same key tries
  // again.
  if (MakeSetup(&spec, order, flag) != ippStsNoErr || spec == nullptr) return nullptr;
  FSetups.emplace(std::make_pair(order, flag), spec);
  return spec;
}

// These explicit instantiations match the header's extern declarations, so the template bodies are
// compiled here once for the real and complex spec types.
template class TNXFFTSetups<IppsFFTSpec_R_64f>;
template class TNXFFTSetups<IppsFFTSpec_C_64fc>;
