// Pins of the data-flow framework.
//
// A component owns source pins (outputs) and sink pins (inputs). Linking a source to a sink
// chooses one stream type that both speak; operations sent on the source are delivered to
// every linked sink, synchronously and on the sending thread, through the delivery handler of
// the link's stream type. Operations sent on a sink go upstream to its source.
//
// Stream types of a pin:
// - declared types: the stream types the pin's class declares (each constructor of the class
//   chain adds its own, so a class speaks the types of its ancestors). A sink accepts a link
//   through its declared types.
// - the handler table: per stream type, the handler that delivers an operation over a link of
//   that type (AddType / PopulateTypes). A source offers links through the types of its table.
// - implemented interfaces: the stream interfaces the pin object itself implements, which the
//   handler on the other side of a link asks for with Speaks().
//
// The link's type is the most specific type (deepest in the registered parent chain) that the
// source's table and the sink's declared types share, preferring types that have a handler
// (the pin's own or the stream's default). With none shared, a registered format converter is
// inserted between them (FJFormatConverter.h).
//
// Road of a send: the source's Notify takes the pin's links and, in the same step under the data
// section, remembers a start (forgets it on a stop); SendToLinks counts the send (more than 200
// under way raise the recursion error), gives up the thread's holds on the owner's input lock and
// lock, and walks the links in order on the calling thread. Each link admits the delivery at its
// gate (a link that another thread is making refuses it, see Order on a new link) and calls its
// handler, fixed when the link was made: the source pin's own handler for the link's stream type
// (AddType), else the stream type's default dispatch (FJSetStreamDispatch), else passing. The
// handler passes the operation to the sink's Dispatch (changed first, or not at all, by what the
// sink Speaks()), which runs the operation event of the sink's owner with no lock of the framework
// held; the event takes the owner's own lock and answers whether data changed (nrDataChanged). An
// exception on the way to one sink goes to the error hook and the next link is served; then the
// owner's locks are taken back (a stop begun meanwhile raises), and Notify answers whether some
// sink's data changed. Upstream, a sink's Notify calls its own handler for the link's type (else
// passing) into the source's Dispatch, which runs the source owner's event under the owner's write
// lock. The event may send; when a stop of the source's owner on another thread refuses that send
// its lock back, the send raises EFJOwnerStopped to the event, but the upstream call answers False,
// as when the stop refuses the write lock at once. A converter between two pins is one such road
// into its input pin, whose event sends again on its output pin. The link owns the converter; each
// call through a link into or out of a converter holds it from before it is admitted, so an unlink
// from inside one of them (see Unlinking) frees the converter only once those calls have returned.
//
// Releasing out of band: a thread that sends into a sink may be held there (a producer waiting
// for room in a full input queue, a sender waiting for a threaded filter's queue). An interrupting
// operation must not wait behind it: its owner holds a release on its source pin from before the
// operation (before it joins its threads or takes its turn) until the operation's own delivery
// returned:
//     TFJReleaseSection release(FOutputPin, TFJReleaseKind::Drop);
// Drop for a stop and an unlink, Flush for a seek's flush, Admit for a pause and every other
// operation made on the GUI thread (Start, Resume, Open, a format change), and for Close. While
// a release is held the sink never holds a sender back; it is held, not a one-shot wake, so that
// the next sender does not block again before the operation is delivered. The section reaches the
// sink of every link of the pin listed when it begins (open, or being made by another thread; not
// one whose removal began, which lets the sink go itself), through the sink's IntReleaseBegin,
// and its end reaches exactly those sinks through IntReleaseEnd; a link removed meanwhile ends
// the releases held on it in its removal, after IntDisconnecting and the wait for the deliveries
// under way, so its sink hears each end once, and the section's end passes it by. Releases
// nest: each sink counts them. A converter's input passes a release on to its output's sinks,
// with the same kind, and a multi-input's input to its output's sinks, as Admit: the held sender
// may be two components down. A release never reaches a sink whose release hook runs on the
// calling thread already (a cycle of links). The hooks run on the releasing thread, holding no
// lock of the framework; they never wait, take no component lock and make no link call (refused
// as in a hook). Any thread may release, also holding its own component's locks.
//
// Threading: any thread may send. Link changes may run on any thread too, outside the calls
// that refuse them (below); each pin guards its links, its handler table and its remembered
// operations with its data section (a re-entrant critical section), which is never held while a
// handler runs. A source pin takes the data sections of its sinks after its own (lock order:
// source, then sink). Link changes are ordered among themselves by one process-wide step, taken
// before the data sections and never held while a handler, a hook or a catch-up runs, nor while
// waiting: in it a link call checks the lock refusal and the link limit (below) and either lists
// its new link (a converter's two links at once), opens it, or begins the removal of one link
// (of a converter's two links at once). So two threads linking the same sink link it once, and a
// link call finds the links as the steps before it left them. A sink linked elsewhere is first
// unlinked (by this thread, or the thread that removes its link already is waited for), then
// checked again; a call that finds another thread making the same link answers false at once.
//
// Order on a new link: the linking thread lists the new link in the link order's step, and until
// the link opens it is that thread's alone. The other threads' sends skip it, their upstream
// calls through it answer False, and IsLinked, IsConnected, IsConnectedTo, GetSourcePin and
// GetSinks leave it out for them; the linking thread delivers into it and calls through it, at
// once and in the order it makes them. It first brings the sink up to date: the announcement (the
// new-link operation with nsNewLink), then, while the source runs, its start and the operations
// a subclass keeps (such as the audio pin's resume or pause, the ranged pin's range). Then the
// connect hooks run (the source's IntConnect, then the sink's). Before each operation that the
// linking thread itself sends into the link (a hook's send, the answer to a hook's pull) the sink
// is brought up to date again, in that send's own step and against the state before it, so its
// own start or stop is neither doubled nor overtaken; what a handler of the catch-up sends or
// pulls comes after the rest of that catch-up, and a stop of the source's owner during the
// catch-up of a send raises to that send's sender only once the send went out. Last, in one step
// under the link order and the source's and the sink's data sections, the thread compares what the
// source remembers with what the sink was told: when a run ended or began meanwhile, or a pause or
// resume changed, it delivers the stop of the run the sink was told of (a plain stop when two runs
// ended between two checks), then the current start and kept operations, and checks again; the step
// whose check finds nothing new opens the link, and lists it anew. The rounds have no bound: a
// source whose run or kept pause state changes in every round (faster than the sink takes the
// catch-up) keeps Connect from returning until it holds still for one round, and the sink is told
// each change it catches up with, the last one included. A kept value that changes alone (a range
// sent with every buffer) is brought once more in a run, not each round, so it does not keep the
// link from opening; the sends after the open bring the later ones. (A bound would leave the sink
// with a stale pause state: delivered after the open, the catch-up could overtake a later pause or
// resume that its sender delivers.) A send takes its links in a step
// of its own, so one whose step came before the open skips the link even when it reaches it after
// the open; the same for an upstream call and the sink's link. So a sink linked while a source runs
// sees the start before its first buffer, the stop of every run it was told of, never a start after
// a start without the stop between, and nothing of a run it was not told of; what other threads
// sent while the link was made does not reach it (it was linked right after those sends). So an
// operation that the linking thread sends into the link (a connect hook's Notify or NotifyPin, the
// answer to a pull of the sink's hook or handler) reaches the sink at once, after the catch-up,
// while what other threads send from then until the open does not: the sink may miss data and
// notices between that operation and the stream after the open, as a sink linked while the
// source runs misses what came before it. Its runs stay whole: a start, stop, pause or resume
// among the missed sends is caught up with before the open. No
// operation is delivered by a thread other than its sender, nothing waits for a link being made,
// and the linking thread waits for no sender. A catch-up carries no pump request: a sink linked to
// a running source never becomes its pump. Through a converter the link out of the converter
// opens first and the link into it last, after its own catch-up, so what other threads send
// through the converter never meets a link not yet open behind it. To the other threads the sink
// shows itself linked (IsLinked, GetSourcePin, GetLinkType, its upstream calls, and the source's
// IsConnected, IsConnectedTo and GetSinks) only from the step in which the link into the converter
// opens: until then the link out of it takes only what the linking thread sends through the
// converter, since no other thread's send passes the link into it. A catch-up or connect hook
// that fails unmakes the link before it opens (the hooks after it do not run; the link is removed
// as an unlink removes it, through a converter with both its links), and the failure reaches the
// caller of Connect. A removal that another thread begins while the link is made is carried out
// by the linking thread once its catch-up and hooks under way have ended (without the connect
// hooks it has not begun yet); that removal's Disconnect waits for it like for any removal on
// another thread, and Connect answers false and touches the link no more. So a pin's connect
// hook runs before its disconnect hooks or not at all, each once per link. The linking thread may
// be held inside the sink by its own delivery (a connect hook filling an input queue): the thread
// that began the removal therefore calls the sink's IntDisconnecting itself before it waits, and
// from then on the gate refuses the linking thread's deliveries into the link (a later catch-up
// would reopen what the sink let go) until it carries the removal out, which calls
// IntDisconnecting again; so that hook may run twice for one removal.
//
// Unlinking waits like a join: once Disconnect returns (on either end, also DisconnectAll,
// SetSinks, SetSourcePin(nullptr), TFJPinList::Unlink, a component's shut-down, and the pins'
// destructors), no delivery into the removed link runs on another thread and none starts, nor
// does an upstream call through it: sends that had not reached the link skip it, upstream calls
// that had not reached it answer False, and Disconnect waits for those under way; a source pin
// then delivers its unlink stop as the link's last operation. A second thread unlinking the same
// link waits the same way. So the owner of either pin may free it once its pins are unlinked,
// while the threads on the other side still send or pull. A pin touches the other end of a link
// only while it owns the removal of that link. A hook that throws (the unlink stop's send,
// IntDisconnecting, IntDisconnected, a user's callback in them) does not stop a removal: the link
// goes and the waits are done, DisconnectAll and SetSinks go on with the other links, and the
// first exception then reaches the caller (from a pin's destructor, the error hook).
// The one limit: an unlink called from inside a send of the link's source (a sink's handler
// unlinking a link of the pin that serves it, such as a converter dropping its inputs on a format
// change) cannot wait for that send. It removes the link, so that no delivery into it starts any
// more, and returns without waiting; a link through a converter is the source's own, from either
// end. The converter is freed once the calls under way on it have returned. Any later unlink of
// either pin that may wait (one outside a send of that source) waits for the deliveries it left,
// unless the calling thread itself delivers into the pin through one of its removed links: then
// it waits for none of them, as another thread delivering through another one may be waiting the
// same way for it. Do not unlink while holding a lock that a sink's handler may wait for: a
// component that shuts down takes its stop section first, which refuses its handlers' lock
// requests at once instead of blocking them. Nor link while holding a lock that a handler of the
// catch-up, on the linking thread, cannot take.
//
// Refused link calls: each raises EFJException with its own text (FJTypes.h) at once, before a
// link changes, anything is waited for or a hook runs; the links are as before. The link calls
// are Connect, ConnectAfter, SetSinks and SetSourcePin (and a state pin's Connect and SetPins),
// which make links; and the unlinks: either end's Disconnect, DisconnectAll, SetSourcePin(nullptr),
// TFJPinList::Unlink and a component's shut-down (RBShutDownComponent), which ask every pin first.
// Refused, in this order:
// - any link call from inside a connect or unlink hook (IntConnect, IntDisconnecting,
//   IntDisconnect with its unlink stop, IntDisconnected, the pins' callbacks), with all that runs
//   below it (kFJChangeInHookText);
// - a link made (Connect, ConnectAfter, SetSinks, SetSourcePin, SetPins) from inside a delivery
//   (a catch-up included) or an upstream call (kFJLinkInsideCallText);
// - an unlink from inside an upstream call (kFJUnlinkInsideUpstreamText);
// - a state pin's unlink from inside a delivery of a state pin
//   (kFJStateUnlinkInsideStateDeliveryText);
// - a link call made while the calling thread holds a lock (read, write or stop) of the owner of
//   the source whose link it changes: the pin's own for a source or a state pin (and the other
//   state pin's), the linked source's for a sink (behind a converter, the converter's source), and
//   that of a sink's current source that linking moves it from (kFJChangeUnderSourceLockText).
//   Such a lock is given up while a send of that source runs. A sink's is checked again in the
//   step that changes its link, against the source found there; a pin that another thread linked
//   after a list or bulk unlink asked it is refused in that step, the pins before it unlinked.
//
// Lifetime: pins are owned by their component. A pin that other threads may still reach
// (sending into it, pulling through it, unlinking it from the other end) is unlinked by its
// owner before its destruction begins: the pin's hooks are virtual, and a destructor under way
// has already taken its class's overrides away, so unlinking in the destructor cannot wait for
// those threads safely. A component therefore stops its producers (joins the threads that send)
// and unlinks its source and sink pins (DisconnectAll, Disconnect) before they go. The pins
// still disconnect themselves when destroyed, for pins that no other thread reaches; a pin is
// not destroyed from inside a call through one of its own links.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FJLinkGate.h"
#include "FJOperations.h"
#include "FJTypes.h"
#include "Locks.h"
#include "Persistent.h"

