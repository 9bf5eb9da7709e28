#include "MediaFile.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"
#include "FFmpegSupport.h"
#include "PacketReader.h"
#include "WaveFormatCheck.h"

// ---- TMediaStream

std::int64_t TMediaStream::SampleToTime(std::int64_t sample) const {
  if (FInfo.Rate == 0) return 0;
  return static_cast<std::int64_t>(static_cast<__int128>(sample) * FInfo.Scale * 1000 / FInfo.Rate);
}

std::int64_t TMediaStream::TimeToSample(std::int64_t timeMs) const {
  if (FInfo.Scale == 0) return 0;
  return static_cast<std::int64_t>(static_cast<__int128>(timeMs) * FInfo.Rate /
                                   (static_cast<__int128>(FInfo.Scale) * 1000));
}

namespace {

TMediaResult CheckRange(const TMediaStreamInfo& info, std::int64_t start, std::int64_t count,
                        const void* buffer, std::size_t bufferBytes) {
  if (count < 0 || start < info.Start || (!buffer && bufferBytes > 0))
    return TMediaResult::Failure(
        TMediaStatus::msInvalidArgument,
        "Invalid read of " + std::to_string(count) + " samples at " + std::to_string(start));
  if (start >= std::int64_t{info.Start} + info.Length)
    return TMediaResult::Failure(TMediaStatus::msEndOfStream, "End of stream");
  return TMediaResult::Success();
}

TMediaResult BufferTooSmall(std::size_t needed, std::size_t bufferBytes) {
  return TMediaResult::Failure(TMediaStatus::msBufferTooSmall,
                               "A buffer of " + std::to_string(bufferBytes) +
                                   " bytes cannot hold one stream sample of " +
                                   std::to_string(needed) + " bytes");
}

}  // namespace

// ---- TMediaAudioStream

struct TMediaAudioStream::TPending {
  TPacketPtr Packet{av_packet_alloc()};
  std::int64_t FirstSample = 0;  // the sample at the start of the packet
  std::int64_t NextSample = 0;   // the next sample a sequential read delivers
  bool Valid = false;            // the packet holds data from NextSample on
  bool Positioned = false;       // NextSample is where the demuxer stands
};

TMediaAudioStream::TMediaAudioStream(std::shared_ptr<const TMediaSource> source, int streamIndex,
                                     std::unique_ptr<TPacketReader> reader)
    : TMediaStream(source->Layout.Streams.at(static_cast<std::size_t>(streamIndex)).Info),
      FSource(std::move(source)),
      FFormat(FSource->Layout.Streams.at(static_cast<std::size_t>(streamIndex)).Format),
      FReader(std::move(reader)),
      FPending(std::make_unique<TPending>()) {
  if (!FPending->Packet) throw EOutOfMemory();
}

TMediaAudioStream::~TMediaAudioStream() = default;

WAVEFORMATEX TMediaAudioStream::WaveFormat() const {
  return ReadWaveFormatEx(FFormat);
}

bool TMediaAudioStream::IsPcm() const {
  return IsPcmFormat(FFormat);
}

std::int64_t TMediaAudioStream::PendingSamples() const {
  if (!FPending->Valid) return 0;
  const std::int64_t end =
      Info().SampleSize
          ? FPending->FirstSample + FPending->Packet->size / std::int64_t{Info().SampleSize}
          : FPending->FirstSample + 1;
  return std::max<std::int64_t>(0, end - FPending->NextSample);
}

TMediaResult TMediaAudioStream::NextPacket() {
  TPending& pending = *FPending;
  std::int64_t first = 0;
  pending.Valid = false;
  TMediaResult result = FReader->ReadPacket(pending.Packet.get(), first);
  if (!result.Ok()) return result;
  pending.FirstSample = first;
  pending.NextSample = std::max(pending.NextSample, first);
  pending.Valid = true;
  return result;
}

