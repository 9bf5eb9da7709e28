#include "RiffLayout.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "WaveFormatCheck.h"

namespace {

constexpr std::uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr std::uint32_t kAviExtension = MakeFourCC('A', 'V', 'I', 'X');
constexpr std::uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = MakeFourCC('d', 'a', 't', 'a');
constexpr std::uint32_t kHeaderList = MakeFourCC('h', 'd', 'r', 'l');
constexpr std::uint32_t kStreamList = MakeFourCC('s', 't', 'r', 'l');
constexpr std::uint32_t kStreamHeader = MakeFourCC('s', 't', 'r', 'h');
constexpr std::uint32_t kStreamFormat = MakeFourCC('s', 't', 'r', 'f');
constexpr std::uint32_t kMovie = MakeFourCC('m', 'o', 'v', 'i');
constexpr std::uint32_t kRecord = MakeFourCC('r', 'e', 'c', ' ');

constexpr std::size_t kMaxStreams = 100;
constexpr std::uint32_t kMaxFormatBytes = 1 << 16;  // a wave format's cbSize is 16 bits
constexpr std::size_t kStreamHeaderBytes = 48;      // AVISTREAMHEADER without its frame rectangle

TMediaResult BadHeader(const std::string& text) {
  return TMediaResult::Failure(TMediaStatus::msBadHeader, "Invalid file: " + text);
}

std::string FourCCText(std::uint32_t code) {
  std::string text(4, ' ');
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i));
    text[i] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

