// Overlay item bases and highlighting: value-to-pixel, mouse events, Visible, axis binding and
// the highlight record's weak references.

#include <climits>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "NXDataDisplayHelpers.h"
#include "NXDataDisplayItems.h"
#include "TestOverlayDisplay.h"

using namespace display_test;

// Traced for "X middle": the rectangle is 101 wide and an X axis spans width − 1 = 100 pixels, so
// 5 of 0..10 lands at 20 + 50 = 70 and 10 lands at 120, the last pixel. Y instead spans the full
// height up from Bottom: 0 lands at 100 and 10 at row 0. "X tie to even" maps 1 of 0..2 over 5
// pixels to 2.5 and expects 2.
TEST(DisplayItemPixels, ValueToPixelFollowsTheAxisMapping) {
  struct TCase {
    const char* Name;
    bool Y, Log, Reversed, Vertical;
    TRect Rect;
    // Min, Max and Range drive the linear rows; Factor is nonzero only in the log rows, and there
    // it is negative exactly when Reversed is set.
    double Value, Min, Max, Factor, Range;
    int Expected;
  };
  // In "X log", 99 at factor 10 lands 20 pixels past the left edge. Values beyond the int range
  // saturate to INT_MAX and INT_MIN instead of wrapping, and the empty-range rows answer 0.
  const std::vector<TCase> cases = {
      {"X middle", false, false, false, false, {20, 0, 121, 100}, 5, 0, 10, 0, 10, 70},
      {"X end", false, false, false, false, {20, 0, 121, 100}, 10, 0, 10, 0, 10, 120},
      {"X tie to even", false, false, false, false, {0, 0, 6, 10}, 1, 0, 2, 0, 2, 2},
      {"X rotated uses the height",
       false,
       false,
       false,
       true,
       {0, 30, 10, 131},
       5,
       0,
       10,
       0,
       10,
       80},
      {"X reversed starts at the maximum",
       false,
       false,
       true,
       false,
       {20, 0, 121, 100},
       2,
       0,
       10,
       0,
       10,
       100},
      {"X reversed end", false, false, true, false, {20, 0, 121, 100}, 10, 0, 10, 0, 10, 20},
      {"X log reversed", false, true, true, false, {20, 0, 121, 100}, 9, 0, 99, -10, 0, 30},
      {"X log", false, true, false, false, {20, 0, 121, 100}, 99, 0, 0, 10, 0, 40},
      {"X empty range", false, false, false, false, {0, 0, 101, 10}, 0, 0, 0, 0, 0, 0},
      {"X saturates", false, false, false, false, {100, 0, 201, 10}, 1e300, 0, 0, 0, 1, INT_MAX},
      {"X saturates low",
       false,
       false,
       false,
       false,
       {-100, 0, 1, 10},
       -1e300,
       0,
       0,
       0,
       1,
       INT_MIN},
      {"Y top", true, false, false, false, {0, 0, 100, 100}, 10, 0, 10, 0, 10, 0},
      {"Y bottom", true, false, false, false, {0, 0, 100, 100}, 0, 0, 10, 0, 10, 100},
      {"Y reversed", true, false, true, false, {0, 0, 100, 100}, 0, 0, 10, 0, 10, 0},
      {"Y reversed top", true, false, true, false, {0, 0, 100, 100}, 10, 0, 10, 0, 10, 100},
      {"Y rotated uses the width", true, false, false, true, {5, 0, 55, 10}, 0, 0, 10, 0, 10, 55},
      {"Y log", true, true, false, false, {0, 0, 100, 100}, 9, 0, 99, 10, 0, 10},
      {"Y log reversed", true, true, true, false, {0, 0, 100, 100}, 9, 0, 99, -10, 0, 10},
      {"Y empty range", true, false, false, false, {0, 0, 100, 100}, 5, 5, 5, 0, 0, 0},
  };
  for (const TCase& test : cases) {
    const int pixel = test.Y
                          ? NXYValueToPixel(test.Value, test.Log, test.Reversed, test.Vertical,
                                            test.Rect, test.Min, test.Max, test.Factor, test.Range)
                          : NXXValueToPixel(test.Value, test.Log, test.Reversed, test.Vertical,
                                            test.Rect, test.Min, test.Max, test.Factor, test.Range);
    EXPECT_EQ(pixel, test.Expected) << test.Name;
  }
}

