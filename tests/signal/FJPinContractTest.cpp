// ctest-labels: threading
// The pin contract exerciser: builds a small random graph of test components, each with its own
// lock (some with a paired input lock, as the mixer has), a source pin (some with a link limit),
// two sink pins, maybe a state pin, and a pin list to which it adds sources (without an owner
// lock) and sinks and from which it removes them. Stream types differ now and then, so that a
// format converter sits in a link; converters into one type are made by a factory that throws
// or makes none now and then. Then 4 to 8 threads do at once, at random, what FJPins.h allows: link
// (Connect, ConnectAfter, SetSourcePin, SetSinks) and unlink (either end's Disconnect,
// SetSourcePin(nullptr), DisconnectAll, SetSinks, TFJPinList::Unlink), link and unlink state pins
// (Connect, SetPins, Disconnect, DisconnectAll), send runs (start, data, range, resume, stop; some
// while holding the owner's write lock) and notices, pull and query (some holding the puller's
// write lock), stop an owner, shut it down (RBShutDownComponent) and destroy it, create it again,
// send into one link a notice whose handlers send again into it until more than 200 sends are in
// progress, and send into one link a notice whose handler unlinks a sink of a later slot that an
// unrelated source links (one with calls still inside that an earlier removal from inside a send
// left, if any). The sources keep a run's last range and resume beside its start, which the
// catch-up of a new link brings after the start. The handlers of sends send again, stop their
// owner, throw, stay inside for a while (until the sender is stopped, the receiver shut down, or
// briefly; or until an unlink of the pin begins, and a moment more, so that a call left inside
// outlasts an unlink that does not wait), unlink the link that serves them (from either end), and
// unlink links of an unrelated source or two unrelated state pins (waiting for the calls under way
// through them); the handlers of pulls send again, stop their owner's lock and throw. The connect
// hooks (IntConnect of source and sink) and unlink hooks (IntDisconnecting, IntDisconnect,
// IntDisconnected) of some owners throw now and then, and so do handlers of unlink stops; a sink's
// IntConnect stays a moment for an unlink of it to begin, a converter input's IntDisconnected for
// another unlink to return. The linking thread sends into the link it makes: the source's
// IntConnect sends the source's next run operation now and then, and the sink's IntConnect and the
// sink's handlers of what the linking thread delivers into the link (the catch-up, its own sends)
// pull through it now and then, which the source's handler answers with its next run operation; a
// state pin's handler of a link's announcement stays a moment now and then, while other threads
// send on both pins. Now and then a hook or handler asks for an unlink that should wait for what it
// is inside, which the next thread at the top level makes, and stays a moment for it to begin and
// return: a converter input's IntDisconnected asks for the source's Disconnect of the sink that the
// converter fed; a sink's IntConnect of a converter's link for the sink's own unlink, then the
// source's Disconnect; a sink's IntDisconnecting of a converter's link that the sink unlinks itself
// for a notice on the source whose handlers unlink the sink by the source's Disconnect from inside
// that send, then the source's Disconnect; a source's upstream handler of a pull through a
// converter for the puller's own unlink, then a link of the source whose catch-up's handler unlinks
// the puller by the source's Disconnect while the upstream handler's send on the source (which
// skips the link being made) is under way; a sink's handler that unlinked the link serving it (and
// so is left inside a removed link) for a link of another source to the sink whose handler of a
// notice unlinks the sink from inside that send, and then it unlinks the sink once more: two
// handlers inside removed links of one sink unlink it, and one that waited for the other's calls
// would never return. Likewise a sink's handler of a link's announcement asks for a pull through
// that link by a thread that holds the sink owner's write lock, then asks for that lock itself and
// stays until the pull returned: the link is not open yet, so the pull answers False at once
// without running the source's upstream handler (which would send a notice on the source); a pull
// that waited for the link to open, or an operation of that thread left to the linking thread,
// would keep the lock, and both threads, for good. It also makes, where the pins refuse them, link
// calls of every kind (the three unlinking calls of lists and components too): from inside connect
// and unlink hooks (and the handlers of unlink stops), links from the handlers of sends, catch-ups
// and pulls, unlinks from the handlers of pulls, state pins' unlinks from the handlers of state
// pins, and link calls of a thread that holds a lock of the source's owner (read, write or stop
// access; of a paired owner one of its two locks too).
//
// What it checks (a failed check is printed and the program exits with 1; a sanitizer report
// ends the process by itself; the hang guard ends it when a thread makes no step for 30 s):
// - the exerciser's own record of the links: each link is recorded when its announcement reaches
//   the pin (with its source, behind a converter too, and its gate; a converter's link with the
//   source that the linking thread links, before that source's announcement passed); an unlink
//   marks, once it returned, the links it had to end: a sink's own unlink all the sink's links so
//   far, a source's Disconnect its links to the sink (a converter's link to the sink too when its
//   removal had begun already) and the sink's links that other removals had removed (whose
//   calls they may have left under way), DisconnectAll, SetSinks, TFJPinList::Unlink and a
//   shut-down every link the record has of the source (not GetSinks, which leaves departing links
//   out), a state pin's unlink its links; none where the unlinking thread is inside a send of the
//   link's source (the first limit), nor an earlier one where it delivers into the sink (it waits
//   for no earlier removal then);
// - no delivery (the unlink stop included, for sinks that unlink themselves too) or upstream call
//   starts through a marked link; none of another thread is inside the pin's handler through it
//   when the unlink returned (counted per link and thread), or leaves the handler afterwards;
// - an unlink stop comes through an announced link of its source, once, not after the link's
//   unlink returned; nothing arrives after the stop of a removal that waited for the others;
// - the hooks, per link and gate (of a converter's two links each): each once; the connect hooks
//   before the disconnect hooks or not at all; IntDisconnecting, IntDisconnect, IntDisconnected in
//   order; none once an unlink of the link from that end returned, nor after the owner's last
//   shut-down returned, nor for a link the source no longer lists; a hook's exception reaches the
//   call that ran the removal, which removes the link all the same; a connect hook's exception
//   reaches the link call, the sink's IntConnect runs no more once the source's threw, and the
//   link's disconnect hooks have run once the call returned; a converter is not freed while its
//   input is linked;
// - after DisconnectAll, SetSinks, SetPins, TFJPinList::Unlink and a shut-down returned, the pin
//   holds only the links given, or links that other threads made after the call began; a sink
//   that an unlink unlinked is unlinked unless a link call on it was under way or began
//   meanwhile; a source never links more sinks than its limit; SetSinks links every sink given
//   (an unlink hook's exception of its removals comes after), unless a link failed or another
//   call on the sink or the source began meanwhile; where no other link call ran meanwhile,
//   ConnectAfter places the new link right after the link that reaches the given sink (through a
//   converter too), or last when none does;
// - every delivery (into sinks and state pins) and every upstream call runs on the thread that
//   sent the operation, but the start, stop, range and resume that the catch-up of a link being
//   made delivers on the linking thread, into that link only; no other thread delivers into a link
//   while it is being made (from its announcement until the connect hook of the sink of its last
//   link ran, through a converter the converter input's; of a state link, while the handler of its
//   announcement runs); a pull that another thread makes through a link being made, holding the
//   sink owner's write lock while the handler of the link's announcement waits for that lock,
//   answers False at once without running the source's handler, and nothing that handler would
//   send reaches the sink, neither then nor once the link opened;
// - per link into a sink whose links handlers unlink only waiting: nothing arrives twice, one
//   sender's operations arrive in its order, a source's runs arrive as start, data (ranges,
//   resumes), stop, in the order the source sent them, also what a catch-up brings (the stop of
//   the run the sink was told of, a plain stop where the source no longer keeps it, then the
//   current start, range and resume) and the linking thread's own sends after it; per state pin,
//   one sender's operations arrive once, in order;
// - a link call that raised because the factory threw or made no converter, or the source takes
//   no more links, ran no hook and delivered nothing on its thread, and, where no other link call
//   on the sink ran meanwhile, left the sink's source as it was (or unlinked, where an unlink of it
//   may have begun meanwhile); one whose hook threw left the sink unlinked; one that answered the
//   link gone left it unlinked;
// - EFJOwnerStopped never leaves a sink pin's Notify (nor so a source pin's Dispatch); a send
//   raises it only to its own sender; EFJException comes only where the header says: the link
//   limit, the recursion error while a deep send fills the pin, and the refusals;
// - a refused call raises the text of the first rule that applies (a hook; then a link inside a
//   delivery, an upstream call or a catch-up, or an unlink inside an upstream call; then a state
//   pin's unlink inside a delivery of a state pin; then a lock of the source's owner, not counting
//   the holds that a send gave up), at once: no hook runs and nothing is delivered on its thread
//   meanwhile, and now and then calls of other threads into the pins it names stay inside their
//   handlers until it returned, so a refused call that waited for them would hang; the links of
//   those pins are as before where no other link call ran meanwhile; a refused shut-down stops
//   nothing; each round prints how many calls of each kind were refused, and a run of as many
//   rounds as the fixed list fails when a kind was never refused;
// - only the handlers' own throws reach the error hook.
// The first limit of the header is allowed for, and the program keeps the callers' rules, so a
// failure is the pins' fault: a removal waits for the calls through the link like a join, so a
// handler waits only for links that rank above every call it is inside (calls into a sink rank as
// its slot, and deliveries go to later slots), holding no lock (but those that its sends gave
// up), outside a link call (another thread's removal of the link it makes waits for it), under a
// claim of the sink; a handler waits for a component's lock only in the handler of the
// announcement of its thread's own link, holding none, while the thread that holds that lock
// pulls through the link, which answers at once; a handler pulls only through a link that its
// thread makes, holding no lock; nothing links a pin removed from its list or a source that a
// deep send fills, nor sends a run on it; no handler sends on a pin whose owner's lock its thread
// took outside the upstream calls it is inside (the send would take that lock back after theirs).
//
// Usage: test_signal_FJPinContractTest [--seed S] [--rounds N]
//   Runs N rounds (1 with a seed alone) with seeds S, S + 1, ..., printing each round's seed
//   first. Without arguments it runs ctest's fixed list, seeds 1 to 40. The seed fixes the graph
//   and each thread's operations, not the interleaving.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ErrorHook.h"
#include "FJFormatConverter.h"
#include "FJPinList.h"
#include "FJPins.h"
#include "FJStatePin.h"
#include "FJStreamRegistry.h"
#include "Locks.h"
#include "RBSharedBases.h"
#include "ThreadTestSupport.h"

namespace {

using namespace std::chrono_literals;
using thread_test::TEventCount;
using thread_test::THangGuard;

// The fixed list that ctest runs, one round a seed: seeds 1 to 40, under a minute in the
// ThreadSanitizer build on two cores.
constexpr std::uint64_t kFirstListSeed = 1;
constexpr int kListRounds = 40;
// Top-level operations per thread and round.
constexpr int kOperationsPerThread = 500;
constexpr int kSlots = 5;
// How deep handlers act from inside handlers.
constexpr int kMaxActingDepth = 2;
// The rank of a call through a link between state pins: above the slot of every component, so
// that a handler inside one waits for no link (see TCall).
constexpr int kStateRank = kSlots;
// Nested sends of the deep operation after which the recursion error is overdue.
constexpr int kDeepBound = 2 * kFJMaxSendsInProgress;
// List pins of each kind that a component holds at most.
constexpr int kListPins = 2;

// Three stream types that share no type: a link between two of them goes through a converter.
// Sources speak A or B; a sink of type C is reached through a converter whose factory may throw.
struct IExerciserAStream {
  static constexpr TGUID IID = FJGuid("{5E1A0C3B-6D1F-4B8E-9A61-3C0B7D2E4F01}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IExerciserAStream";
};
struct IExerciserBStream {
  static constexpr TGUID IID = FJGuid("{5E1A0C3B-6D1F-4B8E-9A61-3C0B7D2E4F02}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IExerciserBStream";
};
struct IExerciserCStream {
  static constexpr TGUID IID = FJGuid("{5E1A0C3B-6D1F-4B8E-9A61-3C0B7D2E4F03}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IExerciserCStream";
};
const TGUID kStreams[3] = {IExerciserAStream::IID, IExerciserBStream::IID, IExerciserCStream::IID};

constexpr std::string_view kThrownText = "exerciser: thrown by a handler";
constexpr std::string_view kHookThrownText = "exerciser: thrown by a hook";
constexpr std::string_view kFactoryText = "exerciser: thrown by a converter factory";
// The pins' texts that the exerciser expects where the header says they come.
constexpr std::string_view kNoConverterText = "The converter could not be made.";
constexpr std::string_view kNoMoreLinksText = "The pin takes no more links.";

// The rules by which the pins refuse a link call, in the order in which they are checked (the
// first that applies is raised), and the text each raises.
enum class TRule {
  ChangeInHook,                // any link call from inside a connect or unlink hook
  LinkInsideCall,              // a link made inside a delivery, an upstream call or a catch-up
  UnlinkInsideUpstream,        // an unlink inside an upstream call
  StateUnlinkInStateDelivery,  // a state pin's unlink inside a delivery of a state pin
  ChangeUnderSourceLock,       // a link call holding a lock of the source's owner
};
constexpr std::string_view kRuleTexts[] = {
    kFJChangeInHookText,          kFJLinkInsideCallText,
    kFJUnlinkInsideUpstreamText,  kFJStateUnlinkInsideStateDeliveryText,
    kFJChangeUnderSourceLockText,
};
std::string_view TextOf(TRule rule) {
  return kRuleTexts[int(rule)];
}

// ---------------------------------------------------------------------------------------------
// Failures and the thread's context

class TFailures {
 public:
  // Printed at once, so that a sanitizer report that ends the process later does not hide it.
  void Add(const std::string& text) {
    std::lock_guard lock(FMutex);
    if (++FCount <= kPrinted) std::fprintf(stderr, "FAILED: %s\n", text.c_str());
  }
  int Count() const {
    std::lock_guard lock(FMutex);
    return FCount;
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FCount = 0;
  }

 private:
  static constexpr int kPrinted = 20;
  mutable std::mutex FMutex;
  int FCount = 0;
};
TFailures gFailures;

class TComponent;
class TExSink;
class TExSource;
struct TLinkRec;
struct TWantedUnlink;
struct TPinLog;

// A call that the thread is inside: a delivery into a pin of the exerciser or an upstream call
// into a source, from its handler's start to its end. Its rank orders the waits of the handlers
// (a removal waits for the calls through the link like a join): a call through a link into a
// sink ranks as the slot of the sink's component, one between state pins above every slot. A
// handler only waits for the calls of links that rank above every call it is inside (but the
// calls into the very sink it unlinks, whose own link does not wait for it), so no two threads
// wait for each other. Deliveries go from earlier slots to later ones, so the ranks rise inward.
struct TCall {
  int Rank = 0;
  const TFJPin* Source = nullptr;  // the source whose send delivers (none for an upstream call)
  const TPinLog* Into = nullptr;   // the receiving pin's log (the puller's for an upstream call)
  std::shared_ptr<TLinkRec> Rec;   // the link, when known
  std::shared_ptr<TPinLog> Log;    // the log that holds Rec
  int UpstreamId = 0;              // the source an upstream call went into
};

// A removal whose sink hooks run on this thread: IntDisconnected learns its link from it.
struct TRemovalHere {
  const TFJPin* Sink;
  const TFJPin* Source;
  std::shared_ptr<TFJLinkGate> Gate;
};

// A component lock that the thread holds; a send of the component's pin gives it up for the
// send (its unlock-all section), so the calls inside that send run without it.
struct THold {
  const TComponent* Owner;
  int GivenUp = 0;   // sends under way on this thread that gave it up
  int Upstream = 0;  // the upstream calls the thread was inside when it took the lock
};

// What the calling thread is doing: its random numbers, how deep inside handlers it is, the
// component locks it holds, whether it is linking (making a link, whose removal by another thread
// waits for this thread to carry it out), the calls and hooks it is inside, and the bookkeeping of
// the unlink hooks that throw.
struct TContext {
  std::mt19937_64* Rng = nullptr;
  int Thread = 0;
  std::uint64_t Seq = 0;
  int Depth = 0;
  std::vector<THold> Holds;  // innermost last
  int Linking = 0;
  std::vector<const TFJPin*> Sending;  // pins this thread sends on, innermost last
  // The notices naming a sink to unlink (TTag::Target) whose sends are under way on this thread.
  std::vector<std::uint64_t> SendingTargeted;
  std::vector<TCall> Calls;
  // The contexts by which the pins refuse link calls: hooks of the exerciser's pins (and the
  // unlink stops they send), deliveries into its pins (of state pins, into a link this thread
  // makes), upstream calls into its sources; each counted while it runs.
  int Hooks = 0;
  int Deliveries = 0;
  int StateDeliveries = 0;
  int CatchUpDeliveries = 0;
  int Upstream = 0;
  // Hooks run and deliveries received on this thread so far: a refused call runs none.
  std::uint64_t HooksRun = 0;
  std::uint64_t DeliveriesRun = 0;
  int OwnChanges = 0;                // this thread's link calls under way (TChangeScope)
  const TPinLog* Probing = nullptr;  // the pin whose deliveries wait for this thread's probe
  // Hook sites (THookSite): hooks throw only directly inside one.
  int Sites = 0;
  std::size_t SiteCalls = 0;
  int HookThrows = 0;  // thrown by this thread's hooks inside the innermost site
  // The links whose connect hook threw on this thread, inside the sites under way, and how many
  // connect hooks threw on it so far.
  std::vector<std::shared_ptr<TFJLinkGate>> ConnectThrows;
  int ConnectThrowsRun = 0;
  std::vector<TRemovalHere> Removals;
  std::string Raised;  // the text of the exception that the last guarded call raised
  // The links into sinks that this thread's link call makes, from their announcement until the
  // call returned (TLinkCall): only this thread delivers into them until they open, and only it
  // delivers operations of other threads (the catch-up's start, stop and kept ones) into them.
  std::vector<std::pair<std::shared_ptr<TPinLog>, std::shared_ptr<TLinkRec>>> Making;
  // The source whose link this thread's link call makes (also through a converter), by its id.
  int LinkingFrom = 0;
  // The unlink that the catch-up of that link makes (UnlinkInCatchUp).
  std::shared_ptr<TWantedUnlink> CatchUpUnlink;
  // The pull under the sink owner's lock that the announcement's handler of that link waited for
  // (PullUnderLockInCatchUp), checked once the link call returned (CheckLockedPull).
  std::shared_ptr<TWantedUnlink> LockedPull;
};
thread_local TContext tContext;

int Draw(int bound) {
  return int((*tContext.Rng)() % std::uint64_t(bound));
}
bool Chance(int percent) {
  return tContext.Rng && Draw(100) < percent;
}
// An index into `weights`, drawn by weight.
template <std::size_t N>
int DrawWeighted(const std::array<int, N>& weights) {
  int total = 0;
  for (int weight : weights) total += weight;
  int pick = Draw(total);
  for (std::size_t i = 0; i < N; ++i) {
    if (pick < weights[i]) return int(i);
    pick -= weights[i];
  }
  return 0;
}

// Scoped bookkeeping of the context: raises one of its counts for its lifetime.
template <int TContext::*Count>
class TRaised {
 public:
  TRaised() { ++(tContext.*Count); }
  ~TRaised() { --(tContext.*Count); }
  TRaised(const TRaised&) = delete;
  TRaised& operator=(const TRaised&) = delete;
};
using TDeeper = TRaised<&TContext::Depth>;
using TLinking = TRaised<&TContext::Linking>;
using TInUpstream = TRaised<&TContext::Upstream>;
// A hook of a pin runs on this thread for the scope.
class THookScope {
 public:
  THookScope() { ++tContext.HooksRun; }
  THookScope(const THookScope&) = delete;
  THookScope& operator=(const THookScope&) = delete;

 private:
  TRaised<&TContext::Hooks> FRaised;
};
// A component lock held by this thread for the scope (none for a null owner).
class THolding {
 public:
  explicit THolding(const TComponent* owner) : FHolding(owner != nullptr) {
    if (owner) tContext.Holds.push_back({owner, 0, tContext.Upstream});
  }
  ~THolding() {
    if (FHolding) tContext.Holds.pop_back();
  }
  THolding(const THolding&) = delete;
  THolding& operator=(const THolding&) = delete;

 private:
  bool FHolding;
};
// Component locks held by this thread, those that sends gave up included: a handler waits only
// where it holds none, as if they were held (the send takes them back once the handlers ran).
int Held() {
  return int(tContext.Holds.size());
}
// The same without those given up: the holds by which the pins refuse a link call.
bool HoldsNow(const TComponent* owner = nullptr) {
  return std::any_of(tContext.Holds.begin(), tContext.Holds.end(), [&](const THold& hold) {
    return hold.GivenUp == 0 && (!owner || hold.Owner == owner);
  });
}
// A send on `pin` runs on this thread for the scope; it gives up the holds on `owner`'s locks
// (the pin's owner when the pin sends with its lock: its own source and state pin).
class TSendingOn {
 public:
  // With `targeted`, the send is of that notice naming a sink to unlink (TTag::Target).
  explicit TSendingOn(const TFJPin& pin, const TComponent* owner = nullptr,
                      std::uint64_t targeted = 0)
      : FTargeted(targeted) {
    tContext.Sending.push_back(&pin);
    if (FTargeted) tContext.SendingTargeted.push_back(FTargeted);
    for (std::size_t i = 0; i < tContext.Holds.size(); ++i)
      if (owner && tContext.Holds[i].Owner == owner) {
        ++tContext.Holds[i].GivenUp;
        FGivenUp.push_back(i);
      }
  }
  ~TSendingOn() {
    for (std::size_t i : FGivenUp) --tContext.Holds[i].GivenUp;
    tContext.Sending.pop_back();
    if (FTargeted) tContext.SendingTargeted.pop_back();
  }
  TSendingOn(const TSendingOn&) = delete;
  TSendingOn& operator=(const TSendingOn&) = delete;

