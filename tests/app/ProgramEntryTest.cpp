// ctest-labels: threading
// The program's own entry function on the fake devices, with the chain on real clocks: it
// creates the application and the window, whose executor jobs reach the GUI thread through the
// Qt poster, runs the event loop until the window closes, and returns 0 with every device
// closed and no clock left.
#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "FakeWaveBackend.h"
#include "KVAudioIn.h"
#include "NXClockGen.h"
#include "VeltranoApplication.h"
#include "frmMain.h"

namespace {

TEST(ProgramEntry, RunsTheWindowUntilItClosesAndLeavesNothingRunning) {
  auto backend = std::make_shared<TFakeWaveBackend>();
  backend->AddDevice(EWaveDirection::Capture, {.Name = "Mic A"});
  backend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
  TScopedWaveBackend install(backend);

  // Once the program has installed its poster, a job closes the window from the event loop.
  std::atomic<bool> sawWindow = false;
  std::thread closer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::dynamic_pointer_cast<TQtMainThreadPoster>(GetMainThreadPoster())) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "hang: the program never installed its poster\n");
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RunOnMainThread(
        [&] {
          sawWindow = fmMain && fmMain->isVisible() && fmMain->KVAudioIn1->IsDeviceOpen() &&
                      fmMain->windowTitle() == QStringLiteral("Veltrano");
          fmMain->close();
        },
        TMainThreadCall::AlwaysPost);
  });
  static char name[] = "veltrano";
  char* argv[] = {name, nullptr};
  const int result = VeltranoMain(1, argv);
  closer.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(sawWindow);
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_EQ(TNXClockGen::LiveCount(), 0);
  EXPECT_EQ(backend->OpenCount(), 0u);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
