/*
 * Builds the Labels property page: a check list of the labels beside editors for the selected
 * label's visibility, text, X/Y position and font. A list row equals the index of its label. The
 * constructor, AddItem and RemoveItem change list and collection together while the list's signals
 * are blocked, then LabelListBoxClick refills the editors with FInUpdate set so their change
 * signals write nothing back. Visibility and position go into the label as they change, the text
 * only on leaving the edit or on Enter, and the font through EditFont.
 */
#include "NXDisplayLabelsFormUnit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "NXDisplayItems.h"
#include "NXNumberFormat.h"

TNXDisplayLabelsForm::TNXDisplayLabelsForm(TDQCommonPropertiesForm& owner, TLabels& labels,
                                           int labelIndex)
    : TNXPropertyPageForm(owner, QStringLiteral("Labels"), QSize(331, 233)), FLabels(labels) {
  // All controls sit on this inner panel. It has 4-pixel margins and fills the page, whose own
  // layout has none.
  auto* panel = new QWidget(this);
  LabelListBox = new TNXPageListBox(panel);
  LabelListBox->setFixedWidth(145);
  HostPanel = new QWidget(panel);
  VisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), HostPanel);
  BitBtn3 = new QPushButton(QStringLiteral("&Font..."), HostPanel);
  NameEdit = new TNXPageEdit(HostPanel);
  auto* textLabel = new QLabel(QStringLiteral("&Text"), HostPanel);
  textLabel->setBuddy(NameEdit);
  PointGroupBox = new QGroupBox(QStringLiteral(" Position "), HostPanel);
  XEdit = new TNXPageEdit(PointGroupBox);
  YEdit = new TNXPageEdit(PointGroupBox);
  auto* position = new QGridLayout(PointGroupBox);
  position->addWidget(new QLabel(QStringLiteral("X:"), PointGroupBox), 0, 0);
  position->addWidget(XEdit, 0, 1);
  position->addWidget(new QLabel(QStringLiteral("Y:"), PointGroupBox), 1, 0);
  position->addWidget(YEdit, 1, 1);
  auto* editors = new QGridLayout(HostPanel);
  editors->addWidget(VisibleCheckBox, 0, 0);
  editors->addWidget(BitBtn3, 0, 1);
  editors->addWidget(textLabel, 1, 0, 1, 2);
  editors->addWidget(NameEdit, 2, 0, 1, 2);
  editors->addWidget(PointGroupBox, 3, 0, 1, 2);
  editors->setRowStretch(4, 1);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(4, 4, 4, 4);
  panelLayout->addWidget(LabelListBox);
  panelLayout->addWidget(HostPanel, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);

  {
    // With the list blocked, filling it and choosing the row reach no handler.
    const QSignalBlocker detached(LabelListBox);
    LabelListBox->clearSelection();
    LabelListBox->clear();
    EnablePageControls(FLabels.Count() > 0);
    for (int index = 0; index < FLabels.Count(); ++index) {
      const TNXDisplayTextLabel& label = FLabels.GetItem(index);
      LabelListBox->addItem(NewCheckLine(label.GetName(), label.GetVisible()));
    }
    const bool known = labelIndex >= 0 && labelIndex < FLabels.Count();
    // An index outside 0..Count()-1 selects nothing. The editors stay unfilled until PageActivated
    // or a click runs LabelListBoxClick.
    LabelListBox->setCurrentRow(known ? labelIndex : -1);
  }
  LabelListBox->OnClick = [this] { LabelListBoxClick(); };
  connect(LabelListBox, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { LabelListBoxClickCheck(item); });
  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { VisibleCheckBoxClick(); });
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  NameEdit->OnExit = [this] { NameEditExit(); };
  NameEdit->OnKeyPress = [this](QChar& key) { NameEditKeyPress(key); };
  // Both edits go to the same handler, which writes X and Y together.
  ConnectNumberEdit(XEdit, [this] { DititalEditChange(XEdit); });
  ConnectNumberEdit(YEdit, [this] { DititalEditChange(YEdit); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

TNXDisplayTextLabel* TNXDisplayLabelsForm::SelectedLabel() const {
  const int row = LabelListBox->currentRow();
  if (row < 0 || row >= FLabels.Count()) return nullptr;
  return &FLabels.GetItem(row);
}

void TNXDisplayLabelsForm::PageActivated() {
  TNXPropertyPageForm::PageActivated();
  Owner().AddButton->setEnabled(true);
  LabelListBoxClick();
}

void TNXDisplayLabelsForm::AddItem() {
  // Add returns the new label itself, so it can be marked dynamic at once.
  TNXDisplayTextLabel& label = FLabels.Add();
  label.SetIsDynamic(true);
  {
    const QSignalBlocker detached(LabelListBox);
    LabelListBox->addItem(NewCheckLine(label.GetName(), label.GetVisible()));
    LabelListBox->setCurrentRow(LabelListBox->count() - 1);
  }
  EnablePageControls(true);
  LabelListBoxClick();
}

void TNXDisplayLabelsForm::RemoveItem() {
  // The row is read before deleting, because the list and the collection must both drop that same
  // index.
  const int row = LabelListBox->currentRow();
  TNXDisplayTextLabel* label = SelectedLabel();
  if (!label || !label->GetIsDynamic()) return;
  {
    const QSignalBlocker detached(LabelListBox);
    FLabels.Delete(row);
    delete LabelListBox->takeItem(row);
    // With three lines, removing row 2 selects row 1. Removing the last remaining line leaves -1,
    // and LabelListBoxClick then disables Remove.
    LabelListBox->setCurrentRow(std::min(row, LabelListBox->count() - 1));
  }
  EnablePageControls(FLabels.Count() > 0);
  LabelListBoxClick();
}

void TNXDisplayLabelsForm::LabelListBoxClick() {
  TNXDisplayTextLabel* label = SelectedLabel();
  if (!label) {
    Owner().RemoveButton->setEnabled(false);
    return;
  }
  // While this is set, the Visible, text and position handlers ignore the values written below.
  FInUpdate = true;
  NameEdit->setText(QString::fromStdString(label->GetName()));
  VisibleCheckBox->setChecked(label->GetVisible());
  XEdit->setText(QString::fromStdString(FloatToStr(label->GetPosition()->GetX())));
  YEdit->setText(QString::fromStdString(FloatToStr(label->GetPosition()->GetY())));
  Owner().RemoveButton->setEnabled(label->GetIsDynamic());
  // The hook runs before FInUpdate is cleared, so any editor changes it makes are not written back
  // either.
  LabelSelected(*label);
  FInUpdate = false;
}

void TNXDisplayLabelsForm::LabelListBoxClickCheck(QListWidgetItem* item) {
  const int row = LabelListBox->row(item);
  if (row < 0 || row >= FLabels.Count()) return;
  // A check mark clicked on another line first makes that line current and refills the editors for
  // it.
  if (row != LabelListBox->currentRow()) {
    {
      const QSignalBlocker detached(LabelListBox);
      LabelListBox->setCurrentRow(row);
    }
    LabelListBoxClick();
  }
  TNXDisplayTextLabel& label = FLabels.GetItem(row);
  label.SetVisibleValue(item->checkState() == Qt::Checked);
  // This emits toggled, which runs VisibleCheckBoxClick and stores the same value again.
  VisibleCheckBox->setChecked(label.GetVisible());
}

void TNXDisplayLabelsForm::VisibleCheckBoxClick() {
  TNXDisplayTextLabel* label = SelectedLabel();
  if (!label || FInUpdate) return;
  label->SetVisibleValue(VisibleCheckBox->isChecked());
  // The line shows the value read back from the label.
  SetCheckLine(LabelListBox, LabelListBox->currentRow(), label->GetVisible());
}

void TNXDisplayLabelsForm::NameEditChange() {
  // Typing leaves the text unapplied until ApplyName or Escape calls SetOkDefault(true).
  if (!FInUpdate && SelectedLabel()) SetOkDefault(false);
}

void TNXDisplayLabelsForm::ApplyName() {
  TNXDisplayTextLabel* label = SelectedLabel();
  if (!label) return;
  label->SetName(NameEdit->text().toStdString());
  SetLineText(LabelListBox, LabelListBox->currentRow(), label->GetName());
  SetOkDefault(true);
}

void TNXDisplayLabelsForm::NameEditExit() {
  ApplyName();
}

void TNXDisplayLabelsForm::NameEditKeyPress(QChar& key) {
  TNXDisplayTextLabel* label = SelectedLabel();
  if (!label) return;
  if (key == QChar(kKeyEnter)) {
    ApplyName();
    // The key is replaced with a null QChar, so the caller receives no Enter.
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    NameEdit->setText(QString::fromStdString(label->GetName()));
    NameEdit->selectAll();
    // This must follow setText, whose textChanged has just run NameEditChange and set
    // SetOkDefault(false).
    SetOkDefault(true);
  }
}

void TNXDisplayLabelsForm::DititalEditChange(TNXPageEdit* edit) {
  // An edit that CleanNumberEdit rejects stops here before anything changes. SetOkDefault(false)
  // comes before the selection check, so it happens even when no label is selected.
  if (FInUpdate || !CleanNumberEdit(*edit)) return;
  SetOkDefault(false);
  TNXDisplayTextLabel* label = SelectedLabel();
  if (!label) return;
  // Both coordinates are rewritten from both edits, so editing X also stores YEdit's current value
  // as Y.
  label->GetPosition()->SetX(NumberEditValue(*XEdit));
  label->GetPosition()->SetY(NumberEditValue(*YEdit));
}

void TNXDisplayLabelsForm::BitBtn3Click() {
  // The font dialog edits the label's font in place. With no selected label, nothing opens.
  if (TNXDisplayTextLabel* label = SelectedLabel()) EditFont(this, *label->GetFont());
}
