// The ALSA backend against a configuration of its own: no sound card needed, nothing of the host
// read. Capture reads a known raw file through the file plugin over the null PCM, playback writes
// to a file, the default PCM cannot open, and a plugin of the tests' own is never ready.
// ctest-labels: threading
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "AlsaTestConfig.h"
#include "AlsaWaveBackend.h"
#include "WaveTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Size in bytes of every buffer these tests queue. The capture test also sizes its expected bytes
// as a whole number of these.
constexpr std::uint32_t kBytes = kAlsaTestBytes;

// Folder holding the generated ALSA configuration for the whole suite. It is created once before
// the first test and removed after the last, and the playback test reads out.raw from it.
std::filesystem::path Folder;

class AlsaWaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each PCM below serves the listing test. Two share a hint description, to check how duplicate
    // names are told apart. One has a description longer than 31 characters, and one has no hint,
    // so it must not be listed. Two use the tests' plugin, whose library path is spliced in from
    // VELTRANO_NEVER_READY_ALSA between the raw strings, and neverconfirmed passes confirm false
    // to it.
    Folder = MakeAlsaTestConfig(R"(
pcm.twin1 { type null hint { show on description "Twin Device" } }
pcm.twin2 { type null hint { show on description "Twin Device" } }
pcm.longname { type null hint { show on description "A description longer than thirty-one characters" } }
pcm.nohint { type null }
pcm_type.veltrano_never_ready { lib ")" VELTRANO_NEVER_READY_ALSA R"(" }
pcm.neverready { type veltrano_never_ready hint { show on description "Never Ready" } }
pcm.neverconfirmed {
  type veltrano_never_ready
  confirm false
  hint { show on description "Never Confirmed" }
}
)");
  }

  // Runs once after every test of the suite, so the configuration stays in place while any test
  // has a device open.
  static void TearDownTestSuite() { std::filesystem::remove_all(Folder); }

  void SetUp() override {
    // Messages can come from device threads, so each one is appended under FErrorsLock.
    waveSetErrorHandler([this](const std::string& text) {
      std::lock_guard lock(FErrorsLock);
      FErrors.push_back(text);
    });
  }
  // The lambda captures this, so it is removed before the fixture and its FErrors are destroyed.
  void TearDown() override { waveSetErrorHandler(nullptr); }

  std::vector<std::string> Errors() {
    // Returns a copy taken under the lock, so a caller reads a snapshot while device threads may
    // still append.
    std::lock_guard lock(FErrorsLock);
    return FErrors;
  }

  // Device id of a listed product name, or WAVE_MAPPER.
  static std::uint32_t IdOf(EWaveDirection direction, const std::string& name) {
    const bool capture = direction == EWaveDirection::Capture;
    const std::uint32_t count = capture ? waveInGetNumDevs() : waveOutGetNumDevs();
    // Scans ids in order and stops at the first exact match. A name not listed yields WAVE_MAPPER,
    // which here opens the default PCM and fails, so a wrong name shows up as a failed open rather
    // than a different device.
    for (std::uint32_t id = 0; id < count; ++id) {
      TWaveCaps caps;
      if ((capture ? waveInGetDevCaps(id, &caps) : waveOutGetDevCaps(id, &caps)) == 0 &&
          caps.szPname == name)
        return id;
    }
    return WAVE_MAPPER;
  }

  // Installs the ALSA backend for the lifetime of each test's fixture.
  TScopedWaveBackend FInstall{std::make_shared<TAlsaWaveBackend>()};
  // Stereo, 16-bit, 44100 Hz: the format every open in this suite asks for, and one within what
  // the never-ready plugin accepts.
  WAVEFORMATEXTENSIBLE FFormat = MakeWaveFormat(2, 16, 44100);
  TWaveRecorder FRecorder;
  std::mutex FErrorsLock;
  std::vector<std::string> FErrors;
};

TEST_F(AlsaWaveTest, ListsConfiguredPcmsByTheirHintDescriptions) {
  // Both directions must list these names in this order. The second Twin Device gets the suffix "
  // (2)" and nohint is absent. The long description is cut to its first 31 characters, a length
  // the last check pins.
  const std::vector<std::string> expected = {"Test Capture",
                                             "Test Playback",
                                             "Twin Device",
                                             "Twin Device (2)",
                                             "A description longer than thirt",
                                             "Never Ready",
                                             "Never Confirmed"};
  for (const EWaveDirection direction : {EWaveDirection::Capture, EWaveDirection::Playback}) {
    const bool capture = direction == EWaveDirection::Capture;
    const std::uint32_t count = capture ? waveInGetNumDevs() : waveOutGetNumDevs();
    std::vector<std::string> names;
    for (std::uint32_t id = 0; id < count; ++id) {
      TWaveCaps caps;
      // ASSERT ends the test at the first id whose caps cannot be read, before a name from unread
      // caps is pushed.
      ASSERT_EQ(capture ? waveInGetDevCaps(id, &caps) : waveOutGetDevCaps(id, &caps), 0u);
      names.push_back(caps.szPname);
    }
    EXPECT_EQ(names, expected);
  }
  EXPECT_EQ(expected[4].size(), 31u);
}

