// Converts a compressed audio stream (ADPCM, GSM, mu-law, MPEG audio …) to 16-bit PCM at the
// source's rate and channels, shaped like the compression-manager calls a wave file player makes:
// open from the stream's format, ask the output size for a source byte count, convert a run of
// whole source blocks (the first conversion after a stream start resets the decoder), close.
//
// The converter keeps only decoder state: every conversion returns all the PCM its blocks
// produce, and the caller keeps what it cannot use yet. For positioning inside a compressed
// stream, Seek decodes from a block at or before the frame asked for and discards up to it.
//
// Threading: one thread at a time (the player calls it under its write lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "MediaTypes.h"
#include "WaveFormat.h"

class TMediaAudioStream;

struct TMediaSeekResult {
  std::int64_t NextSample = 0;          // the stream sample to read and convert next
  std::vector<std::uint8_t> Remainder;  // 16-bit frames from the frame asked for to the end of
                                        // the last block decoded
};

class TMediaConverter {
 public:
  // Opens a decoder for `sourceFormat`, a stored wave format of an encoding other than PCM.
  // msUnsupportedCodec when there is no decoder for it, msBadFormat when the format fails its
  // checks or the decoder refuses it.
  static TMediaResult Open(const std::vector<std::uint8_t>& sourceFormat,
                           std::unique_ptr<TMediaConverter>& converter);
  ~TMediaConverter();
  TMediaConverter(const TMediaConverter&) = delete;
  TMediaConverter& operator=(const TMediaConverter&) = delete;

  // The 16-bit PCM extensible format of the output (channel mask 2^channels - 1).
  const WAVEFORMATEXTENSIBLE& OutputFormat() const { return FOutputFormat; }

  // The PCM bytes that `sourceBytes` bytes of whole source blocks decode to at most: exact for
  // encodings with a fixed number of frames per block, a bound for MPEG audio, an estimate from
  // the byte rate for others (Convert returns everything in any case).
  std::size_t OutputSize(std::size_t sourceBytes) const;

  // Decodes a run of whole source blocks and appends all the PCM they produce to `pcm`. `start`
  // resets the decoder first: set it for the first conversion after a stream start. A block the
  // decoder finds corrupt produces silence of its frames (in MPEG audio, of the frame count its
  // header gives); the blocks after it are still decoded. A trailing part of a block is
  // ignored, except for MPEG audio, whose frames may span runs.
  TMediaResult Convert(const void* source, std::size_t sourceBytes, bool start,
                       std::vector<std::uint8_t>& pcm);

  // Positions for decoded frame `frame` of `stream` (frame 0 is the first frame of its first
  // sample): reads and decodes from a block far enough before it for the decoder to settle,
  // discards the frames before it and hands back the rest of the last block decoded. The next
  // Convert continues from `result.NextSample` without `start`. A frame past the end gives the
  // end of the stream and no remainder.
  TMediaResult Seek(TMediaAudioStream& stream, std::int64_t frame, TMediaSeekResult& result);

  // Decoded frames per stream sample of `stream` when that is a fixed whole number (an encoding
  // with a fixed frame count per block, stored one block per sample, or a chunk-per-frame stream
  // whose header says exactly how long a chunk lasts); 0 otherwise. The decoder's own count:
  // a player takes a compressed stream's length from it rather than from the byte rate.
  std::int64_t FramesPerStreamSample(const TMediaAudioStream& stream) const;

  struct TDecoder;
  explicit TMediaConverter(std::unique_ptr<TDecoder> decoder);

 private:
  std::unique_ptr<TDecoder> FDecoder;
  WAVEFORMATEXTENSIBLE FOutputFormat{};
};
