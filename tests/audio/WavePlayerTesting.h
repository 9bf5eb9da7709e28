// Helpers of the wave file player's tests: a player clocked by the test, what reaches its sink,
// plays to compare with, and the files it plays: every encoding it decodes, each in a wave file
// and in AVI files with and without an index.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "KVWavePlayer.h"
#include "MediaFixtures.h"
#include "PlayerTesting.h"
#include "WaveFormatCheck.h"

// A player clocked from outside (each Pump() is one pacing step on this thread), disabled
// until Start.
inline std::unique_ptr<TKVWavePlayer> MakePlayer(const std::filesystem::path& path,
                                                 std::int32_t bufferSize = 1024) {
  auto player = std::make_unique<TKVWavePlayer>(nullptr);
  player->SetEnabled(false);
  player->SetClockSource(csExternal);
  player->SetBufferSize(bufferSize);
  player->SetFileName(path.string());
  return player;
}

// The bytes of every buffer that reached `sink`, in order.
inline TBytes Played(TOutputSink& sink) {
  TBytes bytes;
  for (const auto& buffer : sink.Buffers())
    bytes.insert(bytes.end(), buffer->Read(), buffer->Read() + buffer->GetByteSize());
  return bytes;
}

// Pumps a started player until it has stopped.
inline void PumpToEnd(TKVWavePlayer& player, int maxPumps = 100000) {
  for (int pump = 0; pump < maxPumps && player.GetOpened(); ++pump) player.Pump();
  EXPECT_FALSE(player.GetOpened()) << "still playing after " << maxPumps << " pumps";
}

// Starts the player and pumps until it has stopped; answers the bytes of every buffer in order.
inline TBytes PlayToEnd(TKVWavePlayer& player, TOutputSink& sink, int maxPumps = 100000) {
  player.Start();
  PumpToEnd(player, maxPumps);
  return Played(sink);
}

// What a player of `bufferSize` frames a buffer plays of the file, from start to end.
inline TBytes Uninterrupted(const std::filesystem::path& path, std::int32_t bufferSize = 1024) {
  auto player = MakePlayer(path, bufferSize);
  TOutputSink sink(*player->GetOutputPin());
  return PlayToEnd(*player, sink);
}

// The bytes of one frame as the player hands them on.
inline std::size_t FrameBytes(const std::filesystem::path& path) {
  auto player = MakePlayer(path);
  player->Open();
  return player->GetWaveFormat().Format.nBlockAlign;
}

// What a play that goes on from `frame` gives when nothing is lost: the uninterrupted play, or,
// where the decoder `settles` (it carries state from block to block, as GSM does), that play up to
// the frame and from there what a seek to it plays.
inline TBytes GoingOnFrom(bool settles, const std::filesystem::path& path, TBytes uninterrupted,
                          std::int64_t frame, std::size_t frameBytes) {
  if (!settles) return uninterrupted;
  auto player = MakePlayer(path);
  TOutputSink sink(*player->GetOutputPin());
  player->Start();
  player->SetCurrentSample(frame);
  PumpToEnd(*player);
  uninterrupted.resize(static_cast<std::size_t>(frame) * frameBytes);
  const TBytes seek = Played(sink);
  uninterrupted.insert(uninterrupted.end(), seek.begin(), seek.end());
  return uninterrupted;
}

// Compares two plays frame by frame, naming the first frame that differs.
inline void ExpectSameFrames(const TBytes& played, const TBytes& expected, std::size_t frameBytes) {
  EXPECT_EQ(played.size() / frameBytes, expected.size() / frameBytes) << "frames played";
  const auto differs =
      std::mismatch(played.begin(), played.end(), expected.begin(), expected.end()).first;
  if (differs != played.end() &&
      static_cast<std::size_t>(differs - played.begin()) < expected.size())
    ADD_FAILURE() << "first wrong at frame " << (differs - played.begin()) / frameBytes;
}

// The content of chunk `id` of a RIFF file (the first one), searched from byte 12.
inline TBytes ChunkOf(const TBytes& file, const char* id) {
  for (std::size_t offset = 12; offset + 8 <= file.size();) {
    std::uint32_t size;
    std::memcpy(&size, &file[offset + 4], 4);
    if (std::memcmp(&file[offset], id, 4) == 0)
      return TBytes(file.begin() + offset + 8, file.begin() + offset + 8 + size);
    offset += 8 + size + (size & 1);
  }
  return {};
}

