#include "MediaConverter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "FFmpegSupport.h"
#include "MediaFile.h"
#include "WaveFormatCheck.h"

namespace {

// PCM-like encodings are cut into packets of this many bytes at most (whole blocks).
constexpr std::size_t kMaxPacketBytes = 64 * 1024;
// The most frames one byte of MPEG audio can hold (a 24-byte frame of 576 frames), and the
// frames a parser may still hold from the previous run.
constexpr std::size_t kMaxMpegFramesPerByte = 24;
constexpr std::size_t kMaxMpegHeldFrames = 2 * 1152;
// Stream samples decoded before the one a seek aims at, for decoders that carry state from
// block to block (MPEG audio's bit reservoir and filter bank, GSM's predictor).
constexpr std::int64_t kSettlingSamples = 8;
// Stream samples read at a time while seeking.
constexpr std::int64_t kSeekRunSamples = 16;

bool IsMpegAudio(AVCodecID codec) {
  return codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
}

// The frames an MPEG audio frame holds, as its header tells: 384 in Layer I, 1152 in Layer II,
// and in Layer III 1152 for MPEG-1, 576 for MPEG-2 and 2.5. 0 when `frame` starts with no header.
std::size_t MpegFrameSamples(const std::uint8_t* frame, std::size_t size) {
  if (size < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) return 0;
  const int version = (frame[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
  const int layer = (frame[1] >> 1) & 3;    // 3: Layer I, 2: Layer II, 1: Layer III, 0: reserved
  if (version == 1 || layer == 0) return 0;
  if (layer == 3) return 384;
  if (layer == 2 || version == 3) return 1152;
  return 576;
}

// Encodings whose blocks each decode without the state of the blocks before them.
bool HasIndependentBlocks(AVCodecID codec) {
  return codec == AV_CODEC_ID_ADPCM_IMA_WAV || codec == AV_CODEC_ID_ADPCM_MS ||
         av_get_exact_bits_per_sample(codec) > 0;
}

std::string TagText(std::uint16_t tag) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", tag);
  return text;
}

}  // namespace

struct TMediaConverter::TDecoder {
  TCodecContextPtr Context;
  TParserPtr Parser;
  TPacketPtr Packet{av_packet_alloc()};
  TFramePtr Frame{av_frame_alloc()};
  TResamplerPtr Resampler;
  AVSampleFormat ResamplerFormat = AV_SAMPLE_FMT_NONE;  // input the resampler is set up for
  AVChannelLayout ResamplerLayout{};
  AVChannelLayout OutputLayout{};
  AVCodecID Codec = AV_CODEC_ID_NONE;
  std::uint32_t SampleRate = 0;
  std::uint16_t Channels = 0;
  std::uint16_t BlockAlign = 0;
  std::uint32_t BytesPerSecond = 0;
  std::int64_t FramesPerBlock = 0;  // 0 when blocks differ in duration

  ~TDecoder() {
    av_channel_layout_uninit(&ResamplerLayout);
    av_channel_layout_uninit(&OutputLayout);
  }

