// ctest-labels: threading
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FJPins.h"
#include "FJStatePin.h"
#include "FlowTestPins.h"
#include "ThreadTestSupport.h"

// A link that one thread is making: the other threads' sends skip it until it opens, whatever
// locks the linking thread holds and however fast they come, and no operation reaches the sink on
// a thread other than its sender's; the linking thread's own sends reach the sink after the run
// changes it brings the sink up to date with. A link call answers true only for a link that
// stands, and one that raises changes no link.

namespace {

using namespace std::chrono_literals;
using thread_test::TEventCount;
using thread_test::THangGuard;

// A buffer stamped with the thread that sent it and a number of the test's choosing.
struct TStamp {
  std::thread::id Sender;
  int Number = 0;
};
using TStampedBuffer = TFJTypedSuppliedOperation<TStamp>;

TFJOperationRef StampedBuffer(int number = 0) {
  return std::make_shared<TStampedBuffer>(TStamp{std::this_thread::get_id(), number});
}

const TStamp* StampOf(const TFJOperationRef& operation) {
  const auto* buffer = operation ? operation->As<TStampedBuffer>() : nullptr;
  return buffer ? &buffer->Value : nullptr;
}

// One delivery into a sink: the operation, the thread that sent it and the thread that ran the
// handler.
struct TThreadedDelivery {
  TFJOperationRef Operation;
  TFJNotifyState State;
  std::thread::id Sender;
  std::thread::id Handler;
};

// The deliveries into one sink. A stamped buffer was sent by the thread it names; any other
// operation (the announcement, a replayed start) by the linking thread.
class TThreadedJournal {
 public:
  explicit TThreadedJournal(std::thread::id linking) : FLinking(linking) {}
  void Add(const TFJOperationRef& operation, TFJNotifyState state) {
    const TStamp* stamp = StampOf(operation);
    std::lock_guard lock(FMutex);
    FEntries.push_back(
        {operation, state, stamp ? stamp->Sender : FLinking, std::this_thread::get_id()});
  }
  std::vector<TThreadedDelivery> Entries() const {
    std::lock_guard lock(FMutex);
    return FEntries;
  }

 private:
  const std::thread::id FLinking;
  mutable std::mutex FMutex;
  std::vector<TThreadedDelivery> FEntries;
};

// Each operation reached the sink on the thread that sent it; else names the first that did not.
void ExpectEachOnItsSendersThread(const std::vector<TThreadedDelivery>& entries) {
  std::size_t elsewhere = 0;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Handler == entries[i].Sender) continue;
    ++elsewhere;
    if (!first) first = i;
  }
  EXPECT_EQ(elsewhere, 0u) << "of " << entries.size() << " deliveries ran on another thread than "
                           << "their sender's, the first is delivery " << first.value_or(0);
}

// A sink whose connect hook runs the test's step on the linking thread.
template <typename TStream>
class TConnectHookedSink : public TTestSinkPin<TStream> {
 public:
  explicit TConnectHookedSink(TFJBasicPinNotificationEvent event)
      : TTestSinkPin<TStream>(std::move(event)) {}
  std::function<void()> OnConnect;

 protected:
  void IntConnect(TFJDispatchSourcePin&) override {
    if (OnConnect) OnConnect();
  }
};

// A source of the base stream whose connect hook runs the test's step on the linking thread.
class TConnectHookedSource : public TTestSourcePin<ITestBaseStream> {
 public:
  using TTestSourcePin<ITestBaseStream>::TTestSourcePin;
  std::function<void()> OnConnect;

 protected:
  void IntConnect(TFJDispatchSinkPin&) override {
    if (OnConnect) OnConnect();
  }
};

// A source of the base stream that takes one link.
class TOneLinkSourcePin : public TFJDispatchSourcePin {
 public:
  TOneLinkSourcePin() : TFJDispatchSourcePin(nullptr, nullptr, nullptr, 1, nullptr) {
    DeclareTypes<ITestBaseStream>();
    ImplementInterfaces<ITestBaseStream>();
    PopulateTypes(FJPassOperation);
  }
};

// The linking thread holds the sink owner's lock, which the sink's handler takes, while a producer
// sends on the source all along. The sends made while the link is being made skip it, so that
// nothing of them waits for the lock: the sink gets the announcement and the replayed start on the
// linking thread, and later buffers only on the producer's thread, once the link stands. (Handed
// over to the link instead, the producer's buffers were delivered by the linking thread, or by the
// producer into the sink's handler, which waited for the lock while the linking thread waited for
// the producer's delivery to end: the two hung.)
TEST(FlowNewLink, SendsWhileALinkIsMadeSkipItAlsoWhenTheLinkingThreadHoldsTheSinksLock) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  const std::shared_ptr<IChangeNotifyLock> sinkLock = CreateChangeNotifyLock();
  TTestSourcePin<ITestBaseStream> source;
  const TFJOperationRef start = std::make_shared<TFJStartOperation>();
  source.Notify(start);
  std::atomic<int> begun{0};
  TEventCount returned;
  std::atomic<bool> connectReturned{false};
  int firstDuring = 0, endDuring = 0;  // the producer's buffers sent within the replay's handler
  TThreadedJournal journal(std::this_thread::get_id());
  TTestSinkPin<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
        TWriteSection owner(*sinkLock);
        journal.Add(operation, state);
        if (state.Contains(nsNewLink)) {
          // Until a buffer whose send began after the link was listed has been sent.
          firstDuring = begun;
          returned.WaitFor(firstDuring + 1);
          endDuring = returned;
        }
        return false;
      },
      sinkLock);
  std::thread producer([&] {
    while (!connectReturned) {
      source.Notify(StampedBuffer(begun++));
      returned.Add(1);
    }
  });
  bool linked = false;
  {
    TWriteSection owner(*sinkLock);
    linked = source.Connect(sink);
  }
  connectReturned = true;
  producer.join();

  EXPECT_TRUE(linked);
  const std::vector<TThreadedDelivery> received = journal.Entries();
  ASSERT_GE(received.size(), 2u);
  EXPECT_TRUE(received[0].State.Contains(nsNewLink));
  EXPECT_EQ(received[1].Operation, start) << "the replayed start, before any buffer";
  ExpectEachOnItsSendersThread(received);
  for (const TThreadedDelivery& delivery : received) {
    const TStamp* stamp = StampOf(delivery.Operation);
    if (!stamp) continue;
    EXPECT_FALSE(stamp->Number >= firstDuring && stamp->Number < endDuring)
        << "buffer " << stamp->Number << ", sent while the link was being made, reached it";
  }
}

