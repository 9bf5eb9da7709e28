// The audio stream of the pin framework: audio buffers (IKVAudioBuffer) travel from audio source
// pins to audio sink pins. Every audio source starts its stream with a start-wave operation that
// carries its format, then sends its buffers wrapped in supplied-buffer operations. Three format
// converters let an audio output feed an integer, real or byte input.
//
// Threading: operations run on the thread that sends them (capture, clock threads). The audio
// source pin's remembered pause or resume is read and written under the pin's data section, so a
// link made on the GUI thread while a clock thread sends sees the old or the new one, never a torn
// one.
#pragma once

#include <memory>

#include "KVSimpleAudioBuffer.h"
#include "NXFormatConverters.h"
#include "NXStreamTypes.h"

struct IFJKVAudioStream {
  static constexpr TGUID IID = FJGuid("{1D5BD085-492E-4979-8F76-9C97D5C3C5B6}");
  using Parent = IFJNXChannelStream;
  static constexpr std::string_view Name = "IFJKVAudioStream";
};

// A stream of audio buffers starts: its wave format, and whether it starts paused.
class TFJStartWaveOperation : public TFJStartSampleRateOperation {
 public:
  // `SampleRate` := the format's nSamplesPerSec, `WaveFormat` := a copy of all 40 bytes.
  TFJStartWaveOperation(const TKVWaveFormatExtensible& AWaveFormat, bool APaused);
  // From an 18-byte header: `SampleRate` := `ABufferRate`; `WaveFormat` := that header made
  // extensible (valid bits = container bits, mask 2^channels - 1, PCM sub-format).
  static std::shared_ptr<TFJStartWaveOperation> CreateWave(float ABufferRate,
                                                           const WAVEFORMATEX& AWaveFormat,
                                                           bool APaused);

  TKVWaveFormatExtensible WaveFormat;
  bool Paused;
};

// The output pin of an audio source. Besides the start (which the framework replays), it
// remembers whichever of pause and resume it sent last until a stop, and gives it to a sink
// linked in between right after the start: a sink linked to a paused source learns that it is
// paused.
class TKVFJAudioSourcePin : public TNXFJClockableSourcePin {
 public:
  TKVFJAudioSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                      std::shared_ptr<IBasicLock> inputOwnerLock = nullptr,
                      TFJBasicPinNotificationEvent operationEvent = nullptr,
                      TFJPinEvent onConnect = nullptr);

 protected:
  // Remembers a pause or a resume in place of the one before, or forgets it on a stop, in the
  // step in which a send takes its sinks, beside the start that the framework keeps; a link
  // being made catches up with a new pause or resume.
  void KeepOperation(const TFJOperationRef& operation) override;
  // The remembered pause or resume, given after the start.
  void CollectKept(std::vector<TFJOperationRef>& kept) const override;

 private:
  TNXFJKeptOperation<TFJNXPauseOperation, TFJNXResumeOperation> FPauseOrResume;
};

// The input pin of an audio receiver (audio output, channel splitter, mixer inputs).
class TKVFJAudioSinkPin : public TNXFJTypedSinkPin<TNXFJSinkPin, void(IFJKVAudioStream), void()> {
 public:
  TKVFJAudioSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                    TFJBasicPinNotificationEvent operationEvent, TFJPinEvent onConnect = nullptr,
                    TFJPinEvent onDisconnect = nullptr);
};

// Output datum makers of the audio converters: channel 0 as raw integer or real sample values
// (8-bit samples minus 127, not scaled), or the sample bytes of all channels without the header.
std::shared_ptr<INXData> KVAudioChannelToInteger(const std::shared_ptr<INXData>& datum);
std::shared_ptr<INXData> KVAudioChannelToReal(const std::shared_ptr<INXData>& datum);

class TFJAudioToIntFormatConverter
    : public TNXFJBufferFormatConverter<IFJKVAudioStream, IFJNXIntegerStream, TKVFJAudioSinkPin,
                                        TNXFJIntegerSourcePin, KVAudioChannelToInteger> {};
class TFJAudioToBinaryFormatConverter
    : public TNXFJBufferFormatConverter<IFJKVAudioStream, IFJNXBinaryStream, TKVFJAudioSinkPin,
                                        TNXFJBinarySourcePin, NXBufferAsBytes> {};
class TFJAudioToRealFormatConverter
    : public TNXFJBufferFormatConverter<IFJKVAudioStream, IFJNXRealStream, TKVFJAudioSinkPin,
                                        TNXFJRealSourcePin, KVAudioChannelToReal> {};

// Registers the signal streams (NXRegisterSignalStreams), then the audio stream with
// DispatchSignalStream as its default handler and the three audio converters. Idempotent; the
// audio pins call it, so that their links know the audio stream.
void KVRegisterAudioStreams();
