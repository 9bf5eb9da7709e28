// The editor of one cursor channel link, meant to sit inside a properties page: the point
// marker (channel colour, size, shape, pen, brush) on one tab and the label (visibility,
// template, font) on the other. Every change of a control writes all its settings back to the
// link at once; filling the controls from the link writes nothing. The host learns through
// OnEditEnter and OnEditExit when typing in the size edit starts and ends (to take the default
// from its OK button and give it back). GUI thread only.
#pragma once

#include <QWidget>

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class TNXDisplayCursorChannelLink;

class TNXScopeCursorChannelLinkForm : public QWidget {
 public:
  // Edits `link` (not owned; may be null: then nothing is written).
  TNXScopeCursorChannelLinkForm(QWidget* owner, TNXDisplayCursorChannelLink* link);

  void SetLink(TNXDisplayCursorChannelLink* link);
  // Fills the controls from the link without writing anything back.
  void RefreshFromLink();

  TNXNotifyEvent OnEditEnter;
  TNXNotifyEvent OnEditExit;

  QGroupBox* LinkGroupBox = nullptr;  // " Channel Link "
  QTabWidget* PageControl1 = nullptr;
  QCheckBox* UseChannelCheckBox = nullptr;
  TNXUpDownEdit* PointSizeUpDown = nullptr;  // 1..500
  TNXPageEdit* PointsSizeEdit = nullptr;     // the up-down's edit
  QComboBox* ShapeComboBox = nullptr;
  QPushButton* PointPenButton = nullptr;
  QPushButton* PointBrushButton = nullptr;
  QCheckBox* LabelVisibleCheckBox = nullptr;
  TNXPageEdit* LabelEdit = nullptr;
  QToolButton* SpeedButton = nullptr;
  QPushButton* BitBtn2 = nullptr;  // "&Font..."
  QMenu* PopupMenu = nullptr;      // "X Axis", "Y Axis", "Default", "%"

  // Writes label visibility, label text, channel colour, size (3 when the text is no integer)
  // and shape, in this order.
  void LinkSettingsChange();
  void PointsSizeEditKeyPress(QChar& key);
  void LabelEditExit();
  void PointPenButtonClick();
  void PointBrushButtonClick();
  void BitBtn2Click();
  void SpeedButtonClick();
  // Replaces the label edit's selection (or inserts at the caret) with `text`.
  void InsertIntoLabel(const QString& text);

  QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(QSize(179, 170)); }

 private:
  void Notify(const TNXNotifyEvent& event) {
    if (event) event(this);
  }

  TNXDisplayCursorChannelLink* FLink = nullptr;
  bool FInLinkUpdate = false;
};