// The sink's handler asks a feeder thread for one more buffer with each operation it takes on
// another thread than the feeder's, and waits until the feeder has sent it; a second producer
// sends on until Connect has returned. So the source is fed as fast as the sink takes operations,
// and Connect must not depend on the others ever pausing: their sends skip the link until it
// opens. (Handed over to the link instead, each buffer that the linking thread or the draining
// producer delivered brought the next one: neither ever got out, and Connect never returned.)
TEST(FlowNewLink, ConnectReturnsWhileOtherThreadsSendAsFastAsTheNewSinkTakesOperations) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TTestSourcePin<ITestBaseStream> source;
  const std::thread::id linking = std::this_thread::get_id();
  std::thread::id feederThread;
  std::atomic<int> requests{0};
  TEventCount asked, fed;
  std::atomic<bool> feederEnds{false}, connectReturned{false};
  // Counted, not journaled: on a hang the deliveries go on without end.
  std::atomic<int> deliveries{0}, onAnotherThread{0}, firstFeedReceived{0};
  TTestSinkPin<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        const std::thread::id here = std::this_thread::get_id();
        const TStamp* stamp = StampOf(operation);
        ++deliveries;
        if ((stamp ? stamp->Sender : linking) != here) ++onAnotherThread;
        // The feeder's first buffer answers the announcement, while the link is being made.
        if (stamp && stamp->Sender == feederThread && stamp->Number == 1) ++firstFeedReceived;
        if (here != feederThread) {
          const int request = ++requests;
          asked.Add(1);
          fed.WaitFor(request);
        }
        return false;
      });
  std::thread feeder([&] {
    for (int served = 1;; ++served) {
      asked.WaitFor(served);
      if (feederEnds) return;
      source.Notify(StampedBuffer(served));
      fed.Add(1);
    }
  });
  feederThread = feeder.get_id();  // before any request: the feeder reads it after one
  std::thread producer([&] {
    while (!connectReturned) source.Notify(StampedBuffer());
  });
  EXPECT_TRUE(source.Connect(sink));
  connectReturned = true;
  producer.join();
  feederEnds = true;
  asked.Add(1);
  feeder.join();

  EXPECT_GE(deliveries, 1);
  EXPECT_EQ(onAnotherThread, 0) << "operations reached the sink on another thread than their own";
  EXPECT_EQ(firstFeedReceived, 0) << "a buffer sent while the link was being made reached it";
}

