/*
 * Builds test fixtures: WAVE and AVI byte images assembled from RIFF chunk helpers and written
 * into a per-process temporary folder removed at exit, plus ffmpeg-encoded files cached in a
 * per-user shared folder. It also defines pread for the whole test program, so TFailingMedium can
 * make the reads of one file fail. Fail swaps the file's descriptor for a directory so every read
 * fails, while FailSpot fails only reads overlapping a byte range. A process-wide TFailingSpot
 * counts the bytes read and the reads failed in spot mode. The media file must be opened first,
 * with exactly one descriptor on the path, before either mode is set.
 */
#include "MediaFixtures.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "WaveFormatCheck.h"

namespace {

// FixtureFolder's static instance creates the folder on first use and removes it with all its
// files at program exit; removal errors are ignored so exit never throws.
class TFixtureFolder {
 public:
  TFixtureFolder() {
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must be a writable
    // string; on success it holds the created folder's path.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veltrano-media-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a fixture folder");
    FPath = pattern;
  }
  ~TFixtureFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Little-endian, low byte first: 0x01020304 is appended as 04 03 02 01.
void Append32(TBytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendFourCC(TBytes& bytes, const char* code) {
  bytes.insert(bytes.end(), code, code + 4);
}

// The size field counts the content without padding, and an odd content gets a pad byte so the
// next chunk starts at an even offset: 3 content bytes give 4 + 4 + 3 + 1 = 12 bytes with size 3.
void AppendChunk(TBytes& bytes, const char* id, const TBytes& content) {
  AppendFourCC(bytes, id);
  Append32(bytes, static_cast<std::uint32_t>(content.size()));
  bytes.insert(bytes.end(), content.begin(), content.end());
  if (content.size() & 1) bytes.push_back(0);
}

// Only the form type and content, with no header; the caller wraps it in a "LIST" or "RIFF" chunk,
// whose size then covers the form type too.
TBytes List(const char* type, const TBytes& content) {
  TBytes list;
  AppendFourCC(list, type);
  list.insert(list.end(), content.begin(), content.end());
  return list;
}

TBytes Riff(const char* form, const TBytes& content) {
  TBytes file;
  AppendChunk(file, "RIFF", List(form, content));
  return file;
}

}  // namespace

const std::filesystem::path& FixtureFolder() {
  static TFixtureFolder folder;
  return folder.Path();
}

std::filesystem::path FixturePath(const std::string& name) {
  return FixtureFolder() / name;
}

// Truncates any existing file; throws if the file cannot be opened or written.
void WriteBytes(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Gives an empty vector when the file cannot be opened, without an error.
TBytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Points into the vector's storage, so it is valid only while the vector is not reallocated, and
// the vector must hold at least a WAVEFORMATEX.
WAVEFORMATEX* FormatHeader(TBytes& format) {
  return reinterpret_cast<WAVEFORMATEX*>(format.data());
}

// Keeps the 8 kHz mono 8-bit rate and block align of PCM and changes only the format tag.
TBytes MuLawFormat() {
  TBytes format = PcmFormat(1, 8000, 8);
  FormatHeader(format)->wFormatTag = 7;
  return format;
}

TBytes PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  WAVEFORMATEX header{};
  header.wFormatTag = WAVE_FORMAT_PCM;
  header.nChannels = channels;
  header.nSamplesPerSec = rate;
  // Bits round up to whole bytes per channel: 12-bit mono gives 2, 24-bit stereo gives 6; 16-bit
  // stereo at 44100 gives 44100 × 4 = 176400 bytes per second.
  header.nBlockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  header.nAvgBytesPerSec = rate * header.nBlockAlign;
  header.wBitsPerSample = bits;
  TBytes bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// Block align follows the container bits, while the valid bits go only into Samples: 2 channels of
// 32-bit containers give a block align of 8.
TBytes ExtensibleFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t containerBits,
                        std::uint16_t validBits, std::uint32_t channelMask) {
  WAVEFORMATEXTENSIBLE header{};
  TBytes pcm = PcmFormat(channels, rate, containerBits);
  std::memcpy(&header.Format, pcm.data(), sizeof(WAVEFORMATEX));
  header.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  header.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  header.Samples.wValidBitsPerSample = validBits;
  header.dwChannelMask = channelMask;
  header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  TBytes bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// A "fmt " chunk and then a "data" chunk, padded when odd, inside a "WAVE" RIFF.
TBytes WaveFile(const TBytes& format, const TBytes& data) {
  TBytes content;
  AppendChunk(content, "fmt ", format);
  AppendChunk(content, "data", data);
  return Riff("WAVE", content);
}

// Works on a copy and writes four little-endian bytes at offset; at() throws std::out_of_range if
// they pass the end.
TBytes With32(TBytes bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// With SampleSize 0 each chunk is one sample; otherwise the bytes of all chunks divided by
// SampleSize, rounded down: chunks of 100 and 50 bytes with sample size 4 give 37.
std::uint32_t TAviStreamSpec::LengthSamples() const {
  if (SampleSize == 0) return static_cast<std::uint32_t>(Chunks.size());
  std::size_t bytes = 0;
  for (const TBytes& chunk : Chunks) bytes += chunk.size();
  return static_cast<std::uint32_t>(bytes / SampleSize);
}

TBytes AviFile(const std::vector<TAviStreamSpec>& streams, bool withIndex) {
  // A zeroed 56-byte main header with only the stream count's low byte set.
  TBytes mainHeader(56, 0);
  mainHeader[24] = static_cast<std::uint8_t>(streams.size());  // dwStreams
  TBytes headerList;
  AppendChunk(headerList, "avih", mainHeader);
  for (const TAviStreamSpec& stream : streams) {
    TBytes streamHeader;
    Append32(streamHeader, stream.Type);
    for (int i = 0; i < 4; ++i)
      Append32(streamHeader, 0);  // handler, flags, priority+language, initial frames
    Append32(streamHeader, stream.Scale);
    Append32(streamHeader, stream.Rate);
    Append32(streamHeader, stream.Start);
    Append32(streamHeader, stream.LengthSamples());
    Append32(streamHeader, 0);           // suggested buffer size
    Append32(streamHeader, 0xFFFFFFFF);  // quality
    Append32(streamHeader, stream.SampleSize);
    Append32(streamHeader, 0);  // frame rectangle
    Append32(streamHeader, 0);
    TBytes streamList;
    AppendChunk(streamList, "strh", streamHeader);
    if (!stream.Format.empty()) AppendChunk(streamList, "strf", stream.Format);
    AppendChunk(headerList, "LIST", List("strl", streamList));
  }
  // Interleave: chunk k of every stream in turn.
  TBytes movi, index;
  // Rounds run to the longest chunk list, and a stream with fewer chunks is skipped in the later
  // rounds.
  std::size_t most = 0;
  for (const TAviStreamSpec& stream : streams) most = std::max(most, stream.Chunks.size());
  for (std::size_t k = 0; k < most; ++k) {
    for (std::size_t s = 0; s < streams.size(); ++s) {
      if (k >= streams[s].Chunks.size()) continue;
      // Two decimal digits of the stream number and then "tx" for a text stream or "wb" otherwise,
      // so stream 1 of audio is "01wb"; the digits cover stream numbers 0 to 99.
      const char id[5] = {char('0' + s / 10), char('0' + s % 10),
                          streams[s].Type == streamtypeTEXT ? 't' : 'w',
                          streams[s].Type == streamtypeTEXT ? 'x' : 'b', 0};
      AppendFourCC(index, id);
      Append32(index, 0x10);                                         // AVIIF_KEYFRAME
      // The 4 skips the "movi" form type, and movi.size() is where this chunk's header is about to
      // go, so the first chunk's offset is 4.
      Append32(index, static_cast<std::uint32_t>(4 + movi.size()));  // offset from 'movi'
      Append32(index, static_cast<std::uint32_t>(streams[s].Chunks[k].size()));
      AppendChunk(movi, id, streams[s].Chunks[k]);
    }
  }
  TBytes content;
  AppendChunk(content, "LIST", List("hdrl", headerList));
  AppendChunk(content, "LIST", List("movi", movi));
  // Without "idx1" a reader can find the chunks only by walking "movi".
  if (withIndex) AppendChunk(content, "idx1", index);
  return Riff("AVI ", content);
}

// Each chunk holds rate / chunksPerSecond frames, rounded down, of blockAlign bytes, and the last
// chunk holds what remains: 8000 Hz mono 8-bit at 100 per second gives 80-byte chunks.
TBytes AviOfBlocks(const TBytes& format, const TBytes& data, bool withIndex,
                   std::uint32_t chunksPerSecond) {
  const WAVEFORMATEX header = ReadWaveFormatEx(format);
  const std::uint16_t blockAlign = header.nBlockAlign;
  const std::size_t chunkBytes =
      std::size_t{blockAlign} * (header.nSamplesPerSec / chunksPerSecond);
  // Scale 1, rate in frames per second and a sample size of one block, so each block is one stream
  // sample.
  TAviStreamSpec stream{streamtypeAUDIO, 1, header.nSamplesPerSec, 0, blockAlign, format, {}};
  for (std::size_t offset = 0; offset < data.size(); offset += chunkBytes)
    stream.Chunks.emplace_back(
        data.begin() + static_cast<std::ptrdiff_t>(offset),
        data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), offset + chunkBytes)));
  return AviFile({stream}, withIndex);
}

TBytes TBlockFile::Of(const TBytes& data) const {
  return Avi ? AviOfBlocks(Format, data, WithIndex, ChunksPerSecond) : WaveFile(Format, data);
}

// Channel c plays frequencyHz × (c + 1) so channels differ; frames are interleaved channel by
// channel and rounded with lrint.
std::vector<std::int16_t> SineSignal(std::uint32_t rate, std::uint16_t channels, std::size_t frames,
                                     double frequencyHz, double amplitude) {
  std::vector<std::int16_t> samples(frames * channels);
  for (std::size_t frame = 0; frame < frames; ++frame)
    for (std::uint16_t channel = 0; channel < channels; ++channel)
      samples[frame * channels + channel] = static_cast<std::int16_t>(std::lrint(
          32767.0 * amplitude *
          std::sin(2 * M_PI * frequencyHz * (channel + 1) * static_cast<double>(frame) / rate)));
  return samples;
}

// Copies in native byte order; memcpy is skipped when empty, since data() may then be null.
TBytes AsBytes(const std::vector<std::int16_t>& samples) {
  TBytes bytes(samples.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<std::int16_t> AsSamples(const TBytes& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Reuses a file from earlier runs when one has the name, otherwise makes it under a partial name
// in the per-process folder and renames it, so a file half made never carries the final name.
std::filesystem::path SharedFixture(const std::string& name,
                                    const std::function<bool(const std::filesystem::path&)>& make) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("veltrano-media-fixtures-" + std::to_string(::getuid()));
  ::mkdir(folder.c_str(), 0700);
  struct stat status {};
  // Refuses a symlink, a non-directory or a folder of another user; the mkdir result is not
  // checked because an existing folder is fine.
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::getuid())
    throw std::runtime_error("unusable fixture folder " + folder.string());
  const std::filesystem::path path = folder / name;
  if (std::filesystem::exists(path)) return path;
  const std::filesystem::path partial = FixturePath("partial-" + name);
  if (!make(partial)) throw std::runtime_error("cannot make fixture " + name);
  std::filesystem::rename(partial, path);
  return path;
}

std::filesystem::path EncodedFixture(const std::string& name,
                                     const std::vector<std::int16_t>& signal, std::uint32_t rate,
                                     std::uint16_t channels, const std::string& options) {
  // The PCM source is written into the per-process folder and ffmpeg encodes it to the partial
  // output path.
  return SharedFixture(name, [&](const std::filesystem::path& output) {
    const auto source = FixturePath("source-" + name + ".wav");
    WriteBytes(source, WaveFile(PcmFormat(channels, rate, 16), AsBytes(signal)));
    return RunFfmpeg("-i " + Quoted(source) + " " + options + " " + Quoted(output));
  });
}

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// -y lets ffmpeg overwrite, and -nostdin with </dev/null keep it off the terminal; only an exit
// status of zero counts as success.
bool RunFfmpeg(const std::string& arguments) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " </dev/null";
  return std::system(command.c_str()) == 0;
}

namespace {

// The spot that TFailingMedium::FailSpot makes fail, on descriptor Descriptor (-1: none).
struct TFailingSpot {
  // Atomic so pread can read them without a lock whatever thread calls it.
  std::atomic<int> Descriptor = -1;
  std::atomic<std::uint64_t> First = 0;
  std::atomic<std::uint64_t> End = 0;
  std::atomic<std::uint64_t> BytesRead = 0;
  std::atomic<std::uint64_t> FailedReads = 0;
};

TFailingSpot& FailingSpot() {
  static TFailingSpot spot;
  return spot;
}

// The one descriptor this process has open on `path`.
int DescriptorOf(const std::filesystem::path& path) {
  // canonical resolves links so the path compares with the targets of /proc/self/fd; it throws if
  // the path does not exist.
  const std::filesystem::path file = std::filesystem::canonical(path);
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == file) found.push_back(std::stoi(entry.path().filename().string()));
  }
  // No descriptor or several throw, since which one to fail would be unclear.
  if (found.size() != 1)
    throw std::runtime_error(std::to_string(found.size()) + " descriptors open on " +
                             file.string());
  return found[0];
}

}  // namespace

