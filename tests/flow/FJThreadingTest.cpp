// ctest-labels: threading
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "FJFormatConverter.h"
#include "FJPinList.h"
#include "FJPins.h"
#include "FlowTestPins.h"
#include "ThreadTestSupport.h"

namespace {

using namespace std::chrono_literals;
using thread_test::TEventCount;
using thread_test::THangGuard;

// A component with its own change-notify lock, a source pin and a sink pin.
struct TComponentUnderTest {
  std::shared_ptr<IChangeNotifyLock> Lock = CreateChangeNotifyLock();
  std::atomic<int> UpstreamCalls{0};
  TTestSourcePin<ITestBaseStream> Output{
      [this](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
        ++UpstreamCalls;
        return false;
      },
      Lock};
};

// Thread A holds its component's write lock while it sends; the sink's handler needs the sink
// component's lock, which thread B holds while it calls back upstream into the sending component.
// The send must have given up the sender's lock, or the two threads wait for each other forever.
TEST(FlowThreading, SendingWhileHoldingTheOwnLockDoesNotDeadlockACallBack) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TComponentUnderTest sender;
  auto receiverLock = CreateChangeNotifyLock();
  std::atomic<bool> sinkRan{false};
  std::promise<void> sinkEntered;
  TTestSinkPin<ITestBaseStream> input(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (!Is<TFJClockOperation>(operation)) return false;
        sinkEntered.set_value();
        TWriteSection section(*receiverLock);
        sinkRan = section.Granted();
        return false;
      },
      receiverLock);
  sender.Output.Connect(input);

  std::promise<void> receiverHolds;
  std::thread receiver([&] {
    TWriteSection section(*receiverLock);
    receiverHolds.set_value();
    sinkEntered.get_future().wait();  // the sender is inside its send
    input.Notify(std::make_shared<TFJMasterPumpOperation>(&input));
  });

  receiverHolds.get_future().wait();
  {
    TWriteSection own(*sender.Lock);
    ASSERT_TRUE(own.Granted());
    sender.Output.Notify(std::make_shared<TFJClockOperation>(1));
  }
  receiver.join();

  EXPECT_TRUE(sinkRan);
  EXPECT_EQ(sender.UpstreamCalls, 1);
}

// Sends from several threads while sinks are linked and unlinked: every send completes and
// every delivery reaches a pin that is linked at that moment.
TEST(FlowThreading, SendsFromSeveralThreadsWhileLinksChange) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  TComponentUnderTest sender;
  std::atomic<int> delivered{0};
  auto count = [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
    if (Is<TFJClockOperation>(operation)) ++delivered;
    return false;
  };
  TTestSinkPin<ITestBaseStream> steady(count), flickering(count);
  sender.Output.Connect(steady);

  constexpr int kSendsPerThread = 2000;
  std::atomic<bool> sending{true};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([&, t] {
      THangGuard::TWatch watch = watchdog.Watch("sender " + std::to_string(t));
      for (int i = 0; i < kSendsPerThread; ++i, watch.Step())
        sender.Output.Notify(std::make_shared<TFJClockOperation>(1));
    });
  std::thread linker([&] {
    THangGuard::TWatch watch = watchdog.Watch("the linking thread");
    for (; sending; watch.Step()) {
      sender.Output.Connect(flickering);
      sender.Output.Disconnect(flickering);
    }
  });
  for (auto& thread : senders) thread.join();
  sending = false;
  linker.join();

  EXPECT_GE(delivered.load(), 3 * kSendsPerThread);
  EXPECT_LE(delivered.load(), 6 * kSendsPerThread);
}

// A sink that checks what reaches it: within one link, no operation twice; nothing once its
// owner has seen Disconnect return.
class TCheckedSink {
 public:
  TCheckedSink()
      : Pin([this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
          Check(operation, state);
          return false;
        }) {}
  // Unlinks the pin; from here on nothing may reach it.
  void Unlink() {
    Pin.Disconnect();
    FGone = true;
  }
  int Faults() const { return FFaults.load(); }

 private:
  void Check(const TFJOperationRef& operation, TFJNotifyState state) {
    if (FGone) ++FFaults;
    std::lock_guard lock(FMutex);
    if (state.Contains(nsNewLink)) FSeen.clear();    // a new link begins
    if (!FSeen.insert(operation).second) ++FFaults;  // kept, so no address is reused
  }

  std::atomic<bool> FGone{false};
  std::atomic<int> FFaults{0};
  std::mutex FMutex;
  std::set<TFJOperationRef> FSeen;

 public:
  // Last, so that it goes first: it unlinks itself while the checks above still exist.
  TTestSinkPin<ITestBaseStream> Pin;
};

// Several threads each link their own sinks, link and unlink one shared sink, send buffers,
// starts and stops, ask for the links, and unlink and destroy their sinks, all at once: no
// operation reaches a sink twice over one link, nothing reaches a sink after its Disconnect
// returned (the sink is destroyed right after), and the shared sink is linked at most once.
TEST(FlowThreading, LinkUnlinkSendStopAndDestroyFromSeveralThreadsAtOnce) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  TComponentUnderTest sender;
  TCheckedSink shared;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      THangGuard::TWatch watch = watchdog.Watch("thread " + std::to_string(t));
      std::list<std::unique_ptr<TCheckedSink>> own;
      for (int i = 0; i < 300; ++i, watch.Step()) {
        switch ((i + t) % 6) {
          case 0:
            own.push_back(std::make_unique<TCheckedSink>());
            sender.Output.Connect(own.back()->Pin);
            break;
          case 1:
            if (!own.empty()) {
              own.front()->Unlink();
              faults += own.front()->Faults();
              own.pop_front();  // destroyed while the others still send
            }
            break;
          case 2:
            sender.Output.Notify(std::make_shared<TFJClockOperation>(1));
            break;
          case 3:
            sender.Output.Notify(i % 4 == 3 ? TFJOperationRef(std::make_shared<TFJStopOperation>())
                                            : std::make_shared<TFJStartOperation>());
            break;
          case 4: {
            sender.Output.Connect(shared.Pin);
            std::vector<TFJDispatchSinkPin*> sinks = sender.Output.GetSinks();
            if (std::count(sinks.begin(), sinks.end(), &shared.Pin) > 1) ++faults;
            break;
          }
          case 5:
            if (sender.Output.IsConnectedTo(shared.Pin)) shared.Pin.Disconnect();
            break;
        }
      }
      for (auto& sink : own) {
        sink->Unlink();
        faults += sink->Faults();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load() + shared.Faults(), 0);
  // Links were made and removed from both ends at once: the count behind IsConnected still
  // agrees with the links.
  EXPECT_EQ(sender.Output.IsConnected(), !sender.Output.GetSinks().empty());
  shared.Pin.Disconnect();
  EXPECT_FALSE(sender.Output.IsConnected());
}

// Deliveries and pulls that stay inside their handlers until the removal of their link has
// begun, so that Disconnect always runs while both are under way.
class THeldCalls {
 public:
  enum TKind { Delivery, Pull };
  // From a handler: waits inside until the round it entered in is released.
  void Hold(TKind kind) {
    std::unique_lock lock(FMutex);
    const int round = FRound;
    ++FHeld[kind];
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FReleased >= round; });
    --FHeld[kind];
  }
  // Starts a round: the calls that enter from now on are held.
  void NextRound() {
    {
      std::lock_guard lock(FMutex);
      ++FRound;
    }
    FChanged.notify_all();
  }
  // From a sending or pulling thread: waits until a round is open (begun, not yet released);
  // false once the test has ended.
  bool WaitForOpenRound() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FEnded || FReleased < FRound; });
    return !FEnded;
  }
  void End() {
    {
      std::lock_guard lock(FMutex);
      FEnded = true;
    }
    FChanged.notify_all();
  }
  // Waits until a delivery and a pull are held.
  void WaitForBoth() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FHeld[Delivery] > 0 && FHeld[Pull] > 0; });
  }
  // Lets the calls of this round go.
  void Release() {
    std::lock_guard lock(FMutex);
    FReleased = FRound;
    FChanged.notify_all();
  }
  int Inside() {
    std::lock_guard lock(FMutex);
    return FHeld[Delivery] + FHeld[Pull];
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FRound = 0;
  int FReleased = 0;
  int FHeld[2] = {0, 0};
  bool FEnded = false;
};

