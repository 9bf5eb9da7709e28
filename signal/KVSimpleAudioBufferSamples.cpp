// The audio buffer's sample operations: access, arithmetic, scaling and copying between formats.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Exceptions.h"
#include "KVSimpleAudioBuffer.h"
#include "NXBasicDispatcher.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"
#include "NXRounding.h"
#include "ippi.h"
#include "ipps.h"

// The order Add, Subtract, Multiply, Divide matters: the value cast to int indexes the function
// tables in CombineRegion, ApplyValue and ApplyChannelValue, so each table lists its functions in
// this same order.
enum class TKVSampleArithmetic : std::uint8_t { Add, Subtract, Multiply, Divide };

namespace {

using TArithmetic = TKVSampleArithmetic;

// Unit name passed to RuntimeAssert together with __LINE__ when a null partner or destination is
// refused.
constexpr const char* kUnit = "KVSimpleAudioBuffer";
// The raw byte of 8-bit silence; every 8-bit operation counts sample values from here, so byte 130
// stands for +3 and byte 124 for -3.
constexpr std::uint8_t kSilence8 = 127;

// Every public operation checks the container width against these four first and does nothing (or
// returns none) for any other width.
bool IsSupportedWidth(std::uint32_t bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Adding or subtracting 0, multiplying or dividing by 1.
bool LeavesUnchanged(TArithmetic operation, std::int32_t value) {
  // Example: Add or Subtract with 0 and Multiply or Divide with 1 give true, and the caller
  // returns before any copy-on-write. Divide by 0 gives false and goes on to the zero-divisor
  // handling.
  const bool additive = operation == TArithmetic::Add || operation == TArithmetic::Subtract;
  return value == (additive ? 0 : 1);
}

// Reads a T from any byte address; memcpy avoids the alignment and aliasing rules that a cast
// pointer dereference would break, since samples sit at odd offsets in 24-bit frames.
template <class T>
T Load(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
template <class T>
void Store(std::uint8_t* p, T value) {
  // Writes the bytes of `value` at `p` with no alignment requirement, matching Load.
  std::memcpy(p, &value, sizeof value);
}

// 32-bit arithmetic with wrap-around; the divisor was checked before (not 0, no INT32_MIN / -1).
std::int32_t Wrapped(TArithmetic operation, std::int32_t a, std::int32_t b) {
  // Done in unsigned arithmetic, where overflow wraps by definition, then cast back. For example
  // 2147483647 + 1 becomes -2147483648 with no undefined signed overflow.
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (operation) {
    case TArithmetic::Add:
      return static_cast<std::int32_t>(ua + ub);
    case TArithmetic::Subtract:
      return static_cast<std::int32_t>(ua - ub);
    case TArithmetic::Multiply:
      return static_cast<std::int32_t>(ua * ub);
    case TArithmetic::Divide:
      // Signed division truncates toward zero, so -7 / 2 gives -3.
      return a / b;
  }
  // Only reached for a value outside the four enumerators.
  return a;
}

// 8-bit samples counted from silence at 127, keeping the low 8 bits; a divisor at silence gives
// silence.
std::uint8_t Combined8(TArithmetic operation, std::uint8_t d, std::uint8_t s) {
  // a and b are the signed distances from silence. Add and Subtract work on the raw bytes
  // directly: d + s - 127 equals 127 + a + b.
  const int a = d - kSilence8;
  const int b = s - kSilence8;
  switch (operation) {
    case TArithmetic::Add:
      // Example: d 130 and s 140 give 143 (3 + 13 above silence). d 250 and s 250 give 373, stored
      // as 117, so overflow wraps rather than clipping.
      return static_cast<std::uint8_t>(d + s - kSilence8);
    case TArithmetic::Subtract:
      return static_cast<std::uint8_t>(d - s + kSilence8);
    case TArithmetic::Multiply:
      // Example: a 3 (byte 130) and b 13 (byte 140) give 39 + 127 = 166. Larger products keep only
      // their low 8 bits.
      return static_cast<std::uint8_t>(a * b + kSilence8);
    case TArithmetic::Divide:
      // A zero divisor gives silence instead of raising, which is why 8-bit Divide needs no check
      // before it starts. Otherwise a 3 and b 13 give 0 + 127.
      return b == 0 ? kSilence8 : static_cast<std::uint8_t>(a / b + kSilence8);
  }
  return d;
}

// Used for 24- and 32-bit division before any sample is written. INT32_MIN / -1 overflows int32,
// so it is refused together with a zero divisor.
void CheckDivision(std::int32_t dividend, std::int32_t divisor) {
  if (divisor == 0 || (divisor == -1 && dividend == std::numeric_limits<std::int32_t>::min()))
    throw EDivByZero();
}

// Visits a region of samples: roi.width adjacent samples per row, roi.height rows `step` bytes
// apart. One channel of interleaved frames is a region one sample wide at the frame's step.
template <class TTarget, class TSource, class F>
void ForEachSample(TTarget* target, int targetStep, int targetBytes, TSource* source,
                   int sourceStep, int sourceBytes, IppiSize roi, F visit) {
  // Steps are added in units of the pointer type, which is always a byte at the call sites, so a
  // step is the byte distance between rows, such as a frame's step for one channel.
  for (int y = 0; y < roi.height; ++y) {
    TTarget* t = target + static_cast<std::ptrdiff_t>(y) * targetStep;
    TSource* s = source + static_cast<std::ptrdiff_t>(y) * sourceStep;
    for (int x = 0; x < roi.width; ++x, t += targetBytes, s += sourceBytes) visit(t, s);
  }
}

template <class T, class F>
void ForEachSample(T* data, int step, int bytes, IppiSize roi, F visit) {
  // In-place form: the same region is passed as both target and source, and the source argument is
  // ignored.
  ForEachSample(data, step, bytes, data, step, bytes, roi, [&visit](T* t, T*) { visit(t); });
}

// Signed value of a sample of a 16-, 24- or 32-bit container.
std::int32_t LoadSigned(const std::uint8_t* p, std::uint32_t bits) {
  // A 24-bit sample is sign-extended here, unlike GetSample's 24-bit reading, so arithmetic sees
  // -1 rather than 16777215.
  switch (bits) {
    case 16:
      return Load<std::int16_t>(p);
    case 24:
      return Read24(p);
    case 32:
      return Load<std::int32_t>(p);
  }
  // Any other width reads as 0, and StoreSigned below writes nothing for it.
  return 0;
}
void StoreSigned(std::uint8_t* p, std::uint32_t bits, std::int32_t value) {
  switch (bits) {
    case 16:
      Store(p, static_cast<std::int16_t>(value));
      break;
    case 24:
      Write24(value, p);
      break;
    case 32:
      Store(p, value);
      break;
  }
}

// GetSample's reading: by the valid bits up to 16, above by the container (24 bits unsigned).
std::int32_t LoadSample(const std::uint8_t* p, std::uint32_t validBits,
                        std::uint32_t containerBits) {
  // Up to 8 valid bits the raw byte is returned with no 127 offset, so an 8-bit silent sample
  // reads as 127.
  if (validBits <= 8) return *p;
  if (validBits <= 16) return Load<std::int16_t>(p);
  // Not sign-extended: bytes 00 00 80 read as 8388608, not -8388608. This is why IsEqualToValue on
  // 24-bit samples never matches a negative value.
  if (containerBits == 24) return p[0] | (p[1] << 8) | (p[2] << 16);
  if (containerBits == 32) return Load<std::int32_t>(p);
  return 0;
}
void StoreSample(std::uint8_t* p, std::uint32_t validBits, std::uint32_t containerBits,
                 std::int32_t value) {
  // StoreSample mirrors LoadSample branch by branch. Above 16 valid bits it writes the low
  // containerBits/8 bytes of `value`, so the unsigned 24-bit value read earlier writes back the
  // same three bytes.
  if (validBits <= 8) {
    *p = static_cast<std::uint8_t>(value);
  } else if (validBits <= 16) {
    Store(p, static_cast<std::int16_t>(value));
  } else if (containerBits == 24 || containerBits == 32) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::uint32_t i = 0; i < containerBits / 8; ++i)
      p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// ---------------------------------------------------------------------------------------------
// Rounding for ScaleBy: nearest, ties to even, never undefined (NaN gives 0, beyond the 64-bit
// range saturates).

std::int64_t RoundToInt64(double value) {
  // Converting NaN or an out-of-range double to int64 is undefined, so these cases are settled
  // before the cast.
  if (std::isnan(value)) return 0;
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (value < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  // Within ±2^63 the rounded value fits int64. The cast on the next line keeps its low bits.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

// |factor| below this keeps every product of a 32-bit sample under 2^51.
constexpr double kSmallFactor = 0x1p20;

template <class T>
void ScaleSamples(const std::uint8_t* source, std::uint8_t* target, int count, double factor) {
  const auto* from = reinterpret_cast<const T*>(source);
  auto* to = reinterpret_cast<T*>(target);
  // Below 2^20 the product of any 32-bit sample stays under 2^51, as required before RoundSmall is
  // used. Larger factors take the range-checked RoundToInt64.
  if (std::fabs(factor) < kSmallFactor) {
    for (int i = 0; i < count; ++i) to[i] = static_cast<T>(RoundSmall(factor * from[i]));
  } else {
    for (int i = 0; i < count; ++i) to[i] = static_cast<T>(RoundToInt64(factor * from[i]));
  }
}

#if defined(__SSE2__)
// The mixer's format: 16-bit samples eight at a time. The conversion to integers rounds in the
// FPU's mode, nearest with ties to even, exactly for |factor| < 2^15 (products below 2^31); the
// results keep their low 16 bits.
template <>
void ScaleSamples<std::int16_t>(const std::uint8_t* source, std::uint8_t* target, int count,
                                double factor) {
  // i counts the samples done by the vector loop, and the scalar loop below starts from it.
  int i = 0;
  // At 2^15 or more products can reach 2^31 and leave the int32 range of the conversion, so every
  // sample then goes through the scalar loop with i still 0.
  if (std::fabs(factor) < 0x1p15) {
    const __m128d scale = _mm_set1_pd(factor);
    // _mm_cvtepi32_pd converts only the two low lanes, so the shuffle 0xEE moves lanes 2 and 3
    // down for the second pair. unpacklo_epi64 then joins the two pairs of int32 results into
    // four.
    const auto scaled = [scale](__m128i samples) {  // four 32-bit samples
      const __m128i low = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(samples), scale));
      const __m128i high =
          _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(samples, 0xEE)), scale));
      // Keep the low 16 bits, sign-extended, so that the saturating pack below only packs.
      return _mm_srai_epi32(_mm_slli_epi32(_mm_unpacklo_epi64(low, high), 16), 16);
    };
    // Eight int16 samples per pass, loaded unaligned from any byte offset.
    for (; i + 8 <= count; i += 8) {
      const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
      // Unpacking a register with itself puts each sample into the high half of a 32-bit lane, and
      // the arithmetic shift by 16 brings it back sign-extended. This gives samples 0..3 here and
      // 4..7 on the next line.
      const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16);
      const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 2 * i),
                       _mm_packs_epi32(scaled(low), scaled(high)));
    }
  }
  // The remainder after the last whole group of eight, or every sample when the factor was too
  // large for the vector path.
  const auto* from = reinterpret_cast<const std::int16_t*>(source) + i;
  auto* to = reinterpret_cast<std::int16_t*>(target) + i;
  for (int k = 0; k < count - i; ++k)
    to[k] = static_cast<std::int16_t>(RoundSmall(factor * from[k]));
}
#endif

