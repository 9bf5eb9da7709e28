// The real binary as a user's desktop runs it, from outside: started with the tests' desktop
// ALSA configuration (DesktopAlsa.h), its window must be mapped within 10 s; a picture of the
// screen is saved; a WM_DELETE_WINDOW close must end the process with status 0 (10 s hang
// guard; the exit time is printed, and measured in bench/AppExitBench).
//
// Usage: binary_smoke PROGRAM PICTURE.png   (on an X display, e.g. under xvfb-run -a)
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "DesktopAlsa.h"
#include "X11Desktop.h"

namespace {

int Fail(const char* message) {
  std::fprintf(stderr, "binary smoke test failed: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace std::chrono_literals;
  if (argc != 3) return Fail("usage: binary_smoke PROGRAM PICTURE.png");
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/veltrano-smoke-XXXXXX";
  if (!mkdtemp(pattern)) return Fail("cannot make a temporary folder");
  const std::filesystem::path folder = pattern;
  const auto removeFolder = std::shared_ptr<void>(nullptr, [&](void*) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  if (!desktop_alsa::Install(folder, desktop_alsa::kDesktopDefault))
    return Fail("cannot make the capture pipe");
  desktop_alsa::TPipeFeeder feeder(desktop_alsa::CapturePipe(folder));

  x11_desktop::TProgramRun run;
  if (!run.HasDisplay()) return Fail("no X display");
  if (!run.Start(argv[1])) return Fail("cannot start the program");
  if (!run.WaitForWindow("Veltrano", 10s)) return Fail("no Veltrano window mapped within 10 s");
  std::this_thread::sleep_for(1s);  // a few waterfall rows
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), ignored);
  if (!run.ScreenPicture().save(argv[2])) return Fail("cannot save the screen's picture");
  const auto closed = std::chrono::steady_clock::now();
  run.SendDeleteWindow();
  if (!run.WaitForExit(10s)) return Fail("the program did not end within 10 s of WM_DELETE_WINDOW");
  const double milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closed).count();
  const int status = run.ExitStatus();
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "the program ended on signal %d\n", WTERMSIG(status));
    return Fail("the program did not exit");
  }
  std::printf("exit %d, %.1f ms after WM_DELETE_WINDOW\n", WEXITSTATUS(status), milliseconds);
  return WEXITSTATUS(status) == 0 ? 0 : Fail("the program's exit status is not 0");
}
