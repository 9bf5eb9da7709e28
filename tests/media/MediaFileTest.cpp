// Opening wave files and reading their audio stream by stream sample: information, format,
// exact bytes, positions, the end of the stream, buffers too small for one sample, a medium whose
// reads fail for a while, what reading a failing spot again costs, and a chunk of an AVI file that
// a failed read cut short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "MediaFile.h"
#include "MediaFixtures.h"
#include "WaveFormatCheck.h"

namespace {

constexpr std::int64_t kFrames = 1000;

struct TPcmCase {
  const char* Name;
  TBytes Format;
  friend void PrintTo(const TPcmCase& value, std::ostream* out) { *out << value.Name; }
};

TBytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  TBytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

TBytes TwelveBitMono() {
  TBytes format = PcmFormat(1, 8000, 16);
  FormatHeader(format)->wBitsPerSample = 12;
  return format;
}

class PcmWaveTest : public testing::TestWithParam<TPcmCase> {
 protected:
  void SetUp() override {
    const WAVEFORMATEX header = *FormatHeader(Format());
    FData = RandomBytes(kFrames * header.nBlockAlign, header.nBlockAlign);
    const auto path = FixturePath(std::string(GetParam().Name) + ".wav");
    WriteBytes(path, WaveFile(GetParam().Format, FData));
    ASSERT_TRUE(TMediaFile::Open(path.string(), FFile).Ok());
    ASSERT_TRUE(FFile->GetAudioStream(0, FStream).Ok());
  }
  TBytes& Format() { return const_cast<TBytes&>(GetParam().Format); }
  std::uint16_t BlockAlign() { return FormatHeader(Format())->nBlockAlign; }
  TBytes DataAt(std::int64_t sample, std::int64_t count) {
    return TBytes(FData.begin() + sample * BlockAlign(),
                  FData.begin() + (sample + count) * BlockAlign());
  }

  TBytes FData;
  std::unique_ptr<TMediaFile> FFile;
  std::unique_ptr<TMediaAudioStream> FStream;
};

TEST_P(PcmWaveTest, StreamInformationCountsBlocks) {
  const WAVEFORMATEX header = *FormatHeader(Format());
  const TMediaStreamInfo& info = FStream->Info();
  EXPECT_EQ(info.Type, streamtypeAUDIO);
  EXPECT_EQ(info.Scale, header.nBlockAlign);
  EXPECT_EQ(info.Rate, header.nAvgBytesPerSec);
  EXPECT_EQ(info.Start, 0u);
  EXPECT_EQ(info.Length, kFrames);
  EXPECT_EQ(info.SampleSize, header.nBlockAlign);
  EXPECT_EQ(FStream->Format(), GetParam().Format);
  EXPECT_TRUE(FStream->IsPcm());
  std::unique_ptr<TMediaTextStream> text;
  EXPECT_EQ(FFile->GetTextStream(0, text).Status, TMediaStatus::msNoStream);
}

TEST_P(PcmWaveTest, SequentialReadsGiveTheStoredBytes) {
  TBytes all, buffer(300 * BlockAlign());
  TMediaReadResult read;
  for (std::int64_t position = 0;; position += read.Samples) {
    const TMediaResult result = FStream->Read(position, 300, buffer.data(), buffer.size(), read);
    if (result.Status == TMediaStatus::msEndOfStream) break;
    ASSERT_TRUE(result.Ok()) << result.Text;
    ASSERT_EQ(read.Bytes, read.Samples * BlockAlign());
    all.insert(all.end(), buffer.begin(), buffer.begin() + read.Bytes);
  }
  EXPECT_EQ(all, FData);
}

TEST_P(PcmWaveTest, ReadsAtAnyPositionAreExact) {
  TBytes buffer(100 * BlockAlign());
  TMediaReadResult read;
  for (std::int64_t position : {777, 3, 500, 0, 999}) {
    ASSERT_TRUE(FStream->Read(position, 100, buffer.data(), buffer.size(), read).Ok());
    const std::int64_t expected = std::min<std::int64_t>(100, kFrames - position);
    ASSERT_EQ(read.Samples, expected) << position;
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + read.Bytes), DataAt(position, expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PcmWaveTest,
    testing::Values(TPcmCase{"u8_mono", PcmFormat(1, 22050, 8)},
                    TPcmCase{"s16_stereo", PcmFormat(2, 44100, 16)},
                    TPcmCase{"s24_mono", PcmFormat(1, 48000, 24)},
                    TPcmCase{"s12_mono", TwelveBitMono()},
                    TPcmCase{"extensible_s24_in_32", ExtensibleFormat(2, 44100, 32, 24, 3)},
                    TPcmCase{"extensible_s16_6ch", ExtensibleFormat(6, 48000, 16, 16, 0x3F)}),
    [](const auto& info) { return std::string(info.param.Name); });

class WaveReadTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path(), WaveFile(PcmFormat(2, 44100, 16), TBytes(kFrames * 4, 7)));
    ASSERT_TRUE(TMediaFile::Open(Path().string(), FFile).Ok());
    ASSERT_TRUE(FFile->GetAudioStream(0, FStream).Ok());
  }
  static std::filesystem::path Path() { return FixturePath("read.wav"); }

  std::unique_ptr<TMediaFile> FFile;
  std::unique_ptr<TMediaAudioStream> FStream;
};