// A sink that lets the held calls go once the removal of its link has begun: no call starts
// through the link any more, and Disconnect now waits for those under way.
class TReleasingSink : public TTestSinkPin<ITestBaseStream> {
 public:
  TReleasingSink(THeldCalls& calls, TFJBasicPinNotificationEvent event)
      : TTestSinkPin(std::move(event)), FCalls(calls) {}

 protected:
  void IntDisconnecting(TFJDispatchSourcePin&) override { FCalls.Release(); }

 private:
  THeldCalls& FCalls;
};

// Two threads send into a link and the sink's thread pulls through it while the test links and
// unlinks it again and again, from either end: each time Disconnect returns, no delivery and no
// upstream call through the link is still under way. Every round meets a delivery and a pull
// under way, so a few hundred rounds suffice.
TEST(FlowThreading, DisconnectReturnsOnceTheDeliveriesAndPullsUnderWayHaveEnded) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  THeldCalls calls;
  TTestSourcePin<ITestBaseStream> source(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJMasterPumpOperation>(operation)) calls.Hold(THeldCalls::Pull);
        return false;
      });
  TReleasingSink sink(calls,
                      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                        if (Is<TFJClockOperation>(operation)) calls.Hold(THeldCalls::Delivery);
                        return false;
                      });
  // They send and pull while a round is open: into the link once it is made, until held.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      THangGuard::TWatch watch = watchdog.Watch("sender " + std::to_string(t));
      for (; calls.WaitForOpenRound(); watch.Step())
        source.Notify(std::make_shared<TFJClockOperation>(1));
    });
  threads.emplace_back([&] {
    THangGuard::TWatch watch = watchdog.Watch("the pulling thread");
    for (; calls.WaitForOpenRound(); watch.Step())
      sink.Notify(std::make_shared<TFJMasterPumpOperation>(&sink));
  });
  int late = 0;
  {
    THangGuard::TWatch watch = watchdog.Watch("the linking thread");
    for (int i = 0; i < 500; ++i, watch.Step()) {
      // The round opens once the link is: sends during its replay go to this thread, which
      // would hold its own delivery.
      source.Connect(sink);
      calls.NextRound();
      calls.WaitForBoth();
      if (i % 2) {
        source.Disconnect(sink);
      } else {
        sink.Disconnect();
      }
      late += calls.Inside() != 0;
    }
  }
  calls.End();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(late, 0);
}

// One thread runs a stream (start k, buffers of run k, stop) again and again while three threads
// each link 300 fresh sinks to it and unlink them. Each sink must see whole runs in order: a start
// only when stopped and of a later run than any before, buffers only of the run started, each once.
TEST(FlowThreading, ASinkLinkedWhileTheStreamRunsSeesItsRunsWholeAndInOrder) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  TComponentUnderTest sender;
  std::atomic<bool> linking{true};
  TEventCount sends;  // begun by the stream
  std::thread stream([&] {
    THangGuard::TWatch watch = watchdog.Watch("the stream");
    const auto send = [&](const TFJOperationRef& operation) {
      ++sends;
      sender.Output.Notify(operation);
      watch.Step();
    };
    for (int run = 1; linking; ++run) {
      send(std::make_shared<TFJStartRateOperation>(run));
      for (int i = 0; i < 2; ++i) send(std::make_shared<TFJClockOperation>(run));
      send(std::make_shared<TFJStopOperation>());
    }
  });

  std::atomic<int> faults{0};
  auto checker = [&faults, &sends](TEventCount& received) {
    return
        [&faults, &sends, &received, current = 0, last = 0](
            TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) mutable {
          if (state.Contains(nsNewLink)) {
            // A slow announcement: the stream moves on meanwhile, as it may between linking and
            // the replay of the start; what it sends into this link is handed over to this thread.
            sends.WaitFor(sends + 1, 1ms);
            return false;
          }
          if (auto* start = operation->As<TFJStartRateOperation>()) {
            int run = int(start->Rate);
            if (current != 0 || run <= last) ++faults;
            current = last = run;
          } else if (auto* buffer = operation->As<TFJClockOperation>()) {
            if (buffer->Samples != current) ++faults;
          } else if (operation->IsType<TFJStopOperation>()) {
            current = 0;
          }
          ++received;
          return false;
        };
  };
  std::vector<std::thread> linkers;
  for (int t = 0; t < 3; ++t)
    linkers.emplace_back([&, t] {
      THangGuard::TWatch watch = watchdog.Watch("linker " + std::to_string(t));
      for (int i = 0; i < 300; ++i, watch.Step()) {
        TEventCount received;
        TTestSinkPin<ITestBaseStream> sink(checker(received));
        sender.Output.Connect(sink);
        received.WaitFor(2);  // a send of the stream, past the replayed start if there was one
        sink.Disconnect();
      }
    });
  for (auto& thread : linkers) thread.join();
  linking = false;
  stream.join();
  EXPECT_EQ(faults.load(), 0);
}

// Two threads link the same sink (or the same pair of state pins) at the same moment: the link
// is made once, so one send reaches the sink once.
TEST(FlowThreading, TwoThreadsLinkingTheSameSinkAtOnceLinkItOnce) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  std::atomic<int> received{0};
  auto count = [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
    if (Is<TFJClockOperation>(operation)) ++received;
    return false;
  };
  TTestSourcePin<ITestBaseStream> source;
  TTestSinkPin<ITestBaseStream> sink(count);
  TTestStatePin first(count), second(count);
  int doubled = 0;
  for (int round = 0; round < 200; ++round, watchdog.Step()) {
    for (bool statePins : {false, true}) {
      std::latch ready(2);
      auto link = [&](bool forward) {
        ready.arrive_and_wait();
        if (!statePins) {
          source.Connect(sink);
        } else if (forward) {
          first.Connect(second);
        } else {
          second.Connect(first);
        }
      };
      std::thread a(link, true), b(link, false);
      a.join();
      b.join();
      received = 0;
      if (statePins) {
        first.Notify(std::make_shared<TFJClockOperation>(1));
        doubled += first.GetPins().size() != 1 || second.GetPins().size() != 1;
        first.Disconnect(second);
      } else {
        source.Notify(std::make_shared<TFJClockOperation>(1));
        doubled += source.GetSinks().size() != 1;
        sink.Disconnect();
      }
      doubled += received != 1;
    }
  }
  EXPECT_EQ(doubled, 0);
}

// Threads link their own state pins to two shared ones and to each other, send, ask for the
// links, unlink and destroy their pins, all at once: no pin is linked twice, and nothing reaches
// a pin after its Disconnect returned.
TEST(FlowThreading, StatePinsLinkUnlinkSendAndDestroyFromSeveralThreadsAtOnce) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  auto nothing = [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
    return false;
  };
  TTestStatePin left(nothing), right(nothing);
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      THangGuard::TWatch watch = watchdog.Watch("thread " + std::to_string(t));
      for (int i = 0; i < 300; ++i, watch.Step()) {
        auto gone = std::make_shared<std::atomic<bool>>(false);
        TTestStatePin own(
            [gone, &faults](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
              if (*gone) ++faults;
              std::this_thread::yield();
              return false;
            });
        own.Connect((i + t) % 2 ? left : right);
        left.Connect(right);
        left.Notify(std::make_shared<TFJClockOperation>(1));
        own.Notify(std::make_shared<TFJClockOperation>(1));
        for (TTestStatePin* pin : {&left, &right}) {
          std::vector<TFJStatePin*> pins = pin->GetPins();
          std::set<TFJStatePin*> unique(pins.begin(), pins.end());
          if (unique.size() != pins.size()) ++faults;
        }
        if (i % 3 == 0) right.Disconnect(left);
        own.DisconnectAll();
        *gone = true;
      }  // `own` is destroyed while the others still send
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
}

