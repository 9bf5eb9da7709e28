// Audio playback on the fake backend: prefill, queue-empty, pause, flush, the bounded waiting
// queue, enabling, errors, the pump claim, the clock output, and every operation at once.
// ctest-labels: threading
#include "KVAudioOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioDeviceTestSupport.h"
#include "DroppedErrors.h"
#include "FakeWaveBackend.h"
#include "Form.h"
#include "ThreadTestSupport.h"

namespace {

constexpr std::uint32_t kFrames = 1024;
constexpr std::uint32_t kBytes = kFrames * 4;

TKVWaveFormatExtensible StereoFormat() {
  TKVAudioFormat format;
  format.SetSampleRate(44100);
  return *format.GetWaveFormat();
}

// A clock sink: records the frame counts of the clock operations.
class TClockSink : public TFJDispatchSinkPin {
 public:
  TClockSink()
      : TFJDispatchSinkPin(
            nullptr, nullptr,
            [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
              if (const auto* clock = operation->As<TFJClockOperation>()) {
                std::lock_guard lock(Mutex);
                Frames.push_back(clock->Samples);
              }
              return false;
            }) {
    DeclareTypes<IFJClockStream>(FJPassOperation);
    ImplementInterfaces<IFJClockStream>();
  }
  std::mutex Mutex;
  std::vector<std::int32_t> Frames;
};

class AudioOutTest : public ::testing::Test {
 protected:
  AudioOutTest() : FBackend(std::make_shared<TFakeWaveBackend>()), FInstall(FBackend) {
    FBackend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
    FSource.Connect(*FOut->GetInputPin());
    FOut->SetOnError(FReports.ErrorEvent());
    FOut->SetOnWarning(FReports.WarningEvent());
    FOut->SetOnQueueEmpty([this](TLockComponent* sender) {
      EXPECT_EQ(sender, FOut.get());
      EXPECT_TRUE(IsMainThread());
      ++FQueueEmpty;
    });
  }
  ~AudioOutTest() override {
    FOut.reset();
    Poster().RunPending();
  }

  static TManualMainThreadPoster& Poster() {
    return static_cast<TManualMainThreadPoster&>(*GetMainThreadPoster());
  }
  void Start() { FSource.Notify(std::make_shared<TFJStartWaveOperation>(StereoFormat(), false)); }
  void Send(std::int16_t value) {
    auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, kFrames, 3);
    buffer->SetValue(value);
    FSource.SubmitBuffer(buffer);
  }
  void Advance(std::uint32_t frames) { ASSERT_TRUE(FBackend->Advance(frames)); }
  // Advances until the device holds no buffer (each completion handled).
  void PlayOut() {
    for (int step = 0; step < 200 && FOut->DeviceBufferCount() > 0; ++step) {
      Advance(kFrames);
      // Each completion is handled on the wave-driver thread after the device reported it.
      WaitUntil([&] { return FOut->DeviceBufferCount() == 0 || FOut->WaitingCount() == 0; });
    }
    ASSERT_TRUE(WaitUntil([&] { return FOut->DeviceBufferCount() == 0; }));
  }
  std::int16_t WrittenSample(std::size_t buffer) {
    const std::vector<std::uint8_t> written = FBackend->Written("Speakers");
    std::int16_t sample;
    std::memcpy(&sample, written.data() + buffer * kBytes, 2);
    return sample;
  }

  std::shared_ptr<TFakeWaveBackend> FBackend;
  TScopedWaveBackend FInstall;
  TReports FReports;
  int FQueueEmpty = 0;
  std::atomic<int> FMasterPumps = 0;
  // The source answers each pull with a buffer, sent on the pulling thread.
  std::atomic<bool> FAnswerPulls = false;
  TKVFJAudioSourcePin FSource{
      nullptr, nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (!operation->IsType<TFJMasterPumpOperation>()) return false;
        ++FMasterPumps;
        if (FAnswerPulls) Send(0);
        return false;
      }};
  std::unique_ptr<TKVAudioOut> FOut = std::make_unique<TKVAudioOut>(nullptr);
};

