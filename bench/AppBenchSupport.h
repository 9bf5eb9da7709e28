// Shared by the program-level benchmarks: the running main window offscreen on the fake wave
// devices (capture "Mic A", output "Speakers"), with the program's own Qt poster for the
// main-thread executor; the capture's block and period, for the tests' capture pacer
// (CapturePacer.h); the process's resident memory; and the benchmarks' own flags (BenchFlags.h).
#pragma once

#include <QApplication>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchFlags.h"
#include "CapturePacer.h"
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

}  // namespace app_bench
