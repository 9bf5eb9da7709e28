/*
 * Implements the audio format settings object. Each setter clamps or masks its value, then
 * ChangeHeader stores it inside the shared lock's write section. If the value changed, it
 * recomputes the derived header fields through UpdateHeader and notifies through Changed after the
 * section is left. The class infos publish the properties with their defaults under fixed names,
 * and the unit registers all three classes so that forms can create them by name.
 */
#include "KVAudioFormat.h"

#include <algorithm>

#include "ClassRegistry.h"

namespace {

constexpr std::uint32_t kMinChannels = 1, kMaxChannels = 32;
constexpr std::uint32_t kMinBits = 1, kMaxBits = 32;
constexpr std::uint32_t kDefaultChannels = 2;
constexpr std::uint32_t kDefaultBits = 16;
constexpr std::uint32_t kDefaultSampleRate = 11025;
constexpr TKVSpeakers kDefaultChannelMask{spFrontLeft, spFrontRight};
constexpr std::uint32_t kDefaultBufferSize = 1024;
// One bit for each of the kKVSpeakerCount speaker positions; SetChannelMask drops every bit above
// them.
constexpr std::uint64_t kSpeakerBits = (std::uint64_t(1) << kKVSpeakerCount) - 1;

// The low 16 bits of `value` (the header field's width), clamped to [low, high].
std::uint16_t Clamp16(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  // Examples: 65537 keeps its low 16 bits, 1, and stays 1; 0 clamps up to 1; 40 clamps down to 32
  // with the channel or bit limits.
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(value & 0xFFFF, low, high));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVAudioFormatBasic

TKVAudioFormatBasic::TKVAudioFormatBasic(TChangeProc onChange)
    : TKVAudioFormatBasic(CreateChangeNotifyLock(), std::move(onChange)) {}

TKVAudioFormatBasic::TKVAudioFormatBasic(std::shared_ptr<IChangeNotifyLock> lock,
                                         TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {
  // The format tag, extra size and subformat are fixed here, and UpdateHeader writes them again at
  // each change.
  FWaveFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  FWaveFormat.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  FWaveFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  // Written directly, not through the setters: construction notifies nobody.
  FWaveFormat.Format.nChannels = kDefaultChannels;
  FWaveFormat.Samples.wValidBitsPerSample = kDefaultBits;
  FWaveFormat.Format.nSamplesPerSec = kDefaultSampleRate;
  FWaveFormat.dwChannelMask = static_cast<std::uint32_t>(kDefaultChannelMask.Mask());
  // With the defaults, 16 valid bits give a 16-bit container, a block align of 2 × 2 channels = 4
  // and 11025 × 4 = 44100 bytes per second.
  UpdateHeader();
}

const TClassInfo& TKVAudioFormatBasic::StaticClassInfo() {
  using T = TKVAudioFormatBasic;
  // The defaults given to the builder match the ones the constructor writes, so a form stores only
  // values that differ from them.
  static const TClassInfo info =
      TClassBuilder<T>("TKVAudioFormatBasic", TLockPersistent::StaticClassInfo())
          .Property("Channels", &T::GetChannels, &T::SetCountChannels, kDefaultChannels)
          .Property("Bits", &T::GetBits, &T::SetBits, kDefaultBits)
          .Property("SampleRate", &T::GetSampleRate, &T::SetSampleRate, kDefaultSampleRate)
          .Property("ChannelMask", &T::GetChannelMask, &T::SetChannelMask, kDefaultChannelMask)
          .Build();
  return info;
}

template <class TAssign>
void TKVAudioFormatBasic::ChangeHeader(TAssign assign) {
  {
    TWriteSection section(*FLock);
    // A section that cannot be entered, or an assignment that finds the value unchanged, leaves
    // the header untouched and notifies nobody.
    if (!section || !assign()) return;
    UpdateHeader();
  }
  // Changed runs after the write section is closed, so the owner's change procedure runs without
  // this write access held.
  Changed();
}

void TKVAudioFormatBasic::UpdateHeader() {
  WAVEFORMATEX& format = FWaveFormat.Format;
  format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.wBitsPerSample = static_cast<std::uint16_t>(
      KVContainerBits(static_cast<std::int32_t>(FWaveFormat.Samples.wValidBitsPerSample)));
  // The block align comes from the container width, not the valid bits: 12 valid bits round up to
  // 16, giving 2 bytes × 2 channels = 4.
  format.nBlockAlign = static_cast<std::uint16_t>((format.wBitsPerSample / 8) * format.nChannels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = kWaveFormatExtensibleExtraBytes;
  FWaveFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

std::uint32_t TKVAudioFormatBasic::GetChannels() const {
  TReadSection section(*FLock);
  return FWaveFormat.Format.nChannels;
}

void TKVAudioFormatBasic::SetCountChannels(std::uint32_t value) {
  const std::uint16_t channels = Clamp16(value, kMinChannels, kMaxChannels);
  ChangeHeader([&] {
    if (FWaveFormat.Format.nChannels == channels) return false;
    FWaveFormat.Format.nChannels = channels;
    return true;
  });
}

std::uint32_t TKVAudioFormatBasic::GetBits() const {
  TReadSection section(*FLock);
  return FWaveFormat.Samples.wValidBitsPerSample;
}

void TKVAudioFormatBasic::SetBits(std::uint32_t value) {
  const std::uint16_t bits = Clamp16(value, kMinBits, kMaxBits);
  ChangeHeader([&] {
    if (FWaveFormat.Samples.wValidBitsPerSample == bits) return false;
    FWaveFormat.Samples.wValidBitsPerSample = bits;
    return true;
  });
}

std::uint32_t TKVAudioFormatBasic::GetSampleRate() const {
  TReadSection section(*FLock);
  return FWaveFormat.Format.nSamplesPerSec;
}

// The sample rate is neither clamped nor masked, so any 32-bit value, 0 included, is stored and
// multiplied into nAvgBytesPerSec.
void TKVAudioFormatBasic::SetSampleRate(std::uint32_t value) {
  ChangeHeader([&] {
    if (FWaveFormat.Format.nSamplesPerSec == value) return false;
    FWaveFormat.Format.nSamplesPerSec = value;
    return true;
  });
}

TKVSpeakers TKVAudioFormatBasic::GetChannelMask() const {
  TReadSection section(*FLock);
  return TKVSpeakers::FromMask(FWaveFormat.dwChannelMask);
}

void TKVAudioFormatBasic::SetChannelMask(TKVSpeakers value) {
  // The speaker bits are cut before the comparison, so a set that differs only above them counts
  // as no change.
  const auto mask = static_cast<std::uint32_t>(value.Mask() & kSpeakerBits);
  ChangeHeader([&] {
    if (FWaveFormat.dwChannelMask == mask) return false;
    FWaveFormat.dwChannelMask = mask;
    return true;
  });
}

const TKVWaveFormatExtensible* TKVAudioFormatBasic::GetWaveFormat() const {
  TReadSection section(*FLock);
  // The read section ends when this returns, so the caller gets the embedded header with no lock
  // held on its contents.
  return &FWaveFormat;
}

// ---------------------------------------------------------------------------------------------
// TKVAudioFormat, TKVOptionalAudioFormat

const TClassInfo& TKVAudioFormat::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioFormat>("TKVAudioFormat", TKVAudioFormatBasic::StaticClassInfo())
          .Property("BufferSize", &TKVAudioFormat::GetBufferSize, &TKVAudioFormat::SetBufferSize,
                    kDefaultBufferSize)
          .Build();
  return info;
}

std::uint32_t TKVAudioFormat::GetBufferSize() const {
  return Locked(*FLock, FBufferSize);
}

void TKVAudioFormat::SetBufferSize(std::uint32_t value) {
  // A size of 0 is raised to 1 before Setter compares and stores it.
  Setter(FBufferSize, std::max<std::uint32_t>(value, 1));
}

const TClassInfo& TKVOptionalAudioFormat::StaticClassInfo() {
  // Enabled defaults to false, so the owner uses its inputs' format unless a form or caller turns
  // it on.
  static const TClassInfo info = TClassBuilder<TKVOptionalAudioFormat>(
                                     "TKVOptionalAudioFormat", TKVAudioFormat::StaticClassInfo())
                                     .Property("Enabled", &TKVOptionalAudioFormat::GetEnabled,
                                               &TKVOptionalAudioFormat::SetEnabled, false)
                                     .Build();
  return info;
}

bool TKVOptionalAudioFormat::GetEnabled() const {
  return Locked(*FLock, FEnabled);
}

namespace {

// Unit initialisation: forms fill these classes by name.
[[maybe_unused]] const bool kAudioFormatClassesRegistered =
    (RegisterClasses({&TKVAudioFormatBasic::StaticClassInfo(), &TKVAudioFormat::StaticClassInfo(),
                      &TKVOptionalAudioFormat::StaticClassInfo()}),
     true);

}  // namespace
