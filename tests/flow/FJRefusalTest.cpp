// ctest-labels: threading
// The link calls that the pins refuse: one row per rule, context and kind of call. A refused call
// raises its rule's text at once, leaves every link as it was, and the call it ran inside goes on.
// "At once": no hook runs inside it, and nothing is waited for. Each row's pins have a delivery
// parked in their links until the row is over, so a call that waited for the deliveries under way
// would not return, and the hang guard names the row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "DroppedErrors.h"
#include "FJFormatConverter.h"
#include "FJPinList.h"
#include "FJStatePin.h"
#include "FlowTestPins.h"
#include "RBSharedBases.h"
#include "ThreadTestSupport.h"

namespace {

using thread_test::TEventCount;
using thread_test::THangGuard;

// What the hooks and handlers of a row's pins report ("K delivery", "S upstream", "F connect"),
// and the steps that the row runs where they report. A handler that reports one of the parked
// operations stays inside until the row lets them go.
class TRowEvents {
 public:
  using TMatch = std::function<bool(const TFJOperationRef&, TFJNotifyState)>;

  // Runs `run` the first `times` times that `where` is reported (with an operation that `matches`,
  // when given).
  void At(std::string where, TMatch matches, std::function<void()> run, int times = 1) {
    std::lock_guard lock(FMutex);
    FSteps.push_back({std::move(where), std::move(matches), std::move(run), times});
  }
  // A handler that reports `where` with `operation` stays inside until Release.
  void ParkAt(std::string where, TFJOperationRef operation) {
    std::lock_guard lock(FMutex);
    FParks.emplace_back(std::move(where), std::move(operation));
  }
  TEventCount Parked;
  void Release() { ++FReleased; }
  // No step runs any more (the pins report while they are destroyed too).
  void End() {
    std::lock_guard lock(FMutex);
    FSteps.clear();
  }

  void Reached(const std::string& where, const TFJOperationRef& operation, TFJNotifyState state) {
    std::function<void()> run;
    {
      std::lock_guard lock(FMutex);
      for (const auto& [parkedAt, parked] : FParks)
        if (parkedAt == where && parked == operation) run = [this] { Park(); };
      for (TStep& step : FSteps)
        if (!run && step.Times > 0 && step.Where == where &&
            (!step.Matches || step.Matches(operation, state))) {
          --step.Times;
          run = step.Run;
        }
    }
    if (run) run();
  }
  void Hook(const std::string& what) {
    {
      std::lock_guard lock(FMutex);
      FHookThreads.push_back(std::this_thread::get_id());
    }
    Reached(what, nullptr, {});
  }
  // The hooks that ran on the calling thread so far.
  int HooksHere() const {
    std::lock_guard lock(FMutex);
    return int(std::count(FHookThreads.begin(), FHookThreads.end(), std::this_thread::get_id()));
  }

  // The stop that the sources' disconnect hooks send: the unlink stop, a link's last operation.
  const TFJOperationRef UnlinkStop = std::make_shared<TFJStopOperation>();

 private:
  struct TStep {
    std::string Where;
    TMatch Matches;
    std::function<void()> Run;
    int Times;
  };
  void Park() {
    ++Parked;
    FReleased.WaitFor(1);
  }

  mutable std::mutex FMutex;
  std::vector<TStep> FSteps;
  std::vector<std::pair<std::string, TFJOperationRef>> FParks;
  std::vector<std::thread::id> FHookThreads;
  TEventCount FReleased;
};

// A pin's operation event that reports "<name> <what>".
TFJBasicPinNotificationEvent Reporter(TRowEvents& events, const std::string& where, bool answer) {
  return [&events, where, answer](TFJPin&, const TGUID&, const TFJOperationRef& operation,
                                  TFJNotifyState state) {
    events.Reached(where, operation, state);
    return answer;
  };
}

// A sink that reports its deliveries ("K delivery"), the upstream calls admitted into its link
// ("K pull", from its own handler of its stream) and its hooks ("K connect", "K disconnecting",
// "K disconnected").
template <class TStream>
class TRowSink : public TTestSinkPin<TStream> {
 public:
  TRowSink(TRowEvents& events, const std::string& name)
      : TTestSinkPin<TStream>(Reporter(events, name + " delivery", false)),
        FEvents(events),
        FName(name) {
    this->AddType(TStream::IID,
                  [&events, name](IFJPinHandler& source, const TGUID& type,
                                  const TFJOperationRef& operation, TFJNotifyState state) {
                    events.Reached(name + " pull", operation, state);
                    return FJPassOperation(source, type, operation, state);
                  });
  }

 protected:
  void IntConnect(TFJDispatchSourcePin&) override { FEvents.Hook(FName + " connect"); }
  void IntDisconnecting(TFJDispatchSourcePin&) override { FEvents.Hook(FName + " disconnecting"); }
  void IntDisconnected(TFJDispatchSourcePin&) override { FEvents.Hook(FName + " disconnected"); }

 private:
  TRowEvents& FEvents;
  const std::string FName;
};

// A source that reports the upstream calls it runs ("S upstream", under its owner's write lock;
// each answers true) and its hooks ("S connect", "S disconnect"); its disconnect hook sends the
// unlink stop.
class TRowSource : public TTestSourcePin<ITestBaseStream> {
 public:
  TRowSource(TRowEvents& events, const std::string& name, std::shared_ptr<IBasicLock> lock,
             std::shared_ptr<IBasicLock> inputLock = nullptr)
      : TTestSourcePin(Reporter(events, name + " upstream", true), std::move(lock),
                       std::move(inputLock)),
        FEvents(events),
        FName(name) {}

