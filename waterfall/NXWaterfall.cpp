/*
 * Turns incoming rows of values into a scrolling colour picture: pin operations and API calls
 * queue rows in TNXWaterfallBuffers, and each paint takes the queue into the history
 * (ProcessInputBuffers), colours new rows into a 32-bit screen buffer and scales the visible
 * window of it onto the plot. The screen buffer is a ring of history positions with headroom
 * before it, so a scroll moves FRingStart instead of pixels, and the scale reads the ring in two
 * parts. Shared state sits under the display lock (TWriteSection) and the row section
 * (FBufferSection), taken in that order. Work asked for off the GUI thread sets atomic flags that
 * ApplyDeferredWork carries out at the next paint or refresh. The scaled rows go either into the
 * background bitmap or, when nothing is drawn over them, straight into the window's backing store.
 */
#include "NXWaterfall.h"

#include <QBackingStore>
#include <QDialog>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "Exceptions.h"
#include "MainThread.h"
#include "NXDataDisplayHelpers.h"
#include "NXIntegerBuffer.h"
#include "NXRealMatrixBuffer.h"
#include "RBDrawLayers.h"
#include "ippi.h"

namespace {

// A pixel (bytes B, G, R, then $FF) of a TColor ($00BBGGRR).
std::uint32_t PixelOf(TColor color) {
  // The OR sets the top byte, so the result can be stored exactly like a coloured pixel from the
  // colour function.
  return ColorToPixel(color) | 0xFF000000u;
}

// Stores a $00RRGGBB pixel with the top byte $FF, as the 32-bit bitmap it is scaled into
// requires, so that the scaled copy needs no second pass.
void StorePixel(std::uint8_t* at, std::int32_t pixel) {
  // memcpy instead of a 32-bit store through a cast: `at` is a byte pointer into the buffer and
  // need not be aligned for a 32-bit write.
  const std::uint32_t opaque = std::uint32_t(pixel) | 0xFF000000u;
  std::memcpy(at, &opaque, sizeof opaque);
}

QRegion RegionOf(const TRect& rect) {
  // An empty rectangle gives an empty region, so callers can subtract or intersect with it without
  // a zero or negative size.
  return rect.IsEmpty() ? QRegion() : QRegion(rect.Left, rect.Top, rect.Width(), rect.Height());
}

INXRealBufferRef CopyOf(const INXRealBufferRef& row) {
  return TNXRealBuffer::CreateCopy(row);
}

// Runs `step`, reporting an exception instead of letting it out of a paint.
template <class F>
bool Swallowed(const char* place, F step) {
  try {
    step();
    return true;
  } catch (...) {
    // Returns false so that a caller can skip a step that depends on this one; PaintDisplay runs
    // the overlay only when the canvas paint came through.
    ReportDroppedException(place);
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The plot view

TNXBasicWaterfallDataView::TNXBasicWaterfallDataView(TNXBasicWaterfall& waterfall)
    : TNXDisplayView(waterfall, waterfall.GetSharedLock()), FBasicWaterfall(waterfall) {}

const TClassInfo& TNXBasicWaterfallDataView::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXBasicWaterfallDataView>(
                                     "TNXBasicWaterfallDataView", TNXDisplayView::StaticClassInfo())
                                     .Build();
  return info;
}

// Each row is a line of the buffer when vertical and a column when not. Example: a row bound of
// 100 and rows of 512 values give 512 x 100 pixels when vertical, 100 x 512 otherwise; the stride
// comes from StrideFor of the width.
TNXBasicWaterfallDataView::TGeometry TNXBasicWaterfallDataView::CurrentGeometry() const {
  const int rows = FBasicWaterfall.XAxis().GetRowBound();
  const int values = FBasicWaterfall.GetRowSize();
  TGeometry geometry;
  geometry.Width = FBasicWaterfall.GetIsVertical() ? values : rows;
  geometry.Height = FBasicWaterfall.GetIsVertical() ? rows : values;
  geometry.Stride = StrideFor(geometry.Width);
  return geometry;
}

const std::uint8_t* TNXBasicWaterfallDataView::ScreenBufferBytes() const {
  return FScreenBufferPtr;
}

void TNXBasicWaterfallDataView::RenderRows(int startRow, double min, double max, bool log,
                                           const std::deque<INXRealBufferRef>& rows,
                                           const TNXWaterfallColorFunc& colorFunc) {
  // The colour scale runs from lo to hi in the same space as the values passed to colorFunc, so
  // the log case works on SignedLog10 of both ends.
  const double lo = log ? SignedLog10(min) : min;
  const double hi = log ? SignedLog10(max) : max;
  double range = hi - lo;
  // A flat level range is widened to 1 so that colorFunc is never handed a zero range.
  if (range == 0) range = 1;
  // With no rows the geometry cannot be taken from the oldest row, so nothing is rendered.
  if (rows.empty()) return;
  // The geometry of these rows: as many values from each as the oldest holds.
  const int bound = FBasicWaterfall.XAxis().GetRowBound();
  const int values = int(rows.front()->GetSize());
  TGeometry geometry;
  geometry.Width = FBasicWaterfall.GetIsVertical() ? values : bound;
  geometry.Height = FBasicWaterfall.GetIsVertical() ? bound : values;
  geometry.Stride = StrideFor(geometry.Width);
  // Recorded before the checks below, so it follows the rows given even when nothing is written.
  FBufferSize = int(geometry.Size());
  // Never write past the buffer, whatever rows are given.
  if (!FScreenBufferPtr || !FScreenBuffer || bound <= 0 ||
      FScreenBuffer->GetSize() < FHeadroom + geometry.Size())
    return;
  const bool vertical = FBasicWaterfall.GetIsVertical();
  const bool reversed = FBasicWaterfall.XAxis().GetReversedValue();
  const auto background = std::int32_t(PixelOf(FBasicWaterfall.GetColor()));
  // At most one row per history position is coloured, however many rows the history holds.
  const int last = std::min(int(rows.size()), bound);
  for (int r = std::max(0, startRow); r < last; ++r) {
    // Reversed, row 0 goes to the last position; RingIndex then gives the place in the ring where
    // that history position is stored, the same mapping ScreenBufferInOrder undoes.
    const int position = RingIndex(reversed ? bound - 1 - r : r, bound);
    std::uint8_t* at;
    std::ptrdiff_t step;
    // Vertical: the row fills one buffer line left to right, 4 bytes per value. Horizontal: the
    // row fills one column, starting on the bottom line and moving up a stride per value, so value
    // 0 lies at the bottom.
    if (vertical) {
      at = FScreenBufferPtr + std::ptrdiff_t(position) * geometry.Stride;
      step = 4;
    } else {
      at = FScreenBufferPtr + std::ptrdiff_t(geometry.Height - 1) * geometry.Stride + 4 * position;
      step = -std::ptrdiff_t(geometry.Stride);
    }
    INXRealBuffer& row = *rows[std::size_t(r)];
    // A row shorter than the oldest shows the background for its missing values.
    const int present = std::min(values, int(row.GetSize()));
    const double* data = present > 0 ? row.Read() : nullptr;
    for (int k = 0; k < present; ++k, at += step) {
      double v = data[k];
      std::int32_t pixel;
      // A NaN takes the colour of the bottom of the range.
      if (std::isnan(v)) {
        pixel = colorFunc(0, range);
      } else if (log) {
        double s = SignedLog10(v);
        if (s < lo)
          s = lo;
        else if (s > hi)
          s = hi;
        pixel = colorFunc(s - lo, range);
      } else {
        // Values outside the levels are clamped before colouring. Example: min -10, max 10, range
        // 20; 15 gives colorFunc(20, 20), -3 gives colorFunc(7, 20).
        if (v < min)
          v = min;
        else if (v > max)
          v = max;
        pixel = colorFunc(v - min, range);
      }
      StorePixel(at, pixel);
    }
    // The rest of the position, beyond what a short row holds, keeps no stale pixels from the row
    // that stood there before.
    for (int k = present; k < values; ++k, at += step) StorePixel(at, background);
  }
}

// Rebuilds the ring for the current geometry and recolours every row; called when the orientation
// or the geometry changes.
void TNXBasicWaterfallDataView::ResizeScreenBuffer() {
  TWriteSection write(GetLock());
  if (!write) return;
  TSectionGuard buffers(FBasicWaterfall.GetBufferSection());
  // With no rows the geometry cannot be taken, so the old buffer and ring stay as they are.
  if (FBasicWaterfall.GetRowCount() == 0) return;
  // The old fill record describes a buffer that is about to change, so FillEmptyPart must fill
  // again.
  FEmptyFill = {};
  const TGeometry geometry = CurrentGeometry();
  FBufferSize = int(geometry.Size());
  // FRingVertical must be set before PositionStep below, which reads it, and FRingStart restarts
  // at 0 because RenderFrom(0) colours every row from position 0 on.
  FRingGeometry = geometry;
  FRingVertical = FBasicWaterfall.GetIsVertical();
  FRingStart = 0;
  // Room for n history positions before the ring: n pixels when positions are columns, the
  // whole ring's size when they are rows.
  FHeadroom = geometry.Size()
                  ? std::size_t(FBasicWaterfall.XAxis().GetRowBound()) * std::size_t(PositionStep())
                  : 0;
  const std::size_t total = FHeadroom + geometry.Size();
  // A buffer whose size does not fit in 32 bits is sized to 0, and the null pointer below then
  // makes rendering and scaling skip it.
  const bool fits = total <= UINT32_MAX;
  if (FScreenBuffer)
    FScreenBuffer->Resize(fits ? std::uint32_t(total) : 0, false);
  else
    FScreenBuffer = TNXBlockBuffer::CreateSize(fits ? std::uint32_t(total) : 0);
  // The ring starts after the headroom; the pointer stays null for an empty geometry or an
  // oversized buffer.
  FScreenBufferPtr = geometry.Size() && fits ? FScreenBuffer->Write() + FHeadroom : nullptr;
  RenderFrom(0);
}

std::ptrdiff_t TNXBasicWaterfallDataView::PositionStep() const {
  // Bytes between two neighbouring history positions: one line when positions are lines, one pixel
  // when they are columns.
  return FRingVertical ? FRingGeometry.Stride : 4;
}

// Returns the ring unrotated, with history position p at place p, or nothing when there is no
// buffer.
std::vector<std::uint8_t> TNXBasicWaterfallDataView::ScreenBufferInOrder() const {
  const TGeometry& geometry = FRingGeometry;
  if (!FScreenBufferPtr) return {};
  std::vector<std::uint8_t> bytes(FScreenBufferPtr, FScreenBufferPtr + geometry.Size());
  const int n = FRingVertical ? geometry.Height : geometry.Width;
  const std::ptrdiff_t step = PositionStep();
  const std::ptrdiff_t lines = FRingVertical ? 1 : geometry.Height;
  const std::ptrdiff_t length = FRingVertical ? geometry.Stride : 4;
  // Vertical: one pass copies whole lines, a stride per position. Horizontal: each of the Height
  // lines copies 4 bytes per position. Example: 3 positions stored at ring places 2, 0, 1 come out
  // as 0, 1, 2.
  for (std::ptrdiff_t line = 0; line < lines; ++line)
    for (int p = 0; p < n; ++p)
      std::memcpy(bytes.data() + line * geometry.Stride + p * step,
                  FScreenBufferPtr + line * geometry.Stride + RingIndex(p, n) * step,
                  std::size_t(length));
  return bytes;
}

// Shifts the ring instead of the pixels after `shift` rows fell off the history.
void TNXBasicWaterfallDataView::ScrollBy(int shift, const TGeometry& geometry) {
  const int n = FBasicWaterfall.XAxis().GetRowBound();
  // A shift of the whole ring or more, or a geometry the ring was not built for, leaves the ring
  // as it is; the caller then recolours the rows that changed.
  if (!FScreenBufferPtr || shift <= 0 || shift >= n || !(geometry == FRingGeometry)) return;
  // Position p now shows what position p + shift showed (p - shift when reversed).
  if (FBasicWaterfall.XAxis().GetReversedValue())
    FRingStart = (FRingStart % n - shift + n) % n;
  else
    FRingStart = (FRingStart % n + shift) % n;
}

// Paints the history positions that hold no row yet with the display colour.
void TNXBasicWaterfallDataView::FillEmptyPart(const TGeometry& geometry, int rowCount) {
  const int bound = FBasicWaterfall.XAxis().GetRowBound();
  const int empty = bound - rowCount;
  if (empty <= 0 || !FScreenBufferPtr) return;
  const std::uint32_t pixel = PixelOf(FBasicWaterfall.GetColor());
  const bool reversed = FBasicWaterfall.XAxis().GetReversedValue();
  const TEmptyFill now{FScreenBufferPtr, FRingStart % bound, bound, rowCount, pixel, reversed};
  // The fill record notes buffer, ring start, bound, count, colour and direction; when Covers
  // reports the last fill covers this one, nothing is written again.
  if (FEmptyFill.Covers(now)) return;
  FEmptyFill = now;
  Ipp8u value[4];
  std::memcpy(value, &pixel, 4);
  // The empty positions, in at most two runs of the ring.
  int first = RingIndex(reversed ? 0 : rowCount, bound);
  for (int left = empty; left > 0;) {
    const int count = std::min(left, bound - first);
    if (FBasicWaterfall.GetIsVertical()) {
      // ippiSet_8u_C4R sets a rectangle of 4-byte pixels: `count` whole lines when positions are
      // lines, `count` columns of full height otherwise.
      ippiSet_8u_C4R(value, FScreenBufferPtr + std::ptrdiff_t(first) * geometry.Stride,
                     geometry.Stride, {geometry.Width, count});
    } else {
      ippiSet_8u_C4R(value, FScreenBufferPtr + 4 * first, geometry.Stride,
                     {count, geometry.Height});
    }
    left -= count;
    first = 0;
  }
}

// The zoomed part of the screen buffer, in buffer pixels, taken from the two axes.
TNXBasicWaterfallDataView::TWindow TNXBasicWaterfallDataView::VisibleWindow() const {
  TNXWaterfallXAxis& xAxis = FBasicWaterfall.XAxis();
  TNXWaterfallYAxis& yAxis = FBasicWaterfall.YAxis();
  const bool vertical = FBasicWaterfall.GetIsVertical();
  // Along the history and along the bins, in buffer pixels; an empty span counts as one.
  const double first = xAxis.GetFirstSample(), last = xAxis.GetLastSample();
  const double historySpan = std::max(1.0, last - first);
  // Reversed, the history is measured from the other end of the ring.
  const double historyStart = xAxis.GetReversedValue() ? xAxis.GetRowBound() - last : first;
  const double binMin = yAxis.GetFirstBin(), binMax = yAxis.GetLastBin();
  const double binSpan = std::max(1.0, binMax - binMin);
  const double binStart = vertical ? binMin : FBasicWaterfall.GetRowSize() - binMax;
  TWindow window;
  window.XStart = vertical ? binStart : historyStart;
  window.XSpan = vertical ? binSpan : historySpan;
  window.YStart = vertical ? historyStart : binStart;
  window.YSpan = vertical ? historySpan : binSpan;
  return window;
}

// Brings the screen buffer up to the rows in the history: rebuilds it on a geometry or orientation
// change, otherwise scrolls and colours only the new rows where it can.
void TNXBasicWaterfallDataView::UpdateScreenBuffer(int rowCount) {
  const int bound = FBasicWaterfall.XAxis().GetRowBound();
  TGeometry geometry = CurrentGeometry();
  bool resized = false;
  if (!FScreenBuffer || !(geometry == FRingGeometry) ||
      FRingVertical != FBasicWaterfall.GetIsVertical()) {
    ResizeScreenBuffer();
    resized = true;
  }
  // Called before the choice of rows, also after a resize, so that the level record and the forced
  // flag are updated on every render.
  const bool full = NeedsFullRender();
  const int added = FBasicWaterfall.GetNewRowCount();
  // The rows the history dropped since the last render, as the row store counted them (a
  // replacement or a clear drops none): the markers follow them also when the picture is
  // coloured anew (a changed level range, a trim) rather than scrolled.
  const int fellOff = FBasicWaterfall.TakeDroppedRowCount();
  // Done on every call, not only on a scroll, so markers track the rows even when the picture is
  // recoloured.
  if (fellOff > 0) FBasicWaterfall.ShiftMarkers(fellOff);
  int startRow = 0;
  if (resized) {
    startRow = rowCount;  // the resize coloured every row already
  } else if (!full && added < bound) {
    startRow = std::max(0, rowCount - added);
    if (fellOff > 0) {
      // The rows already coloured move with the scroll, so only the new ones need colour.
      ScrollBy(fellOff, geometry);
      FBasicWaterfall.LevelsScrolled(false);
    }
  }
  // A pending mouse update after new rows tells the levels view once, then the flag is cleared.
  if (FMouseAfterLastBuffer && added > 0) {
    FMouseAfterLastBuffer = false;
    FBasicWaterfall.LevelsScrolled(false);
  }
  FBasicWaterfall.ResetNewRowCount();
  // Fewer rows than at the last render (a clear sets the count to 0): the positions the rows
  // no longer reach still hold old rows, so the last fill covers nothing.
  if (FOldBufferFill == 0 || rowCount < FOldBufferFill) FEmptyFill = {};
  // Kept for the next call's comparison.
  FOldBufferFill = rowCount;
  if (startRow < rowCount) RenderFrom(startRow);
  // After the rows, so the positions they do not reach show the background colour.
  FillEmptyPart(geometry, rowCount);
}

// The target rectangle is the data view's rectangle cut to the bitmap; with nothing left an empty
// scale is returned, which CoverFor and ScaleInto treat as nothing to draw.
TNXBasicWaterfallDataView::TScale TNXBasicWaterfallDataView::ScaleFor(int bitmapWidth,
                                                                      int bitmapHeight,
                                                                      const TWindow& window) const {
  const bool vertical = FBasicWaterfall.GetIsVertical();
  const bool reversed = FBasicWaterfall.XAxis().GetReversedValue();
  TScale scale;
  TRect& rect = scale.Target;
  rect = GetDrawRect();
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
  rect.Right = std::min(rect.Right, bitmapWidth);
  rect.Bottom = std::min(rect.Bottom, bitmapHeight);
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return {};
  // Target pixels per buffer pixel. Example: a 400-pixel-wide target over a 100-pixel window gives
  // an XFactor of 4.
  scale.XFactor = (rect.Right - rect.Left) / window.XSpan;
  scale.YFactor = (rect.Bottom - rect.Top) / window.YSpan;
  // The centres the resize takes, half a pixel off the window's middle as the orientation and
  // direction need.
  scale.XCentre = window.XStart + window.XSpan / 2 + (!vertical && reversed ? -0.5 : 0.5);
  scale.YCentre = window.YStart + window.YSpan / 2 + (vertical ? (reversed ? -0.5 : 0.5) : -0.5);
  return scale;
}

// Scales the ring's visible window into `pixels`, a 32-bit picture of `width` x `height` with the
// given stride, using nearest neighbour so every target pixel copies one buffer pixel.
void TNXBasicWaterfallDataView::ScaleInto(std::uint8_t* pixels, int stride, int width, int height,
                                          const TGeometry& geometry, const TWindow& window) {
  if (!pixels || !FScreenBufferPtr || geometry.Width <= 0 || geometry.Height <= 0) return;
  const TScale scale = ScaleFor(width, height, window);
  const TRect& rect = scale.Target;
  const int targetWidth = rect.Right - rect.Left, targetHeight = rect.Bottom - rect.Top;
  if (targetWidth <= 0 || targetHeight <= 0) return;
  // A ring built for another geometry would be read with the wrong layout, so nothing is drawn
  // until it is rebuilt.
  if (!(geometry == FRingGeometry)) return;
  Ipp8u* target = pixels + std::ptrdiff_t(stride) * rect.Top + 4 * rect.Left;
  // The ring in two parts, each addressed so that history position p sits at source column (or
  // row) p: positions from 0 lie from the start on, the rest from the ring's first byte on (the
  // headroom holds the address n positions before it). Every target pixel takes its source
  // pixel from exactly one of them, the one it took from a buffer laid out from position 0.
  const int n = FRingVertical ? geometry.Height : geometry.Width;
  const int start = FRingStart % n;
  const std::ptrdiff_t step = PositionStep();
  auto scalePart = [&](const Ipp8u* source, int first, int count) {
    const IppiRect part = FRingVertical ? IppiRect{0, first, geometry.Width, count}
                                        : IppiRect{first, 0, count, geometry.Height};
    ippiResizeCenter_8u_C4R(source, {geometry.Width, geometry.Height}, geometry.Stride, part,
                            target, stride, {targetWidth, targetHeight}, scale.XFactor,
                            scale.YFactor, scale.XCentre, scale.YCentre, IPPI_INTER_NN);
  };
  // Example: n = 100, ring start 30: the first part starts at place 30 and gives positions 0 to
  // 69; the second starts 70 positions before the ring, so position 70 lands on place 0 and
  // positions 70 to 99 read places 0 to 29. The headroom holds those 70 positions' worth of
  // address.
  scalePart(FScreenBufferPtr + start * step, 0, n - start);
  if (start > 0) scalePart(FScreenBufferPtr - (n - start) * step, n - start, start);
}

namespace {
// The destination indexes [first, last) of a `size`-pixel target whose source index
// floor(origin + (i + 0.5) / factor) lies in [0, sourceSize), one pixel in from each end so that
// the rounding of the resize's own arithmetic cannot leave one of them out.
std::pair<int, int> CoveredSpan(int size, int sourceSize, double factor, double centre) {
  // `origin` is the source coordinate of the target's left edge. Example: size 400, 100 source
  // pixels, factor 4, centre 50.5: origin 0, first = ceil(-0.5) + 1 = 1, last = ceil(399.5) - 1 =
  // 399, so [1, 399).
  const double origin = centre - 0.5 - size / 2.0 / factor;
  const double first = std::ceil(-origin * factor - 0.5) + 1;
  const double last = std::ceil((sourceSize - origin) * factor - 0.5) - 1;
  // Also catches NaN, for which both comparisons are false.
  if (!(first < last)) return {0, 0};
  return {int(std::clamp(first, 0.0, double(size))), int(std::clamp(last, 0.0, double(size)))};
}
}  // namespace

// The part of a `width` x `height` bitmap that a scale of this geometry and window writes for
// certain, in bitmap coordinates; empty when it writes none.
TRect TNXBasicWaterfallDataView::CoverFor(const TGeometry& geometry, const TWindow& window,
                                          int width, int height) const {
  if (geometry.Width <= 0 || geometry.Height <= 0) return {};
  const TScale scale = ScaleFor(width, height, window);
  const TRect& rect = scale.Target;
  const auto [left, right] =
      CoveredSpan(rect.Right - rect.Left, geometry.Width, scale.XFactor, scale.XCentre);
  const auto [top, bottom] =
      CoveredSpan(rect.Bottom - rect.Top, geometry.Height, scale.YFactor, scale.YCentre);
  if (left >= right || top >= bottom) return {};
  return {rect.Left + left, rect.Top + top, rect.Left + right, rect.Top + bottom};
}

TRect TNXBasicWaterfallDataView::ScaledCover(const TVLBasicBitmap& bitmap) const {
  // A bitmap without a section or a display without rows gets no scaled rows, so nothing counts as
  // covered.
  if (!bitmap.HasSection() || FBasicWaterfall.GetRowCount() == 0) return {};
  return CoverFor(CurrentGeometry(), VisibleWindow(), bitmap.GetWidth(), bitmap.GetHeight());
}

TRect TNXBasicWaterfallDataView::PendingCover(int width, int height) const {
  // Uses the geometry and window PrepareScale stored, as the scale to come will use them.
  return FScalePending ? CoverFor(FPendingGeometry, FPendingWindow, width, height) : TRect{};
}

// Under the row section the window, the screen buffer and the geometry all come from the same
// rows; false without rows, leaving `geometry` and `window` untouched.
bool TNXBasicWaterfallDataView::Prepare(TGeometry& geometry, TWindow& window) {
  TSectionGuard buffers(FBasicWaterfall.GetBufferSection());
  const int rowCount = FBasicWaterfall.GetRowCount();
  if (rowCount == 0) return false;
  window = VisibleWindow();
  UpdateScreenBuffer(rowCount);
  geometry = CurrentGeometry();
  return true;
}

void TNXBasicWaterfallDataView::DirectDraw(TVLBasicBitmap& bitmap) {
  TWriteSection write(GetLock());
  if (!write) return;
  TGeometry geometry;
  TWindow window;
  if (!Prepare(geometry, window)) return;
  // Only the GUI thread writes the buffer: the scale reads it outside the section.
  bitmap.Picture();  // ends the canvas's painting before the pixels are written
  ScaleInto(bitmap.RawData(), bitmap.Stride(), bitmap.GetWidth(), bitmap.GetHeight(), geometry,
            window);
}

// Readies the screen buffer now and stores the geometry and window; ScaleIntoPixels performs the
// scale later, into whatever pixels the caller has by then.
void TNXBasicWaterfallDataView::PrepareScale() {
  TWriteSection write(GetLock());
  if (!write) return;
  FScalePending = Prepare(FPendingGeometry, FPendingWindow);
}

bool TNXBasicWaterfallDataView::ScaleIntoPixels(std::uint8_t* pixels, int stride, int width,
                                                int height) {
  // Clears the flag, so each PrepareScale gives at most one scale; a second call returns false and
  // writes nothing.
  if (!std::exchange(FScalePending, false)) return false;
  ScaleInto(pixels, stride, width, height, FPendingGeometry, FPendingWindow);
  return true;
}

TNXWaterfallDataView::TNXWaterfallDataView(TNXWaterfall& waterfall)
    : TNXBasicWaterfallDataView(waterfall), FWaterfall(waterfall) {}

const TClassInfo& TNXWaterfallDataView::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXWaterfallDataView>("TNXWaterfallDataView",
                                          TNXBasicWaterfallDataView::StaticClassInfo())
          .Build();
  return info;
}

void TNXWaterfallDataView::RenderFrom(int startRow) {
  TSectionGuard buffers(FWaterfall.GetBufferSection());
  const auto& rows = FWaterfall.Buffers().History();
  if (rows.empty()) return;
  const double max = FWaterfall.GetLevelMax();
  const double min = FWaterfall.GetLevelMin();
  // Any level scale mode other than linear colours by SignedLog10.
  const bool log = FWaterfall.GetLevels()->GetAxis()->GetScaleMode() != TNXScaleMode::smLinear;
  RenderRows(startRow, min, max, log, rows, FWaterfall.GetColorFunction());
}

// True when the row store's record of the last render, given the current levels, log mode and
// forced flag, calls for recolouring every row.
bool TNXWaterfallDataView::NeedsFullRender() {
  const double max = FWaterfall.GetLevelMax();
  const double min = FWaterfall.GetLevelMin();
  const bool log = FWaterfall.GetLevels()->GetAxis()->GetScaleMode() != TNXScaleMode::smLinear;
  TSectionGuard buffers(FWaterfall.GetBufferSection());
  if (!FWaterfall.Buffers().RecordRender(max, min, log, FWaterfall.GetForcedFullRedraw()))
    return false;
  // The forced request has been used; clearing it lets the next paint colour only new rows.
  FWaterfall.SetForcedFullRedraw(false);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TNXBasicWaterfall

TNXBasicWaterfall::TNXBasicWaterfall(TLockComponent* owner)
    : TNXDataDisplay(owner), FBufferSection(CreateCriticalSection()) {
  FCursorLinks = std::make_unique<TNXWaterfallCursorLinks>(this, GetSharedLock());
  FMarkerGroups = std::make_unique<TNXWaterfallMarkerGroups>(*this, GetSharedLock());
  FLabels = std::make_unique<TNXWaterfallTextLabels>(*this);
  FZones = std::make_unique<TNXDataDisplayZones>(*this, *FHighlighting.GetZones());
  FEllipses = std::make_unique<TNXDataDisplayEllipticZones>(*this, *FHighlighting.GetEllipses());
  // The title's default text for a new display.
  GetTitle()->SetTextDefault("Waterfall");
}

TNXBasicWaterfall::~TNXBasicWaterfall() {
  // Destroys the overlays here, while the display's own members still exist.
  DestroyOverlays();
}

void TNXBasicWaterfall::DestroyCursorLinks() {
  // Links go before the other overlays; resetting an already empty pointer does nothing, so a
  // second call frees nothing more.
  BeginDestroy();
  FCursorLinks.reset();
}

void TNXBasicWaterfall::DestroyOverlays() {
  DestroyCursorLinks();
  FMarkerGroups.reset();
  FLabels.reset();
  FEllipses.reset();
  FZones.reset();
}

void TNXBasicWaterfall::Loaded() {
  TNXDataDisplay::Loaded();
  // After the base has loaded, each label, zone and ellipse is linked up again from what was
  // streamed.
  for (int i = 0; i < FLabels->Count(); ++i) FLabels->GetItem(i).PopulateLink();
  for (int i = 0; i < FZones->Count(); ++i) FZones->GetItem(i).PopulateLink();
  for (int i = 0; i < FEllipses->Count(); ++i) FEllipses->GetItem(i).PopulateLink();
}

const TClassInfo& TNXBasicWaterfall::StaticClassInfo() {
  using T = TNXBasicWaterfall;
  // The streamed properties and collections of the basic waterfall; Vertical is stored with a
  // default of false.
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicWaterfall", TNXDataDisplay::StaticClassInfo())
          .Object("XAxis", &T::GetXAxisObject)
          .Object("YAxis", &T::GetYAxisObject)
          .Collection("CursorLinks", &T::GetCursorLinks)
          .Collection("MarkerGroups", &T::GetMarkerGroups)
          .Collection("Zones", &T::GetZones)
          .Collection("Ellipses", &T::GetEllipses)
          .Collection("Labels", &T::GetLabels)
          .Object("Highlighting", &T::GetHighlightingObject)
          .Property("Vertical", &T::GetVertical, &T::SetVertical, false)
          .Build();
  return info;
}

bool TNXBasicWaterfall::GetVertical() const {
  return Locked(*FLock, FVertical);
}

void TNXBasicWaterfall::SetVertical(bool value) {
  // The atomic FVerticalFlag gets the new value with the property, so it can be read without the
  // lock.
  const bool changed = Setter(FVertical, value, [this, value] {
    FVerticalFlag.store(value);
    FNeedsRecalc = true;
  });
  // An unchanged value triggers no rebuild.
  if (!changed) return;
  // The screen buffer is rebuilt for the new orientation before the recalculation is invalidated.
  AxisDirectionChanged();
  InvalidateRecalc();
}

bool TNXBasicWaterfall::IsHeld() const {
  // Either a hold or a hold from a zoom press stops new rows from reaching the picture.
  if (FHeld.load()) return true;
  return FZoomPressHeld.load();
}

// On the GUI thread the caller acts at once (true); elsewhere it sets `flag` for ApplyDeferredWork
// to act on later and returns false.
bool TNXBasicWaterfall::OnGuiThreadOr(std::atomic<bool>& flag) {
  if (IsMainThread()) return true;
  flag.store(true);
  return false;
}

void TNXBasicWaterfall::ApplyDeferredWork() {
  // exchange clears the flag as it reads it, so each request invalidates once.
  if (FInvalidatePending.exchange(false)) InvalidateControl();
}

void TNXBasicWaterfall::InvalidateFullRedraw() {
  // The flag is atomic, so any thread can ask for the full redraw; only the invalidation waits for
  // the GUI thread.
  FForcedFullRedraw.store(true);
  if (OnGuiThreadOr(FInvalidatePending)) InvalidateControl();
}

double TNXBasicWaterfall::GetZoomedXMin() const {
  return FXAxis.ZMin();
}
double TNXBasicWaterfall::GetZoomedXMax() const {
  return FXAxis.ZMax();
}
double TNXBasicWaterfall::GetZoomedYMin() const {
  return FYAxis.ZMin();
}
double TNXBasicWaterfall::GetZoomedYMax() const {
  return FYAxis.ZMax();
}

bool TNXBasicWaterfall::DoGetCanZoomOut() const {
  // Zooming out needs at least one zoomed axis and one axis that can still zoom out.
  if (!FXAxis.GetZoomed() && !FYAxis.GetZoomed()) return false;
  return FXAxis.GetCanZoomOut() || FYAxis.GetCanZoomOut();
}

void TNXBasicWaterfall::ZoomBy(double xValue, double yValue, bool saveHistory) {
  TWriteSection section(GetLock());
  if (!section) return;
  // The undo entry holds the ranges from before this zoom.
  if (saveHistory) SaveZoomUndo(false);
  FYAxis.IntZoom(yValue, TNXZoomOperation::zoZoom);
  FXAxis.IntZoom(xValue, TNXZoomOperation::zoZoom);
  InvalidateControl();
}

void TNXBasicWaterfall::ZoomTo(double xMin, double xMax, double yMin, double yMax,
                               bool saveHistory) {
  TWriteSection section(GetLock());
  if (!section) return;
  if (saveHistory) SaveZoomUndo(false);
  // Taken before the axes change, so DoZoomChanged can compare old and new ranges.
  const TNXRealRanges old = CurrentRanges();
  // With hold on zoom the picture stops taking new rows while zoomed.
  if (GetZooming()->GetHoldOnZoom()) SetHold(true);
  ZoomAxesTo(xMin, xMax, yMin, yMax, true);
  DoZoomChanged(old, TNXZoomOperation::zoZoom);
}

void TNXBasicWaterfall::ZoomToData(double xMin, double xMax, double yMin, double yMax,
                                   bool saveHistory) {
  TWriteSection section(GetLock());
  if (!section) return;
  if (saveHistory) SaveZoomUndo(false);
  const TNXRealRanges old = CurrentRanges();
  if (GetZooming()->GetHoldOnZoom()) SetHold(true);
  ZoomAxesTo(xMin, xMax, yMin, yMax, false);
  DoZoomChanged(old, TNXZoomOperation::zoZoom);
}

// `scale` chooses between zooming to scale ticks and zooming to data positions.
void TNXBasicWaterfall::ZoomAxesTo(double xMin, double xMax, double yMin, double yMax, bool scale) {
  // Without history and without an event of each axis: the caller fires one for both.
  if (scale) {
    FXAxis.ZoomToScaleTick(xMin, xMax, TNXZoomOperation::zoZoom, true);
    FYAxis.ZoomToScaleTick(yMin, yMax, TNXZoomOperation::zoZoom, true);
  } else {
    FXAxis.ZoomToDataRange(xMin, xMax, TNXZoomOperation::zoZoom, true);
    FYAxis.ZoomToDataRange(yMin, yMax, TNXZoomOperation::zoZoom, true);
  }
  InvalidateControl();
}

void TNXBasicWaterfall::UnzoomAxes() {
  FXAxis.Unzoom();
  FYAxis.Unzoom();
  InvalidateControl();
}

std::shared_ptr<INXAxisZoomList> TNXBasicWaterfall::TakeZoomSnapshot() {
  auto list = std::make_shared<TNXAxisZoomList>();
  list->Add(FXAxis);
  list->Add(FYAxis);
  return list;
}

void TNXBasicWaterfall::ApplyZoomSnapshot(const INXAxisZoomList& snapshot,
                                          TNXZoomOperation operation) {
  // Entries for axes other than these two are skipped.
  for (int i = 0; i < snapshot.Count(); ++i) {
    const TNXAxisZoomListItem& item = snapshot.Get(i);
    TNXDisplayAxis* axis = item.Axis == &FXAxis   ? static_cast<TNXDisplayAxis*>(&FXAxis)
                           : item.Axis == &FYAxis ? &FYAxis
                                                  : nullptr;
    if (!axis) continue;
    // A zoomed entry restores its range; an unzoomed one unzooms the axis.
    if (item.Zoomed)
      axis->ZoomToScaleTick(item.Min, item.Max, operation, true);
    else
      axis->Unzoom();
  }
  InvalidateControl();
}

void TNXBasicWaterfall::Print() {
  const bool held = GetHold();
  // Rows stop arriving while the print runs; the earlier hold state is restored whether or not the
  // print throws.
  SetHold(true);
  try {
    TNXDataDisplay::Print();
  } catch (...) {
    SetHold(held);
    throw;
  }
  SetHold(held);
}

void TNXBasicWaterfall::RefreshView() {
  TWriteSection section(GetLock());
  if (!section) return;
  TNXDataDisplay::RefreshView();
  // Deferred work first, so the flags and axes are current before anything is invalidated.
  ApplyDeferredWork();
  // Both flags are cleared here, whether one or both were set.
  const bool added = FBuffersAdded.exchange(false);
  const bool changed = FBuffersChanged.exchange(false);
  if (added || changed) InvalidateControl();
}

void TNXBasicWaterfall::PaintDisplay(QPainter& painter, const TRect& rect,
                                     const QRegion& /*region*/) {
  // While printing, the screen is not painted.
  if (FPrinting) return;
  const int plotWidth = GetPlotWidth(), plotHeight = GetPlotHeight();
  if (plotWidth > 0 && plotHeight > 0) {
    ResizeBackground(width(), height());
    TVLBasicBitmap& bitmap = GetBackgroundBitmap();
    const QRegion plot(0, 0, plotWidth, plotHeight);
    // Rows nothing is drawn over are scaled once, into the screen, rather than into the picture
    // that is then copied to the screen whole.
    FRowsToScreen = true;
    // The overlay is painted only when the canvas paint did not throw.
    if (Swallowed("TNXBasicWaterfall::PaintToCanvasRgn",
                  [&] { PaintToCanvasRgn(bitmap, GetDisplayCanvas(), rect, plot, false); }))
      Swallowed("TNXBasicWaterfall::PaintOverlay", [&] { PaintOverlay(plot, false); });
    FRowsToScreen = false;
    // True means the rows went straight to the screen and the rest of the picture was copied
    // around them, so the whole copy below is not needed.
    if (ScaleRowsToScreen(painter, bitmap)) return;
  }
  // The copy is made whatever happened above: the last good picture stays on screen.
  painter.drawImage(QRect(0, 0, plotWidth, plotHeight), GetBackgroundBitmap().Picture(),
                    QRect(0, 0, plotWidth, plotHeight));
}

namespace {
// The pixels of the screen that `painter` paints `widget` into, at the widget's top-left pixel,
// when it paints straight into a 32-bit raster picture at one pixel per pixel and `area` lies
// within what this paint may write; null otherwise (grab() and render() paint elsewhere).
std::uint8_t* ScreenPixels(QPainter& painter, QWidget& widget, const QRect& area, int& stride) {
  QBackingStore* store = widget.backingStore();
  QPaintEngine* engine = painter.paintEngine();
  // A painter clip would not hold back direct writes to the pixels, so clipped paints are refused.
  if (!store || !engine || painter.hasClipping()) return nullptr;
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  // The painter must be painting that very image, and the image must be detached so bits() returns
  // its own pixels without making a copy.
  if (!image || engine->paintDevice() != image || image->isNull() || !image->isDetached() ||
      image->devicePixelRatio() != 1)
    return nullptr;
  // Only formats with 4 bytes per pixel match the scale's output.
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  const QTransform transform = painter.deviceTransform();
  // Anything beyond a translation would put the widget's pixels elsewhere than a plain offset.
  if (transform.type() > QTransform::TxTranslate) return nullptr;
  const QPoint origin(qRound(transform.dx()), qRound(transform.dy()));
  const QRect target = area.translated(origin);
  if (!image->rect().contains(target)) return nullptr;
  const QRegion clip = engine->systemClip();
  // The written area must lie wholly inside the system clip, so no pixel outside what this paint
  // may repaint is touched.
  if (!clip.isEmpty() && clip.intersected(target) != QRegion(target)) return nullptr;
  stride = int(image->bytesPerLine());
  // The address of the widget's top-left pixel in the backing store.
  return image->bits() + std::ptrdiff_t(stride) * origin.y() + 4 * std::ptrdiff_t(origin.x());
}
}  // namespace

// Scales the pending rows into the screen when ScreenPixels allows it, returning true; otherwise
// into the bitmap, returning false so the caller copies the whole picture.
bool TNXBasicWaterfall::ScaleRowsToScreen(QPainter& painter, TVLBasicBitmap& bitmap) {
  TNXBasicWaterfallDataView* rows = GetBasicDataView();
  if (!rows) return false;
  const QRect plot(0, 0, GetPlotWidth(), GetPlotHeight());
  const TRect cover = rows->PendingCover(bitmap.GetWidth(), bitmap.GetHeight());
  // The scale writes within the data view's rectangle, a pixel beyond the cover at most.
  const TRect view = rows->GetDrawRect();
  const QRect written = QRect(view.Left, view.Top, view.Width(), view.Height()).intersected(plot);
  int stride = 0;
  std::uint8_t* screen =
      cover.IsEmpty() || bitmap.GetWidth() != width() || bitmap.GetHeight() != height()
          ? nullptr
          : ScreenPixels(painter, *this, written, stride);
  if (!screen) {
    // Fallback: the pending scale goes into the bitmap, which PaintDisplay then copies whole.
    bitmap.Picture();  // ends the canvas's painting before the pixels are written
    rows->ScaleIntoPixels(bitmap.RawData(), bitmap.Stride(), bitmap.GetWidth(), bitmap.GetHeight());
    return false;
  }
  // The picture around the rows, a rectangle at a time (a clipped copy costs more), then the
  // rows over the picture's part they may reach.
  const QImage& picture = bitmap.Picture();
  // Only the plot outside the cover is copied; inside it the scaled rows overwrite the screen.
  for (const QRect& part : QRegion(plot).subtracted(RegionOf(cover)))
    painter.drawImage(part, picture, part);
  return rows->ScaleIntoPixels(screen, stride, width(), height());
}

// True when something may be drawn over the rows in the bitmap; PaintToCanvasRgn then scales them
// into the bitmap first so those drawings land on top.
bool TNXBasicWaterfall::DrawsOverRows() {
  // The focus frame runs along the plot's edges: it reaches the rows only when they do.
  if (GetShowFocus() && hasFocus()) {
    const TNXDisplayView* view = GetDataView();
    const TRect rect = view ? view->GetDrawRect() : TRect{};
    // A data view reaching any edge of the plot meets the focus frame.
    if (rect.Left <= 0 || rect.Top <= 0 || rect.Right >= GetPlotWidth() ||
        rect.Bottom >= GetPlotHeight())
      return true;
  }
  // A toolbar that is shown, and not hidden by auto-hide while the mouse is out, lies over the
  // plot.
  if (TNXBasicDisplayToolBar* bar = GetToolBar();
      bar && bar->GetVisible() && (!bar->GetAutoHide() || MouseIsIn()))
    return true;
  // A left button held in any view or on a data view item, or a highlight, means drawing over the
  // rows.
  for (TNXDisplayView* view : Views().Items())
    if (view->FLeftMouseDown) return true;
  if (TNXBasicWaterfallDataView* rows = GetBasicDataView();
      rows && (rows->FLeftMouseItemDown || rows->FIsHighlighted))
    return true;
  // Any label, zone, ellipse, cursor link, marker group or cursor is drawn over the rows.
  auto holdsItems = [](const auto* collection) { return collection && collection->Count() > 0; };
  return holdsItems(FLabels.get()) || holdsItems(FZones.get()) || holdsItems(FEllipses.get()) ||
         holdsItems(FCursorLinks.get()) || holdsItems(FMarkerGroups.get()) ||
         holdsItems(GetCursors());
}

// Paints what lies beneath the rows, within `fill`: the background, then each element that draws
// as a layer item.
void TNXBasicWaterfall::DrawUnderRows(TRBCanvas& canvas, const QRegion& fill) {
  DrawBackground(canvas, fill);
  for (IRBComponentElement* element : *GetElements())
    if (auto* item = dynamic_cast<IRBDrawItem*>(element))
      item->DoLayerDraw(canvas, width(), height());
}

void TNXBasicWaterfall::PaintToCanvasRgn(TVLBasicBitmap& bitmap, TRBCanvas& canvas,
                                         const TRect& /*rect*/, const QRegion& region,
                                         bool printing) {
  Swallowed("TNXBasicWaterfall::PaintToCanvasRgn", [&] {
    // Deferred work first, so the layout below sees current axes and bin counts.
    ApplyDeferredWork();
    UpdateLayout();
    TNXBasicWaterfallDataView* rows = GetBasicDataView();
    // On screen the scaled rows overwrite most of the plot in the background bitmap: what lies
    // under them is not drawn (the fill is the larger part of that).
    const bool onScreen =
        !printing && rows && &bitmap == &GetBackgroundBitmap() && &canvas == &GetDisplayCanvas();
    // The part of the region the scaled rows will overwrite; empty off screen, when printing, or
    // without a data view.
    const QRegion covered =
        onScreen ? region.intersected(RegionOf(rows->ScaledCover(bitmap))) : QRegion();
    // The background and layer items skip the covered part, which the rows paint anyway.
    DrawUnderRows(canvas, region.subtracted(covered));
    // The views draw over the whole region, not only over the part the fill reached.
    if (!covered.isEmpty()) canvas.SelectClipRgn(region);
    DrawViews(canvas, region, printing);
    // Rows taken in here, after the views, are the ones Prepare colours below.
    ProcessInputBuffers();
    TNXDisplayView* view = GetDataView();
    const TRect viewRect = view ? view->GetDrawRect() : TRect{};
    const QRegion viewRegion(viewRect.Left, viewRect.Top, viewRect.Right - viewRect.Left,
                             viewRect.Bottom - viewRect.Top);
    {
      // Held from the check to the scale: no clear or replacement comes between them.
      TWriteSection write(GetLock());
      // Rows are scaled only when there are rows and the region meets the data view.
      const bool scaled =
          GetRowCount() > 0 && !viewRegion.isEmpty() && region.intersects(viewRegion);
      // The rows just taken in can cover less (another size, a clear): the part they leave bare
      // gets what was left out under them. The views have their own rectangles beside the
      // data view's.
      if (!covered.isEmpty()) {
        // Example: the cover shrank because the rows were cleared or resized: the part no longer
        // reached gets the background now.
        const QRegion bare =
            scaled ? covered.subtracted(RegionOf(rows->ScaledCover(bitmap))) : covered;
        if (!bare.isEmpty()) DrawUnderRows(canvas, bare);
      }
      // On screen the rows may go straight to the window, but only once the hover state
      // follows the rows just taken in: new rows under a resting mouse bring its readout.
      const bool mayGoToScreen = scaled && FRowsToScreen && onScreen;
      // On screen with direct painting allowed the scale is only prepared; otherwise the rows are
      // scaled into the bitmap now.
      if (mayGoToScreen)
        rows->PrepareScale();
      else if (scaled)
        DirectDraw(bitmap);
      // After the rows are in, so the highlight follows the new rows.
      if (FBuffersChanged.exchange(false)) RefreshMouseHighlight();
      // Something will be drawn over the rows, so the prepared scale is used up into the bitmap
      // here; ScaleRowsToScreen then finds nothing pending and the whole picture is copied.
      if (mayGoToScreen && DrawsOverRows()) {
        bitmap.Picture();  // ends the canvas's painting before the pixels are written
        rows->ScaleIntoPixels(bitmap.RawData(), bitmap.Stride(), bitmap.GetWidth(),
                              bitmap.GetHeight());
      }
    }
    TRect clipRect = viewRect;
    // The clip leaves out the view's bottom line, and the height is kept from going negative.
    clipRect.Bottom -= 1;
    canvas.SelectClipRgn(QRegion(clipRect.Left, clipRect.Top, clipRect.Right - clipRect.Left,
                                 std::max(0, clipRect.Bottom - clipRect.Top)));
    DrawBackgroundItems(canvas, clipRect, printing);
    // The mouse hit point is drawn only on screen.
    if (!printing) DrawMouseHitPoint(canvas);
    canvas.ResetClipRect();
    DrawToolBar(canvas, printing);
    DrawFocusFrame(canvas);
  });
  // Outside the guard, so the clip is reset also after an exception.
  canvas.ResetClipRect();
}

void TNXBasicWaterfall::DrawOverlaySteps(TRBCanvas& canvas, const QRegion& region, bool printing) {
  TNXDisplayView* view = GetDataView();
  if (!view) return;
  TRect viewRect = view->GetDrawRect();
  // Every overlay step is clipped to the data view.
  canvas.SelectClipRgn(QRegion(viewRect.Left, viewRect.Top, viewRect.Right - viewRect.Left,
                               viewRect.Bottom - viewRect.Top));
  DrawMarkerGroups(canvas, printing);
  view->Draw(TNXDisplayDrawPart::ddpForeground, canvas, GetIsVertical(), printing);
  viewRect.Bottom -= 1;
  DrawMouseSelections(canvas, region, printing);
  // Cursors get the view's rectangle without its bottom line, as the background items do.
  DrawCursors(canvas, viewRect);
}

void TNXBasicWaterfall::PaintOverlay(const QRegion& region, bool printing) {
  TRBCanvas& canvas = GetDisplayCanvas();
  Swallowed("TNXBasicWaterfall::PaintOverlay", [&] {
    // PaintOverlay also updates the cursor outputs; DrawOverlay, below, only draws.
    DrawOverlaySteps(canvas, region, printing);
    UpdateCursorOutputs();
  });
  canvas.ResetClipRect();
}

void TNXBasicWaterfall::DrawOverlay(TRBCanvas& canvas, const QRegion& region, bool printing) {
  Swallowed("TNXBasicWaterfall::PaintOverlay", [&] { DrawOverlaySteps(canvas, region, printing); });
  canvas.ResetClipRect();
}

int TNXBasicWaterfall::GetAxisItemIndex(const INXZoomableAxis* axis) const {
  // Any axis other than the X axis counts as item 1.
  return axis == &FXAxis ? 0 : 1;
}

INXZoomableAxis* TNXBasicWaterfall::GetXAxis() const {
  return const_cast<TNXWaterfallXAxis*>(&FXAxis);
}

INXZoomableAxis* TNXBasicWaterfall::GetYAxis() const {
  return const_cast<TNXWaterfallYAxis*>(&FYAxis);
}

void TNXBasicWaterfall::DoMouseLeave() {
  TNXDataDisplay::DoMouseLeave();
  FHighlightInfo.MouseLeave();
  if (TNXBasicWaterfallDataView* view = GetBasicDataView()) {
    view->FMousePos.X = -10000;
    view->FCurrentMousePoint.X = -10000;
  }
}

// ---------------------------------------------------------------------------------------------
// TNXWaterfall

TNXWaterfall::TNXWaterfall(TLockComponent* owner)
    : TNXBasicWaterfall(owner),
      FInputPin(this, GetSharedLock(),
                [this](TFJPin& pin, const TGUID& type, const TFJOperationRef& operation,
                       TFJNotifyState state) {
                  // Every operation on the input pin is handled by DoInputPinOperation.
                  return DoInputPinOperation(pin, type, operation, state);
                }) {
  // The write section is held for the whole construction, so no paint sees a half-built display.
  TWriteSection section(GetLock());
  FData = std::make_unique<TNXWaterfallData>(*this);
  CreateCursors();
  // Before the level view, the axes and the plot in the view list: the layout then stacks the
  // legend against the right edge and the plot keeps clear of it.
  FLegend = std::make_unique<TNXWaterfallLegendView>(*this);
  FDataView = std::make_unique<TNXWaterfallDataView>(*this);
  FLevels = std::make_unique<TNXWaterfallDisplayLevelView>(
      *this, [this] { return GetLevelMin(); }, [this] { return GetLevelMax(); },
      [this](int x, int y) { return FDataView ? FDataView->GetIntValueAt(x, y) : -1000.0; });
  Views().Reassign(&XAxis());
  Views().Reassign(&YAxis());
  Views().Reassign(FDataView.get());
  TNXWaterfallBuffers::TEvents events;
  // Each event may come on the thread that handles the rows: LevelsScrolled and SetBinCount defer
  // to the GUI thread themselves, and the others only set atomic flags.
  events.ExtremesMoved = [this] { LevelsScrolled(true); };
  events.Changed = [this] { FBuffersChanged.store(true); };
  events.HistoryEmptied = [this] { FForcedFullRedraw.store(true); };
  events.OldestRowSize = [this](int count) { SetBinCount(count); };
  FBuffers = std::make_unique<TNXWaterfallBuffers>(std::move(events));
}

TNXWaterfall::~TNXWaterfall() {
  // No delivery runs into the waterfall once this returns (producers may still send), and no
  // pull through a cursor's output pins.
  TRBComponentPins pins{{&FInputPin}, {}};
  if (FCursors) {
    for (int index = 0; index < FCursors->Count(); ++index) {
      TNXWaterfallCursor& cursor = FCursors->GetItem(index);
      pins.Sources.insert(pins.Sources.end(), {cursor.GetXOutputPin(), cursor.GetYOutputPin()});
    }
  }
  // After this no delivery or pull reaches the display while its parts are torn down below.
  RBUnlinkPins(pins);
  // The legend lists the collections below: it goes first.
  FLegend.reset();
  // Links before cursors, both while the highlight record exists.
  DestroyCursorLinks();
  FCursors.reset();
  DestroyOverlays();
  // The rows are freed under the row section, so a thread inside a section-guarded call finishes
  // first; those calls then find FBuffers null.
  TSectionGuard buffers(*FBufferSection);
  FBuffers.reset();
}

void TNXWaterfall::CreateCursors() {
  // Makes the cursors only once; a second call keeps the existing ones.
  if (!FCursors) FCursors = std::make_unique<TNXWaterfallCursors>(this, GetSharedLock());
}

void TNXWaterfall::Loaded() {
  TNXBasicWaterfall::Loaded();
  // Cursors are linked before the links resolve their cursor indexes, so the links find them.
  for (int i = 0; i < FCursors->Count(); ++i) FCursors->GetItem(i).PopulateLink();
  GetCursorLinks()->ResolveCursorIndexes();
}

const TClassInfo& TNXWaterfall::StaticClassInfo() {
  using T = TNXWaterfall;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfall", TNXBasicWaterfall::StaticClassInfo())
          .Object("InputPin", &T::GetInputPin)
          .Object("Levels", &T::GetLevels)
          .Object("Legend", &T::GetLegend)
          .Collection("Cursors", &T::GetWaterfallCursors)
          .Build();
  return info;
}

void TNXWaterfall::SetOwnerComponent(TLockComponent* value) {
  // A display losing its owner first stops taking data on its pin.
  if (!value) FInputPin.Disconnect();
  TNXBasicWaterfall::SetOwnerComponent(value);
}

// The pin handler --------------------------------------------------------------------------

bool TNXWaterfall::DoInputPinOperation(TFJPin& /*pin*/, const TGUID& streamType,
                                       const TFJOperationRef& operation, TFJNotifyState /*state*/) {
  if (auto* start = operation->As<TFJStartOperation>()) {
    auto* rated = dynamic_cast<const TFJStartRateOperation*>(start);
    // A start without a rate falls back to 10000; the domain flags come from the kind of start.
    FSampleRate.store(rated ? rated->Rate : 10000.0);
    FFrequencyDomain.store(dynamic_cast<const TFJStartSpectrumOperation*>(start) != nullptr);
    FIntensityDomain.store(dynamic_cast<const TFJStartIntensityOperation*>(start) != nullptr);
    // The stale flags are acted on by ApplyDeferredWork on the GUI thread.
    FMaxFreqStale.store(true);
    // The bin axis keeps its scale range in a cache: a new rate or domain changes that range.
    FBinRangesStale.store(true);
    TNXWaterfallInputEntry clear;
    clear.Kind = TNXWaterfallInputEntry::TKind::Clear;
    // The clear is queued with the rows, so only rows that arrived before this start are dropped.
    QueueEntry(std::move(clear));
    return false;
  }
  auto* supplied = operation->As<TFJSuppliedBufferOperation>();
  // An operation carrying no buffer is ignored.
  if (!supplied || !supplied->Value) return false;
  const INXDataRef& value = supplied->Value;
  if (streamType == IFJNXRealStream::IID) {
    QueueOwnRow(RowOf(value));
  } else if (streamType == IFJNXRealMatrixStream::IID) {
    TNXWaterfallInputEntry matrix;
    matrix.Kind = TNXWaterfallInputEntry::TKind::Matrix;
    // A buffer array that is not a matrix buffer gives one row per buffer.
    if (auto array = std::dynamic_pointer_cast<INXRealBufferArray>(value);
        array && !std::dynamic_pointer_cast<INXRealMatrixBuffer>(value)) {
      for (std::int32_t i = 0; i < array->GetCount(); ++i)
        matrix.Rows.push_back(CopyOf(array->GetBuffer(i)));
    } else if (auto grid = std::dynamic_pointer_cast<INXRealMatrixBuffer>(value)) {
      const std::int32_t cols = grid->GetCols(), rows = grid->GetRows();
      const double* values = grid->Read();
      // The matrix is read row by row, `cols` values each. Example: 3 rows of 4: row 2 starts at
      // values + 8. A matrix with no columns gives no rows.
      for (std::int32_t r = 0; r < rows && cols > 0; ++r)
        matrix.Rows.push_back(
            TNXRealBuffer::CreateData(values + std::ptrdiff_t(r) * cols, std::uint32_t(cols)));
    }
    // An empty matrix queues nothing, so it cannot overwrite rows.
    if (!matrix.Rows.empty()) QueueEntry(std::move(matrix));
  } else if (auto integers = std::dynamic_pointer_cast<INXIntegerBuffer>(value)) {
    // The integer stream, and an integer buffer on any other stream, convert value by value.
    QueueOwnRow(TNXRealBuffer::CreateIntegerData(integers->Read(), integers->GetSize(), 1.0));
  } else if (std::dynamic_pointer_cast<TNXMemoryBuffer>(value)) {
    QueueOwnRow(RowOf(value));
  }
  return false;
}

INXRealBufferRef TNXWaterfall::RowOf(const INXDataRef& value) {
  // A real buffer is taken through a spare row of the store when TakeSpareCopy gives one; anything
  // else, or no spare, is converted by CreateUniversal.
  if (const INXRealBufferRef real = RealBufferOf(value))
    if (INXRealBufferRef spare = FBuffers->TakeSpareCopy(*real)) return spare;
  return TNXRealBuffer::CreateUniversal(value);
}

void TNXWaterfall::AddInputBuffer(const INXRealBufferRef& buffer) {
  // A null buffer is ignored.
  if (buffer) QueueOwnRow(CopyOf(buffer));
}

void TNXWaterfall::QueueOwnRow(INXRealBufferRef row) {
  TNXWaterfallInputEntry entry;
  entry.Row = std::move(row);
  QueueEntry(std::move(entry));
}

void TNXWaterfall::QueueEntry(TNXWaterfallInputEntry entry) {
  // The row bound is passed with the entry, so the queue can be held to the history's size.
  FBuffers->Queue(std::move(entry), XAxis().GetRowBound());
  // RefreshView reads this flag to invalidate.
  FBuffersAdded.store(true);
}

// Moves ---------------------------------------------------------------------------------------

void TNXWaterfall::ProcessInputBuffers() {
  // The display lock first, then the row section, the order every caller keeps.
  TWriteSection write(GetLock());
  if (!write || !FBuffers) return;
  TSectionGuard buffers(*FBufferSection);
  // TakeInput hands over the whole queue; entries arriving later wait for the next call.
  std::deque<TNXWaterfallInputEntry> entries = FBuffers->TakeInput();
  const int bound = XAxis().GetRowBound();
  // The history is cut to the current bound before new rows are placed, so a lowered bound takes
  // effect first.
  FBuffers->Trim(bound);
  // Entries are applied in arrival order, so a clear drops only the rows queued before it.
  for (TNXWaterfallInputEntry& entry : entries) {
    switch (entry.Kind) {
      case TNXWaterfallInputEntry::TKind::Clear:
        ClearRows();
        break;
      case TNXWaterfallInputEntry::TKind::Row:
        FBuffers->Place(entry.Row, IsHeld(), bound);
        break;
      case TNXWaterfallInputEntry::TKind::Matrix:
        // A matrix overwrites the rows that exist, from the oldest, and appends the rest.
        for (std::size_t i = 0; i < entry.Rows.size(); ++i)
          if (!FBuffers->Replace(std::uint32_t(i), entry.Rows[i], IsHeld(), bound))
            FBuffers->Place(entry.Rows[i], IsHeld(), bound);
        break;
    }
  }
}

bool TNXWaterfall::ApplyPendingBuffers() {
  // A quick look without the lock, so a held display returns at once.
  if (IsHeld() || !FBuffers) return false;
  TWriteSection write(GetLock());
  // Hold may have been set between the look and the lock.
  if (!write || IsHeld()) return false;
  TSectionGuard buffers(*FBufferSection);
  // True only when pending rows were applied and the row store reported a change; the change flag
  // is read, not cleared.
  return FBuffers->ApplyPending(XAxis().GetRowBound()) && FBuffersChanged.load();
}

void TNXWaterfall::AddHoldBuffer(const INXRealBufferRef& row) {
  TSectionGuard buffers(*FBufferSection);
  // Appended under the row section only; the display lock is not taken.
  FBuffers->Append(row, XAxis().GetRowBound());
}

void TNXWaterfall::ReplaceHoldBuffer(int index, const INXRealBufferRef& row) {
  TSectionGuard buffers(*FBufferSection);
  FBuffers->ReplaceHold(index, row);
}

bool TNXWaterfall::ReplaceInputBuffer(std::uint32_t index, const INXRealBufferRef& buffer) {
  // Set before the lock, so a refresh invalidates even when the replacement fails.
  FBuffersAdded.store(true);
  TWriteSection write(GetLock());
  if (!write || !buffer) return false;
  TSectionGuard buffers(*FBufferSection);
  // The queue is taken in first, so `index` counts rows that arrived before this call.
  ProcessInputBuffers();
  return FBuffers->Replace(index, CopyOf(buffer), IsHeld(), XAxis().GetRowBound());
}

void TNXWaterfall::SetBufferChecked(std::uint32_t index, const INXRealBufferRef& buffer) {
  // A failure of any kind, not only a bad index, is reported as a range error.
  if (!ReplaceInputBuffer(index, buffer))
    throw ERangeError("Index out of range = " + std::to_string(index));
}

void TNXWaterfall::ClearRows() {
  FBuffers->Clear(IsHeld());
  // A fill of 0 makes the next UpdateScreenBuffer drop its empty-fill record.
  FDataView->SetOldBufferFill(0);
  // The next render colours the whole ring again, and the change flag updates the hover state.
  FForcedFullRedraw.store(true);
  FBuffersChanged.store(true);
  // The maximum frequency is invalidated now on the GUI thread, otherwise at the next deferred
  // pass.
  if (OnGuiThreadOr(FMaxFreqStale)) FMaxFreq.Invalidate();
  if (OnGuiThreadOr(FInvalidatePending)) InvalidateControl();
}

void TNXWaterfall::Clear() {
  TWriteSection write(GetLock());
  if (!write) return;
  TSectionGuard buffers(*FBufferSection);
  // Queued rows are taken in first, so none of them arrives after the clear.
  ProcessInputBuffers();
  ClearRows();
}

TNXRealBufferArray TNXWaterfall::GetHoldBuffers() const {
  TSectionGuard buffers(*FBufferSection);
  // The hold rows as the row store has them, read under the row section.
  return FBuffers->HoldRows();
}

TNXRealBufferArray TNXWaterfall::GetAllBuffers() {
  TWriteSection write(GetLock());
  if (!write) return {};
  TSectionGuard buffers(*FBufferSection);
  // Queued rows are taken in first, so the result includes everything received so far.
  ProcessInputBuffers();
  return FBuffers->AllRows(XAxis().GetRowBound());
}

double TNXWaterfall::GetLevelMin() const {
  if (!FLevels || !FBuffers) return 0;
  TNXLevelAxis& axis = *FLevels->GetAxis();
  const bool autoscale = axis.GetAutoscale();
  const double value = axis.GetMin();
  // With autoscale off the axis setting is used as it stands.
  if (!autoscale) return value;
  TSectionGuard buffers(*FBufferSection);
  const double current = FBuffers->GetCurrentMin();
  // Autoscale takes the row store's current minimum, falling back to the axis setting while there
  // are no extremes or the minimum is NaN.
  return !FBuffers->HasExtremes() || std::isnan(current) ? value : current;
}

double TNXWaterfall::GetLevelMax() const {
  if (!FLevels || !FBuffers) return 0;
  TNXLevelAxis& axis = *FLevels->GetAxis();
  const bool autoscale = axis.GetAutoscale();
  const double value = axis.GetMax();
  if (!autoscale) return value;
  TSectionGuard buffers(*FBufferSection);
  const double current = FBuffers->GetCurrentMax();
  // The same rule as GetLevelMin, for the maximum.
  return !FBuffers->HasExtremes() || std::isnan(current) ? value : current;
}

double TNXWaterfall::GetCurrentMin() const {
  TSectionGuard buffers(*FBufferSection);
  return FBuffers->GetCurrentMin();
}

double TNXWaterfall::GetCurrentMax() const {
  TSectionGuard buffers(*FBufferSection);
  return FBuffers->GetCurrentMax();
}

TNXWaterfallColorFunc TNXWaterfall::GetColorFunction() {
  TNXWaterfallDisplayLevelView* levels = FLevels.get();
  // The function holds the levels view by pointer, so it is valid only while FLevels exists.
  return
      [levels](double value, double maxValue) { return levels->ValueToColorGBR(value, maxValue); };
}

// Virtual operations ------------------------------------------------------------------------

double TNXWaterfall::GetSampleRate() const {
  const double rate = FSampleRate.load();
  // A rate of 0 is treated as 10000.
  return rate == 0 ? 10000 : rate;
}

void TNXWaterfall::SetRawSampleRate(double value) {
  FSampleRate.store(value);
  // Off the GUI thread OnGuiThreadOr sets FBinRangesStale, and the other work is flagged for
  // ApplyDeferredWork.
  if (!OnGuiThreadOr(FBinRangesStale)) {
    FMaxFreqStale.store(true);
    FInvalidatePending.store(true);
    return;
  }
  // On the GUI thread the bin axis cache, the maximum frequency and the picture are invalidated at
  // once.
  YAxis().InvalidateMinMaxCache(true);
  FMaxFreq.Invalidate();
  InvalidateControl();
}

double TNXWaterfall::GetMaxFrequency() const {
  const double rate = GetSampleRate();
  const int e = WaterfallFrequencyExponent(rate);
  const float power = float(std::pow(10.0, e));
  // Half the sample rate, in units of 10 to the exponent. Example: with an exponent of 3, a rate
  // of 48000 gives 24000 / 1000 = 24.
  return (rate / 2) / double(power);
}

namespace {
// A scale value as a data position of `axis`: s x (data span) / (tick span) + data minimum,
// the tick span measured from the tick minimum. False for an empty tick range.
bool ScaleToData(const TNXDisplayAxis& axis, double s, double& d) {
  // Example: ticks 0 to 10, data 0 to 99, s = 5: d = 5 x 99 / 10 + 0 = 49.5.
  const double tickMin = axis.TickMin(), tickMax = axis.TickMax();
  // Written as a negated != so that a NaN tick range also returns false.
  if (!(tickMax != tickMin)) return false;
  d = (s - tickMin) * (axis.DataMax() - axis.DataMin()) / (tickMax - tickMin) + axis.DataMin();
  return std::isfinite(d);
}
}  // namespace

INXRealBufferRef TNXWaterfall::GetBufferAtX(double x) {
  // The axes first: their lock comes before the row section.
  double d;
  if (!ScaleToData(XAxis(), x, d) || d < XAxis().DataMin() || d > XAxis().DataMax()) return nullptr;
  TSectionGuard buffers(*FBufferSection);
  // No screen buffer means nothing has been rendered, and no row is returned.
  if (!FBuffers || !FDataView->ScreenBufferBytes()) return nullptr;
  const auto& rows = FBuffers->History();
  if (d >= double(rows.size())) return nullptr;
  // The data position is rounded to the nearest row (49.5 gives 50 under the default rounding) and
  // held to the last row.
  const auto r = std::min(std::size_t(std::max(0.0, std::nearbyint(d))), rows.size() - 1);
  // The caller gets its own buffer, not the history's row.
  return CopyOf(rows[r]);
}

INXRealBufferRef TNXWaterfall::GetBufferAtY(double y) {
  double d;
  const bool inRange =
      ScaleToData(YAxis(), y, d) && d >= YAxis().DataMin() && d <= YAxis().DataMax();
  TSectionGuard buffers(*FBufferSection);
  // Out of range, this returns an empty buffer rather than null.
  if (!inRange || !FBuffers || !FDataView->ScreenBufferBytes())
    return TNXRealBuffer::CreateData(nullptr, 0);
  const double bin = std::nearbyint(d);
  const auto& rows = FBuffers->History();
  std::vector<double> values(rows.size(), 0.0);
  // A row too short for the bin leaves the rest of the course as made.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A bin below 0 or beyond a row's size ends the loop at that row.
    if (bin < 0 || bin >= double(rows[i]->GetSize())) break;
    values[i] = rows[i]->Read()[std::size_t(bin)];
  }
  // One value per history row, oldest first.
  return TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size()));
}

