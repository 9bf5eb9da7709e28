/*
 * Builds the "Marker Groups" page: a checkable list of the waterfall's marker groups and, beside
 * it, editors for the selected group. Each handler finds its group through SelectedGroup, which
 * returns null when no row is current, so with no selection the handlers do nothing.
 * GroupListBoxClick reloads every editor from the group while FInUpdate is raised, and the guarded
 * handlers skip writing back during that reload. A list line's check mark and the Visible box
 * mirror each other through the group's Visible value. The name is applied on exit or Enter;
 * shape, size, pen, brush and the label's text and visibility are applied as they change.
 */
#include "NXWaterfallMarkerGroupsFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include "NXBrushFormUnit.h"
#include "NXPenFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallItems.h"

TNXWaterfallMarkerGroupsForm::TNXWaterfallMarkerGroupsForm(TDQCommonPropertiesForm& owner,
                                                           TNXBasicWaterfall& waterfall,
                                                           int groupIndex)
    : TNXPropertyPageForm(owner, QStringLiteral("Marker Groups"), QSize(353, 257)),
      FWaterfall(waterfall) {
  GroupListBox = new TNXPageListBox(this);
  GroupListBox->setFixedWidth(161 - 8);
  auto* host = new QWidget(this);
  VisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), host);
  NameEdit = new TNXPageEdit(host);
  ShapeComboBox = new QComboBox(host);
  WidthUpDown = new TNXUpDownEdit(host);
  // The range bounds only what the up-down shows. SizeEditChange accepts any digits typed in the
  // edit, and GroupListBoxClick caps the shown value at 500.
  WidthUpDown->SetRange(1, 500);
  WidthUpDown->SetPosition(1);
  // SizeEdit is the up-down's own edit, so the size handlers see exactly the text the up-down
  // shows.
  SizeEdit = WidthUpDown->Edit();
  PointPenButton = new QPushButton(QStringLiteral("&Pen..."), host);
  PointBrushButton = new QPushButton(QStringLiteral("&Brush..."), host);
  GroupBox1 = new QGroupBox(QStringLiteral(" Labels "), host);
  LabelVisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), GroupBox1);
  LabelEdit = new TNXPageEdit(GroupBox1);
  SpeedButton = new QToolButton(GroupBox1);
  SpeedButton->setText(QStringLiteral("..."));
  BitBtn3 = new QPushButton(QStringLiteral("&Font..."), GroupBox1);
  PopupMenu = new QMenu(SpeedButton);
  FocusEditWhenMenuCloses(PopupMenu, LabelEdit);
  const std::pair<const char*, const char*> items[] = {
      {"X Axis", "%X"}, {"Y Axis", "%Y"}, {"Levels", "%Z"}, {"Default", "%D"}, {"%", "%%"}};
  // Each action captures its placeholder text by value, so the lambda outlives the loop. Choosing
  // "X Axis", for example, inserts "%X" into LabelEdit.
  for (const auto& [caption, placeholder] : items) {
    const QString text = QString::fromLatin1(placeholder);
    connect(PopupMenu->addAction(QString::fromLatin1(caption)), &QAction::triggered, this,
            [this, text] { InsertIntoLabel(text); });
  }

  auto* nameLabel = new QLabel(QStringLiteral("&Name"), host);
  nameLabel->setBuddy(NameEdit);
  auto* shapeLabel = new QLabel(QStringLiteral("&Shape"), host);
  shapeLabel->setBuddy(ShapeComboBox);
  auto* sizeLabel = new QLabel(QStringLiteral("Si&ze"), host);
  sizeLabel->setBuddy(SizeEdit);
  auto* label = new QGridLayout(GroupBox1);
  label->addWidget(LabelVisibleCheckBox, 0, 0, 1, 2);
  label->addWidget(BitBtn3, 0, 2);
  label->addWidget(LabelEdit, 1, 0, 1, 2);
  label->addWidget(SpeedButton, 1, 2);
  auto* editors = new QGridLayout(host);
  editors->addWidget(VisibleCheckBox, 0, 0, 1, 2);
  editors->addWidget(nameLabel, 1, 0);
  editors->addWidget(NameEdit, 1, 1, 1, 2);
  editors->addWidget(shapeLabel, 2, 0);
  editors->addWidget(ShapeComboBox, 2, 1, 1, 2);
  editors->addWidget(sizeLabel, 3, 0);
  editors->addWidget(WidthUpDown, 3, 1);
  editors->addWidget(PointPenButton, 4, 1);
  editors->addWidget(PointBrushButton, 4, 2);
  editors->addWidget(GroupBox1, 5, 0, 1, 3);
  editors->setRowStretch(6, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(GroupListBox);
  layout->addWidget(host, 1);

  // The shape names are listed in enum order, so a row index equals the shape value that
  // ShapeComboBoxChange and GroupListBoxClick cast to and from.
  ShapeComboBox->addItems(EnumNamesWithoutPrefix(EnumInfo(TNXDisplayMarkerShape{})));
  TNXWaterfallMarkerGroups& groups = *FWaterfall.GetMarkerGroups();
  {
    // The list's signals are blocked while it is refilled and its row chosen; the editors are
    // loaded once, by the explicit GroupListBoxClick at the end.
    const QSignalBlocker detached(GroupListBox);
    GroupListBox->clearSelection();
    GroupListBox->clear();
    // List lines are added in collection order, so a row number is the group's index in the
    // collection.
    for (int index = 0; index < groups.Count(); ++index) {
      const TNXWaterfallMarkerGroup& group = groups.GetItem(index);
      GroupListBox->addItem(NewCheckLine(group.GetName(), group.GetVisible()));
    }
    // An index outside 0..Count()-1, such as -1 or Count(), selects no row; the editors then keep
    // their defaults until a line is clicked.
    const bool known = groupIndex >= 0 && groupIndex < groups.Count();
    GroupListBox->setCurrentRow(known ? groupIndex : -1);
  }
  GroupListBox->OnClick = [this] { GroupListBoxClick(); };
  connect(GroupListBox, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { GroupListBoxClickCheck(item); });
  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { VisibleCheckBoxClick(); });
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  NameEdit->OnExit = [this] { NameEditExit(); };
  NameEdit->OnKeyPress = [this](QChar& key) { NameEditKeyPress(key); };
  connect(ShapeComboBox, &QComboBox::activated, this,
          [this](int index) { ShapeComboBoxChange(index); });
  connect(SizeEdit, &QLineEdit::textChanged, this, [this] { SizeEditChange(); });
  SizeEdit->OnKeyPress = [this](QChar& key) { SizeEditKeyPress(key); };
  connect(PointPenButton, &QPushButton::clicked, this, [this] { PointPenButtonClick(); });
  connect(PointBrushButton, &QPushButton::clicked, this, [this] { PointBrushButtonClick(); });
  connect(LabelEdit, &QLineEdit::textChanged, this, [this] { LabelEditChange(); });
  LabelEdit->OnExit = [this] { LabelEditExit(); };
  connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this] { LabelVisibleCheckBoxClick(); });
  connect(SpeedButton, &QToolButton::clicked, this, [this] { SpeedButtonClick(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  // Loads the editors for the initially selected group; with no selection it returns at once.
  GroupListBoxClick();
}

TNXWaterfallMarkerGroup* TNXWaterfallMarkerGroupsForm::SelectedGroup() const {
  TNXWaterfallMarkerGroups& groups = *FWaterfall.GetMarkerGroups();
  const int row = GroupListBox->currentRow();
  // Row -1 or a row past the collection gives null, which every handler treats as "nothing to
  // edit".
  if (row < 0 || row >= groups.Count()) return nullptr;
  return &groups.GetItem(row);
}

void TNXWaterfallMarkerGroupsForm::GroupListBoxClick() {
  TNXWaterfallMarkerGroup* group = SelectedGroup();
  if (!group) return;
  FInUpdate = true;
  NameEdit->setText(QString::fromStdString(group->GetName()));
  ShapeComboBox->setCurrentIndex(int(group->GetShape()));
  VisibleCheckBox->setChecked(group->GetVisible());
  // The up-down shows the size within its own range; the group keeps what it has.
  const std::uint32_t size = group->GetSize();
  // SetPosition runs while FInUpdate is raised, so SizeEditChange ignores the capped text. A group
  // of size 800 shows 500 and still holds 800.
  WidthUpDown->SetPosition(int(std::min<std::uint32_t>(size, 500)));
  LabelVisibleCheckBox->setChecked(group->GetLabels()->GetVisible());
  LabelEdit->setText(QString::fromStdString(group->GetLabels()->GetText()));
  FInUpdate = false;
}

void TNXWaterfallMarkerGroupsForm::GroupListBoxClickCheck(QListWidgetItem* item) {
  TNXWaterfallMarkerGroups& groups = *FWaterfall.GetMarkerGroups();
  const int row = GroupListBox->row(item);
  if (row < 0 || row >= groups.Count()) return;
  // When the user changes the check mark of a line that is not current, that line becomes current
  // with list signals blocked. Its editors are then reloaded before the new visibility is applied.
  if (row != GroupListBox->currentRow()) {
    {
      const QSignalBlocker detached(GroupListBox);
      GroupListBox->setCurrentRow(row);
    }
    GroupListBoxClick();
  }
  TNXWaterfallMarkerGroup& group = groups.GetItem(row);
  // The Visible box is set from the value the group kept, read back, rather than from the check
  // state.
  group.SetVisibleValue(item->checkState() == Qt::Checked);
  VisibleCheckBox->setChecked(group.GetVisible());
}

void TNXWaterfallMarkerGroupsForm::VisibleCheckBoxClick() {
  TNXWaterfallMarkerGroup* group = SelectedGroup();
  if (!group) return;
  group->SetVisibleValue(VisibleCheckBox->isChecked());
  // Keeps the current line's check mark in step with the group's visibility after the box changes
  // it.
  SetCheckLine(GroupListBox, GroupListBox->currentRow(), group->GetVisible());
}

void TNXWaterfallMarkerGroupsForm::NameEditChange() {
  // With no group selected, typing leaves OK the default, since there is nothing to apply.
  if (!FInUpdate && SelectedGroup()) SetOkDefault(false);
}

void TNXWaterfallMarkerGroupsForm::ApplyName() {
  TNXWaterfallMarkerGroup* group = SelectedGroup();
  if (!group) return;
  group->SetName(NameEdit->text().toStdString());
  // The list line takes the name read back from the group, not the raw edit text.
  SetLineText(GroupListBox, GroupListBox->currentRow(), group->GetName());
  SetOkDefault(true);
}

void TNXWaterfallMarkerGroupsForm::NameEditExit() {
  ApplyName();
}

void TNXWaterfallMarkerGroupsForm::NameEditKeyPress(QChar& key) {
  TNXWaterfallMarkerGroup* group = SelectedGroup();
  if (!group) return;
  if (key == QChar(kKeyEnter)) {
    // Consumed: a single-line edit does nothing with it, and passed on it would reach the
    // dialog as a press of OK, now the default again.
    ApplyName();
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    NameEdit->setText(QString::fromStdString(group->GetName()));
    NameEdit->selectAll();
    SetOkDefault(true);
  }
}

void TNXWaterfallMarkerGroupsForm::ShapeComboBoxChange(int index) {
  TNXWaterfallMarkerGroup* group = SelectedGroup();
  // Any of no group, a reload in progress, or a combo with no current item (-1) leaves the shape
  // unchanged.
  if (!group || FInUpdate || index < 0) return;
  group->SetShape(TNXDisplayMarkerShape(index));
}

void TNXWaterfallMarkerGroupsForm::SizeEditChange() {
  if (FInUpdate) return;
  const QString text = SizeEdit->text();
  QString digits;
  // Non-digit characters are stripped, so "1a2" becomes "12". setText re-enters this handler with
  // "12", which now equals the cleaned text and is applied.
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') digits += c;
  if (digits != text) {
    // The cleaned text comes back through this handler, which then applies it.
    SizeEdit->setText(digits);
    return;
  }
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    group->SetSize(std::uint32_t(DigitsToInt(digits, 1)));
}

void TNXWaterfallMarkerGroupsForm::SizeEditKeyPress(QChar& key) {
  // Characters below 32, such as backspace, pass so editing keys still work; any other non-digit
  // is discarded by clearing key. Pasted text bypasses this and is cleaned in SizeEditChange.
  if (key.unicode() >= 32 && !(key >= u'0' && key <= u'9')) key = QChar();
}

void TNXWaterfallMarkerGroupsForm::PointPenButtonClick() {
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    EditPen(this, *group->GetPen(), [this](QObject*) { GroupListBoxClick(); });
}

void TNXWaterfallMarkerGroupsForm::PointBrushButtonClick() {
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    EditBrush(this, *group->GetBrush(), [this](QObject*) { GroupListBoxClick(); });
}

void TNXWaterfallMarkerGroupsForm::LabelEditChange() {
  // Unlike the name, the label template is written on every keystroke. The FInUpdate check keeps a
  // reload from writing the loaded text back.
  if (FInUpdate) return;
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    group->GetLabels()->SetText(LabelEdit->text().toStdString());
}

void TNXWaterfallMarkerGroupsForm::LabelEditExit() {
  // On exit the text is written once more, and OK becomes the default again even when no group is
  // selected.
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    group->GetLabels()->SetText(LabelEdit->text().toStdString());
  SetOkDefault(true);
}

void TNXWaterfallMarkerGroupsForm::LabelVisibleCheckBoxClick() {
  if (FInUpdate) return;
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    group->GetLabels()->SetVisible(LabelVisibleCheckBox->isChecked());
}

void TNXWaterfallMarkerGroupsForm::SpeedButtonClick() {
  // The placeholder menu opens just under the button's bottom-left corner, mapped to screen
  // coordinates.
  PopupMenu->popup(SpeedButton->mapToGlobal(QPoint(0, SpeedButton->height())));
}

void TNXWaterfallMarkerGroupsForm::InsertIntoLabel(const QString& text) {
  LabelEdit->insert(text);
}

void TNXWaterfallMarkerGroupsForm::BitBtn3Click() {
  if (TNXWaterfallMarkerGroup* group = SelectedGroup())
    EditFont(this, *group->GetLabels()->GetFont());
}