 protected:
  void IntConnect(TFJDispatchSinkPin&) override { FEvents.Hook(FName + " connect"); }
  void IntDisconnect(TFJDispatchSinkPin& sink) override {
    FEvents.Hook(FName + " disconnect");
    NotifyPin(sink, FEvents.UnlinkStop);
  }

 private:
  TRowEvents& FEvents;
  const std::string FName;
};

// The pins of one row. Source S (on its owner's lock and an input-owner lock) feeds sink K directly
// and sink KC through a converter; source O (on a lock of its own) and the sinks F and FC (of the
// other stream) are free for the row; state pin B is linked to A and C, and D is free, each on a
// lock of its own. A delivery into K, one into KC and one from A into B stay parked, each on a
// thread of its own, until End.
class TRowWorld {
 public:
  using TCall = std::function<void(TRowWorld&)>;
  // How one call of the row went.
  struct TAttempt {
    std::string Raised;  // the exception's text, empty when none
    std::string LinksBefore, LinksAfter;
    int Hooks = 0;  // that ran on the calling thread inside the call
  };

  TRowWorld() {
    S.Connect(K);
    S.Connect(KC);
    A.Connect(B);
    B.Connect(C);
    const TFJOperationRef parkK = std::make_shared<TFJClockOperation>(1);
    const TFJOperationRef parkKC = std::make_shared<TFJClockOperation>(1);
    const TFJOperationRef parkB = std::make_shared<TFJClockOperation>(1);
    Events.ParkAt("K delivery", parkK);
    Events.ParkAt("KC delivery", parkKC);
    Events.ParkAt("B delivery", parkB);
    Later(std::thread([this, parkK] { S.Notify(parkK); }));
    Later(std::thread([this, parkKC] { S.Notify(parkKC); }));
    Later(std::thread([this, parkB] { A.Notify(parkB); }));
    Events.Parked.WaitFor(3);
  }
  ~TRowWorld() { End(); }
  TRowWorld(const TRowWorld&) = delete;
  TRowWorld& operator=(const TRowWorld&) = delete;

  // Lets the parked deliveries go and joins the row's threads; no step runs from then on.
  void End() {
    Events.Release();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(FMutex);
      threads.swap(FThreads);
    }
    for (std::thread& thread : threads) thread.join();
    Events.End();
  }
  // A thread of the row, joined by End.
  void Later(std::thread thread) {
    std::lock_guard lock(FMutex);
    FThreads.push_back(std::move(thread));
  }

  // Runs `call` and records how it went.
  void Attempt(const TCall& call) {
    TAttempt attempt;
    attempt.LinksBefore = Links();
    const int hooks = Events.HooksHere();
    try {
      call(*this);
    } catch (const Exception& error) {
      attempt.Raised = error.what();
    } catch (...) {
      attempt.Raised = "(an exception of another kind)";
    }
    attempt.Hooks = Events.HooksHere() - hooks;
    attempt.LinksAfter = Links();
    std::lock_guard lock(FMutex);
    FAttempts.push_back(std::move(attempt));
  }
  std::vector<TAttempt> Attempts() const {
    std::lock_guard lock(FMutex);
    return FAttempts;
  }

  // The links as the pins answer: IsConnected and GetSinks of the sources, IsLinked and
  // GetSourcePin of the sinks, GetPins of the state pins.
  std::string Links() const {
    const std::map<const TFJPin*, std::string> names = {
        {&S, "S"}, {&O, "O"}, {&K, "K"}, {&F, "F"}, {&KC, "KC"},   {&FC, "FC"},
        {&A, "A"}, {&B, "B"}, {&C, "C"}, {&D, "D"}, {nullptr, "-"}};
    const auto name = [&](const TFJPin* pin) {
      auto found = names.find(pin);
      return found == names.end() ? std::string("?") : found->second;
    };
    std::ostringstream out;
    for (const TRowSource* source : {&S, &O}) {
      out << name(source) << (source->IsConnected() ? "+[" : "-[");
      for (const TFJDispatchSinkPin* sink : source->GetSinks()) out << ' ' << name(sink);
      out << " ] ";
    }
    for (const TFJDispatchSinkPin* sink :
         std::initializer_list<const TFJDispatchSinkPin*>{&K, &F, &KC, &FC})
      out << name(sink) << (sink->IsLinked() ? '+' : '-') << '<' << name(sink->GetSourcePin())
          << ' ';
    for (const TTestStatePin* pin : {&A, &B, &C, &D}) {
      out << name(pin) << '[';
      for (const TFJStatePin* other : pin->GetPins()) out << ' ' << name(other);
      out << " ] ";
    }
    return out.str();
  }

  TRowEvents Events;
  const std::shared_ptr<IChangeNotifyLock> SourceLock = CreateChangeNotifyLock(),
                                           InputLock = CreateChangeNotifyLock(),
                                           OtherLock = CreateChangeNotifyLock(),
                                           ALock = CreateChangeNotifyLock(),
                                           CLock = CreateChangeNotifyLock(),
                                           DLock = CreateChangeNotifyLock(),
                                           ComponentLock = CreateChangeNotifyLock();
  // What the row's context sends and pulls.
  const TFJOperationRef Act = std::make_shared<TFJClockOperation>(2);
  const TFJOperationRef Unlinking = std::make_shared<TFJClockOperation>(3);
  const TFJOperationRef Pull = std::make_shared<TFJMasterPumpOperation>(nullptr);
  const TFJOperationRef SecondPull = std::make_shared<TFJMasterPumpOperation>(nullptr);
  // Raised by the context's steps.
  TEventCount Admitted, Removing, Inside;
  std::atomic<int> Stops{0};  // of RBShutDownComponent's stop procedure

