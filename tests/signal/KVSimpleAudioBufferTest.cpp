// The audio buffer's block: header bytes, channel masks, construction, resizing, sharing and the
// streamed format.
#include "KVSimpleAudioBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Exceptions.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<std::uint8_t> HeaderBytes(TKVAudioBuffer& buffer) {
  const std::uint8_t* block = buffer.GetDataContainer().GetData();
  return {block, block + 40};
}

std::vector<std::uint8_t> Samples(TKVAudioBuffer& buffer) {
  return {buffer.Read(), buffer.Read() + buffer.GetByteSize()};
}

TEST(KVAudioBufferLayout, CreateSizeExWritesTheGoldenHeader) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 1024, 0);
  const std::array<std::uint8_t, 40> golden = {
      0xFE, 0xFF,              // extensible tag
      0x02, 0x00,              // 2 channels
      0x44, 0xAC, 0x00, 0x00,  // 44100 Hz
      0x10, 0xB1, 0x02, 0x00,  // 176400 bytes per second
      0x04, 0x00,              // block align 4
      0x10, 0x00,              // 16 container bits
      0x16, 0x00,              // cbSize 22
      0x10, 0x00,              // 16 valid bits
      0x03, 0x00, 0x00, 0x00,  // front left + front right
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};  // PCM sub-format
  EXPECT_THAT(HeaderBytes(*buffer), ElementsAreArray(golden));
  EXPECT_EQ(buffer->GetDataContainer().GetSize(), 4136u);
  EXPECT_EQ(buffer->GetSize(), 1024u);
  EXPECT_EQ(buffer->GetByteSize(), 4096u);
  EXPECT_EQ(buffer->GetSampleDataSize(), 4096u);
  EXPECT_EQ(buffer->Read(), buffer->GetDataContainer().GetData() + 40);
  EXPECT_EQ(buffer->GetHeaderSize(), 40u);
  EXPECT_EQ(buffer->GetSampleRate(), 44100u);
  EXPECT_EQ(buffer->GetDataStep(), 4u);
  const TKVWaveFormatExtensible format = buffer->GetWaveFormat();
  EXPECT_EQ(std::memcmp(&format, golden.data(), 40), 0);
  EXPECT_THAT(Samples(*buffer), ::testing::Each(0));
}

TEST(KVAudioBufferLayout, ParameterlessBufferIsOneByteMonoAt11025) {
  auto buffer = TKVAudioBuffer::Create();
  EXPECT_EQ(buffer->GetDataContainer().GetSize(), 40u);
  EXPECT_EQ(buffer->GetSize(), 0u);
  EXPECT_EQ(buffer->GetByteSize(), 0u);
  EXPECT_EQ(buffer->GetSampleRate(), 11025u);
  EXPECT_EQ(buffer->GetChannelMask(), TKVSpeakers{spFrontLeft});
  EXPECT_EQ(buffer->GetChannels(), 1u);
  EXPECT_EQ(buffer->GetBitsPerSample(), 8u);
  EXPECT_EQ(buffer->GetSampleBitWidth(), 8u);
  EXPECT_EQ(buffer->GetWaveFormat().Format.nAvgBytesPerSec, 11025u);
}

struct TMaskCase {
  std::uint32_t SpeakerMask;
  std::uint32_t Channels;
  std::uint32_t Expected;
};

TEST(KVAudioBufferLayout, SpeakerMaskIsCutToOneBitPerChannel) {
  const TMaskCase cases[] = {
      {0x3F, 2, 0x3},      {0x6, 1, 0x2},   {0x3, 4, 0x3},       {0x30000, 1, 0x30000},
      {0, 1, 0x1},         {0, 2, 0x3},     {0, 6, 0x3F},        {0, 31, 0x7FFFFFFF},
      {0, 32, 0xFFFFFFFF}, {0x3F, 6, 0x3F}, {0x1 | 0x4, 2, 0x5}, {0xFFFFFFFF, 32, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KVChannelMaskFor(c.SpeakerMask, c.Channels), c.Expected)
        << std::hex << c.SpeakerMask << " for " << std::dec << c.Channels;
    auto buffer = TKVAudioBuffer::CreateSizeEx(8000, 16, static_cast<std::int32_t>(c.Channels), 4,
                                               c.SpeakerMask);
    EXPECT_EQ(buffer->GetWaveFormat().dwChannelMask, c.Expected);
    EXPECT_EQ(buffer->GetChannelMask().Mask(), c.Expected);
  }
}

