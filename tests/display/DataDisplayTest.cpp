// The data display: the view list, the shared mouse hit test, the zoom rubber band, the layout,
// when the picture is re-rendered, the zoom history, the data hit point, titles and trails, the
// exports, the display as a basic control and the display in forms.
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "DroppedErrors.h"
#include "Form.h"
#include "Guid.h"
#include "NXDataDisplayItems.h"
#include "TestArtifacts.h"
#include "TestDataDisplay.h"

using namespace display_test;

namespace {

// A display shown in a parent widget, so that it paints.
struct TShownDisplay {
  TShownDisplay() {
    host.resize(600, 400);
    display.SetParent(&host);
    host.show();
    // The window is exposed, and paints, once the event loop has run.
    QCoreApplication::processEvents();
  }
  // Paints at once; answers how many renders that took.
  int Paint() {
    const int before = display.Renders;
    display.repaint();
    return display.Renders - before;
  }
  // Lets the pending paints happen; answers how many renders they took.
  int Settle() {
    const int before = display.Renders;
    QCoreApplication::processEvents();
    return display.Renders - before;
  }

  QWidget host;
  TTestDataDisplay display{nullptr};
};

// The display of the layout example: a title band of 40, a left bar 60 wide, a bottom bar 30
// high with margins 5 and 12, and the plot.
struct TLaidOutDisplay : TShownDisplay {
  TLaidOutDisplay() {
    display.GetTitle()->GetViewSize()->SetAutoSize(false);
    display.GetTitle()->GetViewSize()->SetSize(40);
    display.GetTitle()->SetText("Spectrum");
    bottom->StartMargin = 5;
    bottom->EndMargin = 12;
    display.Plot = plot.get();
  }
  std::unique_ptr<TStubView> left =
      std::make_unique<TStubView>(display, TNXViewAlign::vaLeft, 60, clGreen);
  std::unique_ptr<TStubView> bottom =
      std::make_unique<TStubView>(display, TNXViewAlign::vaBottom, 30, clMaroon);
  std::unique_ptr<TStubPlot> plot = std::make_unique<TStubPlot>(display);
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Views and components

TEST(DisplayViews, InsertAndReassignKeepTheListOrder) {
  // The title is taken from the display itself, so the cases can reorder it like any other view.
  TTestDataDisplay display(nullptr);
  const auto title = static_cast<TNXDisplayView*>(display.GetTitle());
  TStubView a(display, TNXViewAlign::vaTop, 1, clRed);
  TStubView b(display, TNXViewAlign::vaTop, 1, clRed);
  TStubView c(display, TNXViewAlign::vaTop, 1, clRed);
  // The stranger registers itself on construction and is then taken out of the list, so it belongs
  // to the display without being listed; d names the same object as the view to insert.
  TStubView stranger(display, TNXViewAlign::vaTop, 1, clRed);
  display.Views().Remove(&stranger);
  TStubView* d = &stranger;
  enum TOp { opAddAfter, opAddBefore, opReassign };
  struct TCase {
    const char* Name;
    TOp Op;
    TNXDisplayView* Anchor;  // for AddAfter and AddBefore
    std::vector<TNXDisplayView*> Expected;
  };
  // Each case starts from title, a, b, c. In the two unlisted cases the anchor is d itself, which
  // is not yet in the list, so AddAfter and AddBefore both fall back to appending.
  const std::vector<TCase> cases = {
      {"after the first", opAddAfter, title, {title, d, &a, &b, &c}},
      {"after the last appends", opAddAfter, &c, {title, &a, &b, &c, d}},
      {"after an unlisted one appends", opAddAfter, &stranger, {title, &a, &b, &c, d}},
      {"before the second", opAddBefore, &a, {title, d, &a, &b, &c}},
      {"before an unlisted one appends", opAddBefore, &stranger, {title, &a, &b, &c, d}},
      {"reassign of the first moves it last", opReassign, nullptr, {&a, &b, &c, title}},
  };
  for (const TCase& test : cases) {
    // Removing all five views, d included, and adding back the four resets the list before every
    // case, so no case sees what an earlier one inserted.
    for (TNXDisplayView* view :
         {title, static_cast<TNXDisplayView*>(&a), static_cast<TNXDisplayView*>(&b),
          static_cast<TNXDisplayView*>(&c), static_cast<TNXDisplayView*>(d)})
      display.Views().Remove(view);
    for (TNXDisplayView* view :
         {title, static_cast<TNXDisplayView*>(&a), static_cast<TNXDisplayView*>(&b),
          static_cast<TNXDisplayView*>(&c)})
      display.Views().Add(view);
    if (test.Op == opAddAfter) display.Views().AddAfter(test.Anchor, d);
    if (test.Op == opAddBefore) display.Views().AddBefore(test.Anchor, d);
    if (test.Op == opReassign) display.Views().Reassign(title);
    EXPECT_EQ(display.Views().Items(), test.Expected) << test.Name;
  }
  // After the last case d is not in the list, since the reassign case never adds it.
  display.Views().Reassign(d);
  EXPECT_EQ(display.Views().IndexOf(d), -1) << "reassign of an unlisted view keeps it out";
}

TEST(DisplayViews, ViewsAndComponentsLeaveTheirDisplayWhenDestroyed) {
  TTestDataDisplay display(nullptr);
  // Baselines are read first because the display already owns views and components of its own,
  // such as its title and main toolbar.
  const int views = display.Views().Count();
  const size_t components = display.Components().size();
  {
    TStubView view(display, TNXViewAlign::vaTop, 1, clRed);
    TStubToolBar bar(display);
    EXPECT_EQ(display.Views().Count(), views + 1);
    EXPECT_EQ(display.Components().size(), components + 2);
  }
  // Leaving the block destroys the view and the bar, and the counts drop back to the baselines
  // without any explicit removal.
  EXPECT_EQ(display.Views().Count(), views);
  EXPECT_EQ(display.Components().size(), components);
}

TEST(DisplayViews, AViewNeedsTwoPixelsEachWayToBeVisible) {
  TTestDataDisplay display(nullptr);
  TStubView view(display, TNXViewAlign::vaTop, 1, clRed);
  const std::vector<std::pair<TRect, bool>> cases = {
      {{10, 10, 11, 50}, false}, {{10, 10, 50, 11}, false}, {{10, 10, 12, 12}, true}};
  for (const auto& [rect, visible] : cases) {
    view.SetDrawRect(rect);
    EXPECT_EQ(view.IsVisible(), visible) << rect.Right << "," << rect.Bottom;
    // A hidden view reads back an empty draw rectangle rather than the one it was given.
    EXPECT_EQ(view.GetDrawRect(), visible ? rect : TRect{});
  }
}

TEST(DisplayComponents, TheFirstComponentUnderTheMouseClaimsIt) {
  TTestDataDisplay display(nullptr);
  TStubView early(display, TNXViewAlign::vaTop, 1, clRed);
  TStubView late(display, TNXViewAlign::vaTop, 1, clRed);
  early.SetDrawRect({0, 0, 100, 100});
  late.SetDrawRect({50, 0, 150, 100});
  // Only the early one holds (10, 10); the late one is asked first and claims (60, 10).
  display.MouseMove({}, 10, 10);
  // At (60, 10) both rectangles hold the point; the late view wins and the early one gets its
  // leave.
  display.MouseMove({}, 60, 10);
  // At (120, 10) only the late view holds the point; it already has the mouse, so no second enter
  // is logged.
  display.MouseMove({}, 120, 10);
  EXPECT_EQ(early.Log, (std::vector<std::string>{"enter", "leave"}));
  EXPECT_EQ(late.Log, (std::vector<std::string>{"enter"}));
  EXPECT_TRUE(late.MouseIsInView());
  // A leave from the host ends the claim of the view that holds the mouse, which then logs its own
  // leave.
  late.HostMouseLeave();
  EXPECT_EQ(late.Log, (std::vector<std::string>{"enter", "leave"}));
}

TEST(DisplayComponents, ToolBarsTakeTheMouseBeforeTheViews) {
  TTestDataDisplay display(nullptr);
  display.GetMainToolBar()->SetVisible(false);  // the stub bar sits where the display's own is
  TStubToolBar bar(display);
  TStubView view(display, TNXViewAlign::vaTop, 1, clRed);  // registered after the bar
  // The view is wide enough to hold the bar's corner too, as the hidden-bar step shows, so only
  // the order of asking decides who gets the point.
  view.SetDrawRect({0, 0, 450, 280});
  const TRect barRect = bar.GetDrawRect();
  display.MouseMove({}, barRect.Left + 1, barRect.Top + 1);
  EXPECT_TRUE(bar.MouseIsInView());
  EXPECT_FALSE(view.MouseIsInView());
  EXPECT_TRUE(view.Log.empty());
  bar.SetVisible(false);
  display.MouseMove({}, barRect.Left + 2, barRect.Top + 1);
  EXPECT_TRUE(view.MouseIsInView()) << "a hidden bar is passed over";
}

TEST(DisplayViews, TheZoomSelectionFollowsTheZoomMode) {
  TTestDataDisplay display(nullptr);
  TStubPlot plot(display);
  // The mouse went down at (20, 15) and now stands at (10, 5), above and left of it, so the frame
  // must be built from the smaller and larger of each coordinate.
  plot.SetDrawRect({0, 0, 40, 30});
  plot.FLeftMouseDown = true;
  plot.FLeftMouseDownPoint = {20, 15};
  plot.FCurrentMousePoint = {10, 5};
  // Box includes both corners, so a full-height column of the 30-high plot runs from y 0 to 29.
  auto vertical = [](int x) { return Box(x, 0, x, 29); };
  auto horizontal = [](int y) { return Box(0, y, 39, y); };
  // Removing the inner square from the filled one leaves the one-pixel outline between (10, 5) and
  // (20, 15).
  TPixelSet frame = Box(10, 5, 20, 15);
  for (const auto& inner : Box(11, 6, 19, 14)) frame.erase(inner);
  TPixelSet columns = vertical(10), rows = horizontal(5);
  columns.merge(vertical(20));
  rows.merge(horizontal(15));
  struct TCase {
    TNXDisplayZoomMode Mode;
    bool MouseZoom;
    TNXDisplayNavigateMode Navigate;
    TPixelSet Expected;
  };
  using enum TNXDisplayZoomMode;
  // With mouse zoom off, or in pan mode, nothing is drawn even though the left button is marked
  // down.
  const std::vector<TCase> cases = {
      {zmBoth, true, TNXDisplayNavigateMode::nmZoom, frame},
      {zmXAxis, true, TNXDisplayNavigateMode::nmZoom, columns},
      {zmYAxis, true, TNXDisplayNavigateMode::nmZoom, rows},
      {zmBoth, false, TNXDisplayNavigateMode::nmZoom, {}},
      {zmBoth, true, TNXDisplayNavigateMode::nmPan, {}},
  };
  for (const TCase& test : cases) {
    display.GetZooming()->SetMode(test.Mode);
    display.GetZooming()->SetMouseZoom(test.MouseZoom);
    display.GetZooming()->SetSelectionColor(clBlack);
    display.SetNavigateMode(test.Navigate);
    // A fresh white image per case means each expectation counts only that case's drawing.
    QImage image = WhiteImage(40, 30);
    TCanvas canvas;
    canvas.SetHandle(&image);
    TRBCanvasImpl surface(canvas);
    plot.DrawMouseSelction(surface);
    canvas.EndPainting();
    EXPECT_EQ(Painted(image), test.Expected) << int(test.Mode) << test.MouseZoom;
  }
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(DisplayLayout, BarsStackInwardAndLendTheirMarginsToThePlot) {
  TLaidOutDisplay shown;
  shown.display.resize(450, 280);
  shown.display.RecalcLayout();
  // The title takes the full width at the top; the left bar runs from under it to the bottom; the
  // bottom bar starts right of the left bar at y 280 - 30 = 250.
  EXPECT_EQ(shown.display.GetTitle()->GetDrawRect(), (TRect{0, 0, 450, 40}));
  EXPECT_EQ(shown.left->GetDrawRect(), (TRect{0, 40, 60, 280}));
  EXPECT_EQ(shown.bottom->GetDrawRect(), (TRect{60, 250, 450, 280}));
  // The plot fills what is left: x from 60 at the left bar's edge to 450 - 12 = 438 from the
  // bottom bar's end margin, y from 40 under the title to 250 above the bottom bar. The start
  // margin of 5 does not move it past 60.
  EXPECT_EQ(shown.plot->GetDrawRect(), (TRect{60, 40, 438, 250}));
  shown.display.GetTitle()->SetVisible(false);
  shown.display.RecalcLayout();
  EXPECT_EQ(shown.plot->GetDrawRect(), (TRect{60, 0, 438, 250})) << "a hidden title takes no room";
}

TEST(DisplayLayout, AHugeStoredSizeSaturatesAtThePlot) {
  TLaidOutDisplay shown;
  shown.display.resize(450, 280);
  // The largest unsigned 32-bit size must not turn into a negative int: the title is cut to the
  // whole 280-high control and the plot gets no room.
  shown.display.GetTitle()->GetViewSize()->SetSize(std::numeric_limits<std::uint32_t>::max());
  shown.display.RecalcLayout();
  EXPECT_EQ(shown.display.GetTitle()->GetDrawRect(), (TRect{0, 0, 450, 280}));
  EXPECT_FALSE(shown.plot->IsVisible());
  // An int-maximum bar width likewise stops at the control's 450, below the 40-high title band.
  shown.left->Size = std::numeric_limits<int>::max();
  shown.display.GetTitle()->GetViewSize()->SetSize(40);
  shown.display.RecalcLayout();
  EXPECT_EQ(shown.left->GetDrawRect(), (TRect{0, 40, 450, 280}));
  EXPECT_FALSE(shown.plot->IsVisible());
}

TEST(DisplayLayout, AnAutoSizedTitleBandIsTheHeightOfXgPlus16) {
  RequireLiberationFonts();
  TTestDataDisplay display(nullptr);
  // The expected band size is built from Qt's metrics of the title's own font.
  const int textHeight = QFontMetrics(display.GetTitle()->GetFont()->ToQFont()).height();
  // -1 marks the dimension the band leaves unset. A top title is text height + 16 high; aligned
  // right, the same number becomes its width; with auto size off, the stored 40 is used instead.
  EXPECT_EQ(display.GetTitle()->GetDefaultSize(), (TSize{-1, textHeight + 16}));
  display.GetTitle()->SetAlign(TNXViewAlign::vaRight);
  EXPECT_EQ(display.GetTitle()->GetDefaultSize(), (TSize{textHeight + 16, -1}));
  display.GetTitle()->GetViewSize()->SetAutoSize(false);
  display.GetTitle()->GetViewSize()->SetSize(40);
  EXPECT_EQ(display.GetTitle()->GetDefaultSize(), (TSize{40, -1}));
}

TEST(DisplayTitles, AdditionalTitlesStackRightAfterTheMainTitle) {
  TLaidOutDisplay shown;
  TNXDisplayTitleCollection& titles = *shown.display.GetTitle()->GetAdditionalTitles();
  // Each extra title gets a fixed 20-high band so the positions below can be checked exactly.
  for (const char* text : {"one", "two", "three"}) {
    TNXBasicDisplayTitle& title = *titles.Add().GetTitle();
    title.SetText(text);
    title.GetViewSize()->SetAutoSize(false);
    title.GetViewSize()->SetSize(20);
  }
  // Collects the titles in view-list order; the dynamic cast skips the bars and the plot.
  auto order = [&] {
    std::vector<std::string> texts;
    for (TNXDisplayView* view : shown.display.Views().Items())
      if (auto* title = dynamic_cast<TNXBasicDisplayTitle*>(view))
        texts.push_back(title->GetText());
    return texts;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"Spectrum", "one", "two", "three"}));
  // The main title is at index 0 and the extra titles follow at 1 to 3, so "three" has index 3.
  EXPECT_EQ(shown.display.Views().IndexOf(titles.GetItem(2).GetTitle()), 3) << "before the bars";
  titles.Delete(1);
  EXPECT_EQ(order(), (std::vector<std::string>{"Spectrum", "one", "three"}));
  // Deleting a title marks the layout for a recalculation.
  EXPECT_TRUE(shown.display.NeedsRecalc());
  shown.display.resize(450, 280);
  shown.display.RecalcLayout();
  // The two remaining extra titles stack 20 each below the 40-high main title, at 40 to 60 and 60
  // to 80, so the plot's top moves from 40 down to 80.
  EXPECT_EQ(titles.GetItem(0).GetTitle()->GetDrawRect(), (TRect{0, 40, 450, 60}));
  EXPECT_EQ(titles.GetItem(1).GetTitle()->GetDrawRect(), (TRect{0, 60, 450, 80}));
  EXPECT_EQ(shown.plot->GetDrawRect(), (TRect{60, 80, 438, 250}));
}

TEST(DisplayTitles, ALeftTitleRisesCentredOnThePlotHeight) {
  RequireLiberationFonts();
  TTestDataDisplay display(nullptr);
  display.resize(450, 280);
  TNXBasicDisplayTitle& title = *display.GetTitle();
  title.SetText("Analyse");
  title.SetAlign(TNXViewAlign::vaLeft);
  title.GetViewSize()->SetAutoSize(false);
  title.GetViewSize()->SetSize(40);
  title.GetFont()->SetColor(clBlack);
  display.RecalcLayout();
  QImage image = WhiteImage(450, 280);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  surface.SetFromDisplayFont(*title.GetFont());
  // The text width is measured through the same surface and font the drawing uses, so it matches
  // the drawn text.
  const int w = surface.TextWidth("Analyse");
  title.Draw(TNXDisplayDrawPart::ddpFeatures, surface, false, false);
  canvas.EndPainting();
  // The bounding box of the painted pixels starts out inverted so that the first painted pixel
  // sets all four edges.
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (const auto& [x, y] : Painted(image)) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
  // The text must stay inside the 40-wide left band, at least 4 pixels from its left edge.
  EXPECT_GE(left, 4);
  EXPECT_LT(right, 40);
  EXPECT_GT(bottom - top, right - left) << "the text runs upward";
  // The centre of the 280-high control is 140. Text of width w, centred there and rising, starts
  // at 140 + (w - w / 2); for example w = 51 gives a bottom near 140 + 26 = 166.
  EXPECT_NEAR(bottom, 140 + w - w / 2, 2) << "the text starts at its origin and rises";
  EXPECT_NEAR((top + bottom) / 2.0, 140, 3);
}

TEST(DisplayTrails, WidthIsClampedTo1Through200) {
  TTestDataDisplay display(nullptr);
  // The values cover both clamp ends and one too large for an int.
  for (auto [value, expected] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {1, 1}, {7, 7}, {200, 200}, {201, 200}, {4000000000u, 200}}) {
    display.GetTrails()->SetWidth(value);
    EXPECT_EQ(display.GetTrails()->GetWidth(), expected) << value;
  }
}

