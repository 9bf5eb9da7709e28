// An ALSA configuration of the program-level tests' own, standing in for a desktop's default
// device: the default PCM ("asym") captures through the file plugin over the null PCM and plays
// back into a file through the same plugins. Neither plugin keeps time, so the capture's input
// file is a named pipe that a feeder thread fills in real time, as a sound card would: a stereo
// 16-bit tone at 1378.125 Hz (bin 8 of 256 at 44100 Hz); it is also hinted, as "Test Capture".
// Another default stands for a machine without a sound card.
//
// ALSA reads its configuration once per process: point it at this one before the program's
// first device call.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace desktop_alsa {

constexpr std::uint32_t kRate = 44100;
constexpr double kCaptureToneHz = 1378.125;  // bin 8 of 256
constexpr std::uint32_t kFeedFrames = 1024;  // 4096 bytes: one atomic pipe write
constexpr auto kFeedPeriod = std::chrono::nanoseconds(1'000'000'000LL * kFeedFrames / kRate);

// Default PCMs: the file plugins below, or a card that does not exist.
inline const std::string kDesktopDefault =
    R"({ type asym capture.pcm "e2ecapture" playback.pcm "e2eplayback" })";
inline const std::string kNoSoundCard = "{ type hw card 99 }";

// Stereo 16-bit frames of a sine at `hz`, both channels alike, from frame `first` on.
inline std::vector<std::int16_t> StereoTone(double hz, std::size_t first, std::size_t frames) {
  std::vector<std::int16_t> samples;
  samples.reserve(frames * 2);
  for (std::size_t frame = first; frame < first + frames; ++frame) {
    const double phase = 2 * M_PI * hz * double(frame) / kRate;
    const auto value = static_cast<std::int16_t>(std::lround(12000 * std::sin(phase)));
    samples.insert(samples.end(), {value, value});
  }
  return samples;
}

inline std::filesystem::path CapturePipe(const std::filesystem::path& folder) {
  return folder / "capture.pipe";
}

inline std::filesystem::path PlaybackFile(const std::filesystem::path& folder) {
  return folder / "playback.raw";
}

// Writes the configuration into `folder`, with `defaultPcm` as the default, makes the capture's
// pipe, and points ALSA (this process's and its children's) at it. False when the pipe cannot
// be made.
inline bool Install(const std::filesystem::path& folder, const std::string& defaultPcm) {
  std::ofstream(folder / "alsa.conf") << "pcm.!default " << defaultPcm << R"(
pcm.e2ecapture {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile ")" << CapturePipe(folder).string()
                                      << R"("
  format "raw"
  hint { show on description "Test Capture" }
}
pcm.e2eplayback {
  type file
  slave.pcm "null"
  file ")" << PlaybackFile(folder).string()
                                      << R"("
  format "raw"
}
)";
  // The system configuration first, or the null PCM is gone; HOME keeps ~/.asoundrc out.
  setenv("HOME", folder.c_str(), 1);
  setenv("ALSA_CONFIG_PATH",
         ("/usr/share/alsa/alsa.conf:" + (folder / "alsa.conf").string()).c_str(), 1);
  return mkfifo(CapturePipe(folder).c_str(), 0600) == 0;
}

// Fills the capture's pipe with the tone in real time while it lives: opens the pipe whenever
// a reader has it open, writes one buffer per period and drops a buffer the reader is not ready
// for, as a sound card's overrun would. Needs SIGPIPE ignored.
class TPipeFeeder {
 public:
  explicit TPipeFeeder(std::filesystem::path pipe)
      : FPipe(std::move(pipe)), FThread([this] { Run(); }) {}
  ~TPipeFeeder() {
    FStop = true;
    FThread.join();
  }
  TPipeFeeder(const TPipeFeeder&) = delete;
  TPipeFeeder& operator=(const TPipeFeeder&) = delete;

 private:
  void Run() {
    int fd = -1;
    std::size_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (!FStop) {
      if (fd < 0) fd = open(FPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const std::vector<std::int16_t> buffer = StereoTone(kCaptureToneHz, frame, kFeedFrames);
        const ssize_t written = write(fd, buffer.data(), buffer.size() * sizeof(std::int16_t));
        if (written < 0 && errno == EPIPE) {  // the reader closed the device
          close(fd);
          fd = -1;
        }
        frame += kFeedFrames;
      }
      next += kFeedPeriod;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;
      std::this_thread::sleep_until(next);
    }
    if (fd >= 0) close(fd);
  }

  const std::filesystem::path FPipe;
  std::atomic<bool> FStop = false;
  std::thread FThread;
};

}  // namespace desktop_alsa