// Pixel-to-value is the inverse of value-to-pixel in every direction: the value of each pixel
// of the view maps back to that pixel (a drag that ends where it began moves nothing), and the
// view's first and last pixels stand for the range's ends.
TEST(DisplayItemPixels, PixelToValueMapsBackToThePixel) {
  struct TCase {
    const char* Name;
    bool Y, Log, Reversed, Vertical;
    double Factor;
    double FirstValue, LastValue;  // at the first and the last pixel along the axis
  };
  const TRect rect{20, 30, 121, 81};  // 101 x 51
  const double min = 0, max = 99;
  const std::vector<TCase> cases = {
      {"X", false, false, false, false, 0, 0, 99},
      {"X reversed", false, false, true, false, 0, 99, 0},
      {"X rotated", false, false, false, true, 0, 0, 99},
      {"X rotated reversed", false, false, true, true, 0, 99, 0},
      {"X log", false, true, false, false, 50, 0, 99},
      {"X log reversed", false, true, true, false, -50, 99, 0},
      {"Y", true, false, false, false, 0, 99, 99 - 99.0 * 50 / 51},
      {"Y reversed", true, false, true, false, 0, 0, 99.0 * 50 / 51},
      {"Y rotated", true, false, false, true, 0, 99, 99 - 99.0 * 100 / 101},
      {"Y log", true, true, false, false, 25, 99, InverseSignedLog10(2 - 50 / 25.0)},
      {"Y log reversed", true, true, true, false, -25, 0, InverseSignedLog10(50 / 25.0)},
  };
  for (const TCase& c : cases) {
    // An X axis on a horizontal display and a Y axis on a vertical display both run along pixel x,
    // so they use the rectangle's left and right edges.
    const bool alongX = c.Y == c.Vertical;
    const int first = alongX ? rect.Left : rect.Top;
    // Right and Bottom are exclusive, so the last pixel is one less: 120 across and 80 down.
    const int last = (alongX ? rect.Right : rect.Bottom) - 1;
    const double range = max - min;
    auto toValue = [&](int pixel) {
      return c.Y ? NXYPixelToValue(pixel, c.Log, c.Reversed, c.Vertical, rect, min, max, c.Factor,
                                   range)
                 : NXXPixelToValue(pixel, c.Log, c.Reversed, c.Vertical, rect, min, max, c.Factor,
                                   range);
    };
    auto toPixel = [&](double value) {
      return c.Y ? NXYValueToPixel(value, c.Log, c.Reversed, c.Vertical, rect, min, max, c.Factor,
                                   range)
                 : NXXValueToPixel(value, c.Log, c.Reversed, c.Vertical, rect, min, max, c.Factor,
                                   range);
    };
    // For Y, the last pixel sits one short of Bottom, which stands for the minimum, so its value
    // is 99 − 99 × 50 / 51 rather than 0.
    EXPECT_NEAR(toValue(first), c.FirstValue, 1e-9) << c.Name;
    EXPECT_NEAR(toValue(last), c.LastValue, 1e-9) << c.Name;
    // ASSERT ends the whole test at the first pixel that fails the round trip, so any later cases
    // go unchecked after a failure.
    for (int pixel = first; pixel <= last; ++pixel)
      ASSERT_EQ(toPixel(toValue(pixel)), pixel) << c.Name;
  }
  // A view without extent answers the minimum.
  EXPECT_EQ(NXXPixelToValue(5, false, false, false, {5, 0, 6, 10}, 2, 9, 0, 7), 2);
}