  TRowSource S{Events, "S", SourceLock, InputLock}, O{Events, "O", OtherLock};
  TRowSink<ITestBaseStream> K{Events, "K"}, F{Events, "F"};
  TRowSink<ITestOtherStream> KC{Events, "KC"}, FC{Events, "FC"};
  TTestStatePin A{Reporter(Events, "A delivery", false), ALock},
      B{Reporter(Events, "B delivery", false), nullptr},
      C{Reporter(Events, "C delivery", false), CLock},
      D{Reporter(Events, "D delivery", false), DLock};

 private:
  mutable std::mutex FMutex;
  std::vector<std::thread> FThreads;
  std::vector<TAttempt> FAttempts;
};

using TCall = TRowWorld::TCall;
// Runs the row's call (TRowWorld::Attempt) in the row's context, and checks that what the call ran
// inside went on.
using TContext = std::function<void(TRowWorld&, const TCall&)>;

// Matches one operation object.
TRowEvents::TMatch Same(const TFJOperationRef& expected) {
  return [expected](const TFJOperationRef& operation, TFJNotifyState) {
    return operation == expected;
  };
}

// ---------------------------------------------------------------------------------------------
// Contexts

// Inside the hook that reports `where`, run by `trigger` (after `setup`); `check` tells that the
// link change of the trigger went through. `times`: the hook runs the call again each time it
// runs, up to that many times.
TContext InHook(std::string where, TCall setup, TCall trigger, TCall check, int times = 1) {
  return [=](TRowWorld& w, const TCall& call) {
    if (setup) setup(w);
    w.Events.At(
        where, nullptr, [&w, call] { w.Attempt(call); }, times);
    trigger(w);
    check(w);
  };
}
// Inside the handler that reports `where` with an operation that `matches`, run by `trigger`.
TContext InHandler(std::string where, std::function<TRowEvents::TMatch(TRowWorld&)> matches,
                   TCall trigger) {
  return [=](TRowWorld& w, const TCall& call) {
    w.Events.At(where, matches(w), [&w, call] { w.Attempt(call); });
    trigger(w);
  };
}

const TCall kLinkF = [](TRowWorld& w) { ASSERT_TRUE(w.S.Connect(w.F)); };
const TCall kLinkFC = [](TRowWorld& w) { ASSERT_TRUE(w.S.Connect(w.FC)); };
const TCall kLinkFToO = [](TRowWorld& w) { ASSERT_TRUE(w.O.Connect(w.F)); };
const TCall kFLinkedToS = [](TRowWorld& w) {
  EXPECT_EQ(w.F.GetSourcePin(), &w.S) << "the link being made stands";
};
const TCall kFUnlinked = [](TRowWorld& w) {
  EXPECT_FALSE(w.F.IsLinked()) << "the unlink under way completes";
  EXPECT_FALSE(w.O.IsConnected());
};
const TCall kSend = [](TRowWorld& w) { w.S.Notify(w.Act); };
const TCall kPullK = [](TRowWorld& w) { EXPECT_TRUE(w.K.Notify(w.Pull)) << "the pull completes"; };
const TCall kPullKC = [](TRowWorld& w) {
  EXPECT_TRUE(w.KC.Notify(w.Pull)) << "the pull completes";
};

const TContext kInSinkConnectHook = InHook("F connect", nullptr, kLinkF, kFLinkedToS);
const TContext kInConvertedSinkConnectHook = InHook(
    "FC connect", nullptr, kLinkFC, [](TRowWorld& w) { EXPECT_EQ(w.FC.GetSourcePin(), &w.S); });
const TContext kInSourceConnectHook = InHook("S connect", nullptr, kLinkF, kFLinkedToS);
// The unlink hooks of F's link to O, run by `unlink`.
TContext InUnlinkHook(const char* where, TCall unlink, int times = 1) {
  return InHook(where, kLinkFToO, std::move(unlink), kFUnlinked, times);
}
const TCall kFDisconnect = [](TRowWorld& w) { w.F.Disconnect(); };
const TCall kODisconnectAll = [](TRowWorld& w) { w.O.DisconnectAll(); };
const TCall kOSetSinksNone = [](TRowWorld& w) { w.O.SetSinks({}); };
const TCall kODisconnectF = [](TRowWorld& w) { w.O.Disconnect(w.F); };
// Inside the unlink stop that O's disconnect hook sends to F.
const TContext kInUnlinkStop = [](TRowWorld& w, const TCall& call) {
  kLinkFToO(w);
  InHandler(
      "F delivery", [](TRowWorld& w) { return Same(w.Events.UnlinkStop); }, kODisconnectF)(w, call);
  kFUnlinked(w);
};
const TContext kInDelivery = InHandler(
    "K delivery", [](TRowWorld& w) { return Same(w.Act); }, kSend);
const TContext kInConvertedDelivery = InHandler(
    "KC delivery", [](TRowWorld& w) { return Same(w.Act); }, kSend);
