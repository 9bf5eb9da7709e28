// AVI files: PCM audio made by the ffmpeg tool, read by the stream header's own units; and an
// AVI with a text stream (written by our own writer, as the tool cannot), whose captions come
// at the right times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "MediaFile.h"
#include "MediaFixtures.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 30000;

std::vector<std::int16_t> Signal() {
  return SineSignal(kRate, 2, kFrames, 1000, 0.5);
}

std::filesystem::path PcmAvi() {
  return EncodedFixture("pcm.v1.avi", Signal(), kRate, 2, "-c:a pcm_s16le");
}

TEST(AviPcmTest, StreamUsesTheHeaderUnitsAndReadsExactly) {
  std::unique_ptr<TMediaFile> file;
  ASSERT_TRUE(TMediaFile::Open(PcmAvi().string(), file).Ok());
  std::unique_ptr<TMediaAudioStream> stream;
  ASSERT_TRUE(file->GetAudioStream(0, stream).Ok());
  const TMediaStreamInfo& info = stream->Info();
  EXPECT_EQ(info.Type, streamtypeAUDIO);
  EXPECT_EQ(std::uint64_t{info.Rate} * 4 / info.Scale, std::uint64_t{kRate} * 4);  // 1/44100 s each
  EXPECT_EQ(info.SampleSize, 4u);
  EXPECT_EQ(info.Length, kFrames);
  EXPECT_TRUE(stream->IsPcm());

  const TBytes expected = AsBytes(Signal());
  TBytes buffer(1500 * 4);
  TMediaReadResult read;
  for (std::int64_t position : {0, 12345, 511, 29000, 12345 + 1500}) {
    ASSERT_TRUE(stream->Read(position, 1500, buffer.data(), buffer.size(), read).Ok()) << position;
    ASSERT_EQ(read.Samples, std::min<std::int64_t>(1500, kFrames - position));
    EXPECT_TRUE(
        std::equal(buffer.begin(), buffer.begin() + read.Bytes, expected.begin() + position * 4))
        << position;
  }
  EXPECT_EQ(stream->Read(kFrames, 1, buffer.data(), buffer.size(), read).Status,
            TMediaStatus::msEndOfStream);
}

// MPEG audio stored one frame per chunk under a sample size equal to its block align (1152), as
// some writers do: each chunk is one stream sample, as the demuxer counts them.
TEST(AviMpegTest, FramePerChunkStreamsCountChunks) {
  const auto encoded = EncodedFixture("mp3-chunks.v1.avi", SineSignal(kRate, 2, 20000, 440, 0.3),
                                      kRate, 2, "-c:a libmp3lame -b:a 128k");
  std::unique_ptr<TMediaFile> source;
  ASSERT_TRUE(TMediaFile::Open(encoded.string(), source).Ok());
  std::unique_ptr<TMediaAudioStream> stream;
  ASSERT_TRUE(source->GetAudioStream(0, stream).Ok());
  TAviStreamSpec audio{
      streamtypeAUDIO, stream->Info().Scale, stream->Info().Rate, 0, 1152, stream->Format(), {}};
  TBytes buffer(4096);
  TMediaReadResult read;
  for (std::int64_t sample = 0; stream->Read(sample, 1, buffer.data(), buffer.size(), read).Ok();
       ++sample)
    audio.Chunks.emplace_back(buffer.begin(), buffer.begin() + read.Bytes);
  ASSERT_EQ(FormatHeader(audio.Format)->nBlockAlign, 1152);
  ASSERT_GT(audio.Chunks.size(), 10u);

  const auto path = FixturePath("mp3-sample-size.avi");
  TBytes bytes = AviFile({audio});
  // Such writers count the chunks in dwLength.
  const auto chunks = static_cast<std::uint32_t>(audio.Chunks.size());
  std::memcpy(&bytes[kAviFirstStreamLengthOffset], &chunks, sizeof chunks);
  WriteBytes(path, bytes);
  std::unique_ptr<TMediaFile> file;
  ASSERT_TRUE(TMediaFile::Open(path.string(), file).Ok());
  ASSERT_TRUE(file->GetAudioStream(0, stream).Ok());
  EXPECT_EQ(stream->Info().SampleSize, 0u);
  for (std::int64_t sample : {7, 2, 9}) {
    ASSERT_TRUE(stream->Read(sample, 1, buffer.data(), buffer.size(), read).Ok());
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + read.Bytes), audio.Chunks[sample]) << sample;
  }
}