// ---------------------------------------------------------------------------------------------
// When the picture is re-rendered

TEST(DisplayRendering, OnlyRefreshesRecalcsAndSizeChangesRender) {
  TLaidOutDisplay shown;
  TTestDataDisplay& display = shown.display;
  EXPECT_EQ(shown.Paint(), 1) << "the first paint renders";
  EXPECT_EQ(shown.Paint(), 0) << "a plain repaint copies the picture";
  // The host must be active for the focus request to take effect; the ASSERT checks this before
  // the paint count is read.
  shown.host.activateWindow();
  display.setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(display.hasFocus());
  EXPECT_EQ(shown.Paint(), 0) << "a focus change copies the picture";
  display.resize(300, 200);
  EXPECT_EQ(shown.Paint(), 1) << "a resize renders";
  // A resize also resizes the background bitmap that keeps the picture.
  EXPECT_EQ(display.GetBackgroundBitmap().GetWidth(), 300);
  display.MouseMove({}, 100, 100);
  EXPECT_EQ(shown.Paint(), 1) << "a mouse move renders";
  display.GetZooming()->SetMode(TNXDisplayZoomMode::zmXAxis);
  EXPECT_EQ(shown.Paint(), 1) << "a setting that refreshes renders";
}

TEST(DisplayRendering, AnEmptyPlotRendersNothingAndKeepsTheRequest) {
  TLaidOutDisplay shown;
  shown.Paint();
  // A zero width leaves the plot empty: the paint renders nothing, and the refresh request stays
  // pending until the control has a size again.
  shown.display.resize(0, 200);
  EXPECT_EQ(shown.Paint(), 0);
  EXPECT_TRUE(shown.display.RefreshImagePending());
  shown.display.resize(300, 200);
  EXPECT_EQ(shown.Paint(), 1);
  EXPECT_FALSE(shown.display.RefreshImagePending());
}