TEST(DisplayItemMouse, DownFiresClickForTheLeftButtonOnly) {
  TOverlayTestDisplay display(nullptr);
  TTestOverlayItem& item = display.GetItems()->Add();
  std::vector<std::string> log;
  // Each handler appends to the log, so every case can compare the exact sequence of events that
  // its one action fires.
  item.SetOnMouseDown(
      [&](TNXDisplaySelectableCollectionItem* sender, TMouseButton, TShiftState, int x, int y) {
        EXPECT_EQ(sender, &item);
        log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
      });
  item.SetOnMouseUp([&](TNXDisplaySelectableCollectionItem*, TMouseButton, TShiftState, int, int) {
    log.push_back("up");
  });
  item.SetOnClick([&](TNXDisplaySelectableCollectionItem*) { log.push_back("click"); });
  item.SetOnMouseEnter([&](TNXDisplaySelectableCollectionItem*) { log.push_back("enter"); });
  item.SetOnMouseLeave([&](TNXDisplaySelectableCollectionItem*) { log.push_back("leave"); });
  struct TCase {
    const char* Name;
    std::function<void()> Act;
    std::vector<std::string> Expected;
  };
  // Only the left button turns a mouse-down into a click, and the click fires after the down
  // event; right and middle fire only the down event, and mouse-up never clicks.
  const std::vector<TCase> cases = {
      {"left down", [&] { item.MouseDown(TMouseButton::mbLeft, {}, 3, 4); }, {"down 3,4", "click"}},
      {"right down", [&] { item.MouseDown(TMouseButton::mbRight, {}, 1, 2); }, {"down 1,2"}},
      {"middle down", [&] { item.MouseDown(TMouseButton::mbMiddle, {}, 0, 0); }, {"down 0,0"}},
      {"left up", [&] { item.MouseUp(TMouseButton::mbLeft, {}, 0, 0); }, {"up"}},
      {"enter", [&] { item.MouseEnter(); }, {"enter"}},
      {"leave", [&] { item.MouseLeave(); }, {"leave"}},
  };
  for (const TCase& test : cases) {
    // The log is cleared for each case, so each row sees only the events fired by its own action.
    log.clear();
    test.Act();
    EXPECT_EQ(log, test.Expected) << test.Name;
  }
  // Unassigned events are skipped.
  TTestOverlayItem& quiet = display.GetItems()->Add();
  quiet.MouseDown(TMouseButton::mbLeft, {}, 0, 0);
  quiet.MouseEnter();
}

TEST(DisplayItemMouse, AnItemDeletedByItsOwnMouseDownEndsTheCall) {
  TOverlayTestDisplay display(nullptr);
  TTestOverlayItem& item = display.GetItems()->Add();
  // Naming the item as the mouse-down element lets the test see that the record is cleared once
  // the item is freed.
  display.Info.SetMouseDownElement(&item);
  bool clicked = false;
  item.SetOnMouseDown(
      [&](TNXDisplaySelectableCollectionItem* sender, TMouseButton, TShiftState, int, int) {
        // The deletion goes by index, which is read through the lock-collection base the sender is
        // cast to.
        display.GetItems()->Delete(static_cast<TLockCollectionItem*>(sender)->GetIndex());
      });
  item.SetOnClick([&](TNXDisplaySelectableCollectionItem*) { clicked = true; });
  item.MouseDown(TMouseButton::mbLeft, {}, 0, 0);
  // The click would come after the down handler, on an item that no longer exists; the absence of
  // a click shows that the call ended.
  EXPECT_FALSE(clicked);
  EXPECT_EQ(display.GetItems()->Count(), 0);
  EXPECT_EQ(display.Info.GetMouseDownElement(), nullptr);
}

TEST(DisplayItemVisible, OnlyAChangeNotifiesAndRepaints) {
  TOverlayTestDisplay display(nullptr);
  int changes = 0;
  // A private collection whose change callback counts notifications, so that the effect of the
  // visibility setters can be measured.
  TTypedCollection<TTestOverlayItem> items(&display, display.GetSharedLock(), [&] { ++changes; });
  TTestOverlayItem& item = items.Add();
  // Discards anything counted while adding, so only the visibility calls below are measured.
  changes = 0;
  // Setting the value the item already has, true here, notifies nothing.
  item.SetVisible(true);
  EXPECT_EQ(changes, 0);
  // A real change produces exactly one notification, and the new value reads back.
  item.SetVisibleValue(false);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(item.IsVisible());
}

