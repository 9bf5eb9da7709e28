// Audio capture on the fake backend: the 40 queued buffers and their order, device choice,
// the error report, operations from sinks, the form, and stop/start cycles under load.
// ctest-labels: threading
#include "KVAudioIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AudioDeviceTestSupport.h"
#include "ClassRegistry.h"
#include "FakeWaveBackend.h"
#include "Form.h"
#include "MainThread.h"

namespace {

constexpr std::uint32_t kFrames = 1024;

class AudioInTest : public ::testing::Test {
 protected:
  AudioInTest() : FBackend(std::make_shared<TFakeWaveBackend>()), FInstall(FBackend) {
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Line In"});
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Mono Mic", .Channels = 1});
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "USB Audio Device"});
    FAudioIn.GetAudioFormat()->SetSampleRate(44100);
    FAudioIn.GetOutputPin()->Connect(FSink.Pin);
    FAudioIn.SetOnError(FReports.ErrorEvent());
    FAudioIn.SetOnWarning(FReports.WarningEvent());
    FAudioIn.SetEnabled(false);  // created enabled but not started, as a form would leave it
  }

  void Advance(std::uint32_t frames) { ASSERT_TRUE(FBackend->Advance(frames)); }
  bool WaitBuffers(std::size_t count) {
    return WaitUntil([&] { return FSink.BufferCount() >= count; });
  }

  std::shared_ptr<TFakeWaveBackend> FBackend;
  TScopedWaveBackend FInstall;
  TRecordingAudioSink FSink;
  TReports FReports;
  TKVAudioIn FAudioIn{nullptr};
};

TEST_F(AudioInTest, KeepsFortyBuffersQueuedAndSubmitsThemInOrder) {
  FAudioIn.SetEnabled(true);
  EXPECT_TRUE(FAudioIn.GetEnabled());
  EXPECT_TRUE(FAudioIn.IsDeviceOpen());
  EXPECT_EQ(FAudioIn.QueuedBufferCount(), 40u);
  EXPECT_EQ(FSink.Kinds(), "RS");
  ASSERT_EQ(FSink.StartFormats().size(), 1u);
  EXPECT_EQ(FSink.StartFormats()[0].Format.nSamplesPerSec, 44100u);

  for (int step = 0; step < 10; ++step) Advance(700);  // 6.8 buffers
  ASSERT_TRUE(WaitBuffers(6));
  ASSERT_TRUE(WaitUntil([&] { return FAudioIn.QueuedBufferCount() == 40; }));
  const auto buffers = FSink.Buffers();
  ASSERT_EQ(buffers.size(), 6u);
  for (std::size_t index = 0; index < buffers.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(buffers[index]->GetSize(), kFrames);
    EXPECT_EQ(buffers[index]->GetChannels(), 2u);
    EXPECT_EQ(buffers[index]->GetSampleRate(), 44100u);
    EXPECT_EQ(FirstSample(buffers[index]), static_cast<std::int16_t>(index * kFrames));
    EXPECT_EQ(buffers[index]->GetSample(kFrames - 1, 1),
              static_cast<std::int16_t>(index * kFrames + kFrames));
  }

  FAudioIn.Stop();
  EXPECT_FALSE(FAudioIn.GetEnabled());
  EXPECT_FALSE(FAudioIn.IsDeviceOpen());
  EXPECT_EQ(FAudioIn.QueuedBufferCount(), 0u);
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_EQ(FSink.Kinds(), "RSBBBBBBE");
  FAudioIn.Stop();  // a second stop does nothing
  FAudioIn.SetEnabled(false);
  EXPECT_EQ(FSink.Kinds(), "RSBBBBBBE");
  EXPECT_TRUE(FReports.Errors.empty());
}

TEST_F(AudioInTest, StartOnlyWhenDisabledAndEnabledOnlyOnChange) {
  FAudioIn.Start();
  EXPECT_TRUE(FAudioIn.GetEnabled());
  FAudioIn.Start();
  FAudioIn.SetEnabled(true);
  EXPECT_EQ(FSink.Kinds(), "RS");
  EXPECT_EQ(FBackend->OpenCount(), 1u);
}

