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
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "NXBrushFormUnit.h"
#include "NXDataDisplayCursors.h"
#include "NXDisplayCursorsFormUnit.h"
#include "NXDisplayLabelsFormUnit.h"
#include "NXLevelDisplay.h"
#include "NXScopeCursorLinksFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallAxesFormUnit.h"
#include "NXWaterfallItems.h"
#include "NXWaterfallLevelsFormUnit.h"
#include "NXWaterfallMarkerGroupsFormUnit.h"
#include "NXWaterfallPropertiesFormUnit.h"
#include "NXWaterfallZonesFormUnit.h"
#include "PropertiesTestSupport.h"

namespace {

using namespace properties_test;

// Each test gets a fresh waterfall and a TDialogsScope. Inside that scope the colour and font
// buttons give clLime and Courier New 14, and the dialog calls are counted in ColorCalls and
// FontCalls. Scope is declared first, so it outlives Waterfall.
class WaterfallPages : public testing::Test {
 protected:
  std::unique_ptr<TNXWaterfallPropertiesForm> Open(int page, int itemIndex) {
    // The returned pointer owns the dialog; it opens at the given page, with the item index
    // preselected where that page has a list.
    return TNXWaterfallPropertiesForm::CreateEx(Waterfall, page, itemIndex);
  }
  template <class TPage>
  static TPage& PageOf(TNXWaterfallPropertiesForm& form) {
    // Returns the first tab whose page casts to TPage. When no tab matches, it throws, so a test
    // fails with an exception instead of touching a null page.
    for (int tab = 0; tab < form.PageCount(); ++tab)
      if (auto* page = dynamic_cast<TPage*>(form.Page(tab))) return *page;
    throw std::runtime_error("no such page");
  }
  TNXWaterfallCursors& Cursors() { return *Waterfall.GetWaterfallCursors(); }
  TNXWaterfallCursorLinks& Links() { return *Waterfall.GetCursorLinks(); }
  // Sends a FocusOut straight to the widget, with a tab reason. This acts as leaving the edit
  // without moving the real focus, which is how pages commit on exit.
  static void Leave(QWidget* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }

  TDialogsScope Scope;
  TNXWaterfall Waterfall{nullptr};
};

// ---------------------------------------------------------------------------------------------
// The frame with the real pages

// Only the open tab's page is shown: the pages of the other tabs take no focus, no shortcut and
// no typed key, and nothing of them shows through.
TEST_F(WaterfallPages, OnlyTheOpenTabTakesFocusAndKeys) {
  // One cursor, so the cursors page has a line to put the focus on.
  Cursors().Add();
  auto form = Open(wpspCursors, 0);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  form->show();
  form->activateWindow();
  // Focus and keyboard tests only work once the window is really active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Only the current tab's page may be visible.
  for (int tab = 0; tab < form->PageCount(); ++tab)
    EXPECT_EQ(form->Page(tab)->isVisible(), tab == form->PageControl->currentIndex()) << tab;

  page.CursorListBox->setFocus();
  // Twenty Tab presses go well round the page's widgets. At every step the focus must stay out of
  // every other tab's page.
  for (int step = 0; step < 20; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    for (int tab = 0; tab < form->PageCount(); ++tab)
      EXPECT_TRUE(form->Page(tab) == &page || !form->Page(tab)->isAncestorOf(focus)) << step;
  }

  // Recorded so that the checks below can show that neither the Alt+N shortcut nor the typing
  // reached the axes or levels pages.
  const std::string axisTitle = Waterfall.XAxis().GetAxisLabel()->GetText();
  for (int press = 0; press < 2; ++press) {
    // A second Alt+N must not move on to a widget with the same mnemonic on another page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), page.NameEdit) << press;
  }
  // Only "ab" remains, which proves the shortcut selected the old name so that the typing replaced
  // it.
  QTest::keyClicks(QApplication::focusWidget(), "ab");
  EXPECT_EQ(page.NameEdit->text(), "ab");  // the shortcut selected the whole name
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), axisTitle);
  EXPECT_EQ(Waterfall.GetLevels()->GetLevelLabel()->GetText(), "Levels");
}

