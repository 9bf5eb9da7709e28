#include "FJPins.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <mutex>
#include <utility>

#include "ErrorHook.h"
#include "FJFormatConverter.h"
#include "FJLinkGate.h"
#include "FJStatePin.h"
#include "FJStreamRegistry.h"

namespace {

// The registered converter whose input the source offers and whose output the sink declares,
// trying the most specific source types first.
TFJConverterFactory FindConverter(const TFJPin& source, const TFJPin& sink) {
  const auto deepestFirst = [](std::vector<TGUID> types) {
    std::stable_sort(types.begin(), types.end(), [](const TGUID& a, const TGUID& b) {
      return FJStreamDepth(a) > FJStreamDepth(b);
    });
    return types;
  };
  std::vector<TGUID> offered = source.GetTableTypes();
  std::vector<TGUID> declared = source.GetDeclaredTypes();
  offered.insert(offered.end(), declared.begin(), declared.end());
  offered = deepestFirst(std::move(offered));
  const std::vector<TGUID> accepted = deepestFirst(sink.GetDeclaredTypes());
  for (const TGUID& from : offered)
    for (const TGUID& to : accepted)
      if (auto factory = FJFindTypeConverter(from, to)) return factory;
  return {};
}

// Counts one send in progress for its lifetime.
class TSendCount {
 public:
  explicit TSendCount(std::atomic<int>& count) : FCount(count) {
    if (FCount.fetch_add(1, std::memory_order_acq_rel) > kFJMaxSendsInProgress) {
      FCount.fetch_sub(1, std::memory_order_acq_rel);
      throw EFJException(std::string(kFJRecursionText));
    }
  }
  ~TSendCount() { FCount.fetch_sub(1, std::memory_order_acq_rel); }
  TSendCount(const TSendCount&) = delete;
  TSendCount& operator=(const TSendCount&) = delete;

 private:
  std::atomic<int>& FCount;
};

class TSendingHere;
// The innermost send under way on this thread (TSendingHere): while one is, the thread runs
// inside a delivery. A plain pointer, so that a send costs no allocation and no check of
// per-thread construction.
thread_local const TSendingHere* tInnermostSend = nullptr;
// The connect and unlink hooks, and the upstream calls, under way on this thread.
thread_local int tHookDepth = 0;
thread_local int tUpstreamDepth = 0;

// Counts the calling thread into a hook or an upstream call for its lifetime.
class TInside {
 public:
  explicit TInside(int& depth) : FDepth(depth) { ++FDepth; }
  ~TInside() { --FDepth; }
  TInside(const TInside&) = delete;
  TInside& operator=(const TInside&) = delete;

 private:
  int& FDepth;
};

[[noreturn]] void Refuse(std::string_view text) {
  throw EFJException(std::string(text));
}

// Runs a connect or unlink hook, counted (a link call from inside it is refused).
template <class THook>
void RunHook(THook hook) {
  TInside inside(tHookDepth);
  hook();
}

// Records a send of `pin` on this thread for its lifetime, in a chain of the sends under way on
// the thread's stack, innermost first.
class TSendingHere {
 public:
  explicit TSendingHere(const TFJPin& pin) : FPin(&pin), FOuter(tInnermostSend) {
    tInnermostSend = this;
  }
  ~TSendingHere() { tInnermostSend = FOuter; }
  TSendingHere(const TSendingHere&) = delete;
  TSendingHere& operator=(const TSendingHere&) = delete;

  // Whether a send under way on this thread is one for which `sending(pin)` holds.
  template <class TPredicate>
  static bool AnyHere(TPredicate sending) {
    for (const TSendingHere* send = tInnermostSend; send; send = send->FOuter)
      if (sending(send->FPin)) return true;
    return false;
  }

 private:
  const TFJPin* FPin;
  const TSendingHere* FOuter;
};

// Records a release hook of `sink` running on this thread for its lifetime, in a chain like
// TSendingHere's: a release passed on around a cycle of links stops where it began.
class TReleasingHere {
 public:
  explicit TReleasingHere(const TFJPin& sink) : FSink(&sink), FOuter(Innermost()) {
    Innermost() = this;
  }
  ~TReleasingHere() { Innermost() = FOuter; }
  TReleasingHere(const TReleasingHere&) = delete;
  TReleasingHere& operator=(const TReleasingHere&) = delete;

  static bool Here(const TFJPin* sink) {
    for (const TReleasingHere* hook = Innermost(); hook; hook = hook->FOuter)
      if (hook->FSink == sink) return true;
    return false;
  }

 private:
  static const TReleasingHere*& Innermost() {
    thread_local const TReleasingHere* innermost = nullptr;
    return innermost;
  }

