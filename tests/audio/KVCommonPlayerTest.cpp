// The player base on a memory source: the buffers of a range with its end (stop, loop, segment),
// reads that come in pieces or fail, pause and resume, progress, positions, the external clock,
// the pump election and the stop protocol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClassRegistry.h"
#include "KVBasicAudioOut.h"
#include "PlayerTesting.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// A memory player clocked from outside: each Pump() is one pacing step on this (the GUI) thread.
std::unique_ptr<TMemoryPlayer> MakePumpedPlayer(std::int64_t frames) {
  auto player = std::make_unique<TMemoryPlayer>(frames);
  player->SetClockSource(csExternal);
  return player;
}

std::vector<std::int64_t> Sizes(TOutputSink& sink) {
  std::vector<std::int64_t> sizes;
  for (const auto& buffer : sink.Buffers()) sizes.push_back(buffer->GetSize());
  return sizes;
}

std::vector<std::int64_t> FirstFrames(TOutputSink& sink) {
  std::vector<std::int64_t> firsts;
  for (const auto& buffer : sink.Buffers()) firsts.push_back(FirstFrame(buffer));
  return firsts;
}

struct TRangeCase {
  const char* Name;
  std::function<void(TMemoryPlayer&)> Configure;
  int Pumps;
  std::vector<std::int64_t> Sizes;
  std::vector<std::int64_t> FirstFrames;
  const char* StopOperation;  // the last stream operation downstream
  int OnStopCalls;
  int ReadFailures = 0;  // the runs of failed reads reported
  friend void PrintTo(const TRangeCase& value, std::ostream* out) { *out << value.Name; }
};

class PlayerRangeTest : public testing::TestWithParam<TRangeCase> {};

