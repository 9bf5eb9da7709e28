// The real binary's exit as a desktop sees it: started with the tests' desktop ALSA
// configuration (capture fed in real time, playback into a file), its window mapped, then timed
// from the WM_DELETE_WINDOW close to the end of the process, every thread joined. Three states:
// capturing only; a wave file playing for 2 s (picked and started through the window as a user
// does); a short wave file that has just played to its end. Printed beside the mean: the slowest
// exit and how many ended within 200 ms. Needs an X display:
//   xvfb-run -a build/release/bench/bench_AppExitBench
// --binary=path times another build of the program.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchFlags.h"
#include "DesktopAlsa.h"
#include "X11Desktop.h"

namespace {

using namespace std::chrono_literals;

std::string gBinary = VELTRANO_BINARY;

enum TExitCase { ecCapturing, ecFilePlaying, ecFileJustPlayed };

// A stereo 16-bit 44100 Hz wave file of a 1 kHz tone lasting `seconds`.
void WriteToneFile(const std::filesystem::path& path, double seconds) {
  const auto frames = std::uint32_t(seconds * desktop_alsa::kRate);
  const std::uint32_t bytes = frames * 4;
  std::ofstream file(path, std::ios::binary);
  const auto put = [&](std::uint32_t value, int size) {
    file.write(reinterpret_cast<const char*>(&value), size);  // little-endian host
  };
  file.write("RIFF", 4);
  put(36 + bytes, 4);
  file.write("WAVEfmt ", 8);
  put(16, 4);
  put(1, 2);  // PCM
  put(2, 2);
  put(desktop_alsa::kRate, 4);
  put(desktop_alsa::kRate * 4, 4);
  put(4, 2);
  put(16, 2);
  file.write("data", 4);
  put(bytes, 4);
  for (const std::int16_t sample : desktop_alsa::StereoTone(1000, 0, frames))
    put(std::uint16_t(sample), 2);
}

// Picks `file` as the source and starts it, through the window's controls: the source button
// "Fichier wav", the file name typed into its edit, then "Start". False when the window did not
// take the input.
bool PlayFile(x11_desktop::TProgramRun& run, const std::filesystem::path& file) {
  // The file's edit and its Start button take the place of the device list.
  const auto controls = [&] { return run.WindowPicture(336, 16, 305, 60); };
  const QImage before = controls();
  run.Click(257 + 10, 20 + 8);  // rbFileWave
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (controls() == before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  run.Click(336 + 60, 16 + 10);  // edAudioFileName's text
  run.Type(file.string());
  std::this_thread::sleep_for(200ms);
  run.Click(592 + 24, 43 + 12);  // btnAudioFileStart
  return true;
}

void AppCloseToExit(benchmark::State& state) {
  const auto exitCase = TExitCase(state.range(0));
  signal(SIGPIPE, SIG_IGN);
  // Only characters typed without a modifier: the path is typed into the window.
  const std::filesystem::path folder =
      std::filesystem::path("/tmp") / ("veltrano-exit-bench-" + std::to_string(getpid()));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!std::filesystem::create_directory(folder))
    return state.SkipWithError("cannot make a temporary folder");
  if (!desktop_alsa::Install(folder, desktop_alsa::kDesktopDefault))
    return state.SkipWithError("cannot make the capture pipe");
  const std::filesystem::path tone = folder / "tone.wav";
  WriteToneFile(tone, exitCase == ecFileJustPlayed ? 0.3 : 30);
  {
    desktop_alsa::TPipeFeeder feeder(desktop_alsa::CapturePipe(folder));
    x11_desktop::TServerHold server;
    double slowest = 0;
    int within200ms = 0;
    for (auto _ : state) {
      x11_desktop::TProgramRun run;
      if (!run.HasDisplay()) return state.SkipWithError("no X display (run under xvfb-run -a)");
      if (!run.Start(gBinary, exitCase != ecCapturing) || !run.WaitForWindow("Veltrano", 10s))
        return state.SkipWithError("the program's window did not appear");
      std::this_thread::sleep_for(500ms);  // running: capture, spectra, waterfall rows
      if (exitCase != ecCapturing) {
        if (!PlayFile(run, tone)) return state.SkipWithError("the window took no input");
        std::this_thread::sleep_for(exitCase == ecFileJustPlayed ? 1000ms : 2000ms);
      }
      const auto closed = std::chrono::steady_clock::now();
      run.SendDeleteWindow();
      if (!run.WaitForExit(10s) || run.ExitStatus() != 0)
        return state.SkipWithError("the program did not exit with status 0 within 10 s");
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
      state.SetIterationTime(seconds);
      slowest = std::max(slowest, seconds);
      if (seconds <= 0.2) ++within200ms;
    }
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["within_200ms"] = within200ms;
  }
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(AppCloseToExit)
    ->ArgName("state")  // 0 capturing, 1 a file playing, 2 a file just played
    ->Arg(ecCapturing)
    ->Arg(ecFilePlaying)
    ->Arg(ecFileJustPlayed)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gBinary = app_bench::TakeTextFlag(argc, argv, "binary", gBinary);
  return app_bench::RunBenchmarks(argc, argv);
}