  const TFJPin* FSink;
  const TReleasingHere* FOuter;
};

// Runs a release hook of `sink`, counted as a hook; a hook that throws is reported and dropped:
// the release goes on to the other sinks.
template <class THook>
void RunReleaseHook(const TFJPin& sink, THook hook) {
  TReleasingHere releasing(sink);
  try {
    RunHook(hook);
  } catch (...) {
    ReportDroppedException("TFJReleaseSection");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFJPin

TFJPin::TFJPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
               TFJBasicPinNotificationEvent operationEvent)
    : FOwner(owner),
      FOwnerLock(std::move(ownerLock)),
      FOperationEvent(std::move(operationEvent)),
      FDataSection(CreateCriticalSection()),
      FLinks(std::make_shared<const TFJLinks>()) {
  FJRegisterFrameworkStreams();
}

TFJPin::~TFJPin() = default;

std::mutex& TFJPin::LinkOrder() {
  static std::mutex order;
  return order;
}

const TClassInfo& TFJPin::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFJPin>("TFJPin", TPersistent::StaticClassInfo()).Build();
  return info;
}

bool TFJPin::Speaks(const TGUID& stream) const {
  return std::find(FImplemented.begin(), FImplemented.end(), stream) != FImplemented.end();
}

bool TFJPin::Declares(const TGUID& stream) const {
  return std::find(FDeclared.begin(), FDeclared.end(), stream) != FDeclared.end();
}

std::vector<TGUID> TFJPin::GetDeclaredTypes() const {
  return FDeclared;
}

void TFJPin::DeclareType(const TGUID& stream) {
  if (!Declares(stream)) FDeclared.push_back(stream);
}

void TFJPin::ImplementInterface(const TGUID& stream) {
  if (!Speaks(stream)) FImplemented.push_back(stream);
}

void TFJPin::AddType(const TGUID& stream, TFJDispatchHandler handler, bool override) {
  TSectionGuard guard(DataSection());
  auto entry = std::find_if(FTable.begin(), FTable.end(),
                            [&](const auto& item) { return item.first == stream; });
  if (entry == FTable.end()) {
    FTable.emplace_back(stream, std::move(handler));
  } else if (override) {
    entry->second = std::move(handler);
  }
}

void TFJPin::PopulateTypes(const TFJDispatchHandler& handler, bool override) {
  for (const TGUID& stream : FDeclared) AddType(stream, handler, override);
}

void TFJPin::ClearTypes() {
  TSectionGuard guard(DataSection());
  FTable.clear();
}

std::vector<TGUID> TFJPin::GetTableTypes() const {
  TSectionGuard guard(DataSection());
  std::vector<TGUID> types;
  types.reserve(FTable.size());
  for (const auto& entry : FTable) types.push_back(entry.first);
  return types;
}

TFJDispatchHandler TFJPin::GetOwnHandler(const TGUID& stream) const {
  TSectionGuard guard(DataSection());
  for (const auto& entry : FTable)
    if (entry.first == stream) return entry.second;
  return {};
}

TFJDispatchHandler TFJPin::GetHandler(const TGUID& stream) const {
  TFJDispatchHandler own = GetOwnHandler(stream);
  return own ? own : FJGetStreamDispatch(stream);
}

std::string TFJPin::GetPinDisplayName(std::string_view propertyName) const {
  return std::string(propertyName);
}

void TFJPin::AddFunctionSource(TFJPin& source) {
  TSectionGuard guard(DataSection());
  if (std::find(FFunctionSources.begin(), FFunctionSources.end(), &source) ==
      FFunctionSources.end())
    FFunctionSources.push_back(&source);
}

void TFJPin::RemoveFunctionSource(TFJPin& source) {
  TSectionGuard guard(DataSection());
  std::erase(FFunctionSources, &source);
}

std::vector<TFJPin*> TFJPin::GetFunctionSources() const {
  TSectionGuard guard(DataSection());
  return FFunctionSources;
}

TFJNotifyResult TFJPin::RunOperationEvent(const TGUID& streamType, const TFJOperationRef& operation,
                                          TFJNotifyState state) {
  if (FClosed.load(std::memory_order_acquire) || !FOperationEvent) return {};
  return FOperationEvent(*this, streamType, operation, state) ? TFJNotifyResult(nrDataChanged)
                                                              : TFJNotifyResult();
}

void TFJPin::CheckUnlink() const {
  CheckUnlinkingHere(false);
}

void TFJPin::CheckLinkingHere() {
  if (tHookDepth > 0) Refuse(kFJChangeInHookText);
  if (tInnermostSend || tUpstreamDepth > 0) Refuse(kFJLinkInsideCallText);
}

void TFJPin::CheckUnlinkingHere(bool statePin) {
  if (tHookDepth > 0) Refuse(kFJChangeInHookText);
  if (tUpstreamDepth > 0) Refuse(kFJUnlinkInsideUpstreamText);
  const auto stateSend = [](const TFJPin* pin) { return dynamic_cast<const TFJStatePin*>(pin); };
  if (statePin && TSendingHere::AnyHere(stateSend)) Refuse(kFJStateUnlinkInsideStateDeliveryText);
}

void TFJPin::CheckSourceLock(const TFJPin* source) {
  if (source && source->OwnerHeldHere()) Refuse(kFJChangeUnderSourceLockText);
}

bool TFJPin::OwnerHeldHere() const {
  return FOwnerLock && FOwnerLock->HeldHere();
}

void TFJPin::KeepRemovedGate(TFJRemovedLink removed) {
  std::erase_if(FRemovedGates, [](const auto& item) { return item.Gate->Ended(); });
  FRemovedGates.push_back(std::move(removed));
}

void TFJPin::WaitRemovedGates() {
  std::vector<TFJRemovedLink> removed;
  {
    TSectionGuard guard(DataSection());
    removed = FRemovedGates;
  }
  // Only a send into these links keeps this thread from waiting: a send of another pin is no
  // reason, and the owner may free this pin once its unlinking returns. A thread that delivers
  // through one of them waits for none: another thread delivering through another one may be
  // waiting the same way for it (two handlers unlinking the pin they are served by).
  const bool delivering = std::any_of(removed.begin(), removed.end(),
                                      [](const auto& item) { return item.Gate->DeliveringHere(); });
  for (const TFJRemovedLink& item : removed)
    if (!delivering && std::none_of(item.Senders.begin(), item.Senders.end(), SendingOnThisThread))
      item.Gate->WaitEnded();
  TSectionGuard guard(DataSection());
  std::erase_if(FRemovedGates, [](const auto& item) { return item.Gate->Ended(); });
}

std::shared_ptr<const TFJPin::TFJLinks> TFJPin::GetLinks() const {
  TSectionGuard guard(DataSection());
  return FLinks;
}

std::optional<TFJPin::TFJLink> TFJPin::FindLink(const TFJPin& target, bool live) const {
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links)
    if (link.Target == &target && !(live && (IsDeparting(link) || !ShownHere(link)))) return link;
  return std::nullopt;
}

bool TFJPin::IsDeparting(const TFJLink& link) {
  return link.Gate && link.Gate->Departing();
}

bool TFJPin::SendingOnThisThread(const TFJPin* pin) {
  return TSendingHere::AnyHere([pin](const TFJPin* sending) { return sending == pin; });
}

thread_local TFJPin::TFJMakingList TFJPin::FMakingHere;

TFJPin::TFJMakingHere::TFJMakingHere(std::initializer_list<TFJMakingLink*> links) : FCount(0) {
  for (TFJMakingLink* link : links) {
    if (!link) continue;
    assert(FMakingHere.Count < FMakingHere.Links.size());  // a link call inside another is refused
    FMakingHere.Links[FMakingHere.Count++] = link;
    ++FCount;
  }
}

TFJPin::TFJMakingHere::~TFJMakingHere() {
  FMakingHere.Count -= FCount;
}

TFJPin::TFJMakingLink* TFJPin::MakingHere(const TFJLinkGate* gate) {
  for (std::size_t index = 0; index < FMakingHere.Count; ++index)
    if (FMakingHere.Links[index]->Link.Gate.get() == gate) return FMakingHere.Links[index];
  return nullptr;
}

bool TFJPin::MakingFromHere(const TFJPin* source) {
  return std::any_of(FMakingHere.begin(), FMakingHere.end(),
                     [&](const TFJMakingLink* making) { return making->Source == source; });
}

bool TFJPin::MakingIntoHere(const TFJPin* target) {
  return std::any_of(FMakingHere.begin(), FMakingHere.end(),
                     [&](const TFJMakingLink* making) { return making->Link.Target == target; });
}

std::optional<TFJPin::TFJLink> TFJPin::ChooseLink(TFJPin& target) const {
  std::vector<TGUID> offered = GetTableTypes();
  for (const TGUID& declared : FDeclared)
    if (std::find(offered.begin(), offered.end(), declared) == offered.end())
      offered.push_back(declared);

  std::optional<TFJLink> best;
  bool bestHasHandler = false;
  int bestDepth = -1;
  for (const TGUID& type : offered) {
    if (!target.Declares(type)) continue;
    TFJDispatchHandler handler = GetHandler(type);
    bool hasHandler = static_cast<bool>(handler);
    int depth = FJStreamDepth(type);
    if (best &&
        (bestHasHandler > hasHandler || (bestHasHandler == hasHandler && bestDepth >= depth)))
      continue;
    best = TFJLink{&target, type, std::move(handler), nullptr, target.OwningConverterRef()};
    bestHasHandler = hasHandler;
    bestDepth = depth;
  }
  if (best && !best->Handler) best->Handler = FJPassOperation;
  return best;
}

