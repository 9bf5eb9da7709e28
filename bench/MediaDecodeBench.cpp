// Reading and decoding 60-second audio files through the media layer the way a player does
// (runs of about 1024 frames), in multiples of real time ("realtime" counter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "MediaConverter.h"
#include "MediaFile.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr double kSeconds = 60;

void Append32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A 60-second stereo 16-bit wave file of two tones and its IMA ADPCM encoding (by the ffmpeg
// tool), in a temporary folder removed at exit.
class TBenchFiles {
 public:
  TBenchFiles() {
    std::string folder =
        (std::filesystem::temp_directory_path() / "veltrano-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw std::runtime_error("no temporary folder");
    FFolder = folder;
    WritePcm();
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" +
                                Pcm().string() + "' -c:a adpcm_ima_wav '" + Adpcm().string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
  }
  ~TBenchFiles() { std::filesystem::remove_all(FFolder); }

  std::filesystem::path Pcm() const { return FFolder / "pcm16.wav"; }
  std::filesystem::path Adpcm() const { return FFolder / "ima_adpcm.wav"; }

 private:
  void WritePcm() const {
    const auto frames = static_cast<std::uint32_t>(kRate * kSeconds);
    const std::uint32_t dataBytes = frames * kChannels * 2;
    std::string bytes = "RIFF";
    Append32(bytes, 4 + 8 + 16 + 8 + dataBytes);
    bytes += "WAVEfmt ";
    Append32(bytes, 16);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, kChannels, kRate, kRate * kChannels * 2,
                              kChannels * 2,   16,        0};
    bytes.append(reinterpret_cast<const char*>(&format), 16);
    bytes += "data";
    Append32(bytes, dataBytes);
    for (std::uint32_t frame = 0; frame < frames; ++frame)
      for (int channel = 0; channel < kChannels; ++channel) {
        const auto sample = static_cast<std::int16_t>(
            std::lrint(12000 * std::sin(2 * M_PI * 440.0 * (channel + 1) * frame / kRate)));
        bytes.append(reinterpret_cast<const char*>(&sample), 2);
      }
    std::ofstream(Pcm(), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path FFolder;
};

const TBenchFiles& Files() {
  static TBenchFiles files;
  return files;
}

void Check(const TMediaResult& result) {
  if (!result.Ok()) throw std::runtime_error(result.Text);
}

// Reads (and decodes, when the stream is compressed) a whole file in runs of about 1024 frames.
std::size_t PlayFile(const std::filesystem::path& path) {
  std::unique_ptr<TMediaFile> file;
  std::unique_ptr<TMediaAudioStream> stream;
  std::unique_ptr<TMediaConverter> converter;
  Check(TMediaFile::Open(path.string(), file));
  Check(file->GetAudioStream(0, stream));
  if (!stream->IsPcm()) Check(TMediaConverter::Open(stream->Format(), converter));
  const std::uint32_t sampleBytes = stream->Info().SampleSize;
  const std::int64_t samplesPerRun = converter ? 1 : 1024;
  std::vector<std::uint8_t> buffer(samplesPerRun * sampleBytes), pcm;
  std::size_t bytes = 0;
  TMediaReadResult read;
  for (std::int64_t sample = 0;
       stream->Read(sample, samplesPerRun, buffer.data(), buffer.size(), read).Ok();
       sample += read.Samples) {
    if (converter) {
      pcm.clear();
      Check(converter->Convert(buffer.data(), read.Bytes, sample == 0, pcm));
      bytes += pcm.size();
    } else {
      bytes += read.Bytes;
    }
  }
  return bytes;
}

void Run(benchmark::State& state, const std::filesystem::path& path) {
  std::size_t bytes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bytes = PlayFile(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadPcm16Stereo60s(benchmark::State& state) {
  Run(state, Files().Pcm());
}
void BM_DecodeImaAdpcmStereo60s(benchmark::State& state) {
  Run(state, Files().Adpcm());
}

BENCHMARK(BM_ReadPcm16Stereo60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeImaAdpcmStereo60s)->Unit(benchmark::kMillisecond);

}  // namespace
