// The real binary's exit as a desktop sees it: started with the tests' desktop ALSA
// configuration (capture fed in real time, playback into a file), its window mapped, then timed
// from the WM_DELETE_WINDOW close to the end of the process, every thread joined. Needs an X
// display: xvfb-run -a build/release/bench/bench_AppExitBench
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "DesktopAlsa.h"
#include "X11Desktop.h"

namespace {

using namespace std::chrono_literals;

void AppCloseToExit(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/veltrano-exit-bench-XXXXXX";
  if (!mkdtemp(pattern)) return state.SkipWithError("cannot make a temporary folder");
  const std::filesystem::path folder = pattern;
  if (!desktop_alsa::Install(folder, desktop_alsa::kDesktopDefault))
    return state.SkipWithError("cannot make the capture pipe");
  {
    desktop_alsa::TPipeFeeder feeder(desktop_alsa::CapturePipe(folder));
    for (auto _ : state) {
      x11_desktop::TProgramRun run;
      if (!run.HasDisplay()) return state.SkipWithError("no X display (run under xvfb-run -a)");
      if (!run.Start(VELTRANO_BINARY) || !run.WaitForWindow("Veltrano", 10s))
        return state.SkipWithError("the program's window did not appear");
      std::this_thread::sleep_for(500ms);  // running: capture, spectra, waterfall rows
      const auto closed = std::chrono::steady_clock::now();
      run.SendDeleteWindow();
      if (!run.WaitForExit(10s) || run.ExitStatus() != 0)
        return state.SkipWithError("the program did not exit with status 0 within 10 s");
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(AppCloseToExit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