// A state pin that tells whether it still lists a link to a pin, also one being removed.
class TListingStatePin : public TTestStatePin {
 public:
  using TTestStatePin::TTestStatePin;
  bool Lists(const TFJPin& other) const { return FindLink(other).has_value(); }
};

// A thread unlinks two state pins and waits inside for a delivery under way through their link
// (its announcement, held in A's handler); meanwhile A's owner unlinks A and frees it, as a
// component's shut-down does. A's DisconnectAll returns only once that other removal has ended,
// which still takes A's data section; before, it skipped the departing link and returned at once.
TEST(FlowThreading, AStatePinsDisconnectAllWaitsForALinkAnotherThreadIsRemoving) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TEventCount announced, released, ownerDone;
  auto a = std::make_unique<TTestStatePin>(
      [&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState state) {
        if (state.Contains(nsNewLink)) {
          ++announced;
          released.WaitFor(1);
        }
        return false;
      });
  TFJStatePin* const aPin = a.get();
  TListingStatePin b(nullptr);
  std::thread linker([&] { b.Connect(*aPin); });  // announces the link to A, held there
  announced.WaitFor(1);
  std::thread remover([&] { b.Disconnect(*aPin); });  // waits for the announcement
  // A send of B waits at the link while it is replayed to, and skips it once its removal has
  // begun: the send's return tells that the remover owns the removal.
  b.Notify(std::make_shared<TFJClockOperation>(1));
  std::optional<bool> listedWhenUnlinked;
  std::thread owner([&] {
    aPin->DisconnectAll();
    listedWhenUnlinked = b.Lists(*aPin);
    a.reset();
    ++ownerDone;
  });
  // The owner now waits for the remover, which waits for the announcement: it is let go once the
  // owner is done, or has been waiting a while.
  ownerDone.WaitFor(1, 200ms);
  ++released;
  linker.join();
  remover.join();
  owner.join();
  EXPECT_EQ(listedWhenUnlinked, std::optional(false));
  EXPECT_FALSE(b.IsConnected());
  EXPECT_TRUE(b.GetPins().empty());
}

// A source's handler of an upstream call sends (as a disabled generator answers a query), and
// while that send is inside a sink, another thread stops the source's owner through the other
// sink: the send raises EFJOwnerStopped to its sender, the handler, but the upstream call answers
// False instead of passing the exception on to the component that asked.
TEST(FlowThreading, AnUpstreamCallWhoseSourceOwnerStopsUnderItAnswersFalse) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  auto lock = CreateChangeNotifyLock();
  int raisedToTheSender = 0;
  TTestSourcePin<ITestBaseStream>* sourcePin = nullptr;
  TTestSourcePin<ITestBaseStream> source(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJStopOperation>(operation)) {
          TStopSection stop(*lock);
        } else if (Is<TFJQueryStreamOperation>(operation)) {
          try {
            sourcePin->Notify(std::make_shared<TFJIgnoreStreamOperation>());
          } catch (const EFJOwnerStopped&) {
            ++raisedToTheSender;
            throw;
          }
        }
        return true;
      },
      lock);
  sourcePin = &source;
  TTestSinkPin<ITestBaseStream> stopping(nullptr);
  TTestSinkPin<ITestBaseStream> asking(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        // Inside the source's send, which gave up the source owner's lock.
        if (Is<TFJIgnoreStreamOperation>(operation))
          std::thread([&] { stopping.Notify(std::make_shared<TFJStopOperation>()); }).join();
        return false;
      });
  source.Connect(asking);
  source.Connect(stopping);
  std::optional<bool> answer;
  try {
    answer = asking.Notify(std::make_shared<TFJQueryStreamOperation>());
  } catch (const EFJOwnerStopped&) {
    ADD_FAILURE() << "EFJOwnerStopped left the upstream call";
  }
  EXPECT_EQ(raisedToTheSender, 1);
  EXPECT_EQ(answer, std::optional(false));
}

// Sinks' threads call upstream through their links (pulls) while other threads link fresh
// sources to those sinks, send on them, unlink them and destroy them: unlinking a source waits
// for the pulls that already reached it, and no pull runs on a freed source.
TEST(FlowThreading, PullsWhileSourcesAreLinkedSentOnUnlinkedAndDestroyedFromSeveralThreads) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario");
  auto nothing = [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
    return false;
  };
  std::vector<std::unique_ptr<TTestSinkPin<ITestBaseStream>>> sinks;
  for (int i = 0; i < 3; ++i)
    sinks.push_back(std::make_unique<TTestSinkPin<ITestBaseStream>>(nothing));
  std::atomic<int> working{4};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      THangGuard::TWatch watch = watchdog.Watch("thread " + std::to_string(t));
      for (int i = 0; i < 300; ++i, watch.Step()) {
        TTestSinkPin<ITestBaseStream>& sink = *sinks[std::size_t(i + t) % sinks.size()];
        auto source = std::make_unique<TTestSourcePin<ITestBaseStream>>(
            [](TFJPin& pin, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
              return pin.GetOwner() != nullptr;  // reads the pin: freed, it shows under ASan
            });
        source->Connect(sink);
        source->Notify(std::make_shared<TFJClockOperation>(1));
        for (auto& other : sinks) other->Notify(std::make_shared<TFJMasterPumpOperation>(&sink));
        if (i % 3 == 0) sink.Disconnect();
        // Its owner unlinks it before it goes, while the other threads pull through it and
        // unlink it from the sink's end.
        source->DisconnectAll();
      }
      --working;
    });
  // A thread that only pulls, the way a pump's thread pulls its sources.
  threads.emplace_back([&] {
    THangGuard::TWatch watch = watchdog.Watch("the pulling thread");
    for (; working > 0; watch.Step())
      for (auto& sink : sinks) sink->Notify(std::make_shared<TFJMasterPumpOperation>(sink.get()));
  });
  for (auto& thread : threads) thread.join();
}

// A sink whose link hooks run the test's steps on the unlinking thread.
template <typename TStream>
class THookedSinkOf : public TTestSinkPin<TStream> {
 public:
  explicit THookedSinkOf(TFJBasicPinNotificationEvent event = nullptr)
      : TTestSinkPin<TStream>(std::move(event)) {}
  std::function<void()> OnDisconnecting;  // the removal begins; it has not waited yet
  std::function<void()> OnDisconnected;   // the link is gone

 protected:
  void IntDisconnecting(TFJDispatchSourcePin&) override {
    if (OnDisconnecting) OnDisconnecting();
  }
  void IntDisconnected(TFJDispatchSourcePin&) override {
    if (OnDisconnected) OnDisconnected();
  }
};
using THookedSink = THookedSinkOf<ITestBaseStream>;

// A source pin unlinks all its sinks (each way of doing so) while the owner of the second sink,
// woken by the first sink's unlinking, unlinks that sink itself on another thread and frees it:
// the source must not touch the freed sink (ASan), with the sink linked directly or through a
// converter.
TEST(FlowThreading, UnlinkingAllSinksSkipsASinkItsOwnerUnlinkedAndFreedMeanwhile) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  using TSource = TTestSourcePin<ITestBaseStream>;
  const std::vector<std::pair<const char*, std::function<void(const std::shared_ptr<TSource>&)>>>
      unlinkAll = {
          {"DisconnectAll",
           [](const std::shared_ptr<TSource>& source) { source->DisconnectAll(); }},
          {"SetSinks", [](const std::shared_ptr<TSource>& source) { source->SetSinks({}); }},
          {"TFJPinList::Unlink",
           [](const std::shared_ptr<TSource>& source) { TFJPinList::Unlink({source}); }},
      };
  for (const auto& [name, unlink] : unlinkAll)
    for (bool converted : {false, true}) {
      SCOPED_TRACE(std::string(name) + (converted ? ", through a converter" : ", direct"));
      THangGuard watchdog("the scenario", 30s);
      auto source = std::make_shared<TSource>();
      THookedSink first;
      std::unique_ptr<TFJDispatchSinkPin> second;
      if (converted) {
        second = std::make_unique<TTestSinkPin<ITestOtherStream>>(nullptr);
      } else {
        second = std::make_unique<THookedSink>();
      }
      source->Connect(first);
      source->Connect(*second);
      first.OnDisconnected = [&] {
        std::thread owner([&] {
          second->Disconnect();
          second.reset();
        });
        owner.join();
      };
      unlink(source);
      EXPECT_FALSE(second);
      EXPECT_FALSE(first.IsLinked());
      EXPECT_FALSE(source->IsConnected());
    }
}

