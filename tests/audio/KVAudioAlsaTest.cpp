// Capture and playback components on the ALSA backend with a configuration of their own: the
// capture reads a known raw file through the file plugin, the playback writes into a file.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AlsaTestConfig.h"
#include "AlsaWaveBackend.h"
#include "AudioDeviceTestSupport.h"
#include "KVAudioIn.h"
#include "KVAudioOut.h"

namespace {

// Frames per buffer and the byte count of one buffer; both tests compare whole buffers of this
// size.
constexpr std::uint32_t kFrames = kAlsaTestFrames;
constexpr std::uint32_t kBytes = kAlsaTestBytes;

// Made once by SetUpTestSuite and removed with everything in it by TearDownTestSuite; the playback
// test reads out.raw from it.
std::filesystem::path Folder;

class AudioAlsaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Folder = MakeAlsaTestConfig(); }
  static void TearDownTestSuite() { std::filesystem::remove_all(Folder); }

  void SetUp() override {
    // Wave errors are swallowed during each test; TearDown clears the handler by passing nullptr.
    waveSetErrorHandler([](const std::string&) {});
  }
  void TearDown() override { waveSetErrorHandler(nullptr); }

  TScopedWaveBackend FInstall{std::make_shared<TAlsaWaveBackend>()};
};

TEST_F(AudioAlsaTest, CapturesTheKnownFileInBuffersOf1024Frames) {
  TRecordingAudioSink sink;
  TKVAudioIn audioIn(nullptr);
  audioIn.GetAudioFormat()->SetSampleRate(44100);
  audioIn.GetDevice()->SetDeviceName("Test Capture");
  audioIn.GetOutputPin()->Connect(sink.Pin);
  audioIn.SetEnabled(false);
  audioIn.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return sink.BufferCount() >= 4; }));
  audioIn.Stop();

  std::vector<std::uint8_t> expected = KnownSamples();
  // resize also cuts a longer file down to exactly four buffers' worth, so only the first four
  // captured buffers are compared.
  expected.resize(4 * kBytes, 0);  // silence after the end of the file
  std::vector<std::uint8_t> captured;
  const auto buffers = sink.Buffers();
  for (std::size_t index = 0; index < 4; ++index) {
    ASSERT_EQ(buffers[index]->GetSize(), kFrames);
    captured.insert(captured.end(), buffers[index]->Read(), buffers[index]->Read() + kBytes);
  }
  EXPECT_TRUE(captured == expected);
  EXPECT_EQ(sink.Kinds().back(), 'E');
}

TEST_F(AudioAlsaTest, PlaysAStreamIntoTheFile) {
  TKVFJAudioSourcePin source(nullptr, nullptr);
  TKVAudioOut audioOut(nullptr);
  audioOut.GetDevice()->SetDeviceName("Test Playback");
  audioOut.SetPrefillInterval(0);
  source.Connect(*audioOut.GetInputPin());
  TKVAudioFormat format;
  format.SetSampleRate(44100);
  // The device must be open as soon as the start has been notified, before any buffer is sent.
  source.Notify(std::make_shared<TFJStartWaveOperation>(*format.GetWaveFormat(), false));
  ASSERT_TRUE(audioOut.IsDeviceOpen());
  std::vector<std::uint8_t> expected;
  for (int index = 0; index < 3; ++index) {
    auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, kFrames, 3);
    std::uint8_t* data = buffer->Write();
    for (std::uint32_t byte = 0; byte < kBytes; ++byte)
      data[byte] = static_cast<std::uint8_t>(byte * 13 + index);
    expected.insert(expected.end(), data, data + kBytes);
    source.SubmitBuffer(buffer);
  }
  source.Stop();
  // Both counts must reach zero before Close, so all three buffers have been written to the file.
  ASSERT_TRUE(
      WaitUntil([&] { return audioOut.DeviceBufferCount() == 0 && audioOut.WaitingCount() == 0; }));
  audioOut.Close();
  // The file must hold the three buffers back to back, in the order they were sent.
  EXPECT_TRUE(ReadTestFile(Folder / "out.raw") == expected);
}

}  // namespace
