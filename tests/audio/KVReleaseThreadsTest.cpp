// Producers held in a full mixer input (the other input started and silent) and let go out of
// band: by a release of each kind held on the producer's pin, directly, through a converter and
// through a mixer into a second mixer; and by an unlink of a link still being made, whose
// linking thread's connect hook is the held producer.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "CountingPoster.h"
#include "FJFormatConverter.h"
#include "FJStreamRegistry.h"
#include "MixerTesting.h"

namespace {

// A mixer that tells when a producer is about to wait for room: a push held back on a full input
// runs the try-process routine once before it waits, after the calls that follow each admitted
// push.
class TWatchedMixer : public TTestMixer {
 public:
  using TTestMixer::TTestMixer;
  ~TWatchedMixer() override { ShutDown(); }

  // Waits until the try-process routine ran `count` times.
  bool WaitTries(int count) {
    std::unique_lock guard(FMutex);
    return FChanged.wait_for(guard, kPatience, [&] { return FTries >= count; });
  }

 protected:
  void TryProcess() override {
    {
      std::lock_guard guard(FMutex);
      ++FTries;
      FChanged.notify_all();
    }
    TTestMixer::TryProcess();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FTries = 0;
};

// A stereo 44.1 kHz mixer with `channels` channel items.
std::unique_ptr<TWatchedMixer> MakeWatchedMixer(int channels) {
  auto mixer = std::make_unique<TWatchedMixer>(nullptr);
  TKVOptionalAudioFormat& format = *mixer->GetAudioFormat();
  format.SetEnabled(true);
  format.SetSampleRate(44100);
  format.SetCountChannels(2);
  format.SetChannelMask({spFrontLeft, spFrontRight});
  for (int i = 0; i < channels; ++i) mixer->GetChannels()->Add();
  return mixer;
}

// Channel 0 started and silent, so nothing is mixed; channel 1 fed.
std::unique_ptr<TWatchedMixer> MakeStalledMixer() {
  return MakeWatchedMixer(2);
}

// Ten 1024-frame buffers are admitted (at most 10000 frames queued before each), the eleventh
// waits: its push runs the try-process routine for the eleventh time before it waits.
constexpr int kAdmitted = 10;
constexpr std::uint32_t kFrames = 1024;

// A stream of its own that a converter turns into the audio stream, passing every operation.
struct ITestCarrierStream {
  static constexpr TGUID IID = FJGuid("{22222222-0000-0000-0000-000000000001}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "ITestCarrierStream";
};

class TCarrierSinkPin : public TFJDispatchSinkPin {
 public:
  TCarrierSinkPin(std::shared_ptr<IBasicLock> lock, TFJBasicPinNotificationEvent event)
      : TFJDispatchSinkPin(nullptr, std::move(lock), std::move(event)) {
    DeclareTypes<ITestCarrierStream>();
    ImplementInterfaces<ITestCarrierStream>();
  }
};

class TCarrierSourcePin : public TFJDispatchSourcePin {
 public:
  TCarrierSourcePin() : TFJDispatchSourcePin(nullptr, nullptr, nullptr, -1, nullptr) {
    DeclareTypes<ITestCarrierStream>();
    ImplementInterfaces<ITestCarrierStream>();
    PopulateTypes(FJPassOperation);
  }
};

class TCarrierToAudioConverter : public TFJFormatConverter {
 public:
  using From = ITestCarrierStream;
  using To = IFJKVAudioStream;

  TCarrierToAudioConverter() {
    auto input = std::make_unique<TCarrierSinkPin>(
        GetLock(), [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          return GetOutputPin().Notify(operation);
        });
    auto output = std::make_unique<TKVFJAudioSourcePin>(nullptr, GetLock());
    SetPins(std::move(input), std::move(output));
  }
};

TFJOperationRef StartWave() {
  return std::make_shared<TFJStartWaveOperation>(
      TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 0, 0)->GetWaveFormat(), false);
}

TFJOperationRef Buffer(std::int32_t value) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, kFrames, 0);
  buffer->SetValue(value);
  return std::make_shared<TFJSuppliedBufferOperation>(buffer);
}

struct TKindCase {
  TFJReleaseKind Kind;
  // Frames queued on the fed input once the held push returned, and once one more buffer was
  // pushed while the release is still held.
  std::uint64_t AfterRelease, AfterNextPush;
};

const TKindCase kKindCases[] = {
    // Everything dropped, and what comes until the next start.
    {TFJReleaseKind::Drop, 0, 0},
    // Queued and held frames dropped; the queue takes pushes again, over the limit too.
    {TFJReleaseKind::Flush, 0, kFrames},
    // The held buffer admitted over the limit; nothing dropped.
    {TFJReleaseKind::Admit, (kAdmitted + 1) * kFrames, (kAdmitted + 2) * kFrames},
};