// A delivery (or a link hook) parked in a sink's handler while an unlink under test runs. An
// unlink that waits for it lets it end only once a bound has passed; one that does not returns
// while it is parked.
struct TParkedDelivery {
  TEventCount Held, UnlinkReturned;
  std::atomic<bool> Ended{false};
  // Called by the handler or the hook.
  void Park() {
    ++Held;
    UnlinkReturned.WaitFor(1, 200ms);
    Ended = true;
  }
};

// A sink fed through a converter unlinks itself on one thread, whose removal waits for a delivery
// under way into it, while the source unlinks it too (SetSinks without it, Disconnect of it,
// DisconnectAll): the source's unlink waits for that delivery as well, as for any link that
// another thread is removing, however far that removal has gone.
TEST(FlowThreading, UnlinkingAConvertedSinkThatAnotherThreadUnlinksWaitsForItsDeliveries) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  using TSource = TTestSourcePin<ITestBaseStream>;
  const std::vector<std::pair<const char*, std::function<void(TSource&, TFJDispatchSinkPin&)>>>
      unlinks = {
          {"SetSinks", [](TSource& source, TFJDispatchSinkPin&) { source.SetSinks({}); }},
          {"the source's Disconnect",
           [](TSource& source, TFJDispatchSinkPin& sink) { source.Disconnect(sink); }},
          {"DisconnectAll", [](TSource& source, TFJDispatchSinkPin&) { source.DisconnectAll(); }},
      };
  for (const auto& [name, unlink] : unlinks) {
    SCOPED_TRACE(name);
    THangGuard watchdog("the scenario", 30s);
    TParkedDelivery parked;
    TEventCount unlinking;
    TSource source;
    THookedSinkOf<ITestOtherStream> sink(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (Is<TFJClockOperation>(operation)) parked.Park();
          return false;
        });
    sink.OnDisconnecting = [&] { ++unlinking; };  // then the removal waits for the delivery
    source.Connect(sink);
    std::thread holder([&] { source.Notify(std::make_shared<TFJClockOperation>(1)); });
    parked.Held.WaitFor(1);
    std::thread owner([&] { sink.Disconnect(); });
    unlinking.WaitFor(1);

    unlink(source, sink);
    EXPECT_TRUE(parked.Ended) << "the unlink returned while a delivery into the link ran";
    ++parked.UnlinkReturned;
    holder.join();
    owner.join();
    EXPECT_FALSE(source.IsConnected());
    EXPECT_FALSE(sink.IsLinked());
  }
  EXPECT_EQ(TPassingConverter::Alive, 0);
}

// A source's owner unlinks all its sinks while a sink's owner unlinks that sink on another thread
// and frees it, once the source's removal has taken the link but still runs the sink's hook: the
// sink's Disconnect returns only once that hook has run, so the hook never runs on a freed sink.
TEST(FlowThreading, ASinksDisconnectWaitsForTheHooksOfARemovalThatTookItsLinkAlready) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TTestSourcePin<ITestBaseStream> source;
  auto sink = std::make_unique<THookedSink>();
  THookedSink* pin = sink.get();
  std::promise<void> hookRuns, ownerUnlinks;
  std::shared_future<void> ownerBegan = ownerUnlinks.get_future().share();
  sink->OnDisconnected = [&] {
    hookRuns.set_value();
    ownerBegan.wait();
    EXPECT_FALSE(pin->IsLinked());  // reads the sink while its owner's Disconnect is under way
  };
  source.Connect(*sink);
  std::thread owner([&] {
    hookRuns.get_future().wait();
    ownerUnlinks.set_value();
    sink->Disconnect();
    sink.reset();
  });
  source.DisconnectAll();
  owner.join();
  EXPECT_FALSE(source.IsConnected());
}

// The same when the sink's owner has linked it anew meanwhile: its Disconnect removes the new
// link and still waits for the hook of the removal that took the old one before it frees the sink.
TEST(FlowThreading, ASinksDisconnectWaitsForAnEarlierRemovalsHooksAlsoWhenLinkedAnew) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TTestSourcePin<ITestBaseStream> first, second;
  auto sink = std::make_unique<THookedSink>();
  TEventCount hookRuns, freed;
  std::atomic<bool> freedUnderTheHook{false};
  std::atomic<int> removals{0};
  sink->OnDisconnected = [&] {
    if (removals++ != 0) return;  // the owner's removal of the new link
    ++hookRuns;
    // Until the owner has freed the sink, or for a while: a Disconnect that waits for this hook
    // keeps it from freeing the sink meanwhile.
    freed.WaitFor(1, 200ms);
    freedUnderTheHook = freed > 0;
  };
  first.Connect(*sink);
  std::thread owner([&] {
    hookRuns.WaitFor(1);
    second.Connect(*sink);
    sink->Disconnect();
    sink.reset();
    ++freed;
  });
  first.DisconnectAll();
  owner.join();
  EXPECT_FALSE(freedUnderTheHook);
  EXPECT_FALSE(second.IsConnected());
}

// A sink of the other test stream (a converter feeds it from a base-stream source) whose link
// hooks run the test's steps.
class TConvertedHookedSink : public TTestSinkPin<ITestOtherStream> {
 public:
  explicit TConvertedHookedSink(TFJBasicPinNotificationEvent event = nullptr)
      : TTestSinkPin(std::move(event)) {}
  std::function<void()> OnConnected;      // on the linking thread, once a link is made
  std::function<void()> OnDisconnecting;  // on the unlinking thread, before it waits

 protected:
  void IntConnect(TFJDispatchSourcePin&) override {
    if (OnConnected) OnConnected();
  }
  void IntDisconnecting(TFJDispatchSourcePin&) override {
    if (OnDisconnecting) OnDisconnecting();
  }
};

// A sink is unlinked on another thread while a link to it through a converter is being made,
// once the converter's link to the sink is made and while the source's link to the converter is
// replayed to: the converter is neither freed under the removal nor left linked to the source
// without the sink, and the linking call tells that the link is gone.
TEST(FlowThreading, UnlinkingASinkWhileAConverterIsLinkedToItLeavesNoHalfLinkBehind) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  THangGuard watchdog("the scenario", 30s);
  TTestSourcePin<ITestBaseStream> source;
  TEventCount removalBegan, linkReturned;
  std::atomic<bool> connected{false};
  std::thread unlinker;
  TConvertedHookedSink sink(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        // The converter passes on the announcement of its input's link: its output is linked to
        // the sink, the source's link to its input is being replayed to.
        if (!connected || unlinker.joinable() || !Is<TFJNotifyOperation>(operation)) return false;
        unlinker = std::thread([&] { sink.Disconnect(); });
        removalBegan.WaitFor(1);
        return false;
      });
  sink.OnConnected = [&] { connected = true; };
  sink.OnDisconnecting = [&] {
    if (removalBegan > 0) return;
    ++removalBegan;
    // The linking goes on meanwhile; a link that waits for this removal ends the wait early.
    linkReturned.WaitFor(1, 200ms);
  };
  EXPECT_FALSE(source.Connect(sink));
  ++linkReturned;
  unlinker.join();
  // Linked through a converter or not linked at all: the two ends agree.
  EXPECT_EQ(source.IsConnected(), sink.IsLinked());
  EXPECT_EQ(source.GetSinks().size(), sink.IsLinked() ? 1u : 0u);
  sink.Disconnect();
  EXPECT_FALSE(source.IsConnected());
}

