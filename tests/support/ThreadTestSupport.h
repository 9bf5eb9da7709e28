// Thread checks of the tests: how many threads the process has (for the tests that open and
// close whole chains), and a guard that ends the process when a thread the test waits for stops
// making progress (a hang guard, not a timing).
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A count that threads raise and others wait on, in place of an atomic polled in a loop: the
// event a test waits for is the count reaching a value.
// Threading: every member may run on any thread.
class TEventCount {
 public:
  TEventCount& operator++() {
    Add(1);
    return *this;
  }
  void Add(int amount) {
    {
      std::lock_guard lock(FMutex);
      FCount += amount;
    }
    FChanged.notify_all();
  }
  operator int() const {
    std::lock_guard lock(FMutex);
    return FCount;
  }
  // Returns once the count is at least `target`.
  void WaitFor(int target) const {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FCount >= target; });
  }
  // The same for an event that may not come (its thread may be waiting for the caller): false
  // when the count is still below `target` after `bound`.
  bool WaitFor(int target, std::chrono::steady_clock::duration bound) const {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, bound, [&] { return FCount >= target; });
  }

 private:
  mutable std::mutex FMutex;
  mutable std::condition_variable FChanged;
  int FCount = 0;
};

// A hang guard, not a timing: ends the process, naming the thread that stopped, when a thread
// the test waits for makes no step for `limit`, so that a deadlock fails the test program instead
// of hanging the test run, while a busy machine that only slows every thread down fails nothing.
//
//   THangGuard guard("the scenario");     // watches the calling scope
//   std::thread sender([&] {
//     THangGuard::TWatch watch = guard.Watch("a sender");
//     for (...) { watch.Step(); ... }       // a step per unit of progress
//   });                                     // watched until its watch goes
//
// While any watch lives, the guard times the watched threads, each from its own last step, and
// not the scope (which may then be waiting for them); otherwise it times the scope from its
// construction, its last Step() or the end of the last watch, naming `what`.
// Threading: Watch, Step and the watches' Step and destruction may run on any thread.
class THangGuard {
  using TClock = std::chrono::steady_clock;
  struct TWatched {
    TWatched(std::string name, TClock::rep now) : Name(std::move(name)), LastStep(now) {}
    const std::string Name;
    std::atomic<TClock::rep> LastStep;
  };

 public:
  // One watched thread; it is watched for as long as this object lives.
  class TWatch {
   public:
    TWatch(TWatch&& other) noexcept
        : FGuard(std::exchange(other.FGuard, nullptr)), FWatched(other.FWatched) {}
    TWatch& operator=(TWatch&&) = delete;
    ~TWatch() {
      if (FGuard) FGuard->Unwatch(FWatched);
    }
    // The thread made progress.
    void Step() { FWatched->LastStep.store(Now(), std::memory_order_relaxed); }

   private:
    friend class THangGuard;
    TWatch(THangGuard* guard, TWatched* watched) : FGuard(guard), FWatched(watched) {}
    THangGuard* FGuard;
    TWatched* FWatched;
  };

  explicit THangGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(30))
      : FLimit(std::chrono::duration_cast<TClock::duration>(limit).count()),
        FWatch([this, what] { Patrol(what); }) {}
  ~THangGuard() {
    {
      std::lock_guard lock(FMutex);
      FEnded = true;
    }
    FChanged.notify_one();
    FWatch.join();
  }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

  // Watches the calling thread (or the one it is handed to) under `name` from now on.
  TWatch Watch(std::string name) {
    std::lock_guard lock(FMutex);
    FWatched.push_back(std::make_unique<TWatched>(std::move(name), Now()));
    return TWatch(this, FWatched.back().get());
  }
  // The watched scope made progress.
  void Step() { FScopeStep.store(Now(), std::memory_order_relaxed); }

 private:
  static TClock::rep Now() { return TClock::now().time_since_epoch().count(); }

  void Unwatch(TWatched* watched) {
    std::lock_guard lock(FMutex);
    std::erase_if(FWatched, [watched](const auto& item) { return item.get() == watched; });
    if (FWatched.empty()) Step();
    FChanged.notify_one();  // the earliest deadline may have moved
  }

  // Sleeps until the earliest deadline of the watched threads (or of the scope), then aborts
  // naming the one that has not stepped since, or sleeps again.
  void Patrol(const char* what) {
    std::unique_lock lock(FMutex);
    while (!FEnded) {
      // The stalest watched thread, or the scope when none is watched.
      std::string name = what;
      TClock::rep last = FScopeStep.load(std::memory_order_relaxed);
      if (!FWatched.empty()) {
        const TWatched* stalest = nullptr;
        for (const auto& watched : FWatched)
          if (!stalest || watched->LastStep.load(std::memory_order_relaxed) <
                              stalest->LastStep.load(std::memory_order_relaxed))
            stalest = watched.get();
        last = stalest->LastStep.load(std::memory_order_relaxed);
        name += ": " + stalest->Name;
      }
      if (Now() - last >= FLimit) {
        std::fprintf(stderr, "hang: %s made no step for %lld s\n", name.c_str(),
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(TClock::duration(FLimit))
                             .count()));
        std::abort();
      }
      FChanged.wait_until(lock, TClock::time_point(TClock::duration(last + FLimit)));
    }
  }

  const TClock::rep FLimit;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FEnded = false;
  std::atomic<TClock::rep> FScopeStep{Now()};
  std::vector<std::unique_ptr<TWatched>> FWatched;
  std::thread FWatch;  // last: starts once the rest exists
};

}  // namespace thread_test
