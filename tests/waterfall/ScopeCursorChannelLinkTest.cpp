// Cursor channel links on the test channel: the crossings of each cursor kind, the snapshot,
// a fill given less room than the data has, and the link's embedded editor.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <vector>

#include "../display/TestMarkersDisplay.h"
#include "ClassRegistry.h"
#include "Form.h"
#include "NXScope.h"
#include "NXScopeCursorChannelLinkFormUnit.h"
#include "PropertiesTestSupport.h"

namespace {

using namespace display_test;
using namespace properties_test;

// No cursor of the system owns channel links; this one does.
class TLinkedCursor : public TNXDisplayCursor {
 public:
  // The link collection belongs to this cursor and uses the lock shared by the cursor collection,
  // so the links and the cursors are guarded by one lock.
  explicit TLinkedCursor(TLockCollection& collection)
      : TNXDisplayCursor(collection), Links(this, collection.GetSharedLock()) {}
  // Built once, on first call. It adds a "ChannelLinks" collection to the base cursor's class
  // info, which lets form writing and reading reach each link through its cursor.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TLinkedCursor>("TLinkedCursor", TNXDisplayCursor::StaticClassInfo())
            .Collection("ChannelLinks", &TLinkedCursor::GetLinks)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TTypedCollection<TNXDisplayCursorChannelLink>* GetLinks() { return &Links; }

  TTypedCollection<TNXDisplayCursorChannelLink> Links;
};

// The test display with a collection of such cursors, for the form description.
class TLinkedCursorsDisplay : public TMarkersTestDisplay {
 public:
  // The cursor collection is owned through a pointer so the destructor can release it at a chosen
  // point.
  explicit TLinkedCursorsDisplay(TLockComponent* owner)
      : TMarkersTestDisplay(owner),
        FLinkedCursors(std::make_unique<TNXDisplayCursors<TLinkedCursor>>(this, GetSharedLock())) {}
  // BeginDestroy runs before the linked cursors go, and the cursors are released before the
  // remaining members and the base display are destroyed.
  ~TLinkedCursorsDisplay() override {
    BeginDestroy();
    FLinkedCursors.reset();
  }
  // Adds a "LinkedCursors" collection to the test display's class info, so WriteForm and
  // CreateForm carry the linked cursors and their links.
  static const TClassInfo& StaticClassInfo() {
    using T = TLinkedCursorsDisplay;
    static const TClassInfo info =
        TClassBuilder<T>("TLinkedCursorsDisplay", TMarkersTestDisplay::StaticClassInfo())
            .Collection("LinkedCursors", &T::GetLinkedCursors)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TNXDisplayCursors<TLinkedCursor>* GetLinkedCursors() { return FLinkedCursors.get(); }

 private:
  std::unique_ptr<TNXDisplayCursors<TLinkedCursor>> FLinkedCursors;
};

// The comma expression registers the display's class during static initialisation. The form test
// asserts the flag, which keeps the variable in use.
const bool kRegistered = (RegisterClasses({&TLinkedCursorsDisplay::StaticClassInfo()}), true);

// Copies GetSize values out of the buffer, so each comparison works on a plain vector.
std::vector<double> Values(const std::shared_ptr<INXRealBuffer>& buffer) {
  const double* data = buffer->Read();
  return std::vector<double>(data, data + buffer->GetSize());
}

class CursorChannelLink : public testing::Test {
 protected:
  // The channel runs through (0,0), (1,10), (2,20) and (3,30). The line X = 1.5 meets it at Y =
  // 15, and Y = 15 meets it at X = 1.5. Both crossings fall halfway between points 1 and 2, so
  // their index is 1.5.
  CursorChannelLink() {
    Cursor.GetPosition()->SetX(1.5);
    Cursor.GetPosition()->SetY(15);
    Channel.SetScreen({0, 1, 2, 3}, {0, 10, 20, 30});
    Link.SetChannel(&Channel);
  }

