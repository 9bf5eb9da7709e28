// The properties dialog frame with stub pages, and the pen and brush editors.
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <stdexcept>
#include <vector>

#include "NXBrushFormUnit.h"
#include "NXPenFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallPropertiesFormUnit.h"
#include "PropertiesTestSupport.h"

namespace {

using namespace properties_test;

// A page that records what the frame gives it; typing into its edit takes the default from OK,
// and its key handler commits on Enter.
class TStubPage : public TNXPropertyPageForm {
 public:
  // Keeps the item index the frame passed in; any text change takes the default from OK, and the
  // key handler counts Esc and commits on Enter.
  TStubPage(TDQCommonPropertiesForm& owner, const QString& caption, QSize size, int itemIndex)
      : TNXPropertyPageForm(owner, caption, size), ItemIndex(itemIndex) {
    Edit = new TNXPageEdit(this);
    connect(Edit, &QLineEdit::textChanged, this, [this] { SetOkDefault(false); });
    Edit->OnKeyPress = [this](QChar& key) {
      if (key == QChar(kKeyEscape)) ++Escapes;
      if (key == QChar(kKeyEnter)) {
        Committed = Edit->text();
        SetOkDefault(true);
        // Clearing the key consumes Enter, so the commit does not also close the dialog.
        key = QChar();
      }
    };
  }
  // Counts each activation before the base class handles it.
  void PageActivated() override {
    ++Activations;
    TNXPropertyPageForm::PageActivated();
  }
  int ItemIndex;
  int Activations = 0;
  int Escapes = 0;
  QString Committed;
  TNXPageEdit* Edit = nullptr;
};

// Indexed directly by page value; StubTable builds one stub page per value from wpspMarkerGroups
// to wpspLevels.
const char* const kCaptions[] = {"Marker Groups", "Cursors", "Cursor Links", "Zones",
                                 "Ellipses",      "Labels",  "Axes",         "Levels"};

// Stub pages for every start page; sizes[i] is page i's design size (100 x 50 when absent).
TNXWaterfallPageTable StubTable(bool withMarkerGroups, std::vector<QSize> sizes = {}) {
  TNXWaterfallPageTable table;
  for (int page = wpspMarkerGroups; page <= wpspLevels; ++page) {
    // E.g. with sizes {{100, 50}, {420, 60}}, page 1 is 420 x 60 and page 5 falls back to 100 x
    // 50.
    const QSize size = std::size_t(page) < sizes.size() ? sizes[std::size_t(page)] : QSize(100, 50);
    TNXWaterfallPageFactory create = [page, size](TDQCommonPropertiesForm& owner, TNXWaterfall&,
                                                  int itemIndex) -> TNXPropertyPageForm* {
      return new TStubPage(owner, kCaptions[page], size, itemIndex);
    };
    // Without marker groups the factory returns nullptr, and the frame then holds 7 pages instead
    // of 8.
    if (page == wpspMarkerGroups && !withMarkerGroups)
      create = [](TDQCommonPropertiesForm&, TNXWaterfall&, int) { return nullptr; };
    table.push_back({TNXWaterfallPropertiesStartPage(page), create});
  }
  return table;
}

// Yields nullptr when the tab's page is not a TStubPage.
TStubPage* Stub(TDQCommonPropertiesForm& form, int tab) {
  return dynamic_cast<TStubPage*>(form.Page(tab));
}

// ---------------------------------------------------------------------------------------------
// Frame

TEST(PropertiesFrame, OpensTheRequestedPage) {
  struct TCase {
    bool MarkerGroups;
    int Page;
    const char* Tab;
  };
  // A requested page that does not exist, such as -1, 8 or absent marker groups, opens the first
  // tab present.
  const TCase cases[] = {
      {true, wpspMarkerGroups, "Marker Groups"},
      {true, wpspLevels, "Levels"},
      {false, wpspMarkerGroups, "Cursors"},
      {false, wpspCursors, "Cursors"},
      {false, wpspAxis, "Axes"},
      {false, wpspLevels, "Levels"},
      {true, -1, "Marker Groups"},
      {true, 8, "Marker Groups"},
      {false, 8, "Cursors"},
  };
  TNXWaterfall waterfall(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.MarkerGroups << " page " << c.Page);
    TNXWaterfallPropertiesForm form(waterfall, c.Page, 0, StubTable(c.MarkerGroups));
    EXPECT_EQ(form.PageCount(), c.MarkerGroups ? 8 : 7);
    EXPECT_EQ(form.PageControl->tabText(form.PageControl->currentIndex()), c.Tab);
    // Only the tab that opens is activated, and exactly once.
    for (int tab = 0; tab < form.PageCount(); ++tab)
      EXPECT_EQ(Stub(form, tab)->Activations, tab == form.PageControl->currentIndex() ? 1 : 0);
    EXPECT_EQ(form.windowTitle(), "Settings");
  }
}