// The linking thread itself sends X on the source while another thread has changed the run since
// the replayed start S1 (data D1, a stop, a new start S2 and data D2): X is the answer to a pull by
// the sink's handler of S1 or by its connect hook, or the source's connect hook sends it. The sink
// must get X after the stop and S2 it is brought up to date with, in the order the source sent
// them, and nothing of what the other thread sent meanwhile. (Before, X overtook what the other
// thread had handed over: the sink got S1 X D1 stop S2 D2.) When the sink's handler of the
// announcement pulls, X is sent before the other thread's operations, and comes after S1, which
// the sink was brought up to date with together with the announcement. (Before, X went out at
// once, inside the announcement's handler, and S1 followed it.)
TEST(FlowNewLink, TheLinkingThreadsOwnSendComesAfterTheRunChangeTheSinkIsBroughtUpToDateWith) {
  RegisterTestStreams();
  enum class TWhere {
    HandlerOfTheStartPulls,
    HandlerOfTheAnnouncementPulls,
    SinkHookPulls,
    SourceHookSends
  };
  struct TCase {
    const char* Name;
    TWhere Where;
    std::vector<std::string> Expected;
  };
  const std::vector<std::string> afterTheRunChange = {"S1", "stop", "S2", "X"};
  const std::vector<TCase> cases = {
      {"the sink's handler of the replayed start pulls", TWhere::HandlerOfTheStartPulls,
       afterTheRunChange},
      {"the sink's handler of the announcement pulls",
       TWhere::HandlerOfTheAnnouncementPulls,
       {"S1", "X", "stop", "S2"}},
      {"the sink's connect hook pulls", TWhere::SinkHookPulls, afterTheRunChange},
      {"the source's connect hook sends", TWhere::SourceHookSends, afterTheRunChange},
  };
  for (const auto& [name, where, expected] : cases) {
    SCOPED_TRACE(name);
    THangGuard watchdog("the scenario", 30s);
    const TFJOperationRef s1 = std::make_shared<TFJStartOperation>(),
                          d1 = std::make_shared<TFJClockOperation>(1),
                          stop = std::make_shared<TFJStopOperation>(),
                          s2 = std::make_shared<TFJStartOperation>(),
                          d2 = std::make_shared<TFJClockOperation>(2),
                          x = std::make_shared<TFJClockOperation>(3);
    const std::vector<std::pair<TFJOperationRef, std::string>> names = {
        {s1, "S1"}, {d1, "D1"}, {stop, "stop"}, {s2, "S2"}, {d2, "D2"}, {x, "X"}};
    const auto label = [&](const TFJOperationRef& operation) -> std::string {
      for (const auto& [known, text] : names)
        if (operation == known) return text;
      return Is<TFJStopOperation>(operation) ? "stop" : "other";
    };
    TConnectHookedSource source(
        [&](TFJPin& pin, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (Is<TFJQueryStreamOperation>(operation))
            static_cast<TFJDispatchSourcePin&>(pin).Notify(x);
          return false;
        });
    source.Notify(s1);
    TJournal journal;
    TConnectHookedSink<ITestBaseStream> sink([&](TFJPin& pin, const TGUID& type,
                                                 const TFJOperationRef& operation,
                                                 TFJNotifyState state) {
      journal.Add({"sink", operation, type, state});
      if (where == TWhere::HandlerOfTheAnnouncementPulls && state.Contains(nsNewLink))
        static_cast<TFJDispatchSinkPin&>(pin).Notify(std::make_shared<TFJQueryStreamOperation>());
      if (operation != s1) return false;
      std::async(std::launch::async, [&] {
        for (const TFJOperationRef& sent : {d1, stop, s2, d2}) source.Notify(sent);
      }).get();
      if (where == TWhere::HandlerOfTheStartPulls)
        static_cast<TFJDispatchSinkPin&>(pin).Notify(std::make_shared<TFJQueryStreamOperation>());
      return false;
    });
    if (where == TWhere::SinkHookPulls)
      sink.OnConnect = [&] { sink.Notify(std::make_shared<TFJQueryStreamOperation>()); };
    if (where == TWhere::SourceHookSends) source.OnConnect = [&] { source.Notify(x); };
    EXPECT_TRUE(source.Connect(sink));

    const std::vector<TDelivery> received = journal.Entries();
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(received[0].State.Contains(nsNewLink));
    std::vector<std::string> after;
    for (std::size_t i = 1; i < received.size(); ++i) after.push_back(label(received[i].Operation));
    EXPECT_EQ(after, expected);
  }
}

// Through a converter the sink's link out of the converter is made first, and the sink's connect
// hook pulls before the source's link into the converter was replayed to; the source answers by
// sending X. The sink must get the remembered start S1 before X, once. (Before, X went through at
// once and S1 came after it, with the replay of the link into the converter.)
TEST(FlowNewLink, ThroughAConverterTheAnswerToTheSinksConnectHookComesAfterTheReplayedStart) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  THangGuard watchdog("the scenario", 30s);
  const TFJOperationRef s1 = std::make_shared<TFJStartOperation>();
  const TFJOperationRef x = std::make_shared<TFJClockOperation>(1);
  TTestSourcePin<ITestBaseStream> source(
      [&](TFJPin& pin, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJQueryStreamOperation>(operation))
          static_cast<TFJDispatchSourcePin&>(pin).Notify(x);
        return false;
      });
  source.Notify(s1);
  TJournal journal;
  TConnectHookedSink<ITestOtherStream> sink(Recorder(journal, "sink"));
  sink.OnConnect = [&] { sink.Notify(std::make_shared<TFJQueryStreamOperation>()); };
  EXPECT_TRUE(source.Connect(sink));

  // The starts, stops and X, in the order the sink got them.
  std::vector<std::string> got;
  for (const TDelivery& delivery : journal.Entries()) {
    if (delivery.Operation == s1) got.push_back("S1");
    if (delivery.Operation == x) got.push_back("X");
    if (delivery.Operation != s1 && Is<TFJStartOperation>(delivery.Operation))
      got.push_back("a start");
    if (Is<TFJStopOperation>(delivery.Operation)) got.push_back("a stop");
  }
  EXPECT_THAT(got, ::testing::ElementsAre("S1", "X"));
}