// Enter and Esc in an open "..." menu choose or close the menu and leave the dialog open,
// whether OK is the default (marker groups) or the user has been typing (cursor links).
TEST_F(WaterfallPages, PlaceholderMenusKeepTheirKeys) {
  Waterfall.GetMarkerGroups()->Add();
  Cursors().Add();
  Cursors().Add();
  // One item of each kind, so that both the marker-groups page and the cursor-links page have an
  // item 0 to edit.
  Links().Add();
  struct TCase {
    int Page;
    int Key;
    const char* Inserted;  // by Enter on the menu's first item
  };
  // Esc closes the menu and inserts nothing. Return on the first entry inserts %X on the
  // marker-groups page and %V on the cursor-links page.
  const TCase cases[] = {
      {wpspMarkerGroups, Qt::Key_Escape, ""},
      {wpspMarkerGroups, Qt::Key_Return, "%X"},
      {wpspCursorLinks, Qt::Key_Escape, ""},
      {wpspCursorLinks, Qt::Key_Return, "%V"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.Page << " key " << c.Key);
    auto form = Open(c.Page, 0);
    form->show();
    QToolButton* button = nullptr;
    QMenu* menu = nullptr;
    TNXPageEdit* edit = nullptr;
    if (c.Page == wpspMarkerGroups) {
      auto& page = PageOf<TNXWaterfallMarkerGroupsForm>(*form);
      button = page.SpeedButton, menu = page.PopupMenu, edit = page.LabelEdit;
    } else {
      auto& page = PageOf<TNXScopeCursorLinksForm>(*form);
      button = page.SpeedButton, menu = page.PopupMenu, edit = page.LabelEdit;
      QTest::keyClicks(edit, "d=");  // the label follows typing: OK is no longer the default
      ASSERT_FALSE(form->OkButton->isDefault());
    }
    const QString before = edit->text();
    // The button opens the menu, and Down moves onto its first entry before the key under test is
    // pressed.
    button->click();
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key(c.Key));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(form->isVisible());
    // The key went to the menu only: the dialog is still open and the edit gained just the
    // inserted text.
    EXPECT_EQ(edit->text(), before + c.Inserted);
  }
}

// However a "..." menu opened from its button closes, the focus goes back to the label edit with
// the caret after what an entry inserted, so that Esc closes the dialog again (on the cursor
// links page, where the insertion took the default from OK, the first Esc ends the typing).
TEST_F(WaterfallPages, PlaceholderMenusGiveTheFocusBackToTheirEdit) {
  Waterfall.GetMarkerGroups()->Add();
  Cursors().Add();
  Cursors().Add();
  Links().Add();
  struct TCase {
    int Page;
    int Key;
    const char* Inserted;  // by Enter on the menu's first entry
  };
  const TCase cases[] = {
      {wpspMarkerGroups, Qt::Key_Escape, ""},
      {wpspMarkerGroups, Qt::Key_Return, "%X"},
      {wpspCursorLinks, Qt::Key_Escape, ""},
      {wpspCursorLinks, Qt::Key_Return, "%V"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.Page << " key " << c.Key);
    auto form = Open(c.Page, 0);
    form->show();
    form->activateWindow();
    // Without an active window, focusWidget and the Esc handling below can't be checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QToolButton* button = nullptr;
    QMenu* menu = nullptr;
    TNXPageEdit* edit = nullptr;
    if (c.Page == wpspMarkerGroups) {
      auto& page = PageOf<TNXWaterfallMarkerGroupsForm>(*form);
      button = page.SpeedButton, menu = page.PopupMenu, edit = page.LabelEdit;
    } else {
      auto& page = PageOf<TNXScopeCursorLinksForm>(*form);
      button = page.SpeedButton, menu = page.PopupMenu, edit = page.LabelEdit;
      edit->setFocus();
      // Typing first takes the default away from OK, which changes what the first Esc does.
      QTest::keyClicks(edit, "d=");
    }
    const QString before = edit->text();
    button->setFocus(Qt::TabFocusReason);  // as Tab from the edit does
    // Space opens the menu from a focused tool button, as the keyboard user would do it.
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key(c.Key));
    ASSERT_FALSE(menu->isVisible());
    EXPECT_EQ(form->focusWidget(), edit);
    EXPECT_EQ(edit->text(), before + c.Inserted);
    // The caret must be after the inserted text and nothing may be selected, so further typing
    // appends.
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    EXPECT_FALSE(edit->hasSelectedText());
    // The loop stops once the dialog closes. One Esc is expected to close it on the marker-groups
    // page, and two on the cursor-links page, because the first one ends the typing.
    for (int press = 0; press < 2 && form->isVisible(); ++press)
      QTest::keyClick(form->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
  }
}

