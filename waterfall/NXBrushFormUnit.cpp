/*
 * Builds the small brush editor and the colour swatch helpers that the property pages share. A
 * swatch holds its colour in two places: a dynamic property, which SwatchColor reads back, and the
 * palette, which paints it. The form writes each style or colour choice straight into the brush it
 * was given and then calls FOnChange. EditBrush sets that callback only after the form is built,
 * so building the form fires nothing. It calls the callback once more only when the dialog is
 * accepted.
 */
#include "NXBrushFormUnit.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "NXDisplayDialogs.h"

void SetSwatchColor(QFrame* swatch, TColor color) {
  // The colour is stored as a 32-bit integer so that SwatchColor can recover the exact TColor
  // without converting back from QColor.
  swatch->setProperty("SwatchColor", QVariant::fromValue(std::int32_t(color)));
  QPalette palette = swatch->palette();
  palette.setColor(QPalette::Window, ColorToQColor(color));
  swatch->setPalette(palette);
  swatch->update();
}

TColor SwatchColor(const QFrame* swatch) {
  // A swatch that was never coloured has no such property, and an invalid QVariant yields 0, so it
  // reads back as TColor(0).
  return TColor(swatch->property("SwatchColor").value<std::int32_t>());
}

QFrame* NewSwatch(QWidget* parent, QSize size) {
  auto* swatch = new QFrame(parent);
  // NewSwatch sets autoFillBackground, so the palette's Window colour set by SetSwatchColor fills
  // the frame.
  swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  swatch->setAutoFillBackground(true);
  swatch->setFixedSize(size);
  return swatch;
}

TNXBrushForm::TNXBrushForm(QWidget* owner, TNXDisplayBrush& brush)
    : TNXOkDialog(owner, false), FBrush(brush) {
  setWindowTitle(QStringLiteral("Brush"));
  BrushStyleComboBox = new QComboBox(this);
  BrushStyleComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TBrushStyle{})));
  // List index i stands for TBrushStyle(i), here and in BrushStyleComboBoxChange. activated fires
  // only on a user choice, so this setCurrentIndex triggers no change.
  BrushStyleComboBox->setCurrentIndex(int(brush.GetStyle()));
  ColorPaintBox = NewSwatch(this);
  SetSwatchColor(ColorPaintBox, brush.GetColor());
  PointColorButton = new QPushButton(QStringLiteral("&Color..."), this);
  auto* styleLabel = new QLabel(QStringLiteral("&Style"), this);
  styleLabel->setBuddy(BrushStyleComboBox);
  auto* layout = new QGridLayout(this);
  layout->addWidget(styleLabel, 0, 0);
  layout->addWidget(BrushStyleComboBox, 0, 1, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Color"), this), 1, 0);
  layout->addWidget(ColorPaintBox, 1, 1);
  layout->addWidget(PointColorButton, 1, 2);
  layout->addWidget(OkButton, 2, 2);
  InstallKeyFilter(this);
  connect(PointColorButton, &QPushButton::clicked, this, [this] { PointColorButtonClick(); });
  connect(BrushStyleComboBox, &QComboBox::activated, this,
          [this](int index) { BrushStyleComboBoxChange(index); });
  resize(QSize(186, 129).expandedTo(minimumSizeHint()));
}

void TNXBrushForm::PointColorButtonClick() {
  TColor color = FBrush.GetColor();
  // The colour goes in and comes back through the same variable. A cancelled dialog returns false
  // and leaves the brush, the swatch and FOnChange untouched.
  if (!DisplayDialogs().ExecColorDialog(this, color)) return;
  FBrush.SetColor(color);
  SetSwatchColor(ColorPaintBox, color);
  if (FOnChange) FOnChange(this);
}

void TNXBrushForm::BrushStyleComboBoxChange(int index) {
  if (index < 0) return;
  FBrush.SetStyle(TBrushStyle(index));
  FBrush.SetColor(SwatchColor(ColorPaintBox));
  if (FOnChange) FOnChange(this);
}

void EditBrush(QWidget* owner, TNXDisplayBrush& brush, const TNXNotifyEvent& onChange) {
  TNXBrushForm form(owner, brush);
  form.FOnChange = onChange;
  // A rejected close calls nothing more, and the changes already written into the brush stay
  // there.
  if (form.exec() == QDialog::Accepted && onChange) onChange(&form);
}