void TNXWaterfall::UpdateCursorOutputs() {
  if (!FCursors) return;
  // Each cursor recomputes its outputs from the current picture.
  for (int i = 0; i < FCursors->Count(); ++i) FCursors->GetItem(i).UpdateOutputs();
}

int TNXWaterfall::GetRowSize() const {
  TSectionGuard buffers(*FBufferSection);
  // These accessors return 0 once the rows are gone, as in the destructor.
  return FBuffers ? FBuffers->GetRowSize() : 0;
}

int TNXWaterfall::GetRowCount() const {
  TSectionGuard buffers(*FBufferSection);
  return FBuffers ? FBuffers->GetRowCount() : 0;
}

int TNXWaterfall::GetNewRowCount() const {
  TSectionGuard buffers(*FBufferSection);
  return FBuffers ? FBuffers->GetNewRowCount() : 0;
}

void TNXWaterfall::ResetNewRowCount() {
  TSectionGuard buffers(*FBufferSection);
  if (FBuffers) FBuffers->ResetNewRowCount();
}

int TNXWaterfall::TakeDroppedRowCount() {
  TSectionGuard buffers(*FBufferSection);
  // The count is taken and reset in one call, so each dropped row is reported once.
  return FBuffers ? FBuffers->TakeDroppedRowCount() : 0;
}

