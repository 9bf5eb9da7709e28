// The real-to-audio converter: one queued real input per output channel, one output of
// interleaved PCM audio buffers.
//
// Each input (channel i on InputPins entry i) queues the real buffers it receives. Once every
// linked input has started, the output starts at the highest input rate (rounded to whole Hz)
// in the channels, bits and channel mask of AudioFormat, and keeps that format until it stops:
// a change of AudioFormat meanwhile applies at the next start, and an input that starts while the
// output runs, at whatever rate, is fitted to the running rate. Whenever every linked, streaming
// input holds one output buffer's worth (Round(input rate × BufferSize / output rate) samples,
// ties to even), one buffer of AudioFormat.BufferSize frames is built: each input's share is
// stretched onto the buffer by nearest sample, an unlinked input's channel holds silence (0, or
// 127 for 8 bits). Values become samples by rounding to nearest (ties to even): as they are, or as
// full-scale fractions when Normalize is set (× 128, 32768, 8388608 or 2^31); no value is
// clipped, a value beyond the width keeps its low-order bits; 8-bit samples are offset by 127.
// Widths other than 8, 16, 24 and 32 bits leave the samples at zero.
//
// Downstream hears the output's own start (with its format) and stop; the inputs' starts and
// stops stay inside. An input whose stream stops (or loses its link) while another still streams
// gives its queued shares to the next buffers; once it lacks a whole share, the rest is dropped
// and its channel is silent until it starts again. When no linked input streams any more, what
// the stopping inputs hold goes out as one last, shorter buffer (the smallest remainder over
// them, in output frames), then the output stops. A start on an input starts the output again.
// Operations from downstream go upstream through each input not yet served by them, so a source
// feeding several inputs answers a master pump with one buffer. Pump requests and other
// operations arriving on an input are forwarded downstream. Changing AudioFormat.Channels adds or
// removes inputs at once (a removed input loses its link); a running output keeps its channel
// count: inputs beyond it are not read, and channels beyond the inputs are silent.
//
// Threads and locks: the input operations run on the producer's thread, downstream operations
// on the downstream pump's thread, both under the component lock (sending releases it for the
// send; a pull goes on upstream with none of it). The output's start, buffers, stop and the
// flushes, pauses and resumes it passes on go out in the output's turn (KVStreamTurn.h), each
// made and sent by the thread that holds it; a buffer made possible on a producer's thread while
// another thread holds the turn is built and sent by that thread. A stop made inside a pull (a
// generator's end of data) is sent on the pulling thread: a sink's handler must defer an unlink
// it makes on it. Setters may run on any thread; adding and removing inputs belongs to the GUI
// thread. A release held on an input (TFJReleaseSection, FJPins.h: its source's stop, pause or
// other GUI call) is held on the output as well, as Admit, for as long: the sink that holds back
// the buffer built from that source's samples lets it go, and the other inputs' streams lose
// nothing. Removed inputs are unlinked while the calling thread holds none of the component lock (a
// change nested in a start on an input gives it up meanwhile), since unlinking waits for the
// deliveries under way, which take it. An operation whose lock a stop on another thread
// refused back, after a send or such an unlink, ends there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "FJPinList.h"
#include "KVAudioFormat.h"
#include "KVStreamTurn.h"
#include "KVStreamTypes.h"
#include "NXMultiInput.h"
#include "RBComponent.h"

class TKVRealToAudio : public TLockComponent {
 public:
  explicit TKVRealToAudio(TLockComponent* owner);
  ~TKVRealToAudio() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVFJAudioSourcePin* GetOutputPin() { return &FOutputPin; }
  TFJPinList* GetInputPins() { return &FInputPins; }
  // Input i, for code and tests (under the component lock).
  TNXFJQueuedRealSinkPin& InputPin(int index);
  int InputCount() const;
  bool GetNormalize() const;
  void SetNormalize(bool value) { Setter(FNormalize, value); }
  TKVAudioFormat* GetAudioFormat() { return &FAudioFormat; }
  void SetAudioFormat(const TKVAudioFormat& value) { FAudioFormat.Assign(value); }

  // The output stream has been started.
  bool IsRunning() const;
  // The highest rate of the linked, running inputs.
  double GetCalculatedRate() const;

  // The sample of value `x` in `bits` bits (see the unit's comment): the low 8 bits (with the
  // 127 offset), 16 bits or 32 bits of the rounded value; for 24 bits its low 32 bits, which
  // Write24 stores. 0 for other widths.
  static std::uint32_t SampleBits(double x, std::uint32_t bits, bool normalize);

 private:
  void DoFormatChange();
  bool SourceDispatch(const TFJOperationRef& operation);
  bool SinkDispatch(TNXFJQueuedRealSinkPin& pin, const TFJOperationRef& operation);
  void RecalculateRate();
  // The output is stopped and every linked input runs (under the write lock).
  bool CanStart();
  void TryStart();
  // One buffer when every streaming input can give its share; answers whether it was sent. Only
  // tries for the turn: when another thread holds it, the buffer is owed to that thread.
  bool TrySend();
  // The input runs and has neither stopped nor ended.
  static bool IsStreaming(const TNXFJQueuedPinImpl<INXRealBuffer>& queue);
  void CalculateSendOutput(std::uint32_t size);
  // No linked input streams any more: the last buffer, then the stop, each in a turn of its own.
  void FlushAndStop();
  // In its turn, when no linked input streams: what the stopping inputs hold, as one last buffer;
  // answers whether the output stops now.
  bool SendLastBuffer();
  void StopOutput();
  // The output's turn, waited for holding none of the converter's locks; raises EFJOwnerStopped
  // when a stop on another thread refused them back meanwhile.
  TKVStreamTurn::THold WaitTurn();
  // The buffers owed to the turn by producers that found it taken (TrySend).
  void ServeOwedBuffers();
  void WriteChannel(IKVAudioBuffer& buffer, std::uint32_t channel, INXRealBuffer& values,
                    std::uint32_t bits, bool normalize);
  bool Listed(const TNXFJQueuedRealSinkPin& pin);  // under the write lock, as QueuedPin

  TKVFJAudioSourcePin FOutputPin;
  // The output's start, buffers and stop, each made and sent in its turn (KVStreamTurn.h).
  TKVStreamTurn FTurn{[this] { ServeOwedBuffers(); }};
  std::atomic<int> FOwedBuffers = 0;  // the tries of TrySend that found the turn taken
  // The input pins, in channel order.
  std::vector<std::shared_ptr<TNXFJQueuedRealSinkPin>> QueuedPins() const;
  // The input pin of one channel, null past the last, from the list as last read (FPinCache):
  // for the paths run for every buffer, under the component's write lock.
  TNXFJQueuedRealSinkPin* QueuedPin(int index);

  TFJPinList FInputPins;  // changed under the component lock
  TFJPinCache FPinCache;  // of FInputPins; under the component's write lock
  bool FNormalize = false;
  TKVAudioFormat FAudioFormat;
  double FCalculatedRate = 0;  // under the component lock
  bool FRunning = false;       // under the component lock
  // The output's format since its start (under the component lock): its buffers keep it.
  TKVWaveFormatExtensible FRunningFormat{};
  // One channel's values on their way into the output buffer, kept between buffers (never sent);
  // under the component lock.
  std::shared_ptr<TNXRealBuffer> FValues;
};
