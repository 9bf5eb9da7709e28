// The data display's renders into targets other than its window: a bitmap of the plot size,
// the printer, a host's layer canvas, a QPainter and a 32-bit pixel buffer.
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "NXDataDisplay.h"
#include "ippi.h"

namespace {

// Nearest integer, halves to even, clamped to the int range first.
int RoundHalfEven(double value) {
  // NaN has no nearest integer and converting it to int is undefined, so it maps to 0; clamping
  // first keeps huge values convertible. Under the default rounding mode 2.5 gives 2 and 3.5 gives
  // 4.
  if (std::isnan(value)) return 0;
  return int(std::nearbyint(std::clamp(value, double(INT_MIN), double(INT_MAX))));
}

// The logical DPI of the primary screen (96 when there is none).
int ScreenDpiX() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Logical DPI can be fractional, so it is rounded; the 96 fallback covers a process with no
  // primary screen.
  return screen ? RoundHalfEven(screen->logicalDotsPerInchX()) : 96;
}

int ScreenDpiY() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? RoundHalfEven(screen->logicalDotsPerInchY()) : 96;
}

// A page length in printer pixels at the printer's DPI, in screen pixels: multiplied first, in
// 64 bits, then divided and truncated.
int PageToScreen(int pageLength, int screenDpi, int printerDpi) {
  // A zero or negative printer DPI would divide by zero, so the length is then returned unscaled.
  if (printerDpi <= 0) return pageLength;
  // Example: a 4800-pixel page at 600 printer DPI on a 96 DPI screen gives 4800 * 96 / 600 = 768;
  // the 64-bit product cannot overflow, and the clamp turns negative results into 0.
  const std::int64_t length = std::int64_t(pageLength) * screenDpi / printerDpi;
  return int(std::clamp<std::int64_t>(length, 0, INT_MAX));
}

}  // namespace

// Function-local static, so every Print call uses the same printer, created on first use, and
// settings such as the document name carry over between jobs.
QPrinter& CurrentPrinter() {
  static QPrinter printer(QPrinter::ScreenResolution);
  return printer;
}

void TNXDataDisplay::CopyToBitmap(TBitmap& bitmap) {
  TVLBasicBitmap picture;
  picture.SetPixelFormat(TPixelFormat::pf32bit);
  picture.SetSize(GetPlotWidth(), GetPlotHeight());
  // The plot is drawn at its own size into a 32-bit offscreen picture, then converted into the
  // caller's bitmap.
  DrawToBitmap(picture, picture.Canvas(), true);
  picture.ToBitmap(bitmap);
}