void TNXWaterfall::LevelsScrolled(bool forceInvalidate) {
  // Off the GUI thread, or before the levels exist, the scroll is noted; ApplyDeferredWork later
  // passes true whatever was asked.
  if (!IsMainThread() || !FLevels) {
    FLevelsScrollPending.store(true);
    return;
  }
  FLevels->MainViewScrolled(forceInvalidate);
}

void TNXWaterfall::SetBinCount(int count) {
  // Off the GUI thread only the last count is kept; -1 marks none pending.
  if (IsMainThread())
    YAxis().SetSamples(count);
  else
    FPendingBinCount.store(count);
}

void TNXWaterfall::ApplyDeferredWork() {
  // Base work first, then each flag is cleared as it is read, so each request runs once.
  TNXBasicWaterfall::ApplyDeferredWork();
  if (FMaxFreqStale.exchange(false)) FMaxFreq.Invalidate();
  if (FBinRangesStale.exchange(false)) YAxis().InvalidateMinMaxCache(true);
  if (const int count = FPendingBinCount.exchange(-1); count >= 0) YAxis().SetSamples(count);
  if (FLevelsScrollPending.exchange(false) && FLevels) FLevels->MainViewScrolled(true);
}

void TNXWaterfall::AxisDirectionChanged() {
  // A change of direction lays the ring out anew.
  if (FDataView) FDataView->ResizeScreenBuffer();
}

