// Shared by the program-level benchmarks: the running main window offscreen on the fake wave
// devices (capture "Mic A", output "Speakers"), with the program's own Qt poster for the
// main-thread executor; a thread that paces the fake capture in real time; the process's
// resident memory; and the benchmarks' own flags (BenchFlags.h).
#pragma once

#include <QApplication>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BenchFlags.h"
#include "FakeWaveBackend.h"
#include "MainThread.h"
#include "VeltranoApplication.h"
#include "frmMain.h"

namespace app_bench {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kCaptureFrames = 1024;
constexpr auto kCapturePeriod = std::chrono::nanoseconds(1'000'000'000LL * kCaptureFrames / kRate);

// The process's resident memory (VmRSS) in kB.
inline long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The application, the fake devices and the program's poster, for the whole process; the
// capture device produces `signal`.
inline std::shared_ptr<TFakeWaveBackend> PrepareProgram(int& argc, char** argv,
                                                        TFakeWaveSignal signal) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  new TVeltranoApplication(argc, argv);  // lives as long as the process
  auto backend = std::make_shared<TFakeWaveBackend>();
  backend->AddDevice(EWaveDirection::Capture, {.Name = "Mic A", .Signal = std::move(signal)});
  backend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
  SetWaveBackend(backend);
  RegisterMainFormClasses();
  SetMainThreadPoster(std::make_shared<TQtMainThreadPoster>());
  return backend;
}

// Advances the fake capture by kCaptureFrames frames every kCapturePeriod on a steady
// schedule while it lives. `beforeBlock` runs before each block with the block's first frame.
class TCapturePacer {
 public:
  TCapturePacer(TFakeWaveBackend& backend, std::function<void(std::uint64_t)> beforeBlock = {})
      : FThread([this, &backend, beforeBlock] {
          std::uint64_t frame = 0;
          auto next = std::chrono::steady_clock::now();
          std::unique_lock lock(FMutex);
          while (!FStop) {
            lock.unlock();
            if (beforeBlock) beforeBlock(frame);
            backend.Advance(kCaptureFrames);
            frame += kCaptureFrames;
            next += kCapturePeriod;
            lock.lock();
            FWake.wait_until(lock, next, [this] { return FStop; });
          }
        }) {}
  ~TCapturePacer() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FWake.notify_one();
    FThread.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

}  // namespace app_bench
