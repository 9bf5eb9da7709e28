// Cursors and cursor links: hits, drags, palette, pairing, drawing on an image canvas, forms and
// the lifetime of the references between cursors, links and the highlight record.

#include <QCoreApplication>
#include <QFontMetrics>
#include <QWidget>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "NXDataDisplayCursors.h"
#include "NXDataDisplayHelpers.h"
#include "TestArtifacts.h"
#include "TestOverlayDisplay.h"

using namespace display_test;

namespace {

// X 0..100 over x 0..100 (pixel = value), Y 0..100 over y 100..0 (pixel = 100 - value).
struct TFixture {
  TOverlayTestDisplay Display{nullptr};
  // The display is built without a parent, so these tests run without a window; only the grab test
  // at the end puts a display in a widget.
  TRect View{0, 0, 101, 100};
  // Only Y is given a data range here; the X mapping described above the struct comes from the
  // display's own X settings, which the tests change through ZoomTo and SetReversed.
  TFixture() {
    Display.Y().SetDataRange(0, 100);
    Display.Plot().SetDrawRect(View);
  }
  // Both accessors dereference the display's pointers without a check, so they assume the display
  // always creates its cursor and link collections.
  TNXDisplayCursors<TNXDisplayCursor>& Cursors() { return *Display.GetDisplayCursors(); }
  TNXDisplayCursorLinks<TNXDisplayCursorLink>& Links() { return *Display.GetCursorLinks(); }
  // The returned reference is to the item inside the collection, so a test may keep it only while
  // that cursor is not deleted or cleared.
  TNXDisplayCursor& AddCursor(TNXDisplayCursorKind kind, double x, double y) {
    TNXDisplayCursor& cursor = Cursors().Add();
    cursor.SetKind(kind);
    cursor.GetPosition()->SetX(x);
    cursor.GetPosition()->SetY(y);
    return cursor;
  }
};

// A canvas over a black image.
struct TImageCanvas {
  QImage Image;
  TCanvas Canvas;
  TRBCanvasImpl Surface{Canvas};
  TImageCanvas(int width, int height) : Image(width, height, QImage::Format_RGB32) {
    Image.fill(Qt::black);
    Canvas.SetHandle(&Image);
  }
  // Ends painting first so that what the canvas drew is in the image when the pixel is read; the
  // alpha byte is masked off so results compare directly with Rgb values.
  QRgb At(int x, int y) {
    Canvas.EndPainting();
    return Image.pixel(x, y) & 0xFFFFFFu;
  }
};

// TColor keeps red in the low byte, then green, then blue: 255 gives pure red, 0x00FF00 green and
// 0x00FFFF red plus green, that is yellow. The mask drops alpha as At does.
QRgb Rgb(TColor color) {
  return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF) & 0xFFFFFFu;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cursors

TEST(DisplayCursorHit, HitsStrictlyWithinThreePixels) {
  // Vertical turns the display so X runs down the screen, Zoomed narrows X to 20..100, and V and H
  // are the expected vertical and horizontal move flags after the hit test.
  struct TCase {
    const char* Name;
    TNXDisplayCursorKind Kind;
    double X, Y;
    bool Vertical, CanDrag, Visible, Zoomed;
    TPoint Mouse;
    bool V, H;
  };
  using K = TNXDisplayCursorKind;
  // Worked numbers: X 50 sits on pixel 50, so a mouse at 52 is 2 px away and hits while 53 misses;
  // Y 30 sits on row 70, so 72 hits and 73 misses. Zoomed to 20..100, X 10 lies left of the view
  // and is hit at pixel 1 but not at 3.
  const std::vector<TCase> cases = {
      {"2 px right", K::ckVertical, 50, 0, false, true, true, false, {52, 10}, true, false},
      {"3 px right", K::ckVertical, 50, 0, false, true, true, false, {53, 10}, false, false},
      {"2 px left", K::ckVertical, 50, 0, false, true, true, false, {48, 10}, true, false},
      {"horizontal 2 px", K::ckHorizontal, 0, 30, false, true, true, false, {5, 72}, false, true},
      {"horizontal 3 px", K::ckHorizontal, 0, 30, false, true, true, false, {5, 73}, false, false},
      {"both lines", K::ckBoth, 50, 30, false, true, true, false, {50, 70}, true, true},
      {"both, X line", K::ckBoth, 50, 30, false, true, true, false, {50, 10}, true, false},
      {"both, Y line", K::ckBoth, 50, 30, false, true, true, false, {10, 70}, false, true},
      {"cannot drag", K::ckVertical, 50, 0, false, false, true, false, {50, 10}, false, false},
      {"hidden", K::ckVertical, 50, 0, false, true, false, false, {50, 10}, false, false},
      {"off view, at the edge",
       K::ckVertical,
       10,
       0,
       false,
       true,
       true,
       true,
       {1, 10},
       true,
       false},
      {"off view, beyond", K::ckVertical, 10, 0, false, true, true, true, {3, 10}, false, false},
      {"rotated", K::ckVertical, 50, 0, true, true, true, false, {10, 52}, true, false},
      {"rotated 3 px", K::ckVertical, 50, 0, true, true, true, false, {10, 53}, false, false},
  };
  // A new fixture for each case keeps zoom, rotation and highlight state from carrying over
  // between cases.
  for (const TCase& test : cases) {
    TFixture f;
    f.Display.Vertical = test.Vertical;
    if (test.Zoomed) f.Display.X().ZoomTo(20, 100, false);
    TNXDisplayCursor& cursor = f.AddCursor(test.Kind, test.X, test.Y);
    cursor.SetCanDrag(test.CanDrag);
    cursor.SetVisible(test.Visible);
    TNXHighlightInfo& info = f.Display.Info;
    info.SetCursorMove(true, true);  // stays when the cursor takes no hit test
    const bool hit = cursor.HitTest(info, test.Mouse.X, test.Mouse.Y, f.View);
    EXPECT_EQ(hit, test.V || test.H) << test.Name;
    // A cursor that cannot be dragged or is hidden must not hit and must leave both flags as they
    // were set before the call.
    if (!test.CanDrag || !test.Visible) {
      EXPECT_TRUE(info.GetVMoveCursor() && info.GetHMoveCursor()) << test.Name;
      continue;
    }
    // Otherwise the hit test rewrites both flags, one for each line that was within reach.
    EXPECT_EQ(info.GetVMoveCursor(), test.V) << test.Name;
    EXPECT_EQ(info.GetHMoveCursor(), test.H) << test.Name;
  }
}

TEST(DisplayCursorDrag, MovesAlongTheFlaggedLinesAndReportsChanges) {
  TFixture f;
  // A cursor of both kinds, so each line can be moved on its own through the move flags.
  TNXDisplayCursor& cursor = f.AddCursor(TNXDisplayCursorKind::ckBoth, 50, 50);
  std::vector<std::pair<TNXRealPoint, TNXRealPoint>> events;
  f.Cursors().SetOnPositionChange(
      [&](TLockComponent* sender, int index, TNXRealPoint old, TNXRealPoint now) {
        // The callback is set on the collection but reports the display as sender and the cursor's
        // index in the collection.
        EXPECT_EQ(sender, &f.Display);
        EXPECT_EQ(index, 0);
        events.push_back({old, now});
      });
  TNXHighlightInfo& info = f.Display.Info;
  // Only the vertical flag is set, so the drag may change X but not Y.
  info.SetCursorMove(true, false);
  cursor.MoveTo(info, 30, 90, f.View);
  ASSERT_EQ(events.size(), 1u);
  // Mouse x 30 maps to X 30 within a pixel's rounding, while Y stays at 50 even though the mouse
  // is at row 90.
  EXPECT_NEAR(events[0].second.X, 30, 1);
  EXPECT_EQ(events[0].second.Y, 50);  // not flagged: unchanged
  EXPECT_EQ(cursor.GetPosition()->GetX(), events[0].second.X);
  // The mouse row changes to 10, but with Y not flagged and X already 30 nothing moves, so no
  // event fires.
  cursor.MoveTo(info, 30, 10, f.View);  // the same value: nothing
  EXPECT_EQ(events.size(), 1u);
  info.SetCursorMove(info.GetVMoveCursor(), true);
  cursor.MoveTo(info, 30, 20, f.View);
  ASSERT_EQ(events.size(), 2u);
  // Row 20 maps to Y 100 - 20 = 80 once the horizontal flag is set.
  EXPECT_NEAR(events[1].second.Y, 80, 1);
  // X reads are limited to the full range; the stored value stays.
  cursor.GetPosition()->SetX(250);
  EXPECT_EQ(cursor.GetPosition()->GetX(), f.Display.X().TickMax());
  EXPECT_EQ(cursor.GetPosition()->GetStoredX(), 250);
}

// Dragging maps the mouse back through the items' own value-to-pixel, reversed X included: a
// press and release on the cursor's pixels leaves it (and fires nothing), however often; 10
// pixels on, X moves by 10 the way the axis runs.
TEST(DisplayCursorDrag, AClickWithoutAMoveLeavesTheCursor) {
  // Both X directions, because the drag has to invert whichever mapping the axis uses.
  for (bool reversed : {false, true}) {
    TFixture f;
    f.Display.X().SetReversed(reversed);
    TNXDisplayCursor& cursor = f.AddCursor(TNXDisplayCursorKind::ckBoth, 30.3, 40.7);
    int events = 0;
    f.Cursors().SetOnPositionChange(
        [&](TLockComponent*, int, TNXRealPoint, TNXRealPoint) { ++events; });
    // X 30.3 lands on pixel 30, or on 70 when reversed (100 - 30.3 rounds to 70); Y 40.7 lands on
    // row 59. A naive inversion would snap X to 30 or 70 and Y to 41.
    const int x = reversed ? 70 : 30, y = 59;
    TNXHighlightInfo& info = f.Display.Info;
    // Three clicks check that repeated presses on the same pixels do not drift the stored values.
    for (int click = 0; click < 3; ++click) {
      ASSERT_TRUE(cursor.HitTest(info, x, y, f.View)) << reversed;
      ASSERT_TRUE(info.GetVMoveCursor() && info.GetHMoveCursor()) << reversed;
      cursor.MoveTo(info, x, y, f.View);
    }
    EXPECT_EQ(cursor.GetPosition()->GetX(), 30.3) << reversed;
    EXPECT_EQ(cursor.GetPosition()->GetY(), 40.7) << reversed;
    EXPECT_EQ(events, 0) << reversed;
    cursor.MoveTo(info, x + 10, y, f.View);
    // After a real move the value comes from the pixel: pixel 40 gives exactly 40, not 40.3, and
    // reversed pixel 80 gives 20.
    EXPECT_DOUBLE_EQ(cursor.GetPosition()->GetX(), reversed ? 20 : 40) << reversed;
    EXPECT_EQ(cursor.GetPosition()->GetY(), 40.7) << reversed;
    EXPECT_EQ(events, 1) << reversed;
  }
}

TEST(DisplayCursorPalette, NewCursorsTakeTheLeastUsedColour) {
  const std::vector<TColor>& palette = GetDisplayPalette();
  TFixture f;
  // The first three cursors take palette entries 0, 1 and 2 in order, and each is named Cursor
  // plus its one-based position.
  for (int i = 0; i < 3; ++i) f.Cursors().Add();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Cursors().GetItem(i).GetColor(), palette[size_t(i)]);
  EXPECT_EQ(f.Cursors().GetItem(2).GetName(), "Cursor3");
  // Deleting the second cursor frees palette[1], which is then the least used colour, so the next
  // cursor takes it.
  f.Cursors().Delete(1);
  EXPECT_EQ(f.Cursors().Add().GetColor(), palette[1]);
  // Fill up: the palette holds one colour twice, so the 14th cursor finds every colour used.
  TFixture g;
  std::vector<TColor> colors;
  // From the twelfth cursor on the colours run one palette entry ahead; the fourteenth gets
  // TColor(255) and the fifteenth starts the cycle again at palette[1].
  for (int i = 0; i < 15; ++i) colors.push_back(g.Cursors().Add().GetColor());
  EXPECT_EQ(colors[11], palette[12]);
  EXPECT_EQ(colors[12], palette[13]);
  EXPECT_EQ(colors[13], TColor(255));
  EXPECT_EQ(colors[14], palette[1]);
}

