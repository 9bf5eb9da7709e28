// A one-line file-name edit with a browse button that opens a file-open dialog.
//
// The dialog is reached through a settable function, so tests (and hosts with their own
// dialogs) replace it; the standard one is QFileDialog::getOpenFileName with the filter
// kFileNameEditFilter. Disabling the edit disables its button too.
// fileNameChanged fires on every change of the text: typing, a pick in the dialog, setFileName.
//
// GUI thread only.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

inline constexpr const char* kFileNameEditFilter =
    "Wave and AVI files (*.wav *.avi);;All files (*)";

class FileNameEdit : public QWidget {
  Q_OBJECT

 public:
  // Answers the picked file, or an empty string when the user cancelled.
  using TOpenDialog =
      std::function<QString(QWidget* parent, const QString& currentName, const QString& filter)>;

  explicit FileNameEdit(QWidget* parent = nullptr);

  QString fileName() const { return FEdit.text(); }
  void setFileName(const QString& name) { FEdit.setText(name); }
  // Empty restores the standard dialog.
  void setOpenDialog(TOpenDialog dialog) { FOpenDialog = std::move(dialog); }
  // Opens the dialog as the button does; a pick replaces the text.
  void browse();

  QLineEdit& edit() { return FEdit; }
  QToolButton& browseButton() { return FButton; }
  QSize sizeHint() const override;

 signals:
  void fileNameChanged(const QString& name);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit FEdit{this};
  QToolButton FButton{this};
  TOpenDialog FOpenDialog;
};
