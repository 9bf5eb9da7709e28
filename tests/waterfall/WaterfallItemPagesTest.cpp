// The marker groups, labels, zones and ellipses pages on a waterfall's properties dialog.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "Locale.h"
#include "NXDisplayLabelsFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallItems.h"
#include "NXWaterfallMarkerGroupsFormUnit.h"
#include "NXWaterfallPropertiesFormUnit.h"
#include "NXWaterfallZonesFormUnit.h"
#include "PropertiesTestSupport.h"

namespace {

using namespace properties_test;

// A point as a comparable pair.
std::pair<double, double> XY(TNXRealPoint point) {
  // As a std::pair the point can be compared with EXPECT_EQ and is printed when a check fails.
  return {point.X, point.Y};
}

// Each test gets a fresh waterfall with no marker groups, labels, zones or ellipses, so the page
// table and the Add and Remove states depend only on what the test itself adds.
class WaterfallItemPages : public testing::Test {
 protected:
  // Restores the separator read when the fixture was built, so the comma set in
  // LabelPositionFollowsTyping does not carry into later tests.
  ~WaterfallItemPages() override { SetDecimalSeparator(FSeparator); }

  // The caller owns the dialog; it opens on `page` with the item at `itemIndex` chosen, and is
  // destroyed when the test's pointer goes out of scope.
  std::unique_ptr<TNXWaterfallPropertiesForm> Open(int page, int itemIndex) {
    auto form = TNXWaterfallPropertiesForm::CreateEx(Waterfall, page, itemIndex);
    form->show();  // typed keys reach only shown edits
    return form;
  }
  // Finds the first page of the requested type among the form's tabs; throwing rather than
  // returning null makes a missing page fail the test instead of crashing it.
  template <class TPage>
  static TPage& PageOf(TNXWaterfallPropertiesForm& form) {
    for (int tab = 0; tab < form.PageCount(); ++tab)
      if (auto* page = dynamic_cast<TPage*>(form.Page(tab))) return *page;
    throw std::runtime_error("no such page");
  }
  // Sends a focus-out straight to the edit without moving focus anywhere, which is enough to make
  // the page commit on leave (the rename and the OK default below depend on it).
  static void Leave(QWidget* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }
  // Replaces the edit's text by typing `text` over all of it.
  static void TypeOver(QLineEdit* edit, const char* text) {
    // Select-all followed by Delete empties the edit, so the typed keys go through the edit's own
    // filtering one by one; "1x2", for example, comes out as "12".
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // Shortcuts to the waterfall's item collections, which the pages edit in place and the tests
  // read back directly.
  TNXWaterfallMarkerGroups& Groups() { return *Waterfall.GetMarkerGroups(); }
  TNXWaterfallTextLabels& Labels() { return *Waterfall.GetLabels(); }
  TNXDataDisplayZones& Zones() { return *Waterfall.GetZones(); }
  TNXDataDisplayEllipticZones& Ellipses() { return *Waterfall.GetEllipses(); }

  // Declared before Waterfall, so it is constructed first and destroyed last.
  TDialogsScope Scope;
  TNXWaterfall Waterfall{nullptr};

 private:
  // Read when the fixture is constructed, before the test body can change it.
  char FSeparator = GetDecimalSeparator();
};

// ---------------------------------------------------------------------------------------------
// The page table

TEST_F(WaterfallItemPages, MarkerGroupsTabOnlyWithGroups) {
  // With no groups, the marker groups tab is absent: seven tabs remain, and the dialog opens on
  // Cursors, the next page, instead.
  auto without = Open(wpspMarkerGroups, 0);
  EXPECT_EQ(without->PageCount(), 7);
  EXPECT_EQ(without->TabPages().front(), wpspCursors);
  EXPECT_EQ(without->PageControl->tabText(0), "Cursors");  // asked for, offered next

  Groups().Add();
  // The loop indexes captions and tab positions by the enum value, so it relies on
  // wpspMarkerGroups being 0 and the pages being numbered in tab order.
  const std::vector<TNXWaterfallPropertiesStartPage> all = {
      wpspMarkerGroups,  wpspCursors, wpspCursorLinks, wpspZoneGroups,
      wpspEllipseGroups, wpspLabels,  wpspAxis,        wpspLevels};
  const char* captions[] = {"Marker Groups", "Cursors", "Cursor Links", "Zones",
                            "Ellipses",      "Labels",  "Axes",         "Levels"};
  for (int page = wpspMarkerGroups; page <= wpspLevels; ++page) {
    auto form = Open(page, 0);
    ASSERT_EQ(form->TabPages(), all);
    EXPECT_EQ(form->PageControl->currentIndex(), page);
    EXPECT_EQ(form->PageControl->tabText(page), captions[page]);
  }
  auto form = Open(wpspMarkerGroups, 0);
  // On the marker groups page the form's Add and Remove stay disabled, even with a group present.
  EXPECT_FALSE(form->AddButton->isEnabled());
  EXPECT_FALSE(form->RemoveButton->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Marker groups

TEST_F(WaterfallItemPages, GroupSizeKeepsDigitsOnly) {
  TNXWaterfallMarkerGroup& group = Groups().Add();
  // A size of 0 lies below the arrows' range: the edit shows 1, but nothing is written until the
  // edit itself changes.
  group.SetSize(0);
  auto form = Open(wpspMarkerGroups, 0);
  auto& page = PageOf<TNXWaterfallMarkerGroupsForm>(*form);
  EXPECT_EQ(page.SizeEdit->text(), "1");  // shown within the arrows' range
  EXPECT_EQ(group.GetSize(), 0u);         // and not written

  // An empty edit writes 1; non-digits are dropped whether typed ("1x5" becomes 15) or set as a
  // whole ("2a0" becomes 20), and the cleaned value is written at once.
  page.SizeEdit->clear();
  EXPECT_EQ(group.GetSize(), 1u);
  QTest::keyClicks(page.SizeEdit, "1x5");
  EXPECT_EQ(page.SizeEdit->text(), "15");
  EXPECT_EQ(group.GetSize(), 15u);
  page.SizeEdit->setText("2a0");  // pasted: cleaned, then applied
  EXPECT_EQ(page.SizeEdit->text(), "20");
  EXPECT_EQ(group.GetSize(), 20u);
  page.SizeEdit->clear();
  EXPECT_EQ(group.GetSize(), 1u);

  ASSERT_EQ(page.ShapeComboBox->count(), 13);
  EXPECT_EQ(page.ShapeComboBox->itemText(7), "TriangleUp");
  EXPECT_EQ(page.ShapeComboBox->itemText(12), "VLine");
  // activated is emitted by hand because Qt emits it only for a user's choice, not for
  // setCurrentIndex.
  emit page.ShapeComboBox->activated(7);
  EXPECT_EQ(group.GetShape(), TNXDisplayMarkerShape::msTriangleUp);
}

TEST_F(WaterfallItemPages, GroupLabelTemplateIsLive) {
  TNXWaterfallMarkerGroup& group = Groups().Add();
  group.GetLabels()->SetText("peak at %X");
  auto form = Open(wpspMarkerGroups, 0);
  auto& page = PageOf<TNXWaterfallMarkerGroupsForm>(*form);
  ASSERT_EQ(page.LabelEdit->text(), "peak at %X");
  // Selecting "peak" (characters 0 to 4) and choosing Levels replaces it with %Z; the % action
  // then appends "%%" at the cursor, and each edit is written to the group at once.
  page.LabelEdit->setSelection(0, 4);
  page.PopupMenu->actions()[2]->trigger();  // "Levels"
  EXPECT_EQ(group.GetLabels()->GetText(), "%Z at %X");
  page.LabelEdit->setCursorPosition(page.LabelEdit->text().size());
  page.PopupMenu->actions()[4]->trigger();  // "%"
  EXPECT_EQ(group.GetLabels()->GetText(), "%Z at %X%%");
  QTest::keyClicks(page.LabelEdit, "!");
  EXPECT_EQ(group.GetLabels()->GetText(), "%Z at %X%%!");
  // Typing in the template does not take the default from OK, unlike the name edit below.
  EXPECT_TRUE(form->OkButton->isDefault());  // the template keeps OK's default

  QStringList captions;
  for (QAction* action : page.PopupMenu->actions()) captions << action->text();
  EXPECT_EQ(captions, QStringList({"X Axis", "Y Axis", "Levels", "Default", "%"}));
  page.LabelVisibleCheckBox->setChecked(!group.GetLabels()->GetVisible());
  EXPECT_EQ(group.GetLabels()->GetVisible(), page.LabelVisibleCheckBox->isChecked());
  // A click on BitBtn3 is expected to give the group's label font the name Courier New.
  page.BitBtn3->click();
  EXPECT_EQ(group.GetLabels()->GetFont()->GetName(), "Courier New");
}

TEST_F(WaterfallItemPages, GroupRenameAndVisibility) {
  Groups().Add();
  TNXWaterfallMarkerGroup& second = Groups().Add();
  second.SetName("Peaks");
  auto form = Open(wpspMarkerGroups, 1);
  auto& page = PageOf<TNXWaterfallMarkerGroupsForm>(*form);
  ASSERT_EQ(page.NameEdit->text(), "Peaks");
  // Typing in the name takes the default from OK; Escape puts back "Peaks" and the default without
  // closing the dialog, and the name written after the next typing is "Dips", so that typing
  // replaces the whole text.
  QTest::keyClicks(page.NameEdit, "!");
  EXPECT_FALSE(form->OkButton->isDefault());
  QTest::keyClick(page.NameEdit, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(page.NameEdit->text(), "Peaks");
  EXPECT_TRUE(form->OkButton->isDefault());
  QTest::keyClicks(page.NameEdit, "Dips");
  Leave(page.NameEdit);
  EXPECT_EQ(second.GetName(), "Dips");
  EXPECT_EQ(page.GroupListBox->item(1)->text(), "Dips");
  QTest::keyClicks(page.NameEdit, "!");
  // Return commits the pending name, like leaving the edit, and does not close the dialog either.
  QTest::keyClick(page.NameEdit, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(second.GetName(), "Dips!");

  page.GroupListBox->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(Groups().GetItem(0).GetVisible());
  EXPECT_EQ(page.GroupListBox->currentRow(), 0);
  EXPECT_FALSE(page.VisibleCheckBox->isChecked());
  page.VisibleCheckBox->setChecked(true);
  EXPECT_TRUE(Groups().GetItem(0).GetVisible());
  EXPECT_EQ(page.GroupListBox->item(0)->checkState(), Qt::Checked);
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST_F(WaterfallItemPages, OnlyLabelsAddedHereCanBeRemoved) {
  // A label that exists before the dialog opens cannot be removed from it: Remove is disabled and
  // RemoveItem leaves the count at 1.
  Labels().Add();  // as read from a form
  auto form = Open(wpspLabels, 0);
  auto& page = PageOf<TNXDisplayLabelsForm>(*form);
  EXPECT_TRUE(form->AddButton->isEnabled());
  EXPECT_FALSE(form->RemoveButton->isEnabled());
  page.RemoveItem();
  EXPECT_EQ(Labels().Count(), 1);
  // Labels added here are numbered after the existing ones (the third is "Label3") and can be
  // removed; once both are gone, only the earlier label remains and Remove is disabled again.
  form->AddButton->click();
  form->AddButton->click();
  ASSERT_EQ(Labels().Count(), 3);
  EXPECT_EQ(page.NameEdit->text(), "Label3");
  EXPECT_TRUE(form->RemoveButton->isEnabled());
  form->RemoveButton->click();  // the last line: the one before is selected
  EXPECT_EQ(Labels().Count(), 2);
  EXPECT_EQ(page.LabelListBox->currentRow(), 1);
  EXPECT_TRUE(form->RemoveButton->isEnabled());
  form->RemoveButton->click();
  EXPECT_EQ(page.LabelListBox->currentRow(), 0);
  EXPECT_FALSE(form->RemoveButton->isEnabled());
}

TEST_F(WaterfallItemPages, WithoutLabelsThePageIsEmptyButAddWorks) {
  // With no labels the edits are disabled and empty; Add fills them (X shows 0), and removing that
  // label returns the page to its empty state while Add stays enabled.
  auto form = Open(wpspLabels, 0);
  auto& page = PageOf<TNXDisplayLabelsForm>(*form);
  EXPECT_FALSE(page.XEdit->isEnabled());
  EXPECT_EQ(page.XEdit->text(), "");
  form->AddButton->click();
  EXPECT_TRUE(page.XEdit->isEnabled());
  EXPECT_EQ(page.XEdit->text(), "0");
  form->RemoveButton->click();
  EXPECT_EQ(Labels().Count(), 0);
  EXPECT_EQ(page.LabelListBox->count(), 0);
  EXPECT_FALSE(page.NameEdit->isEnabled());
  EXPECT_EQ(page.NameEdit->text(), "");
  EXPECT_FALSE(form->RemoveButton->isEnabled());
  EXPECT_TRUE(form->AddButton->isEnabled());
}

TEST_F(WaterfallItemPages, LabelPositionFollowsTyping) {
  TNXDisplayTextLabel& label = Labels().Add();
  label.GetPosition()->SetX(7);
  label.GetPosition()->SetY(2.5);
  auto form = Open(wpspLabels, 0);
  auto& page = PageOf<TNXDisplayLabelsForm>(*form);
  ASSERT_EQ(page.YEdit->text(), "2.5");
  struct TCase {
    const char* Typed;
    const char* Shown;
    double X;
  };
  // Traced per case: "1.5e3" writes 1500; a lone "-" and "1.5.3" stay as shown but write 0; "1x2"
  // is filtered to "12"; "-2E-1" writes -0.2.
  const TCase cases[] = {
      {"1.5e3", "1.5e3", 1500}, {"-", "-", 0}, {"1x2", "12", 12}, {"1.5.3", "1.5.3", 0},
      {"-2E-1", "-2E-1", -0.2},
  };
  for (const TCase& c : cases) {
    // Y is reset each round and must still be 2.5 afterwards, because every change writes both
    // coordinates from the edits.
    label.GetPosition()->SetY(2.5);
    TypeOver(page.XEdit, c.Typed);
    EXPECT_EQ(page.XEdit->text(), c.Shown) << c.Typed;
    EXPECT_DOUBLE_EQ(label.GetPosition()->GetX(), c.X) << c.Typed;
    EXPECT_DOUBLE_EQ(label.GetPosition()->GetY(), 2.5) << c.Typed;  // both are written
  }
  // A pending edit takes the default from OK; Return gives it back without closing the dialog,
  // Delete takes it again, and leaving the edit restores it.
  EXPECT_FALSE(form->OkButton->isDefault());
  QTest::keyClick(page.XEdit, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->OkButton->isDefault());
  QTest::keyClick(page.XEdit, Qt::Key_Delete);
  EXPECT_FALSE(form->OkButton->isDefault());
  Leave(page.XEdit);
  EXPECT_TRUE(form->OkButton->isDefault());

  // With a comma as the separator the '.' key is dropped, so "1.5" becomes "15", and "0,25" is
  // read as 0.25.
  SetDecimalSeparator(',');
  TypeOver(page.YEdit, "1.5");
  EXPECT_EQ(page.YEdit->text(), "15");
  TypeOver(page.YEdit, "0,25");
  EXPECT_DOUBLE_EQ(label.GetPosition()->GetY(), 0.25);
}

// ---------------------------------------------------------------------------------------------
// Zones and ellipses

TEST_F(WaterfallItemPages, NewZoneGetsPointsFromThePage) {
  // The page's own Add stays disabled until a zone exists; a zone added with the form's Add is
  // dynamic and has no points, so the point edits start disabled and empty.
  auto form = Open(wpspZoneGroups, 0);
  auto& page = PageOf<TNXWaterfallZonesForm>(*form);
  EXPECT_FALSE(page.AddButton->isEnabled());
  form->AddButton->click();
  ASSERT_EQ(Zones().Count(), 1);
  TNXDisplayZone& zone = Zones().GetItem(0);
  EXPECT_TRUE(zone.GetIsDynamic());
  EXPECT_EQ(zone.GetPoints()->Count(), 0);
  EXPECT_EQ(page.PointsListBox->count(), 0);
  EXPECT_FALSE(page.XEdit->isEnabled());
  EXPECT_EQ(page.XEdit->text(), "");
  EXPECT_TRUE(page.AddButton->isEnabled());
  EXPECT_FALSE(page.RemoveButton->isEnabled());

  // The page's Add appends a point at (0, 0) without selecting it; only once the line is chosen
  // are the edits enabled, and typing 4 into Y writes (0, 4).
  page.AddButton->click();
  ASSERT_EQ(zone.GetPoints()->Count(), 1);
  EXPECT_EQ(page.PointsListBox->item(0)->text(), "Point[0]");
  EXPECT_EQ(XY(zone.GetPoints()->GetItem(0).GetPoint()), XY({0, 0}));
  EXPECT_EQ(page.PointsListBox->currentRow(), -1);  // the selection stays
  page.PointsListBox->setCurrentRow(0);
  EXPECT_TRUE(page.XEdit->isEnabled());
  TypeOver(page.YEdit, "4");
  EXPECT_EQ(XY(zone.GetPoints()->GetItem(0).GetPoint()), XY({0, 4}));
  form->RemoveButton->click();
  EXPECT_EQ(Zones().Count(), 0);
}

// The page's own Add leaves the point list as it is; a click on the zone's line, chosen already,
// shows the new points, selects the first and lets Remove take it.
TEST_F(WaterfallItemPages, ClickingTheChosenZoneAgainShowsItsNewPoints) {
  auto form = Open(wpspZoneGroups, 0);
  auto& page = PageOf<TNXWaterfallZonesForm>(*form);
  form->AddButton->click();
  ASSERT_EQ(Zones().Count(), 1);
  TNXDisplayZone& zone = Zones().GetItem(0);
  page.AddButton->click();
  page.AddButton->click();
  ASSERT_EQ(zone.GetPoints()->Count(), 2);
  zone.GetPoints()->GetItem(1).SetX(7);
  // Neither page Add selects a point, so Remove stays disabled until the zone's line, current
  // already, is clicked again.
  EXPECT_FALSE(page.RemoveButton->isEnabled());

  ASSERT_EQ(page.ZonesListBox->currentRow(), 0);
  QTest::mouseClick(page.ZonesListBox->viewport(), Qt::LeftButton, Qt::NoModifier,
                    page.ZonesListBox->visualItemRect(page.ZonesListBox->item(0)).center());
  EXPECT_EQ(page.PointsListBox->currentRow(), 0);
  EXPECT_EQ(page.XEdit->text(), "0");
  ASSERT_TRUE(page.RemoveButton->isEnabled());
  page.RemoveButton->click();
  ASSERT_EQ(zone.GetPoints()->Count(), 1);
  EXPECT_DOUBLE_EQ(zone.GetPoints()->GetItem(0).GetX(), 7);
  EXPECT_EQ(page.PointsListBox->count(), 1);
  EXPECT_EQ(page.XEdit->text(), "7");
}

TEST_F(WaterfallItemPages, RemovingPointsRenumbersTheLines) {
  TNXDisplayZone& zone = Zones().Add();
  for (int i = 0; i < 3; ++i) zone.GetPoints()->Add().SetX(10 * i);
  auto form = Open(wpspZoneGroups, 0);
  auto& page = PageOf<TNXWaterfallZonesForm>(*form);
  // A zone that exists before the dialog opens cannot be removed with the form's Remove, but its
  // first point is selected on opening.
  EXPECT_FALSE(form->RemoveButton->isEnabled());  // loaded from the form
  ASSERT_EQ(page.PointsListBox->currentRow(), 0);
  page.PointsListBox->setCurrentRow(1);
  page.RemoveButton->click();
  ASSERT_EQ(page.PointsListBox->count(), 2);
  EXPECT_EQ(page.PointsListBox->item(1)->text(), "Point[1]");
  EXPECT_EQ(page.PointsListBox->currentRow(), 1);
  EXPECT_EQ(page.XEdit->text(), "20");
  EXPECT_DOUBLE_EQ(zone.GetPoints()->GetItem(1).GetX(), 20);
  page.RemoveButton->click();  // the last line: the one before
  EXPECT_EQ(page.PointsListBox->currentRow(), 0);
  page.RemoveButton->click();
  EXPECT_EQ(zone.GetPoints()->Count(), 0);
  EXPECT_FALSE(page.XEdit->isEnabled());
  // With no points left, Remove stays enabled, and a further click changes nothing.
  EXPECT_TRUE(page.RemoveButton->isEnabled());  // stays enabled, does nothing
  page.RemoveButton->click();
  EXPECT_EQ(page.PointsListBox->count(), 0);
}

TEST_F(WaterfallItemPages, EllipseCornersAreWrittenTogether) {
  TNXDisplayEllipticZone& ellipse = Ellipses().Add();
  ellipse.GetPoint2()->SetX(3);
  auto form = Open(wpspEllipseGroups, 0);
  auto& page = PageOf<TNXWaterfallEllipsesForm>(*form);
  ASSERT_EQ(page.X2Edit->text(), "3");
  // Each change writes both corners from all four edits: the Y1 set here, the X2 set with signals
  // blocked and the X1 typed next are all written, giving (1, 9) and (5, 0); Y2 was never set and
  // stays 0.
  page.Y1Edit->setText("9");
  page.X2Edit->blockSignals(true);
  page.X2Edit->setText("5");  // not reported: still written with the next change
  page.X2Edit->blockSignals(false);
  TypeOver(page.X1Edit, "1");
  EXPECT_EQ(XY(ellipse.GetPoint1()->GetPoint()), XY({1, 9}));
  EXPECT_EQ(XY(ellipse.GetPoint2()->GetPoint()), XY({5, 0}));

  // With no zone chosen, typing writes nothing, so X1 keeps 1.
  page.ZonesListBox->setCurrentRow(-1);
  TypeOver(page.X1Edit, "8");
  EXPECT_DOUBLE_EQ(ellipse.GetPoint1()->GetX(), 1);
}

TEST_F(WaterfallItemPages, GrabsOfTheItemPages) {
  Groups().Add();
  Labels().Add();
  Zones().Add().GetPoints()->Add();
  Ellipses().Add();
  auto form = Open(wpspMarkerGroups, 0);
  // Tabs 0, 3, 4 and 5 are Marker Groups, Zones, Ellipses and Labels; processEvents lets the
  // switched tab lay out before the grab, and the caption, lowercased and without spaces, names
  // the file, for example "properties-items-markergroups".
  for (int tab : {0, 3, 4, 5}) {
    form->PageControl->setCurrentIndex(tab);
    QApplication::processEvents();
    SaveGrab(*form, "properties-items-" + form->PageControl->tabText(tab).remove(' ').toLower());
  }
}

}  // namespace