// The linking thread sends X from inside the source's handler of the sink's pull (under the source
// owner's lock, which the send gives up), after another thread changed the run: the sink is
// brought up to date with the stop and S2 first. While the sink takes that stop, a third thread
// stops the source's owner, so the send cannot take the lock back. The sink still gets S2 and X,
// and the send raises EFJOwnerStopped to its sender only. (Before, the stop's delivery raised it:
// S2 and X never came, and the link opened with the sink told S2 ran.)
TEST(FlowNewLink, AnOwnerStoppedDuringTheCatchUpOfTheLinkingThreadsSendLosesNothing) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  auto lock = CreateChangeNotifyLock();
  const TFJOperationRef s1 = std::make_shared<TFJStartOperation>(),
                        stop = std::make_shared<TFJStopOperation>(),
                        s2 = std::make_shared<TFJStartOperation>(),
                        x = std::make_shared<TFJClockOperation>(1);
  int raisedToTheSender = 0;
  TTestSourcePin<ITestBaseStream>* sourcePin = nullptr;
  TTestSourcePin<ITestBaseStream> source(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJStopOperation>(operation)) {
          TStopSection stopped(*lock);
        } else if (Is<TFJQueryStreamOperation>(operation)) {
          try {
            sourcePin->Notify(x);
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
  source.Connect(stopping);
  source.Notify(s1);
  TJournal journal;
  TConnectHookedSink<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
        journal.Add({"sink", operation, type, state});
        if (operation == stop)
          std::thread([&] { stopping.Notify(std::make_shared<TFJStopOperation>()); }).join();
        return false;
      });
  sink.OnConnect = [&] {
    std::async(std::launch::async, [&] {
      source.Notify(stop);
      source.Notify(s2);
    }).get();
    sink.Notify(std::make_shared<TFJQueryStreamOperation>());
  };
  EXPECT_TRUE(source.Connect(sink));

  std::vector<std::string> got;
  for (const TDelivery& delivery : journal.Entries()) {
    const TFJOperationRef& operation = delivery.Operation;
    got.push_back(delivery.State.Contains(nsNewLink) ? "announcement"
                  : operation == s1                  ? "S1"
                  : operation == stop                ? "stop"
                  : operation == s2                  ? "S2"
                  : operation == x                   ? "X"
                                                     : "other");
  }
  EXPECT_THAT(got, ::testing::ElementsAre("announcement", "S1", "stop", "S2", "X"));
  EXPECT_EQ(raisedToTheSender, 1);
}

// A thread sends an operation on the source while another thread makes a link to the new sink,
// and a third thread keeps pulling through another link of the source, whose handler answers each
// pull by sending on the source. The sink's handler unlinks an unrelated link when it gets the
// first thread's operation, which is legitimate there: that thread is inside no upstream call.
// The operation skips the link being made, no operation runs on a thread other than its sender's,
// and no unlink is refused; the same operation sent once the link stands does unlink. (Handed
// over instead, the operation was delivered by the linking thread, or by the pulling thread from
// inside its upstream call, where the unlink was refused.)
TEST(FlowNewLink, AnOperationSentOutsideUpstreamCallsIsNotDeliveredInsideAnotherThreadsPull) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  constexpr int kUnlinks = 1;  // the stamp of the operations whose handler unlinks
  TTestSourcePin<ITestBaseStream> other;
  TTestSinkPin<ITestBaseStream> unrelated(nullptr);
  ASSERT_TRUE(other.Connect(unrelated));
  TTestSourcePin<ITestBaseStream> source(
      [](TFJPin& pin, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJQueryStreamOperation>(operation))
          static_cast<TFJDispatchSourcePin&>(pin).Notify(StampedBuffer());
        return false;
      });
  TTestSinkPin<ITestBaseStream> pulling(nullptr);
  ASSERT_TRUE(source.Connect(pulling));
  TEventCount answered;
  std::atomic<bool> connectReturned{false};
  std::mutex refusalsMutex;
  std::vector<std::string> refusals;
  TFJOperationRef sentDuringTheLink;
  TThreadedJournal journal(std::this_thread::get_id());
  TTestSinkPin<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
        journal.Add(operation, state);
        const TStamp* stamp = StampOf(operation);
        if (stamp && stamp->Number == kUnlinks) {
          try {
            unrelated.Disconnect();
          } catch (const EFJException& error) {
            std::lock_guard lock(refusalsMutex);
            refusals.push_back(error.what());
          }
        }
        if (state.Contains(nsNewLink)) {
          // Answers to pulls that began after the link was listed, the operation, more answers.
          answered.WaitFor(answered + 2);
          std::async(std::launch::async, [&] {
            sentDuringTheLink = StampedBuffer(kUnlinks);
            source.Notify(sentDuringTheLink);
          }).get();
          answered.WaitFor(answered + 2);
        }
        return false;
      });
  std::thread puller([&] {
    while (!connectReturned) {
      pulling.Notify(std::make_shared<TFJQueryStreamOperation>());
      answered.Add(1);
    }
  });
  EXPECT_TRUE(source.Connect(sink));
  connectReturned = true;
  puller.join();
  EXPECT_TRUE(unrelated.IsLinked()) << "unlinked by a delivery while the link was being made";
  source.Notify(StampedBuffer(kUnlinks));

  EXPECT_THAT(refusals, ::testing::IsEmpty());
  EXPECT_FALSE(unrelated.IsLinked()) << "the handler's unlink on the sending thread";
  const std::vector<TThreadedDelivery> received = journal.Entries();
  ExpectEachOnItsSendersThread(received);
  EXPECT_TRUE(std::none_of(received.begin(), received.end(), [&](const auto& delivery) {
    return delivery.Operation == sentDuringTheLink;
  })) << "the operation sent while the link was being made reached it";
}

