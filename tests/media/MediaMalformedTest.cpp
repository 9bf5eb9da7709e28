// Files that are not wave or AVI files, or whose headers are broken: each is refused with a
// clear error, nothing is read past a buffer (the ASan build checks that), and a playlist or
// concatenation script named .wav makes nothing else open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "MediaFile.h"
#include "MediaFixtures.h"

namespace {

// Stereo 16-bit PCM at 44100 Hz with 4000 data bytes (1000 frames). Its 18-byte format puts the
// 'data' chunk's size at kWaveDataSizeOffset, which the header-cutting cases below rely on.
TBytes GoodWave() {
  return WaveFile(PcmFormat(2, 44100, 16), TBytes(4000, 1));
}

TBytes Text(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

// The header is edited in place before WaveFile lays out the chunks, so the 'fmt ' chunk keeps its
// 18 bytes and the offsets of GoodWave still hold; only the changed field is wrong.
TBytes WaveWithFormat(const std::function<void(WAVEFORMATEX&)>& change) {
  TBytes format = PcmFormat(2, 44100, 16);
  change(*FormatHeader(format));
  return WaveFile(format, TBytes(4000, 1));
}

// Bytes is called when the test runs, so each case builds its own file. TextPart must occur in the
// error text, and Name names both the test and its file.
struct TMalformedCase {
  const char* Name;
  std::function<TBytes()> Bytes;
  TMediaStatus Expected;
  const char* TextPart;
  friend void PrintTo(const TMalformedCase& value, std::ostream* out) { *out << value.Name; }
};

class MalformedFileTest : public testing::TestWithParam<TMalformedCase> {};

TEST_P(MalformedFileTest, IsRefusedWithAClearError) {
  // Every case is written under a .wav name, so the refusal has to come from the content and not
  // from the extension.
  const auto path = FixturePath(std::string(GetParam().Name) + ".wav");
  WriteBytes(path, GetParam().Bytes());
  std::unique_ptr<TMediaFile> file;
  const TMediaResult result = TMediaFile::Open(path.string(), file);
  EXPECT_EQ(result.Status, GetParam().Expected) << result.Text;
  EXPECT_THAT(result.Text, testing::HasSubstr(GetParam().TextPart));
  // A refused file must not leave a half-opened object behind in `file`.
  EXPECT_EQ(file, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFileTest,
    testing::Values(
        TMalformedCase{"empty", [] { return TBytes(); }, TMediaStatus::msNotMediaFile,
                       "Not a wave"},
        TMalformedCase{"not_media", [] { return Text("just some text, long enough\n"); },
                       TMediaStatus::msNotMediaFile, "Not a wave"},
        TMalformedCase{"other_riff_form",
                       [] {
                         auto bytes = GoodWave();
                         // Byte 8 holds the RIFF form type. Replacing it keeps a well-formed RIFF
                         // header, and the error is expected to name the form it found.
                         std::memcpy(&bytes[8], "RMID", 4);
                         return bytes;
                       },
                       TMediaStatus::msNotMediaFile, "RMID"},
        TMalformedCase{"truncated_header",
                       [] {
                         auto bytes = GoodWave();
                         // 30 bytes are the RIFF header (12), the 'fmt ' chunk header (8) and only
                         // 10 of the 18 format bytes.
                         bytes.resize(30);
                         return bytes;
                       },
                       TMediaStatus::msBadHeader, "runs past the end"},
        TMalformedCase{"format_cut_with_a_placeholder_riff_size",
                       [] {
                         // With 0xFFFFFFFF in the RIFF size, the chunk has to be checked against
                         // the real file length rather than against the RIFF size. That is why the
                         // error names the 18-byte chunk.
                         auto bytes = With32(GoodWave(), kWaveRiffSizeOffset, 0xFFFFFFFF);
                         bytes.resize(30);
                         return bytes;
                       },
                       TMediaStatus::msBadHeader, "'fmt ' of 18 bytes runs past the end"},
        TMalformedCase{"no_data_chunk",
                       [] {
                         auto bytes = GoodWave();
                         // kWaveDataSizeOffset - 4 is 38, the end of the 'fmt ' chunk, so the
                         // whole 'data' chunk is gone. The RIFF size is then set to the 30 bytes
                         // that remain, so the missing chunk is the only fault.
                         bytes.resize(kWaveDataSizeOffset - 4);
                         return With32(bytes, kWaveRiffSizeOffset,
                                       static_cast<std::uint32_t>(bytes.size() - 8));
                       },
                       TMediaStatus::msBadHeader, "no 'data' chunk"},
        TMalformedCase{"data_chunk_header_cut",
                       [] {
                         // A RIFF size of 0 and a cut at byte 40 leave just 2 bytes of the 'data'
                         // chunk's id at 38. This must be reported as a missing chunk, not read as
                         // a header.
                         auto bytes = With32(GoodWave(), kWaveRiffSizeOffset, 0);
                         bytes.resize(kWaveDataSizeOffset - 2);
                         return bytes;
                       },
                       TMediaStatus::msBadHeader, "no 'data' chunk"},
        TMalformedCase{"zero_rate",
                       [] { return WaveWithFormat([](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; }); },
                       TMediaStatus::msBadFormat, "sample rate 0"},
        TMalformedCase{
            "zero_byte_rate",
            [] { return WaveWithFormat([](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 0; }); },
            TMediaStatus::msBadFormat, "0 bytes per second"},
        TMalformedCase{"huge_channel_count",
                       [] { return WaveWithFormat([](WAVEFORMATEX& f) { f.nChannels = 65535; }); },
                       TMediaStatus::msBadFormat, "65535 channels"},
        TMalformedCase{"pcm_block_align_disagrees",
                       [] { return WaveWithFormat([](WAVEFORMATEX& f) { f.nBlockAlign = 3; }); },
                       TMediaStatus::msBadFormat, "block align 3 for 2 channels of 16 bits"},
        TMalformedCase{"pcm_zero_bits",
                       [] { return WaveWithFormat([](WAVEFORMATEX& f) { f.wBitsPerSample = 0; }); },
                       TMediaStatus::msBadFormat, "0 bits per sample"},
        TMalformedCase{"pcm_64_bits",
                       [] {
                         return WaveWithFormat([](WAVEFORMATEX& f) {
                           f.wBitsPerSample = 64;
                           // 16 is 2 channels of 8 bytes, so the block align agrees and only the
                           // bit depth is refused.
                           f.nBlockAlign = 16;
                         });
                       },
                       TMediaStatus::msBadFormat, "64 bits per sample"},
        TMalformedCase{"compressed_block_align_zero",
                       [] {
                         return WaveWithFormat([](WAVEFORMATEX& f) {
                           f.wFormatTag = 0x11;
                           // For a non-PCM tag the block align is not derived from the bit depth,
                           // so a zero has to be caught on its own.
                           f.nBlockAlign = 0;
                         });
                       },
                       TMediaStatus::msBadFormat, "block align 0"},
        TMalformedCase{"compressed_extra_bytes_missing",
                       [] {
                         return WaveWithFormat([](WAVEFORMATEX& f) {
                           f.wFormatTag = 0x02;
                           // cbSize claims 32 extra bytes, but the 'fmt ' chunk holds none after
                           // its 18 bytes.
                           f.cbSize = 32;
                         });
                       },
                       TMediaStatus::msBadFormat, "cbSize 32"},
        TMalformedCase{"extensible_too_short",
                       [] {
                         // The extensible tag on an 18-byte header: the fields that this tag needs
                         // are not in the chunk.
                         return WaveWithFormat(
                             [](WAVEFORMATEX& f) { f.wFormatTag = WAVE_FORMAT_EXTENSIBLE; });
                       },
                       TMediaStatus::msBadFormat, "extensible header of 18 bytes"},
        TMalformedCase{
            "extensible_valid_bits_above_container",
            [] { return WaveFile(ExtensibleFormat(2, 44100, 16, 24, 3), TBytes(400, 0)); },
            TMediaStatus::msBadFormat, "24 valid bits"},
        TMalformedCase{"avi_without_streams", [] { return AviFile({}); }, TMediaStatus::msBadHeader,
                       "no stream headers"},
        TMalformedCase{"avi_audio_zero_rate",
                       [] {
                         // Fields in order: type, scale 1, rate 0, start 0, sample size 4, format,
                         // one chunk. A rate of 0 gives the stream no duration per sample.
                         TAviStreamSpec audio{streamtypeAUDIO, 1, 0, 0, 4, PcmFormat(2, 44100, 16),
                                              {TBytes(400, 0)}};
                         return AviFile({audio});
                       },
                       TMediaStatus::msBadHeader, "scale 1 and rate 0"},
        TMalformedCase{"avi_sample_size_disagrees",
                       [] {
                         // The format's blocks are 4 bytes (2 channels of 16 bits), but the stream
                         // header claims 2-byte samples.
                         TAviStreamSpec audio{
                             streamtypeAUDIO, 1, 44100, 0, 2, PcmFormat(2, 44100, 16),
                             {TBytes(400, 0)}};
                         return AviFile({audio});
                       },
                       TMediaStatus::msBadHeader, "sample size 2"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Watches a file for any open or read while it lives.
class TOpenWatch {
 public:
  // The inotify descriptor is non-blocking, so Touched can poll without waiting. Only opens and
  // reads of the watched path are reported.
  explicit TOpenWatch(const std::filesystem::path& path)
      : FDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(FDescriptor, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~TOpenWatch() { close(FDescriptor); }
  // Any event queued since construction makes read return a positive count. With nothing queued
  // the non-blocking read returns -1, which counts as untouched.
  bool Touched() const {
    char events[4096];
    return read(FDescriptor, events, sizeof events) > 0;
  }

 private:
  int FDescriptor;
};

TEST(MediaFileSafetyTest, PlaylistsAndScriptsNamedWaveOpenNothingElse) {
  const auto target = FixturePath("target.wav");
  WriteBytes(target, GoodWave());
  // A live-stream playlist and a concatenation script that both name the target, plus a playlist
  // that names a network stream. None of them may lead Open to fetch what it names.
  const std::string scripts[] = {
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + target.string() + "\n#EXT-X-ENDLIST\n",
      "ffconcat version 1.0\nfile '" + target.string() + "'\n",
      "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:9/stream.wav\n"};
  // Numbers the script files, so each script gets its own path.
  int number = 0;
  for (const std::string& script : scripts) {
    const auto path = FixturePath("script" + std::to_string(number++) + ".wav");
    WriteBytes(path, Text(script));
    // A fresh watch is made for each script after the script is written, so only what Open does is
    // seen.
    TOpenWatch watch(target);
    std::unique_ptr<TMediaFile> file;
    EXPECT_EQ(TMediaFile::Open(path.string(), file).Status, TMediaStatus::msNotMediaFile) << script;
    EXPECT_FALSE(watch.Touched()) << script;
  }
}

TEST(MediaFileSafetyTest, OnlyExistingRegularFilesAreOpened) {
  std::unique_ptr<TMediaFile> file;
  const TMediaResult missing = TMediaFile::Open(FixturePath("missing.wav").string(), file);
  EXPECT_EQ(missing.Status, TMediaStatus::msFileNotFound);
  EXPECT_THAT(missing.Text, testing::HasSubstr("missing.wav"));
  // The fixture folder itself exists but is a directory.
  EXPECT_EQ(TMediaFile::Open(FixtureFolder().string(), file).Status,
            TMediaStatus::msNotRegularFile);
  // A pipe named like a wave file is refused at once instead of blocking the reader.
  const auto pipe = FixturePath("pipe.wav");
  // Opening a FIFO for reading waits for a writer, so a plain open here would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(TMediaFile::Open(pipe.string(), file).Status, TMediaStatus::msNotRegularFile);
}

}  // namespace
