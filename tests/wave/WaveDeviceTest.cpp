// The device layer's contract, on the fake backend paced by its manual clock.
// ctest-labels: threading
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DroppedErrors.h"
#include "Exceptions.h"
#include "FakeWaveBackend.h"
#include "ThreadTestSupport.h"
#include "WaveTestSupport.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using TMessage = TWaveRecorder::TMessage;

namespace {

// One buffer in these tests holds 1024 frames.
constexpr std::uint32_t kFrames = 1024;
// Stereo 16-bit frames take 4 bytes, so 4096 bytes per buffer.
constexpr std::uint32_t kStereo16Bytes = kFrames * 4;

// The fake's ramp: channel c of frame n holds n + c.
std::int16_t RampSample(const std::vector<std::uint8_t>& data, std::uint32_t frame, int channel) {
  std::int16_t sample;
  // Channel c of frame n sits at byte n * 4 + c * 2, e.g. frame 1023 channel 1 at byte 4094.
  // memcpy reads it without assuming alignment.
  std::memcpy(&sample, data.data() + frame * 4 + channel * 2, 2);
  return sample;
}

class WaveDeviceTest : public ::testing::Test {
 protected:
  // FBackend is declared before FInstall, so it is built first and FInstall receives a live
  // pointer. Ids follow the order of AddDevice within each direction: capture 0 is Line In,
  // capture 1 is Mono Mic with one channel, and playback 0 is Speakers.
  WaveDeviceTest() : FBackend(std::make_shared<TFakeWaveBackend>()), FInstall(FBackend) {
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Line In"});
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Mono Mic", .Channels = 1});
    FBackend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
  }

  // EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning void. On
  // failure the handle is returned as the open left it.
  HWAVEIN OpenIn(TWaveRecorder& recorder) {
    HWAVEIN device = nullptr;
    EXPECT_EQ(waveInOpen(&device, WAVE_MAPPER, &FFormat.Format, &TWaveRecorder::InProc,
                         recorder.Instance(), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
              MMSYSERR_NOERROR);
    return device;
  }
  HWAVEOUT OpenOut(TWaveRecorder& recorder) {
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &FFormat.Format, &TWaveRecorder::OutProc,
                          recorder.Instance(), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
              MMSYSERR_NOERROR);
    return device;
  }
  HWAVEIN OpenIn() { return OpenIn(FRecorder); }
  HWAVEOUT OpenOut() { return OpenOut(FRecorder); }
  void AddAll(HWAVEIN device, TWaveBuffers& buffers) {
    // Prepares and queues in index order, the order the buffers must come back in.
    for (std::size_t index = 0; index < buffers.Count(); ++index) {
      ASSERT_EQ(waveInPrepareHeader(device, buffers.Header(index), sizeof(WAVEHDR)), 0u);
      ASSERT_EQ(waveInAddBuffer(device, buffers.Header(index), sizeof(WAVEHDR)), 0u);
    }
  }
  void WriteAll(HWAVEOUT device, TWaveBuffers& buffers) {
    for (std::size_t index = 0; index < buffers.Count(); ++index) {
      ASSERT_EQ(waveOutPrepareHeader(device, buffers.Header(index), sizeof(WAVEHDR)), 0u);
      ASSERT_EQ(waveOutWrite(device, buffers.Header(index), sizeof(WAVEHDR)), 0u);
    }
  }
  // For the cases run in both directions: a capture gets `buffers` queued and is started, a
  // playback gets them written; the device opened is left in `in` or `out`.
  void OpenWithBuffers(bool capture, TWaveRecorder& recorder, TWaveBuffers& buffers, HWAVEIN& in,
                       HWAVEOUT& out) {
    if (capture) {
      in = OpenIn(recorder);
      AddAll(in, buffers);
      ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    } else {
      out = OpenOut(recorder);
      WriteAll(out, buffers);
    }
  }
  // Fails the test if the fake refuses to advance its clock.
  void Advance(std::uint32_t frames) { ASSERT_TRUE(FBackend->Advance(frames)); }

