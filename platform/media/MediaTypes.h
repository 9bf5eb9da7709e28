// Results, stream information and stream kinds of the audio file layer.
//
// Every call of the layer answers a TMediaResult: a status code and, when it failed, a text that
// says what went wrong (the library's own messages never reach stderr). The stream units are the
// ones a player's formulas assume:
//   wave file: one stream sample is one block of nBlockAlign bytes; Scale = nBlockAlign,
//              Rate = nAvgBytesPerSec, Start = 0, Length = data bytes / nBlockAlign
//              (the bytes the file holds, when the 'data' chunk runs past its end);
//   AVI file:  the stream header's own dwScale, dwRate, dwStart, dwLength and dwSampleSize.
// A stream sample therefore lasts Scale / Rate seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TMediaStatus : std::uint32_t {
  msOk = 0,
  msEndOfStream = 1,     // the position is at or past the stream's end: nothing was read
  msBufferTooSmall = 2,  // the byte count cannot hold one stream sample: nothing was read
  msFileNotFound = 3,
  msAccessDenied = 4,
  msNotRegularFile = 5,  // a folder, device or pipe: never read, so nothing can block
  msNotMediaFile = 6,    // neither a wave nor an AVI file
  msBadHeader = 7,       // truncated or inconsistent chunks
  msBadFormat = 8,       // a wave format that fails validation
  msNoStream = 9,        // the file has no stream of the kind asked for
  msReadError = 10,
  msUnsupportedCodec = 11,
  msDecodeError = 12,
  msInvalidArgument = 13,
  msOutOfMemory = 14,
};

struct TMediaResult {
  TMediaStatus Status = TMediaStatus::msOk;
  std::string Text;  // empty when Status is msOk

  bool Ok() const { return Status == TMediaStatus::msOk; }
  std::uint32_t Code() const { return static_cast<std::uint32_t>(Status); }

  static TMediaResult Success() { return {}; }
  static TMediaResult Failure(TMediaStatus status, std::string text) {
    return {status, std::move(text)};
  }
};

// Four-character codes as they are stored in RIFF files (first character in the lowest byte).
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

inline constexpr std::uint32_t streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');
inline constexpr std::uint32_t streamtypeTEXT = MakeFourCC('t', 'x', 't', 's');

// What a player reads of a stream's header.
struct TMediaStreamInfo {
  std::uint32_t Type = 0;   // streamtypeAUDIO, streamtypeTEXT, or another stream kind
  std::uint32_t Scale = 0;  // Rate / Scale stream samples per second; both non-zero
  std::uint32_t Rate = 0;
  std::uint32_t Start = 0;       // number of the stream's first sample
  std::uint32_t Length = 0;      // stream samples from Start
  std::uint32_t SampleSize = 0;  // bytes per stream sample; 0 when samples differ in size
};

// What one read delivered.
struct TMediaReadResult {
  std::int64_t Samples = 0;  // whole stream samples
  std::size_t Bytes = 0;     // their bytes, from the start of the caller's buffer
};
