// The waterfall's two hot paths, each beside a bare form of the same work:
// - a synchronous repaint of a shown waterfall with one new row each: at 1920 x 1080 with a
//   history as wide as the plot (1024-value rows, full history), with the mouse away from the
//   control (the rows scaled straight into the window) and over its plot (the toolbar shows over
//   the rows, which then go through the control's own bitmap), and at the main window's own size
//   and settings (4096 rows of 128 values, level autoscale off); beside a bare ring of 1920 x 1080
//   pixels drawn unscaled into a picture of that size, and a bare widget of that size that scales
//   a ring of columns into itself (one column rewritten, two drawImage calls each);
// - the insert of a 1024-value row (AddInputBuffer, then the move into a full 4096-row history)
//   beside a locked deque push/pop with std::minmax_element over the row.
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "NXWaterfall.h"
#include "QtBenchApplication.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kValues = 1024;

using qt_bench::App;

INXRealBufferRef SpectrumRow(int number, int size = kValues) {
  std::vector<double> values(static_cast<std::size_t>(size));
  for (int k = 0; k < size; ++k) values[std::size_t(k)] = (k * 7 + number * 13) % 1000;
  return TNXRealBuffer::CreateData(values.data(), std::uint32_t(size));
}

// A bare widget that keeps its picture in a ring of columns: each paint rewrites one column and
// draws the ring, oldest column first, with two drawImage calls.
class TRingBlitWidget : public QWidget {
 public:
  TRingBlitWidget() : FRing(kWidth, kValues, QImage::Format_RGB32) {
    FRing.fill(Qt::darkBlue);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 public:
  void paintEvent(QPaintEvent*) override {
    ++Paints;
    for (int y = 0; y < kValues; ++y)
      reinterpret_cast<QRgb*>(FRing.scanLine(y))[FColumn] = qRgb(y % 256, FColumn % 256, 40);
    FColumn = (FColumn + 1) % kWidth;
    QPainter painter(this);
    const int split = (kWidth - FColumn) * width() / kWidth;
    painter.drawImage(QRect(0, 0, split, height()), FRing,
                      QRect(FColumn, 0, kWidth - FColumn, kValues));
    painter.drawImage(QRect(split, 0, width() - split, height()), FRing,
                      QRect(0, 0, FColumn, kValues));
  }

  int Paints = 0;

 private:
  QImage FRing;
  int FColumn = 0;
};

// How a repaint run starts: with `Filling`, the history starts a quarter full and is still
// filling when the run ends (at most three quarters of its rows are repainted in); with
// `MouseOver`, the mouse rests over the middle of the plot, else away from the control.
struct TRepaintRun {
  bool Filling = false;
  bool MouseOver = false;
};

// Puts the mouse at the middle of the waterfall's plot; the control takes it in as a user's
// mouse move, so that its toolbar shows.
void RestMouseOverPlot(TNXWaterfall& waterfall) {
  const TRect plot = waterfall.GetDataViewObject()->GetDrawRect();
  const QPoint middle((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2);
  QCursor::setPos(waterfall.mapToGlobal(middle));
  QMouseEvent move(QEvent::MouseMove, QPointF(middle), QPointF(waterfall.mapToGlobal(middle)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&waterfall, &move);
}

// A waterfall shown at `width` x `height` with a full history of `values`-value rows, repainted
// with one new row each time. A history of 0 makes it as wide as the plot.
void Repaint(benchmark::State& state, int width, int height, int history, int values,
             const std::function<void(TNXWaterfall&)>& configure, TRepaintRun run = {}) {
  App();
  QWidget host;  // made first: the waterfall leaves it before it goes
  TNXWaterfall waterfall(nullptr);
  host.resize(width, height);
  waterfall.setParent(&host);
  waterfall.setGeometry(0, 0, width, height);
  if (configure) configure(waterfall);
  QCursor::setPos(width + 100, height + 100);  // the mouse elsewhere: no toolbar over the rows
  host.show();
  QApplication::processEvents();
  waterfall.AddInputBuffer(SpectrumRow(0, values));
  waterfall.repaint();  // takes the row in; the bin axis then lays the plot out anew
  if (history > 0) waterfall.XAxis().SetSamples(history);
  // The history's axis takes room by its labels: the plot's width settles within a few layouts.
  auto plotWidth = [&] { return waterfall.GetDataViewObject()->GetWidth(); };
  for (int pass = 0; history == 0 && pass < 4 && waterfall.XAxis().GetRowBound() != plotWidth();
       ++pass) {
    waterfall.XAxis().SetSamples(plotWidth());
    waterfall.repaint();
  }
  history = waterfall.XAxis().GetRowBound();
  for (int i = 0; i < (run.Filling ? history / 4 : history); ++i)
    waterfall.AddInputBuffer(SpectrumRow(i, values));
  if (run.MouseOver) RestMouseOverPlot(waterfall);
  waterfall.repaint();
  // The path measured: the rows straight to the window only when nothing is drawn over them.
  if (waterfall.DrawsOverRows() != run.MouseOver)
    return state.SkipWithError(run.MouseOver ? "nothing is drawn over the rows"
                                             : "something is drawn over the rows");
  std::vector<INXRealBufferRef> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(SpectrumRow(i, values));
  int next = 0;
  for (auto _ : state) {
    waterfall.AddInputBuffer(rows[std::size_t(next++ % 64)]);
    waterfall.repaint();
  }
  if (waterfall.GetNewRowCount() != 0) state.SkipWithError("a repaint left rows uncoloured");
  state.counters["history"] = history;
}

void FixedLevels(TNXWaterfall& waterfall) {
  waterfall.GetLevels()->GetAxis()->SetAutoscale(false);
}

void WaterfallRepaint(benchmark::State& state) {
  Repaint(state, kWidth, kHeight, 0, kValues, FixedLevels);
}
BENCHMARK(WaterfallRepaint)->Unit(benchmark::kMicrosecond);

// The same with the mouse resting over the plot: the toolbar over the rows.
void WaterfallRepaintMouseOver(benchmark::State& state) {
  Repaint(state, kWidth, kHeight, 0, kValues, FixedLevels, {.MouseOver = true});
}
BENCHMARK(WaterfallRepaintMouseOver)->Unit(benchmark::kMicrosecond);

// The main window's waterfall: its size, its form's settings and the analyser's 128 bins.
void MainWindowSettings(TNXWaterfall& waterfall) {
  waterfall.GetTitle()->SetText(
      "Analyse spectrale temps r\xc3\xa9"
      "el");
  waterfall.XAxis().GetAxisLabel()->SetVisible(false);
  waterfall.GetLevels()->GetAxis()->SetAutoscale(false);
  waterfall.GetLevels()->GetButton()->SetEnabled(false);
}

void MainWindowWaterfallRepaint(benchmark::State& state) {
  Repaint(state, 654, 298, 4096, 128, MainWindowSettings);
}
BENCHMARK(MainWindowWaterfallRepaint)->Unit(benchmark::kMicrosecond);

// The same in the first minute and a half after a start, while the history fills.
void MainWindowWaterfallRepaintWhileFilling(benchmark::State& state) {
  Repaint(state, 654, 298, 4096, 128, MainWindowSettings, {.Filling = true});
}
BENCHMARK(MainWindowWaterfallRepaintWhileFilling)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// A 1920 x 1080 ring of columns, one rewritten each time, drawn oldest column first with two
// unscaled drawImage calls into a picture of the same size and pixel format.
void BareUnscaledRingBlit(benchmark::State& state) {
  QImage ring(kWidth, kHeight, QImage::Format_RGB32);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  ring.fill(Qt::darkBlue);
  int column = 0;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      reinterpret_cast<QRgb*>(ring.scanLine(y))[column] = qRgb(y % 256, column % 256, 40);
    column = (column + 1) % kWidth;
    QPainter painter(&target);
    painter.drawImage(0, 0, ring, column, 0, kWidth - column, kHeight);
    painter.drawImage(kWidth - column, 0, ring, 0, 0, column, kHeight);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BareUnscaledRingBlit)->Unit(benchmark::kMicrosecond);

void BareScaledRingBlit(benchmark::State& state) {
  App();
  TRingBlitWidget widget;
  widget.resize(kWidth, kHeight);
  widget.show();
  QApplication::processEvents();
  widget.repaint();
  const int before = widget.Paints;
  for (auto _ : state) widget.repaint();
  if (widget.Paints == before) state.SkipWithError("repaint did not paint");
}
BENCHMARK(BareScaledRingBlit)->Unit(benchmark::kMicrosecond);

void WaterfallRowInsert(benchmark::State& state) {
  App();
  TNXWaterfall waterfall(nullptr);
  waterfall.XAxis().SetSamples(4096);
  for (int i = 0; i < 4096; ++i) waterfall.AddInputBuffer(SpectrumRow(i));
  waterfall.ProcessInputBuffers();
  std::vector<INXRealBufferRef> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(SpectrumRow(i));
  int next = 0;
  for (auto _ : state) {
    waterfall.AddInputBuffer(rows[std::size_t(next++ % 64)]);
    waterfall.ProcessInputBuffers();
  }
}
BENCHMARK(WaterfallRowInsert)->Unit(benchmark::kMicrosecond);

void BareLockedDeque(benchmark::State& state) {
  std::mutex mutex;
  std::deque<INXRealBufferRef> history;
  std::deque<std::pair<double, double>> extremes;
  for (int i = 0; i < 4096; ++i) history.push_back(SpectrumRow(i));
  std::vector<INXRealBufferRef> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(SpectrumRow(i));
  int next = 0;
  for (auto _ : state) {
    std::lock_guard guard(mutex);
    const INXRealBufferRef& row = rows[std::size_t(next++ % 64)];
    const double* values = row->Read();
    const auto [low, high] = std::minmax_element(values, values + row->GetSize());
    history.push_back(row);
    extremes.emplace_back(*low, *high);
    history.pop_front();
    if (extremes.size() > 4096) extremes.pop_front();
    benchmark::DoNotOptimize(history.back());
  }
}
BENCHMARK(BareLockedDeque)->Unit(benchmark::kMicrosecond);

}  // namespace
