/*
 * Presents a property page listing a collection's cursor links on the left and editing the
 * selected one on the right: name, begin and end cursors, the measurement line's visibility, pen
 * mode, pen style and colour, its label, and the selection when asked for. SelectedLink maps the
 * list's current row to a link, and CursorLinksListBoxClick reloads every editor from it under
 * FInUpdate. Row changes made in code happen under a QSignalBlocker and are followed by an
 * explicit CursorLinksListBoxClick. Unlike the channel-link editor, each control writes only its
 * own setting. AddItem creates links marked dynamic, and RemoveItem deletes only such links.
 */
#include "NXScopeCursorLinksFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "NXBrushFormUnit.h"
#include "NXDataDisplayCursors.h"
#include "NXDisplayDialogs.h"

namespace {

// Makes a caption whose & mnemonic moves focus to the buddy widget.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TNXScopeCursorLinksForm::TNXScopeCursorLinksForm(TDQCommonPropertiesForm& owner,
                                                 TNXDisplayCursorCollection& cursors,
                                                 TNXDisplayCursorLinkCollection& links,
                                                 int linkIndex, bool showSelection)
    : TNXPropertyPageForm(owner, QStringLiteral("Cursor Links"), QSize(489, 326)),
      FCursors(cursors),
      FCursorLinks(links) {
  CursorLinksListBox = new TNXPageListBox(this);
  // The editors take the rest of the width, as their layout gets stretch 1 below.
  CursorLinksListBox->setFixedWidth(161);
  NameEdit = new TNXPageEdit(this);
  BeginCursorComboBox = new QComboBox(this);
  EndCursorComboBox = new QComboBox(this);

  GroupBox1 = new QGroupBox(QStringLiteral(" Measurment "), this);
  MeasurementVisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), GroupBox1);
  MeasurementModeComboBox = new QComboBox(GroupBox1);
  MeasurementStyleComboBox = new QComboBox(GroupBox1);
  MeasurementColorPaintBox = NewSwatch(GroupBox1, QSize(41, 25));
  BitBtn1 = new QPushButton(QStringLiteral("&Color..."), GroupBox1);
  auto* measurement = new QGridLayout(GroupBox1);
  measurement->addWidget(MeasurementVisibleCheckBox, 0, 0, 1, 2);
  measurement->addWidget(Caption(QStringLiteral("&Mode"), MeasurementModeComboBox, GroupBox1), 1,
                         0);
  measurement->addWidget(MeasurementModeComboBox, 1, 1);
  measurement->addWidget(Caption(QStringLiteral("&Style"), MeasurementStyleComboBox, GroupBox1), 2,
                         0);
  measurement->addWidget(MeasurementStyleComboBox, 2, 1);
  measurement->addWidget(MeasurementColorPaintBox, 3, 0);
  measurement->addWidget(BitBtn1, 3, 1);

  GroupBox2 = new QGroupBox(QStringLiteral(" Label "), this);
  LabelVisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), GroupBox2);
  BitBtn3 = new QPushButton(QStringLiteral("&Font..."), GroupBox2);
  LabelEdit = new TNXPageEdit(GroupBox2);
  SpeedButton = new QToolButton(GroupBox2);
  SpeedButton->setText(QStringLiteral("..."));
  PopupMenu = new QMenu(SpeedButton);
  FocusEditWhenMenuCloses(PopupMenu, LabelEdit);
  QAction* value = PopupMenu->addAction(QStringLiteral("Value"));
  QAction* percent = PopupMenu->addAction(QStringLiteral("%"));
  auto* label = new QGridLayout(GroupBox2);
  label->addWidget(LabelVisibleCheckBox, 0, 0);
  label->addWidget(BitBtn3, 0, 1, 1, 2);
  label->addWidget(Caption(QStringLiteral("&Label"), LabelEdit, GroupBox2), 1, 0);
  label->addWidget(LabelEdit, 2, 0, 1, 2);
  label->addWidget(SpeedButton, 2, 2);

  SelectionGroupBox = new QGroupBox(QStringLiteral(" Selection "), this);
  SelectionVisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), SelectionGroupBox);
  PointBrushButton = new QPushButton(QStringLiteral("&Brush..."), SelectionGroupBox);
  auto* selection = new QHBoxLayout(SelectionGroupBox);
  selection->addWidget(SelectionVisibleCheckBox);
  selection->addWidget(PointBrushButton);
  // Hidden or not, its controls are still filled by CursorLinksListBoxClick.
  SelectionGroupBox->setVisible(showSelection);

  auto* editors = new QGridLayout;
  editors->addWidget(Caption(QStringLiteral("&Name"), NameEdit, this), 0, 0);
  editors->addWidget(NameEdit, 0, 1);
  editors->addWidget(Caption(QStringLiteral("Be&gin Cursor"), BeginCursorComboBox, this), 1, 0);
  editors->addWidget(BeginCursorComboBox, 1, 1);
  editors->addWidget(Caption(QStringLiteral("&End Cursor"), EndCursorComboBox, this), 2, 0);
  editors->addWidget(EndCursorComboBox, 2, 1);
  editors->addWidget(GroupBox1, 3, 0, 1, 2);
  editors->addWidget(GroupBox2, 4, 0, 1, 2);
  editors->addWidget(SelectionGroupBox, 5, 0, 1, 2);
  editors->setRowStretch(6, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(CursorLinksListBox);
  layout->addLayout(editors, 1);

  // The mode and style handlers cast the combo index to TPenMode and TPenStyle, and the reload
  // selects int(value), so these names must follow the enum values in order.
  MeasurementModeComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TPenMode{})));
  MeasurementStyleComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TPenStyle{})));
  {
    // Blocks the list's own signals while it is cleared and refilled; the rows follow the
    // collection's order, which SelectedLink relies on.
    const QSignalBlocker detached(CursorLinksListBox);
    CursorLinksListBox->clearSelection();
    CursorLinksListBox->clear();
    // With no links the editors stay disabled.
    EnablePageControls(FCursorLinks.Count() > 0);
    for (int index = 0; index < FCursorLinks.Count(); ++index)
      CursorLinksListBox->addItem(QString::fromStdString(FCursorLinks.GetLink(index).GetName()));
  }
  FillCursorLists();
  {
    const QSignalBlocker detached(CursorLinksListBox);
    // An index of -1 or at or past Count leaves no row selected; the closing
    // CursorLinksListBoxClick then only disables Remove.
    const bool known = linkIndex >= 0 && linkIndex < FCursorLinks.Count();
    CursorLinksListBox->setCurrentRow(known ? linkIndex : -1);
  }

  // Handlers are connected only after the lists are filled, so the construction steps above
  // trigger none of them.
  CursorLinksListBox->OnClick = [this] { CursorLinksListBoxClick(); };
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  NameEdit->OnExit = [this] { NameEditExit(); };
  NameEdit->OnKeyPress = [this](QChar& key) { NameEditKeyPress(key); };
  // activated is raised only by a user's choice, not by setCurrentIndex, so the reload in
  // CursorLinksListBoxClick does not call back into these handlers.
  connect(BeginCursorComboBox, &QComboBox::activated, this,
          [this](int index) { BeginCursorComboBoxChange(index); });
  connect(EndCursorComboBox, &QComboBox::activated, this,
          [this](int index) { EndCursorComboBoxChange(index); });
  // toggled also fires when the reload calls setChecked, so the check-box handlers test FInUpdate.
  connect(MeasurementVisibleCheckBox, &QCheckBox::toggled, this,
          [this] { MeasurementVisibleCheckBoxClick(); });
  connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this] { LabelVisibleCheckBoxClick(); });
  connect(SelectionVisibleCheckBox, &QCheckBox::toggled, this,
          [this] { SelectionVisibleCheckBoxClick(); });
  // Being user-only like the cursor combos, the mode and style handlers need no FInUpdate test.
  connect(MeasurementModeComboBox, &QComboBox::activated, this,
          [this](int index) { MeasurementModeComboBoxChange(index); });
  connect(MeasurementStyleComboBox, &QComboBox::activated, this,
          [this](int index) { MeasurementStyleComboBoxChange(index); });
  // textChanged also fires on setText during a reload, so LabelEditChange tests FInUpdate.
  connect(LabelEdit, &QLineEdit::textChanged, this, [this] { LabelEditChange(); });
  LabelEdit->OnExit = [this] { LabelEditExit(); };
  LabelEdit->OnKeyPress = [this](QChar& key) { LabelEditKeyPress(key); };
  connect(SpeedButton, &QToolButton::clicked, this,
          [this] { PopupMenu->popup(SpeedButton->mapToGlobal(QPoint(0, SpeedButton->height()))); });
  connect(value, &QAction::triggered, this, [this] { InsertIntoLabel(QStringLiteral("%V")); });
  connect(percent, &QAction::triggered, this, [this] { InsertIntoLabel(QStringLiteral("%%")); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(PointBrushButton, &QPushButton::clicked, this, [this] { PointBrushButtonClick(); });
  // Loads the editors for the initially chosen row, or disables Remove when there is none.
  CursorLinksListBoxClick();
}

TNXDisplayCursorLink* TNXScopeCursorLinksForm::SelectedLink() const {
  const int row = CursorLinksListBox->currentRow();
  // A row of -1, or one past the collection's count, gives null; every handler treats null as
  // nothing to edit.
  if (row < 0 || row >= FCursorLinks.Count()) return nullptr;
  return &FCursorLinks.GetLink(row);
}

void TNXScopeCursorLinksForm::FillCursorLists() {
  // Both combos list the cursor names in collection order, so a combo row equals a cursor index.
  for (QComboBox* list : {BeginCursorComboBox, EndCursorComboBox}) {
    const QSignalBlocker detached(list);
    list->clear();
    for (int index = 0; index < FCursors.Count(); ++index)
      list->addItem(QString::fromStdString(FCursors.GetCursor(index).GetName()));
    // Filling an empty list chooses its first line; the selected link (if any) sets the
    // choice again afterwards.
    list->setCurrentIndex(-1);
  }
}

void TNXScopeCursorLinksForm::PageActivated() {
  TNXPropertyPageForm::PageActivated();
  // Refilled on every activation so the combos match the cursor collection as it is now.
  FillCursorLists();
  // A link joins a begin and an end cursor, so adding one needs at least two cursors.
  Owner().AddButton->setEnabled(FCursors.Count() > 1);
  CursorLinksListBoxClick();
}

void TNXScopeCursorLinksForm::AddItem() {
  // The new link is taken as the last in the collection; marking it dynamic lets RemoveItem delete
  // it later.
  FCursorLinks.Add();
  TNXDisplayCursorLink& link = FCursorLinks.GetLink(FCursorLinks.Count() - 1);
  link.SetIsDynamic(true);
  {
    const QSignalBlocker detached(CursorLinksListBox);
    CursorLinksListBox->addItem(QString::fromStdString(link.GetName()));
    CursorLinksListBox->setCurrentRow(CursorLinksListBox->count() - 1);
  }
  EnablePageControls(true);
  CursorLinksListBoxClick();
}

void TNXScopeCursorLinksForm::RemoveItem() {
  // The row is kept before the deletion, which the list and the collection both use.
  const int row = CursorLinksListBox->currentRow();
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || !link->GetIsDynamic()) return;
  {
    const QSignalBlocker detached(CursorLinksListBox);
    FCursorLinks.Delete(row);
    delete CursorLinksListBox->takeItem(row);
    // The selection moves to the row taking the removed one's place, or to the new last row:
    // removing row 2 of three selects row 1, and removing the only row gives min(0, -1), so no
    // row.
    CursorLinksListBox->setCurrentRow(std::min(row, CursorLinksListBox->count() - 1));
  }
  EnablePageControls(FCursorLinks.Count() > 0);
  CursorLinksListBoxClick();
}

