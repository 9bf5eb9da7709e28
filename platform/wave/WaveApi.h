// The audio device layer: the wave calls through which the capture and playback components list
// devices, open one, hand it buffers and are told when each buffer is done. The calls, their
// arguments and their result codes follow the classic wave interface, so a component reads as
// its algorithm is written; the work is done by a backend (ALSA, or the fake of the tests).
//
// Threading contract:
// - Any thread may call these functions, on one handle from several threads at once.
// - Every open device has one backend thread of its own. The completion callback runs on it, in
//   order: the open message first, then one done/data message per buffer in the order the buffers
//   were queued, the close message last. A device that stops working (unplugged, a driver error)
//   sends its failed message once, in between. No lock of this layer is held while it runs.
// - A callback does no more than record the message (queue it for a worker thread). Calling this
//   layer from inside a callback raises EAssertionFailed.
// - Reset returns only after every pending buffer has been marked done (WHDR_DONE) and its
//   callback has run; after that the layer never touches those headers again.
// - Close returns every pending buffer as reset does, delivers the close message and joins the
//   backend thread: no callback runs after it returns.
// - Each queued buffer is filled (capture) or played (playback) to its own length; a playback
//   buffer is done only once it has been heard. A started capture with no buffer queued discards
//   what it captures; that is not counted as an overrun.
// - While a header is queued, its data and fields belong to the layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "WaveFormat.h"

using MMRESULT = std::uint32_t;

// Result codes. Failures of the backend itself carry the positive errno it reported.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Device id of the default device (the system's choice); the components pass -1.
inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFF;

// Open flags: a callback function (or none), and two accepted hints without effect here, since
// every device converts formats already.
inline constexpr std::uint32_t CALLBACK_NULL = 0x00000;
inline constexpr std::uint32_t CALLBACK_FUNCTION = 0x30000;
inline constexpr std::uint32_t WAVE_ALLOWSYNC = 0x0002;
inline constexpr std::uint32_t WAVE_MAPPED = 0x0004;

// Messages to the callback.
inline constexpr std::uint32_t MM_WOM_OPEN = 0x3BB;
inline constexpr std::uint32_t MM_WOM_CLOSE = 0x3BC;
inline constexpr std::uint32_t MM_WOM_DONE = 0x3BD;
inline constexpr std::uint32_t MM_WIM_OPEN = 0x3BE;
inline constexpr std::uint32_t MM_WIM_CLOSE = 0x3BF;
inline constexpr std::uint32_t MM_WIM_DATA = 0x3C0;
// This layer's own: the device stopped working; param1 is the failure code (the positive errno the
// backend reported). It moves no frames from then on, and its queued buffers stay queued until a
// reset or close hands them back.
inline constexpr std::uint32_t MM_WOM_FAILED = 0x3E0;
inline constexpr std::uint32_t MM_WIM_FAILED = 0x3E1;

// Header flags.
inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// One buffer handed to a device: 48 bytes, as the components size it.
struct WAVEHDR {
  std::uint8_t* lpData;           // samples, whole frames of the device's format
  std::uint32_t dwBufferLength;   // bytes at lpData
  std::uint32_t dwBytesRecorded;  // capture: bytes filled so far
  std::uintptr_t dwUser;          // the caller's value, never touched
  std::uint32_t dwFlags;          // WHDR_*; written by the layer
  std::uint32_t dwLoops;          // unused
  WAVEHDR* lpNext;                // unused
  std::uintptr_t reserved;        // unused
};
static_assert(sizeof(WAVEHDR) == 48);