// The test program's reads by offset (the media layer's) come here, in the C library's place:
// those of a failing spot fail, the others go on to the next definition (the C library's, or a
// sanitizer's that checks the buffer).
extern "C" ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset) {
  using TPread = ssize_t (*)(int, void*, std::size_t, off_t);
  // RTLD_NEXT finds the next pread after this one, resolved once on the first call.
  static const auto next = reinterpret_cast<TPread>(::dlsym(RTLD_NEXT, "pread"));
  TFailingSpot& spot = FailingSpot();
  if (descriptor != spot.Descriptor) return next(descriptor, buffer, count, offset);
  const auto first = static_cast<std::uint64_t>(offset);
  // Half-open overlap with [First, End): for a spot [100, 101), a 64-byte read at 64 fails, while
  // a 100-byte read at 0 ends at 100 and passes.
  if (first < spot.End && first + count > spot.First) {
    ++spot.FailedReads;
    errno = EIO;
    return -1;
  }
  const ssize_t got = next(descriptor, buffer, count, offset);
  // Only bytes actually delivered count; failed reads are counted above instead.
  if (got > 0) spot.BytesRead += static_cast<std::uint64_t>(got);
  return got;
}

// Only spot mode is undone here; a medium failed with Fail stays failing until Restore.
TFailingMedium::~TFailingMedium() {
  if (FSpot) FailingSpot().Descriptor = -1;
}

