// ctest-labels: threading
// The main window opened and closed fifty times with every source running on real clocks: the
// capture on the fake device paced by a thread of the test, the noise, and a wave file. Each
// close returns (a 10 s hang guard) with no clock left and every device closed, and no thread
// outlives the cycles. The first running window is saved as a picture among the test artifacts.
#include <chrono>
#include <thread>

#include "CapturePacer.h"
#include "MainWindowTesting.h"
#include "MediaFixtures.h"
#include "NXClockGen.h"
#include "TestArtifacts.h"
#include "ThreadTestSupport.h"

using namespace main_window_test;

using namespace thread_test;

namespace {

std::filesystem::path LongToneFile() {
  return SharedFixture("main-window-long-tone-v1.wav", [](const std::filesystem::path& path) {
    WriteBytes(path, WaveFile(PcmFormat(2, 44100, 16),
                              AsBytes(SineSignal(44100, 2, 44100 * 5, 1000, 0.5))));
    return true;
  });
}

// Lets the running window handle its events and posted jobs for about `ms` milliseconds.
void RunFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    RunPostedJobs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(MainWindowCycles, FiftyOpenRunCloseCyclesWithEverySourceRunningLeaveNothingRunning) {
  TWindowEnvironment environment;
  TCapturePacer pacer(environment.Backend(), 441, std::chrono::milliseconds(10));  // 10 ms blocks
  const std::string tone = LongToneFile().string();
  int threadsAfterFirst = 0;
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE(cycle);
    std::unique_ptr<TfmMain> window = TfmMain::Create();
    window->show();
    window->rbFileWave->Widget().click();
    window->edAudioFileName->SetFileName(tone);
    window->btnAudioFileStart->Widget().click();
    ASSERT_TRUE(window->KVWavePlayer1->GetEnabled());
    window->cbMonitor->Widget().click();
    (cycle % 2 ? window->rbWhiteNoise : window->rbAudioIn)->Widget().click();
    RunFor(20 + cycle % 7);
    if (cycle == 0) {
      RunFor(300);  // a few frequency reports
      EXPECT_TRUE(window->grab().save(TestArtifactPath("main-window.png")));
      EXPECT_NE(window->lblFreq->GetCaption(), "--.- Hz");
    }
    {
      THangGuard guard("closing the window");
      window->close();
      window.reset();
    }
    EXPECT_EQ(fmMain, nullptr);
    EXPECT_EQ(TNXClockGen::LiveCount(), 0);
    EXPECT_EQ(environment.Backend().OpenCount(), 0u);
    RunPostedJobs();
    if (cycle == 0) threadsAfterFirst = ThreadCount();
    ASSERT_LE(ThreadCountSettledTo(threadsAfterFirst), threadsAfterFirst)
        << "a thread outlived its window";
  }
  EXPECT_EQ(ThreadCountSettledTo(threadsAfterFirst), threadsAfterFirst);
  EXPECT_TRUE(environment.Dialogs->Errors.empty()) << environment.Dialogs->Errors.front();
}

}  // namespace
