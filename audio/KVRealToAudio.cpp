#include "KVRealToAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "NXRounding.h"

namespace {

// The rounding of RoundLowBits for values of 2^51 and more in magnitude, and for what is not a
// finite number: rare, so kept out of the per-sample loop.
[[gnu::noinline]] std::uint64_t RoundLowBitsOfLarge(double x) {
  const double rounded = std::nearbyint(x);
  if (!std::isfinite(rounded)) return 0;
  constexpr double kTwo63 = 9223372036854775808.0;
  constexpr double kTwo64 = 2 * kTwo63;
  double reduced = std::fmod(rounded, kTwo64);  // exact, in (-2^64, 2^64)
  // Into [-2^63, 2^63), exactly: both operands lie within a factor of two of each other.
  if (reduced >= kTwo63) reduced -= kTwo64;
  if (reduced < -kTwo63) reduced += kTwo64;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(reduced));
}

// Round(x) to nearest, ties to even, reduced modulo 2^64: the low-order bits of the integer,
// whatever its size. Not-a-number and infinities give 0.
inline std::uint64_t RoundLowBits(double x) {
  if (std::fabs(x) < kRoundSmallLimit) return static_cast<std::uint64_t>(RoundSmall(x));
  return RoundLowBitsOfLarge(x);
}

// The scale of a full-scale fraction in `Bits` bits.
template <std::uint32_t Bits>
inline constexpr double kFullScale = double(std::uint64_t{1} << (Bits - 1));

// The sample of `Bits` bits from the low-order bits of a rounded value.
template <std::uint32_t Bits>
inline std::uint32_t SampleOfLowBits(std::uint64_t low) {
  if constexpr (Bits == 8) return static_cast<std::uint8_t>(low + 127);
  if constexpr (Bits == 16) return static_cast<std::uint16_t>(low);
  return static_cast<std::uint32_t>(low);
}

// The sample of `x` in `Bits` bits; see TKVRealToAudio::SampleBits.
template <std::uint32_t Bits>
inline std::uint32_t SampleOf(double x, bool normalize) {
  return SampleOfLowBits<Bits>(RoundLowBits(normalize ? x * kFullScale<Bits> : x));
}

template <std::uint32_t Bits>
inline void StoreSample(std::uint32_t sample, std::uint8_t* out) {
  if constexpr (Bits == 8) {
    *out = static_cast<std::uint8_t>(sample);
  } else if constexpr (Bits == 16) {
    const auto value = static_cast<std::uint16_t>(sample);
    std::memcpy(out, &value, sizeof value);
  } else if constexpr (Bits == 24) {
    Write24(static_cast<std::int32_t>(sample), out);
  } else {
    std::memcpy(out, &sample, sizeof sample);
  }
}