void TFJPin::ListOpened(const TFJLinkGate& gate) {
  auto links = std::make_shared<TFJLinks>(CurrentLinks());
  for (TFJLink& link : *links)
    if (link.Gate.get() == &gate) link.Making = false;
  SetLinks(std::move(links));
}

TFJNotifyResult TFJPin::SendToLinksShownHere(const TFJLinks& links,
                                             const TFJOperationRef& operation, TFJNotifyState state,
                                             IBasicLock* inputOwnerLock) {
  TFJLinks shown;
  for (const TFJLink& link : links)
    if (ShownHere(link)) shown.push_back(link);
  return SendToLinks(shown, operation, state, inputOwnerLock);
}

TFJNotifyResult TFJPin::SendToLinks(const TFJLinks& links, const TFJOperationRef& operation,
                                    TFJNotifyState state, IBasicLock* inputOwnerLock) {
  // A link that another thread is making, or was making when this send took its links, is not
  // this send's (by step: the open lists the link anew).
  if (links.AnyMaking) return SendToLinksShownHere(links, operation, state, inputOwnerLock);
  TSendCount count(FSendsInProgress);
  TSendingHere sending(*this);
  TUnlockAllSection unlocked{inputOwnerLock, GetOwnerLock()};
  TFJNotifyResult result;
  // A snapshot: the handlers cannot change it.
  const TFJLink* const last = links.empty() ? nullptr : &links.back();
  for (const TFJLink& link : links) {
    std::shared_ptr<TFJFormatConverter> targetConverter;        // outlives the pass
    if (!link.TargetConverter.Hold(targetConverter)) continue;  // removed with its converter
    TFJGatePass pass(link.Gate.get());
    if (!pass) continue;  // being removed
    TFJNotifyState linkState = &link == last ? state | nsLastIteration : state;
    try {
      result = result | link.Handler(*link.Target, link.StreamType, operation, linkState);
    } catch (...) {
      // One failing target must not keep the operation from the others, nor vanish unseen.
      ReportDroppedException("TFJPin::SendToLinks");
    }
  }
  if (!unlocked.Close()) throw EFJOwnerStopped("The pin's owner was stopped during a send.");
  return result;
}

// ---------------------------------------------------------------------------------------------
// TFJDispatchSourcePin

TFJDispatchSourcePin::TFJDispatchSourcePin(TLockComponent* owner,
                                           std::shared_ptr<IBasicLock> ownerLock,
                                           std::shared_ptr<IBasicLock> inputOwnerLock,
                                           int maxConnections,
                                           TFJBasicPinNotificationEvent operationEvent)
    : TFJPin(owner, std::move(ownerLock), std::move(operationEvent)),
      FInputOwnerLock(std::move(inputOwnerLock)),
      FMaxConnections(maxConnections) {}

const TClassInfo& TFJDispatchSourcePin::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFJDispatchSourcePin>("TFJDispatchSourcePin", TFJPin::StaticClassInfo())
          .References("SinkPins", &TFJDispatchSourcePin::GetSinks, &TFJDispatchSourcePin::SetSinks)
          .Build();
  return info;
}

TFJDispatchSourcePin::~TFJDispatchSourcePin() {
  Close();
  try {
    CloseAllLinks();
  } catch (...) {
    // An unlink hook threw; every link went all the same.
    ReportDroppedException("TFJDispatchSourcePin::~TFJDispatchSourcePin");
  }
}

bool TFJDispatchSourcePin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  if (FMakingHere.Count > 0) return NotifyWhileMaking(operation);
  std::shared_ptr<const TFJLinks> links;
  {
    // Taking the links and remembering the operation in one step: a link made from now on
    // catches up with it, a link open before gets it from this send, none gets it twice.
    TSectionGuard guard(DataSection());
    links = CurrentLinksRef();
    KeepOperation(operation);
  }
  return SendToLinks(*links, operation, {}, GetInputOwnerLock()).Contains(nrDataChanged);
}

bool TFJDispatchSourcePin::NotifyWhileMaking(const TFJOperationRef& operation) {
  std::shared_ptr<const TFJLinks> links;
  // This pin's links that this thread makes, brought up to date before the operation.
  TFJMakingList caughtUp;
  // Links being made whose removal began: this send skips them (the sink was not brought up to
  // date, and Connect touches the link no more).
  std::vector<const TFJLinkGate*> departing;
  {
    TSectionGuard guard(DataSection());
    links = CurrentLinksRef();
    // Against the state before this operation, which the send itself delivers.
    for (TFJMakingLink* making : FMakingHere) {
      if (making->Source != this) continue;
      if (CollectCatchUp(*making))
        caughtUp.Links[caughtUp.Count++] = making;
      else
        departing.push_back(making->Link.Gate.get());
    }
    KeepOperation(operation);
    for (TFJMakingLink* making : caughtUp) NoteTold(*making);
  }
  if (!departing.empty()) {
    auto others = std::make_shared<TFJLinks>(*links);
    std::erase_if(*others, [&](const TFJLink& link) {
      return std::find(departing.begin(), departing.end(), link.Gate.get()) != departing.end();
    });
    links = std::move(others);
  }
  return SendAfterCatchUps(caughtUp, *links, operation).Contains(nrDataChanged);
}

TFJNotifyResult TFJDispatchSourcePin::NotifyPin(TFJDispatchSinkPin& sink,
                                                const TFJOperationRef& operation) {
  if (!operation) return {};
  std::optional<TFJLink> link = FindLink(sink);
  if (!link) return {};
  // Into a link this thread is making: its sink is brought up to date first. Once its removal
  // began, only a sink that heard of the link gets what the removal sends (the unlink stop).
  TFJLinks links{*link};
  links.AnyMaking = link->Making;
  TFJMakingLink* making = link->Making ? MakingHere(link->Gate.get()) : nullptr;
  if (!making) return SendToLinks(links, operation, {}, GetInputOwnerLock());
  bool current;
  {
    TSectionGuard guard(DataSection());
    current = CollectCatchUp(*making);
  }
  if (!current && !making->Announced) return {};
  TFJMakingList caughtUp;
  caughtUp.Links[caughtUp.Count++] = making;
  return SendAfterCatchUps(caughtUp, links, operation);
}

TFJNotifyResult TFJDispatchSourcePin::SendAfterCatchUps(const TFJMakingList& caughtUp,
                                                        const TFJLinks& links,
                                                        const TFJOperationRef& operation) {
  TUnlockAllSection unlocked{GetInputOwnerLock(), GetOwnerLock()};
  for (TFJMakingLink* making : caughtUp) DeliverCatchUp(*making);
  const TFJNotifyResult result = SendToLinks(links, operation, {});
  if (!unlocked.Close()) throw EFJOwnerStopped("The pin's owner was stopped during a send.");
  return result;
}

