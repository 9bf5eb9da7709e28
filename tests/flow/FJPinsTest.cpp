/*
 * Exercises the flow pin framework through gtest cases. Sources deliver operations to linked sinks
 * in link order and survive sinks that throw. They replay the last start to late sinks, refuse
 * self-recursive sends past a depth limit, and give up and take back lock holds around a send. The
 * cases also cover how a link type is chosen, how format converters are spliced in, how link hooks
 * that throw are handled, and how list and state pins stay in step. Most cases build pins from
 * TSource and TSink, whose Recorder handlers append to the fixture's TJournal, then assert on that
 * journal's order and states.
 */
#include "FJPins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "DroppedErrors.h"
#include "FJFormatConverter.h"
#include "FJListPins.h"
#include "FJPinList.h"
#include "FJStatePin.h"
#include "FlowTestPins.h"

using ::testing::ElementsAre;

namespace {

using TSink = TTestSinkPin<ITestBaseStream>;
using TSource = TTestSourcePin<ITestBaseStream>;

// Fixture shared by every case: RegisterTestStreams runs before each case, and each case gets a
// fresh journal for its Recorder handlers to fill.
class FlowPins : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestStreams(); }
  TJournal journal;
};

// ---------------------------------------------------------------------------------------------
// Delivery

TEST_F(FlowPins, SinksAreServedInLinkOrderAndOnlyTheLastIsFlaggedLast) {
  TSource source;
  TSink first(Recorder(journal, "first")), second(Recorder(journal, "second")),
      third(Recorder(journal, "third")), between(Recorder(journal, "between"));
  // Each Connect journals a new-link announcement, so the journal is cleared afterwards and holds
  // only what the Notify delivers.
  source.Connect(first);
  source.Connect(second);
  source.Connect(third);
  // Places "between" right after "first", which gives the expected order first, between, second,
  // third.
  source.ConnectAfter(between, first);
  journal.Clear();

  auto operation = std::make_shared<TFJNotifyOperation>();
  source.Notify(operation);

  auto entries = journal.Entries();
  EXPECT_THAT(journal.Pins(), ElementsAre("first", "between", "second", "third"));
  // With four sinks, only i = 3 satisfies i + 1 == 4, so only the last delivery carries
  // nsLastIteration; none carries nsNewLink because the links already exist.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Operation, operation) << "the same object reaches every sink";
    EXPECT_EQ(entries[i].StreamType, ITestBaseStream::IID);
    EXPECT_EQ(entries[i].State.Contains(nsLastIteration), i + 1 == entries.size());
    EXPECT_FALSE(entries[i].State.Contains(nsNewLink));
  }
}

// The failing handler throws on every call, so the case shows that the exception is contained
// inside Notify and the following sink is still served.
TEST_F(FlowPins, ASinkThatThrowsDoesNotKeepTheOperationFromTheNext) {
  TSource source;
  TSink failing([](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) -> bool {
    throw Exception("sink failed");
  });
  TSink next(Recorder(journal, "next"));
  source.Connect(failing);
  source.Connect(next);
  journal.Clear();

  EXPECT_NO_THROW(source.Notify(std::make_shared<TFJNotifyOperation>()));
  EXPECT_THAT(journal.Pins(), ElementsAre("next"));
}

TEST_F(FlowPins, AThrowingSinkIsReportedOnceAndTheOthersStillGetTheOperation) {
  TSource source;
  TSink first(Recorder(journal, "first"));
  TSink failing([](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) -> bool {
    throw Exception("sink failed");
  });
  TSink last(Recorder(journal, "last"));
  for (TSink* sink : {&first, &failing, &last}) source.Connect(*sink);
  journal.Clear();

  // Created before the Notify so it collects the error that the framework swallows; the expected
  // report pairs the message with the place it was caught.
  TDroppedErrors dropped;
  source.Notify(std::make_shared<TFJNotifyOperation>());
  EXPECT_THAT(journal.Pins(), ElementsAre("first", "last"));
  EXPECT_THAT(dropped.Reports(),
              ElementsAre(TDroppedErrors::TReport{"sink failed", "TFJPin::SendToLinks"}));
}

// NotifyPin targets a single linked sink and, unlike Notify, the later late-link check shows it is
// not kept for replay.
TEST_F(FlowPins, NotifyPinReachesOneSinkAndRemembersNothing) {
  TSource source;
  TSink first(Recorder(journal, "first")), second(Recorder(journal, "second"));
  source.Connect(first);
  source.Connect(second);
  journal.Clear();

  // A start sent through NotifyPin; if it were remembered, "late" would also receive it on Connect
  // below.
  source.NotifyPin(second, std::make_shared<TFJStartOperation>());
  EXPECT_THAT(journal.Pins(), ElementsAre("second"));

  TSink late(Recorder(journal, "late"));
  journal.Clear();
  source.Connect(late);
  // Only one entry appears, so the start sent through NotifyPin was not replayed.
  ASSERT_EQ(journal.Entries().size(), 1u) << "only the new-link announcement";
  EXPECT_TRUE(journal.Entries()[0].State.Contains(nsNewLink));
}

// A sink linked after a start receives two deliveries: the new-link announcement, then the most
// recent start as a plain operation.
TEST_F(FlowPins, ANewSinkIsAnnouncedThenGetsTheLastStartAlone) {
  TSource source;
  TSink running(Recorder(journal, "running"));
  source.Connect(running);
  // The rate start is sent after the plain start, so it is the one expected to be replayed; the
  // clock sent after it is not replayed at all.
  auto start = std::make_shared<TFJStartRateOperation>(44100.0);
  source.Notify(std::make_shared<TFJStartOperation>());
  source.Notify(start);
  source.Notify(std::make_shared<TFJClockOperation>(5));
  journal.Clear();

  TSink late(Recorder(journal, "late"));
  source.Connect(late);

  auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Pin, "late");
  EXPECT_TRUE(entries[0].State.Contains(nsNewLink));
  EXPECT_EQ(entries[1].Pin, "late");
  // Compares shared pointers, so the replay must hand over the very object that was sent.
  EXPECT_EQ(entries[1].Operation, start) << "the last start, not a copy";
  EXPECT_FALSE(entries[1].State.Contains(nsNewLink));
}

