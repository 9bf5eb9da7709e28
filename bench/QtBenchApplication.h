// The QApplication of a benchmark program that draws with Qt.
#pragma once

#include <QApplication>

namespace qt_bench {

// Made on first use and kept to the end of the process: destroyed among the exit handlers after
// a widget was shown, it crashed in the offscreen platform's teardown of its input devices.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "veltrano-bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace qt_bench