void TFJDispatchSourcePin::KeepOperation(const TFJOperationRef& operation) {
  if (operation->IsType<TFJStartOperation>()) {
    ++FRun;
    FLastStart = operation;
  } else if (operation->IsType<TFJStopOperation>()) {
    if (FLastStart) {
      FLastStop = operation;  // an end-stop stays an end-stop for a sink that catches up
      FLastStopRun = FRun;
    }
    FLastStart.reset();
  }
}

void TFJDispatchSourcePin::CollectKept(std::vector<TFJOperationRef>&) const {}

bool TFJDispatchSourcePin::CollectCatchUp(TFJMakingLink& making) const {
  if (making.Link.Gate->Departing()) return false;  // Connect touches the link no more
  auto& pending = making.Pending;
  if (!making.Announced) {
    pending.emplace_back(making.Announcement, nsNewLink);
    making.Announced = true;
  }
  const bool running = FLastStart != nullptr;
  if (making.Running && (making.Run != FRun || !running)) {
    // The run the sink was told of ended; its stop, when it is the last one kept.
    TFJOperationRef stop = FLastStopRun == making.Run ? FLastStop : nullptr;
    pending.emplace_back(stop ? stop : std::make_shared<TFJStopOperation>(), TFJNotifyState{});
    making.Running = false;
  }
  if (!running) return true;
  const bool started = !making.Running;
  if (started) {
    pending.emplace_back(FLastStart, TFJNotifyState{});
    making.Run = FRun;
    making.Running = true;
    making.Kept.clear();
    making.ValueCaughtUp = false;
  }
  std::vector<TFJOperationRef> kept;
  CollectKept(kept);
  std::vector<TFJOperationRef> fresh;
  for (const TFJOperationRef& operation : kept)
    if (std::find(making.Kept.begin(), making.Kept.end(), operation) == making.Kept.end())
      fresh.push_back(operation);
  const bool pauseChanged = making.KeptVersion != FKeptVersion;
  making.KeptVersion = FKeptVersion;
  if (fresh.empty() || !(started || pauseChanged || !making.ValueCaughtUp)) return true;
  if (!started && !pauseChanged) making.ValueCaughtUp = true;
  for (TFJOperationRef& operation : fresh)
    pending.emplace_back(std::move(operation), TFJNotifyState{});
  making.Kept = std::move(kept);
  return true;
}

void TFJDispatchSourcePin::NoteTold(TFJMakingLink& making) const {
  making.Running = FLastStart != nullptr;
  making.Run = FRun;
  making.KeptVersion = FKeptVersion;
  making.Kept.clear();
  if (making.Running) CollectKept(making.Kept);
}

void TFJDispatchSourcePin::DeliverCatchUp(TFJMakingLink& making) {
  // No send here takes a lock of the source's owner back: the link call holds none (a link call
  // that does is refused), and a send of the linking thread delivers its catch-up inside its own
  // section of those locks given up.
  const TFJLinks links{making.Link};
  while (!making.Pending.empty()) {
    // Taken off first: a send from inside its handler delivers the rest before its own.
    auto [operation, state] = std::move(making.Pending.front());
    making.Pending.pop_front();
    const int refusals = making.Link.Gate->OwnerRefusals();
    SendToLinks(links, operation, state, GetInputOwnerLock());
    // A removal handed over meanwhile refused it: a sink never told of the link hears nothing
    // of its removal either.
    if (state.Contains(nsNewLink) && making.Link.Gate->OwnerRefusals() != refusals)
      making.Announced = false;
  }
}

TFJOperationRef TFJPin::NewLinkOperation() {
  return std::make_shared<TFJNotifyOperation>();
}

void TFJDispatchSourcePin::IntConnect(TFJDispatchSinkPin&) {}

void TFJDispatchSourcePin::IntDisconnect(TFJDispatchSinkPin&) {}

bool TFJDispatchSourcePin::ConnectAfter(TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after) {
  CheckLinkingHere();
  CheckSourceLock(this);
  // Every reason to raise is checked before a link changes: the stream types and the converter
  // here, the sink's refusal and the link limit in the step that changes the links.
  TLinkPlan plan = PlanLink(sink);
  TRoomKept room(*this);
  return MakeLink(sink, after, plan, room);
}

TFJDispatchSourcePin::TLinkPlan TFJDispatchSourcePin::PlanLink(TFJDispatchSinkPin& sink) {
  TLinkPlan plan;
  plan.ToSink = ChooseLink(sink);
  if (plan.ToSink) return plan;
  // The converter's factory runs outside the link order: it is the user's code.
  TFJConverterFactory factory = FindConverter(*this, sink);
  if (!factory) throw EFJException("The pins share no stream type and no converter joins them.");
  plan.Converter = factory();
  if (!plan.Converter) throw EFJException("The converter could not be made.");
  plan.Converter->GetInputPin().SetOwningConverter(plan.Converter);
  plan.Converter->GetOutputPin().SetOwningConverter(plan.Converter);
  plan.ToSink = plan.Converter->GetOutputPin().ChooseLink(sink);
  plan.ToInput = ChooseLink(plan.Converter->GetInputPin());
  if (!plan.ToSink || !plan.ToInput) throw EFJException("The pins share no stream type.");
  plan.ToInput->Reaches = &sink;
  return plan;
}

bool TFJDispatchSourcePin::MakeLink(TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after,
                                    const TLinkPlan& plan, TRoomKept& room) {
  const std::shared_ptr<TFJFormatConverter>& converter = plan.Converter;
  const std::optional<TFJLink>& toSink = plan.ToSink;
  const std::optional<TFJLink>& toInput = plan.ToInput;
  TFJDispatchSourcePin& linker = converter ? converter->GetOutputPin() : *this;
  TFJMakingLink sinkMaking;
  sinkMaking.Source = &linker;
  sinkMaking.Announcement = linker.NewLinkOperation();
  TFJMakingLink inputMaking;
  inputMaking.Source = this;
  inputMaking.Announcement = NewLinkOperation();
  // Room kept for the new link while the sink leaves its old source, so that no other link call
  // takes it meanwhile: once that link went, this call raises no more for the limit.
  for (;;) {
    TRemoval former;  // the sink's link to another source; holds a converter past the section
    {
      std::lock_guard order(LinkOrder());
      room.Release();  // counted anew in this step
      // Checked in the step that changes the links: another thread may have linked the sink.
      sink.CheckSourceLockHere();
      if (const TFJLink* existing = LiveLinkReaching(sink)) {
        // Another thread is still making it: its catch-up or a hook may yet fail.
        return !existing->Making;
      }
      if (FMaxConnections >= 0 && CountLinksStanding() >= FMaxConnections)
        throw EFJException("The pin takes no more links.");
      if (!sink.FSource.Source) {
        const TFJLink* afterLink = LiveLinkReaching(after);
        const TFJLinkGate* afterGate = afterLink ? afterLink->Gate.get() : nullptr;
        // Both links of a converter at once.
        if (converter) inputMaking.Link = ListLink(converter->GetInputPin(), *toInput, afterGate);
        sinkMaking.Link = linker.ListLink(sink, *toSink, converter ? nullptr : afterGate);
        break;
      }
      former = BeginRemoval(*sink.FSource.Source, *sink.FSource.Gate);
      room.Keep();
    }
    // The sink leaves its former source first (or the thread that removes it already is waited
    // for); a hook's exception of that removal leaves it unlinked. Then it is checked again.
    CarryOut(former);
  }
  // Known to this thread from here on: the hooks of one link may send or pull through the other.
  TFJMakingHere making{&sinkMaking, converter ? &inputMaking : nullptr};
  // The link out of a converter opens first, the link into it last. Each link is finished, also
  // once the other failed: a removal that another thread began meanwhile is carried out there.
  std::exception_ptr failure;
  bool linked = false;
  KeepFirstFailure(failure, [&] { linked = linker.FinishLink(sink, sinkMaking); });
  if (converter) {
    bool inputLinked = false;
    KeepFirstFailure(failure, [&] {
      inputLinked = FinishLink(converter->GetInputPin(), inputMaking, &sinkMaking);
    });
    if (!inputLinked) linked = false;
  }
  if (failure) std::rethrow_exception(failure);
  return linked;
}

