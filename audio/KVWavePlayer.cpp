#include "KVWavePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "WaveFormatCheck.h"

namespace {

// Positions stay below this, so that a position plus a buffer of frames is still an int64.
constexpr __int128 kMaxLengthFrames = std::numeric_limits<std::int64_t>::max() / 2;
constexpr __int128 kHnsPerSecond = 10000000;
// Compressed bytes read at a time when the stream's samples differ in size.
constexpr std::size_t kSourceRunBytes = 64 * 1024;
// Stream samples read at a time when the decoded frames per sample are not known.
constexpr std::int64_t kSourceRunSamples = 16;
// The largest single stream sample the reader makes room for.
constexpr std::size_t kMaxSourceBytes = 64 * 1024 * 1024;

std::string FormatName(const char* pattern, const std::string& fileName) {
  std::string text = pattern;
  text.replace(text.find("%s"), 2, fileName);
  return text;
}

// Failures that concern the stream's description rather than the file: its headers or format
// fail the checks.
bool IsStreamFault(TMediaStatus status) {
  return status == TMediaStatus::msBadFormat || status == TMediaStatus::msBadHeader;
}

TMediaResult Unrepresentable(const std::string& what) {
  return TMediaResult::Failure(TMediaStatus::msBadHeader, what + " cannot be represented");
}

// Caption bytes are one character each (Latin-1); the system's strings are UTF-8.
std::string Latin1ToUtf8(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const std::uint8_t byte = bytes[index];
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// The stream's format as played: a PCM or PCM-extensible header made extensible, its sample bits
// rounded up to whole bytes.
TKVWaveFormatExtensible PlayedPcmFormat(const std::vector<std::uint8_t>& stored) {
  const WAVEFORMATEX source = ReadWaveFormatEx(stored);
  TKVWaveFormatExtensible format{};
  if (source.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    std::memcpy(&format, stored.data(), sizeof format);  // checked to hold 40 bytes
  } else {
    format.Format = source;
    format.Format.cbSize = kWaveFormatExtensibleExtraBytes;
    format.Samples.wValidBitsPerSample = source.wBitsPerSample;
    format.dwChannelMask = source.nChannels >= 32 ? 0xFFFFFFFFu : (1u << source.nChannels) - 1u;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  }
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.wBitsPerSample =
      static_cast<std::uint16_t>((format.Format.wBitsPerSample + 7) / 8 * 8);
  return format;
}

}  // namespace

TKVWavePlayer::TKVWavePlayer(TLockComponent* owner) : TKVCommonPlayer(owner) {}

TKVWavePlayer::~TKVWavePlayer() {
  ShutDown();
}

const TClassInfo& TKVWavePlayer::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVWavePlayer>("TKVWavePlayer", TKVCommonPlayer::StaticClassInfo())
          .Event("OnCaptionText", &TKVWavePlayer::SetOnCaptionText)
          .Event("OnError", &TKVWavePlayer::SetOnError)
          .Build();
  return info;
}

TNXTextCaptionEvent TKVWavePlayer::GetOnCaptionText() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FOnCaptionText;
}

void TKVWavePlayer::SetOnCaptionText(TNXTextCaptionEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnCaptionText = std::move(value);
}

TNXErrorEvent TKVWavePlayer::GetOnError() const {
  TReadSection section(*FLock);
  if (!section) return {};
  return FOnError;
}

void TKVWavePlayer::SetOnError(TNXErrorEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnError = std::move(value);
}

void TKVWavePlayer::DoError(const std::string& text, std::int32_t code) {
  NXReportError(this, GetOnError(), text, code);
}

