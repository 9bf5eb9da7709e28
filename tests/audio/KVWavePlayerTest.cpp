// The wave file player on files made by the tests: every format plays from start to end with
// every frame (PCM as stored, other encodings decoded), captions arrive with the buffers that
// play them, and malformed files are refused with the player's messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "ClassRegistry.h"
#include "WavePlayerTesting.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Everything the media layer decodes from a compressed file, from its first sample on.
TBytes DecodeAll(const std::filesystem::path& path) {
  std::unique_ptr<TMediaFile> file;
  std::unique_ptr<TMediaAudioStream> stream;
  std::unique_ptr<TMediaConverter> converter;
  EXPECT_TRUE(TMediaFile::Open(path.string(), file).Ok());
  EXPECT_TRUE(file->GetAudioStream(0, stream).Ok());
  EXPECT_TRUE(TMediaConverter::Open(stream->Format(), converter).Ok());
  TBytes source(1 << 20), pcm;
  TMediaReadResult read;
  bool start = true;
  for (std::int64_t sample = stream->Info().Start;
       stream->Read(sample, 64, source.data(), source.size(), read).Ok(); sample += read.Samples) {
    EXPECT_TRUE(converter->Convert(source.data(), read.Bytes, start, pcm).Ok());
    start = false;
  }
  return pcm;
}

std::filesystem::path WaveFixture(const std::string& name, const TBytes& format,
                                  const TBytes& data) {
  const auto path = FixturePath(name);
  WriteBytes(path, WaveFile(format, data));
  return path;
}