TEST_F(WaveReadTest, ReadsOnlyWholeSamplesThatFit) {
  TBytes buffer(4 * 10 + 3);
  TMediaReadResult read;
  ASSERT_TRUE(FStream->Read(0, 50, buffer.data(), buffer.size(), read).Ok());
  EXPECT_EQ(read.Samples, 10);
  EXPECT_EQ(read.Bytes, 40u);
}

TEST_F(WaveReadTest, BufferSmallerThanOneSampleReadsNothingAndSaysWhy) {
  TBytes buffer(3);
  TMediaReadResult read;
  const TMediaResult result = FStream->Read(0, 1, buffer.data(), buffer.size(), read);
  EXPECT_EQ(result.Status, TMediaStatus::msBufferTooSmall);
  EXPECT_THAT(result.Text, testing::HasSubstr("cannot hold one stream sample"));
  EXPECT_EQ(read.Samples, 0);
}

TEST_F(WaveReadTest, EndOfStreamIsReportedAsSuch) {
  TBytes buffer(400);
  TMediaReadResult read;
  ASSERT_TRUE(FStream->Read(kFrames - 4, 100, buffer.data(), buffer.size(), read).Ok());
  EXPECT_EQ(read.Samples, 4);
  EXPECT_EQ(FStream->Read(kFrames, 100, buffer.data(), buffer.size(), read).Status,
            TMediaStatus::msEndOfStream);
  EXPECT_EQ(read.Samples, 0);
  EXPECT_EQ(FStream->Read(-1, 1, buffer.data(), buffer.size(), read).Status,
            TMediaStatus::msInvalidArgument);
}

TEST_F(WaveReadTest, SamplesMapToMillisecondsAndBack) {
  // Scale 4, rate 176400: one sample per 1/44100 s.
  EXPECT_EQ(FStream->SampleToTime(44100), 1000);
  EXPECT_EQ(FStream->SampleToTime(44099), 999);
  EXPECT_EQ(FStream->TimeToSample(500), 22050);
  EXPECT_EQ(FStream->TimeToSample(FStream->SampleToTime(4410000000)), 4410000000);
}

TEST_F(WaveReadTest, StreamsOutliveTheirFile) {
  FFile.reset();
  TBytes buffer(40);
  TMediaReadResult read;
  EXPECT_TRUE(FStream->Read(5, 10, buffer.data(), buffer.size(), read).Ok());
  EXPECT_EQ(read.Samples, 10);
}

// ---- wave files cut short

// A recording cut short by a crash, a file written as a stream with placeholder sizes: the
// 'data' chunk holds the whole blocks between its start and the nearer of its declared end and
// the file's end, and a RIFF size that ends before the chunks does not hide them.
struct TCutCase {
  const char* Name;
  std::uint32_t RiffSize;     // as stored
  std::uint32_t DataSize;     // as stored
  std::size_t FileDataBytes;  // what the file holds after the 'data' chunk's header
  std::int64_t Frames;        // the stream's length
  friend void PrintTo(const TCutCase& value, std::ostream* out) { *out << value.Name; }
};

class CutWaveTest : public testing::TestWithParam<TCutCase> {};