TFJDispatchSourcePin::TRoomKept::~TRoomKept() {
  if (FKept == 0) return;
  std::lock_guard order(LinkOrder());
  FPin.FLinksReserved -= std::exchange(FKept, 0);
}

int TFJDispatchSourcePin::CountLinksStanding() const {
  const TFJLinks& links = CurrentLinks();
  const auto standing = std::count_if(links.begin(), links.end(),
                                      [](const TFJLink& link) { return !IsDeparting(link); });
  return FLinksReserved + static_cast<int>(standing);
}

TFJPin::TFJLink TFJDispatchSourcePin::ListLink(TFJDispatchSinkPin& sink, TFJLink link,
                                               const TFJLinkGate* afterGate) {
  TSectionGuard mine(DataSection());
  TSectionGuard theirs(sink.DataSection());
  link.Gate = std::make_shared<TFJLinkGate>(true);
  link.Making = true;
  auto links = std::make_shared<TFJLinks>(CurrentLinks());
  auto position = std::find_if(links->begin(), links->end(), [&](const TFJLink& item) {
    return afterGate && item.Gate.get() == afterGate;
  });
  if (position != links->end()) ++position;
  links->insert(position, link);
  SetLinks(std::move(links));
  TFJDispatchHandler upstream = sink.GetOwnHandler(link.StreamType);
  sink.SetSource({this, link.StreamType, upstream ? upstream : FJPassOperation, link.Gate,
                  OwningConverterRef(), true});
  // A converter's output: the sink knows the converter and its source in the same step.
  sink.FConverter = HoldOwningConverter();
  if (sink.FConverter) sink.FConvertedSource = sink.FConverter->GetInputPin().FSource.Source;
  return link;
}

bool TFJDispatchSourcePin::FinishLink(TFJDispatchSinkPin& sink, TFJMakingLink& making,
                                      const TFJMakingLink* before) {
  // Until the link opens only this thread delivers into it and calls through it, and a removal
  // that another thread begins is handed over to it: so the pins are whole here, and a pin's
  // connect hook never runs after its disconnect hooks began.
  TFJLinkGate& gate = *making.Link.Gate;
  std::exception_ptr failure;
  bool opened = false;
  KeepFirstFailure(failure, [&] {
    {
      // The announcement, the start and the kept operations.
      TSectionGuard guard(DataSection());
      CollectCatchUp(making);
    }
    DeliverCatchUp(making);
    if (gate.BeginConnectHooks()) RunHook([&] { IntConnect(sink); });
    if (!gate.Departing()) RunHook([&] { sink.IntConnect(*this); });
    opened = OpenLink(sink, making, before);
  });
  // A link whose catch-up or connect hook failed is not made: it goes before it opens, as an
  // unlink removes it (through a converter, with the converter's other link). The hook's
  // exception is the one the caller hears.
  if (failure && !opened) {
    std::exception_ptr ignored;
    KeepFirstFailure(ignored, [&] { RemoveLink(*this, gate); });
  }
  if (gate.TakeHandedOverRemoval()) {
    // Through a converter, its link to the sink, which the thread that began the removal carries
    // out, ends first: while this link is listed, the source's Disconnect of the sink finds and
    // waits for both.
    if (before) {
      TFJLinkGate& out = *before->Link.Gate;
      if (out.Departing()) out.WaitEnded();
    }
    // Waiting for the calls under way, as the thread that began the removal would; the unlink
    // stop comes last.
    KeepFirstFailure(failure, [&] { CarryOutRemoval(sink, making.Link.Gate, true); });
  }
  if (failure) std::rethrow_exception(failure);
  return opened;
}

bool TFJDispatchSourcePin::OpenLink(TFJDispatchSinkPin& sink, TFJMakingLink& making,
                                    const TFJMakingLink* before) {
  TFJLinkGate& gate = *making.Link.Gate;
  for (;;) {
    {
      std::lock_guard order(LinkOrder());
      TSectionGuard mine(DataSection());
      CollectCatchUp(making);
      if (making.Pending.empty()) {
        // Nothing new: the link opens in this step, listed anew for the sends that take their
        // links after it; sends that took them before skip it.
        TSectionGuard theirs(sink.DataSection());
        if (!gate.Open([this] { FLiveLinks.fetch_add(1, std::memory_order_release); }))
          return false;  // its removal began
        ListOpened(gate);
        // A converter's input is shown from this step on, and so, through it, the user's sink:
        // its link out of the converter opened before, hidden from other threads until now.
        if (!OwningConverterRef().Set) ShowLinked(sink);
        if (before) ShowLinked(*static_cast<TFJDispatchSinkPin*>(before->Link.Target));
        // Open: this thread's later sends on the pin (through a converter, while the link into it
        // is made) take the link as every send does, with no catch-up of their own.
        making.Source = nullptr;
        return true;
      }
    }
    DeliverCatchUp(making);
  }
}

void TFJDispatchSourcePin::ShowLinked(TFJDispatchSinkPin& sink) {
  TSectionGuard guard(sink.DataSection());
  sink.FSource.Making = false;
  sink.FLinked.store(true, std::memory_order_release);
}

void TFJDispatchSourcePin::Disconnect(TFJDispatchSinkPin& sink) {
  CheckUnlink();
  // Every link that reaches the sink, directly or through a converter, also one being removed.
  std::exception_ptr failure = RemoveLinks(
      [&](const TFJLink& link) { return link.Target == &sink || link.Reaches == &sink; });
  // Calls that a removal from inside a send left under way end first (on either pin).
  WaitRemovedGates();
  sink.WaitRemovedGates();
  if (failure) std::rethrow_exception(failure);
}

