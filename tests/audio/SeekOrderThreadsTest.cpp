// ctest-labels: threading
// Seeks made on the GUI thread while other threads play: the frames a sink receives after a
// seek's flush begin at the seek's position, and none read at the new position arrives before that
// flush. The player's frames carry their frame number (TMemoryPlayer), so each buffer's first frame
// is checked against the position of the last flush. Also: a seek by time flushes as a seek by
// frame does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MixerTesting.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

constexpr std::int64_t kEndless = std::int64_t{1} << 40;  // frames: no test reaches the end

// Follows the frame numbers of a stream that starts at frame 0: each buffer must go on where the
// one before it ended, or, after a flush, begin at the position of the seek that made it (the
// seeks are told in the order they are made, before they are made).
// Threading: every member may run on any thread.
class TPositionCheck {
 public:
  // `gapsWhileSeeking`: a seek's release drops what a mixer input holds before its flush comes,
  // so from the moment a seek is told until its flush, the stream may skip frames.
  explicit TPositionCheck(bool gapsWhileSeeking = false) : FGapsWhileSeeking(gapsWhileSeeking) {}

  TEventCount Buffers;

  void Seek(std::int64_t target) {
    std::lock_guard guard(FMutex);
    FTargets.push_back(target);
  }
  void Add(const TFJOperationRef& operation) {
    if (operation->IsType<TFJFlushStreamOperation>()) {
      std::lock_guard guard(FMutex);
      if (FFlushes < FTargets.size()) FExpected = TMemoryPlayer::Value(FTargets[FFlushes]);
      ++FFlushes;
      return;
    }
    const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
    if (!supplied) return;
    const auto buffer = std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value);
    const std::int64_t first = FirstFrame(buffer);
    {
      std::lock_guard guard(FMutex);
      const bool seeking = FFlushes < FTargets.size();
      if (seeking && FGapsWhileSeeking) FExpected = first;
      if (first != FExpected && FFirstBreak.empty())
        FFirstBreak = "after flush " + std::to_string(FFlushes) + ": a buffer from " +
                      std::to_string(first) + " where " + std::to_string(FExpected) + " was due";
      FBreaks += first != FExpected;
      FExpected = first < 0 ? -1 : TMemoryPlayer::Value(first + buffer->GetSize());
    }
    ++Buffers;
  }
  int Breaks() {
    std::lock_guard guard(FMutex);
    return FBreaks;
  }
  std::string FirstBreak() {
    std::lock_guard guard(FMutex);
    return FFirstBreak;
  }
  std::size_t Flushes() {
    std::lock_guard guard(FMutex);
    return FFlushes;
  }

 private:
  const bool FGapsWhileSeeking;
  std::mutex FMutex;
  std::vector<std::int64_t> FTargets;
  std::size_t FFlushes = 0;
  std::int64_t FExpected = 0;
  int FBreaks = 0;
  std::string FFirstBreak;
};

// A random position that the play cannot be at: the play moves in whole buffers of
// `bufferFrames` from the previous position, so a position in another place of a buffer always
// moves it (and sends a flush).
std::int64_t NextTarget(std::mt19937& random, std::int64_t previous, std::int64_t bufferFrames) {
  std::int64_t target = std::uniform_int_distribution<std::int64_t>(1, 1000000)(random);
  if (target % bufferFrames == previous % bufferFrames) ++target;
  return target;
}

// Shape: the player's pump is its sink, which pulls it on a thread of its own and, from inside
// each buffer's send, pulls it again; the GUI thread seeks while a buffer is in the sink, holding
// the player's lock until the seek gives it up. Before, the seek moved the position and waited for
// the turn of its flush; the nested pull, whose thread held the turn, read at the new position and
// sent at once: a buffer of the new position came before the seek's flush.
TEST(SeekOrderThreads, ABufferPulledFromInsideASendDuringASeekComesOnItsSideOfTheFlush) {
  THangGuard guard("seeks while a sink pulls from inside a buffer's send");
  constexpr int kSeeks = 20;
  TPositionCheck check;
  TEventCount inside;
  TEventCount acting;
  std::atomic<std::uint64_t> pulls{0};
  std::atomic<std::thread::id> pullerId;
  bool nested = false;  // the puller's thread only
  bool fresh = false;   // the puller's pull has brought no buffer yet (the puller's thread only)
  TMemoryPlayer player(kEndless);
  TOutputSink sink(*player.GetOutputPin());
  sink.Bids = true;
  const auto pull = [&] {
    sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, ++pulls));
  };
  // A buffer received (on any thread), or a seek returned: the puller's cue to pull again.
  TEventCount progress;
  sink.OnOperation = [&](const TFJOperationRef& operation) {
    check.Add(operation);
    if (operation->IsType<TFJSuppliedBufferOperation>()) ++progress;
    // Only the first buffer of the puller's own pull, not nested ones, nor those of earlier pulls
    // that this thread serves as it gives the turn up: those another thread serves go on.
    if (!operation->IsType<TFJSuppliedBufferOperation>() ||
        std::this_thread::get_id() != pullerId || nested || !fresh)
      return;
    fresh = false;
    nested = true;
    ++inside;
    acting.WaitFor(inside);
    { TWriteSection granted(player.GetLock()); }  // once the seek gives the lock up
    pull();
    nested = false;
  };
  player.Start();
  ASSERT_FALSE(player.IsPump());
  std::promise<void> known;
  std::thread puller([&] {
    THangGuard::TWatch watch = guard.Watch("the pulling sink");
    pullerId = std::this_thread::get_id();
    known.set_value();
    for (int round = 1; round <= kSeeks; ++round, watch.Step())
      // One pull at a time, as a consumer pulls for the buffer it needs. A pull owed to the
      // GUI thread's turn is served there, or left to the next pull when it came while that
      // turn was being given up: pull again once a buffer came or the seek returned.
      while (inside < round) {
        const int before = progress;
        fresh = true;
        pull();
        progress.WaitFor(before + 1);
      }
  });
  known.get_future().wait();
  std::mt19937 random(89);
  std::int64_t target = 0;
  for (int round = 1; round <= kSeeks; ++round, guard.Step()) {
    inside.WaitFor(round);
    target = NextTarget(random, target, player.GetBufferSize());
    check.Seek(target);
    {
      TWriteSection section(player.GetLock());
      ++acting;
      player.SetCurrentSample(target);
    }
    ++progress;
  }
  puller.join();
  EXPECT_EQ(check.Flushes(), std::size_t{kSeeks});
  EXPECT_EQ(check.Breaks(), 0) << "first: " << check.FirstBreak();
  player.Stop();
  RunPostedJobs();
}