class TFJPin;
class TFJDispatchSinkPin;
class TFJDispatchSourcePin;
class TFJFormatConverter;

// The owner's handler of operations that reach a pin: (pin, link stream type, operation,
// state). True reports that data changed (nrDataChanged).
using TFJBasicPinNotificationEvent = std::function<bool(
    TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation, TFJNotifyState state)>;

// Called with the pin after a link was made or removed.
using TFJPinEvent = std::function<void(TFJPin& pin)>;

// ---------------------------------------------------------------------------------------------

// A pin is a persistent sub-object of its component: published as a property of the component,
// it stores its links in the form description under "SinkPins" (source pins), "SourcePin" (sink
// pins, read but not written: the source side keeps the order) or "Pins" (state pins), and the
// form reader re-makes them once every object of the form exists.
class TFJPin : public IFJPinHandler, public TPersistent {
 public:
  TFJPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
         TFJBasicPinNotificationEvent operationEvent);
  ~TFJPin() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TLockComponent* GetOwner() const { return FOwner; }
  IBasicLock* GetOwnerLock() const { return FOwnerLock.get(); }

  bool Speaks(const TGUID& stream) const override;
  using IFJPinHandler::Speaks;
  bool Declares(const TGUID& stream) const;
  std::vector<TGUID> GetDeclaredTypes() const;

  // The handler table. AddType with override False keeps an existing handler of the type.
  void AddType(const TGUID& stream, TFJDispatchHandler handler, bool override = true);
  // One AddType per declared type.
  void PopulateTypes(const TFJDispatchHandler& handler, bool override = true);
  void ClearTypes();
  std::vector<TGUID> GetTableTypes() const;
  // The pin's own handler for a type, or an empty one.
  TFJDispatchHandler GetOwnHandler(const TGUID& stream) const;
  // The pin's own handler for a type, else the stream's default handler, else an empty one.
  TFJDispatchHandler GetHandler(const TGUID& stream) const;

  // The name shown for the pin when it is published as `propertyName`.
  virtual std::string GetPinDisplayName(std::string_view propertyName) const;

  // Raises the refusal (see Refused link calls) that an unlinking of this pin by the calling
  // thread would meet now; nothing when none applies. TFJPinList::Unlink and a component's
  // shut-down ask every pin first, so that a refused one changes no link.
  virtual void CheckUnlink() const;

  // Functional dependency: the pins whose operations this pin's sends depend on. Kept for the
  // components that declare it; delivery does not depend on it.
  void AddFunctionSource(TFJPin& source);
  void RemoveFunctionSource(TFJPin& source);
  std::vector<TFJPin*> GetFunctionSources() const;

 protected:
  // The class declares a stream type (constructors call this; subclasses add theirs).
  void DeclareType(const TGUID& stream);
  // The pin object implements a stream interface.
  void ImplementInterface(const TGUID& stream);
  template <typename... TStreams>
  void ImplementInterfaces() {
    (ImplementInterface(TStreams::IID), ...);
  }
  template <typename... TStreams>
  void DeclareTypes() {
    (DeclareType(TStreams::IID), ...);
  }
  // The class declares these stream types and delivers them through `handler`.
  template <typename... TStreams>
  void DeclareTypes(const TFJDispatchHandler& handler) {
    (DeclareType(TStreams::IID), ...);
    (AddType(TStreams::IID, handler), ...);
  }

  ICriticalSection& DataSection() const { return *FDataSection; }
  // Orders the link changes of all pins among themselves: each step that checks a link call's
  // refusals and lists, opens, unlists or begins to remove links runs under it, so that it sees
  // the links as the steps before it left them. Taken before the pins' data sections (a step may
  // take two pins' sections in any order); never held while a handler, a hook or a catch-up runs,
  // nor while waiting: those may wait for a component's lock whose holder is itself changing a
  // link.
  static std::mutex& LinkOrder();
  // The refusals of a link made, or an unlinking, by the calling thread now, but that of a held
  // lock (CheckSourceLock). `statePin`: the unlinking of a state pin.
  static void CheckLinkingHere();
  static void CheckUnlinkingHere(bool statePin);
  // The refusal of a link call while the calling thread holds a lock of the owner of `source`
  // (null: none).
  static void CheckSourceLock(const TFJPin* source);
  // Whether the calling thread holds a lock of this pin's owner.
  virtual bool OwnerHeldHere() const;
  // Runs the operation event; answers the empty set when there is none or the pin is closing.
  TFJNotifyResult RunOperationEvent(const TGUID& streamType, const TFJOperationRef& operation,
                                    TFJNotifyState state);
  // The pin is being destroyed: the operation event runs no more.
  void Close() { FClosed.store(true, std::memory_order_release); }

  // Runs `step`; keeps its exception in `failure` (the first one only), so that the steps after it
  // still run.
  template <class TStep>
  static void KeepFirstFailure(std::exception_ptr& failure, TStep step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }

  // The converter that owns a link's far end, when that end is a converter's pin. A call through
  // the link holds it before it is admitted: an unlink from inside a send frees a converter
  // without waiting for the other threads' calls under way, which then must keep it alive.
  struct TFJConverterRef {
    std::weak_ptr<TFJFormatConverter> Converter;
    bool Set = false;  // the far end is a converter's pin
    // Holds the converter in `hold` for the caller's scope; false when it is gone (the link with
    // it). True, holding nothing, when the far end is no converter's pin.
    bool Hold(std::shared_ptr<TFJFormatConverter>& hold) const {
      if (!Set) return true;
      hold = Converter.lock();
      return hold != nullptr;
    }
  };
  // Outgoing links (of source and state pins): the list is replaced, never changed in place,
  // under the data section, so a send walks a snapshot without holding any lock; whoever walks
  // it keeps the snapshot for the whole walk. A link being removed stays listed until its
  // removal ends (its gate tells); it takes no more deliveries but from the removing thread.
  struct TFJLink {
    TFJPin* Target = nullptr;
    TGUID StreamType{};
    TFJDispatchHandler Handler;
    std::shared_ptr<TFJLinkGate> Gate;
    TFJConverterRef TargetConverter;
    TFJDispatchSinkPin* Reaches = nullptr;  // into a converter: the sink it feeds (compared only)
    // Listed by a thread that is making it: until it opens, only that thread delivers into it.
    // The open lists the link anew without it, so a send that took its links before skips it.
    bool Making = false;
  };
  // A list of links, and whether one of them is being made (kept by SetLinks): only then does a
  // send look at each link for it.
  struct TFJLinks : std::vector<TFJLink> {
    using std::vector<TFJLink>::vector;
    bool AnyMaking = false;
  };
  std::shared_ptr<const TFJLinks> GetLinks() const;
  // The listed link to `target`, also one being removed unless `live`; `live` also leaves out a
  // link that another thread is making.
  std::optional<TFJLink> FindLink(const TFJPin& target, bool live = false) const;
  static bool IsDeparting(const TFJLink& link);
  // Whether the calling thread sees the link: it is open, or being made by this thread.
  static bool ShownHere(const TFJLink& link) { return !link.Making || MakingHere(link.Gate.get()); }
  // Whether the calling thread is inside a send of the pin, which may be gone (its address is
  // only compared): a handler of it runs below.
  static bool SendingOnThisThread(const TFJPin* pin);
  // Call under the data section.
  void SetLinks(std::shared_ptr<TFJLinks> links) {
    links->AnyMaking =
        std::any_of(links->begin(), links->end(), [](const TFJLink& link) { return link.Making; });
    FLinks = std::move(links);
  }
  // Call under the data section, when the link of `gate` opens: lists it anew as open, so that a
  // send that took the list before skips it.
  void ListOpened(const TFJLinkGate& gate);
  const TFJLinks& CurrentLinks() const { return *FLinks; }
  const std::shared_ptr<const TFJLinks>& CurrentLinksRef() const { return FLinks; }

  // The link this pin would make to `target`: the most specific stream type that this pin's
  // table (or declared types) offers and the target declares, preferring types with a handler
  // (the pin's own, else the stream's default; with none, passing). None when they share none.
  std::optional<TFJLink> ChooseLink(TFJPin& target) const;

  // SendToLinks to the links of `links` that the calling thread sees (ShownHere); kept out of
  // SendToLinks, which calls it only while a link is being made, so that a send to open links
  // pays nothing for it.
  [[gnu::noinline]] TFJNotifyResult SendToLinksShownHere(const TFJLinks& links,
                                                         const TFJOperationRef& operation,
                                                         TFJNotifyState state,
                                                         IBasicLock* inputOwnerLock);
  // Delivers an operation to the given links as Road of a send says, giving up `inputOwnerLock`
  // (when given) and the owner's lock; each target gets `state`, the last one also
  // nsLastIteration. Raises as TFJDispatchSourcePin::Notify does.
  TFJNotifyResult SendToLinks(const TFJLinks& links, const TFJOperationRef& operation,
                              TFJNotifyState state, IBasicLock* inputOwnerLock = nullptr);
  // The operation that announces a new link (a plain notify operation by default).
  virtual TFJOperationRef NewLinkOperation();

  // A link that the calling thread is making (listed, not open yet), with what its sink was told
  // so far. It is known to its thread (TFJMakingHere) from its listing until the link call ends:
  // that thread's sends deliver into it, and the pins show it to that thread alone.
  struct TFJMakingLink {
    TFJLink Link;
    const TFJPin* Source = nullptr;  // the pin whose link it is
    TFJOperationRef Announcement;
    bool Announced = false;
    // The run of the source whose start the sink got (the source counts its starts), whether
    // that run's stop has not followed yet, the kept operations it got in that run, the version of
    // the source's kept pause and resume, and whether a kept value (a range) was brought again
    // in that run without such a change.
    std::uint64_t Run = 0;
    bool Running = false;
    std::vector<TFJOperationRef> Kept;
    std::uint64_t KeptVersion = 0;
    bool ValueCaughtUp = false;
    // Collected for the sink and noted as told, not delivered yet, in order. A handler of one of
    // them may send or pull on this thread: that send delivers the rest first, so the sink gets
    // what it was noted as told before anything newer.
    std::deque<std::pair<TFJOperationRef, TFJNotifyState>> Pending;
  };
  // Makes links known to the calling thread for its lifetime (a converter's two links at once).
  class TFJMakingHere {
   public:
    explicit TFJMakingHere(std::initializer_list<TFJMakingLink*> links);
    ~TFJMakingHere();
    TFJMakingHere(const TFJMakingHere&) = delete;
    TFJMakingHere& operator=(const TFJMakingHere&) = delete;

   private:
    std::size_t FCount;
  };
  // The link of `gate` when the calling thread is making it, else null.
  static TFJMakingLink* MakingHere(const TFJLinkGate* gate);
  // Whether the calling thread is making a link of `source`; of one into `target`.
  static bool MakingFromHere(const TFJPin* source);
  static bool MakingIntoHere(const TFJPin* target);
  // The links the calling thread is making: a link call's one, or a converter's two (a link
  // call from inside another's hooks or deliveries is refused, so there are never more).
  struct TFJMakingList {
    std::array<TFJMakingLink*, 2> Links{};
    std::size_t Count = 0;
    TFJMakingLink* const* begin() const { return Links.data(); }
    TFJMakingLink* const* end() const { return Links.data() + Count; }
  };
  // Plain data, initialised as constants: a send reads the count without a thread-local guard.
  static thread_local TFJMakingList FMakingHere;

  // Links removed while their removal, or calls through them, may still be under way: a removal
  // from inside a send of the link's source cannot wait for the other threads' calls, and one on
  // another thread may still run this pin's hooks. KeepRemovedGate (under the data section)
  // remembers such a link with the pins whose sends deliver into it (its source and, behind a
  // converter, the converted source); WaitRemovedGates waits until each has ended, so that the
  // owner may free the pin once its unlinking returns. It does not wait for a link that one of
  // its senders is sending on, on the calling thread: the calls it would wait for may wait for
  // that send; nor for any of them while the calling thread delivers through one of them (two
  // handlers inside removed links of one sink, both unlinking it, would wait for each other).
  struct TFJRemovedLink {
    std::shared_ptr<TFJLinkGate> Gate;
    std::array<const TFJPin*, 2> Senders{};
  };
  void KeepRemovedGate(TFJRemovedLink removed);
  void WaitRemovedGates();

  // The converter that owns this pin, which the links reaching the pin hold through each call
  // they admit (OwningConverterRef). Every call on a converter's pins runs inside such a call (a
  // source's send into the input, a sink's upstream call into the output) or inside the link
  // call that made the converter, which holds it. Set once, before the pin is linked.
  void SetOwningConverter(const std::shared_ptr<TFJFormatConverter>& converter) {
    FOwningConverter = {converter, true};
  }
  // The converter that owns this pin, held for the caller's scope; null for the other pins.
  std::shared_ptr<TFJFormatConverter> HoldOwningConverter() const {
    std::shared_ptr<TFJFormatConverter> hold;
    FOwningConverter.Hold(hold);
    return hold;
  }
  // The same for the links that reach this pin, which hold it before they touch the pin.
  const TFJConverterRef& OwningConverterRef() const { return FOwningConverter; }

 private:
  friend class TFJReleaseSection;

  TLockComponent* FOwner;
  std::shared_ptr<IBasicLock> FOwnerLock;
  TFJBasicPinNotificationEvent FOperationEvent;
  std::atomic<bool> FClosed{false};
  std::shared_ptr<ICriticalSection> FDataSection;
  std::vector<TGUID> FDeclared;
  std::vector<TGUID> FImplemented;
  std::vector<std::pair<TGUID, TFJDispatchHandler>> FTable;  // in registration order
  std::vector<TFJPin*> FFunctionSources;
  std::shared_ptr<const TFJLinks> FLinks;
  std::vector<TFJRemovedLink> FRemovedGates;  // under the data section
  std::atomic<int> FSendsInProgress{0};
  TFJConverterRef FOwningConverter;
};