TBytes Numbered(std::size_t bytes) {
  TBytes data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

std::filesystem::path Encoded(const std::string& name, std::uint32_t rate, std::uint16_t channels,
                              const std::string& options) {
  return EncodedFixture(name, SineSignal(rate, channels, rate * 6 / 10, 440, 0.5), rate, channels,
                        options);
}

// ---- formats

struct TFormatCase {
  const char* Name;
  std::function<std::filesystem::path()> Make;
  bool Compressed;
  std::uint16_t Channels;
  std::uint32_t Rate;
  std::uint16_t ContainerBits;  // of the announced format
  std::uint16_t ValidBits;
  std::int32_t FrameDelayMs;
  friend void PrintTo(const TFormatCase& value, std::ostream* out) { *out << value.Name; }
};

class WavePlayerFormatTest : public testing::TestWithParam<TFormatCase> {};

TEST_P(WavePlayerFormatTest, PlaysEveryFrameFromStartToEnd) {
  const TFormatCase& format = GetParam();
  const std::filesystem::path path = format.Make();
  auto player = MakePlayer(path);
  TOutputSink sink(*player->GetOutputPin());
  int stops = 0;
  player->SetOnStop([&](TLockComponent*) { ++stops; });
  player->Open();
  const TKVWaveFormatExtensible announced = player->GetWaveFormat();
  EXPECT_EQ(announced.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(announced.Format.nChannels, format.Channels);
  EXPECT_EQ(announced.Format.nSamplesPerSec, format.Rate);
  EXPECT_EQ(announced.Format.wBitsPerSample, format.ContainerBits);
  EXPECT_EQ(announced.Samples.wValidBitsPerSample, format.ValidBits);
  EXPECT_EQ(announced.dwChannelMask, (1u << format.Channels) - 1);
  EXPECT_EQ(player->GetFrameDelay(), format.FrameDelayMs);
  const std::int64_t length = player->GetSamplesCount();

  const TBytes played = PlayToEnd(*player, sink);
  const TBytes expected = format.Compressed ? DecodeAll(path) : ChunkOf(ReadBytes(path), "data");
  const std::size_t frameBytes = announced.Format.nBlockAlign;
  EXPECT_EQ(played.size() / frameBytes, expected.size() / frameBytes);
  EXPECT_TRUE(played == expected) << "the played bytes differ from the file's";
  EXPECT_EQ(length * std::int64_t(frameBytes), std::int64_t(expected.size()));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(StreamOperations(sink).back(), "endstop");
  for (const auto& buffer : sink.Buffers()) EXPECT_LE(buffer->GetSize(), 1024u);
}

TBytes FloatFormat(std::uint16_t channels, std::uint32_t rate) {
  TBytes format = ExtensibleFormat(channels, rate, 32, 32, (1u << channels) - 1);
  auto* header = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data());
  header->SubFormat.D1 = 3;  // IEEE float
  return format;
}

TBytes FloatSamples(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = float((i % 200) / 100.0 - 1.0) * 0.5f;
  TBytes bytes(count * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavePlayerFormatTest,
    testing::Values(
        TFormatCase{"pcm16_stereo",
                    [] {
                      return WaveFixture("pcm16.wav", PcmFormat(2, 44100, 16),
                                         AsBytes(SineSignal(44100, 2, 5000, 440, 0.5)));
                    },
                    false, 2, 44100, 16, 16, 23},
        TFormatCase{"pcm8_mono",
                    [] { return WaveFixture("pcm8.wav", PcmFormat(1, 8000, 8), Numbered(3001)); },
                    false, 1, 8000, 8, 8, 128},
        TFormatCase{
            "pcm24_stereo",
            [] { return WaveFixture("pcm24.wav", PcmFormat(2, 48000, 24), Numbered(6 * 2100)); },
            false, 2, 48000, 24, 24, 21},
        TFormatCase{
            "pcm12_mono",
            [] { return WaveFixture("pcm12.wav", PcmFormat(1, 22050, 12), Numbered(2 * 3000)); },
            false, 1, 22050, 16, 12, 46},
        TFormatCase{"extensible_24_in_32",
                    [] {
                      return WaveFixture("ext24in32.wav", ExtensibleFormat(2, 48000, 32, 24, 3),
                                         Numbered(8 * 2500));
                    },
                    false, 2, 48000, 32, 24, 21},
        TFormatCase{
            "extensible_float",
            [] { return WaveFixture("float.wav", FloatFormat(2, 44100), FloatSamples(2 * 3000)); },
            true, 2, 44100, 16, 16, 23},
        TFormatCase{"ima_adpcm",
                    [] { return Encoded("ima.v1.wav", 22050, 2, "-c:a adpcm_ima_wav"); }, true, 2,
                    22050, 16, 16, 46},
        TFormatCase{"ms_adpcm", [] { return Encoded("msadpcm.v1.wav", 22050, 1, "-c:a adpcm_ms"); },
                    true, 1, 22050, 16, 16, 46},
        TFormatCase{"gsm", [] { return Encoded("gsm.v1.wav", 8000, 1, "-c:a libgsm_ms"); }, true, 1,
                    8000, 16, 16, 128},
        TFormatCase{"mulaw", [] { return Encoded("mulaw.v1.wav", 8000, 2, "-c:a pcm_mulaw"); },
                    true, 2, 8000, 16, 16, 128},
        TFormatCase{"mp3_avi",
                    [] { return Encoded("mp3.v1.avi", 44100, 2, "-c:a libmp3lame -b:a 128k"); },
                    true, 2, 44100, 16, 16, 23}),
    [](const auto& info) { return std::string(info.param.Name); });

// Encoders fill nAvgBytesPerSec inconsistently: the length comes from the decoder's count.
TEST(WavePlayerCompressedTest, LengthComesFromTheDecoderNotTheByteRate) {
  const auto original = Encoded("ima_mono.v1.wav", 22050, 1, "-c:a adpcm_ima_wav");
  TBytes bytes = ReadBytes(original);
  ASSERT_EQ(ChunkOf(bytes, "fmt ").at(0), 0x11);
  const std::uint32_t byteRate = 16000;  // about 11100 is right for 22050 Hz mono
  std::memcpy(&bytes[20 + 8], &byteRate, 4);
  const auto path = FixturePath("ima_wrong_byte_rate.wav");
  WriteBytes(path, bytes);

  auto player = MakePlayer(path);
  TOutputSink sink(*player->GetOutputPin());
  int stops = 0;
  player->SetOnStop([&](TLockComponent*) { ++stops; });
  const TBytes played = PlayToEnd(*player, sink);
  EXPECT_EQ(played.size(), DecodeAll(original).size());
  EXPECT_EQ(stops, 1);
}

TEST(WavePlayerCompressedTest, ALoopPlaysTheDecodedStreamAgainFromItsStart) {
  const auto path = Encoded("ima.v1.wav", 22050, 2, "-c:a adpcm_ima_wav");
  const TBytes decoded = DecodeAll(path);
  auto player = MakePlayer(path, 1000);
  player->SetLoop(true);
  TOutputSink sink(*player->GetOutputPin());
  player->Start();
  const std::size_t buffersPerPass = (decoded.size() / 4 + 999) / 1000;
  for (std::size_t pump = 0; pump < 2 * buffersPerPass; ++pump) player->Pump();
  const TBytes played = Played(sink);
  TBytes twice = decoded;
  twice.insert(twice.end(), decoded.begin(), decoded.end());
  EXPECT_TRUE(played == twice);
}

// ---- captions

struct TCaption {
  std::size_t BuffersBefore;  // buffers sent before the caption came
  std::string Text;
  bool operator==(const TCaption&) const = default;
  friend void PrintTo(const TCaption& value, std::ostream* out) {
    *out << value.BuffersBefore << ":" << value.Text;
  }
};

std::vector<TCaption> PlayCaptions(const std::filesystem::path& path, std::int32_t bufferSize) {
  auto player = MakePlayer(path, bufferSize);
  TOutputSink sink(*player->GetOutputPin());
  std::vector<TCaption> captions;
  player->SetOnCaptionText([&](TLockComponent*, const std::string& text) {
    captions.push_back({sink.Buffers().size(), text});
  });
  PlayToEnd(*player, sink);
  return captions;
}

TAviStreamSpec TextStream(std::uint32_t rate, const std::vector<std::string>& lines) {
  TAviStreamSpec text{streamtypeTEXT, 1, rate, 0, 0, {}, {}};
  for (const std::string& line : lines) text.Chunks.push_back(TBytes(line.begin(), line.end()));
  return text;
}

TEST(WavePlayerCaptionTest, PcmCaptionsComeWithTheBufferThatBeginsTheirTime) {
  // 3 s of 8000 Hz audio in 0.5 s buffers; one caption per 0.5 s.
  TAviStreamSpec audio{streamtypeAUDIO, 1, 8000, 0, 2, PcmFormat(1, 8000, 16), {}};
  for (int second = 0; second < 3; ++second) audio.Chunks.push_back(TBytes(16000, 0));
  const auto path = FixturePath("captions_pcm.avi");
  WriteBytes(path, AviFile({audio, TextStream(2, {"A", "B", "C", "D", "E", "F"})}));
  EXPECT_THAT(PlayCaptions(path, 4000),
              ElementsAre(TCaption{0, "A"}, TCaption{1, "B"}, TCaption{2, "C"}, TCaption{3, "D"},
                          TCaption{4, "E"}, TCaption{5, "F"}));
  // Buffers shorter than a caption: each caption once, with the first buffer in its time.
  EXPECT_THAT(PlayCaptions(path, 1000),
              ElementsAre(TCaption{0, "A"}, TCaption{4, "B"}, TCaption{8, "C"}, TCaption{12, "D"},
                          TCaption{16, "E"}, TCaption{20, "F"}));
}

TEST(WavePlayerCaptionTest, CaptionsOfADecodedStreamFollowItsFrames) {
  // IMA ADPCM blocks in an AVI: a stream sample is a block of about a thousand frames, so the
  // captions' times come from the decoded frames at the output rate.
  const TBytes wave = ReadBytes(Encoded("ima_mono.v1.wav", 22050, 1, "-c:a adpcm_ima_wav"));
  const auto path = FixturePath("captions_ima.avi");
  WriteBytes(path, AviFile({BlockStream(wave), TextStream(4, {"0", "1", "2"})}));  // 0.25 s each
  // Caption k comes with the first 1024-frame buffer at or after k x 0.25 s (5512.5 frames).
  EXPECT_THAT(PlayCaptions(path, 1024),
              ElementsAre(TCaption{0, "0"}, TCaption{6, "1"}, TCaption{11, "2"}));
}

// ---- a recording cut short

// A wave file whose 'data' chunk runs past the end of the file (its header promises 4000 frames,
// the file holds 2500 and a part of a frame) plays the whole frames the file holds: they are its
// length, its duration, the range its progress reports and where it stops.
TEST(WavePlayerCutFileTest, PlaysTheFramesTheFileHoldsToTheEnd) {
  constexpr std::int64_t kHeldFrames = 2500;
  const TBytes data = Numbered(4 * 4000);
  TBytes bytes = WaveFile(PcmFormat(2, 44100, 16), data);
  bytes.resize(kWaveDataOffset + 4 * kHeldFrames + 3);
  const auto path = FixturePath("cut_recording.wav");
  WriteBytes(path, bytes);

  auto player = MakePlayer(path);
  TOutputSink sink(*player->GetOutputPin());
  std::vector<std::vector<std::int64_t>> progress;
  player->SetOnProgress(
      [&](TLockComponent*, std::int64_t start, std::int64_t end, std::int64_t current) {
        progress.push_back({start, end, current});
      });
  int stops = 0;
  player->SetOnStop([&](TLockComponent*) { ++stops; });
  player->Open();
  EXPECT_EQ(player->GetSamplesCount(), kHeldFrames);
  EXPECT_EQ(player->GetDurationTime(), 566893);  // 2500 frames at 44100 Hz, in 100 ns

  const TBytes played = PlayToEnd(*player, sink);
  EXPECT_TRUE(played == TBytes(data.begin(), data.begin() + 4 * kHeldFrames));
  EXPECT_THAT(progress, ElementsAre(ElementsAre(0, kHeldFrames - 1, 1024),
                                    ElementsAre(0, kHeldFrames - 1, 2048),
                                    ElementsAre(0, kHeldFrames - 1, kHeldFrames)));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(StreamOperations(sink).back(), "endstop");
}

// ---- a medium that fails while it plays

// A wave player whose reads from FailFrom to FailUntil (counting from 1) fail, as those of a file
// on a medium removed while it plays; the others read the file.
class TFailingWavePlayer : public TKVWavePlayer {
 public:
  TFailingWavePlayer() : TKVWavePlayer(nullptr) {}
  ~TFailingWavePlayer() override { ShutDown(); }

  int Reads = 0;
  int FailFrom = std::numeric_limits<int>::max();
  int FailUntil = std::numeric_limits<int>::max();

 protected:
  std::int64_t ReadSamples(std::uint8_t* buffer, std::size_t bufferBytes,
                           std::int64_t frames) override {
    ++Reads;
    if (Reads >= FailFrom && Reads <= FailUntil) return -1;
    return TKVWavePlayer::ReadSamples(buffer, bufferBytes, frames);
  }
};

// Reads that keep failing leave the player open and silent where they began, and the user hears
// of it once, on the GUI thread: through OnError, or as the exception the GUI thread's jobs
// raise into the error box when no handler handles it. A read that succeeds again plays on from
// there; a later run of failures is reported again.
TEST(WavePlayerReadFailureTest, ARunOfFailedReadsIsReportedOnce) {
  const auto path = WaveFixture("failing_medium.wav", PcmFormat(1, 44100, 16), Numbered(2 * 44100));
  const std::string text = "Can't read file : " + path.string() + " .";
  const auto code = static_cast<std::int32_t>(TMediaStatus::msReadError);
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled ? "OnError handles it" : "no OnError");
    TFailingWavePlayer player;
    player.SetEnabled(false);
    player.SetClockSource(csExternal);
    player.SetFileName(path.string());
    TOutputSink sink(*player.GetOutputPin());
    std::vector<std::pair<std::string, std::int32_t>> reports;
    if (handled)
      player.SetOnError([&](TLockComponent* sender, const std::string& errorText,
                            std::int32_t errorCode, bool& handledFlag) {
        EXPECT_EQ(sender, &player);
        EXPECT_TRUE(IsMainThread());
        reports.emplace_back(errorText, errorCode);
        handledFlag = true;
      });
    // The GUI thread's jobs; an exception one raises is what the error box would show.
    const auto runJobs = [&] {
      try {
        RunPostedJobs();
      } catch (const ENXException& error) {
        reports.emplace_back(error.what(), 0);
      }
    };
    player.FailFrom = 4;
    player.Start();
    for (int pump = 0; pump < 400; ++pump) player.Pump();
    EXPECT_TRUE(reports.empty()) << "reported inside a pump";
    runJobs();
    runJobs();
    const auto report =
        handled ? std::make_pair(text, code) : std::make_pair(NXErrorMessage(text, code), 0);
    EXPECT_THAT(reports, ElementsAre(report));
    EXPECT_TRUE(player.GetOpened());
    EXPECT_TRUE(player.GetEnabled());
    EXPECT_EQ(player.GetCurrentSample(), 3072);
    EXPECT_EQ(sink.Buffers().size(), 3u);

    // The medium is back: playing goes on from the first frame not played.
    player.FailUntil = player.Reads;
    player.Pump();
    const auto buffers = sink.Buffers();
    ASSERT_EQ(buffers.size(), 4u);
    EXPECT_EQ(player.GetCurrentSample(), 4096);
    const TBytes data = Numbered(2 * 44100);
    EXPECT_TRUE(std::equal(buffers[3]->Read(), buffers[3]->Read() + 2048, data.begin() + 2 * 3072));

    // It fails again: a new run, a new report.
    player.FailFrom = player.Reads + 1;
    player.FailUntil = std::numeric_limits<int>::max();
    player.Pump();
    player.Pump();
    runJobs();
    EXPECT_THAT(reports, ElementsAre(report, report));
    EXPECT_EQ(sink.Buffers().size(), 4u);
  }
}