// 1024 frames at 44100 Hz count 23 ms: 13 buffers make 299 ms, the 14th starts playback.
TEST_F(AudioOutTest, PlaysAfterThePrefillAndReportsTheEmptyQueueOnce) {
  Start();
  EXPECT_TRUE(FOut->IsDeviceOpen());
  EXPECT_TRUE(FOut->IsPaused());
  for (std::int16_t value = 0; value < 13; ++value) Send(value);
  EXPECT_EQ(FOut->DeviceBufferCount(), 13u);
  Advance(4 * kFrames);
  EXPECT_EQ(FOut->DeviceBufferCount(), 13u);  // held: nothing heard
  EXPECT_TRUE(FOut->IsPaused());
  Send(13);
  EXPECT_FALSE(FOut->IsPaused());
  PlayOut();
  ASSERT_EQ(FBackend->Written("Speakers").size(), 14 * kBytes);
  for (std::size_t buffer = 0; buffer < 14; ++buffer) EXPECT_EQ(WrittenSample(buffer), buffer);
  EXPECT_EQ(FQueueEmpty, 0);  // posted, not run yet
  Poster().RunPending();
  EXPECT_EQ(FQueueEmpty, 1);

  // Without a handler nothing is posted.
  FOut->SetOnQueueEmpty(nullptr);
  Send(14);
  PlayOut();
  EXPECT_EQ(Poster().RunPending(), 0);
  EXPECT_TRUE(FReports.Errors.empty());
}

TEST_F(AudioOutTest, AStreamStoppedDuringThePrefillPlaysWhatItHas) {
  Start();
  Send(1);
  Send(2);
  EXPECT_TRUE(FOut->IsPaused());
  FSource.Stop();
  EXPECT_FALSE(FOut->IsPaused());
  PlayOut();
  EXPECT_EQ(FBackend->Written("Speakers").size(), 2 * kBytes);
}

TEST_F(AudioOutTest, PausesResumesAndFlushes) {
  FOut->SetPrefillInterval(0);
  Start();
  Send(1);
  EXPECT_FALSE(FOut->IsPaused());
  FSource.Notify(std::make_shared<TFJNXPauseOperation>());
  EXPECT_TRUE(FOut->IsPaused());
  Advance(2 * kFrames);
  EXPECT_EQ(FOut->DeviceBufferCount(), 1u);
  FSource.Notify(std::make_shared<TFJNXResumeOperation>());
  EXPECT_FALSE(FOut->IsPaused());
  PlayOut();

  Send(2);
  Send(3);
  Send(4);
  EXPECT_EQ(FOut->DeviceBufferCount(), 2u);
  EXPECT_EQ(FOut->WaitingCount(), 1u);
  FOut->Flush();
  EXPECT_EQ(FOut->WaitingCount(), 0u);
  EXPECT_TRUE(FOut->IsPaused());
  EXPECT_TRUE(WaitUntil([&] { return FOut->DeviceBufferCount() == 0; }));
  EXPECT_TRUE(FOut->IsDeviceOpen());
}

// A stream clock faster than the card: about one second waits at most, the oldest go.
TEST_F(AudioOutTest, TheWaitingQueueHoldsAboutOneSecond) {
  FOut->SetPrefillInterval(0);
  Start();
  for (std::int16_t value = 0; value < 100; ++value) Send(value);
  EXPECT_EQ(FOut->DeviceBufferCount(), 2u);
  EXPECT_EQ(FOut->WaitingCount(), 43u);  // 43 x 1024 frames <= 44100 < 44 x 1024
  EXPECT_EQ(FOut->GetDroppedBufferCount(), 100u - 2 - 43);
  PlayOut();
  EXPECT_EQ(FOut->WaitingCount(), 0u);
  // The newest buffers are the ones played after the first two.
  EXPECT_EQ(WrittenSample(2), 100 - 43);
  EXPECT_EQ(WrittenSample(44), 99);
}