class KVRelease : public ::testing::TestWithParam<TKindCase> {};

// A producer pin (`pin`, sending on its own thread the operations `send` makes) held in the fed
// input of `stalled` is let go by a release of the case's kind held on `pin`.
void ExpectReleased(TFJDispatchSourcePin& pin, const std::function<void(TFJOperationRef)>& send,
                    TWatchedMixer& stalled, int triesBeforeHeld, const TKindCase& kindCase) {
  auto producer = std::async(std::launch::async, [&] {
    send(StartWave());
    for (int i = 0; i <= kAdmitted; ++i) send(Buffer(i + 1));
  });
  ASSERT_TRUE(stalled.WaitTries(triesBeforeHeld)) << "the producer was not held";
  {
    TFJReleaseSection release(pin, kindCase.Kind);
    const bool returned = producer.wait_for(kPatience) == std::future_status::ready;
    if (!returned) stalled.Pin(1).Queue().Close();
    ASSERT_TRUE(returned) << "the held producer was not let go";
    EXPECT_EQ(stalled.Pin(1).GetCollectedSamples(), kindCase.AfterRelease);
    send(Buffer(99));  // while held: never waits
    EXPECT_EQ(stalled.Pin(1).GetCollectedSamples(), kindCase.AfterNextPush);
  }
}

TEST_P(KVRelease, AProducerHeldInAFullInputIsLetGoByEachKind) {
  auto mixer = MakeStalledMixer();
  TProducer silent{mixer->Pin(0)};
  TProducer fed{mixer->Pin(1)};
  silent.Start();
  // One try-process call per admitted buffer, and the held push's own before it waits.
  ExpectReleased(
      fed.Pin, [&](TFJOperationRef operation) { fed.Pin.Notify(operation); }, *mixer, kAdmitted + 1,
      GetParam());
}

TEST_P(KVRelease, AReleaseReachesTheInputThroughAConverter) {
  FJRegisterStream<ITestCarrierStream>();
  FJRegisterTypeConverters<TCarrierToAudioConverter>();
  auto mixer = MakeStalledMixer();
  TProducer silent{mixer->Pin(0)};
  TCarrierSourcePin carrier;
  ASSERT_TRUE(carrier.Connect(mixer->Pin(1)));
  silent.Start();
  ExpectReleased(
      carrier, [&](TFJOperationRef operation) { carrier.Notify(operation); }, *mixer, kAdmitted + 1,
      GetParam());
  carrier.DisconnectAll();
}

