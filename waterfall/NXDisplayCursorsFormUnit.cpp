/*
 * Builds the Cursors property page and keeps its editors and check list in step with the cursor
 * collection it edits. A list row equals the index of its cursor. The constructor, AddItem and
 * RemoveItem change list and collection together while the list's signals are blocked, then call
 * CursorListBoxClick. That method fills the editors from the selected cursor with FInUpdate set,
 * so the editors' change signals write nothing back. The other handlers write straight into the
 * selected cursor; the name is applied only on leaving the edit or on Enter.
 */
#include "NXDisplayCursorsFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "NXBrushFormUnit.h"
#include "NXDataDisplayCursors.h"
#include "NXDisplayDialogs.h"

TNXDisplayCursorsForm::TNXDisplayCursorsForm(TDQCommonPropertiesForm& owner,
                                             TNXDisplayCursorCollection& cursors, int cursorIndex)
    : TNXPropertyPageForm(owner, QStringLiteral("Cursors"), QSize(488, 309)), FCursors(cursors) {
  CursorListBox = new TNXPageListBox(this);
  CursorListBox->setFixedWidth(145);
  HostPanel = new QWidget(this);
  VisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), HostPanel);
  ColorPaintBox = NewSwatch(HostPanel, QSize(41, 25));
  PointColorButton = new QPushButton(QStringLiteral("&Color..."), HostPanel);
  NameEdit = new TNXPageEdit(HostPanel);
  KindComboBox = new QComboBox(HostPanel);
  auto* nameLabel = new QLabel(QStringLiteral("&Name"), HostPanel);
  nameLabel->setBuddy(NameEdit);
  auto* kindLabel = new QLabel(QStringLiteral("&Kind"), HostPanel);
  kindLabel->setBuddy(KindComboBox);
  auto* editors = new QGridLayout(HostPanel);
  editors->addWidget(VisibleCheckBox, 0, 0, 1, 2);
  editors->addWidget(ColorPaintBox, 1, 0);
  editors->addWidget(PointColorButton, 1, 1);
  editors->addWidget(nameLabel, 2, 0);
  editors->addWidget(NameEdit, 2, 1);
  editors->addWidget(kindLabel, 3, 0);
  editors->addWidget(KindComboBox, 3, 1);
  editors->setRowStretch(4, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(CursorListBox);
  layout->addWidget(HostPanel, 1);

  KindComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TNXDisplayCursorKind{})));
  {
    // With the list blocked, filling it and choosing the row reach no handler. The final
    // CursorListBoxClick fills the editors once, after everything is connected.
    const QSignalBlocker detached(CursorListBox);
    CursorListBox->clearSelection();
    CursorListBox->clear();
    EnablePageControls(FCursors.Count() > 0);
    for (int index = 0; index < FCursors.Count(); ++index) {
      const TNXDisplayCursor& cursor = FCursors.GetCursor(index);
      CursorListBox->addItem(NewCheckLine(cursor.GetName(), cursor.GetVisible()));
    }
    const bool known = cursorIndex >= 0 && cursorIndex < FCursors.Count();
    // An index outside 0..Count()-1, such as -1 or Count(), leaves no row selected.
    CursorListBox->setCurrentRow(known ? cursorIndex : -1);
  }
  CursorListBox->OnClick = [this] { CursorListBoxClick(); };
  connect(CursorListBox, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { CursorListBoxClickCheck(item); });
  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { VisibleCheckBoxClick(); });
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  NameEdit->OnExit = [this] { NameEditExit(); };
  NameEdit->OnKeyPress = [this](QChar& key) { NameEditKeyPress(key); };
  connect(KindComboBox, &QComboBox::activated, this,
          [this](int index) { KindComboBoxChange(index); });
  connect(PointColorButton, &QPushButton::clicked, this, [this] { PointColorButtonClick(); });
  // Fills the editors for the selected cursor. With no selection it only disables the owner's
  // Remove button.
  CursorListBoxClick();
}

TNXDisplayCursor* TNXDisplayCursorsForm::SelectedCursor() const {
  const int row = CursorListBox->currentRow();
  // Returns null for row -1 (nothing selected) and for any row past the collection's end.
  if (row < 0 || row >= FCursors.Count()) return nullptr;
  return &FCursors.GetCursor(row);
}

