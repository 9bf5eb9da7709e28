#include "VeltranoApplication.h"

#include <QMessageBox>

#include <exception>
#include <memory>

#include "VCLGraphics.h"
#include "frmMain.h"

TQtMainThreadPoster::TQtMainThreadPoster() = default;

void TQtMainThreadPoster::Post(TJob job) {
  TManualMainThreadPoster::Post(std::move(job));
  if (!FWakePending.exchange(true)) Wake();
}

void TQtMainThreadPoster::Wake() {
  QMetaObject::invokeMethod(
      &FReceiver,
      [this] {
        // Cleared before running, so a job posted while these run brings another wake-up.
        FWakePending = false;
        RunPending();
      },
      Qt::QueuedConnection);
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
