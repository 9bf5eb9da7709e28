// The audio buffer: the unit of exchange for sound. A reference-counted, copy-on-write buffer of
// interleaved PCM frames whose block (KVInternalStore.h) starts with the 40-byte
// WAVEFORMATEXTENSIBLE header, so the format travels with the samples and buffers sharing a block
// share their format. The buffer's format fields are copies of that header, read again whenever
// the buffer gets another block.
//
// Block layout: bytes 0..39 the header, then frames of one sample per channel (channel 0 first).
// Samples are 1, 2, 3 (packed) or 4 bytes, little-endian; 8-bit samples are unsigned with silence
// at 127, the wider ones signed with silence at 0. Channels follow the set bits of the channel
// mask in rising order: the speaker at position p is carried by the channel whose index is the
// number of mask bits set below p. Operations between two buffers match channels by speaker,
// walking the 18 positions and never going past either buffer's channel count.
//
// Errors: a format outside 1..32 channels or 1..32 bits raises ERangeError; channel indexes raise
// "Channel out of range = %u", frame indexes and ranges "Index out of range = %u" (ERangeError);
// a partner buffer of another sample width raises ERangeError; integer division of 24- and 32-bit
// samples by zero (or of INT32_MIN by -1) raises EDivByZero before any sample changes.
//
// Threading: a buffer object has no lock and is used by one thread at a time (the capture, player
// and mixer clock threads hand buffers on by reference). Buffers sharing a block may live on
// different threads: every write first makes the writer's block private.
#pragma once

#include <cstdint>
#include <memory>

#include "KVInternalStore.h"
#include "MLSimpleMediaBuffer.h"
#include "Properties.h"
#include "WaveFormat.h"

// ---------------------------------------------------------------------------------------------
// Format header and speakers

using TKVWaveFormatExtensible = WAVEFORMATEXTENSIBLE;
using PKVWaveFormatExtensible = TKVWaveFormatExtensible*;

// Speaker positions; position n is bit n of a channel mask (the wave format's speaker bits).
enum TKVSpeaker : std::uint8_t {
  spFrontLeft,
  spFrontRight,
  spFrontCenter,
  spSubwoofer,
  spBackLeft,
  spBackRight,
  spFrontLeftOfCenter,
  spFrontRightOfCenter,
  spBackCenter,
  spSideLeft,
  spSideRight,
  spTopCenter,
  spTopFrontLeft,
  spTopFrontCenter,
  spTopFrontRight,
  spTopBackLeft,
  spTopBackCenter,
  spTopBackRight
};
inline constexpr unsigned kKVSpeakerCount = 18;
// The speaker names, for forms and list entries.
const TEnumInfo& EnumInfo(TKVSpeaker);

// A channel mask. Masks from outside may carry bits above the 18 positions; they are kept.
using TKVSpeakers = TEnumSet<TKVSpeaker>;

// The channel mask a source's buffer gets (CreateSizeEx): `speakerMask` cut to its first
// `channels` set bits, or the lowest `channels` bits when `speakerMask` is 0.
std::uint32_t KVChannelMaskFor(std::uint32_t speakerMask, std::uint32_t channels);
// Container bits of a sample of `bits` valid bits: rounded up to whole bytes.
std::uint32_t KVContainerBits(std::int32_t bits);

// Packed 24-bit samples: the three bytes at `p`, little-endian, sign-extended from bit 23.
inline std::int32_t Read24(const void* p) {
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  const std::uint32_t value = bytes[0] | (bytes[1] << 8) | (std::uint32_t{bytes[2]} << 16);
  return static_cast<std::int32_t>(value << 8) >> 8;
}
// Stores the low 24 bits of `value` at `p`; a negative value always keeps bit 23 set.
inline void Write24(std::int32_t value, void* p) {
  auto* bytes = static_cast<std::uint8_t*>(p);
  const auto bits = static_cast<std::uint32_t>(value);
  bytes[0] = static_cast<std::uint8_t>(bits);
  bytes[1] = static_cast<std::uint8_t>(bits >> 8);
  bytes[2] = static_cast<std::uint8_t>((bits >> 16) | (value < 0 ? 0x80u : 0u));
}

// ---------------------------------------------------------------------------------------------
// IKVAudioBuffer

class INXIntegerBuffer;
class INXRealBuffer;
// The four operations of the arithmetic between samples (defined where they are used).
enum class TKVSampleArithmetic : std::uint8_t;

