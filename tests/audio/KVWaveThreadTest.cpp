// The wave-driver thread: order of records, termination, a saturated semaphore, clearing.
// ctest-labels: threading
#include "KVWaveThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioDeviceTestSupport.h"
#include "DroppedErrors.h"

namespace {

// A handler that records messages, optionally held at a gate.
struct THandler {
  // Mutex guards Messages, Hold and Entered; Changed is signalled both when a call enters the
  // handler and when Release clears Hold.
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<std::uint32_t> Messages;
  bool Hold = false;
  bool Entered = false;

  // The returned handler captures this, so the THandler must outlive the thread that calls it.
  // Each call sets Entered, then blocks while Hold is set, so a test can keep the thread busy on
  // one record while it queues more; message 666 is recorded before the throw.
  TKVWaveProcessMessage Bind() {
    return [this](std::uint32_t uMsg, std::uintptr_t, WAVEHDR*) {
      std::unique_lock lock(Mutex);
      Entered = true;
      // Notifying before the wait lets WaitEntered wake even though this call then blocks on Hold.
      Changed.notify_all();
      Changed.wait(lock, [this] { return !Hold; });
      Messages.push_back(uMsg);
      if (uMsg == 666) throw Exception("bad record");
    };
  }
  void Release() {
    std::lock_guard lock(Mutex);
    Hold = false;
    Changed.notify_all();
  }
  void WaitEntered() {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [this] { return Entered; });
  }
  std::size_t Count() {
    std::lock_guard lock(Mutex);
    return Messages.size();
  }
  std::vector<std::uint32_t> Snapshot() {
    std::lock_guard lock(Mutex);
    return Messages;
  }
};

// Holding record 1 in the handler lets 2, 666 and 3 queue behind it; the order 1, 2, 666, 3 shows
// the thread goes on after the throw, which reaches the dropped errors as one line prefixed with
// the thread's name.
TEST(WaveThread, HandlesRecordsInPushOrderAndSurvivesAFailingRecord) {
  THandler handler;
  handler.Hold = true;
  TDroppedErrors dropped;
  auto thread = TKVWaveThread::Create(nullptr, handler.Bind());
  EXPECT_EQ(thread->Name(), "TKVWaveThread");
  EXPECT_EQ(thread->Priority(), TThreadPriority::tpHighest);
  thread->PushRecord(1, 0, nullptr);
  handler.WaitEntered();
  for (std::uint32_t message : {2u, 666u, 3u}) thread->PushRecord(message, 0, nullptr);
  handler.Release();
  ASSERT_TRUE(WaitUntil([&] { return handler.Count() == 4; }));
  thread.reset();
  EXPECT_EQ(handler.Snapshot(), (std::vector<std::uint32_t>{1, 2, 666, 3}));
  EXPECT_EQ(dropped.Lines(), std::vector<std::string>{"TKVWaveThread: bad record"});
}

// More records than the semaphore counts: every one is handled without further pushes.
TEST(WaveThread, DrainsRecordsBeyondTheSemaphoreMaximum) {
  THandler handler;
  handler.Hold = true;
  auto thread = TKVWaveThread::Create(nullptr, handler.Bind());
  thread->PushRecord(0, 0, nullptr);
  handler.WaitEntered();
  // With record 0 held, records 1 to total-1 queue up, 500 past the semaphore's maximum; the check
  // below still expects every index in push order.
  const std::uint32_t total = TKVWaveThread::kMaxPendingCount + 500;
  for (std::uint32_t message = 1; message < total; ++message)
    thread->PushRecord(message, 0, nullptr);
  handler.Release();
  ASSERT_TRUE(WaitUntil([&] { return handler.Count() == total; }));
  const std::vector<std::uint32_t> messages = handler.Snapshot();
  for (std::uint32_t index = 0; index < total; ++index) ASSERT_EQ(messages[index], index);
}

TEST(WaveThread, ClearedAndLateRecordsNeverReachTheHandler) {
  THandler handler;
  handler.Hold = true;
  auto thread = TKVWaveThread::Create(nullptr, handler.Bind());
  thread->ClearRecords();  // empty: nothing happens
  thread->PushRecord(1, 0, nullptr);
  handler.WaitEntered();
  thread->PushRecord(2, 0, nullptr);
  thread->PushRecord(3, 0, nullptr);
  // Record 1 is inside the handler, so only 2 and 3 count as queued.
  EXPECT_EQ(thread->QueuedCount(), 2u);
  thread->Lock();
  // Here the clear runs between Lock and Unlock; the call on the empty queue above ran without
  // them.
  thread->ClearRecords();
  thread->Unlock();
  EXPECT_EQ(thread->QueuedCount(), 0u);
  thread->PushRecord(4, 0, nullptr);  // queued, then freed unprocessed by the termination
  // Terminate runs on a thread of its own because the handler is still held on record 1;
  // Terminated turns true once the request is made, before the join below.
  std::thread terminator([&] { thread->Terminate(); });
  ASSERT_TRUE(WaitUntil([&] { return thread->Terminated(); }));
  thread->PushRecord(5, 0, nullptr);  // after the request: not queued
  handler.Release();
  terminator.join();
  // Only record 1 was handled: 2 and 3 were cleared, 4 was freed by the termination, and 5 was
  // refused.
  EXPECT_EQ(handler.Snapshot(), std::vector<std::uint32_t>{1});
  EXPECT_TRUE(thread->Finished());
}

// Several driver threads push while another clears; afterwards the queue empties and records
// pushed then are all handled.
TEST(WaveThread, ConcurrentPushesAndClears) {
  std::atomic<int> handled = 0;
  auto thread = TKVWaveThread::Create(
      nullptr, [&](std::uint32_t, std::uintptr_t, WAVEHDR*) { handled.fetch_add(1); });
  std::vector<std::thread> pushers;
  // The clearer loops on ClearRecords until all four pushers, 2000 records each, are joined, so at
  // most 8000 records can have been handled then.
  std::atomic<bool> clearing = true;
  std::thread clearer([&] {
    while (clearing) thread->ClearRecords();
  });
  for (int index = 0; index < 4; ++index)
    pushers.emplace_back([&] {
      for (int record = 0; record < 2000; ++record) thread->PushRecord(1, 0, nullptr);
    });
  for (std::thread& pusher : pushers) pusher.join();
  clearing = false;
  clearer.join();
  // Once clearing stops the queue must drain, and 100 fresh pushes must all be handled afterwards.
  ASSERT_TRUE(WaitUntil([&] { return thread->QueuedCount() == 0; }));
  const int before = handled.load();
  for (int record = 0; record < 100; ++record) thread->PushRecord(1, 0, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return handled.load() >= before + 100; }));
  EXPECT_LE(before, 8000);
}

}  // namespace
