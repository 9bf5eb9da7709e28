// Seeded mutation of the open-and-read path: good files of every kind, with bytes flipped,
// header fields set to extreme values, ranges cut out or repeated, must each be refused with an
// error or read to their end, never crash or read out of bounds (the ASan build checks that),
// every read must stay within what was asked, and nothing may be written to stderr.
#include <gtest/gtest.h>

#include <random>

#include "MediaConverter.h"
#include "MediaFile.h"
#include "MediaFixtures.h"

namespace {

// A fixed seed makes every mutant reproducible from one run to the next.
constexpr unsigned kSeed = 20261212;
constexpr int kMutantsPerFile = 150;
// Bounds the read loop, so a mutant whose stream never reaches an end still finishes.
constexpr int kMaxReads = 400;

struct TCorpusFile {
  const char* Name;
  TBytes (*Make)();
  friend void PrintTo(const TCorpusFile& value, std::ostream* out) { *out << value.Name; }
};

TBytes Encoded(const char* name, const char* options, std::uint32_t rate, std::uint16_t channels,
               const char* extension) {
  // SharedFixture requires the name to change whenever the encoding changes; ".v1." is the part to
  // bump.
  const std::string file = std::string("mutation-") + name + ".v1." + extension;
  // rate / 10 frames is a tenth of a second of a 440 Hz sine at half scale, for example 800 frames
  // at 8000 Hz.
  return ReadBytes(EncodedFixture(file, SineSignal(rate, channels, rate / 10, 440, 0.5), rate,
                                  channels, options));
}

TBytes TextAvi() {
  // A sample size of 2 matches one channel of 16 bits. The text stream runs 4 samples a second
  // with no fixed sample size and no format.
  TAviStreamSpec audio{streamtypeAUDIO, 1, 8000, 0, 2, PcmFormat(1, 8000, 16), {}};
  TAviStreamSpec text{streamtypeTEXT, 1, 4, 0, 0, {}, {}};
  // Four audio chunks of 2000 samples (0.25 s each) and four text samples at 4 a second both span
  // one second. Text chunk k holds 5 + k copies of one letter.
  for (int k = 0; k < 4; ++k) {
    audio.Chunks.push_back(AsBytes(SineSignal(8000, 1, 2000, 300, 0.3)));
    text.Chunks.push_back(TBytes(5 + k, static_cast<std::uint8_t>('a' + k)));
  }
  return AviFile({audio, text});
}

const TCorpusFile kCorpus[] = {
    {"pcm16",
     [] { return WaveFile(PcmFormat(2, 8000, 16), AsBytes(SineSignal(8000, 2, 800, 440, 0.5))); }},
    {"extensible24",
     [] { return WaveFile(ExtensibleFormat(2, 8000, 24, 24, 3), TBytes(2400, 0x35)); }},
    {"ima_adpcm", [] { return Encoded("ima", "-c:a adpcm_ima_wav", 8000, 2, "wav"); }},
    {"ms_adpcm", [] { return Encoded("ms", "-c:a adpcm_ms", 8000, 1, "wav"); }},
    {"gsm", [] { return Encoded("gsm", "-c:a libgsm_ms", 8000, 1, "wav"); }},
    {"mulaw", [] { return Encoded("mulaw", "-c:a pcm_mulaw", 8000, 1, "wav"); }},
    {"pcm_avi", [] { return Encoded("pcm", "-c:a pcm_s16le", 8000, 2, "avi"); }},
    {"mp3_avi", [] { return Encoded("mp3", "-c:a libmp3lame -b:a 32k", 22050, 1, "avi"); }},
    {"text_avi", TextAvi},
};

class TMutator {
 public:
  explicit TMutator(unsigned seed) : FRandom(seed) {}

  // Works on a copy and makes 1 to 4 changes. The loop stops on an empty buffer, since Offset
  // would then take a remainder by zero.
  TBytes Mutate(TBytes bytes) {
    const int changes = 1 + Below(4);
    for (int change = 0; change < changes && !bytes.empty(); ++change) {
      switch (Below(5)) {
        case 0:  // flip a byte, mostly in the headers
          // XOR with 1..255 always changes the byte.
          bytes[Offset(bytes)] ^= static_cast<std::uint8_t>(1 + Below(255));
          break;
        case 1: {  // an extreme 32-bit value
          static const std::uint32_t values[] = {0,          1,      0x7FFFFFFF, 0x80000000,
                                                 0xFFFFFFFF, 0xFFFF, 0x10000};
          const std::size_t at = Offset(bytes);
          const std::uint32_t value = values[Below(std::size(values))];
          // Written little-endian and clipped at the end of the buffer, so near the end only part
          // of the value lands.
          for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
          break;
        }
        case 2:  // truncate
          // Offset is below the size, so at least the last byte goes, and the buffer may become
          // empty.
          bytes.resize(Offset(bytes));
          break;
        case 3: {  // cut out a range
          const std::size_t at = Offset(bytes);
          // 1 to 64 bytes, clamped to what remains after `at`; since `at` is below the size, at
          // least one byte is cut.
          const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1 + Below(64));
          bytes.erase(bytes.begin() + at, bytes.begin() + at + length);
          break;
        }
        default: {  // repeat a range
          const std::size_t at = Offset(bytes);
          const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1 + Below(64));
          const TBytes copy(bytes.begin() + at, bytes.begin() + at + length);
          // The range is copied first because inserting into `bytes` would invalidate iterators
          // into it. The insertion point is drawn anew.
          bytes.insert(bytes.begin() + Offset(bytes), copy.begin(), copy.end());
        }
      }
    }
    return bytes;
  }

 private:
  // A value in [0, limit).
  int Below(std::size_t limit) { return static_cast<int>(FRandom() % limit); }
  // Three mutations in four hit the first 512 bytes, where the headers are.
  std::size_t Offset(const TBytes& bytes) {
    // One draw in four ranges over the whole buffer; otherwise it covers the first 512 bytes, or
    // the whole buffer when it is shorter.
    const std::size_t range =
        Below(4) == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), 512);
    return FRandom() % range;
  }

  std::mt19937 FRandom;
};