void TKVWavePlayer::DoOpen() {
  TWriteSection section(*FLock);
  if (!section || FOpened) return;
  FExtractPosition = 0;
  FUncompressedLength = 0;
  FFirstRequest = true;
  if (FFileName.empty()) return;
  const std::string name = FFileName;
  std::unique_ptr<TMediaFile> file;
  if (TMediaResult opened = TMediaFile::Open(name, file); !opened.Ok()) {
    DoError(FormatName(IsStreamFault(opened.Status) ? kOpenStreamError : kOpenFileError, name),
            static_cast<std::int32_t>(opened.Code()));
    return;
  }
  std::unique_ptr<TMediaAudioStream> audio;
  if (TMediaResult found = file->GetAudioStream(0, audio); !found.Ok()) {
    file.reset();
    DoError(FormatName(kOpenStreamError, name), static_cast<std::int32_t>(found.Code()));
    return;
  }
  FAVIFile = std::move(file);
  FAudioStream = std::move(audio);
  FFormat = FAudioStream->Format();
  if (TMediaResult ready = SetUpStream(); !ready.Ok()) {
    DoClose();
    DoError(FormatName(kOpenStreamError, name), static_cast<std::int32_t>(ready.Code()));
    return;
  }
  if (!FAVIFile->GetTextStream(0, FTextStream).Ok()) FTextStream.reset();
  FAudioStart = FPACMStream ? 0 : FAudioStream->Info().Start;
  FOpened = true;
  // Reading goes on at the frame reached before a Close, or at one set while the player was
  // closed: only the open stream tells a frame from a stream sample, and the frames read ahead or
  // decoded before the Close are gone. A frame before the first one of a file replaced meanwhile
  // goes to that first one, as a position set there would.
  FSample = std::max(FSample, FAudioStart);
  TKVCommonPlayer::ResetPosition();
  ReadFromSample();
}

TMediaResult TKVWavePlayer::SetUpStream() {
  const TMediaStreamInfo& info = FAudioStream->Info();
  __int128 length = info.Length;
  if (FAudioStream->IsPcm()) {
    FWaveFormat = PlayedPcmFormat(FFormat);
  } else {
    // A stream that cannot be decoded is refused rather than played as PCM.
    if (TMediaResult opened = TMediaConverter::Open(FFormat, FPACMStream); !opened.Ok())
      return opened;
    FUncompressedAudioFormat = FPACMStream->OutputFormat();
    FWaveFormat = FUncompressedAudioFormat;
    // The decoder's own count where the encoding gives one: the byte rate of the header is
    // filled inconsistently by encoders.
    const std::int64_t framesPerSample = FPACMStream->FramesPerStreamSample(*FAudioStream);
    length = framesPerSample > 0 ? length * framesPerSample
                                 : __int128{FWaveFormat.Format.nSamplesPerSec} * info.Length *
                                       info.Scale / info.Rate;
  }
  const std::uint32_t rate = FWaveFormat.Format.nSamplesPerSec;
  if (length > kMaxLengthFrames) return Unrepresentable("The length");
  if (length * kHnsPerSecond / rate > std::numeric_limits<std::int64_t>::max())
    return Unrepresentable("The duration");
  FLength = static_cast<std::int64_t>(length);

  __int128 frameDelay;
  if (FPACMStream) {
    // 999, not 1000: the milliseconds per buffer of a decoded stream, to the nearest.
    frameDelay = static_cast<__int128>(std::nearbyint(999.0 / (double(rate) / FBufferSize)));
  } else {
    // scale x frames x 1000 / rate, to the nearest (halves away from zero).
    const __int128 product = __int128{info.Scale} * FBufferSize * 1000;
    frameDelay = (product + info.Rate / 2) / info.Rate;
  }
  if (frameDelay > std::numeric_limits<std::int32_t>::max())
    return Unrepresentable("The frame delay");
  FFrameDelay = static_cast<std::int32_t>(frameDelay);
  return TMediaResult::Success();
}

void TKVWavePlayer::DoClose() {
  FPACMStream.reset();
  FTextStream.reset();
  FAudioStream.reset();
  FAVIFile.reset();
  FFormat.clear();
  FUncompressedBuffer.clear();
  FUncompressedLength = 0;
  FExtractPosition = 0;
}

