// The program's entry function and what it installs around the main window:
//
//   TQtMainThreadPoster   the main-thread executor's poster for the Qt event loop
//   TVeltranoDialogs      the program's dialogs: the error box titled "Veltrano"
//   TVeltranoApplication  the QApplication whose notify is the last net for exceptions
//   VeltranoMain          registration, application, window, event loop, shut-down
#pragma once

#include <QApplication>
#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cstdint>
#include <memory>

#include "MainThread.h"
#include "NXDisplayDialogs.h"

// Keeps the posted jobs in the runtime's mutex-guarded queue (TManualMainThreadPoster) and
// wakes the Qt event loop, which then runs every queued job on the GUI thread. One wake-up
// serves a batch: a post writes nothing while a wake-up is pending, from the first post into an
// empty queue until the GUI thread has run the queue empty. A job that runs a nested event loop
// (a modal box) holds that drain open; before that loop waits, the next post is let wake it
// again, so jobs posted meanwhile still run. The wake-up is a count on an eventfd watched by a
// socket notifier of the GUI thread: no memory passes from the posting thread through Qt, whose
// event queue locks ThreadSanitizer cannot see; what the jobs carry passes the runtime's mutex
// only. A job that raises is shown in the error box (DisplayDialogs().ShowError); the others
// still run. Posts made inside a burst (TMainThreadPostBurst) write their wake-up when the burst
// ends.
//
// Threading: Post from any thread. Create and destroy on the GUI thread, with the event loop's
// QApplication alive, once no other thread posts any more.
class TQtMainThreadPoster : public TManualMainThreadPoster {
 public:
  TQtMainThreadPoster();
  ~TQtMainThreadPoster() override;
  void Post(TJob job) override;
  bool PostWithoutWakeUp(TJob job) override { return Queue(std::move(job)); }
  void WakeUp() override { Wake(); }
  // The wake-ups written so far.
  std::uint64_t WakeUpCount() const { return FWakeUps; }

 private:
  void Wake();
  void RunWoken();
  void BeforeBlocking();

  int FWakeFd;
  std::unique_ptr<QSocketNotifier> FNotifier;
  QMetaObject::Connection FBeforeBlocking;
  int FDrains = 0;  // drains in progress (nested by modal loops); GUI thread only
  std::atomic<std::uint64_t> FWakeUps = 0;
};

// The standard print and save dialogs, and the application's error box: title "Veltrano",
// error icon, the message, OK. GUI thread only.
class TVeltranoDialogs : public INXDisplayDialogs {
 public:
  TVeltranoDialogs();
  bool ExecPrintDialog(QWidget* owner, QPrinter& printer) override;
  std::optional<std::string> ExecSaveDialog(QWidget* owner, const std::string& filter,
                                            const std::string& defaultExt) override;
  void ShowError(QWidget* owner, const std::string& message) override;

 private:
  INXDisplayDialogs& FStandard;
};

// An exception that escapes an event handler ends in the error box instead of the process.
class TVeltranoApplication : public QApplication {
 public:
  TVeltranoApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The program: registers the form's classes, creates the application, installs the poster and
// the dialogs, creates and shows the main window, runs the event loop, then destroys the
// window (the chain first, then the widgets) before the application. Answers the exit code.
int VeltranoMain(int argc, char* argv[]);