// ---- seeks and reopened files on a failing medium

constexpr std::uint32_t kSeekRate = 8000;
constexpr std::int64_t kSeekFrames = 12 * kSeekRate;
// The frames from here to the end fill more bytes than the demuxer holds in its buffer: its
// reads at the target, and again when a loop comes back to it, reach the medium.
constexpr std::int64_t kSeekTarget = 50000;

// A player (MakePlayer) with what reaches its sink, the reports of its OnError (which handles
// them, on the GUI thread) and its OnStop calls.
struct TObservedPlayer {
  explicit TObservedPlayer(const std::filesystem::path& path, std::int32_t bufferSize = 1024)
      : Player(MakePlayer(path, bufferSize)), Sink(*Player->GetOutputPin()) {
    Player->SetOnError(
        [this](TLockComponent*, const std::string& text, std::int32_t code, bool& handled) {
          EXPECT_TRUE(IsMainThread());
          Reports.emplace_back(text, code);
          handled = true;
        });
    Player->SetOnStop([this](TLockComponent*) { ++Stops; });
  }

  std::vector<std::pair<std::string, std::int32_t>> Reports;
  int Stops = 0;
  std::unique_ptr<TKVWavePlayer> Player;
  TOutputSink Sink;
};

std::pair<std::string, std::int32_t> ReadReport(const std::filesystem::path& path) {
  return {"Can't read file : " + path.string() + " .",
          static_cast<std::int32_t>(TMediaStatus::msReadError)};
}

struct TSeekFile {
  const char* Name;
  std::function<std::filesystem::path()> Make;
  bool Compressed;
  friend void PrintTo(const TSeekFile& value, std::ostream* out) { *out << value.Name; }
};

const TSeekFile kSeekFiles[] = {
    {"pcm",
     [] {
       return WaveFixture("seek_pcm.wav", PcmFormat(1, kSeekRate, 16), Numbered(2 * kSeekFrames));
     },
     false},
    {"mulaw", [] { return WaveFixture("seek_mulaw.wav", MuLawFormat(), Numbered(kSeekFrames)); },
     true},
    // The demuxer cannot seek in it: it is reopened to read from the start.
    {"mulaw_avi_without_index",
     [] {
       const auto path = FixturePath("seek_mulaw_without_index.avi");
       WriteBytes(path, AviOfBlocks(MuLawFormat(), Numbered(kSeekFrames), false));
       return path;
     },
     true},
};

// What a seek path works on.
struct TSeekContext {
  TKVWavePlayer& Player;
  TFailingMedium& Medium;
  TOutputSink& Sink;
  TFJInt64TimeRangedStatePin& Position;  // linked to the player's progress pin
};

struct TSeekPath {
  const char* Name;
  // Leaves the medium failing after a seek to kSeekTarget.
  std::function<void(TSeekContext&)> Seek;
  friend void PrintTo(const TSeekPath& value, std::ostream* out) { *out << value.Name; }
};

// The segment from the target to the end of the file.
void EnableSegment(TKVWavePlayer& player, bool loop) {
  player.GetPlaySegment()->SetEnabled(true);
  player.GetPlaySegment()->SetStopSample(kSeekFrames - 1);
  player.GetPlaySegment()->SetStartSample(kSeekTarget);
  player.SetLoop(loop);
}

// Plays one buffer; then the medium fails.
void PlayThenFail(TSeekContext& c) {
  c.Player.Start();
  c.Player.Pump();
  c.Medium.Fail();
}

// Opens the file; the medium fails; the segment starts.
void StartSegmentAfterFailure(TSeekContext& c, bool loop) {
  EnableSegment(c.Player, loop);
  c.Player.Open();
  c.Medium.Fail();
  c.Player.Start();
}

const TSeekPath kSeekPaths[] = {
    {"set_current_sample",
     [](TSeekContext& c) {
       PlayThenFail(c);
       c.Player.SetCurrentSample(kSeekTarget);
     }},
    {"set_current_sample_after_the_report",
     [](TSeekContext& c) {
       PlayThenFail(c);
       c.Player.Pump();
       RunPostedJobs();
       c.Player.SetCurrentSample(kSeekTarget);
     }},
    {"set_current_time",
     [](TSeekContext& c) {
       PlayThenFail(c);
       c.Player.SetCurrentTime(kSeekTarget * 10000000 / kSeekRate);
     }},
    {"progress_pin",
     [](TSeekContext& c) {
       PlayThenFail(c);
       c.Position.Notify(std::make_shared<TFJTypedSuppliedOperation<std::int64_t>>(kSeekTarget));
     }},
    {"segment_at_start", [](TSeekContext& c) { StartSegmentAfterFailure(c, false); }},
    {"segment_at_start_with_loop", [](TSeekContext& c) { StartSegmentAfterFailure(c, true); }},
    // The medium fails while the segment's last buffer is sent, before the loop goes back.
    {"segment_at_loop",
     [](TSeekContext& c) {
       constexpr std::size_t kSegmentBuffers = (kSeekFrames - kSeekTarget + 1023) / 1024;
       EnableSegment(c.Player, true);
       c.Sink.OnBuffer = [&c] {
         if (c.Sink.Buffers().size() == kSegmentBuffers) c.Medium.Fail();
       };
       c.Player.Start();
       for (std::size_t pump = 0; pump < kSegmentBuffers; ++pump) c.Player.Pump();
     }},
};

// On a medium that reads, a seek near or at the end of a decoded stream plays what is left and
// ends there, once.
TEST(WavePlayerSeekTest, ASeekNearTheEndOfADecodedStreamEndsAtTheRealEnd) {
  const auto path = WaveFixture("seek_end_mulaw.wav", MuLawFormat(), Numbered(kSeekFrames));
  const TBytes decoded = DecodeAll(path);
  for (const std::int64_t frame : {kSeekFrames - 100, kSeekFrames}) {
    SCOPED_TRACE(frame);
    TObservedPlayer observed(path);
    observed.Player->Start();
    observed.Player->SetCurrentSample(frame);
    EXPECT_TRUE(PlayToEnd(*observed.Player, observed.Sink) ==
                TBytes(decoded.begin() + 2 * frame, decoded.end()));
    RunPostedJobs();
    EXPECT_TRUE(observed.Reports.empty());
    EXPECT_EQ(observed.Stops, 1);
    EXPECT_EQ(StreamOperations(observed.Sink).back(), "endstop");
  }
}

class WavePlayerFailedSeekTest : public testing::TestWithParam<std::tuple<TSeekFile, TSeekPath>> {};