// The rounded low 32 bits of eight values × `scale` (see RoundSmallLowBits); false when one of
// the products is not below 2^51 in magnitude (or not a number), and `low` is then to be ignored.
inline bool RoundSmallLowBits8(const double* values, double scale, std::uint32_t* low) {
#if defined(__SSE2__)
  const __m128d scales = _mm_set1_pd(scale);
  const __m128d shift = _mm_set1_pd(0x1.8p52);
  const __m128d limit = _mm_set1_pd(kRoundSmallLimit);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m128d small = _mm_castsi128_pd(_mm_set1_epi32(-1));
  __m128 sums[4];
  for (int k = 0; k < 4; ++k) {
    const __m128d x = _mm_mul_pd(_mm_loadu_pd(values + 2 * k), scales);
    small = _mm_and_pd(small, _mm_cmplt_pd(_mm_and_pd(x, magnitude), limit));
    sums[k] = _mm_castpd_ps(_mm_add_pd(x, shift));
  }
  // The low halves of the four 64-bit sums in each pair.
  _mm_storeu_ps(reinterpret_cast<float*>(low),
                _mm_shuffle_ps(sums[0], sums[1], _MM_SHUFFLE(2, 0, 2, 0)));
  _mm_storeu_ps(reinterpret_cast<float*>(low + 4),
                _mm_shuffle_ps(sums[2], sums[3], _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm_movemask_pd(small) == 3;
#else
  bool small = true;
  for (int k = 0; k < 8; ++k) {
    const double x = values[k] * scale;
    small = small && std::fabs(x) < kRoundSmallLimit;
    low[k] = static_cast<std::uint32_t>(RoundSmallLowBits(x));
  }
  return small;
#endif
}

// Stores eight 16-bit samples, the low halves of `low`, `offset` bytes into each of eight frames
// of `step` bytes from `out` on, where that is one move: mono frames take them at once, stereo
// frames keep the other channel's samples. False for other layouts.
inline bool Store16Block(const std::uint32_t* low, std::uint8_t* out, std::uint32_t step,
                         std::uint32_t offset) {
#if defined(__SSE2__)
  if (step != 2 && !(step == 4 && (offset == 0 || offset == 2))) return false;
  const auto low16 = [](const std::uint32_t* lanes) {  // sign-extended, so the pack only packs
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
  };
  const __m128i samples = _mm_packs_epi32(low16(low), low16(low + 4));
  if (step == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
    return true;
  }
  std::uint8_t* frames = out - offset;
  const __m128i zero = _mm_setzero_si128();
  __m128i first = _mm_unpacklo_epi16(samples, zero);  // one sample in the low half of each frame
  __m128i second = _mm_unpackhi_epi16(samples, zero);
  __m128i others = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  if (offset != 0) {
    first = _mm_slli_epi32(first, 16);
    second = _mm_slli_epi32(second, 16);
    others = _mm_set1_epi32(0xFFFF);
  }
  const auto merge = [others](std::uint8_t* at, __m128i channel) {
    auto* frame = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(frame, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(frame), others), channel));
  };
  merge(frames, first);
  merge(frames + 16, second);
  return true;
#else
  (void)low, (void)out, (void)step, (void)offset;
  return false;
#endif
}