// The audio of a wave file as an AVI stream, one block to a chunk and a stream sample.
inline TAviStreamSpec BlockStream(const TBytes& wave) {
  const TBytes format = ChunkOf(wave, "fmt ");
  const TBytes data = ChunkOf(wave, "data");
  WAVEFORMATEX header;
  std::memcpy(&header, format.data(), sizeof header);
  TAviStreamSpec audio{streamtypeAUDIO,
                       header.nBlockAlign,
                       header.nAvgBytesPerSec,
                       0,
                       header.nBlockAlign,
                       format,
                       {}};
  const std::size_t blocks = data.size() / header.nBlockAlign;
  for (std::size_t block = 0; block < blocks; ++block)
    audio.Chunks.push_back(TBytes(data.begin() + block * header.nBlockAlign,
                                  data.begin() + (block + 1) * header.nBlockAlign));
  return audio;
}

// `seconds` seconds of a 440 Hz sine, encoded by the ffmpeg tool with `options` into a wave file.
inline std::filesystem::path EncodedSeconds(const std::string& name, int seconds,
                                            std::uint32_t rate, std::uint16_t channels,
                                            const std::string& options) {
  return EncodedFixture(
      name + "_" + std::to_string(seconds) + "s.v1.wav",
      SineSignal(rate, channels, rate * static_cast<std::size_t>(seconds), 440, 0.5), rate,
      channels, options);
}

// Names a case of two tables combined: "<first>_<second>".
struct TCombinedName {
  template <typename TInfo>
  std::string operator()(const TInfo& info) const {
    return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
  }
};

// ---- every encoding in every container

struct TEncoding {
  const char* Name;
  std::uint32_t Rate;
  std::uint16_t Channels;
  const char* Codec;  // the ffmpeg tool's encoder; none for 16-bit PCM, which is written here
  // The decoder carries state from block to block: a seek decodes from blocks before the frame
  // it aims at, and plays there what differs a little from an uninterrupted play.
  bool Settles = false;
};

inline const TEncoding kEncodings[] = {
    {"pcm", 8000, 1, nullptr},          {"mulaw", 8000, 1, "pcm_mulaw"},
    {"alaw", 8000, 1, "pcm_alaw"},      {"ima_adpcm", 22050, 2, "adpcm_ima_wav"},
    {"ms_adpcm", 22050, 1, "adpcm_ms"}, {"gsm", 8000, 1, "libgsm_ms", true},
};

enum class TContainer { Wave, Avi, AviWithoutIndex };

// One encoding in one container, of `seconds` seconds from the start of one sine.
struct TEncodedFile {
  const TEncoding* Encoding;
  TContainer Container;
  std::string Name;

  // The file of `seconds` seconds, written under this case's name.
  std::filesystem::path Make(int seconds) const {
    const TEncoding& encoding = *Encoding;
    const TBytes wave =
        encoding.Codec
            ? ReadBytes(EncodedSeconds(encoding.Name, seconds, encoding.Rate, encoding.Channels,
                                       std::string("-c:a ") + encoding.Codec))
            : WaveFile(PcmFormat(encoding.Channels, encoding.Rate, 16),
                       AsBytes(SineSignal(encoding.Rate, encoding.Channels,
                                          encoding.Rate * std::size_t(seconds), 440, 0.5)));
    const std::filesystem::path path =
        FixturePath(Name + "_" + std::to_string(seconds) + "s" +
                    (Container == TContainer::Wave ? ".wav" : ".avi"));
    WriteBytes(path, Container == TContainer::Wave ? wave : AviOf(wave));
    return path;
  }

  friend void PrintTo(const TEncodedFile& value, std::ostream* out) { *out << value.Name; }

 private:
  // Samples stored a frame to a block (PCM, companded) go in chunks of a tenth of a second, the
  // blocks of other encodings one to a chunk.
  TBytes AviOf(const TBytes& wave) const {
    const bool withIndex = Container == TContainer::Avi;
    const TBytes format = ChunkOf(wave, "fmt ");
    const WAVEFORMATEX header = ReadWaveFormatEx(format);
    if (header.nBlockAlign == header.nChannels * ((header.wBitsPerSample + 7) / 8))
      return AviOfBlocks(format, ChunkOf(wave, "data"), withIndex);
    return AviFile({BlockStream(wave)}, withIndex);
  }
};

// Every encoding in the given containers.
inline std::vector<TEncodedFile> EncodedFiles(std::initializer_list<TContainer> containers) {
  std::vector<TEncodedFile> files;
  for (const TEncoding& encoding : kEncodings)
    for (const TContainer container : containers)
      files.push_back(
          {&encoding, container,
           std::string(encoding.Name) + (container == TContainer::Wave  ? "_wave"
                                         : container == TContainer::Avi ? "_avi"
                                                                        : "_avi_without_index")});
  return files;
}