// A thread links a source to a sink while another thread is making that same link, whose sink's
// connect hook then fails: the link is unmade. The first thread's Connect does not wait for the
// link being made: it answers false, since the link does not stand when it returns. Before, it
// answered true at once, for the link being made.
TEST(FlowNewLink, ConnectOfALinkAnotherThreadIsMakingDoesNotAnswerTrueWhenItsHookFails) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  struct THookFailure : std::runtime_error {
    THookFailure() : std::runtime_error("the sink's connect hook failed") {}
  };
  TTestSourcePin<ITestBaseStream> source;
  TEventCount hookEntered, otherReturned;
  std::atomic<int> hookCalls{0};
  TConnectHookedSink<ITestBaseStream> sink(nullptr);
  sink.OnConnect = [&] {
    if (hookCalls++ > 0) return;  // a later link of the sink stands
    ++hookEntered;
    otherReturned.WaitFor(1);
    throw THookFailure();
  };
  std::thread maker([&] { EXPECT_THROW(source.Connect(sink), THookFailure); });
  hookEntered.WaitFor(1);
  const bool answered = source.Connect(sink);
  ++otherReturned;
  maker.join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(sink.IsLinked());
  EXPECT_FALSE(source.IsConnectedTo(sink));
}

// A Connect that raises, because the pins share no stream type and no converter joins them, or
// because the source takes no more links, leaves the sink linked to its former source as it was.
// Before, the sink was unlinked from it first.
TEST(FlowNewLink, AConnectThatRaisesLeavesTheSinksLinkAsItWas) {
  RegisterTestStreams();
  TTestSourcePin<ITestOtherStream> unrelatedType;  // no converter joins it to the base stream
  TOneLinkSourcePin full;
  TTestSinkPin<ITestBaseStream> fullsSink(nullptr);
  ASSERT_TRUE(full.Connect(fullsSink));
  const std::vector<std::pair<const char*, TFJDispatchSourcePin*>> cases = {
      {"The pins share no stream type and no converter joins them.", &unrelatedType},
      {"The pin takes no more links.", &full},
  };
  for (const auto& [text, newSource] : cases) {
    SCOPED_TRACE(text);
    TTestSourcePin<ITestBaseStream> former;
    TJournal journal;
    TTestSinkPin<ITestBaseStream> sink(Recorder(journal, "sink"));
    ASSERT_TRUE(former.Connect(sink));
    try {
      newSource->Connect(sink);
      ADD_FAILURE() << "Connect did not raise";
    } catch (const EFJException& error) {
      EXPECT_STREQ(error.what(), text);
    }
    EXPECT_EQ(sink.GetSourcePin(), &former);
    EXPECT_TRUE(former.IsConnectedTo(sink));
    journal.Clear();
    former.Notify(std::make_shared<TFJStartOperation>());
    EXPECT_EQ(journal.Entries().size(), 1u) << "the former source still reaches the sink";
  }
  EXPECT_THAT(full.GetSinks(), ::testing::ElementsAre(&fullsSink));
}

// A stream that only a converter whose factory throws reaches from the base stream.
struct ITestUnmadeStream {
  static constexpr TGUID IID = FJGuid("{11111111-0000-0000-0000-000000000090}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "ITestUnmadeStream";
};

struct TNoConverter : std::runtime_error {
  TNoConverter() : std::runtime_error("the converter's factory failed") {}
};

// A state pin of the other test stream, which shares none with TTestStatePin.
class TOtherStatePin : public TFJStatePin {
 public:
  TOtherStatePin() : TFJStatePin(nullptr, nullptr, nullptr) {
    DeclareTypes<ITestOtherStream>();
    ImplementInterfaces<ITestOtherStream>();
    PopulateTypes(FJPassOperation);
  }
};

// SetSinks and SetPins that raise (a pin of no shared stream type, a converter that cannot be
// made, more sinks than the link limit) change no link: the links not asked for stay, and none of
// the sinks given is linked. Before, the links not asked for went first and the sinks before the
// failing one were linked.
TEST(FlowNewLink, ASetSinksOrSetPinsThatRaisesLeavesTheLinksAsTheyWere) {
  RegisterTestStreams();
  FJRegisterStream<ITestUnmadeStream>();
  FJRegisterTypeConverter(ITestBaseStream::IID, ITestUnmadeStream::IID,
                          []() -> std::shared_ptr<TFJFormatConverter> { throw TNoConverter(); });
  struct TCase {
    const char* Name;
    TFJDispatchSinkPin* Failing;  // given after `added`; null: one sink past the limit
  };
  TTestSinkPin<ITestChildStream> unrelated(nullptr);  // no converter from the base stream
  TTestSinkPin<ITestUnmadeStream> unmade(nullptr);
  const std::vector<TCase> cases = {{"a sink of no shared stream type", &unrelated},
                                    {"a sink whose converter cannot be made", &unmade},
                                    {"one sink past the link limit", nullptr}};
  for (const auto& [name, failing] : cases) {
    SCOPED_TRACE(name);
    TFJDispatchSourcePin source(nullptr, nullptr, nullptr, 2, nullptr);
    source.AddType(ITestBaseStream::IID, FJPassOperation);
    TTestSinkPin<ITestBaseStream> kept(nullptr), dropped(nullptr), added(nullptr), third(nullptr);
    ASSERT_TRUE(source.Connect(kept));
    ASSERT_TRUE(source.Connect(dropped));
    std::vector<TFJDispatchSinkPin*> asked = {&kept, &added, failing ? failing : &third};
    EXPECT_ANY_THROW(source.SetSinks(asked));
    EXPECT_THAT(source.GetSinks(), ::testing::ElementsAre(&kept, &dropped));
    EXPECT_FALSE(added.IsLinked());
    EXPECT_EQ(dropped.GetSourcePin(), &source);
  }

  TTestStatePin pin(nullptr), linked(nullptr), asked(nullptr);
  TOtherStatePin other;
  pin.Connect(linked);
  EXPECT_THROW(pin.SetPins({&asked, &other}), EFJException);
  EXPECT_THAT(pin.GetPins(), ::testing::ElementsAre(&linked));
  EXPECT_FALSE(asked.IsConnected());
}

// A state pin that reports each time a link call of a thread marked here asks whether that thread
// holds the pin owner's lock: the call has begun.
class TAskedStatePin : public TTestStatePin {
 public:
  using TTestStatePin::TTestStatePin;
  std::function<void()> OnAsked;
  static inline thread_local bool tMarked = false;

