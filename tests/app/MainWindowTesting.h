// Shared by the main window's tests: a QApplication, the fake wave devices (capture "Mic A" and
// "Mic B", output "Speakers") and a dialogs object that records the errors shown.
#pragma once

#include <QApplication>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include "QtTestEnvironment.h"

#include <memory>
#include <string>
#include <vector>

#include "FakeWaveBackend.h"
#include "KVAudioIn.h"
#include "KVAudioMixer.h"
#include "KVAudioOut.h"
#include "KVWavePlayer.h"
#include "MainThread.h"
#include "NXWaterfall.h"
#include "RecordingDialogs.h"
#include "frmMain.h"

namespace main_window_test {

// Runs the jobs posted to the GUI thread (the test's thread) so far and Qt's queued events.
inline void RunPostedJobs() {
  QCoreApplication::processEvents();
  if (auto poster = std::dynamic_pointer_cast<TManualMainThreadPoster>(GetMainThreadPoster()))
    poster->RunPending();
  QCoreApplication::processEvents();
}

// The fake devices and the recording dialogs, installed while it lives.
class TWindowEnvironment {
 public:
  TWindowEnvironment() : FBackend(std::make_shared<TFakeWaveBackend>()), FInstall(FBackend) {
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Mic A"});
    FBackend->AddDevice(EWaveDirection::Capture, {.Name = "Mic B"});
    FBackend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
    RegisterMainFormClasses();
    SetDisplayDialogs(Dialogs);
  }
  ~TWindowEnvironment() { SetDisplayDialogs(nullptr); }

  TFakeWaveBackend& Backend() { return *FBackend; }
  std::shared_ptr<TRecordingDialogs> Dialogs = std::make_shared<TRecordingDialogs>();

 private:
  std::shared_ptr<TFakeWaveBackend> FBackend;
  TScopedWaveBackend FInstall;
};

inline TNXWaterfall& Waterfall(TfmMain& window) {
  return *window.NXWaterfall1;
}

inline std::vector<double> Coefficients(TfmMain& window) {
  std::vector<double> values;
  auto& channels = *window.KVAudioMixer1->GetChannels();
  for (int channel = 0; channel < 3; ++channel)
    values.push_back(channels.GetItem(channel).GetCoefficient());
  return values;
}

}  // namespace main_window_test
