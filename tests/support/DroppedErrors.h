// Records what reaches the runtime's error hook (ErrorHook.h) while it lives, then puts the
// previous hook back, also when an assertion ends the test early. Reports may come from any
// thread; `onReport`, when given, runs after each one is recorded, on the reporting thread.
//
// The recording lives as long as its last user: a hook that was replaced may still be finishing
// a call that began before, and that call then writes into the recording, not into freed memory.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ErrorHook.h"

class TDroppedErrors {
 public:
  struct TReport {
    std::string Text;
    std::string Place;
    bool operator==(const TReport&) const = default;
  };

  explicit TDroppedErrors(std::function<void()> onReport = {})
      : FRecording(std::make_shared<TRecording>()),
        FPrevious(SetErrorHook([recording = FRecording, onReport = std::move(onReport)](
                                   std::string_view text, std::string_view place) {
          {
            std::lock_guard lock(recording->Mutex);
            recording->Reports.push_back({std::string(text), std::string(place)});
          }
          if (onReport) onReport();
        })) {}
  ~TDroppedErrors() { Restore(); }
  TDroppedErrors(const TDroppedErrors&) = delete;
  TDroppedErrors& operator=(const TDroppedErrors&) = delete;

  // Puts the previous hook back now: what is reported from here on is not recorded. The reports
  // so far stay.
  void Restore() {
    if (!FInstalled) return;
    FInstalled = false;
    SetErrorHook(FPrevious);
  }

  std::vector<TReport> Reports() const {
    std::lock_guard lock(FRecording->Mutex);
    return FRecording->Reports;
  }
  // The reports' texts alone.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TReport& report : Reports()) texts.push_back(report.Text);
    return texts;
  }
  // The reports as "place: text".
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const TReport& report : Reports()) lines.push_back(report.Place + ": " + report.Text);
    return lines;
  }

 private:
  struct TRecording {
    std::mutex Mutex;
    std::vector<TReport> Reports;
  };
  std::shared_ptr<TRecording> FRecording;
  TErrorHook FPrevious;
  bool FInstalled = true;
};
