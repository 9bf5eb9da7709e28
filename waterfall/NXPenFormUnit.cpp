/*
 * Edits a display pen in place through a small modal dialog: each control writes its value
 * straight into the pen and then calls the change callback, so the caller can redraw while the
 * dialog is still open. The constructor builds and connects the controls first and fills them from
 * the pen afterwards. FInUpdate is set during the filling, so the text changes of the width edit
 * reach neither the pen nor the callback. EditPen keeps the dialog for one exec and reports a last
 * change when it closes.
 */
#include "NXPenFormUnit.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "NXBrushFormUnit.h"
#include "NXDisplayDialogs.h"

TNXPenForm::TNXPenForm(QWidget* owner, TNXDisplayPen& pen) : TNXOkDialog(owner, false), FPen(pen) {
  // Stays set until the end of the constructor, because filling the width edit emits textChanged,
  // which WidthEditChange must ignore.
  FInUpdate = true;
  setWindowTitle(QStringLiteral("Pen"));
  PenModeComboBox = new QComboBox(this);
  PenStyleComboBox = new QComboBox(this);
  PointSizeUpDown = new TNXUpDownEdit(this);
  PointSizeUpDown->SetRange(1, 500);
  WidthEdit = PointSizeUpDown->Edit();
  WidthEdit->setText(QStringLiteral("1"));
  ColorPaintBox = NewSwatch(this);
  PointColorButton = new QPushButton(QStringLiteral("&Color..."), this);

  auto* layout = new QGridLayout(this);
  const auto addRow = [&](int row, const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(control);
    layout->addWidget(label, row, 0);
    layout->addWidget(control, row, 1, 1, 2);
  };
  addRow(0, QStringLiteral("&Mode"), PenModeComboBox);
  addRow(1, QStringLiteral("&Style"), PenStyleComboBox);
  addRow(2, QStringLiteral("&Width"), PointSizeUpDown);
  layout->addWidget(new QLabel(QStringLiteral("Color"), this), 3, 0);
  layout->addWidget(ColorPaintBox, 3, 1);
  layout->addWidget(PointColorButton, 3, 2);
  layout->addWidget(OkButton, 4, 2);
  InstallKeyFilter(this);

  connect(PointColorButton, &QPushButton::clicked, this, [this] { PointColorButtonClick(); });
  connect(PenStyleComboBox, &QComboBox::activated, this,
          [this](int index) { PenStyleComboBoxChange(index); });
  connect(PenModeComboBox, &QComboBox::activated, this,
          [this](int index) { PenModeComboBoxChange(index); });
  connect(WidthEdit, &QLineEdit::textChanged, this, [this] { WidthEditChange(); });
  WidthEdit->OnKeyPress = [this](QChar& key) { WidthEditKeyPress(key); };

  PointSizeUpDown->SetPosition(pen.GetWidth());
  WidthEdit->setText(QString::number(pen.GetWidth()));
  // The names come in ordinal order, so a combo index is the enum value that the change handlers
  // cast back.
  PenStyleComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TPenStyle{})));
  PenStyleComboBox->setCurrentIndex(int(pen.GetStyle()));
  PenModeComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TPenMode{})));
  PenModeComboBox->setCurrentIndex(int(pen.GetMode()));
  SetSwatchColor(ColorPaintBox, pen.GetColor());
  resize(QSize(185, 177).expandedTo(minimumSizeHint()));
  FInUpdate = false;
}

void TNXPenForm::Changed() {
  if (FOnChange) FOnChange(this);
}

void TNXPenForm::PointColorButtonClick() {
  TColor color = FPen.GetColor();
  // A cancelled colour box returns false and leaves the pen, the swatch and the callback
  // untouched.
  if (!DisplayDialogs().ExecColorDialog(this, color)) return;
  FPen.SetColor(color);
  SetSwatchColor(ColorPaintBox, color);
  Changed();
}

void TNXPenForm::PenStyleComboBoxChange(int index) {
  // Index -1 means no item is chosen, and it is never cast to a style.
  if (FInUpdate || index < 0) return;
  FPen.SetStyle(TPenStyle(index));
  Changed();
}

void TNXPenForm::PenModeComboBoxChange(int index) {
  if (FInUpdate || index < 0) return;
  FPen.SetMode(TPenMode(index));
  Changed();
}

void TNXPenForm::WidthEditChange() {
  if (FInUpdate) return;
  const QString text = WidthEdit->text();
  QString digits;
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') digits += c;
  // Example: typing "1x2" gives "12", which is written back; the second call finds the digits
  // equal to the text and sets width 12.
  if (digits != text) {
    // The cleaned text comes back through this handler, which then applies it.
    WidthEdit->setText(digits);
    return;
  }
  // An emptied edit gives width 1.
  FPen.SetWidth(DigitsToInt(digits, 1));
  Changed();
}

void TNXPenForm::WidthEditKeyPress(QChar& key) {
  // The dialog's key filter sees Enter first and closes the dialog while OK is the default.
  // Otherwise Enter reaches this handler, which only gives OK the default back, so a second Enter
  // closes.
  if (key == QChar(kKeyEnter)) {
    OkButton->setDefault(true);
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    OkButton->setDefault(true);
  } else if (key >= u'0' && key <= u'9') {
    OkButton->setDefault(false);
  } else if (key.isPrint()) {
    key = QChar();
  }
}

// Since reject is turned into accept, every close returns Accepted, and a set callback always runs
// once more then.
void EditPen(QWidget* owner, TNXDisplayPen& pen, const TNXNotifyEvent& onChange) {
  TNXPenForm form(owner, pen);
  form.FOnChange = onChange;
  if (form.exec() == QDialog::Accepted && onChange) onChange(&form);
}