  // These members are initialised in declaration order. The display must exist before the cursors
  // and the channel, and the cursor before its link, because each reference binds to an item the
  // line above it created.
  TMarkersTestDisplay Display{nullptr};
  TNXDisplayCursors<TLinkedCursor> Cursors{&Display, Display.GetSharedLock()};
  TLinkedCursor& Cursor = Cursors.Add();
  TTestChannel& Channel = Display.GetChannels()->Add();
  TNXDisplayCursorChannelLink& Link = Cursor.Links.Add();
};

TEST_F(CursorChannelLink, Defaults) {
  EXPECT_TRUE(Link.GetUseChannelColor());
  // The link's defaults are a size of 3, a circle, a solid pen, a clear brush and an 8-point label
  // font, and it uses the channel colour.
  EXPECT_EQ(Link.GetSize(), 3u);
  EXPECT_EQ(Link.GetShape(), TNXDisplayMarkerShape::msCircle);
  EXPECT_EQ(Link.GetPen()->GetColor(), TColor(0xFF));
  EXPECT_EQ(Link.GetPen()->GetStyle(), TPenStyle::psSolid);
  EXPECT_EQ(Link.GetBrush()->GetStyle(), TBrushStyle::bsClear);
  EXPECT_EQ(Link.GetBrush()->GetColor(), TColor(0xFF));
  EXPECT_EQ(Link.GetChannelLabel()->GetFont()->GetSize(), 8);
  EXPECT_EQ(Link.GetChannelLabel()->GetFont()->GetStyle(), TFontStyles{});
  EXPECT_EQ(Link.GetCursor(), &Cursor);
}

TEST_F(CursorChannelLink, CrossingsFollowTheCursorKind) {
  struct TCase {
    TNXDisplayCursorKind Kind;
    std::vector<double> Vertical;    // X, Y, index of each crossing of X = 1.5
    std::vector<double> Horizontal;  // the same for Y = 15
  };
  // Each expected list holds X, Y and index for every crossing, so its size divided by 3 is the
  // draw size. With ckBoth, the vertical and the horizontal line each find the single crossing at
  // (1.5, 15).
  const TCase cases[] = {{TNXDisplayCursorKind::ckVertical, {1.5, 15, 1.5}, {}},
                         {TNXDisplayCursorKind::ckHorizontal, {}, {1.5, 15, 1.5}},
                         {TNXDisplayCursorKind::ckBoth, {1.5, 15, 1.5}, {1.5, 15, 1.5}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    Cursor.SetKind(c.Kind);
    TNXDisplayCursorChannelLinkData& data = Link.GetData();
    EXPECT_EQ(data.GetVerticalDrawSize(), int(c.Vertical.size() / 3));
    EXPECT_EQ(data.GetHorizontalDrawSize(), int(c.Horizontal.size() / 3));
    auto snapshot = data.GetDrawDataSnapshot();
    ASSERT_NE(snapshot, nullptr);
    std::vector<double> vertical, horizontal;
    // The first pass reads the vertical buffers and the second the horizontal ones. For each
    // crossing k it appends x, y and index, so the result matches the case's flat triples.
    for (auto* buffers : {&vertical, &horizontal}) {
      const bool v = buffers == &vertical;
      auto x = v ? snapshot->GetVerticalXIntersectData() : snapshot->GetHorizontalXIntersectData();
      auto y = v ? snapshot->GetVerticalYIntersectData() : snapshot->GetHorizontalYIntersectData();
      auto i = v ? snapshot->GetVerticalIntersectIndexData()
                 : snapshot->GetHorizontalIntersectIndexData();
      ASSERT_TRUE(x && y && i);
      for (std::size_t k = 0; k < x->GetSize(); ++k)
        for (auto& buffer : {x, y, i}) buffers->push_back(Values(buffer).at(k));
    }
    EXPECT_EQ(vertical, c.Vertical);
    EXPECT_EQ(horizontal, c.Horizontal);
  }
}

TEST_F(CursorChannelLink, WithoutAChannelThereIsNothing) {
  Cursor.SetKind(TNXDisplayCursorKind::ckBoth);
  Link.SetChannel(nullptr);
  // The -1 fill is a sentinel. If room[0] is still -1 afterwards, the index fill wrote nothing
  // without a channel.
  std::vector<double> room(4, -1);
  EXPECT_EQ(Link.GetData().GetVerticalDrawSize(), 0);
  EXPECT_EQ(Link.GetData().GetHorizontalDrawSize(), 0);
  EXPECT_EQ(Link.GetData().GetVerticalDrawDataIndexes(room), 0);
  EXPECT_EQ(room[0], -1);
  EXPECT_EQ(Link.GetData().GetDrawDataSnapshot(), nullptr);
}

TEST_F(CursorChannelLink, SnapshotKeepsItsValues) {
  Cursor.SetKind(TNXDisplayCursorKind::ckVertical);
  auto snapshot = Link.GetData().GetDrawDataSnapshot();
  // Point 1 moves to Y = 50. X = 1.5 now lies halfway between 50 and 20, which gives 35. The
  // snapshot taken earlier must still report 15.
  Channel.SetScreen({0, 1, 2, 3}, {0, 50, 20, 30});
  EXPECT_EQ(Values(snapshot->GetVerticalYIntersectData()), (std::vector<double>{15}));
  EXPECT_EQ(Values(Link.GetData().GetDrawDataSnapshot()->GetVerticalYIntersectData()),
            (std::vector<double>{35}));
}

// The room for the indexes is sized by an earlier query; data that grew in between must not
// write past it.
TEST_F(CursorChannelLink, IndexFillStaysInItsRoom) {
  Cursor.SetKind(TNXDisplayCursorKind::ckBoth);
  // Sized from the one crossing of the original channel, before SetScreen gives it more.
  std::vector<double> room(std::size_t(Link.GetData().GetHorizontalDrawSize()));
  ASSERT_EQ(room.size(), 1u);
  // The zigzag crosses 15 at X = 0.75, 1.25, 2.75, 3.25 and 4.75, one crossing per segment. Index
  // and X are equal here because the X values are 0 to 5.
  Channel.SetScreen({0, 1, 2, 3, 4, 5}, {0, 20, 0, 20, 0, 20});  // Y = 15 crossed five times
  EXPECT_EQ(Link.GetData().GetHorizontalDrawSize(), 5);
  // The fill writes at most room.size() indexes and returns how many it wrote: here 1, the first
  // crossing.
  EXPECT_EQ(Link.GetData().GetHorizontalDrawDataIndexes(room), 1);
  EXPECT_DOUBLE_EQ(room[0], 0.75);
  std::vector<double> all(5);
  EXPECT_EQ(Link.GetData().GetHorizontalDrawDataIndexes(all), 5);
  EXPECT_DOUBLE_EQ(all[4], 4.75);
  std::vector<double> vertical(1);
  // Only the segment from (1,20) to (2,0) crosses X = 1.5, and it does so halfway, at index 1.5.
  EXPECT_EQ(Link.GetData().GetVerticalDrawDataIndexes(vertical), 1);
  EXPECT_DOUBLE_EQ(vertical[0], 1.5);
}

TEST(CursorChannelLinkForm, EverySettingReadsBack) {
  ASSERT_TRUE(kRegistered);
  TLinkedCursorsDisplay display(nullptr);
  display.GetChannels()->Add();
  TTestChannel& channel = display.GetChannels()->Add();
  TNXDisplayCursorChannelLink& fresh = display.GetLinkedCursors()->Add().Links.Add();
  // A link that still has its defaults writes none of these properties into the form text.
  const std::string bare = WriteForm(display);
  for (const char* name : {"UseChannelColor", "Size", "Shape", "Pen", "Brush", "ChannelLabel"})
    EXPECT_EQ(bare.find(name), std::string::npos) << name << "\n" << bare;

  // The link points at the second channel. Reading the form back must resolve it to the copy's
  // item 1, not simply the first channel.
  fresh.SetChannel(&channel);
  fresh.SetUseChannelColor(false);
  fresh.SetSize(0);
  fresh.SetShape(TNXDisplayMarkerShape::msVLine);
  fresh.GetPen()->SetColor(clLime);
  fresh.GetBrush()->SetStyle(TBrushStyle::bsSolid);
  fresh.GetChannelLabel()->SetVisible(true);
  fresh.GetChannelLabel()->SetText("%Y");
  fresh.GetChannelLabel()->GetFont()->SetSize(12);
  const std::string text = WriteForm(display);
  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = dynamic_cast<TLinkedCursorsDisplay&>(*root);
  // Writing the copy must reproduce the text exactly, so no setting is lost or added on the way
  // through CreateForm.
  EXPECT_EQ(WriteForm(copy), text);
  TNXDisplayCursorChannelLink& link = copy.GetLinkedCursors()->GetItem(0).Links.GetItem(0);
  EXPECT_EQ(link.GetChannel(), &copy.GetChannels()->GetItem(1));
  EXPECT_FALSE(link.GetUseChannelColor());
  EXPECT_EQ(link.GetSize(), 0u);
  EXPECT_EQ(link.GetShape(), TNXDisplayMarkerShape::msVLine);
  EXPECT_EQ(link.GetPen()->GetColor(), clLime);
  EXPECT_EQ(link.GetBrush()->GetStyle(), TBrushStyle::bsSolid);
  EXPECT_EQ(link.GetChannelLabel()->GetText(), "%Y");
  EXPECT_EQ(link.GetChannelLabel()->GetFont()->GetSize(), 12);
}

// ---------------------------------------------------------------------------------------------
// The editor

TEST_F(CursorChannelLink, EditorWritesEverySettingAtOnce) {
  // Installs answering dialogs, so the font button below receives "Courier New" without opening a
  // window.
  TDialogsScope scope;
  Link.SetSize(9);
  Link.SetShape(TNXDisplayMarkerShape::msHLine);
  Link.GetChannelLabel()->SetText("at %X");
  TNXScopeCursorChannelLinkForm form(nullptr, &Link);
  int enters = 0, exits = 0;
  form.OnEditEnter = [&](QObject*) { ++enters; };
  form.OnEditExit = [&](QObject*) { ++exits; };
  form.show();
  // Filling wrote nothing back: the label stays invisible (its default) and all else as set.
  EXPECT_EQ(form.PointsSizeEdit->text(), "9");
  EXPECT_EQ(form.ShapeComboBox->currentText(), "H Line");
  EXPECT_EQ(form.ShapeComboBox->itemText(7), "Triangle Up");
  EXPECT_EQ(form.LabelEdit->text(), "at %X");
  EXPECT_EQ(Link.GetSize(), 9u);

  // An empty size edit sets the link's size to 3, the default.
  form.PointsSizeEdit->clear();
  EXPECT_EQ(Link.GetSize(), 3u);
  // Letters are rejected, so "a7b" leaves "7" in the edit and a size of 7 on the link.
  QTest::keyClicks(form.PointsSizeEdit, "a7b");
  EXPECT_EQ(form.PointsSizeEdit->text(), "7");
  EXPECT_EQ(Link.GetSize(), 7u);
  // Typing starts one edit session, which counts as a single enter. Return ends it and counts one
  // exit.
  EXPECT_EQ(enters, 1);
  QTest::keyClick(form.PointsSizeEdit, Qt::Key_Return);
  EXPECT_EQ(exits, 1);

  form.LabelEdit->setCursorPosition(form.LabelEdit->text().size());
  // With the caret at the end of "at %X", the inserted placeholder is appended, giving "at %X%Y".
  form.PopupMenu->actions()[1]->trigger();  // "Y Axis" at the caret
  EXPECT_EQ(Link.GetChannelLabel()->GetText(), "at %X%Y");
  form.LabelEdit->setSelection(0, 2);
  // The selected "at" is replaced by "%X", giving "%X %X%Y".
  form.PopupMenu->actions()[0]->trigger();  // "X Axis" over the selection
  EXPECT_EQ(Link.GetChannelLabel()->GetText(), "%X %X%Y");

  form.UseChannelCheckBox->setChecked(false);
  EXPECT_FALSE(Link.GetUseChannelColor());
  // The combo's item index equals the shape's enum value.
  form.ShapeComboBox->setCurrentIndex(int(TNXDisplayMarkerShape::msStar));
  EXPECT_EQ(Link.GetShape(), TNXDisplayMarkerShape::msStar);
  // Opens the font dialog. The answering dialog confirms and sets its fixed font name on the label
  // font.
  form.BitBtn2->click();
  EXPECT_EQ(Link.GetChannelLabel()->GetFont()->GetName(), "Courier New");
}

// The "..." menu gives the focus back to the label edit when it closes, the caret after the
// placeholder it inserted.
TEST_F(CursorChannelLink, PlaceholderMenuGivesTheFocusBackToTheLabel) {
  Link.GetChannelLabel()->SetText("at ");
  TNXScopeCursorChannelLinkForm form(nullptr, &Link);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.PageControl1->setCurrentIndex(1);
  // The caret is at position 3, after "at ". Inserting the two-character "%X" should leave it at
  // 5.
  form.LabelEdit->setCursorPosition(form.LabelEdit->text().size());
  form.SpeedButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form.SpeedButton, Qt::Key_Space);
  ASSERT_TRUE(form.PopupMenu->isVisible());
  // Down highlights the first item, "X Axis", and Return inserts it; the expected "at %X" confirms
  // which item was chosen.
  QTest::keyClick(form.PopupMenu, Qt::Key_Down);
  QTest::keyClick(form.PopupMenu, Qt::Key_Return);
  ASSERT_FALSE(form.PopupMenu->isVisible());
  EXPECT_EQ(form.focusWidget(), form.LabelEdit);
  EXPECT_EQ(Link.GetChannelLabel()->GetText(), "at %X");
  EXPECT_EQ(form.LabelEdit->cursorPosition(), 5);
}

TEST_F(CursorChannelLink, RefreshFromLinkWritesNothingBack) {
  TNXScopeCursorChannelLinkForm form(nullptr, &Link);
  TNXDisplayCursorChannelLink& other = Cursor.Links.Add();
  other.SetSize(1000);  // beyond the arrows' range: shown clamped, never written
  other.SetUseChannelColor(false);
  // Switching the form to another link refills its controls. That refill must leave the new link's
  // values alone and must not write the old link's values into it, which is why Link keeps its
  // channel colour setting.
  form.SetLink(&other);
  EXPECT_EQ(other.GetSize(), 1000u);
  EXPECT_FALSE(form.UseChannelCheckBox->isChecked());
  EXPECT_TRUE(Link.GetUseChannelColor());
}

}  // namespace