// A seek that the failing medium makes fail is a failed read like the others: reported once,
// the player open where it was asked to go, and playing goes on from there once the medium is
// back. It is no end of the file.
TEST_P(WavePlayerFailedSeekTest, IsAReadFailureNotTheEnd) {
  const auto& [file, seekPath] = GetParam();
  const std::filesystem::path path = file.Make();
  const TBytes expected = file.Compressed ? DecodeAll(path) : Numbered(2 * kSeekFrames);
  TObservedPlayer observed(path);
  TKVWavePlayer& player = *observed.Player;
  TFJInt64TimeRangedStatePin position(
      nullptr, nullptr,
      [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) { return false; });
  position.Connect(*player.GetProgressPin());
  TFailingMedium medium(path);
  TSeekContext context{player, medium, observed.Sink, position};

  seekPath.Seek(context);
  for (int pump = 0; pump < 3; ++pump) player.Pump();
  RunPostedJobs();
  EXPECT_THAT(observed.Reports, ElementsAre(ReadReport(path)));
  EXPECT_EQ(observed.Stops, 0);
  ASSERT_TRUE(player.GetOpened());
  EXPECT_TRUE(player.GetEnabled());
  EXPECT_EQ(player.GetCurrentSample(), kSeekTarget);
  EXPECT_THAT(StreamOperations(observed.Sink), Not(Contains("endstop")));

  medium.Restore();
  const std::size_t before = observed.Sink.Buffers().size();
  player.Pump();
  const auto buffers = observed.Sink.Buffers();
  ASSERT_EQ(buffers.size(), before + 1);
  const auto& resumed = buffers.back();
  EXPECT_TRUE(std::equal(resumed->Read(), resumed->Read() + resumed->GetByteSize(),
                         expected.begin() + 2 * kSeekTarget));
  EXPECT_EQ(observed.Reports.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Paths, WavePlayerFailedSeekTest,
                         testing::Combine(testing::ValuesIn(kSeekFiles),
                                          testing::ValuesIn(kSeekPaths)),
                         TCombinedName());

// Reading a file opened anew is a new run of reads: its first failure is reported, whatever
// came before it.
struct TReopenCase {
  const char* Name;
  // Runs while the reads of `path` fail; leaves the reads of the file the player has open failing.
  std::function<void(TKVWavePlayer&, const std::filesystem::path& path,
                     const std::filesystem::path& other)>
      Reopen;
  bool OtherFile = false;  // the second report names `other`
  friend void PrintTo(const TReopenCase& value, std::ostream* out) { *out << value.Name; }
};

class WavePlayerReopenTest : public testing::TestWithParam<TReopenCase> {};

TEST_P(WavePlayerReopenTest, AReopenedFileReportsItsFirstFailedRead) {
  const std::filesystem::path path =
      WaveFixture("reopen.wav", PcmFormat(1, kSeekRate, 16), Numbered(2 * kSeekFrames));
  const std::filesystem::path other =
      WaveFixture("reopen_other.wav", PcmFormat(1, kSeekRate, 16), Numbered(2 * kSeekFrames));
  // Each buffer reads more than the demuxer holds in its buffer: every read reaches the medium.
  TObservedPlayer observed(path, 20000);
  TKVWavePlayer& player = *observed.Player;
  player.Start();
  player.Pump();
  TFailingMedium(path).Fail();
  player.Pump();
  player.Pump();
  RunPostedJobs();
  ASSERT_THAT(observed.Reports, ElementsAre(ReadReport(path)));

  GetParam().Reopen(player, path, other);
  player.Pump();
  player.Pump();
  RunPostedJobs();
  EXPECT_THAT(observed.Reports,
              ElementsAre(ReadReport(path), ReadReport(GetParam().OtherFile ? other : path)));
  EXPECT_TRUE(player.GetOpened());
  EXPECT_TRUE(player.GetEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavePlayerReopenTest,
    testing::Values(TReopenCase{"stop_then_start",
                                [](TKVWavePlayer& p, const auto& path, const auto&) {
                                  p.Stop();
                                  p.Start();
                                  TFailingMedium(path).Fail();
                                }},
                    TReopenCase{"close_then_a_new_file_name",
                                [](TKVWavePlayer& p, const auto&, const auto& other) {
                                  p.Close();
                                  p.SetFileName(other.string());
                                  TFailingMedium(other).Fail();
                                },
                                true},
                    TReopenCase{"close_open_one_good_read",
                                [](TKVWavePlayer& p, const auto& path, const auto&) {
                                  p.Close();
                                  p.Open();
                                  p.Pump();
                                  TFailingMedium(path).Fail();
                                }},
                    TReopenCase{"close_open",
                                [](TKVWavePlayer& p, const auto& path, const auto&) {
                                  p.Close();
                                  p.Open();
                                  TFailingMedium(path).Fail();
                                }},
                    TReopenCase{"pause_close_open_resume",
                                [](TKVWavePlayer& p, const auto& path, const auto&) {
                                  p.Pause();
                                  p.Close();
                                  p.Open();
                                  TFailingMedium(path).Fail();
                                  p.Resume();
                                }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a stream that starts after the file's time 0

// Two seconds of numbered 16-bit mono frames at 8000 Hz in an AVI stream whose first sample is
// sample 1000 (dwStart): its frames are 1000 to 16999.
constexpr std::int64_t kStreamStart = 1000, kStartedFrames = 16000;

TBytes StartedAvi() {
  TAviStreamSpec audio{streamtypeAUDIO, 1, 8000, kStreamStart, 2, PcmFormat(1, 8000, 16), {}};
  const TBytes data = Numbered(2 * kStartedFrames);
  for (std::size_t offset = 0; offset < data.size(); offset += 1600)
    audio.Chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                              data.begin() + static_cast<std::ptrdiff_t>(offset + 1600));
  return AviFile({audio});
}

struct TStartedCase {
  const char* Name;
  // Starts the player on `path`, which holds StartedAvi().
  void (*Start)(TKVWavePlayer& player, const std::filesystem::path& path);
  friend void PrintTo(const TStartedCase& value, std::ostream* out) { *out << value.Name; }
};

class WavePlayerStreamStartTest : public testing::TestWithParam<TStartedCase> {};

// The range is the stream's frames, from its first to its last; a position before the first
// (frame 0, as a seek to the start, a segment or a file that started at 0 leave it) goes to the
// first, as a position past the last goes to the end. Every frame plays once, and the play ends.
// Before, the range ended at the frame count less one, so the last 1000 frames were lost, and at a
// position before the first frame every read failed for ever.
TEST_P(WavePlayerStreamStartTest, PlaysEveryFrameOfTheStream) {
  const auto path = FixturePath("started.avi");
  WriteBytes(path, StartedAvi());
  TObservedPlayer observed(path);
  TKVWavePlayer& player = *observed.Player;
  GetParam().Start(player, path);
  EXPECT_EQ(player.GetStartSample(), kStreamStart);
  EXPECT_EQ(player.GetStopSample(), kStreamStart + kStartedFrames - 1);
  EXPECT_EQ(player.GetCurrentSample(), kStreamStart);
  PumpToEnd(player, 1000);
  EXPECT_TRUE(Played(observed.Sink) == Numbered(2 * kStartedFrames));
  RunPostedJobs();
  EXPECT_TRUE(observed.Reports.empty());
  EXPECT_EQ(observed.Stops, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavePlayerStreamStartTest,
    testing::Values(TStartedCase{"start", [](TKVWavePlayer& p, const auto&) { p.Start(); }},
                    TStartedCase{"set_current_sample_0",
                                 [](TKVWavePlayer& p, const auto&) {
                                   p.Start();
                                   p.SetCurrentSample(0);
                                 }},
                    TStartedCase{"set_current_time_0",
                                 [](TKVWavePlayer& p, const auto&) {
                                   p.Start();
                                   p.SetCurrentTime(0);
                                 }},
                    TStartedCase{"segment_from_0",
                                 [](TKVWavePlayer& p, const auto&) {
                                   p.GetPlaySegment()->SetEnabled(true);
                                   p.GetPlaySegment()->SetStopSample(1000000);
                                   p.Start();
                                 }},
                    // The player stands at frame 0 of a file without a start when it is replaced.
                    TStartedCase{"replaced_while_closed",
                                 [](TKVWavePlayer& p, const auto& path) {
                                   const TBytes started = ReadBytes(path);
                                   WriteBytes(path,
                                              WaveFile(PcmFormat(1, 8000, 16), Numbered(2 * 4000)));
                                   p.Start();
                                   p.Close();
                                   WriteBytes(path, started);
                                   p.Open();
                                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- where a closed player goes on

// Two seconds in each encoding.
struct TResumeFile {
  const char* Name;
  std::function<std::filesystem::path()> Make;
  // The decoder carries state from block to block (GSM): a seek decodes from blocks before the
  // frame it aims at, and plays there what differs a little from an uninterrupted play.
  bool Settles = false;
  friend void PrintTo(const TResumeFile& value, std::ostream* out) { *out << value.Name; }
};

std::filesystem::path ImaTwoSeconds() {
  return EncodedSeconds("ima", 2, 22050, 2, "-c:a adpcm_ima_wav");
}

const TResumeFile kResumeFiles[] = {
    {"pcm",
     [] {
       return WaveFixture("resume_pcm.wav", PcmFormat(1, kSeekRate, 16), Numbered(4 * kSeekRate));
     }},
    {"mulaw",
     [] { return WaveFixture("resume_mulaw.wav", MuLawFormat(), Numbered(2 * kSeekRate)); }},
    {"ima_adpcm", ImaTwoSeconds},
    {"ms_adpcm", [] { return EncodedSeconds("msadpcm", 2, 22050, 1, "-c:a adpcm_ms"); }},
    {"gsm", [] { return EncodedSeconds("gsm", 2, 8000, 1, "-c:a libgsm_ms"); }, true},
    // The demuxer cannot seek in it: it is read from its start to the frame.
    {"ima_adpcm_avi_without_index",
     [] {
       const auto path = FixturePath("resume_ima_without_index.avi");
       WriteBytes(path, AviFile({BlockStream(ReadBytes(ImaTwoSeconds()))}, false));
       return path;
     }},
};

struct TCloseOpen {
  const char* Name;
  int Buffers;  // played before
  void (*Steps)(TKVWavePlayer&);
  friend void PrintTo(const TCloseOpen& value, std::ostream* out) { *out << value.Name; }
};

void CloseOpen(TKVWavePlayer& player) {
  player.Close();
  player.Open();
}

const TCloseOpen kCloseOpens[] = {
    {"close_open", 3, CloseOpen},
    {"pause_close_open_resume", 3,
     [](TKVWavePlayer& player) {
       player.Pause();
       CloseOpen(player);
       player.Resume();
     }},
    // 5120 frames: the end of a GSM block (320 frames), where nothing decoded waits to be played.
    {"close_open_at_a_block_end", 5, CloseOpen},
};

class WavePlayerCloseOpenTest : public testing::TestWithParam<std::tuple<TResumeFile, TCloseOpen>> {
};

// Close and Open go on from the frame the player had reached, with nothing lost and nothing played
// twice: as an uninterrupted play does, or, where the decoder settles, as a seek to that frame.
TEST_P(WavePlayerCloseOpenTest, GoesOnFromTheFrameReached) {
  const auto& [file, closeOpen] = GetParam();
  const std::filesystem::path path = file.Make();
  const std::size_t frameBytes = FrameBytes(path);
  auto player = MakePlayer(path);
  TOutputSink sink(*player->GetOutputPin());
  player->Start();
  for (int pump = 0; pump < closeOpen.Buffers; ++pump) player->Pump();
  const std::int64_t reached = player->GetCurrentSample();
  closeOpen.Steps(*player);
  PumpToEnd(*player);
  ExpectSameFrames(Played(sink),
                   GoingOnFrom(file.Settles, path, Uninterrupted(path), reached, frameBytes),
                   frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, WavePlayerCloseOpenTest,
                         testing::Combine(testing::ValuesIn(kResumeFiles),
                                          testing::ValuesIn(kCloseOpens)),
                         TCombinedName());

// How a player that played one buffer is closed.
struct TClosing {
  const char* Name;
  void (*Close)(TFailingWavePlayer&);
  friend void PrintTo(const TClosing& value, std::ostream* out) { *out << value.Name; }
};

const TClosing kClosings[] = {
    {"closed", [](TFailingWavePlayer& player) { player.Close(); }},
    // The read of a new position failed: reading it is still to be tried again.
    {"closed_with_a_read_retry_pending",
     [](TFailingWavePlayer& player) {
       player.FailFrom = player.Reads + 1;
       player.SetCurrentSample(3000);
       player.Pump();
       player.Close();
       player.FailUntil = player.Reads;
     }},
};

class WavePlayerClosedPositionTest
    : public testing::TestWithParam<std::tuple<TResumeFile, TClosing>> {};

// A position set while the player is closed is a frame whatever the encoding: the first buffer
// after Open starts there.
TEST_P(WavePlayerClosedPositionTest, TheFirstBufferAfterOpenStartsThere) {
  const auto& [file, closing] = GetParam();
  const std::filesystem::path path = file.Make();
  const std::size_t frameBytes = FrameBytes(path);
  const TBytes uninterrupted = Uninterrupted(path);
  const auto frames = static_cast<std::int64_t>(uninterrupted.size() / frameBytes);
  // Early in the file, and a frame that, taken for a block, would lie past the stream's end.
  for (const std::int64_t position : {std::int64_t{10}, frames * 3 / 4}) {
    SCOPED_TRACE(position);
    TFailingWavePlayer player;
    player.SetEnabled(false);
    player.SetClockSource(csExternal);
    player.SetFileName(path.string());
    player.SetOnError(
        [](TLockComponent*, const std::string&, std::int32_t, bool& handled) { handled = true; });
    int stops = 0;
    player.SetOnStop([&](TLockComponent*) { ++stops; });
    TOutputSink sink(*player.GetOutputPin());
    player.Start();
    player.Pump();
    closing.Close(player);
    player.SetCurrentSample(position);
    player.Open();
    player.Pump();
    RunPostedJobs();
    EXPECT_EQ(stops, 0);
    const auto buffers = sink.Buffers();
    EXPECT_EQ(buffers.size(), 2u);
    if (buffers.size() != 2u) continue;
    const TBytes first(buffers[1]->Read(), buffers[1]->Read() + buffers[1]->GetByteSize());
    const TBytes expected = GoingOnFrom(file.Settles, path, uninterrupted, position, frameBytes);
    const auto from = expected.begin() + position * static_cast<std::int64_t>(frameBytes);
    EXPECT_EQ(buffers[1]->GetSize(), 1024u);
    ExpectSameFrames(first, TBytes(from, from + static_cast<std::ptrdiff_t>(first.size())),
                     frameBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WavePlayerClosedPositionTest,
                         testing::Combine(testing::ValuesIn(kResumeFiles),
                                          testing::ValuesIn(kClosings)),
                         TCombinedName());

// ---- a corrupt block

// A wave file at `source` with one block a third into its data made one its decoder refuses:
// byte `corruptByte` of the block set to 0x7F.
TBytes WithCorruptBlock(const std::filesystem::path& source, std::size_t corruptByte) {
  TBytes bytes = ReadBytes(source);
  const std::uint16_t blockAlign = ReadWaveFormatEx(ChunkOf(bytes, "fmt ")).nBlockAlign;
  const std::size_t dataBytes = ChunkOf(bytes, "data").size();
  for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
    std::uint32_t size;
    std::memcpy(&size, &bytes[offset + 4], 4);
    if (std::memcmp(&bytes[offset], "data", 4) == 0) {
      bytes.at(offset + 8 + dataBytes / blockAlign / 3 * blockAlign + corruptByte) = 0x7F;
      return bytes;
    }
    offset += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk";
  return bytes;
}

struct TCorruptFile {
  const char* Name;
  std::function<std::filesystem::path()> Make;
  friend void PrintTo(const TCorruptFile& value, std::ostream* out) { *out << value.Name; }
};

std::filesystem::path MsAdpcmWithCorruptBlock() {
  const auto path = FixturePath("corrupt_ms_adpcm.wav");
  WriteBytes(path, WithCorruptBlock(EncodedSeconds("msadpcm", 2, 22050, 1, "-c:a adpcm_ms"), 0));
  return path;
}

class WavePlayerCorruptBlockTest : public testing::TestWithParam<TCorruptFile> {};

// A block that its decoder refuses takes its frames' time: the play through has the file's length,
// and from a frame at 80 % it plays what a play set to that frame plays. Before, the block was
// left out and every later frame came a block early.
TEST_P(WavePlayerCorruptBlockTest, EveryFrameKeepsItsPositionPlayedThroughOrSetTo) {
  const std::filesystem::path path = GetParam().Make();
  const std::size_t frameBytes = FrameBytes(path);
  const TBytes through = Uninterrupted(path);
  auto player = MakePlayer(path);
  player->Open();
  const std::int64_t frames = player->GetSamplesCount();
  EXPECT_EQ(static_cast<std::int64_t>(through.size() / frameBytes), frames);
  ExpectSameFrames(GoingOnFrom(true, path, through, frames * 8 / 10, frameBytes), through,
                   frameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavePlayerCorruptBlockTest,
    testing::Values(TCorruptFile{"ms_adpcm", MsAdpcmWithCorruptBlock},
                    // The first channel's step index, at most 88.
                    TCorruptFile{"ima_adpcm",
                                 [] {
                                   const auto path = FixturePath("corrupt_ima_adpcm.wav");
                                   WriteBytes(path, WithCorruptBlock(ImaTwoSeconds(), 2));
                                   return path;
                                 }},
                    TCorruptFile{"ms_adpcm_avi",
                                 [] {
                                   const auto path = FixturePath("corrupt_ms_adpcm.avi");
                                   WriteBytes(path, AviFile({BlockStream(
                                                        ReadBytes(MsAdpcmWithCorruptBlock()))}));
                                   return path;
                                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a corrupt MPEG audio frame

// MP3 of two seconds of a sine, one MPEG frame to a chunk as the ffmpeg tool stores it in AVI, in
// a wave file or in an AVI file; with the frame a third into the file made one its decoder refuses
// when `corrupt`: bytes 6 to 9 of the frame, which hold the side information's big_values field
// (at most 288) for every version and channel count, set to 0xFF.
struct TMpegFile {
  const char* Name;
  std::uint32_t Rate;
  std::uint16_t Channels;
  const char* BitRate;
  bool Avi;

  std::filesystem::path Make(bool corrupt) const {
    const auto encoded = EncodedFixture(std::string("mpeg_") + Name + ".v1.avi",
                                        SineSignal(Rate, Channels, 2 * Rate, 440, 0.5), Rate,
                                        Channels, std::string("-c:a libmp3lame -b:a ") + BitRate);
    std::unique_ptr<TMediaFile> file;
    std::unique_ptr<TMediaAudioStream> stream;
    EXPECT_TRUE(TMediaFile::Open(encoded.string(), file).Ok());
    EXPECT_TRUE(file->GetAudioStream(0, stream).Ok());
    const TMediaStreamInfo& info = stream->Info();
    TAviStreamSpec audio{streamtypeAUDIO, info.Scale, info.Rate, 0, 0, stream->Format(), {}};
    TBytes buffer(1 << 16);
    TMediaReadResult read;
    for (std::int64_t sample = 0; stream->Read(sample, 1, buffer.data(), buffer.size(), read).Ok();
         ++sample)
      audio.Chunks.emplace_back(buffer.begin(), buffer.begin() + read.Bytes);
    TBytes& refused = audio.Chunks.at(audio.Chunks.size() / 3);
    if (corrupt) std::fill(refused.begin() + 6, refused.begin() + 10, 0xFF);
    TBytes data;
    for (const TBytes& chunk : audio.Chunks) data.insert(data.end(), chunk.begin(), chunk.end());
    const auto path = FixturePath(std::string("mpeg_") + Name + (corrupt ? "_corrupt" : "") +
                                  (Avi ? ".avi" : ".wav"));
    WriteBytes(path, Avi ? AviFile({audio}) : WaveFile(audio.Format, data));
    return path;
  }
  friend void PrintTo(const TMpegFile& value, std::ostream* out) { *out << value.Name; }
};

class WavePlayerCorruptMpegFrameTest : public testing::TestWithParam<TMpegFile> {};

// A frame that its decoder refuses plays as silence of the frames its header gives (1152 in
// MPEG-1 Layer III, 576 in MPEG-2): the play through has the frames of the intact file's play, the
// same from two frames after the refused one on, and from a frame at 80 % it plays what a play set
// to that frame plays. Before, the refused frame gave nothing and every later frame came a frame
// early.
TEST_P(WavePlayerCorruptMpegFrameTest, TakesItsFramesTimeAsSilence) {
  const std::filesystem::path intact = GetParam().Make(false);
  const std::filesystem::path path = GetParam().Make(true);
  const std::size_t frameBytes = FrameBytes(path);
  const TBytes expected = Uninterrupted(intact);
  const TBytes through = Uninterrupted(path);
  const std::size_t frames = expected.size() / frameBytes;
  EXPECT_EQ(through.size() / frameBytes, frames);
  const auto tail = [&](const TBytes& play) {
    return TBytes(play.begin() + static_cast<std::ptrdiff_t>(frames / 2 * frameBytes), play.end());
  };
  ExpectSameFrames(tail(through), tail(expected), frameBytes);
  ExpectSameFrames(
      GoingOnFrom(true, path, through, static_cast<std::int64_t>(frames * 8 / 10), frameBytes),
      through, frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, WavePlayerCorruptMpegFrameTest,
                         testing::Values(TMpegFile{"mpeg1_wave", 44100, 2, "128k", false},
                                         TMpegFile{"mpeg1_avi", 44100, 2, "128k", true},
                                         TMpegFile{"mpeg2_wave", 22050, 1, "32k", false},
                                         TMpegFile{"mpeg2_avi", 22050, 1, "32k", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- a file replaced while the player is closed

// Where a player that plays a file of two seconds stands when the file is replaced by its first
// second.
struct TReplacement {
  const char* Name;
  void (*Reach)(TKVWavePlayer& player, std::int64_t newFrames);
  friend void PrintTo(const TReplacement& value, std::ostream* out) { *out << value.Name; }
};

const TReplacement kReplacements[] = {
    {"before_its_new_end",
     [](TKVWavePlayer& player, std::int64_t) {
       for (int pump = 0; pump < 3; ++pump) player.Pump();
     }},
    {"past_its_new_end",
     [](TKVWavePlayer& player, std::int64_t newFrames) {
       player.SetCurrentSample(newFrames * 3 / 2);
       player.Pump();
     }},
};

class WavePlayerReplacedFileTest
    : public testing::TestWithParam<std::tuple<TEncodedFile, TReplacement>> {};

// Close, the file replaced by its first second, Open: the player plays on to the new file's end
// and ends there as at the end of any file (OnStop, an end-stop downstream), or ends at once when
// it stood past that end already; never open, enabled and silent.
TEST_P(WavePlayerReplacedFileTest, EndsWhereTheNewFileEnds) {
  const auto& [file, replacement] = GetParam();
  const std::filesystem::path shorter = file.Make(1);
  const std::filesystem::path path = FixturePath("replaced_" + shorter.filename().string());
  std::filesystem::copy_file(file.Make(2), path, std::filesystem::copy_options::overwrite_existing);
  const std::size_t frameBytes = FrameBytes(shorter);
  const TBytes shorterPlay = Uninterrupted(shorter);
  const auto newFrames = static_cast<std::int64_t>(shorterPlay.size() / frameBytes);
  TObservedPlayer observed(path);
  TKVWavePlayer& player = *observed.Player;
  player.Start();
  replacement.Reach(player, newFrames);
  player.Close();
  const std::int64_t position = player.GetCurrentSample();
  const std::size_t buffersBefore = observed.Sink.Buffers().size();
  const std::size_t operationsBefore = StreamOperations(observed.Sink).size();
  const std::filesystem::path replacing = FixturePath("replacing_" + shorter.filename().string());
  std::filesystem::copy_file(shorter, replacing, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(replacing, path);

  player.Open();
  PumpToEnd(player, 1000);
  RunPostedJobs();
  EXPECT_TRUE(observed.Reports.empty());
  EXPECT_EQ(observed.Stops, 1);
  const std::vector<std::string> operations = StreamOperations(observed.Sink);
  const std::vector<std::string> afterOpen(
      operations.begin() + static_cast<std::ptrdiff_t>(operationsBefore), operations.end());
  EXPECT_THAT(afterOpen, Contains("endstop").Times(1));
  EXPECT_TRUE(!afterOpen.empty() && afterOpen.back() == "endstop");
  TBytes played;
  const auto buffers = observed.Sink.Buffers();
  for (std::size_t index = buffersBefore; index < buffers.size(); ++index)
    played.insert(played.end(), buffers[index]->Read(),
                  buffers[index]->Read() + buffers[index]->GetByteSize());
  TBytes expected;
  if (position < newFrames) {
    const TBytes goingOn =
        GoingOnFrom(file.Encoding->Settles, shorter, shorterPlay, position, frameBytes);
    expected.assign(goingOn.begin() + position * static_cast<std::int64_t>(frameBytes),
                    goingOn.end());
  }
  ExpectSameFrames(played, expected, frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, WavePlayerReplacedFileTest,
                         testing::Combine(testing::ValuesIn(EncodedFiles({TContainer::Wave,
                                                                          TContainer::Avi})),
                                          testing::ValuesIn(kReplacements)),
                         TCombinedName());

// Numbered 16-bit frames: every sample of frame f holds f.
struct TNumberedWave {
  std::uint32_t Rate;
  std::uint16_t Channels;
  std::int64_t Frames;  // fewer than 32768

  TBytes File() const {
    std::vector<std::int16_t> samples;
    for (std::int64_t frame = 0; frame < Frames; ++frame)
      samples.insert(samples.end(), Channels, static_cast<std::int16_t>(frame));
    return WaveFile(PcmFormat(Channels, Rate, 16), AsBytes(samples));
  }
};

// The frame numbers that the buffers hold, in order.
std::vector<std::int64_t> FrameNumbers(
    const std::vector<std::shared_ptr<IKVAudioBuffer>>& buffers) {
  std::vector<std::int64_t> frames;
  for (const auto& buffer : buffers) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(buffer->Read());
    const std::uint16_t channels = buffer->GetWaveFormat().Format.nChannels;
    for (std::uint32_t frame = 0; frame < buffer->GetSize(); ++frame)
      frames.push_back(samples[frame * channels]);
  }
  return frames;
}

std::vector<std::int64_t> Range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> frames;
  for (std::int64_t frame = first; frame <= last; ++frame) frames.push_back(frame);
  return frames;
}

// A file replaced while the player is closed by a longer one, one of another format, a shorter
// one that ends before the segment starts, or an empty one.
struct TReplacedKind {
  const char* Name;
  TNumberedWave Before, After;
  bool Loop;
  std::int64_t SegmentStart, SegmentStop;  // no segment when SegmentStop < 0
  // The frames played after Open, from the frame the player had reached.
  std::function<void(const std::vector<std::int64_t>& played, std::int64_t reached)> Check;
  bool Ends;  // with OnStop, else it plays on
  friend void PrintTo(const TReplacedKind& value, std::ostream* out) { *out << value.Name; }
};

class WavePlayerReplacedKindTest : public testing::TestWithParam<TReplacedKind> {};

// After Open the player plays the new file as a stream start on it would: no buffer runs past the
// range, a range that was the whole file is the whole new file, a segment is fitted as a start
// fits it, a new start tells the sinks the format before the first buffer (Close ended the stream
// before), and a file with nothing to play ends even with Loop. It never stands open and silent.
TEST_P(WavePlayerReplacedKindTest, PlaysTheNewFileAsAStartOnItWould) {
  const TReplacedKind& kind = GetParam();
  const std::string name = std::string("replaced_kind_") + kind.Name;
  const std::filesystem::path path = FixturePath(name + ".wav");
  WriteBytes(path, kind.Before.File());
  TObservedPlayer observed(path);
  TKVWavePlayer& player = *observed.Player;
  player.SetLoop(kind.Loop);
  if (kind.SegmentStop >= 0) {
    player.GetPlaySegment()->SetEnabled(true);
    player.GetPlaySegment()->SetStopSample(kind.SegmentStop);
    player.GetPlaySegment()->SetStartSample(kind.SegmentStart);
  }
  player.Start();
  player.Pump();
  player.Close();
  const std::int64_t reached = player.GetCurrentSample();
  const std::size_t buffersBefore = observed.Sink.Buffers().size();
  const std::filesystem::path replacing = FixturePath(name + "_new.wav");
  WriteBytes(replacing, kind.After.File());
  std::filesystem::rename(replacing, path);

  player.Open();
  for (int pump = 0; pump < 40 && player.GetOpened(); ++pump) player.Pump();
  RunPostedJobs();
  EXPECT_TRUE(observed.Reports.empty());
  EXPECT_EQ(observed.Stops, kind.Ends ? 1 : 0);
  EXPECT_EQ(player.GetOpened(), !kind.Ends);
  EXPECT_EQ(player.GetEnabled(), !kind.Ends);
  // Every buffer comes in a stream started before it (Close's end-stop ended one), in the format
  // of its start.
  std::optional<TKVWaveFormatExtensible> told;
  for (const TFJOperationRef& operation : observed.Sink.Operations()) {
    if (const auto* start = operation->As<TFJStartWaveOperation>()) told = start->WaveFormat;
    if (operation->IsType<TFJStopOperation>()) told.reset();
    const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
    if (!supplied) continue;
    ASSERT_TRUE(told.has_value()) << "a buffer outside a stream";
    const TKVWaveFormatExtensible format =
        std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value)->GetWaveFormat();
    EXPECT_EQ(format.Format.nSamplesPerSec, told->Format.nSamplesPerSec);
    EXPECT_EQ(format.Format.nChannels, told->Format.nChannels);
  }
  const auto buffers = observed.Sink.Buffers();
  kind.Check(
      FrameNumbers({buffers.begin() + static_cast<std::ptrdiff_t>(buffersBefore), buffers.end()}),
      reached);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WavePlayerReplacedKindTest,
    testing::Values(TReplacedKind{"longer",
                                  {8000, 1, 8000},
                                  {8000, 1, 16000},
                                  false,
                                  0,
                                  -1,
                                  [](const auto& played, std::int64_t reached) {
                                    EXPECT_EQ(played, Range(reached, 15999));
                                  },
                                  true},
                    TReplacedKind{"other_format",
                                  {8000, 1, 8000},
                                  {22050, 2, 16000},
                                  false,
                                  0,
                                  -1,
                                  [](const auto& played, std::int64_t reached) {
                                    EXPECT_EQ(played, Range(reached, 15999));
                                  },
                                  true},
                    // A start on the new file fits the segment to 7999..7999, which loops.
                    TReplacedKind{"shorter_than_where_the_segment_starts",
                                  {8000, 1, 16000},
                                  {8000, 1, 8000},
                                  true,
                                  12000,
                                  15000,
                                  [](const auto& played, std::int64_t) {
                                    EXPECT_THAT(played, testing::SizeIs(testing::Gt(30u)));
                                    EXPECT_THAT(played, testing::Each(7999));
                                  },
                                  false},
                    TReplacedKind{
                        "empty",
                        {8000, 1, 8000},
                        {8000, 1, 0},
                        true,
                        0,
                        -1,
                        [](const auto& played, std::int64_t) { EXPECT_TRUE(played.empty()); },
                        true}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a spot of a long file that fails

// About three megabytes, of which bytes 85 % to 95 % fail once 80 % of the frames have played.
constexpr std::size_t kSpotFileBytes = 3 << 20;
constexpr std::uint64_t kSpotFirstPercent = 85, kSpotEndPercent = 95;
// What reading the spot again may cost, whatever the file's length and the spot's place: the
// file's headers and the demuxer's buffer at the spot, a few times over.
constexpr std::uint64_t kMaxBytesPerRetry = 256 << 10;

class WavePlayerFailingSpotTest : public testing::TestWithParam<TBlockFile> {};

// Each pump reads the failing spot again, at a cost that neither the file's length nor the spot's
// place makes grow (the file is not read again from its start); once the spot reads, playing goes
// on at the frame where it stopped.
TEST_P(WavePlayerFailingSpotTest, IsReadAgainAtASmallCostAndPlayingGoesOnAfter) {
  const TBlockFile& file = GetParam();
  const std::uint16_t blockAlign = ReadWaveFormatEx(file.Format).nBlockAlign;
  const TBytes data = Numbered(kSpotFileBytes / blockAlign * blockAlign);
  const TBytes bytes = file.Of(data);
  const auto path = FixturePath(std::string("spot_") + file.Name);
  WriteBytes(path, bytes);
  const TBytes expected = IsPcmFormat(file.Format) ? data : DecodeAll(path);
  TObservedPlayer observed(path);
  TKVWavePlayer& player = *observed.Player;
  player.Start();
  const std::size_t frameBytes = player.GetWaveFormat().Format.nBlockAlign;
  const std::int64_t frames = player.GetSamplesCount();
  for (int pump = 0; pump < 100000 && player.GetCurrentSample() < frames * 8 / 10; ++pump)
    player.Pump();

  TFailingMedium medium(path);
  medium.FailSpot(bytes.size() * kSpotFirstPercent / 100, bytes.size() * kSpotEndPercent / 100);
  // Up to the spot: the first pump that gives no buffer.
  std::size_t buffers;
  do {
    buffers = observed.Sink.Buffers().size();
    player.Pump();
  } while (observed.Sink.Buffers().size() > buffers && player.GetOpened());
  const std::int64_t stopped = player.GetCurrentSample();
  const std::uint64_t bytesBefore = medium.BytesRead();
  constexpr int kRetries = 5;
  for (int retry = 0; retry < kRetries; ++retry) player.Pump();
  EXPECT_LE((medium.BytesRead() - bytesBefore) / kRetries, kMaxBytesPerRetry);
  RunPostedJobs();
  EXPECT_THAT(observed.Reports, ElementsAre(ReadReport(path)));
  EXPECT_EQ(observed.Sink.Buffers().size(), buffers);
  EXPECT_GT(stopped, frames * 8 / 10);

  medium.Restore();
  player.Pump();
  const auto played = observed.Sink.Buffers();
  ASSERT_EQ(played.size(), buffers + 1);
  const auto& resumed = played.back();
  EXPECT_TRUE(std::equal(resumed->Read(), resumed->Read() + resumed->GetByteSize(),
                         expected.begin() + stopped * static_cast<std::int64_t>(frameBytes)));
  EXPECT_EQ(player.GetCurrentSample(), stopped + resumed->GetSize());
  EXPECT_EQ(observed.Stops, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavePlayerFailingSpotTest,
    testing::Values(TBlockFile{"pcm_wave", PcmFormat(2, 44100, 16)},
                    TBlockFile{"mulaw_wave", MuLawFormat()},
                    TBlockFile{"pcm_avi", PcmFormat(2, 44100, 16), true},
                    TBlockFile{"pcm_avi_without_index", PcmFormat(2, 44100, 16), true, false},
                    TBlockFile{"mulaw_avi_without_index", MuLawFormat(), true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- refused files

struct TRefusedCase {
  const char* Name;
  std::function<std::filesystem::path()> Make;
  const char* Pattern;  // the player's message
  TMediaStatus Code;
  friend void PrintTo(const TRefusedCase& value, std::ostream* out) { *out << value.Name; }
};

std::filesystem::path WaveWithFormat(const std::string& name,
                                     const std::function<void(TBytes&)>& change) {
  TBytes format = PcmFormat(2, 44100, 16);
  change(format);
  return WaveFixture(name, format, TBytes(4000, 1));
}

std::filesystem::path AviWithLength(const std::string& name, TAviStreamSpec audio,
                                    std::uint32_t length) {
  TBytes bytes = AviFile({audio});
  std::memcpy(&bytes[kAviFirstStreamLengthOffset], &length, 4);
  const auto path = FixturePath(name);
  WriteBytes(path, bytes);
  return path;
}

class WavePlayerRefusedTest : public testing::TestWithParam<TRefusedCase> {};

TEST_P(WavePlayerRefusedTest, IsRefusedWithTheMessageAndStaysClosed) {
  const std::filesystem::path path = GetParam().Make();
  const std::string text = [&] {
    std::string message = GetParam().Pattern;
    return message.replace(message.find("%s"), 2, path.string());
  }();
  const auto code = static_cast<std::int32_t>(GetParam().Code);
  auto player = MakePlayer(path);
  TOutputSink sink(*player->GetOutputPin());
  try {
    player->Start();
    ADD_FAILURE() << "no exception";
  } catch (const ENXException& error) {
    EXPECT_EQ(std::string(error.what()), NXErrorMessage(text, code));
  }
  EXPECT_FALSE(player->GetOpened());
  player->Pump();
  EXPECT_TRUE(sink.Buffers().empty());

  // A handler that handles the failure keeps it from raising.
  std::vector<std::pair<std::string, std::int32_t>> reports;
  player->SetOnError(
      [&](TLockComponent*, const std::string& errorText, std::int32_t errorCode, bool& handled) {
        reports.emplace_back(errorText, errorCode);
        handled = true;
      });
  EXPECT_NO_THROW(player->Start());
  EXPECT_THAT(reports, ElementsAre(std::make_pair(text, code)));
  EXPECT_FALSE(player->GetOpened());
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavePlayerRefusedTest,
    testing::Values(TRefusedCase{"missing", [] { return FixturePath("no such file.wav"); },
                                 TKVWavePlayer::kOpenFileError, TMediaStatus::msFileNotFound},
                    TRefusedCase{"not_a_media_file",
                                 [] {
                                   const auto path = FixturePath("text.wav");
                                   WriteBytes(path, TBytes(100, 'x'));
                                   return path;
                                 },
                                 TKVWavePlayer::kOpenFileError, TMediaStatus::msNotMediaFile},
                    TRefusedCase{"block_align_larger_than_the_frame",
                                 [] {
                                   return WaveWithFormat("big_align.wav", [](TBytes& f) {
                                     FormatHeader(f)->nBlockAlign = 64;
                                   });
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msBadFormat},
                    TRefusedCase{"short_extensible_header",
                                 [] {
                                   TBytes format = ExtensibleFormat(2, 44100, 16, 16, 3);
                                   format.resize(30);
                                   FormatHeader(format)->cbSize = 12;
                                   return WaveFixture("short_ext.wav", format, TBytes(4000, 1));
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msBadFormat},
                    TRefusedCase{"zero_rate",
                                 [] {
                                   return WaveWithFormat("zero_rate.wav", [](TBytes& f) {
                                     FormatHeader(f)->nSamplesPerSec = 0;
                                   });
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msBadFormat},
                    TRefusedCase{"no_audio_stream",
                                 [] {
                                   const auto path = FixturePath("text_only.avi");
                                   WriteBytes(path, AviFile({TextStream(1, {"a", "b"})}));
                                   return path;
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msNoStream},
                    // Compressed bytes are never played as PCM.
                    TRefusedCase{"no_decoder",
                                 [] {
                                   return WaveWithFormat("unknown_codec.wav", [](TBytes& f) {
                                     FormatHeader(f)->wFormatTag = 0x1234;
                                   });
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msUnsupportedCodec},
                    TRefusedCase{"length_beyond_64_bits",
                                 [] {
                                   TAviStreamSpec audio{
                                       streamtypeAUDIO, 0xFFFFFFFFu, 7, 0, 0, {}, {}};
                                   audio.Format = PcmFormat(1, 8000, 8);
                                   FormatHeader(audio.Format)->wFormatTag = 7;  // mu-law
                                   audio.Chunks = {TBytes(800, 0xFF), TBytes(800, 0xFF)};
                                   return AviWithLength("huge_length.avi", audio, 0xFFFFFFFFu);
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msBadHeader},
                    TRefusedCase{"frame_delay_beyond_32_bits",
                                 [] {
                                   TAviStreamSpec audio{
                                       streamtypeAUDIO, 0xFFFFFFFFu, 1, 0, 2, {}, {}};
                                   audio.Format = PcmFormat(1, 8000, 16);
                                   audio.Chunks = {TBytes(1600, 0)};
                                   return AviWithLength("huge_delay.avi", audio, 800);
                                 },
                                 TKVWavePlayer::kOpenStreamError, TMediaStatus::msBadHeader}),
    [](const auto& info) { return std::string(info.param.Name); });

// A self-paced player whose buffer lasts under half a millisecond (its frame delay rounds to 0 ms)
// is paced every 10 ms, whichever way its clock is made: by the start, or by a resume after the
// file was closed and opened again (which computes the delay anew).
TEST(WavePlayerClockTest, ABufferUnderHalfAMillisecondIsPacedEveryTenMilliseconds) {
  TNXManualTickSource ticks;  // no tick is given: the clocks are only made
  const auto path = WaveFixture("short_buffers.wav", PcmFormat(1, 44100, 16), Numbered(8820));
  struct TPath {
    const char* Name;
    void (*Steps)(TKVWavePlayer&);
  };
  const TPath paths[] = {
      {"start", [](TKVWavePlayer&) {}},
      {"pause, resume",
       [](TKVWavePlayer& player) {
         player.Pause();
         player.Resume();
       }},
      {"pause, close, open, resume",
       [](TKVWavePlayer& player) {
         player.Pause();
         player.Close();
         player.Open();
         player.Resume();
       }},
  };
  for (const std::int32_t bufferSize : {1, 22}) {
    for (const TPath& steps : paths) {
      SCOPED_TRACE(std::to_string(bufferSize) + " frames, " + steps.Name);
      auto player = MakePlayer(path, bufferSize);
      player->SetClockSource(csInternal);
      TOutputSink sink(*player->GetOutputPin());
      player->Start();
      ASSERT_NO_THROW(steps.Steps(*player));
      EXPECT_TRUE(player->HasClock());
      EXPECT_EQ(player->GetFrameDelay(), 10);
    }
  }
}

TEST(WavePlayerFormTest, IsRegisteredWithItsEvents) {
  const TClassInfo* info = FindClass("TKVWavePlayer");
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->CanCreate());
  for (const char* name : {"OnCaptionText", "OnError", "FileName", "PlaySegment", "OnStop"})
    EXPECT_NE(info->FindProperty(name), nullptr) << name;
}

}  // namespace