template <class TPredicate>
std::exception_ptr TFJDispatchSourcePin::RemoveLinks(TPredicate chosen) {
  // By link, not by sink: a sink whose owner unlinked it meanwhile may be freed already. Each
  // removal begins in a step of its own: one's hooks may wait for another thread's unlinking.
  std::vector<std::shared_ptr<TFJLinkGate>> gates;
  {
    std::lock_guard order(LinkOrder());
    for (const TFJLink& link : CurrentLinks())
      if (chosen(link)) gates.push_back(link.Gate);
  }
  std::exception_ptr failure;
  for (const std::shared_ptr<TFJLinkGate>& gate : gates)
    KeepFirstFailure(failure, [&] { RemoveLink(*this, *gate); });
  return failure;
}

void TFJDispatchSourcePin::RemoveLink(TFJDispatchSourcePin& source, const TFJLinkGate& gate) {
  TRemoval removal;  // holds a converter past the section
  {
    std::lock_guard order(LinkOrder());
    removal = BeginRemoval(source, gate);
  }
  CarryOut(removal);
}

TFJDispatchSourcePin::TRemoval TFJDispatchSourcePin::BeginRemoval(TFJDispatchSourcePin& source,
                                                                  const TFJLinkGate& gate) {
  TRemoval removal;
  const TFJLinks& links = source.CurrentLinks();
  auto link = std::find_if(links.begin(), links.end(),
                           [&](const TFJLink& item) { return item.Gate.get() == &gate; });
  if (link == links.end()) return removal;  // removed already
  const auto add = [&](TFJDispatchSourcePin& from, const TFJLink& item) {
    removal.Ends.push_back({&from, item, false});
  };
  // A converter that is gone took its links with it: the link is only waited for (BeginClose
  // answers false).
  const bool held = link->TargetConverter.Hold(removal.Converter);
  if (held && !removal.Converter) removal.Converter = source.HoldOwningConverter();
  if (removal.Converter) {
    // Both links of a converter, into it or out of it: its link to the user's sink first, so that
    // the sink gets the unlink's stop once.
    TFJDispatchSourcePin& output = removal.Converter->GetOutputPin();
    for (const TFJLink& item : output.CurrentLinks()) add(output, item);
    const TFJDispatchSinkPin::TSourceLink& in = removal.Converter->GetInputPin().FSource;
    if (in.Source)
      for (const TFJLink& item : in.Source->CurrentLinks())
        if (item.Gate == in.Gate) add(*in.Source, item);
  } else {
    add(source, *link);
  }
  for (TRemoval::TEnd& end : removal.Ends) {
    TFJDispatchSourcePin* from = end.Source;
    end.Owned = end.Link.Gate->BeginClose([from](bool wasOpen) {
      if (wasOpen) from->FLiveLinks.fetch_sub(1, std::memory_order_release);
    });
  }
  return removal;
}

void TFJDispatchSourcePin::CarryOut(const TRemoval& removal) {
  // Inside a send of a source of these links the calling thread may itself be delivering into one.
  const bool mayWait = std::none_of(removal.Ends.begin(), removal.Ends.end(), [](const auto& end) {
    return SendingOnThisThread(end.Source);
  });
  std::exception_ptr failure;
  // From here on both pins of an owned link outlive its removal: their own unlinking waits for
  // it to end. Only now is the sink read (even a checked cast reads it); a source links sinks only.
  for (const TRemoval::TEnd& end : removal.Ends)
    if (end.Owned)
      KeepFirstFailure(failure, [&] {
        end.Source->CarryOutRemoval(*static_cast<TFJDispatchSinkPin*>(end.Link.Target),
                                    end.Link.Gate, mayWait);
      });
  // A removal handed over to a linking thread that is held inside the sink by its own delivery
  // would wait for ever: the sink lets that delivery go first, as the removal will again.
  for (const TRemoval::TEnd& end : removal.Ends)
    if (!end.Owned && end.Link.Gate->EnterHandedOverCall()) {
      KeepFirstFailure(failure, [&] {
        RunHook([&] {
          static_cast<TFJDispatchSinkPin*>(end.Link.Target)->IntDisconnecting(*end.Source);
        });
      });
      end.Link.Gate->LeaveOutOfBand();
    }
  if (mayWait)
    for (const TRemoval::TEnd& end : removal.Ends)
      if (!end.Owned) end.Link.Gate->WaitEnded();
  if (failure) std::rethrow_exception(failure);
}

void TFJDispatchSourcePin::CarryOutRemoval(TFJDispatchSinkPin& sink,
                                           const std::shared_ptr<TFJLinkGate>& gate, bool mayWait) {
  // Other threads' calls may still run through the link once this removal ends, when it cannot
  // wait: the owners of both pins wait for them when they unlink them (WaitRemovedGates).
  TFJRemovedLink removed{gate, {this, nullptr}};
  {
    TSectionGuard mine(DataSection());
    TSectionGuard theirs(sink.DataSection());
    removed.Senders[1] = sink.FConvertedSource;  // behind a converter, its source sends too
    KeepRemovedGate(removed);
  }
  // A hook that throws does not stop the removal: a link left half removed would keep every
  // thread that waits for it waiting. The first exception reaches the caller once it is done.
  std::exception_ptr failure;
  // A delivery that the sink holds back (a producer waiting on a full queue) would keep the wait
  // below from ending: the sink lets it go first.
  KeepFirstFailure(failure, [&] { RunHook([&] { sink.IntDisconnecting(*this); }); });
  if (mayWait) gate->WaitIdle();
  // Releases still held on the link end here, once: their sections' ends pass the link by.
  for (const TFJRelease& release : gate->EndOutOfBand())
    RunReleaseHook(sink, [&] { sink.ReleaseEnded(release); });
  KeepFirstFailure(failure, [&] { RunHook([&] { IntDisconnect(sink); }); });
  {
    std::shared_ptr<TFJFormatConverter> released;  // freed once the sections are left
    std::lock_guard order(LinkOrder());
    TSectionGuard mine(DataSection());
    TSectionGuard theirs(sink.DataSection());
    auto links = std::make_shared<TFJLinks>(CurrentLinks());
    std::erase_if(*links, [&](const TFJLink& item) { return item.Gate == gate; });
    SetLinks(std::move(links));
    sink.KeepRemovedGate(removed);
    sink.SetSource({});
    released = std::exchange(sink.FConverter, nullptr);
    sink.FConvertedSource = nullptr;
  }
  // The removal ends after the sink's hook: a thread waiting for it may free either pin.
  KeepFirstFailure(failure, [&] { RunHook([&] { sink.IntDisconnected(*this); }); });
  gate->FinishClose();
  if (failure) std::rethrow_exception(failure);
}

void TFJDispatchSourcePin::DisconnectAll() {
  CheckUnlink();
  CloseAllLinks();
}

void TFJDispatchSourcePin::CheckUnlink() const {
  CheckUnlinkingHere(false);
  CheckSourceLock(this);
}

