// Helpers of the device component tests: a sink that records what reaches it, and a watchdog
// wait for work done on other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVStreamTypes.h"
#include "NXTypes.h"

// Waits until `done` holds, polling; false after 10 s (a watchdog, not a timing).
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// An audio sink pin that records the operations it receives: 'R' pump request, 'S' start-wave,
// 'B' buffer, 'E' end-stop, 's' other stop, 'P' start-pump, '?' anything else; and the buffers.
class TRecordingAudioSink {
 public:
  TRecordingAudioSink()
      : Pin(nullptr, nullptr,
            [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
              Record(operation);
              return false;
            }) {}

  std::string Kinds() {
    std::lock_guard lock(FMutex);
    return FKinds;
  }
  std::vector<std::shared_ptr<TKVAudioBuffer>> Buffers() {
    std::lock_guard lock(FMutex);
    return FBuffers;
  }
  std::size_t BufferCount() {
    std::lock_guard lock(FMutex);
    return FBuffers.size();
  }
  std::vector<TKVWaveFormatExtensible> StartFormats() {
    std::lock_guard lock(FMutex);
    return FStartFormats;
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FKinds.clear();
    FBuffers.clear();
    FStartFormats.clear();
  }
  // Runs on every operation before it is recorded (on the sending thread).
  std::function<void(const TFJOperationRef&)> OnOperation;

  TKVFJAudioSinkPin Pin;

 private:
  void Record(const TFJOperationRef& operation) {
    if (OnOperation) OnOperation(operation);
    std::lock_guard lock(FMutex);
    if (operation->IsType<TFJPumpRequestOperation>()) {
      FKinds += 'R';
    } else if (const auto* start = operation->As<TFJStartWaveOperation>()) {
      FKinds += 'S';
      FStartFormats.push_back(start->WaveFormat);
    } else if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
      FKinds += 'B';
      FBuffers.push_back(TKVAudioBuffer::CreateUniversal(supplied->Value));
    } else if (operation->IsType<TFJEndStopOperation>()) {
      FKinds += 'E';
    } else if (operation->IsType<TFJStopOperation>()) {
      FKinds += 's';
    } else if (operation->IsType<TFJStartPumpOperation>()) {
      FKinds += 'P';
    } else {
      FKinds += '?';
    }
  }

  std::mutex FMutex;
  std::string FKinds;
  std::vector<std::shared_ptr<TKVAudioBuffer>> FBuffers;
  std::vector<TKVWaveFormatExtensible> FStartFormats;
};

// Sample 0 of channel 0 of a 16-bit buffer.
inline std::int16_t FirstSample(const std::shared_ptr<TKVAudioBuffer>& buffer) {
  std::int16_t sample;
  std::memcpy(&sample, buffer->Read(), 2);
  return sample;
}

// Collects what the error events of a component report.
struct TReports {
  std::mutex Mutex;
  std::vector<std::string> Errors;    // "text|code"
  std::vector<std::string> Warnings;  // "text|code"
  bool Handle = false;

  TNXErrorEvent ErrorEvent() {
    return [this](TLockComponent*, const std::string& text, std::int32_t code, bool& handled) {
      std::lock_guard lock(Mutex);
      Errors.push_back(text + "|" + std::to_string(code));
      handled = Handle;
    };
  }
  TNXWarningEvent WarningEvent() {
    return [this](TLockComponent*, const std::string& text, std::int32_t code) {
      std::lock_guard lock(Mutex);
      Warnings.push_back(text + "|" + std::to_string(code));
    };
  }
};