 protected:
  bool OwnerHeldHere() const override {
    if (tMarked && OnAsked) OnAsked();
    return TTestStatePin::OwnerHeldHere();
  }
};

// SetPins unlinks the pins not asked for from a list of its links taken at its start; while the
// removal of its first link waits for a delivery under way, another thread unlinks and frees the
// pin of its second link. SetPins must not touch that pin (the ASan build reported a
// heap-use-after-free: the pin was read to cast it). Repeated, since the list may be taken after
// the other thread's unlink.
TEST(FlowNewLink, SetPinsDoesNotTouchAPinThatAnotherThreadUnlinkedAndFreedMeanwhile) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  for (int round = 0; round < 50; ++round) {
    TEventCount inside, release, asked;
    TAskedStatePin setting(nullptr);
    TTestStatePin held(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
          if (!state.Contains(nsNewLink) && Is<TFJClockOperation>(operation)) {
            ++inside;
            release.WaitFor(1);
          }
          return false;
        });
    auto freed = std::make_unique<TTestStatePin>(nullptr);
    setting.Connect(held);
    setting.Connect(*freed);
    std::thread sender([&] { setting.Notify(std::make_shared<TFJClockOperation>(1)); });
    inside.WaitFor(1);
    setting.OnAsked = [&] { ++asked; };
    std::thread unlinking([&] {
      TAskedStatePin::tMarked = true;
      setting.SetPins({});
    });
    asked.WaitFor(1);
    freed->DisconnectAll();
    freed.reset();
    ++release;
    unlinking.join();
    sender.join();
    EXPECT_THAT(setting.GetPins(), ::testing::IsEmpty());
  }
}

// Other threads do not see a link being made: not from the sink (IsLinked, GetSourcePin,
// GetLinkType, a pull through it) nor from the source (IsConnectedTo, GetSinks), while either
// connect hook runs, also through a converter, whose link out of it opens before the link into it
// (the source's hook runs then). Once Connect returned, every one of them shows the link. Before,
// the sink behind a converter showed itself linked to the source while the source's hook ran, and
// the source's IsConnectedTo denied the standing link through a converter.
TEST(FlowNewLink, OtherThreadsSeeALinkOnlyOnceItOpensAlsoThroughAConverter) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  THangGuard watchdog("the scenario", 30s);
  struct TSeen {
    bool Linked, HasSource, HasType, ConnectedTo, Listed, PullArrived;
  };
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "through a converter" : "direct");
    std::atomic<int> pulls{0};
    TConnectHookedSource source(
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (Is<TFJQueryStreamOperation>(operation)) ++pulls;
          return false;
        });
    TConnectHookedSink<ITestBaseStream> direct(nullptr);
    TConnectHookedSink<ITestOtherStream> behind(nullptr);
    TFJDispatchSinkPin& sink = converted ? static_cast<TFJDispatchSinkPin&>(behind) : direct;
    const auto look = [&] {
      const int before = pulls;
      sink.Notify(std::make_shared<TFJQueryStreamOperation>());
      const std::vector<TFJDispatchSinkPin*> sinks = source.GetSinks();
      return TSeen{sink.IsLinked(),
                   sink.GetSourcePin() == &source,
                   sink.GetLinkType().has_value(),
                   source.IsConnectedTo(sink),
                   std::find(sinks.begin(), sinks.end(), &sink) != sinks.end(),
                   pulls > before};
    };
    std::vector<std::pair<std::string, TSeen>> seen;
    const auto lookFromAnotherThread = [&](std::string when) {
      seen.emplace_back(when, std::async(std::launch::async, look).get());
    };
    source.OnConnect = [&] { lookFromAnotherThread("in the source's connect hook"); };
    direct.OnConnect = [&] { lookFromAnotherThread("in the sink's connect hook"); };
    behind.OnConnect = direct.OnConnect;
    ASSERT_TRUE(source.Connect(sink));
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [when, at] : seen) {
      SCOPED_TRACE(when);
      EXPECT_FALSE(at.Linked);
      EXPECT_FALSE(at.HasSource);
      EXPECT_FALSE(at.HasType);
      EXPECT_FALSE(at.ConnectedTo);
      EXPECT_FALSE(at.Listed);
      EXPECT_FALSE(at.PullArrived);
    }
    const TSeen after = std::async(std::launch::async, look).get();
    EXPECT_TRUE(after.Linked);
    EXPECT_TRUE(after.HasSource);
    EXPECT_TRUE(after.HasType);
    EXPECT_TRUE(after.ConnectedTo);
    EXPECT_TRUE(after.Listed);
    EXPECT_TRUE(after.PullArrived);
  }
}