TEST_P(PlayerRangeTest, BuffersAndEndOfTheRange) {
  auto player = MakePumpedPlayer(2500);
  TOutputSink sink(*player->GetOutputPin());
  int stops = 0;
  player->SetOnStop([&](TLockComponent* sender) {
    EXPECT_EQ(sender, player.get());
    EXPECT_TRUE(IsMainThread());
    ++stops;
  });
  GetParam().Configure(*player);
  player->Start();
  for (int pump = 0; pump < GetParam().Pumps; ++pump) player->Pump();

  EXPECT_THAT(Sizes(sink), ElementsAreArray(GetParam().Sizes));
  EXPECT_THAT(FirstFrames(sink), ElementsAreArray(GetParam().FirstFrames));
  const std::vector<std::string> operations = StreamOperations(sink);
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front(), "start");
  EXPECT_EQ(operations.back(), GetParam().StopOperation);
  EXPECT_EQ(stops, GetParam().OnStopCalls);
  EXPECT_EQ(player->ReadFailures, GetParam().ReadFailures);
  EXPECT_EQ(player->GetOpened(), stops == 0);
  EXPECT_EQ(player->GetEnabled(), stops == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerRangeTest,
    testing::Values(
        TRangeCase{
            "plain", [](TMemoryPlayer&) {}, 4, {1024, 1024, 452}, {0, 1024, 2048}, "endstop", 1},
        TRangeCase{"without_restart_on_new_file",
                   [](TMemoryPlayer& p) { p.SetRestartOnNewFile(false); },
                   4,
                   {1024, 1024, 452},
                   {0, 1024, 2048},
                   "buffer",
                   1},
        TRangeCase{"loop",
                   [](TMemoryPlayer& p) { p.SetLoop(true); },
                   5,
                   {1024, 1024, 452, 1024, 1024},
                   {0, 1024, 2048, 0, 1024},
                   "buffer",
                   0},
        TRangeCase{"segment",
                   [](TMemoryPlayer& p) {
                     p.GetPlaySegment()->SetEnabled(true);
                     p.GetPlaySegment()->SetStopSample(199);
                     p.GetPlaySegment()->SetStartSample(100);
                   },
                   3,
                   {100},
                   {100},
                   "endstop",
                   1},
        TRangeCase{"segment_past_the_end",
                   [](TMemoryPlayer& p) {
                     p.GetPlaySegment()->SetEnabled(true);
                     p.GetPlaySegment()->SetStopSample(100000);
                     p.GetPlaySegment()->SetStartSample(2000);
                   },
                   3,
                   {500},
                   {2000},
                   "endstop",
                   1},
        TRangeCase{"reads_in_pieces",
                   [](TMemoryPlayer& p) { p.MaxRead = 300; },
                   4,
                   {1024, 1024, 452},
                   {0, 1024, 2048},
                   "endstop",
                   1},
        // A failed first read gives no buffer for that pump; the next pump goes on. The failure
        // is reported.
        TRangeCase{"first_read_fails",
                   [](TMemoryPlayer& p) { p.FailingRead = 1; },
                   5,
                   {1024, 1024, 452},
                   {0, 1024, 2048},
                   "endstop",
                   1,
                   1},
        // A failed refill cuts the buffer to what it holds; nothing is lost. The failure is
        // reported.
        TRangeCase{"refill_fails",
                   [](TMemoryPlayer& p) {
                     p.MaxRead = 300;
                     p.FailingRead = 2;
                   },
                   5,
                   {300, 1024, 1024, 152},
                   {0, 300, 1324, 2348},
                   "endstop",
                   1,
                   1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlayerReadTest, ReadsStayInsideTheReadAheadBufferWhenBufferSizeGrows) {
  auto player = MakePumpedPlayer(9000);
  player->MaxRead = 300;  // every buffer needs refills of the read-ahead buffer
  TOutputSink sink(*player->GetOutputPin());
  player->Start();
  player->Pump();
  player->SetBufferSize(4096);  // the read-ahead buffer keeps its 1024 frames
  for (int pump = 0; pump < 6; ++pump) player->Pump();
  EXPECT_THAT(Sizes(sink), ElementsAre(1024, 4096, 3880));
  EXPECT_THAT(FirstFrames(sink), ElementsAre(0, 1024, 5120));
}

TEST(PlayerReadTest, AStreamShorterThanItsLengthEnds) {
  auto player = MakePumpedPlayer(2500);
  TOutputSink sink(*player->GetOutputPin());
  int stops = 0;
  player->SetOnStop([&](TLockComponent*) { ++stops; });
  player->Start();
  player->Pump();
  player->MaxRead = 0;  // the data ends here, before the length the header gave
  player->Pump();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(StreamOperations(sink).back(), "endstop");
}

// A file with nothing to play ends at once, with Loop or without: OnStop and an end-stop, no
// buffer. Before, Loop went back to the start of the empty range for ever.
TEST(PlayerReadTest, AFileWithNothingToPlayEndsAtOnceWithLoopOrWithout) {
  for (const bool loop : {false, true}) {
    auto player = MakePumpedPlayer(0);
    player->SetLoop(loop);
    TOutputSink sink(*player->GetOutputPin());
    int stops = 0;
    player->SetOnStop([&](TLockComponent*) { ++stops; });
    player->Start();
    for (int pump = 0; pump < 3; ++pump) player->Pump();
    EXPECT_EQ(stops, 1) << loop;
    EXPECT_TRUE(sink.Buffers().empty()) << loop;
    EXPECT_EQ(StreamOperations(sink).back(), "endstop") << loop;
    EXPECT_FALSE(player->GetOpened()) << loop;
  }
}

TEST(PlayerPauseTest, PauseStopsTheClockAndResumePlaysOneBufferAtOnce) {
  TNXManualTickSource ticks;
  TMemoryPlayer player(10000);
  player.SetClockSource(csInternal);
  TOutputSink sink(*player.GetOutputPin());
  player.Start();
  EXPECT_TRUE(player.IsPump());
  EXPECT_TRUE(player.HasClock());
  EXPECT_EQ(player.GetFrameDelay(), 23);

  player.SetPaused(true);
  EXPECT_FALSE(player.HasClock());
  player.Pump();  // a paused player produces nothing
  EXPECT_THAT(StreamOperations(sink), ElementsAre("start", "pause"));

  player.SetPaused(false);
  EXPECT_TRUE(player.HasClock());
  EXPECT_THAT(StreamOperations(sink), ElementsAre("start", "pause", "resume", "buffer"));
  player.Stop();
  EXPECT_FALSE(player.HasClock());
}

TEST(PlayerProgressTest, ProgressPinAndOnProgressFollowEveryBuffer) {
  auto player = MakePumpedPlayer(2500);
  TOutputSink sink(*player->GetOutputPin());
  std::vector<std::vector<std::int64_t>> calls;
  player->SetOnProgress(
      [&](TLockComponent*, std::int64_t start, std::int64_t end, std::int64_t current) {
        calls.push_back({start, end, current});
      });
  std::vector<std::shared_ptr<TFJInt64TimeRangeOperation>> ranges;
  TFJInt64TimeRangedStatePin display(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto range = std::dynamic_pointer_cast<TFJInt64TimeRangeOperation>(operation))
          ranges.push_back(range);
        return false;
      });
  display.Connect(*player->GetProgressPin());

  player->Start();
  player->Pump();
  player->Pump();
  EXPECT_THAT(calls, ElementsAre(ElementsAre(0, 2499, 1024), ElementsAre(0, 2499, 2048)));
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1]->Value, 2048);
  EXPECT_EQ(ranges[1]->Minimum, 0);
  EXPECT_EQ(ranges[1]->Maximum, 2499);
  EXPECT_DOUBLE_EQ(ranges[1]->MinimumTime, 0.0);
  EXPECT_DOUBLE_EQ(ranges[1]->MaximumTime, 2499.0 / 44100 / 86400);

  // A position written into the progress pin from outside moves the player and flushes.
  display.Notify(std::make_shared<TFJTypedSuppliedOperation<std::int64_t>>(100));
  EXPECT_EQ(player->GetCurrentSample(), 100);
  EXPECT_EQ(StreamOperations(sink).back(), "flush");
  player->Pump();
  EXPECT_EQ(FirstFrames(sink).back(), 100);
}