TEST(DisplayCursorDraw, LinesHighlightsAndOffViewEdges) {
  struct TCase {
    const char* Name;
    double X;
    bool Zoomed, Highlighted, Dragged, VMove;
    int Column;     // where the line is
    QRgb Centre;    // colour at (Column, 50)
    QRgb Beside;    // colour at (Column + 1, 50)
    bool DashGaps;  // the line has gaps (dash-dot)
  };
  // red is the colour the cursor is expected to take; black is the untouched image.
  const QRgb red = Rgb(255), black = 0;
  // Highlighting changes only the pixel beside the line: green when highlighted under the mouse,
  // dark green for another highlight, teal while dragged. A cursor left of the zoomed view is
  // drawn dash-dot on column 0.
  const std::vector<TCase> cases = {
      {"plain", 40, false, false, false, false, 40, red, black, false},
      {"mouse highlight", 40, false, true, false, true, 40, red, Rgb(0x00FF00), false},
      {"other highlight", 40, false, true, false, false, 40, red, Rgb(0x008000), false},
      {"dragged", 40, false, false, true, false, 40, red, Rgb(0x008080), false},
      {"off view", 10, true, false, false, false, 0, red, black, true},
  };
  for (const TCase& test : cases) {
    TFixture f;
    if (test.Zoomed) f.Display.X().ZoomTo(20, 100, false);
    TNXDisplayCursor& cursor = f.AddCursor(TNXDisplayCursorKind::ckVertical, test.X, 0);
    TNXHighlightInfo& info = f.Display.Info;
    if (test.Highlighted) info.SetHighlightedItem(&cursor);
    if (test.Dragged) info.BeginCursorDrag(&cursor);
    // The vertical move flag tells a highlight under the mouse apart from one set otherwise, as
    // the first two highlight cases show.
    info.SetCursorMove(test.VMove, info.GetHMoveCursor());
    f.Display.Plot().FCurrentMousePoint = {test.Column, 50};  // a drag preview on the line
    TImageCanvas c(110, 110);
    cursor.Draw(c.Surface, f.View);
    EXPECT_EQ(c.At(test.Column, 50), test.Centre) << test.Name;
    EXPECT_EQ(c.At(test.Column + 1, 50), test.Beside) << test.Name;
    int gaps = 0;
    // Rows 1..99 are scanned because a solid line is red all the way while a dash-dot line leaves
    // non-red gaps.
    for (int y = 1; y < 100; ++y)
      if (c.At(test.Column, y) != red) ++gaps;
    EXPECT_EQ(gaps > 0, test.DashGaps) << test.Name;
    if (!test.Highlighted && !test.Dragged) {
      EXPECT_EQ(c.At(test.Column, 0), black) << test.Name;  // from Top + 1
    }
  }
}

