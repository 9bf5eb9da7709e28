// The screen buffer of the waterfall: where rows and values land in both orientations, forwards
// and reversed, how many values are coloured per paint, the background of the empty part, the
// level scaling, the stride, and what the window shows after a repaint.
#include <QBackingStore>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

// A waterfall of `rows` rows over a fixed level range 0..100, grey-coloured.
void Prepare(TCountingWaterfall& waterfall, int rows, bool vertical, bool reversed) {
  waterfall.resize(200, 150);
  waterfall.XAxis().SetSamples(rows);
  waterfall.SetVertical(vertical);
  waterfall.XAxis().SetReversed(reversed);
  TNXLevelAxis& axis = *waterfall.GetLevels()->GetAxis();
  axis.SetAutoscale(false);
  axis.SetMin(0);
  axis.SetMax(100);
}

// A row of three values: row number r gives 10r, 10r + 1, 10r + 2.
INXRealBufferRef Numbered(int r) {
  return Row({10.0 * r, 10.0 * r + 1, 10.0 * r + 2});
}

// The buffer position of value k of history row i.
std::pair<int, int> Position(TNXWaterfall& waterfall, int i, int k) {
  const int n = waterfall.XAxis().GetRowBound();
  const int m = waterfall.GetRowSize();
  const int row = waterfall.XAxis().GetReversedValue() ? n - 1 - i : i;
  return waterfall.GetVertical() ? std::pair{k, row} : std::pair{row, m - 1 - k};
}

std::uint32_t ValueAt(TNXWaterfall& waterfall, int i, int k) {
  const auto [x, y] = Position(waterfall, i, k);
  return BufferPixel(waterfall, x, y);
}

}  // namespace

TEST(WaterfallRender, RowsLandByOrientationAndDirection) {
  struct TCase {
    bool Vertical, Reversed;
  };
  for (const TCase& c :
       {TCase{false, false}, TCase{false, true}, TCase{true, false}, TCase{true, true}}) {
    SCOPED_TRACE(std::string(c.Vertical ? "vertical" : "horizontal") +
                 (c.Reversed ? " reversed" : ""));
    TCountingWaterfall waterfall(nullptr);
    Prepare(waterfall, 6, c.Vertical, c.Reversed);
    waterfall.SetColor(TColor(0x000080));
    for (int r = 1; r <= 4; ++r) waterfall.AddInputBuffer(Numbered(r));
    Render(waterfall);
    // Four rows, then two columns (or lines) of the control's colour, red kept red.
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ValueAt(waterfall, i, k), std::uint32_t(GreyPixel(10.0 * (i + 1) + k, 100)));
    for (int i = 4; i < 6; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ValueAt(waterfall, i, k), 0x800000u) << i;

    // One row per paint up to a full history, then row 7 scrolls the buffer by one row and is
    // the only row coloured.
    for (int r = 5; r <= 6; ++r) {
      waterfall.AddInputBuffer(Numbered(r));
      Render(waterfall);
    }
    waterfall.ColorCalls = 0;
    waterfall.ColorFetches = 0;
    waterfall.AddInputBuffer(Numbered(7));
    Render(waterfall);
    EXPECT_EQ(waterfall.ColorCalls, 3);
    EXPECT_EQ(waterfall.ColorFetches, 1);
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ValueAt(waterfall, i, k), std::uint32_t(GreyPixel(10.0 * (i + 2) + k, 100)))
            << i << "," << k;
  }
}

// A scrolled history shows the picture of the same rows drawn afresh, in every orientation and
// direction, and also when zoomed into part of the history.
TEST(WaterfallRender, ScrolledPictureEqualsAFreshOne) {
  for (const bool vertical : {false, true}) {
    for (const bool reversed : {false, true}) {
      for (const bool zoomed : {false, true}) {
        SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") +
                     (reversed ? " reversed" : "") + (zoomed ? " zoomed" : ""));
        TCountingWaterfall scrolled(nullptr), fresh(nullptr);
        for (TCountingWaterfall* waterfall : {&scrolled, &fresh}) {
          Prepare(*waterfall, 7, vertical, reversed);
          waterfall->resize(230, 170);
        }
        for (int r = 1; r <= 7; ++r) scrolled.AddInputBuffer(Numbered(r));
        Render(scrolled);
        for (int r = 8; r <= 11; ++r) {  // one row per paint: the ring turns
          scrolled.AddInputBuffer(Numbered(r));
          Render(scrolled);
        }
        for (int r = 5; r <= 11; ++r) fresh.AddInputBuffer(Numbered(r));
        Render(fresh);
        if (zoomed) {
          for (TCountingWaterfall* waterfall : {&scrolled, &fresh})
            waterfall->XAxis().ZoomToDataRange(1.5, 4.5, TNXZoomOperation::zoZoom, true);
        }
        EXPECT_TRUE(Render(scrolled) == Render(fresh));
      }
    }
  }
}