void TNXWaterfall::UpdateHighlighting() {
  RefreshMouseHighlight();
  InvalidateControl();
}

void TNXWaterfall::InvalidateRecalc() {
  TWriteSection write(GetLock());
  // The colour cache is rebuilt under the write section before the base invalidates the
  // recalculation.
  if (FLevels) FLevels->BuildColorCache();
  TNXBasicWaterfall::InvalidateRecalc();
}

// Properties dialog ---------------------------------------------------------------------------

namespace {
// The dialog's unit installs its factory when it is registered.
TNXWaterfallPropertiesFactory& PropertiesFactory() {
  // A function-local static, so the factory exists on first use whatever the order of
  // initialisation.
  static TNXWaterfallPropertiesFactory factory;
  return factory;
}
}  // namespace

TNXWaterfallPropertiesFactory SetWaterfallPropertiesFactory(TNXWaterfallPropertiesFactory factory) {
  // Returns the factory that was installed before, which may be empty.
  std::swap(PropertiesFactory(), factory);
  return factory;
}

void TNXWaterfall::ShowProperties(int page, int itemIndex) {
  // Hover state and the toolbar are put away before the modal dialog takes the input.
  DoMouseLeave();
  GetMainToolBar()->Hide();
  // Without a factory, or with one that returns no dialog, nothing is shown.
  if (!PropertiesFactory()) return;
  std::unique_ptr<QDialog> dialog = PropertiesFactory()(*this, page, itemIndex);
  if (!dialog) return;
  // Owned by this control's window for its lifetime.
  dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
  // The dialog goes near the control's top-right corner, 20 pixels in from each edge.
  dialog->move(mapToGlobal(QPoint(width() - dialog->width() - 20, 20)));
  dialog->exec();
}

// Registration --------------------------------------------------------------------------------

void NXRegisterWaterfall() {
  static std::once_flag once;
  // Registration runs at most once, whichever thread calls first.
  std::call_once(once, [] {
    RegisterClasses({&TNXWaterfall::StaticClassInfo(), &TNXWaterfallXAxis::StaticClassInfo(),
                     &TNXWaterfallYAxis::StaticClassInfo()});
  });
}
