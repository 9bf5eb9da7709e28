// Compressed audio in wave and AVI files, made from a known signal by the ffmpeg tool: stream
// information, frame counts, the decoded 16-bit signal within the codec's tolerance, and exact
// positioning inside the compressed stream after a seek.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MediaConverter.h"
#include "MediaFile.h"
#include "MediaFixtures.h"

namespace {

constexpr double kSignalHz = 440;
constexpr double kSignalAmplitude = 0.5;
constexpr double kSignalSeconds = 0.6;

struct TCodecCase {
  const char* Name;
  const char* Extension;
  const char* Encoder;  // ffmpeg's output options
  std::uint32_t Rate;
  std::uint16_t Channels;
  std::uint16_t Tag;
  double MinSnrDb;     // decoded against the known signal
  int MaxDelayFrames;  // the encoder's delay, searched for when comparing
  int SeekTolerance;   // largest sample difference between a seek and a decode from the start
  friend void PrintTo(const TCodecCase& value, std::ostream* out) { *out << value.Name; }
};

std::vector<std::int16_t> KnownSignal(const TCodecCase& codec) {
  const auto frames = static_cast<std::size_t>(codec.Rate * kSignalSeconds);
  return SineSignal(codec.Rate, codec.Channels, frames, kSignalHz, kSignalAmplitude);
}

std::filesystem::path MakeFixture(const TCodecCase& codec) {
  return EncodedFixture(std::string(codec.Name) + ".v1." + codec.Extension, KnownSignal(codec),
                        codec.Rate, codec.Channels, codec.Encoder);
}

// Signal-to-error ratio of `decoded` against `signal`, at the delay that fits best.
double SnrDb(const std::vector<std::int16_t>& signal, const std::vector<std::int16_t>& decoded,
             int channels, int maxDelayFrames) {
  double best = -1e9;
  for (int delay = 0; delay <= maxDelayFrames; ++delay) {
    const std::size_t offset = static_cast<std::size_t>(delay) * channels;
    const std::size_t count =
        std::min(signal.size(), decoded.size() - std::min(decoded.size(), offset));
    double power = 0, error = 0;
    for (std::size_t i = 0; i < count; ++i) {
      power += double(signal[i]) * signal[i];
      error += std::pow(double(decoded[offset + i]) - signal[i], 2);
    }
    best = std::max(best, 10 * std::log10(power / std::max(error, 1.0)));
  }
  return best;
}

class CodecTest : public testing::TestWithParam<TCodecCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TMediaFile::Open(MakeFixture(GetParam()).string(), FFile).Ok());
    ASSERT_TRUE(FFile->GetAudioStream(0, FStream).Ok());
    const TMediaResult opened = TMediaConverter::Open(FStream->Format(), FConverter);
    ASSERT_TRUE(opened.Ok()) << opened.Text;
    FFrameBytes = 2 * GetParam().Channels;
  }

  // Decodes from stream sample `sample` to the end, the way a player does: runs of whole
  // samples, the first converted with `start`.
  std::vector<std::int16_t> DecodeFrom(std::int64_t sample, bool start) {
    std::vector<std::uint8_t> source(std::max<std::size_t>(16 * FStream->Info().SampleSize, 8192)),
        pcm;
    TMediaReadResult read;
    while (FStream->Read(sample, 16, source.data(), source.size(), read).Ok()) {
      EXPECT_TRUE(FConverter->Convert(source.data(), read.Bytes, start, pcm).Ok());
      start = false;
      sample += read.Samples;
    }
    return AsSamples(pcm);
  }

  std::unique_ptr<TMediaFile> FFile;
  std::unique_ptr<TMediaAudioStream> FStream;
  std::unique_ptr<TMediaConverter> FConverter;
  std::size_t FFrameBytes = 0;
};