TEST(KVAudioBufferLayout, CreateDataExStoresTheMaskAsPassed) {
  const std::array<std::int16_t, 4> samples = {1, -2, 3, -4};
  for (std::uint32_t mask : {0u, 0x3Fu, 0x30000u}) {
    auto buffer = TKVAudioBuffer::CreateDataEx(samples.data(), 48000, 16, 2, 2, mask);
    EXPECT_EQ(buffer->GetChannelMask().Mask(), mask);
    EXPECT_EQ(std::memcmp(buffer->Read(), samples.data(), 8), 0);
  }
  auto defaulted = TKVAudioBuffer::CreateData(samples.data(), 48000, 16, 2, 2);
  EXPECT_EQ(defaulted->GetChannelMask().Mask(), 0x3u);
  EXPECT_EQ(defaulted->GetSample(1, 1), -4);
}

struct TContainerCase {
  std::int32_t Bits;
  std::uint32_t Container;
};

TEST(KVAudioBufferLayout, ContainerBitsRoundUpToWholeBytes) {
  const TContainerCase cases[] = {{1, 8},   {7, 8},   {8, 8},   {9, 16},  {12, 16}, {16, 16},
                                  {17, 24}, {20, 24}, {24, 24}, {25, 32}, {31, 32}, {32, 32}};
  for (const auto& c : cases) {
    EXPECT_EQ(KVContainerBits(c.Bits), c.Container) << c.Bits;
    auto buffer = TKVAudioBuffer::CreateSizeEx(22050, c.Bits, 2, 10, 0);
    EXPECT_EQ(buffer->GetSampleBitWidth(), c.Container) << c.Bits;
    EXPECT_EQ(buffer->GetBitsPerSample(), static_cast<std::uint32_t>(c.Bits));
    EXPECT_EQ(buffer->GetDataStep(), 2 * c.Container / 8);
    EXPECT_EQ(buffer->GetByteSize(), 10 * 2 * c.Container / 8);
    EXPECT_EQ(buffer->GetWaveFormat().Format.nAvgBytesPerSec, 22050 * 2 * c.Container / 8);
  }
}

TEST(KVAudioBufferLayout, FormatsOutsideOneToThirtyTwoAreRefused) {
  struct TBadFormat {
    std::int32_t Bits;
    std::int32_t Channels;
    const char* Text;
  };
  const TBadFormat cases[] = {{16, 0, "0 channels"},   {16, 33, "33 channels"},
                              {16, -1, "-1 channels"}, {0, 2, "0 bits"},
                              {33, 2, "33 bits"},      {-8, 2, "-8 bits"}};
  for (const auto& c : cases) {
    try {
      TKVAudioBuffer::CreateSizeEx(44100, c.Bits, c.Channels, 16, 0);
      ADD_FAILURE() << c.Text;
    } catch (const ERangeError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.Text));
    }
  }
  // A header read from a file goes through the same check.
  TKVWaveFormatExtensible header =
      TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 1, 0)->GetWaveFormat();
  header.Format.nChannels = 40;
  EXPECT_THROW(TKVAudioBuffer::CreateWaveFormat(&header, 16), ERangeError);
  header.Format.nChannels = 2;
  header.Samples.wValidBitsPerSample = 0;
  EXPECT_THROW(TKVAudioBuffer::CreateWaveFormat(&header, 16), ERangeError);
  // A block whose size would not fit 31 bits.
  EXPECT_THROW(TKVAudioBuffer::CreateSizeEx(44100, 32, 32, 0x10000000u, 0), EOutOfMemory);
  EXPECT_THROW(TKVAudioBuffer::CreateWaveFormat(nullptr, 1), EAssertionFailed);
  EXPECT_THROW(TKVAudioBuffer::CreateData(nullptr, 44100, 16, 2, 1), EAssertionFailed);
}