// Ways to unlink the link that a send came through, from the sink's handler of that send.
const std::vector<
    std::pair<const char*, std::function<void(TFJDispatchSourcePin&, TFJDispatchSinkPin&)>>>
    kUnlinksFromInside = {
        {"the source's DisconnectAll",
         [](TFJDispatchSourcePin& source, TFJDispatchSinkPin&) { source.DisconnectAll(); }},
        {"the source's Disconnect",
         [](TFJDispatchSourcePin& source, TFJDispatchSinkPin& sink) { source.Disconnect(sink); }},
        {"the sink's Disconnect",
         [](TFJDispatchSourcePin&, TFJDispatchSinkPin& sink) { sink.Disconnect(); }},
};

// A handler inside a send of the source unlinks another of its links, which cannot wait for
// the delivery another thread has under way into that link. An unlink of that link on a third
// thread, after that, waits for the delivery before it returns (the sink's owner may free it once
// it does), also when it runs inside a send of an unrelated pin (but SetSinks, which is a link
// call, refused inside a delivery).
TEST(FlowThreading, UnlinkingALinkThatAnUnlinkInsideASendLeftWaitsForItsDelivery) {
  RegisterTestStreams();
  using TSource = TTestSourcePin<ITestBaseStream>;
  const std::vector<std::pair<const char*, std::function<void(TSource&, TFJDispatchSinkPin&)>>>
      unlinks = {
          {"SetSinks", [](TSource& source, TFJDispatchSinkPin&) { source.SetSinks({}); }},
          {"the source's Disconnect",
           [](TSource& source, TFJDispatchSinkPin& sink) { source.Disconnect(sink); }},
          {"the sink's Disconnect", [](TSource&, TFJDispatchSinkPin& sink) { sink.Disconnect(); }},
          {"DisconnectAll", [](TSource& source, TFJDispatchSinkPin&) { source.DisconnectAll(); }},
      };
  for (const bool insideUnrelatedSend : {false, true})
    for (const auto& [name, unlink] : unlinks) {
      if (insideUnrelatedSend && std::string_view(name) == "SetSinks") continue;
      SCOPED_TRACE(std::string(name) + (insideUnrelatedSend ? ", inside an unrelated send" : ""));
      THangGuard watchdog("the scenario", 30s);
      TSource source, unrelated;
      TParkedDelivery parked;
      TTestSinkPin<ITestBaseStream> heldSink(
          [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
            auto* clock = operation->As<TFJClockOperation>();
            if (clock && clock->Samples == 1) parked.Park();
            return false;
          });
      TTestSinkPin<ITestBaseStream> unlinking(
          [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
            auto* clock = operation->As<TFJClockOperation>();
            if (clock && clock->Samples == 2) source.Disconnect(heldSink);  // cannot wait
            return false;
          });
      std::optional<bool> endedBeforeTheUnlinkReturned;
      const auto unlinkAndCheck = [&] {
        unlink(source, heldSink);
        endedBeforeTheUnlinkReturned = parked.Ended.load();
        ++parked.UnlinkReturned;
      };
      TTestSinkPin<ITestBaseStream> elsewhere(
          [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
            if (Is<TFJClockOperation>(operation)) unlinkAndCheck();
            return false;
          });
      source.Connect(heldSink);
      source.Connect(unlinking);
      unrelated.Connect(elsewhere);
      std::thread holder([&] { source.Notify(std::make_shared<TFJClockOperation>(1)); });
      parked.Held.WaitFor(1);
      std::thread([&] { source.Notify(std::make_shared<TFJClockOperation>(2)); }).join();
      ASSERT_FALSE(source.IsConnectedTo(heldSink));

      if (insideUnrelatedSend) {
        unrelated.Notify(std::make_shared<TFJClockOperation>(3));
      } else {
        unlinkAndCheck();
      }
      EXPECT_EQ(endedBeforeTheUnlinkReturned, std::optional(true))
          << "the unlink returned while a delivery into the link ran";
      holder.join();
      source.DisconnectAll();
    }
}

// A sink's handler unlinks the link that serves it, and the link runs through a converter, each
// way of unlinking. The unlink ends the converter's life, but only once the converter's own calls
// under way (its input's delivery and send) have returned; before, it freed the converter under
// them.
TEST(FlowThreading, UnlinkingAConvertedLinkFromInsideItsSendFreesTheConverterAfterItsCalls) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  for (const auto& [name, unlinkFrom] : kUnlinksFromInside) {
    SCOPED_TRACE(name);
    THangGuard watchdog("the scenario", 30s);
    TTestSourcePin<ITestBaseStream> source;
    TTestSinkPin<ITestOtherStream>* sinkPin = nullptr;
    TTestSinkPin<ITestOtherStream> sink(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (Is<TFJClockOperation>(operation)) unlinkFrom(source, *sinkPin);
          return true;
        });
    sinkPin = &sink;
    source.Connect(sink);
    ASSERT_EQ(TPassingConverter::Alive, 1);

    // The answer comes back through the converter whose link is gone meanwhile.
    EXPECT_TRUE(source.Notify(std::make_shared<TFJClockOperation>(1)));
    EXPECT_EQ(TPassingConverter::FreedInsideACall, 0);
    EXPECT_EQ(TPassingConverter::Alive, 0);
    EXPECT_FALSE(sink.IsLinked());
    EXPECT_FALSE(source.IsConnected());
    TPassingConverter::FreedInsideACall = 0;
  }
}

// A call admitted into a converter's link, held by a handler before it reaches the converter's
// pin (a send into the converter's input, a pull from its sink into its output), while another
// thread's send reaches the converter's sink, whose handler unlinks it: that unlink cannot wait
// for the held call, so the converter must outlive the call instead of going with the unlink.
TEST(FlowThreading, ACallAdmittedIntoAConvertersLinkKeepsTheConverterUntilItReturns) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  for (bool pull : {false, true}) {
    SCOPED_TRACE(pull ? "a pull" : "a send");
    THangGuard watchdog("the scenario", 30s);
    const auto held = std::make_shared<TFJClockOperation>(1);
    const auto unlinking = std::make_shared<TFJClockOperation>(2);
    std::promise<void> holding, release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the held operation, then passes it on like the default handler.
    const TFJDispatchHandler holdingHandler = [&](IFJPinHandler& target, const TGUID& type,
                                                  const TFJOperationRef& operation,
                                                  TFJNotifyState state) {
      if (operation == held) {
        holding.set_value();
        released.wait();
      }
      return FJPassOperation(target, type, operation, state);
    };
    TTestSourcePin<ITestBaseStream> source;
    TTestSinkPin<ITestOtherStream>* sinkPin = nullptr;
    TTestSinkPin<ITestOtherStream> sink(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (operation == unlinking) sinkPin->Disconnect();
          return false;
        });
    sinkPin = &sink;
    // A link's handlers are fixed when it is made.
    if (pull) {
      sink.AddType(ITestOtherStream::IID, holdingHandler);
    } else {
      source.AddType(ITestBaseStream::IID, holdingHandler);
    }
    source.Connect(sink);
    ASSERT_EQ(TPassingConverter::Alive, 1);

    std::thread caller([&] { pull ? sink.Notify(held) : source.Notify(held); });
    holding.get_future().wait();
    source.Notify(unlinking);
    EXPECT_FALSE(sink.IsLinked());
    EXPECT_EQ(TPassingConverter::Alive, 1);  // the held call still needs it
    release.set_value();
    caller.join();
    EXPECT_EQ(TPassingConverter::Alive, 0);
    EXPECT_EQ(TPassingConverter::FreedInsideACall, 0);
    TPassingConverter::FreedInsideACall = 0;
  }
}

