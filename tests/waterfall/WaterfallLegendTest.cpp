// The waterfall's legend: its groups, size, rows under the mouse, clicks that open the
// properties (or only run the group's handler), scrolling, printing and the form description.
#include <QDialog>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>

#include "ClassRegistry.h"
#include "Form.h"
#include "NXLegendView.h"
#include "NXWaterfall.h"
#include "TestArtifacts.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

// Builds a mouse event at a point local to the waterfall and delivers it at once through
// sendEvent. Move and release events report no held buttons, while a press reports the left button
// held. Move events name no button, and press and release name the left one.
void Send(TNXWaterfall& waterfall, QEvent::Type type, QPoint at) {
  const QPointF local(at);
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                       ? Qt::MouseButtons(Qt::NoButton)
                                       : Qt::MouseButtons(Qt::LeftButton);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, waterfall.mapToGlobal(local), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&waterfall, &event);
}

// The move comes first so the legend can mark the row under the mouse before the press and release
// reach it.
void Click(TNXWaterfall& waterfall, QPoint at) {
  Send(waterfall, QEvent::MouseMove, at);
  Send(waterfall, QEvent::MouseButtonPress, at);
  Send(waterfall, QEvent::MouseButtonRelease, at);
}

// Records what the properties factory was last asked to open. Page and Item stay at -1 and Count
// at 0 until the first open.
struct TOpened {
  int Page = -1;
  int Item = -1;
  int Count = 0;
};

class WaterfallLegend : public testing::Test {
 protected:
  WaterfallLegend() {
    // Swaps in a factory that records the page and item, runs OnOpen if it is set, and returns an
    // empty dialog, so no window ever appears. The factory that was in place before is kept so the
    // destructor can put it back.
    FPrevious = SetWaterfallPropertiesFactory([this](TNXWaterfall&, int page, int item) {
      Opened.Page = page;
      Opened.Item = item;
      ++Opened.Count;
      // OnOpen lets a test act at the moment a dialog would be open, for example by deleting the
      // item that was clicked.
      if (OnOpen) OnOpen();
      return std::unique_ptr<QDialog>();
    });
    // The 600 by 300 size leaves room for the legend beside the plot.
    Waterfall.resize(600, 300);
    Waterfall.show();
  }
  // Restores the earlier factory so that later tests do not see this fixture's recorder.
  ~WaterfallLegend() override { SetWaterfallPropertiesFactory(FPrevious); }

  TNXDataDisplayLegendView& Legend() { return *Waterfall.GetLegend(); }
  // Rendering lays out the legend, which sets its draw rectangle and scroll range before any
  // positions are read from them.
  void Layout() { Render(Waterfall); }
  // The middle of row `row` of the first group shown (its caption visible).
  QPoint Row(int row) {
    // Lays out first, because the draw rectangle and the scroll position are only valid after a
    // render.
    Layout();
    const TRect view = Legend().GetDrawRect();
    const int caption =
        QFontMetrics(Legend().GetCursors()->GetCaption()->GetFont()->ToQFont()).height();
    // Below the legend top, it adds half a row and one pixel, subtracts the scroll offset, adds
    // any caption height above 5 pixels, then whole rows. With RowHeight 16, top 0, no scroll and
    // caption 15, row 0 is at 8+1+16-6 = 19 and row 1 at 35. A caption of 3 gives max(4,6)-6 = 0,
    // so it adds nothing.
    const int y = Legend().RowHeight() / 2 + view.Top + 1 - Legend().GetScrollPos() +
                  std::max(caption + 1, 6) - 6 + row * Legend().RowHeight();
    return {view.Left + 10, y};
  }

  TNXWaterfall Waterfall{nullptr};
  TOpened Opened;
  std::function<void()> OnOpen;

 private:
  TNXWaterfallPropertiesFactory FPrevious;
};

