// Thread checks of the tests: how many threads the process has (for the tests that open and
// close whole chains), and a guard that ends the process when a call does not return (a hang
// guard, not a timing).
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace thread_test {

// The threads of this process, from /proc/self/task.
inline int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// The thread count once it is at most `limit`, or as it is after 2 s. A joined thread leaves
// /proc/self/task only when the kernel has reaped it, a moment after the join returned, so a
// count taken right after a close can still hold it.
inline int ThreadCountSettledTo(int limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = ThreadCount();
  while (count > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadCount();
  }
  return count;
}

// Ends the process when not destroyed within `limit`, naming `what`: a deadlock fails the test
// program instead of hanging the test run.
class THangGuard {
 public:
  explicit THangGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(10))
      : FWatch([this, what, limit] {
          std::unique_lock lock(FMutex);
          if (!FDone.wait_for(lock, limit, [this] { return FEnded; })) {
            std::fprintf(stderr, "hang: %s did not return within %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~THangGuard() {
    {
      std::lock_guard lock(FMutex);
      FEnded = true;
    }
    FDone.notify_one();
    FWatch.join();
  }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

 private:
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FEnded = false;
  std::thread FWatch;  // last: starts once the rest exists
};

}  // namespace thread_test