TEST(PropertiesFrame, ItemIndexReachesOnlyTheRequestedPage) {
  TNXWaterfall waterfall(nullptr);
  // Only the Cursor Links page gets item index 5; every other page gets 0.
  TNXWaterfallPropertiesForm form(waterfall, wpspCursorLinks, 5, StubTable(false));
  for (int tab = 0; tab < form.PageCount(); ++tab)
    EXPECT_EQ(Stub(form, tab)->ItemIndex,
              form.TabPages()[std::size_t(tab)] == wpspCursorLinks ? 5 : 0);
}

// Whatever the order of the pages, the dialog fits the largest one and every tab has its size.
TEST(PropertiesFrame, GrowsToTheLargestPage) {
  TNXWaterfall waterfall(nullptr);
  // The widest page (420) and the tallest (260) are different pages, and the two dialogs list them
  // in opposite orders.
  const std::vector<QSize> sizes = {{100, 50}, {420, 60}, {200, 260}, {300, 100}};
  std::vector<QSize> reversed(sizes.rbegin(), sizes.rend());
  TNXWaterfallPropertiesForm first(waterfall, 0, 0, StubTable(true, sizes));
  TNXWaterfallPropertiesForm second(waterfall, 0, 0, StubTable(true, reversed));
  EXPECT_EQ(first.size(), second.size());
  for (TNXWaterfallPropertiesForm* form : {&first, &second}) {
    // The dialog must be shown and its events processed before the tab pages get their laid-out
    // size.
    form->show();
    QApplication::processEvents();
    const QSize tabSize = form->Page(0)->size();
    EXPECT_GE(tabSize.width(), 420);
    EXPECT_GE(tabSize.height(), 260);
    // No more than the tab frame's own rounding beyond the largest page.
    EXPECT_LE(tabSize.width(), 424);
    EXPECT_LE(tabSize.height(), 264);
    for (int tab = 0; tab < form->PageCount(); ++tab) {
      form->PageControl->setCurrentIndex(tab);
      QApplication::processEvents();
      // Switching to each tab in turn shows every page at the same size as the first.
      EXPECT_EQ(form->Page(tab)->size(), tabSize) << tab;
    }
  }
  EXPECT_EQ(first.size(), second.size());
}