// A Ctrl+click or Ctrl+Space on the chosen line of a page's list keeps it chosen: the line the
// page edits is always the one shown selected.
TEST_F(WaterfallPages, ControlClickKeepsTheChosenLine) {
  Waterfall.GetMarkerGroups()->Add();
  Cursors().Add();
  Cursors().Add();
  Links().Add();
  Waterfall.GetLabels()->Add();
  Waterfall.GetZones()->Add();
  using TList = std::function<QListWidget*(TNXWaterfallPropertiesForm&)>;
  struct TCase {
    int Page;
    bool Key;  // Ctrl+Space instead of a Ctrl+click
    TList List;
  };
  // Each case names a page, whether Ctrl+Space is used instead of a Ctrl+click, and how to find
  // that page's list.
  const TCase cases[] = {
      {wpspCursors, false, [](auto& f) { return PageOf<TNXDisplayCursorsForm>(f).CursorListBox; }},
      {wpspCursorLinks, false,
       [](auto& f) { return PageOf<TNXScopeCursorLinksForm>(f).CursorLinksListBox; }},
      {wpspCursorLinks, true,
       [](auto& f) { return PageOf<TNXScopeCursorLinksForm>(f).CursorLinksListBox; }},
      {wpspMarkerGroups, false,
       [](auto& f) { return PageOf<TNXWaterfallMarkerGroupsForm>(f).GroupListBox; }},
      {wpspZoneGroups, false,
       [](auto& f) { return PageOf<TNXWaterfallZonesForm>(f).ZonesListBox; }},
      {wpspLabels, false, [](auto& f) { return PageOf<TNXDisplayLabelsForm>(f).LabelListBox; }},
      {wpspAxis, false, [](auto& f) { return PageOf<TNXWaterfallAxesForm>(f).AxisListBox; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.Page << (c.Key ? " key" : " click"));
    auto form = Open(c.Page, 0);
    form->show();
    QListWidget* list = c.List(*form);
    ASSERT_EQ(list->currentRow(), 0);
    ASSERT_TRUE(list->item(0)->isSelected());
    if (c.Key) {
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    } else {
      // A Ctrl+click on the already selected line, at the centre of its rectangle, would clear the
      // selection in a list that toggles on Ctrl.
      const QPoint line = list->visualItemRect(list->item(0)).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, line);
    }
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->isSelected());
  }
  // The colour button edits the cursor that shows as chosen.
  auto form = Open(wpspCursors, 1);
  form->show();
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  QListWidget* list = page.CursorListBox;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    list->visualItemRect(list->item(1)).center());
  page.PointColorButton->click();
  EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
  EXPECT_EQ(Cursors().GetItem(1).GetColor(), clLime);
}