TEST(DisplayCursorDraw, TheDragLabelStaysInTheViewItsStartEdgeWinning) {
  RequireLiberationFonts();
  struct TCase {
    const char* Name;
    int FontSize;
    bool Wider;  // the label is wider than the view
  };
  // Font size 8 should fit within the 20 px view and 20 should not; the check below confirms this
  // before the drawing is judged.
  for (const TCase& test : std::vector<TCase>{{"fits", 8, false}, {"wider", 20, true}}) {
    TFixture f;
    // A view from x 20 to 40, so the label has only 20 pixels to fit in.
    f.View = {20, 0, 40, 100};
    f.Display.Plot().SetDrawRect(f.View);
    f.Display.GetTrails()->GetFont()->SetSize(test.FontSize);
    TNXDisplayCursor& cursor = f.AddCursor(TNXDisplayCursorKind::ckVertical, 50, 0);
    // Starting a drag with the vertical flag set makes Draw add the preview line and its label at
    // the mouse point.
    f.Display.Info.BeginCursorDrag(&cursor);
    f.Display.Info.SetCursorMove(true, f.Display.Info.GetHMoveCursor());
    f.Display.Plot().FCurrentMousePoint = {39, 60};
    const std::string text = f.Display.X().GetTickText(50);  // the preview is at 100
    QFont font("Liberation Sans");
    font.setPointSize(test.FontSize);
    // Measures the label text with the same font, so each case really is the narrow or the wide
    // one it claims to be.
    EXPECT_EQ(QFontMetrics(font).horizontalAdvance(QString::fromStdString(text)) > 20, test.Wider)
        << test.Name;
    TImageCanvas c(60, 100);
    cursor.Draw(c.Surface, f.View);
    // The scan looks for bright red-and-green label pixels in rows above the mouse row, skipping
    // column 39 where the preview line is drawn.
    int left = 60, right = -1;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x)
        if (x != 39 && qRed(c.At(x, y)) > 128 && qGreen(c.At(x, y)) > 128) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    // The label never starts left of the view; when too wide it starts at the view's left edge
    // within 2 px, and when it fits its right end stays inside the view.
    EXPECT_GE(left, 20) << test.Name;
    if (test.Wider) {
      EXPECT_LE(left, 22) << test.Name;
    } else {
      EXPECT_LT(right, 40) << test.Name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Links

TEST(DisplayCursorLinks, NewLinksJoinTheLeastLinkedPair) {
  TFixture f;
  // With no cursors the new link has no begin cursor; Clear removes it so link names start again
  // from Link1 below.
  EXPECT_EQ(f.Links().Add().GetBeginCursor(), nullptr);  // fewer than two cursors
  f.Links().Clear();
  for (int i = 0; i < 3; ++i) f.Cursors().Add();
  // With three cursors the pair with the fewest links is taken, lowest indexes first, so after all
  // three pairs are used the cycle starts again at 0-1.
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 2}, {1, 2}, {0, 1}, {0, 2}};
  for (size_t i = 0; i < expected.size(); ++i) {
    TNXDisplayCursorLink& link = f.Links().Add();
    EXPECT_EQ(link.GetBeginCursorIndex(), expected[i].first) << i;
    EXPECT_EQ(link.GetEndCursorIndex(), expected[i].second) << i;
    EXPECT_EQ(link.GetName(), "Link" + std::to_string(i + 1));
  }
  // The count ignores order: both link 1 and link 4 join cursors 0 and 1.
  EXPECT_EQ(f.Links().GetCountOfLinks(&f.Cursors().GetItem(1), &f.Cursors().GetItem(0)), 2);
}

