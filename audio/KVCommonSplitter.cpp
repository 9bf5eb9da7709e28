#include "KVCommonSplitter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ClassRegistry.h"
#include "Exceptions.h"
#include "FJTypes.h"
#include "ipps.h"

namespace {

// A channel's conversion from the sample reader `readSample(bytes, normalize)`: `frames` samples,
// `align` bytes apart from `sample` on, into `out`.
template <class TReadSample>
auto EachSample(TReadSample readSample) {
  return [readSample](const std::uint8_t* sample, std::uint32_t align, int /*channel*/,
                      std::uint32_t frames, bool normalize, double* out) {
    // Two loops, so that neither tests the scaling per sample.
    if (normalize) {
      for (std::uint32_t frame = 0; frame < frames; ++frame, sample += align)
        out[frame] = readSample(sample, true);
    } else {
      for (std::uint32_t frame = 0; frame < frames; ++frame, sample += align)
        out[frame] = readSample(sample, false);
    }
  };
}

double Read16(const std::uint8_t* p, bool normalize) {
  const double value = double(std::int16_t(std::uint16_t(p[0] | (p[1] << 8))));
  return normalize ? value / 32768.0 : value;
}

#if defined(__SSE2__)
// Stores four 32-bit sample values as doubles times `scale`.
void StoreScaled(__m128i values, __m128d scale, double* out) {
  _mm_storeu_pd(out, _mm_mul_pd(_mm_cvtepi32_pd(values), scale));
  const __m128i high = _mm_shuffle_epi32(values, _MM_SHUFFLE(1, 0, 3, 2));
  _mm_storeu_pd(out + 2, _mm_mul_pd(_mm_cvtepi32_pd(high), scale));
}

// The leading frames of a stereo 16-bit channel, eight at a time; answers how many it converted
// (the rest go one at a time). The scale is 1 or 2^-15, so each product is exact and equals
// Read16's quotient.
std::uint32_t Split16Stereo(const std::uint8_t* sample, int channel, std::uint32_t frames,
                            double scale, double* out) {
  const __m128d scales = _mm_set1_pd(scale);
  // Whole frames per load, so that no read passes the buffer's last frame. The left channel is
  // the low half of each frame: shifted up first, so that the arithmetic shift extends its sign.
  const __m128i up = _mm_cvtsi32_si128(channel == 0 ? 16 : 0);
  const std::uint8_t* first = sample - 2 * channel;
  std::uint32_t frame = 0;
  for (; frame + 8 <= frames; frame += 8, first += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16));
    StoreScaled(_mm_srai_epi32(_mm_sll_epi32(low, up), 16), scales, out + frame);
    StoreScaled(_mm_srai_epi32(_mm_sll_epi32(high, up), 16), scales, out + frame + 4);
  }
  return frame;
}
#endif

// 16-bit channels: a mono stream is one run of samples; a stereo one, the common case, is
// converted eight frames at a time.
void Split16(const std::uint8_t* sample, std::uint32_t align, int channel, std::uint32_t frames,
             bool normalize, double* out) {
  // A 16-bit sample starts on an even address: the audio buffer's header has an even size.
  if (align == 2 && frames <= std::uint32_t(INT32_MAX)) {
    ippsConvert_16s64f_Sfs(reinterpret_cast<const Ipp16s*>(sample), out, int(frames),
                           normalize ? 15 : 0);
    return;
  }
  std::uint32_t done = 0;
#if defined(__SSE2__)
  if (align == 4)
    done = Split16Stereo(sample, channel, frames, normalize ? 1.0 / 32768.0 : 1.0, out);
#endif
  EachSample(Read16)(sample + std::size_t(done) * align, align, channel, frames - done, normalize,
                     out + done);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVBasicCommonSplitter

TKVBasicCommonSplitter::TKVBasicCommonSplitter(TLockComponent* owner)
    : TLockComponent(owner),
      FInputPin(this, FLock,
                [this](TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                       TFJNotifyState state) {
                  return SinkDispatch(pin, streamType, operation, state);
                }) {}

TKVBasicCommonSplitter::~TKVBasicCommonSplitter() {
  ShutDown();
}

const TClassInfo& TKVBasicCommonSplitter::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TKVBasicCommonSplitter>(
                                     "TKVBasicCommonSplitter", TLockComponent::StaticClassInfo())
                                     .Object("InputPin", &TKVBasicCommonSplitter::GetInputPin)
                                     .Build();
  return info;
}

TKVWaveFormatExtensible TKVBasicCommonSplitter::GetWaveFormat() const {
  return Locked(*FLock, FWaveFormat);
}

void TKVBasicCommonSplitter::ShutDown() {
  if (std::exchange(FShutDown, true)) return;
  TRBComponentPins pins;
  AddOwnedPins(pins);
  RBShutDownComponent(*FLock, pins);
}

