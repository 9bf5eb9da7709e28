// A read retried at a spot of a file where the medium fails, as a player retries it at every pump
// while the spot fails (under its write lock): the time of one retry, for files of about 0.4, 1.5
// and 6 MB in a wave file and in AVI files with and without an index. It should not grow with the
// file. The failing medium is the media tests' (MediaFixtures.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "MediaFile.h"
#include "MediaFixtures.h"
#include "WaveFormatCheck.h"

namespace {

const char* const kContainers[] = {"wave", "avi", "avi_without_index"};

// Frames of 8-bit mono at 8000 Hz, in AVI chunks of a hundredth of a second: an index of about a
// sixth of the file.
TBlockFile BlockFile(std::int64_t container) {
  return {kContainers[container], PcmFormat(1, 8000, 8), container != 0, container == 1, 100};
}

void Check(const TMediaResult& result) {
  if (!result.Ok()) throw std::runtime_error(result.Text);
}

// range(0): the container (kContainers); range(1): the samples' kilobytes.
void BM_RetryAtAFailingSpot(benchmark::State& state) {
  const TBlockFile file = BlockFile(state.range(0));
  const TBytes data(static_cast<std::size_t>(state.range(1)) << 10, 0x80);
  const TBytes bytes = file.Of(data);
  const auto path =
      FixturePath(std::string("retry_") + file.Name + "_" + std::to_string(state.range(1)));
  WriteBytes(path, bytes);
  std::unique_ptr<TMediaFile> opened;
  std::unique_ptr<TMediaAudioStream> stream;
  Check(TMediaFile::Open(path.string(), opened));
  Check(opened->GetAudioStream(0, stream));
  TFailingMedium medium(path);
  medium.FailSpot(bytes.size() * 6 / 10, bytes.size() * 7 / 10);
  constexpr std::int64_t kCount = 1024;
  TBytes buffer(kCount);
  TMediaReadResult read;
  std::int64_t sample = 0;
  while (stream->Read(sample, kCount, buffer.data(), buffer.size(), read).Ok())
    sample += read.Samples;
  for (auto _ : state) {
    if (stream->Read(sample, kCount, buffer.data(), buffer.size(), read).Status !=
        TMediaStatus::msReadError)
      throw std::runtime_error("the spot read");
  }
  medium.Restore();
  state.SetLabel(file.Name);
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_RetryAtAFailingSpot)
    ->ArgsProduct({{0, 1, 2}, {400, 1500, 6000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