TEST(DisplayCursorLinks, ADyingCursorHandsItsLinksToTheNextOtherCursor) {
  TFixture f;
  for (int i = 0; i < 4; ++i) f.Cursors().Add();
  // Raw pointers are kept because the test relies on surviving cursors keeping their addresses
  // when others are deleted.
  TNXDisplayCursor* c[4];
  for (int i = 0; i < 4; ++i) c[i] = &f.Cursors().GetItem(i);
  TNXDisplayCursorLink& link = f.Links().Add();
  link.SetBeginCursor(c[2]);
  link.SetEndCursor(c[1]);
  // The index stored when c[2] was taken (2) goes stale.
  f.Cursors().Delete(0);
  // The cursor's current index is used, since deleting cursor 0 moved c[2] down to index 1.
  f.Cursors().Delete(c[2]->GetIndex());
  // The begin end passes to c[3] rather than c[1], because c[1] is already the link's other end.
  EXPECT_EQ(link.GetBeginCursor(), c[3]);
  EXPECT_EQ(link.GetEndCursor(), c[1]);
  ASSERT_EQ(c[3]->GetCursorLinks().size(), 1u);
  // Only the other end is left: that end keeps no cursor and no cursor joins itself.
  f.Cursors().Delete(c[3]->GetIndex());
  EXPECT_EQ(link.GetBeginCursor(), nullptr);
  EXPECT_EQ(link.GetEndCursor(), c[1]);
  EXPECT_FALSE(link.IsVisible());
  TNXHighlightInfo& info = f.Display.Info;
  EXPECT_FALSE(link.HitTest(info, 50, 50, f.View));
  // A dying link leaves its cursor's list.
  f.Links().Delete(0);
  // The link's removal must also clear its entry from the cursor it still held, or that cursor
  // would keep a dangling link.
  EXPECT_TRUE(c[1]->GetCursorLinks().empty());
}

TEST(DisplayCursorLinks, DraggingTheMeasurementLine) {
  struct TCase {
    const char* Name;
    bool V, H, Vertical;
    TRect View;
    TPoint Mouse;
    double X, Y;
  };
  // The measurement position runs from -100 to 100 across the view with 0 at the middle: the top
  // row gives Y 100, the bottom row -100, the left column X -100, and a mouse far right is limited
  // to 100.
  const std::vector<TCase> cases = {
      {"bottom row", false, true, false, {0, 0, 101, 100}, {0, 99}, 0, -100},
      {"top row", false, true, false, {0, 0, 101, 100}, {0, 0}, 0, 100},
      {"left column", true, false, false, {0, 0, 101, 100}, {0, 0}, -100, 0},
      {"middle column", true, false, false, {0, 0, 101, 100}, {50, 0}, 0, 0},
      {"beyond the view", true, false, false, {0, 0, 101, 100}, {500, 0}, 100, 0},
      {"one pixel wide", true, true, false, {0, 0, 1, 1}, {0, 0}, 0, 0},
      {"rotated", true, false, true, {0, 0, 101, 101}, {0, 100}, 100, 0},
  };
  for (const TCase& test : cases) {
    TFixture f;
    f.Display.Vertical = test.Vertical;
    // Two vertical cursors, so the new link joins cursors 0 and 1.
    f.AddCursor(TNXDisplayCursorKind::ckVertical, 20, 0);
    f.AddCursor(TNXDisplayCursorKind::ckVertical, 60, 0);
    TNXDisplayCursorLink& link = f.Links().Add();
    int events = 0;
    f.Links().SetOnPositionChange(
        [&](TLockComponent*, int, TNXRealPoint, TNXRealPoint) { ++events; });
    TNXHighlightInfo& info = f.Display.Info;
    info.SetCursorLinkMove(test.V, test.H);
    link.MoveTo(info, test.Mouse.X, test.Mouse.Y, test.View);
    EXPECT_EQ(link.GetMeasurementLine()->GetX(), test.X) << test.Name;
    EXPECT_EQ(link.GetMeasurementLine()->GetY(), test.Y) << test.Name;
    // The line starts at 0,0, so a move that ends there fires no event.
    EXPECT_EQ(events, test.X != 0 || test.Y != 0 ? 1 : 0) << test.Name;
  }
}