bool TFJDispatchSourcePin::OwnerHeldHere() const {
  return TFJPin::OwnerHeldHere() || (FInputOwnerLock && FInputOwnerLock->HeldHere());
}

void TFJDispatchSourcePin::CloseAllLinks() {
  // Links that other threads are removing are waited for: their removal may still call on this
  // pin.
  std::exception_ptr failure = RemoveLinks([](const TFJLink&) { return true; });
  // Links removed from inside a send of this pin may still have deliveries and upstream calls of
  // other threads under way.
  WaitRemovedGates();
  if (failure) std::rethrow_exception(failure);
}

bool TFJDispatchSourcePin::IsConnected() const {
  return FLiveLinks.load(std::memory_order_acquire) > 0 || MakingFromHere(this);
}

bool TFJDispatchSourcePin::IsConnectedTo(const TFJDispatchSinkPin& sink) const {
  // Directly or through a converter, as GetSinks lists it.
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  return std::any_of(links->begin(), links->end(), [&](const TFJLink& link) {
    return (link.Target == &sink || link.Reaches == &sink) && ShownHere(link) && !IsDeparting(link);
  });
}

const TFJPin::TFJLink* TFJDispatchSourcePin::LiveLinkReaching(
    const TFJDispatchSinkPin& sink) const {
  for (const TFJLink& link : CurrentLinks())
    if ((link.Target == &sink || link.Reaches == &sink) && !IsDeparting(link)) return &link;
  return nullptr;
}

std::vector<TFJDispatchSinkPin*> TFJDispatchSourcePin::GetSinks() const {
  std::vector<TFJDispatchSinkPin*> sinks;
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    // Admitted like an upstream call, so that a sink whose Disconnect returned meanwhile (and
    // which may be freed right after) is skipped instead of returned.
    if (!ShownHere(link)) continue;
    TFJGatePass pass(link.Gate.get(), TFJGatePass::TDirection::Upstream);
    if (!pass || IsDeparting(link)) continue;
    // A source links sinks only; behind a converter, the sink it feeds.
    sinks.push_back(link.Reaches ? link.Reaches : static_cast<TFJDispatchSinkPin*>(link.Target));
  }
  return sinks;
}

void TFJDispatchSourcePin::SetSinks(const std::vector<TFJDispatchSinkPin*>& sinks) {
  CheckLinkingHere();
  CheckSourceLock(this);
  std::vector<TFJDispatchSinkPin*> wanted;  // each sink once, in order
  for (TFJDispatchSinkPin* sink : sinks)
    if (sink && std::find(wanted.begin(), wanted.end(), sink) == wanted.end())
      wanted.push_back(sink);
  // Every reason to raise is checked before a link changes, as Connect does: the refusals, every
  // sink's stream types and converter, and the link limit.
  for (const TFJDispatchSinkPin* sink : wanted) sink->CheckSourceLockHere();
  std::vector<TLinkPlan> plans;
  for (TFJDispatchSinkPin* sink : wanted) plans.push_back(PlanLink(*sink));
  // Room for the sinks not linked yet, kept from this step on, so that the links this call makes
  // do not raise for the limit: the links not asked for no longer count once their removal began.
  TRoomKept room(*this);
  std::vector<bool> needsRoom;
  {
    std::lock_guard order(LinkOrder());
    for (const TFJDispatchSinkPin* sink : wanted) needsRoom.push_back(!LiveLinkReaching(*sink));
    const int added = static_cast<int>(std::count(needsRoom.begin(), needsRoom.end(), true));
    if (FMaxConnections >= 0 && static_cast<int>(wanted.size()) + FLinksReserved > FMaxConnections)
      throw EFJException("The pin takes no more links.");
    room.Keep(added);
  }
  // By link, as DisconnectAll does: the sinks are only compared. A link being removed goes too,
  // or is waited for, so that no delivery into it runs once SetSinks returns.
  // An unlink hook's exception is raised once the links are as asked.
  std::exception_ptr failure = RemoveLinks([&](const TFJLink& link) {
    const TFJPin* reached = link.Reaches ? link.Reaches : link.Target;
    return IsDeparting(link) || std::find(wanted.begin(), wanted.end(), reached) == wanted.end();
  });
  // Links removed from inside a send may still have deliveries of other threads under way.
  WaitRemovedGates();
  for (std::size_t index = 0; index < wanted.size(); ++index) {
    TRoomKept own(*this);  // for a sink linked when the room was counted
    MakeLink(*wanted[index], *wanted[index], plans[index], needsRoom[index] ? room : own);
  }
  if (failure) std::rethrow_exception(failure);
}

std::optional<TGUID> TFJDispatchSourcePin::GetLinkType(const TFJDispatchSinkPin& sink) const {
  std::optional<TFJLink> link = FindLink(sink, true);
  return link ? std::optional(link->StreamType) : std::nullopt;
}

TFJNotifyResult TFJDispatchSourcePin::Dispatch(const TGUID& streamType,
                                               const TFJOperationRef& operation,
                                               TFJNotifyState state) {
  IBasicLock* lock = GetOwnerLock();
  try {
    if (!lock) return RunOperationEvent(streamType, operation, state);
    TWriteSection write(*lock);
    if (!write) return {};
    return RunOperationEvent(streamType, operation, state);
  } catch (const EFJOwnerStopped&) {
    // A send of the handler gave up the lock and a stop on another thread refused it back: the
    // stop wins, as when it refuses the write section at once. The asking component, whose own
    // locks are intact, hears False.
    return {};
  }
}

// ---------------------------------------------------------------------------------------------
// TFJDispatchSinkPin

TFJDispatchSinkPin::TFJDispatchSinkPin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
                                       TFJBasicPinNotificationEvent operationEvent)
    : TFJPin(owner, std::move(ownerLock), std::move(operationEvent)) {}

const TClassInfo& TFJDispatchSinkPin::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFJDispatchSinkPin>("TFJDispatchSinkPin", TFJPin::StaticClassInfo())
          .Reference("SourcePin", &TFJDispatchSinkPin::GetSourcePin,
                     &TFJDispatchSinkPin::SetSourcePin)
          .Stored(false)
          .Build();
  return info;
}

TFJDispatchSinkPin::~TFJDispatchSinkPin() {
  Close();
  try {
    DisconnectLink(false);
  } catch (...) {
    // An unlink hook threw; the link went all the same.
    ReportDroppedException("TFJDispatchSinkPin::~TFJDispatchSinkPin");
  }
}

TFJNotifyResult TFJDispatchSinkPin::Dispatch(const TGUID& streamType,
                                             const TFJOperationRef& operation,
                                             TFJNotifyState state) {
  return RunOperationEvent(streamType, operation, state);
}