// A click on a page's chosen line shows that line afresh (here after its item was renamed behind
// the page's back), and so does a move to the next line by key; a click on another line shows
// that one.
TEST_F(WaterfallPages, ListClickShowsTheLineEvenWhenItIsTheChosenOne) {
  // Two items in every collection, so that every page has a second line to move to.
  for (int i = 0; i < 2; ++i) {
    Waterfall.GetMarkerGroups()->Add();
    Cursors().Add();
    Waterfall.GetLabels()->Add();
    Waterfall.GetZones()->Add();
    Waterfall.GetEllipses()->Add();
  }
  Links().Add();
  Links().Add();
  using TEditors = std::pair<QListWidget*, QLineEdit*>;  // the list and the edit showing a name
  using TRename = std::function<void(TNXWaterfall&, int row, const std::string& name)>;
  struct TCase {
    int Page;
    std::function<TEditors(TNXWaterfallPropertiesForm&)> Editors;
    TRename Rename;
  };
  // Turns a collection accessor into a renamer that sets the name of the item at a row.
  const auto rename = [](auto items) -> TRename {
    return [items](TNXWaterfall& w, int row, const std::string& name) {
      items(w).GetItem(row).SetName(name);
    };
  };
  const TCase cases[] = {
      {wpspMarkerGroups,
       [](auto& f) {
         auto& page = PageOf<TNXWaterfallMarkerGroupsForm>(f);
         return TEditors{page.GroupListBox, page.NameEdit};
       },
       rename([](TNXWaterfall & w) -> auto& { return *w.GetMarkerGroups(); })},
      {wpspCursors,
       [](auto& f) {
         auto& page = PageOf<TNXDisplayCursorsForm>(f);
         return TEditors{page.CursorListBox, page.NameEdit};
       },
       rename([](TNXWaterfall & w) -> auto& { return *w.GetWaterfallCursors(); })},
      {wpspCursorLinks,
       [](auto& f) {
         auto& page = PageOf<TNXScopeCursorLinksForm>(f);
         return TEditors{page.CursorLinksListBox, page.NameEdit};
       },
       rename([](TNXWaterfall & w) -> auto& { return *w.GetCursorLinks(); })},
      {wpspZoneGroups,
       [](auto& f) {
         auto& page = PageOf<TNXWaterfallZonesForm>(f);
         return TEditors{page.ZonesListBox, page.NameEdit};
       },
       rename([](TNXWaterfall & w) -> auto& { return *w.GetZones(); })},
      {wpspEllipseGroups,
       [](auto& f) {
         auto& page = PageOf<TNXWaterfallEllipsesForm>(f);
         return TEditors{page.ZonesListBox, page.NameEdit};
       },
       rename([](TNXWaterfall & w) -> auto& { return *w.GetEllipses(); })},
      {wpspLabels,
       [](auto& f) {
         auto& page = PageOf<TNXDisplayLabelsForm>(f);
         return TEditors{page.LabelListBox, page.NameEdit};
       },
       rename([](TNXWaterfall & w) -> auto& { return *w.GetLabels(); })},
      {wpspAxis,
       [](auto& f) {
         auto& page = PageOf<TNXWaterfallAxesForm>(f);
         return TEditors{page.AxisListBox, page.LabelEdit};
       },
       [](TNXWaterfall& w, int row, const std::string& name) {
         // Cast to the common base, so that both branches of the conditional have one type.
         TNXDisplayAxis& axis = row == 0 ? static_cast<TNXDisplayAxis&>(w.XAxis()) : w.YAxis();
         axis.GetAxisLabel()->SetText(name);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.Page);
    auto form = Open(c.Page, 0);
    form->show();
    auto [list, shown] = c.Editors(*form);
    ASSERT_EQ(list->currentRow(), 0);
    // Clicks at the centre of the row's rectangle in the viewport, where the list takes its mouse
    // events.
    const auto click = [list = list](int row) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                        list->visualItemRect(list->item(row)).center());
    };
    // Row 0 is already current: the click must still reload the renamed item into the edit.
    c.Rename(Waterfall, 0, "first");
    click(0);
    EXPECT_EQ(shown->text(), "first");
    c.Rename(Waterfall, 1, "second");
    list->setFocus();
    // The Down key moves to row 1 and must show the name given to it after the page opened.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentRow(), 1);
    EXPECT_EQ(shown->text(), "second");
    c.Rename(Waterfall, 0, "again");
    click(0);
    ASSERT_EQ(list->currentRow(), 0);
    EXPECT_EQ(shown->text(), "again");
  }
}

// ---------------------------------------------------------------------------------------------
// Axes