TEST(DisplayCursorLinks, HitsTheMeasurementLineBetweenTheCursors) {
  TFixture f;
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 20, 0);
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 60, 0);
  TNXDisplayCursorLink& link = f.Links().Add();  // the line at y 50
  struct TCase {
    TPoint Mouse;
    bool Hit;
  };
  for (const TCase& test : std::vector<TCase>{
           {{40, 52}, true}, {{40, 53}, false}, {{20, 50}, false}, {{59, 48}, true}}) {
    // A new highlight record each time keeps flags from one case out of the next.
    TNXHighlightInfo info;
    EXPECT_EQ(link.HitTest(info, test.Mouse.X, test.Mouse.Y, f.View), test.Hit)
        << test.Mouse.X << "," << test.Mouse.Y;
    // Only the horizontal link flag follows a hit; the vertical one is never set by this hit test.
    EXPECT_EQ(info.GetHMoveCursorLink(), test.Hit);
    EXPECT_FALSE(info.GetVMoveCursorLink());
  }
}

TEST(DisplayCursorLinks, LabelTemplates) {
  TFixture f;
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 2, 0);
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 5, 0);
  TNXDisplayCursorLink& link = f.Links().Add();
  // The cursors are 3 apart (2 to 5), so %V and %v expand to the tick text for 3.
  const std::string v = f.Display.X().GetTickText(3);
  std::string shown;
  std::vector<double> values;
  // The custom label callback sees the text after expansion together with the two cursor values.
  link.GetMeasurementLine()->SetOnCustomLabel(
      [&](TNXDisplayCursorLink*, double start, double end, std::string& label) {
        shown = label;
        values = {start, end};
      });
  struct TCase {
    std::string Text, Expected;
  };
  for (const TCase& test : std::vector<TCase>{
           {"", v}, {"dist %V %%", "dist " + v + " %"}, {"%v", v}, {"%x", ""}, {"abc%", "abc"}}) {
    link.GetMeasurementLine()->GetMeasurementLabel()->SetText(test.Text);
    TImageCanvas c(110, 110);
    link.Draw(TNXDisplayDrawPart::ddpFeatures, c.Surface, f.View, false);
    EXPECT_EQ(shown, test.Expected) << test.Text;
  }
  // The last call passes the begin and end cursor values in that order.
  EXPECT_EQ(values, (std::vector<double>{2, 5}));
}

TEST(DisplayCursorLinks, DrawsTheMeasurementWithItsLabelAboveAndTheSelectionBehind) {
  RequireLiberationFonts();
  TFixture f;
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 20, 0);
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 80, 0);
  TNXDisplayCursorLink& link = f.Links().Add();
  // A solid pen, so every pixel of the line is expected in colour rather than in dashes.
  link.GetMeasurementLine()->SetStyle(TPenStyle::psSolid);
  link.GetSelection()->SetVisible(true);
  TImageCanvas c(110, 110);
  link.Draw(TNXDisplayDrawPart::ddpFeatures, c.Surface, f.View, false);
  // Reading a pixel ends painting, so the saved image holds the finished drawing.
  c.At(0, 0);
  c.Image.save(TestArtifactPath("cursor-link-measure.png"));
  // The line on row 50 from x 20 to 80; the label box above it in the display colour (black)
  // with its white text.
  EXPECT_EQ(c.At(30, 50), Rgb(0x00FFFF));
  EXPECT_EQ(c.At(79, 50), Rgb(0x00FFFF));
  EXPECT_EQ(c.At(81, 50), 0u);
  EXPECT_EQ(c.At(30, 49), 0u);
  // White text is found as pixels with strong red and blue in the box rows above the line.
  int white = 0;
  for (int y = 30; y < 50; ++y)
    for (int x = 20; x < 80; ++x)
      if (qRed(c.At(x, y)) > 128 && qBlue(c.At(x, y)) > 128) ++white;
  EXPECT_GT(white, 0);
  EXPECT_EQ(c.At(19, 60), 0u);  // the selection is not a feature
  // Only the background pass draws the grey selection, and only between the cursors: x 50 is grey
  // while x 10 stays black.
  link.Draw(TNXDisplayDrawPart::ddpBackground, c.Surface, f.View, false);
  EXPECT_EQ(c.At(50, 90), Rgb(0x808080));
  EXPECT_EQ(c.At(10, 90), 0u);
}

TEST(DisplayCursorLinks, AnXorMeasurementDrawnTwiceLeavesTheImageAsItWas) {
  TFixture f;
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 20, 0);
  f.AddCursor(TNXDisplayCursorKind::ckVertical, 80, 0);
  // Two vertical and two horizontal cursors, so one link measures across X and the other along Y.
  f.AddCursor(TNXDisplayCursorKind::ckHorizontal, 0, 20);
  f.AddCursor(TNXDisplayCursorKind::ckHorizontal, 0, 70);
  TNXDisplayCursorLink& across = f.Links().Add();
  TNXDisplayCursorLink& along = f.Links().Add();
  along.SetBeginCursor(&f.Cursors().GetItem(2));
  along.SetEndCursor(&f.Cursors().GetItem(3));
  TImageCanvas c(110, 110);
  // A gradient fills the image so that any pixel XOR touches changes visibly, unlike on a black
  // image.
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 110; ++x) c.Image.setPixel(x, y, qRgb(x * 2, y * 2, (x + y) % 256));
  // The copy is taken before any drawing so the comparison is against the original pixels.
  const QImage before = c.Image.copy();
  for (TNXDisplayCursorLink* link : {&across, &along}) {
    link->GetMeasurementLine()->SetMode(TPenMode::pmXor);
    link->GetMeasurementLine()->SetWidth(0);  // read back as 1
    // The labels are hidden because their text is not drawn with XOR and would not cancel out.
    link->GetMeasurementLine()->GetMeasurementLabel()->SetVisible(false);
  }
  EXPECT_EQ(across.GetMeasurementLine()->GetWidth(), 1u);
  // Each link is drawn twice with XOR, so every changed pixel is restored.
  for (int i = 0; i < 2; ++i)
    for (TNXDisplayCursorLink* link : {&across, &along})
      link->Draw(TNXDisplayDrawPart::ddpFeatures, c.Surface, f.View, false);
  // Painting is ended before the image is compared so all drawing has reached it.
  c.Canvas.EndPainting();
  EXPECT_EQ(c.Image, before);
  // Once: the measurement rows changed.
  across.Draw(TNXDisplayDrawPart::ddpFeatures, c.Surface, f.View, false);
  c.Canvas.EndPainting();
  EXPECT_NE(c.Image, before);
}

