// ctest-labels: threading
// The pin contract exerciser: builds a small random graph of test components, each with its own
// lock (some with a paired input lock, as the mixer has), a source pin, two sink pins and maybe a
// state pin, whose stream types differ now and then so that a format converter sits in a link;
// then 4 to 8 threads do at once, at random, what FJPins.h allows: link and unlink from either
// end, DisconnectAll, SetSinks, SetPins, sends of start, data and stop (some while holding the
// owner's write lock), upstream queries and pulls (some holding the puller's write lock), an
// owner's stop, its shut-down (RBShutDownComponent) and destruction, and its re-creation. The
// handlers of sends and pulls link, unlink the link that serves them or another one, send again,
// stop their owner, throw, or stay inside for a while (until the sender is stopped or the
// receiver shut down, or briefly) so that the other threads act meanwhile.
//
// What it checks (a failed check is printed and the program exits with 1; a sanitizer report
// ends the process by itself; the hang guard ends it when a thread makes no step for 30 s):
// - no delivery into a pin and no upstream call into a source starts once its owner's last
//   shut-down has returned;
// - per link into a sink that handlers never unlink: nothing arrives twice, one sender's
//   operations arrive in its order, a source's runs arrive as start, data, stop (the replayed
//   start included), nothing arrives after the unlink stop, nor after a Disconnect returned;
// - per state pin that handlers never unlink: one sender's operations arrive once, in order;
// - EFJOwnerStopped never leaves a sink pin's Notify (nor so a source pin's Dispatch); a send
//   raises it only to its own sender;
// - only the handlers' own throws reach the error hook.
// The three limits of the header are allowed for, and the program keeps the callers' rules: a
// thread that holds a component's lock, or is inside a delivery, only unlinks in the ways that do
// not wait for other threads' deliveries (the serving source's own links), and in one round
// either pull handlers unlink their links (waiting for the deliveries under way) or delivery
// handlers stop their owner (waiting for its lock's holders), never both; a handler links only
// while it holds no lock but that of the linked source's owner.
//
// Usage: test_signal_FJPinContractTest [--seed S] [--rounds N]
//   Runs N rounds (1 with a seed alone) with seeds S, S + 1, ..., printing each round's seed
//   first. Without arguments it runs ctest's fixed list, seeds 1 to 40. The seed fixes the graph
//   and each thread's operations, not the interleaving.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "DroppedErrors.h"
#include "FJFormatConverter.h"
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
constexpr int kOperationsPerThread = 300;
constexpr int kSlots = 5;
// How deep handlers act from inside handlers.
constexpr int kMaxActingDepth = 2;

// Two stream types that share no type: a link between them goes through a converter.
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
const TGUID kStreams[2] = {IExerciserAStream::IID, IExerciserBStream::IID};

constexpr std::string_view kThrownText = "exerciser: thrown by a handler";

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

// What the calling thread is doing: its random numbers, how deep inside handlers it is, how many
// component locks it holds, whether it is linking (running a replay that others may wait for).
class TComponent;
struct TContext {
  std::mt19937_64* Rng = nullptr;
  int Thread = 0;
  std::uint64_t Seq = 0;
  int Depth = 0;
  int Held = 0;
  std::vector<const TComponent*> HeldOwners;  // whose locks this thread holds, innermost last
  int Linking = 0;
  std::vector<const TFJPin*> Sending;  // pins this thread sends on, innermost last
};
thread_local TContext tContext;