TEST(DisplayRendering, APostedRefreshWaitsForTheTick) {
  TLaidOutDisplay shown;
  shown.Paint();
  // PostRefresh only marks a refresh; no paint is scheduled, so settling renders nothing.
  shown.display.PostRefresh();
  EXPECT_EQ(shown.Settle(), 0) << "nothing asks for a paint";
  // RefreshView acts as the refresh tick and turns the posted refresh into one render on the next
  // event run.
  shown.display.RefreshView();
  EXPECT_EQ(shown.Settle(), 1);
  shown.display.RefreshView();
  EXPECT_EQ(shown.Settle(), 0) << "an idle tick renders nothing";
  // Queued data is taken in by the tick itself, as Applied shows before any paint, and that data
  // then costs one render.
  shown.display.Queue(1);
  shown.display.RefreshView();
  EXPECT_EQ(shown.display.Applied(), std::vector<int>{1});
  EXPECT_EQ(shown.Settle(), 1) << "data taken in by the tick renders";
}

TEST(DisplayRendering, AFailingViewIsReportedAndOnPaintStillFires) {
  TLaidOutDisplay shown;
  int paints = 0;
  shown.display.SetOnPaint([&](TLockComponent*) { ++paints; });
  shown.Paint();
  // A copy of a good render is kept for comparison after the failure clears.
  const QImage good = shown.display.GetBackgroundBitmap().Image();
  shown.left->Throw = true;
  TDroppedErrors errors;
  // InvalidateRefresh makes the next paint render, so the throwing view is actually drawn.
  shown.display.InvalidateRefresh();
  shown.display.repaint();
  // One OnPaint call comes from the first paint and one from the failed paint.
  EXPECT_EQ(paints, 2);
  ASSERT_EQ(errors.Lines().size(), 1u);
  EXPECT_NE(errors.Lines()[0].find("view failed"), std::string::npos);
  EXPECT_TRUE(shown.display.RefreshImagePending()) << "the failed render is tried again";
  shown.left->Throw = false;
  EXPECT_EQ(shown.Paint(), 1);
  // After recovery the picture matches the first render pixel for pixel, so the failed attempt
  // leaves nothing behind.
  EXPECT_EQ(shown.display.GetBackgroundBitmap().Image(), good);
}