// ---------------------------------------------------------------------------------------------

class TFJDispatchSourcePin : public TFJPin {
 public:
  // maxConnections -1: no limit. `inputOwnerLock` is the input lock of a paired-lock owner, or
  // null. Operations sent upstream by the sinks run `operationEvent` under the owner's write
  // lock.
  TFJDispatchSourcePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                       std::shared_ptr<IBasicLock> inputOwnerLock, int maxConnections,
                       TFJBasicPinNotificationEvent operationEvent);
  ~TFJDispatchSourcePin() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  IBasicLock* GetInputOwnerLock() const { return FInputOwnerLock.get(); }

  // Sends to every linked sink in link order, on the calling thread, while the thread holds
  // none of the owner's locks (an unlock-all section on the input-owner and owner locks). An
  // exception of one sink is reported to the error hook and dropped, and the next sink is
  // served. Raises EFJException when more than 200 sends are in progress on this pin, or
  // EFJOwnerStopped when the owner's locks cannot be taken back because a stop began meanwhile.
  // Remembers a start operation and forgets it on a stop. Answers whether some sink reported
  // nrDataChanged.
  virtual bool Notify(const TFJOperationRef& operation);
  // Sends to one linked sink alone, the same way (nothing is remembered).
  TFJNotifyResult NotifyPin(TFJDispatchSinkPin& sink, const TFJOperationRef& operation);

  // Links a sink (replacing the sink's previous source). Answers true when the link stands (this
  // call opened it, or it stood already), false when it did not stand when the call returned: it
  // was removed before it was fully made (see Order on a new link), or another thread is still
  // making it. Raises EFJException when the pins share no stream type and no converter joins
  // them, the converter could not be made, the pin takes no more links, or the call is refused
  // (see Refused link calls), each before a link changes: the sink keeps its link; and raises
  // what a failed catch-up or connect hook raised, the link unmade.
  bool Connect(TFJDispatchSinkPin& sink) {
    return ConnectAfter(sink, sink);  // "after itself": not linked yet, so at the end
  }
  // The same, placing the link right after the link that reaches `after`, directly or through a
  // converter (at the end when none does).
  bool ConnectAfter(TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after);
  // Unlinks a sink; see Unlinking above for what holds once it returns.
  void Disconnect(TFJDispatchSinkPin& sink);
  void DisconnectAll();

  void CheckUnlink() const override;

  bool IsConnected() const;
  bool IsConnectedTo(const TFJDispatchSinkPin& sink) const;
  // The linked sinks in link order, as linked by the user (a converter's target, not its input).
  std::vector<TFJDispatchSinkPin*> GetSinks() const;
  // Makes the links those to `sinks` (the form's "SinkPins"): unlinks the others, then links
  // the missing ones in order. Null entries and repeats are skipped. Raises what Connect raises
  // for one of the sinks (no shared stream type or converter, a converter that could not be made,
  // a refused call), and when the sinks are more than the pin takes, before a link changes; room
  // for the new links is kept from that check on, so that other threads' link calls do not take
  // it. Then raises what a failed catch-up or connect hook raised, and the first exception of an
  // unlink hook once the links are as asked.
  void SetSinks(const std::vector<TFJDispatchSinkPin*>& sinks);
  // The stream type of the link to a directly linked sink (a converter's input included).
  std::optional<TGUID> GetLinkType(const TFJDispatchSinkPin& sink) const;

  // An operation sent upstream by a sink: runs the operation event under the owner's write
  // lock; answers the empty set when the lock is refused (the owner is stopping), also when a
  // send of the event raised EFJOwnerStopped (the owner was stopped under it).
  TFJNotifyResult Dispatch(const TGUID& streamType, const TFJOperationRef& operation,
                           TFJNotifyState state) override;

 protected:
  // After a sink was linked, announced (the new-link operation with nsNewLink) and given the
  // remembered start and kept operations (CollectKept), before the link opens.
  virtual void IntConnect(TFJDispatchSinkPin& sink);
  // Before a link to a sink is removed, once no other thread delivers into it any more: what
  // it sends to the sink (NotifyPin) is the link's last operation.
  virtual void IntDisconnect(TFJDispatchSinkPin& sink);
  // Called under the data section by Notify, in the step that takes the links of the send:
  // remembers a start operation (counting the runs) and forgets it on a stop, which it keeps as
  // the end of that run. A subclass that keeps more for later sinks overrides it and calls the
  // base; when what it keeps changes the way a sink must hear of (a pause, a resume), it calls
  // MarkKeptChange too, so that a link being made catches up with it.
  virtual void KeepOperation(const TFJOperationRef& operation);
  // Called under the data section while the source runs: appends the operations a subclass keeps
  // to give a new sink after the start, in order (nothing here).
  virtual void CollectKept(std::vector<TFJOperationRef>& kept) const;
  // Under the data section, from KeepOperation: a kept pause or resume changed, which a link being
  // made catches up with before it opens, however often it changes.
  void MarkKeptChange() { ++FKeptVersion; }
  bool OwnerHeldHere() const override;

 private:
  friend class TFJDispatchSinkPin;

  // In the link order's step: lists a new link to `sink`, made by the calling thread, right after
  // the link guarded by `afterGate` (at the end when none), and makes it the sink's link (the
  // link's entry as listed).
  TFJLink ListLink(TFJDispatchSinkPin& sink, TFJLink link, const TFJLinkGate* afterGate);
  // Announces a new link and brings its sink up to date, runs the connect hooks and opens the
  // link (OpenLink); carries out a removal that another thread began meanwhile. True when the
  // link opened. A catch-up or connect hook that fails removes the link (through a converter,
  // with its other link) and raises.
  // `before`: the converter's link to the sink, of a link into the converter.
  bool FinishLink(TFJDispatchSinkPin& sink, TFJMakingLink& making,
                  const TFJMakingLink* before = nullptr);
  // Notify while this thread makes a link (of this pin or another): a link of this pin that it
  // makes catches up before the operation.
  bool NotifyWhileMaking(const TFJOperationRef& operation);
  // Under the data section: appends to the link's pending operations what the sink of `making`
  // lacks of what this pin remembers now (the announcement; the stop of the run it was told of,
  // once that run ended; the current start and kept operations, or the kept ones it did not get
  // yet when a pause or resume changed), noted as told. A kept value that changed alone (a range,
  // which a source may send with every buffer) is brought once per run, so that such a source
  // cannot keep the link from opening: the next send brings a later one. False, appending
  // nothing, once the link's removal began.
  bool CollectCatchUp(TFJMakingLink& making) const;
  // Under the data section, after this thread's own send kept its operation: the sink of `making`
  // gets that operation from the send, so it is told what the pin remembers now.
  void NoteTold(TFJMakingLink& making) const;
  // Delivers the link's pending operations, oldest first, on the calling thread.
  void DeliverCatchUp(TFJMakingLink& making);
  // A send of the linking thread: delivers the catch-ups of `caughtUp`, then the operation to
  // `links`, in one section of the owner's locks given up, so that a stop of the owner that
  // refuses them back ends the send only once the operation went out.
  TFJNotifyResult SendAfterCatchUps(const TFJMakingList& caughtUp, const TFJLinks& links,
                                    const TFJOperationRef& operation);
  // Until a check finds nothing new: brings the sink up to date, then, in the step of that check
  // (under the link order and both data sections), opens the link to every thread. False when
  // its removal began. A link out of a converter opens to the sends, but its sink is shown linked
  // (IsLinked, GetSourcePin, GetLinkType, its upstream calls) only when the link into the converter
  // opens: `before`, of that link, is the converter's link to the sink.
  bool OpenLink(TFJDispatchSinkPin& sink, TFJMakingLink& making,
                const TFJMakingLink* before = nullptr);
  // In the step that opens the link of `sink`: shows the sink linked to every thread.
  static void ShowLinked(TFJDispatchSinkPin& sink);
  // Room for links that a link call keeps: for a link while its sink leaves its old source, for
  // the links that SetSinks makes from the step that checks the limit on. Keep and Release run
  // under the link order; the destructor takes it to give back room still kept (when a link call
  // raised or a link was not made).
  class TRoomKept {
   public:
    explicit TRoomKept(TFJDispatchSourcePin& pin) : FPin(pin) {}
    ~TRoomKept();
    TRoomKept(const TRoomKept&) = delete;
    TRoomKept& operator=(const TRoomKept&) = delete;
    void Keep(int links = 1) {
      FPin.FLinksReserved += links;
      FKept += links;
    }
    // Gives back the room of one link, if any is kept.
    void Release() {
      if (FKept == 0) return;
      --FKept;
      --FPin.FLinksReserved;
    }

   private:
    TFJDispatchSourcePin& FPin;
    int FKept = 0;
  };
  // What a link to a sink takes, found before any link changes: the link to the sink, and through
  // a converter (made here) the link into it.
  struct TLinkPlan {
    std::optional<TFJLink> ToSink;
    std::optional<TFJLink> ToInput;
    std::shared_ptr<TFJFormatConverter> Converter;
  };
  // Raises when the pins share no stream type and no converter joins them, or the converter could
  // not be made.
  TLinkPlan PlanLink(TFJDispatchSinkPin& sink);
  // ConnectAfter once planned: `room` is room kept for this link, given back in the step that
  // counts the links for the limit.
  bool MakeLink(TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after, const TLinkPlan& plan,
                TRoomKept& room);
  // The listed links not being removed, and the links that link calls keep room for while their
  // sink leaves its old source (counted in the link order's step, for the link limit).
  int CountLinksStanding() const;
  // The links that one removal takes, in order: a direct link, or a converter's two links (its
  // link to the user's sink first, then the link into it), whose removals begin in one step.
  struct TRemoval {
    struct TEnd {
      TFJDispatchSourcePin* Source;
      TFJLink Link;
      bool Owned;  // begun by this removal; else another call removes the link, or removed it
    };
    std::vector<TEnd> Ends;
    std::shared_ptr<TFJFormatConverter> Converter;  // held while the removal runs
  };
  // In the link order's step: begins the removal of the link of `source` that `gate` guards, with
  // a converter's other link. Touches neither pin of a link before this thread owns its removal:
  // the other end's owner may be unlinking it on another thread, to free it once that returns.
  static TRemoval BeginRemoval(TFJDispatchSourcePin& source, const TFJLinkGate& gate);
  // Outside the step: carries out the removals begun, in order, then waits for those that other
  // threads remove; inside a send of a source of these links it does not wait (the calls it
  // would wait for may wait for that send). A hook that throws does not stop it: the first
  // exception is raised once every link went.
  static void CarryOut(const TRemoval& removal);
  // Both steps for the link of `source` that `gate` guards.
  static void RemoveLink(TFJDispatchSourcePin& source, const TFJLinkGate& gate);
  // Removes the links `chosen` picks, each in a step of its own (CarryOut). Answers the first
  // exception of their hooks.
  template <class TPredicate>
  std::exception_ptr RemoveLinks(TPredicate chosen);
  // Removes every link, and waits for those that other threads remove.
  void CloseAllLinks();
  // One link's removal, owned by this thread: remembered for the owners' waits, then carried out
  // (`mayWait` false: without waiting for the calls under way).
  void CarryOutRemoval(TFJDispatchSinkPin& sink, const std::shared_ptr<TFJLinkGate>& gate,
                       bool mayWait);
  // In the link order's step: the link that reaches `sink`, directly or through a converter,
  // unless it is being removed.
  const TFJLink* LiveLinkReaching(const TFJDispatchSinkPin& sink) const;

  std::shared_ptr<IBasicLock> FInputOwnerLock;
  int FMaxConnections;
  // Under the data section: the start of the current run (none once it stopped), the runs
  // counted by their starts, the stop that ended the last run with that run's number, and the
  // version of what a subclass keeps.
  TFJOperationRef FLastStart;
  std::uint64_t FRun = 0;
  TFJOperationRef FLastStop;
  std::uint64_t FLastStopRun = 0;
  std::uint64_t FKeptVersion = 0;
  // Under the link order: links that link calls keep room for (CountLinksStanding).
  int FLinksReserved = 0;
  // The open links not being removed: counted when a link opens and when its removal begins, so
  // that IsConnected, asked on every send of some components, takes no lock.
  std::atomic<int> FLiveLinks{0};
};

