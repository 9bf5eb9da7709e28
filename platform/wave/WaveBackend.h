// What a backend of the audio device layer provides: its device lists and, for one open device,
// a stream that moves frames. The layer (TWaveDevice) keeps the queue of buffers, the backend
// thread and the callbacks; a backend only moves audio and waits for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "WaveApi.h"

enum class EWaveDirection { Capture, Playback };

// A PCM format the layer accepts: integer samples in 8-, 16-, 24- or 32-bit containers.
struct TWaveStreamFormat {
  std::uint32_t SampleRateHz = 0;
  std::uint16_t Channels = 0;
  std::uint16_t ContainerBits = 0;
  std::uint16_t BlockAlign = 0;  // bytes per frame
};

// Reads a WAVEFORMATEX (or the WAVEFORMATEXTENSIBLE it starts) into `format`; WAVERR_BADFORMAT
// for anything but consistent PCM.
MMRESULT ParseWaveFormat(const WAVEFORMATEX* header, TWaveStreamFormat& format);

// One open device of a backend. Every call but Wake comes from the device's backend thread.
class IWaveStream {
 public:
  virtual ~IWaveStream() = default;

  // Capture: starts capturing. Playback: plays what was written (from the start, or on from a
  // hold); does nothing when it plays already.
  virtual MMRESULT Start() = 0;
  // Playback: stops playing, keeping what was written. False when the device cannot hold; the
  // caller then drops and writes the frames not heard yet again.
  virtual bool Hold() = 0;
  // Stops at once, discarding what was captured or written; Start begins anew.
  virtual MMRESULT Drop() = 0;
  // Moves up to `frames` frames without waiting: reads them into `data` (capture) or writes them
  // from it (playback). Returns the frames moved (0 when the device is not ready), or a negative
  // errno when the device stopped working. Overruns and underruns are recovered inside.
  virtual std::int64_t Transfer(std::uint8_t* data, std::uint32_t frames) = 0;
  // Playback: frames written and not heard yet.
  virtual std::uint64_t Delay() = 0;
  // Blocks until Transfer can move frames (when `forTransfer`), Wake is called, or `timeoutMs`
  // has passed (-1: no time-out; a backend with its own clock may wait for that instead).
  // True when a wake ended it.
  virtual bool Wait(bool forTransfer, int timeoutMs) = 0;
  // Any thread: ends the current or next Wait at once.
  virtual void Wake() = 0;
  // Overruns (capture) or underruns (playback) recovered so far; any thread.
  virtual std::uint32_t Xruns() const = 0;
};

class IWaveBackend {
 public:
  virtual ~IWaveBackend() = default;
  // Lists the devices afresh; ids of the other calls refer to the last list.
  virtual std::uint32_t GetNumDevs(EWaveDirection direction) = 0;
  virtual MMRESULT GetDevCaps(EWaveDirection direction, std::uint32_t deviceId,
                              TWaveCaps& caps) = 0;
  // Opens device `deviceId` of the last list, or the default device for WAVE_MAPPER.
  virtual MMRESULT Open(EWaveDirection direction, std::uint32_t deviceId,
                        const TWaveStreamFormat& format, std::unique_ptr<IWaveStream>& stream) = 0;
};

// Installs the backend that later calls use and answers the previous one; devices already open
// keep theirs. Without any, the ALSA backend is installed at first use.
std::shared_ptr<IWaveBackend> SetWaveBackend(std::shared_ptr<IWaveBackend> backend);
std::shared_ptr<IWaveBackend> GetWaveBackend();

// Installs a backend for the lifetime of this object (a test's), then puts the previous back.
class TScopedWaveBackend {
 public:
  explicit TScopedWaveBackend(std::shared_ptr<IWaveBackend> backend)
      : FPrevious(SetWaveBackend(std::move(backend))) {}
  ~TScopedWaveBackend() { SetWaveBackend(std::move(FPrevious)); }
  TScopedWaveBackend(const TScopedWaveBackend&) = delete;
  TScopedWaveBackend& operator=(const TScopedWaveBackend&) = delete;

 private:
  std::shared_ptr<IWaveBackend> FPrevious;
};

// Passes `text` to the handler of waveSetErrorHandler, if any; any thread.
void ReportWaveError(const std::string& text);