  std::shared_ptr<TFakeWaveBackend> FBackend;
  TScopedWaveBackend FInstall;
  WAVEFORMATEXTENSIBLE FFormat = MakeWaveFormat(2, 16, 44100);
  TWaveRecorder FRecorder;
};

TEST_F(WaveDeviceTest, ListsDevicesWithTheirCapabilities) {
  ASSERT_EQ(waveInGetNumDevs(), 2u);
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  WAVEINCAPS caps;
  // Id 1 is the second capture device added.
  ASSERT_EQ(waveInGetDevCaps(1, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.szPname, "Mono Mic");
  EXPECT_EQ(caps.wChannels, 1);
  EXPECT_EQ(caps.dwFormats, kAllStandardWaveFormats);
  ASSERT_EQ(waveOutGetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.szPname, "Speakers");
  // There are only two capture ids, 0 and 1.
  EXPECT_EQ(waveInGetDevCaps(2, &caps), MMSYSERR_BADDEVICEID);

  // The fake's caps call now answers 19, and the layer must pass that code through unchanged.
  FBackend->SetFailure(EFakeWaveCall::Caps, 19);
  EXPECT_EQ(waveInGetDevCaps(0, &caps), 19u);
}

// The capture cycle of the components: 40 buffers queued at once, filled in queue order, each to
// its own length, whatever the steps of the clock. A device whose frames keep coming never backs
// off, however soon after its wait began they came.
TEST_F(WaveDeviceTest, CaptureFillsFortyQueuedBuffersInOrder) {
  HWAVEIN device = OpenIn();
  TWaveBuffers buffers(40, kStereo16Bytes);
  AddAll(device, buffers);
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  // Steps of 1000 frames never line up with the 1024-frame buffers, so buffers complete mid-step.
  // The 41 steps, 0 through 40000, move 41000 frames, enough for the 40960 that 40 buffers need.
  for (std::uint32_t frames = 0; frames < 40 * kFrames; frames += 1000) Advance(1000);
  // Frames came on every wait, so the device must never have taken a timed back-off wait.
  EXPECT_EQ(FBackend->TimedWakeWaits(), 0u);
  ASSERT_EQ(waveInClose(device), MMSYSERR_NOERROR);

  const std::vector<TMessage> messages = FRecorder.Messages();
  // 42 messages: the open message, 40 data messages and the close message.
  ASSERT_EQ(messages.size(), 42u);
  EXPECT_EQ(messages.front(), (TMessage{MM_WIM_OPEN, nullptr}));
  EXPECT_EQ(messages.back(), (TMessage{MM_WIM_CLOSE, nullptr}));
  for (std::uint32_t index = 0; index < 40; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(messages[index + 1], (TMessage{MM_WIM_DATA, buffers.Header(index)}));
    EXPECT_EQ(buffers.Header(index)->dwFlags, WHDR_DONE | WHDR_PREPARED);
    EXPECT_EQ(buffers.Header(index)->dwBytesRecorded, kStereo16Bytes);
    EXPECT_EQ(buffers.Header(index)->dwUser, index);
    // Buffer i starts at frame i * 1024 of the ramp. Its last frame's channel 1 is i * 1024 + 1023
    // + 1. Both sides wrap to int16 alike, e.g. i = 39 gives 39936 + 1024, which wraps to -24576.
    EXPECT_EQ(RampSample(buffers.Data(index), 0, 0), static_cast<std::int16_t>(index * kFrames));
    EXPECT_EQ(RampSample(buffers.Data(index), kFrames - 1, 1),
              static_cast<std::int16_t>(index * kFrames + kFrames));
  }
}

TEST_F(WaveDeviceTest, StartedCaptureWithoutBuffersDiscardsWithoutOverrun) {
  HWAVEIN device = OpenIn();
  // Started with nothing queued: the 5000 frames below have nowhere to go.
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  Advance(5000);
  TWaveBuffers buffers(1, kStereo16Bytes);
  AddAll(device, buffers);
  Advance(kFrames);
  ASSERT_TRUE(FRecorder.WaitFor(2));
  // The first buffer begins where the clock stands, at ramp value 5000, rather than with frames
  // held from before.
  EXPECT_EQ(RampSample(buffers.Data(0), 0, 0), 5000);
  // Preset to 99, so the check proves the call wrote the count: discarded frames are not counted
  // as an overrun.
  std::uint32_t overruns = 99;
  ASSERT_EQ(waveInGetXrunCount(device, &overruns), MMSYSERR_NOERROR);
  EXPECT_EQ(overruns, 0u);
  EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR);
}

// Reset, for capture and playback: every pending buffer comes back done exactly once, before
// reset returns; a partly filled capture buffer keeps what it got.
TEST_F(WaveDeviceTest, ResetReturnsEveryPendingBufferExactlyOnce) {
  for (const EWaveDirection direction : {EWaveDirection::Capture, EWaveDirection::Playback}) {
    const bool capture = direction == EWaveDirection::Capture;
    SCOPED_TRACE(capture ? "capture" : "playback");
    TWaveRecorder recorder;
    TWaveBuffers buffers(10, kStereo16Bytes);
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    OpenWithBuffers(capture, recorder, buffers, in, out);
    // 1500 frames complete the first buffer (1024) and put 476 frames into the second.
    Advance(1500);
    const std::uint32_t doneMessage = capture ? MM_WIM_DATA : MM_WOM_DONE;
    EXPECT_EQ(recorder.Done(doneMessage).size(), 1u);

    ASSERT_EQ(capture ? waveInReset(in) : waveOutReset(out), MMSYSERR_NOERROR);
    std::vector<WAVEHDR*> done = recorder.Done(doneMessage);
    ASSERT_EQ(done.size(), 10u);
    for (std::size_t index = 0; index < 10; ++index) {
      EXPECT_EQ(done[index], buffers.Header(index));
      EXPECT_EQ(buffers.Header(index)->dwFlags, WHDR_DONE | WHDR_PREPARED);
    }
    if (capture) {
      // The partly filled second buffer keeps its 476 frames: 1904 bytes.
      EXPECT_EQ(buffers.Header(1)->dwBytesRecorded, (1500 - kFrames) * 4);
    }

    // Nothing is queued now, so these frames move nothing, and the second reset must hand back no
    // buffer twice.
    Advance(5000);
    ASSERT_EQ(capture ? waveInReset(in) : waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.Done(doneMessage).size(), 10u);
    ASSERT_EQ(capture ? waveInClose(in) : waveOutClose(out), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveDeviceTest, PlaybackBufferIsDoneOnlyOnceHeard) {
  HWAVEOUT device = OpenOut();
  TWaveBuffers buffers(2, kStereo16Bytes);
  for (std::size_t index = 0; index < 2; ++index)
    for (std::size_t byte = 0; byte < kStereo16Bytes; ++byte)
      buffers.Data(index)[byte] = static_cast<std::uint8_t>(byte * 7 + index);
  WriteAll(device, buffers);
  // One frame short of the first buffer: it must not be done yet.
  Advance(kFrames - 1);
  EXPECT_TRUE(FRecorder.Done(MM_WOM_DONE).empty());
  // The last frame is played, so the first buffer is done.
  Advance(1);
  EXPECT_THAT(FRecorder.Done(MM_WOM_DONE), ElementsAre(buffers.Header(0)));
  Advance(kFrames);
  EXPECT_THAT(FRecorder.Done(MM_WOM_DONE), ElementsAre(buffers.Header(0), buffers.Header(1)));
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  std::vector<std::uint8_t> expected = buffers.Data(0);
  expected.insert(expected.end(), buffers.Data(1).begin(), buffers.Data(1).end());
  // The fake's record of what Speakers played must equal both buffers back to back.
  EXPECT_EQ(FBackend->Written("Speakers"), expected);
}

// Opened paused as the output component does: nothing plays until restart; a pause in the
// middle of a buffer holds it.
TEST_F(WaveDeviceTest, PauseHoldsPlayback) {
  HWAVEOUT device = OpenOut();
  // Paused before any write, so the writes below must not start playback.
  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  TWaveBuffers buffers(3, kStereo16Bytes);
  WriteAll(device, buffers);
  Advance(10 * kFrames);
  EXPECT_TRUE(FBackend->Written("Speakers").empty());
  EXPECT_TRUE(FRecorder.Done(MM_WOM_DONE).empty());

  ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  // Plays half of the first buffer, 512 frames, then pauses in the middle of it.
  Advance(kFrames / 2);
  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  Advance(10 * kFrames);
  // While paused, the half-played buffer must stay pending however much time passes.
  EXPECT_TRUE(FRecorder.Done(MM_WOM_DONE).empty());

  ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  // The remaining 512 frames complete the first buffer.
  Advance(kFrames / 2);
  EXPECT_THAT(FRecorder.Done(MM_WOM_DONE), ElementsAre(buffers.Header(0)));
  // Preset to 99, so the check proves the call wrote the count: time spent paused is not an
  // underrun.
  std::uint32_t underruns = 99;
  ASSERT_EQ(waveOutGetXrunCount(device, &underruns), MMSYSERR_NOERROR);
  EXPECT_EQ(underruns, 0u);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveDeviceTest, CloseHandsBackQueuedBuffersBeforeTheCloseMessage) {
  HWAVEIN device = OpenIn();
  TWaveBuffers buffers(2, kStereo16Bytes);
  AddAll(device, buffers);
  // Closed without starting, so the queued buffers are handed back unfilled before the close
  // message.
  ASSERT_EQ(waveInClose(device), MMSYSERR_NOERROR);
  EXPECT_THAT(
      FRecorder.Messages(),
      ElementsAre(TMessage{MM_WIM_OPEN, nullptr}, TMessage{MM_WIM_DATA, buffers.Header(0)},
                  TMessage{MM_WIM_DATA, buffers.Header(1)}, TMessage{MM_WIM_CLOSE, nullptr}));
  // The backend's stream was released.
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  // The handle is no longer valid after close.
  EXPECT_EQ(waveInClose(device), MMSYSERR_INVALHANDLE);
}

// A device that stops working mid-stream (unplugged) tells its owner once, with the backend's
// code, and moves nothing more; its buffers stay queued until a reset hands them back.
TEST_F(WaveDeviceTest, ADeviceThatStopsWorkingSaysSoOnce) {
  constexpr MMRESULT kNoSuchDevice = 19;
  // The failed message carries the backend's code in its parameter slot, compared here as a header
  // pointer.
  const auto failed = reinterpret_cast<WAVEHDR*>(std::uintptr_t{kNoSuchDevice});
  for (const EWaveDirection direction : {EWaveDirection::Capture, EWaveDirection::Playback}) {
    const bool capture = direction == EWaveDirection::Capture;
    SCOPED_TRACE(capture ? "capture" : "playback");
    TWaveRecorder recorder;
    TWaveBuffers buffers(2, kStereo16Bytes);
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    // Clears the failure left from the previous direction before opening.
    FBackend->SetFailure(EFakeWaveCall::Transfer, MMSYSERR_NOERROR);
    if (capture) {
      in = OpenIn(recorder);
      AddAll(in, buffers);
      ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
      // Capture fails only after a successful start, so the start itself is not affected.
      FBackend->SetFailure(EFakeWaveCall::Transfer, kNoSuchDevice);
    } else {
      out = OpenOut(recorder);
      // Playback starts with its first write, so the failure is set before the writes.
      FBackend->SetFailure(EFakeWaveCall::Transfer, kNoSuchDevice);
      WriteAll(out, buffers);
    }
    Advance(kFrames);
    // A second tick proves the failure is reported once, not on every tick.
    Advance(kFrames);
    const std::uint32_t openMessage = capture ? MM_WIM_OPEN : MM_WOM_OPEN;
    const std::uint32_t failedMessage = capture ? MM_WIM_FAILED : MM_WOM_FAILED;
    const std::uint32_t doneMessage = capture ? MM_WIM_DATA : MM_WOM_DONE;
    EXPECT_THAT(recorder.Messages(),
                ElementsAre(TMessage{openMessage, nullptr}, TMessage{failedMessage, failed}));

    ASSERT_EQ(capture ? waveInReset(in) : waveOutReset(out), MMSYSERR_NOERROR);
    // Until this reset the buffers stayed queued; now both come back in order.
    EXPECT_THAT(recorder.Done(doneMessage), ElementsAre(buffers.Header(0), buffers.Header(1)));
    ASSERT_EQ(capture ? waveInClose(in) : waveOutClose(out), MMSYSERR_NOERROR);
  }
}

// A driver whose poll reports room or frames that are not there: its wait returns at once and it
// moves nothing. The device backs off, waiting for commands alone, instead of spinning on it; a
// command still gets through at once, and frames move again once the stream takes them. The
// fake's back-off lasts until a command, a new buffer or a tick of the clock, so a command that
// waited it out would never be served (the hang guard would end the test).
TEST_F(WaveDeviceTest, ADeviceWhoseWaitReturnsAtOnceBacksOff) {
  for (const EWaveDirection direction : {EWaveDirection::Capture, EWaveDirection::Playback}) {
    const bool capture = direction == EWaveDirection::Capture;
    SCOPED_TRACE(capture ? "capture" : "playback");
    TWaveRecorder recorder;
    TWaveBuffers buffers(2, kStereo16Bytes);
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    // From now on the fake's waits return at once and move nothing.
    FBackend->SetFalseReady(true);
    OpenWithBuffers(capture, recorder, buffers, in, out);

    // Backing off, the device makes a few waits here; spinning, hundreds of thousands.
    const std::uint64_t before = FBackend->Waits();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The bound of 20 waits in about 200 ms holds only while the device backs off.
    EXPECT_LE(FBackend->Waits() - before, 20u);

    Advance(0);  // once it has tried again and waits
    {
      thread_test::THangGuard guard("a command while the device backs off");
      // The command must come back while the device is in its back-off; the guard fails the test
      // if it hangs.
      if (capture) {
        EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
      } else {
        EXPECT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
      }
    }

    FBackend->SetFalseReady(false);
    // The stream takes frames again: the 3 ticks move 3072 frames, more than the two buffers'
    // 2048.
    for (int tick = 0; tick < 3; ++tick) Advance(kFrames);
    const std::uint32_t doneMessage = capture ? MM_WIM_DATA : MM_WOM_DONE;
    EXPECT_THAT(recorder.Done(doneMessage), ElementsAre(buffers.Header(0), buffers.Header(1)));
    if (capture) {
      // Capture starts at ramp 0, so no frames were taken during the false readiness.
      EXPECT_EQ(RampSample(buffers.Data(0), 0, 0), 0);
      EXPECT_EQ(RampSample(buffers.Data(1), 0, 0), static_cast<std::int16_t>(kFrames));
    }
    if (!capture) {
      std::vector<std::uint8_t> expected = buffers.Data(0);
      expected.insert(expected.end(), buffers.Data(1).begin(), buffers.Data(1).end());
      EXPECT_EQ(FBackend->Written("Speakers"), expected);
    }
    ASSERT_EQ(capture ? waveInClose(in) : waveOutClose(out), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveDeviceTest, OpenFailuresAnswerTheirCodes) {
  WAVEFORMATEXTENSIBLE floatFormat = FFormat;
  // wFormatTag 3 is the float tag the case names; only integer PCM opens.
  floatFormat.Format.wFormatTag = 3;
  WAVEFORMATEXTENSIBLE badAlign = FFormat;
  // Stereo 16-bit needs a block align of 4; 3 does not match.
  badAlign.Format.nBlockAlign = 3;
  WAVEFORMATEXTENSIBLE otherSubFormat = FFormat;
  otherSubFormat.SubFormat.D1 = 3;
  struct TCase {
    const char* Name;
    std::uint32_t DeviceId;
    const WAVEFORMATEX* Format;
    std::uint32_t Flags;
    MMRESULT Expected;
  } cases[] = {
      {"float tag", WAVE_MAPPER, &floatFormat.Format, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"block align", WAVE_MAPPER, &badAlign.Format, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"sub-format", WAVE_MAPPER, &otherSubFormat.Format, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"no format", WAVE_MAPPER, nullptr, CALLBACK_FUNCTION, MMSYSERR_INVALPARAM},
      {"window callback", WAVE_MAPPER, &FFormat.Format, 0x10000, MMSYSERR_INVALFLAG},
      {"unknown flag", WAVE_MAPPER, &FFormat.Format, CALLBACK_FUNCTION | 0x80, MMSYSERR_INVALFLAG},
      {"device id", 2, &FFormat.Format, CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
      {"more channels than the device", 1, &FFormat.Format, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Preset to non-null, so each case also proves that a failed open clears the handle.
    HWAVEIN device = reinterpret_cast<HWAVEIN>(1);
    EXPECT_EQ(waveInOpen(&device, test.DeviceId, test.Format, &TWaveRecorder::InProc,
                         FRecorder.Instance(), test.Flags),
              test.Expected);
    EXPECT_EQ(device, nullptr);
  }

  // The fake's open now answers 16. The code must come back unchanged, no stream may stay open,
  // and no message may be sent.
  FBackend->SetFailure(EFakeWaveCall::Open, 16);
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, 0, &FFormat.Format, nullptr, 0, CALLBACK_NULL), 16u);
  EXPECT_EQ(FBackend->OpenCount(), 0u);
  EXPECT_TRUE(FRecorder.Messages().empty());
}

TEST_F(WaveDeviceTest, CallsOnAnOpenDeviceAnswerTheirCodes) {
  HWAVEIN device = OpenIn();
  TWaveBuffers buffers(2, kStereo16Bytes);
  // Queued before prepare.
  EXPECT_EQ(waveInAddBuffer(device, buffers.Header(0), sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  // 32 is not sizeof(WAVEHDR).
  EXPECT_EQ(waveInPrepareHeader(device, buffers.Header(0), 32), MMSYSERR_INVALPARAM);
  AddAll(device, buffers);
  // Queueing a buffer that is already queued.
  EXPECT_EQ(waveInAddBuffer(device, buffers.Header(0), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(device, buffers.Header(0), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // An input handle cast to an output handle must be rejected.
  EXPECT_EQ(waveOutPause(reinterpret_cast<HWAVEOUT>(device)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStart(nullptr), MMSYSERR_INVALHANDLE);

  FBackend->SetFailure(EFakeWaveCall::Start, 5);
  EXPECT_EQ(waveInStart(device), 5u);
  // The fake's reset fails, yet both queued buffers must still come back done.
  FBackend->SetFailure(EFakeWaveCall::Reset, 77);
  EXPECT_EQ(waveInReset(device), 77u);
  EXPECT_EQ(FRecorder.Done(MM_WIM_DATA).size(), 2u);
  EXPECT_EQ(waveInUnprepareHeader(device, buffers.Header(0), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // Unprepare leaves only WHDR_DONE.
  EXPECT_EQ(buffers.Header(0)->dwFlags, WHDR_DONE);
  EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR);
  // After close the handle is invalid.
  EXPECT_EQ(waveInStart(device), MMSYSERR_INVALHANDLE);
}

// A callback that calls the layer trips the assertion; the layer reports what escaped the
// callback on its error path and to the error hook, and goes on.
HWAVEIN CallbackDevice = nullptr;
// Calls waveInStart on its own device from inside each data message. The device is a global, since
// the callback's instance value is 0.
void CallingCallback(HWAVEIN, std::uint32_t message, std::uintptr_t, std::uintptr_t,
                     std::uintptr_t) {
  if (message == MM_WIM_DATA) waveInStart(CallbackDevice);
}

TEST_F(WaveDeviceTest, CallingTheLayerFromACallbackIsAnAssertion) {
  std::mutex lock;
  std::vector<std::string> errors;
  TDroppedErrors dropped;
  // The errors vector is read only after the handler is removed.
  waveSetErrorHandler([&](const std::string& text) {
    std::lock_guard guard(lock);
    errors.push_back(text);
  });
  ASSERT_EQ(waveInOpen(&CallbackDevice, 0, &FFormat.Format, &CallingCallback, 0, CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  TWaveBuffers buffers(2, kStereo16Bytes);
  AddAll(CallbackDevice, buffers);
  ASSERT_EQ(waveInStart(CallbackDevice), MMSYSERR_NOERROR);
  Advance(2 * kFrames);
  // The layer carried on after the first bad call and delivered the second buffer.
  EXPECT_EQ(buffers.Header(1)->dwFlags, WHDR_DONE | WHDR_PREPARED);
  ASSERT_EQ(waveInClose(CallbackDevice), MMSYSERR_NOERROR);
  waveSetErrorHandler(nullptr);
  // One report for each of the two data messages.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], HasSubstr("called from its own callback"));
  ASSERT_EQ(dropped.Lines().size(), 2u);
  EXPECT_THAT(dropped.Lines()[0], AllOf(StartsWith("TWaveDevice::Deliver: "),
                                        HasSubstr("called from its own callback")));
}

}  // namespace
