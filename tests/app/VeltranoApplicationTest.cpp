// The application object's last net: an exception that escapes an event handler is shown in
// the error box and the loop goes on.
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingDialogs.h"
#include "VeltranoApplication.h"

namespace {

class TThrowingObject : public QObject {
 public:
  int Handled = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    ++Handled;
    throw std::runtime_error("a handler failed");
  }
};

TEST(VeltranoApplication, AnExceptionFromAnEventHandlerReachesTheErrorBox) {
  static int argc = 1;
  static char name[] = "veltrano-application-test";
  static char* argv[] = {name, nullptr};
  TVeltranoApplication application(argc, argv);
  auto dialogs = std::make_shared<TRecordingDialogs>();
  SetDisplayDialogs(dialogs);
  TThrowingObject target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  SetDisplayDialogs(nullptr);
  EXPECT_EQ(target.Handled, 2);
  EXPECT_EQ(dialogs->Errors, (std::vector<std::string>{"a handler failed", "a handler failed"}));
}

}  // namespace