TEST(DisplayCursorLinks, LegendSymbolShowsTheCursorColoursAndTheMeasurement) {
  TFixture f;
  TNXDisplayCursor& a = f.AddCursor(TNXDisplayCursorKind::ckVertical, 20, 0);
  TNXDisplayCursor& b = f.AddCursor(TNXDisplayCursorKind::ckVertical, 60, 0);
  TNXDisplayCursorLink& link = f.Links().Add();
  // A visible selection adds the grey block to the symbol.
  link.GetSelection()->SetVisible(true);
  TImageCanvas c(40, 20);
  // The symbol at x 10, y 10 puts the begin cursor's colour above left, the end cursor's colour
  // below right, grey in the middle and the yellow measurement one pixel right of x.
  EXPECT_TRUE(link.DrawLegendSymbol(c.Surface, 10, 10));
  EXPECT_EQ(c.At(10, 6), Rgb(a.GetColor()));
  EXPECT_EQ(c.At(22, 14), Rgb(b.GetColor()));
  EXPECT_EQ(c.At(16, 8), Rgb(0x808080));   // the selection
  EXPECT_EQ(c.At(11, 10), Rgb(0x00FFFF));  // the measurement, from x + 1
  EXPECT_EQ(link.GetLegendColor(), 0x00FFFF);
  // Without cursors: no marks, the measurement from x.
  f.Cursors().Clear();
  TImageCanvas d(40, 20);
  link.DrawLegendSymbol(d.Surface, 10, 10);
  EXPECT_EQ(d.At(10, 10), Rgb(0x00FFFF));
  EXPECT_EQ(d.At(10, 6), Rgb(0x808080));
}

// ---------------------------------------------------------------------------------------------
// Highlight record and lifetimes

TEST(DisplayCursorLifetime, RecordFieldsAndLinksNeverDangle) {
  TFixture f;
  TNXDisplayCursor& a = f.AddCursor(TNXDisplayCursorKind::ckBoth, 20, 20);
  f.AddCursor(TNXDisplayCursorKind::ckBoth, 60, 60);
  TNXDisplayCursorLink& link = f.Links().Add();
  TNXHighlightInfo& info = f.Display.Info;
  // The record now points at cursor a as dragged, and at the link as highlighted and dragged.
  info.BeginCursorDrag(&a);
  info.SetCursorMove(true, info.GetHMoveCursor());
  info.SetHighlightedItem(&link);
  info.BeginLinkDrag(&link);
  info.SetCursorLinkMove(info.GetVMoveCursorLink(), true);
  EXPECT_TRUE(a.IsHighlighted());
  EXPECT_TRUE(link.IsHighlighted());
  // Deleting the cursor must clear the record's dragged cursor, and deleting the link must clear
  // both link fields.
  f.Cursors().Delete(0);
  EXPECT_EQ(info.GetDraggedCursor(), nullptr);
  f.Links().Delete(0);
  EXPECT_EQ(info.GetHighlightedItem(), nullptr);
  EXPECT_EQ(info.GetDraggedLink(), nullptr);
  TImageCanvas c(110, 110);
  // Drawing after the deletions must find no dangling reference; no cursor that is left may still
  // show as highlighted.
  f.Display.DrawOverlays(c.Surface, false);
  for (int i = 0; i < f.Cursors().Count(); ++i)
    EXPECT_FALSE(f.Cursors().GetItem(i).IsHighlighted());
}

TEST(DisplayCursorLifetime, LegendHighlightingFollowsTheSettings) {
  TFixture f;
  TNXDisplayCursor& a = f.Cursors().Add();
  TNXDisplayItemHighlighting& settings = *f.Display.GetHighlighting()->GetCursors();
  // With legend highlighting off, setting a cursor highlighted records no legend highlight for
  // cursors.
  settings.SetHiglightFromLegend(false);
  a.SetHighlighted(true);
  EXPECT_EQ(f.Display.Info.GetLegendHighlight(TNXHighlightKind::hkCursor), nullptr);
  settings.SetHiglightFromLegend(true);
  a.SetHighlighted(true);
  EXPECT_TRUE(a.IsHighlighted());
  // Turning the legend button off drops a highlight already set from the legend.
  settings.SetHiglightLegendButton(false);
  EXPECT_FALSE(a.IsHighlighted());
  a.SetHighlighted(false);
  EXPECT_EQ(f.Display.Info.GetLegendHighlight(TNXHighlightKind::hkCursor), nullptr);
}