// The source's connect hook sends X into the link being made while the source runs; then another
// thread sends data and changes the run, and once the link stands it sends Z. The sink gets X at
// once, after its catch-up; of what the other thread sent before the link opened, only the run
// change, which the sink is brought up to date with before the open; then Z.
TEST(FlowNewLink, AConnectHooksSendReachesTheSinkAtOnceAndTheRunStaysWhole) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  const TFJOperationRef s1 = std::make_shared<TFJStartOperation>(),
                        x = std::make_shared<TFJClockOperation>(1),
                        d1 = std::make_shared<TFJClockOperation>(2),
                        stop = std::make_shared<TFJStopOperation>(),
                        s2 = std::make_shared<TFJStartOperation>(),
                        d2 = std::make_shared<TFJClockOperation>(3),
                        z = std::make_shared<TFJClockOperation>(4);
  TConnectHookedSource source;
  source.Notify(s1);
  TJournal journal;
  TTestSinkPin<ITestBaseStream> sink(Recorder(journal, "sink"));
  source.OnConnect = [&] {
    source.Notify(x);
    std::async(std::launch::async, [&] {
      for (const TFJOperationRef& sent : {d1, stop, s2, d2}) source.Notify(sent);
    }).get();
  };
  ASSERT_TRUE(source.Connect(sink));
  source.Notify(z);

  std::vector<std::string> got;
  for (const TDelivery& delivery : journal.Entries()) {
    const TFJOperationRef& operation = delivery.Operation;
    got.push_back(delivery.State.Contains(nsNewLink) ? "announcement"
                  : operation == s1                  ? "S1"
                  : operation == x                   ? "X"
                  : operation == stop                ? "stop"
                  : operation == s2                  ? "S2"
                  : operation == z                   ? "Z"
                                                     : "other");
  }
  EXPECT_THAT(got, ::testing::ElementsAre("announcement", "S1", "X", "stop", "S2", "Z"));
}

// Test operations that a pausing source keeps beside its start: a pause or resume (the last one
// holds) and a range (sent with every buffer).
class TTestPause : public TFJNotifyOperation {};
class TTestResume : public TFJNotifyOperation {};
class TTestRange : public TFJNotifyOperation {};

// A source of the base stream that keeps its last pause or resume, and its last range, for a sink
// linked later, as the audio and ranged pins do.
class TKeepingSource : public TTestSourcePin<ITestBaseStream> {
 public:
  using TTestSourcePin<ITestBaseStream>::TTestSourcePin;
  // What the source keeps now, beside its start.
  std::vector<TFJOperationRef> Kept() const {
    TSectionGuard guard(DataSection());
    std::vector<TFJOperationRef> kept;
    CollectKept(kept);
    return kept;
  }

 protected:
  void KeepOperation(const TFJOperationRef& operation) override {
    TTestSourcePin<ITestBaseStream>::KeepOperation(operation);
    if (Is<TTestPause>(operation) || Is<TTestResume>(operation)) {
      FPauseOrResume = operation;
      MarkKeptChange();
    } else if (Is<TTestRange>(operation)) {
      FRange = operation;
    } else if (Is<TFJStopOperation>(operation)) {
      FPauseOrResume.reset();
      FRange.reset();
    }
  }
  void CollectKept(std::vector<TFJOperationRef>& kept) const override {
    if (FRange) kept.push_back(FRange);
    if (FPauseOrResume) kept.push_back(FPauseOrResume);
  }

 private:
  TFJOperationRef FPauseOrResume, FRange;  // under the data section
};

// While a sink is linked, another thread changes what the source keeps each time the sink takes an
// operation of the catch-up, and waits until its send returned: the source changes faster than
// the new sink takes the changes (40 changes). Toggling pause and resume, the sink ends up told the
// source's last pause state: each change is caught up with before the link opens (the link opens
// once the state held still for one round). Sending a range with every buffer, the catch-up brings
// a range that changed alone once more in the run, not each round (so a source that sends one
// with every buffer does not keep Connect from returning), and later ranges come with the
// ordinary sends.
TEST(FlowNewLink, ASinkLinkedWhileTheSourceChangesWhatItKeepsIsToldItsLastPauseStateAndRange) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  constexpr int kChanges = 40;
  for (const bool toggling : {true, false}) {
    SCOPED_TRACE(toggling ? "toggling pause and resume" : "sending a range with every buffer");
    TKeepingSource source;
    source.Notify(std::make_shared<TFJStartOperation>());
    source.Notify(std::make_shared<TTestRange>());
    source.Notify(std::make_shared<TTestPause>());
    std::atomic<bool> connected{false};
    int changes = 0;  // on the linking thread
    TJournal journal;
    TTestSinkPin<ITestBaseStream> sink(
        [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
          journal.Add({"sink", operation, type, state});
          if (connected || changes >= kChanges) return false;  // the catch-up only
          ++changes;
          std::async(std::launch::async, [&] {
            if (toggling) {
              source.Notify(changes % 2 ? TFJOperationRef(std::make_shared<TTestResume>())
                                        : TFJOperationRef(std::make_shared<TTestPause>()));
            } else {
              source.Notify(std::make_shared<TTestRange>());
              source.Notify(std::make_shared<TFJClockOperation>(changes));
            }
          }).get();
          return false;
        });
    ASSERT_TRUE(source.Connect(sink));
    connected = true;
    const TFJOperationRef lastRange = std::make_shared<TTestRange>();
    source.Notify(lastRange);

    std::vector<TFJOperationRef> pauseStates, ranges;
    for (const TDelivery& delivery : journal.Entries()) {
      if (Is<TTestPause>(delivery.Operation) || Is<TTestResume>(delivery.Operation))
        pauseStates.push_back(delivery.Operation);
      if (Is<TTestRange>(delivery.Operation)) ranges.push_back(delivery.Operation);
    }
    const std::vector<TFJOperationRef> kept = source.Kept();
    ASSERT_FALSE(pauseStates.empty());
    EXPECT_EQ(pauseStates.back(), kept.back()) << "the sink's last pause state is not the source's";
    if (!toggling) {
      EXPECT_LE(ranges.size(), 3u) << "a range every round of the catch-up";
      EXPECT_EQ(ranges.back(), lastRange);
    }
  }
}