  TMediaResult Reset();
  TMediaResult DecodePacket(const std::uint8_t* data, std::size_t size,
                            std::vector<std::uint8_t>& pcm);
  // The decoder refused the packet `data` of `size` bytes, after it had appended `pcm` from
  // `before` on.
  void FillRefused(const std::uint8_t* data, std::size_t size, std::size_t before,
                   std::vector<std::uint8_t>& pcm) const;
  TMediaResult AppendFrame(std::vector<std::uint8_t>& pcm);
  TMediaResult PrepareResampler();
};

TMediaResult TMediaConverter::TDecoder::Reset() {
  avcodec_flush_buffers(Context.get());
  if (Parser) {
    Parser.reset(av_parser_init(Codec));
    if (!Parser) return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  }
  return TMediaResult::Success();
}

TMediaResult TMediaConverter::TDecoder::DecodePacket(const std::uint8_t* data, std::size_t size,
                                                     std::vector<std::uint8_t>& pcm) {
  const std::size_t before = pcm.size();
  av_packet_unref(Packet.get());
  // A packet of our own: FFmpeg's decoders read a few bytes of zero padding past the data.
  if (av_new_packet(Packet.get(), static_cast<int>(size)) < 0)
    return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  std::memcpy(Packet->data, data, size);
  int error = avcodec_send_packet(Context.get(), Packet.get());
  if (error == AVERROR_INVALIDDATA) {  // a corrupt block
    FillRefused(data, size, before, pcm);
    return TMediaResult::Success();
  }
  if (error < 0) return FFmpegFailure(TMediaStatus::msDecodeError, "Cannot decode", error);
  for (;;) {
    error = avcodec_receive_frame(Context.get(), Frame.get());
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return TMediaResult::Success();
    if (error == AVERROR_INVALIDDATA) {
      FillRefused(data, size, before, pcm);
      return TMediaResult::Success();
    }
    if (error < 0) return FFmpegFailure(TMediaStatus::msDecodeError, "Cannot decode", error);
    TMediaResult result = AppendFrame(pcm);
    av_frame_unref(Frame.get());
    if (!result.Ok()) return result;
  }
}

// A corrupt block still takes its frames' time, as silence, where the encoding tells how many
// frames a block holds, or, in MPEG audio, the frame's header does (its byte length varies, its
// frame count does not): the frames after it keep their positions, the same whether they are
// played through or a seek finds them (which counts whole blocks). Elsewhere it gives nothing.
void TMediaConverter::TDecoder::FillRefused(const std::uint8_t* data, std::size_t size,
                                            std::size_t before,
                                            std::vector<std::uint8_t>& pcm) const {
  std::size_t frames = 0;
  if (Parser)
    frames = MpegFrameSamples(data, size);
  else if (FramesPerBlock > 0)
    frames = size / BlockAlign * static_cast<std::size_t>(FramesPerBlock);
  const std::size_t bytes = frames * 2u * Channels;
  if (pcm.size() - before < bytes) pcm.resize(before + bytes, 0);
}

TMediaResult TMediaConverter::TDecoder::AppendFrame(std::vector<std::uint8_t>& pcm) {
  const AVFrame& frame = *Frame;
  if (frame.nb_samples <= 0) return TMediaResult::Success();
  if (frame.sample_rate != static_cast<int>(SampleRate))
    return TMediaResult::Failure(TMediaStatus::msDecodeError,
                                 "Decoded " + std::to_string(frame.sample_rate) +
                                     " Hz where the format says " + std::to_string(SampleRate));
  const std::size_t frameBytes = 2u * Channels;
  const std::size_t offset = pcm.size();
  pcm.resize(offset + static_cast<std::size_t>(frame.nb_samples) * frameBytes);
  if (frame.format == AV_SAMPLE_FMT_S16 && frame.ch_layout.nb_channels == Channels) {
    std::memcpy(pcm.data() + offset, frame.data[0],
                static_cast<std::size_t>(frame.nb_samples) * frameBytes);
    return TMediaResult::Success();
  }
  if (TMediaResult result = PrepareResampler(); !result.Ok()) return result;
  std::uint8_t* output = pcm.data() + offset;
  const int converted =
      swr_convert(Resampler.get(), &output, frame.nb_samples,
                  const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
  if (converted < 0) return FFmpegFailure(TMediaStatus::msDecodeError, "Cannot convert", converted);
  pcm.resize(offset + static_cast<std::size_t>(converted) * frameBytes);
  return TMediaResult::Success();
}

// Sample format and channel conversion to interleaved 16 bits, at the same rate: the
// resampler then holds no frames back.
TMediaResult TMediaConverter::TDecoder::PrepareResampler() {
  AVFrame& frame = *Frame;
  if (Resampler && ResamplerFormat == frame.format &&
      av_channel_layout_compare(&ResamplerLayout, &frame.ch_layout) == 0)
    return TMediaResult::Success();
  Resampler.reset();
  SwrContext* context = nullptr;
  int error = swr_alloc_set_opts2(
      &context, &OutputLayout, AV_SAMPLE_FMT_S16, static_cast<int>(SampleRate), &frame.ch_layout,
      static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  Resampler.reset(context);
  if (error >= 0) error = swr_init(context);
  if (error < 0) return FFmpegFailure(TMediaStatus::msDecodeError, "Cannot convert", error);
  ResamplerFormat = static_cast<AVSampleFormat>(frame.format);
  av_channel_layout_uninit(&ResamplerLayout);
  av_channel_layout_copy(&ResamplerLayout, &frame.ch_layout);
  return TMediaResult::Success();
}

// ---- TMediaConverter

TMediaConverter::TMediaConverter(std::unique_ptr<TDecoder> decoder) : FDecoder(std::move(decoder)) {
  WAVEFORMATEX source{};
  source.nChannels = FDecoder->Channels;
  source.nSamplesPerSec = FDecoder->SampleRate;
  FOutputFormat = MakePcm16Format(source);
}

TMediaConverter::~TMediaConverter() = default;

TMediaResult TMediaConverter::Open(const std::vector<std::uint8_t>& sourceFormat,
                                   std::unique_ptr<TMediaConverter>& converter) {
  converter.reset();
  SilenceFFmpegLog();
  std::vector<std::uint8_t> format = sourceFormat;
  if (TMediaResult result = CheckWaveFormat(format); !result.Ok()) return result;
  const WAVEFORMATEX header = ReadWaveFormatEx(format);
  const std::uint16_t tag = EffectiveFormatTag(format);
  if (IsPcmFormat(format))
    return TMediaResult::Failure(TMediaStatus::msInvalidArgument, "PCM needs no converter");
  const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
  AVCodecID codec = av_codec_get_id(tags, tag);
  if (codec == AV_CODEC_ID_PCM_F32LE && header.wBitsPerSample == 64) codec = AV_CODEC_ID_PCM_F64LE;
  const AVCodec* decoder = codec == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(codec);
  if (!decoder)
    return TMediaResult::Failure(TMediaStatus::msUnsupportedCodec,
                                 "No decoder for format tag " + TagText(tag));

  auto state = std::make_unique<TDecoder>();
  state->Codec = codec;
  state->SampleRate = header.nSamplesPerSec;
  state->Channels = header.nChannels;
  state->BlockAlign = header.nBlockAlign;
  state->BytesPerSecond = header.nAvgBytesPerSec;
  av_channel_layout_default(&state->OutputLayout, header.nChannels);
  state->Context.reset(avcodec_alloc_context3(decoder));
  if (!state->Context || !state->Packet || !state->Frame)
    return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  AVCodecContext& context = *state->Context;
  context.sample_rate = static_cast<int>(header.nSamplesPerSec);
  av_channel_layout_default(&context.ch_layout, header.nChannels);
  context.block_align = header.nBlockAlign;
  context.bit_rate = std::int64_t{header.nAvgBytesPerSec} * 8;
  context.bits_per_coded_sample = header.wBitsPerSample;
  context.codec_tag = tag;
  // The encoding's own bytes follow the header: after WAVEFORMATEXTENSIBLE for extensible ones.
  const std::size_t extraOffset = header.wFormatTag == WAVE_FORMAT_EXTENSIBLE
                                      ? sizeof(WAVEFORMATEXTENSIBLE)
                                      : sizeof(WAVEFORMATEX);
  const std::size_t extraEnd = std::min(format.size(), sizeof(WAVEFORMATEX) + header.cbSize);
  const std::size_t extraBytes = extraEnd > extraOffset ? extraEnd - extraOffset : 0;
  if (extraBytes > 0) {
    context.extradata =
        static_cast<std::uint8_t*>(av_mallocz(extraBytes + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context.extradata)
      return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
    std::memcpy(context.extradata, format.data() + extraOffset, extraBytes);
    context.extradata_size = static_cast<int>(extraBytes);
  }
  if (const int error = avcodec_open2(&context, decoder, nullptr); error < 0)
    return FFmpegFailure(TMediaStatus::msBadFormat,
                         "The decoder refuses format tag " + TagText(tag), error);
  if (IsMpegAudio(codec)) {
    state->Parser.reset(av_parser_init(codec));
    if (!state->Parser) return TMediaResult::Failure(TMediaStatus::msOutOfMemory, "Out of memory");
  } else {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (parameters && avcodec_parameters_from_context(parameters, &context) >= 0)
      state->FramesPerBlock = av_get_audio_frame_duration2(parameters, header.nBlockAlign);
    avcodec_parameters_free(&parameters);
  }
  converter = std::make_unique<TMediaConverter>(std::move(state));
  return TMediaResult::Success();
}

std::size_t TMediaConverter::OutputSize(std::size_t sourceBytes) const {
  const TDecoder& decoder = *FDecoder;
  const std::size_t frameBytes = FOutputFormat.Format.nBlockAlign;
  if (IsMpegAudio(decoder.Codec))
    return (sourceBytes * kMaxMpegFramesPerByte + kMaxMpegHeldFrames) * frameBytes;
  const std::size_t blocks = (sourceBytes + decoder.BlockAlign - 1) / decoder.BlockAlign;
  if (decoder.FramesPerBlock > 0)
    return blocks * static_cast<std::size_t>(decoder.FramesPerBlock) * frameBytes;
  const double frames =
      static_cast<double>(sourceBytes) * decoder.SampleRate / decoder.BytesPerSecond;
  return (static_cast<std::size_t>(frames) + 1) * 2 * frameBytes;
}

TMediaResult TMediaConverter::Convert(const void* source, std::size_t sourceBytes, bool start,
                                      std::vector<std::uint8_t>& pcm) {
  TDecoder& decoder = *FDecoder;
  if (start)
    if (TMediaResult result = decoder.Reset(); !result.Ok()) return result;
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  if (decoder.Parser) {
    while (sourceBytes > 0) {
      std::uint8_t* frame = nullptr;
      int frameBytes = 0;
      const int used =
          av_parser_parse2(decoder.Parser.get(), decoder.Context.get(), &frame, &frameBytes, bytes,
                           static_cast<int>(sourceBytes), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) return FFmpegFailure(TMediaStatus::msDecodeError, "Cannot decode", used);
      bytes += used;
      sourceBytes -= static_cast<std::size_t>(used);
      if (frameBytes > 0)
        if (TMediaResult result =
                decoder.DecodePacket(frame, static_cast<std::size_t>(frameBytes), pcm);
            !result.Ok())
          return result;
    }
    return TMediaResult::Success();
  }
  const std::size_t blockAlign = decoder.BlockAlign;
  // PCM-like encodings decode any run of whole blocks; the others one block per packet.
  const std::size_t packetBytes =
      av_get_exact_bits_per_sample(decoder.Codec) > 0
          ? std::max(blockAlign, kMaxPacketBytes / blockAlign * blockAlign)
          : blockAlign;
  for (std::size_t offset = 0; offset + blockAlign <= sourceBytes; offset += packetBytes) {
    const std::size_t size =
        std::min(packetBytes, (sourceBytes - offset) / blockAlign * blockAlign);
    if (TMediaResult result = decoder.DecodePacket(bytes + offset, size, pcm); !result.Ok())
      return result;
  }
  return TMediaResult::Success();
}

// Decoded frames per stream sample when that is a fixed whole number: a fixed-size stream whose
// samples are the encoding's blocks, or a chunk-per-frame stream whose header says exactly how
// many frames a chunk lasts. 0 otherwise.
std::int64_t TMediaConverter::FramesPerStreamSample(const TMediaAudioStream& stream) const {
  const TMediaStreamInfo& info = stream.Info();
  const TDecoder& decoder = *FDecoder;
  if (info.SampleSize == decoder.BlockAlign && decoder.FramesPerBlock > 0 && !decoder.Parser)
    return decoder.FramesPerBlock;
  if (info.SampleSize == 0) {
    const std::uint64_t product = std::uint64_t{info.Scale} * decoder.SampleRate;
    if (product % info.Rate == 0) return static_cast<std::int64_t>(product / info.Rate);
  }
  return 0;
}

TMediaResult TMediaConverter::Seek(TMediaAudioStream& stream, std::int64_t frame,
                                   TMediaSeekResult& result) {
  result = {};
  if (frame < 0)
    return TMediaResult::Failure(TMediaStatus::msInvalidArgument,
                                 "Invalid frame " + std::to_string(frame));
  const TMediaStreamInfo& info = stream.Info();
  const std::int64_t framesPerSample = FramesPerStreamSample(stream);
  // Without a fixed frame count per sample, the only frame known is the first one.
  std::int64_t first = 0, target = -1;
  if (framesPerSample > 0) {
    target = frame / framesPerSample;
    const std::int64_t settling = HasIndependentBlocks(FDecoder->Codec) ? 0 : kSettlingSamples;
    first = std::max<std::int64_t>(0, target - settling);
  }
  std::int64_t decodedFrames = first * std::max<std::int64_t>(framesPerSample, 0);
  std::int64_t sample = info.Start + first;
  const std::size_t frameBytes = FOutputFormat.Format.nBlockAlign;
  std::vector<std::uint8_t> source(
      std::max<std::size_t>(kSeekRunSamples * info.SampleSize, 64 * 1024));
  std::vector<std::uint8_t> pcm;
  bool start = true;
  for (;;) {
    const std::int64_t count =
        target >= 0 ? std::clamp<std::int64_t>(info.Start + target + 1 - sample, 1, kSeekRunSamples)
                    : kSeekRunSamples;
    TMediaReadResult read;
    TMediaResult status = stream.Read(sample, count, source.data(), source.size(), read);
    if (status.Status == TMediaStatus::msEndOfStream) {
      result.NextSample = sample;
      return TMediaResult::Success();
    }
    if (status.Status == TMediaStatus::msBufferTooSmall) {
      source.resize(source.size() * 2);
      continue;
    }
    if (!status.Ok()) return status;
    pcm.clear();
    if (TMediaResult converted = Convert(source.data(), read.Bytes, start, pcm); !converted.Ok())
      return converted;
    start = false;
    sample += read.Samples;
    const auto frames = static_cast<std::int64_t>(pcm.size() / frameBytes);
    if (decodedFrames + frames > frame) {
      result.NextSample = sample;
      const auto skipped = static_cast<std::ptrdiff_t>(frame - decodedFrames) *
                           static_cast<std::ptrdiff_t>(frameBytes);
      result.Remainder.assign(pcm.begin() + skipped, pcm.end());
      return TMediaResult::Success();
    }
    decodedFrames += frames;
  }
}