// While the history fills, one row per paint, the screen buffer's empty part shows the control's
// colour as a fresh buffer of the same rows does, also after the colour, the direction or the
// rows changed.
TEST(WaterfallRender, AFillingHistoryShowsWhatAFreshOneShows) {
  struct TCase {
    const char* Name;
    bool Vertical;
    std::function<void(TCountingWaterfall&)> Change;  // after the third row
    int FirstKept;                                    // the oldest row the history keeps
  };
  const auto recolour = [](TCountingWaterfall& w) { w.SetColor(TColor(0x204060)); };
  const auto reverse = [](TCountingWaterfall& w) { w.XAxis().SetReversed(true); };
  const auto clear = [](TCountingWaterfall& w) { w.Clear(); };
  for (const TCase& c :
       {TCase{"rows only", false, [](TCountingWaterfall&) {}, 1},
        TCase{"colour", false, recolour, 1}, TCase{"colour", true, recolour, 1},
        TCase{"direction", false, reverse, 1}, TCase{"direction", true, reverse, 1},
        TCase{"clear", false, clear, 4}, TCase{"clear", true, clear, 4}}) {
    SCOPED_TRACE(std::string(c.Name) + (c.Vertical ? " vertical" : ""));
    TCountingWaterfall filled(nullptr), fresh(nullptr);
    for (TCountingWaterfall* waterfall : {&filled, &fresh})
      Prepare(*waterfall, 8, c.Vertical, false);
    for (int r = 1; r <= 6; ++r) {
      if (r == 4) c.Change(filled);
      filled.AddInputBuffer(Numbered(r));
      Render(filled);
    }
    c.Change(fresh);
    for (int r = c.FirstKept; r <= 6; ++r) fresh.AddInputBuffer(Numbered(r));
    Render(fresh);
    EXPECT_TRUE(filled.GetDataViewObject()->ScreenBufferInOrder() ==
                fresh.GetDataViewObject()->ScreenBufferInOrder());
  }
}

// A clear, by Clear or by the start a source sends, then fewer rows than the history held: the
// positions the new rows do not reach show the control's colour, in the screen buffer and in an
// export, as on a fresh waterfall given the same rows.
TEST(WaterfallRender, FewerRowsAfterAClearLeaveNoOldRows) {
  struct TCase {
    const char* Name;
    std::function<void(TCountingWaterfall&)> Clear;
  };
  const auto start = [](TCountingWaterfall& w) {
    NXRegisterSignalStreamTypes();
    TNXFJRealSourcePin source(nullptr, nullptr);
    source.Connect(*w.GetInputPin());
    source.Notify(std::make_shared<TFJStartOperation>());
  };
  for (const bool vertical : {false, true}) {
    for (const TCase& c :
         {TCase{"Clear", [](TCountingWaterfall& w) { w.Clear(); }}, TCase{"start", start}}) {
      SCOPED_TRACE(std::string(c.Name) + (vertical ? " vertical" : " horizontal"));
      TCountingWaterfall cleared(nullptr), fresh(nullptr);
      for (TCountingWaterfall* waterfall : {&cleared, &fresh}) {
        Prepare(*waterfall, 8, vertical, false);
        waterfall->SetColor(TColor(0x000080));
      }
      for (int r = 1; r <= 5; ++r) {
        cleared.AddInputBuffer(Numbered(r));
        Render(cleared);
      }
      for (TCountingWaterfall* waterfall : {&cleared, &fresh}) {
        c.Clear(*waterfall);
        for (int r = 6; r <= 7; ++r) {
          waterfall->AddInputBuffer(Numbered(r));
          Render(*waterfall);
        }
      }
      EXPECT_TRUE(cleared.GetDataViewObject()->ScreenBufferInOrder() ==
                  fresh.GetDataViewObject()->ScreenBufferInOrder());
      TBitmap clearedCopy, freshCopy;
      cleared.CopyToBitmap(clearedCopy);
      fresh.CopyToBitmap(freshCopy);
      EXPECT_TRUE(clearedCopy.Image() == freshCopy.Image());
    }
  }
}