TEST_P(CutWaveTest, HoldsTheWholeBlocksTheFileHolds) {
  const TCutCase& cut = GetParam();
  constexpr std::uint32_t kBlockAlign = 4;  // 16-bit stereo
  const TBytes data = RandomBytes(cut.FileDataBytes, 11);
  TBytes bytes = WaveFile(PcmFormat(2, 44100, 16), data);
  bytes.resize(kWaveDataOffset + data.size());  // without the pad byte of an odd chunk
  bytes =
      With32(With32(bytes, kWaveRiffSizeOffset, cut.RiffSize), kWaveDataSizeOffset, cut.DataSize);
  const auto path = FixturePath(std::string(cut.Name) + ".wav");
  WriteBytes(path, bytes);

  std::unique_ptr<TMediaFile> file;
  const TMediaResult opened = TMediaFile::Open(path.string(), file);
  ASSERT_TRUE(opened.Ok()) << opened.Text;
  std::unique_ptr<TMediaAudioStream> stream;
  ASSERT_TRUE(file->GetAudioStream(0, stream).Ok());
  EXPECT_EQ(stream->Info().Length, cut.Frames);

  TBytes all, buffer(300 * kBlockAlign);
  TMediaReadResult read;
  for (std::int64_t position = 0;; position += read.Samples) {
    const TMediaResult result = stream->Read(position, 300, buffer.data(), buffer.size(), read);
    if (result.Status == TMediaStatus::msEndOfStream) break;
    ASSERT_TRUE(result.Ok()) << result.Text;
    all.insert(all.end(), buffer.begin(), buffer.begin() + read.Bytes);
  }
  const auto heldBytes = static_cast<std::ptrdiff_t>(cut.Frames * kBlockAlign);
  EXPECT_TRUE(all == TBytes(data.begin(), data.begin() + heldBytes));

  // A read that ends at the last whole block, after a jump back.
  ASSERT_TRUE(stream->Read(cut.Frames - 7, 100, buffer.data(), buffer.size(), read).Ok());
  EXPECT_EQ(read.Samples, 7);
  EXPECT_TRUE(TBytes(buffer.begin(), buffer.begin() + read.Bytes) ==
              TBytes(data.begin() + heldBytes - 7 * kBlockAlign, data.begin() + heldBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Files, CutWaveTest,
    testing::Values(TCutCase{"data_size_past_the_end", 4036, 1000000, 4000, 1000},
                    TCutCase{"placeholder_sizes", 0xFFFFFFFF, 0xFFFFFFFF, 4000, 1000},
                    TCutCase{"recording_cut_in_a_block", 8036, 8000, 2003, 500},
                    TCutCase{"riff_size_before_the_chunks", 4, 0xFFFFFFFF, 4000, 1000},
                    TCutCase{"riff_size_zero_data_size_nearer", 0, 2002, 4000, 500}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a medium that fails for a while

// Reads beyond what the demuxer holds in its buffer, while every read of the file fails, answer a
// read error, again and again; once the medium is back the same read gives the stored bytes.
// In the AVI file without an index, where nothing has been read yet, the demuxer's seek fails
// and the reader falls back to reopening the demuxer, which fails as well on the failing medium.
class FailingMediumTest : public testing::TestWithParam<TBlockFile> {};

TEST_P(FailingMediumTest, ReadsFailWhileTheMediumFailsAndResumeAfter) {
  constexpr std::int64_t kSamples = 60000, kFar = 40000, kCount = 100;
  const TBlockFile& file = GetParam();
  const std::uint16_t blockAlign = ReadWaveFormatEx(file.Format).nBlockAlign;
  const TBytes data = RandomBytes(kSamples * blockAlign, 5);
  const auto path = FixturePath(std::string("failing_") + file.Name);
  WriteBytes(path, file.Of(data));
  std::unique_ptr<TMediaFile> opened;
  std::unique_ptr<TMediaAudioStream> stream;
  ASSERT_TRUE(TMediaFile::Open(path.string(), opened).Ok());
  ASSERT_TRUE(opened->GetAudioStream(0, stream).Ok());
  TBytes buffer(kCount * blockAlign);
  TMediaReadResult read;

  TFailingMedium medium(path);
  medium.Fail();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const TMediaResult result = stream->Read(kFar, kCount, buffer.data(), buffer.size(), read);
    EXPECT_EQ(result.Status, TMediaStatus::msReadError) << attempt << ": " << result.Text;
  }
  medium.Restore();
  const TMediaResult result = stream->Read(kFar, kCount, buffer.data(), buffer.size(), read);
  ASSERT_TRUE(result.Ok()) << result.Text;
  EXPECT_EQ(read.Samples, kCount);
  EXPECT_TRUE(buffer == TBytes(data.begin() + kFar * blockAlign,
                               data.begin() + (kFar + kCount) * blockAlign));
}

INSTANTIATE_TEST_SUITE_P(Files, FailingMediumTest,
                         testing::Values(TBlockFile{"pcm_wave", PcmFormat(2, 44100, 16)},
                                         TBlockFile{"mulaw_wave", MuLawFormat()},
                                         TBlockFile{"avi", PcmFormat(2, 44100, 16), true},
                                         TBlockFile{"avi_without_index", PcmFormat(2, 44100, 16),
                                                    true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- a spot of a file that fails

constexpr int kRetries = 5;

// What the reads retried while a spot of the file fails read, all kRetries of them together.
struct TRetries {
  std::uint64_t BytesRead = 0;    // outside the spot
  std::uint64_t FailedReads = 0;  // of the spot
};

// The reads retried while a spot of the file fails, the stream having been read up to the spot,
// for a file of `dataBytes` bytes of samples.
TRetries RetriedReads(const TBlockFile& file, std::size_t dataBytes) {
  constexpr std::int64_t kCount = 800;
  const std::uint16_t blockAlign = ReadWaveFormatEx(file.Format).nBlockAlign;
  const TBytes data = RandomBytes(dataBytes / blockAlign * blockAlign, 7);
  const TBytes bytes = file.Of(data);
  const auto path = FixturePath(std::string("spot_") + file.Name + std::to_string(dataBytes));
  WriteBytes(path, bytes);
  std::unique_ptr<TMediaFile> opened;
  std::unique_ptr<TMediaAudioStream> stream;
  EXPECT_TRUE(TMediaFile::Open(path.string(), opened).Ok());
  EXPECT_TRUE(opened->GetAudioStream(0, stream).Ok());
  TFailingMedium medium(path);
  medium.FailSpot(bytes.size() * 6 / 10, bytes.size() * 7 / 10);
  TBytes buffer(kCount * blockAlign);
  TMediaReadResult read;
  std::int64_t sample = 0;
  while (stream->Read(sample, kCount, buffer.data(), buffer.size(), read).Ok())
    sample += read.Samples;
  const std::uint64_t bytesBefore = medium.BytesRead();
  const std::uint64_t failedBefore = medium.FailedReads();
  for (int retry = 0; retry < kRetries; ++retry)
    EXPECT_EQ(stream->Read(sample, kCount, buffer.data(), buffer.size(), read).Status,
              TMediaStatus::msReadError);
  const TRetries retries{medium.BytesRead() - bytesBefore, medium.FailedReads() - failedBefore};
  medium.Restore();
  EXPECT_TRUE(stream->Read(sample, kCount, buffer.data(), buffer.size(), read).Ok());
  EXPECT_TRUE(TBytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.Bytes)) ==
              TBytes(data.begin() + sample * blockAlign,
                     data.begin() + sample * blockAlign + static_cast<std::ptrdiff_t>(read.Bytes)));
  return retries;
}

class FailingSpotTest : public testing::TestWithParam<TBlockFile> {};

constexpr std::size_t kShortBytes = 256 << 10;

// A read retried at a failing spot reads neither the file again from its start nor its index:
// the cost of a retry does not grow with the file's length.
TEST_P(FailingSpotTest, ARetryCostsNoMoreInALongerFile) {
  // The headers and the demuxer's buffer at the spot, a few times over.
  constexpr std::uint64_t kMaxBytesPerRetry = 128 << 10;
  const std::uint64_t shorter = RetriedReads(GetParam(), kShortBytes).BytesRead / kRetries;
  const std::uint64_t longer = RetriedReads(GetParam(), 4 * kShortBytes).BytesRead / kRetries;
  EXPECT_LE(shorter, kMaxBytesPerRetry);
  EXPECT_LE(longer, kMaxBytesPerRetry);
  // At most one buffer of the demuxer more, wherever the spot falls in it.
  EXPECT_LE(longer, shorter + (32 << 10)) << "a retry reads more in the longer file";
}

// While the spot fails, a retry tries the read that failed once more, and nothing else: it opens
// no demuxer, which would read the file's headers and be handed every packet position known so
// far (the whole index of an AVI file), work that grows with the file. Once that read succeeds a
// demuxer opens again and reading goes on (RetriedReads checks the bytes). Before, every retry
// opened one.
TEST_P(FailingSpotTest, ARetryTriesTheFailedReadAlone) {
  for (const std::size_t dataBytes : {kShortBytes, 4 * kShortBytes}) {
    const TRetries retries = RetriedReads(GetParam(), dataBytes);
    EXPECT_EQ(retries.BytesRead, 0u) << dataBytes;
    EXPECT_EQ(retries.FailedReads, std::uint64_t{kRetries}) << dataBytes;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailingSpotTest,
    testing::Values(TBlockFile{"wave", PcmFormat(1, 8000, 8)},
                    // Chunks of a hundredth of a second: an index of about a sixth of the file.
                    TBlockFile{"avi", PcmFormat(1, 8000, 8), true, true, 100},
                    TBlockFile{"avi_without_index", PcmFormat(1, 8000, 8), true, false, 100}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a packet cut short by a failed read

// Every stream sample of `stream` from its start, one at a time; a read that fails makes
// `onFailure` run (it may bring the medium back) and is tried again, up to `maxFailures` times in
// all.
std::vector<TBytes> ReadEverySample(TMediaAudioStream& stream,
                                    const std::function<void()>& onFailure, int maxFailures,
                                    int& failures) {
  std::vector<TBytes> samples;
  TBytes buffer(64 << 10);
  TMediaReadResult read;
  failures = 0;
  for (std::int64_t sample = stream.Info().Start;;) {
    const TMediaResult result = stream.Read(sample, 1, buffer.data(), buffer.size(), read);
    if (result.Status == TMediaStatus::msEndOfStream) break;
    if (!result.Ok()) {
      EXPECT_EQ(result.Status, TMediaStatus::msReadError) << result.Text;
      if (++failures > maxFailures) break;
      onFailure();
      continue;
    }
    samples.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.Bytes));
    sample += read.Samples;
  }
  return samples;
}

// MP3 in AVI, a chunk (a stream sample) to an MPEG frame. A read of the medium that fails in the
// middle of a chunk cuts the demuxer's packet short; that packet is the failed read, and once the
// medium reads again the retry reads the whole chunk. Before, the cut packet was handed on as the
// chunk, the error came only with the next one, and the retry went on after the cut chunk: its
// frame was lost.
TEST(FailingSpotTest, AChunkCutShortByAFailedReadIsReadWholeOnTheRetry) {
  const auto path = EncodedFixture("mp3-failing.v1.avi", SineSignal(44100, 2, 6 * 44100, 440, 0.5),
                                   44100, 2, "-c:a libmp3lame -b:a 96k");
  const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path));
  std::unique_ptr<TMediaFile> file;
  std::unique_ptr<TMediaAudioStream> stream;
  int failures = 0;
  ASSERT_TRUE(TMediaFile::Open(path.string(), file).Ok());
  ASSERT_TRUE(file->GetAudioStream(0, stream).Ok());
  ASSERT_EQ(stream->Info().SampleSize, 0u);
  const std::vector<TBytes> expected = ReadEverySample(
      *stream, [] {}, 0, failures);
  ASSERT_GT(expected.size(), 200u);
  // Spots of one byte past what the demuxer read as it opened (its buffer's worth).
  for (const std::uint64_t spot : {size / 2, size * 2 / 3, size * 4 / 5}) {
    SCOPED_TRACE(spot);
    stream.reset();  // the medium fails on the one descriptor open on the file
    ASSERT_TRUE(TMediaFile::Open(path.string(), file).Ok());
    ASSERT_TRUE(file->GetAudioStream(0, stream).Ok());
    TFailingMedium medium(path);
    medium.FailSpot(spot, spot + 1);
    const std::vector<TBytes> read = ReadEverySample(
        *stream, [&medium] { medium.Restore(); }, 1, failures);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
  }
}

}  // namespace