// Another thread begins to remove K's link, which then waits for the deliveries and pulls under
// way through it.
void BeginARemovalOfKsLink(TRowWorld& w) {
  w.Events.At("K disconnecting", nullptr, [&w] { ++w.Removing; });
  w.Later(std::thread([&w] { w.K.Disconnect(); }));
  w.Removing.WaitFor(1);
}
// Inside the handler that reports `where` with the operation `act`, run by `trigger`, while
// another thread removes K's link and waits for the call that the handler runs in.
TContext WhileARemovalWaits(std::string where, const TFJOperationRef TRowWorld::*act,
                            TCall trigger) {
  return [=](TRowWorld& w, const TCall& call) {
    w.Events.At(where, Same(w.*act), [&w, call] {
      BeginARemovalOfKsLink(w);
      w.Attempt(call);
    });
    trigger(w);
  };
}
const TContext kInDeliveryWhileRemoved = WhileARemovalWaits("K delivery", &TRowWorld::Act, kSend);
// Inside a delivery into K that an unlink from inside a send left behind: another thread's
// handler, inside a send of S, unlinks K without waiting for it.
const TContext kInDeliveryLeftBehind = [](TRowWorld& w, const TCall& call) {
  w.Events.At("K delivery", Same(w.Unlinking), [&w] { w.K.Disconnect(); });
  w.Events.At("K delivery", Same(w.Act), [&w, call] {
    std::thread([&w] { w.S.Notify(w.Unlinking); }).join();
    w.Attempt(call);
  });
  kSend(w);
};
// Inside the announcement of F's new link.
const TContext kInReplay = [](TRowWorld& w, const TCall& call) {
  w.Events.At(
      "F delivery",
      [](const TFJOperationRef&, TFJNotifyState state) { return state.Contains(nsNewLink); },
      [&w, call] { w.Attempt(call); });
  kLinkF(w);
  kFLinkedToS(w);
};
// Inside the announcement of FC's new link, which the converter passes on.
const TContext kInConvertedReplay = [](TRowWorld& w, const TCall& call) {
  w.Events.At(
      "FC delivery",
      [](const TFJOperationRef& operation, TFJNotifyState state) {
        return !state.Contains(nsNewLink) && typeid(*operation) == typeid(TFJNotifyOperation);
      },
      [&w, call] { w.Attempt(call); });
  kLinkFC(w);
};
const TContext kInPull = InHandler(
    "S upstream", [](TRowWorld& w) { return Same(w.Pull); }, kPullK);
const TContext kInConvertedPull = InHandler(
    "S upstream", [](TRowWorld& w) { return Same(w.Pull); }, kPullKC);
// Inside a pull through K's link (through KC's when `converted`), while a second pull through the
// same link, admitted already, waits for the owner's write section that the first one holds.
TContext InPullWhileASecondPullWaits(bool converted) {
  return [converted](TRowWorld& w, const TCall& call) {
    TFJDispatchSinkPin& sink = converted ? static_cast<TFJDispatchSinkPin&>(w.KC) : w.K;
    w.Events.At(converted ? "KC pull" : "K pull", Same(w.SecondPull), [&w] { ++w.Admitted; });
    w.Events.At("S upstream", Same(w.Pull), [&w, &sink, call] {
      w.Later(std::thread([&w, &sink] { sink.Notify(w.SecondPull); }));
      w.Admitted.WaitFor(1);
      w.Attempt(call);
    });
    EXPECT_TRUE(sink.Notify(w.Pull)) << "the pull completes";
  };
}
const TContext kInPullWhileRemoved = WhileARemovalWaits("S upstream", &TRowWorld::Pull, kPullK);
// Another thread's pull through K's link waits for S's owner lock, which the calling thread holds,
// and a third thread's removal of K's link waits for that pull.
void BlockARemovalOfKsLinkOnAPull(TRowWorld& w) {
  w.Events.At("K pull", Same(w.SecondPull), [&w] { ++w.Admitted; });
  w.Later(std::thread([&w] { w.K.Notify(w.SecondPull); }));
  w.Admitted.WaitFor(1);
  BeginARemovalOfKsLink(w);
}
const TContext kHoldingSourceLockWhileARemovalWaits = [](TRowWorld& w, const TCall& call) {
  TWriteSection section(*w.SourceLock);
  ASSERT_TRUE(section.Granted());
  BlockARemovalOfKsLinkOnAPull(w);
  w.Attempt(call);
};
// The same inside a pull through the converter, which holds S's owner's write section.
const TContext kInPullWhileARemovalWaits = [](TRowWorld& w, const TCall& call) {
  w.Events.At("S upstream", Same(w.Pull), [&w, call] {
    BlockARemovalOfKsLinkOnAPull(w);
    w.Attempt(call);
  });
  kPullKC(w);
};
const TContext kInStateDelivery = InHandler(
    "B delivery", [](TRowWorld& w) { return Same(w.Act); },
    [](TRowWorld& w) { w.A.Notify(w.Act); });
// Inside a delivery from A into B and one from C into B at once, on two threads, each of which
// makes the call once both are inside.
const TContext kInTwoStateDeliveries = [](TRowWorld& w, const TCall& call) {
  w.Events.At(
      "B delivery", Same(w.Act),
      [&w, call] {
        ++w.Inside;
        w.Inside.WaitFor(2);
        w.Attempt(call);
      },
      2);
  std::thread fromA([&w] { w.A.Notify(w.Act); }), fromC([&w] { w.C.Notify(w.Act); });
  fromA.join();
  fromC.join();
};
// Inside a delivery from A into B, which runs inside a pull through K's link.
const TContext kInStateDeliveryInsidePull = [](TRowWorld& w, const TCall& call) {
  w.Events.At("B delivery", Same(w.Act), [&w, call] { w.Attempt(call); });
  w.Events.At("S upstream", Same(w.Pull), [&w] { w.A.Notify(w.Act); });
  kPullK(w);
};
// Holding a lock of the row (any access), and inside no call.
template <class TSection>
TContext Holding(const std::shared_ptr<IChangeNotifyLock> TRowWorld::*lock) {
  return [lock](TRowWorld& w, const TCall& call) {
    TSection section(*(w.*lock));
    ASSERT_TRUE(section.Granted());
    w.Attempt(call);
  };
}
// Holding C's owner lock, inside a delivery from A into B.
const TContext kInStateDeliveryHoldingCsLock = [](TRowWorld& w, const TCall& call) {
  TWriteSection section(*w.CLock);
  ASSERT_TRUE(section.Granted());
  kInStateDelivery(w, call);
};

