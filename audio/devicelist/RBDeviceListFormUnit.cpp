/*
 * Builds the device dialog's widgets in code and keeps the list box in step with the item list and
 * the filter text. Every change of the shown entries ends in SelectionChanged, so OK follows the
 * selection. Execute preselects an entry by name before the modal loop, and
 * RBInstallDeviceListDialog wraps the whole round trip in the device objects' hook.
 */
#include "RBDeviceListFormUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "KVAudioIn.h"

TRBDeviceListForm::TRBDeviceListForm(QWidget* owner)
    : TRBDeviceListForm(owner, true, true, false) {}

TRBDeviceListForm* TRBDeviceListForm::CreateEx(QWidget* owner, bool useNone, bool useDefault) {
  // The dialog gets `owner` as its Qt parent, so it is deleted with the owner unless the caller
  // deletes it first; with a null owner the caller owns it.
  return new TRBDeviceListForm(owner, useNone, useDefault, true);
}

TRBDeviceListForm::TRBDeviceListForm(QWidget* owner, bool useNone, bool useDefault, bool showItems)
    : QDialog(owner) {
  setWindowTitle("Devices");
  resize(406, 313);
  setMinimumSize(200, 160);

  auto* filterPanel = new QWidget(this);
  filterPanel->setFixedHeight(33);
  auto* label = new QLabel("&Filter:", filterPanel);
  FilterEdit = new QLineEdit(filterPanel);
  label->setBuddy(FilterEdit);
  ClearButton = new QToolButton(filterPanel);
  ClearButton->setAutoRaise(true);
  ClearButton->setFixedSize(23, 23);
  ClearButton->setToolTip("Clear");
  ClearButton->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  // Enabled only while the filter edit holds text (FilterEditChange).
  ClearButton->setEnabled(false);
  auto* filterLayout = new QHBoxLayout(filterPanel);
  filterLayout->setContentsMargins(8, 5, 4, 5);
  filterLayout->addWidget(label);
  filterLayout->addWidget(FilterEdit, 1);
  filterLayout->addWidget(ClearButton);

  ListBox = new QListWidget(this);

  auto* buttonPanel = new QWidget(this);
  buttonPanel->setFixedHeight(41);
  OKButton = new QPushButton("OK", buttonPanel);
  OKButton->setDefault(true);
  OKButton->setFixedSize(75, 25);
  CancelButton = new QPushButton("Cancel", buttonPanel);
  CancelButton->setFixedSize(75, 25);
  auto* buttonLayout = new QHBoxLayout(buttonPanel);
  buttonLayout->setContentsMargins(8, 8, 14, 8);
  buttonLayout->addStretch(1);
  buttonLayout->addWidget(OKButton);
  buttonLayout->addSpacing(13);
  buttonLayout->addWidget(CancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(filterPanel);
  layout->addWidget(ListBox, 1);
  layout->addWidget(buttonPanel);
  setTabOrder(OKButton, CancelButton);
  setTabOrder(CancelButton, ListBox);
  setTabOrder(ListBox, FilterEdit);

  connect(FilterEdit, &QLineEdit::textChanged, this, &TRBDeviceListForm::FilterEditChange);
  connect(ClearButton, &QToolButton::clicked, this, &TRBDeviceListForm::ClearButtonClick);
  connect(ListBox, &QListWidget::itemDoubleClicked, this, &TRBDeviceListForm::ListBoxDblClick);
  // Both signals are needed: GetSelection depends on the current item and on its selected state,
  // and either can change without the other.
  connect(ListBox, &QListWidget::currentRowChanged, this, &TRBDeviceListForm::SelectionChanged);
  connect(ListBox, &QListWidget::itemSelectionChanged, this, &TRBDeviceListForm::SelectionChanged);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  // With neither flag the item list starts empty.
  if (useNone) FItems << "None";
  if (useDefault) FItems << "Default";
  // Without showItems the list box stays empty; SelectionChanged still runs so OK starts disabled.
  if (showItems) ShowItems(FItems);
  SelectionChanged();
}

void TRBDeviceListForm::ShowItems(const QStringList& items) {
  // Clearing drops the former current entry, so the caller's SelectionChanged re-evaluates OK.
  ListBox->clear();
  ListBox->addItems(items);
  SelectionChanged();
}

void TRBDeviceListForm::SetRBListBoxItems(const QStringList& items) {
  // Shows the full list even while the filter edit holds text; the filter applies again only on
  // its next change.
  FItems = items;
  ShowItems(FItems);
}

void TRBDeviceListForm::AddItems(const QStringList& items) {
  FItems << items;
  ShowItems(FItems);
}

bool TRBDeviceListForm::Execute(const QString& deviceName) {
  // Row 0 first, so a name that matches nothing still leaves an entry selected. Example: with
  // None, Default, Mic A, the name "mic a" selects row 2 and "Line" leaves row 0.
  if (ListBox->count() > 0) ListBox->setCurrentRow(0);
  for (int row = 0; row < ListBox->count(); ++row) {
    if (ListBox->item(row)->text().compare(deviceName, Qt::CaseInsensitive) == 0) {
      ListBox->setCurrentRow(row);
      break;
    }
  }
  // exec() runs a local event loop until accept (OK or a double click) or reject (Cancel).
  return exec() == QDialog::Accepted;
}

bool TRBDeviceListForm::Execute(const QString& caption, const QString& deviceName) {
  setWindowTitle(caption);
  return Execute(deviceName);
}

QString TRBDeviceListForm::GetSelection() const {
  const QListWidgetItem* item = ListBox->currentItem();
  // An entry can be current without being selected, so both are checked.
  return item && item->isSelected() ? item->text() : QString();
}

void TRBDeviceListForm::FilterEditChange(const QString& text) {
  ClearButton->setEnabled(!text.isEmpty());
  // Both sides are lowered, so matching ignores letter case; an empty filter keeps every item.
  const QString filter = text.toLower();
  QStringList shown;
  for (const QString& entry : FItems)
    if (filter.isEmpty() || entry.toLower().contains(filter)) shown << entry;
  // Updates are suspended so the clear and refill repaint once.
  ListBox->setUpdatesEnabled(false);
  ShowItems(shown);
  ListBox->setUpdatesEnabled(true);
}

void TRBDeviceListForm::ClearButtonClick() {
  FilterEdit->clear();
}

void TRBDeviceListForm::ListBoxDblClick() {
  // Checks the selection as OK does, so a double click never confirms without a selected entry.
  if (!GetSelection().isEmpty()) accept();
}

void TRBDeviceListForm::SelectionChanged() {
  OKButton->setEnabled(!GetSelection().isEmpty());
}

void RBInstallDeviceListDialog() {
  // The dialog lives on the stack for one selection; deviceName changes only when the dialog is
  // confirmed.
  SetDeviceSelectDialog([](const std::vector<std::string>& deviceNames, std::string& deviceName) {
    TRBDeviceListForm form(QApplication::activeWindow());
    QStringList names;
    for (const std::string& name : deviceNames) names << QString::fromStdString(name);
    form.AddItems(names);
    if (!form.Execute(QString::fromStdString(deviceName))) return false;
    deviceName = form.GetSelection().toStdString();
    return true;
  });
}
