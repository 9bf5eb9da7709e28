// Dialogs that record the errors shown instead of showing a box, and answer the print and save
// dialogs with a cancel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "NXDisplayDialogs.h"

class TRecordingDialogs : public INXDisplayDialogs {
 public:
  bool ExecPrintDialog(QWidget*, QPrinter&) override { return false; }
  std::optional<std::string> ExecSaveDialog(QWidget*, const std::string&,
                                            const std::string&) override {
    return {};
  }
  void ShowError(QWidget*, const std::string& message) override { Errors.push_back(message); }
  std::vector<std::string> Errors;
};