// Brings the pending packet to `sample`. The demuxer's seek lands on a block or chunk at or
// before it; packets before the sample are skipped, and when the landing is after it (a file
// without an index), the stream is read again from its start.
TMediaResult TMediaAudioStream::Position(std::int64_t sample) {
  TPending& pending = *FPending;
  if (pending.Positioned && pending.NextSample == sample) return TMediaResult::Success();
  pending.Valid = false;
  pending.Positioned = false;
  if (TMediaResult result = FReader->Seek(sample); !result.Ok()) return result;
  bool rewound = false;
  for (;;) {
    pending.NextSample = 0;
    if (TMediaResult result = NextPacket(); !result.Ok()) return result;
    if (pending.FirstSample > sample) {
      if (rewound)
        return TMediaResult::Failure(TMediaStatus::msReadError,
                                     "Sample " + std::to_string(sample) + " cannot be found");
      if (TMediaResult result = FReader->Rewind(); !result.Ok()) return result;
      rewound = true;
      continue;
    }
    pending.NextSample = sample;
    if (PendingSamples() > 0) break;
  }
  pending.Positioned = true;
  return TMediaResult::Success();
}

TMediaResult TMediaAudioStream::Read(std::int64_t start, std::int64_t count, void* buffer,
                                     std::size_t bufferBytes, TMediaReadResult& read) {
  read = {};
  if (TMediaResult result = CheckRange(Info(), start, count, buffer, bufferBytes); !result.Ok())
    return result;
  count = std::min<std::int64_t>(count, std::int64_t{Info().Start} + Info().Length - start);
  const std::uint32_t sampleSize = Info().SampleSize;
  if (sampleSize > 0) {
    if (bufferBytes < sampleSize) return BufferTooSmall(sampleSize, bufferBytes);
    count = std::min(count, static_cast<std::int64_t>(bufferBytes / sampleSize));
  }
  if (count == 0) return TMediaResult::Success();
  if (TMediaResult result = Position(start); !result.Ok()) return result;

  TPending& pending = *FPending;
  auto* output = static_cast<std::uint8_t*>(buffer);
  while (read.Samples < count) {
    if (PendingSamples() == 0) {
      TMediaResult result = NextPacket();
      if (result.Status == TMediaStatus::msEndOfStream && read.Samples > 0) break;
      if (!result.Ok()) {
        pending.Positioned = false;
        return result;
      }
      continue;
    }
    const std::size_t offset =
        static_cast<std::size_t>(pending.NextSample - pending.FirstSample) * sampleSize;
    const std::int64_t samples = std::min(PendingSamples(), count - read.Samples);
    const std::size_t bytes = sampleSize ? static_cast<std::size_t>(samples) * sampleSize
                                         : static_cast<std::size_t>(pending.Packet->size);
    if (read.Bytes + bytes > bufferBytes) {
      if (read.Samples == 0) return BufferTooSmall(bytes, bufferBytes);
      break;
    }
    std::memcpy(output + read.Bytes, pending.Packet->data + offset, bytes);
    read.Bytes += bytes;
    read.Samples += samples;
    pending.NextSample += samples;
  }
  return TMediaResult::Success();
}

// ---- TMediaTextStream

TMediaTextStream::TMediaTextStream(std::shared_ptr<const TMediaSource> source,
                                   const TMediaStreamInfo& info, std::vector<TRiffChunk> chunks)
    : TMediaStream(info), FSource(std::move(source)), FChunks(std::move(chunks)) {}

TMediaTextStream::~TMediaTextStream() = default;

TMediaResult TMediaTextStream::ReadSize(std::int64_t start, std::int64_t count,
                                        TMediaReadResult& size) const {
  size = {};
  if (TMediaResult result = CheckRange(Info(), start, count, nullptr, 0); !result.Ok())
    return result;
  const auto first = static_cast<std::size_t>(start - Info().Start);
  if (first >= FChunks.size())
    return TMediaResult::Failure(TMediaStatus::msEndOfStream, "End of stream");
  const std::size_t last = std::min(FChunks.size(), first + static_cast<std::size_t>(count));
  for (std::size_t index = first; index < last; ++index) size.Bytes += FChunks[index].Size;
  size.Samples = static_cast<std::int64_t>(last - first);
  return TMediaResult::Success();
}