class IKVAudioBuffer : public virtual IMLMediaBuffer {
 public:
  // Format, read from the header of the current block.
  virtual std::uint32_t GetChannels() = 0;
  virtual std::uint32_t GetBitsPerSample() = 0;  // valid bits, as the creator asked
  virtual std::uint32_t GetSampleRate() = 0;
  virtual std::uint32_t GetDataStep() = 0;  // bytes per frame
  virtual TKVSpeakers GetChannelMask() = 0;
  virtual std::uint32_t GetSampleBitWidth() = 0;  // container bits: 8, 16, 24 or 32
  virtual TKVWaveFormatExtensible GetWaveFormat() = 0;
  virtual std::uint32_t GetHeaderSize() = 0;

  // GetSample of every frame and channel (or of one channel) equals `value`; true without frames.
  virtual bool IsEqualToValue(std::int32_t value) = 0;
  virtual bool IsChannelEqualToValue(std::uint32_t channel, std::int32_t value) = 0;

  // The first sample: Read never copies and is never written through; Write makes the block
  // private without its samples (zero, header kept), Modify keeping them.
  virtual const std::uint8_t* Read() = 0;
  virtual std::uint8_t* Write() = 0;
  virtual std::uint8_t* Modify() = 0;

  // One sample: 8 bits the raw byte, 16 bits signed, 24 bits unsigned 0..16777215 (not
  // sign-extended), 32 bits signed. SetSample stores the low bits of `value`, so a value read and
  // written back gives the same bytes. Channel checked first, then index.
  virtual std::int32_t GetSample(std::uint32_t index, std::uint32_t channel) = 0;
  virtual void SetSample(std::uint32_t index, std::uint32_t channel, std::int32_t value) = 0;

  // this := this op other over min(own, other's) frames; `other` has this buffer's sample width.
  // A mono `other` is applied to every channel, else channels are matched by speaker. 16 bits
  // saturate; 8 bits (around 127), 24 and 32 bits wrap around.
  virtual void Add(const std::shared_ptr<IKVAudioBuffer>& other) = 0;
  virtual void Subtract(const std::shared_ptr<IKVAudioBuffer>& other) = 0;
  virtual void Multiply(const std::shared_ptr<IKVAudioBuffer>& other) = 0;
  virtual void Divide(const std::shared_ptr<IKVAudioBuffer>& other) = 0;

  // Every sample := value (8 bits: value + 127, so 0 is silence).
  virtual void SetValue(std::int32_t value) = 0;
  // Every sample op value; 8 bits work on the raw bytes, 8 and 16 bits saturate.
  virtual void AddValue(std::int32_t value) = 0;
  virtual void SubtractValue(std::int32_t value) = 0;
  virtual void MultiplyValue(std::int32_t value) = 0;
  virtual void DivideValue(std::int32_t value) = 0;
  // The same on one channel; SetChannelValue stores the raw value (8 bits: no 127 offset).
  virtual void SetChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void AddChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void SubtractChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void MultiplyChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void DivideChannelValue(std::uint32_t channel, std::int32_t value) = 0;

  // Every sample := silence (127 for 8 bits, else 0).
  virtual void Zero() = 0;
  // Every sample := round(factor * sample), ties to even, keeping the low bits (wraps, no
  // clipping); 8-bit samples are taken as raw bytes. ScaleBy(1) does nothing at all.
  virtual void ScaleBy(double factor) = 0;
  // In frames; never changes the format. 0 does nothing.
  virtual void Resize(std::uint32_t size, bool preserveData) = 0;
  // A new buffer of one channel's samples, unscaled: 8 bits as byte - 127 (-127..128), wider
  // ones as their signed values. None for a width outside 8, 16, 24 and 32.
  virtual std::shared_ptr<INXIntegerBuffer> ChannelToIntegerBuffer(std::uint32_t channel) = 0;
  virtual std::shared_ptr<INXRealBuffer> ChannelToRealBuffer(std::uint32_t channel) = 0;
};

// ---------------------------------------------------------------------------------------------
// TKVAudioBuffer

class TKVAudioBuffer : public TMLMediaBuffer, public virtual IKVAudioBuffer {
 public:
  // Create: the header alone (0 frames), 1 channel, 8 bits, 11025 Hz, mask spFrontLeft.
  TKVAudioBuffer();
  // `size` zero frames of the given format with exactly `channelMask`. Raises ERangeError for
  // channels or bits outside 1..32, EOutOfMemory for a block of 2^31 bytes or more.
  TKVAudioBuffer(std::uint32_t rate, std::int32_t bitsPerSample, std::int32_t channels,
                 std::uint32_t size, std::uint32_t channelMask);
  // CreateEx: shares `other`'s block and byte size, copies its attached data.
  explicit TKVAudioBuffer(TKVAudioBuffer& other);