void TNXDataDisplay::Print() {
  // The write section is held for the whole job; if it cannot be entered, Print returns without
  // printing.
  TWriteSection section(*FLock);
  if (!section) return;
  QPrinter& printer = CurrentPrinter();
  printer.setDocName(QString::fromStdString(GetPrintTitle()));
  QPainter painter;
  // This throws before FPrinting or FNeedsRecalc are touched, so nothing needs restoring on this
  // path.
  if (!painter.begin(&printer)) throw EPrintError("The printer could not start the print job.");
  const bool wasPrinting = FPrinting;
  FPrinting = true;
  FNeedsRecalc = true;
  // Shared by the error path and the normal path: it ends the painter, forces another
  // recalculation so the next screen draw lays out for the window again, restores the saved
  // printing flag and asks for a repaint.
  auto finish = [&] {
    if (painter.isActive()) painter.end();
    FNeedsRecalc = true;
    FPrinting = wasPrinting;
    InvalidateRefresh();
  };
  try {
    const int pageWidth = printer.width();
    const int pageHeight = printer.height();
    // The page is converted to screen pixels so the plot is laid out at screen scale; drawImage
    // below stretches the picture back over the full page in printer pixels.
    FPrintSize.cx = PageToScreen(pageWidth, ScreenDpiX(), printer.logicalDpiX());
    FPrintSize.cy = PageToScreen(pageHeight, ScreenDpiY(), printer.logicalDpiY());
    TVLBasicBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(FPrintSize.cx, FPrintSize.cy);
    DrawToBitmap(picture, picture.Canvas(), true);
    painter.drawImage(QRect(0, 0, pageWidth, pageHeight), picture.Picture());
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TNXDataDisplay::DoLayerDraw(TRBCanvas& canvas, int width, int height) {
  // Hidden displays and empty areas return before the lock is taken.
  if (!GetVisible() || width <= 0 || height <= 0) return;
  TWriteSection section(*FLock);
  if (!section) return;
  TVLBasicBitmap picture;
  picture.SetPixelFormat(TPixelFormat::pf32bit);
  picture.SetSize(width, height);
  DrawToBitmap(picture, picture.Canvas(), false);
  // The picture is placed at the display's own x() and y() on the host canvas.
  canvas.GetCanvas().Draw(x(), y(), picture.Picture());
}

TRBDrawLayerOperations TNXDataDisplay::GetOperations() const {
  TRBDrawLayerOperations operations = TNXBasicDataDisplay::GetOperations();
  operations.Include(TRBDrawLayerOperation::dlmInvertAlpha);
  return operations;
}

void TNXDataDisplay::DrawToGraphics(QPainter& graphics, double /*xScale*/, double /*yScale*/,
                                    float width, float height, bool /*flag1*/, bool /*flag2*/) {
  // Print mode and FPrintSize are set only for this call and restored on both exits; the scale and
  // flag parameters are not used.
  const bool wasPrinting = FPrinting;
  const TSize oldSize = FPrintSize;
  FPrinting = true;
  FPrintSize = {RoundHalfEven(width), RoundHalfEven(height)};
  try {
    TVLBasicBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    // The picture is one pixel larger than the rounded size on each axis: a width of 199.6 gives
    // RoundHalfEven(200.6) = 201; the max keeps negative sizes at 0.
    picture.SetSize(std::max(RoundHalfEven(double(width) + 1), 0),
                    std::max(RoundHalfEven(double(height) + 1), 0));
    DrawToBitmap(picture, picture.Canvas(), false);
    if (picture.HasSection()) graphics.drawImage(0, 0, picture.Picture());
  } catch (...) {
    FPrinting = wasPrinting;
    FPrintSize = oldSize;
    throw;
  }
  FPrinting = wasPrinting;
  FPrintSize = oldSize;
}

void TNXDataDisplay::DrawToPixelBuffer(int x, int y, float width, float height,
                                       std::uint32_t* buffer, int bufferWidth, int bufferHeight) {
  if (!GetVisible() || !buffer || bufferWidth <= 0 || bufferHeight <= 0) return;
  // The same size rule as in DrawToGraphics, so this picture matches the one DrawToGraphics paints
  // into it.
  const int w = std::max(RoundHalfEven(double(width) + 1), 0);
  const int h = std::max(RoundHalfEven(double(height) + 1), 0);
  if (w == 0 || h == 0) return;
  QImage picture(w, h, QImage::Format_ARGB32);
  // A transparent fill means pixels the drawing leaves untouched add nothing when composited.
  picture.fill(Qt::transparent);
  {
    // The painter lives in its own scope so it ends before the pixels are read.
    QPainter painter(&picture);
    DrawToGraphics(painter, 1.0, 1.0, width, height, true, false);
  }
  const std::int64_t sourceStride = picture.bytesPerLine();
  const std::int64_t targetStride = std::int64_t(bufferWidth) * 4;
  // The part of the picture that falls on the buffer, and where it starts on each side.
  const int cw = x < 0 ? std::min(w + x, bufferWidth) : std::min(w, bufferWidth - x);
  const int ch = y < 0 ? std::min(h + y, bufferHeight) : std::min(h, bufferHeight - y);
  if (cw <= 0 || ch <= 0) return;
  // The source skips the columns and rows clipped off on the left and top, and the target starts
  // at max(x, 0) and max(y, 0); both strides are in bytes.
  const std::uint8_t* source = picture.constBits() + std::int64_t(std::max(-x, 0)) * 4 +
                               std::int64_t(std::max(-y, 0)) * sourceStride;
  std::uint8_t* target = reinterpret_cast<std::uint8_t*>(buffer) +
                         std::int64_t(std::max(x, 0)) * 4 +
                         std::int64_t(std::max(y, 0)) * targetStride;
  // The picture is composited over the buffer with ippAlphaOver, and the result is written back
  // into the buffer, which is passed as both the second source and the destination.
  ippiAlphaComp_8u_AC4R(source, int(sourceStride), target, int(targetStride), target,
                        int(targetStride), {cw, ch}, ippAlphaOver);
}