TMediaResult TMediaTextStream::Read(std::int64_t start, std::int64_t count, void* buffer,
                                    std::size_t bufferBytes, TMediaReadResult& read) const {
  read = {};
  if (TMediaResult result = CheckRange(Info(), start, count, buffer, bufferBytes); !result.Ok())
    return result;
  const auto first = static_cast<std::size_t>(start - Info().Start);
  if (first >= FChunks.size())
    return TMediaResult::Failure(TMediaStatus::msEndOfStream, "End of stream");
  const std::size_t last = std::min(FChunks.size(), first + static_cast<std::size_t>(count));
  auto* output = static_cast<std::uint8_t*>(buffer);
  for (std::size_t index = first; index < last; ++index) {
    const TRiffChunk& chunk = FChunks[index];
    if (read.Bytes + chunk.Size > bufferBytes) {
      if (index == first) return BufferTooSmall(chunk.Size, bufferBytes);
      break;
    }
    if (!FSource->File->ReadExact(chunk.Offset, output + read.Bytes, chunk.Size))
      return TMediaResult::Failure(TMediaStatus::msReadError, "Cannot read the text stream");
    read.Bytes += chunk.Size;
    ++read.Samples;
  }
  return TMediaResult::Success();
}

// ---- TMediaFile

TMediaFile::TMediaFile(std::shared_ptr<const TMediaSource> source) : FSource(std::move(source)) {}

TMediaFile::~TMediaFile() = default;

TMediaResult TMediaFile::Open(const std::string& fileName, std::unique_ptr<TMediaFile>& file) {
  file.reset();
  auto source = std::make_shared<TMediaSource>();
  std::shared_ptr<TFileHandle> handle;
  if (TMediaResult result = TFileHandle::Open(fileName, handle); !result.Ok()) return result;
  source->File = handle;
  if (TMediaResult result = ReadRiffLayout(*handle, source->Layout); !result.Ok()) return result;
  file = std::make_unique<TMediaFile>(std::move(source));
  return TMediaResult::Success();
}

int TMediaFile::FindStream(std::uint32_t type, int index) const {
  const auto& streams = FSource->Layout.Streams;
  for (std::size_t position = 0; position < streams.size(); ++position)
    if (streams[position].Info.Type == type && index-- == 0) return static_cast<int>(position);
  return -1;
}

TMediaResult TMediaFile::GetAudioStream(int index,
                                        std::unique_ptr<TMediaAudioStream>& stream) const {
  stream.reset();
  const int position = FindStream(streamtypeAUDIO, index);
  if (position < 0) return TMediaResult::Failure(TMediaStatus::msNoStream, "No audio stream");
  std::unique_ptr<TPacketReader> reader;
  if (TMediaResult result = TPacketReader::Open(FSource->File, FSource->Layout, position, reader);
      !result.Ok())
    return result;
  stream = std::make_unique<TMediaAudioStream>(FSource, position, std::move(reader));
  return TMediaResult::Success();
}

TMediaResult TMediaFile::GetTextStream(int index, std::unique_ptr<TMediaTextStream>& stream) const {
  stream.reset();
  const int position = FindStream(streamtypeTEXT, index);
  if (position < 0) return TMediaResult::Failure(TMediaStatus::msNoStream, "No text stream");
  std::vector<TRiffChunk> chunks;
  if (TMediaResult result = ReadStreamChunks(*FSource->File, FSource->Layout, position, chunks);
      !result.Ok())
    return result;
  stream = std::make_unique<TMediaTextStream>(
      FSource, FSource->Layout.Streams[static_cast<std::size_t>(position)].Info, std::move(chunks));
  return TMediaResult::Success();
}