TEST(DisplayRendering, HoldTakesQueuedDataInAtOnce) {
  TLaidOutDisplay shown;
  shown.Paint();
  shown.display.Queue(7);
  // Turning hold on takes the queued 7 in at once, without waiting for a tick.
  shown.display.SetHold(true);
  EXPECT_EQ(shown.display.Applied(), std::vector<int>{7});
  EXPECT_EQ(shown.Paint(), 1);
  const int applies = shown.display.ApplyCalls;
  shown.display.SetHold(true);
  EXPECT_EQ(shown.display.ApplyCalls, applies) << "setting the same value does nothing";
}

TEST(DisplayRendering, RefreshIntervalStoresAtLeastOneAndFitsTheTimer) {
  TTestDataDisplay display(nullptr);
  // A new display starts with a 100 ms timer that is already running.
  EXPECT_EQ(display.GetRefreshTimer().interval(), 100);
  EXPECT_TRUE(display.GetRefreshTimer().isActive());
  // 0 is stored as 1; a value above INT_MAX is stored whole, but the timer, whose interval is an
  // int, gets INT_MAX.
  for (auto [value, stored, timer] : std::vector<std::tuple<std::uint32_t, std::uint32_t, int>>{
           {0, 1, 1}, {5000, 5000, 5000}, {4000000000u, 4000000000u, INT_MAX}}) {
    display.SetRefreshInterval(value);
    EXPECT_EQ(display.GetRefreshInterval(), stored);
    EXPECT_EQ(display.GetRefreshTimer().interval(), timer);
  }
}

// ---------------------------------------------------------------------------------------------
// Zoom history

namespace {

struct TZoomDisplay : TLaidOutDisplay {
  TZoomDisplay() {
    // After this layout the plot spans (60, 40) to (438, 250), so the wheel point (100, 100) below
    // lies on the plot.
    display.resize(450, 280);
    display.RecalcLayout();
    // Records every zoom change so the tests can check the order of operations and the ranges they
    // report.
    display.SetOnZoomChanged(
        [this](TLockComponent*, TNXZoomOperation operation, const TNXRealRanges& ranges) {
          Operations.push_back(operation);
          Ranges.push_back(ranges);
        });
  }
  // A wheel turn over the plot.
  void Wheel(int delta) {
    const QPointF at(100, 100);
    // The wheel event has the same local and global point, no pixel delta and an angle delta of
    // delta on the vertical axis; in Qt's units 120 is one full notch.
    QWheelEvent event(at, display.mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&display, &event);
  }
  std::vector<TNXZoomOperation> Operations;
  std::vector<TNXRealRanges> Ranges;
};

}  // namespace

