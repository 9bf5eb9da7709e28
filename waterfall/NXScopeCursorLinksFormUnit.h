// The "Cursor Links" page of a display's properties: lists the display's cursor links and
// edits the selected one (name, its two cursors, the measurement line and its label, and, when
// asked for, the selection area). Add makes a new link (only with two cursors or more), which
// only this page marks as dynamic; Remove deletes only such links. Every change is live; the
// measurement line shows its changes at the display's next repaint. GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QMenu;
class QPushButton;
class QToolButton;
class TNXDisplayCursorCollection;
class TNXDisplayCursorLink;
class TNXDisplayCursorLinkCollection;

class TNXScopeCursorLinksForm : public TNXPropertyPageForm {
 public:
  // Edits `links` (not owned) joining cursors of `cursors` (not owned); selects `linkIndex`
  // (nothing when it is no link's). The selection editors show only with `showSelection`.
  TNXScopeCursorLinksForm(TDQCommonPropertiesForm& owner, TNXDisplayCursorCollection& cursors,
                          TNXDisplayCursorLinkCollection& links, int linkIndex, bool showSelection);

  void PageActivated() override;
  void AddItem() override;
  void RemoveItem() override;

  TNXPageListBox* CursorLinksListBox = nullptr;
  TNXPageEdit* NameEdit = nullptr;
  QComboBox* BeginCursorComboBox = nullptr;
  QComboBox* EndCursorComboBox = nullptr;
  QGroupBox* GroupBox1 = nullptr;  // " Measurment "
  QCheckBox* MeasurementVisibleCheckBox = nullptr;
  QComboBox* MeasurementModeComboBox = nullptr;
  QComboBox* MeasurementStyleComboBox = nullptr;
  QFrame* MeasurementColorPaintBox = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "&Color..."
  QGroupBox* GroupBox2 = nullptr;  // " Label "
  QCheckBox* LabelVisibleCheckBox = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "&Font..."
  TNXPageEdit* LabelEdit = nullptr;
  QToolButton* SpeedButton = nullptr;  // "...": opens PopupMenu
  QMenu* PopupMenu = nullptr;          // "Value" inserts "%V", "%" inserts "%%"
  QGroupBox* SelectionGroupBox = nullptr;
  QCheckBox* SelectionVisibleCheckBox = nullptr;
  QPushButton* PointBrushButton = nullptr;  // "&Brush..."

  void CursorLinksListBoxClick();
  void NameEditChange();
  void NameEditExit();
  void NameEditKeyPress(QChar& key);
  // The link takes the cursor at `index` when it has one; the lists then show what it took.
  void BeginCursorComboBoxChange(int index);
  void EndCursorComboBoxChange(int index);
  void MeasurementVisibleCheckBoxClick();
  void LabelVisibleCheckBoxClick();
  void SelectionVisibleCheckBoxClick();
  void MeasurementModeComboBoxChange(int index);
  void MeasurementStyleComboBoxChange(int index);
  void LabelEditChange();
  void LabelEditExit();
  void LabelEditKeyPress(QChar& key);
  // Replaces the label edit's selection by `text`.
  void InsertIntoLabel(const QString& text);
  // The colour, font and brush buttons do nothing without a selected link.
  void BitBtn1Click();
  void BitBtn3Click();
  void PointBrushButtonClick();

 private:
  TNXDisplayCursorLink* SelectedLink() const;
  void FillCursorLists();
  void ApplyName();

  TNXDisplayCursorCollection& FCursors;
  TNXDisplayCursorLinkCollection& FCursorLinks;
  bool FInUpdate = false;
};