bool TFJDispatchSinkPin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  TSourceLink link;
  {
    TSectionGuard guard(DataSection());
    link = FSource;
  }
  if (!link.Source) return false;
  // Another thread is making the link, or was when this call took it: as through no link.
  if (link.Making && !MakingHere(link.Gate.get())) return false;
  std::shared_ptr<TFJFormatConverter> sourceConverter;  // outlives the pass
  if (!link.SourceConverter.Hold(sourceConverter)) return false;
  // Admitted at the link's gate, so that unlinking (by the source's owner too) waits for this
  // call before the source may go.
  TFJGatePass pass(link.Gate.get(), TFJGatePass::TDirection::Upstream);
  if (!pass) return false;
  TInside upstream(tUpstreamDepth);
  try {
    return link.Handler(*link.Source, link.StreamType, operation, {}).Contains(nrDataChanged);
  } catch (const EFJOwnerStopped&) {
    return false;  // the source's owner stopped under the call (see TFJDispatchSourcePin::Dispatch)
  }
}

void TFJDispatchSinkPin::Disconnect() {
  CheckUnlink();
  DisconnectLink(true);
}

void TFJDispatchSinkPin::CheckUnlink() const {
  CheckUnlinkingHere(false);
  CheckSourceLockHere();
}

void TFJDispatchSinkPin::CheckSourceLockHere() const {
  // Under the data section: a source that still links this pin outlives the check, as its own
  // unlinking takes the section to remove the link.
  TSectionGuard guard(DataSection());
  CheckSourceLock(FConverter ? FConvertedSource : FSource.Source);
}

void TFJDispatchSinkPin::DisconnectLink(bool refuse) {
  TFJDispatchSourcePin::TRemoval removal;  // holds a converter past the section
  {
    // The source is not touched outside the step: its owner may be unlinking it on another
    // thread, to free it once that returns. Behind a converter, both its links go.
    std::lock_guard order(LinkOrder());
    if (refuse) CheckSourceLockHere();  // the source as it is in this step
    if (FSource.Source)
      removal = TFJDispatchSourcePin::BeginRemoval(*FSource.Source, *FSource.Gate);
  }
  std::exception_ptr failure;
  KeepFirstFailure(failure, [&] { TFJDispatchSourcePin::CarryOut(removal); });
  // Removals of earlier links by other threads may still call this pin's hooks (also when it
  // was linked anew meanwhile), and a removal from inside a send may have left deliveries under
  // way: they end first.
  WaitRemovedGates();
  if (failure) std::rethrow_exception(failure);
}

bool TFJDispatchSinkPin::IsLinked() const {
  return FLinked.load(std::memory_order_acquire) || MakingIntoHere(this);
}

void TFJDispatchSinkPin::SetSource(TSourceLink link) {
  FSource = std::move(link);
  FLinked.store(FSource.Source != nullptr && !FSource.Making, std::memory_order_release);
}

bool TFJDispatchSinkPin::SourceShownHere() const {
  return FSource.Source && (!FSource.Making || MakingHere(FSource.Gate.get()));
}

TFJDispatchSourcePin* TFJDispatchSinkPin::GetSourcePin() const {
  TSectionGuard guard(DataSection());
  if (!SourceShownHere()) return nullptr;
  return FConverter ? FConvertedSource : FSource.Source;
}

void TFJDispatchSinkPin::SetSourcePin(TFJDispatchSourcePin* source) {
  // Unlinking always: a removal of the link that another thread began may still be under way.
  if (source) {
    source->Connect(*this);
  } else {
    Disconnect();
  }
}

std::optional<TGUID> TFJDispatchSinkPin::GetLinkType() const {
  TSectionGuard guard(DataSection());
  if (!SourceShownHere()) return std::nullopt;
  return FSource.StreamType;
}

void TFJDispatchSinkPin::IntConnect(TFJDispatchSourcePin&) {}

void TFJDispatchSinkPin::IntDisconnecting(TFJDispatchSourcePin&) {}

void TFJDispatchSinkPin::IntDisconnected(TFJDispatchSourcePin&) {}

void TFJDispatchSinkPin::IntReleaseBegin(const TFJRelease&) {}

void TFJDispatchSinkPin::IntReleaseEnd(const TFJRelease&) {}

void TFJDispatchSinkPin::ReleaseBegun(const TFJRelease& release) {
  IntReleaseBegin(release);
  const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter();
  if (converter && &converter->GetInputPin() == this) converter->PassOnReleaseBegin(release);
}

void TFJDispatchSinkPin::ReleaseEnded(const TFJRelease& release) {
  IntReleaseEnd(release);
  const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter();
  if (converter && &converter->GetInputPin() == this) converter->PassOnReleaseEnd(release);
}

// ---------------------------------------------------------------------------------------------
// TFJReleaseSection

TFJReleaseSection::TFJReleaseSection(TFJDispatchSourcePin& pin, TFJReleaseKind kind) {
  static std::atomic<std::uint64_t> lastId{0};
  FRelease = {lastId.fetch_add(1, std::memory_order_relaxed) + 1, kind};
  const std::shared_ptr<const TFJPin::TFJLinks> links = pin.GetLinks();  // kept for the walk
  for (const TFJPin::TFJLink& link : *links) {
    if (!link.Gate || TReleasingHere::Here(link.Target)) continue;
    std::shared_ptr<TFJFormatConverter> converter;        // outlives the hook
    if (!link.TargetConverter.Hold(converter)) continue;  // removed with its converter
    // Counted in at the gate, so that the link's removal, which ends what is held, waits for
    // the hook; a source links sinks only.
    if (!link.Gate->BeginRelease(FRelease)) continue;
    auto* sink = static_cast<TFJDispatchSinkPin*>(link.Target);
    FReached.push_back({link.Gate, sink, link.TargetConverter});
    RunReleaseHook(*sink, [&] { sink->ReleaseBegun(FRelease); });
    link.Gate->LeaveOutOfBand();
  }
}

TFJReleaseSection::~TFJReleaseSection() {
  for (const TReached& reached : FReached) {
    std::shared_ptr<TFJFormatConverter> converter;         // outlives the hook
    if (!reached.Converter.Hold(converter)) continue;      // removed with its converter
    if (!reached.Gate->EndRelease(FRelease.Id)) continue;  // its removal ended it
    RunReleaseHook(*reached.Sink, [&] { reached.Sink->ReleaseEnded(FRelease); });
    reached.Gate->LeaveOutOfBand();
  }
}

// ---------------------------------------------------------------------------------------------
// TFJPassedOnReleases

void TFJPassedOnReleases::Begin(TFJDispatchSourcePin& output, const TFJRelease& release,
                                TFJReleaseKind kind) {
  auto passedOn = std::make_unique<TFJReleaseSection>(output, kind);
  std::lock_guard guard(FMutex);
  FHeld.emplace_back(release.Id, std::move(passedOn));
}

void TFJPassedOnReleases::End(const TFJRelease& release) {
  std::unique_ptr<TFJReleaseSection> passedOn;  // ended once the mutex is left
  std::lock_guard guard(FMutex);
  auto held = std::find_if(FHeld.begin(), FHeld.end(),
                           [&](const auto& item) { return item.first == release.Id; });
  if (held == FHeld.end()) return;
  passedOn = std::move(held->second);
  FHeld.erase(held);
}