void TNXScopeCursorLinksForm::CursorLinksListBoxClick() {
  TNXDisplayCursorLink* link = SelectedLink();
  // With no link the editors keep their previous contents; only Remove is disabled.
  if (!link) {
    Owner().RemoveButton->setEnabled(false);
    return;
  }
  FInUpdate = true;
  TNXScopeMeasurementLine& line = *link->GetMeasurementLine();
  NameEdit->setText(QString::fromStdString(link->GetName()));
  MeasurementVisibleCheckBox->setChecked(line.GetVisible());
  SelectionVisibleCheckBox->setChecked(link->GetSelection()->GetVisible());
  LabelVisibleCheckBox->setChecked(line.GetMeasurementLabel()->GetVisible());
  MeasurementModeComboBox->setCurrentIndex(int(line.GetMode()));
  MeasurementStyleComboBox->setCurrentIndex(int(line.GetStyle()));
  SetSwatchColor(MeasurementColorPaintBox, line.GetColor());
  LabelEdit->setText(QString::fromStdString(line.GetMeasurementLabel()->GetText()));
  // Selects the link's cursor indexes; an index with no matching row shows no choice.
  BeginCursorComboBox->setCurrentIndex(link->GetBeginCursorIndex());
  EndCursorComboBox->setCurrentIndex(link->GetEndCursorIndex());
  // Only dynamic links may be removed.
  Owner().RemoveButton->setEnabled(link->GetIsDynamic());
  FInUpdate = false;
}