TEST(DisplayCursorLifetime, ADisplayDestroyedMidDrag) {
  auto f = std::make_unique<TFixture>();
  TNXDisplayCursor& a = f->AddCursor(TNXDisplayCursorKind::ckVertical, 20, 0);
  f->AddCursor(TNXDisplayCursorKind::ckVertical, 60, 0);
  f->Links().Add();
  // The drag, the move flags and the mouse-down element all point at cursor a while the display is
  // destroyed.
  f->Display.Info.BeginCursorDrag(&a);
  f->Display.Info.SetCursorMove(true, f->Display.Info.GetHMoveCursor());
  f->Display.Info.SetMouseDownElement(&a);
  // The test passes when the display and its cursors, links and record are torn down mid-drag
  // without failing.
  f.reset();
}

// ---------------------------------------------------------------------------------------------
// Forms

namespace {

class DisplayCursorForms : public testing::Test {
 protected:
  // Registers the display class once for the suite so CreateForm can build the object named by its
  // class in the form text.
  static void SetUpTestSuite() { RegisterClass(TOverlayTestDisplay::StaticClassInfo()); }
};

}  // namespace

TEST_F(DisplayCursorForms, WriteReadWriteKeepsTextAndState) {
  TFixture f;
  f.Display.SetName("Display1");
  // Four vertical cursors at X 0, 10, 20, 30 and Y 5.
  for (int i = 0; i < 4; ++i) f.AddCursor(TNXDisplayCursorKind::ckVertical, 10 * i, 5);
  f.Cursors().GetItem(1).SetKind(TNXDisplayCursorKind::ckBoth);
  // Giving cursor 2 cursor 0's colour checks that colours are read back as written, not chosen
  // again from the palette.
  f.Cursors().GetItem(2).SetColor(f.Cursors().GetItem(0).GetColor());  // recoloured
  // The three links join 0-1, 0-2 and 1-2 by the least-linked rule.
  for (int i = 0; i < 3; ++i) f.Links().Add();
  f.Cursors().Delete(0);  // the links move on
  f.Links().Add();
  f.Display.GetItems()->Add().SetAxisIndexes({1, 1});
  // Item 0 with {1, 1} is expected on X2, and item 1 with {1} on X but on Y2.
  f.Display.GetItems()->Add().SetAxisIndexes({1});
  const std::string text = WriteForm(f.Display);
  EXPECT_NE(text.find("CursorIndex_ = ["), std::string::npos) << text;
  EXPECT_NE(text.find("AxisIndex_ = [1, 1]"), std::string::npos) << text;
  // Links are written before the cursors, so reading must bind them once the cursors exist.
  EXPECT_LT(text.find("CursorLinks"), text.find("Cursors ="));
  std::unique_ptr<TLockComponent> copy = CreateForm(text);
  auto& read = dynamic_cast<TOverlayTestDisplay&>(*copy);
  // A second write of what was read gives the same text, so reading loses nothing that writing
  // stores.
  EXPECT_EQ(WriteForm(read), text);
  ASSERT_EQ(read.GetCursorLinks()->Count(), f.Links().Count());
  for (int i = 0; i < f.Links().Count(); ++i) {
    EXPECT_EQ(read.GetCursorLinks()->GetItem(i).GetCursorIndexes(),
              f.Links().GetItem(i).GetCursorIndexes());
    TNXDisplayCursor* begin = read.GetCursorLinks()->GetItem(i).GetBeginCursor();
    ASSERT_NE(begin, nullptr);
    // After reading, each link appears exactly once in its begin cursor's list, so binding does
    // not register a link twice.
    EXPECT_EQ(std::count(begin->GetCursorLinks().begin(), begin->GetCursorLinks().end(),
                         &read.GetCursorLinks()->GetItem(i)),
              1);
  }
  for (int i = 0; i < f.Cursors().Count(); ++i)
    EXPECT_EQ(read.GetDisplayCursors()->GetItem(i).GetColor(), f.Cursors().GetItem(i).GetColor());
  EXPECT_EQ(read.GetItems()->GetItem(0).GetXAxis(), &read.X2());
  EXPECT_EQ(read.GetItems()->GetItem(1).GetXAxis(), &read.X());
  EXPECT_EQ(read.GetItems()->GetItem(1).GetYAxis(), &read.Y2());
  // Read again into the same display: the cursors are replaced under the links.
  ReadForm(text, read);
  EXPECT_EQ(WriteForm(read), text);
  // A cursor taken by a link read from the form can go.
  read.GetDisplayCursors()->Delete(0);
  read.GetDisplayCursors()->Clear();
  EXPECT_EQ(read.GetCursorLinks()->GetItem(0).GetBeginCursor(), nullptr);
}

TEST_F(DisplayCursorForms, IndexesWithoutCursorsBindNothingAndAreKept) {
  // The link names cursor 9, which does not exist, and -1; with only two cursors neither end can
  // bind.
  const std::string text =
      "object Display1: TOverlayTestDisplay {\n"
      "  CursorLinks = [\n"
      "    item {\n"
      "      Name = \"Link1\"\n"
      "      CursorIndex_ = [9, -1]\n"
      "    }\n"
      "  ]\n"
      "  Cursors = [\n"
      "    item {\n"
      "      Name = \"Cursor1\"\n"
      "    }\n"
      "    item {\n"
      "      Name = \"Cursor2\"\n"
      "    }\n"
      "  ]\n"
      "}\n";
  std::unique_ptr<TLockComponent> form = CreateForm(text);
  auto& display = dynamic_cast<TOverlayTestDisplay&>(*form);
  const TNXDisplayCursorLink& link = display.GetCursorLinks()->GetItem(0);
  EXPECT_EQ(link.GetBeginCursor(), nullptr);
  EXPECT_EQ(link.GetEndCursor(), nullptr);
  // The unbound indexes are kept as read, so writing the form again can store them.
  EXPECT_EQ(link.GetCursorIndexes(), (std::vector<int>{9, -1}));
}

