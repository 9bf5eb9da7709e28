// Shared by the properties dialog tests: dialogs that answer without a window, and a helper
// that runs code on the next modal window.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "../display/DisplayTestSupport.h"
#include "NXDisplayDialogs.h"
#include "TestArtifacts.h"

namespace properties_test {

// Answers the colour and font dialogs with fixed choices and counts them.
class TAnsweringDialogs : public INXDisplayDialogs {
 public:
  bool ExecPrintDialog(QWidget*, QPrinter&) override { return false; }
  std::optional<std::string> ExecSaveDialog(QWidget*, const std::string&,
                                            const std::string&) override {
    return {};
  }
  void ShowError(QWidget*, const std::string&) override {}
  bool ExecColorDialog(QWidget*, TColor& color) override {
    ++ColorCalls;
    if (!Confirm) return false;
    color = Color;
    return true;
  }
  bool ExecFontDialog(QWidget*, TFont& font) override {
    ++FontCalls;
    if (!Confirm) return false;
    font.SetName(FontName);
    font.SetSize(FontSize);
    return true;
  }
  bool Confirm = true;
  TColor Color = clLime;
  std::string FontName = "Courier New";
  int FontSize = 14;
  int ColorCalls = 0;
  int FontCalls = 0;
};

// Installs answering dialogs for a test's lifetime.
class TDialogsScope {
 public:
  TDialogsScope() : Dialogs(std::make_shared<TAnsweringDialogs>()) { SetDisplayDialogs(Dialogs); }
  ~TDialogsScope() { SetDisplayDialogs(nullptr); }
  std::shared_ptr<TAnsweringDialogs> Dialogs;
};

// Runs `action` on the modal window once the event loop of its exec() runs.
inline void OnModalWindow(std::function<void(QWidget*)> action) {
  QTimer::singleShot(0,
                     [action = std::move(action)] { action(QApplication::activeModalWidget()); });
}

// Saves a picture of `widget` among the test artifacts.
inline void SaveGrab(QWidget& widget, const QString& name) {
  widget.grab().save(TestArtifactPath(name + ".png"));
}

}  // namespace properties_test