int Draw(int bound) {
  return int((*tContext.Rng)() % std::uint64_t(bound));
}
bool Chance(int percent) {
  return Draw(100) < percent;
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
// Counts a component lock held by this thread (none for a null owner).
class THolding {
 public:
  explicit THolding(const TComponent* owner) : FHolding(owner != nullptr) {
    tContext.Held += FHolding;
    if (owner) tContext.HeldOwners.push_back(owner);
  }
  ~THolding() {
    tContext.Held -= FHolding;
    if (FHolding) tContext.HeldOwners.pop_back();
  }
  THolding(const THolding&) = delete;
  THolding& operator=(const THolding&) = delete;

 private:
  int FHolding;
};
class TSendingOn {
 public:
  explicit TSendingOn(const TFJPin& pin) { tContext.Sending.push_back(&pin); }
  ~TSendingOn() { tContext.Sending.pop_back(); }
  TSendingOn(const TSendingOn&) = delete;
  TSendingOn& operator=(const TSendingOn&) = delete;
};
bool SendingHere(const TFJPin& pin) {
  return std::find(tContext.Sending.begin(), tContext.Sending.end(), &pin) !=
         tContext.Sending.end();
}

// How a round's handlers may wait: pull handlers unlink their link (which waits for the
// deliveries under way), or delivery handlers stop their owner (which waits for the holders of
// its lock). Both in one round would break the header's rule on waiting while holding a lock.
enum class TRegime { UnlinksInPulls, StopsInDeliveries };
std::atomic<TRegime> gRegime{TRegime::UnlinksInPulls};

// ---------------------------------------------------------------------------------------------
// Operations

// What a receiving handler does, drawn by the sender.
enum class TAct : std::uint8_t { None, SendAgain, UnlinkServing, UnlinkOther, Link, Stop, Throw };
enum class TPark : std::uint8_t { None, Briefly, UntilSenderStopped, UntilReceiverShutDown };

// What happened to a component, for handlers that wait for it (outlives the component).
struct TEvents {
  TEventCount Stops;
  TEventCount ShutDowns;
  std::atomic<bool> Gone{false};  // its last shut-down returned: its pins go now
};

enum class TSenderKind : std::uint8_t { Source, State, Sink };

struct TTag {
  std::uint64_t Id = 0;
  int SenderPin = 0;         // the id of the sending pin (the puller for upstream calls)
  TFJPin* Sender = nullptr;  // valid while its send (or pull) is under way
  TSenderKind Kind = TSenderKind::Source;
  bool SenderStrict = false;
  int SenderSlot = 0;
  int Thread = 0;
  std::uint64_t Seq = 0;
  int Run = 0;
  TAct Act = TAct::None;
  TPark Park = TPark::None;
  std::shared_ptr<TEvents> SenderEvents;
  int StopsAtSend = 0;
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
class TExStop : public TFJStopOperation, public ITagged {
 public:
  bool Unlink = false;  // the link's last operation, sent by the source when it is removed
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

std::atomic<std::uint64_t> gNextId{1};

TAct DrawAct(bool upstream) {
  static constexpr std::array<int, 7> kDownstream = {60, 8, 6, 4, 6, 4, 4};
  static constexpr std::array<int, 7> kUpstream = {40, 20, 10, 0, 6, 8, 6};
  return TAct(DrawWeighted(upstream ? kUpstream : kDownstream));
}
TPark DrawPark() {
  static constexpr std::array<int, 4> kWeights = {80, 8, 6, 6};
  return TPark(DrawWeighted(kWeights));
}

// ---------------------------------------------------------------------------------------------
// Pins and components

class TComponent;

// What a receiving pin has seen, kept beyond the pin (a handler holds it while it parks).
struct TPinLog {
  int PinId = 0;
  std::string Name;
  bool Strict = false;  // handlers never unlink this pin's links
  std::shared_ptr<TEvents> Events;

  std::mutex Mutex;
  // A sink's current link.
  std::uint64_t Epoch = 0;  // counts the links announced
  bool Detached = false;    // a Disconnect returned with no link announced since
  bool UnlinkStopped = false;
  int Run = 0;         // the run under way, 0 when stopped
  int LinkSender = 0;  // the source pin of the link announced last (0: not yet known)
  std::map<std::pair<int, int>, std::uint64_t> LastSeq;  // (sender pin, thread) -> sequence
  // The last deliveries, the top-level links and unlinks begun on the sink and the unlinks that
  // returned, shown with a failed check.
  std::vector<std::string> History;
};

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

// Keeps a line on each delivery into a sink (under the log's mutex).
void Remember(TPinLog& log, const TFJOperationRef& operation, TFJNotifyState state) {
  const TTag* tag = TagOf(operation);
  std::string line = "link " + std::to_string(log.Epoch) + " on thread " +
                     std::to_string(tContext.Thread) + ": " + typeid(*operation).name();
  if (state.Contains(nsNewLink)) line += " announcing";
  if (tag)
    line += " from pin " + std::to_string(tag->SenderPin) + ", thread " +
            std::to_string(tag->Thread) + " #" + std::to_string(tag->Seq) + " run " +
            std::to_string(tag->Run);
  AddHistory(log, std::move(line));
}

// A sink's check of one delivery, under its log's mutex.
void CheckSinkDelivery(TPinLog& log, const TFJOperationRef& operation, TFJNotifyState state) {
  std::lock_guard lock(log.Mutex);
  Remember(log, operation, state);
  const TTag* tag = TagOf(operation);
  if (state.Contains(nsNewLink)) {
    ++log.Epoch;
    log.Detached = log.UnlinkStopped = false;
    log.Run = 0;
    log.LastSeq.clear();
    log.LinkSender = tag ? tag->SenderPin : 0;
    return;
  }
  // A converter passes the announcement of its input's link on.
  if (tag && operation->IsType<TExAnnounce>() && log.LinkSender == 0)
    log.LinkSender = tag->SenderPin;
  // A link removed before its announcement was delivered gets its unlink stop all the same: the
  // stop is its only operation, and comes after the stop of the link before.
  const auto* stop = operation->As<TExStop>();
  if (stop && stop->Unlink) {
    if (log.UnlinkStopped || log.Detached || tag->SenderPin != log.LinkSender) return;
    log.UnlinkStopped = true;
    log.Run = 0;
    return;
  }
  if (!log.Strict) return;
  if (log.Detached) Fail(log, "a delivery arrived after a Disconnect of the pin returned");
  if (log.UnlinkStopped) Fail(log, "a delivery arrived after the unlink stop");
  // An announcement that a converter passes on is made when the link is: it is no send.
  if (!tag || operation->IsType<TExAnnounce>()) return;
  std::uint64_t& last = log.LastSeq[{tag->SenderPin, tag->Thread}];
  if (last >= tag->Seq)
    Fail(log, "operation " + std::to_string(tag->Seq) + " of thread " +
                  std::to_string(tag->Thread) + " arrived after " + std::to_string(last) +
                  " (twice or out of order)");
  last = tag->Seq;
  if (operation->IsType<TFJStartOperation>()) {
    if (log.Run != 0) Fail(log, "a start arrived while run " + std::to_string(log.Run) + " ran");
    log.Run = tag->Run;
  } else if (operation->IsType<TFJClockOperation>()) {
    if (log.Run != tag->Run)
      Fail(log, "data of run " + std::to_string(tag->Run) + " arrived in run " +
                    std::to_string(log.Run));
  } else if (stop) {
    if (log.Run != tag->Run)
      Fail(log, "the stop of run " + std::to_string(tag->Run) + " arrived in run " +
                    std::to_string(log.Run));
    log.Run = 0;
  }
}

// A state pin's check: nothing is replayed between state pins, so one sender's operations arrive
// once and in order over all its links.
void CheckStateDelivery(TPinLog& log, const TFJOperationRef& operation) {
  const TTag* tag = TagOf(operation);
  if (!log.Strict || !tag || !tag->SenderStrict || operation->IsType<TExAnnounce>()) return;
  std::lock_guard lock(log.Mutex);
  std::uint64_t& last = log.LastSeq[{tag->SenderPin, tag->Thread}];
  if (last >= tag->Seq) Fail(log, "a state operation arrived twice or out of order");
  last = tag->Seq;
}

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

 private:
  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
};

class TExSource : public TFJDispatchSourcePin {
 public:
  TExSource(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
            std::shared_ptr<IBasicLock> inputLock);
  ~TExSource() override = default;
  TComponent& Component;
  const int Id = gNextPinId++;
  TRunGuard Runs;

 protected:
  TFJOperationRef NewLinkOperation() override;
  // The link's last operation: a stop that tells the sink the link is gone.
  void IntDisconnect(TFJDispatchSinkPin& sink) override;
};

class TExSink : public TFJDispatchSinkPin {
 public:
  TExSink(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock, int index);
  ~TExSink() override = default;
  TComponent& Component;
  const std::shared_ptr<TPinLog> Log;
  // Sink 1 is linked only by handlers, under this claim, so that a handler that finds it
  // unlinked links it without unlinking it first (which would wait).
  std::mutex Claim;
  // One pull at a time through the pin: a pull handler that unlinks the pull's link waits for
  // the upstream calls under way through it, and another one would wait for the lock it holds.
  std::mutex Pulling;
};

class TExState : public TFJStatePin {
 public:
  TExState(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock);
  ~TExState() override = default;
  TComponent& Component;
  const std::shared_ptr<TPinLog> Log;
  const int Id = Log->PinId;

 protected:
  TFJOperationRef NewLinkOperation() override;
};

class TComponent {
 public:
  TComponent(int slot, bool paired, bool strict, const TGUID& sourceStream, const TGUID& sinkStream,
             bool hasState);
  ~TComponent() {
    ShutDown();
    Events->Gone = true;
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  void ShutDown() {
    TRBComponentPins pins;
    if (State) pins.Sinks.push_back(State.get());
    for (const auto& sink : Sinks) pins.Sinks.push_back(sink.get());
    pins.Sources.push_back(Source.get());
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
  const bool Paired;
  const bool Strict;
  std::shared_ptr<IChangeNotifyLock> InputLock;
  std::shared_ptr<IChangeNotifyLock> OutputLock;
  std::shared_ptr<IChangeNotifyLock> Lock;  // paired: input, then output
  const std::shared_ptr<TEvents> Events = std::make_shared<TEvents>();
  std::unique_ptr<TExSource> Source;
  std::array<std::unique_ptr<TExSink>, 2> Sinks;
  std::unique_ptr<TExState> State;
};

using TComponentRef = std::shared_ptr<TComponent>;

// Components whose last reference went inside a handler or under a lock: freed by the next
// thread that is at the top level (freeing unlinks, which waits).
class TReaper {
 public:
  void Add(TComponent* component) {
    std::lock_guard lock(FMutex);
    FQueue.push_back(component);
  }
  void Drain() {
    std::vector<TComponent*> queue;
    {
      std::lock_guard lock(FMutex);
      queue.swap(FQueue);
    }
    for (TComponent* component : queue) delete component;
  }

 private:
  std::mutex FMutex;
  std::vector<TComponent*> FQueue;
};
TReaper gReaper;

struct TComponentDeleter {
  void operator()(TComponent* component) const {
    if (tContext.Depth == 0 && tContext.Held == 0) {
      delete component;
    } else {
      gReaper.Add(component);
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

// The graph's stream types and lock kinds per slot, fixed by the round's seed.
struct TSlotPlan {
  bool Paired = false;
  bool Strict = false;
  bool HasState = false;
  int SourceStream = 0;
  int SinkStream = 0;
};
std::array<TSlotPlan, kSlots> gPlan;

TComponentRef MakeComponent(int slot) {
  const TSlotPlan& plan = gPlan[std::size_t(slot)];
  return TComponentRef(new TComponent(slot, plan.Paired, plan.Strict, kStreams[plan.SourceStream],
                                      kStreams[plan.SinkStream], plan.HasState),
                       TComponentDeleter());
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

// Sends the source's next run operation: a start when stopped, else data or the stop. The
// caller holds the source's runs.
void SendNextRun(TExSource& source) {
  TRunGuard& runs = source.Runs;
  TFJOperationRef operation;
  const TComponent& component = source.Component;
  if (!runs.Running) {
    auto start = MakeOperation<TExStart>(source, source.Id, TSenderKind::Source, component, false);
    start->Tag.Run = ++runs.Run;
    runs.Running = true;
    operation = start;
  } else if (Chance(75)) {
    auto data = MakeOperation<TExData>(source, source.Id, TSenderKind::Source, component, false);
    data->Tag.Run = runs.Run;
    operation = data;
  } else {
    auto stop = MakeOperation<TExStop>(source, source.Id, TSenderKind::Source, component, false);
    stop->Tag.Run = runs.Run;
    runs.Running = false;
    operation = stop;
  }
  TSendingOn sending(source);
  source.Notify(operation);
}

// Holds a source's runs for its lifetime, or not (Held()).
class TRunsHeld {
 public:
  TRunsHeld(TExSource& source, bool wait)
      : FRuns(source.Runs), FHeld(!SendingHere(source) && FRuns.Enter(wait)) {}
  ~TRunsHeld() {
    if (FHeld) FRuns.Leave();
  }
  bool Held() const { return FHeld; }
  TRunsHeld(const TRunsHeld&) = delete;
  TRunsHeld& operator=(const TRunsHeld&) = delete;

 private:
  TRunGuard& FRuns;
  bool FHeld;
};

// From a handler: the next run operation unless another send holds the runs.
bool TrySendRun(TExSource& source) {
  TRunsHeld runs(source, false);
  if (runs.Held()) SendNextRun(source);
  return runs.Held();
}

// A notice: an operation outside the runs (as a pump request or an ignore-stream is), on a
// source or a state pin.
template <class TPin>
void SendNotice(TPin& pin, TPark park) {
  if (SendingHere(pin)) return;
  constexpr TSenderKind kind =
      std::is_same_v<TPin, TExSource> ? TSenderKind::Source : TSenderKind::State;
  auto notice = MakeOperation<TExNotice>(pin, pin.Id, kind, pin.Component, false);
  if (park != TPark::None) notice->Tag.Park = park;
  TSendingOn sending(pin);
  pin.Notify(notice);
}

// ---------------------------------------------------------------------------------------------
// Handlers

// Links `source` to the handler-linked sink of a later slot when that sink is unlinked: no
// unlinking (which would wait) is needed.
// The new link's replay makes the source's other senders wait at it, and such a sender may hold
// any component's lock while it waits (a pull's puller); the replay's handlers send again, which
// takes their owner's lock back. So a thread that holds a lock other than the source owner's
// (which the replay's sends give up) does not link: the linking caller's rule of the header.
void LinkFromHandler(TExSource& source) {
  for (const TComponent* owner : tContext.HeldOwners)
    if (owner != &source.Component) return;
  const int slot = source.Component.Slot + 1 + Draw(kSlots);
  if (slot >= kSlots) return;
  TComponentRef target = gSlots.Get(slot);
  if (!target) return;
  TExSink& sink = *target->Sinks[1];
  std::unique_lock claim(sink.Claim, std::try_to_lock);
  if (!claim || sink.IsLinked()) return;
  TLinking linking;
  source.Connect(sink);
}

// Waits inside a handler for what the operation asks, for a while at most.
void Park(const TTag& tag, const std::shared_ptr<TEvents>& receiver) {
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
  }
}

bool StopAllowedHere() {
  return gRegime.load() == TRegime::StopsInDeliveries && tContext.Held == 0 &&
         tContext.Linking == 0;
}

// A delivery's action, inside the delivery into `pin` of `component`.
void ActOnDelivery(const TTag& tag, TComponent& component, TFJPin& pin, const TPinLog& log) {
  switch (tag.Act) {
    case TAct::None:
      break;
    case TAct::SendAgain:
      if (auto* state = dynamic_cast<TExState*>(&pin)) {
        SendNotice(*state, TPark::None);
      } else if (!TrySendRun(*component.Source)) {
        SendNotice(*component.Source, TPark::None);
      }
      break;
    case TAct::UnlinkServing:
      // From inside the send that serves the link: it does not wait (the first limit).
      if (!log.Strict) {
        if (auto* sink = dynamic_cast<TExSink*>(&pin)) {
          sink->Disconnect();
        } else if (auto* state = dynamic_cast<TExState*>(&pin);
                   state && tag.Kind == TSenderKind::State && !tag.SenderStrict) {
          state->Disconnect(*static_cast<TExState*>(tag.Sender));
        }
      }
      break;
    case TAct::UnlinkOther:
      // Another link of the sending source, which does not wait either.
      if (tag.Kind == TSenderKind::Source) {
        TComponentRef other = gSlots.Get(Draw(kSlots));
        if (other && !other->Strict)
          static_cast<TExSource*>(tag.Sender)->Disconnect(*other->Sinks[std::size_t(Draw(2))]);
      }
      break;
    case TAct::Link:
      if (tag.Kind == TSenderKind::Source) LinkFromHandler(*static_cast<TExSource*>(tag.Sender));
      break;
    case TAct::Stop:
      if (StopAllowedHere()) component.Stop();
      break;
    case TAct::Throw:
      throw Exception(std::string(kThrownText));
  }
}

// The operation event of the sink and state pins.
bool Receive(const std::shared_ptr<TPinLog>& pinLog, TComponent& component, TFJPin& pin,
             const TFJOperationRef& operation, TFJNotifyState state) {
  // The log, not the pin or the component, is used once the handler has parked: a fault may free
  // them meanwhile, and the sanitizer shall report it in the framework, where it happens.
  const std::shared_ptr<TPinLog> log = pinLog;
  if (log->Events->Gone)
    gFailures.Add(log->Name + ": a delivery started after its owner's shut-down returned");
  if (dynamic_cast<TExSink*>(&pin)) {
    CheckSinkDelivery(*log, operation, state);
  } else {
    CheckStateDelivery(*log, operation);
  }
  const TTag* tag = TagOf(operation);
  if (!tag || state.Contains(nsNewLink)) return false;
  if (tContext.Depth < kMaxActingDepth) {
    TDeeper deeper;
    try {
      ActOnDelivery(*tag, component, pin, *log);
    } catch (const EFJOwnerStopped&) {
      // Only a send of a thread that holds the owner's locks is refused: this thread may hold
      // them from an outer frame (a pull made under the lock that reached the owner's own pin).
      if (tContext.Held == 0)
        gFailures.Add(log->Name + ": a send by a handler holding no lock raised EFJOwnerStopped");
    } catch (const EFJException&) {
      // A link refused (linked meanwhile, or being unlinked on this thread): not a fault.
    }
  }
  Park(*tag, log->Events);
  return false;
}

// The upstream handler of a source, under its owner's write lock.
bool ReceiveUpstream(TExSource& source, const TFJOperationRef& operation) {
  TComponent& component = source.Component;
  if (component.Events->Gone)
    gFailures.Add("source " + std::to_string(source.Id) +
                  ": an upstream call started after its owner's shut-down returned");
  const TTag* tag = TagOf(operation);
  if (!tag || tContext.Depth >= kMaxActingDepth) return false;
  TDeeper deeper;
  THolding holding(&component);  // the pin's Dispatch holds the owner's write lock
  switch (tag->Act) {
    case TAct::None:
    case TAct::UnlinkOther:
      break;
    case TAct::SendAgain:
      // As a generator's handler does: a start sends the pump request, a query while disabled
      // an ignore-stream. A stop of the owner meanwhile must not escape into the puller.
      if (Chance(70)) {
        SendNotice(source, Chance(70) ? TPark::UntilSenderStopped : TPark::None);
      } else {
        TrySendRun(source);
      }
      break;
    case TAct::UnlinkServing:
      // From inside the pull through the link: it waits for the others' calls, not its own (the
      // second limit), unless this thread holds another lock that their handlers may wait for.
      // Only that link: the pulls through the source's other links may wait for the owner's lock,
      // which this handler holds (the third limit).
      if (gRegime.load() == TRegime::UnlinksInPulls && tContext.Held == 1) {
        auto* sink = static_cast<TExSink*>(tag->Sender);
        if (Chance(50)) {
          sink->Disconnect();
        } else {
          source.Disconnect(*sink);
        }
      }
      break;
    case TAct::Link:
      try {
        LinkFromHandler(source);
      } catch (const EFJOwnerStopped&) {
        throw;
      } catch (const EFJException&) {
      }
      break;
    case TAct::Stop:
      // The lock the pin's Dispatch holds (a paired owner's output lock): the stop waits for
      // nobody. The whole paired lock would take the input lock first, out of order.
      component.Stop(*source.GetOwnerLock());
      break;
    case TAct::Throw:
      throw Exception(std::string(kThrownText));
  }
  return false;
}

TExSource::TExSource(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                     std::shared_ptr<IBasicLock> inputLock)
    : TFJDispatchSourcePin(nullptr, std::move(lock), std::move(inputLock), -1,
                           [this](TFJPin&, const TGUID&, const TFJOperationRef& operation,
                                  TFJNotifyState) { return ReceiveUpstream(*this, operation); }),
      Component(component) {
  DeclareType(stream);
  ImplementInterface(stream);
  AddType(stream, FJPassOperation);
}

TFJOperationRef TExSource::NewLinkOperation() {
  return MakePlainOperation<TExAnnounce>(*this, Id, TSenderKind::Source, Component);
}

void TExSource::IntDisconnect(TFJDispatchSinkPin& sink) {
  auto stop = MakePlainOperation<TExStop>(*this, Id, TSenderKind::Source, Component);
  stop->Unlink = true;
  TSendingOn sending(*this);
  NotifyPin(sink, stop);
}

std::shared_ptr<TPinLog> MakeLog(TComponent& component, const std::string& kind) {
  auto log = std::make_shared<TPinLog>();
  log->PinId = gNextPinId++;
  log->Name =
      kind + " " + std::to_string(log->PinId) + " of slot " + std::to_string(component.Slot);
  log->Strict = component.Strict;
  log->Events = component.Events;
  return log;
}

TExSink::TExSink(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                 int index)
    : TFJDispatchSinkPin(
          nullptr, std::move(lock),
          [this](TFJPin& pin, const TGUID&, const TFJOperationRef& operation,
                 TFJNotifyState state) { return Receive(Log, Component, pin, operation, state); }),
      Component(component),
      Log(MakeLog(component, "sink " + std::to_string(index))) {
  DeclareType(stream);
  ImplementInterface(stream);
}

TExState::TExState(TComponent& component, const TGUID& stream, std::shared_ptr<IBasicLock> lock)
    : TFJStatePin(
          nullptr, std::move(lock),
          [this](TFJPin& pin, const TGUID&, const TFJOperationRef& operation,
                 TFJNotifyState state) { return Receive(Log, Component, pin, operation, state); }),
      Component(component),
      Log(MakeLog(component, "state pin")) {
  DeclareType(stream);
  ImplementInterface(stream);
  AddType(stream, FJPassOperation);
}

TFJOperationRef TExState::NewLinkOperation() {
  return MakePlainOperation<TExAnnounce>(*this, Id, TSenderKind::State, Component);
}

TComponent::TComponent(int slot, bool paired, bool strict, const TGUID& sourceStream,
                       const TGUID& sinkStream, bool hasState)
    : Slot(slot), Paired(paired), Strict(strict) {
  InputLock = CreateChangeNotifyLock();
  OutputLock = paired ? CreateChangeNotifyLock() : InputLock;
  Lock = paired ? CreatePairedLock(InputLock, OutputLock) : InputLock;
  Source =
      std::make_unique<TExSource>(*this, sourceStream, OutputLock, paired ? InputLock : nullptr);
  for (int i = 0; i < 2; ++i)
    Sinks[std::size_t(i)] = std::make_unique<TExSink>(*this, sinkStream, InputLock, i);
  if (hasState) State = std::make_unique<TExState>(*this, IExerciserAStream::IID, Lock);
}

// The pins of a converter, made with the converter's lock.
class TConverterInput : public TFJDispatchSinkPin {
 public:
  TConverterInput(const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                  TFJBasicPinNotificationEvent event)
      : TFJDispatchSinkPin(nullptr, std::move(lock), std::move(event)) {
    DeclareType(stream);
    ImplementInterface(stream);
  }
};
class TConverterOutput : public TFJDispatchSourcePin {
 public:
  TConverterOutput(const TGUID& stream, std::shared_ptr<IBasicLock> lock,
                   TFJBasicPinNotificationEvent event)
      : TFJDispatchSourcePin(nullptr, std::move(lock), nullptr, -1, std::move(event)) {
    DeclareType(stream);
    ImplementInterface(stream);
    AddType(stream, FJPassOperation);
  }
};

// Joins the two exerciser streams, passing every operation both ways.
template <class TFrom, class TTo>
class TPassingConverter : public TFJFormatConverter {
 public:
  using From = TFrom;
  using To = TTo;

  TPassingConverter() {
    SetPins(std::make_unique<TConverterInput>(
                From::IID, GetLock(),
                [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                  return GetOutputPin().Notify(operation);
                }),
            std::make_unique<TConverterOutput>(
                To::IID, GetLock(),
                [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                  return InputNotify(operation);
                }));
  }
};

// ---------------------------------------------------------------------------------------------
// Top-level operations

// Marks the sinks whose link the operation removed: from now on nothing may arrive over it.
// `before` holds each sink's link count before the operation; a link announced since is another.
struct TUnlinked {
  TExSink* Sink;
  std::uint64_t Epoch;
};
TUnlinked Before(TExSink& sink) {
  std::lock_guard lock(sink.Log->Mutex);
  return {&sink, sink.Log->Epoch};
}
// Notes in the sink's history that this thread begins `what` on its link.
void NoteBegun(TExSink& sink, const std::string& what) {
  std::lock_guard lock(sink.Log->Mutex);
  AddHistory(*sink.Log, what + " begins on thread " + std::to_string(tContext.Thread));
}
void MarkDetached(const std::vector<TUnlinked>& unlinked, const char* how) {
  for (const TUnlinked& item : unlinked) {
    TPinLog& log = *item.Sink->Log;
    std::lock_guard lock(log.Mutex);
    if (log.Epoch != item.Epoch) continue;
    log.Detached = true;
    AddHistory(log, std::string(how) + " returned on thread " + std::to_string(tContext.Thread));
  }
}

// The sinks of live components that `source` reaches now, with their link counts. The counts are
// read before the links: a sink that another thread links anew to another source in between then
// shows a higher count by the time the unlink returns, and is not taken for one of this source's.
std::vector<TUnlinked> LinkedSinks(TExSource& source, const std::vector<TComponentRef>& all) {
  std::vector<TUnlinked> sinks;
  for (const TComponentRef& component : all)
    for (const auto& sink : component->Sinks) sinks.push_back(Before(*sink));
  const std::vector<TFJDispatchSinkPin*> linked = source.GetSinks();
  std::erase_if(sinks, [&](const TUnlinked& item) {
    return std::find(linked.begin(), linked.end(), item.Sink) == linked.end();
  });
  return sinks;
}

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

// Linking replays to the new link on this thread while other senders wait at it: the replay's
// handlers must not stop an owner (TLinking), whose lock such a sender may hold.
void LinkSink() {
  TComponentRef from, to;
  if (!PickPair(from, to)) return;
  TLinking linking;
  TExSink& sink = *to->Sinks[0];
  NoteBegun(sink, "linking from pin " + std::to_string(from->Source->Id));
  switch (Draw(3)) {
    case 0:
      from->Source->Connect(sink);
      break;
    case 1:
      from->Source->ConnectAfter(sink, *to->Sinks[1]);
      break;
    default:
      sink.SetSourcePin(from->Source.get());
      break;
  }
}

void UnlinkSink() {
  TComponentRef component = PickComponent();
  if (!component) return;
  TExSink& sink = *component->Sinks[std::size_t(Draw(2))];
  const std::vector<TUnlinked> unlinked = {Before(sink)};
  NoteBegun(sink, "unlinking");
  const char* how = "the sink's Disconnect";
  switch (Draw(3)) {
    case 0:
      sink.Disconnect();
      break;
    case 1:
      how = "SetSourcePin(nullptr)";
      sink.SetSourcePin(nullptr);
      break;
    default: {
      how = "the source's Disconnect";
      // From the source's end: the source is taken from a slot, so it is alive.
      TComponentRef source = gSlots.Get(Draw(std::max(component->Slot, 1)));
      if (!source) return;
      const bool linkedHere = sink.GetSourcePin() == source->Source.get();
      source->Source->Disconnect(sink);
      if (!linkedHere) return;  // another source's link stays
      break;
    }
  }
  MarkDetached(unlinked, how);
}

void UnlinkAllSinks() {
  TComponentRef component = PickComponent();
  if (!component) return;
  const std::vector<TComponentRef> all = gSlots.All();
  std::vector<TUnlinked> unlinked = LinkedSinks(*component->Source, all);
  for (const TUnlinked& item : unlinked)
    NoteBegun(*item.Sink, "unlinking all of pin " + std::to_string(component->Source->Id));
  const char* how = "DisconnectAll";
  TLinking linking;  // SetSinks links too
  if (Chance(50)) {
    component->Source->DisconnectAll();
  } else {
    how = "SetSinks";
    // The sinks of some later slots stay or are linked, the others are unlinked.
    std::vector<TFJDispatchSinkPin*> keep;
    for (const TComponentRef& other : all)
      if (other->Slot > component->Slot && Chance(50)) keep.push_back(other->Sinks[0].get());
    component->Source->SetSinks(keep);
    std::erase_if(unlinked, [&](const TUnlinked& item) {
      return std::find(keep.begin(), keep.end(), item.Sink) != keep.end();
    });
  }
  MarkDetached(unlinked, how);
}

void LinkState() {
  TComponentRef a = PickComponent(), b = PickComponent();
  if (!a || !b || a == b || !a->State || !b->State) return;
  TLinking linking;
  if (Chance(75)) {
    a->State->Connect(*b->State);
  } else {
    // The pins of live components only: a pin that GetPins answers may be freed meanwhile.
    const std::vector<TComponentRef> all = gSlots.All();  // held through SetPins
    std::vector<TFJStatePin*> pins = {b->State.get()};
    for (const TComponentRef& other : all)
      if (other != a && other->State && Chance(50)) pins.push_back(other->State.get());
    a->State->SetPins(pins);
  }
}

void UnlinkState() {
  TComponentRef a = PickComponent();
  if (!a || !a->State) return;
  switch (Draw(3)) {
    case 0: {
      TComponentRef b = PickComponent();
      if (b && b->State && b != a) a->State->Disconnect(*b->State);
      break;
    }
    case 1: {
      // From this end only: the other pin's owner may unlink and free it meanwhile.
      std::vector<TFJStatePin*> pins = a->State->GetPins();
      if (!pins.empty()) a->State->Disconnect(*pins[std::size_t(Draw(int(pins.size())))]);
      break;
    }
    default:
      a->State->DisconnectAll();
      break;
  }
}

// Holds the component's write lock (both of a paired component) for the operation, or not.
class TMaybeWriting {
 public:
  TMaybeWriting(TComponent& component, bool write) {
    if (write) FSection.emplace(*component.Lock);
    FHolding.emplace(FSection && FSection->Granted() ? &component : nullptr);
  }

 private:
  std::optional<TWriteSection> FSection;
  std::optional<THolding> FHolding;
};

void Send() {
  TComponentRef component = PickComponent();
  if (!component) return;
  const bool write = Chance(50);
  try {
    if (component->State && Chance(30)) {
      TMaybeWriting writing(*component, write);
      SendNotice(*component->State, Chance(30) ? TPark::UntilReceiverShutDown : TPark::None);
    } else if (Chance(80)) {
      // The runs first, then the lock: a handler holding the lock only tries the runs.
      TRunsHeld runs(*component->Source, true);
      if (!runs.Held()) return;
      TMaybeWriting writing(*component, write);
      SendNextRun(*component->Source);
    } else {
      TMaybeWriting writing(*component, write);
      SendNotice(*component->Source, TPark::None);
    }
  } catch (const EFJOwnerStopped&) {
    // A stop overlapped the send: it raises to its own sender, which holds the lock.
    if (!write)
      gFailures.Add("slot " + std::to_string(component->Slot) +
                    ": a send by a thread holding no lock raised EFJOwnerStopped");
  }
}

void Pull() {
  TComponentRef component = PickComponent();
  if (!component) return;
  TExSink& sink = *component->Sinks[std::size_t(Draw(2))];
  std::unique_lock pulling(sink.Pulling, std::try_to_lock);
  if (!pulling) return;
  TMaybeWriting writing(*component, Chance(40));
  TFJOperationRef operation;
  if (Chance(60)) {
    operation =
        MakeOperation<TExPull>(sink, sink.Log->PinId, TSenderKind::Sink, *component, true, &sink);
  } else {
    operation = MakeOperation<TExQuery>(sink, sink.Log->PinId, TSenderKind::Sink, *component, true);
  }
  try {
    sink.Notify(operation);
  } catch (const EFJOwnerStopped& error) {
    gFailures.Add(sink.Log->Name + ": EFJOwnerStopped left the sink pin's Notify (" + error.what() +
                  ")");
  } catch (const Exception& error) {
    if (error.what() != kThrownText)
      gFailures.Add(sink.Log->Name + ": a pull raised \"" + error.what() + "\"");
  }
}

void StopOwner() {
  if (TComponentRef component = PickComponent()) component->Stop();
}

void Destroy() {
  TComponentRef component = gSlots.Take(Draw(kSlots));
  if (!component) return;
  component->ShutDown();  // then freed with the last reference
}

void Recreate() {
  const int slot = Draw(kSlots);
  if (!gSlots.Get(slot)) gSlots.Put(slot, MakeComponent(slot));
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
};

void RunOperation() {
  int total = 0;
  for (const TOperation& operation : kOperations) total += operation.Weight;
  int pick = Draw(total);
  for (const TOperation& operation : kOperations) {
    if (pick < operation.Weight) {
      try {
        operation.Run();
      } catch (const EFJException& error) {
        // A link that could not be made (the pins share nothing and no converter joins them)
        // would be a fault of the graph; the framework raises nothing else here.
        gFailures.Add(std::string(operation.Name) + " raised \"" + error.what() + "\"");
      }
      return;
    }
    pick -= operation.Weight;
  }
}

// ---------------------------------------------------------------------------------------------
// Rounds

void PlanGraph(std::mt19937_64& rng) {
  // One round in four links pins of one stream type only; otherwise converters appear.
  const bool oneType = rng() % 4 == 0;
  for (TSlotPlan& plan : gPlan) {
    plan.Paired = rng() % 3 == 0;
    plan.Strict = rng() % 2 == 0;
    plan.HasState = rng() % 4 != 0;
    plan.SourceStream = oneType ? 0 : int(rng() % 2);
    plan.SinkStream = oneType ? 0 : int(rng() % 2);
  }
  gRegime = rng() % 2 == 0 ? TRegime::UnlinksInPulls : TRegime::StopsInDeliveries;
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
  TDroppedErrors dropped;
  {
    THangGuard guard("the exerciser's round");
    for (int slot = 0; slot < kSlots; ++slot)
      if (rng() % 5 != 0) gSlots.Put(slot, MakeComponent(slot));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&guard, seed, t] {
        THangGuard::TWatch watch = guard.Watch("thread " + std::to_string(t));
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
      if (TComponentRef component = gSlots.Take(slot)) component->ShutDown();
    gReaper.Drain();
  }
  dropped.Restore();
  for (const TDroppedErrors::TReport& report : dropped.Reports())
    if (report.Text != kThrownText)
      gFailures.Add("the error hook heard \"" + report.Text + "\" from " + report.Place);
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
  FJRegisterTypeConverters<TPassingConverter<IExerciserAStream, IExerciserBStream>,
                           TPassingConverter<IExerciserBStream, IExerciserAStream>>();
  for (int round = 0; round < rounds; ++round)
    if (!RunRound(first + std::uint64_t(round))) return 1;
  std::printf("%d rounds passed\n", rounds);
  return 0;
}
