// What reaches a sink of a component's stream: each stream operation (OperationName) with the
// thread that delivered it, and whether the operations make a well-formed stream.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

struct TJournalEntry {
  std::string Name;
  std::thread::id Thread;
};

// Threading: every member may run on any thread.
class TStreamJournal {
 public:
  thread_test::TEventCount Buffers;
  thread_test::TEventCount Stops;

  // Records `operation` on the delivering thread, when it belongs to the stream.
  void Add(const TFJOperationRef& operation) {
    const std::string name = OperationName(operation);
    if (name == "pumprequest" || name == "other" || name == "query" || name == "ignore" ||
        name == "startpump")
      return;
    {
      std::lock_guard guard(FMutex);
      FEntries.push_back({name, std::this_thread::get_id()});
    }
    if (name == "buffer") ++Buffers;
    if (name == "stop" || name == "endstop") ++Stops;
  }
  std::vector<TJournalEntry> Entries() {
    std::lock_guard guard(FMutex);
    return FEntries;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TJournalEntry& entry : Entries()) names.push_back(entry.Name);
    return names;
  }
  // Whether a stop (or end-stop) delivered by `thread` has been recorded.
  bool HasStopFrom(std::thread::id thread) {
    for (const TJournalEntry& entry : Entries())
      if ((entry.Name == "stop" || entry.Name == "endstop") && entry.Thread == thread) return true;
    return false;
  }

 private:
  std::mutex FMutex;
  std::vector<TJournalEntry> FEntries;
};

// Empty for a well-formed stream (a start, what runs in it, a stop; again): else where it breaks.
// A buffer after a stop and before the next start, or a start while a stream runs, breaks it.
inline std::string StreamBreak(const std::vector<std::string>& names) {
  bool running = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name == "start" && running) return "a start after a start at " + std::to_string(i);
    if (name == "buffer" && !running) return "a buffer outside a stream at " + std::to_string(i);
    if (name == "start") running = true;
    if (name == "stop" || name == "endstop") running = false;
  }
  return {};
}