TEST_F(AudioOutTest, DisabledStoresTheFormatAndEnablingOpensPaused) {
  FOut->SetEnabled(false);
  Start();
  Send(1);
  EXPECT_FALSE(FOut->IsDeviceOpen());
  ASSERT_TRUE(FOut->GetStoredFormat().has_value());
  EXPECT_EQ(FOut->GetStoredFormat()->Format.nSamplesPerSec, 44100u);
  FOut->SetEnabled(true);
  EXPECT_TRUE(FOut->IsDeviceOpen());
  EXPECT_TRUE(FOut->IsPaused());
  FOut->SetEnabled(false);  // the device stays open and drains
  Send(2);
  EXPECT_TRUE(FOut->IsDeviceOpen());
  EXPECT_EQ(FOut->DeviceBufferCount(), 0u);
  EXPECT_FALSE(FOut->Open());  // open already
  FOut->Close();
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  FSource.Stop();
  EXPECT_FALSE(FOut->GetStoredFormat().has_value());
  EXPECT_FALSE(FOut->Open());  // no format
}

TEST_F(AudioOutTest, OpenFailuresLeaveTheDeviceClosed) {
  FBackend->SetFailure(EFakeWaveCall::Open, 16);
  TDroppedErrors dropped;
  Start();  // unhandled: the pin drops the exception for this sink
  EXPECT_EQ(dropped.Texts(), std::vector<std::string>{"Can't open audio device. - 16 - 10"});
  EXPECT_FALSE(FOut->IsDeviceOpen());
  EXPECT_EQ(FBackend->OpenCount(), 0u);

  FReports.Handle = true;
  EXPECT_FALSE(FOut->Open());
  EXPECT_EQ(FReports.Errors.size(), 2u);
  Send(1);  // nothing open: nothing written
  EXPECT_EQ(FOut->DeviceBufferCount(), 0u);
  FBackend->SetFailure(EFakeWaveCall::Open, MMSYSERR_NOERROR);
  EXPECT_TRUE(FOut->Open());
  FOut->Close();
  EXPECT_EQ(FBackend->OpenCount(), 0u);
}

TEST_F(AudioOutTest, ClaimsThePumpAfterATestOpen) {
  FOut->GetMasterPumping()->SetEnabled(true);
  FOut->GetMasterPumping()->SetPriority(5);
  int other = 0;
  struct TCase {
    TFJPumpType Type;
    std::uint32_t Priority;
    bool OpenFails;
    bool Claimed;
  };
  const TCase cases[] = {
      {TFJPumpType::ptMaster, 9, false, true},
      {TFJPumpType::ptHardware, 4, false, true},
      {TFJPumpType::ptHardware, 5, false, false},
      {TFJPumpType::ptMaster, 0, true, false},
  };
  for (const TCase& test : cases) {
    FBackend->SetFailure(EFakeWaveCall::Open, test.OpenFails ? 2 : 0);
    auto request = std::make_shared<TFJPumpRequestOperation>(&other, test.Type, test.Priority, 1.0);
    FSource.Notify(request);
    EXPECT_EQ(request->Pump, test.Claimed ? static_cast<TFJObjectRef>(FOut.get()) : &other);
    EXPECT_EQ(request->PumpType, test.Claimed ? TFJPumpType::ptHardware : test.Type);
    EXPECT_EQ(request->PumpPriority, test.Claimed ? 5u : test.Priority);
  }
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_TRUE(FReports.Errors.empty());
  FBackend->SetFailure(EFakeWaveCall::Open, MMSYSERR_NOERROR);

  // Won: a start-pump pulls two buffers (one more for the prefill); each written buffer of the
  // prefill pulls one, and every completion one.
  FSource.Notify(std::make_shared<TFJPumpRequestOperation>(&other, TFJPumpType::ptMaster, 0, 1));
  Start();
  FSource.Notify(std::make_shared<TFJStartPumpOperation>(&other));
  EXPECT_EQ(FMasterPumps, 2);
  Send(1);
  EXPECT_EQ(FMasterPumps, 3);
  FSource.Stop();
  PlayOut();
  EXPECT_EQ(FMasterPumps, 4);
}