// target := target ± source, saturated to 16 bits, as the 16-bit image functions compute it.
void AddSaturated16(std::int16_t* target, const std::int16_t* source, int count, bool subtract) {
  int i = 0;
#if defined(__SSE2__)
  // _mm_adds_epi16 and _mm_subs_epi16 saturate per lane. For example 30000 + 10000 gives 32767.
  for (; i + 8 <= count; i += 8) {
    auto* t = reinterpret_cast<__m128i*>(target + i);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i d = _mm_loadu_si128(t);
    _mm_storeu_si128(t, subtract ? _mm_subs_epi16(d, s) : _mm_adds_epi16(d, s));
  }
#endif
  // Handles the last count % 8 samples, or all of them without SSE2. The int sum is clamped, so it
  // gives the same results as the vector lanes.
  for (; i < count; ++i) {
    const int sum = subtract ? target[i] - source[i] : target[i] + source[i];
    target[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
  }
}

void ScaleSamples24(const std::uint8_t* source, std::uint8_t* target, int count, double factor) {
  // Read24 sign-extends, and Write24 keeps the low 24 bits of the rounded product, so results past
  // ±2^23 wrap around.
  for (int i = 0; i < count; ++i, source += 3, target += 3)
    Write24(static_cast<std::int32_t>(RoundToInt64(factor * Read24(source))), target);
}

// ---------------------------------------------------------------------------------------------
// Channel matching

struct TChannelPair {
  // Channel index in the buffer being written.
  std::uint32_t Target;
  // Channel index in the buffer being read.
  std::uint32_t Source;
};

// Which source channel feeds which target channel, and which target channels have no source.
struct TSpeakerMatch {
  // 32 entries, because MatchMono pairs every channel of a buffer of up to 32 channels.
  // MatchSpeakers fills at most 18.
  std::array<TChannelPair, 32> Pairs;
  unsigned PairCount = 0;
  // Silent channels come only from the 18 speaker positions, so 18 entries are always enough.
  std::array<std::uint32_t, kKVSpeakerCount> Silent;
  unsigned SilentCount = 0;

  // Every channel to the channel of the same index: the frames can be walked as one run.
  bool IsIdentity(std::uint32_t targetChannels, std::uint32_t sourceChannels) const {
    // Example: a stereo target matched to a stereo source with the same mask gives pairs
    // (0,0),(1,1) and true. A missing speaker or a different channel count gives false.
    if (targetChannels != sourceChannels || PairCount != targetChannels) return false;
    for (unsigned k = 0; k < PairCount; ++k)
      if (Pairs[k].Target != k || Pairs[k].Source != k) return false;
    return true;
  }
};

// Walks the speaker positions in bit order with one running channel index per buffer. A channel
// index at or past a buffer's channel count has no sample, however many bits its mask has.
TSpeakerMatch MatchSpeakers(std::uint32_t targetMask, std::uint32_t targetChannels,
                            std::uint32_t sourceMask, std::uint32_t sourceChannels) {
  // Example: target mask 0b011 with 2 channels and source mask 0b101 with 2 channels. Position 0
  // pairs (0,0). Position 1 is only in the target, so target channel 1 is silent. Position 2 is
  // source-only and only advances the source index.
  TSpeakerMatch match;
  std::uint32_t target = 0;
  std::uint32_t source = 0;
  for (unsigned position = 0; position < kKVSpeakerCount; ++position) {
    const std::uint32_t bit = std::uint32_t{1} << position;
    // A mask bit counts only while the running index is still below the buffer's channel count.
    // Mask bits beyond the channels advance the index without giving a sample.
    const bool inTarget = (targetMask & bit) != 0 && target < targetChannels;
    const bool inSource = (sourceMask & bit) != 0 && source < sourceChannels;
    if (inTarget && inSource) {
      match.Pairs[match.PairCount++] = {target, source};
    } else if (inTarget) {
      // A target speaker with no source sample is recorded so that CopyFramesTo can fill that
      // column.
      match.Silent[match.SilentCount++] = target;
    }
    // Each index advances on every set mask bit, even past the channel count, so the channel of a
    // position is always the number of mask bits below it.
    if (targetMask & bit) ++target;
    if (sourceMask & bit) ++source;
  }
  return match;
}

// A mono partner feeds every channel.
TSpeakerMatch MatchMono(std::uint32_t targetChannels) {
  TSpeakerMatch match;
  // Every target channel is fed from source channel 0. With 0 target channels the match is empty
  // and nothing is combined.
  for (std::uint32_t k = 0; k < targetChannels; ++k) match.Pairs[match.PairCount++] = {k, 0};
  return match;
}

// The regions that a match covers over `frames` frames: one run of all samples when channels map
// to themselves, else one column per pair. Offsets are in bytes from the first frame.
struct TRun {
  // Offset of the first sample of the run from the first frame of the target; the next field is
  // the same for the source.
  std::size_t TargetOffset;
  std::size_t SourceOffset;
  // Byte distance between rows. For a whole run there is a single row, so it only has to be large
  // enough.
  int TargetStep;
  int SourceStep;
  // Width in samples and height in rows. A whole run is {frames × channels, 1} and a channel
  // column is {1, frames}.
  IppiSize Roi;
};

template <class F>
void ForEachRun(const TSpeakerMatch& match, std::uint32_t frames, std::uint32_t targetChannels,
                std::uint32_t targetStep, std::uint32_t targetBytes, std::uint32_t sourceChannels,
                std::uint32_t sourceStep, std::uint32_t sourceBytes, F visit) {
  // When channels map to themselves the interleaved samples are walked as one contiguous row. This
  // is also what lets 16-bit Add and Subtract take the AddSaturated16 path.
  if (match.IsIdentity(targetChannels, sourceChannels)) {
    const auto samples = static_cast<int>(frames * targetChannels);
    visit(TRun{0, 0, static_cast<int>(frames * targetStep), static_cast<int>(frames * sourceStep),
               IppiSize{samples, 1}});
    return;
  }
  // Otherwise there is one column per pair, with each column starting at its channel's byte offset
  // inside the frame.
  for (unsigned k = 0; k < match.PairCount; ++k)
    visit(TRun{match.Pairs[k].Target * targetBytes, match.Pairs[k].Source * sourceBytes,
               static_cast<int>(targetStep), static_cast<int>(sourceStep),
               IppiSize{1, static_cast<int>(frames)}});
}

// ---------------------------------------------------------------------------------------------
// Buffer with buffer, over one region

void CombineRegion(TArithmetic operation, std::uint32_t bits, std::uint8_t* target, int targetStep,
                   const std::uint8_t* source, int sourceStep, IppiSize roi) {
  // Reached only with the four widths that IsSupportedWidth accepts.
  switch (bits) {
    case 8:
      ForEachSample(target, targetStep, 1, source, sourceStep, 1, roi,
                    [operation](std::uint8_t* t, const std::uint8_t* s) {
                      *t = Combined8(operation, *t, *s);
                    });
      break;
    case 16: {
      // Only a single-row region is contiguous, meaning every channel is matched to itself.
      const bool contiguous = roi.height == 1;
      if (contiguous && (operation == TArithmetic::Add || operation == TArithmetic::Subtract)) {
        AddSaturated16(reinterpret_cast<std::int16_t*>(target),
                       reinterpret_cast<const std::int16_t*>(source), roi.width,
                       operation == TArithmetic::Subtract);
        break;
      }
      using TFunction = IppStatus (*)(const Ipp16s*, int, Ipp16s*, int, IppiSize, int);
      // Each function works in place on the target with scale factor 0, and the table index is the
      // operation's enumerator value.
      constexpr TFunction kFunctions[] = {ippiAdd_16s_C1IRSfs, ippiSub_16s_C1IRSfs,
                                          ippiMul_16s_C1IRSfs, ippiDiv_16s_C1IRSfs};
      kFunctions[static_cast<int>(operation)](reinterpret_cast<const Ipp16s*>(source), sourceStep,
                                              reinterpret_cast<Ipp16s*>(target), targetStep, roi,
                                              0);
      break;
    }
    case 24:
    case 32: {
      // 24 and 32 bits share one path: sign-extended loads, wrapping arithmetic, and a store of
      // the low bits.
      const int bytes = static_cast<int>(bits / 8);
      ForEachSample(target, targetStep, bytes, source, sourceStep, bytes, roi,
                    [operation, bits](std::uint8_t* t, const std::uint8_t* s) {
                      StoreSigned(t, bits,
                                  Wrapped(operation, LoadSigned(t, bits), LoadSigned(s, bits)));
                    });
      break;
    }
  }
}

void CheckDivisionRegion(std::uint32_t bits, const std::uint8_t* target, int targetStep,
                         const std::uint8_t* source, int sourceStep, IppiSize roi) {
  // Walks the same samples CombineRegion would, so that any zero or overflowing divisor raises
  // before the first write.
  const int bytes = static_cast<int>(bits / 8);
  ForEachSample(target, targetStep, bytes, source, sourceStep, bytes, roi,
                [bits](const std::uint8_t* t, const std::uint8_t* s) {
                  CheckDivision(LoadSigned(t, bits), LoadSigned(s, bits));
                });
}

// ---------------------------------------------------------------------------------------------
// Conversion between sample widths

// Full scale of a width: 127 above silence for 8 bits, then 32767, 8388607, 2147483647.
std::int64_t FullScale(std::uint32_t bits) {
  // Example: 16 bits gives 2^15 - 1 = 32767, and 24 bits gives 8388607. For 8 bits the full scale
  // is counted from silence at 127.
  return bits == 8 ? 127 : (std::int64_t{1} << (bits - 1)) - 1;
}

void ConvertRegion(std::uint32_t sourceBits, const std::uint8_t* source, int sourceStep,
                   std::uint32_t targetBits, std::uint8_t* target, int targetStep, IppiSize roi) {
  const int sourceBytes = static_cast<int>(sourceBits / 8);
  const int targetBytes = static_cast<int>(targetBits / 8);
  // The same width needs no conversion. The region is copied as bytes, so its width is widened
  // from samples to bytes.
  if (sourceBits == targetBits) {
    ippiCopy_8u_C1R(source, sourceStep, target, targetStep,
                    IppiSize{roi.width * sourceBytes, roi.height});
    return;
  }
  const auto* source16 = reinterpret_cast<const Ipp16s*>(source);
  const auto* source32 = reinterpret_cast<const Ipp32s*>(source);
  // The pairs between 8 bits and 16 or 32 bits go to the IPP scale functions. Every other mixed
  // pair takes the integer path below.
  if (sourceBits == 8 && targetBits == 16) {
    ippiScale_8u16s_C1R(source, sourceStep, reinterpret_cast<Ipp16s*>(target), targetStep, roi);
  } else if (sourceBits == 8 && targetBits == 32) {
    ippiScale_8u32s_C1R(source, sourceStep, reinterpret_cast<Ipp32s*>(target), targetStep, roi);
  } else if (sourceBits == 16 && targetBits == 8) {
    ippiScale_16s8u_C1R(source16, sourceStep, target, targetStep, roi, ippAlgHintFast);
  } else if (sourceBits == 32 && targetBits == 8) {
    ippiScale_32s8u_C1R(source32, sourceStep, target, targetStep, roi, ippAlgHintFast);
  } else {
    // Full scale onto full scale, truncated toward zero; a value past the target's full scale
    // (an 8-bit 255, the most negative 16- or 24-bit value) saturates instead of wrapping.
    const std::int64_t fromFull = FullScale(sourceBits);
    const std::int64_t toFull = FullScale(targetBits);
    ForEachSample(target, targetStep, targetBytes, source, sourceStep, sourceBytes, roi,
                  [=](std::uint8_t* t, const std::uint8_t* s) {
                    // An 8-bit source is taken relative to silence: byte 255 gives 128 and byte 0
                    // gives -127.
                    const std::int64_t value =
                        sourceBits == 8 ? *s - std::int64_t{kSilence8} : LoadSigned(s, sourceBits);
                    // Computed in 64 bits so the product cannot overflow. Example, 16 to 24 bits:
                    // 32767 × 8388607 / 32767 gives 8388607. The value -32768 gives -8388863,
                    // which is then clamped to -8388608.
                    const std::int64_t scaled = value * toFull / fromFull;
                    // An 8-bit target is reached only from 24 bits. For example, 8388607 becomes
                    // 127 and is stored as byte 254.
                    if (targetBits == 8) {
                      *t = static_cast<std::uint8_t>(scaled + kSilence8);
                    } else {
                      // The clamp range is -full-1..full, the signed range of the target width.
                      // For example an 8-bit 255 (value 128) going to 24 bits stops at 8388607.
                      StoreSigned(
                          t, targetBits,
                          static_cast<std::int32_t>(std::clamp(scaled, -toFull - 1, toFull)));
                    }
                  });
  }
}

void FillSilentColumn(std::uint32_t bits, std::uint8_t* column, int step, int frames) {
  // One sample wide and `frames` rows at the destination's frame step: exactly one channel column.
  const IppiSize roi{1, frames};
  switch (bits) {
    case 8:
      // Raw byte 0, not the 127 silence level, as CopyTo promises for 8-bit destinations.
      ippiSet_8u_C1R(0, column, step, roi);
      break;
    case 16:
      ippiSet_16s_C1R(0, reinterpret_cast<Ipp16s*>(column), step, roi);
      break;
    case 24:
      ForEachSample(column, step, 3, roi, [](std::uint8_t* t) { Write24(0, t); });
      break;
    case 32:
      ippiSet_32s_C1R(0, reinterpret_cast<Ipp32s*>(column), step, roi);
      break;
  }
}

// Raises "Index out of range" with the first frame of [index, index + count) that the buffer
// does not have.
void CheckFrameRange(std::uint32_t index, std::uint32_t count, std::uint32_t frames) {
  // The sum is done in 64 bits so that index + count cannot wrap. Example: index 10, count 5 and
  // 12 frames raise with 12, the first missing frame. Index 20 raises with 20. An index equal to
  // the size with count 0 passes.
  if (std::uint64_t{index} + count > frames)
    RaiseIndexOutOfRange(static_cast<std::int32_t>(std::max(index, frames)));
}

bool Overlaps(const std::uint8_t* a, std::size_t aBytes, const std::uint8_t* b,
              std::size_t bBytes) {
  // std::less gives a total order even for pointers into unrelated blocks, where the built-in < is
  // unspecified.
  const std::less<const std::uint8_t*> before;
  // The half-open byte ranges intersect exactly when each one starts before the other ends.
  return before(a, b + bBytes) && before(b, a + aBytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Checks and copy-on-write

void TKVAudioBuffer::CheckChannel(std::uint32_t channel) const {
  // Valid channels are 0..FChannels-1. The message carries the index that was asked for.
  if (channel >= FChannels) throw ERangeError("Channel out of range = " + std::to_string(channel));
}

TKVAudioBuffer::TTransform TKVAudioBuffer::BeginTransform() {
  // A block no other buffer shares is transformed in place, with the same pointer for source and
  // target.
  if (GetDataContainer().SingleOwner()) return {nullptr, FDataPtr, FDataPtr};
  // Read the shared samples straight into a fresh block rather than copying them first.
  auto keep = MakeCopy();
  const std::uint8_t* source = FDataPtr;
  // `source` is taken before Write, because Write gives this buffer a fresh block whose samples
  // the transform overwrites anyway.
  std::uint8_t* target = Write();
  return {std::move(keep), source, target};
}

// ---------------------------------------------------------------------------------------------
// Single samples

std::int32_t TKVAudioBuffer::GetSample(std::uint32_t index, std::uint32_t channel) {
  // The channel is checked before the index, so a call with both out of range raises the channel
  // error.
  CheckChannel(channel);
  if (index >= GetSize()) RaiseIndexOutOfRange(static_cast<std::int32_t>(index));
  // Reads the current block in place with no copy-on-write. The offset is the frame index times
  // the frame step plus the channel times the container bytes.
  return LoadSample(FDataPtr + std::size_t{index} * FDataStep + channel * ContainerBytes(),
                    FBitsPerSample, FSampleBitWidth);
}

void TKVAudioBuffer::SetSample(std::uint32_t index, std::uint32_t channel, std::int32_t value) {
  // Modify comes before the checks, so even a call that then raises leaves this buffer with a
  // private block.
  std::uint8_t* data = Modify();
  CheckChannel(channel);
  if (index >= GetSize()) RaiseIndexOutOfRange(static_cast<std::int32_t>(index));
  StoreSample(data + std::size_t{index} * FDataStep + channel * ContainerBytes(), FBitsPerSample,
              FSampleBitWidth, value);
}

// Compares through LoadSample, so an 8-bit buffer at silence matches 127 and 24-bit samples
// compare as unsigned.
bool TKVAudioBuffer::IsEqualToValue(std::int32_t value) {
  const std::uint32_t frames = GetSize();
  const std::uint8_t* frame = FDataPtr;
  for (std::uint32_t i = 0; i < frames; ++i, frame += FDataStep)
    for (std::uint32_t c = 0; c < FChannels; ++c)
      if (LoadSample(frame + c * ContainerBytes(), FBitsPerSample, FSampleBitWidth) != value)
        return false;
  return true;
}

// Walks one channel at the frame step, beginning at that channel's offset in the first frame.
bool TKVAudioBuffer::IsChannelEqualToValue(std::uint32_t channel, std::int32_t value) {
  CheckChannel(channel);
  const std::uint32_t frames = GetSize();
  const std::uint8_t* sample = FDataPtr + channel * ContainerBytes();
  for (std::uint32_t i = 0; i < frames; ++i, sample += FDataStep)
    if (LoadSample(sample, FBitsPerSample, FSampleBitWidth) != value) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Buffer with buffer

void TKVAudioBuffer::Add(const std::shared_ptr<IKVAudioBuffer>& other) {
  CombineWith(other, TArithmetic::Add);
}
void TKVAudioBuffer::Subtract(const std::shared_ptr<IKVAudioBuffer>& other) {
  CombineWith(other, TArithmetic::Subtract);
}
void TKVAudioBuffer::Multiply(const std::shared_ptr<IKVAudioBuffer>& other) {
  CombineWith(other, TArithmetic::Multiply);
}
void TKVAudioBuffer::Divide(const std::shared_ptr<IKVAudioBuffer>& other) {
  CombineWith(other, TArithmetic::Divide);
}

void TKVAudioBuffer::CombineWith(const std::shared_ptr<IKVAudioBuffer>& other,
                                 TArithmetic operation) {
  // A null partner fails the assertion. A partner that is not this class raises EIntfCastError on
  // the next lines.
  RuntimeAssert(other != nullptr, kUnit, __LINE__);
  auto* source = dynamic_cast<TKVAudioBuffer*>(other->GetInstance());
  if (!source) throw EIntfCastError();
  // An unsupported width returns before the width comparison, so it leaves this buffer unchanged
  // without raising.
  if (!IsSupportedWidth(FSampleBitWidth)) return;
  if (source->FSampleBitWidth != FSampleBitWidth)
    throw ERangeError("Sample width mismatch = " + std::to_string(source->FSampleBitWidth));
  // Frames beyond the shorter buffer stay as they are. If either buffer is empty, nothing happens.
  const std::uint32_t frames = std::min(GetSize(), source->GetSize());
  if (frames == 0) return;
  // A mono partner is spread over every channel whatever its mask says. Any other partner is
  // matched speaker by speaker.
  const TSpeakerMatch match = source->FChannels == 1
                                  ? MatchMono(FChannels)
                                  : MatchSpeakers(FChannelMask.Mask(), FChannels,
                                                  source->FChannelMask.Mask(), source->FChannels);
  const std::uint32_t bytes = ContainerBytes();
  const auto forEachRun = [&](auto visit) {
    ForEachRun(match, frames, FChannels, FDataStep, bytes, source->FChannels, source->FDataStep,
               bytes, visit);
  };
  // 8 and 16 bits need no check: Combined8 turns a zero divisor into silence, and the 16-bit
  // division is left to the IPP function.
  if (operation == TArithmetic::Divide && FSampleBitWidth >= 24) {
    // Refuse before any sample changes.
    const std::uint8_t* dividends = Read();
    const std::uint8_t* divisors = source->Read();
    forEachRun([&](const TRun& run) {
      CheckDivisionRegion(FSampleBitWidth, dividends + run.TargetOffset, run.TargetStep,
                          divisors + run.SourceOffset, run.SourceStep, run.Roi);
    });
  }
  // Modify keeps the samples, because the unmatched channels and the frames past the partner's
  // length must survive.
  std::uint8_t* target = Modify();
  const std::uint8_t* sourceData = source->Read();  // after Modify: `other` may be this buffer
  forEachRun([&](const TRun& run) {
    CombineRegion(operation, FSampleBitWidth, target + run.TargetOffset, run.TargetStep,
                  sourceData + run.SourceOffset, run.SourceStep, run.Roi);
  });
}

// ---------------------------------------------------------------------------------------------
// Whole buffer with a value

void TKVAudioBuffer::AddValue(std::int32_t value) {
  ApplyValue(TArithmetic::Add, value);
}
void TKVAudioBuffer::SubtractValue(std::int32_t value) {
  ApplyValue(TArithmetic::Subtract, value);
}
void TKVAudioBuffer::MultiplyValue(std::int32_t value) {
  ApplyValue(TArithmetic::Multiply, value);
}
void TKVAudioBuffer::DivideValue(std::int32_t value) {
  ApplyValue(TArithmetic::Divide, value);
}

void TKVAudioBuffer::ApplyValue(TArithmetic operation, std::int32_t value) {
  // A no-op value or an unsupported width returns before any copy-on-write.
  if (LeavesUnchanged(operation, value) || !IsSupportedWidth(FSampleBitWidth)) return;
  // The number of samples over all frames and channels, processed as one flat run.
  const auto count = static_cast<int>(GetByteSize() / ContainerBytes());
  if (count == 0) return;
  // The operation's enumerator value, used to index the IPP tables below.
  const int index = static_cast<int>(operation);
  if (operation == TArithmetic::Divide) {
    // 8 and 16 bits: a zero constant leaves the samples as they are, in place or not.
    if (FSampleBitWidth == 8 && static_cast<Ipp8u>(value) == 0) return;
    if (FSampleBitWidth == 16 && static_cast<Ipp16s>(value) == 0) return;
    // Every sample is checked in place before BeginTransform. A zero value raises at the first
    // sample, and INT32_MIN / -1 can only arise in 32 bits, because 24-bit samples never reach
    // INT32_MIN.
    if (FSampleBitWidth >= 24) {
      const int bytes = static_cast<int>(ContainerBytes());
      ForEachSample(FDataPtr, 0, bytes, FDataPtr, 0, bytes, IppiSize{count, 1},
                    [this, value](const std::uint8_t* t, const std::uint8_t*) {
                      CheckDivision(LoadSigned(t, FSampleBitWidth), value);
                    });
    }
  }
  const TTransform io = BeginTransform();
  // Decides between the in-place IPP form and the form that reads from the shared block into the
  // new one.
  const bool inPlace = io.Source == io.Target;
  switch (FSampleBitWidth) {
    case 8: {
      using TInPlace = IppStatus (*)(Ipp8u, Ipp8u*, int, int);
      using TFrom = IppStatus (*)(const Ipp8u*, Ipp8u, Ipp8u*, int, int);
      constexpr TInPlace kInPlace[] = {ippsAddC_8u_ISfs, ippsSubC_8u_ISfs, ippsMulC_8u_ISfs,
                                       ippsDivC_8u_ISfs};
      constexpr TFrom kFrom[] = {ippsAddC_8u_Sfs, ippsSubC_8u_Sfs, ippsMulC_8u_Sfs,
                                 ippsDivC_8u_Sfs};
      // For 8 bits the constant works on raw bytes with no 127 offset, so adding 10 to silence
      // gives byte 137.
      const auto constant = static_cast<Ipp8u>(value);
      if (inPlace)
        kInPlace[index](constant, io.Target, count, 0);
      else
        kFrom[index](io.Source, constant, io.Target, count, 0);
      break;
    }
    case 16: {
      using TInPlace = IppStatus (*)(Ipp16s, Ipp16s*, int, int);
      using TFrom = IppStatus (*)(const Ipp16s*, Ipp16s, Ipp16s*, int, int);
      constexpr TInPlace kInPlace[] = {ippsAddC_16s_ISfs, ippsSubC_16s_ISfs, ippsMulC_16s_ISfs,
                                       ippsDivC_16s_ISfs};
      constexpr TFrom kFrom[] = {ippsAddC_16s_Sfs, ippsSubC_16s_Sfs, ippsMulC_16s_Sfs,
                                 ippsDivC_16s_Sfs};
      const auto constant = static_cast<Ipp16s>(value);
      auto* target = reinterpret_cast<Ipp16s*>(io.Target);
      if (inPlace)
        kInPlace[index](constant, target, count, 0);
      else
        kFrom[index](reinterpret_cast<const Ipp16s*>(io.Source), constant, target, count, 0);
      break;
    }
    case 24:
      // Step 0 with a single row walks all samples three bytes apart. Values wrap through Wrapped
      // and Write24.
      ForEachSample(io.Target, 0, 3, io.Source, 0, 3, IppiSize{count, 1},
                    [operation, value](std::uint8_t* t, const std::uint8_t* s) {
                      Write24(Wrapped(operation, Read24(s), value), t);
                    });
      break;
    case 32: {
      const auto* source = reinterpret_cast<const Ipp32s*>(io.Source);
      auto* target = reinterpret_cast<Ipp32s*>(io.Target);
      // Division is handled separately, so the 32-bit tables below have only three entries and are
      // never indexed with Divide.
      if (operation == TArithmetic::Divide) {
        if (inPlace)
          DivideInt32ByValue(value, target, count);
        else
          DivideInt32ByValueTo(source, value, target, count);
        break;
      }
      using TInPlace = IppStatus (*)(Ipp32s, Ipp32s*, int, int);
      using TFrom = IppStatus (*)(const Ipp32s*, Ipp32s, Ipp32s*, int, int);
      constexpr TInPlace kInPlace[] = {ippsAddC_32s_ISfs, ippsSubC_32s_ISfs, ippsMulC_32s_ISfs};
      constexpr TFrom kFrom[] = {ippsAddC_32s_Sfs, ippsSubC_32s_Sfs, ippsMulC_32s_Sfs};
      if (inPlace)
        kInPlace[index](value, target, count, 0);
      else
        kFrom[index](source, value, target, count, 0);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One channel with a value

void TKVAudioBuffer::AddChannelValue(std::uint32_t channel, std::int32_t value) {
  ApplyChannelValue(channel, TArithmetic::Add, value);
}
void TKVAudioBuffer::SubtractChannelValue(std::uint32_t channel, std::int32_t value) {
  ApplyChannelValue(channel, TArithmetic::Subtract, value);
}
void TKVAudioBuffer::MultiplyChannelValue(std::uint32_t channel, std::int32_t value) {
  ApplyChannelValue(channel, TArithmetic::Multiply, value);
}
void TKVAudioBuffer::DivideChannelValue(std::uint32_t channel, std::int32_t value) {
  ApplyChannelValue(channel, TArithmetic::Divide, value);
}

void TKVAudioBuffer::ApplyChannelValue(std::uint32_t channel, TArithmetic operation,
                                       std::int32_t value) {
  // The channel is checked before the no-op test, so a bad channel raises even for Add 0 or
  // Multiply 1.
  CheckChannel(channel);
  if (LeavesUnchanged(operation, value) || !IsSupportedWidth(FSampleBitWidth)) return;
  const auto frames = static_cast<int>(GetSize());
  if (frames == 0) return;
  const int bytes = static_cast<int>(ContainerBytes());
  const int step = static_cast<int>(FDataStep);
  const IppiSize roi{1, frames};
  // Byte offset of the channel's sample inside each frame.
  const std::size_t offset = channel * ContainerBytes();
  // The divisor check reads the current block in place, before Modify, so a refused division
  // changes nothing.
  if (operation == TArithmetic::Divide && FSampleBitWidth >= 24)
    ForEachSample(FDataPtr + offset, step, bytes, roi, [this, value](std::uint8_t* t) {
      CheckDivision(LoadSigned(t, FSampleBitWidth), value);
    });
  // The other channels keep their samples, so a shared block is copied whole first.
  std::uint8_t* column = Modify() + offset;
  const int index = static_cast<int>(operation);
  switch (FSampleBitWidth) {
    case 8: {
      using TFunction = IppStatus (*)(Ipp8u, Ipp8u*, int, IppiSize, int);
      constexpr TFunction kFunctions[] = {ippiAddC_8u_C1IRSfs, ippiSubC_8u_C1IRSfs,
                                          ippiMulC_8u_C1IRSfs, ippiDivC_8u_C1IRSfs};
      // The column is one sample wide at the frame step. The constant is the low 8 bits of
      // `value`, used on raw bytes.
      kFunctions[index](static_cast<Ipp8u>(value), column, step, roi, 0);
      break;
    }
    case 16: {
      using TFunction = IppStatus (*)(Ipp16s, Ipp16s*, int, IppiSize, int);
      constexpr TFunction kFunctions[] = {ippiAddC_16s_C1IRSfs, ippiSubC_16s_C1IRSfs,
                                          ippiMulC_16s_C1IRSfs, ippiDivC_16s_C1IRSfs};
      kFunctions[index](static_cast<Ipp16s>(value), reinterpret_cast<Ipp16s*>(column), step, roi,
                        0);
      break;
    }
    case 24:
    case 32:
      // Wraps exactly as the whole-buffer 24- and 32-bit paths do, but only on this column.
      ForEachSample(column, step, bytes, roi, [this, operation, value](std::uint8_t* t) {
        StoreSigned(t, FSampleBitWidth, Wrapped(operation, LoadSigned(t, FSampleBitWidth), value));
      });
      break;
  }
}

void TKVAudioBuffer::SetChannelValue(std::uint32_t channel, std::int32_t value) {
  // The channel is checked before the width, so a bad channel raises for any format.
  CheckChannel(channel);
  if (!IsSupportedWidth(FSampleBitWidth)) return;
  const auto frames = static_cast<int>(GetSize());
  if (frames == 0) return;
  const int step = static_cast<int>(FDataStep);
  const IppiSize roi{1, frames};
  std::uint8_t* column = Modify() + channel * ContainerBytes();
  switch (FSampleBitWidth) {
    case 8:
      // A raw byte with no 127 offset, unlike SetValue: for example SetChannelValue(c, 0) writes
      // byte 0.
      ippiSet_8u_C1R(static_cast<Ipp8u>(value), column, step, roi);
      break;
    case 16:
      ippiSet_16s_C1R(static_cast<Ipp16s>(value), reinterpret_cast<Ipp16s*>(column), step, roi);
      break;
    case 24:
      ForEachSample(column, step, 3, roi, [value](std::uint8_t* t) { Write24(value, t); });
      break;
    case 32:
      ippiSet_32s_C1R(value, reinterpret_cast<Ipp32s*>(column), step, roi);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Every sample

void TKVAudioBuffer::SetValue(std::int32_t value) {
  // An unsupported width or an empty buffer returns before Write, so no block is replaced.
  if (!IsSupportedWidth(FSampleBitWidth)) return;
  const auto count = static_cast<int>(GetByteSize() / ContainerBytes());
  if (count == 0) return;
  // Write, not Modify, because every sample is overwritten and a shared block's samples need not
  // be copied.
  std::uint8_t* data = Write();
  switch (FSampleBitWidth) {
    case 8:
      // The value is shifted to silence and then truncated to 8 bits. For example 0 gives 127,
      // -127 gives 0 and 200 gives 71.
      ippsSet_8u(static_cast<Ipp8u>(static_cast<std::uint32_t>(value) + kSilence8), data, count);
      break;
    case 16:
      ippsSet_16s(static_cast<Ipp16s>(value), reinterpret_cast<Ipp16s*>(data), count);
      break;
    case 24: {
      // Four samples make three 32-bit words: fill each word at a 12-byte step.
      std::array<std::uint8_t, 12> pattern;
      // Four copies of the 3-byte sample fill 12 bytes, which are read back as three 32-bit words.
      for (int i = 0; i < 4; ++i) Write24(value, pattern.data() + 3 * i);
      // Example: 10 samples make 2 groups covering samples 0..7, and the loop at the end writes
      // samples 8 and 9 one by one.
      const int groups = count / 4;
      // Word w of every group is set by one column fill, one word wide at a 12-byte step.
      if (groups > 0)
        for (int word = 0; word < 3; ++word)
          ippiSet_32s_C1R(Load<Ipp32s>(pattern.data() + 4 * word),
                          reinterpret_cast<Ipp32s*>(data + 4 * word), 12, IppiSize{1, groups});
      for (int i = groups * 4; i < count; ++i) Write24(value, data + 3 * i);
      break;
    }
    case 32:
      ippsSet_32s(value, reinterpret_cast<Ipp32s*>(data), count);
      break;
  }
}

void TKVAudioBuffer::Zero() {
  if (!IsSupportedWidth(FSampleBitWidth)) return;
  const auto count = static_cast<int>(GetByteSize() / ContainerBytes());
  if (count == 0) return;
  // 8-bit silence is byte 127, not zero bytes, so it goes through SetValue(0).
  if (FSampleBitWidth == 8) {
    SetValue(0);
    return;
  }
  // Write is used because every sample is overwritten, as in SetValue.
  std::uint8_t* data = Write();
  switch (FSampleBitWidth) {
    case 16:
      ippsZero_16s(reinterpret_cast<Ipp16s*>(data), count);
      break;
    case 24:
      // Three zero bytes per sample.
      ippsZero_8u(data, 3 * count);
      break;
    case 32:
      ippsZero_32s(reinterpret_cast<Ipp32s*>(data), count);
      break;
  }
}

void TKVAudioBuffer::ScaleBy(double factor) {
  // Returning at factor 1 skips even the copy-on-write, which is why ScaleBy(1) does nothing at
  // all.
  if (factor == 1.0 || !IsSupportedWidth(FSampleBitWidth)) return;
  // The total number of samples, frames times channels.
  const auto count = static_cast<int>(GetSize() * FChannels);
  if (count == 0) return;
  // The old samples are read from the shared block into a new one, or scaled in place when this
  // buffer holds its block alone.
  const TTransform io = BeginTransform();
  switch (FSampleBitWidth) {
    case 8:
      // 8-bit samples are scaled as raw bytes, not around 127: for example factor 0.5 turns
      // silence 127 into 64, and 63.5 rounds to the even 64.
      ScaleSamples<std::uint8_t>(io.Source, io.Target, count, factor);
      break;
    case 16:
      ScaleSamples<std::int16_t>(io.Source, io.Target, count, factor);
      break;
    case 24:
      ScaleSamples24(io.Source, io.Target, count, factor);
      break;
    case 32:
      ScaleSamples<std::int32_t>(io.Source, io.Target, count, factor);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Copying frames

void TKVAudioBuffer::CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
                            std::uint32_t destIndex, std::uint32_t count) {
  RuntimeAssert(dest != nullptr, kUnit, __LINE__);
  // The destination's type decides the path. Only another buffer of this class gets speaker
  // matching and width conversion.
  if (auto* audio = dynamic_cast<TKVAudioBuffer*>(dest->GetInstance())) {
    CopyFramesTo(index, *audio, destIndex, count);
  } else {
    // Any other destination gets the generic byte copy of the base class.
    TMLMediaBuffer::CopyTo(index, dest, destIndex, count);
  }
}

void TKVAudioBuffer::CopyFramesTo(std::uint32_t index, TKVAudioBuffer& dest,
                                  std::uint32_t destIndex, std::uint32_t count) {
  // Both ranges are checked before the count and width tests, so an out-of-range index raises even
  // when nothing would be copied.
  CheckFrameRange(index, count, GetSize());
  CheckFrameRange(destIndex, count, dest.GetSize());
  if (count == 0 || !IsSupportedWidth(FSampleBitWidth) || !IsSupportedWidth(dest.FSampleBitWidth))
    return;
  // The destination is the target of the match, so its speakers without a source speaker become
  // silent columns.
  const TSpeakerMatch match =
      MatchSpeakers(dest.FChannelMask.Mask(), dest.FChannels, FChannelMask.Mask(), FChannels);
  // Modify keeps the destination's other frames and channels. It comes before the source pointer
  // is read, so when the destination is this buffer both pointers refer to the same block.
  std::uint8_t* target = dest.Modify() + std::size_t{destIndex} * dest.FDataStep;
  const std::uint8_t* source = FDataPtr + std::size_t{index} * FDataStep;
  const std::size_t sourceBytes = std::size_t{count} * FDataStep;
  std::vector<std::uint8_t> snapshot;
  // Copying within one buffer over overlapping frames would read samples already overwritten, so
  // the source frames are snapshotted first.
  if (Overlaps(source, sourceBytes, target, std::size_t{count} * dest.FDataStep)) {
    snapshot.assign(source, source + sourceBytes);
    source = snapshot.data();
  }
  // Silent columns are filled before the matched ones. The two never share a column, so the order
  // does not change the result.
  for (unsigned k = 0; k < match.SilentCount; ++k)
    FillSilentColumn(dest.FSampleBitWidth, target + match.Silent[k] * dest.ContainerBytes(),
                     static_cast<int>(dest.FDataStep), static_cast<int>(count));
  // Each pair's column, or the whole run when channels map to themselves, is converted from this
  // buffer's width to the destination's width.
  ForEachRun(match, count, dest.FChannels, dest.FDataStep, dest.ContainerBytes(), FChannels,
             FDataStep, ContainerBytes(), [&](const TRun& run) {
               ConvertRegion(FSampleBitWidth, source + run.SourceOffset, run.SourceStep,
                             dest.FSampleBitWidth, target + run.TargetOffset, run.TargetStep,
                             run.Roi);
             });
}

// ---------------------------------------------------------------------------------------------
// One channel into another kind of buffer

template <class TBuffer>
std::shared_ptr<TBuffer> TKVAudioBuffer::ExtractChannel(std::uint32_t channel) {
  // The channel is checked first, so a bad channel raises even for an unsupported width.
  CheckChannel(channel);
  // No buffer is created for a width outside the four supported ones.
  if (!IsSupportedWidth(FSampleBitWidth)) return nullptr;
  const std::uint32_t frames = GetSize();
  // One value per frame. For zero frames the empty buffer is returned without touching any
  // samples.
  auto result = TBuffer::CreateSize(frames);
  if (frames == 0) return result;
  auto* target = result->Write();
  // Reads this buffer's current block with no copy. The pointer starts at the channel's offset and
  // advances one frame at a time.
  const std::uint8_t* sample = FDataPtr + channel * ContainerBytes();
  // 8 bits become byte - 127 (byte 0 gives -127, byte 255 gives 128). Wider samples are
  // sign-extended, so 24 bits give negative values here, unlike GetSample.
  for (std::uint32_t i = 0; i < frames; ++i, sample += FDataStep)
    target[i] = FSampleBitWidth == 8 ? *sample - kSilence8 : LoadSigned(sample, FSampleBitWidth);
  return result;
}

std::shared_ptr<INXIntegerBuffer> TKVAudioBuffer::ChannelToIntegerBuffer(std::uint32_t channel) {
  // The integer and real forms share ExtractChannel, and differ only in the buffer class created
  // and the element type assigned.
  return ExtractChannel<TNXIntegerBuffer>(channel);
}

std::shared_ptr<INXRealBuffer> TKVAudioBuffer::ChannelToRealBuffer(std::uint32_t channel) {
  return ExtractChannel<TNXRealBuffer>(channel);
}