TEST(DisplayZoomHistory, ARunOfWheelStepsLeavesOneUndoEntry) {
  TZoomDisplay shown;
  TTestDataDisplay& display = shown.display;
  // A full notch zooms at once and fires the first event.
  shown.Wheel(120);
  shown.Wheel(60);
  EXPECT_EQ(shown.Operations.size(), 1u) << "half a step waits for the rest";
  shown.Wheel(60);
  ASSERT_EQ(shown.Operations.size(), 2u);
  EXPECT_EQ(shown.Operations[1], TNXZoomOperation::zoMouseWheel);
  // The two wheel zooms leave a single undo entry, and it holds the unzoomed state from before the
  // first.
  EXPECT_EQ(display.GetUndoList().Count(), 1);
  EXPECT_FALSE(display.GetUndoList().At(0).Get(0).Zoomed) << "the state before the first step";
  // The bound 100 * 0.9 * 0.9 = 81, plus a rounding allowance, means each of the two steps cut at
  // least a tenth off the 100-wide X range.
  EXPECT_LT(display.XAxis.Max() - display.XAxis.Min(), 100 * 0.9 * 0.9 + 1e-9);
  char32_t plus = U'+';
  display.KeyPress(plus);
  EXPECT_EQ(display.GetUndoList().Count(), 2) << "a keyboard zoom after the wheel";
  // Two notches backwards in one event start a new wheel run after the keyboard zoom, so a third
  // entry appears.
  shown.Wheel(-240);
  EXPECT_EQ(display.GetUndoList().Count(), 3) << "wheel steps after a keyboard zoom";
  EXPECT_EQ(shown.Operations.size(), 4u);
}

TEST(DisplayZoomHistory, UndoAndRedoWalkTheStates) {
  TZoomDisplay shown;
  TTestDataDisplay& display = shown.display;
  // With nothing to undo the current state still goes onto the redo stack, but no event fires.
  display.UndoZoom();
  EXPECT_TRUE(shown.Operations.empty()) << "nothing to undo fires nothing";
  EXPECT_EQ(display.GetRedoList().Count(), 1) << "but the current state was pushed";
  EXPECT_FALSE(display.XAxis.GetZoomed());
  // Halving the 0 to 100 X range about its centre 50 gives 25 to 75, so the minimum becomes 25.
  display.ZoomBy(0.5);
  EXPECT_EQ(display.GetRedoList().Count(), 0) << "a new zoom clears the redo stack";
  EXPECT_DOUBLE_EQ(display.XAxis.Min(), 25);
  display.UndoZoom();
  ASSERT_EQ(shown.Operations.size(), 1u);
  EXPECT_EQ(shown.Operations[0], TNXZoomOperation::zoUndo);
  EXPECT_FALSE(display.XAxis.GetZoomed());
  // The undo event reports both sides: the old minimum 25 and the restored 0.
  EXPECT_DOUBLE_EQ(shown.Ranges[0].XOldMin, 25);
  EXPECT_DOUBLE_EQ(shown.Ranges[0].XMin, 0);
  display.RedoZoom();
  EXPECT_DOUBLE_EQ(display.XAxis.Min(), 25);
  EXPECT_EQ(shown.Operations.back(), TNXZoomOperation::zoRedo);
  display.ZoomOff();
  EXPECT_FALSE(display.XAxis.GetZoomed());
  EXPECT_EQ(shown.Operations.back(), TNXZoomOperation::zoZoomOff);
  // ZoomOff itself is an undoable step, so undo stays possible afterwards.
  EXPECT_TRUE(display.GetCanUndoZoom());
  display.ClearZoomUndo();
  EXPECT_FALSE(display.GetCanUndoZoom());
  EXPECT_FALSE(display.GetCanRedoZoom());
}

