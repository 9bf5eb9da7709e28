// The two-thumb range slider: positions stay ordered inside the range whatever is asked,
// one signal per real change, the nearer thumb takes a press, keys move the last taken thumb,
// and the focus mark surrounds that thumb.
#include <QSignalSpy>
#include <QTest>

#include "RangeSlider.h"
#include "WidgetsTestSupport.h"

namespace {

// Each case asks the left position, then the right one, on a 0..1000 slider whose right thumb
// starts at 1000. Example: 300 then 100 pulls both thumbs to 100.
struct TSetCase {
  const char* what;
  int left, right;  // asked, in this order
  int wantLeft, wantRight;
};

TEST(RangeSlider, PositionsStayOrderedInsideTheRange) {
  const TSetCase cases[] = {
      {"plain", 200, 800, 200, 800},
      {"below min", -5, 800, 0, 800},
      {"above max", 200, 5000, 200, 1000},
      {"left past right pushes right", 900, 950, 900, 950},
      {"right below left pulls left", 300, 100, 100, 100},
      {"thumbs meet", 500, 500, 500, 500},
  };
  for (const TSetCase& item : cases) {
    RangeSlider slider;
    slider.setMaximum(1000);
    // Opening the right thumb to the maximum first means the left request is limited only by the
    // range.
    slider.setPositionRight(1000);
    slider.setPositionLeft(item.left);
    slider.setPositionRight(item.right);
    EXPECT_EQ(slider.positionLeft(), item.wantLeft) << item.what;
    EXPECT_EQ(slider.positionRight(), item.wantRight) << item.what;
    EXPECT_LE(slider.positionLeft(), slider.positionRight()) << item.what;
  }
}

// Requests that keep a position unchanged add no signal, so three calls give one. Each range
// change that moves a thumb adds exactly one.
TEST(RangeSlider, OneSignalPerRealChange) {
  RangeSlider slider;
  slider.setMaximum(1000);
  QSignalSpy changes(&slider, &RangeSlider::positionsChanged);
  slider.setPositionRight(1000);
  slider.setPositionRight(1000);
  slider.setPositionLeft(0);
  EXPECT_EQ(changes.count(), 1);
  slider.setMaximum(500);  // pulls the right thumb in
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(slider.positionRight(), 500);
  // A minimum of 600 lies above both thumbs, so both move to 600 with a single signal.
  slider.setMinimum(600);  // both thumbs follow
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(slider.positionLeft(), 600);
  EXPECT_EQ(slider.positionRight(), 600);
}

TEST(RangeSlider, APressTakesTheNearerThumbAndItStopsAtTheOther) {
  RangeSlider slider;
  slider.resize(305, 26);
  // Fewer values than pixels, so every value has its own x.
  slider.setMaximum(100);
  slider.setPositionRight(100);
  slider.setPositionLeft(40);
  slider.setPositionRight(60);
  // 30 is 10 away from the left thumb at 40 and 30 away from the right at 60, so the left thumb
  // takes the press and jumps to 30.
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.xOf(30), 13));
  EXPECT_EQ(slider.activeThumb(), RangeSlider::Thumb::Left);
  EXPECT_EQ(slider.positionLeft(), 30);
  QTest::mouseMove(&slider, QPoint(slider.xOf(90), 13));  // dragging past the right thumb
  // Dragging to 90 stops the left thumb at the right thumb's 60.
  EXPECT_EQ(slider.positionLeft(), 60);
  EXPECT_EQ(slider.positionRight(), 60);
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.xOf(90), 13));

  // Thumbs on one spot: a press to their right takes the right one.
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.xOf(80), 13));
  // Both thumbs sit at 60, and a press at 80 lies to their right, so the right thumb takes it and
  // moves to 80.
  EXPECT_EQ(slider.activeThumb(), RangeSlider::Thumb::Right);
  EXPECT_EQ(slider.positionLeft(), 60);
  EXPECT_EQ(slider.positionRight(), 80);
}

