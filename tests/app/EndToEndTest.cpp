// ctest-labels: threading
// The whole program as a user runs it: the program's own entry function with the real ALSA
// backend, on a real X server (under xvfb-run; the ThreadSanitizer build runs it offscreen),
// driven with QTest as a user would: clicks, typing into the file edit, and reading only what a
// user sees (label texts, captions, enabled and checked states, pictures of the window).
//
// ALSA reads the tests' own configuration (DesktopAlsa.h): the default device captures a
// 1378.125 Hz tone in real time and plays back into a file. A second run has a default PCM that
// cannot open, as on a machine without a sound card. Each test runs alone in its process (ALSA
// reads its configuration once per process).
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DesktopAlsa.h"
#include "MainThread.h"
#include "MediaFixtures.h"
#include "NXClockGen.h"
#include "NXWaterfall.h"
#include "TestArtifacts.h"
#include "VeltranoApplication.h"
#include "frmMain.h"

namespace {

using namespace std::chrono_literals;
using namespace desktop_alsa;

constexpr double kFileToneHz = 2756.25;  // bin 16 of 256

std::uintmax_t PlaybackBytes() {
  std::error_code error;
  const auto size = std::filesystem::file_size(PlaybackFile(FixtureFolder()), error);
  return error ? 0 : size;
}

std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

std::string ThreadName(const std::string& id) {
  std::string name;
  std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), name);
  return name;
}

QString LabelText() {
  return fmMain->lblFreq->Widget().text();
}

// A frequency as the label shows it, of at most half the sample rate.
bool IsFrequencyText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.\\d\\d Hz$"));
  const auto match = pattern.match(text);
  return match.hasMatch() && match.captured(1).toInt() <= 22050;
}

void Click(QAbstractButton& button) {
  QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
}

// The pixels of the waterfall as the X server (or the offscreen backing store) holds them. Its
// title, axes and scale stay; its plot fills with rows from the left.
QImage WaterfallPicture() {
  const QImage window = fmMain->screen()->grabWindow(fmMain->winId()).toImage();
  QWidget& waterfall = *fmMain->NXWaterfall1;
  return window.copy(QRect(waterfall.mapTo(fmMain, QPoint(0, 0)), waterfall.size()));
}

// Runs the program's entry function with `scenario` started from its event loop once the
// window is up. Every message box that opens is recorded in `boxes` and accepted with OK, as a
// user would. Answers the entry function's result; a hang aborts the test program.
int RunProgram(const std::function<void()>& scenario, std::vector<QString>& boxes) {
  std::atomic<bool> returned = false;
  std::thread starter([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::dynamic_pointer_cast<TQtMainThreadPoster>(GetMainThreadPoster())) {
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(1ms);
    }
    RunOnMainThread(
        [&] {
          // Accepts message boxes from inside their own event loops.
          auto* watcher = new QTimer(qApp);
          QObject::connect(watcher, &QTimer::timeout, [&boxes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->button(QMessageBox::Ok)) return;
            boxes.push_back(box->text());
            Click(*box->button(QMessageBox::Ok));
          });
          watcher->start(20);
          QTimer::singleShot(0, qApp, [&] {
            const bool shown = QTest::qWaitFor([] { return fmMain && fmMain->isVisible(); }, 10000);
            EXPECT_TRUE(shown) << "the window never showed";
            if (shown) scenario();
            if (fmMain) fmMain->close();  // as the title bar's button does
          });
        },
        TMainThreadCall::AlwaysPost);
    // The hang guard: the whole run takes seconds.
    for (int tenth = 0; tenth < 900 && !returned; ++tenth) std::this_thread::sleep_for(100ms);
    if (!returned) {
      std::fprintf(stderr, "hang: the program did not end\n");
      std::abort();
    }
  });
  static char name[] = "veltrano";
  char* argv[] = {name, nullptr};
  const int result = VeltranoMain(1, argv);
  returned = true;
  starter.join();
  return result;
}

// After the program: no window, no clock, and no thread of ours left; a thread still there is
// one the display libraries keep for the process (D-Bus, glib).
void ExpectNothingLeft(const std::set<std::string>& threadsBefore) {
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(TNXClockGen::LiveCount(), 0);
  static const std::set<std::string> kLibraryThreads = {"QDBusConnection", "gmain", "gdbus",
                                                        "dconf worker", "pool-spawner"};
  for (const std::string& id : ThreadIds()) {
    if (threadsBefore.count(id)) continue;
    EXPECT_TRUE(kLibraryThreads.count(ThreadName(id))) << "thread left: " << ThreadName(id);
  }
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    // A sanitizer's runtime starts its helper thread with the first thread of the process.
    std::thread([] {}).join();
    FThreadsBefore = ThreadIds();
  }
  std::set<std::string> FThreadsBefore;
  std::vector<QString> FBoxes;
};