// ---------------------------------------------------------------------------------------------

class TFJDispatchSinkPin : public TFJPin {
 public:
  TFJDispatchSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                     TFJBasicPinNotificationEvent operationEvent);
  ~TFJDispatchSinkPin() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // An operation from the linked source: runs the operation event (no lock taken here; the
  // owner takes its own in the event).
  TFJNotifyResult Dispatch(const TGUID& streamType, const TFJOperationRef& operation,
                           TFJNotifyState state) override;

  // Sends an operation upstream to the linked source, whose operation event runs under its
  // owner's write lock. Answers the source's result (False when not linked, when the link is
  // being removed by another thread, or when the source's owner is stopping or was stopped
  // under the call: EFJOwnerStopped does not leave it).
  bool Notify(const TFJOperationRef& operation);

  // Unlinks the pin; see Unlinking above for what holds once it returns.
  void Disconnect();
  void CheckUnlink() const override;
  bool IsLinked() const;
  // The source as linked by the user (through a converter: the converter's source).
  TFJDispatchSourcePin* GetSourcePin() const;
  // Links to `source`, or unlinks when null (the form's "SourcePin").
  void SetSourcePin(TFJDispatchSourcePin* source);
  // The stream type of this pin's own link (to a converter's output when one is between).
  std::optional<TGUID> GetLinkType() const;

 protected:
  // After the pin was linked to `source`.
  virtual void IntConnect(TFJDispatchSourcePin& source);
  // The link to `source` is being removed: no delivery into it starts any more, and the removal
  // now waits for those under way. A sink that holds a delivery back (a producer waiting for room)
  // releases it here. Runs on the unlinking thread, holding no lock of the framework.
  virtual void IntDisconnecting(TFJDispatchSourcePin& source);
  // After the link to `source` was removed.
  virtual void IntDisconnected(TFJDispatchSourcePin& source);
  // A release (see Releasing out of band) begins or ends on the pin's link: from the begin until
  // the end of the same release (its Id) the pin holds no sender back, and does to what it holds
  // what the release's kind says. Runs on the releasing thread, or on the thread that removes the
  // link (the end of a release still held then), holding no lock of the framework; it must not
  // wait. Nothing here.
  virtual void IntReleaseBegin(const TFJRelease& release);
  virtual void IntReleaseEnd(const TFJRelease& release);

 private:
  friend class TFJDispatchSourcePin;
  friend class TFJReleaseSection;

  // The hooks of a release, passed on through the converter that owns the pin, when it is that
  // converter's input.
  void ReleaseBegun(const TFJRelease& release);
  void ReleaseEnded(const TFJRelease& release);

  // Disconnect; `refuse` false: without the refusals (the destructor).
  void DisconnectLink(bool refuse);
  // The refusal of a link call while the calling thread holds a lock of this pin's source (behind
  // a converter, the converter's source).
  void CheckSourceLockHere() const;

  struct TSourceLink {
    TFJDispatchSourcePin* Source = nullptr;
    TGUID StreamType{};
    TFJDispatchHandler Handler;
    std::shared_ptr<TFJLinkGate> Gate;  // shared with the source's entry of the link
    TFJConverterRef SourceConverter;    // the source's, when it is a converter's output
    bool Making = false;                // being made by a linking thread (TFJLink::Making)
  };
  // Sets the link under the data section, with its mirror for IsLinked.
  void SetSource(TSourceLink link);
  // Under the data section: whether the pin has a link the calling thread sees (open, or made by
  // this thread).
  bool SourceShownHere() const;

  TSourceLink FSource;  // under the data section
  // FSource.Source is set and its link open: IsLinked, asked on every delivery by some
  // components, takes no lock.
  std::atomic<bool> FLinked{false};
  std::shared_ptr<TFJFormatConverter> FConverter;    // the converter feeding this pin, if any
  TFJDispatchSourcePin* FConvertedSource = nullptr;  // that converter's source
};