// When every value is coloured again, and when nothing is.
TEST(WaterfallRender, FullAndIncrementalRenders) {
  struct TCase {
    const char* Name;
    std::function<void(TCountingWaterfall&)> Change;
    int ExpectedCalls;
  };
  for (const TCase& c : {
           TCase{"no change", [](TCountingWaterfall&) {}, 0},
           TCase{"level maximum",
                 [](TCountingWaterfall& w) { w.GetLevels()->GetAxis()->SetMax(50); }, 8 * 3},
           TCase{"ten rows at once",
                 [](TCountingWaterfall& w) {
                   for (int r = 0; r < 10; ++r) w.AddInputBuffer(Numbered(r));
                 },
                 8 * 3},
           TCase{"forced", [](TCountingWaterfall& w) { w.InvalidateFullRedraw(); }, 8 * 3},
           TCase{"direction", [](TCountingWaterfall& w) { w.XAxis().SetReversed(true); }, 8 * 3},
       }) {
    SCOPED_TRACE(c.Name);
    TCountingWaterfall waterfall(nullptr);
    Prepare(waterfall, 8, false, false);
    for (int r = 0; r < 8; ++r) waterfall.AddInputBuffer(Numbered(r));
    Render(waterfall);
    waterfall.ColorCalls = 0;
    c.Change(waterfall);
    Render(waterfall);
    EXPECT_EQ(waterfall.ColorCalls, c.ExpectedCalls);
  }
}

// Levels: grey rows over 0..100, an empty range, the logarithmic scale and NaN; a row shorter
// than the oldest shows the control's colour for its missing values.
TEST(WaterfallRender, LevelsMapToColours) {
  TCountingWaterfall waterfall(nullptr);
  Prepare(waterfall, 5, false, false);
  waterfall.SetColor(TColor(0x000080));
  for (double v : {10, 30, 50, 70, 90}) waterfall.AddInputBuffer(Row({v, v}));
  Render(waterfall);
  const std::vector<std::uint32_t> greys{26, 76, 128, 178, 230};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ValueAt(waterfall, i, 0), greys[std::size_t(i)] * 0x010101u) << i;

  struct TRecord {
    double Value, Max;
  };
  std::vector<TRecord> calls;
  auto record = [&](double value, double max) {
    calls.push_back({value, max});
    return 0;
  };
  TNXWaterfallDataView& view = *waterfall.GetDataViewObject();
  waterfall.XAxis().SetSamples(2);
  waterfall.AddInputBuffer(Row({0, 1e9, -1e9, std::nan("")}));
  waterfall.AddInputBuffer(Row({5}));
  Render(waterfall);
  // The short row shows the control's colour for the values it lacks.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ValueAt(waterfall, 1, k), 0x800000u) << k;
  const std::deque<INXRealBufferRef>& rows = waterfall.Buffers().History();
  view.RenderRows(0, 10, 10, false, rows, record);
  ASSERT_EQ(calls.size(), 5u);  // four values, then one of the short row
  for (const TRecord& call : calls) EXPECT_EQ(call.Max, 1);
  EXPECT_EQ(calls[0].Value, 0);
  calls.clear();
  view.RenderRows(0, -9, 99, true, rows, record);
  EXPECT_EQ(calls[0].Value, 1);  // SignedLog10(0) - SignedLog10(-9)
  EXPECT_EQ(calls[0].Max, 3);
  EXPECT_EQ(calls[1].Value, 3);  // clamped to the top
  EXPECT_EQ(calls[2].Value, 0);  // clamped to the bottom
  EXPECT_EQ(calls[3].Value, 0);  // NaN: the bottom colour
}

