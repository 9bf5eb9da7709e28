// An ALSA configuration of the tests' own, so that tests of the ALSA backend and of the components
// on it need no sound card and read nothing of the host: "Test Capture" reads a known raw file
// through the file plugin over the null PCM, "Test Playback" writes into out.raw, and the default
// PCM cannot open. Known file: stereo, 16 bits, frame n is (n, -n).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

constexpr std::uint32_t kAlsaTestFrames = 1024;
constexpr std::uint32_t kAlsaTestBytes = kAlsaTestFrames * 4;  // stereo, 16 bits
constexpr std::uint32_t kAlsaTestKnownFrames = 3 * kAlsaTestFrames + 500;

inline std::vector<std::uint8_t> ReadTestFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The known file's bytes.
inline std::vector<std::uint8_t> KnownSamples() {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t frame = 0; frame < kAlsaTestKnownFrames; ++frame) {
    for (const auto sample :
         {static_cast<std::int16_t>(frame), static_cast<std::int16_t>(-frame)}) {
      bytes.push_back(static_cast<std::uint8_t>(sample));
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
  }
  return bytes;
}

// Makes a temporary folder holding the known file (in.raw) and the configuration, with
// `extraPcms` appended, and points ALSA at it; answers the folder (empty on failure, which the
// calling test reports).
inline std::filesystem::path MakeAlsaTestConfig(const std::string& extraPcms = {}) {
  char pattern[] = "/tmp/veltrano-alsa-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return {};
  }
  const std::filesystem::path folder = pattern;
  const std::vector<std::uint8_t> known = KnownSamples();
  std::ofstream(folder / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(known.data()), std::streamsize(known.size()));
  std::ofstream(folder / "test.conf") << R"(
pcm.!default { type hw card 99 }
pcm.testcapture {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile ")" << (folder / "in.raw").string()
                                      << R"("
  format "raw"
  hint { show on description "Test Capture
reads a known file" }
}
pcm.testplayback {
  type file
  slave.pcm "null"
  file ")" << (folder / "out.raw").string()
                                      << R"("
  format "raw"
  hint { show on description "Test Playback" }
}
)" << extraPcms;
  // The system configuration first, or the null PCM is gone; HOME keeps ~/.asoundrc out.
  setenv("HOME", folder.c_str(), 1);
  setenv("ALSA_CONFIG_PATH",
         ("/usr/share/alsa/alsa.conf:" + (folder / "test.conf").string()).c_str(), 1);
  return folder;
}
