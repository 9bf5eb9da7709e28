/*
 * Builds the "Levels" property page and writes each edit straight into the waterfall's level view
 * held in FLevels. The constructor lays out the widgets, loads them from the view, and only then
 * connects the signals, so the initial load writes nothing back. The check boxes and the scale
 * combo apply at once. The name edit applies its text only on exit or Enter, Escape restores the
 * stored text, and OK stops being the dialog's default while a typed name is pending.
 */
#include "NXWaterfallLevelsFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "NXLevelDisplay.h"

TNXWaterfallLevelsForm::TNXWaterfallLevelsForm(TDQCommonPropertiesForm& owner,
                                               TNXWaterfallDisplayLevelView& levels, int)
    : TNXPropertyPageForm(owner, QStringLiteral("Levels"), QSize(330, 134)), FLevels(levels) {
  VisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), this);
  auto* axisBox = new QGroupBox(QStringLiteral(" Axis "), this);
  AxisVisibleCheckBox = new QCheckBox(QStringLiteral("V&isible"), axisBox);
  ScaleModeComboBox = new QComboBox(axisBox);
  ScaleModeComboBox->addItems({QStringLiteral("Linear"), QStringLiteral("Logarithmic"),
                               QStringLiteral("Logarithmic Decades")});
  auto* scaleCaption = new QLabel(QStringLiteral("&Scale Mode:"), axisBox);
  scaleCaption->setBuddy(ScaleModeComboBox);
  auto* axisLayout = new QGridLayout(axisBox);
  axisLayout->addWidget(AxisVisibleCheckBox, 0, 0, 1, 2);
  axisLayout->addWidget(scaleCaption, 1, 0);
  axisLayout->addWidget(ScaleModeComboBox, 1, 1);
  NameEdit = new TNXPageEdit(this);
  auto* nameCaption = new QLabel(QStringLiteral("&Name"), this);
  nameCaption->setBuddy(NameEdit);
  auto* labelBox = new QGroupBox(QStringLiteral(" Label "), this);
  LabelVisibleCheckBox = new QCheckBox(QStringLiteral("Vi&sible"), labelBox);
  BitBtn3 = new QPushButton(QStringLiteral("&Font..."), labelBox);
  auto* labelLayout = new QHBoxLayout(labelBox);
  labelLayout->addWidget(LabelVisibleCheckBox);
  labelLayout->addWidget(BitBtn3);
  auto* layout = new QGridLayout(this);
  layout->addWidget(VisibleCheckBox, 0, 0);
  layout->addWidget(axisBox, 1, 0, 2, 1);
  layout->addWidget(nameCaption, 0, 1);
  layout->addWidget(NameEdit, 1, 1);
  layout->addWidget(labelBox, 2, 1);
  layout->setRowStretch(3, 1);

  // FInUpdate is raised for the load; the handlers are connected only afterwards, so none of them
  // runs for these values anyway.
  FInUpdate = true;
  VisibleCheckBox->setChecked(levels.GetVisible());
  AxisVisibleCheckBox->setChecked(levels.GetAxis()->GetVisible());
  LabelVisibleCheckBox->setChecked(levels.GetLevelLabel()->GetVisible());
  // The combo row is the scale mode's enum value cast to int, so the item order above must follow
  // the enum order; ScaleModeComboBoxChange casts the row back the same way.
  ScaleModeComboBox->setCurrentIndex(int(levels.GetAxis()->GetScaleMode()));
  NameEdit->setText(QString::fromStdString(levels.GetLevelLabel()->GetText()));
  FInUpdate = false;

  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { VisibleCheckBoxClick(); });
  connect(AxisVisibleCheckBox, &QCheckBox::toggled, this, [this] { AxisVisibleCheckBoxClick(); });
  connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this] { LabelVisibleCheckBoxClick(); });
  // QComboBox::activated fires only for a user's choice, not for setCurrentIndex, so only picks
  // made by the user reach the axis.
  connect(ScaleModeComboBox, &QComboBox::activated, this,
          [this](int index) { ScaleModeComboBoxChange(index); });
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  // OnExit and OnKeyPress are callbacks on the page edit, assigned rather than connected, so each
  // holds only one handler.
  NameEdit->OnExit = [this] { NameEditExit(); };
  NameEdit->OnKeyPress = [this](QChar& key) { NameEditKeyPress(key); };
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void TNXWaterfallLevelsForm::VisibleCheckBoxClick() {
  FLevels.SetVisible(VisibleCheckBox->isChecked());
}

void TNXWaterfallLevelsForm::AxisVisibleCheckBoxClick() {
  FLevels.GetAxis()->SetVisible(AxisVisibleCheckBox->isChecked());
}

void TNXWaterfallLevelsForm::LabelVisibleCheckBoxClick() {
  FLevels.GetLevelLabel()->SetVisible(LabelVisibleCheckBox->isChecked());
}

void TNXWaterfallLevelsForm::ScaleModeComboBoxChange(int index) {
  // A combo with no current item reports -1, which is ignored rather than cast into a scale mode.
  if (index < 0) return;
  FLevels.GetAxis()->SetScaleMode(TNXScaleMode(index));
}

void TNXWaterfallLevelsForm::NameEditChange() {
  // Typing makes OK no longer the default until the name is applied or reverted, so Enter in the
  // edit does not close the dialog.
  if (!FInUpdate) SetOkDefault(false);
}

void TNXWaterfallLevelsForm::NameEditExit() {
  FLevels.GetLevelLabel()->SetText(NameEdit->text().toStdString());
  SetOkDefault(true);
}

void TNXWaterfallLevelsForm::NameEditKeyPress(QChar& key) {
  // Enter applies the name, then is consumed by setting key to a null QChar. Escape reloads the
  // stored text and selects it, but leaves the key as it is.
  if (key == QChar(kKeyEnter)) {
    NameEditExit();
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    NameEdit->setText(QString::fromStdString(FLevels.GetLevelLabel()->GetText()));
    NameEdit->selectAll();
    SetOkDefault(true);
  }
}

void TNXWaterfallLevelsForm::BitBtn3Click() {
  // The level label's font object is edited in place.
  EditFont(this, *FLevels.GetLevelLabel()->GetFont());
}