// One row of one value spans no row and no bin: the span counts as one and the value fills the
// plot.
TEST(WaterfallRender, SingleValueFillsThePlot) {
  TCountingWaterfall waterfall(nullptr);
  Prepare(waterfall, 1, false, false);
  waterfall.AddInputBuffer(Row({50}));
  const QImage picture = Render(waterfall);
  const TRect plot = waterfall.GetDataViewObject()->GetDrawRect();
  const QRgb centre = picture.pixel((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2);
  EXPECT_EQ(centre & 0xFFFFFFu, std::uint32_t(GreyPixel(50, 100)));
}

// On screen the control paints into its own bitmap, where the scaled rows overwrite the middle
// of the plot and what lies under them is left out. The data view shows what the export shows,
// and a paint whose new rows cover less than the last picture leaves no trace of it.
TEST(WaterfallRender, ScreenPictureMatchesTheExport) {
  QWidget host;
  TCountingWaterfall waterfall(nullptr);
  waterfall.setParent(&host);
  Prepare(waterfall, 6, false, false);
  waterfall.SetColor(TColor(0x000080));
  host.resize(waterfall.size());
  host.show();
  auto plot = [&] {
    const TRect view = waterfall.GetDataViewObject()->GetDrawRect();
    return QRect(view.Left, view.Top, view.Width(), view.Height());
  };
  for (int r = 1; r <= 6; ++r) waterfall.AddInputBuffer(Numbered(r));
  waterfall.grab();  // takes the rows in; the bin axis then lays the control out anew
  const QImage screen = waterfall.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(screen.copy(plot()) == Render(waterfall).copy(plot()));
  EXPECT_NE(screen.pixel(plot().center()) & 0xFFFFFFu, 0x800000u);
  for (int r = 0; r < 6; ++r) waterfall.AddInputBuffer(Filled(1, 0));
  const QImage bare = waterfall.grab().toImage();
  EXPECT_EQ(bare.pixel(plot().center()) & 0xFFFFFFu, 0x800000u) << "rows without values";
}

// A repaint on screen scales the rows once, straight into the window's picture, when nothing is
// drawn over them, and through the control's own bitmap when something is (here a cursor): the
// window shows what grab() and (without overlays) the export show, in every orientation and
// direction, also after the ring has turned.
TEST(WaterfallRender, WindowShowsTheExportAfterARepaint) {
  struct TCase {
    bool Vertical, Reversed, Cursor;
  };
  for (const TCase c :
       {TCase{false, false, false}, TCase{false, true, false}, TCase{true, false, false},
        TCase{true, true, false}, TCase{false, false, true}}) {
    SCOPED_TRACE(std::string(c.Vertical ? "vertical" : "horizontal") +
                 (c.Reversed ? " reversed" : "") + (c.Cursor ? " with a cursor" : ""));
    QCursor::setPos(5000, 5000);  // the mouse elsewhere: no toolbar, no readout
    QWidget host;
    TCountingWaterfall waterfall(nullptr);
    waterfall.setParent(&host);
    Prepare(waterfall, 6, c.Vertical, c.Reversed);
    waterfall.SetColor(TColor(0x000080));
    if (c.Cursor) waterfall.GetWaterfallCursors()->Add();
    host.resize(waterfall.size());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int r = 1; r <= 9; ++r) {
      waterfall.AddInputBuffer(Numbered(r));
      waterfall.repaint();
    }
    const auto* screen = dynamic_cast<QImage*>(host.backingStore()->paintDevice());
    ASSERT_NE(screen, nullptr);
    const QRect area(waterfall.mapTo(&host, QPoint(0, 0)), waterfall.size());
    const QImage shown = screen->copy(area).convertToFormat(QImage::Format_RGB32);
    // grab() paints into a picture of its own, through the control's bitmap.
    EXPECT_TRUE(shown == waterfall.grab().toImage().convertToFormat(QImage::Format_RGB32));
    if (!c.Cursor) {
      EXPECT_TRUE(shown == Render(waterfall));
    }
    const TRect plot = waterfall.GetDataViewObject()->GetDrawRect();
    const QPoint centre((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2);
    EXPECT_NE(shown.pixel(centre) & 0xFFFFFFu, 0x800000u) << "the rows show";
  }
}

// New rows that reach the resting mouse bring its readout in the repaint that takes them in:
// the window shows what grab() shows, readout included.
TEST(WaterfallRender, NewRowsUnderTheRestingMouseShowItsReadout) {
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    QWidget host;
    TCountingWaterfall waterfall(nullptr);
    waterfall.setParent(&host);
    Prepare(waterfall, 6, vertical, false);
    waterfall.GetMainToolBar()->SetVisible(false);
    host.resize(waterfall.size());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int r = 1; r <= 2; ++r) waterfall.AddInputBuffer(Numbered(r));
    waterfall.repaint();  // takes the rows in; the bin axis then lays the control out anew
    waterfall.repaint();
    // The mouse rests over history position 4 of 6, past the two rows.
    const TRect plot = waterfall.GetDataViewObject()->GetDrawRect();
    const double along = 4.2 / 6;
    const QPointF mouse =
        vertical
            ? QPointF((plot.Left + plot.Right) / 2.0, plot.Top + along * (plot.Bottom - plot.Top))
            : QPointF(plot.Left + along * (plot.Right - plot.Left), (plot.Top + plot.Bottom) / 2.0);
    QMouseEvent move(QEvent::MouseMove, mouse, waterfall.mapToGlobal(mouse), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&waterfall, &move);
    waterfall.repaint();
    ASSERT_FALSE(waterfall.GetDataViewObject()->FIsHighlighted);
    for (int r = 3; r <= 6; ++r) waterfall.AddInputBuffer(Numbered(r));
    waterfall.repaint();
    ASSERT_TRUE(waterfall.GetDataViewObject()->FIsHighlighted);
    const auto* screen = dynamic_cast<QImage*>(host.backingStore()->paintDevice());
    ASSERT_NE(screen, nullptr);
    const QRect area(waterfall.mapTo(&host, QPoint(0, 0)), waterfall.size());
    const QImage shown = screen->copy(area).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == waterfall.grab().toImage().convertToFormat(QImage::Format_RGB32));
  }
}

TEST(WaterfallRender, StrideIsPaddedToFourPixels) {
  for (const auto& [width, stride] :
       std::vector<std::pair<int, int>>{{5, 32}, {8, 32}, {0, 0}, {1, 16}})
    EXPECT_EQ(TNXBasicWaterfallDataView::StrideFor(width), stride) << width;
}