// With every collection empty, the legend asks for no width and docks on the right. Its six
// built-in groups always come in this caption order.
TEST_F(WaterfallLegend, NoItemsNoWidth) {
  Layout();
  EXPECT_EQ(Legend().GetDefaultSize().cx, 0);
  EXPECT_EQ(Legend().GetAlign(), TNXViewAlign::vaRight);
  ASSERT_EQ(Legend().Groups().size(), 6u);
  const char* captions[] = {"Marker Groups", "Cursors",  "Cursor Links",
                            "Zones",         "Ellipses", "Labels"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Legend().Groups()[std::size_t(i)]->CaptionText(), captions[i]);
}

TEST_F(WaterfallLegend, ACursorRowOpensTheCursorsPage) {
  Waterfall.GetWaterfallCursors()->Add().SetName("Peak");
  const QFontMetrics caption(Legend().GetCursors()->GetCaption()->GetFont()->ToQFont());
  const QFontMetrics rows(Legend().GetFont()->ToQFont());
  // The width is the larger of the caption width plus 23 and the widest row name plus 30. With
  // "Cursors" 50 pixels wide and "Peak" 30, that is max(73, 60) = 73.
  EXPECT_EQ(Legend().GetDefaultSize().cx, std::max(caption.horizontalAdvance("Cursors") + 23,
                                                   rows.horizontalAdvance("Peak") + 30));
  // The cursors group is the only one with items, so it is the first group shown. Its first row
  // opens page 1, which is the group's position, with item 0.
  Click(Waterfall, Row(0));
  EXPECT_EQ(Opened.Count, 1);
  EXPECT_EQ(Opened.Page, 1);
  EXPECT_EQ(Opened.Item, 0);
  Click(Waterfall, Row(1));  // below the last row
  EXPECT_EQ(Opened.Count, 1);
}

// The waterfall's own legend lists the groups over the waterfall's collections in the order of
// its properties pages, so each group's row opens the page at the group's position.
TEST_F(WaterfallLegend, EachGroupOpensThePageAtItsPosition) {
  // The concrete legend type is needed here for its per-group getters.
  TNXWaterfallLegendView& legend = *Waterfall.GetLegend();
  EXPECT_EQ(legend.ClassName(), "TNXWaterfallLegendView");
  EXPECT_EQ(&legend.GetDisplay(), &Waterfall);
  const std::vector<TNXBasicLegendGroup*> order = {legend.GetMarkerGroups(), legend.GetCursors(),
                                                   legend.GetCursorLinks(),  legend.GetZones(),
                                                   legend.GetEllipses(),     legend.GetLabels()};
  EXPECT_EQ(legend.Groups(), order);
  TLockCollection* collections[] = {Waterfall.GetMarkerGroups(), Waterfall.GetWaterfallCursors(),
                                    Waterfall.GetCursorLinks(),  Waterfall.GetZones(),
                                    Waterfall.GetEllipses(),     Waterfall.GetLabels()};
  TNXWaterfallCursors& cursors = *Waterfall.GetWaterfallCursors();
  for (int page = 0; page < 6; ++page) {
    TLockCollection& items = *collections[page];
    // A link needs two cursors to run between. Hiding the cursors' group makes the links the first
    // group shown, so Row(1) lands on the second link.
    if (&items == Waterfall.GetCursorLinks()) {
      // A link shows between two cursors; the cursors' own group stays out of the way.
      cursors.Add();
      cursors.Add();
      legend.GetCursors()->SetVisible(false);
      for (int i = 0; i < 2; ++i) {
        TNXDisplayCursorLink& link = Waterfall.GetCursorLinks()->Add();
        link.SetBeginCursor(&cursors.GetItem(0));
        link.SetEndCursor(&cursors.GetItem(1));
      }
    } else {
      items.Add();
      items.Add();
    }
    EXPECT_EQ(order[std::size_t(page)]->GetItemCount(), 2) << "the waterfall's own collection";
    // Row(1) is the second item of the only group shown, so the expected item is always 1.
    Click(Waterfall, Row(1));
    EXPECT_EQ(Opened.Page, page);
    EXPECT_EQ(Opened.Item, 1);
    // Both collections are emptied and the cursors' group is shown again, so the next pass starts
    // with only its own group holding items.
    items.Clear();
    cursors.Clear();
    legend.GetCursors()->SetVisible(true);
  }
  EXPECT_EQ(Opened.Count, 6);
}

