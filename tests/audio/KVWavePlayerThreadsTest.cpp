// ctest-labels: threading
// The wave file player as its own pump: its clock's thread pumps while the GUI thread closes and
// opens the file at any moment of a pump (while it reads, while it sends its buffer, between two
// pumps). Every frame of the file reaches the sink once and in order, in every encoding and
// container. A file replaced meanwhile by one of another rate is paced at its own rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "CountingPoster.h"
#include "ThreadTestSupport.h"
#include "WavePlayerTesting.h"

namespace {

constexpr std::int32_t kBufferFrames = 256;
constexpr int kCycles = 250;

// A player that counts, on its pacing thread, the reads it begins and the pumps it ends.
class TCountingPlayer : public TKVWavePlayer {
 public:
  TCountingPlayer() : TKVWavePlayer(nullptr) {}
  ~TCountingPlayer() override { ShutDown(); }

  thread_test::TEventCount Reads;
  thread_test::TEventCount Pumps;

 protected:
  std::int64_t ReadSamples(std::uint8_t* buffer, std::size_t bufferBytes,
                           std::int64_t frames) override {
    ++Reads;
    return TKVWavePlayer::ReadSamples(buffer, bufferBytes, frames);
  }
  void IntPump() override {
    TKVWavePlayer::IntPump();
    ++Pumps;
  }
};

// Where a Close falls in the pumps of the player's clock.
enum class TMoment { WhileReading, WhileSending, BetweenPumps };

// What a play reopened at each of `reopened` (frames, ascending) gives when nothing is lost: the
// uninterrupted play, or, where the decoder settles, from each of them up to the next what a seek
// to it plays.
TBytes ReopenedPlay(bool settles, const std::filesystem::path& path, TBytes uninterrupted,
                    std::vector<std::int64_t> reopened, std::size_t frameBytes) {
  if (!settles) return uninterrupted;
  reopened.erase(std::unique(reopened.begin(), reopened.end()), reopened.end());
  reopened.push_back(static_cast<std::int64_t>(uninterrupted.size() / frameBytes));
  const auto at = [&](std::int64_t frame) {
    return static_cast<std::ptrdiff_t>(
        std::min(static_cast<std::size_t>(frame) * frameBytes, uninterrupted.size()));
  };
  for (std::size_t index = 0; index + 1 < reopened.size(); ++index) {
    const TBytes seek = GoingOnFrom(true, path, uninterrupted, reopened[index], frameBytes);
    std::copy(seek.begin() + at(reopened[index]),
              seek.begin() + std::min(at(reopened[index + 1]), std::ptrdiff_t(seek.size())),
              uninterrupted.begin() + at(reopened[index]));
  }
  return uninterrupted;
}

// The GUI thread's jobs are counted, so that the test can wait for the end of the range.
class WavePlayerCloseOpenRaceTest : public testing::TestWithParam<TEncodedFile> {
 protected:
  void SetUp() override { FPrevious = SetMainThreadPoster(FPoster); }
  void TearDown() override { SetMainThreadPoster(FPrevious); }

  std::shared_ptr<TCountingPoster> FPoster = std::make_shared<TCountingPoster>();

 private:
  std::shared_ptr<IMainThreadPoster> FPrevious;
};

TEST_P(WavePlayerCloseOpenRaceTest, EveryFrameReachesTheSinkOnceInOrder) {
  thread_test::THangGuard guard("Close and Open while the player's clock pumps");
  const TEncodedFile& file = GetParam();
  const std::filesystem::path path = file.Make(2);
  const TBytes uninterrupted = Uninterrupted(path, kBufferFrames);
  const std::size_t frameBytes = FrameBytes(path);
  const auto buffers =
      static_cast<int>((uninterrupted.size() / frameBytes + kBufferFrames - 1) / kBufferFrames);

  TNXManualTickSource ticks;
  thread_test::TEventCount sent;
  int stops = 0;
  TCountingPlayer player;
  player.SetEnabled(false);
  player.SetClockSource(csInternal);
  player.SetBufferSize(kBufferFrames);
  player.SetFileName(path.string());
  player.SetOnStop([&](TLockComponent*) { ++stops; });
  TOutputSink sink(*player.GetOutputPin());
  sink.OnBuffer = [&] { ++sent; };
  player.Start();
  ASSERT_TRUE(player.HasClock());
  const std::int32_t delay = player.GetFrameDelay();
  ticks.Tick(delay);  // the clock counts from its start: from here on a delay releases one pump

  std::mt19937 random(20261215);
  std::vector<std::int64_t> reopened{0};
  int pumps = 0;  // released
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    guard.Step();
    // Pumps only while the range lasts, so that each one reads and sends a buffer.
    const auto moment = pumps + 1 < buffers ? TMoment(random() % 3) : TMoment::BetweenPumps;
    if (moment != TMoment::BetweenPumps) {
      // The pump before has ended: the next read and buffer are this pump's, and it runs before
      // the Close below.
      player.Pumps.WaitFor(pumps);
      const int reads = player.Reads;
      const int buffersSent = sent;
      ticks.Tick(delay);
      ++pumps;
      if (moment == TMoment::WhileReading)
        player.Reads.WaitFor(reads + 1);
      else
        sent.WaitFor(buffersSent + 1);
    }
    player.Close();
    reopened.push_back(player.GetCurrentSample());
    player.Open();
  }
  // The rest of the range, a pump at a time, up to the one that posts its end to the GUI thread.
  while (FPoster->Posted == 0) {
    guard.Step();
    player.Pumps.WaitFor(pumps);
    ticks.Tick(delay);
    ++pumps;
    player.Pumps.WaitFor(pumps);
  }
  FPoster->RunPending();
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(player.GetOpened());
  ExpectSameFrames(Played(sink),
                   ReopenedPlay(file.Encoding->Settles, path, uninterrupted, reopened, frameBytes),
                   frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, WavePlayerCloseOpenRaceTest,
                         testing::ValuesIn(EncodedFiles({TContainer::Wave, TContainer::Avi,
                                                         TContainer::AviWithoutIndex})),
                         [](const auto& info) { return info.param.Name; });

// A silent wave file of `frames` 16-bit frames.
TBytes SilentWave(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
  return WaveFile(PcmFormat(channels, rate, 16), TBytes(frames * channels * 2));
}

// A file replaced while the player was closed by one of another rate plays at its own pace: Open
// makes the player's clock anew for the new frame delay (46 ms for 1024 frames at 22050 Hz, where
// it was 128 ms at 8000 Hz). Before, the clock kept the old delay.
TEST(WavePlayerPaceThreadTest, AFileOfAnotherRateOpenedAgainPlaysAtItsOwnPace) {
  TNXManualTickSource ticks;
  const std::filesystem::path path = FixturePath("pace.wav");
  WriteBytes(path, SilentWave(8000, 1, 8000));
  TKVWavePlayer player(nullptr);
  player.SetEnabled(false);
  player.SetClockSource(csInternal);
  player.SetFileName(path.string());
  TOutputSink sink(*player.GetOutputPin());
  player.Start();
  ASSERT_TRUE(player.HasClock());
  EXPECT_EQ(player.GetFrameDelay(), 128);
  player.Close();
  const std::filesystem::path replacing = FixturePath("pace_new.wav");
  WriteBytes(replacing, SilentWave(22050, 2, 22050));
  std::filesystem::rename(replacing, path);
  player.Open();
  EXPECT_EQ(player.GetFrameDelay(), 46);
  ticks.Tick(47);  // a clock releases its thread once more than its interval has passed
  EXPECT_TRUE(sink.WaitBuffers(1));
  player.Stop();
}

}  // namespace