void TFailingMedium::Fail() {
  const int found = DescriptorOf(FPath);
  // dup3 puts a directory on the file's descriptor number, so the media layer keeps an open
  // descriptor whose preads fail (a directory reads with EISDIR); the temporary directory
  // descriptor is closed and the duplicate stays.
  const int directory = ::open(FixtureFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool replaced = directory >= 0 && ::dup3(directory, found, O_CLOEXEC) >= 0;
  if (directory >= 0) ::close(directory);
  if (!replaced) throw std::runtime_error("cannot make the reads of " + FPath.string() + " fail");
  FDescriptor = found;
}

// Range and counters are set before Descriptor, so pread starts matching only once they are ready.
void TFailingMedium::FailSpot(std::uint64_t first, std::uint64_t end) {
  TFailingSpot& spot = FailingSpot();
  FDescriptor = DescriptorOf(FPath);
  FSpot = true;
  spot.First = first;
  spot.End = end;
  spot.BytesRead = 0;
  spot.FailedReads = 0;
  spot.Descriptor = FDescriptor;
}

// In spot mode pread just stops matching; otherwise the file is reopened and dup3 puts it back on
// the saved descriptor number, with pread's explicit offsets making the file position irrelevant.
void TFailingMedium::Restore() {
  if (FSpot) {
    FailingSpot().Descriptor = -1;
    FSpot = false;
    return;
  }
  const int descriptor = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
  const bool replaced = descriptor >= 0 && ::dup3(descriptor, FDescriptor, O_CLOEXEC) >= 0;
  if (descriptor >= 0) ::close(descriptor);
  if (!replaced) throw std::runtime_error("cannot restore the reads of " + FPath.string());
}

std::uint64_t TFailingMedium::BytesRead() const {
  return FailingSpot().BytesRead;
}

std::uint64_t TFailingMedium::FailedReads() const {
  return FailingSpot().FailedReads;
}