  static std::shared_ptr<TKVAudioBuffer> Create();
  // Mask 2^channels - 1.
  static std::shared_ptr<TKVAudioBuffer> CreateSize(std::uint32_t rate, std::int32_t bitsPerSample,
                                                    std::int32_t channels, std::uint32_t size);
  // Mask by KVChannelMaskFor; every audio source builds its buffers with this one.
  static std::shared_ptr<TKVAudioBuffer> CreateSizeEx(std::uint32_t rate,
                                                      std::int32_t bitsPerSample,
                                                      std::int32_t channels, std::uint32_t size,
                                                      std::uint32_t speakerMask);
  // As CreateSize, then the samples are copied from `data` (which must not be null).
  static std::shared_ptr<TKVAudioBuffer> CreateData(const void* data, std::uint32_t rate,
                                                    std::int32_t bitsPerSample,
                                                    std::int32_t channels, std::uint32_t size);
  // As CreateData, with `speakerMask` stored exactly as passed.
  static std::shared_ptr<TKVAudioBuffer> CreateDataEx(const void* data, std::uint32_t rate,
                                                      std::int32_t bitsPerSample,
                                                      std::int32_t channels, std::uint32_t size,
                                                      std::uint32_t speakerMask);
  // CreateSizeEx with the rate, valid bits, channels and mask of `waveFormat` (not null).
  static std::shared_ptr<TKVAudioBuffer> CreateWaveFormat(const TKVWaveFormatExtensible* waveFormat,
                                                          std::uint32_t size);
  static std::shared_ptr<TKVAudioBuffer> CreateEx(TKVAudioBuffer& other);
  // Share the block of the audio buffer behind `other`; EIntfCastError when it is none.
  static std::shared_ptr<TKVAudioBuffer> CreateUniversal(const std::shared_ptr<INXData>& other);
  static std::shared_ptr<TKVAudioBuffer> CreateCopy(const std::shared_ptr<IKVAudioBuffer>& other);

  std::shared_ptr<TNXData> MakeCopy() override;
  // Shares the block of another audio buffer; EIntfCastError for any other buffer.
  void Assign(const std::shared_ptr<INXDataBuffer>& other) override;

  // Sizes: GetByteSize counts sample bytes (header excluded), GetSize frames.
  std::size_t GetByteSize() override;
  std::uint32_t GetSize() override;
  // Bytes in use after the header, as the header's own size says.
  std::size_t GetSampleDataSize();

