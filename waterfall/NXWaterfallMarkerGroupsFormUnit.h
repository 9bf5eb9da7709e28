// The "Marker Groups" page of the waterfall's properties: edits the waterfall's marker groups
// (visibility, name, shape, size, pen, brush and the marker label's visibility, template and
// font). It neither adds nor removes groups. Every change is live; the label template follows
// each keystroke, and the menu of the "..." button puts a placeholder over the selection.
// GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QToolButton;
class TNXBasicWaterfall;
class TNXWaterfallMarkerGroup;

class TNXWaterfallMarkerGroupsForm : public TNXPropertyPageForm {
 public:
  // Selects group `groupIndex` (nothing when it is no group's).
  TNXWaterfallMarkerGroupsForm(TDQCommonPropertiesForm& owner, TNXBasicWaterfall& waterfall,
                               int groupIndex);

  TNXPageListBox* GroupListBox = nullptr;  // checkable lines: the group's Visible
  QCheckBox* VisibleCheckBox = nullptr;
  TNXPageEdit* NameEdit = nullptr;
  QComboBox* ShapeComboBox = nullptr;
  TNXUpDownEdit* WidthUpDown = nullptr;  // 1..500
  TNXPageEdit* SizeEdit = nullptr;       // the up-down's edit
  QPushButton* PointPenButton = nullptr;
  QPushButton* PointBrushButton = nullptr;
  QGroupBox* GroupBox1 = nullptr;  // " Labels "
  QCheckBox* LabelVisibleCheckBox = nullptr;
  TNXPageEdit* LabelEdit = nullptr;
  QToolButton* SpeedButton = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "&Font..."
  QMenu* PopupMenu = nullptr;      // "X Axis", "Y Axis", "Levels", "Default", "%"

  void GroupListBoxClick();
  // The user changed a line's check mark: the line is selected and its group follows it.
  void GroupListBoxClickCheck(QListWidgetItem* item);
  void VisibleCheckBoxClick();
  void NameEditChange();
  void NameEditExit();
  void NameEditKeyPress(QChar& key);
  void ShapeComboBoxChange(int index);
  // Keeps only digits; the size is their value, 1 for none.
  void SizeEditChange();
  void SizeEditKeyPress(QChar& key);
  void PointPenButtonClick();
  void PointBrushButtonClick();
  void LabelEditChange();
  void LabelEditExit();
  void LabelVisibleCheckBoxClick();
  void SpeedButtonClick();
  // Replaces the label edit's selection (or inserts at the caret) with `text`.
  void InsertIntoLabel(const QString& text);
  void BitBtn3Click();

 private:
  TNXWaterfallMarkerGroup* SelectedGroup() const;
  void ApplyName();

  TNXBasicWaterfall& FWaterfall;
  bool FInUpdate = false;
};
