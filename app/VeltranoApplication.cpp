#include "VeltranoApplication.h"

#include <QAbstractEventDispatcher>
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
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    FBeforeBlocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                       [this] { BeforeBlocking(); });
}

TQtMainThreadPoster::~TQtMainThreadPoster() {
  QObject::disconnect(FBeforeBlocking);
  FNotifier.reset();
  close(FWakeFd);
}

void TQtMainThreadPoster::Post(TJob job) {
  if (Queue(std::move(job))) Wake();
}

void TQtMainThreadPoster::Wake() {
  ++FWakeUps;
  const std::uint64_t one = 1;
  // Cannot fail short of a closed descriptor: the count only overflows after 2^64 - 2 posts.
  [[maybe_unused]] const ssize_t written = write(FWakeFd, &one, sizeof one);
}

void TQtMainThreadPoster::RunWoken() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(FWakeFd, &count, sizeof count);
  ++FDrains;
  // A job that raises (a device failure reported from another thread) is shown in the error box,
  // as any failure of a GUI event is, and the jobs after it still run in this drain.
  for (bool drained = false; !drained;) {
    try {
      RunPending();
      drained = true;
    } catch (const std::exception& error) {
      DisplayDialogs().ShowError(nullptr, error.what());
    } catch (...) {
      DisplayDialogs().ShowError(nullptr, "Unknown exception");
    }
  }
  --FDrains;
}

void TQtMainThreadPoster::BeforeBlocking() {
  // A nested event loop inside a job is about to wait: the drain it holds up keeps the wake-up
  // pending, so jobs queued behind it, or posted while it waits, need a wake-up of their own to
  // run in this loop.
  if (FDrains > 0 && SuspendDrain()) Wake();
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