// A handler of the replay of a new link unlinks a link of the source that serves it, which goes
// through a converter, so the removal cannot wait (the first limit), while a pull through that
// converter's link is under way and its source handler sends on the source, waiting for the
// replay. The removal must not wait for the pull: not when the handler unlinks the converted sink
// from either end, nor when another thread unlinks that sink (waiting for the pull) and the
// handler unlinks all the source's links.
TEST(FlowThreading, ARemovalInsideAReplayDoesNotWaitForAPullThroughAConverterThatWaitsForIt) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  using TUnlink = std::function<void(TFJDispatchSourcePin&, TFJDispatchSinkPin&)>;
  const struct {
    const char* Name;
    bool OtherThreadUnlinks;
    TUnlink Unlink;
  } kCases[] = {
      {"the source's Disconnect", false,
       [](TFJDispatchSourcePin& source, TFJDispatchSinkPin& sink) { source.Disconnect(sink); }},
      {"the sink's Disconnect", false,
       [](TFJDispatchSourcePin&, TFJDispatchSinkPin& sink) { sink.Disconnect(); }},
      {"the source's DisconnectAll, the sink unlinking on another thread", true,
       [](TFJDispatchSourcePin& source, TFJDispatchSinkPin&) { source.DisconnectAll(); }},
  };
  for (const auto& scenario : kCases) {
    SCOPED_TRACE(scenario.Name);
    THangGuard watchdog("the scenario", 30s);
    std::promise<void> pulling, unlinking, send;
    std::shared_future<void> sendNow = send.get_future().share();
    TTestSourcePin<ITestBaseStream>* sourcePin = nullptr;
    const auto notice = std::make_shared<TFJNotifyOperation>();
    TTestSourcePin<ITestBaseStream> source(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (Is<TFJClockOperation>(operation)) {
            pulling.set_value();
            sendNow.wait();
            sourcePin->Notify(notice);  // waits while the new link is replayed to
          }
          return false;
        });
    sourcePin = &source;
    TConvertedHookedSink converted;
    converted.OnDisconnecting = [&] {
      if (scenario.OtherThreadUnlinks) unlinking.set_value();
    };
    source.Connect(converted);
    TTestSinkPin<ITestBaseStream> late(
        [&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState state) {
          if (state.Contains(nsNewLink)) {
            send.set_value();
            scenario.Unlink(source, converted);
          }
          return false;
        });

    std::thread puller([&] { converted.Notify(std::make_shared<TFJClockOperation>(1)); });
    pulling.get_future().wait();
    std::thread unlinker;
    if (scenario.OtherThreadUnlinks) {
      unlinker = std::thread([&] { converted.Disconnect(); });  // waits for the pull
      unlinking.get_future().wait();
    }
    source.Connect(late);
    if (unlinker.joinable()) unlinker.join();
    puller.join();
    EXPECT_FALSE(converted.IsLinked());
    EXPECT_EQ(TPassingConverter::Alive, 0);
    converted.OnDisconnecting = nullptr;
  }
}

// Threads link their own sinks to a shared source, send on it, pull through their links (the
// source's handler of every third pull tries to unlink the pulling sink, which is refused), unlink
// all the source's sinks, and unlink and free their own sinks, all at once: nothing hangs, each
// unlink from inside a pull is refused, nothing reaches a sink once its Disconnect returned, and
// no freed sink is touched.
TEST(FlowThreading, PullsThatTryToUnlinkTheirLinkAmidSendsLinksAndUnlinksFromSeveralThreads) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 60s);
  std::atomic<int> pulls{0}, tried{0}, refused{0};
  TTestSourcePin<ITestBaseStream> source(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        auto* pull = operation->As<TFJMasterPumpOperation>();
        if (!pull || ++pulls % 3 != 0) return false;
        ++tried;
        try {
          static_cast<TTestSinkPin<ITestBaseStream>*>(const_cast<void*>(pull->Pump))->Disconnect();
        } catch (const EFJException& error) {
          refused += error.what() == kFJUnlinkInsideUpstreamText;
        }
        return false;
      });
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        TCheckedSink own;
        source.Connect(own.Pin);
        source.Notify(std::make_shared<TFJClockOperation>(1));
        own.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&own.Pin));
        if ((i + t) % 5 == 0) source.DisconnectAll();
        own.Unlink();
        faults += own.Faults();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_GT(tried.load(), 0);
  EXPECT_EQ(refused.load(), tried.load());
  EXPECT_FALSE(source.IsConnected());
}

// A sink that journals its link hooks, and its deliveries, and fails a hook or delivery that
// comes once its owner has seen the sink's Disconnect return.
class TJournalingSink : public TTestSinkPin<ITestOtherStream> {
 public:
  explicit TJournalingSink(std::function<void(const TFJOperationRef&)> onDelivery)
      : TTestSinkPin(
            [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
              Note("delivery");
              if (FOnDelivery) FOnDelivery(operation);
              return false;
            }),
        FOnDelivery(std::move(onDelivery)) {}
  std::vector<std::string> Journal() const {
    std::lock_guard lock(FMutex);
    return FJournal;
  }
  std::atomic<bool> UnlinkReturned{false};
  std::atomic<int> LateCalls{0};
  TEventCount Disconnecting;

 protected:
  void IntConnect(TFJDispatchSourcePin&) override { Note("connect"); }
  void IntDisconnecting(TFJDispatchSourcePin&) override {
    Note("disconnecting");
    ++Disconnecting;
  }
  void IntDisconnected(TFJDispatchSourcePin&) override { Note("disconnected"); }

 private:
  void Note(const char* what) {
    if (UnlinkReturned) ++LateCalls;
    std::lock_guard lock(FMutex);
    FJournal.emplace_back(what);
  }
  std::function<void(const TFJOperationRef&)> FOnDelivery;
  mutable std::mutex FMutex;
  std::vector<std::string> FJournal;
};

// A source of the other test stream, or of the base stream (which reaches the sink through a
// converter), whose link hooks run the test's steps (wait a while for an event).
template <class TStream>
class TWaitingHookSource : public TTestSourcePin<TStream> {
 public:
  std::function<void()> OnConnect, OnDisconnect;

 protected:
  void IntConnect(TFJDispatchSinkPin&) override {
    if (OnConnect) OnConnect();
  }
  void IntDisconnect(TFJDispatchSinkPin&) override {
    if (OnDisconnect) OnDisconnect();
  }
};

// The sink's owner unlinks it on another thread while the linking thread still replays the new
// link (the sink's handler holds it there), and frees it once its Disconnect returns: the linking
// thread touches neither the sink nor the link from then on, the sink's connect hook does not run
// after its disconnect hooks, and the linking call answers false (the link is gone).
TEST(FlowThreading, ALinkRemovedDuringItsReplayIsNotTouchedOnceTheRemovalReturned) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  struct TCase {
    const char* Name;
    bool Converted;
    bool Freed;
  };
  for (const TCase& row :
       {TCase{"direct, the sink kept", false, false}, TCase{"direct, the sink freed", false, true},
        TCase{"through a converter, the sink freed", true, true}}) {
    SCOPED_TRACE(row.Name);
    THangGuard watchdog("the scenario", 30s);
    TEventCount unlinkerStarted, unlinkReturned;
    std::thread unlinker;
    std::unique_ptr<TJournalingSink> sink;
    sink = std::make_unique<TJournalingSink>([&](const TFJOperationRef& operation) {
      // The announcement (the converter passes on that of its input's link, once its own link
      // to the sink is made): the owner unlinks the sink now, and this delivery waits until the
      // removal has begun (a removal handed over to this thread does not signal: a while).
      if (unlinker.joinable() || !Is<TFJNotifyOperation>(operation)) return;
      const std::vector<std::string> seen = sink->Journal();
      if (row.Converted && std::find(seen.begin(), seen.end(), "connect") == seen.end()) return;
      unlinker = std::thread([&, raw = sink.get()] {
        ++unlinkerStarted;
        raw->Disconnect();
        raw->UnlinkReturned = true;
        if (row.Freed) sink.reset();
        ++unlinkReturned;
      });
      unlinkerStarted.WaitFor(1);
      sink->Disconnecting.WaitFor(1, 300ms);
    });
    TJournalingSink* observed = sink.get();
    std::optional<bool> linked;
    const auto slowHook = [&] { unlinkReturned.WaitFor(1, 300ms); };
    if (row.Converted) {
      TWaitingHookSource<ITestBaseStream> source;
      source.OnConnect = slowHook;
      linked = source.Connect(*sink);
      unlinker.join();
      EXPECT_FALSE(source.IsConnected());
    } else {
      TWaitingHookSource<ITestOtherStream> source;
      source.OnConnect = slowHook;
      linked = source.Connect(*sink);
      unlinker.join();
      EXPECT_FALSE(source.IsConnected());
    }
    EXPECT_EQ(linked, std::optional(false));
    if (!row.Freed) {
      EXPECT_EQ(observed->LateCalls, 0);
      const std::vector<std::string> journal = observed->Journal();
      const auto disconnecting = std::find(journal.begin(), journal.end(), "disconnecting");
      EXPECT_EQ(std::find(disconnecting, journal.end(), "connect"), journal.end())
          << "the connect hook ran after the disconnect hooks";
      EXPECT_FALSE(observed->IsLinked());
    }
  }
}