TEST_P(CodecTest, StreamAndConverterDescribeTheEncoding) {
  const WAVEFORMATEX format = FStream->WaveFormat();
  EXPECT_EQ(format.wFormatTag, GetParam().Tag);
  EXPECT_EQ(format.nChannels, GetParam().Channels);
  EXPECT_EQ(format.nSamplesPerSec, GetParam().Rate);
  EXPECT_FALSE(FStream->IsPcm());
  const TMediaStreamInfo& info = FStream->Info();
  EXPECT_EQ(info.Type, streamtypeAUDIO);
  if (std::string(GetParam().Extension) == "wav") {
    EXPECT_EQ(info.Scale, format.nBlockAlign);
    EXPECT_EQ(info.Rate, format.nAvgBytesPerSec);
    EXPECT_EQ(info.SampleSize, format.nBlockAlign);
  }
  const WAVEFORMATEXTENSIBLE& output = FConverter->OutputFormat();
  EXPECT_EQ(output.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(output.Format.nChannels, GetParam().Channels);
  EXPECT_EQ(output.Format.nSamplesPerSec, GetParam().Rate);
  EXPECT_EQ(output.Format.wBitsPerSample, 16);
  EXPECT_EQ(output.Format.nBlockAlign, FFrameBytes);
  EXPECT_EQ(output.Samples.wValidBitsPerSample, 16);
  EXPECT_EQ(output.dwChannelMask, (1u << GetParam().Channels) - 1);
  EXPECT_EQ(output.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
}

TEST_P(CodecTest, DecodesTheKnownSignal) {
  const std::vector<std::int16_t> signal = KnownSignal(GetParam());
  const std::vector<std::int16_t> decoded = DecodeFrom(FStream->Info().Start, true);
  const std::size_t frames = decoded.size() / GetParam().Channels;
  const std::size_t signalFrames = signal.size() / GetParam().Channels;
  EXPECT_GE(frames, signalFrames);
  EXPECT_LE(frames, signalFrames + GetParam().MaxDelayFrames + 2048);
  EXPECT_GE(SnrDb(signal, decoded, GetParam().Channels, GetParam().MaxDelayFrames),
            GetParam().MinSnrDb);
  // Whole blocks decode to the frames their format promises.
  const std::size_t bytes = std::size_t{FStream->Info().Length} * FStream->WaveFormat().nBlockAlign;
  if (FStream->Info().SampleSize != 0)
    EXPECT_EQ(frames * FFrameBytes, FConverter->OutputSize(bytes));
  else
    EXPECT_LE(frames * FFrameBytes, FConverter->OutputSize(bytes));
}

TEST_P(CodecTest, SeekPositionsOnTheExactFrame) {
  const std::vector<std::int16_t> reference = DecodeFrom(FStream->Info().Start, true);
  const std::int64_t frames = reference.size() / GetParam().Channels;
  for (std::int64_t frame :
       {std::int64_t{0}, frames / 3, frames / 2 + 1, frames - 5, frames + 100}) {
    TMediaSeekResult seek;
    ASSERT_TRUE(FConverter->Seek(*FStream, frame, seek).Ok()) << frame;
    std::vector<std::int16_t> decoded = AsSamples(seek.Remainder);
    const std::vector<std::int16_t> rest = DecodeFrom(seek.NextSample, false);
    decoded.insert(decoded.end(), rest.begin(), rest.end());
    const std::size_t expected = (std::max<std::int64_t>(0, frames - frame)) * GetParam().Channels;
    ASSERT_EQ(decoded.size(), expected) << frame;
    int worst = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
      worst = std::max(worst, std::abs(decoded[i] - reference[frame * GetParam().Channels + i]));
    EXPECT_LE(worst, GetParam().SeekTolerance) << frame;
  }
}

TEST_P(CodecTest, ReadingNeedsRoomForOneWholeSample) {
  std::vector<std::uint8_t> buffer(FStream->Info().SampleSize ? FStream->Info().SampleSize - 1 : 8);
  TMediaReadResult read;
  EXPECT_EQ(FStream->Read(FStream->Info().Start, 1, buffer.data(), buffer.size(), read).Status,
            TMediaStatus::msBufferTooSmall);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, CodecTest,
    testing::Values(
        TCodecCase{"ima_adpcm", "wav", "-c:a adpcm_ima_wav", 22050, 2, 0x11, 25, 0, 0},
        TCodecCase{"ms_adpcm", "wav", "-c:a adpcm_ms", 22050, 1, 0x02, 30, 0, 0},
        // GSM's long-term predictor carries a pure tone's error from block to block: a seek,
        // which decodes a few blocks before its target, comes close but not bit-exact.
        TCodecCase{"gsm", "wav", "-c:a libgsm_ms", 8000, 1, 0x31, 18, 0, 64},
        TCodecCase{"mulaw", "wav", "-c:a pcm_mulaw", 8000, 2, 0x07, 32, 0, 0},
        TCodecCase{"mp3", "avi", "-c:a libmp3lame -b:a 128k", 44100, 2, 0x55, 20, 2400, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a corrupt block

struct TCorruptBlockCase {
  const char* Name;
  TCodecCase Codec;
  std::size_t CorruptByte;  // in a block: a header byte set to 0x7F, a value the codec refuses
  friend void PrintTo(const TCorruptBlockCase& value, std::ostream* out) { *out << value.Name; }
};

class CorruptBlockTest : public testing::TestWithParam<TCorruptBlockCase> {};

// A block that the decoder refuses takes its frames' time as silence: the blocks after it keep
// their frames' positions. Before, it decoded to nothing and every later frame came a block early.
TEST_P(CorruptBlockTest, DecodesToSilenceOfTheBlocksLength) {
  const TCodecCase& codec = GetParam().Codec;
  std::unique_ptr<TMediaFile> file;
  std::unique_ptr<TMediaAudioStream> stream;
  std::unique_ptr<TMediaConverter> converter;
  ASSERT_TRUE(TMediaFile::Open(MakeFixture(codec).string(), file).Ok());
  ASSERT_TRUE(file->GetAudioStream(0, stream).Ok());
  ASSERT_TRUE(TMediaConverter::Open(stream->Format(), converter).Ok());
  const std::size_t blockAlign = stream->WaveFormat().nBlockAlign;
  TBytes source(std::size_t{stream->Info().Length} * blockAlign);
  TMediaReadResult read;
  ASSERT_TRUE(stream->Read(0, stream->Info().Length, source.data(), source.size(), read).Ok());
  source.resize(read.Bytes);
  std::vector<std::uint8_t> intact, damaged;
  ASSERT_TRUE(converter->Convert(source.data(), source.size(), true, intact).Ok());
  const std::size_t blocks = source.size() / blockAlign;
  const std::size_t block = blocks / 3;
  source[block * blockAlign + GetParam().CorruptByte] = 0x7F;
  ASSERT_TRUE(converter->Convert(source.data(), source.size(), true, damaged).Ok());

  ASSERT_EQ(damaged.size(), intact.size());
  const std::size_t blockBytes = intact.size() / blocks;
  const auto first = static_cast<std::ptrdiff_t>(block * blockBytes);
  const auto end = first + static_cast<std::ptrdiff_t>(blockBytes);
  EXPECT_TRUE(std::all_of(damaged.begin() + first, damaged.begin() + end,
                          [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_TRUE(std::equal(damaged.begin(), damaged.begin() + first, intact.begin()));
  EXPECT_TRUE(std::equal(damaged.begin() + end, damaged.end(), intact.begin() + end));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, CorruptBlockTest,
    testing::Values(
        // The first channel's step index (bytes 2 and 3 of its header), at most 88.
        TCorruptBlockCase{
            "ima_adpcm", {"ima_adpcm", "wav", "-c:a adpcm_ima_wav", 22050, 2, 0x11, 0, 0, 0}, 2},
        // The first channel's predictor, at most 6.
        TCorruptBlockCase{
            "ms_adpcm", {"ms_adpcm", "wav", "-c:a adpcm_ms", 22050, 1, 0x02, 0, 0, 0}, 0},
        TCorruptBlockCase{
            "ms_adpcm_stereo", {"ms_adpcm2", "wav", "-c:a adpcm_ms", 22050, 2, 0x02, 0, 0, 0}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
