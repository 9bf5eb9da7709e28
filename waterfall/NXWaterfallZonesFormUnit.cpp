/*
 * Property pages for a waterfall's polygon zones and elliptic zones. A shared base lists one zone
 * collection with a visibility check per line and edits the selected zone's name, visibility, pen
 * and brush. It also serves the dialog's Add and Remove for zones. The zones page adds a point
 * list with its own Add/Remove and X/Y edits; the ellipses page adds the two corner points. Each
 * page's ZonesListBoxClick reloads the editors with FInUpdate set, so their change handlers do not
 * write the loaded values back. Coordinates and visibility go straight into the zone objects; the
 * name is applied only on Enter or on leaving the edit.
 */
#include "NXWaterfallZonesFormUnit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "NXBrushFormUnit.h"
#include "NXNumberFormat.h"
#include "NXPenFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallItems.h"

namespace {

// Point lines are labelled by position, so removing a point forces the remaining lines to be
// renumbered.
QString PointLine(int index) {
  return QStringLiteral("Point[%1]").arg(index);
}

QString NumberText(double value) {
  return QString::fromStdString(FloatToStr(value));
}

}  // namespace

// TNXWaterfallZonePageBase --------------------------------------------------------------------

TNXWaterfallZonePageBase::TNXWaterfallZonePageBase(TDQCommonPropertiesForm& owner,
                                                   const QString& caption, QSize designSize,
                                                   TNXBasicDisplayZoneCollection& zones)
    : TNXPropertyPageForm(owner, caption, designSize), FZoneCollection(zones) {
  ZonesListBox = new TNXPageListBox(this);
  ZonesListBox->setFixedWidth(161 - 8);
  VisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), this);
  NameEdit = new TNXPageEdit(this);
  PointPenButton = new QPushButton(QStringLiteral("&Pen..."), this);
  PointBrushButton = new QPushButton(QStringLiteral("&Brush..."), this);
}

// The list is rebuilt with its signals blocked, and the handlers are connected only afterwards, so
// the fill triggers none of them. The derived constructors call this once; each call connects the
// handlers again.
void TNXWaterfallZonePageBase::FillList(int zoneIndex) {
  {
    const QSignalBlocker detached(ZonesListBox);
    ZonesListBox->clearSelection();
    ZonesListBox->clear();
    UpdateEnabledState();
    for (int index = 0; index < FZoneCollection.Count(); ++index) {
      const TNXBasicDisplayZone& zone = FZoneCollection.GetZone(index);
      ZonesListBox->addItem(NewCheckLine(zone.GetName(), zone.GetVisible()));
    }
    // An index outside the collection leaves no row selected; for example, zoneIndex 5 with 3
    // zones selects nothing.
    const bool known = zoneIndex >= 0 && zoneIndex < FZoneCollection.Count();
    ZonesListBox->setCurrentRow(known ? zoneIndex : -1);
  }
  ZonesListBox->OnClick = [this] { ZonesListBoxClick(); };
  connect(ZonesListBox, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { ZonesListBoxClickCheck(item); });
  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { VisibleCheckBoxClick(); });
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
  NameEdit->OnExit = [this] { NameEditExit(); };
  NameEdit->OnKeyPress = [this](QChar& key) { NameEditKeyPress(key); };
  connect(PointPenButton, &QPushButton::clicked, this, [this] { PointPenButtonClick(); });
  connect(PointBrushButton, &QPushButton::clicked, this, [this] { PointBrushButtonClick(); });
}

// The list row is checked against the collection count, so a row the collection lacks reads as no
// selection (-1).
int TNXWaterfallZonePageBase::SelectedRow() const {
  const int row = ZonesListBox->currentRow();
  return row >= 0 && row < FZoneCollection.Count() ? row : -1;
}

TNXBasicDisplayZone* TNXWaterfallZonePageBase::SelectedZone() const {
  const int row = SelectedRow();
  return row < 0 ? nullptr : &FZoneCollection.GetZone(row);
}

void TNXWaterfallZonePageBase::UpdateEnabledState() {
  EnablePageControls(FZoneCollection.Count() > 0);
}