TEST(DisplayZoomHistory, TheZoomModeAndSwitchesLimitWheelAndKeys) {
  TZoomDisplay shown;
  TTestDataDisplay& display = shown.display;
  // In X-only mode the wheel changes the X range and leaves Y unzoomed.
  display.GetZooming()->SetMode(TNXDisplayZoomMode::zmXAxis);
  shown.Wheel(120);
  EXPECT_TRUE(display.XAxis.GetZoomed());
  EXPECT_FALSE(display.YAxis.GetZoomed()) << "an X-only wheel zoom leaves Y";
  display.GetZooming()->SetMouseWheelEnabled(false);
  // With the wheel disabled, the X width is recorded so later steps can show that it stays the
  // same.
  const double width = display.XAxis.Max() - display.XAxis.Min();
  shown.Wheel(120);
  EXPECT_EQ(display.XAxis.Max() - display.XAxis.Min(), width);
  display.GetZooming()->SetKeyboardZoom(false);
  char32_t typed = 0;
  // With keyboard zoom off, the key goes to OnKeyPress unchanged and the X range keeps its width.
  display.SetOnKeyPress([&](TLockComponent*, char32_t& key) { typed = key; });
  char32_t plus = U'+';
  display.KeyPress(plus);
  EXPECT_EQ(typed, U'+');
  EXPECT_EQ(display.XAxis.Max() - display.XAxis.Min(), width);
  shown.Wheel(120);  // outside the plot: nothing
  // (10, 10) lies in the 40-high title band, outside the plot rectangle, so the wheel does nothing
  // there even after it is enabled again.
  const QPointF outside(10, 10);
  QWheelEvent event(outside, display.mapToGlobal(outside), {}, {0, 120}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  display.GetZooming()->SetMouseWheelEnabled(true);
  QCoreApplication::sendEvent(&display, &event);
  EXPECT_EQ(display.XAxis.Max() - display.XAxis.Min(), width) << "the wheel over a bar";
}

TEST(DisplayZoomList, SnapshotsCompareByAxisZoomAndTheStackKeepsTheLast100) {
  TFakeAxis x, y;
  // Builds a fresh zoom list from the given axes in the given order.
  auto snapshot = [](std::vector<TFakeAxis*> axes) {
    auto list = std::make_shared<TNXAxisZoomList>();
    for (TFakeAxis* axis : axes) list->Add(*axis);
    return list;
  };
  x.SetZoom(1, 2);
  y.SetZoom(3, 4);
  EXPECT_TRUE(snapshot({&x, &y})->IsEqual(*snapshot({&y, &x}))) << "order does not matter";
  EXPECT_FALSE(snapshot({&x})->IsEqual(*snapshot({&x, &y})));
  const auto zoomed = snapshot({&x});
  x.SetZoom(1, 2.5);
  EXPECT_FALSE(zoomed->IsEqual(*snapshot({&x})));
  x.Unzoom();
  const auto unzoomed = snapshot({&x});
  x.SetZoom(7, 8);
  x.Unzoom();
  EXPECT_TRUE(unzoomed->IsEqual(*snapshot({&x}))) << "unzoomed ranges are not compared";
  // NaN compares unequal to itself, so a NaN range never matches, not even the same axis state.
  x.SetZoom(std::nan(""), 1);
  EXPECT_FALSE(snapshot({&x})->IsEqual(*snapshot({&x}))) << "NaN never equals";

  TNXDisplayZoomList stack;
  std::shared_ptr<INXAxisZoomList> popped = zoomed;
  // Get pops the newest state; on an empty stack it answers false and clears the out pointer.
  EXPECT_FALSE(stack.Get(popped));
  EXPECT_EQ(popped, nullptr);
  // Values 0 to 100 make 101 distinct states, each added twice. The repeat equals the newest and
  // is skipped, and the cap of 100 drops the oldest, whose Min is 0, so Min 1 comes first and Min
  // 100 is on top.
  for (int i = 0; i <= 100; ++i) {
    x.SetZoom(i, i + 1);
    stack.Add(snapshot({&x}));
    stack.Add(snapshot({&x}));  // equal to the newest: skipped
  }
  EXPECT_EQ(stack.Count(), 100);
  EXPECT_EQ(stack.At(0).Get(0).Min, 1) << "the first state is gone";
  ASSERT_TRUE(stack.Get(popped));
  EXPECT_EQ(popped->Get(0).Min, 100);
}

// ---------------------------------------------------------------------------------------------
// The data hit point

TEST(DisplayHitPoint, TheToolTipBoxStaysInsideThePlot) {
  RequireLiberationFonts();
  TTestDataDisplay display(nullptr);
  TStubPlot plot(display);
  display.Plot = &plot;
  // The plot is 101 pixels square with no offset, which bounds where the tool tip box may go.
  plot.SetDrawRect({0, 0, 101, 101});
  display.HitText = "Hit";
  TNXChannelMouseHitPoint hitPoint(display, display.GetSharedLock());
  TNXOptionalLabel& label = *hitPoint.GetPointLabel();
  int toolTips = 0;
  // The handler appends "!", so the drawn text is "Hit!"; this is why the extent below is measured
  // for that string.
  display.SetOnDataToolTip([&](TLockComponent*, TPoint, TNXRealPoint, std::string& text) {
    ++toolTips;
    text += "!";
  });
  // A 1 by 1 image only gives the canvas a surface to measure the label font on.
  QImage probe(1, 1, QImage::Format_RGB32);
  TCanvas measure;
  measure.SetHandle(&probe);
  measure.Font().Assign(*label.GetFont());
  const TSize e = measure.TextExtent("Hit!");
  struct TCase {
    TPoint Point;
    bool Visible;
    TRect Box;  // the label box; empty: none
  };
  // At (30, 50) the box sits right of and above the point: x from 34 to 34 + width + 4, y from 50
  // - height to 52. At (95, 50) there is no room right in the 101-wide plot, so it ends left at
  // 92. At (30, 5) it hangs down from y 5 and lies left of the point; at (5, 5) it stays right.
  const std::vector<TCase> cases = {
      {{30, 50}, true, {34, 50 - e.cy, 34 + e.cx + 4, 50 + 2}},
      {{95, 50}, true, {99 - e.cx - 11, 50 - e.cy, 99 - 7, 50 + 2}},
      {{30, 5}, true, {34 - e.cx - 11, 5, 34 - 7, 5 + e.cy + 2}},
      {{5, 5}, true, {9, 5, 9 + e.cx + 4, 5 + e.cy + 2}},  // no room to the left
      {{30, 50}, false, {}},
  };
  for (const TCase& test : cases) {
    label.SetVisible(test.Visible);
    QImage image = WhiteImage(120, 120);
    TCanvas canvas;
    canvas.SetHandle(&image);
    // A clear brush and white text leave only the marker and the box outline as the expected
    // pixels on the white image.
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    TRBCanvasImpl surface(canvas);
    label.GetFont()->SetColor(clWhite);
    const int before = toolTips;
    display.DrawHitPoint(surface, test.Point, hitPoint);
    canvas.EndPainting();
    // The point marker is the 5 by 5 outline two pixels around the point.
    TPixelSet expected =
        Box(test.Point.X - 2, test.Point.Y - 2, test.Point.X + 2, test.Point.Y + 2);
    for (const auto& inner :
         Box(test.Point.X - 1, test.Point.Y - 1, test.Point.X + 1, test.Point.Y + 1))
      expected.erase(inner);
    if (!test.Box.IsEmpty()) {
      // The box rectangle excludes its right and bottom edges, so its outline runs to Right - 1
      // and Bottom - 1.
      TPixelSet frame = Box(test.Box.Left, test.Box.Top, test.Box.Right - 1, test.Box.Bottom - 1);
      for (const auto& inner :
           Box(test.Box.Left + 1, test.Box.Top + 1, test.Box.Right - 2, test.Box.Bottom - 2))
        frame.erase(inner);
      expected.merge(frame);
    }
    EXPECT_EQ(Painted(image), expected) << test.Point.X << "," << test.Point.Y;
    // The tool tip event fires only when the label is visible.
    EXPECT_EQ(toolTips - before, test.Visible ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Exports, grabs and forms

namespace {

bool HasColour(const QImage& image, TColor color) {
  // Alpha is masked off on both sides, so only the red, green and blue bytes are compared.
  const QRgb wanted = ColorToPixel(color) & 0xFFFFFFu;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) == wanted) return true;
  return false;
}

std::int32_t ReadInt32(const QByteArray& bytes, int offset) {
  std::int32_t value = 0;
  // Copies four bytes at the offset in host byte order; the BMP fields read this way are
  // little-endian.
  std::memcpy(&value, bytes.constData() + offset, 4);
  return value;
}

}  // namespace

TEST(DisplayExports, ExportsHoldTheControlSizedPictureWithoutTheToolBar) {
  TLaidOutDisplay shown;
  TStubToolBar bar(shown.display);
  // Assigning the stub bar as the display's toolbar puts its colour into the screen picture.
  shown.display.ToolBar = &bar;
  shown.display.resize(450, 280);
  shown.Paint();
  ASSERT_TRUE(HasColour(shown.display.GetBackgroundBitmap().Image(), TStubToolBar::kColor))
      << "the screen shows the bar";

  TVLBasicBitmap rendered;
  rendered.SetPixelFormat(TPixelFormat::pf32bit);
  rendered.SetSize(450, 280);
  // The test expects a render into a separate 450 by 280 bitmap, with true passed, to carry no
  // toolbar colour.
  shown.display.DrawToBitmap(rendered, rendered.Canvas(), true);
  const QImage picture = rendered.Picture();
  EXPECT_FALSE(HasColour(picture, TStubToolBar::kColor));

  QTemporaryDir folder;
  const std::string bmpPath = folder.filePath("display.bmp").toStdString();
  shown.display.SaveToBitmap(bmpPath);
  QFile bmp(QString::fromStdString(bmpPath));
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  const QByteArray bytes = bmp.readAll();
  // 54 header bytes plus 450 * 280 * 4 = 504000 pixel bytes give 504054; offsets 18 and 22 hold
  // the BMP width and height.
  ASSERT_EQ(bytes.size(), 504054);
  EXPECT_EQ(ReadInt32(bytes, 18), 450);
  EXPECT_EQ(ReadInt32(bytes, 22), -280) << "rows top-down";
  // The pixel bytes after the header equal the rendered picture byte for byte, so the file stores
  // the same 32-bit rows in the same order.
  EXPECT_EQ(std::memcmp(bytes.constData() + 54, picture.constBits(), 504000), 0);

  const QString jpegPath = folder.filePath("display.jpg");
  shown.display.SaveToJpeg(jpegPath.toStdString());
  QImageReader jpeg(jpegPath);
  EXPECT_EQ(jpeg.format(), "jpeg");
  EXPECT_EQ(jpeg.read().size(), QSize(450, 280));

  // The clipboard copy is the same toolbar-free, control-sized picture.
  shown.display.CopyToClipboard();
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(450, 280));
  EXPECT_FALSE(HasColour(copied, TStubToolBar::kColor));

  EXPECT_EQ(shown.Paint(), 0) << "an export leaves the screen picture as it is";
  EXPECT_TRUE(HasColour(shown.display.GetBackgroundBitmap().Image(), TStubToolBar::kColor));
}

TEST(DisplayExports, ASaveIntoAMissingFolderFailsNamingThePath) {
  TLaidOutDisplay shown;
  QTemporaryDir folder;
  const std::string path = folder.filePath("missing/display").toStdString();
  // Pointers to members of the base class let one loop try both save methods.
  for (auto save : {&TNXBasicDataDisplay::SaveToBitmap, &TNXBasicDataDisplay::SaveToJpeg}) {
    try {
      (shown.display.*save)(path);
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
  // A failed save does not create the missing folder.
  EXPECT_FALSE(QFile::exists(folder.filePath("missing")));
}

TEST(DisplayGrab, AnOffscreenGrabShowsTitleViewsAndSelection) {
  RequireLiberationFonts();
  TLaidOutDisplay shown;
  TTestDataDisplay& display = shown.display;
  display.resize(450, 280);
  // The left button went down at (100, 80) and the mouse stands at (300, 200), so the selection
  // frame spans those corners.
  shown.plot->FLeftMouseDown = true;
  shown.plot->FLeftMouseDownPoint = {100, 80};
  shown.plot->FCurrentMousePoint = {300, 200};
  display.GetZooming()->SetSelectionColor(clYellow);
  // This forces a render, so the grab shows the selection rather than an older picture.
  display.InvalidateRefresh();
  const QImage grab = display.grab().toImage();
  const QString path = TestArtifactPath("data-display.png");
  EXPECT_TRUE(grab.save(path)) << path.toStdString();
  ASSERT_EQ(grab.size(), QSize(450, 280));
  EXPECT_TRUE(HasColour(grab.copy(0, 0, 450, 40), clWhite)) << "title text";
  // (30, 150) lies in the green left bar, (200, 265) in the maroon bottom bar and (200, 150)
  // inside the plot; (100, 150) and (300, 80) lie on the left and top edges of the yellow
  // selection frame.
  EXPECT_EQ(grab.pixel(30, 150) & 0xFFFFFFu, ColorToPixel(clGreen) & 0xFFFFFFu);
  EXPECT_EQ(grab.pixel(200, 265) & 0xFFFFFFu, ColorToPixel(clMaroon) & 0xFFFFFFu);
  EXPECT_EQ(grab.pixel(200, 150) & 0xFFFFFFu, ColorToPixel(clNavy) & 0xFFFFFFu);
  EXPECT_EQ(grab.pixel(100, 150) & 0xFFFFFFu, ColorToPixel(clYellow) & 0xFFFFFFu);
  EXPECT_EQ(grab.pixel(300, 80) & 0xFFFFFFu, ColorToPixel(clYellow) & 0xFFFFFFu);
}

TEST(DisplayForms, TheDisplayReadsBackAsWritten) {
  // The class must be registered so that CreateForm can build a display from the text.
  RegisterClass(TTestDataDisplay::StaticClassInfo());
  TTestDataDisplay display(nullptr);
  // A text set as the default is not written, so the plain form leaves out all the named
  // properties.
  display.GetTitle()->SetTextDefault("Waterfall");
  const std::string plain = WriteForm(display);
  for (const char* name : {"Text", "AdditionalTitles", "Zooming", "Trails", "RefreshInterval"})
    EXPECT_EQ(plain.find(name), std::string::npos) << name;

  display.GetTitle()->SetText("Analyse");
  display.GetTitle()->GetAdditionalTitles()->Add().GetTitle()->SetText("Second");
  display.GetTitle()->GetFont()->SetSize(12);
  display.GetZooming()->SetMode(TNXDisplayZoomMode::zmYAxis);
  display.GetZooming()->SetHoldOnPan(true);
  display.GetTrails()->SetWidth(3);
  display.SetRefreshInterval(250);
  display.SetShowFocus(false);
  display.SetColor(clNavy);
  display.SetCursor(crCross);
  display.SetNavigateMode(TNXDisplayNavigateMode::nmPan);
  const std::string text = WriteForm(display);
  // Reading the written text back yields a new root component, which must be the same display
  // class.
  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = dynamic_cast<TTestDataDisplay&>(*root);
  EXPECT_EQ(copy.GetTitle()->GetText(), "Analyse");
  ASSERT_EQ(copy.GetTitle()->GetAdditionalTitles()->Count(), 1);
  EXPECT_EQ(copy.GetTitle()->GetAdditionalTitles()->GetItem(0).GetTitle()->GetText(), "Second");
  // The restored extra title sits directly after the main title in the view list, as it did before
  // writing.
  EXPECT_EQ(copy.Views().IndexOf(copy.GetTitle()->GetAdditionalTitles()->GetItem(0).GetTitle()),
            copy.Views().IndexOf(copy.GetTitle()) + 1);
  EXPECT_EQ(copy.GetTitle()->GetFont()->GetSize(), 12);
  EXPECT_EQ(copy.GetZooming()->GetMode(), TNXDisplayZoomMode::zmYAxis);
  EXPECT_TRUE(copy.GetZooming()->GetHoldOnPan());
  EXPECT_EQ(copy.GetTrails()->GetWidth(), 3u);
  EXPECT_EQ(copy.GetRefreshInterval(), 250u);
  EXPECT_EQ(copy.GetRefreshTimer().interval(), 250);
  EXPECT_FALSE(copy.GetShowFocus());
  EXPECT_EQ(copy.GetColor(), clNavy);
  EXPECT_EQ(copy.GetCursor(), crCross);
  // The stored cursor also reaches the Qt widget's own cursor.
  EXPECT_EQ(copy.cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(copy.GetNavigateMode(), TNXDisplayNavigateMode::nmPan);
  // Writing the copy gives the same text, so a round trip neither loses nor adds anything.
  EXPECT_EQ(WriteForm(copy), text);
}

// ---------------------------------------------------------------------------------------------
// The display as a basic control, and its published input events

TEST(DisplayBasicControl, HostsReachTheDisplayThroughTheInterface) {
  TShownDisplay shown;
  TTestDataDisplay& display = shown.display;
  // Hosts see the display only through IULBasicControl, found by a dynamic cast.
  IULBasicControl* control = dynamic_cast<IULBasicControl*>(&display);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(GuidToString(IULBasicControl::IID), "{EB658139-1734-40DC-B738-D20259D066CC}");
  EXPECT_EQ(control->GetControl(), &display);
  EXPECT_EQ(&control->GetControlLock(), &display.GetLock());

  // Dropping the caches frees the layer's cached objects and lays the display out again.
  struct TCached : TRBCachedObject {};
  // The address of a static int serves as a unique cache key.
  static int key;
  display.SetCachedObject(&key, std::make_unique<TCached>());
  shown.Paint();
  ASSERT_FALSE(display.NeedsRecalc());
  // After InvalidateCaches the cached object is gone, and both a layout and a render are due.
  control->InvalidateCaches();
  EXPECT_EQ(display.GetCachedObject(&key), nullptr);
  EXPECT_TRUE(display.NeedsRecalc());
  EXPECT_TRUE(display.RefreshImagePending());

  // The three invalidates repaint from the cached picture without re-rendering it.
  shown.Settle();
  int paints = 0;
  display.SetOnPaint([&](TLockComponent*) { ++paints; });
  // Each of the three calls must paint once from the kept picture, so OnPaint fires while the
  // render count stays 0.
  for (void (IULBasicControl::*invalidate)() :
       {&IULBasicControl::InvalidateControl, &IULBasicControl::Invalidate,
        &IULBasicControl::RepaintControl}) {
    const int before = paints;
    (control->*invalidate)();
    EXPECT_EQ(shown.Settle(), 0);
    EXPECT_EQ(paints, before + 1);
  }
  control->ControlChanged();

  shown.host.activateWindow();
  display.setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(control->IsControlFocused());
  // clearFocus takes effect at once, so no event run is needed before the check.
  display.clearFocus();
  EXPECT_FALSE(control->IsControlFocused());
}

TEST(DisplayForms, TheContextAndDragEventsAreBoundByName) {
  // Registering the class lets the reader resolve the type named in the form text.
  RegisterClass(TTestDataDisplay::StaticClassInfo());
  std::vector<std::string> fired;
  TTestDataDisplay display(nullptr);
  // Handlers are registered under names; the form text binds each event to one of them by name.
  display.RegisterHandler("Popup", TContextPopupEvent([&](TLockComponent*, TPoint, bool&) {
                            fired.push_back("popup");
                          }));
  display.RegisterHandler("Drop", TDragDropEvent([&](TLockComponent*, TPersistent*, int, int) {
                            fired.push_back("drop");
                          }));
  display.RegisterHandler(
      "Over", TDragOverEvent([&](TLockComponent*, TPersistent*, int, int, TDragState, bool&) {
        fired.push_back("over");
      }));
  display.RegisterHandler(
      "Start", TStartDragEvent([&](TLockComponent*, TPersistent*&) { fired.push_back("start"); }));
  display.RegisterHandler("End", TEndDragEvent([&](TLockComponent*, TPersistent*, int, int) {
                            fired.push_back("end");
                          }));
  const std::string text =
      "object Display: TTestDataDisplay {\n"
      "  OnContextPopup = Popup\n"
      "  OnDragDrop = Drop\n"
      "  OnDragOver = Over\n"
      "  OnStartDrag = Start\n"
      "  OnEndDrag = End\n"
      "}\n";
  // ReadForm fills the existing display rather than creating a new one.
  ReadForm(text, display);
  bool handled = false;
  TPersistent* object = nullptr;
  // Each event is called directly, in order, so the fired list shows each binding reached its own
  // handler.
  display.OnContextPopup(&display, {1, 2}, handled);
  display.OnDragDrop(&display, nullptr, 1, 2);
  display.OnDragOver(&display, nullptr, 1, 2, TDragState::dsDragMove, handled);
  display.OnStartDrag(&display, object);
  display.OnEndDrag(&display, nullptr, 0, 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"popup", "drop", "over", "start", "end"}));
  // Writing the form again keeps each binding under its handler's name.
  const std::string written = WriteForm(display);
  for (const char* binding : {"OnContextPopup = Popup", "OnDragDrop = Drop", "OnDragOver = Over",
                              "OnStartDrag = Start", "OnEndDrag = End"})
    EXPECT_NE(written.find(binding), std::string::npos) << binding;
}