// A sink that claims the pump: the capture starts its device but queues no buffer, and answers
// master pumps with False without producing anything.
TEST_F(AudioInTest, LosingThePumpElectionQueuesNoBuffer) {
  int other = 0;
  FSink.OnOperation = [&](const TFJOperationRef& operation) {
    if (auto* request = operation->As<TFJPumpRequestOperation>()) request->Pump = &other;
  };
  FAudioIn.SetEnabled(true);
  EXPECT_TRUE(FAudioIn.IsDeviceOpen());
  EXPECT_EQ(FAudioIn.QueuedBufferCount(), 0u);
  EXPECT_FALSE(FSink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&other)));
  Advance(4 * kFrames);
  EXPECT_EQ(FSink.BufferCount(), 0u);
}

TEST_F(AudioInTest, DeviceFailuresFollowTheErrorReport) {
  struct TCase {
    EFakeWaveCall Call;
    MMRESULT Result;
    const char* Message;
    bool OpenAfterwards;
  };
  const TCase cases[] = {
      {EFakeWaveCall::Open, 16, "Can't open audio device. - 16 - 10", false},
      {EFakeWaveCall::Open, 32, "Can't open audio device. - 32 - 20", false},
      {EFakeWaveCall::Start, 11, "Can't start audio device. - 11 - B", true},
  };
  for (const TCase& test : cases) {
    for (const bool handle : {false, true}) {
      SCOPED_TRACE(std::string(test.Message) + (handle ? " handled" : " unhandled"));
      FBackend->SetFailure(test.Call, test.Result);
      FReports.Errors.clear();
      FReports.Handle = handle;
      FSink.Clear();
      if (handle) {
        EXPECT_NO_THROW(FAudioIn.SetEnabled(true));
        EXPECT_TRUE(FAudioIn.GetEnabled());
      } else {
        try {
          FAudioIn.SetEnabled(true);
          ADD_FAILURE() << "no exception";
        } catch (const ENXException& error) {
          EXPECT_EQ(std::string(error.what()), test.Message);
        }
        EXPECT_FALSE(FAudioIn.GetEnabled());
      }
      ASSERT_EQ(FReports.Errors.size(), 1u);
      EXPECT_EQ(FAudioIn.IsDeviceOpen(), test.OpenAfterwards);
      FBackend->SetFailure(test.Call, MMSYSERR_NOERROR);
      // The stop closes what is open and reports nothing more; a failed open left nothing.
      EXPECT_NO_THROW(FAudioIn.Stop());
      EXPECT_EQ(FReports.Errors.size(), 1u);
      EXPECT_FALSE(FAudioIn.GetEnabled());
      EXPECT_EQ(FBackend->OpenCount(), 0u);
      EXPECT_EQ(FSink.Kinds(), test.OpenAfterwards ? "RSE" : "RS");
    }
  }
  // The device of the name is the one opened: the mono device refuses the stereo format.
  FReports.Handle = true;
  FReports.Errors.clear();
  FAudioIn.GetDevice()->SetDeviceName("Mono Mic");
  FAudioIn.SetEnabled(true);
  EXPECT_EQ(FReports.Errors, std::vector<std::string>{"Can't open audio device.|32"});
}

TEST_F(AudioInTest, AFailedResetStillClosesTheDeviceAndIsReported) {
  FReports.Handle = true;
  FAudioIn.SetEnabled(true);
  FBackend->SetFailure(EFakeWaveCall::Reset, 5);
  FAudioIn.Stop();
  EXPECT_EQ(FReports.Errors, (std::vector<std::string>{"Can't restart audio device.|5",
                                                       "Can't restart audio device.|5"}));
  EXPECT_FALSE(FAudioIn.IsDeviceOpen());
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_EQ(FSink.Kinds(), "RSE");
}

// Runs the jobs posted to this (the GUI) thread once some are there; answers what they raised.
std::string RunPostedJobs() {
  auto poster = std::dynamic_pointer_cast<TManualMainThreadPoster>(GetMainThreadPoster());
  std::string raised;
  EXPECT_TRUE(WaitUntil([&] {
    try {
      return poster->RunPending() > 0;
    } catch (const ENXException& error) {
      raised = error.what();
      return true;
    }
  }));
  return raised;
}