TEST_F(FlowPins, AStopOrEndStopForgetsTheStart) {
  // Runs once with a stop and once with an end stop; each round uses a fresh source so no state
  // carries over.
  for (TFJOperationRef stop : {TFJOperationRef(std::make_shared<TFJStopOperation>()),
                               TFJOperationRef(std::make_shared<TFJEndStopOperation>())}) {
    TSource source;
    // The source has no sinks yet, but it still records the start; the stop that follows must
    // clear it.
    source.Notify(std::make_shared<TFJStartRateOperation>(8000.0));
    source.Notify(stop);
    journal.Clear();
    TSink late(Recorder(journal, "late"));
    source.Connect(late);
    ASSERT_EQ(journal.Entries().size(), 1u);
    // The single entry is the announcement; no start of any kind follows it.
    EXPECT_FALSE(Is<TFJStartOperation>(journal.Entries()[0].Operation));
  }
}

// ---------------------------------------------------------------------------------------------
// Recursion guard

TEST_F(FlowPins, The201stNestedSendRaisesAndEveryOuterSendCompletes) {
  // The sink sends every clock operation back into its own source, so each delivery nests one
  // level deeper until the framework refuses.
  TSource source;
  int entered = 0;
  int completed = 0;
  std::vector<std::string> errors;
  TSink loop([&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
    // Non-clock operations, such as new-link announcements, are ignored here so that only the
    // clock sends count.
    if (!Is<TFJClockOperation>(operation)) return false;
    ++entered;
    try {
      source.Notify(operation);  // the link loops back into the same pin
    } catch (const EFJException& error) {
      errors.push_back(error.what());
      throw;  // dropped by the framework at this sink
    }
    // Reached only when the nested send returned normally; the innermost call rethrows and skips
    // it, which gives 201 entries but 200 completions.
    ++completed;
    return false;
  });
  source.Connect(loop);

  EXPECT_NO_THROW(source.Notify(std::make_shared<TFJClockOperation>(1)));
  // The outer send and 200 nested sends reach the sink; the 201st nested send is refused.
  EXPECT_EQ(entered, 201);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "The pin depends on itself. Please protect with functional dependency.");
  EXPECT_EQ(completed, 200);

  // The counter is back to zero: a later send is delivered again.
  entered = 0;
  // A non-clock operation is ignored by the handler, so entered stays 0 and only the filter is
  // confirmed.
  source.NotifyPin(loop, std::make_shared<TFJNotifyOperation>());
  EXPECT_EQ(entered, 0);
  // A fresh clock again reaches depth 201, which shows that the nesting counter unwound fully
  // after the earlier refusal.
  source.Notify(std::make_shared<TFJClockOperation>(1));
  EXPECT_EQ(entered, 201);
}

// ---------------------------------------------------------------------------------------------
// Locks

// Records what the framework does with a lock; holds only "write" for simplicity.
class TFakeLock : public IBasicLock {
 public:
  // Logs each call as "<name> <action>" into a vector shared by all fake locks of a case, so the
  // test can check the order across locks.
  TFakeLock(std::string name, std::vector<std::string>& calls) : FName(name), FCalls(calls) {}
  // Read access is always granted and only logged.
  bool EnterRead() override { return Log("read"), true; }
  void LeaveRead() override {}
  // Logs the request even when refused; a refusal leaves WriteHeld unchanged.
  bool EnterWrite() override {
    Log("write");
    if (!GrantWrite) return false;
    ++WriteHeld;
    return true;
  }
  void LeaveWrite() override {
    Log("leave");
    --WriteHeld;
  }
  bool EnterStop() override { return true; }
  void LeaveStop() override {}
  void BeginDestroy() override {}
  // Hands the current write count over in a record and drops to zero, so the lock looks free while
  // the send runs.
  void GiveUpHolds(std::vector<TLockHolds>& holds) override {
    Log("give up");
    holds.push_back({0, WriteHeld, 0});
    WriteHeld = 0;
  }
  // Always consumes the front record; when TakeBack is false it returns false and leaves WriteHeld
  // at zero, which simulates an owner stopped in the meantime.
  bool TakeBackHolds(std::vector<TLockHolds>& holds) override {
    Log("take back");
    TLockHolds record = holds.front();
    holds.erase(holds.begin());
    if (!TakeBack) return false;
    WriteHeld = record.Write;
    return true;
  }
  // Discards the front record without restoring anything.
  void ForfeitHolds(std::vector<TLockHolds>& holds) override { holds.erase(holds.begin()); }
  // The framework asks this to learn whether the calling thread holds the lock; here it is true
  // whenever any write hold is recorded.
  bool HeldHere() override { return WriteHeld > 0; }

  bool GrantWrite = true;
  bool TakeBack = true;
  int WriteHeld = 0;

 private:
  void Log(const std::string& what) { FCalls.push_back(FName + " " + what); }
  std::string FName;
  std::vector<std::string>& FCalls;
};

TEST_F(FlowPins, ASendGivesUpTheInputLockThenTheOwnerLockAndTakesThemBackInOrder) {
  std::vector<std::string> calls;
  auto owner = std::make_shared<TFakeLock>("owner", calls);
  auto input = std::make_shared<TFakeLock>("input", calls);
  // The source gets an owner lock and an input lock but no event handler.
  TSource source(nullptr, owner, input);
  int heldDuringSink = -1;
  TSink sink([&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
    calls.push_back("sink");
    heldDuringSink = owner->WriteHeld + input->WriteHeld;
    return false;
  });
  source.Connect(sink);
  // Both locks start out held once, as if the caller were inside write sections, so the send has
  // something to give up.
  owner->WriteHeld = 1;
  input->WriteHeld = 1;
  calls.clear();

  source.Notify(std::make_shared<TFJNotifyOperation>());

  // Holds are given up input first and taken back input first, in the same order rather than
  // reversed.
  EXPECT_THAT(calls, ElementsAre("input give up", "owner give up", "sink", "input take back",
                                 "owner take back"));
  // Zero means neither lock was held while the sink ran.
  EXPECT_EQ(heldDuringSink, 0);
  EXPECT_EQ(owner->WriteHeld, 1);
  EXPECT_EQ(input->WriteHeld, 1);
}