// Writes `count` values as samples of `Bits` bits into the channel `offset` bytes into frames of
// `step` bytes from `out` on. Values are rounded eight at a time while all eight are below 2^51
// in magnitude (as noise and signals are); a block with a larger value, an infinity or
// not-a-number, and the last few values, go through SampleOf one by one. Both give the same
// samples.
template <std::uint32_t Bits>
void WriteSamples(const double* source, std::uint32_t count, bool normalize, std::uint8_t* out,
                  std::uint32_t step, std::uint32_t offset) {
  constexpr std::uint32_t kBlock = 8;
  const double scale = normalize ? kFullScale<Bits> : 1.0;  // × 1.0 is exact
  std::uint32_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    std::uint32_t low[kBlock];
    if (!RoundSmallLowBits8(source + i, scale, low)) {
      for (std::uint32_t k = 0; k < kBlock; ++k, out += step)
        StoreSample<Bits>(SampleOf<Bits>(source[i + k], normalize), out);
    } else if (Bits == 16 && Store16Block(low, out, step, offset)) {
      out += kBlock * step;
    } else {
      for (std::uint32_t k = 0; k < kBlock; ++k, out += step)
        StoreSample<Bits>(SampleOfLowBits<Bits>(low[k]), out);
    }
  }
  for (; i < count; ++i, out += step) StoreSample<Bits>(SampleOf<Bits>(source[i], normalize), out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVRealToAudio

TKVRealToAudio::TKVRealToAudio(TLockComponent* owner)
    : TLockComponent(owner),
      FOutputPin(this, FLock, nullptr,
                 [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                   return SourceDispatch(operation);
                 }),
      FAudioFormat(FLock, [this] { DoFormatChange(); }) {
  DoFormatChange();
}

TKVRealToAudio::~TKVRealToAudio() {
  std::vector<std::shared_ptr<TNXFJQueuedRealSinkPin>> inputs;
  // From here on the producers' requests for the lock are refused at once.
  RBStopForGood(*FLock, [&] {
    StopOutput();
    inputs = QueuedPins();
  });
  // Unlinking waits for deliveries under way, which find the lock refused, and for pulls.
  TRBComponentPins pins;
  for (const auto& pin : inputs) pins.Sinks.push_back(pin.get());
  pins.Sources.push_back(&FOutputPin);
  RBUnlinkPins(pins);
}

const TClassInfo& TKVRealToAudio::StaticClassInfo() {
  using T = TKVRealToAudio;
  static const TClassInfo info =
      TClassBuilder<T>("TKVRealToAudio", TLockComponent::StaticClassInfo())
          .Object("OutputPin", &T::GetOutputPin)
          .Object("InputPins", &T::GetInputPins)
          .Property("Normalize", &T::GetNormalize, &T::SetNormalize, false)
          .Object("AudioFormat", &T::GetAudioFormat)
          .Build();
  return info;
}

TNXFJQueuedRealSinkPin& TKVRealToAudio::InputPin(int index) {
  TReadSection section(*FLock);
  return *QueuedPins().at(static_cast<std::size_t>(index));
}

int TKVRealToAudio::InputCount() const {
  TReadSection section(*FLock);
  return FInputPins.Count();
}

bool TKVRealToAudio::GetNormalize() const {
  return Locked(*FLock, FNormalize);
}

bool TKVRealToAudio::IsRunning() const {
  return Locked(*FLock, FRunning);
}

double TKVRealToAudio::GetCalculatedRate() const {
  return Locked(*FLock, FCalculatedRate);
}

std::vector<std::shared_ptr<TNXFJQueuedRealSinkPin>> TKVRealToAudio::QueuedPins() const {
  std::vector<std::shared_ptr<TNXFJQueuedRealSinkPin>> pins;
  for (auto& pin : FInputPins.GetPins())
    pins.push_back(std::static_pointer_cast<TNXFJQueuedRealSinkPin>(std::move(pin)));
  return pins;
}

TNXFJQueuedRealSinkPin* TKVRealToAudio::QueuedPin(int index) {
  return FPinCache.Get<TNXFJQueuedRealSinkPin>(FInputPins, index);
}

bool TKVRealToAudio::Listed(const TNXFJQueuedRealSinkPin& pin) {
  return FPinCache.Contains(FInputPins, pin);
}

void TKVRealToAudio::DoFormatChange() {
  // The unlink below waits for deliveries through the converter, which may be held downstream.
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  std::vector<std::shared_ptr<TFJPin>> removed;
  {
    TWriteSection section(*FLock);
    if (!section) return;
    const int channels = static_cast<int>(FAudioFormat.GetChannels());
    while (FInputPins.Count() > channels) {
      removed.push_back(FInputPins.RemoveLast());
    }
    while (FInputPins.Count() < channels) {
      FInputPins.Add(std::make_shared<TNXFJQueuedRealSinkPin>(
          this, FLock,
          [this](TFJPin& pin, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
            return SinkDispatch(static_cast<TNXFJQueuedRealSinkPin&>(pin), operation);
          },
          &FOutputPin));
    }
    RecalculateRate();
  }
  if (removed.empty()) return;
  // Unlinking waits for the deliveries under way into the removed inputs, which take the lock.
  // A change made while this thread holds the lock (the rate set by a start on an input) gives
  // it up meanwhile: a delivery waiting for it could never end otherwise.
  TUnlockAllSection unlocked{FLock.get()};
  TFJPinList::Unlink(removed);
  if (!unlocked.Close()) throw EFJOwnerStopped("The converter was stopped during a change.");
}

void TKVRealToAudio::RecalculateRate() {
  const auto& pins = QueuedPins();
  FCalculatedRate = 0;
  bool allRunning = true;
  for (const auto& pin : pins) {
    if (!pin->IsLinked()) continue;
    const auto& queue = pin->Queue();
    if (!queue.IsRunning()) {
      allRunning = false;
    } else if (!queue.IsIgnored()) {  // an ended stream's rate is no longer the input's
      FCalculatedRate = std::max(FCalculatedRate, queue.GetRate());
    }
  }
  // A running output keeps its rate: an input that starts meanwhile, at whatever rate, is fitted
  // to it. Before the start, the counts wait until every linked input runs.
  if (!FRunning && !allRunning) return;
  const double outputRate =
      FRunning ? double(FRunningFormat.Format.nSamplesPerSec) : FCalculatedRate;
  // No count without a rate above 0: it would divide by zero.
  if (!(outputRate > 0)) return;
  const std::int64_t bufferSize = FAudioFormat.GetBufferSize();
  for (const auto& pin : pins) {
    if (pin->IsLinked() && pin->Queue().IsRunning() && !pin->Queue().IsIgnored()) {
      try {
        pin->Queue().CalculateSampleCount(bufferSize, static_cast<float>(outputRate));
      } catch (const ERangeError&) {
        ReportDroppedException("TKVRealToAudio::RecalculateRate");
      }
    }
  }
}

bool TKVRealToAudio::SinkDispatch(TNXFJQueuedRealSinkPin& pin, const TFJOperationRef& operation) {
  if (!operation) return false;
  try {
    TWriteSection section(*FLock);
    if (!section || !Listed(pin)) return false;
    auto& queue = pin.Queue();
    // An input's start and stop stay inside: downstream hears the output's own start, which
    // carries its format, and its own stop, once the output stops.
    if (auto* start = operation->As<TFJStartSampleRateOperation>()) {
      queue.StartRate(start->SampleRate);
      TryStart();
      return false;
    }
    if (operation->IsType<TFJStopOperation>()) {
      queue.PrepareStop();
      FlushAndStop();
      return false;
    }
    if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
      queue.AddBuffer(TNXRealBuffer::CreateUniversal(supplied->Value));
      queue.SetServed(true);
      TrySend();
      return false;
    }
  } catch (const EFJOwnerStopped&) {
    // A stop on another thread refused the lock back after a send or an unlink: the operation
    // ends here, as it would have had it come a moment later.
    return false;
  }
  // A flush, pause or resume goes on in the output's order; pump requests, queries and the rest
  // at once.
  if (operation->IsType<TFJFlushStreamOperation>() || operation->IsType<TFJNXPauseOperation>() ||
      operation->IsType<TFJNXResumeOperation>()) {
    try {
      const TKVStreamTurn::THold turn = WaitTurn();
      return FOutputPin.Notify(operation);
    } catch (const EFJOwnerStopped&) {
      return false;
    }
  }
  return FOutputPin.Notify(operation);
}

