#include "AlsaWaveBackend.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>

namespace {

// Period and buffer lengths asked of ALSA. Capture keeps a long buffer, because its queued
// buffers may wait while the chain downstream is busy; playback is fed ahead by the components.
constexpr unsigned kPeriodUs = 10000;
constexpr unsigned kCaptureBufferUs = 500000;
constexpr unsigned kPlaybackBufferUs = 200000;

constexpr std::size_t kMaxNameCharacters = 31;

// PCMs that are not devices of their own: the default and its aliases, the sound servers, and
// the converters that plugin packages define on top of the default.
const std::set<std::string> kLeftOutPcms = {"default",    "null",      "sysdefault", "pulse",
                                            "pipewire",   "jack",      "oss",        "lavrate",
                                            "samplerate", "speexrate", "upmix",      "vdownmix"};

void AlsaErrorHandler(const char* file, int line, const char* function, int error,
                      const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::string message = std::string("ALSA ") + (function ? function : "") + ": " + text;
  if (error != 0) message += std::string(" (") + snd_strerror(error) + ")";
  (void)file;
  (void)line;
  ReportWaveError(message);
}

MMRESULT ErrorCode(long alsaError) {
  return static_cast<MMRESULT>(-alsaError);
}

snd_pcm_format_t AlsaFormatOf(const TWaveStreamFormat& format) {
  switch (format.ContainerBits) {
    case 8:
      return SND_PCM_FORMAT_U8;
    case 16:
      return SND_PCM_FORMAT_S16_LE;
    case 24:
      return SND_PCM_FORMAT_S24_3LE;
    default:
      return SND_PCM_FORMAT_S32_LE;
  }
}

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const bool startsCharacter = (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
    if (startsCharacter && characters++ == count) return text.substr(0, index);
  }
  return text;
}

std::string HintValue(void* hint, const char* key) {
  char* value = snd_device_name_get_hint(hint, key);
  if (value == nullptr) return {};
  std::string text(value);
  std::free(value);
  return text;
}

// The PCM a hint's device opens, or empty when the hint is not a device of the list.
std::string PcmOfHint(const std::string& name, const std::string& description) {
  if (name.starts_with("hw:")) return "plug" + name;
  if (name.find(':') != std::string::npos || kLeftOutPcms.contains(name)) return {};
  return description.empty() ? std::string() : name;
}

// Adds " (2)", " (3)"... to a name already in the list, keeping it within 31 characters.
std::string UniqueName(const std::string& name,
                       const std::vector<TAlsaWaveBackend::TDevice>& devices) {
  const auto taken = [&](const std::string& candidate) {
    for (const auto& device : devices)
      if (device.Name == candidate) return true;
    return false;
  };
  std::string candidate = FirstCharacters(name, kMaxNameCharacters);
  for (int number = 2; taken(candidate); ++number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    candidate = FirstCharacters(name, kMaxNameCharacters - suffix.size()) + suffix;
  }
  return candidate;
}

// One open PCM, non-blocking; Wait polls its descriptors together with an eventfd that Wake
// signals, so commands interrupt a wait at once.
class TAlsaWaveStream : public IWaveStream {
 public:
  TAlsaWaveStream(snd_pcm_t* pcm, EWaveDirection direction, snd_pcm_uframes_t bufferFrames,
                  bool canPause, int wakeFd)
      : FPcm(pcm),
        FDirection(direction),
        FBufferFrames(bufferFrames),
        FCanPause(canPause),
        FWakeFd(wakeFd) {}

  ~TAlsaWaveStream() override {
    snd_pcm_close(FPcm);
    close(FWakeFd);
  }

  MMRESULT Start() override {
    int error = 0;
    switch (snd_pcm_state(FPcm)) {
      case SND_PCM_STATE_PAUSED:
        error = snd_pcm_pause(FPcm, 0);
        break;
      case SND_PCM_STATE_XRUN:
        error = Recover(-EPIPE);
        break;
      case SND_PCM_STATE_PREPARED:
        if (IsCapture() || snd_pcm_avail(FPcm) < static_cast<snd_pcm_sframes_t>(FBufferFrames))
          error = snd_pcm_start(FPcm);
        break;
      default:
        break;
    }
    return ErrorCode(error);
  }

  bool Hold() override {
    if (snd_pcm_state(FPcm) != SND_PCM_STATE_RUNNING) return true;
    return FCanPause && snd_pcm_pause(FPcm, 1) == 0;
  }

  MMRESULT Drop() override {
    int error = snd_pcm_drop(FPcm);
    if (error == 0) error = snd_pcm_prepare(FPcm);
    return ErrorCode(error);
  }

  std::int64_t Transfer(std::uint8_t* data, std::uint32_t frames) override {
    const snd_pcm_sframes_t moved =
        IsCapture() ? snd_pcm_readi(FPcm, data, frames) : snd_pcm_writei(FPcm, data, frames);
    if (moved >= 0) return moved;
    if (moved == -EAGAIN) return 0;
    if (moved == -EPIPE || moved == -ESTRPIPE || moved == -EINTR) return Recover(moved);
    return moved;
  }