void TKVWavePlayer::ResetPosition() {
  TKVCommonPlayer::ResetPosition();
  FOldTextStart = -1;
  ReadFromSample();
}

void TKVWavePlayer::ReadFromSample() {
  FUncompressedBuffer.clear();
  FUncompressedLength = 0;
  FExtractPosition = 0;
  FReadPosition = FSample;
  FSeekFrame = -1;
  if (!FAudioStream || !FPACMStream) return;
  // In a compressed stream a frame is not a stream sample: rewind to the start, or let the
  // decoder find the frame. It does so at the next read, so that a seek the medium makes fail
  // is a failed read like any other: reported once, and tried again by the reads that follow.
  FReadPosition = FAudioStream->Info().Start;
  FDecoderStart = true;
  if (FSample > 0) FSeekFrame = FSample;
}

bool TKVWavePlayer::SeekCompressed() {
  TMediaSeekResult seek;
  if (const TMediaResult result = FPACMStream->Seek(*FAudioStream, FSeekFrame, seek);
      !result.Ok()) {
    FReadFailure = result.Status;
    return false;
  }
  FSeekFrame = -1;
  FReadPosition = seek.NextSample;
  FDecoderStart = false;
  FUncompressedBuffer = std::move(seek.Remainder);
  FExtractPosition = 0;
  FUncompressedLength =
      static_cast<std::int64_t>(FUncompressedBuffer.size() / FWaveFormat.Format.nBlockAlign);
  return true;
}

std::int64_t TKVWavePlayer::TakeRemainder(std::uint8_t* target, std::int64_t frames) {
  const std::int64_t count = std::min(frames, FUncompressedLength - FExtractPosition);
  if (count <= 0) return 0;
  const std::size_t frameBytes = FWaveFormat.Format.nBlockAlign;
  std::memcpy(target,
              FUncompressedBuffer.data() + static_cast<std::size_t>(FExtractPosition) * frameBytes,
              static_cast<std::size_t>(count) * frameBytes);
  FExtractPosition += count;
  if (FExtractPosition >= FUncompressedLength) {
    FExtractPosition = 0;
    FUncompressedLength = 0;
  }
  return count;
}

std::int64_t TKVWavePlayer::ReadSamples(std::uint8_t* buffer, std::size_t bufferBytes,
                                        std::int64_t frames) {
  if (!FAudioStream) return -1;
  const std::size_t frameBytes = FWaveFormat.Format.nBlockAlign;
  frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(bufferBytes / frameBytes));
  if (frames <= 0) return 0;
  if (FPACMStream) return ReadCompressed(buffer, frames);
  TMediaReadResult read;
  const TMediaResult result = FAudioStream->Read(
      FReadPosition, frames, buffer, static_cast<std::size_t>(frames) * frameBytes, read);
  if (result.Status == TMediaStatus::msEndOfStream) return 0;
  if (!result.Ok()) {
    FReadFailure = result.Status;
    return -1;
  }
  FReadPosition += read.Samples;
  return static_cast<std::int64_t>(read.Bytes / frameBytes);
}

