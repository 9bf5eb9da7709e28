// The "Axes" page of the waterfall's properties: which axes show, and each axis' title (text,
// visibility, font). The title follows every keystroke. GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QListWidgetItem;
class QPushButton;
class TNXBasicWaterfall;
class TNXDisplayAxis;

class TNXWaterfallAxesForm : public TNXPropertyPageForm {
 public:
  // Rows: the X axis, then the Y axis; `axisIndex` selects one (another value selects none).
  TNXWaterfallAxesForm(TDQCommonPropertiesForm& owner, TNXBasicWaterfall& waterfall, int axisIndex);

  // The Y axis for any index but 0.
  TNXDisplayAxis& GetAxis(int index) const;

  TNXPageListBox* AxisListBox = nullptr;  // checkable rows: the axis' Visible
  QCheckBox* VisibleCheckBox = nullptr;
  QCheckBox* LabelVisibleCheckBox = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "&Font..."
  TNXPageEdit* LabelEdit = nullptr;

  void AxisListBoxClick();
  // The user changed a row's check mark: the row is selected and its axis follows the mark.
  void AxisListBoxClickCheck(QListWidgetItem* item);
  void VisibleCheckBoxClick();
  void LabelVisibleCheckBoxClick();
  void LabelEditChange();
  void LabelEditExit();
  void LabelEditKeyPress(QChar& key);
  void BitBtn3Click();

 private:
  int SelectedRow() const;

  TNXBasicWaterfall& FWaterfall;
  bool FInUpdate = false;
};
