// The glow button: a click toggles Down before the click signal sees it, several buttons may
// all be up, the button is lit while down or hovered, and it shows the keyboard focus.
#include <QSignalSpy>
#include <QTest>

#include "GlowButton.h"
#include "WidgetsTestSupport.h"

namespace {

// Each click records isDown as the clicked handler sees it. Seeing true and then false shows the
// toggle has already happened when the signal fires.
TEST(GlowButton, AClickTogglesDownBeforeTheClickSignal) {
  GlowButton button;
  button.resize(73, 23);
  std::vector<bool> seen;
  QObject::connect(&button, &GlowButton::clicked, [&] { seen.push_back(button.isDown()); });
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// Both buttons share one parent, so pressing one must leave the other down. Two more clicks then
// release each one on its own.
TEST(GlowButton, ButtonsSharingAParentMayAllBeUp) {
  QWidget host;
  GlowButton first(&host), second(&host);
  QTest::mouseClick(&first, Qt::LeftButton);
  QTest::mouseClick(&second, Qt::LeftButton);
  EXPECT_TRUE(first.isDown());
  EXPECT_TRUE(second.isDown());
  QTest::mouseClick(&first, Qt::LeftButton);
  QTest::mouseClick(&second, Qt::LeftButton);
  EXPECT_FALSE(first.isDown());
  EXPECT_FALSE(second.isDown());
}

TEST(GlowButton, LitWhileDownOrHovered) {
  GlowButton button;
  EXPECT_FALSE(button.isLit());
  // The enter event is sent straight to the button with a point inside it, so no real pointer is
  // needed.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.isLit());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.isLit());
  button.setDown(true);
  EXPECT_TRUE(button.isLit());
}

TEST(GlowButton, ShowsTheFocusInsideItsFrameWhetherUpOrDown) {
  for (const bool down : {false, true}) {
    // Each state gets a fresh window, so the focus from one pass cannot carry over into the next.
    widgets_test::TFocusWindow<GlowButton> host(QSize(73, 23));
    ASSERT_TRUE(host.Active);
    host.Control.setText(QStringLiteral("Maintien"));
    host.Control.setDown(down);
    const QRegion mark = host.FocusMark();
    ASSERT_FALSE(mark.isEmpty()) << "down " << down;
    // The mark must lie inside the control shrunk by one pixel on each side, which keeps it off
    // the outer frame.
    EXPECT_TRUE(host.Control.rect().adjusted(1, 1, -1, -1).contains(mark.boundingRect()))
        << "down " << down;
  }
}

}  // namespace