// A device that stops working while it captures (unplugged): its failure reaches the GUI thread
// once, where the capture is stopped (end of stream downstream, so a mixer waits for it no more)
// and reports it, though the dead device's resets fail too. Starting again opens it anew.
TEST_F(AudioInTest, ADeviceThatStopsWorkingIsStoppedAndReportedOnce) {
  constexpr MMRESULT kNoSuchDevice = 19;
  for (const bool handle : {true, false}) {
    SCOPED_TRACE(handle ? "handled" : "unhandled");
    FReports.Handle = handle;
    FReports.Errors.clear();
    FSink.Clear();
    FAudioIn.SetEnabled(true);
    Advance(kFrames);
    ASSERT_TRUE(WaitBuffers(1));

    FBackend->SetFailure(EFakeWaveCall::Transfer, kNoSuchDevice);
    FBackend->SetFailure(EFakeWaveCall::Reset, kNoSuchDevice);
    Advance(kFrames);
    Advance(kFrames);
    EXPECT_EQ(RunPostedJobs(), handle ? "" : "Audio device stopped working. - 19 - 13");
    EXPECT_EQ(FReports.Errors, std::vector<std::string>{"Audio device stopped working.|19"});
    EXPECT_FALSE(FAudioIn.GetEnabled());
    EXPECT_FALSE(FAudioIn.IsDeviceOpen());
    EXPECT_EQ(FBackend->OpenCount(), 0u);
    EXPECT_EQ(FSink.Kinds(), "RSBE");

    FBackend->SetFailure(EFakeWaveCall::Transfer, MMSYSERR_NOERROR);
    FBackend->SetFailure(EFakeWaveCall::Reset, MMSYSERR_NOERROR);
    FAudioIn.Start();
    Advance(kFrames);
    ASSERT_TRUE(WaitBuffers(2));
    FAudioIn.Stop();
    EXPECT_EQ(FSink.Kinds(), "RSBERSBE");
    EXPECT_EQ(FReports.Errors.size(), 1u);
  }
}