TEST(PlayerPositionTest, TimesAndClampedSettings) {
  auto player = MakePumpedPlayer(88200);
  player->Start();
  EXPECT_EQ(player->GetSamplesCount(), 88200);
  EXPECT_EQ(player->GetDurationTime(), 20000000);
  player->SetCurrentSample(44100);
  EXPECT_EQ(player->GetCurrentTime(), 10000000);
  player->SetCurrentTime(5000000);
  EXPECT_EQ(player->GetCurrentSample(), 22050);
  player->SetCurrentSample(-5);
  EXPECT_EQ(player->GetCurrentSample(), 0);

  for (std::int32_t size : {0, -5}) {
    player->SetBufferSize(size);
    EXPECT_EQ(player->GetBufferSize(), 1) << size;
  }

  struct TSegmentCase {
    std::int64_t Start, Stop;  // set in this order
    std::int64_t ExpectedStart, ExpectedStop;
  };
  for (const TSegmentCase& c :
       {TSegmentCase{100, 50, 50, 50}, TSegmentCase{-3, 20, 0, 20}, TSegmentCase{300, -1, 0, 0}}) {
    TKVAudioPlayerSegment segment(CreateChangeNotifyLock());
    segment.SetStartSample(c.Start);
    segment.SetStopSample(c.Stop);
    EXPECT_EQ(segment.GetStartSample(), c.ExpectedStart) << c.Start << " " << c.Stop;
    EXPECT_EQ(segment.GetStopSample(), c.ExpectedStop) << c.Start << " " << c.Stop;
  }
  TKVAudioPlayerSegment raised(CreateChangeNotifyLock());
  raised.SetStartSample(300);
  EXPECT_EQ(raised.GetStopSample(), 300);
}

