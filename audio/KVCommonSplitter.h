// The channel splitter: the base of every component that consumes an audio stream one channel at
// a time. It takes interleaved PCM audio buffers on one audio input pin, keeps the stream's wave
// format from the start operation, and turns every audio buffer into one real buffer per channel
// (one double per frame), which it hands to ProcessChannelData. It relays the stream's start,
// stop and resume to its output pins, one per channel.
//
//   TKVBasicCommonSplitter  the splitting; publishes InputPin.
//   TKVCommonSplitter       adds CountChannels (1 .. 32, default 2): the number of output pins,
//                           which a descendant makes in CreateSourcePin; publishes OutputPins.
//
// Samples: 8-bit x gives x - 127 (the audio buffer's silence is 127), 16-, 24- (packed) and
// 32-bit samples their signed values; with GetNormalizeSamples they are divided by 128, 32768,
// 8388608 and 2147483648. The stream format of the start operation governs the framing, not the
// buffers' own headers. A buffer that arrives before any start is ignored.
//
// A start whose format cannot be framed (block align 0, or smaller than one sample of every
// channel) raises Exception "Invalid wave format: ..." from the input pin's handler (the pin
// framework reports and drops it); the stream is then not started, its buffers are ignored and
// the output pins get no start.
//
// The channel buffers are kept, one per channel, and written again from one audio buffer to the
// next while no one holds the last (NXKeptBuffer.h): splitting allocates nothing.
//
// Threads and locks: every operation runs on the thread that delivers it to the input pin (on
// the main window, the mixer's clock thread), under the component's write lock, which is
// re-entrant on one thread. CountChannels may be set from any thread; it waits for the buffer in
// progress. The output pins' sends release the component's lock while their sinks run; a start
// or a stop that another thread runs meanwhile takes effect at once, and the delivering thread
// drops the rest of its buffer for every channel. A send whose lock a stop refused back ends
// the buffer too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FJPinList.h"
#include "KVStreamTypes.h"
#include "NXKeptBuffer.h"
#include "NXRealBuffer.h"
#include "RBComponent.h"

class TKVBasicCommonSplitter : public TLockComponent {
 public:
  explicit TKVBasicCommonSplitter(TLockComponent* owner);
  ~TKVBasicCommonSplitter() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVFJAudioSinkPin* GetInputPin() { return &FInputPin; }
  TFJPinList* GetOutputPins() { return &FOutputPins; }
  // A copy of the running stream's format (all zero before the first start).
  TKVWaveFormatExtensible GetWaveFormat() const;

 protected:
  // A stream starts with the format of its start operation (null: nothing happens).
  virtual void AudioStreamStart(const TKVWaveFormatExtensible* format);
  virtual void AudioStreamStop();
  virtual void AudioStreamResume();
  virtual void ProcessAudioBuffer(const std::shared_ptr<IKVAudioBuffer>& buffer);
  // Sends the operation through every output pin.
  virtual void NotifyOutputPins(const TFJOperationRef& operation);
  // Whether a channel is split although its output pin is not connected.
  virtual bool IsChannelNeeded(int /*channel*/) { return false; }
  // Whether split samples are scaled to -1 .. 1.
  virtual bool GetNormalizeSamples() { return false; }
  virtual void SplitChannel8(int channel, IKVAudioBuffer& buffer);
  virtual void SplitChannel16(int channel, IKVAudioBuffer& buffer);
  virtual void SplitChannel24(int channel, IKVAudioBuffer& buffer);
  virtual void SplitChannel32(int channel, IKVAudioBuffer& buffer);
  // Consumes the real buffer of one channel (under the write lock).
  virtual void ProcessChannelData(int /*channel*/, const std::shared_ptr<INXRealBuffer>& /*data*/) {
  }

  // The input pin's operation event.
  bool SinkDispatch(TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                    TFJNotifyState state);
  // The output pins' operation event: operations that come back from downstream.
  bool SourceDispatch(TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                      TFJNotifyState state);
  TFJBasicPinNotificationEvent SourceEvent();

  // Raises Exception unless the format can be framed (see the unit's comment).
  static void CheckWaveFormat(const TKVWaveFormatExtensible& format);
  // Stores a checked format; a refused one clears the stored format and raises.
  void StoreWaveFormat(const TKVWaveFormatExtensible& format);

  // First thing in the most derived destructor; idempotent. Stops the splitter for good and
  // unlinks its pins (RBShutDownComponent): a delivery under way into the input pin ends before
  // any member is freed.
  void ShutDown();
  // The pins ShutDown unlinks; a descendant with pins of its own adds them after the base's.
  virtual void AddOwnedPins(TRBComponentPins& pins);

  TKVWaveFormatExtensible FWaveFormat{};  // under FLock
  // Counts starts and stops (under FLock): a buffer is split with one format from end to end.
  std::uint64_t FFormatRun = 0;
  TKVFJAudioSinkPin FInputPin;
  TFJPinList FOutputPins;

 private:
  // Converts one channel of `buffer` with `convert` (see EachSample in the source) and hands it
  // to ProcessChannelData.
  template <class TConvert>
  void SplitChannel(int channel, IKVAudioBuffer& buffer, TConvert convert);

  // Each channel's samples, kept from one audio buffer to the next (under FLock).
  std::vector<TNXKeptBuffer<TNXRealBuffer>> FChannelBuffers;
  bool FShutDown = false;  // destruction runs on one thread
};

class TKVCommonSplitter : public TKVBasicCommonSplitter {
 public:
  static constexpr int kMaxChannels = 32;

  using TKVBasicCommonSplitter::TKVBasicCommonSplitter;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetCountChannels() const { return FOutputPins.Count(); }
  void SetCountChannels(int value) { ApplyCountChannels(value); }

 protected:
  // Clamps the count to 1 .. 32 and adds or removes output pins at the end. Removed pins are
  // unlinked and freed after the lock is left.
  virtual void ApplyCountChannels(int count);
  // Under the write lock, after the output pins were added or removed: a descendant adjusts what
  // it keeps per pin, and hands pins of its own that it removes to `removed` (freed after the
  // lock is left).
  virtual void OutputPinsChanged(std::vector<std::shared_ptr<TFJPin>>& /*removed*/) {}
  // A new output pin; the descendant decides its class.
  virtual std::shared_ptr<TFJDispatchSourcePin> CreateSourcePin() = 0;
  // Makes the first two output pins. The most derived class calls it at the end of its
  // constructor, once CreateSourcePin can run.
  void InitializeChannels() { ApplyCountChannels(2); }
};