std::int64_t TKVWavePlayer::ReadCompressed(std::uint8_t* buffer, std::int64_t frames) {
  const std::size_t frameBytes = FWaveFormat.Format.nBlockAlign;
  const TMediaStreamInfo& info = FAudioStream->Info();
  const std::int64_t framesPerSample = FPACMStream->FramesPerStreamSample(*FAudioStream);
  if (FSeekFrame >= 0 && !SeekCompressed()) return -1;
  std::int64_t delivered = TakeRemainder(buffer, frames);
  while (delivered < frames) {
    // Whole stream samples enough for the frames still wanted: at least one block, also when
    // fewer frames than one block are left to play.
    const std::int64_t samples = framesPerSample > 0
                                     ? (frames - delivered + framesPerSample - 1) / framesPerSample
                                     : kSourceRunSamples;
    const std::size_t wanted = info.SampleSize > 0
                                   ? static_cast<std::size_t>(samples) * info.SampleSize
                                   : std::max(kSourceRunBytes, FSourceBuffer.size());
    if (FSourceBuffer.size() < wanted) FSourceBuffer.resize(std::min(wanted, kMaxSourceBytes));
    TMediaReadResult read;
    const TMediaResult result = FAudioStream->Read(FReadPosition, samples, FSourceBuffer.data(),
                                                   FSourceBuffer.size(), read);
    if (result.Status == TMediaStatus::msBufferTooSmall && FSourceBuffer.size() < kMaxSourceBytes) {
      FSourceBuffer.resize(std::min(FSourceBuffer.size() * 2, kMaxSourceBytes));
      continue;
    }
    if (result.Status == TMediaStatus::msEndOfStream) return delivered;
    if (!result.Ok()) {
      FReadFailure = result.Status;
      return delivered > 0 ? delivered : -1;
    }
    FReadPosition += read.Samples;
    FUncompressedBuffer.clear();
    const TMediaResult converted =
        FPACMStream->Convert(FSourceBuffer.data(), read.Bytes, FDecoderStart, FUncompressedBuffer);
    FDecoderStart = false;
    if (!converted.Ok()) {
      FUncompressedBuffer.clear();
      FReadFailure = converted.Status;
      return delivered > 0 ? delivered : -1;
    }
    FExtractPosition = 0;
    FUncompressedLength = static_cast<std::int64_t>(FUncompressedBuffer.size() / frameBytes);
    delivered += TakeRemainder(buffer + static_cast<std::size_t>(delivered) * frameBytes,
                               frames - delivered);
  }
  return delivered;
}

void TKVWavePlayer::ReadFailed() {
  // Not raised here: that would end the pump mid-way, on a thread where nobody hears of it. The
  // report goes to the GUI thread, where open failures are reported too, and always through its
  // queue, also when the GUI thread pumps the player itself.
  PostToMainThread([this, text = FormatName(kReadFileError, FFileName),
                    code = static_cast<std::int32_t>(FReadFailure)] { DoError(text, code); },
                   TMainThreadCall::AlwaysPost);
}

void TKVWavePlayer::FrameProcessed() {
  if (!FEnabled || !FTextStream) return;
  const std::uint32_t rate = FWaveFormat.Format.nSamplesPerSec;
  if (rate == 0) return;
  const std::int64_t first = FSample > FStopSample ? FStopSample - 1 : FSample;
  const std::int64_t last = std::min(FSample + FBufferSize, FStopSample);
  // Frames count at the output's rate, also for a decoded stream whose own samples are blocks.
  const auto toText = [&](std::int64_t frame) {
    return FTextStream->TimeToSample(static_cast<std::int64_t>(__int128{frame} * 1000 / rate));
  };
  const std::int64_t firstText = toText(first);
  const std::int64_t lastText = toText(last);
  if (firstText == FOldTextStart) return;
  FOldTextStart = firstText;
  // At least the text sample the buffer begins in: a buffer shorter than a text sample lies
  // inside it, and its caption would otherwise never come.
  const std::int64_t count = std::max<std::int64_t>(lastText - firstText, 1);
  TMediaReadResult size;
  if (!FTextStream->ReadSize(firstText, count, size).Ok() || size.Bytes == 0) return;
  std::vector<std::uint8_t> bytes(size.Bytes);
  TMediaReadResult read;
  if (!FTextStream->Read(firstText, size.Samples, bytes.data(), bytes.size(), read).Ok()) return;
  const std::string text = Latin1ToUtf8(bytes.data(), read.Bytes);
  if (text.empty() || !FOnCaptionText) return;
  try {
    FOnCaptionText(this, text);
  } catch (...) {
    ReportDroppedException("TKVWavePlayer.OnCaptionText");
  }
}

namespace {

// Unit initialisation: forms create and fill this class by name.
[[maybe_unused]] const bool kWavePlayerRegistered =
    (RegisterClass(TKVWavePlayer::StaticClassInfo()), true);

}  // namespace
