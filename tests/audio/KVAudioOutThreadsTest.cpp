// ctest-labels: threading
// The audio output as the pump of a wave file player linked straight to it: the device's thread
// pulls the player after every completion, and each buffer of a prefill pulls the next, while the
// GUI thread seeks, pauses and resumes the player, each of which the player sends into the output.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "FakeWaveBackend.h"
#include "KVAudioOut.h"
#include "ThreadTestSupport.h"
#include "WavePlayerTesting.h"

namespace {

constexpr std::uint32_t kRateHz = 44100;
constexpr std::int32_t kBufferFrames = 1024;
constexpr int kCycles = 3000;

void RunPostedJobs() {
  static_cast<TManualMainThreadPoster&>(*GetMainThreadPoster()).RunPending();
}

// An output that counts the pulls it makes upstream: those of the device's thread, and those made
// while the pulling thread held the output's lock.
class TPullCountingOut : public TKVAudioOut {
 public:
  TPullCountingOut() : TKVAudioOut(nullptr) {}
  // The device's thread, which calls PumpMaster, ends before this class's part goes.
  ~TPullCountingOut() override { Close(); }

  std::atomic<int> DeviceThreadPulls = 0;
  std::atomic<int> PullsUnderLock = 0;

 protected:
  void PumpMaster() override {
    if (!IsMainThread()) ++DeviceThreadPulls;
    if (GetLock().HeldHere()) ++PullsUnderLock;
    TKVAudioOut::PumpMaster();
  }
};

// Before, a dispatch of the output pulled under its write lock, and the pull waited for the
// player's send order while the GUI thread, whose send came first, waited for that lock: the
// player's seek, pause or resume never returned.
TEST(AudioOutPullThreadTest, TheGuiSeeksPausesAndResumesWhileTheOutputPullsThePlayer) {
  thread_test::THangGuard guard("GUI operations on a player the audio output pulls");
  auto backend = std::make_shared<TFakeWaveBackend>();
  TScopedWaveBackend install(backend);
  backend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
  const std::filesystem::path path = FixturePath("pulled_by_output.wav");
  WriteBytes(path, WaveFile(PcmFormat(2, kRateHz, 16),
                            AsBytes(SineSignal(kRateHz, 2, kRateHz, 440, 0.5))));

  TPullCountingOut out;
  out.GetMasterPumping()->SetEnabled(true);
  auto player = MakePlayer(path, kBufferFrames);
  player->SetClockSource(csAuto);  // no clock linked: it bids for the pump, which the output wins
  player->SetLoop(true);
  player->GetOutputPin()->Connect(*out.GetInputPin());
  player->Start();
  ASSERT_FALSE(player->IsPump());
  ASSERT_TRUE(out.IsDeviceOpen());
  // A resume sends a buffer at once, and each buffer of the prefill pulls the next: the device
  // plays. (The start's own pulls reach the player before its stream has started: they give
  // nothing.)
  player->Pause();
  player->Resume();
  ASSERT_FALSE(out.IsPaused());

  std::mt19937 random(20260611);
  const std::int64_t frames = player->GetSamplesCount();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    guard.Step();
    // The completions the device reports now are handled on its thread, which pulls the player
    // while the GUI thread goes on below.
    ASSERT_TRUE(backend->Advance(kBufferFrames));
    switch (random() % 4) {
      case 0:
        player->SetCurrentSample(static_cast<std::int64_t>(random() % frames));
        break;
      case 1:
        player->Pause();
        break;
      case 2:
        player->Resume();
        break;
      default:
        break;
    }
    RunPostedJobs();
  }
  player->Stop();
  RunPostedJobs();
  EXPECT_FALSE(player->GetOpened());
  EXPECT_GT(out.DeviceThreadPulls, 0);
  EXPECT_EQ(out.PullsUnderLock, 0);
}

}  // namespace
