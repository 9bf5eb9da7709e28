// The wave file player: plays the first audio stream of a wave or AVI file through the player
// base (KVCommonPlayer.h), which paces it, starts and stops the stream.
//
// Opening: PCM and PCM-extensible streams are handed on as stored (12-bit samples travel in
// 16-bit containers); any other encoding (ADPCM, GSM, mu-law, MPEG audio, float ...) is decoded
// to 16-bit PCM at the file's rate and channels. The file's headers are checked by the media
// layer before anything is read.
//
// Length: a PCM stream's length is its sample count. A compressed stream's length is the
// decoder's own count (stream samples x decoded frames per sample) where the encoding gives a
// fixed count; otherwise rate x length x scale / rate of its stream header. Reading stops at the
// physical end of the stream in any case.
//
// Captions: when the file has a text stream, before each buffer the text samples that the
// buffer's frames span (frame -> milliseconds at the output rate -> text sample) are read, and
// OnCaptionText gets them once per new first text sample.
//
// Errors (the error report of NXTypes.h, code = the media layer's status):
//   "Can't open file : <name> ."    the file cannot be opened or is no wave or AVI file;
//   "Can't open stream : <name> ."  no audio stream, headers that fail the checks, no decoder
//                                   for the encoding, or a length or frame delay that cannot
//                                   be represented;
//   "Can't read file : <name> ."    a read of the open stream failed (an I/O error, a medium
//                                   removed while it plays), or its decoding did, or the seek
//                                   of a decoded stream to a new position (the position set,
//                                   a segment's start, a loop back to it) did.
// The player stays closed after an open error. A read failure leaves it open: that pump gives no
// buffer and the next one reads again, so playing resumes where it stopped once a read succeeds.
// It is reported once for each run of failed reads, on the GUI thread after the pump (the pacing
// thread neither raises nor waits for it): OnError runs there, or the exception goes to the GUI
// thread's error handling, as from any job posted to it; a report still queued when the player
// is destroyed is dropped.
//
// Threading: as the player base. DoOpen runs on the thread that starts the player (the GUI
// thread); ReadSamples, FrameProcessed and OnCaptionText on the pacing thread under the write
// lock (OnCaptionText is not passed to the GUI thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVCommonPlayer.h"
#include "MediaConverter.h"
#include "MediaFile.h"
#include "NXTypes.h"

// (sender, caption text).
using TNXTextCaptionEvent = std::function<void(TLockComponent* sender, const std::string& text)>;

class TKVWavePlayer : public TKVCommonPlayer {
 public:
  explicit TKVWavePlayer(TLockComponent* owner);
  ~TKVWavePlayer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXTextCaptionEvent GetOnCaptionText() const;
  void SetOnCaptionText(TNXTextCaptionEvent value);
  TNXErrorEvent GetOnError() const;
  void SetOnError(TNXErrorEvent value);

  static constexpr const char* kOpenFileError = "Can't open file : %s .";
  static constexpr const char* kOpenStreamError = "Can't open stream : %s .";
  static constexpr const char* kReadFileError = "Can't read file : %s .";

 protected:
  void DoOpen() override;
  void DoClose() override;
  void ResetPosition() override;
  std::int64_t ReadSamples(std::uint8_t* buffer, std::size_t bufferBytes,
                           std::int64_t frames) override;
  void ReadFailed() override;
  void FrameProcessed() override;
  std::int64_t FileStartSample() const override { return FAudioStart; }

  // Offers the failure to OnError; raises ENXException unless handled.
  void DoError(const std::string& text, std::int32_t code);

 private:
  // Fills the format, length and frame delay from the open stream; fails when the stream cannot
  // be decoded or a value cannot be represented.
  TMediaResult SetUpStream();
  // Copies up to `frames` frames of the decoded remainder; answers the frames copied.
  std::int64_t TakeRemainder(std::uint8_t* target, std::int64_t frames);
  std::int64_t ReadCompressed(std::uint8_t* buffer, std::int64_t frames);
  // The next read delivers frame FSample: the decoded remainder is dropped, and the stream reads
  // on from there, or, when it is decoded, rewinds or seeks at its next read.
  void ReadFromSample();
  // Lets the decoder find FSeekFrame; false (FReadFailure set) when that fails.
  bool SeekCompressed();

  std::unique_ptr<TMediaFile> FAVIFile;
  std::unique_ptr<TMediaAudioStream> FAudioStream;
  std::unique_ptr<TMediaTextStream> FTextStream;
  std::int64_t FReadPosition = 0;  // the next stream sample to read
  std::int64_t FSeekFrame = -1;    // the frame the next read of a decoded stream seeks first
  std::int64_t FAudioStart = 0;
  std::unique_ptr<TMediaConverter> FPACMStream;  // the decoder; null for PCM streams
  TKVWaveFormatExtensible FUncompressedAudioFormat{};
  std::int64_t FUncompressedLength = 0;  // frames in the decoded remainder
  std::int64_t FExtractPosition = 0;     // its next frame
  std::vector<std::uint8_t> FUncompressedBuffer;
  std::vector<std::uint8_t> FSourceBuffer;  // compressed bytes read for the decoder
  bool FDecoderStart = true;                // the next conversion resets the decoder
  std::int64_t FOldTextStart = -1;
  TMediaStatus FReadFailure = TMediaStatus::msReadError;  // why the last failed read failed
  TNXTextCaptionEvent FOnCaptionText;
  TNXErrorEvent FOnError;
  std::vector<std::uint8_t> FFormat;  // the stream's format as stored
};
