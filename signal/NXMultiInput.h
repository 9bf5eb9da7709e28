// The queued real input: a real-stream sink pin that stores the buffers it receives and hands
// them out later in blocks of exactly the size its consumer asks for, stretched by nearest
// sample onto the consumer's block. It decouples a producer (buffers of any length, at its own
// rate) from a consumer that builds one output block at a time from inputs of different rates.
//
// The pin only holds the queue and the input's state. Its owner receives the operations through
// the pin's operation event and drives the state through IFJNXQueuedPin:
//   start-rate -> StartRate; buffer -> AddBuffer (and SetServed); stop -> PrepareStop;
//   per output block: CalculateSampleCount(block size, highest input rate), IsReady on every
//   input, then StretchLoadBuffer; at the end of the stream Stop / StopFull.
//
// Threads: the queue (AddBuffer, taking, sizes, ClearBuffers) may be used from any thread; each
// call holds the queue's section. The flags, the rate and the needed count are plain fields:
// the owner reads and writes them under its component lock. StretchLoadBuffer runs on the
// consumer's thread.
//
// Releases (TFJReleaseSection, FJPins.h): the queue never holds a producer back, but the owner's
// output may, in a sink downstream, hold the producer whose buffer it is building from. So a
// release held on the input is passed on to the owner's output (when the owner names it) for as
// long as it is held, as Admit: one input's stop or flush neither stops nor flushes the output,
// which the other inputs may still feed. An unlink of the input holds one too, from its
// IntDisconnecting until its IntDisconnected: the unlink waits for the delivery under way.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "NXRealBuffer.h"
#include "NXStreamTypes.h"
#include "NXVariantStorages.h"

// States of one input, from its flags:
//   Idle             not running                                  (creation, StopFull)
//   Running          running, not stopping                        (StartRate, ClearStopping)
//   Stopping         running, stopping: queued samples to drain   (PrepareStop while running)
//   Stopped-running  running, delayed and ignored, not streaming  (Stop)
class IFJNXQueuedPin {
 public:
  virtual ~IFJNXQueuedPin() = default;

  // Running at `value` Hz; clears stopping, delayed and ignored; keeps the queue.
  virtual void StartRate(double value) = 0;
  // Queues the buffer (shared, not copied). Raises EIntfCastError for a datum of another kind.
  virtual void AddBuffer(const std::shared_ptr<INXData>& buffer) = 0;
  // Delayed and ignored, no longer streaming nor stopping; still running.
  virtual void Stop() = 0;
  // Back to running from stopping, with an empty queue.
  virtual void ClearStopping() = 0;
  // Stop, then not running.
  virtual void StopFull() = 0;
  virtual bool IsRunning() const = 0;
  // At least the needed count is queued.
  virtual bool IsReady() = 0;
  virtual double GetRate() const = 0;
  virtual void SetIsIgnored(bool value) = 0;
  virtual void SetIsDelayed(bool value) = 0;
  virtual bool IsIgnored() const = 0;
  virtual bool IsDelayed() const = 0;
  virtual bool IsEnabled() const = 0;
  // True when running, not linked or not enabled; otherwise asks upstream whether a stream
  // will come and answers whether the answer was that none will (ignored).
  virtual bool IsStartReady() = 0;
  // Stores and answers the needed count: Round(rate × bufferSize / calculatedRate), ties to
  // even. Raises ERangeError when `calculatedRate` is not above 0 or the count does not fit in
  // 32 bits.
  virtual std::uint32_t CalculateSampleCount(std::int64_t bufferSize, float calculatedRate) = 0;
  // CalculateSampleCount over the queued samples / over the oldest buffer's size.
  virtual std::uint32_t GetSizeForRate(float calculatedRate) = 0;
  virtual std::uint32_t GetFirstBufferSizeForRate(float calculatedRate) = 0;
};

template <typename TBuffer>
class TNXFJQueuedPinImpl : public IFJNXQueuedPin {
 public:
  // `pin` is the owning pin, which detaches itself before it goes.
  explicit TNXFJQueuedPinImpl(TFJDispatchSinkPin* pin) : FPin(pin) {}

