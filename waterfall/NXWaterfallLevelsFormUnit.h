// The "Levels" page of the waterfall's properties: the level view's visibility, its axis and
// scale mode, and its caption (applied on Enter or on leaving the edit). GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class TNXWaterfallDisplayLevelView;

class TNXWaterfallLevelsForm : public TNXPropertyPageForm {
 public:
  // `itemIndex` is not used by this page.
  TNXWaterfallLevelsForm(TDQCommonPropertiesForm& owner, TNXWaterfallDisplayLevelView& levels,
                         int itemIndex);

  QCheckBox* VisibleCheckBox = nullptr;
  QCheckBox* AxisVisibleCheckBox = nullptr;
  QComboBox* ScaleModeComboBox = nullptr;  // "Linear", "Logarithmic", "Logarithmic Decades"
  TNXPageEdit* NameEdit = nullptr;
  QCheckBox* LabelVisibleCheckBox = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "&Font..."

  void VisibleCheckBoxClick();
  void AxisVisibleCheckBoxClick();
  void LabelVisibleCheckBoxClick();
  void ScaleModeComboBoxChange(int index);
  void NameEditChange();
  void NameEditExit();
  void NameEditKeyPress(QChar& key);
  void BitBtn3Click();

 private:
  TNXWaterfallDisplayLevelView& FLevels;
  bool FInUpdate = false;
};
