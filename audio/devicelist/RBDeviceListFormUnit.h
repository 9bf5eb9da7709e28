// The device list dialog: the user picks a device by name from a list that a filter text
// narrows. The capture and playback device objects open it through the hook of KVAudioIn.h,
// which RBInstallDeviceListDialog installs.
//
// The item list (RBListBoxItems) is the unfiltered set of choices; the list box shows all of
// them after the item list changes, or the entries that contain the filter text (any letter
// case) after the filter changes. OK is enabled only while an entry is selected, so a confirmed
// dialog always has a selection; a double click on an entry confirms it.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;

class TRBDeviceListForm : public QDialog {
  Q_OBJECT

 public:
  // Items "None" and "Default"; the list box shows nothing until the item list changes again.
  explicit TRBDeviceListForm(QWidget* owner = nullptr);
  // Items "None" (when `useNone`) and "Default" (when `useDefault`), shown at once.
  static TRBDeviceListForm* CreateEx(QWidget* owner, bool useNone, bool useDefault);

  // Selects entry 0, then the first entry equal to `deviceName` ignoring letter case; shows the
  // dialog modally; True when it was confirmed.
  bool Execute(const QString& deviceName);
  bool Execute(const QString& caption, const QString& deviceName);
  // The selected entry's text (empty when none is selected).
  QString GetSelection() const;

  const QStringList& RBListBoxItems() const { return FItems; }
  // Replaces the item list (the list box then shows all of it).
  void SetRBListBoxItems(const QStringList& items);
  // Appends to the item list (the list box then shows all of it).
  void AddItems(const QStringList& items);

  QLineEdit* FilterEdit = nullptr;
  QToolButton* ClearButton = nullptr;
  QListWidget* ListBox = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private slots:
  void FilterEditChange(const QString& text);
  void ClearButtonClick();
  void ListBoxDblClick();
  void SelectionChanged();

 private:
  TRBDeviceListForm(QWidget* owner, bool useNone, bool useDefault, bool showItems);
  void ShowItems(const QStringList& items);

  QStringList FItems;
};

// Installs the dialog as the device objects' selection dialog (at start-up, on the GUI thread).
void RBInstallDeviceListDialog();
