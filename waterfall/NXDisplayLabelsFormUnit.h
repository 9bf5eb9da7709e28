// The "Labels" page of a display's properties: lists the display's text labels and edits the
// selected one (visibility, text, font, position). Add makes a label, which only this page marks
// as dynamic; Remove deletes only such labels. Every change is live: the position follows each
// keystroke in either coordinate edit, and a text that is no number puts the label at 0.
// GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QGroupBox;
class QListWidgetItem;
class QPushButton;
class TNXDisplayTextLabel;
template <class T>
class TNXDisplayTextLabels;

class TNXDisplayLabelsForm : public TNXPropertyPageForm {
 public:
  using TLabels = TNXDisplayTextLabels<TNXDisplayTextLabel>;

  // Edits `labels` (not owned) and selects `labelIndex` (nothing when it is no label's).
  TNXDisplayLabelsForm(TDQCommonPropertiesForm& owner, TLabels& labels, int labelIndex);

  void PageActivated() override;
  void AddItem() override;
  void RemoveItem() override;
  // Runs after the editors were filled for `label` (nothing here).
  virtual void LabelSelected(TNXDisplayTextLabel& /*label*/) {}

  TNXPageListBox* LabelListBox = nullptr;  // checkable lines: the label's Visible
  QWidget* HostPanel = nullptr;
  QCheckBox* VisibleCheckBox = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "&Font..."
  TNXPageEdit* NameEdit = nullptr;
  QGroupBox* PointGroupBox = nullptr;
  TNXPageEdit* XEdit = nullptr;
  TNXPageEdit* YEdit = nullptr;

  void LabelListBoxClick();
  // The user changed a line's check mark: the line is selected and its label follows it.
  void LabelListBoxClickCheck(QListWidgetItem* item);
  void VisibleCheckBoxClick();
  void NameEditChange();
  void NameEditExit();
  void NameEditKeyPress(QChar& key);
  // Cleans `edit`, then writes both coordinates from the two edits.
  void DititalEditChange(TNXPageEdit* edit);
  void BitBtn3Click();

 private:
  TNXDisplayTextLabel* SelectedLabel() const;
  void ApplyName();

  TLabels& FLabels;
  bool FInUpdate = false;
};