  // Into another audio buffer: `count` frames from `index` to `destIndex`, matched by speaker and
  // converted to the destination's width; destination channels without a source speaker are set
  // to 0 over those frames (raw 0 in 8 bits). Into any other buffer: the generic byte copy.
  // Raises ERangeError "Index out of range = %u" when a range does not fit its buffer.
  void CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
              std::uint32_t destIndex, std::uint32_t count) override;

  // A new block of `size` bytes for this class.
  static std::unique_ptr<TKVSmartAudioBuffer> CreateDataContainer(std::size_t size);

  // IKVAudioBuffer
  std::uint32_t GetChannels() override { return FChannels; }
  std::uint32_t GetBitsPerSample() override { return FBitsPerSample; }
  std::uint32_t GetSampleRate() override { return FWaveFormat->Format.nSamplesPerSec; }
  std::uint32_t GetDataStep() override { return FDataStep; }
  TKVSpeakers GetChannelMask() override { return FChannelMask; }
  std::uint32_t GetSampleBitWidth() override { return FSampleBitWidth; }
  TKVWaveFormatExtensible GetWaveFormat() override { return *FWaveFormat; }
  std::uint32_t GetHeaderSize() override { return FWaveFormat->Format.cbSize + 18u; }
  bool IsEqualToValue(std::int32_t value) override;
  bool IsChannelEqualToValue(std::uint32_t channel, std::int32_t value) override;
  const std::uint8_t* Read() override { return ByteRead(); }
  std::uint8_t* Write() override { return ByteWrite(); }
  std::uint8_t* Modify() override { return ByteModify(); }
  std::int32_t GetSample(std::uint32_t index, std::uint32_t channel) override;
  void SetSample(std::uint32_t index, std::uint32_t channel, std::int32_t value) override;
  void Add(const std::shared_ptr<IKVAudioBuffer>& other) override;
  void Subtract(const std::shared_ptr<IKVAudioBuffer>& other) override;
  void Multiply(const std::shared_ptr<IKVAudioBuffer>& other) override;
  void Divide(const std::shared_ptr<IKVAudioBuffer>& other) override;
  void SetValue(std::int32_t value) override;
  void AddValue(std::int32_t value) override;
  void SubtractValue(std::int32_t value) override;
  void MultiplyValue(std::int32_t value) override;
  void DivideValue(std::int32_t value) override;
  void SetChannelValue(std::uint32_t channel, std::int32_t value) override;
  void AddChannelValue(std::uint32_t channel, std::int32_t value) override;
  void SubtractChannelValue(std::uint32_t channel, std::int32_t value) override;
  void MultiplyChannelValue(std::uint32_t channel, std::int32_t value) override;
  void DivideChannelValue(std::uint32_t channel, std::int32_t value) override;
  void Zero() override;
  void ScaleBy(double factor) override;
  void Resize(std::uint32_t size, bool preserveData) override;
  std::shared_ptr<INXIntegerBuffer> ChannelToIntegerBuffer(std::uint32_t channel) override;
  std::shared_ptr<INXRealBuffer> ChannelToRealBuffer(std::uint32_t channel) override;

 protected:
  // The serialised form carries the format keys "Size", "Channels", "BitsPerSample",
  // "SampleRate" and "ChannelMask" before the sample bytes. Reading a different format gives the
  // buffer a new zero block of that format (checked as any format from outside); a stream missing
  // any of the keys leaves the buffer as it is.
  void SerializationReadFormat(TSerialReader& reader) override;
  void SerializationWriteFormat(TSerialWriter& writer) override;
  // Reads the format fields and the first-sample pointer from the current block's header.
  void DataContainerChanged() override;

 private:
  struct TNewBlock {
    std::unique_ptr<TKVSmartAudioBuffer> Block;
    std::size_t ByteSize;
  };
  explicit TKVAudioBuffer(TNewBlock block);
  // A zero block of `size` frames with the header of the given format written into it.
  static TNewBlock NewBlock(std::uint32_t rate, std::int32_t bitsPerSample, std::int32_t channels,
                            std::uint32_t size, std::uint32_t channelMask);

  // Where a whole-buffer operation reads and writes: in place on a block of its own, else from the
  // shared block (kept alive by Keep) into a fresh private one.
  struct TTransform {
    std::shared_ptr<TNXData> Keep;
    const std::uint8_t* Source;
    std::uint8_t* Target;
  };
  TTransform BeginTransform();
  // Combines `other` into this buffer, channel by channel (see Add).
  void CombineWith(const std::shared_ptr<IKVAudioBuffer>& other, TKVSampleArithmetic operation);
  void ApplyValue(TKVSampleArithmetic operation, std::int32_t value);
  void ApplyChannelValue(std::uint32_t channel, TKVSampleArithmetic operation, std::int32_t value);
  void CopyFramesTo(std::uint32_t index, TKVAudioBuffer& dest, std::uint32_t destIndex,
                    std::uint32_t count);
  void CheckChannel(std::uint32_t channel) const;
  // A new TBuffer of the frames of `channel` as signed values (8 bits: byte - 127); none for an
  // unsupported width.
  template <class TBuffer>
  std::shared_ptr<TBuffer> ExtractChannel(std::uint32_t channel);
  std::uint32_t ContainerBytes() const { return FSampleBitWidth / 8; }

  std::uint32_t FChannels = 0;
  std::uint32_t FBitsPerSample = 0;
  TKVSpeakers FChannelMask;
  std::uint32_t FSampleBitWidth = 0;
  std::uint32_t FDataStep = 0;
  std::uint32_t FDataOffset = 0;
  PKVWaveFormatExtensible FWaveFormat = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TKVScratchAudioBuffer

// One audio buffer kept for reuse by an owner that never hands it on (frames gathered before a
// stretch, one input's share of a mix): Get returns the kept buffer, samples as the last user
// left them, while the shape asked for stays the same, and a new zeroed one (CreateSizeEx)
// otherwise. A new buffer per use costs an allocation and a zero fill on an audio thread every
// tick. Not thread-safe: the owner serialises its calls and its use of the buffer.
class TKVScratchAudioBuffer {
 public:
  const std::shared_ptr<IKVAudioBuffer>& Get(std::uint32_t rate, std::int32_t bitsPerSample,
                                             std::int32_t channels, std::uint32_t size,
                                             std::uint32_t speakerMask);

 private:
  struct TShape {
    std::uint32_t Rate;
    std::int32_t BitsPerSample, Channels;
    std::uint32_t Size, SpeakerMask;
    bool operator==(const TShape&) const = default;
  };
  std::shared_ptr<IKVAudioBuffer> FBuffer;
  TShape FShape{};
};