bool TKVRealToAudio::SourceDispatch(const TFJOperationRef& operation) {
  TWriteSection section(*FLock);
  if (!section || !operation) return false;
  const auto pins = QueuedPins();
  for (const auto& pin : pins) pin->Queue().SetServed(false);
  // Upstream with none of the converter's locks: the sources' answers come back into its inputs,
  // on this thread or on others. An input whose source delivered while an earlier input was
  // served is not asked again.
  TUnlockAllSection unlocked{FLock.get()};
  for (const auto& pin : pins)
    if (!pin->Queue().IsServed()) pin->Notify(operation);
  unlocked.Close();
  return false;
}

TKVStreamTurn::THold TKVRealToAudio::WaitTurn() {
  TKVStreamTurn::THold turn = FTurn.Wait({FLock.get()});
  if (!turn) throw EFJOwnerStopped("The converter was stopped while it waited to send.");
  return turn;
}

void TKVRealToAudio::ServeOwedBuffers() {
  TWriteSection section(*FLock);
  if (!section) return;
  try {
    for (int owed = FOwedBuffers.exchange(0); owed > 0 && TrySend(); --owed) {
    }
  } catch (const EFJOwnerStopped&) {
    // A stop on another thread refused the lock back after a send: it wins.
  }
}

bool TKVRealToAudio::CanStart() {
  if (FRunning) return false;
  for (const auto& pin : QueuedPins())
    if (pin->IsLinked() && !pin->Queue().IsRunning()) return false;
  return true;
}