TEST_F(AlsaWaveTest, DefaultThatCannotOpenAnswersAnErrorCode) {
  // Set to a non-null value first, so the check below proves that a failed open clears the handle.
  HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
  const MMRESULT inResult = waveInOpen(&in, WAVE_MAPPER, &FFormat.Format, &TWaveRecorder::InProc,
                                       FRecorder.Instance(), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
  EXPECT_NE(inResult, MMSYSERR_NOERROR);
  EXPECT_EQ(in, nullptr);
  HWAVEOUT out = reinterpret_cast<HWAVEOUT>(1);
  // Playback must fail too, and with the same code capture got.
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &FFormat.Format, &TWaveRecorder::OutProc,
                        FRecorder.Instance(), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
            inResult);
  EXPECT_EQ(out, nullptr);
  // A failed open must send no open message to the callback.
  EXPECT_TRUE(FRecorder.Messages().empty());
  EXPECT_THAT(Errors(), Not(IsEmpty()));  // alsa-lib's own words, kept off stderr
}

TEST_F(AlsaWaveTest, CapturesTheKnownSamplesThenSilence) {
  HWAVEIN device = nullptr;
  ASSERT_EQ(waveInOpen(&device, IdOf(EWaveDirection::Capture, "Test Capture"), &FFormat.Format,
                       &TWaveRecorder::InProc, FRecorder.Instance(), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // Five buffers. Whatever part of them the known samples do not fill must come back as zeros.
  TWaveBuffers buffers(5, kBytes);
  for (std::size_t index = 0; index < buffers.Count(); ++index) {
    ASSERT_EQ(waveInPrepareHeader(device, buffers.Header(index), sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveInAddBuffer(device, buffers.Header(index), sizeof(WAVEHDR)), 0u);
  }
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  // One open message plus one data message per buffer: six in all.
  ASSERT_TRUE(FRecorder.WaitFor(1 + buffers.Count()));
  // Stops the stream before the close, once every buffer has come back.
  ASSERT_EQ(waveInReset(device), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(device), MMSYSERR_NOERROR);

  std::vector<std::uint8_t> expected = KnownSamples();
  // The known samples, zero-padded (or cut) to exactly the five buffers' total of 5 * kBytes
  // bytes.
  expected.resize(buffers.Count() * kBytes, 0);
  std::vector<std::uint8_t> captured;
  for (std::size_t index = 0; index < buffers.Count(); ++index) {
    // Every buffer must be reported full, including those past the end of the known samples.
    EXPECT_EQ(buffers.Header(index)->dwBytesRecorded, kBytes);
    captured.insert(captured.end(), buffers.Data(index).begin(), buffers.Data(index).end());
  }
  // Compared as a bool, so a mismatch does not print both byte vectors.
  EXPECT_TRUE(captured == expected);
  // Each buffer is handed back through exactly one data message.
  EXPECT_EQ(FRecorder.Done(MM_WIM_DATA).size(), buffers.Count());
}

// A device whose poll reports room or frames that are not there, so that its transfers answer
// -EAGAIN, or that denies the readiness when asked for the real events: the device thread backs
// off instead of spinning on it, and a reset still hands every buffer back.
TEST_F(AlsaWaveTest, ADeviceThatIsNeverReadyIsNotSpunOn) {
  // Never Ready is tried in both directions, Never Confirmed for capture only.
  struct TCase {
    const char* Device;
    EWaveDirection Direction;
  } cases[] = {{"Never Ready", EWaveDirection::Capture},
               {"Never Ready", EWaveDirection::Playback},
               {"Never Confirmed", EWaveDirection::Capture}};
  for (const TCase& test : cases) {
    const bool capture = test.Direction == EWaveDirection::Capture;
    SCOPED_TRACE(std::string(test.Device) + (capture ? ", capture" : ", playback"));
    // Each case gets its own recorder, so the done messages of one case do not count in the next.
    TWaveRecorder recorder;
    // Playback: more than the device's 200 ms buffer holds.
    TWaveBuffers buffers(capture ? 2 : 16, kBytes);
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    if (capture) {
      ASSERT_EQ(waveInOpen(&in, IdOf(test.Direction, test.Device), &FFormat.Format,
                           &TWaveRecorder::InProc, recorder.Instance(), CALLBACK_FUNCTION),
                MMSYSERR_NOERROR);
    } else {
      ASSERT_EQ(waveOutOpen(&out, IdOf(test.Direction, test.Device), &FFormat.Format,
                            &TWaveRecorder::OutProc, recorder.Instance(), CALLBACK_FUNCTION),
                MMSYSERR_NOERROR);
    }
    // RTLD_NOLOAD returns a handle only if the plugin is already loaded, which the open above did,
    // so the counter read below is the one the device thread increments.
    void* plugin = dlopen(VELTRANO_NEVER_READY_ALSA, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    // Read below with relaxed atomic loads, since the plugin increments it from the device thread.
    const auto* asked = static_cast<unsigned long*>(dlsym(plugin, "veltrano_never_ready_revents"));
    ASSERT_NE(asked, nullptr);
    for (std::size_t index = 0; index < buffers.Count(); ++index) {
      WAVEHDR* header = buffers.Header(index);
      if (capture) {
        ASSERT_EQ(waveInPrepareHeader(in, header, sizeof(WAVEHDR)), 0u);
        ASSERT_EQ(waveInAddBuffer(in, header, sizeof(WAVEHDR)), 0u);
      } else {
        ASSERT_EQ(waveOutPrepareHeader(out, header, sizeof(WAVEHDR)), 0u);
        ASSERT_EQ(waveOutWrite(out, header, sizeof(WAVEHDR)), 0u);
      }
    }
    // Playback starts with its first write; capture must be started.
    if (capture) {
      ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    }

    // Backing off, the thread asks for the events at most twice every 10 ms; spinning, it asks
    // hundreds of thousands of times in the span. Only an upper bound: a slow machine asks less.
    const unsigned long before = __atomic_load_n(asked, __ATOMIC_RELAXED);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned long count = __atomic_load_n(asked, __ATOMIC_RELAXED) - before;
    const auto spanMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // The allowance is one call per millisecond plus ten. Over a 200 ms span that is up to 210
    // calls: well above a backing-off thread's rate of about 40, and far below a spinning one's.
    EXPECT_LE(count, static_cast<unsigned long>(spanMs) + 10) << "over " << spanMs << " ms";

    // The device moved no frames, yet the reset must hand back every buffer, as the next check
    // shows.
    ASSERT_EQ(capture ? waveInReset(in) : waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.Done(capture ? MM_WIM_DATA : MM_WOM_DONE).size(), buffers.Count());
    ASSERT_EQ(capture ? waveInClose(in) : waveOutClose(out), MMSYSERR_NOERROR);
    // Drops the reference the RTLD_NOLOAD call took.
    dlclose(plugin);
  }
}

TEST_F(AlsaWaveTest, PlaysABufferIntoTheFile) {
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, IdOf(EWaveDirection::Playback, "Test Playback"), &FFormat.Format,
                        &TWaveRecorder::OutProc, FRecorder.Instance(), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  TWaveBuffers buffers(1, kBytes);
  // A pattern with few repeats, e.g. byte 20 gives 261, stored as 5, so a shifted or partial write
  // to the file would not match.
  for (std::uint32_t byte = 0; byte < kBytes; ++byte)
    buffers.Data(0)[byte] = static_cast<std::uint8_t>(byte * 13 + 1);
  ASSERT_EQ(waveOutPrepareHeader(device, buffers.Header(0), sizeof(WAVEHDR)), 0u);
  ASSERT_EQ(waveOutWrite(device, buffers.Header(0), sizeof(WAVEHDR)), 0u);
  // The open message plus the one done message.
  ASSERT_TRUE(FRecorder.WaitFor(2));
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  // Exactly these three messages in this order, with the buffer's header on the done message.
  EXPECT_THAT(FRecorder.Messages(),
              ElementsAre(TWaveRecorder::TMessage{MM_WOM_OPEN, nullptr},
                          TWaveRecorder::TMessage{MM_WOM_DONE, buffers.Header(0)},
                          TWaveRecorder::TMessage{MM_WOM_CLOSE, nullptr}));
  // The playback PCM's file must hold exactly the buffer's bytes.
  EXPECT_TRUE(ReadTestFile(Folder / "out.raw") == buffers.Data(0));
}

}  // namespace