TEST_F(FlowPins, ASendWhoseOwnerWasStoppedMeanwhileRaises) {
  std::vector<std::string> calls;
  auto owner = std::make_shared<TFakeLock>("owner", calls);
  TSource source(nullptr, owner);
  TSink sink(Recorder(journal, "sink"));
  source.Connect(sink);
  // The owner refuses to take its hold back after the send, which is how the fake models an owner
  // stopped meanwhile.
  owner->TakeBack = false;
  journal.Clear();

  EXPECT_THROW(source.Notify(std::make_shared<TFJNotifyOperation>()), EFJException);
  // The refusal is raised after delivery, so the sink has already been served when the exception
  // escapes.
  EXPECT_THAT(journal.Pins(), ElementsAre("sink")) << "the sinks were served first";
}

TEST_F(FlowPins, AnUpstreamSendRunsTheSourceEventUnderItsOwnersWriteLock) {
  std::vector<std::string> calls;
  auto owner = std::make_shared<TFakeLock>("owner", calls);
  // The source's event handler answers upstream operations that sinks send; it returns true to
  // report that it handled the operation.
  TSource source(
      [&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
        calls.push_back("source event");
        return true;
      },
      owner);
  TSink sink(nullptr);
  source.Connect(sink);
  calls.clear();

  // A master pump sent from the sink travels upstream to the source's event, and the handler's
  // true comes back as the result of sink.Notify.
  EXPECT_TRUE(sink.Notify(std::make_shared<TFJMasterPumpOperation>(&sink)));
  EXPECT_THAT(calls, ElementsAre("owner write", "source event", "owner leave"));

  // A refused write access (the owner is stopping) runs nothing.
  owner->GrantWrite = false;
  calls.clear();
  // With write access refused, the event handler is skipped and Notify returns false.
  EXPECT_FALSE(sink.Notify(std::make_shared<TFJMasterPumpOperation>(&sink)));
  EXPECT_THAT(calls, ElementsAre("owner write"));

  // A sink with no source has nowhere to send, so the upstream send returns false.
  TSink unlinked(nullptr);
  EXPECT_FALSE(unlinked.Notify(std::make_shared<TFJMasterPumpOperation>(&unlinked)));
}

// A send gives up its owner's locks (both of a paired-lock owner): a sink's handler inside it may
// unlink a link of the source from either end, which the locks that the send gave up do not
// refuse (nor does the error hook hear of a refusal).
TEST_F(FlowPins, AnUnlinkInsideASendIsNotRefusedForTheOwnersLocksTheSendGaveUp) {
  // Three ways to unlink, run in turn: from the sink's end, from the source's end for one sink,
  // and from the source's end for all sinks.
  const std::vector<std::pair<const char*, std::function<void(TSource&, TSink&)>>> unlinks = {
      {"the sink's Disconnect", [](TSource&, TSink& sink) { sink.Disconnect(); }},
      {"the source's Disconnect", [](TSource& source, TSink& sink) { source.Disconnect(sink); }},
      {"DisconnectAll", [](TSource& source, TSink&) { source.DisconnectAll(); }},
  };
  for (const auto& [name, unlink] : unlinks) {
    SCOPED_TRACE(name);
    // Real change-notify locks from the framework are used here instead of fakes, so a refusal
    // would be real.
    const std::shared_ptr<IChangeNotifyLock> lock = CreateChangeNotifyLock(),
                                             input = CreateChangeNotifyLock();
    TSource source(nullptr, lock, input);
    // The handler needs its own pin, but the lambda is built before the sink exists, so it reads
    // this pointer, which is set right after construction.
    TSink* pin = nullptr;
    TSink sink([&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
      if (Is<TFJClockOperation>(operation)) unlink(source, *pin);
      return false;
    });
    pin = &sink;
    source.Connect(sink);
    TDroppedErrors dropped;
    {
      // The case holds write sections on both locks around the send, so the unlink inside the sink
      // only succeeds if the send gave those holds up.
      TWriteSection inputSection(*input), section(*lock);
      source.Notify(std::make_shared<TFJClockOperation>(1));
    }
    // An empty list means no refusal reached the error hook.
    EXPECT_THAT(dropped.Texts(), ElementsAre());
    EXPECT_FALSE(sink.IsLinked());
    EXPECT_FALSE(source.IsConnected());
  }
}

// ---------------------------------------------------------------------------------------------
// Links

TEST_F(FlowPins, TheLinkTakesTheMostSpecificSharedTypeThatHasAHandler) {
  // Forwards to the target's Dispatch; only its presence or absence matters for choosing the link
  // type.
  auto handler = [](IFJPinHandler& target, const TGUID& type, const TFJOperationRef& operation,
                    TFJNotifyState state) { return target.Dispatch(type, operation, state); };
  struct TCase {
    const char* Name;
    bool GrandChildHasHandler;
    std::vector<TGUID> SinkDeclares;
    TGUID Expected;
  };
  // Each case gives a sink's declared types and the link type it should get from a source that
  // offers base, child and grandchild types.
  const std::vector<TCase> cases = {
      {"deepest shared",
       true,
       {ITestBaseStream::IID, ITestChildStream::IID, ITestGrandChildStream::IID},
       ITestGrandChildStream::IID},
      {"sink stops at child",
       true,
       {ITestBaseStream::IID, ITestChildStream::IID},
       ITestChildStream::IID},
      {"deeper type without handler loses",
       false,
       {ITestBaseStream::IID, ITestGrandChildStream::IID},
       ITestBaseStream::IID},
  };
  for (const TCase& test : cases) {
    TTestSourcePin<ITestBaseStream, ITestChildStream> source;
    // Base and child come from the template arguments; the grandchild type is added here with a
    // handler or with none, depending on the case.
    source.AddType(ITestGrandChildStream::IID,
                   test.GrandChildHasHandler ? TFJDispatchHandler(handler) : nullptr);
    // A dispatch sink that declares exactly the types the case lists.
    class TDeclaringSink : public TFJDispatchSinkPin {
     public:
      explicit TDeclaringSink(const std::vector<TGUID>& types)
          : TFJDispatchSinkPin(nullptr, nullptr, nullptr) {
        for (const TGUID& type : types) DeclareType(type);
      }
    } sink(test.SinkDeclares);
    source.Connect(sink);
    // Both ends must report the same chosen type.
    EXPECT_EQ(source.GetLinkType(sink), test.Expected) << test.Name;
    EXPECT_EQ(sink.GetLinkType(), test.Expected) << test.Name;
  }
}