TEST(RangeSlider, KeysMoveTheLastTakenThumbByOneOrATenth) {
  struct TKeyCase {
    Qt::Key key;
    int move;
  };
  const TKeyCase cases[] = {{Qt::Key_Right, 1},       {Qt::Key_Left, -1}, {Qt::Key_PageUp, 100},
                            {Qt::Key_PageDown, -100}, {Qt::Key_Up, 1},    {Qt::Key_Down, -1}};
  for (const TKeyCase& item : cases) {
    RangeSlider slider;
    slider.resize(305, 26);
    slider.setMaximum(1000);
    slider.setPositionRight(1000);
    slider.setPositionLeft(200);
    // 800 is 200 from the right thumb at 1000 and 600 from the left at 200, so the right thumb
    // takes the press.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.xOf(800), 13));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.xOf(800), 13));
    // The thumb lands on the value under the pixel: one pixel spans more than one value.
    ASSERT_EQ(slider.activeThumb(), RangeSlider::Thumb::Right);
    const int taken = slider.positionRight();
    // With 1000 values over at most 305 pixels, a pixel spans more than three values, so the
    // landing point may miss 800 by a few.
    ASSERT_NEAR(taken, 800, 4);
    QTest::keyClick(&slider, item.key);
    // Comparing with the taken value rather than 800 keeps the press's rounding out of the key
    // check.
    EXPECT_EQ(slider.positionRight(), taken + item.move) << item.key;
    EXPECT_EQ(slider.positionLeft(), 200);
  }
}

TEST(RangeSlider, ThumbsAreBlueOnTheLeftAndRedOnTheRight) {
  RangeSlider slider;
  slider.resize(305, 26);
  slider.setMaximum(1000);
  slider.setPositionRight(1000);
  slider.setPositionLeft(200);
  slider.setPositionRight(800);
  const QImage picture = slider.grab().toImage();
  // Row 13 is the middle of the 26-pixel height.
  EXPECT_EQ(QColor(picture.pixel(slider.xOf(200), 13)), QColor(Qt::blue));
  EXPECT_EQ(QColor(picture.pixel(slider.xOf(800), 13)), QColor(Qt::red));
}

TEST(RangeSlider, TheFocusMarkSurroundsTheThumbTheKeysMove) {
  using Thumb = RangeSlider::Thumb;
  const struct {
    int Left, Right;
    Thumb Taken;
  } cases[] = {
      // Both thumbs at the ends, as the main window starts.
      {0, 100, Thumb::Left},
      {0, 100, Thumb::Right},
      {40, 60, Thumb::Left},
      {40, 60, Thumb::Right},
  };
  for (const auto& c : cases) {
    widgets_test::TFocusWindow<RangeSlider> host(QSize(305, 26));
    ASSERT_TRUE(host.Active);
    RangeSlider& slider = host.Control;
    slider.setPositionRight(c.Right);
    slider.setPositionLeft(c.Left);
    const int taken = c.Taken == Thumb::Left ? c.Left : c.Right;
    // The click lands on the chosen thumb's own position; the asserts check that it took that
    // thumb without moving either one.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(slider.xOf(taken), 13));
    ASSERT_EQ(slider.activeThumb(), c.Taken);
    ASSERT_EQ(slider.positionLeft(), c.Left);
    ASSERT_EQ(slider.positionRight(), c.Right);

    const QRegion mark = host.FocusMark();
    const QRect thumb = slider.thumbRect(c.Taken);
    const QRect other = slider.thumbRect(c.Taken == Thumb::Left ? Thumb::Right : Thumb::Left);
    const std::string what = std::to_string(c.Left) + ".." + std::to_string(c.Right) +
                             (c.Taken == Thumb::Left ? ", left" : ", right");
    ASSERT_FALSE(mark.isEmpty()) << what;
    const QRect bounds = mark.boundingRect();
    // The mark shrunk by a pixel must still contain the thumb, so the mark lies outside it on
    // every side.
    EXPECT_TRUE(bounds.adjusted(1, 1, -1, -1).contains(thumb))
        << what << ": mark " << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x"
        << bounds.height() << " around thumb " << thumb.x() << "," << thumb.y() << " "
        << thumb.width() << "x" << thumb.height();
    // The mark reaches at most three pixels beyond the thumb.
    EXPECT_TRUE(thumb.adjusted(-3, -3, 3, 3).contains(bounds)) << what;
    // A mark touching the other thumb would leave unclear which thumb the keys move.
    EXPECT_FALSE(mark.intersects(other)) << what;
  }
}

}  // namespace