void TKVRealToAudio::TryStart() {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  RecalculateRate();
  if (!CanStart()) return;
  const double rate = std::nearbyint(FCalculatedRate);
  // An audio stream needs a rate of at least 1 Hz.
  if (!(rate >= 1)) return;
  FAudioFormat.SetSampleRate(static_cast<std::uint32_t>(
      std::min(rate, double(std::numeric_limits<std::uint32_t>::max()))));
  // The change may have given the lock up to unlink inputs, and other threads have started or
  // stopped inputs meanwhile (also while this one waited for the turn): the output starts once,
  // while every linked input runs.
  const TKVStreamTurn::THold turn = WaitTurn();
  if (!CanStart()) return;
  // The output keeps this format until it stops; a change of AudioFormat waits for the next start.
  FRunningFormat = *FAudioFormat.GetWaveFormat();
  FOutputPin.Notify(std::make_shared<TFJStartWaveOperation>(FRunningFormat, false));
  FRunning = true;
  RecalculateRate();  // the counts of the running rate, which was rounded to whole Hz
}

bool TKVRealToAudio::TrySend() {
  // Inside a producer's send only tried: the holder of the turn builds the buffer.
  const TKVStreamTurn::THold turn = FTurn.TryOrOwe();
  if (!turn) {
    ++FOwedBuffers;
    return false;
  }
  if (!FRunning) return false;
  bool anyStreaming = false;
  for (int i = 0; auto* const pin = QueuedPin(i); ++i) {
    if (!pin->IsLinked() || !IsStreaming(pin->Queue())) continue;
    if (!pin->Queue().IsReady()) return false;
    anyStreaming = true;
  }
  // With no input streaming, the output is stopping: its last buffer is FlushAndStop's.
  if (!anyStreaming) return false;
  // An input that stopped while others stream gives its queued shares, one per buffer; once it
  // lacks a whole share (or lost its link) its stream has ended: what is left is dropped and its
  // channel falls silent until it starts again.
  for (int i = 0; auto* const pin = QueuedPin(i); ++i) {
    auto& queue = pin->Queue();
    if (queue.IsStopping() && (!pin->IsLinked() || !queue.IsReady())) {
      queue.Stop();
      queue.ClearBuffers();
    }
  }
  CalculateSendOutput(0);
  return true;
}

bool TKVRealToAudio::IsStreaming(const TNXFJQueuedPinImpl<INXRealBuffer>& queue) {
  return queue.IsRunning() && !queue.IsStopping() && !queue.IsIgnored();
}

void TKVRealToAudio::CalculateSendOutput(std::uint32_t size) {
  if (!FRunning) return;
  if (size == 0) size = FAudioFormat.GetBufferSize();
  const TKVWaveFormatExtensible& format = FRunningFormat;
  const std::uint32_t bits = format.Samples.wValidBitsPerSample;
  const auto output = TKVAudioBuffer::CreateSizeEx(
      format.Format.nSamplesPerSec, static_cast<std::int32_t>(bits),
      static_cast<std::int32_t>(format.Format.nChannels), size, format.dwChannelMask);
  if (!FValues || FValues->GetSize() != size) FValues = TNXRealBuffer::CreateSize(size);
  // The channel count may have fallen while the surplus inputs are still listed (they go after
  // the setter has left the lock): only the buffer's own channels are fed. A channel whose input
  // is still to come keeps the silence of the new buffer.
  const std::uint32_t channels = output->GetChannels();
  for (std::uint32_t i = 0; i < channels; ++i) {
    auto* const pin = QueuedPin(int(i));
    if (!pin) break;
    if (pin->IsLinked()) {
      pin->StretchLoadBuffer(*FValues);  // writes every value, or zeroes them
    } else {
      FValues->Zero();
    }
    WriteChannel(*output, i, *FValues, bits, FNormalize);
  }
  FOutputPin.Notify(std::make_shared<TFJSuppliedBufferOperation>(output));
}

std::uint32_t TKVRealToAudio::SampleBits(double x, std::uint32_t bits, bool normalize) {
  switch (bits) {
    case 8:
      return SampleOf<8>(x, normalize);
    case 16:
      return SampleOf<16>(x, normalize);
    case 24:
      return SampleOf<24>(x, normalize);
    case 32:
      return SampleOf<32>(x, normalize);
    default:
      return 0;
  }
}