TEST_F(FlowPins, AStreamsDefaultHandlerServesSourcesWithoutOneOfTheirOwn) {
  int defaultCalls = 0;
  // Installs a default dispatch for the other stream type; its lambda counts calls and forwards to
  // the target.
  FJSetStreamDispatch(ITestOtherStream::IID,
                      [&](IFJPinHandler& target, const TGUID& type,
                          const TFJOperationRef& operation, TFJNotifyState state) {
                        ++defaultCalls;
                        return target.Dispatch(type, operation, state);
                      });
  TFJDispatchSourcePin source(nullptr, nullptr, nullptr, -1, nullptr);
  // Adding the type with no handler of its own makes the source fall back to the stream's default.
  source.AddType(ITestOtherStream::IID, nullptr);
  TTestSinkPin<ITestOtherStream> sink(Recorder(journal, "sink"));
  source.Connect(sink);
  source.Notify(std::make_shared<TFJNotifyOperation>());
  // Reset to none so that later cases do not reach this lambda, which captures a local counter.
  FJSetStreamDispatch(ITestOtherStream::IID, nullptr);

  // Both deliveries went through the default dispatch: one for the link's announcement and one for
  // the Notify.
  EXPECT_EQ(defaultCalls, 2) << "the new-link announcement and the send";
  EXPECT_EQ(journal.Entries().size(), 2u);
}

// A base-stream source and an other-stream sink share no type; the case expects Connect to throw
// and neither end to record a link.
TEST_F(FlowPins, PinsThatShareNoTypeAndHaveNoConverterRefuseTheLink) {
  TSource source;
  TTestSinkPin<ITestOtherStream> sink(nullptr);
  EXPECT_THROW(source.Connect(sink), EFJException);
  EXPECT_FALSE(sink.IsLinked());
  EXPECT_FALSE(source.IsConnected());
}

// A sink that journals its link hooks.
class THookedSink : public TTestSinkPin<ITestBaseStream> {
 public:
  // Deliveries are journaled as "sink" through the Recorder; the overridden hooks add entries
  // named after the hook.
  explicit THookedSink(TJournal& journal)
      : TTestSinkPin(Recorder(journal, "sink")), FJournal(journal) {}

 protected:
  // Link hook entries carry no operation, only a name in the Pin column.
  void IntConnect(TFJDispatchSourcePin&) override { FJournal.Add({"connected", nullptr, {}, {}}); }
  void IntDisconnected(TFJDispatchSourcePin&) override {
    FJournal.Add({"disconnected", nullptr, {}, {}});
  }

 private:
  TJournal& FJournal;
};

TEST_F(FlowPins, LinkingASinkElsewhereMovesItAndRunsTheHooks) {
  TSource first, second;
  THookedSink sink(journal);
  first.Connect(sink);
  second.Connect(sink);

  // On each link the announcement comes before the connect hook, and moving to "second" first runs
  // the disconnect hook for the link to "first".
  EXPECT_THAT(journal.Pins(),
              ElementsAre("sink", "connected", "disconnected", "sink", "connected"));
  EXPECT_FALSE(first.IsConnected());
  EXPECT_EQ(sink.GetSourcePin(), &second);
  EXPECT_THAT(second.GetSinks(), ElementsAre(&sink));
}

TEST_F(FlowPins, DestroyingEitherEndRemovesTheLink) {
  TSource source;
  auto sink = std::make_unique<TSink>(Recorder(journal, "sink"));
  source.Connect(*sink);
  // Destroying the sink must remove it from the source's list.
  sink.reset();
  EXPECT_FALSE(source.IsConnected());
  // Sending with no sinks left must not reach the destroyed sink.
  source.Notify(std::make_shared<TFJNotifyOperation>());

  TSink survivor(nullptr);
  {
    // The source is destroyed at the end of this block while it still holds the survivor's link.
    TSource gone;
    gone.Connect(survivor);
  }
  EXPECT_FALSE(survivor.IsLinked());
  // With its source gone, an upstream query from the survivor returns false.
  EXPECT_FALSE(survivor.Notify(std::make_shared<TFJQueryStreamOperation>()));
}

// A source and a sink whose unlink hooks throw where the case says.
enum class TThrowingHook { SourceDisconnect, SinkDisconnecting, SinkDisconnected };
// The source's disconnect hook throws only while the shared optional names SourceDisconnect, so
// links can be made and later removed cleanly.
class TThrowingHookSource : public TSource {
 public:
  // Keeps a reference to the caller's optional, so changing that value switches throwing on and
  // off for pins that already exist.
  explicit TThrowingHookSource(std::optional<TThrowingHook>& throwing) : FThrowing(throwing) {}

 protected:
  void IntDisconnect(TFJDispatchSinkPin&) override {
    if (FThrowing == TThrowingHook::SourceDisconnect) throw Exception("source hook");
  }

 private:
  std::optional<TThrowingHook>& FThrowing;
};
// The sink's two unlink hooks each throw only while the shared optional names them.
class TThrowingHookSink : public TSink {
 public:
  explicit TThrowingHookSink(std::optional<TThrowingHook>& throwing)
      : TSink(nullptr), FThrowing(throwing) {}

 protected:
  void IntDisconnecting(TFJDispatchSourcePin&) override {
    if (FThrowing == TThrowingHook::SinkDisconnecting) throw Exception("sink hook");
  }
  void IntDisconnected(TFJDispatchSourcePin&) override {
    if (FThrowing == TThrowingHook::SinkDisconnected) throw Exception("sink hook");
  }

 private:
  std::optional<TThrowingHook>& FThrowing;
};

