// Helpers of the generator and converter tests: a sink that keeps what a real source sends (and
// may outbid its pump requests), and a real source that feeds a converter input.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "NXRealBuffer.h"
#include "NXStreamTypes.h"

inline constexpr auto kGenPatience = std::chrono::seconds(30);  // never reached when sound

// Keeps the operations and real buffers it receives.
class TRealSink {
 public:
  explicit TRealSink(TNXFJSourcePin& output) { output.Connect(Pin); }

  // When set, pump requests are taken over: the source is then pulled by master pumps.
  bool Bids = false;

  std::vector<std::shared_ptr<INXRealBuffer>> Buffers() {
    std::lock_guard guard(FMutex);
    return FBuffers;
  }
  std::vector<TFJOperationRef> Operations() {
    std::lock_guard guard(FMutex);
    return FOperations;
  }
  template <class T>
  int Count() {
    std::lock_guard guard(FMutex);
    int count = 0;
    for (const TFJOperationRef& operation : FOperations) count += operation->IsType<T>();
    return count;
  }
  bool WaitBuffers(std::size_t count) {
    std::unique_lock guard(FMutex);
    return FChanged.wait_for(guard, kGenPatience, [&] { return FBuffers.size() >= count; });
  }
  void Clear() {
    std::lock_guard guard(FMutex);
    FBuffers.clear();
    FOperations.clear();
  }
  // Pulls one buffer from the source (the sink must be its master).
  bool Pull(std::uint64_t id) {
    return Pin.BCBNotify(std::make_shared<TFJMasterPumpOperation>(this, id));
  }

  TNXFJRealSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto* request = operation->As<TFJPumpRequestOperation>(); request && Bids) {
          request->Pump = this;
          request->PumpType = TFJPumpType::ptHardware;
        }
        std::lock_guard guard(FMutex);
        FOperations.push_back(operation);
        if (auto* supplied = operation->As<TFJSuppliedBufferOperation>())
          FBuffers.push_back(TNXRealBuffer::CreateUniversal(supplied->Value));
        FChanged.notify_all();
        return false;
      }};

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::shared_ptr<INXRealBuffer>> FBuffers;
  std::vector<TFJOperationRef> FOperations;
};

// Feeds one real input: start, buffers, stop.
class TRealSource {
 public:
  void Start(double rate) { Pin.Notify(std::make_shared<TFJStartSampleRateOperation>(rate)); }
  // `count` samples of `value`.
  void Send(double value, std::uint32_t count) {
    Pin.SubmitBuffer(TNXRealBuffer::CreateValue(value, count));
  }
  void SendValues(const std::vector<double>& values) {
    Pin.SubmitBuffer(TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size())));
  }
  void Stop() { Pin.Stop(); }

  TNXFJRealSourcePin Pin{nullptr, nullptr};
};
