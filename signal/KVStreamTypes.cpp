/*
 * Implements the audio stream's start operation, its two pins, its converters and its one-time
 * registration. CreateWave turns a plain wave header into an extensible one and sets the
 * operation's rate. The source pin adds to the framework's keep-and-collect step: after the
 * framework's own handling it tracks the latest pause or resume, and hands it on after the start.
 * Both pin constructors run the registration first, so the audio stream is known before any link
 * is made.
 */
#include "KVStreamTypes.h"

#include <mutex>

#include "FJStreamRegistry.h"
#include "NXIntegerBuffer.h"
#include "NXStreamRegistration.h"

// ---------------------------------------------------------------------------------------------
// TFJStartWaveOperation

TFJStartWaveOperation::TFJStartWaveOperation(const TKVWaveFormatExtensible& AWaveFormat,
                                             bool APaused)
    : TFJStartSampleRateOperation(AWaveFormat.Format.nSamplesPerSec),
      WaveFormat(AWaveFormat),
      Paused(APaused) {}

std::shared_ptr<TFJStartWaveOperation> TFJStartWaveOperation::CreateWave(
    float ABufferRate, const WAVEFORMATEX& AWaveFormat, bool APaused) {
  // Value-initialised, so every field not set below stays zero.
  TKVWaveFormatExtensible format{};
  format.Format = AWaveFormat;
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  // Valid bits equal the container size, so a 16-bit header gives 16 valid bits.
  format.Samples.wValidBitsPerSample = AWaveFormat.wBitsPerSample;
  // 64-bit shift: a header may claim up to 65535 channels; the mask keeps the low 32 bits.
  format.dwChannelMask =
      AWaveFormat.nChannels >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << AWaveFormat.nChannels) - 1;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  auto operation = std::make_shared<TFJStartWaveOperation>(format, APaused);
  // Overrides the nSamplesPerSec the constructor stored: a 44100 Hz header sent with a buffer rate
  // of 100 ends up with both rates at 100.
  operation->SampleRate = operation->Rate = ABufferRate;
  return operation;
}

// ---------------------------------------------------------------------------------------------
// Pins

TKVFJAudioSourcePin::TKVFJAudioSourcePin(TLockComponent* owner,
                                         std::shared_ptr<IBasicLock> ownerLock,
                                         std::shared_ptr<IBasicLock> inputOwnerLock,
                                         TFJBasicPinNotificationEvent operationEvent,
                                         TFJPinEvent onConnect)
    : TNXFJClockableSourcePin(owner, std::move(ownerLock), std::move(inputOwnerLock),
                              std::move(operationEvent), std::move(onConnect)) {
  // Registration comes before DeclareTypes, which needs the audio stream registered.
  KVRegisterAudioStreams();
  DeclareTypes<IFJKVAudioStream>(SignalDataHandler());
}

void TKVFJAudioSourcePin::KeepOperation(const TFJOperationRef& operation) {
  TNXFJClockableSourcePin::KeepOperation(operation);
  // Only a change reported by Track marks the kept set as changed.
  if (FPauseOrResume.Track(operation)) MarkKeptChange();
}

void TKVFJAudioSourcePin::CollectKept(std::vector<TFJOperationRef>& kept) const {
  TNXFJClockableSourcePin::CollectKept(kept);
  // Appended after the base's operations, so a late sink gets the start before the pause or
  // resume.
  FPauseOrResume.AppendTo(kept);
}

TKVFJAudioSinkPin::TKVFJAudioSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                                     TFJBasicPinNotificationEvent operationEvent,
                                     TFJPinEvent onConnect, TFJPinEvent onDisconnect)
    : TNXFJTypedSinkPin(owner, std::move(ownerLock), std::move(operationEvent),
                        std::move(onConnect), std::move(onDisconnect)) {
  KVRegisterAudioStreams();
}

// ---------------------------------------------------------------------------------------------
// Converters

std::shared_ptr<INXData> KVAudioChannelToReal(const std::shared_ptr<INXData>& datum) {
  // Only channel 0 is converted; the other channels are dropped.
  return SuppliedDatumAs<IKVAudioBuffer>(datum)->ChannelToRealBuffer(0);
}

std::shared_ptr<INXData> KVAudioChannelToInteger(const std::shared_ptr<INXData>& datum) {
  return SuppliedDatumAs<IKVAudioBuffer>(datum)->ChannelToIntegerBuffer(0);
}

void KVRegisterAudioStreams() {
  static std::once_flag once;
  // call_once runs the registration once even when pins are built on several threads.
  std::call_once(once, [] {
    NXRegisterSignalStreams();
    FJRegisterStream<IFJKVAudioStream>();
    FJSetStreamDispatch(IFJKVAudioStream::IID, DispatchSignalStream);
    FJRegisterTypeConverters<TFJAudioToIntFormatConverter, TFJAudioToRealFormatConverter,
                             TFJAudioToBinaryFormatConverter>();
  });
}