TEST(PlayerClockTest, ALinkedClockPacesThePlayerWithoutAThreadOfItsOwn) {
  TMemoryPlayer player(5000);
  TOutputSink sink(*player.GetOutputPin());
  std::vector<bool> needed;
  TFJClockSourcePin clock(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (const auto* need = operation->As<TFJClockNeededOperation>())
          needed.push_back(need->Enabled);
        return false;
      });
  clock.Connect(*player.GetClockPin());
  player.Start();
  EXPECT_FALSE(player.HasClock());
  clock.Clock(1024);
  clock.Clock(1024);
  EXPECT_THAT(Sizes(sink), ElementsAre(1024, 1024));
  player.Stop();
  EXPECT_THAT(needed, ElementsAre(false, true));  // answered on the link, then the start
}

TEST(PlayerPumpTest, AnotherPumpPullsOneBufferPerMasterPump) {
  TMemoryPlayer player(10000);
  TOutputSink sink(*player.GetOutputPin());
  sink.Bids = true;  // the sink outbids the player
  player.Start();
  EXPECT_FALSE(player.IsPump());
  EXPECT_FALSE(player.HasClock());
  EXPECT_THAT(StreamOperations(sink), ElementsAre("start", "startpump"));
  const auto* startPump = sink.Operations()[2]->As<TFJStartPumpOperation>();
  ASSERT_NE(startPump, nullptr);
  EXPECT_EQ(startPump->Pump, static_cast<TFJObjectRef>(&sink));

  // The first request is served even with the id seen last; a repeated id reaches the player
  // along another path and yields nothing more.
  for (std::uint64_t id : {0, 0, 1, 1, 2})
    sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, id));
  sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&player, 3));  // not its master
  EXPECT_THAT(Sizes(sink), ElementsAre(1024, 1024, 1024));
}

TEST(PlayerPumpTest, AQueryIsAnsweredWithIgnoreWhileNothingWillPlay) {
  TMemoryPlayer player(10000);
  player.SetClockSource(csExternal);
  TOutputSink sink(*player.GetOutputPin());
  sink.Pin.Notify(std::make_shared<TFJQueryStreamOperation>());
  EXPECT_THAT(StreamOperations(sink), ElementsAre("ignore", "query"));
  player.Start();
  sink.Pin.Notify(std::make_shared<TFJQueryStreamOperation>());
  EXPECT_THAT(StreamOperations(sink), ElementsAre("ignore", "query", "start", "query"));
}

TEST(PlayerStopTest, StopAndDestructionCloseWithTheirOwnStop) {
  struct TCase {
    const char* Name;
    bool Destroy;
    const char* Expected;
  };
  for (const TCase& c : {TCase{"stop", false, "endstop"}, TCase{"destroy", true, "stop"}}) {
    auto player = MakePumpedPlayer(10000);
    TOutputSink sink(*player->GetOutputPin());
    int stops = 0;
    player->SetOnStop([&](TLockComponent*) { ++stops; });
    player->Start();
    player->Pump();
    if (c.Destroy) {
      player.reset();
    } else {
      player->Stop();
      EXPECT_EQ(player->Closes, 1) << c.Name;
    }
    EXPECT_EQ(stops, 1) << c.Name;
    EXPECT_EQ(StreamOperations(sink).back(), c.Expected) << c.Name;
  }
}

// Close, then Stop: the stop frees the player's clock as it does for an open player, and the next
// start makes its own, at the pace of the file it opens. Before, the stop of a closed player
// returned before it freed the clock, and the next start took that clock on at the old pace.
TEST(PlayerStopTest, AStopAfterCloseFreesTheClock) {
  TNXManualTickSource ticks;  // no tick is given: the clocks are only made
  TMemoryPlayer player(10000);
  player.SetClockSource(csInternal);
  TOutputSink sink(*player.GetOutputPin());
  player.Start();
  ASSERT_TRUE(player.HasClock());
  player.Close();
  player.Stop();
  EXPECT_FALSE(player.HasClock());
  player.Start();
  EXPECT_TRUE(player.HasClock());
  EXPECT_EQ(ticks.StartCount(), 2);
}