TEST_F(AudioInTest, ChoosesTheDeviceByNameAlternativeOrDefault) {
  TKVAudioCaptureDevice& device = *FAudioIn.GetDevice();
  struct TCase {
    const char* Name;
    std::vector<const char*> Alternatives;
    std::int32_t Id;
  };
  const TCase cases[] = {
      {"Default", {}, -1},
      {"default", {"USB Audio Device"}, -1},
      {"USB Audio Device", {}, 2},
      {"usb audio device", {}, -1},  // names match exactly
      {"Gone", {"Also Gone", "Mono Mic", "Line In"}, 1},
      {"Gone", {"Also Gone", "DEFAULT", "Mono Mic"}, -1},
      {"Gone", {"Also Gone"}, -1},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    device.GetAlternativeDevices()->Clear();
    for (const char* alternative : test.Alternatives)
      device.GetAlternativeDevices()->Add().SetDeviceName(alternative);
    device.SetDeviceName(test.Name);
    EXPECT_EQ(device.GetDeviceID(), test.Id);
  }
  std::vector<std::string> names{"first"};
  device.GetDeviceList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Line In", "Mono Mic", "USB Audio Device"}));
  EXPECT_TRUE(FReports.Warnings.empty());

  // Unreadable devices are skipped by the search (the default is used), and end the list.
  FBackend->SetFailure(EFakeWaveCall::Caps, 7);
  device.GetAlternativeDevices()->Clear();
  device.SetDeviceName("Line In");
  EXPECT_EQ(device.GetDeviceID(), -1);
  EXPECT_EQ(FReports.Warnings.size(), 3u);
  names.clear();
  device.GetDeviceList(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(FReports.Warnings.back(), "Can't get device capabilities.|7");
}

TEST_F(AudioInTest, NewAlternativeTakesTheLeastUsedDevice) {
  TKVAudioDeviceItems& items = *FAudioIn.GetDevice()->GetAlternativeDevices();
  EXPECT_EQ(items.Add().GetDeviceName(), "Line In");
  EXPECT_EQ(items.Add().GetDeviceName(), "Mono Mic");
  items.GetItem(1).SetDeviceName("Line In");
  items.Add().SetDeviceName("Mono Mic");  // Line In, Line In, Mono Mic
  EXPECT_EQ(items.Add().GetDeviceName(), "USB Audio Device");
  EXPECT_EQ(items.GetItem(3).GetDisplayName(), "USB Audio Device");

  TFakeWaveBackend none;
  TScopedWaveBackend install(std::shared_ptr<TFakeWaveBackend>(&none, [](auto*) {}));
  EXPECT_EQ(items.Add().GetDeviceName(), "Default");
}

TEST_F(AudioInTest, OperationsFromSinks) {
  FAudioIn.SetEnabled(true);
  // A start-wave from a sink: the running capture stops completely, then the device is opened
  // again with that format but not started.
  TKVAudioFormat monoFormat;
  monoFormat.SetCountChannels(1);
  const TKVWaveFormatExtensible mono = *monoFormat.GetWaveFormat();
  FSink.Pin.Notify(std::make_shared<TFJStartWaveOperation>(mono, false));
  EXPECT_FALSE(FAudioIn.GetEnabled());
  EXPECT_TRUE(FAudioIn.IsDeviceOpen());
  EXPECT_EQ(FAudioIn.QueuedBufferCount(), 0u);
  EXPECT_EQ(FSink.Kinds(), "RSES");
  // Though not enabled, the device opened for the stream is closed by the stop.
  FAudioIn.Stop();
  EXPECT_FALSE(FAudioIn.IsDeviceOpen());
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_EQ(FSink.Kinds(), "RSESE");

  // A stop from a sink stops the capture and is passed on.
  FAudioIn.SetEnabled(true);
  FSink.Clear();
  FSink.Pin.Notify(std::make_shared<TFJStopOperation>());
  EXPECT_FALSE(FAudioIn.GetEnabled());
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_EQ(FSink.Kinds(), "Es");

  // Destruction closes a device that a stream start opened.
  {
    TKVAudioIn other(nullptr);
    TRecordingAudioSink sink;
    other.GetOutputPin()->Connect(sink.Pin);
    other.SetEnabled(false);
    sink.Pin.Notify(std::make_shared<TFJStartWaveOperation>(mono, false));
    EXPECT_EQ(FBackend->OpenCount(), 1u);
  }
  EXPECT_EQ(FBackend->OpenCount(), 0u);
}

TEST_F(AudioInTest, StoredPropertiesSurviveAFormAndALoadedCaptureStarts) {
  FAudioIn.SetName("KVAudioIn1");
  FAudioIn.GetDevice()->SetDeviceName("USB Audio Device");
  FAudioIn.GetDevice()->GetAlternativeDevices()->Add();
  FAudioIn.SetPumpPriority(3);
  FAudioIn.GetOutputPin()->Disconnect(FSink.Pin);
  const std::string text = WriteForm(FAudioIn);
  EXPECT_NE(text.find("Enabled = false"), std::string::npos) << text;
  EXPECT_EQ(text.find("Line In"), std::string::npos) << text;  // item names are not stored

  std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& read = static_cast<TKVAudioIn&>(*root);
  EXPECT_FALSE(read.GetEnabled());
  EXPECT_EQ(read.GetDevice()->GetDeviceName(), "USB Audio Device");
  EXPECT_EQ(read.GetDevice()->GetAlternativeDevices()->Count(), 1);
  EXPECT_EQ(read.GetAudioFormat()->GetSampleRate(), 44100u);
  EXPECT_EQ(read.GetPumpPriority(), 3u);
  EXPECT_EQ(WriteForm(read), text);
  EXPECT_EQ(FBackend->OpenCount(), 0u);

  // Stored enabled (the default): loading starts the capture.
  std::string enabled = text;
  enabled.erase(enabled.find("  Enabled = false\n"), 18);
  std::unique_ptr<TLockComponent> started = CreateForm(enabled);
  EXPECT_TRUE(static_cast<TKVAudioIn&>(*started).IsDeviceOpen());
  EXPECT_EQ(FBackend->OpenCount(), 1u);
}

// The device change of a main window (stop, rename, start) a thousand times while the clock
// runs and a sink sends operations upstream: every run's buffers are that run's, in order.
TEST_F(AudioInTest, StopStartCyclesUnderARunningClock) {
  // A real device gives the capture the time of its queued buffers (nearly a second here) to
  // send a completed buffer on and queue a new one. The fake clock ticks as fast as the device
  // thread takes the ticks, so a wave-driver thread held up for a few milliseconds (descheduled,
  // or waiting for the component lock that starts and the sink's operations take) would find
  // every queued buffer filled and the device dropping frames: an overrun, whose gap is not what
  // this test looks for. So the clock ticks only while the frames the current device has
  // captured stay 36 buffers within what the run has sent on: a buffer is always queued.
  struct TPace {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Running = true;
    std::uint64_t Captured = 0;   // frames of the device opened for the current run
    std::uint64_t Delivered = 0;  // buffers the current run has sent on
  };
  // Shared: the backend keeps the devices, and the sink hears the unlink stop at teardown.
  const auto pace = std::make_shared<TPace>();
  const TFakeWaveSignal signal = [pace](std::uint8_t* data, std::uint64_t firstFrame,
                                        std::uint32_t frames, const TWaveStreamFormat& format) {
    FakeRampSignal(data, firstFrame, frames, format);
    std::lock_guard lock(pace->Mutex);
    pace->Captured = firstFrame + frames;
  };
  FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Paced Line In", .Signal = signal});
  FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Paced USB Device", .Signal = signal});
  // The start-wave comes before the device is opened, and the previous device is closed by then.
  FSink.OnOperation = [pace](const TFJOperationRef& operation) {
    std::lock_guard lock(pace->Mutex);
    if (operation->IsType<TFJStartWaveOperation>()) {
      pace->Captured = 0;
      pace->Delivered = 0;
    } else if (operation->IsType<TFJSuppliedBufferOperation>()) {
      ++pace->Delivered;
    }
    pace->Changed.notify_all();
  };

  std::atomic<bool> running = true;
  std::thread clock([&] {
    for (;;) {
      {
        std::unique_lock lock(pace->Mutex);
        pace->Changed.wait(lock, [&] {
          return !pace->Running || pace->Captured + kFrames / 2 <= (pace->Delivered + 36) * kFrames;
        });
        if (!pace->Running) return;
      }
      FBackend->Advance(kFrames / 2);
    }
  });
  std::thread upstream([&] {
    int other = 0;
    while (running) {
      FSink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&other));
      FSink.Pin.Notify(std::make_shared<TFJQueryStreamOperation>());
    }
  });
  for (int cycle = 0; cycle < 1000; ++cycle) {
    FAudioIn.Stop();
    FAudioIn.GetDevice()->SetDeviceName(cycle % 2 ? "Paced Line In" : "Paced USB Device");
    FAudioIn.Start();
    if (cycle % 100 == 0) WaitBuffers(FSink.BufferCount() + 1);
  }
  FAudioIn.Stop();
  running = false;
  {
    std::lock_guard lock(pace->Mutex);
    pace->Running = false;
  }
  pace->Changed.notify_all();
  clock.join();
  upstream.join();

  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_TRUE(FReports.Errors.empty());
  // Each run starts at frame 0 of a freshly opened device and goes on without a gap.
  const std::string kinds = FSink.Kinds();
  const auto buffers = FSink.Buffers();
  std::size_t buffer = 0;
  std::int16_t expected = 0;
  int runs = 0;
  for (const char kind : kinds) {
    if (kind == 'S') {
      expected = 0;
      ++runs;
    } else if (kind == 'B') {
      ASSERT_EQ(FirstSample(buffers[buffer++]), expected);
      expected = static_cast<std::int16_t>(expected + kFrames);
    }
  }
  EXPECT_EQ(runs, 1000);
  EXPECT_GE(buffers.size(), 10u);
}

}  // namespace