  void StartRate(double value) override;
  void AddBuffer(const std::shared_ptr<INXData>& buffer) override;
  void Stop() override;
  void ClearStopping() override;
  void StopFull() override;
  bool IsRunning() const override { return FRunning; }
  bool IsReady() override { return FBufferQueue.GetCount() >= FNeddedSamples; }
  double GetRate() const override { return FRate; }
  void SetIsIgnored(bool value) override { FIgnored = value; }
  void SetIsDelayed(bool value) override { FDelayed = value; }
  bool IsIgnored() const override { return FIgnored; }
  bool IsDelayed() const override { return FDelayed; }
  bool IsEnabled() const override { return FEnabled; }
  bool IsStartReady() override;
  std::uint32_t CalculateSampleCount(std::int64_t bufferSize, float calculatedRate) override;
  std::uint32_t GetSizeForRate(float calculatedRate) override;
  std::uint32_t GetFirstBufferSizeForRate(float calculatedRate) override;

  // A stop arrived while running: the queued samples are still to be drained.
  void PrepareStop() {
    if (FRunning) FStopping = true;
  }
  bool IsStopping() const { return FStopping; }
  // Ignored, or linked and streaming.
  bool IsActive() const;
  bool IsServed() const { return FServed; }
  void SetServed(bool value) { FServed = value; }
  std::uint32_t GetNeededSamples() const { return FNeddedSamples; }

  void ClearBuffers() { FBufferQueue.Clear(); }
  std::uint64_t GetCollectedSamples() { return FBufferQueue.GetCount(); }
  std::uint32_t GetFirstBufferSize() { return FBufferQueue.GetFirstBufferSize(); }
  std::shared_ptr<TBuffer> GetFirstBuffer() { return FBufferQueue.GetFirstBuffer(); }
  // Fills all of `buffer` from the queue, or answers false leaving it untouched.
  bool Pop(TBuffer& buffer) { return FBufferQueue.Pop(buffer); }

  void DetachPin() { FPin = nullptr; }

 private:
  TFJDispatchSinkPin* FPin;  // the owning pin; null once it has gone
  std::uint32_t FNeddedSamples = 0;
  TNXBufferQueue<TBuffer> FBufferQueue;
  bool FRunning = false;
  bool FDelayed = false;
  bool FIgnored = false;
  std::atomic<bool> FStreaming = false;  // also set by the producer's thread (AddBuffer)
  bool FEnabled = false;
  bool FStopping = false;
  std::atomic<bool> FServed = false;  // read by a pull that holds no lock
  double FRate = 0;
};

extern template class TNXFJQueuedPinImpl<INXRealBuffer>;

class TNXFJQueuedRealSinkPin : public TNXFJRealSinkPin {
 public:
  // `releasedOutput`: the owner's output pin that the input's releases are passed on to; null:
  // none.
  TNXFJQueuedRealSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                         TFJBasicPinNotificationEvent operationEvent,
                         TFJDispatchSourcePin* releasedOutput = nullptr);
  ~TNXFJQueuedRealSinkPin() override;

  TNXFJQueuedPinImpl<INXRealBuffer>& Queue() const { return *FQueue; }
  std::shared_ptr<IFJNXQueuedPin> QueueIntf() const { return FQueue; }

  // On the consumer's thread: fills `buffer` (S samples) from the K = needed samples queued.
  // K = 0 gives zeros; K = S takes them straight in; otherwise K samples are taken and stretched
  // onto S by nearest index. When fewer than K are queued nothing is taken and `buffer` is
  // all zeros. Answers whether samples were taken.
  bool StretchLoadBuffer(INXRealBuffer& buffer);

 protected:
  // A release on the input: held as Admit on the owner's output (see the unit's comment).
  void IntReleaseBegin(const TFJRelease& release) override;
  void IntReleaseEnd(const TFJRelease& release) override;
  // An unlink: an Admit release on the owner's output from the first call (it may come twice)
  // until the link is gone.
  void IntDisconnecting(TFJDispatchSourcePin& source) override;
  void IntDisconnected(TFJDispatchSourcePin& source) override;

 private:
  const std::shared_ptr<TNXFJQueuedPinImpl<INXRealBuffer>> FQueue;  // lives as long as the pin
  TFJDispatchSourcePin* const FReleasedOutput;
  // The releases held on the owner's output for those held on this input.
  TFJPassedOnReleases FPassedOn;
  std::mutex FUnlinkMutex;  // guards FUnlinkRelease; held only to set or take it
  std::unique_ptr<TFJReleaseSection> FUnlinkRelease;
};
