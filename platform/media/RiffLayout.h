// Our own bounds-checked reader of the RIFF chunks of wave and AVI files. It runs before any
// decoder sees the file: it keeps each stream's header and stored format as they are, checks
// every size against the file, and finds the chunks of an AVI stream for the text streams: FFmpeg's
// AVI demuxer hands a 'txts' stream over as a stream of unknown type with its scale and rate
// reduced (1000/2000 becomes 1/2), so text samples are read here, in the header's own units.
//
// Threading: plain functions over an immutable file handle; safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "FileHandle.h"
#include "MediaTypes.h"

enum class TRiffKind { rkWave, rkAvi };

// The content of one chunk: where it starts in the file and its size in bytes.
struct TRiffChunk {
  std::uint64_t Offset = 0;
  std::uint32_t Size = 0;
};

struct TRiffStream {
  TMediaStreamInfo Info;
  std::vector<std::uint8_t> Format;  // 'fmt ' or 'strf' content; for audio checked and >= 18 bytes
};

struct TRiffLayout {
  TRiffKind Kind = TRiffKind::rkWave;
  std::vector<TRiffStream> Streams;  // file order; an AVI stream's index is its demuxer index
  TRiffChunk Data;                   // wave: the 'data' chunk, cut at the end of the file
  std::vector<TRiffChunk> Movi;      // AVI: the contents of the 'movi' lists
};

// Reads and checks the layout. Fails with msNotMediaFile for anything but a RIFF 'WAVE' or
// 'AVI ' file, msBadHeader for truncated or inconsistent chunks, msBadFormat for an audio
// format that fails CheckWaveFormat. A wave file is read to the end of the file whatever its
// RIFF size says, and its 'data' chunk may run past that end (a recording cut short, a
// placeholder size): it holds the whole blocks the file holds.
TMediaResult ReadRiffLayout(const TFileHandle& file, TRiffLayout& layout);

// The data chunks of AVI stream `streamIndex` in file order (chunk ids "NNxx", NN its index).
TMediaResult ReadStreamChunks(const TFileHandle& file, const TRiffLayout& layout, int streamIndex,
                              std::vector<TRiffChunk>& chunks);
