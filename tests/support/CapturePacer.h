// Feeds the fake capture device in real time from a thread of its own: `blockFrames` frames
// every `period`, on a steady schedule (a block that comes late is made up at once, so the
// capture keeps its rate), from construction until destruction, which joins the thread.
// `beforeBlock`, when given, runs on that thread before each block with the block's first frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "FakeWaveBackend.h"

class TCapturePacer {
 public:
  TCapturePacer(TFakeWaveBackend& backend, std::uint32_t blockFrames,
                std::chrono::nanoseconds period,
                std::function<void(std::uint64_t)> beforeBlock = {})
      : FThread([this, &backend, blockFrames, period, beforeBlock = std::move(beforeBlock)] {
          std::uint64_t frame = 0;
          auto next = std::chrono::steady_clock::now();
          std::unique_lock lock(FMutex);
          while (!FStop) {
            lock.unlock();
            if (beforeBlock) beforeBlock(frame);
            backend.Advance(blockFrames);
            frame += blockFrames;
            next += period;
            lock.lock();
            FWake.wait_until(lock, next, [this] { return FStop; });
          }
        }) {}
  ~TCapturePacer() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  TCapturePacer(const TCapturePacer&) = delete;
  TCapturePacer& operator=(const TCapturePacer&) = delete;

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;  // last: starts once the rest exists
};
