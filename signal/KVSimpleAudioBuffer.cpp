/*
 * Builds audio buffers whose block starts with a WAVE_FORMAT_EXTENSIBLE header followed by
 * interleaved sample frames. The public constructor goes through NewBlock, which checks the
 * format, derives container width and frame size, and writes the header into a fresh zeroed block.
 * DataContainerChanged reads channels, widths, frame step, mask and sample offset back from the
 * block the buffer holds. Resize and SerializationReadFormat shrink the used length or replace the
 * block, then call ChangeStep. A scratch holder keeps one buffer for as long as the requested
 * shape stays the same.
 */
#include "KVSimpleAudioBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "ClassRegistry.h"
#include "Exceptions.h"
#include "ipps.h"

namespace {

// The unit name, passed with the source line to RuntimeAssert.
constexpr const char* kUnit = "KVSimpleAudioBuffer";
constexpr std::uint32_t kMaxChannels = 32;
constexpr std::int32_t kMaxBitsPerSample = 32;
// Header bytes before the first frame: the base WAVEFORMATEX plus its extensible extra bytes.
constexpr std::uint16_t kExtensibleHeaderSize =
    sizeof(WAVEFORMATEX) + kWaveFormatExtensibleExtraBytes;

// The bits checked are the valid bits, not the container width. Callers check before allocating,
// so a bad format raises ERangeError and leaves the buffer as it was.
void CheckFormat(std::int32_t bitsPerSample, std::int32_t channels) {
  if (channels < 1 || static_cast<std::uint32_t>(channels) > kMaxChannels)
    throw ERangeError("Unsupported audio format: " + std::to_string(channels) +
                      " channels (1 to 32 allowed)");
  if (bitsPerSample < 1 || bitsPerSample > kMaxBitsPerSample)
    throw ERangeError("Unsupported audio format: " + std::to_string(bitsPerSample) +
                      " bits per sample (1 to 32 allowed)");
}

// Header and frames; kept below 2^31 bytes so that every sample count fits an IPP length.
std::size_t BlockBytes(std::uint64_t frames, std::uint64_t frameBytes, std::uint64_t headerBytes) {
  // Frames are below 2^32 and a frame is at most 32 channels × 4 bytes, so the 64-bit product
  // cannot overflow. Example: 1000 stereo 16-bit frames give 4000 bytes plus the header.
  const std::uint64_t bytes = frames * frameBytes + headerBytes;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw EOutOfMemory();
  return static_cast<std::size_t>(bytes);
}

// Unit initialisation: the serializer re-creates audio buffers by class name.
[[maybe_unused]] const bool kAudioBufferClassRegistered =
    (RegisterSerializableClass(
         "TKVAudioBuffer", typeid(TKVAudioBuffer),
         [] { return std::shared_ptr<ISerializable>(TKVAudioBuffer::Create()); }),
     true);

}  // namespace

const TEnumInfo& EnumInfo(TKVSpeaker) {
  // A function-local static, built once on the first call.
  static const TEnumInfo info(
      "TKVSpeaker",
      {"spFrontLeft", "spFrontRight", "spFrontCenter", "spSubwoofer", "spBackLeft", "spBackRight",
       "spFrontLeftOfCenter", "spFrontRightOfCenter", "spBackCenter", "spSideLeft", "spSideRight",
       "spTopCenter", "spTopFrontLeft", "spTopFrontCenter", "spTopFrontRight", "spTopBackLeft",
       "spTopBackCenter", "spTopBackRight"});
  return info;
}

std::uint32_t KVContainerBits(std::int32_t bits) {
  // Rounds up to whole bytes: 12 gives 16, 1 gives 8, and 24, a multiple of 8, stays 24.
  if (bits % 8 <= 0) return static_cast<std::uint32_t>(bits);
  return static_cast<std::uint32_t>((bits / 8 + 1) * 8);
}

std::uint32_t KVChannelMaskFor(std::uint32_t speakerMask, std::uint32_t channels) {
  // With no mask given, the lowest `channels` bits are used, so 2 channels give 0b11. The branch
  // covers 32 or more, since shifting a 32-bit 1 by 32 is undefined.
  if (speakerMask == 0) return channels >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << channels) - 1;
  // Keep the first `channels` set bits. The walk ends before the last speaker position, so a
  // mask whose last channel is used up there keeps any bits above it.
  std::int64_t remaining = channels;
  // Example: mask 0b1011 with 2 channels counts both channels at positions 0 and 1, then at
  // position 2 returns 0b1011 & 0b11 = 0b11. A mask with fewer set bits than channels comes back
  // whole.
  for (unsigned position = 0; position + 1 < kKVSpeakerCount; ++position) {
    if (remaining <= 0) return speakerMask & ((std::uint32_t{1} << position) - 1);
    if (speakerMask & (std::uint32_t{1} << position)) --remaining;
  }
  return speakerMask;
}

