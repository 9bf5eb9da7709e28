#include "KVCommonSplitter.h"

#include <algorithm>
#include <string>

#include "ClassRegistry.h"
#include "Exceptions.h"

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
  FreeOutputPins();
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

void TKVBasicCommonSplitter::FreeOutputPins() {
  // Outside the lock: unlinking waits for deliveries under way.
  TFJPinList::Unlink(FOutputPins.RemoveAll());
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
  for (int channel = 0; channel < channels; ++channel) {
    // The list holds only the pins CreateSourcePin made: no checked cast on this per-buffer path.
    auto pin = std::static_pointer_cast<TFJDispatchSourcePin>(FOutputPins.Get(channel));
    if (IsChannelNeeded(channel) || (pin && pin->IsConnected())) (this->*split)(channel, *buffer);
  }
}

template <class TReadSample>
void TKVBasicCommonSplitter::SplitChannel(int channel, IKVAudioBuffer& buffer,
                                          TReadSample readSample) {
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
    // Two loops, so that neither tests the scaling per sample.
    if (GetNormalizeSamples()) {
      for (std::uint32_t frame = 0; frame < frames; ++frame, sample += align)
        out[frame] = readSample(sample, true);
    } else {
      for (std::uint32_t frame = 0; frame < frames; ++frame, sample += align)
        out[frame] = readSample(sample, false);
    }
  }
  // Held for ProcessChannelData: its sends give up the lock, and another delivering thread
  // meanwhile splits into a new buffer rather than under this one's reads.
  ProcessChannelData(channel, kept.Share());
}

void TKVBasicCommonSplitter::SplitChannel8(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, [](const std::uint8_t* p, bool normalize) {
    const double value = double(int(*p) - 127);
    return normalize ? value / 128.0 : value;
  });
}

void TKVBasicCommonSplitter::SplitChannel16(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, [](const std::uint8_t* p, bool normalize) {
    const double value = double(std::int16_t(std::uint16_t(p[0] | (p[1] << 8))));
    return normalize ? value / 32768.0 : value;
  });
}

void TKVBasicCommonSplitter::SplitChannel24(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, [](const std::uint8_t* p, bool normalize) {
    const double value = double(Read24(p));
    return normalize ? value / 8388608.0 : value;
  });
}

void TKVBasicCommonSplitter::SplitChannel32(int channel, IKVAudioBuffer& buffer) {
  SplitChannel(channel, buffer, [](const std::uint8_t* p, bool normalize) {
    const std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                               (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    const double value = double(std::int32_t(bits));
    return normalize ? value / 2147483648.0 : value;
  });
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