// The legend takes its room beside the plot: the first group's caption, which starts above the
// legend's top, is not drawn into the plot's corner, where the plot's picture covers its lower
// half.
TEST_F(WaterfallLegend, CaptionsStandBesideThePlot) {
  // One marker group makes the "Marker Groups" group show with its caption at the top.
  Waterfall.GetMarkerGroups()->Add();
  Layout();
  const QImage screen = Render(Waterfall);
  screen.save(TestArtifactPath("legend-caption.png"));
  const TRect plot = Waterfall.GetDataView()->GetDrawRect();
  const TRect view = Legend().GetDrawRect();
  EXPECT_GE(view.Left, plot.Right) << "the legend lies beside the plot";
  EXPECT_GT(view.Right - view.Left, 0);
  // The caption's box as the group draws it, and the white of its text in each half.
  const QFontMetrics caption(Legend().GetMarkerGroups()->GetCaption()->GetFont()->ToQFont());
  // The caption is centred 4 pixels above the row middle. With RowHeight 16, top 20 and caption
  // 15, that gives 8+20+2-6-7 = 17, which is three pixels above the legend.
  const int top = Legend().RowHeight() / 2 + view.Top + 2 - 6 - caption.height() / 2;
  const QRect box(view.Left + 4, top, caption.horizontalAdvance("Marker Groups"), caption.height());
  // Counts pixels whose red, green and blue are all 0xFF, ignoring alpha; caption text drawn in
  // white shows up in this count.
  const auto whiteIn = [&](QRect part) {
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
      for (int x = part.left(); x <= part.right(); ++x)
        count += (screen.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu;
    return count;
  };
  const QRect upper(box.topLeft(), QSize(box.width(), box.height() / 2));
  // The lower half starts one pixel below the upper half and runs to the box's bottom-right
  // corner.
  const QRect lower(upper.bottomLeft() + QPoint(0, 1), box.bottomRight());
  EXPECT_GT(whiteIn(upper), 10);
  EXPECT_GT(whiteIn(lower), 10) << "the lower half of the caption is not covered";
  EXPECT_FALSE(QRect(plot.Left, plot.Top, plot.Width(), plot.Height()).intersects(box));
}

TEST_F(WaterfallLegend, CustomRowsAndHandledClicksOpenNothing) {
  // A custom group is placed after the six built-in groups, and its second item is named "Item2"
  // by default.
  TNXLegendGroupCollectionItem& custom = Legend().GetCustomGroups()->Add();
  custom.GetItems()->Add();
  custom.GetItems()->Add();
  EXPECT_EQ(custom.GetItems()->GetItem(1).GetName(), "Item2");
  EXPECT_EQ(Legend().Groups().back(), custom.GetLegendGroup());
  std::vector<int> clicked;
  custom.GetLegendGroup()->SetOnItemClick(
      [&](TPersistent*, int row, bool&) { clicked.push_back(row); });
  Click(Waterfall, Row(1));
  EXPECT_EQ(clicked, (std::vector<int>{1}));
  EXPECT_EQ(Opened.Count, 0);

  // Clearing the custom groups also removes their legend groups.
  Legend().GetCustomGroups()->Clear();
  EXPECT_EQ(Legend().Groups().size(), 6u);
  Waterfall.GetLabels()->Add();
  bool stop = true;
  // Whatever stop holds becomes handled. While it is true the click ends at the handler; once it
  // is false, the labels page opens.
  Legend().GetLabels()->SetOnItemClick([&](TPersistent*, int, bool& handled) { handled = stop; });
  Click(Waterfall, Row(0));
  EXPECT_EQ(Opened.Count, 0);
  stop = false;
  Click(Waterfall, Row(0));
  // Labels is the sixth built-in group, so its page is 5.
  EXPECT_EQ(Opened.Page, 5);
}

TEST_F(WaterfallLegend, DisabledButtonsOnlyScrollWithTheWheel) {
  // Sixty labels do not fit in 300 pixels, which leaves the legend room to scroll.
  for (int i = 0; i < 60; ++i) Waterfall.GetLabels()->Add();
  Legend().GetButtons()->SetEnabled(false);
  Click(Waterfall, Row(0));
  EXPECT_EQ(Opened.Count, 0);
  // Groups()[5] is the labels group; with the buttons disabled, a click does not even highlight a
  // row.
  EXPECT_EQ(Legend().Groups()[5]->FHighlightedItemIndex, -1);
  const QPoint at = Row(3);
  // An angle delta of -120 is one notch down, which moves the scroll position by 10.
  QWheelEvent wheel(QPointF(at), QPointF(Waterfall.mapToGlobal(at)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&Waterfall, &wheel);
  EXPECT_EQ(Legend().GetScrollPos(), 10);
  const TRect view = Legend().GetDrawRect();
  // The down button sits in the bottom-right corner. While disabled, it neither scrolls nor starts
  // the repeat timer.
  Click(Waterfall, QPoint(view.Right - 10, view.Bottom - 10));  // the down button
  EXPECT_EQ(Legend().GetScrollPos(), 10);
  EXPECT_FALSE(Legend().RepeatTimer().isActive());
}

TEST_F(WaterfallLegend, ScrollButtonsRepeat) {
  for (int i = 0; i < 60; ++i) Waterfall.GetLabels()->Add();
  Layout();
  const TRect view = Legend().GetDrawRect();
  const QPoint down(view.Right - 10, view.Bottom - 10);
  const QPoint up(view.Right - 10, view.Top + 5);
  Send(Waterfall, QEvent::MouseMove, up);
  // Button ID 0 means no button is highlighted, 1 is up and 2 is down. At scroll 0 the up button
  // is disabled.
  EXPECT_EQ(Legend().GetHighlightButtonID(), 0);  // nothing above yet: disabled
  Send(Waterfall, QEvent::MouseMove, down);
  EXPECT_EQ(Legend().GetHighlightButtonID(), 2);
  // A press scrolls by 10 at once and starts a 400 ms timer; each repeat then scrolls another 10
  // and drops the interval to 50 ms.
  Send(Waterfall, QEvent::MouseButtonPress, down);
  EXPECT_EQ(Legend().GetScrollPos(), 10);
  EXPECT_TRUE(Legend().RepeatTimer().isActive());
  EXPECT_EQ(Legend().RepeatTimer().interval(), 400);
  Legend().RepeatScroll();  // as the timer does
  EXPECT_EQ(Legend().RepeatTimer().interval(), 50);
  EXPECT_EQ(Legend().GetScrollPos(), 20);
  Send(Waterfall, QEvent::MouseButtonRelease, down);
  EXPECT_FALSE(Legend().RepeatTimer().isActive());
  // Two hundred steps of 10 is more than the content needs. Scrolling stops once the bottom of the
  // content fits inside the widget.
  for (int i = 0; i < 200; ++i) Legend().RepeatScroll();  // stops once the last row shows
  const int end = Legend().GetScrollPos();
  EXPECT_LE(Legend().GetContentHeight() + view.Top - end, Waterfall.height());
  Send(Waterfall, QEvent::MouseMove, down);
  EXPECT_EQ(Legend().GetHighlightButtonID(), 0);  // nothing below: disabled
  Send(Waterfall, QEvent::MouseMove, up);
  EXPECT_EQ(Legend().GetHighlightButtonID(), 1);
  Send(Waterfall, QEvent::MouseButtonPress, up);
  EXPECT_EQ(Legend().GetScrollPos(), end - 10);
  Send(Waterfall, QEvent::MouseButtonRelease, up);
  QImage grab = Render(Waterfall);
  grab.save(TestArtifactPath("legend-scrolled.png"));
}

// A highlighted row has its box on the screen, never on paper.
TEST_F(WaterfallLegend, HighlightBoxNotPrinted) {
  Waterfall.GetWaterfallCursors()->Add();
  const QPoint at = Row(0);
  Send(Waterfall, QEvent::MouseMove, at);
  ASSERT_EQ(Legend().GetCursors()->FHighlightedItemIndex, 0);
  const TRect view = Legend().GetDrawRect();
  // Half the text height above the row middle, plus one pixel, is the top of the highlight box.
  const int d = Legend().TextHeight() / 2;
  const QPoint corner(view.Left + 4, at.y() - d + 1);  // the box's left border
  const QImage screen = Render(Waterfall);
  screen.save(TestArtifactPath("legend-highlight.png"));
  // On screen the box has a green border and a fill of (0,128,0).
  EXPECT_EQ(screen.pixelColor(corner), QColor(Qt::green));
  EXPECT_EQ(screen.pixelColor(corner + QPoint(1, 0)), QColor(Qt::green));   // a corner pixel
  EXPECT_EQ(screen.pixelColor(view.Right - 8, at.y()), QColor(0, 128, 0));  // the fill
  TVLBasicBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(Waterfall.width(), Waterfall.height());
  // Drawing through DrawToBitmap leaves the border's pixel without the green.
  Waterfall.DrawToBitmap(bitmap, bitmap.Canvas(), true);
  EXPECT_NE(bitmap.Image().pixelColor(corner), QColor(Qt::green));

  // A Leave event clears the highlighted row.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&Waterfall, &leave);
  EXPECT_EQ(Legend().GetCursors()->FHighlightedItemIndex, -1);
}

// The dialog a click opens may delete the clicked item; the legend then must not use it.
TEST_F(WaterfallLegend, ADialogThatDeletesTheItem) {
  Waterfall.GetLabels()->Add();
  Waterfall.GetLabels()->Add();
  // Clearing the labels while the dialog would be open deletes the row that was clicked.
  OnOpen = [this] { Waterfall.GetLabels()->Clear(); };
  const QPoint at = Row(1);
  Click(Waterfall, at);
  EXPECT_EQ(Opened.Count, 1);
  // After the deletion, a later move and render must find no row to highlight.
  Send(Waterfall, QEvent::MouseMove, at + QPoint(0, 1));
  Render(Waterfall);
  EXPECT_EQ(Legend().GetLabels()->FHighlightedItemIndex, -1);
}

TEST_F(WaterfallLegend, FormKeepsSettingsAndCustomGroups) {
  // Registration lets ReadForm create these classes from their names.
  NXRegisterWaterfall();
  RegisterClasses({&TNXLegendGroupCollectionItem::StaticClassInfo()});
  const std::string fresh = WriteForm(Waterfall);
  // An untouched legend writes nothing to the form.
  EXPECT_EQ(fresh.find("Legend"), std::string::npos) << fresh;
  Legend().GetFont()->SetSize(11);
  Legend().GetButtons()->SetGlyphColor(clRed);
  Legend().GetCursors()->SetVisible(false);
  Legend().GetZones()->GetCaption()->SetText("Areas");
  TNXLegendGroupCollectionItem& custom = Legend().GetCustomGroups()->Add();
  custom.GetLegendGroup()->GetCaption()->SetText("Mine");
  custom.GetItems()->Add().GetPen()->SetColor(clBlue);
  custom.GetItems()->Add();
  const std::string text = WriteForm(Waterfall);
  TNXWaterfall copy(nullptr);
  ReadForm(text, copy);
  // Reading the form and writing it again gives the same text, so no setting is lost or added.
  EXPECT_EQ(WriteForm(copy), text);
  TNXDataDisplayLegendView& legend = *copy.GetLegend();
  EXPECT_EQ(legend.GetFont()->GetSize(), 11);
  EXPECT_EQ(legend.GetButtons()->GetGlyphColor(), clRed);
  EXPECT_FALSE(legend.GetCursors()->GetVisible());
  EXPECT_EQ(legend.GetZones()->CaptionText(), "Areas");
  ASSERT_EQ(legend.GetCustomGroups()->Count(), 1);
  TNXLegendGroupCollectionItem& read = legend.GetCustomGroups()->GetItem(0);
  // The custom item takes its display name from its group's caption text.
  EXPECT_EQ(read.GetDisplayName(), "Mine");
  ASSERT_EQ(read.GetItems()->Count(), 2);
  EXPECT_EQ(read.GetItems()->GetItem(0).GetPen()->GetColor(), clBlue);
  EXPECT_EQ(legend.Groups().back(), read.GetLegendGroup());
}

}  // namespace
