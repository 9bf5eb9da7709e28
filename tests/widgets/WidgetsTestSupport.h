// A QApplication for the whole test program of the widget tests, and the focus mark of a
// control as a keyboard user sees it.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include "QtTestEnvironment.h"

namespace widgets_test {

// A shown, active window with a push button ahead of the control under test, so that the
// keyboard focus can move between the two.
template <class TControl>
struct TFocusWindow {
  explicit TFocusWindow(QSize controlSize) {
    Before.setGeometry(0, 0, 60, 26);
    Control.setGeometry(70, 0, controlSize.width(), controlSize.height());
    Window.resize(80 + controlSize.width(), 40);
    Window.show();
    Window.activateWindow();
    Active = QTest::qWaitForWindowActive(&Window);
  }

  // The pixels of the control that differ between its picture while the button has the focus
  // and while it has it itself, the focus moved each time by the Tab key (styles may show the
  // focus only after keyboard navigation).
  QRegion FocusMark() {
    Control.setFocus();
    QTest::keyClick(&Control, Qt::Key_Tab, Qt::ShiftModifier);
    if (!Before.hasFocus()) {
      ADD_FAILURE() << "Shift+Tab left the focus on the control";
      return {};
    }
    const QImage without = Control.grab().toImage();
    QTest::keyClick(&Before, Qt::Key_Tab);
    if (!Control.hasFocus()) {
      ADD_FAILURE() << "Tab gave the control no focus";
      return {};
    }
    const QImage with = Control.grab().toImage();
    QRegion mark;
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) mark += QRect(x, y, 1, 1);
    return mark;
  }

  QWidget Window;
  QPushButton Before{&Window};
  TControl Control{&Window};
  bool Active = false;
};

}  // namespace widgets_test
