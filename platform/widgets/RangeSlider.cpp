#include "RangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RangeSlider::setMinimum(int value) {
  FMin = value;
  FMax = std::max(FMax, FMin);
  SetPositions(FLeft, FRight);
  update();
}

void RangeSlider::setMaximum(int value) {
  FMax = value;
  FMin = std::min(FMin, FMax);
  SetPositions(FLeft, FRight);
  update();
}

void RangeSlider::setPositionLeft(int value) {
  SetPositions(value, std::max(FRight, value));
}

void RangeSlider::setPositionRight(int value) {
  SetPositions(std::min(FLeft, value), value);
}

void RangeSlider::SetPositions(int left, int right) {
  left = std::clamp(left, FMin, FMax);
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

int RangeSlider::xOf(int value) const {
  const int track = std::max(1, width() - kThumbWidth);
  if (FMax == FMin) return kThumbWidth / 2;
  const double share = double(std::int64_t(value) - FMin) / double(std::int64_t(FMax) - FMin);
  return kThumbWidth / 2 + int(std::lround(share * track));
}

int RangeSlider::valueAt(int x) const {
  const int track = std::max(1, width() - kThumbWidth);
  const double share = std::clamp(double(x - kThumbWidth / 2) / track, 0.0, 1.0);
  return int(FMin + std::lround(share * (double(std::int64_t(FMax) - FMin))));
}

QSize RangeSlider::sizeHint() const {
  return {120, 26};
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int middle = height() / 2;
  painter.fillRect(QRect(kThumbWidth / 2, middle - 2, width() - kThumbWidth, 4),
                   palette().color(QPalette::Mid));
  painter.fillRect(QRect(xOf(FLeft), middle - 2, xOf(FRight) - xOf(FLeft), 4),
                   palette().color(QPalette::Highlight));
  const auto drawThumb = [&](int value, const QColor& color) {
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(color);
    painter.drawRect(QRect(xOf(value) - kThumbWidth / 2, 2, kThumbWidth - 1, height() - 5));
  };
  drawThumb(FLeft, Qt::blue);
  drawThumb(FRight, Qt::red);
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int x = int(event->position().x());
  const int toLeft = std::abs(x - xOf(FLeft));
  const int toRight = std::abs(x - xOf(FRight));
  if (toLeft != toRight)
    FActive = toLeft < toRight ? Thumb::Left : Thumb::Right;
  else
    FActive = x > xOf(FRight) ? Thumb::Right : Thumb::Left;
  FDragging = true;
  MoveActive(valueAt(x));
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (FDragging) MoveActive(valueAt(int(event->position().x())));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FDragging = false;
}

void RangeSlider::keyPressEvent(QKeyEvent* event) {
  const int page = std::max(1, int((std::int64_t(FMax) - FMin) / 10));
  const int current = FActive == Thumb::Left ? FLeft : FRight;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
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