TEST(DisplayItemAxes, UnboundItemsUseTheMainAxesAndDyingAxesAreForgotten) {
  TOverlayTestDisplay display(nullptr);
  TTestOverlayItem& item = display.GetItems()->Add();
  // With no binding, an item answers the display's main X and Y axes.
  EXPECT_EQ(item.GetXAxis(), &display.X());
  EXPECT_EQ(item.GetYAxis(), &display.Y());
  item.SetXAxisIndex(1);
  item.SetYAxisIndex(1);
  // Negative and out-of-range indexes leave the earlier binding in place, as the checks below
  // show.
  item.SetYAxisIndex(-1);  // ignored
  item.SetXAxisIndex(7);   // no such axis: ignored
  EXPECT_EQ(item.GetXAxis(), &display.X2());
  EXPECT_EQ(item.GetYAxis(), &display.Y2());
  EXPECT_EQ(item.GetAxisIndexes(), (std::vector<int>{1, 1}));
  // Binding registers the item in the axis's associated-element list, which the deletion below
  // must empty again.
  ASSERT_EQ(display.X2().GetAssociatedElements().size(), 1u);

  // An item in no display skips the display and has no axes.
  TTypedCollection<TTestOverlayItem> loose(nullptr, display.GetSharedLock());
  TTestOverlayItem& orphan = loose.Add();
  EXPECT_EQ(orphan.GetDisplay(), nullptr);
  EXPECT_EQ(orphan.GetXAxis(), nullptr);
  // These calls must simply return, since there is no display to notify and no axis to bind.
  orphan.SetVisible(false);
  orphan.SetXAxisIndex(1);

  // Deleting the item leaves the axis's list; a second item outlives its axis.
  display.GetItems()->Delete(0);
  EXPECT_TRUE(display.X2().GetAssociatedElements().empty());
  TTestOverlayItem& other = display.GetItems()->Add();
  // Moving the item from Y2 to a new axis removes it from Y2's list.
  other.SetYAxis(&display.Y2());
  auto extra = std::make_unique<TTestYAxis>(display);
  other.SetYAxis(extra.get());
  EXPECT_TRUE(display.Y2().GetAssociatedElements().empty());
  // Destroying the axis that the item is bound to drops the binding, and the item falls back to
  // the main Y axis.
  extra.reset();
  EXPECT_EQ(other.GetYAxis(), &display.Y());
}

TEST(DisplayHighlighting, SettingsDefaultsAndMouseHighlighting) {
  TOverlayTestDisplay display(nullptr);
  TNXDisplayItemHighlighting& cursors = *display.GetHighlighting()->GetCursors();
  EXPECT_TRUE(cursors.GetHiglightLegendButton());
  EXPECT_TRUE(cursors.GetHiglightFromLegend());
  EXPECT_TRUE(cursors.GetHiglightFromMouse());
  EXPECT_EQ(cursors.GetColor(), 0x00FF00);
  struct TCase {
    bool Legend, Mouse, Expected;
  };
  // Mouse highlighting is on when either the legend-button flag or the from-mouse flag is set;
  // only turning both off disables it.
  for (const TCase& test : std::vector<TCase>{
           {true, true, true}, {true, false, true}, {false, true, true}, {false, false, false}}) {
    cursors.SetHiglightLegendButton(test.Legend);
    cursors.SetHiglightFromMouse(test.Mouse);
    EXPECT_EQ(cursors.GetMouseHighlighting(), test.Expected) << test.Legend << test.Mouse;
  }
  // A change of a member, or assigning one, re-runs the display's highlight test.
  display.HighlightUpdates = 0;
  // A single setter runs exactly one highlight update.
  cursors.SetColor(clRed);
  EXPECT_EQ(display.HighlightUpdates, 1);
  TOverlayTestDisplay other(nullptr);
  display.HighlightUpdates = 0;
  // Assigning a whole member from another display's highlighting is only required to cause at
  // least one update.
  display.GetHighlighting()->SetMarkers(*other.GetHighlighting()->GetMarkers());
  EXPECT_GE(display.HighlightUpdates, 1);
  // A change deep inside a nested member, here the hit point's label text, still reaches the
  // display.
  display.GetHighlighting()->GetMouseHitPoint()->GetPointLabel()->SetText("p");
  EXPECT_GE(display.HighlightUpdates, 2);
}