// ---------------------------------------------------------------------------------------------
// Calls

std::shared_ptr<TFJPin> Unowned(TFJPin& pin) {
  return std::shared_ptr<TFJPin>(std::shared_ptr<TFJPin>(), &pin);
}
void ShutDown(TRowWorld& w, TRBComponentPins pins) {
  RBShutDownComponent(*w.ComponentLock, pins, [&w] { ++w.Stops; });
}

struct TNamedCall {
  const char* Name;
  TCall Call;
};
const TNamedCall kSConnectF{"S.Connect(F)", [](TRowWorld& w) { w.S.Connect(w.F); }};
const TNamedCall kSConnectFC{"S.Connect(FC), through a converter",
                             [](TRowWorld& w) { w.S.Connect(w.FC); }};
const TNamedCall kSConnectK{"S.Connect(K), its own sink", [](TRowWorld& w) { w.S.Connect(w.K); }};
const TNamedCall kSConnectAfterFK{"S.ConnectAfter(F, K)",
                                  [](TRowWorld& w) { w.S.ConnectAfter(w.F, w.K); }};
const TNamedCall kSConnectAfterKKC{"S.ConnectAfter(K, KC)",
                                   [](TRowWorld& w) { w.S.ConnectAfter(w.K, w.KC); }};
const TNamedCall kSSetSinksAddingF{"S.SetSinks(K, KC, F)", [](TRowWorld& w) {
                                     w.S.SetSinks({&w.K, &w.KC, &w.F});
                                   }};
const TNamedCall kSSetSinksAsTheyAre{"S.SetSinks(K, KC), as linked", [](TRowWorld& w) {
                                       w.S.SetSinks({&w.K, &w.KC});
                                     }};
const TNamedCall kSSetSinksNone{"S.SetSinks(none), only unlinking",
                                [](TRowWorld& w) { w.S.SetSinks({}); }};
const TNamedCall kFSetSourcePinS{"F.SetSourcePin(S)", [](TRowWorld& w) { w.F.SetSourcePin(&w.S); }};
const TNamedCall kOConnectF{"O.Connect(F)", [](TRowWorld& w) { w.O.Connect(w.F); }};
const TNamedCall kOConnectFC{"O.Connect(FC), through a converter",
                             [](TRowWorld& w) { w.O.Connect(w.FC); }};
const TNamedCall kOConnectK{"O.Connect(K), moving it", [](TRowWorld& w) { w.O.Connect(w.K); }};
const TNamedCall kOConnectKC{"O.Connect(KC), moving it from behind a converter",
                             [](TRowWorld& w) { w.O.Connect(w.KC); }};
const TNamedCall kKSetSourcePinO{"K.SetSourcePin(O)", [](TRowWorld& w) { w.K.SetSourcePin(&w.O); }};
const TNamedCall kOSetSinksK{"O.SetSinks(K)", [](TRowWorld& w) { w.O.SetSinks({&w.K}); }};
const TNamedCall kSDisconnectK{"S.Disconnect(K)", [](TRowWorld& w) { w.S.Disconnect(w.K); }};
const TNamedCall kSDisconnectKC{"S.Disconnect(KC), through a converter",
                                [](TRowWorld& w) { w.S.Disconnect(w.KC); }};
const TNamedCall kSDisconnectAll{"S.DisconnectAll()", [](TRowWorld& w) { w.S.DisconnectAll(); }};
const TNamedCall kKDisconnect{"K.Disconnect()", [](TRowWorld& w) { w.K.Disconnect(); }};
const TNamedCall kKCDisconnect{"KC.Disconnect(), through a converter",
                               [](TRowWorld& w) { w.KC.Disconnect(); }};
const TNamedCall kKSetSourcePinNone{"K.SetSourcePin(none)",
                                    [](TRowWorld& w) { w.K.SetSourcePin(nullptr); }};
const TNamedCall kUnlinkListedK{"TFJPinList::Unlink(K)",
                                [](TRowWorld& w) { TFJPinList::Unlink({Unowned(w.K)}); }};
const TNamedCall kUnlinkListedS{"TFJPinList::Unlink(S)",
                                [](TRowWorld& w) { TFJPinList::Unlink({Unowned(w.S)}); }};
const TNamedCall kShutDownK{"RBShutDownComponent(K's component)", [](TRowWorld& w) {
                              ShutDown(w, {{&w.K}, {}});
                            }};
const TNamedCall kShutDownB{"RBShutDownComponent(B's component)", [](TRowWorld& w) {
                              ShutDown(w, {{}, {&w.B}});
                            }};
const TNamedCall kAConnectD{"A.Connect(D)", [](TRowWorld& w) { w.A.Connect(w.D); }};
const TNamedCall kDConnectA{"D.Connect(A)", [](TRowWorld& w) { w.D.Connect(w.A); }};
const TNamedCall kBSetPinsAsTheyAre{"B.SetPins(A, C), as linked", [](TRowWorld& w) {
                                      w.B.SetPins({&w.A, &w.C});
                                    }};
