// A horizontal slider with two thumbs that select a range of integers.
//
// Min <= PositionLeft <= PositionRight <= Max always holds: a setter clamps its value into
// the range, and the thumbs meet but never cross. The left thumb is drawn blue, the right one
// red. A mouse press takes the nearer thumb (the right one when they sit on the same spot and
// the press is to its right) and drags it; the arrow keys move the last taken thumb by 1,
// PageUp and PageDown by a tenth of the range, and the focus mark surrounds that thumb.
// positionsChanged fires once per real change of either position, never for a value that
// stays.
//
// GUI thread only.
#pragma once

#include <QWidget>

class RangeSlider : public QWidget {
  Q_OBJECT

 public:
  enum class Thumb { Left, Right };

  explicit RangeSlider(QWidget* parent = nullptr);

  int minimum() const { return FMin; }
  int maximum() const { return FMax; }
  int positionLeft() const { return FLeft; }
  int positionRight() const { return FRight; }
  // A new range keeps min <= max (max follows a larger min) and pulls the thumbs into it.
  void setMinimum(int value);
  void setMaximum(int value);
  void setPositionLeft(int value);
  void setPositionRight(int value);
  Thumb activeThumb() const { return FActive; }

  // The value under widget x, and the x of a value (thumb centres).
  int valueAt(int x) const;
  int xOf(int value) const;
  // Where a thumb is drawn.
  QRect thumbRect(Thumb thumb) const;
  QSize sizeHint() const override;

  static constexpr int kThumbWidth = 10;
  // Room around a thumb for the focus mark, also at the ends of the track.
  static constexpr int kFocusMargin = 2;

 signals:
  void positionsChanged(int left, int right);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Sets both positions under the rules above; fires once when either changed.
  void SetPositions(int left, int right);
  void MoveActive(int value);
  // The x of the minimum's thumb centre, and the pixels from there to the maximum's.
  static constexpr int kTrackStart = kFocusMargin + kThumbWidth / 2;
  int TrackLength() const;

  int FMin = 0;
  int FMax = 100;
  int FLeft = 0;
  int FRight = 100;
  Thumb FActive = Thumb::Left;
  bool FDragging = false;
};
