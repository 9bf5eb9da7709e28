// The canvas's own 1-pixel line walk against QPainter::drawLine, and the bitmap's BMP writer
// against Qt's, on a full-HD picture.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "QtBenchApplication.h"
#include "VCLGraphics.h"
#include "VLBasicBitmap.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSegments = 10000;

using qt_bench::App;

std::vector<QPoint> RandomPolyline() {
  // The fixed seed gives both line benchmarks the same polyline of 10001 points.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1);
  std::vector<QPoint> points(kSegments + 1);
  for (QPoint& point : points) point = QPoint(x(random), y(random));
  return points;
}

void CanvasLineTo(benchmark::State& state) {
  // Called before any QImage or QPainter is made in each benchmark.
  App();
  const std::vector<QPoint> points = RandomPolyline();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  TCanvas canvas;
  // The canvas draws straight into `image`.
  canvas.SetHandle(&image);
  canvas.Pen().SetColor(clRed);
  for (auto _ : state) {
    // MoveTo to the first point followed by LineTo walks the same segments that QPainterDrawLine
    // draws as pairs (points[i - 1], points[i]).
    canvas.MoveTo(points[0].x(), points[0].y());
    for (int i = 1; i <= kSegments; ++i) canvas.LineTo(points[i].x(), points[i].y());
    benchmark::DoNotOptimize(image.constBits());
  }
  // Items counted are segments: iterations × 10000.
  state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(CanvasLineTo)->Unit(benchmark::kMillisecond);

void QPainterDrawLine(benchmark::State& state) {
  App();
  const std::vector<QPoint> points = RandomPolyline();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  // The painter is opened once outside the timed loop, so only drawing is measured.
  QPainter painter(&image);
  painter.setPen(QPen(Qt::red, 1));
  for (auto _ : state) {
    for (int i = 1; i <= kSegments; ++i) painter.drawLine(points[i - 1], points[i]);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(QPainterDrawLine)->Unit(benchmark::kMillisecond);

void BasicBitmapWriteBmp(benchmark::State& state) {
  App();
  auto bitmap = TVLBasicBitmap::CreateSizeColorAlpha(kWidth, kHeight, clRed, 255);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  for (auto _ : state) {
    // Rewinding makes each save overwrite the same bytes, so the buffer's size afterwards is one
    // file's size. It is multiplied by the iterations for the bytes processed.
    buffer.seek(0);
    bitmap->SaveToStream(buffer);
  }
  state.SetBytesProcessed(state.iterations() * buffer.size());
}
BENCHMARK(BasicBitmapWriteBmp)->Unit(benchmark::kMillisecond);

void QImageSaveBmp(benchmark::State& state) {
  App();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  // Same picture as the bitmap case: full HD, filled red.
  image.fill(Qt::red);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  for (auto _ : state) {
    buffer.seek(0);
    image.save(&buffer, "BMP");
  }
  state.SetBytesProcessed(state.iterations() * buffer.size());
}
BENCHMARK(QImageSaveBmp)->Unit(benchmark::kMillisecond);

}  // namespace