// An unlink hook that throws does not stop the unlinking: DisconnectAll removes every link and
// then raises the hook's exception, and a pin destroyed while the other end's hook throws reports
// it to the error hook instead of ending the process.
TEST_F(FlowPins, AnUnlinkHookThatThrowsStopsNoUnlinking) {
  for (TThrowingHook hook : {TThrowingHook::SourceDisconnect, TThrowingHook::SinkDisconnecting,
                             TThrowingHook::SinkDisconnected}) {
    // Labels failures with the numeric value of the hook under test.
    SCOPED_TRACE(int(hook));
    std::optional<TThrowingHook> throwing;
    TThrowingHookSink first(throwing), second(throwing);
    {
      TThrowingHookSource source(throwing);
      source.Connect(first);
      source.Connect(second);
      // Throwing is switched on only after both links exist, so only the removal is affected.
      throwing = hook;
      // The hook throws for each link, yet the case expects every link removed and one exception
      // raised afterwards.
      EXPECT_THROW(source.DisconnectAll(), Exception);
      EXPECT_FALSE(source.IsConnected());
      EXPECT_FALSE(first.IsLinked());
      EXPECT_FALSE(second.IsLinked());

      source.Connect(first);
      // A single unlink from the sink's end also completes before the hook's exception reaches the
      // caller.
      EXPECT_THROW(first.Disconnect(), Exception);
      EXPECT_FALSE(source.IsConnected());
      source.Connect(first);
      // Throwing is switched off before the block ends, so the source's destructor unlinks "first"
      // without an exception.
      throwing.reset();
    }
    EXPECT_FALSE(first.IsLinked());

    // The hooks of the pin being destroyed are gone with its class; the other end's still run.
    TDroppedErrors dropped;
    // Only the other end's hooks can throw: for a source hook, the sink is the end destroyed; for
    // sink hooks, the source is.
    if (hook == TThrowingHook::SourceDisconnect) {
      TThrowingHookSource source(throwing);
      {
        TSink sink(nullptr);
        source.Connect(sink);
        throwing = hook;
      }
      EXPECT_FALSE(source.IsConnected());
      throwing.reset();
    } else {
      TThrowingHookSink sink(throwing);
      {
        TSource source;
        source.Connect(sink);
        throwing = hook;
      }
      EXPECT_FALSE(sink.IsLinked());
      throwing.reset();
    }
    // Exactly one error reached the error hook, carrying the text of the hook that threw.
    EXPECT_THAT(dropped.Texts(),
                ElementsAre(hook == TThrowingHook::SourceDisconnect ? "source hook" : "sink hook"));
  }
}

// ---------------------------------------------------------------------------------------------
// Format converters

// Turns clock operations of the base stream into clock operations of the other stream with
// twice the samples; counts its instances.
class TDoublingConverter : public TFJFormatConverter {
 public:
  using From = ITestBaseStream;
  using To = ITestOtherStream;
  // Counts live converters, so cases can check that a converter is created per converted link and
  // destroyed with it.
  static inline int Alive = 0;
  // Records the path of upstream operations across cases, and is never cleared.
  static inline std::vector<std::string> Upstream;

  TDoublingConverter() {
    ++Alive;
    // The input pin receives base-stream operations, doubles clock samples into a new operation,
    // and passes every other operation on unchanged through the output pin.
    auto input = std::make_unique<TTestSinkPin<ITestBaseStream>>(
        [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (auto* clock = operation->As<TFJClockOperation>())
            return GetOutputPin().Notify(std::make_shared<TFJClockOperation>(clock->Samples * 2));
          return GetOutputPin().Notify(operation);
        },
        GetLock());
    // The output pin's event receives upstream operations from the final sink, logs them, and
    // forwards them through the input side toward the real source.
    auto output = std::make_unique<TTestSourcePin<ITestOtherStream>>(
        [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          Upstream.push_back("converter");
          return InputNotify(operation);
        },
        GetLock());
    // Gives the converter ownership of both pins.
    SetPins(std::move(input), std::move(output));
  }
  ~TDoublingConverter() override { --Alive; }
};

TEST_F(FlowPins, AConverterJoinsPinsOfDifferentTypesForTheLifeOfTheLink) {
  // Registers the converter so that a link from a base-stream source to an other-stream sink can
  // be completed through it.
  FJRegisterTypeConverters<TDoublingConverter>();
  TSource source([&](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) {
    TDoublingConverter::Upstream.push_back("source");
    return true;
  });
  // Sent before the link exists, so the link must replay this start to the sink through the
  // converter.
  source.Notify(std::make_shared<TFJStartOperation>());
  TTestSinkPin<ITestOtherStream> sink(Recorder(journal, "sink"));

  source.Connect(sink);
  EXPECT_EQ(TDoublingConverter::Alive, 1);
  // The converter stays hidden: the sink names the real source, and the source lists the real
  // sink.
  EXPECT_EQ(sink.GetSourcePin(), &source);
  EXPECT_THAT(source.GetSinks(), ElementsAre(&sink));
  EXPECT_EQ(sink.GetLinkType(), ITestOtherStream::IID);
  ASSERT_FALSE(journal.Entries().empty());
  EXPECT_TRUE(Is<TFJStartOperation>(journal.Entries().back().Operation))
      << "the start replay travels through the converter";

  journal.Clear();
  // 21 samples enter, and the converter sends 21 * 2 = 42 on to the sink.
  source.Notify(std::make_shared<TFJClockOperation>(21));
  ASSERT_EQ(journal.Entries().size(), 1u);
  EXPECT_EQ(journal.Entries()[0].Operation->As<TFJClockOperation>()->Samples, 42);

  EXPECT_TRUE(sink.Notify(std::make_shared<TFJQueryStreamOperation>()));
  // The upstream query passed the converter first and then reached the source's event.
  EXPECT_THAT(TDoublingConverter::Upstream, ElementsAre("converter", "source"));

  source.Disconnect(sink);
  // Unlinking destroys the converter that the link created.
  EXPECT_EQ(TDoublingConverter::Alive, 0);
  EXPECT_FALSE(sink.IsLinked());
  EXPECT_FALSE(source.IsConnected());
}

// A source that sends a stop to a sink from its disconnect hook (the unlink stop), and sinks of
// either stream: both journal their hooks, the sinks their announcements and stops too, and the
// connect hook of the one whose `Throws` is set throws.
class TStopSendingSource : public TSource {
 public:
  // Journals its hooks as "source connect" and "source disconnect" so they interleave with the
  // sink's entries.
  explicit TStopSendingSource(TJournal& journal) : FJournal(journal) {}
  bool Throws = false;

 protected:
  void IntConnect(TFJDispatchSinkPin&) override {
    FJournal.Add({"source connect", nullptr, {}, {}});
    if (Throws) throw Exception("connect hook");
  }
  // On each unlink, sends a stop straight to the sink that is leaving.
  void IntDisconnect(TFJDispatchSinkPin& sink) override {
    FJournal.Add({"source disconnect", nullptr, {}, {}});
    NotifyPin(sink, std::make_shared<TFJStopOperation>());
  }