TEST_F(WaterfallPages, AxesRowsAndTheRequestedAxis) {
  Waterfall.YAxis().GetAxisLabel()->SetText("Bins");
  struct TCase {
    int Index;
    int Row;
    const char* Label;
  };
  // Index 0 selects the untitled X axis, index 1 the Y axis titled "Bins", and index 5, out of
  // range, selects no row and leaves the edit empty.
  const TCase cases[] = {{0, 0, ""}, {1, 1, "Bins"}, {5, -1, ""}};
  for (const TCase& c : cases) {
    auto form = Open(wpspAxis, c.Index);
    auto& page = PageOf<TNXWaterfallAxesForm>(*form);
    ASSERT_EQ(page.AxisListBox->count(), 2);
    // The X axis has no title, so its line shows "X Axis"; the Y axis line shows its title.
    EXPECT_EQ(page.AxisListBox->item(0)->text(), "X Axis");
    EXPECT_EQ(page.AxisListBox->item(1)->text(), "Bins");
    EXPECT_EQ(page.AxisListBox->currentRow(), c.Row) << c.Index;
    EXPECT_EQ(page.LabelEdit->text(), c.Label) << c.Index;
    // The two axes are fixed, so adding is never offered.
    EXPECT_FALSE(form->AddButton->isEnabled());
  }
}

