// The wave calls: a table of open devices by handle, each call forwarded to its TWaveDevice.
#include "WaveApi.h"

#include <mutex>
#include <unordered_map>

#include "WaveDevice.h"

namespace {

// Open devices by handle value. Handle values count up and are never reused, so a stale handle
// finds nothing.
class THandleTable {
 public:
  std::uintptr_t NewHandle() {
    std::lock_guard lock(FLock);
    return ++FLastHandle;
  }

  void Add(std::uintptr_t handle, std::shared_ptr<TWaveDevice> device) {
    std::lock_guard lock(FLock);
    FDevices.emplace(handle, std::move(device));
  }

  std::shared_ptr<TWaveDevice> Find(std::uintptr_t handle, EWaveDirection direction) {
    std::lock_guard lock(FLock);
    const auto found = FDevices.find(handle);
    if (found == FDevices.end() || found->second->Direction() != direction) return nullptr;
    return found->second;
  }

  void Remove(std::uintptr_t handle) {
    std::shared_ptr<TWaveDevice> device;  // released after the lock
    std::lock_guard lock(FLock);
    const auto found = FDevices.find(handle);
    if (found == FDevices.end()) return;
    device = std::move(found->second);
    FDevices.erase(found);
  }

 private:
  std::mutex FLock;  // guards FDevices and FLastHandle
  std::unordered_map<std::uintptr_t, std::shared_ptr<TWaveDevice>> FDevices;
  std::uintptr_t FLastHandle = 0;
};

THandleTable& Handles() {
  static THandleTable table;
  return table;
}

template <typename THandle>
std::uintptr_t ValueOf(THandle handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

std::uint32_t GetNumDevs(EWaveDirection direction) {
  TWaveDevice::AssertNotInCallback();
  return GetWaveBackend()->GetNumDevs(direction);
}

MMRESULT GetDevCaps(EWaveDirection direction, std::uint32_t deviceId, TWaveCaps* caps) {
  TWaveDevice::AssertNotInCallback();
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  return GetWaveBackend()->GetDevCaps(direction, deviceId, *caps);
}

template <typename THandle, typename TProc>
MMRESULT Open(EWaveDirection direction, THandle* handle, std::uint32_t deviceId,
              const WAVEFORMATEX* header, TProc callback, std::uintptr_t instance,
              std::uint32_t flags, TWaveDevice::TMessages messages) {
  TWaveDevice::AssertNotInCallback();
  if (handle == nullptr) return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  const std::uint32_t callbackType = flags & 0x70000;
  if ((flags & ~(0x70000 | WAVE_ALLOWSYNC | WAVE_MAPPED)) != 0 ||
      (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION) ||
      (callbackType == CALLBACK_FUNCTION && callback == nullptr))
    return MMSYSERR_INVALFLAG;
  TWaveStreamFormat format;
  if (MMRESULT result = ParseWaveFormat(header, format)) return result;
  std::unique_ptr<IWaveStream> stream;
  if (MMRESULT result = GetWaveBackend()->Open(direction, deviceId, format, stream)) return result;

  // The handle is known before the backend thread starts, so its open message carries it.
  const std::uintptr_t value = Handles().NewHandle();
  const THandle deviceHandle = reinterpret_cast<THandle>(value);
  TWaveDevice::TDeliver deliver = [](std::uint32_t, std::uintptr_t) {};
  if (callbackType == CALLBACK_FUNCTION) {
    deliver = [=](std::uint32_t message, std::uintptr_t param1) {
      callback(deviceHandle, message, instance, param1, 0);
    };
  }
  auto device = std::make_shared<TWaveDevice>(direction, format, std::move(stream), messages,
                                              std::move(deliver));
  Handles().Add(value, device);
  *handle = deviceHandle;
  device->Run();
  return MMSYSERR_NOERROR;
}

template <typename THandle>
std::shared_ptr<TWaveDevice> Find(THandle handle, EWaveDirection direction) {
  TWaveDevice::AssertNotInCallback();
  return Handles().Find(ValueOf(handle), direction);
}

template <typename THandle, typename TCall>
MMRESULT Call(THandle handle, EWaveDirection direction, TCall call) {
  const std::shared_ptr<TWaveDevice> device = Find(handle, direction);
  if (!device) return MMSYSERR_INVALHANDLE;
  return call(*device);
}

template <typename THandle>
MMRESULT Close(THandle handle, EWaveDirection direction) {
  const std::shared_ptr<TWaveDevice> device = Find(handle, direction);
  if (!device) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = device->Close();
  if (result == MMSYSERR_NOERROR) Handles().Remove(ValueOf(handle));
  return result;
}

template <typename THandle>
MMRESULT GetXrunCount(THandle handle, EWaveDirection direction, std::uint32_t* count) {
  if (count == nullptr) return MMSYSERR_INVALPARAM;
  return Call(handle, direction, [&](TWaveDevice& device) {
    *count = device.Xruns();
    return MMSYSERR_NOERROR;
  });
}

constexpr EWaveDirection kIn = EWaveDirection::Capture;
constexpr EWaveDirection kOut = EWaveDirection::Playback;

}  // namespace

std::uint32_t waveInGetNumDevs() {
  return GetNumDevs(kIn);
}

MMRESULT waveInGetDevCaps(std::uint32_t deviceId, WAVEINCAPS* caps) {
  return GetDevCaps(kIn, deviceId, caps);
}

MMRESULT waveInOpen(HWAVEIN* device, std::uint32_t deviceId, const WAVEFORMATEX* format,
                    TWaveInProc callback, std::uintptr_t instance, std::uint32_t flags) {
  return Open(kIn, device, deviceId, format, callback, instance, flags,
              {MM_WIM_OPEN, MM_WIM_CLOSE, MM_WIM_DATA, MM_WIM_FAILED});
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, std::uint32_t headerSize) {
  return Call(device, kIn, [&](TWaveDevice& open) { return open.Prepare(header, headerSize); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, std::uint32_t headerSize) {
  return Call(device, kIn, [&](TWaveDevice& open) { return open.Unprepare(header, headerSize); });
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, std::uint32_t headerSize) {
  return Call(device, kIn, [&](TWaveDevice& open) { return open.Queue(header, headerSize); });
}

MMRESULT waveInStart(HWAVEIN device) {
  return Call(device, kIn, [](TWaveDevice& open) { return open.Start(); });
}

MMRESULT waveInReset(HWAVEIN device) {
  return Call(device, kIn, [](TWaveDevice& open) { return open.Reset(); });
}

MMRESULT waveInClose(HWAVEIN device) {
  return Close(device, kIn);
}

MMRESULT waveInGetXrunCount(HWAVEIN device, std::uint32_t* count) {
  return GetXrunCount(device, kIn, count);
}

std::uint32_t waveOutGetNumDevs() {
  return GetNumDevs(kOut);
}

MMRESULT waveOutGetDevCaps(std::uint32_t deviceId, WAVEOUTCAPS* caps) {
  return GetDevCaps(kOut, deviceId, caps);
}

MMRESULT waveOutOpen(HWAVEOUT* device, std::uint32_t deviceId, const WAVEFORMATEX* format,
                     TWaveOutProc callback, std::uintptr_t instance, std::uint32_t flags) {
  return Open(kOut, device, deviceId, format, callback, instance, flags,
              {MM_WOM_OPEN, MM_WOM_CLOSE, MM_WOM_DONE, MM_WOM_FAILED});
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize) {
  return Call(device, kOut, [&](TWaveDevice& open) { return open.Prepare(header, headerSize); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize) {
  return Call(device, kOut, [&](TWaveDevice& open) { return open.Unprepare(header, headerSize); });
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize) {
  return Call(device, kOut, [&](TWaveDevice& open) { return open.Queue(header, headerSize); });
}

MMRESULT waveOutPause(HWAVEOUT device) {
  return Call(device, kOut, [](TWaveDevice& open) { return open.Pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT device) {
  return Call(device, kOut, [](TWaveDevice& open) { return open.Restart(); });
}

MMRESULT waveOutReset(HWAVEOUT device) {
  return Call(device, kOut, [](TWaveDevice& open) { return open.Reset(); });
}

MMRESULT waveOutClose(HWAVEOUT device) {
  return Close(device, kOut);
}

MMRESULT waveOutGetXrunCount(HWAVEOUT device, std::uint32_t* count) {
  return GetXrunCount(device, kOut, count);
}
