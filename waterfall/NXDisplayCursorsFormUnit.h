// The "Cursors" page of a display's properties: lists the display's cursors and edits the
// selected one (visibility, colour, name, kind). Add makes a new cursor, which only this page
// marks as dynamic; Remove deletes only such cursors. Every change is live. GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QListWidgetItem;
class QPushButton;
class TNXDisplayCursor;
class TNXDisplayCursorCollection;

class TNXDisplayCursorsForm : public TNXPropertyPageForm {
 public:
  // Edits `cursors` (not owned) and selects `cursorIndex` (nothing when it is no cursor's).
  TNXDisplayCursorsForm(TDQCommonPropertiesForm& owner, TNXDisplayCursorCollection& cursors,
                        int cursorIndex);

  void PageActivated() override;
  void AddItem() override;
  void RemoveItem() override;
  // Runs after the editors were filled for `cursor` (nothing here).
  virtual void CursorSelected(TNXDisplayCursor& /*cursor*/) {}

  TNXPageListBox* CursorListBox = nullptr;  // checkable lines: the cursor's Visible
  QWidget* HostPanel = nullptr;
  QCheckBox* VisibleCheckBox = nullptr;
  QFrame* ColorPaintBox = nullptr;
  QPushButton* PointColorButton = nullptr;
  TNXPageEdit* NameEdit = nullptr;
  QComboBox* KindComboBox = nullptr;
  // A channel-link sub-page; this display has none.
  QWidget* FScopeChannelLinkForm = nullptr;

  void CursorListBoxClick();
  // The user changed a line's check mark: the line is selected and its cursor follows it.
  void CursorListBoxClickCheck(QListWidgetItem* item);
  void VisibleCheckBoxClick();
  void NameEditChange();
  void NameEditExit();
  void NameEditKeyPress(QChar& key);
  void KindComboBoxChange(int index);
  // Nothing without a selected cursor.
  void PointColorButtonClick();

 private:
  TNXDisplayCursor* SelectedCursor() const;
  void SetLineChecked(int row, bool checked);
  void ApplyName();

  TNXDisplayCursorCollection& FCursors;
  bool FInUpdate = false;
};