  std::uint64_t Delay() override {
    snd_pcm_sframes_t delay = 0;
    const int error = snd_pcm_delay(FPcm, &delay);
    if (error == -EPIPE || error == -ESTRPIPE) {
      Recover(error);  // ran dry: everything written was heard
      return 0;
    }
    return error < 0 || delay < 0 ? 0 : static_cast<std::uint64_t>(delay);
  }

  bool Wait(bool forTransfer, int timeoutMs) override {
    const int pcmCount = forTransfer ? std::max(snd_pcm_poll_descriptors_count(FPcm), 0) : 0;
    std::vector<pollfd> descriptors(1 + static_cast<std::size_t>(pcmCount));
    descriptors[0] = {FWakeFd, POLLIN, 0};
    if (pcmCount > 0)
      snd_pcm_poll_descriptors(FPcm, descriptors.data() + 1, static_cast<unsigned>(pcmCount));
    // A wake-up that the PCM does not confirm (a plugin's timer that fired early) is polled
    // again, once: a plugin whose descriptor stays ready while it denies the readiness would
    // otherwise keep this loop spinning where the device layer cannot back off.
    for (int round = 0; round < 2; ++round) {
      if (poll(descriptors.data(), descriptors.size(), timeoutMs) <= 0) return false;
      if (descriptors[0].revents & POLLIN) {
        std::uint64_t count;
        const ssize_t cleared = read(FWakeFd, &count, sizeof count);
        (void)cleared;  // nothing to do when another wake cleared it first
        return true;
      }
      unsigned short events = 0;
      snd_pcm_poll_descriptors_revents(FPcm, descriptors.data() + 1,
                                       static_cast<unsigned>(pcmCount), &events);
      if (events != 0 || timeoutMs >= 0) return false;
    }
    return false;
  }

  void Wake() override {
    const std::uint64_t one = 1;
    if (write(FWakeFd, &one, sizeof one) < 0) ReportWaveError("Audio device could not be woken");
  }

  std::uint32_t Xruns() const override { return FXruns; }

 private:
  bool IsCapture() const { return FDirection == EWaveDirection::Capture; }

  // Counts an overrun or underrun and brings the PCM back; a capture starts again at once.
  // Answers 0, or the negative errno when it could not recover.
  long Recover(long error) {
    if (error != -EINTR) ++FXruns;
    int result = snd_pcm_recover(FPcm, static_cast<int>(error), 1);
    if (result == 0 && IsCapture()) result = snd_pcm_start(FPcm);
    return result;
  }

  snd_pcm_t* const FPcm;
  const EWaveDirection FDirection;
  const snd_pcm_uframes_t FBufferFrames;
  const bool FCanPause;
  const int FWakeFd;
  std::atomic<std::uint32_t> FXruns{0};
};

using THwParams = std::unique_ptr<snd_pcm_hw_params_t, decltype(&snd_pcm_hw_params_free)>;
using TSwParams = std::unique_ptr<snd_pcm_sw_params_t, decltype(&snd_pcm_sw_params_free)>;

// Sets the format (WAVERR_BADFORMAT when the PCM does not take it) and the period and buffer.
MMRESULT SetHardware(snd_pcm_t* pcm, EWaveDirection direction, const TWaveStreamFormat& format,
                     snd_pcm_uframes_t& bufferFrames, snd_pcm_uframes_t& periodFrames,
                     bool& canPause) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return MMSYSERR_NOMEM;
  const THwParams hardware(raw, &snd_pcm_hw_params_free);
  int error = snd_pcm_hw_params_any(pcm, raw);
  if (error < 0) return ErrorCode(error);
  if (snd_pcm_hw_params_set_access(pcm, raw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, raw, AlsaFormatOf(format)) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, raw, format.Channels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, raw, format.SampleRateHz, 0) < 0)
    return WAVERR_BADFORMAT;
  unsigned bufferUs = direction == EWaveDirection::Capture ? kCaptureBufferUs : kPlaybackBufferUs;
  unsigned periodUs = kPeriodUs;
  snd_pcm_hw_params_set_buffer_time_near(pcm, raw, &bufferUs, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, raw, &periodUs, nullptr);
  error = snd_pcm_hw_params(pcm, raw);
  if (error < 0) return ErrorCode(error);
  snd_pcm_hw_params_get_buffer_size(raw, &bufferFrames);
  snd_pcm_hw_params_get_period_size(raw, &periodFrames, nullptr);
  canPause = snd_pcm_hw_params_can_pause(raw) != 0;
  return MMSYSERR_NOERROR;
}

