// The overlays of a full-HD display: 20 marker groups of 50 markers, 50 zones and 50 labels
// drawn through the display canvas against bare QPainter drawing of the same shapes and texts;
// hit tests of every item with nothing under the mouse; and the channel's narrowed crossing walk
// against the full walk on a 65536-sample ramp over 1000 pixels.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tests/display/TestMarkersDisplay.h"
#include "QtBenchApplication.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using qt_bench::App;

// The test display at full HD with the overlays, laid out once.
struct TBenchDisplay {
  // Display is the only member; the constructor body fills it before the layout draw.
  display_test::TMarkersTestDisplay Display{nullptr};
  TBenchDisplay() {
    Display.resize(kWidth, kHeight);
    Display.X().SetDataMax(1000);
    Display.Y().SetDataRange(0, 1000);
    // 20 groups × 50 markers = 1000 markers; X runs 10 + 49g (10..941) and Y runs 10 + 19m
    // (10..941).
    for (int g = 0; g < 20; ++g) {
      auto& group = Display.GetMarkerGroups()->Add();
      group.SetShape(TNXDisplayMarkerShape::msSquare);
      for (int m = 0; m < 50; ++m) {
        auto& marker = group.GetMarkers()->Add();
        marker.GetPosition()->SetX(10 + 49 * g);
        marker.GetPosition()->SetY(10 + 19 * m);
      }
    }
    // Each zone is a 15 × 10 data-unit rectangle of four points at X = 5 + 19z, between Y = 500
    // and 510.
    for (int z = 0; z < 50; ++z) {
      auto& zone = Display.GetZones()->Add();
      zone.GetBrush()->SetStyle(TBrushStyle::bsSolid);
      for (auto [dx, dy] : {std::pair{0, 0}, {15, 0}, {15, 10}, {0, 10}}) {
        auto& point = zone.GetPoints()->Add();
        point.SetX(5 + 19 * z + dx);
        point.SetY(500 + dy);
      }
    }
    // The labels sit in one row at Y = 950, with X = 10 + 19l (10..941).
    for (int l = 0; l < 50; ++l) {
      auto& label = Display.GetLabels()->Add();
      label.GetPosition()->SetX(10 + 19 * l);
      label.GetPosition()->SetY(950);
    }
    // This bitmap is thrown away; the draw lays the views out, and ValueToPixel, GetPixels and
    // GetDrawRect rely on that layout.
    TVLBasicBitmap bitmap;
    bitmap.SetSize(kWidth, kHeight);
    Display.DrawToBitmap(bitmap, bitmap.Canvas(), false);  // lays the views out
  }
};

// App() runs before the static is built on the first call; later calls in every benchmark of this
// file share the same laid-out display.
TBenchDisplay& Bench() {
  App();
  static TBenchDisplay bench;
  return bench;
}

void OverlaysThroughTheCanvas(benchmark::State& state) {
  TBenchDisplay& bench = Bench();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  // The canvas paints into the local QImage; EndPainting runs once after the timed loop.
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);
  for (auto _ : state) {
    bench.Display.DrawOverlays(surface, false);
    benchmark::ClobberMemory();
  }
  canvas.EndPainting();
}
BENCHMARK(OverlaysThroughTheCanvas)->Unit(benchmark::kMicrosecond);