// Zones can always be added on this page; the editors are reloaded for whatever row is current.
void TNXWaterfallZonePageBase::PageActivated() {
  TNXPropertyPageForm::PageActivated();
  Owner().AddButton->setEnabled(true);
  ZonesListBoxClick();
}

// The zone is marked dynamic, which is what lets RemoveItem delete it later. Its line is appended
// and selected with signals blocked, so the editors are loaded explicitly afterwards.
void TNXWaterfallZonePageBase::AddItem() {
  // The collection names the zone and gives its pen the least-used colour.
  TNXBasicDisplayZone& zone = static_cast<TNXBasicDisplayZone&>(FZoneCollection.Add());
  zone.SetIsDynamic(true);
  {
    const QSignalBlocker detached(ZonesListBox);
    ZonesListBox->addItem(NewCheckLine(zone.GetName(), zone.GetVisible()));
    ZonesListBox->setCurrentRow(ZonesListBox->count() - 1);
  }
  UpdateEnabledState();
  ZonesListBoxClick();
}

void TNXWaterfallZonePageBase::RemoveItem() {
  const int row = SelectedRow();
  TNXBasicDisplayZone* zone = SelectedZone();
  // Zones that are not dynamic cannot be removed here.
  if (!zone || !zone->GetIsDynamic()) return;
  {
    const QSignalBlocker detached(ZonesListBox);
    FZoneCollection.Delete(row);
    delete ZonesListBox->takeItem(row);
    // The selection moves to the row that replaced the removed one, or to the new last row.
    // Removing row 2 of rows 0..2 selects row 1; emptying the list gives min(0,-1) = -1, so
    // nothing is selected.
    ZonesListBox->setCurrentRow(std::min(row, ZonesListBox->count() - 1));
  }
  UpdateEnabledState();
  ZonesListBoxClick();
}

// Toggling a check on an unselected line first selects that line and loads its editors. Only then
// is the visibility stored, and the check box is set from the zone's stored value.
void TNXWaterfallZonePageBase::ZonesListBoxClickCheck(QListWidgetItem* item) {
  const int row = ZonesListBox->row(item);
  if (row < 0 || row >= FZoneCollection.Count()) return;
  if (row != ZonesListBox->currentRow()) {
    {
      const QSignalBlocker detached(ZonesListBox);
      ZonesListBox->setCurrentRow(row);
    }
    ZonesListBoxClick();
  }
  TNXBasicDisplayZone& zone = FZoneCollection.GetZone(row);
  zone.SetVisibleValue(item->checkState() == Qt::Checked);
  VisibleCheckBox->setChecked(zone.GetVisible());
}

void TNXWaterfallZonePageBase::VisibleCheckBoxClick() {
  TNXBasicDisplayZone* zone = SelectedZone();
  // FInUpdate is set while the editors load, so loading the check box does not write back to the
  // zone.
  if (!zone || FInUpdate) return;
  zone->SetVisibleValue(VisibleCheckBox->isChecked());
  SetCheckLine(ZonesListBox, SelectedRow(), zone->GetVisible());
}

void TNXWaterfallZonePageBase::NameEditChange() {
  // Typing only calls SetOkDefault(false); ApplyName restores it with true once the name is
  // stored.
  if (!FInUpdate && SelectedZone()) SetOkDefault(false);
}

void TNXWaterfallZonePageBase::ApplyName() {
  TNXBasicDisplayZone* zone = SelectedZone();
  if (!zone) return;
  zone->SetName(NameEdit->text().toStdString());
  SetLineText(ZonesListBox, SelectedRow(), zone->GetName());
  SetOkDefault(true);
}

void TNXWaterfallZonePageBase::NameEditExit() {
  ApplyName();
}

void TNXWaterfallZonePageBase::NameEditKeyPress(QChar& key) {
  TNXBasicDisplayZone* zone = SelectedZone();
  if (!zone) return;
  // Enter applies the name and clears the key. Escape discards the typing, restores the stored
  // name and calls SetOkDefault(true).
  if (key == QChar(kKeyEnter)) {
    ApplyName();
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    NameEdit->setText(QString::fromStdString(zone->GetName()));
    NameEdit->selectAll();
    SetOkDefault(true);
  }
}