void TNXScopeCursorLinksForm::NameEditChange() {
  // Typing only takes the default from OK so Enter reaches the edit; ApplyName writes the name.
  if (!FInUpdate && SelectedLink()) SetOkDefault(false);
}

void TNXScopeCursorLinksForm::ApplyName() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  link->SetName(NameEdit->text().toStdString());
  const QSignalBlocker detached(CursorLinksListBox);
  // Shows the name read back from the link, which may differ from the typed text.
  CursorLinksListBox->item(CursorLinksListBox->currentRow())
      ->setText(QString::fromStdString(link->GetName()));
  SetOkDefault(true);
}

void TNXScopeCursorLinksForm::NameEditExit() {
  ApplyName();
}

void TNXScopeCursorLinksForm::NameEditKeyPress(QChar& key) {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  if (key == QChar(kKeyEnter)) {
    ApplyName();
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    // Escape restores the stored name and selects it; the key is not swallowed.
    NameEdit->setText(QString::fromStdString(link->GetName()));
    NameEdit->selectAll();
    SetOkDefault(true);
  }
}

void TNXScopeCursorLinksForm::BeginCursorComboBoxChange(int index) {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  // Reloads every editor afterwards, so the combos show the indexes the link reports after the
  // change.
  link->SetBeginCursorIndex(index);
  CursorLinksListBoxClick();
}