// ---------------------------------------------------------------------------------------------
// Construction

TKVAudioBuffer::TNewBlock TKVAudioBuffer::NewBlock(std::uint32_t rate, std::int32_t bitsPerSample,
                                                   std::int32_t channels, std::uint32_t size,
                                                   std::uint32_t channelMask) {
  // Checked here too, because the public constructor and CreateDataEx reach NewBlock without
  // CheckFormat.
  CheckFormat(bitsPerSample, channels);
  const std::uint32_t containerBits = KVContainerBits(bitsPerSample);
  // Frame size: channels × container width / 8. Two channels of 24 bits give 6, and one channel of
  // 12 bits (a 16-bit container) gives 2.
  const auto blockAlign =
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(channels) * containerBits / 8);
  // Raises EOutOfMemory before the header is built when the total passes 2^31 - 1 bytes.
  const std::size_t byteSize = BlockBytes(size, blockAlign, kExtensibleHeaderSize);

  TKVWaveFormatExtensible header{};
  header.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  header.Format.nChannels = static_cast<std::uint16_t>(channels);
  header.Format.nSamplesPerSec = rate;
  header.Format.nAvgBytesPerSec = rate * blockAlign;  // 32-bit, as the header field holds it
  header.Format.nBlockAlign = blockAlign;
  // The container width goes here and the requested bits into wValidBitsPerSample, so a 12-bit
  // format reads 16 and 12.
  header.Format.wBitsPerSample = static_cast<std::uint16_t>(containerBits);
  header.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  header.Samples.wValidBitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
  // Stored as given; CreateSizeEx trims its mask first, CreateDataEx does not.
  header.dwChannelMask = channelMask;
  header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;

  // The block starts zeroed, so the samples read as zero until written, and only the header is
  // copied in.
  auto block = CreateDataContainer(byteSize);
  std::memcpy(block->GetData(), &header, sizeof header);
  return {std::move(block), byteSize};
}

TKVAudioBuffer::TKVAudioBuffer(TNewBlock block)
    : TMLMediaBuffer(nullptr, std::move(block.Block), block.ByteSize) {
  ChangeStep();
}

// Delegates so that NewBlock checks the format and builds the block before TMLMediaBuffer is
// constructed with it.
TKVAudioBuffer::TKVAudioBuffer(std::uint32_t rate, std::int32_t bitsPerSample,
                               std::int32_t channels, std::uint32_t size, std::uint32_t channelMask)
    : TKVAudioBuffer(NewBlock(rate, bitsPerSample, channels, size, channelMask)) {}

// 11025 Hz, 8-bit mono, zero frames, the front-left speaker. The mask goes in directly, without
// KVChannelMaskFor.
TKVAudioBuffer::TKVAudioBuffer() : TKVAudioBuffer(11025, 8, 1, 0, 1u << spFrontLeft) {}