TEST(KVAudioBufferLayout, CreateWaveFormatTakesRateBitsChannelsAndMask) {
  TKVWaveFormatExtensible header =
      TKVAudioBuffer::CreateSizeEx(96000, 20, 6, 1, 0x3F)->GetWaveFormat();
  auto buffer = TKVAudioBuffer::CreateWaveFormat(&header, 100);
  EXPECT_EQ(HeaderBytes(*buffer),
            std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&header),
                                      reinterpret_cast<std::uint8_t*>(&header) + 40));
  EXPECT_EQ(buffer->GetSize(), 100u);
  EXPECT_EQ(buffer->GetDataStep(), 18u);
}

TEST(KVAudioBufferLayout, UniversalCopyNeedsAnAudioBuffer) {
  auto buffer = TKVAudioBuffer::CreateSize(8000, 8, 1, 4);
  auto other = TNXLinearMemoryBuffer::CreateSize(44);
  EXPECT_THROW(TKVAudioBuffer::CreateUniversal(other), EIntfCastError);
  EXPECT_THROW(buffer->Assign(other), EIntfCastError);
  EXPECT_EQ(buffer->GetSize(), 4u);
  EXPECT_THROW(TKVAudioBuffer::CreateCopy(nullptr), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------
// Sharing

TEST(KVAudioBufferSharing, CopiesShareHeaderAndSamplesUntilOneWrites) {
  auto first = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 8, 0);
  first->SetSample(3, 1, 1234);
  first->SetTimeStampAvailable(true);
  first->SetTimeStampBegin(77);
  auto viaCopy = TKVAudioBuffer::CreateCopy(first);
  auto viaMake = std::dynamic_pointer_cast<TKVAudioBuffer>(first->MakeCopy());
  ASSERT_NE(viaMake, nullptr);
  EXPECT_EQ(&viaCopy->GetDataContainer(), &first->GetDataContainer());
  EXPECT_EQ(&viaMake->GetDataContainer(), &first->GetDataContainer());
  EXPECT_EQ(viaCopy->Read(), first->Read());

  // Modify: a private equal copy with the header.
  viaCopy->Modify()[0] = 9;
  EXPECT_NE(&viaCopy->GetDataContainer(), &first->GetDataContainer());
  EXPECT_EQ(HeaderBytes(*viaCopy), HeaderBytes(*first));
  EXPECT_EQ(viaCopy->GetSample(3, 1), 1234);
  EXPECT_EQ(first->GetSample(0, 0), 0);
  EXPECT_EQ(viaCopy->GetTimeStampBegin(), 77);

  // Write: the same format, zero samples; the other holder keeps its own.
  std::uint8_t* written = viaMake->Write();
  EXPECT_EQ(written, viaMake->Read());
  EXPECT_EQ(HeaderBytes(*viaMake), HeaderBytes(*first));
  EXPECT_EQ(viaMake->GetSize(), 8u);
  EXPECT_THAT(Samples(*viaMake), ::testing::Each(0));
  EXPECT_EQ(first->GetSample(3, 1), 1234);
  EXPECT_TRUE(viaMake->GetTimeStampAvailable());

  // Releasing a block's memory does nothing: its holders go on reading the same bytes.
  auto& block = dynamic_cast<TKVSmartAudioBuffer&>(first->GetDataContainer());
  block.ReleaseMemory();
  EXPECT_EQ(first->GetSample(3, 1), 1234);
  EXPECT_EQ(HeaderBytes(*first), HeaderBytes(*viaMake));
}

TEST(KVAudioBufferSharing, EqualityComparesSampleBytesOnly) {
  const std::array<std::int16_t, 4> samples = {5, 6, 7, 8};
  auto a = TKVAudioBuffer::CreateData(samples.data(), 44100, 16, 2, 2);
  auto b = TKVAudioBuffer::CreateData(samples.data(), 8000, 16, 1, 4);
  EXPECT_TRUE(a->IsEqual(b));
  b->SetSample(3, 0, 9);
  EXPECT_FALSE(a->IsEqual(b));
}

// ---------------------------------------------------------------------------------------------
// Resize

TEST(KVAudioBufferResize, ZeroKeepsTheBuffer) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 10, 0);
  buffer->Resize(0, true);
  EXPECT_EQ(buffer->GetSize(), 10u);
}