 private:
  TJournal& FJournal;
};
template <class TStream>
class TThrowingConnectSink : public TTestSinkPin<TStream> {
 public:
  explicit TThrowingConnectSink(TJournal& journal)
      : TTestSinkPin<TStream>(
            [&journal](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
              if (Is<TFJStopOperation>(operation)) {
                journal.Add({"sink stop", operation, {}, {}});
              } else if (typeid(*operation) == typeid(TFJNotifyOperation)) {
                journal.Add({"sink announcement", operation, {}, {}});
              }
              return false;
            }),
        FJournal(journal) {}
  bool Throws = false;

 protected:
  void IntConnect(TFJDispatchSourcePin&) override {
    FJournal.Add({"sink connect", nullptr, {}, {}});
    if (Throws) throw Exception("connect hook");
  }
  void IntDisconnecting(TFJDispatchSourcePin&) override {
    FJournal.Add({"sink disconnecting", nullptr, {}, {}});
  }
  void IntDisconnected(TFJDispatchSourcePin&) override {
    FJournal.Add({"sink disconnected", nullptr, {}, {}});
  }

 private:
  TJournal& FJournal;
};

// The hooks of one pin ("source" or "sink") in the journal run each once at the most, and its
// connect hook, when it ran, before its disconnect hooks.
void ExpectHooksOnceConnectFirst(const std::vector<std::string>& journal, const std::string& pin) {
  // Keeps the entries that begin with the pin name and a space and contain "connect"; this also
  // matches the disconnect hooks.
  std::vector<std::string> hooks;
  for (const std::string& entry : journal)
    if (entry.rfind(pin + " ", 0) == 0 && entry.find("connect") != std::string::npos)
      hooks.push_back(entry);
  // Sorts a copy, so that std::unique returns end() only when no hook appears twice.
  std::vector<std::string> unique = hooks;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end())
      << ::testing::PrintToString(hooks);
  // When the connect hook ran, it must be that pin's first hook entry.
  const auto connect = std::find(hooks.begin(), hooks.end(), pin + " connect");
  if (connect != hooks.end()) {
    EXPECT_EQ(connect, hooks.begin()) << ::testing::PrintToString(hooks);
  }
}

// A connect hook that throws (the source's or the sink's) makes the link fail whole: the hook's
// exception reaches the caller, the link is removed again as an unlink removes it, and the pins
// are linked as before the call, also through a converter (whose link to the sink used to stand
// alone, the sink naming a source that lists no sink) and when the sink was linked elsewhere.
template <class TStream>
void CheckAThrowingConnectHook(bool sourceThrows, bool linkedElsewhere, bool converted) {
  TJournal journal;
  TStopSendingSource source(journal);
  TThrowingConnectSink<TStream> sink(journal);
  TTestSourcePin<TStream> elsewhere;
  // Linking the sink elsewhere first makes the failing Connect a move of a sink that is already
  // linked.
  if (linkedElsewhere) elsewhere.Connect(sink);
  journal.Clear();
  source.Throws = sourceThrows;
  // Exactly one end throws from its connect hook.
  sink.Throws = !sourceThrows;

  try {
    source.Connect(sink);
    ADD_FAILURE() << "the hook's exception did not reach the caller";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "connect hook");
  }
  EXPECT_FALSE(sink.IsLinked());
  EXPECT_EQ(sink.GetSourcePin(), nullptr);
  EXPECT_FALSE(source.IsConnected());
  EXPECT_TRUE(source.GetSinks().empty());
  // The sink's earlier link to elsewhere is expected gone as well.
  EXPECT_FALSE(elsewhere.IsConnected());
  // Any converter made for the failed link must have been destroyed.
  EXPECT_EQ(TDoublingConverter::Alive, 0);
  const std::vector<std::string> hooks = journal.Pins();
  // The exact sequence is checked only for a direct link to a sink that was free; the converted
  // case checks just uniqueness and order of hooks per pin.
  if (!converted && !linkedElsewhere) {
    // The connect hooks after the one that threw do not run; the unlink's stop and disconnect
    // hooks do.
    std::vector<std::string> expected = {"sink announcement", "source connect"};
    // When the source's hook throws, the sink's connect hook never runs, so its entry is added
    // only when the sink throws.
    if (!sourceThrows) expected.emplace_back("sink connect");
    for (const char* removal :
         {"sink disconnecting", "source disconnect", "sink stop", "sink disconnected"})
      expected.emplace_back(removal);
    EXPECT_EQ(hooks, expected);
  } else if (!linkedElsewhere) {
    ExpectHooksOnceConnectFirst(hooks, "source");
    ExpectHooksOnceConnectFirst(hooks, "sink");
  }
  // Nothing is linked, so this only checks that an empty DisconnectAll leaves the sink unchanged.
  source.DisconnectAll();
  EXPECT_EQ(sink.GetSourcePin(), nullptr);

  // The pins link as usual once the hook no longer throws.
  source.Throws = sink.Throws = false;
  // Connect returns true once the link is made.
  EXPECT_TRUE(source.Connect(sink));
  EXPECT_EQ(sink.GetSourcePin(), &source);
  EXPECT_THAT(source.GetSinks(), ElementsAre(&sink));
}

TEST_F(FlowPins, ALinkWhoseConnectHookThrowsIsNotMadeAtAll) {
  FJRegisterTypeConverters<TDoublingConverter>();
  // Runs all eight combinations of converter use, throwing end and prior link.
  for (const bool converted : {false, true})
    for (const bool sourceThrows : {false, true})
      for (const bool linkedElsewhere : {false, true}) {
        SCOPED_TRACE(std::string(converted ? "through a converter" : "direct") +
                     (sourceThrows ? ", the source's hook" : ", the sink's hook") +
                     (linkedElsewhere ? ", the sink linked elsewhere" : ""));
        if (converted) {
          // A sink of the other stream forces the link through a TDoublingConverter.
          CheckAThrowingConnectHook<ITestOtherStream>(sourceThrows, linkedElsewhere, true);
        } else {
          CheckAThrowingConnectHook<ITestBaseStream>(sourceThrows, linkedElsewhere, false);
        }
      }
  // After all eight rounds, no converter is still alive.
  EXPECT_EQ(TDoublingConverter::Alive, 0);
}