TEST_F(AudioOutTest, ClockOutputCountsThePlayedFrames) {
  TClockSink clock;
  FOut->GetClockOutputPin()->Connect(clock);
  FOut->SetPrefillInterval(0);
  Start();
  Send(1);
  Send(2);
  PlayOut();
  std::lock_guard lock(clock.Mutex);
  EXPECT_EQ(clock.Frames, (std::vector<std::int32_t>{1024, 1024}));
}

TEST_F(AudioOutTest, StoredPropertiesSurviveAForm) {
  FOut->SetName("KVAudioOut1");
  FOut->SetEnabled(false);
  FOut->SetPrefillInterval(120);
  FOut->GetDevice()->SetDeviceName("Speakers");
  FOut->GetMasterPumping()->SetEnabled(true);
  FSource.Disconnect(*FOut->GetInputPin());
  const std::string text = WriteForm(*FOut);
  std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& read = static_cast<TKVAudioOut&>(*root);
  EXPECT_FALSE(read.GetEnabled());
  EXPECT_EQ(read.GetPrefillInterval(), 120u);
  EXPECT_EQ(read.GetDevice()->GetDeviceName(), "Speakers");
  EXPECT_EQ(WriteForm(read), text);
}

// A stream thread starts, feeds and stops streams while the GUI thread switches, flushes and
// closes, and the clock plays: nothing crashes or hangs, and nothing stays open. As the pump of a
// source that answers its pulls, the output makes them with its lock given up, so that the GUI
// thread's stops and the stream thread's sends also come while it pulls.
class AudioOutStressTest : public AudioOutTest, public testing::WithParamInterface<bool> {};

TEST_P(AudioOutStressTest, EveryOperationAtOnce) {
  thread_test::THangGuard guard("every operation of the output at once");
  const bool pumping = GetParam();
  FOut->SetPrefillInterval(50);
  FOut->GetMasterPumping()->SetEnabled(pumping);
  FAnswerPulls = pumping;
  int other = 0;
  std::atomic<bool> running = true;
  thread_test::TEventCount streams;
  std::thread clock([&] {
    while (running) FBackend->Advance(kFrames);
  });
  std::thread stream([&] {
    for (int cycle = 0; running; ++cycle) {
      // A close gives the pump up: it is claimed again for every stream.
      if (pumping)
        FSource.Notify(
            std::make_shared<TFJPumpRequestOperation>(&other, TFJPumpType::ptMaster, 0, 1));
      Start();
      if (pumping) FSource.Notify(std::make_shared<TFJStartPumpOperation>(&other));
      for (std::int16_t value = 0; value < 5; ++value) Send(value);
      if (cycle % 3 == 0) FSource.Notify(std::make_shared<TFJNXPauseOperation>());
      if (cycle % 3 == 1) FSource.Notify(std::make_shared<TFJNXResumeOperation>());
      FSource.Stop();
      ++streams;
    }
  });
  FReports.Handle = true;
  for (int cycle = 0; cycle < 500; ++cycle) {
    guard.Step();
    const int streamsBefore = streams;
    FOut->SetEnabled(cycle % 2 == 0);
    if (cycle % 5 == 0) FOut->Flush();
    if (cycle % 7 == 0) FOut->Close();
    if (cycle % 11 == 0) FOut->Open();
    Poster().RunPending();
    // A whole stream runs in the state these operations left.
    streams.WaitFor(streamsBefore + 2);
  }
  running = false;
  stream.join();
  clock.join();
  FOut.reset();
  Poster().RunPending();
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  if (pumping) {
    EXPECT_GT(FMasterPumps, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Pump, AudioOutStressTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Pumping" : "Paced"; });

}  // namespace