std::string KindName(const ::testing::TestParamInfo<TKindCase>& info) {
  const char* const names[] = {"Drop", "Flush", "Admit"};
  return names[static_cast<int>(info.param.Kind)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, KVRelease, ::testing::ValuesIn(kKindCases), KindName);

// A producer feeds a one-input mixer that mixes on the producer's thread into a second mixer's
// full input: the producer is held two components down. Its stop's release (Drop) reaches the
// first mixer's input, which passes it on as Admit: the held mixed buffer goes in, nothing of
// the second mixer's stream is dropped.
TEST(KVReleaseThroughAMixer, AReleaseOfTheProducerLetsGoItsBufferHeldInTheNextMixer) {
  auto second = MakeStalledMixer();
  auto first = MakeWatchedMixer(1);
  TProducer silent{second->Pin(0)};
  first->GetOutputPin()->Connect(second->Pin(1));
  TProducer producer{first->Pin(0)};
  silent.Start();
  auto sending = std::async(std::launch::async, [&] {
    producer.Start();
    for (int i = 0; i <= kAdmitted; ++i) producer.Send(i + 1);
  });
  ASSERT_TRUE(second->WaitTries(kAdmitted + 1)) << "the mixed buffer was not held";
  {
    TFJReleaseSection release(producer.Pin, TFJReleaseKind::Drop);
    const bool returned = sending.wait_for(kPatience) == std::future_status::ready;
    if (!returned) second->Pin(1).Queue().Close();
    ASSERT_TRUE(returned) << "the producer held two components down was not let go";
  }
  EXPECT_EQ(second->Pin(1).GetCollectedSamples(), (kAdmitted + 1) * kFrames);
  first->GetOutputPin()->DisconnectAll();
}

// A mixer that mixes on a filter thread of its own, with room for one wake-up in its queue, and a
// sink that holds that thread at the first mixed buffer: a push of the producer soon waits for
// room in the filter thread's queue. A release of the producer reaches that queue through the
// input.
TEST(KVReleaseThroughAMixer, AReleaseOfTheProducerLetsGoItsWaitForTheFilterThreadsQueue) {
  const auto poster = std::make_shared<TCountingPoster>();
  const std::shared_ptr<IMainThreadPoster> previous = SetMainThreadPoster(poster);
  auto mixer = MakeWatchedMixer(1);
  TNXThreading& threading = *mixer->GetThreading();
  threading.SetEnabled(true);
  threading.GetQueue()->SetSize(1);
  threading.GetQueue()->SetFullMode(TNXQueueFullMode::fmBlock);
  int queueFullReports = 0;
  threading.SetOnQueueFull([&](TObject*) { ++queueFullReports; });
  std::promise<void> open;
  const std::shared_future<void> opened = open.get_future().share();
  TOutputSink sink(*mixer->GetOutputPin());
  sink.OnBuffer = [&] { opened.wait(); };
  TProducer producer{mixer->Pin(0)};
  constexpr int kSent = 5;
  auto sending = std::async(std::launch::async, [&] {
    producer.Start();
    for (int i = 0; i < kSent; ++i) producer.Send(i + 1);
  });
  // The report is posted before the producer waits.
  for (int posted = 1; queueFullReports == 0; ++posted) {
    poster->Posted.WaitFor(posted);
    poster->RunPending();
  }
  {
    TFJReleaseSection release(producer.Pin, TFJReleaseKind::Admit);
    const bool returned = sending.wait_for(kPatience) == std::future_status::ready;
    if (!returned) open.set_value();  // lets the filter thread make room
    ASSERT_TRUE(returned) << "the producer waiting for the filter thread's queue was not let go";
  }
  open.set_value();
  EXPECT_TRUE(sink.WaitBuffers(kSent));  // nothing dropped
  mixer->Stop();
  poster->RunPending();
  SetMainThreadPoster(previous);
}

// A source whose connect hook sends into a mixer input until it is full (its other input silent):
// the linking thread is held inside the input while its link is still being made.
class TFillingSourcePin : public TKVFJAudioSourcePin {
 public:
  TFillingSourcePin() : TKVFJAudioSourcePin(nullptr, nullptr) {}

 protected:
  void IntConnect(TFJDispatchSinkPin& sink) override {
    TKVFJAudioSourcePin::IntConnect(sink);
    NotifyPin(sink, StartWave());
    for (int i = 0; i <= kAdmitted + 1; ++i) NotifyPin(sink, Buffer(i + 1));
  }
};

using TUnlink = std::function<void(TFJDispatchSourcePin& source, TFJDispatchSinkPin& sink)>;

class KVUnlinkWhileMade : public ::testing::TestWithParam<std::pair<const char*, TUnlink>> {};

// Another thread unlinks it: the removal is handed to the linking thread, which is held; the
// unlinking thread lets the input go first, and both return.
TEST_P(KVUnlinkWhileMade, AnUnlinkOfALinkWhoseConnectHookIsHeldInAFullInputReturns) {
  auto mixer = MakeStalledMixer();
  TProducer silent{mixer->Pin(0)};
  silent.Start();
  TFillingSourcePin source;
  auto linking = std::async(std::launch::async, [&] { return source.Connect(mixer->Pin(1)); });
  ASSERT_TRUE(mixer->WaitTries(kAdmitted + 1)) << "the connect hook was not held";
  auto unlinking =
      std::async(std::launch::async, [&] { GetParam().second(source, mixer->Pin(1)); });
  const bool returned = unlinking.wait_for(kPatience) == std::future_status::ready &&
                        linking.wait_for(kPatience) == std::future_status::ready;
  if (!returned) mixer->Pin(1).Queue().Close();
  ASSERT_TRUE(returned) << "the unlink waited for the held linking thread";
  EXPECT_FALSE(linking.get());
  EXPECT_FALSE(mixer->Pin(1).IsLinked());
  // The removal left nothing the catch-up or the hook sent after it began.
  EXPECT_EQ(mixer->Pin(1).GetCollectedSamples(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KVUnlinkWhileMade,
    ::testing::Values(
        std::pair<const char*, TUnlink>{"Disconnect",
                                        [](TFJDispatchSourcePin& source, TFJDispatchSinkPin& sink) {
                                          source.Disconnect(sink);
                                        }},
        std::pair<const char*, TUnlink>{
            "SetSourcePin",
            [](TFJDispatchSourcePin&, TFJDispatchSinkPin& sink) { sink.SetSourcePin(nullptr); }},
        std::pair<const char*, TUnlink>{
            "SetSinks",
            [](TFJDispatchSourcePin& source, TFJDispatchSinkPin&) { source.SetSinks({}); }},
        std::pair<const char*, TUnlink>{
            "DisconnectAll",
            [](TFJDispatchSourcePin& source, TFJDispatchSinkPin&) { source.DisconnectAll(); }}),
    [](const auto& info) { return std::string(info.param.first); });

}  // namespace