// ConnectAfter places the new link right after the link that reaches `after`, also when a
// converter feeds `after` or the new sink: the sinks are listed and served in that order.
TEST_F(FlowPins, ConnectAfterPlacesTheLinkRightAfterTheOneThatReachesTheGivenSink) {
  FJRegisterTypeConverters<TDoublingConverter>();
  // Builds a base-stream sink for a direct link or an other-stream sink that needs a converter.
  const auto make = [&](bool converted, const char* name) -> std::unique_ptr<TFJDispatchSinkPin> {
    if (converted) return std::make_unique<TTestSinkPin<ITestOtherStream>>(Recorder(journal, name));
    return std::make_unique<TSink>(Recorder(journal, name));
  };
  for (const bool afterConverted : {false, true})
    for (const bool addedConverted : {false, true}) {
      SCOPED_TRACE(std::string(afterConverted ? "after a converted sink" : "after a direct sink") +
                   (addedConverted ? ", converted" : ", direct"));
      TSource source;
      const auto first = make(false, "first"), after = make(afterConverted, "after"),
                 last = make(false, "last"), added = make(addedConverted, "added");
      source.Connect(*first);
      source.Connect(*after);
      source.Connect(*last);
      // The new link goes right after the one that reaches "after", before "last".
      EXPECT_TRUE(source.ConnectAfter(*added, *after));
      EXPECT_THAT(source.GetSinks(),
                  ElementsAre(first.get(), after.get(), added.get(), last.get()));
      journal.Clear();
      // A clock reaches converted sinks too, so the journal shows the serving order for every
      // combination.
      source.Notify(std::make_shared<TFJClockOperation>(1));
      EXPECT_THAT(journal.Pins(), ElementsAre("first", "after", "added", "last"));
      source.DisconnectAll();
    }
}

// Each way of unlinking from the source's end removes a converted link whole: the converter
// goes, and the sink behind it is neither linked nor reports the source.
TEST_F(FlowPins, UnlinkingAConvertedSinkFromTheSourcesEndRemovesTheConverter) {
  FJRegisterTypeConverters<TDoublingConverter>();
  // Both ways remove every link from the source's end: SetSinks with an empty list does the same
  // job as DisconnectAll.
  const std::vector<std::pair<const char*, std::function<void(TSource&)>>> unlinkAll = {
      {"DisconnectAll", [](TSource& source) { source.DisconnectAll(); }},
      {"SetSinks", [](TSource& source) { source.SetSinks({}); }},
  };
  for (const auto& [name, unlink] : unlinkAll) {
    SCOPED_TRACE(name);
    TSource source;
    TTestSinkPin<ITestOtherStream> sink(Recorder(journal, "sink"));
    source.Connect(sink);
    ASSERT_EQ(TDoublingConverter::Alive, 1);
    unlink(source);
    EXPECT_EQ(TDoublingConverter::Alive, 0);
    EXPECT_FALSE(sink.IsLinked());
    EXPECT_EQ(sink.GetSourcePin(), nullptr);
    EXPECT_FALSE(source.IsConnected());
    // Relinking creates a fresh converter, as the count back at 1 shows.
    source.Connect(sink);  // linked again, through a new converter
    EXPECT_EQ(TDoublingConverter::Alive, 1);
    EXPECT_EQ(sink.GetSourcePin(), &source);
  }
  // Each loop round ends with the source destroyed, which removes the last converter.
  EXPECT_EQ(TDoublingConverter::Alive, 0);
}

// A sink that notes, on the unlinking thread, whether its source still reports a link once this
// link's removal has begun.
class TConnectionWatchingSink : public TSink {
 public:
  explicit TConnectionWatchingSink(std::optional<bool>& seen) : TSink(nullptr), FSeen(seen) {}

 protected:
  // Stores what the source reports at the moment this link's removal begins.
  void IntDisconnecting(TFJDispatchSourcePin& source) override { FSeen = source.IsConnected(); }

 private:
  std::optional<bool>& FSeen;
};

// IsConnected counts the links that are not being removed, whichever end makes or removes them:
// of two linked sinks, the first one unlinked leaves the source connected (also seen from inside
// that removal), the second leaves it unconnected, and a new link connects it again. A sink being
// destroyed has lost its hook's override, so nothing is seen from inside there.
TEST_F(FlowPins, IsConnectedFollowsEveryWayALinkIsMadeAndRemoved) {
  using TSinkRef = std::unique_ptr<TConnectionWatchingSink>;
  TSource elsewhere;
  struct TRemoval {
    const char* Name;
    std::function<void(TSource&, TSinkRef&)> Remove;
    // False only for destruction, where the sink's override is already gone and FSeen stays empty.
    bool HookRuns = true;
  };
  const std::vector<TRemoval> removals = {
      {"the source unlinks it", [](TSource& source, TSinkRef& sink) { source.Disconnect(*sink); }},
      {"the sink unlinks itself", [](TSource&, TSinkRef& sink) { sink->Disconnect(); }},
      {"the sink is linked elsewhere", [&](TSource&, TSinkRef& sink) { elsewhere.Connect(*sink); }},
      {"the sink's source is set to none",
       [](TSource&, TSinkRef& sink) { sink->SetSourcePin(nullptr); }},
      {"the sink is destroyed", [](TSource&, TSinkRef& sink) { sink.reset(); }, false},
  };
  for (const auto& [name, remove, hookRuns] : removals) {
    SCOPED_TRACE(name);
    TSource source;
    std::optional<bool> firstSeen, secondSeen;
    auto first = std::make_unique<TConnectionWatchingSink>(firstSeen);
    auto second = std::make_unique<TConnectionWatchingSink>(secondSeen);
    EXPECT_FALSE(source.IsConnected());
    source.Connect(*first);
    source.Connect(*second);
    // Linking the same sink a second time adds no second link.
    source.Connect(*first);  // linked already: no second count
    EXPECT_TRUE(source.IsConnected());
    EXPECT_TRUE(first->IsLinked() && second->IsLinked());

    remove(source, first);
    // With "second" still linked, the source still reports a link while the first removal is under
    // way.
    EXPECT_EQ(firstSeen, hookRuns ? std::optional(true) : std::nullopt);
    EXPECT_TRUE(source.IsConnected());
    // The sink's own answer, read without its section, follows its link as well.
    if (first) {
      EXPECT_EQ(first->IsLinked(), first->GetSourcePin() != nullptr);
    }
    remove(source, second);
    // While the last link is being removed, it is no longer counted, so the hook sees false.
    EXPECT_EQ(secondSeen, hookRuns ? std::optional(false) : std::nullopt);
    EXPECT_FALSE(source.IsConnected());

    TSink again(nullptr);
    source.Connect(again);
    EXPECT_TRUE(source.IsConnected());
    source.DisconnectAll();
    EXPECT_FALSE(source.IsConnected());
    // The "linked elsewhere" removal leaves both sinks on the shared source, which outlives the
    // loop and is emptied before the next round.
    elsewhere.DisconnectAll();
  }
}

