// The wave-driver thread and the shared state of one audio device.
//
// TKVWaveThread is where a device's completions are handled. The device layer's callback may
// do almost nothing (WaveApi.h), so it only appends a record (message, device handle, buffer
// header) with PushRecord; this thread takes the records in arrival order and hands each to
// its owner's handler, which does the real work (submitting captured data, refilling, clocking).
// Every wake-up drains every queued record, so no record waits for a later push even when the
// semaphore's count is at its maximum.
//
// TKVAudioParams is the state that a device component and its wave-driver thread share: whether
// the device is open, whether the component pumps its stream, and the buffers handed to the
// driver, all under one re-entrant section.
//
// Threading:
// - PushRecord: the device layer's callback thread; takes FSection for a few list operations.
// - The handler runs on the wave-driver thread, holding no lock of this unit.
// - ClearRecords, Lock/Unlock: any thread; never wait for the wave-driver thread while holding
//   FSection.
// - Lock order of the devices: component lock, then TKVAudioParams, then the thread's FSection.
// - Releasing the last reference to the thread terminates and joins it; records still queued are
//   freed without reaching the handler.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVSimpleAudioBuffer.h"
#include "Locks.h"
#include "Sync.h"
#include "Threads.h"
#include "WaveApi.h"

class TLockComponent;

// The owner's message handler: (message, device handle, buffer header or null).
using TKVWaveProcessMessage =
    std::function<void(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* AWaveHdr)>;

// One queued driver message.
struct TKVWaveItemNode {
  std::uintptr_t hwo = 0;
  std::uint32_t uMsg = 0;
  WAVEHDR* WaveHdr = nullptr;
};

// What a device uses of its wave-driver thread (the thread itself is an IThread too).
class IKVWaveThread {
 public:
  virtual ~IKVWaveThread() = default;
  // From the driver callback: queues a record and wakes the thread. Dropped once termination
  // has been requested.
  virtual void PushRecord(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* AWaveHdr) = 0;
  // Drops every queued record unprocessed.
  virtual void ClearRecords() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Records queued and not yet taken by the thread.
  virtual std::size_t QueuedCount() = 0;
};

class TKVWaveThread : public TBasicThread, public IKVWaveThread {
 public:
  // A running thread named "<owner name or class>.TKVWaveThread", at the highest priority.
  static std::shared_ptr<TKVWaveThread> Create(const TLockComponent* owner,
                                               TKVWaveProcessMessage onProcess);

  // The value a device passes as the callback's instance, and the callback's way back.
  std::uintptr_t Instance() { return reinterpret_cast<std::uintptr_t>(this); }
  static TKVWaveThread* FromInstance(std::uintptr_t instance) {
    return reinterpret_cast<TKVWaveThread*>(instance);
  }

  void PushRecord(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* AWaveHdr) override;
  void ClearRecords() override;
  void Lock() override { FSection->Enter(); }
  void Unlock() override { FSection->Leave(); }
  std::size_t QueuedCount() override;

  // The semaphore's maximum count: records beyond it are still queued and handled.
  static constexpr int kMaxPendingCount = 2000;

 protected:
  friend class TBasicThread;
  TKVWaveThread(std::string name, TKVWaveProcessMessage onProcess);
  ~TKVWaveThread() override;

  void ExecuteLoop() override;
  void WakeUp() override { FSemaphore->Release(); }

 private:
  bool PopRecord(TKVWaveItemNode& node);

  const TKVWaveProcessMessage FOnProcess;
  const std::shared_ptr<ISemaphore> FSemaphore;
  const std::shared_ptr<ICriticalSection> FSection;  // guards FNodes
  std::deque<TKVWaveItemNode> FNodes;
};

// A buffer handed to a device: the driver's header and the audio buffer whose samples it points
// into. The device components derive their own with the device handle.
struct TKVWaveBufferBase {
  virtual ~TKVWaveBufferBase() = default;
  WAVEHDR WaveHdr{};
  std::shared_ptr<IKVAudioBuffer> Data;
};

class IKVAudioParams {
 public:
  virtual ~IKVAudioParams() = default;
  // Plain accesses: callers hold Lock around every sequence that must be consistent.
  virtual bool GetIsOpen() const = 0;
  virtual void SetIsOpen(bool value) = 0;
  virtual bool GetIsPump() const = 0;
  virtual void SetIsPump(bool value) = 0;
  // The buffers at the driver, in the order they were handed to it.
  virtual std::vector<std::unique_ptr<TKVWaveBufferBase>>& GetList() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class TKVAudioParams : public IKVAudioParams {
 public:
  TKVAudioParams() : FSection(CreateCriticalSection()) {}

  bool GetIsOpen() const override { return FIsOpen; }
  void SetIsOpen(bool value) override { FIsOpen = value; }
  bool GetIsPump() const override { return FIsPump; }
  void SetIsPump(bool value) override { FIsPump = value; }
  std::vector<std::unique_ptr<TKVWaveBufferBase>>& GetList() override { return FBufferList; }
  void Lock() override { FSection->Enter(); }
  void Unlock() override { FSection->Leave(); }

 private:
  bool FIsOpen = false;
  bool FIsPump = false;
  std::vector<std::unique_ptr<TKVWaveBufferBase>> FBufferList;
  const std::shared_ptr<ICriticalSection> FSection;
};

// Holds the parameters' section for its lifetime; Unlock/Relock for the steps that run outside.
class TKVParamsGuard {
 public:
  explicit TKVParamsGuard(IKVAudioParams& params) : FParams(params) { FParams.Lock(); }
  ~TKVParamsGuard() {
    if (FLocked) FParams.Unlock();
  }
  void Unlock() {
    FParams.Unlock();
    FLocked = false;
  }
  void Relock() {
    FParams.Lock();
    FLocked = true;
  }
  TKVParamsGuard(const TKVParamsGuard&) = delete;
  TKVParamsGuard& operator=(const TKVParamsGuard&) = delete;

 private:
  IKVAudioParams& FParams;
  bool FLocked = true;
};

// The listed buffer whose header is `header`, or null: a record of a buffer that was already
// reclaimed (by a stop or close) names none. Call under the parameters' section.
TKVWaveBufferBase* FindWaveBuffer(IKVAudioParams& params, const WAVEHDR* header);
// Takes the listed buffer of `header` out of the list; null when none. Under the section.
std::unique_ptr<TKVWaveBufferBase> TakeWaveBuffer(IKVAudioParams& params, const WAVEHDR* header);
