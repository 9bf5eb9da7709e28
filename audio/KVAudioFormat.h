// The audio format property: the nested settings object through which a component is told which
// PCM format to produce or request. It keeps a complete 40-byte extensible wave header up to date
// at every change, so that its owner can hand the header straight to a device or into a
// start-wave operation.
//
//   TKVAudioFormatBasic     Channels (1..32), Bits (1..32), SampleRate, ChannelMask; the header
//   TKVAudioFormat          + BufferSize (frames per buffer, at least 1)
//   TKVOptionalAudioFormat  + Enabled (the owner uses this fixed format instead of its inputs')
//
// Channels and Bits are stored in 16-bit header fields: their setters take the low 16 bits of
// the value before clamping (65537 becomes 1). The container width (wBitsPerSample) is Bits
// rounded up to whole bytes; block align and bytes per second follow. The channel mask is not
// derived from the channel count (cutting it to the channels is the audio buffer's business).
//
// Threading: getters and setters may run on any thread; they take the lock shared with the
// owner (read / write access). A setter updates the header inside its write section and notifies
// after leaving it, so another thread may read the new header before the owner's change procedure
// has run. GetWaveFormat hands out the embedded header, which changes in place: a reader that
// must not see a half-made change reads it while holding the owner's component lock.
#pragma once

#include <cstdint>
#include <memory>

#include "KVSimpleAudioBuffer.h"
#include "Persistent.h"

class TKVAudioFormatBasic : public TLockPersistent {
 public:
  explicit TKVAudioFormatBasic(TChangeProc onChange = {});
  TKVAudioFormatBasic(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::uint32_t GetChannels() const;
  void SetCountChannels(std::uint32_t value);
  std::uint32_t GetBits() const;
  void SetBits(std::uint32_t value);
  std::uint32_t GetSampleRate() const;
  void SetSampleRate(std::uint32_t value);
  // Only the speaker positions are kept (a mask is a set of speakers).
  TKVSpeakers GetChannelMask() const;
  void SetChannelMask(TKVSpeakers value);

  // The embedded header; valid for the object's lifetime.
  const TKVWaveFormatExtensible* GetWaveFormat() const;

 private:
  // The setter pattern on the header: under write access, `assign` stores the value and answers
  // whether it changed; only then are the derived fields updated and the change notified.
  // (The header is packed, so its fields are assigned, never bound to references.)
  template <class TAssign>
  void ChangeHeader(TAssign assign);
  // Recomputes the fields derived from channels, valid bits and sample rate.
  void UpdateHeader();

  TKVWaveFormatExtensible FWaveFormat{};
};

class TKVAudioFormat : public TKVAudioFormatBasic {
 public:
  using TKVAudioFormatBasic::TKVAudioFormatBasic;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::uint32_t GetBufferSize() const;
  void SetBufferSize(std::uint32_t value);  // 0 becomes 1

 private:
  std::uint32_t FBufferSize = 1024;
};

class TKVOptionalAudioFormat : public TKVAudioFormat {
 public:
  using TKVAudioFormat::TKVAudioFormat;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }

 private:
  bool FEnabled = false;
};