TEST_F(FlowPins, APinCacheFollowsEveryChangeOfItsList) {
  TFJPinList list;
  TFJPinCache cache;
  auto pin = [] { return std::make_shared<TSink>(nullptr); };
  // An empty list, or any index outside 0 to size - 1 as at 2 and -1, gives nullptr.
  EXPECT_EQ(cache.Get<TSink>(list, 0), nullptr);
  auto first = pin(), second = pin();
  list.Add(first);
  list.Add(second);
  EXPECT_EQ(cache.Get<TSink>(list, 1), second.get());
  EXPECT_EQ(cache.Get<TSink>(list, 2), nullptr);
  EXPECT_EQ(cache.Get<TSink>(list, -1), nullptr);
  // The cache must reflect the list's removal instead of returning a stale entry.
  list.RemoveLast();
  EXPECT_FALSE(cache.Contains(list, *second));
  EXPECT_TRUE(cache.Contains(list, *first));
  list.RemoveAll();
  EXPECT_TRUE(cache.Pins(list).empty());
  // After RemoveAll, a re-added pin appears at index 0 again.
  list.Add(second);
  EXPECT_EQ(cache.Get<TSink>(list, 0), second.get());
}

// ---------------------------------------------------------------------------------------------
// List pins

TEST_F(FlowPins, AListSinkKeepsTheLastListAndReportsNewLinksAndClears) {
  struct TReport {
    std::optional<std::vector<double>> Value;
    bool NewLink;
  };
  std::vector<TReport> reports;
  TFJRealListSinkPin sink(
      nullptr, nullptr, [&](TFJRealListSinkPin&, const std::vector<double>* value, bool newLink) {
        // A null list pointer is stored as no value, which marks a clear.
        reports.push_back({value ? std::optional(*value) : std::nullopt, newLink});
      });
  // A list source that announces each new link with its current list.
  class TListSource : public TTestSourcePin<IFJRealListStream> {
   protected:
    // Replaces the default announcement, so that the sink's first report carries {1.5} with the
    // new-link flag.
    TFJOperationRef NewLinkOperation() override {
      return std::make_shared<TFJRealListSinkPin::TValueOperation>(std::vector<double>{1.5});
    }
  } source;

  source.Connect(sink);
  source.Notify(std::make_shared<TFJRealListSinkPin::TValueOperation>(std::vector{2.0, 3.0}));
  EXPECT_EQ(sink.GetValue(), (std::vector{2.0, 3.0}));
  source.Notify(std::make_shared<TFJClearContentOperation>());
  // A clear-content operation leaves the sink with no list.
  EXPECT_FALSE(sink.GetValue());

  // Three reports: the link's announcement, the sent list, and the clear.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].Value, std::vector{1.5});
  EXPECT_TRUE(reports[0].NewLink);
  EXPECT_EQ(reports[1].Value, (std::vector{2.0, 3.0}));
  EXPECT_FALSE(reports[1].NewLink);
  EXPECT_FALSE(reports[2].Value);
}

// ---------------------------------------------------------------------------------------------
// State pins

// A pin that holds one number, takes over what it receives, and on a new link that it makes
// hands its own number to the other end (as linked zoom pins hand over their zoom).
class TStatefulPin : public TFJStatePin {
 public:
  explicit TStatefulPin(int value)
      : TFJStatePin(
            nullptr, nullptr,
            [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
              if (auto* supplied = operation->As<TFJTypedSuppliedOperation<int>>()) {
                Value = supplied->Value;
                ++Received;
              }
              return false;
            }),
        Value(value) {
    DeclareTypes<ITestBaseStream>();
    // On a new link, the announcement is swapped for a supply of this pin's own Value with
    // nsNewLink removed, so the other end takes it like an ordinary send.
    AddType(ITestBaseStream::IID, [this](IFJPinHandler& other, const TGUID& type,
                                         const TFJOperationRef& operation, TFJNotifyState state) {
      if (!state.Contains(nsNewLink)) return other.Dispatch(type, operation, state);
      return other.Dispatch(type, std::make_shared<TFJTypedSuppliedOperation<int>>(Value),
                            state - nsNewLink);
    });
  }
  // Sets the local value first, then sends it to every linked pin.
  void Send(int value) {
    Value = value;
    Notify(std::make_shared<TFJTypedSuppliedOperation<int>>(value));
  }
  int Value;
  int Received = 0;
};

TEST_F(FlowPins, LinkedStatePinsFollowEachOtherAndTheLinkerHandsOverItsState) {
  TStatefulPin zoomed(5), plain(0), third(0);
  // The pin that links hands its 5 to "plain"; nothing is sent back to it.
  zoomed.Connect(plain);
  EXPECT_EQ(plain.Value, 5) << "the linked pin takes over the state of the one that linked";
  EXPECT_EQ(zoomed.Received, 0);
  // The link is recorded at both ends, so "plain" lists "zoomed".
  EXPECT_THAT(plain.GetPins(), ElementsAre(&zoomed));

  // A send from the linked end also reaches the linker.
  plain.Send(7);
  EXPECT_EQ(zoomed.Value, 7);
  zoomed.Connect(third);
  zoomed.Send(9);
  EXPECT_EQ(plain.Value, 9);
  EXPECT_EQ(third.Value, 9);
  // The one receive is the 7 from "plain"; the 9 it sent itself was not returned to it by "plain"
  // or "third".
  EXPECT_EQ(zoomed.Received, 1) << "a received change is not echoed back";

  // Unlinking from "plain"'s end also removes "plain" from "zoomed"'s list.
  plain.Disconnect(zoomed);
  EXPECT_THAT(zoomed.GetPins(), ElementsAre(&third));
  EXPECT_FALSE(plain.IsConnected());
  {
    // This pin's link to "third" exists only inside this block and goes when the pin is destroyed.
    TStatefulPin gone(1);
    gone.Connect(third);
  }
  EXPECT_THAT(third.GetPins(), ElementsAre(&zoomed));
}

}  // namespace
