/*
 * Builds the "Axes" properties page and keeps it in step with the waterfall's two axes in both
 * directions. A row's check mark and the Visible box both write the selected axis' Visible, and
 * each then copies the axis' result back to the other; signals are blocked during that copy so it
 * does not return as a user change. Selecting a row loads the editors from its axis under
 * FInUpdate. The label's text, visibility and font go straight to the axis' label object.
 */
#include "NXWaterfallAxesFormUnit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "NXWaterfall.h"

TNXWaterfallAxesForm::TNXWaterfallAxesForm(TDQCommonPropertiesForm& owner,
                                           TNXBasicWaterfall& waterfall, int axisIndex)
    : TNXPropertyPageForm(owner, QStringLiteral("Axes"), QSize(337, 151)), FWaterfall(waterfall) {
  AxisListBox = new TNXPageListBox(this);
  AxisListBox->setFixedWidth(161);
  VisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), this);
  auto* labelBox = new QGroupBox(QStringLiteral(" Label "), this);
  LabelVisibleCheckBox = new QCheckBox(QStringLiteral("V&isible"), labelBox);
  BitBtn3 = new QPushButton(QStringLiteral("&Font..."), labelBox);
  LabelEdit = new TNXPageEdit(labelBox);
  auto* labelCaption = new QLabel(QStringLiteral("&Label"), labelBox);
  labelCaption->setBuddy(LabelEdit);
  auto* labelLayout = new QGridLayout(labelBox);
  labelLayout->addWidget(LabelVisibleCheckBox, 0, 0);
  labelLayout->addWidget(BitBtn3, 0, 1);
  labelLayout->addWidget(labelCaption, 1, 0);
  labelLayout->addWidget(LabelEdit, 2, 0, 1, 2);
  auto* editors = new QVBoxLayout;
  editors->addWidget(VisibleCheckBox);
  editors->addWidget(labelBox);
  editors->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(AxisListBox);
  layout->addLayout(editors, 1);

  {
    // The list is filled with its signals blocked. Row 0 is the X axis and row 1 the Y axis,
    // matching GetAxis. An axisIndex outside 0..1 leaves no row current.
    const QSignalBlocker detached(AxisListBox);
    AxisListBox->clearSelection();
    AxisListBox->clear();
    for (int index = 0; index < 2; ++index) {
      TNXDisplayAxis& axis = GetAxis(index);
      auto* row = new QListWidgetItem(QString::fromStdString(axis.GetAxisLabelText()));
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(axis.GetVisible() ? Qt::Checked : Qt::Unchecked);
      AxisListBox->addItem(row);
    }
    AxisListBox->setCurrentRow(axisIndex >= 0 && axisIndex < 2 ? axisIndex : -1);
  }
  // Handlers are attached only after the fill, so filling the list writes nothing to the axes.
  AxisListBox->OnClick = [this] { AxisListBoxClick(); };
  connect(AxisListBox, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { AxisListBoxClickCheck(item); });
  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { VisibleCheckBoxClick(); });
  connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this] { LabelVisibleCheckBoxClick(); });
  connect(LabelEdit, &QLineEdit::textChanged, this, [this] { LabelEditChange(); });
  LabelEdit->OnExit = [this] { LabelEditExit(); };
  LabelEdit->OnKeyPress = [this](QChar& key) { LabelEditKeyPress(key); };
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  // Loads the editors for the row chosen by axisIndex; with no current row this does nothing.
  AxisListBoxClick();
}

TNXDisplayAxis& TNXWaterfallAxesForm::GetAxis(int index) const {
  if (index == 0) return FWaterfall.XAxis();
  return FWaterfall.YAxis();
}

int TNXWaterfallAxesForm::SelectedRow() const {
  return AxisListBox->currentRow();
}

void TNXWaterfallAxesForm::AxisListBoxClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  TNXDisplayAxis& axis = GetAxis(row);
  // FInUpdate keeps LabelEditChange and LabelVisibleCheckBoxClick from writing the loaded values
  // back to the label. It also stops them from taking the default away from OK.
  FInUpdate = true;
  LabelEdit->setText(QString::fromStdString(axis.GetAxisLabel()->GetText()));
  VisibleCheckBox->setChecked(axis.GetVisible());
  LabelVisibleCheckBox->setChecked(axis.GetAxisLabel()->GetVisible());
  FInUpdate = false;
}

void TNXWaterfallAxesForm::AxisListBoxClickCheck(QListWidgetItem* item) {
  const int row = AxisListBox->row(item);
  if (row < 0) return;
  // A mark can change on a row that is not current. That row is made current first, with signals
  // blocked, and the editors reload, so the Visible box set below belongs to this axis.
  if (row != SelectedRow()) {
    {
      const QSignalBlocker detached(AxisListBox);
      AxisListBox->setCurrentRow(row);
    }
    AxisListBoxClick();
  }
  // The box is set from what the axis kept, not from the mark.
  GetAxis(row).SetVisible(item->checkState() == Qt::Checked);
  VisibleCheckBox->setChecked(GetAxis(row).GetVisible());
}

void TNXWaterfallAxesForm::VisibleCheckBoxClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  GetAxis(row).SetVisible(VisibleCheckBox->isChecked());
  // Blocked so that setting the mark does not come back through itemChanged as a user check.
  const QSignalBlocker detached(AxisListBox);
  AxisListBox->item(row)->setCheckState(GetAxis(row).GetVisible() ? Qt::Checked : Qt::Unchecked);
}

void TNXWaterfallAxesForm::LabelVisibleCheckBoxClick() {
  const int row = SelectedRow();
  if (row < 0 || FInUpdate) return;
  GetAxis(row).GetAxisLabel()->SetVisible(LabelVisibleCheckBox->isChecked());
}

void TNXWaterfallAxesForm::LabelEditChange() {
  const int row = SelectedRow();
  if (row < 0 || FInUpdate) return;
  // OK stops being the default while the text is typed; LabelEditExit and Enter in the edit make
  // it the default again.
  SetOkDefault(false);
  GetAxis(row).GetAxisLabel()->SetText(LabelEdit->text().toStdString());
}

void TNXWaterfallAxesForm::LabelEditExit() {
  SetOkDefault(true);
}

void TNXWaterfallAxesForm::LabelEditKeyPress(QChar& key) {
  // Enter is swallowed by clearing the key. Escape selects the whole text and is passed on.
  if (key == QChar(kKeyEnter)) {
    SetOkDefault(true);
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    LabelEdit->selectAll();
    SetOkDefault(true);
  }
}

void TNXWaterfallAxesForm::BitBtn3Click() {
  const int row = SelectedRow();
  if (row < 0) return;
  EditFont(this, *GetAxis(row).GetAxisLabel()->GetFont());
}