void TKVBasicCommonSplitter::AddOwnedPins(TRBComponentPins& pins) {
  pins.Sinks.push_back(&FInputPin);
  TRBComponentPins::AddList(pins.Sources, FOutputPins);
}

TFJBasicPinNotificationEvent TKVBasicCommonSplitter::SourceEvent() {
  return [this](TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                TFJNotifyState state) { return SourceDispatch(pin, streamType, operation, state); };
}

bool TKVBasicCommonSplitter::SinkDispatch(TFJPin& /*pin*/, const TGUID& /*streamType*/,
                                          const TFJOperationRef& operation,
                                          TFJNotifyState /*state*/) {
  if (!operation) return false;
  if (const auto* start = operation->As<TFJStartWaveOperation>()) {
    AudioStreamStart(&start->WaveFormat);
  } else if (operation->IsType<TFJStopOperation>()) {
    AudioStreamStop();
  } else if (operation->IsType<TFJNXResumeOperation>()) {
    AudioStreamResume();
  } else if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
    if (supplied->Value) ProcessAudioBuffer(TKVAudioBuffer::CreateUniversal(supplied->Value));
  }
  return false;
}

bool TKVBasicCommonSplitter::SourceDispatch(TFJPin& pin, const TGUID& streamType,
                                            const TFJOperationRef& operation,
                                            TFJNotifyState state) {
  if (!operation) return false;
  if (operation->IsType<TFJQueryStreamOperation>()) {
    const int index = FOutputPins.IndexOf(pin);
    std::uint32_t channels;
    {
      TReadSection section(*FLock);
      channels = FWaveFormat.Format.nChannels;
    }
    auto* source = dynamic_cast<TFJDispatchSourcePin*>(&pin);
    if (source && index >= 0 && std::uint32_t(index) >= channels)
      source->Notify(std::make_shared<TFJIgnoreStreamOperation>());
    return false;
  }
  if (FInputPin.IsLinked()) return FInputPin.Notify(operation);
  return SinkDispatch(pin, streamType, operation, state);
}

void TKVBasicCommonSplitter::CheckWaveFormat(const TKVWaveFormatExtensible& format) {
  const std::uint32_t channels = format.Format.nChannels;
  const std::uint32_t sampleBytes = (std::uint32_t(format.Format.wBitsPerSample) + 7) / 8;
  const std::uint32_t align = format.Format.nBlockAlign;
  if (align != 0 && align >= channels * sampleBytes) return;
  throw Exception("Invalid wave format: block align " + std::to_string(align) +
                  " is too small for " + std::to_string(channels) + " channels of " +
                  std::to_string(format.Format.wBitsPerSample) + " bits");
}

void TKVBasicCommonSplitter::StoreWaveFormat(const TKVWaveFormatExtensible& format) {
  TWriteSection section(*FLock);
  if (!section) return;
  ++FFormatRun;
  try {
    CheckWaveFormat(format);
  } catch (...) {
    FWaveFormat = {};  // the refused stream's buffers are ignored
    throw;
  }
  FWaveFormat = format;
}

void TKVBasicCommonSplitter::AudioStreamStart(const TKVWaveFormatExtensible* format) {
  if (!format) return;
  TWriteSection section(*FLock);
  if (!section) return;
  StoreWaveFormat(*format);
  NotifyOutputPins(
      std::make_shared<TFJStartSampleRateOperation>(double(FWaveFormat.Format.nSamplesPerSec)));
}

void TKVBasicCommonSplitter::AudioStreamStop() {
  {
    TWriteSection section(*FLock);
    if (section) ++FFormatRun;
  }
  NotifyOutputPins(std::make_shared<TFJStopOperation>());
}

void TKVBasicCommonSplitter::AudioStreamResume() {
  NotifyOutputPins(std::make_shared<TFJNXResumeOperation>());
}

void TKVBasicCommonSplitter::NotifyOutputPins(const TFJOperationRef& operation) {
  // Each pin is held for its send, so that a pin removed meanwhile outlives it.
  for (const std::shared_ptr<TFJPin>& pin : FOutputPins.GetPins())
    if (auto* source = dynamic_cast<TFJDispatchSourcePin*>(pin.get())) source->Notify(operation);
}