// A click on a row's check box selects that row and hides its axis; the Visible box follows.
TEST_F(WaterfallPages, UncheckingARowHidesItsAxis) {
  auto form = Open(wpspAxis, 0);
  auto& page = PageOf<TNXWaterfallAxesForm>(*form);
  // Stands in for a click on the row's check box. It must also make row 1 current and clear the
  // Visible box.
  page.AxisListBox->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(Waterfall.YAxis().GetVisible());
  EXPECT_TRUE(Waterfall.XAxis().GetVisible());
  EXPECT_EQ(page.AxisListBox->currentRow(), 1);
  EXPECT_FALSE(page.VisibleCheckBox->isChecked());
  // The reverse direction: the Visible box writes to the axis and to the row's check mark.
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
  // Each key is applied to the title at once, without Shift, so the title is "t" and then "ts".
  QTest::keyClick(page.LabelEdit, Qt::Key_T);
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), "t");
  QTest::keyClick(page.LabelEdit, Qt::Key_S);
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), "ts");
  EXPECT_FALSE(form->OkButton->isDefault());
  // Esc stays in the dialog and gives OK its default back. Unlike the level caption, the typed
  // title is kept.
  QTest::keyClick(page.LabelEdit, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->OkButton->isDefault());
  EXPECT_EQ(Waterfall.XAxis().GetAxisLabel()->GetText(), "ts");
  // Opens the font dialog of the dialogs scope, which answers Courier New at size 14.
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
  // While typing, the caption stays as it was and OK stops being the default.
  QTest::keyClicks(page.NameEdit, " dB");
  EXPECT_EQ(caption.GetText(), "Levels");
  EXPECT_FALSE(form->OkButton->isDefault());
  // Esc restores the edit's text and selects it, but does not close the dialog.
  QTest::keyClick(page.NameEdit, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(page.NameEdit->text(), "Levels");
  EXPECT_EQ(caption.GetText(), "Levels");
  EXPECT_TRUE(form->OkButton->isDefault());
  QTest::keyClicks(page.NameEdit, "Power");  // replaces the text Esc selected
  // Return commits the caption and leaves the dialog open.
  QTest::keyClick(page.NameEdit, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(caption.GetText(), "Power");
  QTest::keyClicks(page.NameEdit, "!");
  // Leaving the edit commits as well: "Power" plus the typed "!".
  Leave(page.NameEdit);
  EXPECT_EQ(caption.GetText(), "Power!");
  EXPECT_TRUE(form->OkButton->isDefault());
}

TEST_F(WaterfallPages, LevelsBoxesAndScaleMode) {
  TNXWaterfallDisplayLevelView& levels = *Waterfall.GetLevels();
  auto form = Open(wpspLevels, 0);
  auto& page = PageOf<TNXWaterfallLevelsForm>(*form);
  ASSERT_EQ(page.ScaleModeComboBox->count(), 3);
  // The third of the three modes is expected to be "Logarithmic Decades".
  const int decades = page.ScaleModeComboBox->findText("Logarithmic Decades");
  ASSERT_EQ(decades, 2);
  page.ScaleModeComboBox->setCurrentIndex(decades);
  // setCurrentIndex does not emit activated, because Qt emits it only for user choices, so the
  // signal is sent by hand as a user's choice would send it.
  emit page.ScaleModeComboBox->activated(decades);
  EXPECT_EQ(levels.GetAxis()->GetScaleMode(), TNXScaleMode::smLogDecascale);
  struct TCase {
    QCheckBox* Box;
    std::function<bool()> Shown;
  };
  // Each box starts checked, and unchecking it must hide the part it stands for.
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
  // A cursor that exists before the dialog opens is not dynamic. Remove stays disabled for it, and
  // RemoveItem leaves it in place.
  Cursors().Add();  // as read from a form
  auto form = Open(wpspCursors, 0);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  EXPECT_TRUE(form->AddButton->isEnabled());
  EXPECT_FALSE(form->RemoveButton->isEnabled());
  // The test expects this member to be null on a waterfall's cursors page.
  EXPECT_EQ(page.FScopeChannelLinkForm, nullptr);
  page.RemoveItem();
  EXPECT_EQ(Cursors().Count(), 1);

  // A cursor added from the dialog is dynamic and becomes the current line. It shows its name,
  // "Cursor2", and its colour in the swatch.
  form->AddButton->click();
  ASSERT_EQ(Cursors().Count(), 2);
  EXPECT_TRUE(Cursors().GetItem(1).GetIsDynamic());
  EXPECT_EQ(page.CursorListBox->currentRow(), 1);
  EXPECT_EQ(page.CursorListBox->item(1)->text(),
            QString::fromStdString(Cursors().GetItem(1).GetName()));
  EXPECT_EQ(page.NameEdit->text(), "Cursor2");
  EXPECT_EQ(SwatchColor(page.ColorPaintBox), Cursors().GetItem(1).GetColor());
  EXPECT_TRUE(form->RemoveButton->isEnabled());

  // Choosing the pre-existing cursor again disables Remove.
  page.CursorListBox->setCurrentRow(0);  // as a click on the line
  EXPECT_FALSE(form->RemoveButton->isEnabled());
}

TEST_F(WaterfallPages, RemovingCursorsMovesTheSelection) {
  auto form = Open(wpspCursors, 0);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  // With no cursor there is nothing to edit, so the name edit is disabled.
  EXPECT_FALSE(page.NameEdit->isEnabled());  // no cursor yet
  for (int i = 0; i < 3; ++i) page.AddItem();
  EXPECT_TRUE(page.NameEdit->isEnabled());
  // Removing the last line, row 2, moves the selection to the new last line, row 1. Removing row 0
  // keeps row 0, now showing the next cursor.
  page.RemoveItem();
  EXPECT_EQ(Cursors().Count(), 2);
  EXPECT_EQ(page.CursorListBox->currentRow(), 1);
  EXPECT_EQ(page.NameEdit->text(), QString::fromStdString(Cursors().GetItem(1).GetName()));
  page.CursorListBox->setCurrentRow(0);
  page.RemoveItem();
  EXPECT_EQ(page.CursorListBox->currentRow(), 0);
  page.RemoveItem();
  // Once the list is empty there is no current row, the name edit is disabled and cleared, and
  // Remove is off.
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
  // The typed "x" is not applied. Esc restores "Start", and only Return commits "Peak" to the
  // cursor and to its line.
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

  // Index 2 is expected to be ckBoth, while index 0 reads "Vertical". activated is emitted by
  // hand, as setCurrentIndex does not emit it.
  page.KindComboBox->setCurrentIndex(2);
  emit page.KindComboBox->activated(2);
  EXPECT_EQ(cursor.GetKind(), TNXDisplayCursorKind::ckBoth);
  EXPECT_EQ(page.KindComboBox->itemText(0), "Vertical");
  // The line's check mark drives the cursor's visibility, and the Visible box follows it.
  page.CursorListBox->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(cursor.GetVisible());
  EXPECT_FALSE(page.VisibleCheckBox->isChecked());
  // The colour from the dialogs scope goes to the cursor and to the swatch.
  page.PointColorButton->click();
  EXPECT_EQ(cursor.GetColor(), clLime);
  EXPECT_EQ(SwatchColor(page.ColorPaintBox), clLime);
}

// With cursors but none selected, the colour button does nothing (it must not read a cursor
// at index -1).
TEST_F(WaterfallPages, ColourButtonWithoutASelection) {
  Cursors().Add();
  const TColor before = Cursors().GetItem(0).GetColor();
  // Index 7 is past the only cursor, so no line is current.
  auto form = Open(wpspCursors, 7);
  auto& page = PageOf<TNXDisplayCursorsForm>(*form);
  EXPECT_EQ(page.CursorListBox->currentRow(), -1);
  // The handler is called directly. With no current line, the colour dialog must not open.
  page.PointColorButtonClick();
  EXPECT_EQ(Scope.Dialogs->ColorCalls, 0);
  EXPECT_EQ(Cursors().GetItem(0).GetColor(), before);
}

// ---------------------------------------------------------------------------------------------
// Cursor links

TEST_F(WaterfallPages, AddingLinksNeedsTwoCursors) {
  // The form of iteration n is opened before the n-th cursor is added, so it sees 0, 1 and 2
  // cursors in turn. Add is enabled only with two or more.
  for (int cursors = 0; cursors < 3; ++cursors) {
    auto form = Open(wpspCursorLinks, 0);
    EXPECT_EQ(form->AddButton->isEnabled(), cursors > 1) << cursors;
    Cursors().Add();
  }
}

// A link made while one cursor existed has no cursors; the lists then show no choice, and an
// index the link refuses leaves it as it was.
TEST_F(WaterfallPages, LinkEndsShowWhatTheLinkAccepted) {
  // The link is made before any cursor exists, so it has no cursors, and both lists start with no
  // choice.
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
  // Index 5 is out of range and the link refuses it. The list returns to the end the link kept, 1.
  page.EndCursorComboBoxChange(5);
  EXPECT_EQ(Links().GetItem(0).GetEndCursorIndex(), 1);
  EXPECT_EQ(page.EndCursorComboBox->currentIndex(), 1);
  // Both ends on the same cursor are accepted.
  page.BeginCursorComboBoxChange(1);  // both ends on one cursor
  EXPECT_EQ(Links().GetItem(0).GetBeginCursorIndex(), 1);
}

// Without a chosen link the disabled cursor lists show no choice, whether the page was opened
// or its tab chosen later; a chosen link shows its cursors.
TEST_F(WaterfallPages, CursorListsWithoutAChosenLinkShowNoChoice) {
  Cursors().Add();
  Cursors().Add();
  struct TCase {
    const char* Name;
    bool Link;
    int Opened;
    int LinkIndex;
  };
  const TCase cases[] = {
      {"no link", false, wpspCursorLinks, 0},
      {"no link, tab chosen", false, wpspCursors, 0},
      {"link not chosen", true, wpspCursorLinks, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the third case needs a link; it is added once and stays in the waterfall.
    if (c.Link && Links().Count() == 0) Links().Add();
    auto form = TNXWaterfallPropertiesForm::CreateEx(Waterfall, c.Opened,
                                                     c.Opened == wpspCursorLinks ? c.LinkIndex : 0);
    auto& page = PageOf<TNXScopeCursorLinksForm>(*form);
    if (c.Opened != wpspCursorLinks)
      form->PageControl->setCurrentWidget(&page);  // as a click on the tab
    for (QComboBox* list : {page.BeginCursorComboBox, page.EndCursorComboBox}) {
      ASSERT_EQ(list->count(), 2);
      EXPECT_EQ(list->currentIndex(), -1);
      EXPECT_EQ(list->currentText(), "");
    }
    if (c.Link) {
      // Choosing the link fills the lists with its cursors, 0 and 1.
      page.CursorLinksListBox->setCurrentRow(0);
      EXPECT_EQ(page.BeginCursorComboBox->currentIndex(), 0);
      EXPECT_EQ(page.EndCursorComboBox->currentIndex(), 1);
    }
  }
}

TEST_F(WaterfallPages, LinkEditors) {
  Cursors().Add();
  Cursors().Add();
  auto form = Open(wpspCursorLinks, 0);
  auto& page = PageOf<TNXScopeCursorLinksForm>(*form);
  // The selection editors are hidden unless the page is created with them asked for. The group
  // title is checked exactly as written on the page.
  EXPECT_TRUE(page.SelectionGroupBox->isHidden());
  EXPECT_EQ(page.GroupBox1->title(), " Measurment ");
  EXPECT_EQ(page.CursorLinksListBox->currentRow(), -1);
  // With no link, the font button must not open the font dialog.
  page.BitBtn3Click();  // no link: nothing to edit
  EXPECT_EQ(Scope.Dialogs->FontCalls, 0);

  // A link added from the dialog is dynamic and starts on cursors 0 and 1.
  form->AddButton->click();
  ASSERT_EQ(Links().Count(), 1);
  TNXDisplayCursorLink& link = Links().GetItem(0);
  EXPECT_TRUE(link.GetIsDynamic());
  EXPECT_TRUE(form->RemoveButton->isEnabled());
  EXPECT_EQ(page.BeginCursorComboBox->currentIndex(), 0);
  EXPECT_EQ(page.EndCursorComboBox->currentIndex(), 1);

  // With everything selected, the first menu entry replaces the label with %V. The second entry
  // then appends %%.
  page.LabelEdit->selectAll();
  page.PopupMenu->actions()[0]->trigger();
  EXPECT_EQ(link.GetMeasurementLine()->GetMeasurementLabel()->GetText(), "%V");
  page.PopupMenu->actions()[1]->trigger();
  EXPECT_EQ(link.GetMeasurementLine()->GetMeasurementLabel()->GetText(), "%V%%");
  EXPECT_FALSE(form->OkButton->isDefault());

  // The enum values are used as combo indexes, so this relies on the combo's order matching the
  // enum's.
  emit page.MeasurementModeComboBox->activated(int(TPenMode::pmXor));
  emit page.MeasurementStyleComboBox->activated(int(TPenStyle::psDash));
  page.MeasurementVisibleCheckBox->setChecked(false);
  // BitBtn1 takes the colour, clLime, from the dialogs scope; BitBtn3 takes the font, Courier New.
  page.BitBtn1->click();
  page.BitBtn3->click();
  EXPECT_EQ(link.GetMeasurementLine()->GetMode(), TPenMode::pmXor);
  EXPECT_EQ(link.GetMeasurementLine()->GetStyle(), TPenStyle::psDash);
  EXPECT_FALSE(link.GetMeasurementLine()->GetVisible());
  EXPECT_EQ(link.GetMeasurementLine()->GetColor(), clLime);
  EXPECT_EQ(link.GetMeasurementLine()->GetMeasurementLabel()->GetFont()->GetName(), "Courier New");

  // Removing the only link leaves nothing to edit, so the name edit is disabled.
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
  // Built by hand with the last argument true, which asks for the selection editors that a
  // waterfall's own dialog hides.
  auto* page = new TNXScopeCursorLinksForm(dialog, Cursors(), Links(), 0, true);
  dialog.AddPage(page);
  EXPECT_FALSE(page->SelectionGroupBox->isHidden());
  page->SelectionVisibleCheckBox->setChecked(true);
  EXPECT_TRUE(Links().GetItem(0).GetSelection()->GetVisible());
  // Registered before the click, because the click runs the brush dialog modally and only returns
  // once this handler has pressed OK.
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
  // Registration connects the waterfall's open requests to this dialog.
  NXRegisterWaterfallPropertiesDialog();  // as the program does at start-up
  Waterfall.resize(600, 400);
  Waterfall.show();
  struct TCase {
    std::function<void()> Open;
    const char* Tab;
    int AxisRow;
  };
  // Each way of opening the dialog and the tab it must land on. An AxisRow of -2 means the axes
  // page is not expected to be active, so the initial -2 stays unchanged.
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
    // Runs while the dialog is modal: it records the tab, the position and the axis row, then
    // clicks OK to end the modal loop.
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
    // The dialog's top-right corner lies 20 pixels in from the waterfall's top-right corner. For
    // example, a 400-pixel-wide dialog is placed at (180, 20) in the waterfall's coordinates.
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
    // Events are processed so that the tab is painted before it is grabbed. The file name is the
    // tab text without spaces, in lower case, as in "properties-cursors".
    form->PageControl->setCurrentIndex(tab);
    QApplication::processEvents();
    SaveGrab(*form, "properties-" + form->PageControl->tabText(tab).remove(' ').toLower());
  }
  // Seven tabs here, because the waterfall has no marker group.
  EXPECT_EQ(form->PageCount(), 7);  // no marker groups: no page for them
}

}  // namespace