void TNXScopeCursorLinksForm::EndCursorComboBoxChange(int index) {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  link->SetEndCursorIndex(index);
  CursorLinksListBoxClick();
}

void TNXScopeCursorLinksForm::MeasurementVisibleCheckBoxClick() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || FInUpdate) return;
  link->GetMeasurementLine()->SetVisible(MeasurementVisibleCheckBox->isChecked());
}

void TNXScopeCursorLinksForm::LabelVisibleCheckBoxClick() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || FInUpdate) return;
  link->GetMeasurementLine()->GetMeasurementLabel()->SetVisible(LabelVisibleCheckBox->isChecked());
}

void TNXScopeCursorLinksForm::SelectionVisibleCheckBoxClick() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || FInUpdate) return;
  link->GetSelection()->SetVisible(SelectionVisibleCheckBox->isChecked());
}

void TNXScopeCursorLinksForm::MeasurementModeComboBoxChange(int index) {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || index < 0) return;
  link->GetMeasurementLine()->SetMode(TPenMode(index));
}

void TNXScopeCursorLinksForm::MeasurementStyleComboBoxChange(int index) {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || index < 0) return;
  link->GetMeasurementLine()->SetStyle(TPenStyle(index));
}

void TNXScopeCursorLinksForm::LabelEditChange() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link || FInUpdate) return;
  // The label text, unlike the name, is written on every keystroke.
  SetOkDefault(false);
  link->GetMeasurementLine()->GetMeasurementLabel()->SetText(LabelEdit->text().toStdString());
}

void TNXScopeCursorLinksForm::LabelEditExit() {
  SetOkDefault(true);
}

void TNXScopeCursorLinksForm::LabelEditKeyPress(QChar& key) {
  if (key == QChar(kKeyEnter)) {
    SetOkDefault(true);
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    // The text has already been written by LabelEditChange, so Escape only selects it.
    LabelEdit->selectAll();
    SetOkDefault(true);
  }
}

void TNXScopeCursorLinksForm::InsertIntoLabel(const QString& text) {
  LabelEdit->insert(text);
}

void TNXScopeCursorLinksForm::BitBtn1Click() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  TColor color = link->GetMeasurementLine()->GetColor();
  // color is passed in to start the dialog and receives the choice; on cancel neither the line nor
  // the swatch changes.
  if (!DisplayDialogs().ExecColorDialog(this, color)) return;
  link->GetMeasurementLine()->SetColor(color);
  SetSwatchColor(MeasurementColorPaintBox, color);
}

void TNXScopeCursorLinksForm::BitBtn3Click() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  EditFont(this, *link->GetMeasurementLine()->GetMeasurementLabel()->GetFont());
}

void TNXScopeCursorLinksForm::PointBrushButtonClick() {
  TNXDisplayCursorLink* link = SelectedLink();
  if (!link) return;
  // An empty callback is passed, so nothing is reloaded after the brush changes.
  EditBrush(this, *link->GetSelection()->GetBrush(), {});
}
