// A QApplication for a whole test program: made before its first test and freed after its last,
// so the leak check sees nothing of it. A test program's support header includes this once.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace qt_test {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "veltrano-test";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
  }
  void TearDown() override { delete FApp; }

 private:
  QApplication* FApp = nullptr;
};

inline const bool kQtEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new TQtEnvironment), true);

}  // namespace qt_test