// Standard formats a device takes (dwFormats): sample rate 11025 (1), 22050 (2), 44100 (4) or
// 96000 (96) Hz, mono (M) or stereo (S), 8 or 16 bits.
inline constexpr std::uint32_t WAVE_FORMAT_1M08 = 0x0001;
inline constexpr std::uint32_t WAVE_FORMAT_1S08 = 0x0002;
inline constexpr std::uint32_t WAVE_FORMAT_1M16 = 0x0004;
inline constexpr std::uint32_t WAVE_FORMAT_1S16 = 0x0008;
inline constexpr std::uint32_t WAVE_FORMAT_2M08 = 0x0010;
inline constexpr std::uint32_t WAVE_FORMAT_2S08 = 0x0020;
inline constexpr std::uint32_t WAVE_FORMAT_2M16 = 0x0040;
inline constexpr std::uint32_t WAVE_FORMAT_2S16 = 0x0080;
inline constexpr std::uint32_t WAVE_FORMAT_4M08 = 0x0100;
inline constexpr std::uint32_t WAVE_FORMAT_4S08 = 0x0200;
inline constexpr std::uint32_t WAVE_FORMAT_4M16 = 0x0400;
inline constexpr std::uint32_t WAVE_FORMAT_4S16 = 0x0800;
inline constexpr std::uint32_t WAVE_FORMAT_96M08 = 0x1000;
inline constexpr std::uint32_t WAVE_FORMAT_96S08 = 0x2000;
inline constexpr std::uint32_t WAVE_FORMAT_96M16 = 0x4000;
inline constexpr std::uint32_t WAVE_FORMAT_96S16 = 0x8000;
inline constexpr std::uint32_t kAllStandardWaveFormats = 0xFFFF;

// What a device is: its product name as the device list shows it (at most 31 characters, unique
// among the devices of its direction), the standard formats it takes and its channel count.
struct TWaveCaps {
  std::string szPname;
  std::uint32_t dwFormats = 0;
  std::uint16_t wChannels = 0;
};
using WAVEINCAPS = TWaveCaps;
using WAVEOUTCAPS = TWaveCaps;

// Device handles: opaque, never reused; a closed or unknown handle gives MMSYSERR_INVALHANDLE.
struct HWAVEIN__;
struct HWAVEOUT__;
using HWAVEIN = HWAVEIN__*;
using HWAVEOUT = HWAVEOUT__*;

// Completion callbacks (backend thread): param1 is the WAVEHDR* of a done/data message, the code
// of a failed message, else 0.
using TWaveInProc = void (*)(HWAVEIN device, std::uint32_t message, std::uintptr_t instance,
                             std::uintptr_t param1, std::uintptr_t param2);
using TWaveOutProc = void (*)(HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                              std::uintptr_t param1, std::uintptr_t param2);

// Capture. Device ids run 0 .. waveInGetNumDevs() - 1 in device-list order; waveInGetNumDevs
// lists the devices afresh, the other calls use the last list.
std::uint32_t waveInGetNumDevs();
MMRESULT waveInGetDevCaps(std::uint32_t deviceId, WAVEINCAPS* caps);
MMRESULT waveInOpen(HWAVEIN* device, std::uint32_t deviceId, const WAVEFORMATEX* format,
                    TWaveInProc callback, std::uintptr_t instance, std::uint32_t flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, std::uint32_t headerSize);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, std::uint32_t headerSize);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, std::uint32_t headerSize);
MMRESULT waveInStart(HWAVEIN device);
MMRESULT waveInReset(HWAVEIN device);  // stops capturing; waveInStart starts again
MMRESULT waveInClose(HWAVEIN device);
// Overruns recovered since the device was opened.
MMRESULT waveInGetXrunCount(HWAVEIN device, std::uint32_t* count);

// Playback. A written buffer starts playing at once unless the device is paused.
std::uint32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(std::uint32_t deviceId, WAVEOUTCAPS* caps);
MMRESULT waveOutOpen(HWAVEOUT* device, std::uint32_t deviceId, const WAVEFORMATEX* format,
                     TWaveOutProc callback, std::uintptr_t instance, std::uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize);
MMRESULT waveOutPause(HWAVEOUT device);    // holds playback where it is
MMRESULT waveOutRestart(HWAVEOUT device);  // plays on from there
MMRESULT waveOutReset(HWAVEOUT device);    // drops what is queued; a paused device stays paused
MMRESULT waveOutClose(HWAVEOUT device);
// Underruns recovered since the device was opened.
MMRESULT waveOutGetXrunCount(HWAVEOUT device, std::uint32_t* count);

// The layer's error path: messages of the sound library and failures found on a backend thread
// (a callback that threw, a device that stopped working). There is no log: without a handler
// they are dropped. The handler may run on any thread, several at once.
using TWaveErrorHandler = std::function<void(const std::string& text)>;
void waveSetErrorHandler(TWaveErrorHandler handler);