TEST(KVAudioBufferResize, SingleOwnerShrinksAndGrowsInsideItsBlock) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 24, 2, 10, 0);
  buffer->SetSample(9, 1, 0x123456);
  const TNXSmartBuffer* block = &buffer->GetDataContainer();
  buffer->Resize(4, false);
  EXPECT_EQ(buffer->GetSize(), 4u);
  EXPECT_EQ(buffer->GetByteSize(), 24u);
  buffer->Resize(10, false);
  EXPECT_EQ(&buffer->GetDataContainer(), block);
  EXPECT_EQ(buffer->GetSample(9, 1), 0x123456);  // the regained frames hold their old bytes
}

TEST(KVAudioBufferResize, SharedBufferGrowsIntoANewBlock) {
  for (bool preserve : {false, true}) {
    auto buffer = TKVAudioBuffer::CreateSizeEx(32000, 12, 3, 4, 0x7);
    buffer->SetSample(3, 2, -77);
    auto other = TKVAudioBuffer::CreateCopy(buffer);
    const auto header = HeaderBytes(*buffer);
    buffer->Resize(9, preserve);
    EXPECT_NE(&buffer->GetDataContainer(), &other->GetDataContainer());
    EXPECT_EQ(buffer->GetSize(), 9u);
    EXPECT_EQ(buffer->GetDataContainer().GetSize(), 40u + 9 * 6);
    EXPECT_EQ(HeaderBytes(*buffer), header);
    EXPECT_EQ(buffer->GetSample(3, 2), preserve ? -77 : 0);
    EXPECT_EQ(buffer->GetSample(8, 2), 0);
    EXPECT_EQ(other->GetSize(), 4u);
    EXPECT_EQ(other->GetSample(3, 2), -77);
  }
}

TEST(KVAudioBufferResize, SharedBufferShrinksInItsSharedBlock) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(32000, 16, 2, 8, 0);
  auto other = TKVAudioBuffer::CreateCopy(buffer);
  buffer->Resize(3, true);
  EXPECT_EQ(&buffer->GetDataContainer(), &other->GetDataContainer());
  EXPECT_EQ(buffer->GetSize(), 3u);
  EXPECT_EQ(other->GetSize(), 8u);
}

// ---------------------------------------------------------------------------------------------
// Streaming the format

std::vector<std::string> KeyNames(const TFormBlock& block) {
  std::vector<std::string> names;
  for (const auto& property : block.Properties) names.push_back(property.Name);
  return names;
}

