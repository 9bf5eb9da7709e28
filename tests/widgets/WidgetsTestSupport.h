// A QApplication for the whole test program of the widget tests.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace widgets_test {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "widgets-test";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
  }
  void TearDown() override { delete FApp; }

 private:
  QApplication* FApp = nullptr;
};

inline const bool kQtEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new TQtEnvironment), true);

}  // namespace widgets_test
