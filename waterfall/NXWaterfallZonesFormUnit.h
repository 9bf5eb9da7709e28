// The "Zones" and "Ellipses" pages of the waterfall's properties: list the waterfall's polygon
// or elliptic zones and edit the selected one (visibility, name, pen, brush and its geometry:
// the corner points of a polygon, the two corners of an ellipse). The dialog's Add makes a zone,
// which only these pages mark as dynamic; Remove deletes only such zones. The zones page has its
// own Add and Remove for the points of the selected zone. Every change is live; a coordinate
// that is no number reads as 0. GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"

class QCheckBox;
class QGroupBox;
class QListWidgetItem;
class QPushButton;
class TNXBasicDisplayZone;
class TNXBasicDisplayZoneCollection;
class TNXBasicWaterfall;
class TNXDisplayEllipticZone;
class TNXDisplayZone;

// What both zone pages share: the zone list with its check marks, visibility, name, pen, brush,
// Add and Remove of the dialog.
class TNXWaterfallZonePageBase : public TNXPropertyPageForm {
 public:
  void PageActivated() override;
  void AddItem() override;
  void RemoveItem() override;
  // Enables the page's controls exactly while there are zones.
  void UpdateEnabledState();

  TNXPageListBox* ZonesListBox = nullptr;  // checkable lines: the zone's Visible
  QCheckBox* VisibleCheckBox = nullptr;
  TNXPageEdit* NameEdit = nullptr;
  QPushButton* PointPenButton = nullptr;
  QPushButton* PointBrushButton = nullptr;

  // Shows the selected zone in the editors.
  virtual void ZonesListBoxClick() = 0;
  // The user changed a line's check mark: the line is selected and its zone follows it.
  void ZonesListBoxClickCheck(QListWidgetItem* item);
  void VisibleCheckBoxClick();
  void NameEditChange();
  void NameEditExit();
  void NameEditKeyPress(QChar& key);
  void PointPenButtonClick();
  void PointBrushButtonClick();

 protected:
  TNXWaterfallZonePageBase(TDQCommonPropertiesForm& owner, const QString& caption, QSize designSize,
                           TNXBasicDisplayZoneCollection& zones);
  // Fills the list and selects `zoneIndex` (nothing when it is no zone's); connects the
  // shared handlers. Call at the end of the page's constructor, before showing the zone.
  void FillList(int zoneIndex);
  TNXBasicDisplayZone* SelectedZone() const;
  int SelectedRow() const;

  bool FInUpdate = false;

 private:
  void ApplyName();

  TNXBasicDisplayZoneCollection& FZoneCollection;
};

class TNXWaterfallZonesForm : public TNXWaterfallZonePageBase {
 public:
  TNXWaterfallZonesForm(TDQCommonPropertiesForm& owner, TNXBasicWaterfall& waterfall,
                        int zoneIndex);

  QGroupBox* PointGroupBox = nullptr;  // " Point "
  TNXPageEdit* XEdit = nullptr;
  TNXPageEdit* YEdit = nullptr;
  QGroupBox* GroupBox1 = nullptr;  // " Points "
  TNXPageListBox* PointsListBox = nullptr;
  QPushButton* AddButton = nullptr;     // the page's own: a point for the zone
  QPushButton* RemoveButton = nullptr;  // the page's own: the selected point

  void ZonesListBoxClick() override;
  void PointsListBoxClick();
  // Appends the corner (0, 0); the selection and the editors stay.
  void AddButtonClick();
  // Deletes the selected point and renumbers the lines; nothing without one.
  void RemoveButtonClick();
  // Cleans `edit`, then writes both coordinates of the selected point.
  void DititalEditChange(TNXPageEdit* edit);

 private:
  TNXDisplayZone* SelectedPolygon() const;

  TNXBasicWaterfall& FWaterfall;
};

class TNXWaterfallEllipsesForm : public TNXWaterfallZonePageBase {
 public:
  TNXWaterfallEllipsesForm(TDQCommonPropertiesForm& owner, TNXBasicWaterfall& waterfall,
                           int zoneIndex);

  QGroupBox* GroupBox1 = nullptr;  // " Ellipse "
  TNXPageEdit* X1Edit = nullptr;
  TNXPageEdit* Y1Edit = nullptr;
  TNXPageEdit* X2Edit = nullptr;
  TNXPageEdit* Y2Edit = nullptr;

  void ZonesListBoxClick() override;
  // Cleans `edit`, then writes all four corner coordinates in order.
  void DititalEditChange(TNXPageEdit* edit);

 private:
  TNXDisplayEllipticZone* SelectedEllipse() const;

  TNXBasicWaterfall& FWaterfall;
};