TKVAudioBuffer::TKVAudioBuffer(TKVAudioBuffer& other) : TMLMediaBuffer(other) {
  ChangeStep();
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::Create() {
  return std::make_shared<TKVAudioBuffer>();
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateSize(std::uint32_t rate,
                                                           std::int32_t bitsPerSample,
                                                           std::int32_t channels,
                                                           std::uint32_t size) {
  // Mask 0 makes KVChannelMaskFor pick the lowest `channels` positions.
  return CreateSizeEx(rate, bitsPerSample, channels, size, 0);
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateSizeEx(std::uint32_t rate,
                                                             std::int32_t bitsPerSample,
                                                             std::int32_t channels,
                                                             std::uint32_t size,
                                                             std::uint32_t speakerMask) {
  // Checked first, so KVChannelMaskFor only sees a channel count in 1..32.
  CheckFormat(bitsPerSample, channels);
  return std::make_shared<TKVAudioBuffer>(
      rate, bitsPerSample, channels, size,
      KVChannelMaskFor(speakerMask, static_cast<std::uint32_t>(channels)));
}

const std::shared_ptr<IKVAudioBuffer>& TKVScratchAudioBuffer::Get(std::uint32_t rate,
                                                                  std::int32_t bitsPerSample,
                                                                  std::int32_t channels,
                                                                  std::uint32_t size,
                                                                  std::uint32_t speakerMask) {
  const TShape shape{rate, bitsPerSample, channels, size, speakerMask};
  // Same five arguments as last time: the held buffer comes back, with whatever its last user
  // wrote into it. Any difference builds a new one. The reference is to the member, so a later
  // call with another shape changes what it refers to.
  if (!FBuffer || !(shape == FShape)) {
    FBuffer = TKVAudioBuffer::CreateSizeEx(rate, bitsPerSample, channels, size, speakerMask);
    FShape = shape;
  }
  return FBuffer;
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateData(const void* data, std::uint32_t rate,
                                                           std::int32_t bitsPerSample,
                                                           std::int32_t channels,
                                                           std::uint32_t size) {
  CheckFormat(bitsPerSample, channels);
  // Six channels, for example, give the mask 0b111111.
  return CreateDataEx(data, rate, bitsPerSample, channels, size,
                      KVChannelMaskFor(0, static_cast<std::uint32_t>(channels)));
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateDataEx(const void* data, std::uint32_t rate,
                                                             std::int32_t bitsPerSample,
                                                             std::int32_t channels,
                                                             std::uint32_t size,
                                                             std::uint32_t speakerMask) {
  RuntimeAssert(data != nullptr, kUnit, __LINE__);
  // The mask goes in as given, without KVChannelMaskFor.
  auto buffer = std::make_shared<TKVAudioBuffer>(rate, bitsPerSample, channels, size, speakerMask);
  const std::size_t bytes = buffer->GetByteSize();
  // Reads exactly `size` frames of bytes from `data`, which must hold that many. BlockBytes kept
  // the total below 2^31, so the int length fits.
  if (bytes > 0)
    ippsCopy_8u(static_cast<const Ipp8u*>(data), buffer->Write(), static_cast<int>(bytes));
  return buffer;
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateWaveFormat(
    const TKVWaveFormatExtensible* waveFormat, std::uint32_t size) {
  RuntimeAssert(waveFormat != nullptr, kUnit, __LINE__);
  // Passes the valid bits, so NewBlock derives the same container width again. The mask is trimmed
  // to the channel count.
  return CreateSizeEx(waveFormat->Format.nSamplesPerSec, waveFormat->Samples.wValidBitsPerSample,
                      waveFormat->Format.nChannels, size, waveFormat->dwChannelMask);
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateEx(TKVAudioBuffer& other) {
  return std::make_shared<TKVAudioBuffer>(other);
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  RuntimeAssert(other != nullptr, kUnit, __LINE__);
  // Another buffer's block has no header to read the format from.
  auto* audio = dynamic_cast<TKVAudioBuffer*>(other->GetInstance());
  // Only a TKVAudioBuffer instance passes, and any other datum raises EIntfCastError.
  if (!audio) throw EIntfCastError();
  return CreateEx(*audio);
}

std::shared_ptr<TKVAudioBuffer> TKVAudioBuffer::CreateCopy(
    const std::shared_ptr<IKVAudioBuffer>& other) {
  RuntimeAssert(other != nullptr, kUnit, __LINE__);
  // The same check applies here through CreateUniversal.
  return CreateUniversal(other);
}

std::unique_ptr<TKVSmartAudioBuffer> TKVAudioBuffer::CreateDataContainer(std::size_t size) {
  return std::make_unique<TKVSmartAudioBuffer>(size);
}

std::shared_ptr<TNXData> TKVAudioBuffer::MakeCopy() {
  return CreateEx(*this);
}

// ---------------------------------------------------------------------------------------------
// Fields from the header

void TKVAudioBuffer::DataContainerChanged() {
  // The base runs first, then every format field is read from the header at the start of the
  // current block.
  TMLMediaBuffer::DataContainerChanged();
  std::uint8_t* block = GetDataContainer().GetData();
  FWaveFormat = reinterpret_cast<PKVWaveFormatExtensible>(block);
  FChannels = FWaveFormat->Format.nChannels;
  FSampleBitWidth = FWaveFormat->Format.wBitsPerSample;
  FDataStep = FWaveFormat->Format.nBlockAlign;
  FChannelMask = TKVSpeakers::FromMask(FWaveFormat->dwChannelMask);
  FBitsPerSample = FWaveFormat->Samples.wValidBitsPerSample;
  // cbSize plus the 18 bytes of WAVEFORMATEX, so the samples start right after the extensible
  // header written by NewBlock.
  FDataOffset = FWaveFormat->Format.cbSize + 18u;
  FDataPtr = block + FDataOffset;
}

void TKVAudioBuffer::Assign(const std::shared_ptr<INXDataBuffer>& other) {
  // Only an audio block carries a header to take the format from.
  if (!std::dynamic_pointer_cast<IKVAudioBuffer>(other)) throw EIntfCastError();
  TMLMediaBuffer::Assign(other);
}

std::size_t TKVAudioBuffer::GetByteSize() {
  // 0 when the used length does not reach past the header.
  return FByteSize > FDataOffset ? FByteSize - FDataOffset : 0;
}

std::uint32_t TKVAudioBuffer::GetSize() {
  const std::size_t bytes = GetByteSize();
  // Whole frames only: 403 sample bytes at 4 bytes a frame give 100. A zero frame step gives 0
  // instead of a division.
  if (bytes == 0 || FDataStep == 0) return 0;
  return static_cast<std::uint32_t>(bytes / FDataStep);
}

std::size_t TKVAudioBuffer::GetSampleDataSize() {
  // The same subtraction as GetByteSize, but against GetHeaderSize instead of the offset read from
  // cbSize.
  const std::size_t headerSize = GetHeaderSize();
  return FByteSize > headerSize ? FByteSize - headerSize : 0;
}

// ---------------------------------------------------------------------------------------------
// Resize

void TKVAudioBuffer::Resize(std::uint32_t size, bool preserveData) {
  // A zero size does nothing; it never empties the buffer.
  if (size == 0) return;
  // Uses the current frame size and sample offset, so the header keeps its length. Raises
  // EOutOfMemory past 2^31 - 1 bytes.
  const std::size_t bytes = BlockBytes(size, FDataStep, FDataOffset);
  TNXSmartBuffer& block = GetDataContainer();
  // Shrinking, or growing in place when this buffer alone owns a block that is already big enough,
  // keeps the block. Only the used length changes, and preserveData is not consulted.
  if (GetSize() >= size || (block.SingleOwner() && block.GetSize() >= bytes)) {
    FByteSize = bytes;
    ChangeStep();
    return;
  }
  // Copied out first, since FWaveFormat points into the block about to be replaced.
  const TKVWaveFormatExtensible header = *FWaveFormat;
  auto fresh = CreateDataContainer(bytes);
  // CopyFrom takes min(old, new) bytes from the start, header included. Without preserveData the
  // samples stay zero.
  if (preserveData) fresh->CopyFrom(block);
  // Written after CopyFrom, so the header is present whether or not the samples were kept.
  std::memcpy(fresh->GetData(), &header, sizeof header);
  ReplaceDataContainer(std::move(fresh));
  FByteSize = bytes;
  ChangeStep();
}

// ---------------------------------------------------------------------------------------------
// Streaming the format

void TKVAudioBuffer::SerializationWriteFormat(TSerialWriter& writer) {
  // Size is the frame count and BitsPerSample the valid bits, which SerializationReadFormat hands
  // back to NewBlock.
  writer.WriteInt64("Size", GetSize());
  writer.WriteInt64("Channels", FChannels);
  writer.WriteInt64("BitsPerSample", FBitsPerSample);
  writer.WriteInt64("SampleRate", GetSampleRate());
  writer.WriteSet("ChannelMask", FChannelMask.Mask());
}

void TKVAudioBuffer::SerializationReadFormat(TSerialReader& reader) {
  // All five keys are needed: a missing one leaves the format and the samples untouched.
  for (const char* key : {"Size", "Channels", "BitsPerSample", "SampleRate", "ChannelMask"})
    if (!reader.HasKey(key)) return;
  const auto readCardinal = [&reader](const char* key) {
    const std::int64_t value = reader.ReadInt64(key);
    // Each value must fit 32 unsigned bits, so a negative Size raises ERangeError.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
      throw ERangeError(std::string("Audio format value out of range: ") + key + " = " +
                        std::to_string(value));
    return static_cast<std::uint32_t>(value);
  };
  const std::uint32_t size = readCardinal("Size");
  const std::uint32_t channels = readCardinal("Channels");
  const std::uint32_t bits = readCardinal("BitsPerSample");
  const std::uint32_t rate = readCardinal("SampleRate");
  const auto mask = static_cast<std::uint32_t>(reader.ReadSet("ChannelMask"));
  // An unchanged format keeps the current block and its samples.
  if (channels == FChannels && bits == FBitsPerSample && rate == GetSampleRate() &&
      mask == FChannelMask.Mask() && size == GetSize())
    return;
  // Validated as any format from outside; the samples stay zero until "Data" is read.
  const auto signedChannels = static_cast<std::int32_t>(std::min(channels, 0x7FFFFFFFu));
  const auto signedBits = static_cast<std::int32_t>(std::min(bits, 0x7FFFFFFFu));
  CheckFormat(signedBits, signedChannels);
  TNewBlock block =
      NewBlock(rate, signedBits, signedChannels, size, KVChannelMaskFor(mask, channels));
  // The old block and its samples are dropped here.
  ReplaceDataContainer(std::move(block.Block));
  FByteSize = block.ByteSize;
  ChangeStep();
}
