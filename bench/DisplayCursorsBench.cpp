// Cursors and cursor links side by side with bare work: 20 cursors and 20 labelled links drawn
// into a 1920 x 1080 display through the canvas against a bare QPainter loop drawing the same
// lines and texts, and the hit test of 100 cursors at one mouse point.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/display/TestOverlayDisplay.h"
#include "QtBenchApplication.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPairs = 10;  // 10 vertical and 10 horizontal cursors, 20 links among them

using qt_bench::App;

struct TBenchDisplay {
  explicit TBenchDisplay(int cursors = 2 * kPairs) {
    display.resize(kWidth, kHeight);
    display.X().SetDataMax(1000);
    display.Y().SetDataRange(0, 100);
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(kWidth, kHeight);
    display.DrawToBitmap(picture, picture.Canvas(), true);  // lays the views out
    auto& list = *display.GetDisplayCursors();
    for (int i = 0; i < cursors; ++i) {
      TNXDisplayCursor& cursor = list.Add();
      const bool vertical = i % 2 == 0;
      cursor.SetKind(vertical ? TNXDisplayCursorKind::ckVertical
                              : TNXDisplayCursorKind::ckHorizontal);
      cursor.GetPosition()->SetX(40.0 + 45 * (i / 2 % kPairs));
      cursor.GetPosition()->SetY(5.0 + 4.5 * (i / 2 % kPairs));
    }
  }
  // Links between neighbouring cursors of one kind, their lines spread over the view.
  void AddLinks() {
    auto& cursors = *display.GetDisplayCursors();
    auto& links = *display.GetCursorLinks();
    for (int i = 0; i < 2 * kPairs; ++i) {
      TNXDisplayCursorLink& link = links.Add();
      const int first = i % 2 + 2 * (i / 2 % (kPairs - 1));
      link.SetBeginCursor(&cursors.GetItem(first));
      link.SetEndCursor(&cursors.GetItem(first + 2));
      link.GetMeasurementLine()->SetX(-90.0 + 9 * (i / 2));
      link.GetMeasurementLine()->SetY(-90.0 + 9 * (i / 2));
    }
  }
  display_test::TOverlayTestDisplay display{nullptr};
  TVLBasicBitmap picture;
};

void CursorsAndLinksThroughTheCanvas(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  bench.AddLinks();
  TRBCanvasImpl canvas(bench.picture.Canvas());
  for (auto _ : state) {
    bench.display.DrawOverlays(canvas, false);
    bench.picture.Picture();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CursorsAndLinksThroughTheCanvas)->Unit(benchmark::kMicrosecond);

// The same 20 cursor lines, 20 dotted measurement lines and 20 boxed labels.
void BareLinesAndTexts(benchmark::State& state) {
  App();
  TBenchDisplay bench;
  const TRect view = bench.display.Plot().GetDrawRect();
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  target.fill(Qt::black);
  QFont font("Liberation Sans");
  font.setPointSize(8);
  const QFontMetrics metrics(font);
  QPen dotted(Qt::yellow, 1, Qt::DotLine);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.setFont(font);
    for (int i = 0; i < 2 * kPairs; ++i) {
      const int p = view.Left + 50 + 85 * (i / 2);
      const int q = view.Top + 40 + 45 * (i / 2);
      painter.setPen(Qt::red);
      if (i % 2 == 0)
        painter.drawLine(p, view.Top + 1, p, view.Bottom);
      else
        painter.drawLine(view.Left + 1, q, view.Right - 1, q);
      painter.setPen(dotted);
      painter.drawLine(p, q, p + 90, q);
      const QString text = QString::number(45.0 * (i % 3 + 1));
      const QRect box = metrics.boundingRect(text);
      painter.fillRect(p, q - box.height(), box.width(), box.height(), Qt::black);
      painter.setPen(Qt::white);
      painter.drawText(p, q - metrics.descent(), text);
    }
    painter.end();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareLinesAndTexts)->Unit(benchmark::kMicrosecond);

void HitTestOf100Cursors(benchmark::State& state) {
  App();
  TBenchDisplay bench(100);
  const TRect view = bench.display.Plot().GetDrawRect();
  TNXHighlightInfo info;
  auto& cursors = *bench.display.GetDisplayCursors();
  int hits = 0;
  for (auto _ : state) {
    for (int i = cursors.Count() - 1; i >= 0; --i)
      hits += cursors.GetItem(i).HitTest(info, view.Left + 7, view.Top + 7, view) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * cursors.Count());
}
BENCHMARK(HitTestOf100Cursors)->Unit(benchmark::kMicrosecond);

}  // namespace