// What reaches the sink is a stream: a start, then buffers, flushes and the like, then one stop.
// A player whose stream has ended (stopped, closed, or never started) sends no stop and no flush
// until it starts a stream again. Before, a stopped player opened and closed again sent a second
// end-stop, and a seek while stopped or closed sent a flush into no stream.
struct TStreamCase {
  const char* Name;
  void (*Steps)(TMemoryPlayer& player);  // on a player of 2500 frames
  std::vector<std::string> Expected;
  friend void PrintTo(const TStreamCase& value, std::ostream* out) { *out << value.Name; }
};

class PlayerStreamTest : public testing::TestWithParam<TStreamCase> {};

TEST_P(PlayerStreamTest, NoStopOrFlushOutsideAStream) {
  auto player = MakePumpedPlayer(2500);
  TOutputSink sink(*player->GetOutputPin());
  GetParam().Steps(*player);
  RunPostedJobs();
  EXPECT_THAT(StreamOperations(sink), ElementsAreArray(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerStreamTest,
                         testing::Values(TStreamCase{"stop_open_close",
                                                     [](TMemoryPlayer& p) {
                                                       p.Start();
                                                       p.Pump();
                                                       p.Stop();
                                                       p.Open();
                                                       p.Close();
                                                     },
                                                     {"start", "buffer", "endstop"}},
                                         TStreamCase{"stop_seek",
                                                     [](TMemoryPlayer& p) {
                                                       p.Start();
                                                       p.Pump();
                                                       p.Stop();
                                                       p.SetCurrentSample(100);
                                                     },
                                                     {"start", "buffer", "endstop"}},
                                         TStreamCase{
                                             "close_seek_open",
                                             [](TMemoryPlayer& p) {
                                               p.Start();
                                               p.Pump();
                                               p.Close();
                                               p.SetCurrentSample(100);
                                               p.Open();
                                               p.Pump();
                                             },
                                             {"start", "buffer", "endstop", "start", "buffer"}},
                                         TStreamCase{"never_started",
                                                     [](TMemoryPlayer& p) {
                                                       p.Open();
                                                       p.SetCurrentSample(100);
                                                       p.Close();
                                                     },
                                                     {}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PlayerFileNameTest, ANewFileRestartsOrPlaysOn) {
  for (bool restart : {true, false}) {
    auto player = MakePumpedPlayer(10000);
    player->SetRestartOnNewFile(restart);
    TOutputSink sink(*player->GetOutputPin());
    int stops = 0;
    player->SetOnStop([&](TLockComponent*) { ++stops; });
    player->Start();
    player->Pump();
    player->SetFileName("other");
    player->Pump();
    EXPECT_EQ(player->Opens, 2) << restart;
    EXPECT_EQ(stops, 1) << restart;
    EXPECT_TRUE(player->GetEnabled()) << restart;
    EXPECT_THAT(FirstFrames(sink), ElementsAre(0, 0)) << restart;
    if (restart)
      EXPECT_THAT(StreamOperations(sink),
                  ElementsAre("start", "buffer", "endstop", "start", "buffer"));
    else
      EXPECT_THAT(StreamOperations(sink), ElementsAre("start", "buffer", "buffer"));
  }
}

TEST(PlayerFormTest, ClassesAreRegisteredWithTheirPublishedProperties) {
  const TClassInfo* info = FindClass("TKVCommonPlayer");
  ASSERT_NE(info, nullptr);
  for (const char* name : {"FileName", "RestartOnNewFile", "PumpPriority", "Enabled", "Paused",
                           "Loop", "ClockSource", "BufferSize", "OnProgress", "OnStop", "OutputPin",
                           "ProgressPin", "ClockPin", "PlaySegment"})
    EXPECT_NE(info->FindProperty(name), nullptr) << name;
  EXPECT_NE(FindClass("TKVAudioPlayerSegment"), nullptr);
}

}  // namespace