TEST(KVAudioBufferFormatStream, RoundTripRestoresFormatAndSamplesByClassName) {
  auto source = TKVAudioBuffer::CreateSizeEx(48000, 20, 3, 5, 0x10B);
  source->SetSample(4, 2, -99);
  TFormBlock block;
  TSerialWriter writer(block);
  source->SerializationWrite(writer);
  EXPECT_THAT(KeyNames(block),
              ElementsAreArray({"Custom", "Size", "Channels", "BitsPerSample", "SampleRate",
                                "ChannelMask", "SequenceStamp", "Data"}));

  auto restored =
      std::dynamic_pointer_cast<TKVAudioBuffer>(CreateFromText(SerializeToText(*source)));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(HeaderBytes(*restored), HeaderBytes(*source));
  EXPECT_EQ(Samples(*restored), Samples(*source));
  EXPECT_EQ(Read24(restored->Read() + 4 * 9 + 2 * 3), -99);

  // The same format again keeps the block and reads the samples into it.
  const TNXSmartBuffer* kept = &restored->GetDataContainer();
  TSerialReader reader(block);
  restored->SerializationRead(reader);
  EXPECT_EQ(&restored->GetDataContainer(), kept);
}

TFormBlock FormatKeys(std::int64_t size, std::int64_t channels, std::int64_t bits,
                      std::int64_t rate, std::uint64_t mask) {
  TFormBlock block;
  TSerialWriter writer(block);
  writer.WriteInt64("Size", size);
  writer.WriteInt64("Channels", channels);
  writer.WriteInt64("BitsPerSample", bits);
  writer.WriteInt64("SampleRate", rate);
  writer.WriteSet("ChannelMask", mask);
  return block;
}

TEST(KVAudioBufferFormatStream, MissingKeyKeepsAndBadFormatIsRefused) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 4, 0);
  const auto read = [&buffer](const TFormBlock& block) {
    TSerialReader reader(block);
    buffer->SerializationRead(reader);
  };
  TFormBlock partial;
  TSerialWriter(partial).WriteInt64("Size", 100);
  read(partial);
  EXPECT_EQ(buffer->GetSize(), 4u);

  EXPECT_THROW(read(FormatKeys(4, 200, 16, 44100, 0)), ERangeError);
  EXPECT_THROW(read(FormatKeys(-1, 2, 16, 44100, 0)), ERangeError);
  EXPECT_EQ(buffer->GetChannels(), 2u);
  EXPECT_EQ(buffer->GetSize(), 4u);

  read(FormatKeys(2, 4, 8, 8000, 0));
  EXPECT_EQ(buffer->GetChannelMask().Mask(), 0xFu);
  EXPECT_EQ(buffer->GetByteSize(), 8u);
}

}  // namespace

namespace {

// A scratch buffer is the same buffer while the shape asked for stays, a new zeroed one of the
// new shape when any part of it changes.
TEST(KVScratchAudioBuffer, KeepsItsBufferUntilTheShapeChanges) {
  TKVScratchAudioBuffer scratch;
  IKVAudioBuffer* const first = scratch.Get(44100, 16, 2, 64, 3).get();
  first->Write()[0] = 7;
  EXPECT_EQ(scratch.Get(44100, 16, 2, 64, 3).get(), first);
  EXPECT_EQ(scratch.Get(44100, 16, 2, 64, 3)->Read()[0], 7);  // as the last user left it
  struct TShape {
    std::uint32_t Rate;
    std::int32_t Bits, Channels;
    std::uint32_t Size, Mask;
  };
  for (const TShape& shape :
       {TShape{48000, 16, 2, 64, 3}, TShape{48000, 24, 2, 64, 3}, TShape{48000, 24, 1, 64, 3},
        TShape{48000, 24, 1, 32, 3}, TShape{48000, 24, 1, 32, 4}}) {
    const auto& buffer =
        scratch.Get(shape.Rate, shape.Bits, shape.Channels, shape.Size, shape.Mask);
    EXPECT_EQ(buffer->GetSampleRate(), shape.Rate);
    EXPECT_EQ(buffer->GetBitsPerSample(), std::uint32_t(shape.Bits));
    EXPECT_EQ(buffer->GetChannels(), std::uint32_t(shape.Channels));
    EXPECT_EQ(buffer->GetSize(), shape.Size);
    EXPECT_TRUE(buffer->IsEqualToValue(0));
    buffer->Write()[0] = 1;  // the next shape must not see it
  }
}

}  // namespace