void TKVRealToAudio::WriteChannel(IKVAudioBuffer& buffer, std::uint32_t channel,
                                  INXRealBuffer& values, std::uint32_t bits, bool normalize) {
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
  const TKVWaveFormatExtensible format = buffer.GetWaveFormat();
  const std::uint32_t width = format.Format.wBitsPerSample / 8u;
  const std::uint32_t step = format.Format.nBlockAlign;
  const std::uint32_t count = std::min(values.GetSize(), buffer.GetSize());
  const std::uint32_t offset = channel * width;
  std::uint8_t* data = buffer.Modify() + offset;
  const double* source = values.Read();
  // One loop per width, so that the width is chosen once per buffer, not per sample.
  switch (bits) {
    case 8:
      WriteSamples<8>(source, count, normalize, data, step, offset);
      break;
    case 16:
      WriteSamples<16>(source, count, normalize, data, step, offset);
      break;
    case 24:
      WriteSamples<24>(source, count, normalize, data, step, offset);
      break;
    default:
      WriteSamples<32>(source, count, normalize, data, step, offset);
      break;
  }
}

void TKVRealToAudio::FlushAndStop() {
  // The last buffer waits for the turn, whose holder may be held downstream; it must not be
  // dropped, as the stop's own release would drop it.
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Admit);
  if (!SendLastBuffer()) return;
  for (const auto& pin : QueuedPins())
    if (pin->Queue().IsStopping()) pin->Queue().Stop();
  StopOutput();
}

bool TKVRealToAudio::SendLastBuffer() {
  const TKVStreamTurn::THold turn = WaitTurn();
  if (!FRunning) return false;
  const auto pins = QueuedPins();
  // Another linked input still streams: the output goes on.
  for (const auto& pin : pins)
    if (pin->IsLinked() && IsStreaming(pin->Queue())) return false;
  // What remains, in output frames: the smallest over the linked stopping inputs, rounded down so
  // that each of them holds its share of the last buffer.
  const double outputRate = FRunningFormat.Format.nSamplesPerSec;
  bool anyStopping = false;
  std::optional<double> size;  // none while no linked input stops
  for (const auto& pin : pins) {
    auto& queue = pin->Queue();
    if (!queue.IsStopping()) continue;
    anyStopping = true;
    if (!pin->IsLinked()) continue;
    const double rate = queue.GetRate();
    const double frames =
        rate > 0 ? std::floor(double(queue.GetCollectedSamples()) * outputRate / rate) : 0;
    size = std::min(size.value_or(frames), frames);
  }
  if (!anyStopping) return false;
  const double last = std::min(size.value_or(0), double(std::numeric_limits<std::int32_t>::max()));
  if (last > 0 && outputRate > 0) {
    const auto frames = static_cast<std::uint32_t>(last);
    for (const auto& pin : pins) {
      if (!pin->IsLinked() || !pin->Queue().IsStopping()) continue;
      try {
        pin->Queue().CalculateSampleCount(frames, static_cast<float>(outputRate));
      } catch (const ERangeError&) {
        ReportDroppedException("TKVRealToAudio::FlushAndStop");
      }
    }
    CalculateSendOutput(frames);
  }
  return true;
}

void TKVRealToAudio::StopOutput() {
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Drop);
  try {
    const TKVStreamTurn::THold turn = WaitTurn();
    if (!FRunning) return;
    // Stopped before the stop's send gives the lock up: a producer that takes it meanwhile builds
    // no buffer to follow the stop.
    FRunning = false;
    FOutputPin.Notify(std::make_shared<TFJStopOperation>());
  } catch (const EFJOwnerStopped&) {
    // Refused by a stop on another thread, which wins.
  } catch (...) {
    ReportDroppedException("TKVRealToAudio::StopOutput");
  }
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kRealToAudioClassesRegistered =
    (RegisterClasses({&TKVRealToAudio::StaticClassInfo()}), true);

}  // namespace
