#include "PacketReader.h"

#include <cstdio>

namespace {
constexpr int kIOBufferBytes = 32 * 1024;
}  // namespace

TMediaResult TPacketReader::Open(std::shared_ptr<const TFileHandle> file, const TRiffLayout& layout,
                                 int streamIndex, std::unique_ptr<TPacketReader>& reader) {
  SilenceFFmpegLog();
  auto opened = std::make_unique<TPacketReader>();
  opened->FCursor.File = std::move(file);
  opened->FKind = layout.Kind;
  opened->FStreamIndex = streamIndex;
  opened->FSampleSize = layout.Streams.at(static_cast<std::size_t>(streamIndex)).Info.SampleSize;
  opened->FDataOffset = layout.Data.Offset;
  opened->FStartSample = layout.Streams.at(static_cast<std::size_t>(streamIndex)).Info.Start;
  if (TMediaResult result = opened->OpenDemuxer(); !result.Ok()) return result;
  reader = std::move(opened);
  return TMediaResult::Success();
}

TPacketReader::~TPacketReader() {
  CloseDemuxer();
}

void TPacketReader::CloseDemuxer() {
  if (FFormat && FStreamIndex < static_cast<int>(FFormat->nb_streams)) {
    AVStream* stream = FFormat->streams[FStreamIndex];
    if (const int count = avformat_index_get_entries_count(stream); count > 0) {
      FKnownPackets.clear();
      for (int entry = 0; entry < count; ++entry)
        FKnownPackets.push_back(*avformat_index_get_entry(stream, entry));
    }
  }
  FFormat.reset();  // the demuxer reads through FIO until it is closed
  FIO.reset();
}