const TNamedCall kBSetPinsNone{"B.SetPins(none), only unlinking",
                               [](TRowWorld& w) { w.B.SetPins({}); }};
const TNamedCall kBSetPinsAddingD{"B.SetPins(A, C, D)", [](TRowWorld& w) {
                                    w.B.SetPins({&w.A, &w.C, &w.D});
                                  }};
const TNamedCall kBDisconnectA{"B.Disconnect(A)", [](TRowWorld& w) { w.B.Disconnect(w.A); }};
const TNamedCall kBDisconnectC{"B.Disconnect(C)", [](TRowWorld& w) { w.B.Disconnect(w.C); }};
const TNamedCall kADisconnectB{"A.Disconnect(B)", [](TRowWorld& w) { w.A.Disconnect(w.B); }};
const TNamedCall kBDisconnectAll{"B.DisconnectAll()", [](TRowWorld& w) { w.B.DisconnectAll(); }};

// ---------------------------------------------------------------------------------------------
// The table

struct TRefusalRow {
  std::string Name;
  std::string_view Text;
  TContext Context;
  TCall Call;
  std::size_t Calls = 1;  // how often the context makes the call
};

void PrintTo(const TRefusalRow& row, std::ostream* out) {
  *out << row.Name;
}

std::vector<TRefusalRow> RefusalRows() {
  std::vector<TRefusalRow> rows;
  const std::map<std::string_view, const char*> rules = {
      {kFJChangeInHookText, "R1"},
      {kFJLinkInsideCallText, "R2"},
      {kFJUnlinkInsideUpstreamText, "R3"},
      {kFJStateUnlinkInsideStateDeliveryText, "R4"},
      {kFJChangeUnderSourceLockText, "R5"}};
  const auto add = [&](std::string_view text, const char* context, const TContext& where,
                       std::initializer_list<TNamedCall> calls, std::size_t times = 1) {
    for (const TNamedCall& call : calls)
      rows.push_back({std::string(rules.at(text)) + " " + context + ": " + call.Name, text, where,
                      call.Call, times});
  };

  // R1: any link change from inside a connect or unlink hook (also the unlink stop's delivery).
  add(kFJChangeInHookText, "inside the sink's connect hook", kInSinkConnectHook,
      {kSConnectFC, kOConnectF, kKDisconnect, kAConnectD, kBDisconnectA, kUnlinkListedK,
       kShutDownK});
  add(kFJChangeInHookText, "inside a converted sink's connect hook", kInConvertedSinkConnectHook,
      {kOConnectF, kSDisconnectK});
  add(kFJChangeInHookText, "inside the source's connect hook", kInSourceConnectHook,
      {kSDisconnectK, kOConnectK});
  for (const auto& [unlink, trigger] :
       {std::pair{"F.Disconnect()", kFDisconnect}, std::pair{"O.DisconnectAll()", kODisconnectAll}})
    add(kFJChangeInHookText,
        (std::string("inside the sink's disconnecting hook of ") + unlink).c_str(),
        InUnlinkHook("F disconnecting", trigger), {kOConnectF});
  // Each time the hook runs it links the sink again; the unlink that runs it then removes that
  // link too, without end, unless the link is refused.
  for (const auto& [unlink, trigger] :
       {std::pair{"F.Disconnect()", kFDisconnect}, std::pair{"O.DisconnectAll()", kODisconnectAll},
        std::pair{"O.SetSinks(none)", kOSetSinksNone}})
    add(kFJChangeInHookText,
        (std::string("inside the sink's disconnected hook of ") + unlink).c_str(),
        InUnlinkHook("F disconnected", trigger, 1000), {kOConnectF});
  add(kFJChangeInHookText, "inside the source's disconnect hook",
      InUnlinkHook("O disconnect", kODisconnectF), {kOConnectFC, kKDisconnect});
  add(kFJChangeInHookText, "inside the unlink stop's delivery", kInUnlinkStop,
      {kSConnectFC, kKDisconnect});

  // R2: any link made from inside a delivery, an upstream call or a replay.
  add(kFJLinkInsideCallText, "inside a delivery", kInDelivery,
      {kSConnectF, kSConnectFC, kSConnectAfterFK, kSSetSinksAddingF, kSSetSinksNone,
       kFSetSourcePinS, kOConnectK, kAConnectD});
  add(kFJLinkInsideCallText, "inside a delivery through a converter", kInConvertedDelivery,
      {kSConnectF, kOConnectKC});
  add(kFJLinkInsideCallText, "inside a delivery whose link another thread removes",
      kInDeliveryWhileRemoved, {kSConnectK, kOConnectK, kKSetSourcePinO});
  add(kFJLinkInsideCallText, "inside a delivery that an unlink inside a send left behind",
      kInDeliveryLeftBehind, {kSConnectK});
  add(kFJLinkInsideCallText, "inside a new link's announcement", kInReplay, {kOConnectF});
  add(kFJLinkInsideCallText, "inside a new converted link's announcement", kInConvertedReplay,
      {kOConnectFC});
  add(kFJLinkInsideCallText, "inside a pull", kInPull,
      {kSConnectF, kSConnectFC, kOConnectF, kSSetSinksNone});
  add(kFJLinkInsideCallText, "inside a pull through a converter", kInConvertedPull, {kSConnectF});
  add(kFJLinkInsideCallText, "inside a state delivery", kInStateDelivery,
      {kAConnectD, kBSetPinsAsTheyAre, kBSetPinsNone, kSConnectF});
  // A pull through the converter holds S's owner's write section; another thread's pull through
  // K's link waits for it, and a third thread's removal of K's link waits for that pull.
  add(kFJLinkInsideCallText, "inside a pull while a removal of K's link waits for a pull",
      kInPullWhileARemovalWaits, {kSConnectAfterKKC, kOConnectK});

  // R3: any unlink from inside an upstream call.
  add(kFJUnlinkInsideUpstreamText, "inside a pull", kInPull,
      {kKDisconnect, kSDisconnectK, kSDisconnectAll, kKSetSourcePinNone, kUnlinkListedK,
       kUnlinkListedS, kShutDownK, kSDisconnectKC, kBDisconnectA});
  add(kFJUnlinkInsideUpstreamText, "inside a pull through a converter", kInConvertedPull,
      {kKCDisconnect, kSDisconnectKC, kSDisconnectAll});
  // The pull's handler holds S's owner's write section (and, through a converter, the converter's),
  // which a second pull through the link, admitted already, waits for.
  add(kFJUnlinkInsideUpstreamText, "inside a pull while a second pull through its link waits",
      InPullWhileASecondPullWaits(false), {kSDisconnectK, kKDisconnect, kSDisconnectAll});
  add(kFJUnlinkInsideUpstreamText,
      "inside a pull through a converter while a second pull through its link waits",
      InPullWhileASecondPullWaits(true), {kSDisconnectKC, kKCDisconnect, kSDisconnectAll});
  add(kFJUnlinkInsideUpstreamText, "inside a pull whose link another thread removes",
      kInPullWhileRemoved, {kSDisconnectAll, kSDisconnectK, kKDisconnect});
  add(kFJUnlinkInsideUpstreamText, "inside a state delivery inside a pull",
      kInStateDeliveryInsidePull, {kBDisconnectA});

  // R4: a state pin's unlink from inside a delivery of a state pin.
  add(kFJStateUnlinkInsideStateDeliveryText, "inside a state delivery", kInStateDelivery,
      {kBDisconnectA, kBDisconnectC, kBDisconnectAll, kADisconnectB, kShutDownB});
  // Each would wait for the other's delivery.
  add(kFJStateUnlinkInsideStateDeliveryText, "inside two state deliveries into B at once",
      kInTwoStateDeliveries, {kBDisconnectAll}, 2);
  add(kFJStateUnlinkInsideStateDeliveryText, "inside a state delivery, holding C's lock",
      kInStateDeliveryHoldingCsLock, {kBDisconnectAll});

  // R5: a link call while the calling thread holds a lock of the source's owner.
  add(kFJChangeUnderSourceLockText, "holding S's write lock",
      Holding<TWriteSection>(&TRowWorld::SourceLock),
      {kSConnectF, kSConnectFC, kSConnectAfterFK, kSSetSinksAsTheyAre, kSDisconnectK,
       kSDisconnectAll, kKDisconnect, kKCDisconnect, kKSetSourcePinNone, kFSetSourcePinS,
       kOConnectK, kOConnectKC, kOSetSinksK, kUnlinkListedK, kUnlinkListedS, kShutDownK});
  add(kFJChangeUnderSourceLockText, "holding S's read lock",
      Holding<TReadSection>(&TRowWorld::SourceLock), {kSConnectF, kKDisconnect});
  add(kFJChangeUnderSourceLockText, "holding S's stop section",
      Holding<TStopSection>(&TRowWorld::SourceLock), {kSConnectF, kKDisconnect});
  add(kFJChangeUnderSourceLockText, "holding S's input-owner lock",
      Holding<TWriteSection>(&TRowWorld::InputLock), {kSConnectF, kSDisconnectAll});
  add(kFJChangeUnderSourceLockText, "holding O's lock",
      Holding<TWriteSection>(&TRowWorld::OtherLock), {kOConnectF, kKSetSourcePinO, kOSetSinksK});
  add(kFJChangeUnderSourceLockText, "holding S's lock while a removal of K's link waits for a pull",
      kHoldingSourceLockWhileARemovalWaits, {kSConnectAfterKKC, kOConnectK, kKSetSourcePinO});
  add(kFJChangeUnderSourceLockText, "holding A's lock", Holding<TWriteSection>(&TRowWorld::ALock),
      {kAConnectD, kDConnectA, kBDisconnectA, kADisconnectB, kBDisconnectAll, kBSetPinsAsTheyAre,
       kShutDownB});
  add(kFJChangeUnderSourceLockText, "holding D's lock", Holding<TWriteSection>(&TRowWorld::DLock),
      {kBSetPinsAddingD});
  return rows;
}

