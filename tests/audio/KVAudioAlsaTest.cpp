// Capture and playback components on the ALSA backend with a configuration of their own: the
// capture reads a known raw file through the file plugin, the playback writes into a file.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AlsaWaveBackend.h"
#include "AudioDeviceTestSupport.h"
#include "KVAudioIn.h"
#include "KVAudioOut.h"

namespace {

constexpr std::uint32_t kFrames = 1024;
constexpr std::uint32_t kBytes = kFrames * 4;
constexpr std::uint32_t kKnownFrames = 3 * kFrames + 500;

std::filesystem::path Folder;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Frame n: (n, -n) as 16-bit samples.
std::vector<std::uint8_t> KnownSamples() {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t frame = 0; frame < kKnownFrames; ++frame) {
    for (const auto sample :
         {static_cast<std::int16_t>(frame), static_cast<std::int16_t>(-frame)}) {
      bytes.push_back(static_cast<std::uint8_t>(sample));
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
  }
  return bytes;
}

class AudioAlsaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/veltrano-audio-alsa-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = pattern;
    const std::vector<std::uint8_t> known = KnownSamples();
    std::ofstream(Folder / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(known.data()), known.size());
    std::ofstream(Folder / "test.conf")
        << "pcm.!default { type hw card 99 }\n"
        << "pcm.testcapture { type file slave.pcm \"null\" "
        << "file \"/dev/null\" infile \"" << (Folder / "in.raw").string()
        << "\" format \"raw\" hint { show on description "
           "\"Test Capture\" } }\n"
        << "pcm.testplayback { type file slave.pcm \"null\" file \""
        << (Folder / "out.raw").string()
        << "\" format \"raw\" hint { show on description "
           "\"Test Playback\" } }\n";
    setenv("HOME", Folder.c_str(), 1);
    setenv("ALSA_CONFIG_PATH",
           ("/usr/share/alsa/alsa.conf:" + (Folder / "test.conf").string()).c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Folder); }

  void SetUp() override {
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
  ASSERT_TRUE(
      WaitUntil([&] { return audioOut.DeviceBufferCount() == 0 && audioOut.WaitingCount() == 0; }));
  audioOut.Close();
  EXPECT_TRUE(ReadFile(Folder / "out.raw") == expected);
}

}  // namespace
