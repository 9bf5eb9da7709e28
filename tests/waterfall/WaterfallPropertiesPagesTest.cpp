// The axes, levels, cursors and cursor links pages on a waterfall's properties dialog.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "NXBrushFormUnit.h"
#include "NXDataDisplayCursors.h"
#include "NXDisplayCursorsFormUnit.h"
#include "NXLevelDisplay.h"
#include "NXScopeCursorLinksFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallAxesFormUnit.h"
#include "NXWaterfallItems.h"
#include "NXWaterfallLevelsFormUnit.h"
#include "NXWaterfallPropertiesFormUnit.h"
#include "PropertiesTestSupport.h"

namespace {

using namespace properties_test;

class WaterfallPages : public testing::Test {
 protected:
  std::unique_ptr<TNXWaterfallPropertiesForm> Open(int page, int itemIndex) {
    return TNXWaterfallPropertiesForm::CreateEx(Waterfall, page, itemIndex);
  }
  template <class TPage>
  static TPage& PageOf(TNXWaterfallPropertiesForm& form) {
    for (int tab = 0; tab < form.PageCount(); ++tab)
      if (auto* page = dynamic_cast<TPage*>(form.Page(tab))) return *page;
    throw std::runtime_error("no such page");
  }
  TNXWaterfallCursors& Cursors() { return *Waterfall.GetWaterfallCursors(); }
  TNXWaterfallCursorLinks& Links() { return *Waterfall.GetCursorLinks(); }
  static void Leave(QWidget* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }

  TDialogsScope Scope;
  TNXWaterfall Waterfall{nullptr};
};

// ---------------------------------------------------------------------------------------------
// Axes

TEST_F(WaterfallPages, AxesRowsAndTheRequestedAxis) {
  Waterfall.YAxis().GetAxisLabel()->SetText("Bins");
  struct TCase {
    int Index;
    int Row;
    const char* Label;
  };
  const TCase cases[] = {{0, 0, ""}, {1, 1, "Bins"}, {5, -1, ""}};
  for (const TCase& c : cases) {
    auto form = Open(wpspAxis, c.Index);
    auto& page = PageOf<TNXWaterfallAxesForm>(*form);
    ASSERT_EQ(page.AxisListBox->count(), 2);
    EXPECT_EQ(page.AxisListBox->item(0)->text(), "X Axis");
    EXPECT_EQ(page.AxisListBox->item(1)->text(), "Bins");
    EXPECT_EQ(page.AxisListBox->currentRow(), c.Row) << c.Index;
    EXPECT_EQ(page.LabelEdit->text(), c.Label) << c.Index;
    EXPECT_FALSE(form->AddButton->isEnabled());
  }
}

// A click on a row's check box selects that row and hides its axis; the Visible box follows.
TEST_F(WaterfallPages, UncheckingARowHidesItsAxis) {
  auto form = Open(wpspAxis, 0);
  auto& page = PageOf<TNXWaterfallAxesForm>(*form);
  page.AxisListBox->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(Waterfall.YAxis().GetVisible());
  EXPECT_TRUE(Waterfall.XAxis().GetVisible());
  EXPECT_EQ(page.AxisListBox->currentRow(), 1);
  EXPECT_FALSE(page.VisibleCheckBox->isChecked());
  page.VisibleCheckBox->setChecked(true);
  EXPECT_TRUE(Waterfall.YAxis().GetVisible());
  EXPECT_EQ(page.AxisListBox->item(1)->checkState(), Qt::Checked);
  page.LabelVisibleCheckBox->setChecked(false);
  EXPECT_FALSE(Waterfall.YAxis().GetAxisLabel()->GetVisible());
}

// The title follows each keystroke; Esc gives OK its default back and keeps the typed title.
TEST_F(WaterfallPages, AxisTitleFollowsTyping) {
  auto form = Open(wpspAxis, 0);
  auto& page = PageOf<TNXWaterfallAxesForm>(*form);
  form->show();
  QTest::keyClick(page.LabelEdit, Qt::Key_T);
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), "t");
  QTest::keyClick(page.LabelEdit, Qt::Key_S);
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), "ts");
  EXPECT_FALSE(form->OkButton->isDefault());
  QTest::keyClick(page.LabelEdit, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->OkButton->isDefault());
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), "ts");
  page.BitBtn3->click();
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetFont()->GetName(), "Courier New");
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetFont()->GetSize(), 14);
}

// ---------------------------------------------------------------------------------------------
// Levels

