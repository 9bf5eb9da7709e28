// ctest-labels: threading
#include "Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "ThreadTestSupport.h"

using namespace std::chrono_literals;

namespace {

// Runs `body` on another thread under a hang guard: a deadlock must fail the test, never hang
// the test run.
void RunWithWatchdog(const std::function<void()>& body) {
  thread_test::THangGuard guard("the test body");
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  runner.join();
  done.get();
}

// Asks for an access on another thread that must answer at once (granted or refused) and leaves
// it again when granted.
bool OtherThreadGets(IBasicLock& lock, bool (IBasicLock::*enter)(), void (IBasicLock::*leave)()) {
  bool granted = false;
  RunWithWatchdog([&] {
    granted = (lock.*enter)();
    if (granted) (lock.*leave)();
  });
  return granted;
}

bool OtherThreadCanWrite(IBasicLock& lock) {
  return OtherThreadGets(lock, &IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
}

bool OtherThreadCanRead(IBasicLock& lock) {
  return OtherThreadGets(lock, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
}

// A request of another thread that is expected to wait: checked to be waiting, then, once the
// test has released what it waits for, for its answer.
class TBlockedRequest {
 public:
  TBlockedRequest(IBasicLock& lock, bool (IBasicLock::*enter)(), void (IBasicLock::*leave)())
      : FResult(std::async(std::launch::async, [&lock, enter, leave] {
          const bool granted = (lock.*enter)();
          if (granted) (lock.*leave)();
          return granted;
        })) {}
  bool StillWaiting() { return FResult.wait_for(50ms) == std::future_status::timeout; }
  bool Granted() {
    thread_test::THangGuard guard("the blocked request");
    return FResult.get();
  }

 private:
  std::future<bool> FResult;
};

// Takes read and write on a fresh lock, runs `during` inside an unlock-all section on it (after
// `before`, run while the holds are still held) and answers whether the holds were taken back.
// Either way nothing may stay held once the sections have unwound.
bool RestoredAround(const std::function<void(IBasicLock&)>& before,
                    const std::function<void(IBasicLock&)>& during) {
  auto lock = CreateChangeNotifyLock();
  bool restored = false;
  {
    TReadSection read(*lock);
    TWriteSection write(*lock);
    if (before) before(*lock);
    TUnlockAllSection unlocked({lock.get()});
    during(*lock);
    restored = unlocked.Close();
  }
  EXPECT_TRUE(OtherThreadCanWrite(*lock));
  return restored;
}

}  // namespace

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  auto section = CreateCriticalSection();
  std::atomic<bool> entered = false;
  std::thread other;
  {
    TSectionGuard outer(*section);
    TSectionGuard inner(*section);
    other = std::thread([&] {
      TSectionGuard guard(*section);
      entered = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered);
  }
  other.join();
  EXPECT_TRUE(entered);
}

TEST(ChangeNotifyLock, IsReentrantInEveryModeOnOneThread) {
  auto lock = CreateChangeNotifyLock();
  {
    TReadSection read1(*lock);
    TReadSection read2(*lock);
    TWriteSection upgrade(*lock);  // sole reader
    TWriteSection write2(*lock);
    TReadSection readUnderWrite(*lock);
    TStopSection stop(*lock);  // own holds do not block the stop
    TWriteSection writeUnderStop(*lock);
    EXPECT_TRUE(read1 && read2 && upgrade && write2 && readUnderWrite && stop && writeUnderStop);
    EXPECT_FALSE(OtherThreadCanRead(*lock));
  }
  EXPECT_TRUE(OtherThreadCanWrite(*lock));
}

TEST(ChangeNotifyLock, NestedSectionsKeepTheLockHeldInWhateverOrderTheyEnd) {
  auto lock = CreateChangeNotifyLock();
  {
    std::optional<TBlockedRequest> writer;
    {
      TWriteSection write(*lock);
      TReadSection nestedRead(*lock);
      TWriteSection nestedWrite(*lock);
      EXPECT_TRUE(write && nestedRead && nestedWrite);
      write.Release();  // the outer section first: the nested ones still hold read and write
      TBlockedRequest reader(*lock, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
      EXPECT_TRUE(reader.StillWaiting());
      nestedWrite.Release();
      EXPECT_TRUE(reader.Granted());
      writer.emplace(*lock, &IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
      EXPECT_TRUE(writer->StillWaiting());  // the nested read still holds
    }
    EXPECT_TRUE(writer->Granted());
  }
  {
    // Nested sections given up and taken back with the outer one, then left outer first.
    std::optional<TBlockedRequest> writer;
    {
      TReadSection read(*lock);
      TReadSection nested(*lock);
      {
        TUnlockAllSection unlocked({lock.get()});
        EXPECT_TRUE(OtherThreadCanWrite(*lock));
        EXPECT_TRUE(unlocked.Close());
      }
      read.Release();
      writer.emplace(*lock, &IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
      EXPECT_TRUE(writer->StillWaiting());
    }
    EXPECT_TRUE(writer->Granted());
  }
  EXPECT_TRUE(OtherThreadCanWrite(*lock));
}

TEST(ChangeNotifyLock, ReadIsSharedAndWriteExclusive) {
  auto lock = CreateChangeNotifyLock();
  auto read = std::make_optional<TReadSection>(*lock);
  EXPECT_TRUE(OtherThreadCanRead(*lock));
  TBlockedRequest write(*lock, &IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
  EXPECT_TRUE(write.StillWaiting());
  read.reset();
  EXPECT_TRUE(write.Granted());

  auto exclusive = std::make_optional<TWriteSection>(*lock);
  TBlockedRequest blockedRead(*lock, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
  EXPECT_TRUE(blockedRead.StillWaiting());
  exclusive.reset();
  EXPECT_TRUE(blockedRead.Granted());
}

TEST(ChangeNotifyLock, UpgradeWithAnotherReaderIsAnAssertion) {
  auto lock = CreateChangeNotifyLock();
  std::promise<void> otherReads, release;
  std::thread reader([&] {
    TReadSection read(*lock);
    otherReads.set_value();
    release.get_future().wait();
  });
  otherReads.get_future().wait();
  {
    TReadSection read(*lock);
    EXPECT_THROW(lock->EnterWrite(), EAssertionFailed);
  }
  release.set_value();
  reader.join();
}

TEST(ChangeNotifyLock, ChangeProcedureRuns) {
  int changes = 0;
  auto lock = CreateChangeNotifyLock([&] { ++changes; });
  lock->NotifyChange();
  CreateChangeNotifyLock()->NotifyChange();  // none given: nothing runs
  EXPECT_EQ(changes, 1);
}

// Several threads read, write, stop and unlock-all at once on a component lock and on a paired
// lock built on it, while destruction begins halfway: exclusion holds throughout, also for holds
// of every mode given up and taken back, nothing hangs (no wake-up is lost), and afterwards only
// the destroying thread is granted.
TEST(ChangeNotifyLock, EveryOperationOnSeveralThreadsAtOnce) {
  auto lock = CreateChangeNotifyLock();
  auto paired = CreatePairedLock(lock, CreateChangeNotifyLock());
  // Holders of `lock`, counted only inside granted sections.
  std::atomic<int> readers = 0, writers = 0, stoppers = 0;
  std::atomic<bool> excluded = true;
  struct TCount {
    std::atomic<int>& N;
    explicit TCount(std::atomic<int>& n) : N(n) { ++N; }
    ~TCount() { --N; }
  };
  const auto readExcluded = [&] { return writers == 0 && stoppers == 0; };
  const auto writeExcluded = [&] { return writers == 1 && readers == 0 && stoppers == 0; };
  const auto stopExcluded = [&] { return stoppers == 1 && readers == 0 && writers == 0; };
  constexpr int kSteps = 3000;
  thread_test::TEventCount steps;
  thread_test::THangGuard guard("the lock stress");
  auto work = [&](unsigned seed) {
    auto watch = guard.Watch("thread " + std::to_string(seed));
    std::mt19937 random(seed);
    // Holds `target` in the mode that `holders` counts; now and then gives the holds up and
    // takes them back, counted again only when taken back.
    const auto hold = [&](IBasicLock& target, std::atomic<int>& holders, const auto& isExcluded) {
      std::optional<TCount> counted(std::in_place, holders);
      if (!isExcluded()) excluded = false;
      // Now and then a section nested in the held one (granted without the lock's mutex), kept
      // across the unlock-all section below.
      std::optional<TReadSection> nested;
      if (random() % 3 == 0) nested.emplace(target);
      if (nested && *nested && !isExcluded()) excluded = false;
      if (random() % 2) {
        counted.reset();
        TUnlockAllSection unlocked({&target});
        std::this_thread::yield();
        if (unlocked.Close()) {
          counted.emplace(holders);
          if (!isExcluded()) excluded = false;
        }
      }
    };
    for (int i = 0; i < kSteps; ++i, ++steps, watch.Step()) {
      IBasicLock& target = random() % 2 ? *lock : *paired;
      switch (random() % 4) {
        case 0:
        case 1: {
          TReadSection read(target);
          if (read) hold(target, readers, readExcluded);
          break;
        }
        case 2: {
          TWriteSection write(target);
          if (write) hold(target, writers, writeExcluded);
          break;
        }
        default: {
          TStopSection stop(target);
          if (stop) hold(target, stoppers, stopExcluded);
          break;
        }
      }
    }
  };
  {
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 6; ++seed) threads.emplace_back(work, seed);
    steps.WaitFor(kSteps * int(threads.size()) / 2);
    paired->BeginDestroy();
    for (std::thread& thread : threads) thread.join();
    TStopSection own(*paired);  // on the destroying thread
    EXPECT_TRUE(own);
    EXPECT_FALSE(OtherThreadCanRead(*lock));
  }
  EXPECT_TRUE(excluded);
}

TEST(UnlockAllSection, GivesUpNestedMixedHoldsAndRestoresThem) {
  auto component = CreateChangeNotifyLock();
  auto input = CreateChangeNotifyLock();
  auto paired = CreatePairedLock(component, input);
  std::optional<TBlockedRequest> componentRead, inputRead;
  {
    TReadSection read1(*component);
    TReadSection read2(*component);
    TWriteSection write(*component);
    TWriteSection pairedWrite(*paired);
    TReadSection pairedRead(*paired);
    {
      TUnlockAllSection unlocked({component.get(), nullptr, paired.get()});
      EXPECT_TRUE(OtherThreadCanWrite(*component));
      EXPECT_TRUE(OtherThreadCanWrite(*input));
      EXPECT_TRUE(OtherThreadCanWrite(*paired));
      EXPECT_TRUE(unlocked.Close());
      EXPECT_TRUE(unlocked.Close());  // closing twice takes nothing twice
    }
    componentRead.emplace(*component, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
    inputRead.emplace(*input, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
    EXPECT_TRUE(componentRead->StillWaiting());
    EXPECT_TRUE(inputRead->StillWaiting());
  }  // every restored hold is left exactly once
  EXPECT_TRUE(componentRead->Granted());
  EXPECT_TRUE(inputRead->Granted());
  EXPECT_TRUE(OtherThreadCanWrite(*paired));
}

// Sections nested deeper than the per-thread store of record lists keeps, each over a lock held
// in another mode, restore exactly their own holds as they close; more locks than a section
// takes are refused before any hold is given up.
TEST(UnlockAllSection, DeepNestingRestoresEachSectionsOwnHolds) {
  constexpr int kDepth = 12;
  std::vector<std::shared_ptr<IChangeNotifyLock>> locks;
  for (int i = 0; i < kDepth; ++i) locks.push_back(CreateChangeNotifyLock());
  std::function<void(int)> nest = [&](int depth) {
    if (depth == kDepth) {
      for (const auto& lock : locks) EXPECT_TRUE(OtherThreadCanWrite(*lock));
      return;
    }
    IBasicLock& lock = *locks[std::size_t(depth)];
    std::optional<TReadSection> read;
    std::optional<TWriteSection> write;
    if (depth % 2 == 0)
      read.emplace(lock);
    else
      write.emplace(lock);
    {
      TUnlockAllSection unlocked({&lock});
      nest(depth + 1);
      EXPECT_TRUE(unlocked.Close());
    }
    // Held again in its own mode: another thread's write waits until this level leaves.
    TBlockedRequest other(lock, &IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
    EXPECT_TRUE(other.StillWaiting());
    read.reset();
    write.reset();
    EXPECT_TRUE(other.Granted());
  };
  RunWithWatchdog([&] { nest(0); });

  std::optional<TReadSection> held(*locks[0]);
  EXPECT_THROW(TUnlockAllSection({locks[0].get(), locks[1].get(), locks[2].get(), locks[3].get(),
                                  locks[4].get()}),
               EAssertionFailed);
  TBlockedRequest other(*locks[0], &IBasicLock::EnterWrite, &IBasicLock::LeaveWrite);
  EXPECT_TRUE(other.StillWaiting());  // nothing was given up
  held.reset();
  EXPECT_TRUE(other.Granted());
}

TEST(UnlockAllSection, RestoreWaitsForAnotherThreadsWrite) {
  auto lock = CreateChangeNotifyLock();
  TReadSection read(*lock);
  std::promise<void> writing;
  std::atomic<bool> writeLeft = false;
  TUnlockAllSection unlocked({lock.get()});
  std::thread writer([&] {
    TWriteSection write(*lock);
    writing.set_value();
    std::this_thread::sleep_for(50ms);
    writeLeft = true;
  });
  writing.get_future().wait();
  EXPECT_TRUE(unlocked.Close());
  EXPECT_TRUE(writeLeft);
  writer.join();
}

TEST(UnlockAllSection, RestoreIsRefusedWhenAnotherThreadsStopOverlappedTheSection) {
  std::optional<TBlockedRequest> waitingStop;
  const struct {
    const char* Name;
    std::function<void(IBasicLock&)> Before;
    std::function<void(IBasicLock&)> During;
    bool Restored;
  } cases[] = {
      {"nothing happened", {}, [](IBasicLock&) {}, true},
      {"another thread wrote",
       {},
       [](IBasicLock& lock) { EXPECT_TRUE(OtherThreadCanWrite(lock)); },
       true},
      {"another thread stopped and ended its stop",
       {},
       [](IBasicLock& lock) {
         EXPECT_TRUE(OtherThreadGets(lock, &IBasicLock::EnterStop, &IBasicLock::LeaveStop));
       },
       false},
      {"a stop that waited for these holds ran and ended",
       [&](IBasicLock& lock) {
         waitingStop.emplace(lock, &IBasicLock::EnterStop, &IBasicLock::LeaveStop);
         EXPECT_TRUE(waitingStop->StillWaiting());
       },
       [&](IBasicLock&) { EXPECT_TRUE(waitingStop->Granted()); }, false},
      {"this thread stopped and ended its stop",
       {},
       [](IBasicLock& lock) {
         TStopSection own(lock);
         EXPECT_TRUE(own);
       },
       true},
  };
  for (const auto& c : cases) {
    RunWithWatchdog([&] {
      SCOPED_TRACE(c.Name);  // traces are per thread
      EXPECT_EQ(RestoredAround(c.Before, c.During), c.Restored);
    });
  }
}

// A stop request kept waiting by another thread's access and refused because a third thread
// began destruction meanwhile must not stay recorded as the stop: the destroying thread goes on,
// also while the refused thread still has sections open.
TEST(StopSection, RefusedByADestructionWhileWaitingLeavesNoStopBehind) {
  for (bool restoringAStop : {false, true}) {
    auto lock = CreateChangeNotifyLock();
    std::promise<void> unlocked, readerIn, restore, releaseReader, unwind;
    std::promise<bool> answered;
    RunWithWatchdog([&] {
      SCOPED_TRACE(restoringAStop ? "restoring a stop hold" : "entering stop");
      std::thread stopper([&] {
        if (!restoringAStop) {
          readerIn.get_future().wait();
          TStopSection stop(*lock);
          answered.set_value(stop.Granted());
          unwind.get_future().wait();
          return;
        }
        TStopSection stop(*lock);
        TUnlockAllSection section({lock.get()});
        unlocked.set_value();
        restore.get_future().wait();
        answered.set_value(section.Close());
        unwind.get_future().wait();
      });
      if (restoringAStop) unlocked.get_future().wait();
      std::thread reader([&] {
        TReadSection read(*lock);
        EXPECT_TRUE(read);
        readerIn.set_value();
        releaseReader.get_future().wait();
      });
      if (restoringAStop) {
        readerIn.get_future().wait();
        restore.set_value();
      }
      while (OtherThreadCanRead(*lock)) std::this_thread::sleep_for(1ms);  // the stop waits
      lock->BeginDestroy();
      releaseReader.set_value();
      reader.join();
      EXPECT_FALSE(answered.get_future().get());
      {
        TWriteSection own(*lock);
        EXPECT_TRUE(own);
        EXPECT_FALSE(OtherThreadCanRead(*lock));
      }
      unwind.set_value();
      stopper.join();
    });
  }
}

TEST(StopSection, RefusesAJoinedWorkersWriteAndEndsTheRefusalWhenClosed) {
  auto lock = CreateChangeNotifyLock();
  std::atomic<bool> refused = false;
  RunWithWatchdog([&] {
    std::thread worker;
    {
      TStopSection stop(*lock);
      ASSERT_TRUE(stop);
      worker = std::thread([&] {
        while (true) {
          TWriteSection write(*lock);
          if (!write) break;
        }
        refused = true;
      });
      worker.join();
      EXPECT_FALSE(OtherThreadCanRead(*lock));
    }
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(OtherThreadCanWrite(*lock));  // a stopped component can start again
}

TEST(StopSection, WaitsForOtherThreadsAccessesAndRefusesTheirNewRequests) {
  auto lock = CreateChangeNotifyLock();
  std::promise<void> reading, stopping;
  std::atomic<bool> nestedGranted = true;
  RunWithWatchdog([&] {
    std::thread worker([&] {
      TReadSection read(*lock);
      reading.set_value();
      stopping.get_future().wait();
      while (true) {  // poll until the stop has begun, then see the refusal
        TReadSection nested(*lock);
        if (!nested) break;
        std::this_thread::sleep_for(1ms);
      }
      nestedGranted = false;
    });
    reading.get_future().wait();
    stopping.set_value();
    TStopSection stop(*lock);  // granted only once the worker's read has ended
    EXPECT_TRUE(stop);
    EXPECT_FALSE(nestedGranted);
    worker.join();
  });
}

TEST(StopSection, AfterBeginDestroyRefusalIsPermanent) {
  auto lock = CreateChangeNotifyLock();
  {
    TStopSection stop(*lock);
    lock->BeginDestroy();
    TWriteSection own(*lock);
    EXPECT_TRUE(own);
  }
  EXPECT_FALSE(OtherThreadCanRead(*lock));
  EXPECT_FALSE(OtherThreadCanWrite(*lock));
  EXPECT_FALSE(OtherThreadGets(*lock, &IBasicLock::EnterStop, &IBasicLock::LeaveStop));
}

TEST(StopSection, JoinsAWorkerInTheMiddleOfAnUnlockAllSection) {
  auto lock = CreateChangeNotifyLock();
  auto input = CreateChangeNotifyLock();
  auto paired = CreatePairedLock(lock, input);
  std::promise<void> unlocked, stopped;
  std::atomic<bool> restored = true;
  RunWithWatchdog([&] {
    std::thread worker([&] {
      TReadSection read(*lock);
      TWriteSection write(*paired);
      TUnlockAllSection section({lock.get(), paired.get()});
      unlocked.set_value();
      stopped.get_future().wait();
      restored = section.Close();
      // The refused holds unwind with the enclosing sections without error.
    });
    unlocked.get_future().wait();
    TStopSection stop(*paired);
    EXPECT_TRUE(stop);
    stopped.set_value();
    worker.join();
  });
  EXPECT_FALSE(restored);
  EXPECT_TRUE(OtherThreadCanWrite(*paired));
  EXPECT_TRUE(OtherThreadCanWrite(*input));
}

TEST(PairedLock, TakesBothInOrderAndGivesTheFirstBackWhenTheSecondIsRefused) {
  auto first = CreateChangeNotifyLock();
  auto second = CreateChangeNotifyLock();
  auto paired = CreatePairedLock(first, second);
  {
    TWriteSection write(*paired);
    EXPECT_TRUE(write);
    TBlockedRequest firstRead(*first, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
    TBlockedRequest secondRead(*second, &IBasicLock::EnterRead, &IBasicLock::LeaveRead);
    EXPECT_TRUE(firstRead.StillWaiting());
    EXPECT_TRUE(secondRead.StillWaiting());
    write.Release();
    EXPECT_TRUE(firstRead.Granted());
    EXPECT_TRUE(secondRead.Granted());
  }
  std::promise<void> stopping, release;
  std::thread stopper([&] {
    TStopSection stop(*second);
    stopping.set_value();
    release.get_future().wait();
  });
  stopping.get_future().wait();
  {
    TWriteSection write(*paired);
    EXPECT_FALSE(write);
    EXPECT_TRUE(OtherThreadCanWrite(*first));
  }
  release.set_value();
  stopper.join();
}

TEST(PairedLock, GivesTheFirstBackWhenTheSecondRaises) {
  auto first = CreateChangeNotifyLock();
  auto second = CreateChangeNotifyLock();
  auto paired = CreatePairedLock(first, second);
  std::promise<void> otherReads, release;
  std::thread reader([&] {
    TReadSection read(*second);
    otherReads.set_value();
    release.get_future().wait();
  });
  otherReads.get_future().wait();
  {
    TReadSection read(*second);
    EXPECT_THROW(paired->EnterWrite(), EAssertionFailed);  // an upgrade beside another reader
  }
  release.set_value();
  reader.join();
  EXPECT_TRUE(OtherThreadCanWrite(*first));
  EXPECT_TRUE(OtherThreadCanWrite(*paired));
}
