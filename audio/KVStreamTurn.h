// The turn on one component's output stream: the one way the audio components (player, mixer,
// converter, generators) keep the operations they send from several threads in order.
//
// A thread takes the turn before it reads the state its operation announces (a position, a run,
// a pause), makes the operation, sends it and gives the turn back: one operation per turn. The
// thread that made an operation delivers it; nothing is handed to another thread to send. A call
// from inside that send, on the thread that holds the turn (a sink's handler that calls back
// into the component), goes on at once: the turn is re-entrant.
//
// Two ways to take it:
// - Wait: first come first served. A thread that finds the turn taken gives up every hold it has
//   on the locks it names (an unlock-all section: the holder may need them to finish its send),
//   waits, and takes them back; when a stop overlapped the wait, taking them back is refused and
//   the wait answers without the turn (the caller then holds none of those locks and ends its
//   work). A caller reads its state again after the wait. For operations made on the GUI thread
//   (start, stop, pause, resume, a seek's flush) and for a producer's own paced work.
// - TryOrOwe: never waits. When the turn is taken by another thread (or other threads wait for
//   it), the work is owed: the holder does the component's owed work (`serveOwed`) on its own
//   thread before it gives the turn up, so nothing owed is lost. For pulls and for work done
//   inside another component's turn (a mixer's processing inside a producer's buffer send): a
//   thread that waited there could wait for itself. A component may instead hand what it could
//   not do to a thread of its own that waits for the turn in line (the player's owed pulls), so
//   that a holder does only its own operation.
// A holder serves the owed work once, as it gives the turn up: what becomes owed while it serves
// is left to the next holder (the next pull or producer to find the turn free, or a waiter), so a
// stream of owed work never keeps a caller from returning, nor a waiter out. A component counts
// its own debts (pulls, buffers) and its `serveOwed` serves those counted when it begins.
//
// A thread waits for the turn holding none of the named locks; it may keep a stop section when it
// names no lock (a holder that then needs the lock is refused, not blocked). So a waiter never
// waits behind a lock it holds; what it waits for is only a send under way, which the interrupting
// operations release out of band first.
//
// Threading: any thread. The turn's own fields are under a mutex of its own, never held while
// work or a send runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "Locks.h"

class TKVStreamTurn {
 public:
  // `serveOwed` runs on the holder's thread, holding the turn, when work was owed to it.
  explicit TKVStreamTurn(std::function<void()> serveOwed = {});
  TKVStreamTurn(const TKVStreamTurn&) = delete;
  TKVStreamTurn& operator=(const TKVStreamTurn&) = delete;

  // A hold of the turn, given back when it goes (the outermost one serves the owed work first).
  class THold {
   public:
    THold(THold&& other) noexcept : FTurn(other.FTurn) { other.FTurn = nullptr; }
    THold& operator=(THold&&) = delete;
    ~THold() { Release(); }
    explicit operator bool() const { return FTurn != nullptr; }
    // Gives the turn back before the hold goes.
    void Release();

   private:
    friend class TKVStreamTurn;
    explicit THold(TKVStreamTurn* turn) : FTurn(turn) {}
    TKVStreamTurn* FTurn;
  };

  // Waits for the turn (see above). Answers an empty hold when taking `locks` back was refused.
  [[nodiscard]] THold Wait(std::initializer_list<IBasicLock*> locks);
  // Takes the turn when it is free or held here; otherwise owes the work and answers an empty
  // hold.
  [[nodiscard]] THold TryOrOwe();
  // The calling thread holds the turn.
  bool HeldHere() const;

 private:
  // Takes the turn when the calling thread holds it or nobody holds or waits for it.
  bool TakeNowLocked();
  void Give();

  const std::function<void()> FServeOwed;
  mutable std::mutex FMutex;  // guards the fields below
  std::condition_variable FPassed;
  std::thread::id FHolder;  // none between turns
  int FDepth = 0;           // nested holds of the holder
  std::uint64_t FNextTicket = 0;
  std::uint64_t FServing = 0;  // the waiting ticket whose turn comes next
  bool FOwed = false;
};
