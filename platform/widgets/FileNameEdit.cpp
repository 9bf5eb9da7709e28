/*
 * A file-name line edit with a browse button beside it, laid out by hand in resizeEvent. The
 * button's click runs browse, which asks the settable dialog function, or the standard open
 * dialog, and puts any pick into the edit. Every text change reaches fileNameChanged through the
 * edit's own textChanged signal.
 */
#include "FileNameEdit.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

QString StandardOpenDialog(QWidget* parent, const QString& currentName, const QString& filter) {
  // An empty name leaves the folder empty, so the dialog picks its own start folder. A relative
  // name resolves against the current working directory.
  const QString folder = currentName.isEmpty() ? QString() : QFileInfo(currentName).absolutePath();
  return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

}  // namespace

FileNameEdit::FileNameEdit(QWidget* parent) : QWidget(parent) {
  FButton.setText(QStringLiteral("…"));
  // The button takes no focus, so tabbing and typing stay with the edit.
  FButton.setFocusPolicy(Qt::NoFocus);
  connect(&FEdit, &QLineEdit::textChanged, this, &FileNameEdit::fileNameChanged);
  connect(&FButton, &QToolButton::clicked, this, &FileNameEdit::browse);
}

void FileNameEdit::browse() {
  // Any dialog function that was set wins over the standard one. A cancel answers an empty string
  // and leaves the text as it was.
  const TOpenDialog& dialog = FOpenDialog ? FOpenDialog : TOpenDialog(StandardOpenDialog);
  const QString picked = dialog(this, fileName(), QString::fromLatin1(kFileNameEditFilter));
  if (!picked.isEmpty()) setFileName(picked);
}

QSize FileNameEdit::sizeHint() const {
  const QSize edit = FEdit.sizeHint();
  // Room for the edit plus a square button as wide as the edit is tall.
  return {edit.width() + edit.height(), edit.height()};
}

void FileNameEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The button is square, at the right end; the edit takes the rest.
  const int side = height();
  // Kept at zero or more when the widget is narrower than it is tall.
  FEdit.setGeometry(0, 0, std::max(0, width() - side), side);
  FButton.setGeometry(width() - side, 0, side, side);
}