TEST_F(EndToEnd, CapturesMonitorsAndSwitchesSourcesOnTheDefaultDevice) {
  ASSERT_TRUE(Install(FixtureFolder(), kDesktopDefault));
  const auto wave = FixturePath("tone 2756.wav");
  WriteBytes(wave, WaveFile(PcmFormat(2, kRate, 16),
                            AsBytes(StereoTone(kFileToneHz, 0, std::size_t{4} * kRate))));
  auto feeder = std::make_unique<TPipeFeeder>(CapturePipe(FixtureFolder()));

  const int result = RunProgram(
      [&] {
        // Capture from the default device at start.
        EXPECT_TRUE(QTest::qWaitFor([] { return LabelText() == "1378.13 Hz"; }, 10000))
            << LabelText().toStdString();
        EXPECT_TRUE(fmMain->rbAudioIn->GetChecked());

        // Monitoring: the playback file grows while it is on and stops when it is off.
        Click(fmMain->cbMonitor->Widget());
        EXPECT_TRUE(fmMain->cbMonitor->Widget().isChecked());
        const std::uintmax_t atStart = PlaybackBytes();
        EXPECT_TRUE(QTest::qWaitFor([&] { return PlaybackBytes() > atStart + 4 * 4096; }, 5000));
        Click(fmMain->cbMonitor->Widget());
        EXPECT_FALSE(fmMain->cbMonitor->Widget().isChecked());
        // Once the output has closed, the file keeps its size for half a second.
        std::uintmax_t last = PlaybackBytes();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
              QTest::qWait(500);
              const std::uintmax_t now = PlaybackBytes();
              return std::exchange(last, now) == now;
            },
            5000));

        // White noise: a frequency text that keeps changing.
        Click(fmMain->rbWhiteNoise->Widget());
        EXPECT_TRUE(QTest::qWaitFor([] { return LabelText() != "1378.13 Hz"; }, 5000));
        const QString first = LabelText();
        EXPECT_TRUE(IsFrequencyText(first)) << first.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return LabelText() != first; }, 5000));
        EXPECT_TRUE(IsFrequencyText(LabelText())) << LabelText().toStdString();

        // The waterfall scrolls: two pictures half a second apart differ inside the plot.
        const QImage before = WaterfallPicture();
        QTest::qWait(500);
        const QImage after = WaterfallPicture();
        EXPECT_FALSE(before.isNull());
        EXPECT_NE(before, after);
        EXPECT_TRUE(fmMain->screen()
                        ->grabWindow(fmMain->winId())
                        .save(TestArtifactPath("end-to-end-noise.png")));

        // The wave file: typed into the edit, played to its end.
        Click(fmMain->rbFileWave->Widget());
        QLineEdit& edit = fmMain->edAudioFileName->Widget().edit();
        ASSERT_TRUE(edit.isVisible());
        QPushButton& start = fmMain->btnAudioFileStart->Widget();
        EXPECT_FALSE(start.isEnabled());
        QTest::mouseClick(&edit, Qt::LeftButton);
        QTest::keyClicks(&edit, QString::fromStdString(wave.string()));
        EXPECT_TRUE(start.isEnabled());
        EXPECT_EQ(start.text(), "Start");
        Click(start);
        EXPECT_EQ(start.text(), "Stop");
        EXPECT_FALSE(edit.isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([] { return LabelText() == "2756.25 Hz"; }, 5000))
            << LabelText().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return start.text() == "Start"; }, 10000));
        EXPECT_TRUE(edit.isEnabled());
      },
      FBoxes);
  feeder.reset();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(FBoxes.empty()) << FBoxes.front().toStdString();
  ExpectNothingLeft(FThreadsBefore);
}

TEST_F(EndToEnd, WithoutASoundCardSaysSoAndRunsOn) {
  ASSERT_TRUE(Install(FixtureFolder(), kNoSoundCard));
  const int result = RunProgram(
      [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return FBoxes.size() == 1; }, 10000));
        // Noise and files need no sound card.
        Click(fmMain->rbWhiteNoise->Widget());
        EXPECT_TRUE(QTest::qWaitFor([] { return IsFrequencyText(LabelText()); }, 5000))
            << LabelText().toStdString();
        // The device list: the default first, then the hinted PCMs.
        const std::vector<std::string> devices = fmMain->cbAudioInDevices->Items();
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(devices.front(), "Default");
        EXPECT_NE(std::find(devices.begin(), devices.end(), "Test Capture"), devices.end());
        // Monitoring cannot open the output either, and says so the same way.
        Click(fmMain->cbMonitor->Widget());
        EXPECT_TRUE(QTest::qWaitFor([&] { return FBoxes.size() == 2; }, 5000));
      },
      FBoxes);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(FBoxes.size(), 2u);
  // The code in decimal, then in hexadecimal.
  static const QRegularExpression pattern(
      QStringLiteral("^Can't open audio device\\. - (\\d+) - ([0-9A-F]+)$"));
  for (const QString& text : FBoxes) {
    const auto match = pattern.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1).toUInt(), match.captured(2).toUInt(nullptr, 16));
  }
  ExpectNothingLeft(FThreadsBefore);
}

}  // namespace