// Six seconds of 8 kHz mono audio after a text stream of one caption per half second
// (scale 1000, rate 2000) whose samples start at number 2.
class AviTextTest : public testing::Test {
 protected:
  void SetUp() override {
    TAviStreamSpec text{streamtypeTEXT, 1000, 2000, 2, 0, {}, {}};
    TAviStreamSpec audio{streamtypeAUDIO, 1, 8000, 0, 2, PcmFormat(1, 8000, 16), {}};
    for (int second = 0; second < 6; ++second) audio.Chunks.push_back(TBytes(16000, 0));
    for (int caption = 0; caption < 12; ++caption) {
      const std::string line = "caption " + std::to_string(caption);
      text.Chunks.push_back(TBytes(line.begin(), line.end()));
    }
    const auto path = FixturePath("text.avi");
    WriteBytes(path, AviFile({text, audio}));
    ASSERT_TRUE(TMediaFile::Open(path.string(), FFile).Ok());
    ASSERT_TRUE(FFile->GetAudioStream(0, FAudio).Ok());
    ASSERT_TRUE(FFile->GetTextStream(0, FText).Ok());
  }

  // What a player shows for the buffer starting at audio frame `frame`.
  std::string CaptionAt(std::int64_t frame) {
    const std::int64_t sample = FText->TimeToSample(FAudio->SampleToTime(frame));
    TMediaReadResult size;
    if (!FText->ReadSize(sample, 1, size).Ok()) return "<none>";
    std::string text(size.Bytes, '\0');
    TMediaReadResult read;
    EXPECT_TRUE(FText->Read(sample, 1, text.data(), text.size(), read).Ok());
    EXPECT_EQ(read.Bytes, size.Bytes);
    return text;
  }

  std::unique_ptr<TMediaFile> FFile;
  std::unique_ptr<TMediaAudioStream> FAudio;
  std::unique_ptr<TMediaTextStream> FText;
};

TEST_F(AviTextTest, TextStreamKeepsItsOwnUnits) {
  const TMediaStreamInfo& info = FText->Info();
  EXPECT_EQ(info.Type, streamtypeTEXT);
  EXPECT_EQ(info.Scale, 1000u);
  EXPECT_EQ(info.Rate, 2000u);
  EXPECT_EQ(info.Start, 2u);
  EXPECT_EQ(info.Length, 12u);
  EXPECT_EQ(FAudio->Info().Length, 48000u);
}

TEST_F(AviTextTest, CaptionsComeAtTheirTimes) {
  // Text sample n is shown from n x 0.5 s; its chunks start at sample 2.
  EXPECT_EQ(CaptionAt(0), "<none>");
  EXPECT_EQ(CaptionAt(8000), "caption 0");
  EXPECT_EQ(CaptionAt(11999), "caption 0");
  EXPECT_EQ(CaptionAt(12000), "caption 1");
  EXPECT_EQ(CaptionAt(47999), "caption 9");
}

TEST_F(AviTextTest, TextReadsWholeSamplesOnly) {
  TMediaReadResult size;
  ASSERT_TRUE(FText->ReadSize(2, 3, size).Ok());
  EXPECT_EQ(size.Samples, 3);
  EXPECT_EQ(size.Bytes, 27u);
  std::string text(20, '\0');
  TMediaReadResult read;
  ASSERT_TRUE(FText->Read(2, 3, text.data(), text.size(), read).Ok());
  EXPECT_EQ(read.Samples, 2);
  EXPECT_EQ(text.substr(0, read.Bytes), "caption 0caption 1");
  EXPECT_EQ(FText->Read(2, 1, text.data(), 5, read).Status, TMediaStatus::msBufferTooSmall);
  EXPECT_EQ(FText->Read(14, 1, text.data(), text.size(), read).Status, TMediaStatus::msEndOfStream);
  EXPECT_EQ(FText->Read(1, 1, text.data(), text.size(), read).Status,
            TMediaStatus::msInvalidArgument);
}

}  // namespace