// "CursorIndex_" is written for a link whose two ends have cursors, and for one with an end
// that waits for a cursor a form named; a link with an unset end writes nothing.
TEST_F(DisplayCursorForms, CursorIndexesAreWrittenForBoundOrPendingEnds) {
  struct TCase {
    const char* Name;
    int Cursors;
    std::function<void(TNXDisplayCursorLink&)> Set;
    std::string Expected;  // empty: not written
  };
  // With fewer than two cursors a link given one index writes nothing, while indexes set directly
  // are written even when no cursor exists for them.
  const std::vector<TCase> cases = {
      {"no cursors", 0, [](TNXDisplayCursorLink&) {}, ""},
      {"only the end", 1, [](TNXDisplayCursorLink& l) { l.SetEndCursorIndex(0); }, ""},
      {"only the begin", 1, [](TNXDisplayCursorLink& l) { l.SetBeginCursorIndex(0); }, ""},
      {"both", 2, [](TNXDisplayCursorLink&) {}, "CursorIndex_ = [0, 1]"},
      {"a pending begin", 1,
       [](TNXDisplayCursorLink& l) {
         l.SetCursorIndexes({9, -1});
       },
       "CursorIndex_ = [9, -1]"},
      {"a cursor and a pending end", 1,
       [](TNXDisplayCursorLink& l) {
         l.SetCursorIndexes({0, 7});
       },
       "CursorIndex_ = [0, 7]"},
  };
  for (const TCase& c : cases) {
    TFixture f;
    f.Display.SetName("Display1");
    for (int i = 0; i < c.Cursors; ++i) f.AddCursor(TNXDisplayCursorKind::ckVertical, 10 * i, 5);
    c.Set(f.Links().Add());
    const std::string text = WriteForm(f.Display);
    if (c.Expected.empty())
      EXPECT_EQ(text.find("CursorIndex_"), std::string::npos) << c.Name << "\n" << text;
    else
      EXPECT_NE(text.find(c.Expected), std::string::npos) << c.Name << "\n" << text;
  }
}

TEST_F(DisplayCursorForms, ABadAxisIndexNamesTheLine) {
  TOverlayTestDisplay display(nullptr);
  display.SetName("Display1");
  // Any other exception type escapes the catch and fails the test on its own.
  try {
    ReadForm(
        "object Display1: TOverlayTestDisplay {\n"
        "  Items = [\n"
        "    item {\n"
        "      AxisIndex_ = \"x\"\n"
        "    }\n"
        "  ]\n"
        "}\n",
        display);
    FAIL() << "no error";
  } catch (const EFormError& error) {
    EXPECT_EQ(error.Line(), 4) << error.what();
    EXPECT_EQ(error.Property(), "AxisIndex_");
  }
}

// ---------------------------------------------------------------------------------------------
// Grabs

TEST(DisplayCursorGrabs, ADragAndLabelledLinks) {
  RequireLiberationFonts();
  QWidget host;
  // The host is larger than the display so that the display fits inside it once resized.
  host.resize(420, 320);
  TOverlayTestDisplay display(nullptr);
  display.SetParent(&host);
  host.show();
  // Processing events after show lets the widget be shown before it is sized and grabbed.
  QCoreApplication::processEvents();
  display.resize(400, 300);
  display.Y().SetDataRange(0, 100);
  display.X().SetDataMax(100);
  for (auto [kind, x, y] : {std::tuple{TNXDisplayCursorKind::ckVertical, 20.0, 0.0},
                            std::tuple{TNXDisplayCursorKind::ckVertical, 70.0, 0.0},
                            std::tuple{TNXDisplayCursorKind::ckHorizontal, 0.0, 30.0},
                            std::tuple{TNXDisplayCursorKind::ckHorizontal, 0.0, 80.0}}) {
    TNXDisplayCursor& cursor = display.GetDisplayCursors()->Add();
    cursor.SetKind(kind);
    cursor.GetPosition()->SetX(x);
    cursor.GetPosition()->SetY(y);
  }
  // The first link joins the first two vertical cursors by the least-linked rule; the second is
  // set by hand to the horizontal pair.
  display.GetCursorLinks()->Add();
  TNXDisplayCursorLink& along = display.GetCursorLinks()->Add();
  along.SetBeginCursor(&display.GetDisplayCursors()->GetItem(2));
  along.SetEndCursor(&display.GetDisplayCursors()->GetItem(3));
  along.GetSelection()->SetVisible(true);
  along.GetMeasurementLine()->GetMeasurementLabel()->SetText("dY %V");
  const QImage links = display.grab().toImage();
  EXPECT_TRUE(links.save(TestArtifactPath("cursor-links.png")));
  // Drag the first cursor: the preview line, the connector and the distance.
  const TRect view = display.Plot().GetDrawRect();
  // The plot needs room, or the centre point used for the drag preview would be meaningless.
  ASSERT_GT(view.Width(), 10);
  display.Info.BeginCursorDrag(&display.GetDisplayCursors()->GetItem(0));
  display.Info.SetCursorMove(true, display.Info.GetHMoveCursor());
  display.Plot().FCurrentMousePoint = {view.Left + view.Width() / 2, view.Top + view.Height() / 2};
  // The display is invalidated so the next grab redraws with the drag state and mouse point just
  // set.
  display.InvalidateRefresh();
  const QImage drag = display.grab().toImage();
  EXPECT_TRUE(drag.save(TestArtifactPath("cursor-drag.png")));
  // The drag preview, connector and distance must change the picture compared with the grab before
  // the drag.
  EXPECT_NE(drag, links);
}