// Esc, Enter and the title-bar close all close the dialog with OK while OK is the default.
TEST(PropertiesFrame, KeysCloseWithOkWhileOkIsDefault) {
  TNXWaterfall waterfall(nullptr);
  // Esc in the edit, Enter in the edit, Esc on the tab control and closing the window.
  const std::function<void(TNXWaterfallPropertiesForm&)> closers[] = {
      [](auto& form) { QTest::keyClick(Stub(form, 0)->Edit, Qt::Key_Escape); },
      [](auto& form) { QTest::keyClick(Stub(form, 0)->Edit, Qt::Key_Return); },
      [](auto& form) { QTest::keyClick(form.PageControl, Qt::Key_Escape); },
      [](auto& form) { form.close(); },
  };
  for (const auto& close : closers) {
    TNXWaterfallPropertiesForm form(waterfall, 0, 0, StubTable(true));
    form.show();
    // The page has not been typed into yet, so OK is still the default.
    ASSERT_TRUE(form.OkButton->isDefault());
    close(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
}

// After a keystroke took the default from OK, Esc reaches the edit and the dialog stays; Enter
// goes to the edit's handler, which commits and gives the default back.
TEST(PropertiesFrame, TypingKeepsTheDialogOpen) {
  TNXWaterfall waterfall(nullptr);
  TNXWaterfallPropertiesForm form(waterfall, 0, 0, StubTable(true));
  form.show();
  TStubPage& page = *Stub(form, 0);
  // The typed text reaches textChanged, which takes the default from OK.
  QTest::keyClicks(page.Edit, "ab");
  EXPECT_FALSE(form.OkButton->isDefault());
  // One Esc goes to the edit and one to the tab control; neither closes the dialog.
  QTest::keyClick(page.Edit, Qt::Key_Escape);
  QTest::keyClick(form.PageControl, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(page.Escapes, 1);  // only the edit's own Esc reaches it
  // The edit's handler consumes this Enter, commits "ab" and hands the default back to OK.
  QTest::keyClick(page.Edit, Qt::Key_Return);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(page.Committed, "ab");
  EXPECT_TRUE(form.OkButton->isDefault());
  // With OK the default again, the next Enter closes the dialog.
  QTest::keyClick(page.Edit, Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
}

TEST(PropertiesFrame, AddAndRemoveReachTheActivePageAndStartDisabled) {
  struct TCountingPage : TStubPage {
    using TStubPage::TStubPage;
    void AddItem() override { ++Adds; }
    void RemoveItem() override { ++Removes; }
    int Adds = 0, Removes = 0;
  };
  TNXWaterfall waterfall(nullptr);
  // Two counting pages; the dialog opens on the second, wpspAxis, at tab 1.
  TNXWaterfallPageTable table = {
      {wpspCursors, [](auto& owner, auto&, int) { return new TCountingPage(owner, "A", {}, 0); }},
      {wpspAxis, [](auto& owner, auto&, int) { return new TCountingPage(owner, "B", {}, 0); }}};
  TNXWaterfallPropertiesForm form(waterfall, wpspAxis, 0, table);
  // Add and Remove start disabled, so the test enables them by hand to reach the page.
  EXPECT_FALSE(form.AddButton->isEnabled());
  EXPECT_FALSE(form.RemoveButton->isEnabled());
  form.AddButton->setEnabled(true);
  form.RemoveButton->setEnabled(true);
  // Both clicks go to the active page B.
  form.AddButton->click();
  form.RemoveButton->click();
  form.PageControl->setCurrentIndex(0);  // as a click on the tab
  // Activating page A leaves Add disabled again.
  EXPECT_FALSE(form.AddButton->isEnabled());
  auto& a = dynamic_cast<TCountingPage&>(*form.Page(0));
  auto& b = dynamic_cast<TCountingPage&>(*form.Page(1));
  // A was not the start page, so its only activation is the switch to it.
  EXPECT_EQ(a.Activations, 1);
  EXPECT_EQ(b.Adds, 1);
  EXPECT_EQ(b.Removes, 1);
  EXPECT_EQ(a.Adds, 0);
}

// A page failing while it is built leaves nothing behind (the sanitizer build checks).
TEST(PropertiesFrame, APageThatThrowsFreesTheDialog) {
  TNXWaterfall waterfall(nullptr);
  TNXWaterfallPageTable table = StubTable(true);
  // Entry 3 is the Zones page; its factory creates a page owned by the form, then throws while the
  // frame is still being built.
  table[3].Create = [](TDQCommonPropertiesForm& owner, TNXWaterfall&, int) -> TNXPropertyPageForm* {
    auto* page = new TStubPage(owner, "Zones", {}, 0);
    (void)page;
    throw std::runtime_error("page failed");
  };
  // The exception leaves the constructor, and the sanitizer build then checks that the half-built
  // dialog and its pages were freed.
  EXPECT_THROW(TNXWaterfallPropertiesForm(waterfall, 0, 0, table), std::runtime_error);
}

TEST(PropertiesFrame, ClearAndEnableControls) {
  TDQCommonPropertiesForm form;
  TStubPage page(form, "P", {}, 0);
  auto* combo = new QComboBox(&page);
  combo->addItems({"a", "b"});
  combo->setCurrentIndex(1);
  page.Edit->setText("text");
  // Disabling empties the edit and clears the combo's selection to -1; enabling turns both on
  // again without restoring the text.
  page.EnablePageControls(false);
  EXPECT_FALSE(page.Edit->isEnabled());
  EXPECT_EQ(page.Edit->text(), "");
  EXPECT_EQ(combo->currentIndex(), -1);
  page.EnablePageControls(true);
  EXPECT_TRUE(page.Edit->isEnabled());
  EXPECT_TRUE(combo->isEnabled());
}

// The standard font box: confirming it unchanged keeps the font's own name (Arial is drawn
// with another family) and its size; cancelling changes nothing.
TEST(PropertiesFrame, StandardFontBoxKeepsAnUnchangedFont) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(9);
  font.SetColor(clRed);
  int changes = 0;
  font.OnChange = [&] { ++changes; };
  // The font dialog is rejected, so the font must not change at all.
  OnModalWindow([](QWidget* modal) { dynamic_cast<QDialog&>(*modal).reject(); });
  EditFont(nullptr, font);
  EXPECT_EQ(changes, 0);
  // Accepting unchanged keeps name, size and colour, with at most one change event.
  OnModalWindow([](QWidget* modal) { dynamic_cast<QDialog&>(*modal).accept(); });
  EditFont(nullptr, font);
  EXPECT_EQ(font.GetName(), "Arial");
  EXPECT_EQ(font.GetSize(), 9);
  EXPECT_EQ(font.GetColor(), clRed);
  EXPECT_LE(changes, 1);
}

// ---------------------------------------------------------------------------------------------
// Pen and brush editors

QStringList Items(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  return items;
}

// Each list gives the enum names without their two-letter prefix, so psSolid appears as "Solid".
TEST(PenAndBrushForms, ListTheNamesWithoutPrefix) {
  TNXDisplayPen pen(TPenStyle::psSolid, clRed);
  TNXDisplayBrush brush(TBrushStyle::bsSolid, clRed);
  TNXPenForm penForm(nullptr, pen);
  TNXBrushForm brushForm(nullptr, brush);
  EXPECT_EQ(Items(*penForm.PenStyleComboBox),
            QStringList({"Solid", "Dash", "Dot", "DashDot", "DashDotDot", "Clear", "InsideFrame",
                         "UserStyle", "Alternate"}));
  EXPECT_EQ(Items(*penForm.PenModeComboBox),
            QStringList({"Black", "White", "Nop", "Not", "Copy", "NotCopy", "MergePenNot",
                         "MaskPenNot", "MergeNotPen", "MaskNotPen", "Merge", "NotMerge", "Mask",
                         "NotMask", "Xor", "NotXor"}));
  EXPECT_EQ(Items(*brushForm.BrushStyleComboBox),
            QStringList({"Solid", "Clear", "Horizontal", "Vertical", "FDiagonal", "BDiagonal",
                         "Cross", "DiagCross"}));
}

TEST(PenAndBrushForms, FillingWritesNothing) {
  TNXDisplayPen pen(TPenStyle::psSolid, clRed);
  pen.SetStyle(TPenStyle::psDash);
  pen.SetMode(TPenMode::pmXor);
  pen.SetWidth(3);
  int penChanges = 0;
  pen.OnChange = [&] { ++penChanges; };
  // Building the form fills its controls from the pen without firing the pen's OnChange or the
  // form's FOnChange.
  TNXPenForm form(nullptr, pen);
  int changes = 0;
  form.FOnChange = [&](QObject*) { ++changes; };
  EXPECT_EQ(penChanges, 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(form.WidthEdit->text(), "3");
  EXPECT_EQ(form.PenStyleComboBox->currentText(), "Dash");
  EXPECT_EQ(form.PenModeComboBox->currentText(), "Xor");
  EXPECT_EQ(SwatchColor(form.ColorPaintBox), clRed);
  form.show();
  SaveGrab(form, "properties-pen");
}

TEST(PenAndBrushForms, WidthKeepsOnlyDigits) {
  struct TCase {
    const char* Text;
    const char* Shown;
    int Width;
  };
  // Non-digits are removed from the text; an empty text gives width 1, and so does a twelve-digit
  // number, while "0" gives 0 and "-5" becomes "5".
  const TCase cases[] = {
      {"1a2", "12", 12},   {"", "", 1},   {"123456789012", "123456789012", 1},
      {"900", "900", 900}, {"0", "0", 0}, {"-5", "5", 5},
  };
  for (const TCase& c : cases) {
    TNXDisplayPen pen(TPenStyle::psSolid, clRed);
    pen.SetWidth(7);
    TNXPenForm form(nullptr, pen);
    int changes = 0;
    form.FOnChange = [&](QObject*) { ++changes; };
    form.WidthEdit->setText(c.Text);
    EXPECT_EQ(form.WidthEdit->text(), c.Shown) << c.Text;
    EXPECT_EQ(pen.GetWidth(), c.Width) << c.Text;
    // Each setText fires the change exactly once, even when the width is unchanged.
    EXPECT_EQ(changes, 1) << c.Text;
  }
}

// Typed: a letter is swallowed, a digit takes the default from OK and Enter gives it back.
TEST(PenAndBrushForms, TypingTheWidth) {
  TNXDisplayPen pen(TPenStyle::psSolid, clRed);
  TNXPenForm form(nullptr, pen);
  form.show();
  form.WidthEdit->selectAll();
  // The letter is swallowed while the two digits give 12, and typing takes the default from OK.
  QTest::keyClicks(form.WidthEdit, "1a2");
  EXPECT_EQ(form.WidthEdit->text(), "12");
  EXPECT_EQ(pen.GetWidth(), 12);
  EXPECT_FALSE(form.OkButton->isDefault());
  // The first Enter gives the default back to OK and the dialog stays open; the second one closes
  // it with Accepted.
  QTest::keyClick(form.WidthEdit, Qt::Key_Return);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.OkButton->isDefault());
  QTest::keyClick(form.WidthEdit, Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(PenAndBrushForms, ArrowsStepInsideTheRange) {
  TNXDisplayPen pen(TPenStyle::psSolid, clRed);
  pen.SetWidth(499);
  TNXPenForm form(nullptr, pen);
  // From 499 the first Up reaches 500 and the second stays at 500, the top of the range.
  form.PointSizeUpDown->UpButton()->click();
  form.PointSizeUpDown->UpButton()->click();
  EXPECT_EQ(form.WidthEdit->text(), "500");
  EXPECT_EQ(pen.GetWidth(), 500);
  form.WidthEdit->setText("");
  // With the text cleared, Down steps from the last value 500 to 499.
  form.PointSizeUpDown->DownButton()->click();
  EXPECT_EQ(pen.GetWidth(), 499);
}

TEST(PenAndBrushForms, AClearBrushKeepsItsColour) {
  TDialogsScope scope;
  TNXDisplayBrush brush(TBrushStyle::bsSolid, clRed);
  TNXBrushForm form(nullptr, brush);
  form.show();
  SaveGrab(form, "properties-brush");
  int changes = 0;
  form.FOnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, &form);
    ++changes;
  };
  // Turning the style to clear keeps the brush's red colour.
  form.BrushStyleComboBoxChange(int(TBrushStyle::bsClear));
  EXPECT_EQ(brush.GetStyle(), TBrushStyle::bsClear);
  EXPECT_EQ(brush.GetColor(), clRed);
  // Inside the dialogs scope the colour button picks clLime, as the brush and the swatch both
  // show.
  form.PointColorButton->click();
  EXPECT_EQ(brush.GetColor(), clLime);
  EXPECT_EQ(SwatchColor(form.ColorPaintBox), clLime);
  form.BrushStyleComboBoxChange(int(TBrushStyle::bsSolid));
  EXPECT_EQ(brush.GetStyle(), TBrushStyle::bsSolid);
  EXPECT_EQ(brush.GetColor(), clLime);
  // Style, colour and style again make three changes, each sent by the form itself.
  EXPECT_EQ(changes, 3);
}

// The editors change the pen live and run the change event once more when OK closes them.
TEST(PenAndBrushForms, EditPenRunsTheChangeOnceMoreOnOk) {
  TDialogsScope scope;
  TNXDisplayPen pen(TPenStyle::psSolid, clRed);
  std::vector<QObject*> senders;
  OnModalWindow([](QWidget* modal) {
    auto* form = dynamic_cast<TNXPenForm*>(modal);
    ASSERT_NE(form, nullptr);
    form->PointColorButton->click();
    form->OkButton->click();
  });
  // The colour click changes the pen live and OK runs the change once more, with the same sender
  // both times.
  EditPen(nullptr, pen, [&](QObject* sender) { senders.push_back(sender); });
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_EQ(senders[0], senders[1]);
  EXPECT_EQ(pen.GetColor(), clLime);

  TNXDisplayBrush brush(TBrushStyle::bsSolid, clRed);
  int brushChanges = 0;
  OnModalWindow([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EditBrush(nullptr, brush, [&](QObject*) { ++brushChanges; });
  // Closing with Esc still runs the change once, because Esc triggers the cancel button, which
  // closes with OK.
  EXPECT_EQ(brushChanges, 1);  // Esc is the cancel button: it closes with OK
}

}  // namespace