struct TSeek {
  const char* Name;
  void (*Act)(TMemoryPlayer& player);  // moves to frame 44100
};

// A seek by time moves the position as a seek by frame does, and the frames read before it must
// not run on into those read after it: it sends the same flush. Before, SetCurrentTime sent none.
TEST(SeekOrderThreads, ASeekByTimeFlushesAsASeekByFrame) {
  const TSeek seeks[] = {
      {"SetCurrentSample", [](TMemoryPlayer& player) { player.SetCurrentSample(44100); }},
      {"SetCurrentTime", [](TMemoryPlayer& player) { player.SetCurrentTime(10000000); }},  // 1 s
  };
  for (const TSeek& seek : seeks) {
    SCOPED_TRACE(seek.Name);
    TMemoryPlayer player(441000);
    player.SetClockSource(csExternal);
    TOutputSink sink(*player.GetOutputPin());
    player.Start();
    player.Pump();
    seek.Act(player);
    player.Pump();
    EXPECT_EQ(StreamOperations(sink),
              (std::vector<std::string>{"start", "buffer", "flush", "buffer"}));
    ASSERT_EQ(sink.Buffers().size(), 2u);
    EXPECT_EQ(FirstFrame(sink.Buffers()[1]), TMemoryPlayer::Value(44100));
  }
}

// Deadlock shape: a seek through a mixer. A pacing thread pumps the player (700 frames a buffer)
// into a mixer that builds buffers of 1024 (one channel, the player's rate), so the mixer's input
// holds frames of the old position when the GUI thread seeks. The mixer's output after the seek's
// flush begins at the seek's position. Before, the mixer passed the flush on and kept the queued
// frames, which led the first buffer after it.
TEST(SeekOrderThreads, AMixersOutputAfterASeeksFlushHoldsNoFrameFromBeforeTheSeek) {
  THangGuard guard("seeks through a mixer");
  constexpr int kSeeks = 8;
  constexpr int kPumpsPerRound = 4;
  TPositionCheck check(true);
  auto mixer = MakeFixedMixer(1, 44100, 1);
  TOutputSink sink(*mixer->GetOutputPin());
  sink.OnOperation = [&](const TFJOperationRef& operation) { check.Add(operation); };
  TMemoryPlayer player(kEndless);
  player.SetClockSource(csExternal);
  player.SetBufferSize(700);
  player.GetOutputPin()->Connect(mixer->Pin(0));
  player.Start();
  ASSERT_FALSE(mixer->HasClock());
  TEventCount opened;
  TEventCount pumped;
  std::thread pacer([&] {
    THangGuard::TWatch watch = guard.Watch("the pacing thread");
    for (int round = 1; round <= kSeeks; ++round, ++pumped) {
      opened.WaitFor(round);
      for (int pump = 0; pump < kPumpsPerRound; ++pump, watch.Step()) player.Pump();
    }
  });
  std::mt19937 random(89);
  std::int64_t target = 0;
  for (int round = 1; round <= kSeeks; ++round, guard.Step()) {
    ++opened;
    target = NextTarget(random, target, 700);
    check.Seek(target);
    player.SetCurrentSample(target);  // while the pacing thread pumps this round
    pumped.WaitFor(round);
  }
  pacer.join();
  for (int pump = 0; pump < kPumpsPerRound; ++pump) player.Pump();  // after the last seek too
  EXPECT_EQ(check.Flushes(), std::size_t{kSeeks});
  EXPECT_EQ(check.Breaks(), 0) << "first: " << check.FirstBreak();
  player.Stop();
  RunPostedJobs();
}

}  // namespace
