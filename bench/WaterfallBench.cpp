// The waterfall's two hot paths, each beside a bare form of the same work:
// - a paint of a 1920 x 1080 waterfall (Samples 1920, 1024-value rows, full history) with one
//   new row per synchronous repaint, beside a bare ring blit of that size (one column
//   rewritten, two drawImage calls);
// - the insert of a 1024-value row (AddInputBuffer, then the move into a full 4096-row history)
//   beside a locked deque push/pop with std::minmax_element over the row.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "NXWaterfall.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kValues = 1024;

QApplication& App() {
  static int argc = 1;
  static char name[] = "waterfall-bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

INXRealBufferRef SpectrumRow(int number) {
  std::vector<double> values(kValues);
  for (int k = 0; k < kValues; ++k) values[std::size_t(k)] = (k * 7 + number * 13) % 1000;
  return TNXRealBuffer::CreateData(values.data(), kValues);
}

void WaterfallRepaint(benchmark::State& state) {
  App();
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(kWidth, kHeight);
  waterfall.XAxis().SetSamples(kWidth);
  waterfall.GetLevels()->GetAxis()->SetAutoscale(false);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  QPainter painter(&target);
  for (int i = 0; i < kWidth; ++i) waterfall.AddInputBuffer(SpectrumRow(i));
  waterfall.PaintDisplay(painter, {0, 0, kWidth, kHeight}, QRegion());
  std::vector<INXRealBufferRef> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(SpectrumRow(i));
  int next = 0;
  for (auto _ : state) {
    waterfall.AddInputBuffer(rows[std::size_t(next++ % 64)]);
    waterfall.PaintDisplay(painter, {0, 0, kWidth, kHeight}, QRegion());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(WaterfallRepaint)->Unit(benchmark::kMicrosecond);

void BareRingBlit(benchmark::State& state) {
  App();
  QImage ring(kWidth, kValues, QImage::Format_RGB32);
  ring.fill(Qt::darkBlue);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  QPainter painter(&target);
  int column = 0;
  for (auto _ : state) {
    for (int y = 0; y < kValues; ++y)
      reinterpret_cast<QRgb*>(ring.scanLine(y))[column] = qRgb(y % 256, column % 256, 40);
    column = (column + 1) % kWidth;
    // The oldest column first: [column, width) then [0, column).
    const double scale = double(kWidth) / kWidth;
    const int split = int((kWidth - column) * scale);
    painter.drawImage(QRect(0, 0, split, kHeight), ring,
                      QRect(column, 0, kWidth - column, kValues));
    painter.drawImage(QRect(split, 0, kWidth - split, kHeight), ring, QRect(0, 0, column, kValues));
    benchmark::ClobberMemory();
  }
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