// A source unlinks all its sinks while another thread unlinks one that a converter feeds (the
// source's Disconnect of it), once the removal has taken the converter's link to the sink but
// still removes the source's link into the converter: that Disconnect waits for the rest of the
// removal, whose hooks run on the source's link, as for any removal of the link under way.
TEST(FlowThreading, ASourcesDisconnectOfAConvertedSinkWaitsForTheRemovalOfTheLinkIntoTheConverter) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  using TSource = TWaitingHookSource<ITestBaseStream>;
  const std::vector<std::pair<const char*, std::function<void(TSource&)>>> removals = {
      {"DisconnectAll", [](TSource& source) { source.DisconnectAll(); }},
      {"SetSinks", [](TSource& source) { source.SetSinks({}); }},
  };
  for (const auto& [name, remove] : removals) {
    SCOPED_TRACE(name);
    THangGuard watchdog("the scenario", 30s);
    TSource source;
    TTestSinkPin<ITestOtherStream> sink(nullptr);
    TParkedDelivery parked;
    // The source's hook of its link into the converter: the converter's link to the sink is gone.
    source.OnDisconnect = [&] { parked.Park(); };
    ASSERT_TRUE(source.Connect(sink));
    std::atomic<bool> returnedUnderTheHook{false};
    std::thread unlinker([&] {
      parked.Held.WaitFor(1);
      source.Disconnect(sink);
      returnedUnderTheHook = !parked.Ended;
      ++parked.UnlinkReturned;
    });
    remove(source);
    unlinker.join();
    EXPECT_FALSE(returnedUnderTheHook)
        << "the Disconnect returned while the removal of the link into the converter ran a hook";
    EXPECT_FALSE(source.IsConnected());
    EXPECT_FALSE(sink.IsLinked());
  }
  EXPECT_EQ(TPassingConverter::Alive, 0);
}

// A sink fed through a converter unlinks itself on one thread (its hook holds that removal), and
// a handler of the source's send unlinks all the source's links, which from inside that send
// leaves the converter's link to the sink to the first thread: a Disconnect of the sink by the
// source on a third thread then waits for that removal, the link being the source's own.
TEST(FlowThreading, ASourcesDisconnectWaitsForAConvertersLinkToTheSinkThatAnotherThreadRemoves) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  THangGuard watchdog("the scenario", 30s);
  TParkedDelivery parked;
  TTestSourcePin<ITestBaseStream> source;
  THookedSinkOf<ITestOtherStream> sink;
  sink.OnDisconnecting = [&] { parked.Park(); };
  TTestSinkPin<ITestBaseStream> other(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJClockOperation>(operation)) source.DisconnectAll();
        return false;
      });
  ASSERT_TRUE(source.Connect(sink));
  ASSERT_TRUE(source.Connect(other));
  std::thread owner([&] { sink.Disconnect(); });
  parked.Held.WaitFor(1);
  std::thread sender([&] { source.Notify(std::make_shared<TFJClockOperation>(1)); });
  sender.join();
  source.Disconnect(sink);
  EXPECT_TRUE(parked.Ended)
      << "the Disconnect returned while the removal of the converter's link ran the sink's hook";
  ++parked.UnlinkReturned;
  owner.join();
  EXPECT_FALSE(sink.IsLinked());
  EXPECT_FALSE(source.IsConnected());
  EXPECT_EQ(TPassingConverter::Alive, 0);
}

// Two handlers are each inside a delivery into the same sink through a link of their own, both
// links removed from inside a send (which left those deliveries under way); then each handler
// unlinks the sink. Each would wait for the other's delivery: a thread that delivers into the pin
// through one of its removed links waits for none of them, so both return.
TEST(FlowThreading, TwoHandlersLeftInsideRemovedLinksOfOneSinkBothUnlinkIt) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TTestSourcePin<ITestBaseStream> first, second;
  TEventCount parked, released, returned;
  std::atomic<int> clocks{0};
  TTestSinkPin<ITestBaseStream>* pin = nullptr;
  TTestSinkPin<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (!Is<TFJClockOperation>(operation)) return false;
        // Odd clocks stay inside until released, even ones unlink the sink from inside the send
        // (without waiting for the one inside).
        if (++clocks % 2 == 1) {
          ++parked;
          released.WaitFor(1);
        }
        pin->Disconnect();
        ++returned;
        return false;
      });
  pin = &sink;
  const auto clock = [](TTestSourcePin<ITestBaseStream>& source) {
    return std::thread([&source] { source.Notify(std::make_shared<TFJClockOperation>(1)); });
  };
  std::vector<std::thread> inside;
  for (auto* source : {&first, &second}) {
    ASSERT_TRUE(source->Connect(sink));
    inside.push_back(clock(*source));
    parked.WaitFor(int(inside.size()));
    clock(*source).join();  // removes the link, the parked delivery still under way
  }
  ++released;
  for (std::thread& thread : inside) thread.join();
  EXPECT_EQ(returned, 4);
  EXPECT_FALSE(sink.IsLinked());
}

// The sink of a new link unlinks, from its handler of the link's announcement, a link of another
// source (each way of unlinking it) while a delivery through that link is under way on another
// thread, whose handler sends on the source being linked. The unlink waits for that delivery; the
// send must not wait for the link being made: it skips it, so the new sink never gets it.
TEST(FlowThreading, AnUnlinkInsideAReplayWaitsForADeliveryThatSendsOnTheSourceBeingLinked) {
  RegisterTestStreams();
  // (the upstream source, the held sink)
  using TUnlink = std::function<void(TFJDispatchSourcePin&, TFJDispatchSinkPin&)>;
  const std::vector<std::pair<const char*, TUnlink>> unlinks = {
      {"the held sink's Disconnect",
       [](TFJDispatchSourcePin&, TFJDispatchSinkPin& held) { held.Disconnect(); }},
      {"the upstream source's Disconnect",
       [](TFJDispatchSourcePin& upstream, TFJDispatchSinkPin& held) { upstream.Disconnect(held); }},
      {"the upstream source's DisconnectAll",
       [](TFJDispatchSourcePin& upstream, TFJDispatchSinkPin&) { upstream.DisconnectAll(); }},
      {"TFJPinList::Unlink",
       [](TFJDispatchSourcePin&, TFJDispatchSinkPin& held) {
         TFJPinList::Unlink({std::shared_ptr<TFJPin>(std::shared_ptr<TFJPin>(), &held)});
       }},
  };
  for (const auto& [name, unlink] : unlinks) {
    SCOPED_TRACE(name);
    THangGuard watchdog("the scenario", 30s);
    TTestSourcePin<ITestBaseStream> upstream, linked;
    TEventCount inside, replaying;
    const auto sentMeanwhile = std::make_shared<TFJClockOperation>(1);
    TTestSinkPin<ITestBaseStream> held(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (!Is<TFJClockOperation>(operation)) return false;
          ++inside;
          replaying.WaitFor(1);
          linked.Notify(sentMeanwhile);  // the link to `fresh` is being made
          return false;
        });
    TJournal journal;
    TTestSinkPin<ITestBaseStream> fresh(
        [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
          journal.Add({"fresh", operation, type, state});
          if (state.Contains(nsNewLink)) {
            ++replaying;
            unlink(upstream, held);  // waits for the delivery under way
          }
          return false;
        });
    ASSERT_TRUE(upstream.Connect(held));
    std::thread delivery([&] { upstream.Notify(std::make_shared<TFJClockOperation>(2)); });
    inside.WaitFor(1);
    EXPECT_TRUE(linked.Connect(fresh));
    const std::vector<TDelivery> received = journal.Entries();
    delivery.join();
    ASSERT_EQ(received.size(), 1u) << "the announcement alone";
    EXPECT_TRUE(received[0].State.Contains(nsNewLink));
    EXPECT_FALSE(held.IsLinked());
    EXPECT_FALSE(upstream.IsConnected());
  }
}