// The same shapes and texts at the same pixels, straight through QPainter.
void BareQPainterOverlays(benchmark::State& state) {
  TBenchDisplay& bench = Bench();
  display_test::TMarkersTestDisplay& d = bench.Display;
  std::vector<QRect> markers;
  std::vector<QPolygon> zones;
  std::vector<std::pair<QPoint, QString>> texts;
  // Marker rectangles are 7 × 7 pixels centred on the marker pixel (x - 3 .. x + 3), computed once
  // outside timing.
  for (int g = 0; g < 20; ++g)
    for (int m = 0; m < 50; ++m) {
      const int x = d.X().ValueToPixel(10 + 49 * g);
      const int y = d.Y().ValueToPixel(10 + 19 * m);
      markers.emplace_back(x - 3, y - 3, 7, 7);
    }
  for (int z = 0; z < 50; ++z) {
    QPolygon polygon;
    // Zone corners come from the display's own pixel conversion, so the polygons match the canvas
    // path.
    for (const TPoint p : d.GetZones()->GetItem(z).GetPixels()) polygon << QPoint(p.X, p.Y);
    zones.push_back(polygon);
  }
  for (int l = 0; l < 50; ++l) {
    const TPoint p = d.GetLabels()->GetItem(l).GetPixelPosition(d.Plot().GetDrawRect());
    texts.emplace_back(QPoint(p.X, p.Y),
                       QString::fromStdString(d.GetLabels()->GetItem(l).GetName()));
  }
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(QFont("Arial", 8));
  // Zones are drawn first, then texts, then the markers.
  for (auto _ : state) {
    painter.setPen(Qt::red);
    painter.setBrush(Qt::gray);
    for (const QPolygon& polygon : zones) painter.drawPolygon(polygon, Qt::OddEvenFill);
    painter.setPen(Qt::white);
    for (const auto& [at, text] : texts) painter.drawText(at, text);
    painter.setPen(Qt::red);
    painter.setBrush(Qt::red);
    for (const QRect& r : markers) painter.drawRect(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareQPainterOverlays)->Unit(benchmark::kMicrosecond);

// Every marker, zone and label asked once with the mouse over none of them.
void HitTestsNoneHit(benchmark::State& state) {
  TBenchDisplay& bench = Bench();
  display_test::TMarkersTestDisplay& d = bench.Display;
  const TRect view = d.Plot().GetDrawRect();
  // The point is 2 px inside the top-right corner of the plot view.
  const int x = view.Right - 2;
  const int y = view.Top + 2;
  for (auto _ : state) {
    int hits = 0;
    for (int g = 0; g < d.GetMarkerGroups()->Count(); ++g) {
      auto& markers = *d.GetMarkerGroups()->GetItem(g).GetMarkers();
      for (int m = 0; m < markers.Count(); ++m) hits += markers.GetItem(m).HitTest(x, y);
    }
    // index is an out-parameter for the collection hit tests, and its value is not read.
    int index = 0;
    hits += d.GetZones()->HitTest(x, y, index);
    hits += d.GetLabels()->HitTest(x, y, view, index);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(HitTestsNoneHit)->Unit(benchmark::kMicrosecond);

// 65536 samples over 1000 pixels: PixelsX = i * 1000 / 65536, about 65.5 samples per pixel column,
// with the last sample at 999. PixelsY = 500 - 400 * sin(i * 0.001) stays within 100..900.
struct TRamp {
  std::vector<double> X, Y;
  std::vector<std::int32_t> PixelsX, PixelsY;
  TRamp() {
    const int n = 65536;
    for (int i = 0; i < n; ++i) {
      X.push_back(i);
      Y.push_back(std::sin(i * 0.001));
      PixelsX.push_back(std::int32_t(i * 1000LL / n));
      PixelsY.push_back(std::int32_t(500 - 400 * Y.back()));
    }
  }
  // Each sample vector is assigned into a fresh screen-samples value; IsRamp is the switch the
  // "narrowed" argument toggles.
  TNXChannelScreenSamples Samples(bool ramp) const {
    TNXChannelScreenSamples s;
    s.XValues = X;
    s.YValues = Y;
    s.PixelsX = PixelsX;
    s.PixelsY = PixelsY;
    s.IsRamp = ramp;
    s.ScreenUsedWidth = 1000;
    return s;
  }
};

void CrossingWalk(benchmark::State& state) {
  static const TRamp ramp;
  const TNXChannelScreenSamples samples = ramp.Samples(state.range(0) != 0);
  double v = 0;
  for (auto _ : state) {
    // v steps by 997.5 across the X range: 0, 997.5, 1995, ... 65835, then resets to 0.5. Each
    // call therefore asks for a different crossing.
    v = v > 65000 ? 0.5 : v + 997.5;
    benchmark::DoNotOptimize(WalkVerticalCrossings(samples, v));
  }
}
BENCHMARK(CrossingWalk)->Arg(0)->Arg(1)->ArgName("narrowed")->Unit(benchmark::kMicrosecond);

}  // namespace