// Wakes the thread once a period can be moved, and starts only when told to.
MMRESULT SetSoftware(snd_pcm_t* pcm, snd_pcm_uframes_t periodFrames) {
  snd_pcm_sw_params_t* raw = nullptr;
  if (snd_pcm_sw_params_malloc(&raw) < 0) return MMSYSERR_NOMEM;
  const TSwParams software(raw, &snd_pcm_sw_params_free);
  snd_pcm_uframes_t boundary = 0;
  int error = snd_pcm_sw_params_current(pcm, raw);
  if (error == 0) error = snd_pcm_sw_params_get_boundary(raw, &boundary);
  if (error == 0) error = snd_pcm_sw_params_set_avail_min(pcm, raw, periodFrames);
  if (error == 0) error = snd_pcm_sw_params_set_start_threshold(pcm, raw, boundary);
  if (error == 0) error = snd_pcm_sw_params(pcm, raw);
  return ErrorCode(error);
}

MMRESULT OpenPcm(const std::string& name, EWaveDirection direction, const TWaveStreamFormat& format,
                 std::unique_ptr<IWaveStream>& stream) {
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t kind =
      direction == EWaveDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  const int error = snd_pcm_open(&pcm, name.c_str(), kind, SND_PCM_NONBLOCK);
  if (error < 0) return ErrorCode(error);
  snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
  bool canPause = false;
  MMRESULT result = SetHardware(pcm, direction, format, bufferFrames, periodFrames, canPause);
  if (result == MMSYSERR_NOERROR) result = SetSoftware(pcm, periodFrames);
  const int wakeFd = result == MMSYSERR_NOERROR ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
  if (result == MMSYSERR_NOERROR && wakeFd < 0) result = static_cast<MMRESULT>(errno);
  if (result != MMSYSERR_NOERROR) {
    snd_pcm_close(pcm);
    return result;
  }
  stream = std::make_unique<TAlsaWaveStream>(pcm, direction, bufferFrames, canPause, wakeFd);
  return MMSYSERR_NOERROR;
}

std::size_t IndexOf(EWaveDirection direction) {
  return direction == EWaveDirection::Capture ? 0 : 1;
}

}  // namespace

TAlsaWaveBackend::TAlsaWaveBackend() {
  static std::once_flag installed;
  std::call_once(installed, [] { snd_lib_error_set_handler(AlsaErrorHandler); });
}

std::vector<TAlsaWaveBackend::TDevice> TAlsaWaveBackend::ListDevices(EWaveDirection direction) {
  std::vector<TDevice> devices;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return devices;
  const std::string wanted = direction == EWaveDirection::Capture ? "Input" : "Output";
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string ioid = HintValue(*hint, "IOID");
    if (!ioid.empty() && ioid != wanted) continue;
    const std::string name = HintValue(*hint, "NAME");
    std::string description = HintValue(*hint, "DESC");
    const std::string pcm = PcmOfHint(name, description);
    if (pcm.empty()) continue;
    description = description.substr(0, description.find('\n'));
    devices.push_back({UniqueName(description.empty() ? name : description, devices), pcm});
  }
  snd_device_name_free_hint(hints);
  return devices;
}

bool TAlsaWaveBackend::FindDevice(EWaveDirection direction, std::uint32_t deviceId,
                                  TDevice& device) {
  const std::size_t index = IndexOf(direction);
  std::lock_guard lock(FLock);
  if (!FListed[index]) {
    FDevices[index] = ListDevices(direction);
    FListed[index] = true;
  }
  if (deviceId >= FDevices[index].size()) return false;
  device = FDevices[index][deviceId];
  return true;
}

std::uint32_t TAlsaWaveBackend::GetNumDevs(EWaveDirection direction) {
  std::vector<TDevice> devices = ListDevices(direction);
  std::lock_guard lock(FLock);
  FDevices[IndexOf(direction)] = std::move(devices);
  FListed[IndexOf(direction)] = true;
  return static_cast<std::uint32_t>(FDevices[IndexOf(direction)].size());
}

// Every listed device converts formats (hardware is opened through a plug PCM), so it takes all
// the standard formats, in mono or stereo.
MMRESULT TAlsaWaveBackend::GetDevCaps(EWaveDirection direction, std::uint32_t deviceId,
                                      TWaveCaps& caps) {
  TDevice device;
  if (!FindDevice(direction, deviceId, device)) return MMSYSERR_BADDEVICEID;
  caps.szPname = device.Name;
  caps.dwFormats = kAllStandardWaveFormats;
  caps.wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveBackend::Open(EWaveDirection direction, std::uint32_t deviceId,
                                const TWaveStreamFormat& format,
                                std::unique_ptr<IWaveStream>& stream) {
  TDevice device{"Default", "default"};
  if (deviceId != WAVE_MAPPER && !FindDevice(direction, deviceId, device))
    return MMSYSERR_BADDEVICEID;
  return OpenPcm(device.Pcm, direction, format, stream);
}