TMediaResult TPacketReader::OpenDemuxer() {
  CloseDemuxer();
  FCursor.Position = 0;
  FNextSample = FStartSample;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIOBufferBytes));
  if (!buffer) return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  FIO.reset(avio_alloc_context(buffer, kIOBufferBytes, 0, &FCursor, ReadFile, nullptr, SeekFile));
  if (!FIO) {
    av_free(buffer);
    return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  }
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  context->pb = FIO.get();
  // The AVI demuxer reads the file's whole index (a chunk after the data) as it opens, unless its
  // input cannot seek. A demuxer opened again gets what the first one learned from it (below), so
  // its input cannot seek until it has opened: it reads the headers only, at a cost that does not
  // grow with the file.
  const int seekable = FIO->seekable;
  if (FKind == TRiffKind::rkAvi && FOpenedBefore) FIO->seekable = 0;
  // No parsers and no filled-in time stamps: packets are the file's chunks with the demuxer's own
  // stream-sample time stamps.
  context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  const AVInputFormat* demuxer = av_find_input_format(FKind == TRiffKind::rkWave ? "wav" : "avi");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", "wav,avi", 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // The stored format names the encoding: no probing of the data, which would hold back the
  // first packets until megabytes had been read.
  av_dict_set(&options, "probesize", "32", 0);
  av_dict_set(&options, "max_probe_packets", "0", 0);
  const int error = avformat_open_input(&context, "", demuxer, &options);
  av_dict_free(&options);
  if (error < 0)  // avformat_open_input frees the context on failure
    return FFmpegFailure(TMediaStatus::msBadHeader, "Cannot read the file", error);
  FIO->seekable = seekable;
  FFormat.reset(context);
  FOpenedBefore = true;
  if (FStreamIndex >= static_cast<int>(context->nb_streams) ||
      context->streams[FStreamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    return TMediaResult::Failure(
        TMediaStatus::msBadHeader,
        "Invalid file: the demuxer finds no audio stream " + std::to_string(FStreamIndex));
  for (unsigned index = 0; index < context->nb_streams; ++index)
    if (static_cast<int>(index) != FStreamIndex) context->streams[index]->discard = AVDISCARD_ALL;
  for (const AVIndexEntry& entry : FKnownPackets)
    av_add_index_entry(context->streams[FStreamIndex], entry.pos, entry.timestamp, entry.size,
                       entry.min_distance, entry.flags);
  return TMediaResult::Success();
}

TMediaResult TPacketReader::Seek(std::int64_t sample) {
  // No demuxer since a failed read or reopen: a new one, which the seek then positions.
  if (!FFormat)
    if (TMediaResult result = Rewind(); !result.Ok()) return result;
  int error;
  if (FKind == TRiffKind::rkWave) {
    const auto position = static_cast<std::int64_t>(FDataOffset) + sample * FSampleSize;
    error = av_seek_frame(FFormat.get(), -1, position, AVSEEK_FLAG_BYTE);
  } else {
    error = av_seek_frame(FFormat.get(), FStreamIndex, sample, AVSEEK_FLAG_BACKWARD);
  }
  if (error < 0) return Rewind();
  FNextSample = sample;
  return TMediaResult::Success();
}

TMediaResult TPacketReader::ReadFailedSpot() {
  if (FCursor.FailedBytes == 0) return TMediaResult::Success();
  FSpotBuffer.resize(static_cast<std::size_t>(FCursor.FailedBytes));
  if (FCursor.File->ReadAt(static_cast<std::uint64_t>(FCursor.FailedAt), FSpotBuffer.data(),
                           FSpotBuffer.size()) < 0)
    return TMediaResult::Failure(
        TMediaStatus::msReadError,
        "Cannot read the stream: the medium fails at byte " + std::to_string(FCursor.FailedAt));
  FCursor.FailedBytes = 0;
  return TMediaResult::Success();
}

TMediaResult TPacketReader::Rewind() {
  if (TMediaResult spot = ReadFailedSpot(); !spot.Ok()) {
    CloseDemuxer();  // as after the failed read: the next Seek or Rewind tries the spot again
    return spot;
  }
  TMediaResult result = OpenDemuxer();
  // The demuxer read these headers before: failing now, it failed to read the medium.
  if (!result.Ok() && result.Status != TMediaStatus::msOutOfMemory)
    result.Status = TMediaStatus::msReadError;
  return result;
}

TMediaResult TPacketReader::ReadPacket(AVPacket* packet, std::int64_t& firstSample) {
  if (!FFormat)
    return TMediaResult::Failure(TMediaStatus::msReadError,
                                 "Cannot read the stream: no seek since a failed read");
  for (;;) {
    av_packet_unref(packet);
    const int error = av_read_frame(FFormat.get(), packet);
    if (error == AVERROR_EOF)
      return TMediaResult::Failure(TMediaStatus::msEndOfStream, "End of stream");
    if (error < 0) {
      // The demuxer's buffer keeps the failure: a seek back to where it failed would read
      // nothing even once the medium reads again. The next seek opens a new demuxer.
      CloseDemuxer();
      return FFmpegFailure(TMediaStatus::msReadError, "Cannot read the stream", error);
    }
    // A packet cut short where a read of the medium failed is that failed read: handed on, its
    // missing bytes would be lost for good, as the retry goes on after it. (A packet cut short
    // by the end of the file is all there is, and is handed on.)
    if ((packet->flags & AV_PKT_FLAG_CORRUPT) && FCursor.FailedBytes > 0) {
      CloseDemuxer();
      return TMediaResult::Failure(
          TMediaStatus::msReadError,
          "Cannot read the stream: the medium fails at byte " + std::to_string(FCursor.FailedAt));
    }
    if (packet->stream_index != FStreamIndex || packet->size <= 0) continue;
    if (FKind == TRiffKind::rkWave && packet->pos >= static_cast<std::int64_t>(FDataOffset))
      firstSample = (packet->pos - static_cast<std::int64_t>(FDataOffset)) / FSampleSize;
    else if (FKind == TRiffKind::rkAvi && packet->dts != AV_NOPTS_VALUE)
      firstSample = packet->dts;
    else
      firstSample = FNextSample;
    FNextSample = firstSample + (FSampleSize ? packet->size / std::int64_t{FSampleSize} : 1);
    return TMediaResult::Success();
  }
}

int TPacketReader::ReadFile(void* opaque, std::uint8_t* buffer, int size) {
  auto* cursor = static_cast<TFileCursor*>(opaque);
  const std::int64_t got =
      cursor->File->ReadAt(static_cast<std::uint64_t>(cursor->Position), buffer,
                           static_cast<std::size_t>(size));  // never negative: see SeekFile
  if (got < 0) {
    cursor->FailedAt = cursor->Position;
    cursor->FailedBytes = size;
    return AVERROR(EIO);
  }
  cursor->FailedBytes = 0;
  if (got == 0) return AVERROR_EOF;
  cursor->Position += got;
  return static_cast<int>(got);
}

std::int64_t TPacketReader::SeekFile(void* opaque, std::int64_t offset, int whence) {
  auto* cursor = static_cast<TFileCursor*>(opaque);
  const auto size = static_cast<std::int64_t>(cursor->File->Size());
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += cursor->Position;
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  cursor->Position = offset;
  return offset;
}
