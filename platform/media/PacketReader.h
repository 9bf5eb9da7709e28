// Reads the packets of one audio stream of a wave or AVI file through FFmpeg's demuxer, which
// sees only our own file handle (no URL, no protocol) and may use only the wave and AVI demuxers:
// a crafted file cannot make it open another file or a network address.
//
// Each packet comes with the number of its first stream sample, so that a reader can position
// exactly whatever the demuxer's seek lands on (block or chunk starts).
//
// Threading: one thread at a time (the owning stream's caller).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FFmpegSupport.h"
#include "FileHandle.h"
#include "RiffLayout.h"

class TPacketReader {
 public:
  // Opens the demuxer over `file` for stream `streamIndex` of `layout`.
  static TMediaResult Open(std::shared_ptr<const TFileHandle> file, const TRiffLayout& layout,
                           int streamIndex, std::unique_ptr<TPacketReader>& reader);
  TPacketReader() = default;
  ~TPacketReader();
  TPacketReader(const TPacketReader&) = delete;
  TPacketReader& operator=(const TPacketReader&) = delete;

  // Moves to stream sample `sample` or before it; the next packets lead up to it. Where the
  // demuxer cannot seek (no index, and no packet read yet at or before the sample), it rewinds.
  TMediaResult Seek(std::int64_t sample);
  // Back to the first packet of the stream (reopens the demuxer: works without an index; the
  // file's index is not read again). A reopen that fails answers msReadError (the headers were
  // read before: the medium fails).
  TMediaResult Rewind();
  // The next packet of the stream into `packet`, and the number of its first stream sample.
  // msEndOfStream after the last one.
  // A read error (msReadError), also one that cut the packet short, closes the demuxer, as does a
  // failed reopen: the demuxer's buffer would keep the error even once the medium reads again.
  // Reads fail until a Seek or Rewind opens a new one, which knows where the packets read so far
  // lie. While the read of the medium that failed still fails, a Seek or Rewind tries that read
  // alone and fails again without opening a demuxer: a retry at a failing spot costs one read,
  // whatever the file's length.
  TMediaResult ReadPacket(AVPacket* packet, std::int64_t& firstSample);

 private:
  struct TFileCursor {
    std::shared_ptr<const TFileHandle> File;
    std::int64_t Position = 0;
    // The last read of the medium that failed: where, and how many bytes; none when it read since.
    std::int64_t FailedAt = 0;
    int FailedBytes = 0;
  };

  TMediaResult OpenDemuxer();
  void CloseDemuxer();
  // Reads the bytes whose read failed last, if one did: msReadError while they still fail. A new
  // demuxer would fail there too, after reading the headers and taking every known packet position.
  TMediaResult ReadFailedSpot();
  static int ReadFile(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence);

  TFileCursor FCursor;
  TRiffKind FKind = TRiffKind::rkWave;
  int FStreamIndex = 0;
  std::uint32_t FSampleSize = 0;  // bytes per stream sample; 0 for variable-size samples
  std::uint64_t FDataOffset = 0;  // wave: where the data chunk's content starts
  std::int64_t FStartSample = 0;  // the stream's first sample
  std::int64_t FNextSample = 0;   // first sample of the next packet when it has no time stamp
  TIOContextPtr FIO;
  TFormatContextPtr FFormat;  // null after a failed read or reopen
  // Where the packets read so far lie (the demuxer's index, read from the file's or built as it
  // reads a file without one), kept when a demuxer closes and given to the next: its seeks then
  // land near the sample instead of reading the file from its start again, and it need not read
  // the file's index again.
  std::vector<AVIndexEntry> FKnownPackets;
  std::vector<std::uint8_t> FSpotBuffer;  // for ReadFailedSpot
  bool FOpenedBefore = false;  // a demuxer has been opened: the next one is given FKnownPackets
};