class FlowRefusal : public ::testing::TestWithParam<TRefusalRow> {
 protected:
  void SetUp() override {
    RegisterTestStreams();
    FJRegisterTypeConverters<TPassingConverter>();
  }
};

TEST_P(FlowRefusal, IsRaisedAtOnceAndChangesNoLink) {
  const TRefusalRow& row = GetParam();
  THangGuard guard(row.Name.c_str());
  {
    TRowWorld world;
    row.Context(world, row.Call);
    world.End();
    const std::vector<TRowWorld::TAttempt> attempts = world.Attempts();
    EXPECT_EQ(attempts.size(), row.Calls) << "the context made the call that often";
    for (std::size_t i = 0; i < std::min(attempts.size(), row.Calls); ++i) {
      const TRowWorld::TAttempt& attempt = attempts[i];
      EXPECT_EQ(attempt.Raised, row.Text);
      EXPECT_EQ(attempt.Hooks, 0) << "hooks ran inside the refused call";
      EXPECT_EQ(attempt.LinksAfter, attempt.LinksBefore) << "the refused call changed links";
    }
    EXPECT_EQ(world.Stops, 0) << "the component was stopped before its pins were checked";
    bool granted = false;
    std::thread([&] { granted = TWriteSection(*world.ComponentLock).Granted(); }).join();
    EXPECT_TRUE(granted) << "the component's lock refuses other threads";
  }
  EXPECT_EQ(TPassingConverter::Alive, 0);
}