void TNXWaterfallZonePageBase::PointPenButtonClick() {
  // When the pen editor reports a change, the editors are reloaded for the selected zone; the
  // brush editor below works the same way.
  if (TNXBasicDisplayZone* zone = SelectedZone())
    EditPen(this, *zone->GetPen(), [this](QObject*) { ZonesListBoxClick(); });
}

void TNXWaterfallZonePageBase::PointBrushButtonClick() {
  if (TNXBasicDisplayZone* zone = SelectedZone())
    EditBrush(this, *zone->GetBrush(), [this](QObject*) { ZonesListBoxClick(); });
}

// TNXWaterfallZonesForm -----------------------------------------------------------------------

TNXWaterfallZonesForm::TNXWaterfallZonesForm(TDQCommonPropertiesForm& owner,
                                             TNXBasicWaterfall& waterfall, int zoneIndex)
    : TNXWaterfallZonePageBase(owner, QStringLiteral("Zones"), QSize(487, 264),
                               *waterfall.GetZones()),
      FWaterfall(waterfall) {
  PointGroupBox = new QGroupBox(QStringLiteral(" Point "), this);
  XEdit = new TNXPageEdit(PointGroupBox);
  YEdit = new TNXPageEdit(PointGroupBox);
  auto* point = new QGridLayout(PointGroupBox);
  point->addWidget(new QLabel(QStringLiteral("X:"), PointGroupBox), 0, 0);
  point->addWidget(XEdit, 0, 1);
  point->addWidget(new QLabel(QStringLiteral("Y:"), PointGroupBox), 1, 0);
  point->addWidget(YEdit, 1, 1);
  GroupBox1 = new QGroupBox(QStringLiteral(" Points "), this);
  GroupBox1->setFixedWidth(175);
  PointsListBox = new TNXPageListBox(GroupBox1);
  auto* buttons = new QWidget(GroupBox1);
  buttons->setFixedHeight(35);
  AddButton = new QPushButton(QStringLiteral("Add"), buttons);
  RemoveButton = new QPushButton(QStringLiteral("Remove"), buttons);
  AddButton->setAutoDefault(false);
  RemoveButton->setAutoDefault(false);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(AddButton);
  buttonRow->addWidget(RemoveButton);
  auto* points = new QVBoxLayout(GroupBox1);
  points->addWidget(PointsListBox, 1);
  points->addWidget(buttons);

  auto* nameLabel = new QLabel(QStringLiteral("&Name"), this);
  nameLabel->setBuddy(NameEdit);
  auto* editors = new QGridLayout;
  editors->addWidget(VisibleCheckBox, 0, 0, 1, 2);
  editors->addWidget(nameLabel, 1, 0, 1, 2);
  editors->addWidget(NameEdit, 2, 0, 1, 2);
  editors->addWidget(PointPenButton, 3, 0);
  editors->addWidget(PointBrushButton, 3, 1);
  editors->addWidget(PointGroupBox, 4, 0, 1, 2);
  editors->setRowStretch(5, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(ZonesListBox);
  layout->addLayout(editors, 1);
  layout->addWidget(GroupBox1);

  // FillList chose the row with signals blocked, so ZonesListBoxClick is called at the end to load
  // the editors. The point handlers are connected after the fill.
  FillList(zoneIndex);
  PointsListBox->OnClick = [this] { PointsListBoxClick(); };
  connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  ConnectNumberEdit(XEdit, [this] { DititalEditChange(XEdit); });
  ConnectNumberEdit(YEdit, [this] { DititalEditChange(YEdit); });
  ZonesListBoxClick();
}

// Uses the same row as the base class, but reads the waterfall's zone collection to get the
// polygon type.
TNXDisplayZone* TNXWaterfallZonesForm::SelectedPolygon() const {
  const int row = SelectedRow();
  return row < 0 ? nullptr : &FWaterfall.GetZones()->GetItem(row);
}

void TNXWaterfallZonesForm::ZonesListBoxClick() {
  TNXDisplayZone* zone = SelectedPolygon();
  // With no zone selected, the zone Remove and both point buttons are disabled; the name and point
  // editors keep their old text.
  if (!zone) {
    Owner().RemoveButton->setEnabled(false);
    AddButton->setEnabled(false);
    RemoveButton->setEnabled(false);
    return;
  }
  FInUpdate = true;
  NameEdit->setText(QString::fromStdString(zone->GetName()));
  VisibleCheckBox->setChecked(zone->GetVisible());
  {
    const QSignalBlocker detached(PointsListBox);
    PointsListBox->clear();
    const int count = zone->GetPoints()->Count();
    for (int index = 0; index < count; ++index) PointsListBox->addItem(PointLine(index));
    PointsListBox->setCurrentRow(count > 0 ? 0 : -1);
    RemoveButton->setEnabled(count > 0);
  }
  PointsListBoxClick();
  AddButton->setEnabled(true);
  // Remove is offered only for dynamic zones, matching RemoveItem's check.
  Owner().RemoveButton->setEnabled(zone->GetIsDynamic());
  FInUpdate = false;
}

void TNXWaterfallZonesForm::PointsListBoxClick() {
  TNXDisplayZone* zone = SelectedPolygon();
  const int row = PointsListBox->currentRow();
  const bool known = zone && row >= 0 && row < zone->GetPoints()->Count();
  // The previous FInUpdate is restored, not cleared, because this runs both inside
  // ZonesListBoxClick, where it is already true, and directly on a point click.
  const bool wasInUpdate = FInUpdate;
  FInUpdate = true;
  XEdit->setEnabled(known);
  YEdit->setEnabled(known);
  if (known) {
    const TNXDisplayZonePoint& point = zone->GetPoints()->GetItem(row);
    XEdit->setText(NumberText(point.GetX()));
    YEdit->setText(NumberText(point.GetY()));
  } else {
    XEdit->clear();
    YEdit->clear();
  }
  FInUpdate = wasInUpdate;
}

// The new point's line is numbered by the current count: with 3 points it reads Point[3]. The
// selection does not move, so the edits still show the current point.
void TNXWaterfallZonesForm::AddButtonClick() {
  TNXDisplayZone* zone = SelectedPolygon();
  if (!zone) return;
  zone->GetPoints()->Add();
  const QSignalBlocker detached(PointsListBox);
  PointsListBox->addItem(PointLine(PointsListBox->count()));
}

void TNXWaterfallZonesForm::RemoveButtonClick() {
  TNXDisplayZone* zone = SelectedPolygon();
  const int row = PointsListBox->currentRow();
  if (!zone || row < 0 || row >= zone->GetPoints()->Count()) return;
  zone->GetPoints()->Delete(row);
  {
    const QSignalBlocker detached(PointsListBox);
    // The selection stays on the same row unless the last line was removed. Removing Point[1] of 3
    // leaves row 1, now the former Point[2], which is relabelled Point[1]; removing the only point
    // gives -1.
    const int next = row < PointsListBox->count() - 1 ? row : row - 1;
    delete PointsListBox->takeItem(row);
    for (int index = 0; index < PointsListBox->count(); ++index)
      PointsListBox->item(index)->setText(PointLine(index));
    PointsListBox->setCurrentRow(next);
  }
  PointsListBoxClick();
}

// Nothing is written unless CleanNumberEdit accepts the changed edit. Once it does, both X and Y
// are rewritten from their edits, even if only one changed.
void TNXWaterfallZonesForm::DititalEditChange(TNXPageEdit* edit) {
  if (FInUpdate || !CleanNumberEdit(*edit)) return;
  SetOkDefault(false);
  TNXDisplayZone* zone = SelectedPolygon();
  const int row = PointsListBox->currentRow();
  if (!zone || row < 0 || row >= zone->GetPoints()->Count()) return;
  TNXDisplayZonePoint& point = zone->GetPoints()->GetItem(row);
  point.SetX(NumberEditValue(*XEdit));
  point.SetY(NumberEditValue(*YEdit));
}

// TNXWaterfallEllipsesForm --------------------------------------------------------------------

TNXWaterfallEllipsesForm::TNXWaterfallEllipsesForm(TDQCommonPropertiesForm& owner,
                                                   TNXBasicWaterfall& waterfall, int zoneIndex)
    : TNXWaterfallZonePageBase(owner, QStringLiteral("Ellipses"), QSize(485, 323),
                               *waterfall.GetEllipses()),
      FWaterfall(waterfall) {
  // FInUpdate stays set through construction, so filling and connecting the corner edits cannot
  // write to any ellipse.
  FInUpdate = true;
  GroupBox1 = new QGroupBox(QStringLiteral(" Ellipse "), this);
  TNXPageEdit** edits[] = {&X1Edit, &Y1Edit, &X2Edit, &Y2Edit};
  const char* captions[] = {"X1:", "Y1:", "X2:", "Y2:"};
  auto* corners = new QGridLayout(GroupBox1);
  // Two edits per row, each with its label before it: X1 at row 0 columns 0-1, Y1 at row 0 columns
  // 2-3, X2 at row 1 columns 0-1, Y2 at row 1 columns 2-3.
  for (int index = 0; index < 4; ++index) {
    *edits[index] = new TNXPageEdit(GroupBox1);
    corners->addWidget(new QLabel(QString::fromLatin1(captions[index]), GroupBox1), index / 2,
                       (index % 2) * 2);
    corners->addWidget(*edits[index], index / 2, (index % 2) * 2 + 1);
  }
  auto* nameLabel = new QLabel(QStringLiteral("&Name"), this);
  nameLabel->setBuddy(NameEdit);
  auto* editors = new QGridLayout;
  editors->addWidget(VisibleCheckBox, 0, 0, 1, 2);
  editors->addWidget(nameLabel, 1, 0, 1, 2);
  editors->addWidget(NameEdit, 2, 0, 1, 2);
  editors->addWidget(PointPenButton, 3, 0);
  editors->addWidget(PointBrushButton, 3, 1);
  editors->addWidget(GroupBox1, 4, 0, 1, 2);
  editors->setRowStretch(5, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(ZonesListBox);
  layout->addLayout(editors, 1);

  FillList(zoneIndex);
  for (TNXPageEdit* edit : {X1Edit, Y1Edit, X2Edit, Y2Edit})
    ConnectNumberEdit(edit, [this, edit] { DititalEditChange(edit); });
  FInUpdate = false;
  ZonesListBoxClick();
}

TNXDisplayEllipticZone* TNXWaterfallEllipsesForm::SelectedEllipse() const {
  const int row = SelectedRow();
  return row < 0 ? nullptr : &FWaterfall.GetEllipses()->GetItem(row);
}

void TNXWaterfallEllipsesForm::ZonesListBoxClick() {
  TNXDisplayEllipticZone* ellipse = SelectedEllipse();
  // With no ellipse selected, only the zone Remove is disabled; the corner edits keep their
  // previous values.
  if (!ellipse) {
    Owner().RemoveButton->setEnabled(false);
    return;
  }
  FInUpdate = true;
  NameEdit->setText(QString::fromStdString(ellipse->GetName()));
  VisibleCheckBox->setChecked(ellipse->GetVisible());
  X1Edit->setText(NumberText(ellipse->GetPoint1()->GetX()));
  Y1Edit->setText(NumberText(ellipse->GetPoint1()->GetY()));
  X2Edit->setText(NumberText(ellipse->GetPoint2()->GetX()));
  Y2Edit->setText(NumberText(ellipse->GetPoint2()->GetY()));
  Owner().RemoveButton->setEnabled(ellipse->GetIsDynamic());
  FInUpdate = false;
}

// As on the zones page, a valid change in any one edit rewrites all four coordinates from their
// edits.
void TNXWaterfallEllipsesForm::DititalEditChange(TNXPageEdit* edit) {
  if (FInUpdate || !CleanNumberEdit(*edit)) return;
  SetOkDefault(false);
  TNXDisplayEllipticZone* ellipse = SelectedEllipse();
  if (!ellipse) return;
  ellipse->GetPoint1()->SetX(NumberEditValue(*X1Edit));
  ellipse->GetPoint1()->SetY(NumberEditValue(*Y1Edit));
  ellipse->GetPoint2()->SetX(NumberEditValue(*X2Edit));
  ellipse->GetPoint2()->SetY(NumberEditValue(*Y2Edit));
}
