#include "NXDisplayDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>

namespace {

class TNXStandardDisplayDialogs final : public INXDisplayDialogs {
 public:
  bool ExecPrintDialog(QWidget* owner, QPrinter& printer) override {
    QPrintDialog dialog(&printer, owner);
    return dialog.exec() == QDialog::Accepted;
  }

  std::optional<std::string> ExecSaveDialog(QWidget* owner, const std::string& filter,
                                            const std::string& defaultExt) override {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString::fromStdString(filter));
    dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
  }

  void ShowError(QWidget* owner, const std::string& message) override {
    QMessageBox::critical(owner, QString(), QString::fromStdString(message));
  }
};

std::shared_ptr<INXDisplayDialogs>& Installed() {
  static std::shared_ptr<INXDisplayDialogs> dialogs;
  return dialogs;
}

}  // namespace

void SetDisplayDialogs(std::shared_ptr<INXDisplayDialogs> dialogs) {
  Installed() = std::move(dialogs);
}

INXDisplayDialogs& DisplayDialogs() {
  static TNXStandardDisplayDialogs standard;
  if (INXDisplayDialogs* installed = Installed().get()) return *installed;
  return standard;
}