// ---------------------------------------------------------------------------------------------

// A release held on a source pin for the section's lifetime (see Releasing out of band): every
// sink that a link of the pin reaches holds no sender back until it ends. Safe on any thread; the
// pin must outlive the constructor only (the end touches the links it reached, not the pin).
class TFJReleaseSection {
 public:
  TFJReleaseSection(TFJDispatchSourcePin& pin, TFJReleaseKind kind);
  ~TFJReleaseSection();
  TFJReleaseSection(const TFJReleaseSection&) = delete;
  TFJReleaseSection& operator=(const TFJReleaseSection&) = delete;

  const TFJRelease& Release() const { return FRelease; }

 private:
  struct TReached {
    std::shared_ptr<TFJLinkGate> Gate;
    TFJDispatchSinkPin* Sink;
    TFJPin::TFJConverterRef Converter;  // the sink's converter, held through each hook call
  };
  TFJRelease FRelease;
  std::vector<TReached> FReached;
};

// The releases a pin passes on (a converter's input to its output, a mixer input to the mixer's
// output), each held for as long as the release it passes on, found by that release's Id.
// Threading: any thread; the list is under a mutex of its own, never held while a release
// begins or ends (their hooks may pass them on further).
class TFJPassedOnReleases {
 public:
  void Begin(TFJDispatchSourcePin& output, const TFJRelease& release, TFJReleaseKind kind);
  void End(const TFJRelease& release);

 private:
  std::mutex FMutex;  // guards FHeld; held only to add or take one
  std::vector<std::pair<std::uint64_t, std::unique_ptr<TFJReleaseSection>>> FHeld;
};