// A component's worker holds the component's lock and calls upstream through the link being made
// to the component's sink, whose handler of the announcement takes the component's lock. The call
// must not wait for the link: it answers False at once, as through no link, and the source hears
// nothing of it.
TEST(FlowThreading, AnUpstreamCallThroughALinkAnotherThreadMakesAnswersFalseAtOnce) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  const std::shared_ptr<IChangeNotifyLock> componentLock = CreateChangeNotifyLock();
  const auto answer = std::make_shared<TFJIgnoreStreamOperation>();
  TTestSourcePin<ITestBaseStream>* sourcePin = nullptr;
  TTestSourcePin<ITestBaseStream> source(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJQueryStreamOperation>(operation)) sourcePin->Notify(answer);
        return false;
      });
  sourcePin = &source;
  TEventCount workerHolds, replaying;
  TJournal journal;
  TTestSinkPin<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
        if (state.Contains(nsNewLink)) ++replaying;
        TWriteSection section(*componentLock);
        journal.Add({"sink", operation, type, state});
        return false;
      },
      componentLock);
  std::atomic<bool> answered{true};
  std::thread worker([&] {
    TWriteSection own(*componentLock);
    ++workerHolds;
    replaying.WaitFor(1);
    answered = sink.Notify(std::make_shared<TFJQueryStreamOperation>());
  });
  workerHolds.WaitFor(1);
  EXPECT_TRUE(source.Connect(sink));
  const std::vector<TDelivery> received = journal.Entries();
  worker.join();
  EXPECT_FALSE(answered);
  ASSERT_EQ(received.size(), 1u) << "the announcement alone";
  EXPECT_TRUE(received[0].State.Contains(nsNewLink));
}

// Sends of another thread while a link is being made skip it and go on with the other links at
// once: a sink linked before gets each operation on the sending thread before the send returns.
// The new sink catches up with the runs instead: after the announcement and the start remembered
// when the link was listed, the stop of that run and the start of the current one, each once,
// before Connect returns; the buffers sent meanwhile do not reach it. The new sink's handler of
// the announcement lets another thread run a stream on the source and waits until those sends
// have returned.
TEST(FlowThreading, SendsWhileALinkIsMadeSkipItAndItsSinkCatchesUpWithTheRunsBeforeItOpens) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TTestSourcePin<ITestBaseStream> source;
  const TFJOperationRef remembered = std::make_shared<TFJStartOperation>();
  const std::vector<TFJOperationRef> stream = {
      std::make_shared<TFJClockOperation>(1), std::make_shared<TFJStopOperation>(),
      std::make_shared<TFJStartOperation>(), std::make_shared<TFJClockOperation>(2)};
  source.Notify(remembered);
  TJournal earlierJournal, freshJournal;
  std::atomic<int> earlierOnTheLinkingThread{0};
  const std::thread::id linkingThread = std::this_thread::get_id();
  TTestSinkPin<ITestBaseStream> earlier(
      [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
        earlierOnTheLinkingThread += std::this_thread::get_id() == linkingThread;
        earlierJournal.Add({"earlier", operation, type, state});
        return false;
      });
  ASSERT_TRUE(source.Connect(earlier));
  earlierJournal.Clear();
  earlierOnTheLinkingThread = 0;
  std::optional<std::size_t> earlierWhenTheSendsReturned;
  TTestSinkPin<ITestBaseStream> fresh(
      [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
        freshJournal.Add({"fresh", operation, type, state});
        if (state.Contains(nsNewLink)) {
          std::async(std::launch::async, [&] {
            for (const TFJOperationRef& operation : stream) source.Notify(operation);
          }).get();
          earlierWhenTheSendsReturned = earlierJournal.Entries().size();
        }
        return false;
      });
  EXPECT_TRUE(source.Connect(fresh));

  // The remembered start, that run's stop, the current run's start.
  const std::vector<TFJOperationRef> expected = {remembered, stream[1], stream[2]};
  const std::vector<TDelivery> received = freshJournal.Entries();
  ASSERT_EQ(received.size(), 1 + expected.size());
  EXPECT_TRUE(received[0].State.Contains(nsNewLink));
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(received[1 + i].Operation, expected[i]) << "operation " << i;
  EXPECT_EQ(earlierWhenTheSendsReturned, std::optional(stream.size()))
      << "the sink linked before got the sends on the sending thread";
  EXPECT_EQ(earlierOnTheLinkingThread, 0);
}

// Another thread asks for the source's sinks, links a sink (at the end, or after the last one),
// or sets the sinks (all the links, the one being made included), while the source's new link to
// a sink placed between two others is being made: the look-up of the links does not wait for it
// (nor shows it), and the links end as asked.
TEST(FlowThreading, LookingUpASourcesSinksWhileAnotherThreadMakesALinkDoesNotWaitForIt) {
  RegisterTestStreams();
  using TSink = TTestSinkPin<ITestBaseStream>;
  struct TSinks {
    TSink First{nullptr}, Last{nullptr}, Other{nullptr};
    TSink* Fresh = nullptr;
  };
  struct TCase {
    const char* Name;
    std::function<void(TFJDispatchSourcePin&, TSinks&)> Call;  // during the replay
    bool LinksOther;
  };
  const std::vector<TCase> cases = {
      {"GetSinks",
       [](TFJDispatchSourcePin& source, TSinks& sinks) {
         EXPECT_THAT(source.GetSinks(), ::testing::ElementsAre(&sinks.First, &sinks.Last));
       },
       false},
      {"Connect",
       [](TFJDispatchSourcePin& source, TSinks& sinks) {
         EXPECT_TRUE(source.Connect(sinks.Other));
       },
       true},
      {"ConnectAfter the last sink",
       [](TFJDispatchSourcePin& source, TSinks& sinks) {
         EXPECT_TRUE(source.ConnectAfter(sinks.Other, sinks.Last));
       },
       true},
      {"SetSinks",
       [](TFJDispatchSourcePin& source, TSinks& sinks) {
         source.SetSinks({&sinks.First, sinks.Fresh, &sinks.Last, &sinks.Other});
       },
       true},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    THangGuard watchdog("the scenario", 30s);
    TTestSourcePin<ITestBaseStream> source;
    TSinks sinks;
    TSink fresh([&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState state) {
      if (state.Contains(nsNewLink))
        std::async(std::launch::async, [&] { row.Call(source, sinks); }).get();
      return false;
    });
    sinks.Fresh = &fresh;
    ASSERT_TRUE(source.Connect(sinks.First));
    ASSERT_TRUE(source.Connect(sinks.Last));
    EXPECT_TRUE(source.ConnectAfter(fresh, sinks.First));
    std::vector<TFJDispatchSinkPin*> expected = {&sinks.First, &fresh, &sinks.Last};
    if (row.LinksOther) expected.push_back(&sinks.Other);
    EXPECT_THAT(source.GetSinks(), ::testing::ElementsAreArray(expected));
    EXPECT_EQ(fresh.GetSourcePin(), &source);
  }
}

}  // namespace