// The source stops and starts again with the same start operation (as when a new start reuses the
// address of the last) while a sink is linked, from another thread, while the sink takes the
// catch-up's start. The runs are told apart by their count: the sink gets the stop and the new
// start before the link opens.
TEST(FlowNewLink, ANewRunWhoseStartIsTheSameObjectIsCaughtUpWith) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  const TFJOperationRef start = std::make_shared<TFJStartOperation>();
  TTestSourcePin<ITestBaseStream> source;
  source.Notify(start);
  TJournal journal;
  bool restarted = false;
  TTestSinkPin<ITestBaseStream> sink(
      [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState state) {
        journal.Add({"sink", operation, type, state});
        if (operation == start && !std::exchange(restarted, true)) {
          std::async(std::launch::async, [&] {
            source.Notify(std::make_shared<TFJStopOperation>());
            source.Notify(start);
          }).get();
        }
        return false;
      });
  ASSERT_TRUE(source.Connect(sink));
  std::vector<std::string> got;
  for (const TDelivery& delivery : journal.Entries())
    got.push_back(delivery.State.Contains(nsNewLink)         ? "announcement"
                  : delivery.Operation == start              ? "start"
                  : Is<TFJStopOperation>(delivery.Operation) ? "stop"
                                                             : "other");
  EXPECT_THAT(got, ::testing::ElementsAre("announcement", "start", "stop", "start"));
}

// A source that takes one link: another thread unlinks its sink, whose removal waits for a
// delivery under way; meanwhile the source links a new sink, which does not raise for the limit:
// the link being removed no longer counts.
TEST(FlowNewLink, ARelinkDoesNotWaitForTheLimitWhileTheOldLinksRemovalWaits) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TEventCount inside, release, disconnecting;
  TOneLinkSourcePin source;
  struct TSignallingSink : TTestSinkPin<ITestBaseStream> {
    using TTestSinkPin<ITestBaseStream>::TTestSinkPin;
    TEventCount* Disconnecting = nullptr;
    void IntDisconnecting(TFJDispatchSourcePin&) override { ++*Disconnecting; }
  };
  TSignallingSink old(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
        if (!state.Contains(nsNewLink) && Is<TFJClockOperation>(operation)) {
          ++inside;
          release.WaitFor(1);
        }
        return false;
      });
  old.Disconnecting = &disconnecting;
  TTestSinkPin<ITestBaseStream> fresh(nullptr);
  ASSERT_TRUE(source.Connect(old));
  std::thread sender([&] { source.Notify(std::make_shared<TFJClockOperation>(1)); });
  inside.WaitFor(1);
  std::thread unlinking([&] { old.Disconnect(); });
  disconnecting.WaitFor(1);
  bool linked = false;
  EXPECT_NO_THROW(linked = source.Connect(fresh));
  ++release;
  unlinking.join();
  sender.join();
  EXPECT_TRUE(linked);
  EXPECT_THAT(source.GetSinks(), ::testing::ElementsAre(&fresh));
}

// A state pin's announcement of a new link fails: the pin has as many sends in progress as it
// allows (another thread's handler sends on it, recursively, and waits at the deepest one). The
// link stands exactly when Connect returned; one that raised left no link. Before, the link opened
// and the failure was raised all the same.
TEST(FlowNewLink, AStatePinsConnectWhoseAnnouncementFailsLeavesNoLinkBehind) {
  RegisterTestStreams();
  THangGuard watchdog("the scenario", 30s);
  TEventCount deepest, release;
  int depth = 0;  // on the sending thread only
  TTestStatePin linking(nullptr), third(nullptr);
  TTestStatePin echo([&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
    if (!Is<TFJClockOperation>(operation)) return false;
    if (++depth <= kFJMaxSendsInProgress) {
      linking.Notify(operation);
    } else {
      ++deepest;
      release.WaitFor(1);
    }
    return false;
  });
  linking.Connect(echo);
  std::thread sender([&] { linking.Notify(std::make_shared<TFJClockOperation>(1)); });
  deepest.WaitFor(1);
  bool raised = false;
  try {
    linking.Connect(third);
  } catch (const EFJException&) {
    raised = true;
  }
  ++release;
  sender.join();

  const std::vector<TFJStatePin*> pins = linking.GetPins();
  const bool listed = std::find(pins.begin(), pins.end(), &third) != pins.end();
  EXPECT_EQ(listed, !raised) << (raised ? "Connect raised" : "Connect returned");
  EXPECT_EQ(third.IsConnected(), !raised);
}

}  // namespace
