// Media files that the tests make themselves: wave files written byte by byte (so that every
// header field can be set, or broken), AVI files with a text stream (the command-line tool
// cannot write those), and encoded files made with the ffmpeg command-line tool from a known
// signal. All go into one temporary folder per test program, removed at exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "MediaTypes.h"
#include "WaveFormat.h"

using TBytes = std::vector<std::uint8_t>;

// The test program's fixture folder (created on first use).
const std::filesystem::path& FixtureFolder();
std::filesystem::path FixturePath(const std::string& name);

void WriteBytes(const std::filesystem::path& path, const TBytes& bytes);
TBytes ReadBytes(const std::filesystem::path& path);

// A WAVEFORMATEX (+ `extra` bytes, cbSize = their count) as stored in a file.
TBytes PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
TBytes ExtensibleFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t containerBits,
                        std::uint16_t validBits, std::uint32_t channelMask);
WAVEFORMATEX* FormatHeader(TBytes& format);
// One channel of mu-law at 8000 Hz, a byte a sample.
TBytes MuLawFormat();

// RIFF 'WAVE' with a 'fmt ' chunk and a 'data' chunk.
TBytes WaveFile(const TBytes& format, const TBytes& data);
// Where WaveFile stores the RIFF size, and, with an 18-byte format (PcmFormat), the 'data'
// chunk's size and its first byte.
constexpr std::size_t kWaveRiffSizeOffset = 4;
constexpr std::size_t kWaveDataSizeOffset = 12 + 8 + 18 + 4;
constexpr std::size_t kWaveDataOffset = kWaveDataSizeOffset + 4;

// `bytes` with the 32-bit little-endian field at `offset` set to `value`.
TBytes With32(TBytes bytes, std::size_t offset, std::uint32_t value);

// One stream of an AVI file written by AviFile: its header fields, format and chunks.
struct TAviStreamSpec {
  std::uint32_t Type = 0;  // 'auds' or 'txts'
  std::uint32_t Scale = 1, Rate = 1, Start = 0, SampleSize = 0;
  TBytes Format;               // strf content; none when empty
  std::vector<TBytes> Chunks;  // in stream order
  std::uint32_t LengthSamples() const;
};
// RIFF 'AVI ' with the streams' chunks interleaved in 'movi' and an 'idx1' index (none without
// `withIndex`: the demuxer then cannot seek and reads such a file from its start).
TBytes AviFile(const std::vector<TAviStreamSpec>& streams, bool withIndex = true);
// Where AviFile stores the first stream's dwLength: after the RIFF header (12 bytes), the 'hdrl'
// list header (12), the 'avih' chunk (8 + 56), the 'strl' list header (12) and the 'strh' chunk
// header (8), at byte 32 of the stream header.
constexpr std::size_t kAviFirstStreamLengthOffset = 12 + 12 + 64 + 12 + 8 + 32;

// An AVI file whose one audio stream holds `data`, whole blocks of `format` (one a stream sample,
// as PCM and mu-law store them), in `chunksPerSecond` chunks a second.
TBytes AviOfBlocks(const TBytes& format, const TBytes& data, bool withIndex = true,
                   std::uint32_t chunksPerSecond = 10);

// How whole blocks of a format are stored: in a wave file, or in an AVI file (AviOfBlocks) with
// or without an index, in chunks of a tenth of a second or shorter ones (a longer index).
struct TBlockFile {
  const char* Name;
  TBytes Format;
  bool Avi = false;
  bool WithIndex = true;
  std::uint32_t ChunksPerSecond = 10;
  // The file that holds `data`.
  TBytes Of(const TBytes& data) const;
  friend void PrintTo(const TBlockFile& value, std::ostream* out) { *out << value.Name; }
};

// A test signal: `channels` interleaved channels of sines (channel c at frequency f x (c + 1)),
// amplitude `amplitude` of full scale.
std::vector<std::int16_t> SineSignal(std::uint32_t rate, std::uint16_t channels, std::size_t frames,
                                     double frequencyHz, double amplitude);
TBytes AsBytes(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> AsSamples(const TBytes& bytes);

// A file made once by `make` (writing the path it is given) and shared by every test process of
// this user: made under a private name, then renamed into place, so that parallel tests never see
// half a file. `name` must change whenever what `make` writes changes.
std::filesystem::path SharedFixture(const std::string& name,
                                    const std::function<bool(const std::filesystem::path&)>& make);

// A shared file (SharedFixture) that the ffmpeg tool makes from `signal`, 16-bit samples of
// `channels` channels at `rate`, with the output options `options` (codec, bit rate); `name`
// ends with the container's extension.
std::filesystem::path EncodedFixture(const std::string& name,
                                     const std::vector<std::int16_t>& signal, std::uint32_t rate,
                                     std::uint16_t channels, const std::string& options);

// Makes the reads of a file that is open fail as on a medium that is gone, or that fails at a
// spot, and brings them back.
// Fail replaces the one descriptor this process has open on the file by one of a directory (every
// read of it fails with EISDIR); Restore puts the file back under the same descriptor number,
// which must still be open then. FailSpot leaves the descriptor as it is: the reads of it that
// reach into the spot fail with EIO, the others read the file, and the bytes they deliver are
// counted; Restore, or the destruction, ends it. Otherwise nothing is done at destruction: the
// owner of the descriptor closes whatever it holds.
class TFailingMedium {
 public:
  explicit TFailingMedium(std::filesystem::path path) : FPath(std::move(path)) {}
  ~TFailingMedium();
  TFailingMedium(const TFailingMedium&) = delete;
  TFailingMedium& operator=(const TFailingMedium&) = delete;

  // Both throw when not exactly one descriptor is open on the file. One spot fails at a time in
  // the test program.
  void Fail();
  // Bytes [first, end) of the file.
  void FailSpot(std::uint64_t first, std::uint64_t end);
  void Restore();
  // The bytes read from the file while its spot failed, and the reads that failed in the spot
  // (since FailSpot).
  std::uint64_t BytesRead() const;
  std::uint64_t FailedReads() const;

 private:
  std::filesystem::path FPath;
  int FDescriptor = -1;  // the descriptor made to fail
  bool FSpot = false;    // only a spot of it fails
};

// Runs the ffmpeg command-line tool quietly with `arguments` (file names already quoted);
// true when it succeeded.
bool RunFfmpeg(const std::string& arguments);
std::string Quoted(const std::filesystem::path& path);