std::string RowTestName(const ::testing::TestParamInfo<TRefusalRow>& info) {
  std::string name;
  bool gap = false;
  for (char c : info.param.Name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, FlowRefusal, ::testing::ValuesIn(RefusalRows()), RowTestName);

// A thread that holds the lock of source X's owner links sink K to source S, which needs a
// converter. The converter's factory (user code, which runs after the call's checks) has another
// thread link K to X meanwhile, and a delivery from X into K pulls from X, which waits for the
// lock. Linking would now move K away from X under X's owner lock, and the removal would wait for
// that delivery, which waits for the lock: the call is refused as if K had been linked to X
// before it, and K stays linked to X.
TEST(FlowRefusalRace, AMoveFromASourceLinkedDuringTheCallIsRefusedUnderThatSourcesLock) {
  RegisterTestStreams();
  THangGuard guard("the scenario");
  const std::shared_ptr<IChangeNotifyLock> xLock = CreateChangeNotifyLock();
  TTestSourcePin<ITestOtherStream> x(
      [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) { return true; }, xLock);
  TTestSourcePin<ITestBaseStream> s;
  TTestSinkPin<ITestOtherStream>* sinkPin = nullptr;
  TTestSinkPin<ITestOtherStream> k(
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (operation->IsType<TFJClockOperation>())
          sinkPin->Notify(std::make_shared<TFJMasterPumpOperation>(nullptr));  // X's owner lock
        return false;
      });
  sinkPin = &k;
  TEventCount pullAdmitted;  // into K's link: a removal of the link waits for it
  k.AddType(ITestOtherStream::IID, [&](IFJPinHandler& source, const TGUID& type,
                                       const TFJOperationRef& operation, TFJNotifyState state) {
    ++pullAdmitted;
    return FJPassOperation(source, type, operation, state);
  });
  std::thread delivery;
  // The factory refers to this test's pins: the plain one is registered again however it ends.
  struct TRestoreConverter {
    ~TRestoreConverter() { FJRegisterTypeConverters<TPassingConverter>(); }
  } restore;
  int factoryCalls = 0;
  FJRegisterTypeConverter(ITestBaseStream::IID, ITestOtherStream::IID, [&] {
    if (++factoryCalls == 1) {  // a second call, once K was moved from X, makes a converter only
      std::thread([&] { x.Connect(k); }).join();
      delivery = std::thread([&] { x.Notify(std::make_shared<TFJClockOperation>(1)); });
      pullAdmitted.WaitFor(1);
    }
    return std::make_shared<TPassingConverter>();
  });
  std::string raised;
  {
    TWriteSection held(*xLock);
    ASSERT_TRUE(held.Granted());
    try {
      s.Connect(k);
    } catch (const EFJException& error) {
      raised = error.what();
    }
  }
  if (delivery.joinable()) delivery.join();
  EXPECT_EQ(raised, kFJChangeUnderSourceLockText);
  EXPECT_EQ(factoryCalls, 1);
  EXPECT_EQ(k.GetSourcePin(), &x);
  EXPECT_FALSE(s.IsConnected());
  EXPECT_EQ(TPassingConverter::Alive, 0);
}

// A sink fed through a converter, destroyed where a link call would be refused (inside a connect
// hook, inside a pull, holding the source owner's lock): a destructor refuses nothing. It removes
// both links, the converter's to the sink and the source's into the converter, and nothing
// reaches the error hook.
TEST(FlowRefusalDestructor, ASinkDestroyedBehindAConverterRefusesNothingAndRemovesBothLinks) {
  RegisterTestStreams();
  FJRegisterTypeConverters<TPassingConverter>();
  const std::vector<std::pair<const char*, TContext>> contexts = {
      {"inside the sink's connect hook", kInSinkConnectHook},
      {"inside a pull", kInPull},
      {"holding S's write lock", Holding<TWriteSection>(&TRowWorld::SourceLock)},
  };
  for (const auto& [name, context] : contexts) {
    SCOPED_TRACE(name);
    THangGuard guard(name);
    {
      TRowWorld world;
      auto doomed = std::make_unique<TTestSinkPin<ITestOtherStream>>(nullptr);
      ASSERT_TRUE(world.S.Connect(*doomed));
      ASSERT_EQ(TPassingConverter::Alive, 2) << "KC's converter and the doomed sink's";
      TDroppedErrors dropped;
      context(world, [&doomed](TRowWorld&) { doomed.reset(); });
      EXPECT_THAT(dropped.Lines(), ::testing::IsEmpty());
      EXPECT_EQ(TPassingConverter::Alive, 1) << "the doomed sink's converter is gone";
      world.End();
      const std::vector<TRowWorld::TAttempt> attempts = world.Attempts();
      ASSERT_EQ(attempts.size(), 1u);
      EXPECT_EQ(attempts[0].Raised, "");
    }
    EXPECT_EQ(TPassingConverter::Alive, 0);
  }
}

}  // namespace
