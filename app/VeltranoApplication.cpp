#include "VeltranoApplication.h"

#include <QMessageBox>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>

#include "Exceptions.h"
#include "VCLGraphics.h"
#include "frmMain.h"

TQtMainThreadPoster::TQtMainThreadPoster() : FWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (FWakeFd < 0) throw Exception("Cannot create the main thread's wake-up event");
  FNotifier = std::make_unique<QSocketNotifier>(FWakeFd, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { RunWoken(); });
}

TQtMainThreadPoster::~TQtMainThreadPoster() {
  FNotifier.reset();
  close(FWakeFd);
}

void TQtMainThreadPoster::Post(TJob job) {
  TManualMainThreadPoster::Post(std::move(job));
  if (FWakePending.exchange(true)) return;
  const std::uint64_t one = 1;
  // Cannot fail short of a closed descriptor: the count only overflows after 2^64 - 2 posts.
  [[maybe_unused]] const ssize_t written = write(FWakeFd, &one, sizeof one);
}

void TQtMainThreadPoster::RunWoken() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(FWakeFd, &count, sizeof count);
  // Cleared before running, so a job posted while these run brings another wake-up.
  FWakePending = false;
  // A job that raises (a device failure reported from another thread) is shown in the error box,
  // as any failure of a GUI event is, and the jobs after it still run.
  for (;;) {
    try {
      RunPending();
      return;
    } catch (const std::exception& error) {
      DisplayDialogs().ShowError(nullptr, error.what());
    } catch (...) {
      DisplayDialogs().ShowError(nullptr, "Unknown exception");
    }
  }
}

TVeltranoDialogs::TVeltranoDialogs() : FStandard(DisplayDialogs()) {}

bool TVeltranoDialogs::ExecPrintDialog(QWidget* owner, QPrinter& printer) {
  return FStandard.ExecPrintDialog(owner, printer);
}

std::optional<std::string> TVeltranoDialogs::ExecSaveDialog(QWidget* owner,
                                                            const std::string& filter,
                                                            const std::string& defaultExt) {
  return FStandard.ExecSaveDialog(owner, filter, defaultExt);
}

void TVeltranoDialogs::ShowError(QWidget* owner, const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Veltrano"),
                  QString::fromStdString(message), QMessageBox::Ok, owner);
  box.exec();
}

TVeltranoApplication::TVeltranoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVeltranoApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    DisplayDialogs().ShowError(nullptr, error.what());
  } catch (...) {
    DisplayDialogs().ShowError(nullptr, "Unknown exception");
  }
  return false;
}

int VeltranoMain(int argc, char* argv[]) {
  RegisterMainFormClasses();
  TVeltranoApplication application(argc, argv);
  LoadSysColorsFromPalette(QApplication::palette());
  auto poster = std::make_shared<TQtMainThreadPoster>();
  SetMainThreadPoster(poster);
  SetDisplayDialogs(std::make_shared<TVeltranoDialogs>());
  int result = 1;
  try {
    std::unique_ptr<TfmMain> window = TfmMain::Create();
    window->show();
    result = application.exec();
  } catch (const std::exception& error) {
    DisplayDialogs().ShowError(nullptr, error.what());
  }
  SetDisplayDialogs(nullptr);
  SetMainThreadPoster(nullptr);
  return result;
}
