// ctest-labels: threading
// The turn on a component's output stream: one holder at a time (nested holds of the holder go on
// at once), waiters that give up their locks while they wait and lose the turn to a stop that
// overlapped the wait, and owed work served by the holder on its own thread, none of it lost.
#include "KVStreamTurn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Locks.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;

// Work owed to the turn, counted: each debt is served once by some holder.
struct TOwedCounter {
  std::atomic<int> Pending{0};
  std::atomic<int> Served{0};
  std::atomic<int> ServedOffTurn{0};  // served by a thread that did not hold the turn
  TKVStreamTurn* Turn = nullptr;
  void Serve() {
    if (!Turn->HeldHere()) ++ServedOffTurn;
    Served += Pending.exchange(0);
  }
};

TEST(KVStreamTurnThreads, EveryWayOfTakingTheTurnAtOnce) {
  thread_test::THangGuard guard("stream turn");
  constexpr int kThreads = 6;
  constexpr int kRounds = 3000;
  const auto lock = CreateChangeNotifyLock();
  TOwedCounter owed;
  TKVStreamTurn turn([&] { owed.Serve(); });
  owed.Turn = &turn;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> nestedRefused{0};
  std::atomic<int> owes{0};
  // Inside the turn: nobody else is, and nested takes of the holder go on at once.
  const auto work = [&] {
    if (inside.fetch_add(1) != 0) ++overlaps;
    if (!turn.HeldHere()) ++overlaps;
    {
      const TKVStreamTurn::THold nested = turn.TryOrOwe();
      const TKVStreamTurn::THold waited = turn.Wait({lock.get()});
      if (!nested || !waited) ++nestedRefused;
    }
    std::this_thread::yield();  // widens the window of an overlap
    --inside;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto watch = guard.Watch("thread " + std::to_string(t));
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kRounds; ++i, watch.Step()) {
        switch (random() % 5) {
          case 0: {  // a GUI operation: waits under the write lock, which it gives up meanwhile
            TWriteSection section(*lock);
            if (const TKVStreamTurn::THold held = turn.Wait({lock.get()})) work();
            break;
          }
          case 1: {  // a pacing thread under the read lock
            TReadSection section(*lock);
            if (const TKVStreamTurn::THold held = turn.Wait({lock.get()})) work();
            break;
          }
          case 2: {  // a pull: never waits
            if (const TKVStreamTurn::THold held = turn.TryOrOwe()) {
              work();
            } else {
              ++owed.Pending;
              ++owes;
            }
            break;
          }
          case 3: {  // a stop on the lock, refusing the waiters that overlap it
            TStopSection section(*lock);
            break;
          }
          default: {  // a holder that gives its turn back early
            TKVStreamTurn::THold held = turn.Wait({});
            if (held) work();
            held.Release();
            if (turn.HeldHere()) ++overlaps;
            break;
          }
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(nestedRefused, 0);
  EXPECT_EQ(owed.ServedOffTurn, 0);
  // Nobody holds or waits for the turn now: it is free at once, and its holder serves what was
  // owed while the last one served: every debt is served, once.
  EXPECT_TRUE(turn.TryOrOwe());
  EXPECT_EQ(owed.Pending, 0);
  EXPECT_EQ(owed.Served, owes);
}

TEST(KVStreamTurnThreads, AWaiterGivesUpItsLocksAndTheHolderServesWhatWasOwed) {
  thread_test::THangGuard guard("turn hand-over");
  const auto lock = CreateChangeNotifyLock();
  std::thread::id servedOn;
  TKVStreamTurn turn([&] { servedOn = std::this_thread::get_id(); });
  TEventCount held, waiterStarted, holderHasLock, release;
  bool waiterHeldLock = false;
  std::thread holder([&] {
    auto watch = guard.Watch("holder");
    TKVStreamTurn::THold hold = turn.Wait({});
    ++held;
    waiterStarted.WaitFor(1);
    // The waiter holds the write lock when it starts waiting: it must give it up.
    TWriteSection section(*lock);
    EXPECT_TRUE(section);
    ++holderHasLock;
    section.Release();
    release.WaitFor(1);
    hold.Release();
    EXPECT_EQ(servedOn, std::this_thread::get_id());
  });
  held.WaitFor(1);
  std::thread waiter([&] {
    auto watch = guard.Watch("waiter");
    TWriteSection section(*lock);
    ++waiterStarted;
    const TKVStreamTurn::THold hold = turn.Wait({lock.get()});
    EXPECT_TRUE(hold);
    waiterHeldLock = lock->HeldHere();
  });
  holderHasLock.WaitFor(1);
  // A pull finds the turn taken: owed, and served by the holder before it lets go.
  EXPECT_FALSE(turn.TryOrOwe());
  ++release;
  holder.join();
  waiter.join();
  EXPECT_TRUE(waiterHeldLock);
}

TEST(KVStreamTurnThreads, AStopDuringTheWaitLeavesTheWaiterWithoutTurnOrLock) {
  thread_test::THangGuard guard("refused waiter");
  const auto lock = CreateChangeNotifyLock();
  TKVStreamTurn turn;
  TEventCount waiting, stopped;
  TKVStreamTurn::THold hold = turn.Wait({});
  bool gotTurn = true;
  bool heldLock = true;
  std::thread waiter([&] {
    auto watch = guard.Watch("waiter");
    TReadSection section(*lock);
    ++waiting;
    const TKVStreamTurn::THold waited = turn.Wait({lock.get()});
    gotTurn = bool(waited);
    heldLock = lock->HeldHere();
  });
  waiting.WaitFor(1);
  // The waiter's read may still be held until it reaches the wait: the stop waits for it, then
  // overlaps the wait, or refuses the waiter's taking its lock back either way.
  {
    TStopSection stop(*lock);
    EXPECT_TRUE(stop);
  }
  hold.Release();
  waiter.join();
  EXPECT_FALSE(gotTurn);
  EXPECT_FALSE(heldLock);
  // The refused waiter passed the turn on.
  EXPECT_TRUE(turn.TryOrOwe());
}

}  // namespace