void ReadAudio(TMediaAudioStream& stream) {
  std::unique_ptr<TMediaConverter> converter;
  // Reading goes on whether or not a converter is made; Convert and Seek run only when one exists.
  if (!stream.IsPcm()) TMediaConverter::Open(stream.Format(), converter);
  std::vector<std::uint8_t> buffer(4096), pcm;
  std::int64_t sample = stream.Info().Start;
  for (int reads = 0; reads < kMaxReads; ++reads) {
    // Request sizes cycle through 1..7 samples, varying how reads meet chunk and block edges.
    const std::int64_t count = 1 + reads % 7;
    TMediaReadResult read;
    // An error ends the loop, since refusing is allowed. What is checked is that each successful
    // read delivers 1..count samples and fits the buffer.
    if (!stream.Read(sample, count, buffer.data(), buffer.size(), read).Ok()) break;
    ASSERT_GT(read.Samples, 0);
    ASSERT_LE(read.Samples, count);
    ASSERT_LE(read.Bytes, buffer.size());
    // `reads == 0` tells the converter that this is the first block of the run.
    if (converter) converter->Convert(buffer.data(), read.Bytes, reads == 0, pcm);
    sample += read.Samples;
  }
  if (converter) {
    TMediaSeekResult seek;
    // Seeks to a third of the decoded frames. For example, 9600 bytes of stereo 16-bit output
    // (block align 4) is 2400 frames, so it seeks to 800.
    converter->Seek(stream, pcm.size() / 3 / converter->OutputFormat().Format.nBlockAlign, seek);
  }
}

void ReadText(TMediaTextStream& stream) {
  // A fixed 64-byte buffer; the byte count of each read must stay within it.
  std::string text(64, '\0');
  // The first 8 text samples from the stream's start, 2 at a time; a sample whose size cannot be
  // read is skipped.
  for (std::int64_t sample = stream.Info().Start; sample < stream.Info().Start + 8; ++sample) {
    TMediaReadResult size, read;
    if (!stream.ReadSize(sample, 2, size).Ok()) continue;
    if (stream.Read(sample, 2, text.data(), text.size(), read).Ok()) {
      ASSERT_LE(read.Bytes, text.size());
    }
  }
}

class MutationTest : public testing::TestWithParam<TCorpusFile> {};

TEST_P(MutationTest, MutantsAreRefusedOrReadSafely) {
  const TBytes original = GetParam().Make();
  {  // the corpus file itself is good
    const auto path = FixturePath(std::string(GetParam().Name) + ".original");
    WriteBytes(path, original);
    std::unique_ptr<TMediaFile> file;
    ASSERT_TRUE(TMediaFile::Open(path.string(), file).Ok());
  }
  // Adding the original's size gives each corpus file its own reproducible mutants.
  TMutator mutator(kSeed + static_cast<unsigned>(original.size()));
  // Broken data makes the decoders complain; none of it may reach stderr.
  testing::internal::CaptureStderr();
  const auto path = FixturePath(std::string(GetParam().Name) + ".mutant");
  for (int mutant = 0; mutant < kMutantsPerFile; ++mutant) {
    // Each mutant starts from the original, so changes never pile up from one mutant to the next.
    WriteBytes(path, mutator.Mutate(original));
    std::unique_ptr<TMediaFile> file;
    const TMediaResult opened = TMediaFile::Open(path.string(), file);
    if (!opened.Ok()) {
      ASSERT_FALSE(opened.Text.empty()) << mutant;
      continue;
    }
    std::unique_ptr<TMediaAudioStream> audio;
    if (file->GetAudioStream(0, audio).Ok()) ReadAudio(*audio);
    std::unique_ptr<TMediaTextStream> text;
    if (file->GetTextStream(0, text).Ok()) ReadText(*text);
    // A failed ASSERT in ReadAudio or ReadText only returns from that helper; this stops the loop
    // and reports which mutant failed.
    if (HasFatalFailure()) FAIL() << "mutant " << mutant;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, MutationTest, testing::ValuesIn(kCorpus),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
