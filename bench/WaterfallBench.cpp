// The waterfall's two hot paths, each beside a bare form of the same work:
// - a synchronous repaint of a shown 1920 x 1080 waterfall (Samples 1920, 1024-value rows, full
//   history) with one new row each, beside a bare widget of that size that blits a ring of
//   columns (one column rewritten, two drawImage calls);
// - the insert of a 1024-value row (AddInputBuffer, then the move into a full 4096-row history)
//   beside a locked deque push/pop with std::minmax_element over the row.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "NXWaterfall.h"
#include "QtBenchApplication.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kValues = 1024;

using qt_bench::App;

INXRealBufferRef SpectrumRow(int number) {
  std::vector<double> values(kValues);
  for (int k = 0; k < kValues; ++k) values[std::size_t(k)] = (k * 7 + number * 13) % 1000;
  return TNXRealBuffer::CreateData(values.data(), kValues);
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

void WaterfallRepaint(benchmark::State& state) {
  App();
  QWidget host;  // made first: the waterfall leaves it before it goes
  TNXWaterfall waterfall(nullptr);
  host.resize(kWidth, kHeight);
  waterfall.setParent(&host);
  waterfall.setGeometry(0, 0, kWidth, kHeight);
  waterfall.XAxis().SetSamples(kWidth);
  waterfall.GetLevels()->GetAxis()->SetAutoscale(false);
  host.show();
  QApplication::processEvents();
  for (int i = 0; i < kWidth; ++i) waterfall.AddInputBuffer(SpectrumRow(i));
  waterfall.repaint();
  std::vector<INXRealBufferRef> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(SpectrumRow(i));
  int next = 0;
  for (auto _ : state) {
    waterfall.AddInputBuffer(rows[std::size_t(next++ % 64)]);
    waterfall.repaint();
  }
  if (waterfall.GetNewRowCount() != 0) state.SkipWithError("a repaint left rows uncoloured");
}
BENCHMARK(WaterfallRepaint)->Unit(benchmark::kMicrosecond);

void BareRingBlit(benchmark::State& state) {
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
BENCHMARK(BareRingBlit)->Unit(benchmark::kMicrosecond);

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
