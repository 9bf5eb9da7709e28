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
#include <memory>

#include "MainThread.h"
#include "NXDisplayDialogs.h"

// Keeps the posted jobs in the runtime's mutex-guarded queue (TManualMainThreadPoster) and
// wakes the Qt event loop, which then runs every queued job on the GUI thread; wake-ups
// coalesce while one is pending. The wake-up is a count on an eventfd watched by a socket
// notifier of the GUI thread: no memory passes from the posting thread through Qt, whose event
// queue locks ThreadSanitizer cannot see; what the jobs carry passes the runtime's mutex only.
// A job that raises is shown in the error box (DisplayDialogs().ShowError); the others still run.
//
// Threading: Post from any thread. Create and destroy on the GUI thread, with the event loop's
// QApplication alive, once no other thread posts any more.
class TQtMainThreadPoster : public TManualMainThreadPoster {
 public:
  TQtMainThreadPoster();
  ~TQtMainThreadPoster() override;
  void Post(TJob job) override;

 private:
  void RunWoken();

  int FWakeFd;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::atomic<bool> FWakePending = false;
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
