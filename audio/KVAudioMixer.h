// The audio mixer: a multi-input whose every output buffer is the sum of its input channels, each
// stretched to the output rate and scaled by its channel's coefficient. Its inputs are the
// channel items of its Channels collection, each owning one queued input pin.
//
// Pumping: when an input's pump request arrives, the mixer bids itself downstream (ptMaster, its
// PumpPriority). When it wins, it runs its own clock, one tick per output buffer (interval
// Round(BufferSize × 9999999 / rate) in 100 ns units: 232200 for 1024 frames at 44100 Hz), and
// mixes on the clock's thread; the source that asked stays its own pump. When it loses, it
// records the winner as its master pump and passes the winner on in the source's request when the
// winner outranks the request. It then mixes when its master pump pulls: each pull is owed and
// served on the master-pump thread (see KVMultiInput.h), and a buffer is built as soon as every
// input holds its share, on whichever thread brought the last share.
//
// Mixing, per output buffer: the first contributing channel (running, linked, not late) is loaded
// into the output, the others into a scratch buffer that is added in; a disabled channel still
// consumes its input and adds silence. Only the first contributing channel decides whether the
// loop goes on. ScaleBy keeps the low bits of each product (16 bits: 2 × 20000 gives -25536);
// Add of 16-bit buffers saturates (30000 + 30000 gives 32767). With WaitForDataBefore = cwStart
// on an enabled channel nothing is sent until that channel's input has delivered a buffer.
//
// Threads and locks: the clock thread (or, without a clock, the producers' threads or the
// master-pump thread, which alone passes pulls upstream) runs the processing loop under the
// output lock; channel settings are read under the channels' own lock (output lock first, then
// the channels' lock), so a coefficient set on the GUI thread applies from the next output
// buffer. Setters of the channel items may run on any thread; adding and deleting channels
// belongs to the GUI thread. Stop and destruction end the clock, drop the owed pulls and release
// producers waiting on a full input.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Collection.h"
#include "KVMultiInput.h"
#include "NXClockGen.h"

enum TNXMixerChannelWaitType { cwNone, cwStart };
const TEnumInfo& EnumInfo(TNXMixerChannelWaitType);

class TKVAudioMixer;

class TKVAudioMixerChannelItem : public TLockCollectionItem {
 public:
  // The collection's owner must be a TKVAudioMixer, which makes the item's input pin.
  explicit TKVAudioMixerChannelItem(TLockCollection& collection);
  ~TKVAudioMixerChannelItem() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVFJQueuedAudioSinkPin* GetInputPin() const { return FInputPin.get(); }
  double GetCoefficient() const;
  void SetCoefficient(double value) { Setter(FCoefficient, value); }
  // The input's switch; a disabled channel consumes its input and adds silence.
  bool GetEnabled() const;
  void SetEnabled(bool value);
  TNXMixerChannelWaitType GetWaitForDataBefore() const;
  void SetWaitForDataBefore(TNXMixerChannelWaitType value) { Setter(FWaitForActiveBefore, value); }
  // Silence sent for this channel after its input (re)starts, in milliseconds.
  std::uint32_t GetPrefillInterval() const;
  void SetPrefillInterval(std::uint32_t value);
  // Frames queued beyond which the producer waits.
  std::uint32_t GetMaxSamples() const;
  void SetMaxSamples(std::uint32_t value);
  // Lets the mixer go on without this input once another input's queue is full.
  bool GetAllowUnderfeed() const;
  void SetAllowUnderfeed(bool value);

  // Clears the input's queue.
  void Flush();

 private:
  friend class TKVAudioMixer;

  TKVAudioMixer& FMixer;
  TKVQueuedPinRef FInputPin;
  double FCoefficient = 1;
  TNXMixerChannelWaitType FWaitForActiveBefore = cwNone;
};

class TKVAudioMixerChannels : public TTypedCollection<TKVAudioMixerChannelItem> {
 public:
  TKVAudioMixerChannels(TKVAudioMixer& owner, std::shared_ptr<IChangeNotifyLock> lock);
};

class TKVAudioMixer : public TKVMultiInput {
 public:
  explicit TKVAudioMixer(TLockComponent* owner);
  ~TKVAudioMixer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVAudioMixerChannels* GetChannels() { return &FChannels; }
  std::uint32_t GetPumpPriority() const;
  void SetPumpPriority(std::uint32_t value) { Setter(FPumpPriority, value); }
  // The channels' input pins in channel order.
  std::vector<TKVFJQueuedAudioSinkPin*> GetInputPins() const;

  // Any thread: suppresses the output, stops every input (queues cleared, producers released)
  // and stops the output and the clock.
  void Stop();

  // The mixer's last own pump bid came back with the mixer as pump.
  bool IsPump() const { return FIsPump; }
  // A clock runs (the mixer is a pump and its output has started).
  bool HasClock() const;
  // Round(bufferSize × 9999999 / sampleRate) in 100 ns units, ties to even; 0 for a rate of 0.
  static std::int64_t ClockIntervalHns(std::uint32_t bufferSize, std::uint32_t sampleRate);

 protected:
  void CalculateRate() override;
  bool CheckWaitingChannels() override;
  bool FullStopOnInputStop() override { return false; }
  void TryProcess() override;
  void StreamStop() override;
  bool CalculateSendOutput() override;
  void HandlePumpRequest(const TFJOperationRef& operation) override;
  bool CanProcess() override;

 private:
  friend class TKVAudioMixerChannelItem;

  void CreateTimer();

  TKVAudioMixerChannels FChannels;
  std::atomic<bool> FDontSendOutput = true;
  std::shared_ptr<IThread> FClockGen;  // under the input lock
  TKVScratchAudioBuffer FScratch;      // each later input's share of a mix; under the output lock
  std::atomic<bool> FIsPump = false;
  std::uint32_t FPumpPriority = 0;
};