// Every item slot of the record, written and read through its own operations.
struct THighlightSlot {
  const char* Name;
  // Writes the item into this slot through the record's own setter or drag start.
  void (*Set)(TNXHighlightInfo& info, TNXDisplayCollectionItem* item);
  // Reads the slot back; the tests expect null once it has been cleared.
  TNXDisplayCollectionItem* (*Get)(const TNXHighlightInfo& info);
  // Whether MouseLeave empties the slot: the hover and legend slots are emptied, while the drags
  // and the pressed selection link keep their item.
  bool ClearedByMouseLeave;
};

// The kind is a template argument so that the lambdas capture nothing and convert to the plain
// function pointers the row holds.
template <TNXHighlightKind Kind>
constexpr THighlightSlot LegendSlot(const char* name) {
  return {name,
          [](TNXHighlightInfo& info, TNXDisplayCollectionItem* item) {
            info.SetLegendHighlight(Kind, item);
          },
          [](const TNXHighlightInfo& info) { return info.GetLegendHighlight(Kind); }, true};
}

// The table is built once, on the first call, and is shared by the tests below, which compare its
// rows by address.
const std::vector<THighlightSlot>& HighlightSlots() {
  using TInfo = TNXHighlightInfo;
  using TItem = TNXDisplayCollectionItem;
  static const std::vector<THighlightSlot> table = {
      {"highlighted", [](TInfo& i, TItem* item) { i.SetHighlightedItem(item); },
       [](const TInfo& i) { return i.GetHighlightedItem(); }, true},
      {"marker", [](TInfo& i, TItem* item) { i.SetHighlightedMarker(item); },
       [](const TInfo& i) { return i.GetHighlightedMarker(); }, true},
      LegendSlot<TNXHighlightKind::hkZone>("legend zone"),
      LegendSlot<TNXHighlightKind::hkCursor>("legend cursor"),
      LegendSlot<TNXHighlightKind::hkCursorLink>("legend link"),
      LegendSlot<TNXHighlightKind::hkTextLabel>("legend label"),
      LegendSlot<TNXHighlightKind::hkMarkerGroup>("legend group"),
      {"dragged cursor", [](TInfo& i, TItem* item) { i.BeginCursorDrag(item); },
       [](const TInfo& i) { return i.GetDraggedCursor(); }, false},
      {"dragged link", [](TInfo& i, TItem* item) { i.BeginLinkDrag(item); },
       [](const TInfo& i) { return i.GetDraggedLink(); }, false},
      {"selection link", [](TInfo& i, TItem* item) { i.SetSelectionMouseDownLink(item); },
       [](const TInfo& i) { return i.GetSelectionMouseDownLink(); }, false},
      {"dragged marker",
       [](TInfo& i, TItem* item) {
         // The drag start also takes a point; any value serves here.
         i.BeginMarkerDrag(item, {1, 2});
       },
       [](const TInfo& i) { return i.GetDraggedMarker(); }, false}};
  return table;
}

TEST(DisplayHighlighting, MouseLeaveKeepsMoveFlagsDraggedAndPressedItems) {
  TOverlayTestDisplay display(nullptr);
  TTestOverlayItem& a = display.GetItems()->Add();
  TNXHighlightInfo& info = display.Info;
  // Every slot, the mouse-down element and one move flag of each kind are set before the leave.
  for (const THighlightSlot& slot : HighlightSlots()) slot.Set(info, &a);
  info.SetMouseDownElement(&a);
  // The test reads the first flag back as the cursor's V move and the second as the link's H move.
  info.SetCursorMove(true, false);
  info.SetCursorLinkMove(false, true);
  info.MouseLeave();
  for (const THighlightSlot& slot : HighlightSlots())
    EXPECT_EQ(slot.Get(info), slot.ClearedByMouseLeave ? nullptr : &a) << slot.Name;
  // MouseLeave leaves the pressed element and the move flags alone.
  EXPECT_EQ(info.GetMouseDownElement(), &a);
  EXPECT_TRUE(info.GetVMoveCursor() && info.GetHMoveCursorLink());
}

