// A backend for tests: devices defined in code, failures on demand, a capture that produces a
// test signal, a playback that records what it was given, and a manual clock that decides when
// frames are captured and heard.
//
// Threading: any thread may call the backend; Advance must not be called from a callback (it
// waits for the backend threads, which would then wait for it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WaveBackend.h"

// Fills `frames` frames at `data`, the first being frame `firstFrame` since the capture started.
using TFakeWaveSignal = std::function<void(std::uint8_t* data, std::uint64_t firstFrame,
                                           std::uint32_t frames, const TWaveStreamFormat& format)>;

// The default signal: channel c of frame n holds n + c, cut to the sample width, little-endian.
void FakeRampSignal(std::uint8_t* data, std::uint64_t firstFrame, std::uint32_t frames,
                    const TWaveStreamFormat& format);

struct TFakeWaveDevice {
  std::string Name;
  std::uint16_t Channels = 2;
  std::uint32_t Formats = kAllStandardWaveFormats;
  std::uint32_t BufferFrames = 4096;  // playback: frames the device holds before they are heard
  TFakeWaveSignal Signal = FakeRampSignal;
};

// Backend calls that can be made to fail. A failing Transfer is a device that stops working
// mid-stream (unplugged): it answers the negative of the result as its errno.
enum class EFakeWaveCall { Open, Start, Caps, Reset, Transfer };

class TFakeWaveBackend : public IWaveBackend {
 public:
  TFakeWaveBackend();

  // Devices are listed in the order they were added; WAVE_MAPPER opens the first one.
  void AddDevice(EWaveDirection direction, TFakeWaveDevice device);
  // From now on `call` answers `result` (MMSYSERR_NOERROR: succeeds again). A failing reset
  // still hands every buffer back.
  void SetFailure(EFakeWaveCall call, MMRESULT result);
  // While on, every stream acts as a driver whose poll reports room or frames that are not
  // there: a wait for a transfer returns at once, and a transfer moves nothing.
  void SetFalseReady(bool on);

  // The manual clock: every started capture gets `frames` more frames, every playing playback
  // hears `frames` more, and a wait with a time-out ends (time passed). Returns once every open
  // device has handled them and delivered its callbacks; false when that took more than 10 s (a
  // device blocked in its callback, or one that never waits).
  bool Advance(std::uint32_t frames);

  // Every byte written to the playback device of that name, over all the times it was open.
  std::vector<std::uint8_t> Written(const std::string& deviceName) const;
  // Devices open now.
  std::size_t OpenCount() const;
  // Waits the streams were asked for so far; a step of a device thread makes at most one.
  std::uint64_t Waits() const;
  // Of those, the waits for a wake alone with a time-out: a capture's device makes them only to
  // back off from a stream that says it is ready and then moves nothing.
  std::uint64_t TimedWakeWaits() const;

  std::uint32_t GetNumDevs(EWaveDirection direction) override;
  MMRESULT GetDevCaps(EWaveDirection direction, std::uint32_t deviceId, TWaveCaps& caps) override;
  MMRESULT Open(EWaveDirection direction, std::uint32_t deviceId, const TWaveStreamFormat& format,
                std::unique_ptr<IWaveStream>& stream) override;

  struct TState;  // shared with the open streams, which may outlive the backend

 private:
  std::shared_ptr<TState> FState;
};