// The caption changes only on Enter or on leaving the edit; Esc puts the caption back.
TEST_F(WaterfallPages, LevelCaptionOnEnterOrExit) {
  TNXLevelDisplayLabel& caption = *Waterfall.GetLevels()->GetLevelLabel();
  auto form = Open(wpspLevels, 0);
  auto& page = PageOf<TNXWaterfallLevelsForm>(*form);
  form->show();
  ASSERT_EQ(page.NameEdit->text(), "Levels");
  QTest::keyClicks(page.NameEdit, " dB");
  EXPECT_EQ(caption.GetText(), "Levels");
  EXPECT_FALSE(form->OkButton->isDefault());
  QTest::keyClick(page.NameEdit, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(page.NameEdit->text(), "Levels");
  EXPECT_EQ(caption.GetText(), "Levels");
  EXPECT_TRUE(form->OkButton->isDefault());
  QTest::keyClicks(page.NameEdit, "Power");  // replaces the text Esc selected
  QTest::keyClick(page.NameEdit, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(caption.GetText(), "Power");
  QTest::keyClicks(page.NameEdit, "!");
  Leave(page.NameEdit);
  EXPECT_EQ(caption.GetText(), "Power!");
  EXPECT_TRUE(form->OkButton->isDefault());
}

TEST_F(WaterfallPages, LevelsBoxesAndScaleMode) {
  TNXWaterfallDisplayLevelView& levels = *Waterfall.GetLevels();
  auto form = Open(wpspLevels, 0);
  auto& page = PageOf<TNXWaterfallLevelsForm>(*form);
  ASSERT_EQ(page.ScaleModeComboBox->count(), 3);
  const int decades = page.ScaleModeComboBox->findText("Logarithmic Decades");
  ASSERT_EQ(decades, 2);
  page.ScaleModeComboBox->setCurrentIndex(decades);
  emit page.ScaleModeComboBox->activated(decades);
  EXPECT_EQ(levels.GetAxis()->GetScaleMode(), TNXScaleMode::smLogDecascale);
  struct TCase {
    QCheckBox* Box;
    std::function<bool()> Shown;
  };
  const TCase cases[] = {
      {page.VisibleCheckBox, [&] { return levels.GetVisible(); }},
      {page.AxisVisibleCheckBox, [&] { return levels.GetAxis()->GetVisible(); }},
      {page.LabelVisibleCheckBox, [&] { return levels.GetLevelLabel()->GetVisible(); }},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(c.Box->isChecked());
    c.Box->setChecked(false);
    EXPECT_FALSE(c.Shown()) << c.Box->text().toStdString();
  }
}

// ---------------------------------------------------------------------------------------------
// Cursors

TEST_F(WaterfallPages, OnlyCursorsAddedHereCanBeRemoved) {
  Cursors().Add();  // as read from a form
  auto form = Open(wpspCursors, 0);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  EXPECT_TRUE(form->AddButton->isEnabled());
  EXPECT_FALSE(form->RemoveButton->isEnabled());
  EXPECT_EQ(page.FScopeChannelLinkForm, nullptr);
  page.RemoveItem();
  EXPECT_EQ(Cursors().Count(), 1);

  form->AddButton->click();
  ASSERT_EQ(Cursors().Count(), 2);
  EXPECT_TRUE(Cursors().GetItem(1).GetIsDynamic());
  EXPECT_EQ(page.CursorListBox->currentRow(), 1);
  EXPECT_EQ(page.CursorListBox->item(1)->text(),
            QString::fromStdString(Cursors().GetItem(1).GetName()));
  EXPECT_EQ(page.NameEdit->text(), "Cursor2");
  EXPECT_EQ(SwatchColor(page.ColorPaintBox), Cursors().GetItem(1).GetColor());
  EXPECT_TRUE(form->RemoveButton->isEnabled());

  page.CursorListBox->setCurrentRow(0);  // as a click on the line
  EXPECT_FALSE(form->RemoveButton->isEnabled());
}

TEST_F(WaterfallPages, RemovingCursorsMovesTheSelection) {
  auto form = Open(wpspCursors, 0);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  EXPECT_FALSE(page.NameEdit->isEnabled());  // no cursor yet
  for (int i = 0; i < 3; ++i) page.AddItem();
  EXPECT_TRUE(page.NameEdit->isEnabled());
  page.RemoveItem();
  EXPECT_EQ(Cursors().Count(), 2);
  EXPECT_EQ(page.CursorListBox->currentRow(), 1);
  EXPECT_EQ(page.NameEdit->text(), QString::fromStdString(Cursors().GetItem(1).GetName()));
  page.CursorListBox->setCurrentRow(0);
  page.RemoveItem();
  EXPECT_EQ(page.CursorListBox->currentRow(), 0);
  page.RemoveItem();
  EXPECT_EQ(Cursors().Count(), 0);
  EXPECT_EQ(page.CursorListBox->currentRow(), -1);
  EXPECT_FALSE(page.NameEdit->isEnabled());
  EXPECT_EQ(page.NameEdit->text(), "");
  EXPECT_FALSE(form->RemoveButton->isEnabled());
}

TEST_F(WaterfallPages, CursorEditors) {
  TNXWaterfallCursor& cursor = Cursors().Add();
  cursor.SetName("Start");
  auto form = Open(wpspCursors, 0);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  form->show();
  QTest::keyClicks(page.NameEdit, "x");
  EXPECT_EQ(cursor.GetName(), "Start");
  QTest::keyClick(page.NameEdit, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(page.NameEdit->text(), "Start");
  EXPECT_EQ(cursor.GetName(), "Start");
  QTest::keyClicks(page.NameEdit, "Peak");
  QTest::keyClick(page.NameEdit, Qt::Key_Return);
  EXPECT_EQ(cursor.GetName(), "Peak");
  EXPECT_EQ(page.CursorListBox->item(0)->text(), "Peak");

  page.KindComboBox->setCurrentIndex(2);
  emit page.KindComboBox->activated(2);
  EXPECT_EQ(cursor.GetKind(), TNXDisplayCursorKind::ckBoth);
  EXPECT_EQ(page.KindComboBox->itemText(0), "Vertical");
  page.CursorListBox->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(cursor.GetVisible());
  EXPECT_FALSE(page.VisibleCheckBox->isChecked());
  page.PointColorButton->click();
  EXPECT_EQ(cursor.GetColor(), clLime);
  EXPECT_EQ(SwatchColor(page.ColorPaintBox), clLime);
}

// With cursors but none selected, the colour button does nothing (it must not read a cursor
// at index -1).
TEST_F(WaterfallPages, ColourButtonWithoutASelection) {
  Cursors().Add();
  const TColor before = Cursors().GetItem(0).GetColor();
  auto form = Open(wpspCursors, 7);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  EXPECT_EQ(page.CursorListBox->currentRow(), -1);
  page.PointColorButtonClick();
  EXPECT_EQ(Scope.Dialogs->ColorCalls, 0);
  EXPECT_EQ(Cursors().GetItem(0).GetColor(), before);
}

// ---------------------------------------------------------------------------------------------
// Cursor links

TEST_F(WaterfallPages, AddingLinksNeedsTwoCursors) {
  for (int cursors = 0; cursors < 3; ++cursors) {
    auto form = Open(wpspCursorLinks, 0);
    EXPECT_EQ(form->AddButton->isEnabled(), cursors > 1) << cursors;
    Cursors().Add();
  }
}

// A link made while one cursor existed has no cursors; the lists then show no choice, and an
// index the link refuses leaves it as it was.
TEST_F(WaterfallPages, LinkEndsShowWhatTheLinkAccepted) {
  Links().Add();
  Cursors().Add();
  Cursors().Add();
  auto form = Open(wpspCursorLinks, 0);
  auto& page = PageOf<TNXScopeCursorLinksForm>(*form);
  ASSERT_EQ(page.BeginCursorComboBox->count(), 2);
  EXPECT_EQ(page.BeginCursorComboBox->currentIndex(), -1);
  EXPECT_EQ(page.EndCursorComboBox->currentIndex(), -1);
  page.EndCursorComboBoxChange(1);
  EXPECT_EQ(Links().GetItem(0).GetEndCursorIndex(), 1);
  EXPECT_EQ(page.EndCursorComboBox->currentIndex(), 1);
  page.EndCursorComboBoxChange(5);
  EXPECT_EQ(Links().GetItem(0).GetEndCursorIndex(), 1);
  EXPECT_EQ(page.EndCursorComboBox->currentIndex(), 1);
  page.BeginCursorComboBoxChange(1);  // both ends on one cursor
  EXPECT_EQ(Links().GetItem(0).GetBeginCursorIndex(), 1);
}

TEST_F(WaterfallPages, LinkEditors) {
  Cursors().Add();
  Cursors().Add();
  auto form = Open(wpspCursorLinks, 0);
  auto& page = PageOf<TNXScopeCursorLinksForm>(*form);
  EXPECT_TRUE(page.SelectionGroupBox->isHidden());
  EXPECT_EQ(page.GroupBox1->title(), " Measurment ");
  EXPECT_EQ(page.CursorLinksListBox->currentRow(), -1);
  page.BitBtn3Click();  // no link: nothing to edit
  EXPECT_EQ(Scope.Dialogs->FontCalls, 0);

  form->AddButton->click();
  ASSERT_EQ(Links().Count(), 1);
  TNXDisplayCursorLink& link = Links().GetItem(0);
  EXPECT_TRUE(link.GetIsDynamic());
  EXPECT_TRUE(form->RemoveButton->isEnabled());
  EXPECT_EQ(page.BeginCursorComboBox->currentIndex(), 0);
  EXPECT_EQ(page.EndCursorComboBox->currentIndex(), 1);

  page.LabelEdit->selectAll();
  page.PopupMenu->actions()[0]->trigger();
  EXPECT_EQ(link.GetMeasurementLine()->GetMeasurementLabel()->GetText(), "%V");
  page.PopupMenu->actions()[1]->trigger();
  EXPECT_EQ(link.GetMeasurementLine()->GetMeasurementLabel()->GetText(), "%V%%");
  EXPECT_FALSE(form->OkButton->isDefault());

  emit page.MeasurementModeComboBox->activated(int(TPenMode::pmXor));
  emit page.MeasurementStyleComboBox->activated(int(TPenStyle::psDash));
  page.MeasurementVisibleCheckBox->setChecked(false);
  page.BitBtn1->click();
  page.BitBtn3->click();
  EXPECT_EQ(link.GetMeasurementLine()->GetMode(), TPenMode::pmXor);
  EXPECT_EQ(link.GetMeasurementLine()->GetStyle(), TPenStyle::psDash);
  EXPECT_FALSE(link.GetMeasurementLine()->GetVisible());
  EXPECT_EQ(link.GetMeasurementLine()->GetColor(), clLime);
  EXPECT_EQ(link.GetMeasurementLine()->GetMeasurementLabel()->GetFont()->GetName(), "Courier New");

  form->RemoveButton->click();
  EXPECT_EQ(Links().Count(), 0);
  EXPECT_FALSE(page.NameEdit->isEnabled());
}

// Where a display asks for them, the selection editors edit the link's selection area.
TEST_F(WaterfallPages, SelectionEditorsWhenShown) {
  Cursors().Add();
  Cursors().Add();
  Links().Add();
  TDQCommonPropertiesForm dialog;
  auto* page = new TNXScopeCursorLinksForm(dialog, Cursors(), Links(), 0, true);
  dialog.AddPage(page);
  EXPECT_FALSE(page->SelectionGroupBox->isHidden());
  page->SelectionVisibleCheckBox->setChecked(true);
  EXPECT_TRUE(Links().GetItem(0).GetSelection()->GetVisible());
  OnModalWindow([](QWidget* modal) {
    auto* brush = dynamic_cast<TNXBrushForm*>(modal);
    ASSERT_NE(brush, nullptr);
    brush->PointColorButton->click();
    brush->OkButton->click();
  });
  page->PointBrushButton->click();
  EXPECT_EQ(Links().GetItem(0).GetSelection()->GetBrush()->GetColor(), clLime);
}

// ---------------------------------------------------------------------------------------------
// Opening from the waterfall

TEST_F(WaterfallPages, OpenedFromTheWaterfall) {
  Waterfall.resize(600, 400);
  Waterfall.show();
  struct TCase {
    std::function<void()> Open;
    const char* Tab;
    int AxisRow;
  };
  const TCase cases[] = {
      {[&] { Waterfall.ShowSetup(); }, "Cursors", -2},
      {[&] { Waterfall.DoAxisButtonClick(1); }, "Axes", 1},
      {[&] { Waterfall.DoColorChannelClick(0); }, "Levels", -2},
  };
  for (const TCase& c : cases) {
    QString tab;
    QPoint client;
    int width = 0;
    int axisRow = -2;
    OnModalWindow([&](QWidget* modal) {
      auto* form = dynamic_cast<TNXWaterfallPropertiesForm*>(modal);
      ASSERT_NE(form, nullptr);
      tab = form->PageControl->tabText(form->PageControl->currentIndex());
      client = Waterfall.mapFromGlobal(form->pos());
      width = form->width();
      if (auto* axes = dynamic_cast<TNXWaterfallAxesForm*>(form->ActivePage()))
        axisRow = axes->AxisListBox->currentRow();
      form->OkButton->click();
    });
    c.Open();
    EXPECT_EQ(tab, c.Tab);
    EXPECT_EQ(client, QPoint(600 - width - 20, 20)) << c.Tab;
    EXPECT_EQ(axisRow, c.AxisRow) << c.Tab;
  }
}

TEST_F(WaterfallPages, GrabsOfEveryPage) {
  Cursors().Add();
  Cursors().Add();
  Links().Add();
  auto form = Open(wpspCursors, 0);
  form->show();
  for (int tab = 0; tab < form->PageCount(); ++tab) {
    form->PageControl->setCurrentIndex(tab);
    QApplication::processEvents();
    SaveGrab(*form, "properties-" + form->PageControl->tabText(tab).remove(' ').toLower());
  }
  EXPECT_EQ(form->PageCount(), 7);  // no marker groups: no page for them
}

}  // namespace