std::uint32_t Le32(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct TChunkHeader {
  std::uint32_t Id = 0;
  TRiffChunk Content;
  std::uint32_t ListType = 0;  // for RIFF and LIST chunks
};

// Visits the chunks between `begin` and `end`; a chunk whose content runs past `end` is an error,
// except a chunk `cutId`, whose content is cut at `end`. The visitor answers false to stop the
// walk early.
TMediaResult WalkChunks(const TFileHandle& file, std::uint64_t begin, std::uint64_t end,
                        const std::function<TMediaResult(const TChunkHeader&, bool& more)>& visit,
                        std::optional<std::uint32_t> cutId = std::nullopt) {
  std::uint64_t position = begin;
  bool more = true;
  while (more && position + 8 <= end) {
    std::uint8_t bytes[12];
    if (!file.ReadExact(position, bytes, 8)) return BadHeader("chunk header cannot be read");
    TChunkHeader chunk;
    chunk.Id = Le32(bytes);
    chunk.Content = {position + 8, Le32(bytes + 4)};
    if (chunk.Content.Offset + chunk.Content.Size > end) {
      if (chunk.Id != cutId)
        return BadHeader("chunk '" + FourCCText(chunk.Id) + "' of " +
                         std::to_string(chunk.Content.Size) +
                         " bytes runs past the end of the file");
      chunk.Content.Size = static_cast<std::uint32_t>(end - chunk.Content.Offset);
    }
    if (chunk.Id == kList || chunk.Id == kRiff) {
      if (chunk.Content.Size < 4 || !file.ReadExact(chunk.Content.Offset, bytes + 8, 4))
        return BadHeader("list without a type");
      chunk.ListType = Le32(bytes + 8);
    }
    if (TMediaResult result = visit(chunk, more); !result.Ok()) return result;
    position = chunk.Content.Offset + chunk.Content.Size + (chunk.Content.Size & 1);
  }
  return TMediaResult::Success();
}

std::uint64_t ListEnd(const TChunkHeader& list) {
  return list.Content.Offset + list.Content.Size;
}

TMediaResult ReadChunkBytes(const TFileHandle& file, const TChunkHeader& chunk,
                            std::vector<std::uint8_t>& bytes) {
  if (chunk.Content.Size > kMaxFormatBytes) return BadHeader("format chunk too large");
  bytes.resize(chunk.Content.Size);
  if (!file.ReadExact(chunk.Content.Offset, bytes.data(), bytes.size()))
    return BadHeader("format chunk cannot be read");
  return TMediaResult::Success();
}

// ---- wave files

// Read to the file's end, whatever the RIFF size says, and a 'data' chunk that runs past it holds
// what the file holds: a recording cut short by a crash, or a file written as a stream with a
// placeholder size, still plays. The chunks before the data must be whole.
TMediaResult ReadWave(const TFileHandle& file, TRiffLayout& layout) {
  TRiffStream stream;
  bool haveFormat = false, haveData = false;
  const auto visit = [&](const TChunkHeader& chunk, bool& more) {
    if (chunk.Id == kFmt && !haveFormat) {
      haveFormat = true;
      return ReadChunkBytes(file, chunk, stream.Format);
    }
    if (chunk.Id == kData) {
      haveData = true;
      layout.Data = chunk.Content;
      more = false;
    }
    return TMediaResult::Success();
  };
  if (TMediaResult walk = WalkChunks(file, 12, file.Size(), visit, kData); !walk.Ok()) return walk;
  if (!haveFormat) return BadHeader("no 'fmt ' chunk before the data");
  if (!haveData) return BadHeader("no 'data' chunk");
  if (TMediaResult format = CheckWaveFormat(stream.Format); !format.Ok()) return format;
  const WAVEFORMATEX header = ReadWaveFormatEx(stream.Format);
  stream.Info.Type = streamtypeAUDIO;
  stream.Info.Scale = header.nBlockAlign;
  stream.Info.Rate = header.nAvgBytesPerSec;
  stream.Info.Start = 0;
  stream.Info.Length = layout.Data.Size / header.nBlockAlign;
  stream.Info.SampleSize = header.nBlockAlign;
  layout.Streams.push_back(std::move(stream));
  return TMediaResult::Success();
}

// ---- AVI files

TMediaResult ReadStreamList(const TFileHandle& file, const TChunkHeader& list,
                            TRiffStream& stream) {
  bool haveHeader = false;
  TMediaResult walk = WalkChunks(
      file, list.Content.Offset + 4, ListEnd(list), [&](const TChunkHeader& chunk, bool&) {
        if (chunk.Id == kStreamHeader && !haveHeader) {
          std::uint8_t header[kStreamHeaderBytes];
          if (chunk.Content.Size < sizeof header ||
              !file.ReadExact(chunk.Content.Offset, header, sizeof header))
            return BadHeader("stream header of " + std::to_string(chunk.Content.Size) + " bytes");
          haveHeader = true;
          stream.Info.Type = Le32(header);
          stream.Info.Scale = Le32(header + 20);
          stream.Info.Rate = Le32(header + 24);
          stream.Info.Start = Le32(header + 28);
          stream.Info.Length = Le32(header + 32);
          stream.Info.SampleSize = Le32(header + 44);
        } else if (chunk.Id == kStreamFormat && haveHeader && stream.Format.empty()) {
          return ReadChunkBytes(file, chunk, stream.Format);
        }
        return TMediaResult::Success();
      });
  if (!walk.Ok()) return walk;
  if (!haveHeader) return BadHeader("stream list without a stream header");
  return TMediaResult::Success();
}

// Some writers store MPEG audio and AAC with one frame per chunk but a sample size equal to the
// block align (1152, 1024 or 4096). The demuxer then counts chunks, not bytes, and so do we.
bool IsFramePerChunkStream(const TMediaStreamInfo& info, const WAVEFORMATEX& header) {
  constexpr std::uint16_t kMp3 = 0x55, kAac = 0xFF;
  if (info.SampleSize != header.nBlockAlign) return false;
  return (header.wFormatTag == kMp3 && info.SampleSize == 1152) ||
         (header.wFormatTag == kAac && (info.SampleSize == 1024 || info.SampleSize == 4096));
}

TMediaResult CheckAviStream(TRiffStream& stream) {
  TMediaStreamInfo& info = stream.Info;
  if (info.Type != streamtypeAUDIO && info.Type != streamtypeTEXT) return TMediaResult::Success();
  if (info.Scale == 0 || info.Rate == 0)
    return BadHeader("stream '" + FourCCText(info.Type) + "' with scale " +
                     std::to_string(info.Scale) + " and rate " + std::to_string(info.Rate));
  if (info.Type != streamtypeAUDIO) return TMediaResult::Success();
  if (stream.Format.empty()) return BadHeader("audio stream without a format");
  if (TMediaResult format = CheckWaveFormat(stream.Format); !format.Ok()) return format;
  const WAVEFORMATEX header = ReadWaveFormatEx(stream.Format);
  if (IsFramePerChunkStream(info, header)) info.SampleSize = 0;
  // The demuxer counts a fixed-size stream in block-align units: both must agree.
  if (info.SampleSize != 0 && info.SampleSize != header.nBlockAlign)
    return BadHeader("sample size " + std::to_string(info.SampleSize) + " of the stream header " +
                     "differs from block align " + std::to_string(header.nBlockAlign));
  return TMediaResult::Success();
}

TMediaResult ReadHeaderList(const TFileHandle& file, const TChunkHeader& list,
                            TRiffLayout& layout) {
  return WalkChunks(file, list.Content.Offset + 4, ListEnd(list),
                    [&](const TChunkHeader& chunk, bool&) {
                      if (chunk.Id != kList || chunk.ListType != kStreamList)
                        return TMediaResult::Success();
                      if (layout.Streams.size() >= kMaxStreams)
                        return BadHeader("too many streams");
                      TRiffStream stream;
                      if (TMediaResult result = ReadStreamList(file, chunk, stream); !result.Ok())
                        return result;
                      if (TMediaResult result = CheckAviStream(stream); !result.Ok()) return result;
                      layout.Streams.push_back(std::move(stream));
                      return TMediaResult::Success();
                    });
}

TMediaResult ReadAviRiff(const TFileHandle& file, std::uint64_t begin, std::uint64_t end,
                         TRiffLayout& layout, bool first) {
  return WalkChunks(file, begin, end, [&](const TChunkHeader& chunk, bool&) {
    if (chunk.Id != kList) return TMediaResult::Success();
    if (chunk.ListType == kHeaderList && first && layout.Streams.empty())
      return ReadHeaderList(file, chunk, layout);
    if (chunk.ListType == kMovie)
      layout.Movi.push_back({chunk.Content.Offset + 4, chunk.Content.Size - 4});
    return TMediaResult::Success();
  });
}

TMediaResult ReadAvi(const TFileHandle& file, std::uint64_t end, TRiffLayout& layout) {
  if (TMediaResult result = ReadAviRiff(file, 12, end, layout, true); !result.Ok()) return result;
  if (layout.Streams.empty()) return BadHeader("no stream headers");
  if (layout.Movi.empty()) return BadHeader("no 'movi' list");
  // OpenDML files continue in further RIFF 'AVIX' chunks after the first.
  return WalkChunks(file, end + (end & 1), file.Size(), [&](const TChunkHeader& chunk, bool& more) {
    more = chunk.Id == kRiff && chunk.ListType == kAviExtension;
    if (!more) return TMediaResult::Success();
    return ReadAviRiff(file, chunk.Content.Offset + 4, ListEnd(chunk), layout, false);
  });
}

bool IsStreamChunk(std::uint32_t id, int streamIndex) {
  const char tens = static_cast<char>(id), units = static_cast<char>(id >> 8);
  return tens == '0' + streamIndex / 10 && units == '0' + streamIndex % 10;
}

}  // namespace