 private:
  std::uint64_t FTargeted;
  std::vector<std::size_t> FGivenUp;
};
// Whether a send that gives up `owner`'s locks may take them back here. Taking a lock back waits
// like taking it, so a thread must not hold a lock taken after it meanwhile: each upstream call
// since the thread took it holds its source's (and converter's) lock, which a thread holding the
// owner's lock and pulling through that link would wait for in turn.
bool MayTakeBack(const TComponent* owner) {
  return std::none_of(tContext.Holds.begin(), tContext.Holds.end(), [&](const THold& hold) {
    return hold.Owner == owner && hold.GivenUp == 0 && hold.Upstream < tContext.Upstream;
  });
}
// Whether the thread is inside a send of `pin`: one of its own, or a delivery of one.
bool SendingHere(const TFJPin& pin) {
  return std::find(tContext.Sending.begin(), tContext.Sending.end(), &pin) !=
             tContext.Sending.end() ||
         std::any_of(tContext.Calls.begin(), tContext.Calls.end(),
                     [&](const TCall& call) { return call.Source == &pin; });
}
// The highest rank of the calls the thread is inside but those into `except`; -1 for none.
int MaxRank(const TPinLog* except = nullptr) {
  int rank = -1;
  for (const TCall& call : tContext.Calls)
    if (call.Into != except) rank = std::max(rank, call.Rank);
  return rank;
}

// The rule by which the pins refuse a link call here, if any: `link` for a link-making call,
// `state` for an unlink of a state pin, `sourceOwner` for the component whose locks count as
// the source's owner's (the rule on locks applies only where it is known).
std::optional<TRule> RuleHere(bool link, bool state, const TComponent* sourceOwner = nullptr) {
  if (tContext.Hooks > 0) return TRule::ChangeInHook;
  if (link && (tContext.Deliveries > 0 || tContext.Upstream > 0)) return TRule::LinkInsideCall;
  if (!link && tContext.Upstream > 0) return TRule::UnlinkInsideUpstream;
  if (!link && state && tContext.StateDeliveries > 0) return TRule::StateUnlinkInStateDelivery;
  if (sourceOwner && HoldsNow(sourceOwner)) return TRule::ChangeUnderSourceLock;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Operations

// What a receiving handler does, drawn by the sender.
enum class TAct : std::uint8_t {
  None,
  SendAgain,
  UnlinkServing,    // unlinks the link that serves it (the first limit)
  UnlinkOther,      // the serving source unlinks another sink
  Link,             // tries a link call, which the pins refuse inside a call
  Stop,             // stops the receiver's owner
  Throw,            // throws
  UnlinkUnrelated,  // unlinks links of a source that is not serving it, waiting for them
  Deep,             // sends again into the same link until the recursion error
};
// UntilUnlinked: until an unlink of the receiving pin begins, then a moment more, so that a
// call that a removal from inside a send left is still inside when that unlink would return.
enum class TPark : std::uint8_t {
  None,
  Briefly,
  UntilSenderStopped,
  UntilReceiverShutDown,
  UntilUnlinked
};

// What happened to a component, for handlers that wait for it (outlives the component).
struct TEvents {
  TEventCount Stops;
  TEventCount ShutDowns;
  std::atomic<bool> Gone{false};  // its last shut-down returned: its pins go now
};

enum class TSenderKind : std::uint8_t { Source, State, Sink, Converter };

// A chain of the deep operation: each delivery into `Target` sends again into the same link.
struct TDeepChain {
  std::shared_ptr<TPinLog> Target;
  std::atomic<int> Level{0};
  std::atomic<bool> Raised{false};
};

struct TTag {
  std::uint64_t Id = 0;
  int SenderPin = 0;                   // the id of the sending pin (the puller for upstream calls)
  TFJPin* Sender = nullptr;            // valid while its send (or pull) is under way
  std::shared_ptr<TPinLog> SenderLog;  // the sending state pin's or the puller's log
  TSenderKind Kind = TSenderKind::Source;
  bool SenderStrict = false;
  int SenderSlot = 0;
  int Thread = 0;
  std::uint64_t Seq = 0;
  int Run = 0;
  std::uint64_t RunSeq = 0;  // a run operation's place among its source's (0: none)
  // When the send on an exerciser's source took its links (gClock, in KeepOperation); 0: not such
  // a send.
  std::atomic<std::uint64_t> LinksTaken{0};
  TAct Act = TAct::None;
  TPark Park = TPark::None;
  std::shared_ptr<TEvents> SenderEvents;
  int StopsAtSend = 0;
  std::shared_ptr<TDeepChain> Deep;
  TExSink* Target = nullptr;    // the sink a handler shall unlink, held by the sender
  bool TargetBySender = false;  // by the sending source's Disconnect, not the sink's own
  // The wanted unlink that the handler in Target makes beside a handler left inside it
  // (UnlinkAlongside); none in the other sinks.
  std::shared_ptr<TWantedUnlink> Alongside;
  // The pull under the sink owner's lock (PullUnderSinkLock) that this pull is, or that the
  // source's handler of it sent this notice in.
  std::shared_ptr<TWantedUnlink> LockedPull;
  // A pull that a handler makes through a link its thread is making (PullInCatchUp): the source's
  // handler sends again, and nothing else.
  bool CatchUpPull = false;
};
class ITagged {
 public:
  virtual ~ITagged() = default;
  TTag Tag;
};
class TExStart : public TFJStartOperation, public ITagged {};
class TExData : public TFJClockOperation, public ITagged {
 public:
  TExData() : TFJClockOperation(1) {}
};
// A source keeps the last range and resume of a run for a sink linked later (see TExSource).
class TExRange : public TFJTypedSuppliedRangeOperation<double>, public ITagged {
 public:
  TExRange() : TFJTypedSuppliedRangeOperation<double>(0.5, 0.0, 1.0) {}
};
class TExResume : public TFJNotifyOperation, public ITagged {};
class TExStop : public TFJStopOperation, public ITagged {
 public:
  // The link's last operation, sent by the source when it is removed: the link's gate, and
  // whether the removal waited for the deliveries under way first.
  bool Unlink = false;
  std::shared_ptr<TFJLinkGate> Gate;
  bool Waited = false;
};
class TExNotice : public TFJNotifyOperation, public ITagged {};
class TExAnnounce : public TFJNotifyOperation, public ITagged {};
class TExPull : public TFJMasterPumpOperation, public ITagged {
 public:
  explicit TExPull(const void* sink) : TFJMasterPumpOperation(sink) {}
};
class TExQuery : public TFJQueryStreamOperation, public ITagged {};

const TTag* TagOf(const TFJOperationRef& operation) {
  const auto* tagged = dynamic_cast<const ITagged*>(operation.get());
  return tagged ? &tagged->Tag : nullptr;
}

// Whether a source keeps the operation for a link made later, and the catch-up of a link being
// made may deliver it on the linking thread: the start, the stop that ended the run the sink was
// told of, the run's last range and resume.
bool CaughtUp(const IFJNotifyOperation& operation) {
  if (const auto* stop = operation.As<TExStop>()) return !stop->Unlink;
  return operation.IsType<TExStart>() || operation.IsType<TExRange>() ||
         operation.IsType<TExResume>();
}

std::atomic<std::uint64_t> gNextId{1};
// Orders the steps in which sends take their links and the ends of links being made.
std::atomic<std::uint64_t> gClock{1};

TAct DrawAct(bool upstream) {
  // None, SendAgain, UnlinkServing, UnlinkOther, Link, Stop, Throw, UnlinkUnrelated, Deep
  static constexpr std::array<int, 9> kDownstream = {40, 8, 10, 4, 8, 4, 3, 10, 0};
  static constexpr std::array<int, 9> kUpstream = {36, 18, 10, 0, 8, 8, 6, 6, 0};
  return TAct(DrawWeighted(upstream ? kUpstream : kDownstream));
}
TPark DrawPark() {
  static constexpr std::array<int, 5> kWeights = {66, 8, 6, 6, 14};
  return TPark(DrawWeighted(kWeights));
}

// ---------------------------------------------------------------------------------------------
// The exerciser's record of the links
//
// Each link that reaches a pin of the exerciser is recorded when it is announced to the pin (the
// first operation through it, delivered by the linking thread before the link opens to the other
// senders): a link record per receiving pin (sink or state pin), found from the link's source (for
// a sink, the user's source, also behind a converter) as the last one announced from it, or, for a
// delivery into a sink, by the gate that the delivering thread passed. The hooks know a link by
// its gate (TFJLink::Gate, through the pins' protected FindLink), kept in a gate record.
// An operation that unlinks takes the records it must end before it begins, and marks them once
// it returned: from then on no delivery, upstream call or hook may run through them.

enum THook : int { kSourceConnect, kSinkConnect, kDisconnecting, kSourceDisconnect, kDisconnected };
constexpr const char* kHookNames[] = {"the source's IntConnect", "the sink's IntConnect",
                                      "IntDisconnecting", "the source's IntDisconnect",
                                      "IntDisconnected"};

// One link's hooks; under gGatesMutex.
struct TGateRec {
  std::shared_ptr<TFJLinkGate> Gate;  // held, so that the address names one link
  std::array<int, 5> Hooks{};
  // A waiting unlink of the link returned: no more hooks on the sink's or the source's side.
  bool SinkClosed = false;
  bool SourceClosed = false;
  std::string ClosedBy;              // the unlink that returned, and its thread
  std::vector<std::string> History;  // the hooks and that unlink, shown with a failed check
  bool ConnectThrew = false;         // the source's IntConnect threw: the sink's runs no more
};
std::mutex gGatesMutex;
std::map<const TFJLinkGate*, std::shared_ptr<TGateRec>> gGates;

// Under gGatesMutex.
std::shared_ptr<TGateRec> GateRecOf(const std::shared_ptr<TFJLinkGate>& gate) {
  std::shared_ptr<TGateRec>& rec = gGates[gate.get()];
  if (!rec) {
    rec = std::make_shared<TGateRec>();
    rec->Gate = gate;
  }
  return rec;
}

// One link as its receiving pin sees it, from its announcement on.
struct TLinkRec {
  std::uint64_t Epoch = 0;  // the pin's count of announced links
  int SourceId = 0;  // the user's source (sinks) or the other state pin; 0 while not yet known
  std::uint64_t Made = 0;                  // gMade when it became known with its source
  const TFJPin* ConverterInput = nullptr;  // the converter's input, for a link through one
  // The source that the linking thread linked through that converter, known from the start (the
  // source itself only once its announcement passed the converter).
  int ConvertedFrom = 0;
  // The user's source, as far as known: the one the linking thread linked, until its
  // announcement passed.
  int From() const { return SourceId != 0 ? SourceId : ConvertedFrom; }
  std::shared_ptr<TGateRec> Gate;       // the pin's own link
  std::shared_ptr<TGateRec> InputGate;  // the converter input's link to the source
  std::weak_ptr<TLinkRec> Twin;         // the other state pin's record of the same link
  std::weak_ptr<TPinLog> TwinLog;       // and its log
  // Under the log's mutex:
  bool Marked = false;  // a waiting unlink of it returned
  int MarkedBy = 0;
  std::string MarkedHow;
  std::map<int, int> Inside;  // thread -> its calls inside the pin's handlers through the link
  int LinkingThread = 0;      // the thread that made it
  // Being made: from its announcement until the connect hook of the sink of its last link (the
  // user's sink, or the converter's input) ran, or the link call returned; the link opens to the
  // other threads only after that (MadeUntil, by gClock), so no other thread delivers into it
  // meanwhile, nor later a send that took its links before.
  bool Making = false;
  std::uint64_t MadeUntil = 0;
  bool UnlinkStopped = false;
  bool StopWaited = false;   // the unlink stop came from a removal that waited for the others
  int Run = 0;               // the run under way, 0 when stopped
  std::uint64_t RunSeq = 0;  // the last run operation's place among the source's
  std::map<std::pair<int, int>, std::uint64_t> LastSeq;  // (sender pin, thread) -> sequence
};

std::atomic<std::uint64_t> gMade{1};

// What a receiving pin has seen, kept beyond the pin (a handler holds it while it parks).
struct TPinLog {
  int PinId = 0;
  std::string Name;
  bool Strict = false;  // handlers never unlink this pin's links without waiting
  std::shared_ptr<TEvents> Events;
  int Slot = 0;
  std::atomic<int> LinkAttempts{0};  // link calls begun on the pin, by any thread
  std::atomic<int> LinkEnds{0};      // of those, the ones that returned
  TEventCount UnlinksBegun;          // unlinks begun on the pin, by any thread
  std::atomic<int> UnlinksEnded{0};  // of those, the ones that returned
  // Refused calls that name the pin and hold the deliveries into it meanwhile (TProbe).
  TEventCount ProbesBegun;
  TEventCount ProbesEnded;
  TEventCount Parked;  // deliveries that stayed for a probe

  std::mutex Mutex;
  std::uint64_t Epoch = 0;
  std::shared_ptr<TLinkRec> Current;                      // the last one announced
  std::map<int, std::shared_ptr<TLinkRec>> BySource;      // the last one announced per source
  std::vector<std::shared_ptr<TLinkRec>> Links;           // all, in order
  std::map<std::pair<int, int>, std::uint64_t> StateSeq;  // a state pin's, over all its links
  // The last deliveries, the links and unlinks begun on the pin and the unlinks that returned,
  // shown with a failed check.
  std::vector<std::string> History;
};

// The links that each source made, as their sinks learned them: source id -> (log, record).
using TLinkRefs = std::vector<std::pair<std::shared_ptr<TPinLog>, std::shared_ptr<TLinkRec>>>;
std::mutex gLinksOfMutex;
std::map<int, TLinkRefs> gLinksOf;

void RecordLinkOf(int sourceId, const std::shared_ptr<TPinLog>& log,
                  const std::shared_ptr<TLinkRec>& rec) {
  std::lock_guard lock(gLinksOfMutex);
  gLinksOf[sourceId].emplace_back(log, rec);
}
TLinkRefs LinksOf(int sourceId) {
  std::lock_guard lock(gLinksOfMutex);
  auto found = gLinksOf.find(sourceId);
  return found == gLinksOf.end() ? TLinkRefs{} : found->second;
}

// Under the log's mutex.
void AddHistory(TPinLog& log, std::string line) {
  if (log.History.size() == 24) log.History.erase(log.History.begin());
  log.History.push_back(std::move(line));
}

// Under the log's mutex.
void Fail(const TPinLog& log, const std::string& what) {
  std::string text = log.Name + ": " + what;
  for (const std::string& line : log.History) text += "\n    " + line;
  gFailures.Add(text);
}

std::string ThreadName() {
  return "thread " + std::to_string(tContext.Thread);
}

// The last link announced from `sourceId`, under the log's mutex.
std::shared_ptr<TLinkRec> LinkFrom(const TPinLog& log, int sourceId) {
  auto found = log.BySource.find(sourceId);
  return found == log.BySource.end() ? nullptr : found->second;
}

// The link that a delivery from `sourceId` runs through (under the log's mutex): the last one
// announced from that source, or an older one whose gate this thread delivers through. A removal
// from inside a send leaves the deliveries under way, and one of them may reach the pin only
// after the pin was linked to the same source anew.
std::shared_ptr<TLinkRec> DeliveredThrough(const TPinLog& log, int sourceId) {
  std::shared_ptr<TLinkRec> last = LinkFrom(log, sourceId);
  if (!last || !last->Gate || last->Gate->Gate->DeliveringHere()) return last;
  for (auto item = log.Links.rbegin(); item != log.Links.rend(); ++item)
    if ((*item)->SourceId == sourceId && (*item)->Gate && (*item)->Gate->Gate->DeliveringHere())
      return *item;
  return last;
}

// Notes in the pin's history that this thread begins `what` on its links.
void NoteBegun(TPinLog& log, const std::string& what) {
  std::lock_guard lock(log.Mutex);
  AddHistory(log, what + " begins on " + ThreadName());
}

// The unlinks of pins that this thread begins, counted in the pins' logs as begun, and as ended
// when the scope ends (the logs outlive it).
class TUnlinkNotes {
 public:
  TUnlinkNotes() = default;
  TUnlinkNotes(TPinLog& log, const std::string& what) { Add(log, what); }
  ~TUnlinkNotes() {
    for (TPinLog* log : FLogs) ++log->UnlinksEnded;
  }
  void Add(TPinLog& log, const std::string& what) {
    NoteBegun(log, what);
    ++log.UnlinksBegun;
    FLogs.push_back(&log);
  }
  TUnlinkNotes(const TUnlinkNotes&) = delete;
  TUnlinkNotes& operator=(const TUnlinkNotes&) = delete;

 private:
  std::vector<TPinLog*> FLogs;
};

// Marks a link ended: a waiting unlink of it returned (`how`), from the sink's end or the
// source's. No other thread's call may still be inside the pin's handlers through it, and none
// may start; no hook may run on the pins of the unlinking end's link any more. Through a
// converter those are two links: the converter's output to the sink (which the sink's unlinking
// removes or waits for) and the source to the converter's input (the source's). The other one
// may still be going on another thread: a sink that unlinks itself while its source's owner
// unlinks the source, or the other way round.
TEventCount gMarks;  // marks so far
void Mark(TPinLog& log, TLinkRec& rec, const std::string& how, bool sourceEnd) {
  std::shared_ptr<TGateRec> gate;
  {
    std::lock_guard lock(log.Mutex);
    gate = sourceEnd && rec.InputGate ? rec.InputGate : rec.Gate;
    if (!rec.Marked) {
      rec.Marked = true;
      rec.MarkedBy = tContext.Thread;
      rec.MarkedHow = how;
      if (&rec == log.Current.get()) AddHistory(log, how + " returned on " + ThreadName());
    }
    for (const auto& [thread, calls] : rec.Inside)
      if (thread != tContext.Thread && calls > 0)
        Fail(log, "a call of thread " + std::to_string(thread) + " through link " +
                      std::to_string(rec.Epoch) + " was still inside the pin's handler when " +
                      how + " returned on " + ThreadName());
  }
  {
    std::lock_guard lock(gGatesMutex);
    if (gate && !gate->SinkClosed) {
      gate->SinkClosed = gate->SourceClosed = true;
      gate->ClosedBy = how + " on " + ThreadName();
      gate->History.push_back(how + " returned on " + ThreadName());
    }
  }
  ++gMarks;
}

// A state link is one link of two pins: both records end (a state pin's unlink always waits).
void MarkStateLink(TPinLog& log, TLinkRec& rec, const std::string& how) {
  const std::shared_ptr<TLinkRec> twin = rec.Twin.lock();
  const std::shared_ptr<TPinLog> twinLog = rec.TwinLog.lock();
  if (!twin || !twinLog) return;
  Mark(log, rec, how, false);
  Mark(*twinLog, *twin, how, false);
}

// The links a sink had so far, and whether each was removed already (its IntDisconnected ran): an
// unlink of the pin waits for them all (the current one and those whose calls earlier removals
// left).
std::vector<std::pair<std::shared_ptr<TLinkRec>, bool>> SinkLinks(TPinLog& log) {
  std::vector<std::shared_ptr<TLinkRec>> links;
  {
    std::lock_guard lock(log.Mutex);
    links = log.Links;
  }
  std::vector<std::pair<std::shared_ptr<TLinkRec>, bool>> removed;
  std::lock_guard lock(gGatesMutex);
  for (const std::shared_ptr<TLinkRec>& rec : links)
    removed.emplace_back(rec, rec->Gate && rec->Gate->Hooks[kDisconnected] > 0);
  return removed;
}

// ---------------------------------------------------------------------------------------------
// Hooks

// The end of a link that offers it: the exerciser's sources and the converters' outputs.
class ILinkEnd {
 public:
  virtual ~ILinkEnd() = default;
  // The gate of this pin's listed link to `target` (also one being removed), or null.
  virtual std::shared_ptr<TFJLinkGate> GateTo(const TFJPin& target) const = 0;
  virtual std::string EndName() const = 0;
  // A converter's output: its converter's input.
  virtual const TFJPin* ConverterInput() const { return nullptr; }
};
const ILinkEnd& EndOf(const TFJPin& source) {
  return dynamic_cast<const ILinkEnd&>(source);
}

// A hook ran on one side of the link that `gate` guards (null: not listed any more). `events`:
// the hooked pin's owner, when the exerciser's. Checks that each hook runs once per link (the
// sink's IntDisconnecting at most twice), the
// connect hooks before the disconnect hooks or not at all, the disconnect hooks in order, none
// after a waiting unlink of the link returned or after the owner's shut-down.
void OnHook(THook hook, const std::shared_ptr<TFJLinkGate>& gate, const std::string& pins,
            const TEvents* events) {
  const std::string name = std::string(kHookNames[hook]) + " of " + pins + " on " + ThreadName();
  if (events && events->Gone) gFailures.Add(name + " ran after the owner's shut-down returned");
  if (!gate) {
    gFailures.Add(name + " ran for a link that its source no longer lists");
    return;
  }
  std::lock_guard lock(gGatesMutex);
  TGateRec& rec = *GateRecOf(gate);
  rec.History.push_back(name);
  const auto fail = [&](const std::string& what) {
    std::string text = name + " " + what;
    for (const std::string& line : rec.History) text += "\n    " + line;
    gFailures.Add(text);
  };
  // IntDisconnecting may run twice: a thread whose removal of a link being made is handed over to
  // the linking thread lets the sink go before it waits, and the removal runs it again.
  if (++rec.Hooks[hook] > (hook == kDisconnecting ? 2 : 1)) fail("ran too often for one link");
  // The first IntDisconnecting may be a removing thread's letting go of a link being made whose
  // connect hook is held in the sink: it may come before or between the connect hooks.
  const int disconnects = std::max(rec.Hooks[kDisconnecting] - 1, 0) +
                          rec.Hooks[kSourceDisconnect] + rec.Hooks[kDisconnected];
  if ((hook == kSourceConnect || hook == kSinkConnect) && disconnects > 0)
    fail("ran after a disconnect hook of the link");
  if (hook == kSinkConnect && rec.ConnectThrew) fail("ran after the source's IntConnect threw");
  if (hook == kSourceDisconnect && rec.Hooks[kDisconnecting] == 0)
    fail("ran before the sink's IntDisconnecting");
  if (hook == kDisconnected && rec.Hooks[kSourceDisconnect] == 0)
    fail("ran before the source's IntDisconnect");
  const bool sinkSide = hook == kSinkConnect || hook == kDisconnecting || hook == kDisconnected;
  if (sinkSide ? rec.SinkClosed : rec.SourceClosed)
    fail("ran after a waiting unlink of the link returned (" + rec.ClosedBy + ")");
}

// The sink's hooks, with the link's gate learned from the source (IntDisconnected: from the
// thread's IntDisconnecting, the link being unlisted by then).
void OnSinkHook(THook hook, TFJPin& sink, TFJDispatchSourcePin& source, const std::string& name,
                const TEvents* events) {
  const ILinkEnd& end = EndOf(source);
  const std::string pins = end.EndName() + " -> " + name;
  if (hook == kDisconnected) {
    auto& removals = tContext.Removals;
    for (auto item = removals.rbegin(); item != removals.rend(); ++item) {
      if (item->Sink != &sink || item->Source != &source) continue;
      const std::shared_ptr<TFJLinkGate> gate = item->Gate;
      removals.erase(std::next(item).base());
      OnHook(hook, gate, pins, events);
      return;
    }
    return;  // its IntDisconnecting ran elsewhere: nothing to compare with
  }
  const std::shared_ptr<TFJLinkGate> gate = end.GateTo(sink);
  if (hook == kDisconnecting) tContext.Removals.push_back({&sink, &source, gate});
  OnHook(hook, gate, pins, events);
}

// A site of a call that may link or unlink: the hooks that it runs on this thread may throw, and
// the first exception must reach the call once the removals are done; a link whose connect hook
// threw is removed again before the call returns, as an unlink removes it.
class THookSite {
 public:
  THookSite()
      : FSavedCalls(tContext.SiteCalls),
        FSavedThrows(tContext.HookThrows),
        FSavedConnectThrows(tContext.ConnectThrows.size()) {
    ++tContext.Sites;
    tContext.SiteCalls = tContext.Calls.size();
    tContext.HookThrows = 0;
  }
  ~THookSite() {
    --tContext.Sites;
    tContext.SiteCalls = FSavedCalls;
    tContext.HookThrows = FSavedThrows;
    tContext.ConnectThrows.resize(FSavedConnectThrows);
  }
  // The call returned (`raised`: with an exception); `what` names it.
  void Check(bool raised, const std::string& what) const {
    if (tContext.HookThrows > 0 && !raised)
      gFailures.Add(what + " on " + ThreadName() +
                    " returned normally, though a hook that it ran threw");
    std::lock_guard lock(gGatesMutex);
    for (std::size_t i = FSavedConnectThrows; i < tContext.ConnectThrows.size(); ++i) {
      const TGateRec& rec = *GateRecOf(tContext.ConnectThrows[i]);
      if (rec.Hooks[kDisconnecting] < 1 || rec.Hooks[kSourceDisconnect] != 1 ||
          rec.Hooks[kDisconnected] != 1) {
        std::string text = what + " on " + ThreadName() +
                           " returned before the link whose connect hook threw was removed";
        for (const std::string& line : rec.History) text += "\n    " + line;
        gFailures.Add(text);
      }
    }
  }
  THookSite(const THookSite&) = delete;
  THookSite& operator=(const THookSite&) = delete;

 private:
  std::size_t FSavedCalls;
  int FSavedThrows;
  std::size_t FSavedConnectThrows;
};

// Whether a hook of a pin whose owner allows it throws now: now and then, directly inside a site.
bool HookThrowsNow(bool allowed, int percent) {
  return allowed && tContext.Sites > 0 && tContext.Calls.size() == tContext.SiteCalls &&
         Chance(percent);
}

// An unlink hook throws now and then.
void MaybeThrowFromHook(bool allowed) {
  if (!HookThrowsNow(allowed, 12)) return;
  ++tContext.HookThrows;
  throw Exception(std::string(kHookThrownText));
}

// A connect hook (`hook`) of the link that `gate` guards throws now and then.
void MaybeThrowFromConnectHook(bool allowed, THook hook, const std::shared_ptr<TFJLinkGate>& gate) {
  if (!gate || !HookThrowsNow(allowed, 6)) return;
  if (hook == kSourceConnect) {
    std::lock_guard lock(gGatesMutex);
    GateRecOf(gate)->ConnectThrew = true;
  }
  tContext.ConnectThrows.push_back(gate);
  ++tContext.ConnectThrowsRun;
  ++tContext.HookThrows;
  throw Exception(std::string(kHookThrownText));
}

// A permit to link a pin or to send a run on it: refused while the deep operation holds the pin
// (its 200 nested sends would refuse a catch-up or a run's operation with the recursion error) and
// once the pin was removed from its list (nothing links it from then on).
class TPermit {
 public:
  bool TryShare() {
    std::lock_guard lock(FMutex);
    if (FRemoved || FExclusive) return false;
    ++FShared;
    return true;
  }
  // Notifies under the mutex: the pin may be freed once Remove returned.
  void Unshare() {
    std::lock_guard lock(FMutex);
    --FShared;
    FChanged.notify_all();
  }
  bool TryExclusive() {
    std::lock_guard lock(FMutex);
    if (FRemoved || FExclusive || FShared > 0) return false;
    FExclusive = true;
    return true;
  }
  void EndExclusive() {
    std::lock_guard lock(FMutex);
    FExclusive = false;
    FChanged.notify_all();
  }
  // No permit from now on; returns once none is held.
  void Remove() {
    std::unique_lock lock(FMutex);
    FRemoved = true;
    FChanged.wait(lock, [&] { return FShared == 0 && !FExclusive; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FShared = 0;
  bool FExclusive = false;
  bool FRemoved = false;
};
// Holds shares of several permits, or none (Held()).
class TShares {
 public:
  explicit TShares(std::initializer_list<TPermit*> permits) {
    for (TPermit* permit : permits) Add(*permit);
  }
  ~TShares() {
    for (TPermit* permit : FHeld) permit->Unshare();
  }
  void Add(TPermit& permit) {
    if (FOk && !TryAdd(permit)) FOk = false;
  }
  // One more share, which may be refused alone.
  bool TryAdd(TPermit& permit) {
    if (!permit.TryShare()) return false;
    FHeld.push_back(&permit);
    return true;
  }
  bool Held() const { return FOk; }
  TShares(const TShares&) = delete;
  TShares& operator=(const TShares&) = delete;

 private:
  std::vector<TPermit*> FHeld;
  bool FOk = true;
};

// ---------------------------------------------------------------------------------------------
// Pins and components

std::atomic<int> gNextPinId{1};

// Serialises the runs of one source: start, data..., stop go out in one order. A handler of a
// send of the same thread does not wait for it (it skips its send instead).
class TRunGuard {
 public:
  bool Enter(bool wait) {
    if (FOwner.load() == std::this_thread::get_id()) return false;
    if (wait) {
      FMutex.lock();
    } else if (!FMutex.try_lock()) {
      return false;
    }
    FOwner.store(std::this_thread::get_id());
    return true;
  }
  void Leave() {
    FOwner.store(std::thread::id());
    FMutex.unlock();
  }
  int Run = 0;  // the last run started (under the guard)
  bool Running = false;
  std::uint64_t Seq = 0;  // the run operations sent (under the guard)

 private:
  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
};

// A claim on a sink for a handler that unlinks it: one handler at a time, so that two handlers
// that unlink one sink (each waiting for the calls into it that earlier removals left) never
// wait for each other. Two handlers inside links of the sink that earlier removals left, which
// wait for none of those calls, share one (UnlinkBesideAnother).
class TClaim {
 public:
  explicit TClaim(std::atomic<bool>& flag) : FFlag(flag), FHeld(!flag.exchange(true)) {}
  ~TClaim() {
    if (FHeld) FFlag.store(false);
  }
  bool Held() const { return FHeld; }
  TClaim(const TClaim&) = delete;
  TClaim& operator=(const TClaim&) = delete;

 private:
  std::atomic<bool>& FFlag;
  bool FHeld;
};

// The gates of a pin's listed links, in order.
template <class TLinks>
std::vector<const void*> GatesOf(const TLinks& links) {
  std::vector<const void*> gates;
  for (const auto& link : links) gates.push_back(link.Gate.get());
  return gates;
}

// A source of the exerciser: a component's own, or one of its list. It keeps the last range and
// resume of a run beside the start, which the catch-up of a link made later brings in that order.
class TExSource : public TFJDispatchSourcePin, public ILinkEnd {
 public:
  TExSource(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
            std::shared_ptr<IBasicLock> inputLock, int maxLinks);
  ~TExSource() override = default;
  TComponent& Component;
  const int Id = gNextPinId++;
  const TGUID Stream;
  const int MaxLinks;  // -1: no limit
  TRunGuard Runs;
  TPermit Permit;
  // The deep operation on this pin: under way, and begun so far.
  std::atomic<int> DeepActive{0};
  std::atomic<int> DeepBegun{0};
  // Unlinks of all its links (DisconnectAll, SetSinks, TFJPinList::Unlink, shut-downs) begun so
  // far, and of those the ones that returned (TBulkUnlink).
  std::atomic<int> BulkBegun{0};
  std::atomic<int> BulkEnded{0};

  std::shared_ptr<TFJLinkGate> GateTo(const TFJPin& target) const override {
    const auto link = FindLink(target);
    return link ? link->Gate : nullptr;
  }
  // Whether the pin lists a link into a converter that feeds `sink`, other than into `input`.
  bool ReachesThroughAnotherConverter(const TFJPin& sink, const TFJPin* input) const {
    const auto links = GetLinks();
    return std::any_of(links->begin(), links->end(), [&](const TFJLink& link) {
      return link.Reaches == &sink && link.Target != input;
    });
  }
  std::string EndName() const override;
  // The gates of the listed links, in order (links being removed included).
  std::vector<const void*> LinkGates() const { return GatesOf(*GetLinks()); }

 protected:
  TFJOperationRef NewLinkOperation() override;
  void IntConnect(TFJDispatchSinkPin& sink) override;
  // Sends the link's unlink stop, its last operation.
  void IntDisconnect(TFJDispatchSinkPin& sink) override;
  void KeepOperation(const TFJOperationRef& operation) override;
  void CollectKept(std::vector<TFJOperationRef>& kept) const override;

 private:
  TFJOperationRef FRange;   // under the data section
  TFJOperationRef FResume;  // under the data section
};

class TExSink : public TFJDispatchSinkPin {
 public:
  TExSink(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
          const std::string& kind);
  ~TExSink() override = default;
  TComponent& Component;
  const TGUID Stream;
  const std::shared_ptr<TPinLog> Log;
  std::atomic<bool> Claim{false};
  TPermit Permit;

 protected:
  void IntConnect(TFJDispatchSourcePin& source) override;
  void IntDisconnecting(TFJDispatchSourcePin& source) override;
  void IntDisconnected(TFJDispatchSourcePin& source) override;
};

class TExState : public TFJStatePin {
 public:
  TExState(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock);
  ~TExState() override = default;
  TComponent& Component;
  const std::shared_ptr<TPinLog> Log;
  const int Id = Log->PinId;
  std::vector<const void*> LinkGates() const { return GatesOf(*GetLinks()); }
  // The gate of the pin's listed link to `target` (one gate serves both pins), or null.
  std::shared_ptr<TFJLinkGate> GateTo(const TFJPin& target) const {
    const auto link = FindLink(target);
    return link ? link->Gate : nullptr;
  }

 protected:
  TFJOperationRef NewLinkOperation() override;
};

// Unlinks of all of a source's links begun so far, of any source, and those that returned.
std::atomic<int> gBulkBegun{0};
std::atomic<int> gBulkEnded{0};

// An unlink of all a source's links under way on this thread, counted on the source for the scope.
class TBulkUnlink {
 public:
  explicit TBulkUnlink(TExSource& source) : FSource(source), FBegun(++source.BulkBegun) {
    ++gBulkBegun;
  }
  ~TBulkUnlink() {
    ++FSource.BulkEnded;
    ++gBulkEnded;
  }
  // The count of bulk unlinks begun, this one included.
  int Begun() const { return FBegun; }
  TBulkUnlink(const TBulkUnlink&) = delete;
  TBulkUnlink& operator=(const TBulkUnlink&) = delete;

 private:
  TExSource& FSource;
  int FBegun;
};

// A link call of this thread that makes links of `source`, for the scope (TContext::LinkingFrom).
class TLinkingFrom {
 public:
  explicit TLinkingFrom(const TExSource& source)
      : FSaved(std::exchange(tContext.LinkingFrom, source.Id)) {}
  ~TLinkingFrom() { tContext.LinkingFrom = FSaved; }
  TLinkingFrom(const TLinkingFrom&) = delete;
  TLinkingFrom& operator=(const TLinkingFrom&) = delete;

 private:
  int FSaved;
};

// The component whose locks a send on the pin gives up: its owner, when the pin sends with them
// (its own source and state pin; not a list's source, which has no owner lock).
const TComponent* OwnerOf(const TExSource& source) {
  return source.GetOwnerLock() ? &source.Component : nullptr;
}
const TComponent* OwnerOf(const TExState& state) {
  return &state.Component;
}
// Whether this thread may send on the pin: it is inside no send of it already, and could take the
// owner's locks back after the send (MayTakeBack).
template <class TPin>
bool MaySendOn(const TPin& pin) {
  return !SendingHere(pin) && MayTakeBack(OwnerOf(pin));
}

// The graph's stream types, lock kinds and link limits per slot, fixed by the round's seed.
struct TSlotPlan {
  bool Paired = false;
  bool Strict = false;
  bool HasState = false;
  bool ThrowingHooks = false;  // its pins' unlink hooks throw now and then
  int SourceStream = 0;
  int SinkStream = 0;
  int MaxLinks = -1;
};
std::array<TSlotPlan, kSlots> gPlan;

class TComponent;
void ShutDownChecked(TComponent& component, bool last);

class TComponent {
 public:
  TComponent(int slot, const TSlotPlan& plan);
  ~TComponent() {
    ShutDownChecked(*this, true);
    Events->Gone = true;
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Every pin; the list's are `held` (as listed when the caller took them).
  TRBComponentPins AllPins(const std::vector<std::shared_ptr<TFJPin>>& held) {
    TRBComponentPins pins;
    if (State) pins.Sinks.push_back(State.get());
    for (const auto& sink : Sinks) pins.Sinks.push_back(sink.get());
    for (const std::shared_ptr<TFJPin>& pin : held)
      (dynamic_cast<TExSource*>(pin.get()) ? pins.Sources : pins.Sinks).push_back(pin.get());
    pins.Sources.push_back(Source.get());
    return pins;
  }
  // RBShutDownComponent on every pin, the list's as `held` gives them: the caller checks the
  // links of those, and a pin another thread takes off the list meanwhile is still shut down.
  void ShutDown(const std::vector<std::shared_ptr<TFJPin>>& held) {
    const TRBComponentPins pins = AllPins(held);
    std::vector<std::unique_ptr<TBulkUnlink>> bulk;
    for (TFJPin* source : pins.Sources)
      bulk.push_back(std::make_unique<TBulkUnlink>(*static_cast<TExSource*>(source)));
    RBShutDownComponent(*Lock, pins, [this] { ++Events->Stops; });
    ++Events->ShutDowns;
  }
  // The owner's stop: its stop section (of `lock`, the whole component's by default), which
  // refuses the sends that gave the lock up meanwhile the taking back of their holds.
  void Stop() { Stop(*Lock); }
  void Stop(IBasicLock& lock) {
    TStopSection stop(lock);
    if (stop) ++Events->Stops;
  }

  const int Slot;
  const TSlotPlan Plan;
  const bool Strict;
  std::shared_ptr<IChangeNotifyLock> InputLock;
  std::shared_ptr<IChangeNotifyLock> OutputLock;
  std::shared_ptr<IChangeNotifyLock> Lock;  // paired: input, then output
  const std::shared_ptr<TEvents> Events = std::make_shared<TEvents>();
  std::unique_ptr<TExSource> Source;
  std::array<std::unique_ptr<TExSink>, 2> Sinks;
  std::unique_ptr<TExState> State;
  // Sources (without an owner lock: their pull handlers run holding none) and sinks that the
  // component adds and removes while it runs, as an output list does.
  TFJPinList Extra;
};

using TComponentRef = std::shared_ptr<TComponent>;

// Holds the component's write lock (both of a paired component) for the operation, or not.
class TMaybeWriting {
 public:
  TMaybeWriting(TComponent& component, bool write) {
    if (write) FSection.emplace(*component.Lock);
    FHolding.emplace(FSection && FSection->Granted() ? &component : nullptr);
  }
  // Whether it holds the lock (a stop of the component refuses it).
  bool Granted() const { return FSection && FSection->Granted(); }

 private:
  std::optional<TWriteSection> FSection;
  std::optional<THolding> FHolding;
};

// Objects whose last reference went inside a handler or under a lock: freed by the next thread
// that is at the top level (freeing unlinks, which waits).
class TReaper {
 public:
  void Add(std::function<void()> free) {
    std::lock_guard lock(FMutex);
    FQueue.push_back(std::move(free));
  }
  void Drain() {
    std::vector<std::function<void()>> queue;
    {
      std::lock_guard lock(FMutex);
      queue.swap(FQueue);
    }
    for (auto& free : queue) free();
  }

 private:
  std::mutex FMutex;
  std::vector<std::function<void()>> FQueue;
};
TReaper gReaper;

bool AtTopLevel() {
  return tContext.Depth == 0 && Held() == 0 && tContext.Calls.empty() && tContext.Hooks == 0 &&
         tContext.Deliveries == 0 && tContext.Upstream == 0;
}

template <class T>
struct TReapingDeleter {
  void operator()(T* object) const {
    if (AtTopLevel()) {
      delete object;
    } else {
      gReaper.Add([object] { delete object; });
    }
  }
};

// The graph: a component per slot, or none. A source links only sinks of later slots, so that
// pulls made while holding the puller's lock take locks in one order.
class TSlots {
 public:
  TComponentRef Get(int slot) {
    std::lock_guard lock(FMutex);
    return FSlots[std::size_t(slot)];
  }
  TComponentRef Take(int slot) {
    std::lock_guard lock(FMutex);
    return std::move(FSlots[std::size_t(slot)]);
  }
  // Puts a component in an empty slot; false when it is taken.
  bool Put(int slot, TComponentRef component) {
    std::lock_guard lock(FMutex);
    if (FSlots[std::size_t(slot)]) return false;
    FSlots[std::size_t(slot)] = std::move(component);
    return true;
  }
  std::vector<TComponentRef> All() {
    std::lock_guard lock(FMutex);
    std::vector<TComponentRef> all;
    for (const TComponentRef& component : FSlots)
      if (component) all.push_back(component);
    return all;
  }

 private:
  std::mutex FMutex;
  std::array<TComponentRef, kSlots> FSlots;
};
TSlots gSlots;

TComponentRef MakeComponent(int slot) {
  return TComponentRef(new TComponent(slot, gPlan[std::size_t(slot)]),
                       TReapingDeleter<TComponent>());
}

// The pins of a component that the caller holds: its own and its list's, the list's held.
struct TPins {
  std::vector<TExSource*> Sources;
  std::vector<TExSink*> Sinks;
  std::vector<std::shared_ptr<TFJPin>> Held;
};
TPins PinsOf(TComponent& component) {
  TPins pins;
  pins.Sources.push_back(component.Source.get());
  for (const auto& sink : component.Sinks) pins.Sinks.push_back(sink.get());
  pins.Held = component.Extra.GetPins();
  for (const std::shared_ptr<TFJPin>& pin : pins.Held) {
    if (auto* source = dynamic_cast<TExSource*>(pin.get())) pins.Sources.push_back(source);
    if (auto* sink = dynamic_cast<TExSink*>(pin.get())) pins.Sinks.push_back(sink);
  }
  return pins;
}

// ---------------------------------------------------------------------------------------------
// Picking

// Two slots a < b, both with components; false when there are none.
bool PickPair(TComponentRef& from, TComponentRef& to) {
  const int a = Draw(kSlots - 1);
  const int b = a + 1 + Draw(kSlots - 1 - a);
  from = gSlots.Get(a);
  to = gSlots.Get(b);
  return from && to;
}

TComponentRef PickComponent() {
  return gSlots.Get(Draw(kSlots));
}

template <class T>
T* PickOf(const std::vector<T*>& items) {
  return items.empty() ? nullptr : items[std::size_t(Draw(int(items.size())))];
}

// A source of the component, its own one more often than a list's.
TExSource* PickSource(const TPins& pins) {
  return Chance(70) ? pins.Sources.front() : PickOf(pins.Sources);
}

// ---------------------------------------------------------------------------------------------
// Expected exceptions

// Whether a deep operation on `source` may have filled its sends in progress during a send.
class TDeepWatch {
 public:
  explicit TDeepWatch(const TExSource& source)
      : FSource(&source), FBegun(source.DeepBegun.load()), FActive(source.DeepActive.load() > 0) {}
  bool Explains() const {
    return FActive || FSource->DeepActive.load() > 0 || FSource->DeepBegun.load() != FBegun;
  }

 private:
  const TExSource* FSource;
  int FBegun;
  bool FActive;
};

// The EFJExceptions (and the throws of the exerciser's own factory) that a call may raise where
// the header says so.
struct TExpect {
  bool Limit = false;            // links to a source with a link limit: it may take no more
  bool Factory = false;          // a link through a converter whose factory may throw
  std::vector<TDeepWatch> Deep;  // sends on sources that a deep operation may fill
};

// A refusal is never expected here: the calls that the pins refuse are made by CheckRefused.
bool Expected(const TExpect& expect, std::string_view text) {
  if (text == kNoMoreLinksText) return expect.Limit;
  if (text == kFactoryText || text == kNoConverterText) return expect.Factory;
  if (text == kFJRecursionText)
    return std::any_of(expect.Deep.begin(), expect.Deep.end(),
                       [](const TDeepWatch& watch) { return watch.Explains(); });
  return false;
}

// Runs a call of the pins inside a hook site; false when it raised. An exception must be one
// that `expect` allows or a hook's of this thread; EFJOwnerStopped goes on to the caller.
template <class TPinCall>
bool Guarded(const TExpect& expect, const std::string& what, TPinCall call) {
  THookSite site;
  tContext.Raised.clear();
  try {
    call();
  } catch (const EFJOwnerStopped&) {
    site.Check(true, what);
    throw;
  } catch (const std::exception& error) {
    site.Check(true, what);
    const std::string_view text = error.what();
    tContext.Raised = text;
    if (text == kHookThrownText) {
      if (tContext.HookThrows == 0)
        gFailures.Add(what + " on " + ThreadName() +
                      " raised a hook's exception, but no hook threw on its thread");
    } else if (!Expected(expect, text)) {
      gFailures.Add(what + " on " + ThreadName() + " raised \"" + std::string(text) + "\"");
    }
    return false;
  }
  site.Check(false, what);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Refused calls
//
// Where a rule of the pins applies (TRule), the exerciser makes link calls of every kind on the
// pins at hand or on pins of live components, and checks each: the rule's text, raised at once
// (no hook ran and nothing was delivered on the calling thread meanwhile; calls of other threads
// under way into the pins it names may be held until it returned, so a refused call that waited
// for them would never return), and the links of the pins it names as before, compared where no
// other link call ran meanwhile. Each kind of refused call is counted: a run of the whole seed
// list must have made every kind.

// The exerciser's link calls under way, each counted by a TChangeScope around it: a refused call
// compares the links of its pins only where no other thread's link call ran meanwhile.
std::atomic<std::uint64_t> gChangesBegun{0};
std::atomic<std::uint64_t> gChangesEnded{0};
class TChangeScope {
 public:
  TChangeScope() {
    ++tContext.OwnChanges;
    ++gChangesBegun;
  }
  ~TChangeScope() {
    ++gChangesEnded;
    --tContext.OwnChanges;
  }
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;
};

enum TRefusedKind : int {
  kHookLink,
  kHookUnlink,
  kDeliveryLink,
  kCatchUpLink,
  kUpstreamLink,
  kUpstreamUnlink,
  kStateDeliveryUnlink,
  kLockLink,
  kLockUnlink,
  kRefusedKinds
};
constexpr const char* kRefusedNames[kRefusedKinds] = {"link in a hook",
                                                      "unlink in a hook",
                                                      "link in a delivery",
                                                      "link in a catch-up",
                                                      "link in an upstream call",
                                                      "unlink in an upstream call",
                                                      "state unlink in a state delivery",
                                                      "link under the source owner's lock",
                                                      "unlink under the source owner's lock"};
std::array<std::atomic<int>, kRefusedKinds> gRefused{};  // this round's
std::array<int, kRefusedKinds> gRefusedInRun{};          // the rounds' so far

TRefusedKind KindOf(TRule rule, bool link) {
  switch (rule) {
    case TRule::ChangeInHook:
      return link ? kHookLink : kHookUnlink;
    case TRule::LinkInsideCall:
      return tContext.Upstream > 0            ? kUpstreamLink
             : tContext.CatchUpDeliveries > 0 ? kCatchUpLink
                                              : kDeliveryLink;
    case TRule::UnlinkInsideUpstream:
      return kUpstreamUnlink;
    case TRule::StateUnlinkInStateDelivery:
      return kStateDeliveryUnlink;
    case TRule::ChangeUnderSourceLock:
      break;
  }
  return link ? kLockLink : kLockUnlink;
}

// A stream type of the exerciser, as a key that compares.
const void* StreamKey(const TGUID& type) {
  for (const TGUID& stream : kStreams)
    if (stream == type) return &stream;
  return kStreams;
}

// The links of the pins, as the pins list them: sources and state pins their links' gates, sinks
// their source and the link's type.
std::vector<const void*> LinkView(const std::vector<const TFJPin*>& pins) {
  std::vector<const void*> view;
  for (const TFJPin* pin : pins) {
    std::vector<const void*> links;
    if (const auto* source = dynamic_cast<const TExSource*>(pin)) links = source->LinkGates();
    if (const auto* state = dynamic_cast<const TExState*>(pin)) links = state->LinkGates();
    if (const auto* sink = dynamic_cast<const TExSink*>(pin)) {
      const std::optional<TGUID> type = sink->GetLinkType();
      links = {sink->GetSourcePin(), sink->IsLinked() ? pin : nullptr,
               type ? StreamKey(*type) : nullptr};
    }
    view.push_back(pin);
    view.insert(view.end(), links.begin(), links.end());
  }
  return view;
}

// Whether calls of other threads are inside the pin's handlers through the link, or through a
// link of the pin not yet ended. Under the log's mutex.
bool OthersInside(const TLinkRec& rec) {
  return std::any_of(rec.Inside.begin(), rec.Inside.end(), [](const auto& item) {
    return item.first != tContext.Thread && item.second > 0;
  });
}
bool OthersInside(const TPinLog& log) {
  return std::any_of(log.Links.begin(), log.Links.end(),
                     [](const auto& rec) { return !rec->Marked && OthersInside(*rec); });
}

// Holds, now and then, while a refused call is made, the calls of other threads inside the
// handlers of a pin that it names (they stay, see StayForProbes): it waits a moment for one to
// stay, then the call must return all the same.
class TProbe {
 public:
  explicit TProbe(const std::vector<TPinLog*>& logs) {
    if (tContext.Probing || !Chance(50)) return;
    for (TPinLog* log : logs) {
      {
        std::lock_guard lock(log->Mutex);
        if (!OthersInside(*log)) continue;
      }
      FLog = log;
      tContext.Probing = log;
      ++log->ProbesBegun;
      log->Parked.WaitFor(int(log->Parked) + 1, 2ms);
      return;
    }
  }
  ~TProbe() {
    if (!FLog) return;
    ++FLog->ProbesEnded;
    tContext.Probing = nullptr;
  }
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;

 private:
  TPinLog* FLog = nullptr;
};

// Makes a call that the pins refuse by `rule` (`link`: a link-making call) and checks the
// refusal; `pins` are the pins it names.
template <class TPinCall>
void CheckRefused(TRule rule, bool link, const std::string& what,
                  const std::vector<const TFJPin*>& pins, TPinCall call) {
  const TRefusedKind kind = KindOf(rule, link);
  const std::string where = what + " (" + kRefusedNames[kind] + ") on " + ThreadName();
  std::vector<TPinLog*> logs;
  for (const TFJPin* pin : pins) {
    if (const auto* sink = dynamic_cast<const TExSink*>(pin)) logs.push_back(sink->Log.get());
    if (const auto* state = dynamic_cast<const TExState*>(pin)) logs.push_back(state->Log.get());
  }
  TProbe probe(logs);
  // Ended first: a link call of another thread that ends in between counts as under way.
  const std::uint64_t ended = gChangesEnded;
  const std::uint64_t begun = gChangesBegun;
  const bool quiet = begun - ended == std::uint64_t(tContext.OwnChanges);
  const std::vector<const void*> before = quiet ? LinkView(pins) : std::vector<const void*>();
  const std::uint64_t hooks = tContext.HooksRun;
  const std::uint64_t deliveries = tContext.DeliveriesRun;
  std::string raised = "nothing";
  try {
    call();
  } catch (const std::exception& error) {
    raised = error.what();
  }
  if (raised != TextOf(rule))
    gFailures.Add(where + " raised \"" + raised + "\", not \"" + std::string(TextOf(rule)) + "\"");
  if (tContext.HooksRun != hooks) gFailures.Add(where + " ran hooks on its thread");
  if (tContext.DeliveriesRun != deliveries) gFailures.Add(where + " delivered on its thread");
  if (quiet) {
    const std::vector<const void*> after = LinkView(pins);
    if (gChangesBegun == begun && after != before)
      gFailures.Add(where + " changed the links of the pins it names");
  }
  ++gRefused[kind];
}

// Pins at hand where a refused call is tried: those of the handler or hook (null: none).
struct TAtHand {
  TExSource* Source = nullptr;
  TExSink* Sink = nullptr;
  TExState* State = nullptr;
  TExState* OtherState = nullptr;
};

// Makes a link-making call that the pins refuse here, of a kind drawn at random among Connect,
// ConnectAfter, SetSourcePin, SetSinks and a state pin's Connect and SetPins, on the pins at
// hand. The rule on locks applies where `hand`'s source and state pin are the held owner's.
void TryRefusedLink(const TAtHand& hand) {
  TExSource* source = hand.Source;
  TExSink* sink = hand.Sink;
  TExState* state = hand.State;
  TExState* other = hand.OtherState;
  const auto refuse = [](const TComponent* owner, const std::string& what,
                         const std::vector<const TFJPin*>& pins, auto call) {
    if (const std::optional<TRule> rule = RuleHere(true, false, owner))
      CheckRefused(*rule, true, what, pins, call);
  };
  switch (Draw(6)) {
    case 0:
      if (source && sink)
        refuse(OwnerOf(*source), "Connect", {source, sink}, [&] { source->Connect(*sink); });
      break;
    case 1:
      if (source && sink)
        refuse(OwnerOf(*source), "ConnectAfter", {source, sink},
               [&] { source->ConnectAfter(*sink, *sink); });
      break;
    case 2:
      if (source && sink)
        refuse(OwnerOf(*source), "SetSourcePin", {source, sink},
               [&] { sink->SetSourcePin(source); });
      break;
    case 3:
      if (source) {
        std::vector<TFJDispatchSinkPin*> sinks;
        if (sink && Chance(70)) sinks.push_back(sink);
        std::vector<const TFJPin*> named = {source};
        if (sink) named.push_back(sink);
        refuse(OwnerOf(*source), "SetSinks", named, [&] { source->SetSinks(sinks); });
      }
      break;
    case 4:
      if (state && other)
        refuse(OwnerOf(*state), "a state pin's Connect", {state, other},
               [&] { state->Connect(*other); });
      break;
    default:
      if (state) {
        std::vector<TFJStatePin*> pins;
        if (other && Chance(70)) pins.push_back(other);
        std::vector<const TFJPin*> named = {state};
        if (other) named.push_back(other);
        refuse(OwnerOf(*state), "SetPins", named, [&] { state->SetPins(pins); });
      }
      break;
  }
}

// The same for an unlinking call: a source's Disconnect and DisconnectAll, a sink's Disconnect
// and SetSourcePin(nullptr), a state pin's Disconnect and DisconnectAll, TFJPinList::Unlink,
// RBUnlinkPins and RBShutDownComponent (of `component`'s pins). A few draws, until one is refused
// here.
void TryRefusedUnlink(const TAtHand& hand, const TComponentRef& component) {
  TExSource* source = hand.Source;
  TExSink* sink = hand.Sink;
  TExState* state = hand.State;
  TExState* other = hand.OtherState;
  bool tried = false;
  // `owner`: whose holds the rule on locks counts, where that is known (a sink's source is not).
  const auto refuse = [&](bool statePin, const TComponent* owner, const std::string& what,
                          const std::vector<const TFJPin*>& pins, auto call) {
    const std::optional<TRule> rule = RuleHere(false, statePin, owner);
    if (!rule) return;
    tried = true;
    CheckRefused(*rule, false, what, pins, call);
  };
  for (int draw = 0; draw < 3 && !tried; ++draw) {
    switch (Draw(9)) {
      case 0:
        if (source && sink)
          refuse(false, OwnerOf(*source), "a source's Disconnect", {source, sink},
                 [&] { source->Disconnect(*sink); });
        break;
      case 1:
        if (source)
          refuse(false, OwnerOf(*source), "DisconnectAll", {source},
                 [&] { source->DisconnectAll(); });
        break;
      case 2:
        if (sink)
          refuse(false, nullptr, "a sink's Disconnect", {sink}, [&] { sink->Disconnect(); });
        break;
      case 3:
        if (sink)
          refuse(false, nullptr, "SetSourcePin(nullptr)", {sink},
                 [&] { sink->SetSourcePin(nullptr); });
        break;
      case 4:
        if (state && other)
          refuse(true, OwnerOf(*state), "a state pin's Disconnect", {state, other},
                 [&] { state->Disconnect(*other); });
        break;
      case 5:
        if (state)
          refuse(true, OwnerOf(*state), "a state pin's DisconnectAll", {state},
                 [&] { state->DisconnectAll(); });
        break;
      case 6:
        if (component) {
          const std::vector<std::shared_ptr<TFJPin>> listed = component->Extra.GetPins();
          if (listed.empty()) break;
          const std::shared_ptr<TFJPin>& pin = listed[std::size_t(Draw(int(listed.size())))];
          refuse(false, nullptr, "TFJPinList::Unlink", {pin.get()},
                 [&] { TFJPinList::Unlink({pin}); });
        }
        break;
      default:
        if (component) {
          TComponent& owner = *component;
          const std::vector<std::shared_ptr<TFJPin>> held = owner.Extra.GetPins();
          const TRBComponentPins pins = owner.AllPins(held);
          std::vector<const TFJPin*> named(pins.Sinks.begin(), pins.Sinks.end());
          named.insert(named.end(), pins.Sources.begin(), pins.Sources.end());
          bool stopped = false;
          if (Chance(50)) {
            refuse(owner.State != nullptr, &owner, "RBUnlinkPins", named,
                   [&] { RBUnlinkPins(pins); });
          } else {
            refuse(owner.State != nullptr, &owner, "RBShutDownComponent", named,
                   [&] { RBShutDownComponent(*owner.Lock, pins, [&] { stopped = true; }); });
          }
          if (stopped)
            gFailures.Add("a refused RBShutDownComponent of slot " + std::to_string(owner.Slot) +
                          " on " + ThreadName() + " stopped the component");
        }
        break;
    }
  }
}

// A handler or hook tries a link call (`link`) or an unlink where the pins refuse it: on the
// pins at hand, some replaced or completed by pins of live components (held for the call).
void TryRefused(bool link, TAtHand hand) {
  const TComponentRef a = PickComponent();
  const TComponentRef b = PickComponent();
  const TPins aPins = a ? PinsOf(*a) : TPins();
  const TPins bPins = b ? PinsOf(*b) : TPins();
  if (a && (!hand.Source || Chance(30))) hand.Source = PickSource(aPins);
  if (b && (!hand.Sink || Chance(30))) hand.Sink = PickOf(bPins.Sinks);
  if (a && a->State && (!hand.State || Chance(30))) hand.State = a->State.get();
  if (b && b->State && (!hand.OtherState || Chance(30))) hand.OtherState = b->State.get();
  if (hand.OtherState == hand.State) hand.OtherState = nullptr;
  if (link) {
    TryRefusedLink(hand);
  } else {
    TryRefusedUnlink(hand, a);
  }
}

// A hook of an exerciser pin tries a link call or an unlink now and then: both are refused.
void MaybeTryInHook(TExSource* source, TExSink* sink, TExState* state) {
  if (Chance(3)) TryRefused(Chance(50), {source, sink, state});
}

// ---------------------------------------------------------------------------------------------
// Sending

template <class TOp, class... TArgs>
std::shared_ptr<TOp> MakeOperation(TFJPin& sender, int senderId, TSenderKind kind,
                                   const TComponent& component, bool upstream, TArgs&&... args) {
  auto operation = std::make_shared<TOp>(std::forward<TArgs>(args)...);
  TTag& tag = operation->Tag;
  tag.Id = gNextId++;
  tag.SenderPin = senderId;
  tag.Sender = &sender;
  tag.Kind = kind;
  tag.SenderStrict = component.Strict;
  tag.SenderSlot = component.Slot;
  tag.Thread = tContext.Thread;
  tag.Seq = ++tContext.Seq;
  tag.Act = DrawAct(upstream);
  tag.Park = DrawPark();
  tag.SenderEvents = component.Events;
  tag.StopsAtSend = component.Events->Stops;
  return operation;
}

// An operation that its receivers only record: they neither act on it nor stay inside.
template <class TOp>
std::shared_ptr<TOp> MakePlainOperation(TFJPin& sender, int senderId, TSenderKind kind,
                                        const TComponent& component) {
  auto operation = MakeOperation<TOp>(sender, senderId, kind, component, false);
  operation->Tag.Act = TAct::None;
  operation->Tag.Park = TPark::None;
  return operation;
}

// Sends the source's next run operation: a start when stopped, else data, a range, a resume or
// the stop. The caller holds the source's runs and a share of its permit.
void SendNextRun(TExSource& source) {
  TRunGuard& runs = source.Runs;
  TFJOperationRef operation;
  const TComponent& component = source.Component;
  const auto make = [&](auto tagged) {
    tagged->Tag.Run = runs.Run;
    tagged->Tag.RunSeq = ++runs.Seq;
    operation = tagged;
  };
  if (!runs.Running) {
    ++runs.Run;
    runs.Running = true;
    make(MakeOperation<TExStart>(source, source.Id, TSenderKind::Source, component, false));
  } else {
    switch (DrawWeighted(std::array<int, 4>{60, 10, 6, 24})) {
      case 0:
        make(MakeOperation<TExData>(source, source.Id, TSenderKind::Source, component, false));
        break;
      case 1:
        make(MakeOperation<TExRange>(source, source.Id, TSenderKind::Source, component, false));
        break;
      case 2:
        make(MakeOperation<TExResume>(source, source.Id, TSenderKind::Source, component, false));
        break;
      default:
        runs.Running = false;
        make(MakeOperation<TExStop>(source, source.Id, TSenderKind::Source, component, false));
        break;
    }
  }
  TSendingOn sending(source, OwnerOf(source));
  source.Notify(operation);
}

// Holds a source's runs and a share of its permit for its lifetime, or not (Held()).
class TRunsHeld {
 public:
  TRunsHeld(TExSource& source, bool wait)
      : FSource(source), FHeld(MaySendOn(source) && source.Runs.Enter(wait)) {
    if (FHeld && !source.Permit.TryShare()) {
      source.Runs.Leave();
      FHeld = false;
    }
  }
  ~TRunsHeld() {
    if (!FHeld) return;
    FSource.Permit.Unshare();
    FSource.Runs.Leave();
  }
  bool Held() const { return FHeld; }
  TRunsHeld(const TRunsHeld&) = delete;
  TRunsHeld& operator=(const TRunsHeld&) = delete;

 private:
  TExSource& FSource;
  bool FHeld;
};

// From a handler: the next run operation unless another send holds the runs.
bool TrySendRun(TExSource& source) {
  TRunsHeld runs(source, false);
  if (runs.Held()) SendNextRun(source);
  return runs.Held();
}

// A notice: an operation outside the runs (as a pump request or an ignore-stream is), on a
// source or a state pin. A deep operation on the source may refuse it with the recursion error.
// Answers whether it went out to the pin's links (not skipped, nor refused so); a stop of the
// owner that refuses the send the locks back after that raises EFJOwnerStopped instead.
template <class TPin>
bool SendNotice(TPin& pin, TPark park, std::shared_ptr<TWantedUnlink> lockedPull = nullptr) {
  if (!MaySendOn(pin)) return false;
  constexpr bool kSource = std::is_same_v<TPin, TExSource>;
  auto notice = MakeOperation<TExNotice>(
      pin, pin.Id, kSource ? TSenderKind::Source : TSenderKind::State, pin.Component, false);
  if (park != TPark::None) notice->Tag.Park = park;
  if constexpr (!kSource) notice->Tag.SenderLog = pin.Log;
  notice->Tag.LockedPull = std::move(lockedPull);
  TExpect expect;
  if constexpr (kSource) expect.Deep.emplace_back(pin);
  try {
    TSendingOn sending(pin, OwnerOf(pin));
    pin.Notify(notice);
  } catch (const EFJOwnerStopped&) {
    throw;
  } catch (const EFJException& error) {
    if (!Expected(expect, error.what()))
      gFailures.Add("a notice on pin " + std::to_string(pin.Id) + " raised \"" + error.what() +
                    "\"");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Receiving

// Keeps a line on each delivery into a pin (under the log's mutex).
void Remember(TPinLog& log, const TFJOperationRef& operation, const TTag* tag,
              const char* what = "") {
  std::string line = "link " + std::to_string(log.Epoch) + " on " + ThreadName() + ": " +
                     typeid(*operation).name() + what;
  if (tag)
    line += " from pin " + std::to_string(tag->SenderPin) + ", thread " +
            std::to_string(tag->Thread) + " #" + std::to_string(tag->Seq) + " run " +
            std::to_string(tag->Run);
  AddHistory(log, std::move(line));
}

// Whether this thread's link call makes the link: it delivers the link's catch-up.
bool MakingHere(const TLinkRec& rec) {
  return std::any_of(tContext.Making.begin(), tContext.Making.end(),
                     [&](const auto& item) { return item.second.get() == &rec; });
}

// Ends the time in which this thread makes the links that `ends` picks (from the first `from`).
template <class TPick>
void EndMaking(TPick ends, std::size_t from = 0) {
  for (std::size_t i = from; i < tContext.Making.size(); ++i) {
    const auto& [log, rec] = tContext.Making[i];
    std::lock_guard lock(log->Mutex);
    if (!rec->Making || !ends(*rec)) continue;
    rec->Making = false;
    rec->MadeUntil = gClock++;
  }
}

// A link call of this thread into sinks for the scope: once it returned, the links it made are
// open or gone.
class TLinkCall {
 public:
  TLinkCall() : FFrom(tContext.Making.size()) {}
  ~TLinkCall() {
    EndMaking([](const TLinkRec&) { return true; }, FFrom);
    tContext.Making.resize(FFrom);
  }
  TLinkCall(const TLinkCall&) = delete;
  TLinkCall& operator=(const TLinkCall&) = delete;

 private:
  std::size_t FFrom;
};

// A link was announced to a sink (the first operation through it, from its source or from a
// converter's output): records it with its gate, which the announcing pin, sending, still lists,
// as being made by this thread.
void OnSinkAnnounced(const std::shared_ptr<TPinLog>& log, TFJPin& sink,
                     const TFJOperationRef& operation, const TTag& tag) {
  const ILinkEnd& end = EndOf(*tag.Sender);
  const std::shared_ptr<TFJLinkGate> gate = end.GateTo(sink);
  auto rec = std::make_shared<TLinkRec>();
  rec->ConverterInput = end.ConverterInput();
  if (rec->ConverterInput) rec->ConvertedFrom = tContext.LinkingFrom;
  if (gate) {
    std::lock_guard lock(gGatesMutex);
    rec->Gate = GateRecOf(gate);
  }
  const bool fromSource = tag.Kind == TSenderKind::Source;
  {
    std::lock_guard lock(log->Mutex);
    rec->Epoch = ++log->Epoch;
    Remember(*log, operation, &tag, " announcing");
    rec->LinkingThread = tContext.Thread;
    rec->Making = true;
    if (fromSource) {
      rec->SourceId = tag.SenderPin;
      rec->Made = gMade++;
      log->BySource[rec->SourceId] = rec;
    }
    log->Current = rec;
    log->Links.push_back(rec);
  }
  tContext.Making.emplace_back(log, rec);
  if (fromSource) RecordLinkOf(rec->SourceId, log, rec);
}

// The source's announcement came through the converter whose output is the sink's link: the
// link now has its source, and the link of the converter's input its gate.
void OnAnnouncedThroughConverter(const std::shared_ptr<TPinLog>& log,
                                 const TFJOperationRef& operation, const TTag& tag) {
  std::shared_ptr<TLinkRec> rec;
  {
    std::lock_guard lock(log->Mutex);
    Remember(*log, operation, &tag, " passed on");
    rec = log->Current;
    if (!rec || rec->SourceId != 0 || !rec->ConverterInput) return;
  }
  const std::shared_ptr<TFJLinkGate> gate = EndOf(*tag.Sender).GateTo(*rec->ConverterInput);
  std::shared_ptr<TGateRec> gateRec;
  if (gate) {
    std::lock_guard lock(gGatesMutex);
    gateRec = GateRecOf(gate);
  }
  {
    std::lock_guard lock(log->Mutex);
    if (log->Current != rec) return;
    rec->SourceId = tag.SenderPin;
    rec->Made = gMade++;
    rec->InputGate = gateRec;
    log->BySource[rec->SourceId] = rec;
  }
  RecordLinkOf(rec->SourceId, log, rec);
}

// The thread that delivers `operation` through the link (under the log's mutex): its sender, but
// for the start, stop and kept operations that the catch-up of a link being made delivers on the
// linking thread; and no other thread while the link is being made (it is not open to them yet),
// nor later a send that took its links before that (before the open: it skips the link).
void CheckDeliveringThread(TPinLog& log, const TLinkRec& rec, const IFJNotifyOperation& operation,
                           const TTag& tag) {
  const std::string what = std::string(typeid(operation).name()) + " of thread " +
                           std::to_string(tag.Thread) + " #" + std::to_string(tag.Seq);
  const std::string link = "link " + std::to_string(rec.Epoch);
  const bool catchUp = CaughtUp(operation) && MakingHere(rec);
  if (tag.Thread != tContext.Thread && !catchUp)
    Fail(log, what + " was delivered through " + link + " by " + ThreadName() +
                  (MakingHere(rec) ? ", which makes the link" : ", not its sender"));
  if (rec.LinkingThread == tContext.Thread) return;
  const std::uint64_t taken = tag.LinksTaken;
  if (rec.Making)
    Fail(log, what + " reached " + link + " on " + ThreadName() + " while thread " +
                  std::to_string(rec.LinkingThread) + " was making it");
  else if (taken != 0 && taken < rec.MadeUntil)
    Fail(log, what + " reached " + link + " on " + ThreadName() +
                  ", though its send took its links before thread " +
                  std::to_string(rec.LinkingThread) + " opened the link");
}

// A stop without the exerciser's tag (under the log's mutex): only a catch-up sends one, for the
// run the sink was told of when the source no longer keeps that run's stop (two runs ended between
// two of the linking thread's checks), on the linking thread into the link it makes.
void CheckPlainStop(TPinLog& log) {
  std::shared_ptr<TLinkRec> rec;
  for (auto item = log.Links.rbegin(); item != log.Links.rend() && !rec; ++item)
    if ((*item)->Gate && (*item)->Gate->Gate->DeliveringHere()) rec = *item;
  if (!rec || !MakingHere(*rec)) {
    Fail(log, "a plain stop arrived on " + ThreadName() +
                  ", not from the catch-up of a link that thread makes");
    return;
  }
  if (log.Strict && rec->Run == 0)
    Fail(log, "the catch-up's plain stop arrived through link " + std::to_string(rec->Epoch) +
                  " while no run ran");
  rec->Run = 0;
}

// An unlink stop: the last operation of the link that its gate names, once, through that link.
std::shared_ptr<TLinkRec> CheckUnlinkStop(TPinLog& log, const TExStop& stop, const TTag& tag) {
  std::shared_ptr<TLinkRec> rec;
  for (auto item = log.Links.rbegin(); item != log.Links.rend() && stop.Gate; ++item)
    if ((*item)->Gate && (*item)->Gate->Gate == stop.Gate) {
      rec = *item;
      break;
    }
  const std::string from = " from source " + std::to_string(tag.SenderPin);
  if (!rec) {
    Fail(log, "an unlink stop" + from + " came through a link never announced to the pin");
    return nullptr;
  }
  const std::string link = " of link " + std::to_string(rec->Epoch);
  if (rec->SourceId != tag.SenderPin)
    Fail(log, "the unlink stop" + link + from + ", which links it to source " +
                  std::to_string(rec->SourceId));
  if (rec->UnlinkStopped) Fail(log, "a second unlink stop" + link + from);
  if (rec->Marked)
    Fail(log, "the unlink stop" + link + " arrived after " + rec->MarkedHow +
                  " returned on thread " + std::to_string(rec->MarkedBy));
  CheckDeliveringThread(log, *rec, stop, tag);
  rec->UnlinkStopped = true;
  rec->StopWaited = stop.Waited;
  rec->Run = 0;
  return rec;
}

// The order of one sender's operations through a link (under the log's mutex): each once, in
// the sender's order.
void CheckSequence(TPinLog& log, std::map<std::pair<int, int>, std::uint64_t>& lastSeq,
                   const TTag& tag) {
  std::uint64_t& last = lastSeq[{tag.SenderPin, tag.Thread}];
  if (last >= tag.Seq)
    Fail(log, "operation " + std::to_string(tag.Seq) + " of thread " + std::to_string(tag.Thread) +
                  " arrived after " + std::to_string(last) + " (twice or out of order)");
  last = tag.Seq;
}

// A strict sink's checks of the runs through a link: start, data, ranges and resumes, stop, each
// of the run it belongs to, in the order the source sent them (the sends of a source's runs
// never overlap), also those that a catch-up delivers: the stop of the run the sink was told of,
// then the current start, then the kept range and resume.
void CheckRun(TPinLog& log, TLinkRec& rec, const TFJOperationRef& operation, const TTag& tag) {
  const std::string run = std::to_string(tag.Run);
  if (tag.RunSeq != 0) {
    if (tag.RunSeq <= rec.RunSeq)
      Fail(log, std::string(typeid(*operation).name()) + " of run " + run + ", the source's run " +
                    "operation " + std::to_string(tag.RunSeq) + ", arrived after its operation " +
                    std::to_string(rec.RunSeq));
    rec.RunSeq = tag.RunSeq;
  }
  if (operation->IsType<TFJStartOperation>()) {
    if (rec.Run != 0) Fail(log, "a start arrived while run " + std::to_string(rec.Run) + " ran");
    rec.Run = tag.Run;
  } else if (operation->IsType<TFJStopOperation>()) {
    if (rec.Run != tag.Run)
      Fail(log, "the stop of run " + run + " arrived in run " + std::to_string(rec.Run));
    rec.Run = 0;
  } else if (tag.Run != 0 && rec.Run != tag.Run) {
    Fail(log, std::string(typeid(*operation).name()) + " of run " + run + " arrived in run " +
                  std::to_string(rec.Run));
  }
}

// A sink's checks of one delivery (not an announcement), under its log's mutex. Answers the link
// it came through, found by its gate: the stop's, or the one this thread delivers through.
std::shared_ptr<TLinkRec> CheckSinkDelivery(TPinLog& log, const TFJOperationRef& operation,
                                            const TTag* tag) {
  Remember(log, operation, tag);
  if (!tag) {
    if (operation->IsType<TFJStopOperation>()) CheckPlainStop(log);
    return nullptr;
  }
  if (const auto* stop = operation->As<TExStop>(); stop && stop->Unlink)
    return CheckUnlinkStop(log, *stop, *tag);
  std::shared_ptr<TLinkRec> rec = DeliveredThrough(log, tag->SenderPin);
  if (!rec) {
    Fail(log, "a delivery from source " + std::to_string(tag->SenderPin) +
                  " came through a link never announced to the pin");
    return nullptr;
  }
  CheckDeliveringThread(log, *rec, *operation, *tag);
  const std::string link = " through link " + std::to_string(rec->Epoch);
  if (rec->Marked)
    Fail(log, "a delivery arrived" + link + " after " + rec->MarkedHow + " returned on thread " +
                  std::to_string(rec->MarkedBy));
  if (rec->UnlinkStopped && rec->StopWaited)
    Fail(log, "a delivery arrived" + link + " after its unlink stop");
  if (!log.Strict) return rec;
  CheckSequence(log, rec->LastSeq, *tag);
  CheckRun(log, *rec, operation, *tag);
  return rec;
}

// A link between state pins was announced to `pin` by the other one (tag.SenderLog): one record
// in each pin's log, with the link's gate, which the announcing pin, sending, still lists, as
// being made by this thread until the announcement's handler returns (EndStateMaking). Answers
// both records, or none.
using TStateRecs = std::array<std::pair<std::shared_ptr<TPinLog>, std::shared_ptr<TLinkRec>>, 2>;
std::optional<TStateRecs> OnStateAnnounced(const std::shared_ptr<TPinLog>& log, const TFJPin& pin,
                                           const TFJOperationRef& operation, const TTag& tag) {
  const std::shared_ptr<TPinLog>& other = tag.SenderLog;
  if (!other) return std::nullopt;
  auto mine = std::make_shared<TLinkRec>();
  auto theirs = std::make_shared<TLinkRec>();
  if (const auto gate = static_cast<const TExState*>(tag.Sender)->GateTo(pin)) {
    std::lock_guard lock(gGatesMutex);
    mine->Gate = theirs->Gate = GateRecOf(gate);
  }
  mine->Twin = theirs;
  theirs->Twin = mine;
  mine->TwinLog = other;
  theirs->TwinLog = log;
  mine->SourceId = other->PinId;
  theirs->SourceId = log->PinId;
  mine->Made = theirs->Made = gMade++;
  const TStateRecs recs = {std::pair(log, mine), std::pair(other, theirs)};
  for (const auto& [pinLog, rec] : recs) {
    std::lock_guard lock(pinLog->Mutex);
    rec->Epoch = ++pinLog->Epoch;
    rec->LinkingThread = tContext.Thread;
    rec->Making = true;
    if (pinLog == log) Remember(*log, operation, &tag, " announcing");
    pinLog->BySource[rec->SourceId] = rec;
    pinLog->Current = rec;
    pinLog->Links.push_back(rec);
  }
  return recs;
}

// The announcement's handler of a state link returns: the link opens right after.
void EndStateMaking(const TStateRecs& recs) {
  for (const auto& [pinLog, rec] : recs) {
    std::lock_guard lock(pinLog->Mutex);
    rec->Making = false;
  }
}

// A state pin's checks: state pins keep nothing, so one sender's operations arrive once and in
// order over all its links, each on its sender's thread; none through a link while another thread
// makes it, nor once a waiting unlink of it returned.
std::shared_ptr<TLinkRec> CheckStateDelivery(TPinLog& log, const TFJOperationRef& operation,
                                             const TTag* tag) {
  Remember(log, operation, tag);
  if (!tag || tag->Kind != TSenderKind::State) return nullptr;
  std::shared_ptr<TLinkRec> rec = LinkFrom(log, tag->SenderPin);
  const std::string what = std::string(typeid(*operation).name()) + " of thread " +
                           std::to_string(tag->Thread) + " #" + std::to_string(tag->Seq);
  if (tag->Thread != tContext.Thread)
    Fail(log, "the state operation " + what + " was delivered by " + ThreadName());
  if (rec && rec->Making && rec->LinkingThread != tContext.Thread)
    Fail(log, "the state operation " + what + " reached link " + std::to_string(rec->Epoch) +
                  " on " + ThreadName() + " while thread " + std::to_string(rec->LinkingThread) +
                  " was making it");
  if (rec && rec->Marked)
    Fail(log, "a state operation arrived through link " + std::to_string(rec->Epoch) + " after " +
                  rec->MarkedHow + " returned on thread " + std::to_string(rec->MarkedBy));
  CheckSequence(log, log.StateSeq, *tag);
  return rec;
}

// ---------------------------------------------------------------------------------------------
// Wanted unlinks
//
// A hook that holds a removal asks now and then for an unlink that should wait for the removal,
// and stays a moment for another thread to make it: an unlink that waits begins and stays until
// the hook went on, one that does not returns meanwhile, marks the link, and the hooks still to
// run, or the calls still inside, fail the marks' checks. The next thread at the top level makes
// it (MakeWantedUnlink), on the pins of live components, found by their ids. The handler of a new
// link's announcement asks the same way for a pull under a lock (PullUnderLock).
enum class TWantedKind : std::uint8_t {
  Plain,
  // First a notice on the source whose handlers unlink the sink by the source's Disconnect from
  // inside that send, which waits for none of the source's links: the link into a converter that
  // fed the sink goes so.
  AfterSend,
  // Made by the catch-up's handler of a new link of the source to another sink (UnlinkInCatchUp),
  // once the asking thread's send on the source is under way (Sending): it skips that link.
  InCatchUp,
  // Made by the handler of a notice on a new link of another source to the sink, from inside
  // that send (UnlinkAlongside), beside the asking handler left inside a removed link of the sink.
  Alongside,
  // No unlink: a pull through the sink's link that the asking announcement handler's thread is
  // making, made holding the sink owner's write lock (PullUnderSinkLock), which answers False at
  // once; the asking handler then takes that lock (PullUnderLockInCatchUp).
  PullUnderLock,
};
struct TWantedUnlink {
  int SourceId = 0;  // the source whose Disconnect of the sink is wanted; 0: the sink's own unlink
  int SinkId = 0;    // the sink's PinId
  TWantedKind Kind = TWantedKind::Plain;
  TEventCount Begun;     // the unlink begins (InCatchUp: the catch-up; PullUnderLock: the pull)
  TEventCount Returned;  // it returned, and its links are marked
  TEventCount Sending;   // InCatchUp: the asking thread sends on the source
  // InCatchUp: the pins, found by the thread that makes it.
  TExSource* Source = nullptr;
  TExSink* Sink = nullptr;
  // Alongside: the sink's claim, held by the asking handler for both (the thread that makes it
  // takes it over); the link whose handler unlinks, known once it begins.
  std::shared_ptr<TClaim> Claim;
  std::shared_ptr<TGateRec> Gate;
  // PullUnderLock: the pull's answer (-1 while it did not return, 1 for True), whether the
  // source's handler ran for it, and how often the notice that handler sends reached the sink.
  std::atomic<int> Answer{-1};
  std::atomic<bool> Reached{false};
  std::atomic<int> Arrived{0};
};
std::mutex gWantedMutex;
std::shared_ptr<TWantedUnlink> gWanted;  // the one asked for and not taken yet; under the mutex
std::atomic<bool> gHasWanted{false};

std::shared_ptr<TWantedUnlink> Want(int sourceId, int sinkId,
                                    TWantedKind kind = TWantedKind::Plain) {
  auto wanted = std::make_shared<TWantedUnlink>();
  wanted->SourceId = sourceId;
  wanted->SinkId = sinkId;
  wanted->Kind = kind;
  return wanted;
}

// Asks for an unlink unless another is asked for, and stays until it began (for `begin` at
// most), and, `untilReturned`, until it returned, a moment at most; false when it did not begin.
bool AwaitWanted(const std::shared_ptr<TWantedUnlink>& wanted, bool untilReturned,
                 std::chrono::milliseconds begin = 4ms) {
  {
    std::lock_guard lock(gWantedMutex);
    if (gWanted) return false;
    gWanted = wanted;
    gHasWanted = true;
  }
  const bool begun = wanted->Begun.WaitFor(1, begin);
  if (begun && untilReturned) wanted->Returned.WaitFor(1, 3ms);
  std::lock_guard lock(gWantedMutex);
  if (gWanted == wanted) {
    gWanted.reset();
    gHasWanted = false;
  }
  return begun;
}

// Takes the unlink asked for, if any.
std::shared_ptr<TWantedUnlink> TakeWanted() {
  if (!gHasWanted) return nullptr;
  std::lock_guard lock(gWantedMutex);
  gHasWanted = false;
  return std::move(gWanted);
}

// ---------------------------------------------------------------------------------------------
// Handlers

// The thread is inside a call through a link into `Log`'s pin for the scope: counted in the
// link's record, and checked again when it leaves.
class TCallScope {
 public:
  explicit TCallScope(TCall call) : FLog(call.Log), FRec(call.Rec) {
    tContext.Calls.push_back(std::move(call));
  }
  ~TCallScope() {
    tContext.Calls.pop_back();
    if (!FRec || !FLog) return;
    std::lock_guard lock(FLog->Mutex);
    --FRec->Inside[tContext.Thread];
    if (FRec->Marked && FRec->MarkedBy != tContext.Thread)
      Fail(*FLog, "a call of " + ThreadName() + " through link " + std::to_string(FRec->Epoch) +
                      " left the pin's handler after " + FRec->MarkedHow + " returned on thread " +
                      std::to_string(FRec->MarkedBy));
  }
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

 private:
  std::shared_ptr<TPinLog> FLog;
  std::shared_ptr<TLinkRec> FRec;
};

// A delivery or upstream call into the pin stays while refused calls of other threads that name
// the pin, begun before, are under way (TProbe): a refused call that waited for it would never
// return. Not for a probe of this very thread (a refused call that delivers is reported so).
void StayForProbes(TPinLog& log) {
  const int begun = log.ProbesBegun;
  if (int(log.ProbesEnded) >= begun || tContext.Probing == &log) return;
  ++log.Parked;
  log.ProbesEnded.WaitFor(begun);
}

// Waits inside a handler for what the operation asks, for a while at most.
void Park(const TTag& tag, const std::shared_ptr<TEvents>& receiver, TPinLog& log) {
  StayForProbes(log);
  switch (tag.Park) {
    case TPark::None:
      break;
    case TPark::Briefly:
      receiver->Stops.WaitFor(int(receiver->Stops) + 1, 1ms);
      break;
    case TPark::UntilSenderStopped:
      tag.SenderEvents->Stops.WaitFor(tag.StopsAtSend + 1, 20ms);
      break;
    case TPark::UntilReceiverShutDown:
      receiver->ShutDowns.WaitFor(int(receiver->ShutDowns) + 1, 20ms);
      break;
    case TPark::UntilUnlinked:
      if (log.UnlinksBegun.WaitFor(int(log.UnlinksBegun) + 1, 20ms))
        receiver->ShutDowns.WaitFor(int(receiver->ShutDowns) + 1, 3ms);
      break;
  }
}

// Stays a moment for an unlink of the pin to begin on another thread: the link that is being
// made or served is then removed meanwhile.
void ParkUntilUnlinkBegins(TPinLog& log) {
  log.UnlinksBegun.WaitFor(int(log.UnlinksBegun) + 1, 2ms);
}

bool StopAllowedHere() {
  return Held() == 0 && tContext.Linking == 0;
}

// Whether a handler may make an unlink that waits: the pins take it (outside hooks and upstream
// calls, holding no lock but those that its sends gave up), and it waits for nothing that waits
// for it (outside a link call: another thread's removal of the link it makes waits for it).
bool MayWaitHere() {
  return tContext.Hooks == 0 && tContext.Upstream == 0 && !HoldsNow() && tContext.Linking == 0;
}
// Whether a handler may unlink `sink`: any unlink of a sink waits for the calls into it that
// earlier removals left, and for its current link's unless the thread is inside a send of that
// link's source. So only with the sink ranking above every call the thread is inside (but those
// into the sink itself), under the sink's claim.
bool HandlerMayUnlink(const TPinLog& sink) {
  return MayWaitHere() && sink.Slot > MaxRank(&sink);
}
// The same for every link of a source, whose sinks rank above its slot.
bool HandlerMayUnlinkAll(const TExSource& source) {
  return MayWaitHere() && source.Component.Slot >= MaxRank();
}
// The same for a link between state pins, which ranks above every slot: not from inside a
// delivery of a state pin (the pins refuse it there).
bool HandlerMayUnlinkStates() {
  return MayWaitHere() && MaxRank() < kStateRank;
}

// Whether the thread is inside a send of the exerciser's source `sourceId`.
bool SendingOnSource(int sourceId) {
  for (const TFJPin* pin : tContext.Sending)
    if (const auto* source = dynamic_cast<const TExSource*>(pin); source && source->Id == sourceId)
      return true;
  for (const TCall& call : tContext.Calls)
    if (const auto* source = dynamic_cast<const TExSource*>(call.Source);
        source && source->Id == sourceId)
      return true;
  return false;
}

TExpect LinkExpect(const TExSource& source, const TExSink& sink) {
  TExpect expect;
  expect.Limit = source.MaxLinks >= 0;
  expect.Factory = sink.Stream == IExerciserCStream::IID && source.Stream != sink.Stream;
  return expect;
}

// How a link call went, and the sink's link attempt that it was (LinkAttempts).
enum class TLinkResult { Refused, Raised, Removed, Linked };
struct TLinkAttempt {
  TLinkResult Result = TLinkResult::Refused;
  int Attempt = 0;
  bool Alone = false;  // no other link call on the sink was under way when it began
};

// The sink's count of link calls when none is under way, else -1.
int QuietAttempts(const TPinLog& log) {
  const int attempts = log.LinkAttempts;
  return attempts == log.LinkEnds ? attempts : -1;
}

// The pull that another thread made holding the sink owner's write lock, through the link that
// this thread's link call was making, while the announcement's handler waited for that lock
// (PullUnderLockInCatchUp): it answered False at once, as through no link, without running the
// source's handler, so nothing that handler sends reached the sink, neither then nor once the link
// opened. (Before the link opens, only the linking thread calls through it.)
void CheckLockedPull(TExSink& sink) {
  const std::shared_ptr<TWantedUnlink> wanted = std::exchange(tContext.LockedPull, nullptr);
  if (!wanted) return;
  const int answer = wanted->Answer;
  const bool reached = wanted->Reached;
  const int arrived = wanted->Arrived;
  if (answer == 0 && !reached && arrived == 0) return;
  std::lock_guard lock(sink.Log->Mutex);
  Fail(*sink.Log, "a pull of another thread under the owner's lock through the link being made " +
                      std::string(answer == 1 ? "answered True" : "") +
                      (reached ? " reached the source's handler" : "") +
                      (arrived > 0 ? ", and the notice that handler sent reached the pin " +
                                         std::to_string(arrived) + " times"
                                   : ""));
}

// Links `source` to `sink` (`variant`: Connect, ConnectAfter, the sink's SetSourcePin), holding
// the permits of both; Refused when a permit was.
TLinkAttempt LinkPins(TExSource& source, TExSink& sink, const TExpect& expect,
                      const std::string& what, int variant, TExSink* after = nullptr) {
  TShares shares{&source.Permit, &sink.Permit};
  if (!shares.Held()) return {};
  TChangeScope change;
  TLinking linking;
  bool alone;
  int attempt;
  {
    // One step, so that of two calls that begin at once only one may find none under way.
    std::lock_guard lock(sink.Log->Mutex);
    alone = QuietAttempts(*sink.Log) >= 0;
    attempt = ++sink.Log->LinkAttempts;
  }
  NoteBegun(*sink.Log, what + " from pin " + std::to_string(source.Id));
  TLinkingFrom from(source);
  tContext.LockedPull.reset();
  // What a call that raises before it changes a link must leave as it was.
  const std::uint64_t hooks = tContext.HooksRun;
  const std::uint64_t deliveries = tContext.DeliveriesRun;
  // Ended first: an unlink that ends in between counts as under way.
  const int unlinksEnded = sink.Log->UnlinksEnded;
  const int bulkEnded = gBulkEnded;
  const int unlinks = sink.Log->UnlinksBegun;
  const int bulk = gBulkBegun;
  const bool unlinking = unlinksEnded != unlinks || bulkEnded != bulk;
  const TFJDispatchSourcePin* const sourceBefore = sink.GetSourcePin();  // only compared
  bool stands = true;
  bool returned;
  {
    TLinkCall call;
    returned = Guarded(expect, what, [&] {
      switch (variant) {
        case 0:
          stands = source.Connect(sink);
          break;
        case 1:
          stands = source.ConnectAfter(sink, after ? *after : sink);
          break;
        default:
          sink.SetSourcePin(&source);
          break;
      }
    });
  }
  const TFJDispatchSourcePin* const sourceAfter = sink.GetSourcePin();
  ++sink.Log->LinkEnds;
  CheckLockedPull(sink);
  // The stream types, the converter and the link limit are checked before a link changes: a call
  // that raises for one of them ran no hook and delivered nothing on this thread, and, where no
  // other link call on the sink was under way, left the sink's source as it was (or unlinked, where
  // another unlink was under way or began meanwhile).
  const std::string& raised = tContext.Raised;
  if (!returned &&
      (raised == kFactoryText || raised == kNoConverterText || raised == kNoMoreLinksText)) {
    const std::string failed = "a link call that raised \"" + raised + "\" ";
    std::lock_guard lock(sink.Log->Mutex);
    if (tContext.HooksRun != hooks) Fail(*sink.Log, failed + "ran hooks on " + ThreadName());
    if (tContext.DeliveriesRun != deliveries)
      Fail(*sink.Log, failed + "delivered on " + ThreadName());
    const bool unlinked =
        !sourceAfter && (unlinking || int(sink.Log->UnlinksBegun) != unlinks || gBulkBegun != bulk);
    if (alone && sink.Log->LinkAttempts == attempt && sourceAfter != sourceBefore && !unlinked)
      Fail(*sink.Log, failed + "changed the pin's source");
  }
  // SetSourcePin does not answer whether the link stands.
  const TLinkResult result = !returned ? TLinkResult::Raised
                             : stands  ? TLinkResult::Linked
                                       : TLinkResult::Removed;
  return {result, attempt, alone};
}

// The serving source unlinks another sink, which does not wait for that link (the first limit)
// but for the calls that earlier removals left in the other sink.
void UnlinkOtherSink(TExSource& source) {
  TComponentRef other = gSlots.Get(Draw(kSlots));
  if (!other || other->Strict) return;
  TExSink& sink = *other->Sinks[std::size_t(Draw(2))];
  if (!HandlerMayUnlink(*sink.Log)) return;
  TClaim claim(sink.Claim);
  if (!claim.Held()) return;
  TChangeScope change;
  TUnlinkNotes note(*sink.Log, "a handler's unlink by the serving source");
  Guarded({}, "a handler's unlink of another sink", [&] { source.Disconnect(sink); });
}

// The links into the sink from converters made for `source` whose removal had begun (the sink's
// own unlink, or a removal of the link into the converter, is removing them): a Disconnect of the
// sink by the source that begins now waits for them, as for the source's own links.
std::vector<std::shared_ptr<TLinkRec>> DepartingConverted(TPinLog& log, const TExSource& source) {
  std::vector<std::shared_ptr<TLinkRec>> departing;
  std::lock_guard lock(log.Mutex);
  for (const std::shared_ptr<TLinkRec>& rec : log.Links) {
    if (rec->ConverterInput && rec->Gate && rec->From() == source.Id &&
        rec->Gate->Gate->Departing())
      departing.push_back(rec);
  }
  return departing;
}

// Marks the links that an unlink of `log`'s sink waited for once it returned. The sink's own
// (its Disconnect, SetSourcePin(nullptr)) ends every link the sink had when it began: the current
// one, and those whose removal earlier left calls under way. A source's Disconnect of it
// (`sourceEnd`) ends that source's links to the sink (through a converter, also the converter's
// link to the sink that was `departing` when it began), and those that were removed before it
// began. Neither ends a link one of whose senders the thread is inside: the removal does not wait
// for it, nor does the wait for earlier removals. A thread that delivers into the sink waits for
// no earlier removal (another delivery may be waiting the same way for it: two handlers unlinking
// the pin that serves them): none ends.
void MarkSinkUnlinked(TPinLog& log,
                      const std::vector<std::pair<std::shared_ptr<TLinkRec>, bool>>& links,
                      const TExSource* sourceEnd, const std::string& how,
                      const std::vector<std::shared_ptr<TLinkRec>>& departing = {}) {
  for (const TCall& call : tContext.Calls)
    if (call.Into == &log && call.Source) return;
  for (const auto& [rec, removed] : links) {
    int sourceId;
    {
      std::lock_guard lock(log.Mutex);
      sourceId = rec->SourceId;
    }
    if (sourceId == 0 || SendingOnSource(sourceId)) continue;
    if (sourceEnd && sourceId != sourceEnd->Id && !removed) continue;
    Mark(log, *rec, how, sourceEnd != nullptr && sourceId == sourceEnd->Id);
  }
  if (!sourceEnd || SendingOnSource(sourceEnd->Id)) return;
  for (const std::shared_ptr<TLinkRec>& rec : departing) Mark(log, *rec, how, false);
}

// Unlinks a sink (`variant`: its Disconnect, SetSourcePin(nullptr), or `source`'s Disconnect of
// it), then marks the links that the unlink waited for.
void UnlinkSinkChecked(TExSink& sink, TExSource* source, int variant, const std::string& who) {
  static constexpr const char* kHow[] = {"the sink's Disconnect", "SetSourcePin(nullptr)",
                                         "the source's Disconnect"};
  if (variant == 2 && !source) return;
  TChangeScope change;
  const auto links = SinkLinks(*sink.Log);
  const auto departing = variant == 2 ? DepartingConverted(*sink.Log, *source)
                                      : std::vector<std::shared_ptr<TLinkRec>>();
  const std::string how = who + kHow[variant];
  TUnlinkNotes note(*sink.Log, how);
  Guarded({}, how, [&] {
    switch (variant) {
      case 0:
        sink.Disconnect();
        break;
      case 1:
        sink.SetSourcePin(nullptr);
        break;
      default:
        source->Disconnect(sink);
        break;
    }
  });
  // A hook that threw did not stop the removal.
  MarkSinkUnlinked(*sink.Log, links, variant == 2 ? source : nullptr, how, departing);
}

// Unlinks every link of a source, then marks the links it made as the record has them: the
// removal waits for them all, those that other threads removed earlier included.
void UnlinkAllChecked(TExSource& source, const std::string& how) {
  TChangeScope change;
  const TLinkRefs links = LinksOf(source.Id);
  TUnlinkNotes notes;
  for (const auto& [log, rec] : links) {
    bool current;
    {
      std::lock_guard lock(log->Mutex);
      current = rec == log->Current;
    }
    if (current) notes.Add(*log, how + " of " + source.EndName());
  }
  {
    TBulkUnlink bulk(source);
    Guarded({}, how, [&] { source.DisconnectAll(); });
  }
  for (const auto& [log, rec] : links) Mark(*log, *rec, how, true);
}

// Unlinks one link of a state pin (`other`'s), then marks it: the unlink waits for its calls.
void UnlinkStateChecked(TExState& state, TExState& other, const std::string& how) {
  TChangeScope change;
  std::shared_ptr<TLinkRec> rec;
  {
    std::lock_guard lock(state.Log->Mutex);
    rec = LinkFrom(*state.Log, other.Id);
  }
  Guarded({}, how, [&] { state.Disconnect(other); });
  if (rec) MarkStateLink(*state.Log, *rec, how);
}

// A delivery handler unlinks links of a source that does not serve it: the removal waits for
// the calls under way through them, those that earlier removals from inside a send left
// included. Sinks with calls of other threads still inside their handlers are taken more often.
// Now and then it unlinks two state pins instead.
void UnlinkUnrelated() {
  if (!MayWaitHere()) return;
  const std::vector<TComponentRef> all = gSlots.All();
  if (all.empty()) return;
  std::vector<TPins> held;
  for (const TComponentRef& component : all) held.push_back(PinsOf(*component));
  if (Chance(15)) {
    TComponent& a = *all[std::size_t(Draw(int(all.size())))];
    TComponent& b = *all[std::size_t(Draw(int(all.size())))];
    if (&a != &b && a.State && b.State && HandlerMayUnlinkStates())
      UnlinkStateChecked(*a.State, *b.State, "a handler's unlink of unrelated state pins");
    return;
  }
  if (Chance(20)) {
    TExSource& source = *PickSource(held[std::size_t(Draw(int(held.size())))]);
    if (!SendingHere(source) && HandlerMayUnlinkAll(source))
      UnlinkAllChecked(source, "a handler's DisconnectAll of an unrelated source");
    return;
  }
  // Sinks linked to a source this thread does not send on, as the record has them.
  std::vector<std::pair<TExSink*, int>> linked;
  std::vector<std::pair<TExSink*, int>> busy;
  for (const TPins& pins : held)
    for (TExSink* sink : pins.Sinks) {
      std::lock_guard lock(sink->Log->Mutex);
      const std::shared_ptr<TLinkRec>& current = sink->Log->Current;
      if (!current || current->SourceId == 0 || current->Marked ||
          SendingOnSource(current->SourceId))
        continue;
      linked.emplace_back(sink, current->SourceId);
      if (OthersInside(*sink->Log)) busy.emplace_back(sink, current->SourceId);
    }
  const auto& pool = !busy.empty() && Chance(70) ? busy : linked;
  if (pool.empty()) return;
  const auto [sink, sourceId] = pool[std::size_t(Draw(int(pool.size())))];
  if (!HandlerMayUnlink(*sink->Log)) return;
  TExSource* source = nullptr;
  for (const TPins& pins : held)
    for (TExSource* candidate : pins.Sources)
      if (candidate->Id == sourceId) source = candidate;
  // The source's Disconnect also waits for the calls that earlier removals of its other links
  // left, into sinks that may rank below the calls this thread is inside: only where none does.
  const bool bySource = source && HandlerMayUnlinkAll(*source);
  TClaim claim(sink->Claim);
  if (claim.Held())
    UnlinkSinkChecked(*sink, source, bySource ? Draw(3) : Draw(2), "a handler's unrelated ");
}

// Whether calls of other threads are still inside the sink's handler through a link that is gone,
// or whose removal ran `since` (a disconnect hook): an unlink of the sink waits for them (those
// that a removal from inside a send left). By default, a link that is going at all. Under the
// log's mutex.
bool HasLeftCalls(const TPinLog& log, THook since = kDisconnecting) {
  return std::any_of(log.Links.begin(), log.Links.end(), [&](const auto& rec) {
    if (rec->Marked || !OthersInside(*rec)) return false;
    if (rec != log.Current || rec->UnlinkStopped) return true;
    std::lock_guard lock(gGatesMutex);
    return rec->Gate && rec->Gate->Hooks[since] > 0;
  });
}

// The handler of a notice on a new link into `sink` (LinkToUnlinkAlongside) unlinks the sink from
// inside that send, under the claim that the asking handler holds for both: it waits for none of
// the source's links (the first limit), and once its own link is removed, for none that earlier
// removals left either (a thread inside one waits for none of them), the asking handler's among
// them, which unlinks the sink next (UnlinkBesideAnother).
void UnlinkAlongside(const TTag& tag, TExSink& sink) {
  TWantedUnlink& wanted = *tag.Alongside;
  if (!HandlerMayUnlink(*sink.Log) || tContext.Calls.empty()) return;
  const TCall& call = tContext.Calls.back();  // this delivery
  if (call.Into != sink.Log.get() || !call.Rec || !call.Rec->Gate) return;
  wanted.Gate = call.Rec->Gate;
  ++wanted.Begun;
  auto& source = *static_cast<TExSource*>(tag.Sender);
  UnlinkSinkChecked(sink, &source, Chance(50) ? 2 : Draw(2), "a handler's alongside a left one: ");
  ++wanted.Returned;
}

// A handler unlinks the sink that an operation names (see UnlinkInUnrelatedSend), or the sending
// source does (see MakeWantedUnlink): from inside its send that waits for none of its links (the
// first limit), so only where handlers unlink the sink's links without waiting. A notice that
// unlinks alongside a left handler does so only in the sink itself. The sender holds the sink
// while its send is under way, so only a handler inside that send on its thread unlinks: a notice
// that a fault delivered elsewhere (CheckDeliveringThread reports it) may meet the sink gone.
void UnlinkTarget(const TTag& tag, const TFJPin& pin) {
  const auto& targeted = tContext.SendingTargeted;
  if (!MayWaitHere() || std::find(targeted.begin(), targeted.end(), tag.Id) == targeted.end())
    return;
  TExSink& sink = *tag.Target;
  if (tag.Alongside) {
    if (&pin == &sink) UnlinkAlongside(tag, sink);
    return;
  }
  auto* source = tag.TargetBySender ? static_cast<TExSource*>(tag.Sender) : nullptr;
  if (!HandlerMayUnlink(*sink.Log) || (source && sink.Log->Strict)) return;
  TClaim claim(sink.Claim);
  if (!claim.Held()) return;
  if (source) {
    UnlinkSinkChecked(sink, source, 2, "a handler's ");
  } else {
    UnlinkSinkChecked(sink, nullptr, Draw(2), "a handler's unrelated ");
  }
}

// A handler that its own removal left inside `sink` (through a removed link of `source`) asks for
// a link of another source to the sink whose handler unlinks the sink from inside a send of that
// source (UnlinkAlongside), then unlinks the sink again: two handlers inside removed links of one
// sink unlink it, and neither may wait for the other (a thread inside such a link waits for none
// of them). The claim stays held for both. This one unlinks only once the other's link is out of
// the sink (the sink's IntDisconnected of it ran), so that it waits for no removal of that link
// by a third thread, which would wait for the other handler.
void UnlinkBesideAnother(TExSink& sink, const TExSource& source,
                         const std::shared_ptr<TClaim>& claim) {
  const auto wanted = Want(source.Id, sink.Log->PinId, TWantedKind::Alongside);
  wanted->Claim = claim;
  if (!AwaitWanted(wanted, true, 8ms)) return;
  {
    std::lock_guard lock(gGatesMutex);
    if (!wanted->Gate || wanted->Gate->Hooks[kDisconnected] == 0) return;
  }
  UnlinkSinkChecked(sink, nullptr, Draw(2), "a left handler's ");
}

// A handler unlinks the link that serves it, from either end: it does not wait for that link
// (the first limit), but for the calls into the sink that earlier removals left. A state pin's
// handler tries the same, which the pins refuse inside a delivery of a state pin.
void UnlinkServing(const TTag& tag, TFJPin& pin, TPinLog& log) {
  if (auto* sink = dynamic_cast<TExSink*>(&pin)) {
    if (log.Strict || !HandlerMayUnlink(log)) return;
    const auto claim = std::make_shared<TClaim>(sink->Claim);
    if (!claim->Held()) return;
    auto* source = tag.Kind == TSenderKind::Source ? static_cast<TExSource*>(tag.Sender) : nullptr;
    UnlinkSinkChecked(*sink, source, source && Chance(50) ? 2 : Draw(2), "a serving handler's ");
    if (source && Chance(30)) UnlinkBesideAnother(*sink, *source, claim);
  } else if (auto* state = dynamic_cast<TExState*>(&pin); state && tag.Kind == TSenderKind::State) {
    auto& sender = *static_cast<TExState*>(tag.Sender);
    if (const std::optional<TRule> rule = RuleHere(false, true))
      CheckRefused(*rule, false, "a state handler's Disconnect of the link that serves it",
                   {state, &sender}, [&] { state->Disconnect(sender); });
  }
}

// The deep operation: each delivery into its target sends again into the same link, until 200
// sends in progress on the source raise the recursion error.
void Deepen(const TTag& tag, TExSink& sink) {
  auto& source = *static_cast<TExSource*>(tag.Sender);
  TDeepChain& chain = *tag.Deep;
  if (++chain.Level > kDeepBound) {
    gFailures.Add("source " + std::to_string(source.Id) + ": " + std::to_string(kDeepBound) +
                  " nested sends raised no recursion error");
    return;
  }
  auto next =
      MakePlainOperation<TExNotice>(source, source.Id, TSenderKind::Source, source.Component);
  next->Tag.Act = TAct::Deep;
  next->Tag.Deep = tag.Deep;
  try {
    TSendingOn sending(source, OwnerOf(source));
    source.NotifyPin(sink, next);
  } catch (const EFJException& error) {
    if (error.what() == kFJRecursionText) {
      chain.Raised = true;
    } else {
      gFailures.Add("the deep operation raised \"" + std::string(error.what()) + "\"");
    }
  }
}

// A delivery's action, inside the delivery into `pin` of `component`. In a hook (the handler of
// an unlink stop) the unlinks are refused too.
void ActOnDelivery(const TTag& tag, TComponent& component, TFJPin& pin,
                   const std::shared_ptr<TPinLog>& log) {
  auto* state = dynamic_cast<TExState*>(&pin);
  auto* source = tag.Kind == TSenderKind::Source ? static_cast<TExSource*>(tag.Sender) : nullptr;
  const TAtHand hand{source, dynamic_cast<TExSink*>(&pin), state,
                     tag.Kind == TSenderKind::State ? static_cast<TExState*>(tag.Sender) : nullptr};
  const bool inHook = tContext.Hooks > 0;
  switch (tag.Act) {
    case TAct::None:
    case TAct::Deep:
      break;
    case TAct::SendAgain:
      if (state) {
        SendNotice(*state, TPark::None);
      } else if (!TrySendRun(*component.Source)) {
        SendNotice(*component.Source, TPark::None);
      }
      break;
    case TAct::UnlinkServing:
      if (inHook) {
        TryRefused(false, hand);
      } else {
        UnlinkServing(tag, pin, *log);
      }
      break;
    case TAct::UnlinkOther:
      if (inHook) {
        TryRefused(false, hand);
      } else if (source) {
        UnlinkOtherSink(*source);
      }
      break;
    case TAct::Link:
      TryRefused(true, hand);
      break;
    case TAct::Stop:
      if (StopAllowedHere()) component.Stop();
      break;
    case TAct::Throw:
      throw Exception(std::string(kThrownText));
    case TAct::UnlinkUnrelated:
      if (inHook || tContext.StateDeliveries > 0) {
        TryRefused(false, hand);
      } else if (tag.Target) {
        UnlinkTarget(tag, pin);
      } else {
        UnlinkUnrelated();
      }
      break;
  }
}

// What every receiving handler does once the delivery is checked: acts, or stays a while.
void ActAndPark(const TTag& tag, TComponent& component, TFJPin& pin,
                const std::shared_ptr<TPinLog>& log) {
  if (tContext.Depth < kMaxActingDepth) {
    TDeeper deeper;
    try {
      ActOnDelivery(tag, component, pin, log);
    } catch (const EFJOwnerStopped&) {
      // Only a send of a thread that holds the owner's locks is refused: this thread may hold
      // them from an outer frame (a pull made under the lock that reached the owner's own pin).
      if (Held() == 0)
        gFailures.Add(log->Name + ": a send by a handler holding no lock raised EFJOwnerStopped");
    }
  }
  Park(tag, log->Events, *log);
}

// A delivery into a pin of the exerciser runs on this thread for the scope.
class TDeliveryScope {
 public:
  explicit TDeliveryScope(bool state) : FState(state) {
    ++tContext.DeliveriesRun;
    ++tContext.Deliveries;
    tContext.StateDeliveries += FState;
  }
  ~TDeliveryScope() {
    --tContext.Deliveries;
    tContext.StateDeliveries -= FState;
  }
  TDeliveryScope(const TDeliveryScope&) = delete;
  TDeliveryScope& operator=(const TDeliveryScope&) = delete;

 private:
  int FState;
};
using TInCatchUp = TRaised<&TContext::CatchUpDeliveries>;

// The catch-up's handler of a link that a wanted unlink made (LinkToUnlinkInCatchUp) unlinks the
// sink asked for by the source's Disconnect, once the asking thread's send on the source is under
// way (it skips this link, which is not open yet): from inside the catch-up, a send of the source,
// that removal waits for none of the source's links (the first limit), nor for their converters'
// links to the sink that another thread removes. It waits only for the calls into the sink that
// earlier removals left, which may wait for this thread (a removal of the link it makes, begun
// inside one of them, waits for it): so only where there are none, under the sink's claim (no
// handler's removal leaves more meanwhile).
void UnlinkInCatchUp(const TTag& tag, const TComponent& component,
                     const std::shared_ptr<TPinLog>& log) {
  const std::shared_ptr<TWantedUnlink> wanted = tContext.CatchUpUnlink;
  if (!wanted || tag.Sender != wanted->Source) return;
  tContext.CatchUpUnlink.reset();
  TCallScope call({component.Slot, wanted->Source, log.get(), nullptr, log});
  ++wanted->Begun;
  // The send is under way a moment after it began.
  if (wanted->Sending.WaitFor(1, 4ms)) wanted->Sending.WaitFor(2, 1ms);
  TExSink& sink = *wanted->Sink;
  if (sink.Log->Strict || tContext.Hooks > 0 || tContext.Upstream > 0 || HoldsNow()) return;
  TClaim claim(sink.Claim);
  if (!claim.Held()) return;
  {
    std::lock_guard lock(sink.Log->Mutex);
    // Calls of a link whose removal is past its wait for them (the source's IntDisconnect ran).
    if (HasLeftCalls(*sink.Log, kSourceDisconnect)) return;
  }
  UnlinkSinkChecked(sink, wanted->Source, 2, "a catch-up handler's ");
}

// A pull through a converter's link into `puller` is inside `source`'s upstream handler: the
// puller's own unlink is asked for (its removal of the converter's link waits for this call),
// then a new link of the source whose catch-up handler unlinks the puller by the source's
// Disconnect (UnlinkInCatchUp) while this handler's send on the source is under way. The removal
// of the link into the converter, from inside the catch-up, must not wait for the converter's link
// to the puller.
void PullAcrossCatchUpUnlink(TExSource& source, const TPinLog& puller) {
  if (!AwaitWanted(Want(0, puller.PinId), false)) return;
  const auto wanted = Want(source.Id, puller.PinId, TWantedKind::InCatchUp);
  if (!AwaitWanted(wanted, false, 8ms)) return;
  ++wanted->Sending;
  SendNotice(source, TPark::None);
}

// The handler of the announcement of a link that this thread makes asks now and then for a pull
// through that link by a thread that holds the sink owner's write lock (PullUnderSinkLock); once
// the pull began, it asks for that lock itself, then stays until the pull returned (the lock comes
// once the pull returned, and not at all when a stop of the owner refuses it). The link is not
// open yet, so the pull answers False at once, as through no link, and the source's handler, which
// would send a notice on the source, does not run (CheckLockedPull): a pull or a send of that
// thread that waited for the link, or whose operation was left to this thread, would keep the
// lock, and this thread, for good. Neither wait is bounded, so this thread holds no lock and is
// inside no other call: the pull's own waits are those of any pull under its owner's lock.
void PullUnderLockInCatchUp(TComponent& component, const TPinLog& log) {
  if (Held() > 0 || !tContext.Calls.empty() || tContext.CatchUpUnlink || !Chance(6)) return;
  const auto wanted = Want(0, log.PinId, TWantedKind::PullUnderLock);
  if (!AwaitWanted(wanted, false, 8ms)) return;
  { TMaybeWriting writing(component, true); }
  wanted->Returned.WaitFor(1);
  tContext.LockedPull = wanted;
}

// The source's handler of a pull under the sink owner's lock (PullUnderSinkLock), which runs only
// when that pull went through the link being made: it notes so, and sends a notice on the source,
// which must not reach the sink either.
void SendInLockedPull(TExSource& source, const std::shared_ptr<TWantedUnlink>& wanted) {
  wanted->Reached = true;
  SendNotice(source, TPark::None, wanted);
}

bool PullOn(TExSink& sink, const TFJOperationRef& operation);

// The handler of an operation that this thread delivers into a link it makes (the catch-up, or
// this thread's own send), or the sink's connect hook, pulls through that link now and then: the
// pull reaches the source at once, on this thread, and its handler sends the source's next run
// operation (or a notice when another thread holds the runs). The sink gets that send after the
// run changes it is brought up to date with, once.
void PullInCatchUp(TExSink& sink, TComponent& component) {
  if (Held() > 0 || tContext.Depth >= kMaxActingDepth || !Chance(10)) return;
  auto pull =
      MakeOperation<TExPull>(sink, sink.Log->PinId, TSenderKind::Sink, component, true, &sink);
  pull->Tag.Act = TAct::SendAgain;
  pull->Tag.Park = TPark::None;
  pull->Tag.CatchUpPull = true;
  PullOn(sink, pull);
}

// The operation event of a sink. The log, not the pin or the component, is used once the handler
// has parked: a fault may free them meanwhile, and the sanitizer shall report it in the
// framework, where it happens.
bool ReceiveOnSink(const std::shared_ptr<TPinLog>& pinLog, TComponent& component, TExSink& pin,
                   const TFJOperationRef& operation, TFJNotifyState state) {
  TDeliveryScope delivery(false);
  const std::shared_ptr<TPinLog> log = pinLog;
  if (log->Events->Gone)
    gFailures.Add(log->Name + ": a delivery started after its owner's shut-down returned");
  const TTag* tag = TagOf(operation);
  if (state.Contains(nsNewLink)) {
    if (!tag) return false;
    OnSinkAnnounced(log, pin, operation, *tag);
    // The announcement's handler tries a link, which the pins refuse inside a catch-up.
    TInCatchUp catchUp;
    if (Chance(4)) TryRefused(true, {dynamic_cast<TExSource*>(tag->Sender), &pin});
    PullUnderLockInCatchUp(component, *log);
    UnlinkInCatchUp(*tag, component, log);
    return false;
  }
  if (tag && operation->IsType<TExAnnounce>()) {
    OnAnnouncedThroughConverter(log, operation, *tag);
    UnlinkInCatchUp(*tag, component, log);
    return false;
  }
  if (tag && tag->LockedPull && tag->LockedPull->SinkId == log->PinId) ++tag->LockedPull->Arrived;
  std::shared_ptr<TLinkRec> rec;
  bool catchingUp = false;
  {
    std::lock_guard lock(log->Mutex);
    rec = CheckSinkDelivery(*log, operation, tag);
    if (rec) {
      ++rec->Inside[tContext.Thread];
      catchingUp = MakingHere(*rec);
    }
  }
  const bool fromSource = tag && tag->Kind == TSenderKind::Source;
  TCallScope call({component.Slot, fromSource ? tag->Sender : nullptr, log.get(), rec, log});
  if (!tag) return false;
  if (tag->Act == TAct::Deep) {
    if (tag->Deep->Target == log) Deepen(*tag, pin);
    return false;
  }
  std::optional<TInCatchUp> catchUp;
  if (catchingUp) {
    catchUp.emplace();
    // A link being made whose catch-up stays is removed meanwhile, now and then.
    if (Chance(15)) ParkUntilUnlinkBegins(*log);
    PullInCatchUp(pin, component);
  }
  ActAndPark(*tag, component, pin, log);
  return false;
}

// The operation event of a state pin.
bool ReceiveOnState(const std::shared_ptr<TPinLog>& pinLog, TComponent& component, TExState& pin,
                    const TFJOperationRef& operation, TFJNotifyState state) {
  TDeliveryScope delivery(true);
  const std::shared_ptr<TPinLog> log = pinLog;
  if (log->Events->Gone)
    gFailures.Add(log->Name + ": a delivery started after its owner's shut-down returned");
  const TTag* tag = TagOf(operation);
  if (state.Contains(nsNewLink)) {
    if (!tag || tag->Kind != TSenderKind::State) return false;
    const std::optional<TStateRecs> recs = OnStateAnnounced(log, pin, operation, *tag);
    if (!recs) return false;
    // Stays a moment now and then, while changes that other threads send on either pin skip the
    // link.
    if (Chance(10)) log->Events->Stops.WaitFor(int(log->Events->Stops) + 1, 1ms);
    EndStateMaking(*recs);
    return false;
  }
  std::shared_ptr<TLinkRec> rec;
  {
    std::lock_guard lock(log->Mutex);
    rec = CheckStateDelivery(*log, operation, tag);
    if (rec) ++rec->Inside[tContext.Thread];
  }
  const bool fromState = tag && tag->Kind == TSenderKind::State;
  TCallScope call({kStateRank, fromState ? tag->Sender : nullptr, log.get(), rec, log});
  if (tag) ActAndPark(*tag, component, pin, log);
  return false;
}

// The link of `puller` that an upstream call into `source` came through: the last one announced
// from it, unless a newer link may have carried it, whose announcement is still to come (the
// linking thread pulls through a converter's link before the source's catch-up passed the
// converter): one that the source lists to the puller, or to the converter of the last link, or a
// converter's link whose source the puller does not know yet.
std::shared_ptr<TLinkRec> UpstreamLink(const TExSource& source, TPinLog& puller,
                                       const TFJPin& pullerPin) {
  std::shared_ptr<TLinkRec> rec;
  std::shared_ptr<TGateRec> gate;
  std::shared_ptr<TGateRec> inputGate;
  {
    std::lock_guard lock(puller.Mutex);
    rec = LinkFrom(puller, source.Id);
    if (!rec) return nullptr;
    if (puller.Current != rec && puller.Current->SourceId == 0) return nullptr;
    gate = rec->Gate;
    inputGate = rec->InputGate;
  }
  const auto differs = [](const std::shared_ptr<TFJLinkGate>& listed,
                          const std::shared_ptr<TGateRec>& known) {
    return listed && (!known || known->Gate != listed);
  };
  if (differs(source.GateTo(pullerPin), rec->ConverterInput ? nullptr : gate)) return nullptr;
  if (rec->ConverterInput && differs(source.GateTo(*rec->ConverterInput), inputGate))
    return nullptr;
  // A converter's two links are listed at once: a pull through the link to the puller may reach
  // the source before the puller heard of either.
  if (source.ReachesThroughAnotherConverter(pullerPin, rec->ConverterInput)) return nullptr;
  // A newer link announced since may have carried it, and be unlisted already by a removal that
  // did not wait for this call (one from inside a send of the source, or one begun while the link
  // was made, which the linking thread carried out).
  std::lock_guard lock(puller.Mutex);
  return LinkFrom(puller, source.Id) == rec ? rec : nullptr;
}

// The upstream handler of a source (under its owner's write lock, when it has one). Its link
// calls are refused: links inside an upstream call, and unlinks there.
bool ReceiveUpstream(TExSource& source, const TFJOperationRef& operation) {
  TInUpstream upstream;
  TComponent& component = source.Component;
  if (component.Events->Gone)
    gFailures.Add("source " + std::to_string(source.Id) +
                  ": an upstream call started after its owner's shut-down returned");
  const TTag* tag = TagOf(operation);
  if (!tag || !tag->SenderLog) return false;
  const std::shared_ptr<TPinLog> puller = tag->SenderLog;
  auto& sink = *static_cast<TExSink*>(tag->Sender);  // valid while the pull is under way
  if (tag->LockedPull) tag->LockedPull->Reached = true;
  const std::shared_ptr<TLinkRec> rec = UpstreamLink(source, *puller, sink);
  {
    std::lock_guard lock(puller->Mutex);
    // An upstream call runs on its puller's thread, like a send.
    if (tag->Thread != tContext.Thread)
      Fail(*puller, "a pull of thread " + std::to_string(tag->Thread) + " reached source " +
                        std::to_string(source.Id) + " on " + ThreadName());
  }
  if (rec) {
    std::lock_guard lock(puller->Mutex);
    if (rec->Marked)
      Fail(*puller, "an upstream call into source " + std::to_string(source.Id) +
                        " started through link " + std::to_string(rec->Epoch) + " after " +
                        rec->MarkedHow + " returned on thread " + std::to_string(rec->MarkedBy));
    ++rec->Inside[tContext.Thread];
  }
  TCallScope call({puller->Slot, nullptr, puller.get(), rec, puller, source.Id});
  if (tContext.Depth >= kMaxActingDepth) return false;
  TDeeper deeper;
  THolding holding(source.GetOwnerLock() ? &component : nullptr);  // Dispatch holds it
  if (tag->LockedPull) {
    SendInLockedPull(source, tag->LockedPull);
  } else if (rec && rec->ConverterInput && !puller->Strict && !tag->CatchUpPull && Chance(25)) {
    PullAcrossCatchUpUnlink(source, *puller);
  }
  const TAtHand hand{&source, &sink};
  switch (tag->Act) {
    case TAct::None:
    case TAct::UnlinkOther:
    case TAct::Deep:
      break;
    case TAct::SendAgain:
      // As a generator's handler does: a start sends the pump request, a query while disabled
      // an ignore-stream. A stop of the owner meanwhile must not escape into the puller.
      if (tag->CatchUpPull) {
        if (!TrySendRun(source)) SendNotice(source, TPark::None);
      } else if (Chance(70)) {
        SendNotice(source, Chance(70) ? TPark::UntilSenderStopped : TPark::None);
      } else {
        TrySendRun(source);
      }
      break;
    case TAct::UnlinkServing:
      TryRefused(false, hand);
      break;
    case TAct::Link:
      TryRefused(true, hand);
      break;
    case TAct::Stop:
      // The lock the pin's Dispatch holds (a paired owner's output lock): the stop waits for
      // nobody. The whole paired lock would take the input lock first, out of order.
      if (source.GetOwnerLock()) component.Stop(*source.GetOwnerLock());
      break;
    case TAct::Throw:
      throw Exception(std::string(kThrownText));
    case TAct::UnlinkUnrelated:
      TryRefused(false, {});
      break;
  }
  StayForProbes(*puller);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The pins' members

std::string NameOf(const TFJPin& sink) {
  const auto* ours = dynamic_cast<const TExSink*>(&sink);
  return ours ? ours->Log->Name : "the input of a converter";
}

TExSource::TExSource(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                     std::shared_ptr<IBasicLock> inputLock, int maxLinks)
    : TFJDispatchSourcePin(nullptr, std::move(lock), std::move(inputLock), maxLinks,
                           [this](TFJPin&, const TGUID&, const TFJOperationRef& operation,
                                  TFJNotifyState) { return ReceiveUpstream(*this, operation); }),
      Component(component),
      Stream(stream),
      MaxLinks(maxLinks) {
  DeclareType(stream);
  ImplementInterface(stream);
  AddType(stream, FJPassOperation);
}

std::string TExSource::EndName() const {
  return "source " + std::to_string(Id) + " of slot " + std::to_string(Component.Slot);
}

TFJOperationRef TExSource::NewLinkOperation() {
  return MakePlainOperation<TExAnnounce>(*this, Id, TSenderKind::Source, Component);
}

void TExSource::IntConnect(TFJDispatchSinkPin& sink) {
  THookScope hook;
  const std::shared_ptr<TFJLinkGate> gate = GateTo(sink);
  OnHook(kSourceConnect, gate, EndName() + " -> " + NameOf(sink), Component.Events.get());
  MaybeTryInHook(this, dynamic_cast<TExSink*>(&sink), Component.State.get());
  // Sends its next run operation now and then (unless another thread holds the runs): the link,
  // not open yet, gets it from this send alone, after the run changes it is brought up to date
  // with, and its catch-up does not bring it again.
  if (Chance(15)) TrySendRun(*this);
  MaybeThrowFromConnectHook(Component.Plan.ThrowingHooks, kSourceConnect, gate);
}

void TExSource::IntDisconnect(TFJDispatchSinkPin& sink) {
  THookScope hook;
  const std::shared_ptr<TFJLinkGate> gate = GateTo(sink);
  OnHook(kSourceDisconnect, gate, EndName() + " -> " + NameOf(sink), Component.Events.get());
  MaybeTryInHook(this, dynamic_cast<TExSink*>(&sink), Component.State.get());
  auto stop = MakePlainOperation<TExStop>(*this, Id, TSenderKind::Source, Component);
  stop->Unlink = true;
  stop->Gate = gate;
  // Inside a send of this pin the removal did not wait for the deliveries under way.
  stop->Waited = !SendingHere(*this);
  // Its handler throws while the link goes, or tries a link call (refused in the hook).
  stop->Tag.Act =
      std::array{TAct::None, TAct::Throw, TAct::Link,
                 TAct::UnlinkServing}[std::size_t(DrawWeighted(std::array<int, 4>{80, 10, 5, 5}))];
  const TDeepWatch deep(*this);
  try {
    TSendingOn sending(*this, OwnerOf(*this));
    NotifyPin(sink, stop);
  } catch (const EFJOwnerStopped&) {
    // Only a send that gave up a hold can be refused it back, and no unlinking thread holds a
    // lock of the source's owner (the pins refuse that unlink).
    if (!HoldsNow())
      gFailures.Add(EndName() +
                    ": the unlink stop of a thread holding no lock raised "
                    "EFJOwnerStopped");
    throw;
  } catch (const EFJException& error) {
    if (error.what() != kFJRecursionText || !deep.Explains())
      gFailures.Add(EndName() + ": the unlink stop raised \"" + error.what() + "\"");
  }
  MaybeThrowFromHook(Component.Plan.ThrowingHooks);
}

void TExSource::KeepOperation(const TFJOperationRef& operation) {
  TFJDispatchSourcePin::KeepOperation(operation);
  // The step in which the send takes its links: a link that opens later, it skips.
  if (auto* tagged = dynamic_cast<ITagged*>(operation.get())) tagged->Tag.LinksTaken = gClock++;
  if (operation->IsType<TFJStartOperation>() || operation->IsType<TFJStopOperation>()) {
    FRange.reset();
    FResume.reset();
  } else if (operation->IsType<TExRange>()) {
    FRange = operation;
    FResume.reset();  // a resume counts after the range it follows: the catch-up keeps the order
  } else if (operation->IsType<TExResume>()) {
    FResume = operation;
    MarkKeptChange();
  }
}

void TExSource::CollectKept(std::vector<TFJOperationRef>& kept) const {
  TFJDispatchSourcePin::CollectKept(kept);
  if (FRange) kept.push_back(FRange);
  if (FResume) kept.push_back(FResume);
}

std::shared_ptr<TPinLog> MakeLog(TComponent& component, const std::string& kind) {
  auto log = std::make_shared<TPinLog>();
  log->PinId = gNextPinId++;
  log->Name =
      kind + " " + std::to_string(log->PinId) + " of slot " + std::to_string(component.Slot);
  log->Strict = component.Strict;
  log->Events = component.Events;
  log->Slot = component.Slot;
  return log;
}

TExSink::TExSink(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                 const std::string& kind)
    : TFJDispatchSinkPin(
          nullptr, std::move(lock),
          [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
            return ReceiveOnSink(Log, Component, *this, operation, state);
          }),
      Component(component),
      Stream(stream),
      Log(MakeLog(component, kind)) {
  DeclareType(stream);
  ImplementInterface(stream);
}

// The source that a converter's link into the pin was made for, found by the link's gate (see
// TLinkRec::ConvertedFrom); 0 when not known.
int ConvertedSourceOf(TPinLog& log, const std::shared_ptr<TFJLinkGate>& gate) {
  std::lock_guard lock(log.Mutex);
  for (auto item = log.Links.rbegin(); item != log.Links.rend() && gate; ++item)
    if ((*item)->Gate && (*item)->Gate->Gate == gate) return (*item)->From();
  return 0;
}

void TExSink::IntConnect(TFJDispatchSourcePin& source) {
  THookScope hook;
  const std::shared_ptr<TPinLog> log = Log;
  OnSinkHook(kSinkConnect, *this, source, log->Name, Component.Events.get());
  MaybeTryInHook(dynamic_cast<TExSource*>(&source), this, Component.State.get());
  // A removal that begins now, before the link opens, is carried out by the linking thread. Of a
  // converter's link, now and then the sink's own unlink (which takes the converter from the sink)
  // is asked for, and then a Disconnect of the sink by the source that the link is made for: that
  // one waits for the removal that this thread carries out all the same.
  if (Chance(8)) {
    ParkUntilUnlinkBegins(*log);
  } else if (EndOf(source).ConverterInput() && tContext.LinkingFrom != 0 && Chance(20)) {
    if (AwaitWanted(Want(0, log->PinId), false))
      AwaitWanted(Want(tContext.LinkingFrom, log->PinId), true);
  }
  // Through the link, not open yet (through a converter, before the source's link into it is
  // brought up to date).
  PullInCatchUp(*this, Component);
  const std::shared_ptr<TFJLinkGate> gate = EndOf(source).GateTo(*this);
  // A direct link's last connect hook: other threads may deliver into it from now on.
  if (!EndOf(source).ConverterInput())
    EndMaking([&](const TLinkRec& rec) { return rec.Gate && rec.Gate->Gate == gate; });
  MaybeThrowFromConnectHook(Component.Plan.ThrowingHooks, kSinkConnect, gate);
}

void TExSink::IntDisconnecting(TFJDispatchSourcePin& source) {
  THookScope hook;
  // The sink unlinks itself from a converter (it took the converter: the converter's output is its
  // source pin now): now and then the link into the converter is asked to go from inside a send
  // of the converted source, which leaves this removal to this thread, and then that source's
  // Disconnect of the sink, which waits for this removal all the same.
  if (EndOf(source).ConverterInput() && GetSourcePin() == &source && Chance(25))
    if (const int from = ConvertedSourceOf(*Log, EndOf(source).GateTo(*this)))
      AwaitWanted(Want(from, Log->PinId, TWantedKind::AfterSend), true);
  OnSinkHook(kDisconnecting, *this, source, Log->Name, Component.Events.get());
  MaybeTryInHook(dynamic_cast<TExSource*>(&source), this, Component.State.get());
  MaybeThrowFromHook(Component.Plan.ThrowingHooks);
}

void TExSink::IntDisconnected(TFJDispatchSourcePin& source) {
  THookScope hook;
  OnSinkHook(kDisconnected, *this, source, Log->Name, Component.Events.get());
  MaybeTryInHook(dynamic_cast<TExSource*>(&source), this, Component.State.get());
  MaybeThrowFromHook(Component.Plan.ThrowingHooks);
}

TExState::TExState(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock)
    : TFJStatePin(
          nullptr, std::move(lock),
          [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState state) {
            return ReceiveOnState(Log, Component, *this, operation, state);
          }),
      Component(component),
      Log(MakeLog(component, "state pin")) {
  DeclareType(stream);
  ImplementInterface(stream);
  AddType(stream, FJPassOperation);
}

TFJOperationRef TExState::NewLinkOperation() {
  auto announce = MakePlainOperation<TExAnnounce>(*this, Id, TSenderKind::State, Component);
  announce->Tag.SenderLog = Log;
  return announce;
}

TComponent::TComponent(int slot, const TSlotPlan& plan)
    : Slot(slot), Plan(plan), Strict(plan.Strict) {
  InputLock = CreateChangeNotifyLock();
  OutputLock = plan.Paired ? CreateChangeNotifyLock() : InputLock;
  Lock = plan.Paired ? CreatePairedLock(InputLock, OutputLock) : InputLock;
  Source = std::make_unique<TExSource>(*this, kStreams[plan.SourceStream], OutputLock,
                                       plan.Paired ? InputLock : nullptr, plan.MaxLinks);
  for (int i = 0; i < 2; ++i)
    Sinks[std::size_t(i)] = std::make_unique<TExSink>(*this, kStreams[plan.SinkStream], InputLock,
                                                      "sink " + std::to_string(i));
  if (plan.HasState) State = std::make_unique<TExState>(*this, IExerciserAStream::IID, Lock);
}

// The pins of a converter, made with the converter's lock; their hooks are checked as well.
class TConverterInput : public TFJDispatchSinkPin {
 public:
  TConverterInput(const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                  TFJBasicPinNotificationEvent event)
      : TFJDispatchSinkPin(nullptr, std::move(lock), std::move(event)) {
    DeclareType(stream);
    ImplementInterface(stream);
  }
  // The link owns its converter: the converter goes only once its input is unlinked.
  ~TConverterInput() override {
    if (IsLinked()) gFailures.Add("a converter is freed while its input is linked");
  }
  std::atomic<int> FedSink{0};  // the PinId of the exerciser's sink that the output linked

 protected:
  void IntConnect(TFJDispatchSourcePin& source) override {
    THookScope hook;
    OnSinkHook(kSinkConnect, *this, source, NameOf(*this), nullptr);
    // The last connect hook of a link through the converter: other threads may deliver into the
    // sink that it feeds from now on.
    EndMaking([&](const TLinkRec& rec) { return rec.ConverterInput == this; });
  }
  void IntDisconnecting(TFJDispatchSourcePin& source) override {
    THookScope hook;
    OnSinkHook(kDisconnecting, *this, source, NameOf(*this), nullptr);
  }
  void IntDisconnected(TFJDispatchSourcePin& source) override {
    THookScope hook;
    // Stays now and then for a Disconnect, on another thread, of the sink that the converter fed
    // by the source: it waits for the rest of this removal, the source's link.
    const auto* from = dynamic_cast<const TExSource*>(&source);
    if (from && FedSink != 0 && Chance(30)) AwaitWanted(Want(from->Id, FedSink), true);
    OnSinkHook(kDisconnected, *this, source, NameOf(*this), nullptr);
    // Stays a moment for another thread's unlink to return meanwhile: a source's Disconnect of the
    // sink that the converter fed waits for the rest of this removal.
    if (Chance(20)) gMarks.WaitFor(int(gMarks) + 1, 2ms);
  }
};
class TConverterOutput : public TFJDispatchSourcePin, public ILinkEnd {
 public:
  TConverterOutput(const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                   TFJBasicPinNotificationEvent event)
      : TFJDispatchSourcePin(nullptr, std::move(lock), nullptr, -1, std::move(event)) {
    DeclareType(stream);
    ImplementInterface(stream);
    AddType(stream, FJPassOperation);
  }
  TConverterInput* Input = nullptr;

  std::shared_ptr<TFJLinkGate> GateTo(const TFJPin& target) const override {
    const auto link = FindLink(target);
    return link ? link->Gate : nullptr;
  }
  std::string EndName() const override { return "the output of a converter"; }
  const TFJPin* ConverterInput() const override { return Input; }

 protected:
  // Tagged, so that the sink records the link and its gate.
  TFJOperationRef NewLinkOperation() override {
    auto announce = std::make_shared<TExAnnounce>();
    TTag& tag = announce->Tag;
    tag.Id = gNextId++;
    tag.Sender = this;
    tag.Kind = TSenderKind::Converter;
    tag.Thread = tContext.Thread;
    tag.Seq = ++tContext.Seq;
    return announce;
  }
  void IntConnect(TFJDispatchSinkPin& sink) override {
    THookScope hook;
    OnHook(kSourceConnect, GateTo(sink), EndName() + " -> " + NameOf(sink), nullptr);
    if (const auto* fed = dynamic_cast<const TExSink*>(&sink)) Input->FedSink = fed->Log->PinId;
  }
  void IntDisconnect(TFJDispatchSinkPin& sink) override {
    THookScope hook;
    OnHook(kSourceDisconnect, GateTo(sink), EndName() + " -> " + NameOf(sink), nullptr);
  }
};

// Joins two exerciser streams, passing every operation both ways.
template <class TFrom, class TTo>
class TPassingConverter : public TFJFormatConverter {
 public:
  using From = TFrom;
  using To = TTo;

  TPassingConverter() {
    auto input = std::make_unique<TConverterInput>(
        From::IID, GetLock(),
        [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          return GetOutputPin().Notify(operation);
        });
    auto output = std::make_unique<TConverterOutput>(
        To::IID, GetLock(),
        [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          return InputNotify(operation);
        });
    output->Input = input.get();
    SetPins(std::move(input), std::move(output));
  }
};

// The factory of a converter into a sink of type C, which fails now and then: it throws, or
// makes none (the link call then raises the pins' own error).
template <class TFrom>
std::shared_ptr<TFJFormatConverter> MakeFailingConverter() {
  if (Chance(20)) throw Exception(std::string(kFactoryText));
  if (Chance(10)) return nullptr;
  return std::make_shared<TPassingConverter<TFrom, IExerciserCStream>>();
}

// ---------------------------------------------------------------------------------------------
// What the pins hold once an unlinking returned

// Whether the link that `gate` records is among `gates`, a pin's listed links. A pin linked by a
// link whose record is that of an earlier link, which the pin lists no more, is linked by a newer
// link, made after the lists were read.
bool Lists(const std::vector<const void*>& gates, const std::shared_ptr<TGateRec>& gate) {
  return gate && std::find(gates.begin(), gates.end(), gate->Gate.get()) != gates.end();
}

// Every sink of the held components that `source` still links is one of `given` or was linked
// after the unlinking (`how`) began, by another thread or a handler meanwhile.
void CheckSourceHolds(TExSource& source, const std::vector<TComponentRef>& all, std::uint64_t made,
                      const std::vector<TFJDispatchSinkPin*>& given, const std::string& how) {
  const std::vector<const void*> gates = source.LinkGates();
  const std::vector<TFJDispatchSinkPin*> linked = source.GetSinks();  // only compared
  for (const TComponentRef& component : all) {
    const TPins pins = PinsOf(*component);
    for (TExSink* sink : pins.Sinks) {
      if (std::find(linked.begin(), linked.end(), sink) == linked.end() ||
          std::find(given.begin(), given.end(), sink) != given.end())
        continue;
      std::lock_guard lock(sink->Log->Mutex);
      // GetSinks shows another thread's link once it opened, after its announcement: a link
      // whose record is missing, or is that of a link whose waiting unlink returned or that the
      // source lists no more (Lists), was made meanwhile; a link call still under way listed it
      // after the unlinking began (one listed before was removed by it, or by the linking thread
      // and waited for).
      const std::shared_ptr<TLinkRec> rec = LinkFrom(*sink->Log, source.Id);
      if (rec && !rec->Marked && rec->Made < made &&
          Lists(gates, rec->ConverterInput ? rec->InputGate : rec->Gate))
        Fail(*sink->Log, "after " + how + " of " + source.EndName() +
                             " returned, the source still links the pin, linked before it began" +
                             (rec ? " (link " + std::to_string(rec->Epoch) + ")" : ""));
    }
  }
}

// The same for a state pin.
void CheckStateHolds(TExState& state, const std::vector<TComponentRef>& all, std::uint64_t made,
                     const std::vector<TFJStatePin*>& given, const std::string& how) {
  const std::vector<const void*> gates = state.LinkGates();
  const std::vector<TFJStatePin*> linked = state.GetPins();  // only compared
  for (const TComponentRef& component : all) {
    TFJStatePin* other = component->State.get();
    if (!other || std::find(linked.begin(), linked.end(), other) == linked.end() ||
        std::find(given.begin(), given.end(), other) != given.end())
      continue;
    std::lock_guard lock(state.Log->Mutex);
    const std::shared_ptr<TLinkRec> rec = LinkFrom(*state.Log, component->State->Id);
    // Else made by a link call under way, or a newer link not announced yet (Lists).
    if (rec && !rec->Marked && rec->Made < made && Lists(gates, rec->Gate))
      Fail(*state.Log, "after " + how + " returned, the pin still links " +
                           component->State->Log->Name + ", linked before it began");
  }
}

// A sink that an unlinking (`how`) unlinked is unlinked once it returned, unless a link call on
// it was under way or began meanwhile (`attempts`: QuietAttempts before).
void CheckSinkUnlinked(TExSink& sink, int attempts, const std::string& how) {
  if (attempts >= 0 && sink.IsLinked() && sink.Log->LinkAttempts == attempts) {
    std::lock_guard lock(sink.Log->Mutex);
    Fail(*sink.Log, "after " + how + " returned, the pin is linked");
  }
}

// The state pin's links as recorded, with the other pins' logs, for a marking once its
// unlinking returned.
std::vector<std::shared_ptr<TLinkRec>> StateLinks(TPinLog& log) {
  std::lock_guard lock(log.Mutex);
  std::vector<std::shared_ptr<TLinkRec>> links;
  for (const auto& [other, rec] : log.BySource) links.push_back(rec);
  return links;
}

void ShutDownChecked(TComponent& component, bool last) {
  const std::string how = last ? "the owner's last shut-down" : "the owner's shut-down";
  TChangeScope change;
  const TPins pins = PinsOf(component);
  const std::vector<TComponentRef> all = gSlots.All();
  const std::uint64_t made = gMade;
  std::vector<std::pair<std::vector<std::pair<std::shared_ptr<TLinkRec>, bool>>, int>> sinkLinks;
  TUnlinkNotes notes;
  for (TExSink* sink : pins.Sinks) {
    notes.Add(*sink->Log, how);
    sinkLinks.emplace_back(SinkLinks(*sink->Log), QuietAttempts(*sink->Log));
  }
  std::vector<TLinkRefs> sourceLinks;
  for (TExSource* source : pins.Sources) sourceLinks.push_back(LinksOf(source->Id));
  std::vector<std::shared_ptr<TLinkRec>> stateLinks;
  if (component.State) stateLinks = StateLinks(*component.State->Log);
  component.ShutDown(pins.Held);
  for (std::size_t i = 0; i < pins.Sinks.size(); ++i) {
    MarkSinkUnlinked(*pins.Sinks[i]->Log, sinkLinks[i].first, nullptr, how);
    CheckSinkUnlinked(*pins.Sinks[i], sinkLinks[i].second, how);
  }
  for (std::size_t i = 0; i < pins.Sources.size(); ++i) {
    for (const auto& [log, rec] : sourceLinks[i]) Mark(*log, *rec, how, true);
    CheckSourceHolds(*pins.Sources[i], all, made, {}, how);
  }
  if (component.State) {
    for (const auto& rec : stateLinks) MarkStateLink(*component.State->Log, *rec, how);
    CheckStateHolds(*component.State, all, made, {}, how);
  }
}

// ---------------------------------------------------------------------------------------------
// Top-level operations

// A sink whose link another thread is making, when there is one: unlinking it then removes a link
// before it opened, which the linking thread carries out.
TExSink* SinkBeingLinked(const std::vector<TPins>& held) {
  std::vector<TExSink*> making;
  for (const TPins& pins : held)
    for (TExSink* sink : pins.Sinks) {
      std::lock_guard lock(sink->Log->Mutex);
      if (sink->Log->Current && sink->Log->Current->Making) making.push_back(sink);
    }
  return PickOf(making);
}

// Linking brings the new link up to date on this thread while the other senders skip it; the
// handlers of its catch-up do not wait (TLinking).
void LinkSink() {
  TComponentRef from, to;
  if (!PickPair(from, to)) return;
  const TPins fromPins = PinsOf(*from);
  const TPins toPins = PinsOf(*to);
  TExSource& source = *PickSource(fromPins);
  TExSink& sink = *PickOf(toPins.Sinks);
  TExSink& after = *toPins.Sinks[0];
  // No other link call under way, nor begun until the sinks are read again: the order of the
  // source's links is this call's doing (GetSinks shows every link then: none is being made).
  const std::uint64_t ended = gChangesEnded;
  const std::uint64_t begun = gChangesBegun;
  const bool quiet = begun == ended;
  const std::vector<TFJDispatchSinkPin*> before =
      quiet ? source.GetSinks() : std::vector<TFJDispatchSinkPin*>();
  const int variant = Draw(3);
  const TLinkAttempt attempt =
      LinkPins(source, sink, LinkExpect(source, sink), "linking a sink", variant, &after);
  if (attempt.Result == TLinkResult::Refused) return;
  const std::string raised = tContext.Raised;
  const std::vector<TFJDispatchSinkPin*> linked = source.GetSinks();  // only compared
  if (source.MaxLinks >= 0 && int(linked.size()) > source.MaxLinks)
    gFailures.Add(source.EndName() + " links more sinks than its limit of " +
                  std::to_string(source.MaxLinks));
  // ConnectAfter places a new link right after the link that reaches `after` (also through a
  // converter), at the end when `after` is not linked to the source.
  if (quiet && gChangesBegun == begun + 1 && variant == 1 &&
      attempt.Result == TLinkResult::Linked &&
      std::find(before.begin(), before.end(), &sink) == before.end()) {
    const bool afterLinked =
        &after != &sink && std::find(before.begin(), before.end(), &after) != before.end();
    auto place = linked.end();
    if (afterLinked) {
      place = std::find(linked.begin(), linked.end(), &after);
      if (place != linked.end()) ++place;
    } else if (!linked.empty()) {
      place = linked.end() - 1;
    }
    if (place == linked.end() || *place != &sink) {
      std::lock_guard lock(sink.Log->Mutex);
      Fail(*sink.Log, "ConnectAfter of " + source.EndName() + " did not place the link " +
                          (afterLinked ? "right after the link to " + after.Log->Name
                                       : std::string("at the end")));
    }
  }
  // Read before the count: a link call that begins after the count was read may link the sink.
  const bool linkedAfter = sink.IsLinked();
  // Another link call was under way, or began meanwhile.
  if (!attempt.Alone || sink.Log->LinkAttempts != attempt.Attempt) return;
  // A link call whose hook threw (an unlink hook of the sink's old link, or a connect hook of the
  // new one, which went again) left the sink unlinked; through a converter, the converter's link
  // to the sink may still be being removed by a thread that unlinks the sink (the linking thread
  // carries out the removal of its link into the converter without waiting for that). One that
  // raised before it changed a link left it as it was (LinkPins checks that). One that answered
  // the link gone left no link of the source to the sink (but one that another thread is
  // removing).
  const bool failed = raised == kHookThrownText && source.Stream == sink.Stream;
  const bool stands = std::find(linked.begin(), linked.end(), &sink) != linked.end();
  std::lock_guard lock(sink.Log->Mutex);
  if (attempt.Result == TLinkResult::Raised && failed && linkedAfter)
    Fail(*sink.Log, "a link call that raised \"" + raised + "\" left the pin linked");
  if (attempt.Result == TLinkResult::Removed && stands)
    Fail(*sink.Log, "Connect answered that the link is gone, but it stands");
}

void UnlinkSink() {
  TComponentRef component = PickComponent();
  if (!component) return;
  const TPins pins = PinsOf(*component);
  TExSink* sink = nullptr;
  const std::vector<TComponentRef> all = gSlots.All();  // held, with the lists' pins
  std::vector<TPins> held;
  if (Chance(40)) {
    for (const TComponentRef& other : all) held.push_back(PinsOf(*other));
    sink = SinkBeingLinked(held);
  }
  if (!sink) sink = PickOf(pins.Sinks);
  const int variant = Draw(3);
  // From the source's end: a source of an earlier slot, held.
  TComponentRef sourceOwner;
  TPins sourcePins;
  TExSource* source = nullptr;
  if (variant == 2) {
    sourceOwner = gSlots.Get(Draw(std::max(sink->Component.Slot, 1)));
    if (!sourceOwner) return;
    sourcePins = PinsOf(*sourceOwner);
    source = PickSource(sourcePins);
  }
  // Quiet first: the links of the calls that had ended by then are announced already.
  const int attempts = QuietAttempts(*sink->Log);
  bool linkedHere = true;
  if (source) {
    std::lock_guard lock(sink->Log->Mutex);
    linkedHere = sink->Log->Current && sink->Log->Current->SourceId == source->Id;
  }
  UnlinkSinkChecked(*sink, source, variant, "");
  if (linkedHere) CheckSinkUnlinked(*sink, attempts, "an unlink");
}

void UnlinkAllSinks() {
  TComponentRef component = PickComponent();
  if (!component) return;
  const std::vector<TComponentRef> all = gSlots.All();
  const TPins pins = PinsOf(*component);
  TExSource& source = *PickSource(pins);
  const std::uint64_t made = gMade;
  TChangeScope change;
  TLinking linking;  // SetSinks links too
  if (Chance(50)) {
    UnlinkAllChecked(source, "DisconnectAll");
    CheckSourceHolds(source, all, made, {}, "DisconnectAll");
    return;
  }
  // The sinks of some later slots stay or are linked, the others are unlinked.
  TShares shares{&source.Permit};
  if (!shares.Held()) return;
  std::vector<TPins> held;
  std::vector<TFJDispatchSinkPin*> keep;
  std::vector<const TPinLog*> keptLogs;
  TExpect expect;
  expect.Limit = source.MaxLinks >= 0;
  for (const TComponentRef& other : all) {
    if (other->Slot <= component->Slot) continue;
    held.push_back(PinsOf(*other));
    TExSink* sink = PickOf(held.back().Sinks);
    if (!sink || !Chance(50)) continue;
    if (!shares.TryAdd(sink->Permit)) continue;  // held for the call
    {
      std::lock_guard lock(sink->Log->Mutex);  // as a link call counts itself
      ++sink->Log->LinkAttempts;
    }
    keep.push_back(sink);
    keptLogs.push_back(sink->Log.get());
    expect.Factory |= LinkExpect(source, *sink).Factory;
  }
  const TLinkRefs links = LinksOf(source.Id);
  // What may change a kept sink's link meanwhile, besides this call: a link call or an unlink of
  // it, a bulk unlink of the source (also one under way now, whose walk may begin after a link is
  // made). Counted first, then its source.
  const int bulkEnded = source.BulkEnded;
  const TBulkUnlink bulk(source);
  bool others = bulk.Begun() != bulkEnded + 1;
  const int connectThrows = tContext.ConnectThrowsRun;
  struct TKept {
    int Attempts;
    int Unlinks;
    const TFJDispatchSourcePin* Before;
  };
  std::vector<TKept> kept;
  for (TFJDispatchSinkPin* pin : keep) {
    TPinLog& log = *static_cast<TExSink*>(pin)->Log;
    const int ends = log.LinkEnds;
    const int attempts = log.LinkAttempts;
    const int unlinksEnded = log.UnlinksEnded;
    const int unlinks = log.UnlinksBegun;
    others |= attempts != ends + 1 || unlinks != unlinksEnded;
    kept.push_back({attempts, unlinks, pin->GetSourcePin()});
    NoteBegun(log, "SetSinks of " + source.EndName());
  }
  {
    TLinkingFrom from(source);
    TLinkCall call;
    Guarded(expect, "SetSinks", [&] { source.SetSinks(keep); });
  }
  for (TFJDispatchSinkPin* sink : keep) ++static_cast<TExSink*>(sink)->Log->LinkEnds;
  // SetSinks finds a converter that cannot be made, and the link limit, before a link changes;
  // another thread's link of the source meanwhile may still take the room after the removals:
  // which links went is not known then (the flow tests check what such a call leaves).
  const std::string_view raisedText = tContext.Raised;
  if (raisedText == kFactoryText || raisedText == kNoConverterText ||
      raisedText == kNoMoreLinksText)
    return;
  for (const auto& [log, rec] : links)
    if (std::find(keptLogs.begin(), keptLogs.end(), log.get()) == keptLogs.end())
      Mark(*log, *rec, "SetSinks", true);
  CheckSourceHolds(source, all, made, keep, "SetSinks");
  // Every sink given is linked to the source once SetSinks returned, also when an unlink hook of
  // its removals threw (that exception comes once the links are as asked); not when a link failed
  // (a factory, a connect hook, an unlink hook of a link that a sink moved from, which only a sink
  // linked to another source had, or the link limit, after which the removal of a converter's
  // link may raise an unlink hook's exception instead: the sinks after it stay unlinked). Unless
  // another call may have changed the sink's link meanwhile; after an exception, any given sink's:
  // an unlink of it that began while its link was being made is carried out by this thread, whose
  // hooks may throw.
  const bool raised = !tContext.Raised.empty();
  const bool asked = !raised || (tContext.Raised == kHookThrownText && source.MaxLinks < 0 &&
                                 tContext.ConnectThrowsRun == connectThrows);
  const bool moves = std::any_of(kept.begin(), kept.end(), [&](const TKept& item) {
    return item.Before && item.Before != &source;
  });
  if (!asked || moves || others || source.BulkBegun != bulk.Begun()) return;
  const auto changed = [&](std::size_t i) {
    const TPinLog& log = *static_cast<TExSink*>(keep[i])->Log;
    return log.LinkAttempts != kept[i].Attempts || int(log.UnlinksBegun) != kept[i].Unlinks;
  };
  for (std::size_t i = 0; i < keep.size(); ++i)
    if (raised && changed(i)) return;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    auto& sink = *static_cast<TExSink*>(keep[i]);
    if (sink.GetSourcePin() == &source || changed(i) || source.BulkBegun != bulk.Begun()) continue;
    std::lock_guard lock(sink.Log->Mutex);
    Fail(*sink.Log, "after SetSinks of " + source.EndName() +
                        " returned, the pin is not linked to it (raised \"" + tContext.Raised +
                        "\")");
  }
}

void LinkState() {
  TComponentRef a = PickComponent(), b = PickComponent();
  if (!a || !b || a == b || !a->State || !b->State) return;
  TChangeScope change;
  TLinking linking;
  if (Chance(75)) {
    Guarded({}, "linking state pins", [&] { a->State->Connect(*b->State); });
    return;
  }
  // The pins of live components only: a pin that GetPins answers may be freed meanwhile.
  const std::vector<TComponentRef> all = gSlots.All();  // held through SetPins
  std::vector<TFJStatePin*> pins = {b->State.get()};
  for (const TComponentRef& other : all)
    if (other != a && other->State && Chance(50)) pins.push_back(other->State.get());
  const std::uint64_t made = gMade;
  Guarded({}, "SetPins", [&] { a->State->SetPins(pins); });
  CheckStateHolds(*a->State, all, made, pins, "SetPins");
}

void UnlinkState() {
  TComponentRef a = PickComponent();
  if (!a || !a->State) return;
  TExState& state = *a->State;
  const std::vector<TComponentRef> all = gSlots.All();
  if (Chance(35)) {
    TChangeScope change;
    const std::uint64_t made = gMade;
    const auto links = StateLinks(*state.Log);
    Guarded({}, "a state pin's DisconnectAll", [&] { state.DisconnectAll(); });
    for (const auto& rec : links) MarkStateLink(*state.Log, *rec, "a state pin's DisconnectAll");
    CheckStateHolds(state, all, made, {}, "a state pin's DisconnectAll");
    return;
  }
  // From this end only, to a pin of a held component: the other pin's owner may unlink and free
  // it meanwhile.
  TComponentRef b = all.empty() ? nullptr : all[std::size_t(Draw(int(all.size())))];
  if (!b || b == a || !b->State) return;
  UnlinkStateChecked(state, *b->State, "a state pin's Disconnect");
}

void Send() {
  TComponentRef component = PickComponent();
  if (!component) return;
  const TPins pins = PinsOf(*component);
  TExSource& source = *PickSource(pins);
  // A list's source has no owner lock: its sends give up none, so none is held for them.
  const bool write = &source == component->Source.get() && Chance(50);
  try {
    if (component->State && Chance(30)) {
      TMaybeWriting writing(*component, write);
      SendNotice(*component->State, Chance(30) ? TPark::UntilReceiverShutDown : TPark::None);
    } else if (Chance(80)) {
      // The runs first, then the lock: a handler holding the lock only tries the runs.
      TRunsHeld runs(source, true);
      if (!runs.Held()) return;
      TMaybeWriting writing(*component, write);
      SendNextRun(source);
    } else {
      TMaybeWriting writing(*component, write);
      SendNotice(source, TPark::None);
    }
  } catch (const EFJOwnerStopped&) {
    // A stop overlapped the send: it raises to its own sender, which holds the lock.
    if (!write)
      gFailures.Add("slot " + std::to_string(component->Slot) +
                    ": a send by a thread holding no lock raised EFJOwnerStopped");
  }
}

// Pulls (or queries) through the sink's link: EFJOwnerStopped never leaves the sink pin's Notify,
// and no exception but the handlers' own throws does.
bool PullOn(TExSink& sink, const TFJOperationRef& operation) {
  dynamic_cast<ITagged&>(*operation).Tag.SenderLog = sink.Log;
  try {
    return sink.Notify(operation);
  } catch (const EFJOwnerStopped& error) {
    gFailures.Add(sink.Log->Name + ": EFJOwnerStopped left the sink pin's Notify (" + error.what() +
                  ")");
  } catch (const Exception& error) {
    if (error.what() != kThrownText)
      gFailures.Add(sink.Log->Name + ": a pull raised \"" + error.what() + "\"");
  }
  return false;
}

void Pull() {
  TComponentRef component = PickComponent();
  if (!component) return;
  const TPins pins = PinsOf(*component);
  TExSink& sink = *PickOf(pins.Sinks);
  TMaybeWriting writing(*component, Chance(40));
  TFJOperationRef operation;
  if (Chance(60)) {
    operation =
        MakeOperation<TExPull>(sink, sink.Log->PinId, TSenderKind::Sink, *component, true, &sink);
  } else {
    operation = MakeOperation<TExQuery>(sink, sink.Log->PinId, TSenderKind::Sink, *component, true);
  }
  PullOn(sink, operation);
}

// Makes the pull that the handler of a link's announcement asks for (PullUnderLockInCatchUp):
// holding the sink owner's write lock, through the sink's link that the asking thread is making,
// which answers False at once without running the source's handler (which would send a notice on
// the source, SendInLockedPull). Meanwhile the asking handler waits for the lock.
void PullUnderSinkLock(const std::shared_ptr<TWantedUnlink>& wanted, TExSink& sink) {
  TComponent& owner = sink.Component;
  TMaybeWriting writing(owner, true);
  if (!writing.Granted()) return;  // a stop refused it: the handler does not wait for it
  ++wanted->Begun;
  auto pull = MakeOperation<TExPull>(sink, sink.Log->PinId, TSenderKind::Sink, owner, true, &sink);
  pull->Tag.Act = TAct::None;
  pull->Tag.LockedPull = wanted;
  wanted->Answer = PullOn(sink, pull) ? 1 : 0;
  ++wanted->Returned;
}

void StopOwner() {
  if (TComponentRef component = PickComponent()) component->Stop();
}

// Holds a lock of a component (read, write or stop access, to the whole lock or, of a paired
// component, to its input or output lock alone) and makes a link call whose source the component
// owns: the pins refuse it.
void ChangeUnderOwnerLock() {
  const TComponentRef component = PickComponent();
  const TComponentRef other = PickComponent();
  if (!component) return;
  TComponent& owner = *component;
  IBasicLock& lock = !owner.Plan.Paired || Chance(40) ? *owner.Lock
                     : Chance(50)                     ? *owner.InputLock
                                                      : *owner.OutputLock;
  std::optional<TReadSection> read;
  std::optional<TWriteSection> write;
  std::optional<TStopSection> stop;
  switch (Draw(3)) {
    case 0:
      read.emplace(lock);
      break;
    case 1:
      write.emplace(lock);
      break;
    default:
      if (stop.emplace(lock)) ++owner.Events->Stops;  // it refuses the sends that gave it up
      break;
  }
  if (!(read && *read) && !(write && *write) && !(stop && *stop)) return;
  THolding holding(&owner);
  const TPins otherPins = other ? PinsOf(*other) : TPins();
  const TAtHand hand{owner.Source.get(), other ? PickOf(otherPins.Sinks) : nullptr,
                     owner.State.get(), other != component && other ? other->State.get() : nullptr};
  if (Chance(50)) {
    TryRefusedLink(hand);
  } else {
    TryRefusedUnlink(hand, component);
  }
}

void Destroy() {
  TComponentRef component = gSlots.Take(Draw(kSlots));
  if (!component) return;
  ShutDownChecked(*component, false);  // then freed with the last reference
}

void Recreate() {
  const int slot = Draw(kSlots);
  if (!gSlots.Get(slot)) gSlots.Put(slot, MakeComponent(slot));
}

// Adds a pin to a component's list, or removes its last one: the removed pin takes no link from
// now on (its permit), is unlinked with TFJPinList::Unlink, and holds no link once that returned.
void ChangePinList() {
  TComponentRef component = PickComponent();
  if (!component) return;
  if (Chance(50)) {
    const TPins pins = PinsOf(*component);
    const TSlotPlan& plan = component->Plan;
    if (Chance(50)) {
      if (int(pins.Sources.size()) > kListPins) return;
      std::shared_ptr<TExSource> source(
          new TExSource(*component, kStreams[plan.SourceStream], nullptr, nullptr, -1),
          TReapingDeleter<TExSource>());
      component->Extra.Add(source);
    } else {
      if (int(pins.Sinks.size()) > kListPins + 1) return;
      std::shared_ptr<TExSink> sink(
          new TExSink(*component, kStreams[plan.SinkStream], component->InputLock, "list sink"),
          TReapingDeleter<TExSink>());
      component->Extra.Add(sink);
    }
    return;
  }
  const std::shared_ptr<TFJPin> pin = component->Extra.RemoveLast();
  if (!pin) return;
  const std::string how = "TFJPinList::Unlink";
  TChangeScope change;
  if (auto* source = dynamic_cast<TExSource*>(pin.get())) {
    source->Permit.Remove();
    const TLinkRefs links = LinksOf(source->Id);
    {
      TBulkUnlink bulk(*source);
      Guarded({}, how, [&] { TFJPinList::Unlink({pin}); });
    }
    for (const auto& [log, rec] : links) Mark(*log, *rec, how, true);
    if (!source->GetSinks().empty())
      gFailures.Add(source->EndName() + ": after " + how + " returned, the pin links sinks");
  } else if (auto* sink = dynamic_cast<TExSink*>(pin.get())) {
    sink->Permit.Remove();
    const int attempts = QuietAttempts(*sink->Log);
    const auto links = SinkLinks(*sink->Log);
    TUnlinkNotes note(*sink->Log, how);
    Guarded({}, how, [&] { TFJPinList::Unlink({pin}); });
    MarkSinkUnlinked(*sink->Log, links, nullptr, how);
    CheckSinkUnlinked(*sink, attempts, how);
  }
}

// Sends into one direct link of a source a notice whose handler unlinks a sink of a later slot,
// one whose handler calls that a removal from inside a send left are still inside when there is
// one: the unlink, from inside a send of an unrelated pin, waits for them all the same.
void UnlinkInUnrelatedSend() {
  const std::vector<TComponentRef> all = gSlots.All();  // held, with the lists' pins
  std::vector<TPins> held;
  for (const TComponentRef& component : all) held.push_back(PinsOf(*component));
  std::vector<TExSink*> left;
  std::vector<TExSink*> others;
  for (const TPins& pins : held)
    for (TExSink* sink : pins.Sinks) {
      std::lock_guard lock(sink->Log->Mutex);
      (HasLeftCalls(*sink->Log) ? left : others).push_back(sink);
    }
  TExSink* target = PickOf(!left.empty() ? left : others);
  if (!target) return;
  // A direct link into a sink of an earlier slot, from a source that never linked the target.
  std::vector<std::pair<TExSource*, TExSink*>> links;
  for (const TPins& pins : held)
    for (TExSink* sink : pins.Sinks) {
      if (sink->Component.Slot >= target->Component.Slot) continue;
      for (const TPins& sourcePins : held)
        for (TExSource* source : sourcePins.Sources) {
          if (sink->GetSourcePin() != source || !source->GetLinkType(*sink)) continue;
          std::lock_guard lock(target->Log->Mutex);
          if (!target->Log->BySource.count(source->Id)) links.emplace_back(source, sink);
        }
    }
  if (links.empty()) return;
  const auto [source, sink] = links[std::size_t(Draw(int(links.size())))];
  auto notice =
      MakePlainOperation<TExNotice>(*source, source->Id, TSenderKind::Source, source->Component);
  notice->Tag.Act = TAct::UnlinkUnrelated;
  notice->Tag.Target = target;
  const TDeepWatch deep(*source);
  try {
    TSendingOn sending(*source, OwnerOf(*source), notice->Tag.Id);
    source->NotifyPin(*sink, notice);
  } catch (const EFJException& error) {
    if (error.what() != kFJRecursionText || !deep.Explains())
      gFailures.Add("a notice to one sink raised \"" + std::string(error.what()) + "\"");
  }
}

// Sends into one direct link of a source a notice whose handler sends again into the same link,
// until more than 200 sends in progress on the source raise the recursion error. Meanwhile no
// thread links the source or sends a run on it (its permit): the error would refuse them too.
void DeepSend() {
  TComponentRef component = PickComponent();
  if (!component) return;
  TExSource& source = *component->Source;
  const std::vector<TComponentRef> all = gSlots.All();  // held, with the lists' pins
  std::vector<TPins> held;
  std::vector<TExSink*> direct;
  for (const TComponentRef& other : all) {
    if (other->Slot <= component->Slot) continue;
    held.push_back(PinsOf(*other));
    for (TExSink* sink : held.back().Sinks)
      if (sink->GetSourcePin() == &source && source.GetLinkType(*sink)) direct.push_back(sink);
  }
  TExSink* target = PickOf(direct);
  if (!target || !source.Permit.TryExclusive()) return;
  ++source.DeepActive;
  ++source.DeepBegun;
  auto chain = std::make_shared<TDeepChain>();
  chain->Target = target->Log;
  auto notice = MakePlainOperation<TExNotice>(source, source.Id, TSenderKind::Source, *component);
  notice->Tag.Act = TAct::Deep;
  notice->Tag.Deep = chain;
  try {
    TSendingOn sending(source, OwnerOf(source));
    source.NotifyPin(*target, notice);
  } catch (const EFJException& error) {
    if (error.what() != kFJRecursionText)
      gFailures.Add("the deep operation raised \"" + std::string(error.what()) + "\"");
  }
  --source.DeepActive;
  source.Permit.EndExclusive();
}

// Sends on `source` a notice whose handlers unlink `sink` by the source's Disconnect, from inside
// that send (see UnlinkTarget); with `alongside`, only the handler in the sink, beside a handler
// left inside it (UnlinkAlongside).
void SendUnlinkingNotice(TExSource& source, TExSink& sink,
                         std::shared_ptr<TWantedUnlink> alongside = nullptr) {
  auto notice =
      MakePlainOperation<TExNotice>(source, source.Id, TSenderKind::Source, source.Component);
  notice->Tag.Act = TAct::UnlinkUnrelated;
  notice->Tag.Target = &sink;
  notice->Tag.TargetBySender = !alongside;
  notice->Tag.Alongside = std::move(alongside);
  const TDeepWatch deep(source);
  try {
    TSendingOn sending(source, OwnerOf(source), notice->Tag.Id);
    source.Notify(notice);
  } catch (const EFJException& error) {
    if (error.what() != kFJRecursionText || !deep.Explains())
      gFailures.Add("a notice unlinking a sink raised \"" + std::string(error.what()) + "\"");
  }
}

// Links `source` to another sink of a later slot, whose catch-up handler unlinks `sink`
// (UnlinkInCatchUp). One such link at a time: the unlink in its catch-up waits for the calls that
// earlier removals left in `sink` (none when it begins), and another one's, from inside a send,
// could leave such a call, which may wait for this thread.
std::atomic<bool> gCatchUpUnlinking{false};
void LinkToUnlinkInCatchUp(const std::shared_ptr<TWantedUnlink>& wanted, TExSource& source,
                           TExSink& sink, const std::vector<TPins>& held) {
  TClaim alone(gCatchUpUnlinking);
  if (!alone.Held()) return;
  std::vector<TExSink*> others;
  for (const TPins& pins : held)
    for (TExSink* other : pins.Sinks) {
      if (other != &sink && other->Component.Slot > source.Component.Slot &&
          other->GetSourcePin() != &source)
        others.push_back(other);
    }
  TExSink* late = PickOf(others);
  if (!late) return;
  wanted->Source = &source;
  wanted->Sink = &sink;
  tContext.CatchUpUnlink = wanted;
  LinkPins(source, *late, LinkExpect(source, *late),
           "linking a sink whose catch-up unlinks another", 0);
  tContext.CatchUpUnlink.reset();
  ++wanted->Returned;
}

// Links another source of an earlier slot than `sink`'s to it (the asking handler's `source`
// removed its link) and sends on it a notice whose handler in the sink unlinks it
// (UnlinkAlongside).
void LinkToUnlinkAlongside(const std::shared_ptr<TWantedUnlink>& wanted, const TExSource& source,
                           TExSink& sink, const std::vector<TPins>& held) {
  // Held here, while the sink is: the asking handler may have returned.
  const std::shared_ptr<TClaim> claim = std::move(wanted->Claim);
  std::vector<TExSource*> others;
  for (const TPins& pins : held)
    for (TExSource* other : pins.Sources)
      if (other != &source && other->Component.Slot < sink.Component.Slot) others.push_back(other);
  TExSource* other = PickOf(others);
  if (!other) return;
  const TLinkAttempt attempt = LinkPins(*other, sink, LinkExpect(*other, sink),
                                        "linking a sink beside a handler left inside it", 0);
  if (attempt.Result == TLinkResult::Linked) SendUnlinkingNotice(*other, sink, wanted);
}

// Makes the unlink that a hook asks for (TWantedUnlink), where its pins are those of live
// components; false when none is asked for.
bool MakeWantedUnlink() {
  const std::shared_ptr<TWantedUnlink> wanted = TakeWanted();
  if (!wanted) return false;
  const std::vector<TComponentRef> all = gSlots.All();  // held, with the lists' pins
  std::vector<TPins> held;
  TExSource* source = nullptr;
  TExSink* sink = nullptr;
  for (const TComponentRef& component : all) {
    held.push_back(PinsOf(*component));
    for (TExSource* pin : held.back().Sources)
      if (pin->Id == wanted->SourceId) source = pin;
    for (TExSink* pin : held.back().Sinks)
      if (pin->Log->PinId == wanted->SinkId) sink = pin;
  }
  if (!sink || (wanted->SourceId != 0 && !source)) return true;
  if (wanted->Kind == TWantedKind::InCatchUp) {
    LinkToUnlinkInCatchUp(wanted, *source, *sink, held);
    return true;
  }
  if (wanted->Kind == TWantedKind::Alongside) {
    LinkToUnlinkAlongside(wanted, *source, *sink, held);
    return true;
  }
  if (wanted->Kind == TWantedKind::PullUnderLock) {
    PullUnderSinkLock(wanted, *sink);
    return true;
  }
  if (wanted->Kind == TWantedKind::AfterSend) SendUnlinkingNotice(*source, *sink);
  ++wanted->Begun;
  UnlinkSinkChecked(*sink, source, source ? 2 : Draw(2), "a wanted unlink: ");
  ++wanted->Returned;
  return true;
}

struct TOperation {
  const char* Name;
  int Weight;
  void (*Run)();
};
const TOperation kOperations[] = {
    {"link a sink", 12, LinkSink},
    {"unlink a sink", 8, UnlinkSink},
    {"unlink all sinks or set them", 3, UnlinkAllSinks},
    {"link state pins", 6, LinkState},
    {"unlink state pins", 6, UnlinkState},
    {"send", 30, Send},
    {"pull or query", 18, Pull},
    {"stop an owner", 6, StopOwner},
    {"shut down and destroy an owner", 3, Destroy},
    {"create an owner again", 5, Recreate},
    {"add or remove a list's pin", 3, ChangePinList},
    {"send deep", 2, DeepSend},
    {"unlink a sink from inside an unrelated send", 3, UnlinkInUnrelatedSend},
    {"change links under the source owner's lock", 3, ChangeUnderOwnerLock},
};

void RunOperation() {
  tContext.Making.clear();
  tContext.Removals.clear();
  try {
    if (MakeWantedUnlink()) return;
  } catch (const std::exception& error) {
    gFailures.Add(std::string("a wanted unlink raised \"") + error.what() + "\"");
  }
  int total = 0;
  for (const TOperation& operation : kOperations) total += operation.Weight;
  int pick = Draw(total);
  for (const TOperation& operation : kOperations) {
    if (pick < operation.Weight) {
      try {
        operation.Run();
      } catch (const std::exception& error) {
        gFailures.Add(std::string(operation.Name) + " raised \"" + error.what() + "\"");
      }
      return;
    }
    pick -= operation.Weight;
  }
}

// ---------------------------------------------------------------------------------------------
// Rounds

// Records what reaches the runtime's error hook during a round.
class TErrorReports {
 public:
  TErrorReports()
      : FReports(std::make_shared<TRecorded>()),
        FPrevious(SetErrorHook([reports = FReports](std::string_view text, std::string_view place) {
          std::lock_guard lock(reports->Mutex);
          reports->Lines.emplace_back(std::string(text), std::string(place));
        })) {}
  ~TErrorReports() { Restore(); }
  void Restore() {
    if (FInstalled) SetErrorHook(FPrevious);
    FInstalled = false;
  }
  std::vector<std::pair<std::string, std::string>> Lines() const {
    std::lock_guard lock(FReports->Mutex);
    return FReports->Lines;
  }
  TErrorReports(const TErrorReports&) = delete;
  TErrorReports& operator=(const TErrorReports&) = delete;

 private:
  struct TRecorded {
    std::mutex Mutex;
    std::vector<std::pair<std::string, std::string>> Lines;  // (text, place)
  };
  std::shared_ptr<TRecorded> FReports;
  TErrorHook FPrevious;
  bool FInstalled = true;
};

void PlanGraph(std::mt19937_64& rng) {
  // One round in four links pins of one stream type only; otherwise converters appear.
  const bool oneType = rng() % 4 == 0;
  for (TSlotPlan& plan : gPlan) {
    plan.Paired = rng() % 3 == 0;
    plan.Strict = rng() % 2 == 0;
    plan.HasState = rng() % 4 != 0;
    plan.ThrowingHooks = rng() % 3 == 0;
    plan.SourceStream = oneType ? 0 : int(rng() % 2);
    plan.SinkStream = oneType ? 0 : rng() % 5 == 0 ? 2 : int(rng() % 2);
    plan.MaxLinks = rng() % 4 == 0 ? 1 + int(rng() % 2) : -1;
  }
}

// Runs one round; false when a check failed.
bool RunRound(std::uint64_t seed) {
  std::printf("round seed %llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  std::mt19937_64 rng(seed);
  tContext.Rng = &rng;
  PlanGraph(rng);
  const int threadCount = 4 + int(rng() % 5);
  gFailures.Clear();
  TErrorReports reports;
  {
    THangGuard guard("the exerciser's round");
    for (int slot = 0; slot < kSlots; ++slot)
      if (rng() % 5 != 0) gSlots.Put(slot, MakeComponent(slot));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&guard, seed, t] {
        THangGuard::TWatch watch = guard.Watch("thread " + std::to_string(t + 1));
        std::mt19937_64 own(seed * 1000003 + std::uint64_t(t) + 1);
        tContext.Rng = &own;
        tContext.Thread = t + 1;
        for (int i = 0; i < kOperationsPerThread; ++i, watch.Step()) {
          gReaper.Drain();
          RunOperation();
        }
        gReaper.Drain();
        tContext.Rng = nullptr;
      });
    for (std::thread& thread : threads) thread.join();
    for (int slot = 0; slot < kSlots; ++slot)
      if (TComponentRef component = gSlots.Take(slot)) component.reset();
    gReaper.Drain();
  }
  reports.Restore();
  std::string refused = "refused calls:";
  for (int kind = 0; kind < kRefusedKinds; ++kind) {
    const int count = gRefused[std::size_t(kind)].exchange(0);
    gRefusedInRun[std::size_t(kind)] += count;
    refused +=
        std::string(kind == 0 ? " " : ", ") + kRefusedNames[kind] + " " + std::to_string(count);
  }
  std::printf("%s\n", refused.c_str());
  for (const auto& [text, place] : reports.Lines())
    if (text != kThrownText) gFailures.Add("the error hook heard \"" + text + "\" from " + place);
  {
    std::lock_guard lock(gGatesMutex);
    gGates.clear();
  }
  {
    std::lock_guard lock(gLinksOfMutex);
    gLinksOf.clear();
  }
  tContext.Rng = nullptr;
  if (gFailures.Count() == 0) return true;
  std::fprintf(stderr, "round seed %llu: %d failed checks\n", static_cast<unsigned long long>(seed),
               gFailures.Count());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t first = kFirstListSeed;
  int rounds = 0;
  bool seeded = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = i + 1 < argc ? argv[i] : "";  // an option needs its value
    if (option == "--seed") {
      first = std::strtoull(argv[i + 1], nullptr, 10);
      seeded = true;
    } else if (option == "--rounds") {
      rounds = std::max(std::atoi(argv[i + 1]), 1);
    } else {
      std::fprintf(stderr, "usage: %s [--seed S] [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  if (rounds == 0) rounds = seeded ? 1 : kListRounds;
  FJRegisterStream<IExerciserAStream>();
  FJRegisterStream<IExerciserBStream>();
  FJRegisterStream<IExerciserCStream>();
  FJRegisterTypeConverters<TPassingConverter<IExerciserAStream, IExerciserBStream>,
                           TPassingConverter<IExerciserBStream, IExerciserAStream>>();
  FJRegisterTypeConverter(IExerciserAStream::IID, IExerciserCStream::IID,
                          MakeFailingConverter<IExerciserAStream>);
  FJRegisterTypeConverter(IExerciserBStream::IID, IExerciserCStream::IID,
                          MakeFailingConverter<IExerciserBStream>);
  for (int round = 0; round < rounds; ++round)
    if (!RunRound(first + std::uint64_t(round))) return 1;
  // As many rounds as the fixed list make every kind of refused call.
  bool every = true;
  for (int kind = 0; kind < kRefusedKinds; ++kind)
    if (rounds >= kListRounds && gRefusedInRun[std::size_t(kind)] == 0) {
      std::fprintf(stderr, "FAILED: %d rounds made no refused call of the kind \"%s\"\n", rounds,
                   kRefusedNames[kind]);
      every = false;
    }
  if (!every) return 1;
  std::printf("%d rounds passed\n", rounds);
  return 0;
}