void TNXDisplayCursorsForm::SetLineChecked(int row, bool checked) {
  // Blocking stops the new check state from coming back through itemChanged into
  // CursorListBoxClickCheck.
  const QSignalBlocker detached(CursorListBox);
  CursorListBox->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TNXDisplayCursorsForm::PageActivated() {
  TNXPropertyPageForm::PageActivated();
  Owner().AddButton->setEnabled(true);
  CursorListBoxClick();
}

void TNXDisplayCursorsForm::AddItem() {
  FCursors.Add();
  // Add gives nothing back, so the new cursor is taken as the last one in the collection.
  TNXDisplayCursor& cursor = FCursors.GetCursor(FCursors.Count() - 1);
  cursor.SetIsDynamic(true);
  {
    const QSignalBlocker detached(CursorListBox);
    CursorListBox->addItem(NewCheckLine(cursor.GetName(), cursor.GetVisible()));
    CursorListBox->setCurrentRow(CursorListBox->count() - 1);
  }
  EnablePageControls(true);
  CursorListBoxClick();
}

void TNXDisplayCursorsForm::RemoveItem() {
  // The row is read before anything is deleted, because the list and the collection must both drop
  // that same index.
  const int row = CursorListBox->currentRow();
  TNXDisplayCursor* cursor = SelectedCursor();
  if (!cursor || !cursor->GetIsDynamic()) return;
  {
    const QSignalBlocker detached(CursorListBox);
    FCursors.Delete(row);
    delete CursorListBox->takeItem(row);
    // With three lines, removing row 2 selects row 1. Removing the only line gives min(0, -1) =
    // -1, so nothing is selected and the following CursorListBoxClick disables Remove.
    CursorListBox->setCurrentRow(std::min(row, CursorListBox->count() - 1));
  }
  EnablePageControls(FCursors.Count() > 0);
  CursorListBoxClick();
}

void TNXDisplayCursorsForm::CursorListBoxClick() {
  TNXDisplayCursor* cursor = SelectedCursor();
  if (!cursor) {
    Owner().RemoveButton->setEnabled(false);
    return;
  }
  // While this is set, the toggled and textChanged handlers ignore the values written below.
  // KindComboBox's setCurrentIndex does not emit activated at all.
  FInUpdate = true;
  NameEdit->setText(QString::fromStdString(cursor->GetName()));
  KindComboBox->setCurrentIndex(int(cursor->GetKind()));
  VisibleCheckBox->setChecked(cursor->GetVisible());
  SetSwatchColor(ColorPaintBox, cursor->GetColor());
  Owner().RemoveButton->setEnabled(cursor->GetIsDynamic());
  // The hook runs before FInUpdate is cleared, so any editor changes it makes are not written back
  // either.
  CursorSelected(*cursor);
  FInUpdate = false;
}

void TNXDisplayCursorsForm::CursorListBoxClickCheck(QListWidgetItem* item) {
  const int row = CursorListBox->row(item);
  if (row < 0 || row >= FCursors.Count()) return;
  // A check mark clicked on another line first makes that line current and refills the editors for
  // it.
  if (row != CursorListBox->currentRow()) {
    {
      const QSignalBlocker detached(CursorListBox);
      CursorListBox->setCurrentRow(row);
    }
    CursorListBoxClick();
  }
  TNXDisplayCursor& cursor = FCursors.GetCursor(row);
  cursor.SetVisibleValue(item->checkState() == Qt::Checked);
  // This emits toggled, which runs VisibleCheckBoxClick and stores the same value once more. Its
  // SetLineChecked is blocked, so the round trip ends there.
  VisibleCheckBox->setChecked(cursor.GetVisible());
}

void TNXDisplayCursorsForm::VisibleCheckBoxClick() {
  TNXDisplayCursor* cursor = SelectedCursor();
  if (!cursor || FInUpdate) return;
  cursor->SetVisibleValue(VisibleCheckBox->isChecked());
  // The line shows the value read back from the cursor rather than the box's own state.
  SetLineChecked(CursorListBox->currentRow(), cursor->GetVisible());
}

void TNXDisplayCursorsForm::NameEditChange() {
  // Typing leaves the name unapplied. SetOkDefault(true) is restored only by ApplyName or by
  // Escape.
  if (!FInUpdate && SelectedCursor()) SetOkDefault(false);
}

void TNXDisplayCursorsForm::ApplyName() {
  TNXDisplayCursor* cursor = SelectedCursor();
  if (!cursor) return;
  cursor->SetName(NameEdit->text().toStdString());
  const QSignalBlocker detached(CursorListBox);
  // itemChanged also fires on a text change, so the block keeps this from reaching
  // CursorListBoxClickCheck.
  CursorListBox->item(CursorListBox->currentRow())
      ->setText(QString::fromStdString(cursor->GetName()));
  SetOkDefault(true);
}

void TNXDisplayCursorsForm::NameEditExit() {
  ApplyName();
}

void TNXDisplayCursorsForm::NameEditKeyPress(QChar& key) {
  TNXDisplayCursor* cursor = SelectedCursor();
  if (!cursor) return;
  if (key == QChar(kKeyEnter)) {
    ApplyName();
    // The key is replaced with a null QChar, so the caller receives no Enter.
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    NameEdit->setText(QString::fromStdString(cursor->GetName()));
    NameEdit->selectAll();
    // This must follow setText: that call emits textChanged, and NameEditChange has just set
    // SetOkDefault(false).
    SetOkDefault(true);
  }
}

void TNXDisplayCursorsForm::KindComboBoxChange(int index) {
  TNXDisplayCursor* cursor = SelectedCursor();
  // Index -1 means the box has no current item.
  if (!cursor || FInUpdate || index < 0) return;
  cursor->SetKind(TNXDisplayCursorKind(index));
}

void TNXDisplayCursorsForm::PointColorButtonClick() {
  TNXDisplayCursor* cursor = SelectedCursor();
  if (!cursor) return;
  TColor color = cursor->GetColor();
  if (!DisplayDialogs().ExecColorDialog(this, color)) return;
  cursor->SetColor(color);
  SetSwatchColor(ColorPaintBox, color);
}