void TKVBasicCommonSplitter::ProcessAudioBuffer(const std::shared_ptr<IKVAudioBuffer>& buffer) {
  TWriteSection section(*FLock);
  if (!section || !buffer) return;
  void (TKVBasicCommonSplitter::*split)(int, IKVAudioBuffer&) = nullptr;
  switch (FWaveFormat.Format.wBitsPerSample) {
    case 8:
      split = &TKVBasicCommonSplitter::SplitChannel8;
      break;
    case 16:
      split = &TKVBasicCommonSplitter::SplitChannel16;
      break;
    case 24:
      split = &TKVBasicCommonSplitter::SplitChannel24;
      break;
    case 32:
      split = &TKVBasicCommonSplitter::SplitChannel32;
      break;
    default:
      return;
  }
  const int channels = std::min<int>(FWaveFormat.Format.nChannels, FOutputPins.Count());
  const std::uint64_t run = FFormatRun;
  try {
    for (int channel = 0; channel < channels; ++channel) {
      // The list holds only the pins CreateSourcePin made: no checked cast on this path.
      auto pin = std::static_pointer_cast<TFJDispatchSourcePin>(FOutputPins.Get(channel));
      if (!IsChannelNeeded(channel) && !(pin && pin->IsConnected())) continue;
      (this->*split)(channel, *buffer);
      // The channel's sends gave up the lock: a start or a stop meanwhile replaced the format
      // that `split` and `channels` were taken from, so the rest of the buffer is dropped.
      if (FFormatRun != run) return;
    }
  } catch (const EFJOwnerStopped&) {
    // A stop on another thread refused the lock back after a send: the buffer ends here.
  }
}

template <class TConvert>
void TKVBasicCommonSplitter::SplitChannel(int channel, IKVAudioBuffer& buffer, TConvert convert) {
  TWriteSection section(*FLock);
  if (!section) return;
  const std::uint32_t align = FWaveFormat.Format.nBlockAlign;
  const std::uint32_t sampleBytes = FWaveFormat.Format.wBitsPerSample / 8u;
  // The stored format was checked at the start; a buffer that arrives without one is ignored.
  if (align == 0 || sampleBytes * (std::uint32_t(channel) + 1) > align) return;
  const std::uint32_t frames = std::uint32_t(buffer.GetByteSize() / align);
  if (std::size_t(channel) >= FChannelBuffers.size())
    FChannelBuffers.resize(std::size_t(channel) + 1);
  TNXKeptBuffer<TNXRealBuffer>& kept = FChannelBuffers[std::size_t(channel)];
  double* out = kept.Write(frames);
  if (frames > 0) {
    const std::uint8_t* sample = buffer.Read() + std::size_t(sampleBytes) * std::uint32_t(channel);
    convert(sample, align, channel, frames, GetNormalizeSamples(), out);
  }
  // Held for ProcessChannelData: its sends give up the lock, and another delivering thread
  // meanwhile splits into a new buffer rather than under this one's reads.
  ProcessChannelData(channel, kept.Share());
}

void TKVBasicCommonSplitter::SplitChannel8(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, EachSample([](const std::uint8_t* p, bool normalize) {
                 const double value = double(int(*p) - 127);
                 return normalize ? value / 128.0 : value;
               }));
}

void TKVBasicCommonSplitter::SplitChannel16(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, Split16);
}

void TKVBasicCommonSplitter::SplitChannel24(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, EachSample([](const std::uint8_t* p, bool normalize) {
                 const double value = double(Read24(p));
                 return normalize ? value / 8388608.0 : value;
               }));
}

void TKVBasicCommonSplitter::SplitChannel32(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, EachSample([](const std::uint8_t* p, bool normalize) {
                 const std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                            (std::uint32_t(p[2]) << 16) |
                                            (std::uint32_t(p[3]) << 24);
                 const double value = double(std::int32_t(bits));
                 return normalize ? value / 2147483648.0 : value;
               }));
}

// ---------------------------------------------------------------------------------------------
// TKVCommonSplitter

const TClassInfo& TKVCommonSplitter::StaticClassInfo() {
  // CountChannels comes before OutputPins, so that a form makes the pins before it links them.
  static const TClassInfo info =
      TClassBuilder<TKVCommonSplitter>("TKVCommonSplitter",
                                       TKVBasicCommonSplitter::StaticClassInfo())
          .Property("CountChannels", &TKVCommonSplitter::GetCountChannels,
                    &TKVCommonSplitter::SetCountChannels, 2)
          .Object("OutputPins", &TKVCommonSplitter::GetOutputPins)
          .Build();
  return info;
}

void TKVCommonSplitter::ApplyCountChannels(int count) {
  count = std::clamp(count, 1, kMaxChannels);
  std::vector<std::shared_ptr<TFJPin>> removed;  // freed after the lock is left
  {
    TWriteSection section(*FLock);
    if (!section) return;
    while (FOutputPins.Count() > count) removed.push_back(FOutputPins.RemoveLast());
    while (FOutputPins.Count() < count) {
      std::shared_ptr<TFJDispatchSourcePin> pin = CreateSourcePin();
      pin->AddFunctionSource(FInputPin);
      FOutputPins.Add(std::move(pin));
    }
    OutputPinsChanged(removed);
  }
  TFJPinList::Unlink(removed);
  Changed();
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kSplitterClassesRegistered =
    (RegisterClasses(
         {&TKVBasicCommonSplitter::StaticClassInfo(), &TKVCommonSplitter::StaticClassInfo()}),
     true);

}  // namespace