TMediaResult ReadRiffLayout(const TFileHandle& file, TRiffLayout& layout) {
  layout = TRiffLayout{};
  std::uint8_t header[12];
  if (!file.ReadExact(0, header, sizeof header) || Le32(header) != kRiff)
    return TMediaResult::Failure(TMediaStatus::msNotMediaFile, "Not a wave or AVI file");
  const std::uint32_t form = Le32(header + 8);
  if (form != kWave && form != kAvi)
    return TMediaResult::Failure(TMediaStatus::msNotMediaFile,
                                 "Not a wave or AVI file (RIFF form '" + FourCCText(form) + "')");
  layout.Kind = form == kWave ? TRiffKind::rkWave : TRiffKind::rkAvi;
  if (layout.Kind == TRiffKind::rkWave) return ReadWave(file, layout);
  return ReadAvi(file, std::min<std::uint64_t>(8 + std::uint64_t{Le32(header + 4)}, file.Size()),
                 layout);
}

TMediaResult ReadStreamChunks(const TFileHandle& file, const TRiffLayout& layout, int streamIndex,
                              std::vector<TRiffChunk>& chunks) {
  chunks.clear();
  if (streamIndex < 0 || streamIndex > 99) return TMediaResult::Success();
  const auto collect = [&](const TChunkHeader& chunk, bool&) {
    if (IsStreamChunk(chunk.Id, streamIndex)) chunks.push_back(chunk.Content);
    return TMediaResult::Success();
  };
  // Chunks sit in the 'movi' list itself or one level down, in 'rec ' lists.
  const auto visit = [&](const TChunkHeader& chunk, bool& more) {
    if (chunk.Id == kList && chunk.ListType == kRecord)
      return WalkChunks(file, chunk.Content.Offset + 4, ListEnd(chunk), collect);
    return collect(chunk, more);
  };
  for (const TRiffChunk& movi : layout.Movi) {
    TMediaResult result = WalkChunks(file, movi.Offset, movi.Offset + movi.Size, visit);
    if (!result.Ok()) return result;
  }
  return TMediaResult::Success();
}
