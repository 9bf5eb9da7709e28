// The FFT setups of one analysing component, made once per order and scaling and reused: a
// stream that starts again, or a change of scaling back and forth, finds its setup (and the
// plans the setup made on its first transforms, ipps.h) ready. Setups are freed with the cache.
//
// Orders run from 0 to kNXMaxFFTOrder, the largest transform of the vector kernels.
//
// Threading: not locked; the owning component calls it under its own lock. The setups handed
// out may serve any number of threads at once until the cache is destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "NXFilterTypes.h"
#include "ipps.h"

inline constexpr std::int32_t kNXMaxFFTOrder = kIppsMaxFftOrder;

// The IPP scaling flag of a normalisation: the forward transform divided by N, by sqrt(N), or
// not at all.
int NXFourierNormalizationFlag(TNXFourierNormalization normalization);

template <class TSpec>
class TNXFFTSetups {
 public:
  TNXFFTSetups() = default;
  TNXFFTSetups(const TNXFFTSetups&) = delete;
  TNXFFTSetups& operator=(const TNXFFTSetups&) = delete;
  ~TNXFFTSetups();

  // The setup of 2^order points with the given scaling; null when it cannot be made (an order
  // outside 0 .. kNXMaxFFTOrder).
  const TSpec* Get(std::int32_t order, TNXFourierNormalization normalization);

 private:
  std::map<std::pair<std::int32_t, int>, TSpec*> FSetups;
};

using TNXRealFFTSetups = TNXFFTSetups<IppsFFTSpec_R_64f>;
using TNXComplexFFTSetups = TNXFFTSetups<IppsFFTSpec_C_64fc>;

extern template class TNXFFTSetups<IppsFFTSpec_R_64f>;
extern template class TNXFFTSetups<IppsFFTSpec_C_64fc>;
