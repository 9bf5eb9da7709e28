// Helpers of the multi-input and mixer tests: a mixer whose processing loop the test can run or
// hold, producers feeding its channels, and a sink that keeps what the mixer sends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "KVAudioMixer.h"

inline constexpr auto kPatience = std::chrono::seconds(30);  // never reached when sound

// A mixer whose processing loop can be run by the test, held back from producers' threads, and
// counted.
class TTestMixer : public TKVAudioMixer {
 public:
  explicit TTestMixer(TLockComponent* owner) : TKVAudioMixer(owner) {}
  // The clock must not reach the overrides below once this class's members are gone.
  ~TTestMixer() override { ShutDown(); }

  // Producers' pushes do not run the loop while set.
  std::atomic<bool> HoldTryProcess = false;

  void RunProcessLoop() { ProcessLoop(); }
  // The loops run so far.
  int Loops() {
    std::lock_guard guard(FMutex);
    return FLoops;
  }
  // Waits until the loop has run at least `count` times (on any thread).
  bool WaitLoops(int count) {
    std::unique_lock guard(FMutex);
    return FChanged.wait_for(guard, kPatience, [&] { return FLoops >= count; });
  }
  TKVAudioMixerChannelItem& Channel(int index) { return GetChannels()->GetItem(index); }
  TKVFJQueuedAudioSinkPin& Pin(int index) { return *Channel(index).GetInputPin(); }

 protected:
  void TryProcess() override {
    if (!HoldTryProcess) TKVAudioMixer::TryProcess();
  }
  void ProcessLoop() override {
    TKVAudioMixer::ProcessLoop();
    std::lock_guard guard(FMutex);
    ++FLoops;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FLoops = 0;
};

// A mixer with a fixed output format (16 bits, 1024 frames) and `channels` channel items.
inline std::unique_ptr<TTestMixer> MakeFixedMixer(int channels, std::uint32_t rate = 44100,
                                                  std::uint32_t outputChannels = 2) {
  auto mixer = std::make_unique<TTestMixer>(nullptr);
  mixer->SetName("Mixer");
  TKVOptionalAudioFormat& format = *mixer->GetAudioFormat();
  format.SetEnabled(true);
  format.SetSampleRate(rate);
  format.SetCountChannels(outputChannels);
  format.SetChannelMask(outputChannels == 1 ? TKVSpeakers{spFrontLeft}
                                            : TKVSpeakers{spFrontLeft, spFrontRight});
  for (int i = 0; i < channels; ++i) mixer->GetChannels()->Add();
  return mixer;
}

// Operations that reach a producer from downstream (pulls, queries).
using TUpstreamHandler = std::function<void(const TFJOperationRef& operation)>;

// A producer linked to one input.
class TProducer {
 public:
  explicit TProducer(TKVFJQueuedAudioSinkPin& input, TUpstreamHandler upstream = {})
      : FUpstream(std::move(upstream)) {
    Pin.Connect(input);
  }

  void BidForPump(TFJPumpType type = TFJPumpType::ptMaster, std::uint32_t priority = 0) {
    Request = std::make_shared<TFJPumpRequestOperation>(this, type, priority, 43.0);
    Pin.Notify(Request);
  }
  void Start(std::uint32_t rate = 44100, std::int32_t bits = 16, std::uint16_t channels = 2) {
    TKVWaveFormatExtensible format =
        TKVAudioBuffer::CreateSizeEx(rate, bits, channels, 0, 0)->GetWaveFormat();
    Pin.Notify(std::make_shared<TFJStartWaveOperation>(format, false));
    FRate = rate;
    FBits = bits;
    FChannels = channels;
  }
  // One buffer of `frames` frames, every sample `value`.
  void Send(std::int32_t value, std::uint32_t frames = 1024) {
    auto buffer = TKVAudioBuffer::CreateSizeEx(FRate, FBits, FChannels, frames, 0);
    buffer->SetValue(value);
    Pin.SubmitBuffer(buffer);
  }
  void SendBuffer(const std::shared_ptr<TKVAudioBuffer>& buffer) { Pin.SubmitBuffer(buffer); }
  void Stop() { Pin.Stop(); }

  TKVFJAudioSourcePin Pin{
      nullptr, nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (FUpstream) FUpstream(operation);
        return false;
      }};
  std::shared_ptr<TFJPumpRequestOperation> Request;

 private:
  TUpstreamHandler FUpstream;
  std::uint32_t FRate = 44100;
  std::int32_t FBits = 16;
  std::uint16_t FChannels = 2;
};

// Keeps the buffers and the operations the mixer sends; may bid for the pump itself.
class TOutputSink {
 public:
  explicit TOutputSink(TKVFJAudioSourcePin& output) { output.Connect(Pin); }

  // When set, pump requests are outbid with this type and priority.
  bool Bids = false;
  // Runs after each buffer is kept, on the thread that sent it.
  std::function<void()> OnBuffer;
  // Runs after each pump request has been answered, on the thread that sent it.
  std::function<void()> OnPumpRequest;
  // Runs after each operation is kept (after OnBuffer for a buffer), on the thread that sent it.
  std::function<void(const TFJOperationRef&)> OnOperation;
  TFJPumpType BidType = TFJPumpType::ptHardware;
  std::uint32_t BidPriority = 0;

  std::vector<std::shared_ptr<IKVAudioBuffer>> Buffers() {
    std::lock_guard guard(FMutex);
    return FBuffers;
  }
  std::vector<TFJOperationRef> Operations() {
    std::lock_guard guard(FMutex);
    return FOperations;
  }
  bool WaitBuffers(std::size_t count) {
    std::unique_lock guard(FMutex);
    return FChanged.wait_for(guard, kPatience, [&] { return FBuffers.size() >= count; });
  }

  TKVFJAudioSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto* request = operation->As<TFJPumpRequestOperation>(); request && Bids) {
          if (BidType > request->PumpType ||
              (BidType == request->PumpType && BidPriority > request->PumpPriority)) {
            request->Pump = this;
            request->PumpType = BidType;
            request->PumpPriority = BidPriority;
          }
        }
        const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
        {
          std::lock_guard guard(FMutex);
          FOperations.push_back(operation);
          if (supplied)
            FBuffers.push_back(std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value));
          FChanged.notify_all();
        }
        if (supplied && OnBuffer) OnBuffer();
        if (operation->IsType<TFJPumpRequestOperation>() && OnPumpRequest) OnPumpRequest();
        if (OnOperation) OnOperation(operation);
        return false;
      }};

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::shared_ptr<IKVAudioBuffer>> FBuffers;
  std::vector<TFJOperationRef> FOperations;
};
