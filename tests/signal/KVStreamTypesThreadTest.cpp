// ctest-labels: threading
#include "KVStreamTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "StreamTesting.h"

namespace {

// A clock thread sends resumes, pauses and stops while the GUI thread links and unlinks sinks:
// each new sink sees a whole remembered pause or resume or none, and the sends go on. The sinks
// live until the sender has stopped, as a component's pins outlive its producers.
TEST(AudioSourcePinThreadTest, LinksMadeWhileAnotherThreadSendsSeeWholePausesAndResumes) {
  TKVFJAudioSourcePin source(nullptr, nullptr);
  std::atomic<bool> running{true};
  std::thread sender([&] {
    while (running.load()) {
      source.Notify(std::make_shared<TFJNXResumeOperation>());
      source.Notify(std::make_shared<TFJNXPauseOperation>());
      source.Notify(std::make_shared<TFJStopOperation>());
    }
  });
  std::deque<TReceivedOperations> received(300);
  std::vector<std::unique_ptr<TKVFJAudioSinkPin>> sinks;
  for (auto& operations : received) {
    sinks.push_back(std::make_unique<TKVFJAudioSinkPin>(nullptr, nullptr, operations.Event()));
    source.Connect(*sinks.back());
    sinks.back()->Disconnect();
  }
  running = false;
  sender.join();
  for (auto& operations : received) {
    for (const auto& operation : operations.Take()) ASSERT_TRUE(operation);
  }
}

}  // namespace
