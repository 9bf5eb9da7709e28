// The main window's start-up and shut-down on the fake devices, offscreen: reading the embedded
// form (every control, the waterfall and the chain), OnCreate with the capture starting, and
// the destruction that stops and joins the chain before freeing the widgets. Beside it, reading
// and freeing the same form without OnCreate and without the widgets' fitting, to show what the
// handlers and the capture device add.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

#include "FakeWaveBackend.h"
#include "frmMain.h"

namespace {

// One QApplication and one set of fake devices for the whole program.
void Prepare() {
  static bool done = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "main-window-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
    auto backend = std::make_shared<TFakeWaveBackend>();
    backend->AddDevice(EWaveDirection::Capture, {.Name = "Mic A"});
    backend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
    SetWaveBackend(backend);
    RegisterMainFormClasses();
    return true;
  }();
  (void)done;
}

void MainWindowCreateAndDestroy(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    std::unique_ptr<TfmMain> window = TfmMain::Create();
    benchmark::DoNotOptimize(window.get());
  }
}
BENCHMARK(MainWindowCreateAndDestroy)->Unit(benchmark::kMillisecond);

void MainWindowReadFormOnly(benchmark::State& state) {
  Prepare();
  const std::string text = MainFormText();
  for (auto _ : state) {
    auto window = std::make_unique<TfmMain>();
    window->ReadFormDescription(text);
    benchmark::DoNotOptimize(window.get());
  }
}
BENCHMARK(MainWindowReadFormOnly)->Unit(benchmark::kMillisecond);

}  // namespace
