// A main-thread poster (MainThread.h) that counts the jobs posted to it, for a test that waits
// for a post and then runs the jobs itself (RunPending), on the thread it chooses.
#pragma once

#include <utility>

#include "MainThread.h"
#include "ThreadTestSupport.h"

class TCountingPoster : public TManualMainThreadPoster {
 public:
  void Post(TJob job) override {
    TManualMainThreadPoster::Post(std::move(job));
    ++Posted;
  }
  thread_test::TEventCount Posted;
};
