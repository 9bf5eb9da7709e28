// Helpers of the device-layer tests: formats, buffers and a callback that records its messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "WaveApi.h"

inline WAVEFORMATEXTENSIBLE MakeWaveFormat(std::uint16_t channels, std::uint16_t bits,
                                           std::uint32_t sampleRateHz) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = sampleRateHz;
  format.Format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.Format.nAvgBytesPerSec = sampleRateHz * format.Format.nBlockAlign;
  format.Format.wBitsPerSample = bits;
  format.Format.cbSize = kWaveFormatExtensibleExtraBytes;
  format.Samples.wValidBitsPerSample = bits;
  format.dwChannelMask = (1u << channels) - 1;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

// Buffers with their headers; the headers do not move once made.
class TWaveBuffers {
 public:
  TWaveBuffers(std::size_t count, std::size_t bytes) : FData(count), FHeaders(count) {
    for (std::size_t index = 0; index < count; ++index) {
      FData[index].assign(bytes, 0xAB);
      FHeaders[index] = WAVEHDR{};
      FHeaders[index].lpData = FData[index].data();
      FHeaders[index].dwBufferLength = static_cast<std::uint32_t>(bytes);
      FHeaders[index].dwUser = index;
    }
  }
  WAVEHDR* Header(std::size_t index) { return &FHeaders[index]; }
  std::vector<std::uint8_t>& Data(std::size_t index) { return FData[index]; }
  std::size_t Count() const { return FHeaders.size(); }

 private:
  std::vector<std::vector<std::uint8_t>> FData;
  std::vector<WAVEHDR> FHeaders;
};

// The callback of a device: records each message with its header, as the components' callbacks
// queue a record. Pass the recorder as the instance value.
class TWaveRecorder {
 public:
  struct TMessage {
    std::uint32_t Message;
    WAVEHDR* Header;
    bool operator==(const TMessage&) const = default;
  };

  static void InProc(HWAVEIN, std::uint32_t message, std::uintptr_t instance, std::uintptr_t param1,
                     std::uintptr_t) {
    reinterpret_cast<TWaveRecorder*>(instance)->Record(message, param1);
  }
  static void OutProc(HWAVEOUT, std::uint32_t message, std::uintptr_t instance,
                      std::uintptr_t param1, std::uintptr_t) {
    reinterpret_cast<TWaveRecorder*>(instance)->Record(message, param1);
  }
  std::uintptr_t Instance() { return reinterpret_cast<std::uintptr_t>(this); }

  std::vector<TMessage> Messages() const {
    std::lock_guard lock(FLock);
    return FMessages;
  }
  // Headers of the done/data messages so far, in order.
  std::vector<WAVEHDR*> Done(std::uint32_t doneMessage) const {
    std::vector<WAVEHDR*> headers;
    for (const TMessage& message : Messages())
      if (message.Message == doneMessage) headers.push_back(message.Header);
    return headers;
  }
  // Waits until `count` messages were recorded; false after 10 s.
  bool WaitFor(std::size_t count) const {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(10),
                             [&] { return FMessages.size() >= count; });
  }

 private:
  void Record(std::uint32_t message, std::uintptr_t param1) {
    std::lock_guard lock(FLock);
    FMessages.push_back({message, reinterpret_cast<WAVEHDR*>(param1)});
    FChanged.notify_all();
  }

  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::vector<TMessage> FMessages;
};