TEST(DisplayHighlighting, ADeletedItemLeavesNoFieldOfTheRecordNamingIt) {
  for (const THighlightSlot& slot : HighlightSlots()) {
    TOverlayTestDisplay display(nullptr);
    TTestOverlayItem& keep = display.GetItems()->Add();
    TTestOverlayItem& doomed = display.GetItems()->Add();
    // Every slot first names keep, so any slot that the deletion clears by mistake shows up as a
    // mismatch.
    for (const THighlightSlot& other : HighlightSlots()) other.Set(display.Info, &keep);
    // Only the slot under test is then pointed at doomed.
    slot.Set(display.Info, &doomed);
    // doomed was added second, so index 1 deletes it and not keep.
    display.GetItems()->Delete(1);
    EXPECT_EQ(slot.Get(display.Info), nullptr) << slot.Name;
    for (const THighlightSlot& other : HighlightSlots()) {
      // The slot under test is skipped by address, which works because both loops read the same
      // static table.
      if (&other == &slot) continue;
      EXPECT_EQ(other.Get(display.Info), &keep) << slot.Name << " / " << other.Name;
    }
    EXPECT_FALSE(keep.IsHighlighted());
  }
}

TEST(DisplayHighlighting, AnItemIsNamedByTheMouseItsOwnLegendSlotOrADrag) {
  struct TCase {
    const char* Name;
    void (*Arrange)(TNXHighlightInfo& info, TNXDisplayCollectionItem* item);
    bool Named;
  };
  using TInfo = TNXHighlightInfo;
  using TItem = TNXDisplayCollectionItem;
  // Only the mouse, the item's own legend kind (cursor here) or an active drag name the item; the
  // marker slot, another legend kind, the pressed selection link and an ended drag do not.
  const TCase cases[] = {
      {"nothing", [](TInfo&, TItem*) {}, false},
      {"mouse", [](TInfo& i, TItem* item) { i.SetHighlightedItem(item); }, true},
      {"own legend slot",
       [](TInfo& i, TItem* item) { i.SetLegendHighlight(TNXHighlightKind::hkCursor, item); }, true},
      {"other legend slot",
       [](TInfo& i, TItem* item) { i.SetLegendHighlight(TNXHighlightKind::hkZone, item); }, false},
      {"highlighted marker", [](TInfo& i, TItem* item) { i.SetHighlightedMarker(item); }, false},
      {"cursor drag", [](TInfo& i, TItem* item) { i.BeginCursorDrag(item); }, true},
      {"link drag", [](TInfo& i, TItem* item) { i.BeginLinkDrag(item); }, true},
      {"marker drag", [](TInfo& i, TItem* item) { i.BeginMarkerDrag(item, {}); }, true},
      {"ended drag",
       [](TInfo& i, TItem* item) {
         i.BeginCursorDrag(item);
         i.BeginLinkDrag(item);
         i.BeginMarkerDrag(item, {});
         i.EndCursorDrag();
         i.EndLinkDrag();
         i.EndMarkerDrag();
       },
       false},
      {"pressed", [](TInfo& i, TItem* item) { i.SetSelectionMouseDownLink(item); }, false}};
  TOverlayTestDisplay display(nullptr);
  TTestOverlayItem& item = display.GetItems()->Add();
  TTestOverlayItem& other = display.GetItems()->Add();
  for (const TCase& test : cases) {
    // A fresh record for each case, so no slot set by an earlier case carries over.
    TNXHighlightInfo info;
    test.Arrange(info, &item);
    EXPECT_EQ(info.IsNamed(&item, TNXHighlightKind::hkCursor), test.Named) << test.Name;
    // In every case, an item the record was never given is not named, and neither is null.
    EXPECT_FALSE(info.IsNamed(&other, TNXHighlightKind::hkCursor)) << test.Name;
    EXPECT_FALSE(info.IsNamed(nullptr, TNXHighlightKind::hkCursor)) << test.Name;
  }
}
