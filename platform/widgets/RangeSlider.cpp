/*
 * A two-thumb integer range slider. Every change of either position goes through SetPositions,
 * which clamps, stores, repaints and emits positionsChanged only when something changed. Mouse and
 * key input pick FActive and move that thumb through MoveActive, which stops it at the other
 * thumb. xOf and valueAt map values to pixels and back over a track inset by kTrackStart on each
 * side.
 */
#include "RangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FocusFrame.h"

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RangeSlider::setMinimum(int value) {
  FMin = value;
  // Example: with min 0, max 100, left 20 and right 80, setMinimum(50) moves left to 50 and emits
  // (50, 80).
  FMax = std::max(FMax, FMin);
  SetPositions(FLeft, FRight);
  // Repaints even when the positions stay, since the same values now sit at other pixels.
  update();
}

void RangeSlider::setMaximum(int value) {
  FMax = value;
  FMin = std::min(FMin, FMax);
  SetPositions(FLeft, FRight);
  update();
}

void RangeSlider::setPositionLeft(int value) {
  // The setters push the other thumb along: with left 10 and right 30, setPositionLeft(50) gives
  // (50, 50).
  SetPositions(value, std::max(FRight, value));
}

void RangeSlider::setPositionRight(int value) {
  SetPositions(std::min(FLeft, value), value);
}

void RangeSlider::SetPositions(int left, int right) {
  left = std::clamp(left, FMin, FMax);
  // The left value is clamped first, so the right one can be clamped to [left, max].
  right = std::clamp(right, left, FMax);
  if (left == FLeft && right == FRight) return;
  FLeft = left;
  FRight = right;
  update();
  emit positionsChanged(FLeft, FRight);
}

void RangeSlider::MoveActive(int value) {
  // The moving thumb stops at the other one.
  if (FActive == Thumb::Left)
    SetPositions(std::min(value, FRight), FRight);
  else
    SetPositions(FLeft, std::max(value, FLeft));
}

int RangeSlider::TrackLength() const {
  // At least 1, so valueAt never divides by zero on a narrow widget.
  return std::max(1, width() - 2 * kTrackStart);
}

int RangeSlider::xOf(int value) const {
  if (FMax == FMin) return kTrackStart;
  // The differences are taken in 64 bits, so a range like INT_MIN..INT_MAX cannot overflow.
  // Example: range 0..100 at width 134 gives kTrackStart 7 and a track of 120, so 50 maps to 67.
  const double share = double(std::int64_t(value) - FMin) / double(std::int64_t(FMax) - FMin);
  return kTrackStart + int(std::lround(share * TrackLength()));
}

int RangeSlider::valueAt(int x) const {
  // Presses left of the track give the minimum, and presses past its end give the maximum.
  const double share = std::clamp(double(x - kTrackStart) / TrackLength(), 0.0, 1.0);
  return int(FMin + std::lround(share * (double(std::int64_t(FMax) - FMin))));
}

QRect RangeSlider::thumbRect(Thumb thumb) const {
  const int x = xOf(thumb == Thumb::Left ? FLeft : FRight);
  // Centred on the value's x, with 2 pixels clear above and below.
  return {x - kThumbWidth / 2, 2, kThumbWidth, height() - 4};
}

QSize RangeSlider::sizeHint() const {
  return {120, 26};
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int middle = height() / 2;
  painter.fillRect(QRect(kTrackStart, middle - 2, TrackLength(), 4),
                   palette().color(QPalette::Mid));
  painter.fillRect(QRect(xOf(FLeft), middle - 2, xOf(FRight) - xOf(FLeft), 4),
                   palette().color(QPalette::Highlight));
  const auto drawThumb = [&](Thumb thumb, const QColor& color) {
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(color);
    painter.drawRect(thumbRect(thumb).adjusted(0, 0, -1, -1));
  };
  drawThumb(Thumb::Left, Qt::blue);
  drawThumb(Thumb::Right, Qt::red);
  DrawFocusFrame(
      painter, *this,
      thumbRect(FActive).adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin),
      palette().color(QPalette::Window));
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int x = int(event->position().x());
  const int toLeft = std::abs(x - xOf(FLeft));
  const int toRight = std::abs(x - xOf(FRight));
  // Equal distances occur when the thumbs share a spot. Then a press right of them takes the right
  // thumb, and any other press takes the left one.
  if (toLeft != toRight)
    FActive = toLeft < toRight ? Thumb::Left : Thumb::Right;
  else
    FActive = x > xOf(FRight) ? Thumb::Right : Thumb::Left;
  update();  // the focus mark follows the taken thumb
  FDragging = true;
  // The taken thumb jumps to the press point at once, before any move.
  MoveActive(valueAt(x));
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (FDragging) MoveActive(valueAt(int(event->position().x())));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FDragging = false;
}

void RangeSlider::keyPressEvent(QKeyEvent* event) {
  // A tenth of the range, at least 1: 0..100 gives 10, and 0..5 gives 1.
  const int page = std::max(1, int((std::int64_t(FMax) - FMin) / 10));
  const int current = FActive == Thumb::Left ? FLeft : FRight;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      // MoveActive stops the thumb at the other one, and SetPositions stops it at the ends, so a
      // key at a limit emits nothing.
      return MoveActive(current - 1);
    case Qt::Key_Right:
    case Qt::Key_Up:
      return MoveActive(current + 1);
    case Qt::Key_PageUp:
      return MoveActive(current + page);
    case Qt::Key_PageDown:
      return MoveActive(current - page);
    default:
      QWidget::keyPressEvent(event);
  }
}
