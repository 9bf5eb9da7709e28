#include "FJPins.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ErrorHook.h"
#include "FJFormatConverter.h"
#include "FJLinkGate.h"
#include "FJStatePin.h"
#include "FJStreamRegistry.h"

namespace {

// Raised by a send whose owner's locks could not be taken back: a stop of the owner began on
// another thread while the sinks ran, and the sender must not go on unlocked.
constexpr std::string_view kOwnerStoppedText = "The pin's owner was stopped during a send.";

// Raised when a registered converter's factory made none.
constexpr std::string_view kNoConverterText = "The converter could not be made.";

// Runs `step`; keeps its exception in `failure` (the first one only), so that the steps after it
// still run.
template <class TStep>
void KeepFirstFailure(std::exception_ptr& failure, TStep step) {
  try {
    step();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

// The registered converter whose input the source offers and whose output the sink declares,
// trying the most specific source types first.
TFJConverterFactory FindConverter(const TFJPin& source, const TFJPin& sink) {
  std::vector<TGUID> offered = source.GetTableTypes();
  std::vector<TGUID> declared = source.GetDeclaredTypes();
  offered.insert(offered.end(), declared.begin(), declared.end());
  std::stable_sort(offered.begin(), offered.end(), [](const TGUID& a, const TGUID& b) {
    return FJStreamDepth(a) > FJStreamDepth(b);
  });
  std::vector<TGUID> accepted = sink.GetDeclaredTypes();
  std::stable_sort(accepted.begin(), accepted.end(), [](const TGUID& a, const TGUID& b) {
    return FJStreamDepth(a) > FJStreamDepth(b);
  });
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

// The pins whose sends are under way on this thread, innermost last: while one is, the thread
// runs inside a delivery.
thread_local std::vector<const TFJPin*> tSendingPins;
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

// Records a send of `pin` on this thread for its lifetime.
class TSendingHere {
 public:
  explicit TSendingHere(const TFJPin& pin) { tSendingPins.push_back(&pin); }
  ~TSendingHere() { tSendingPins.pop_back(); }
  TSendingHere(const TSendingHere&) = delete;
  TSendingHere& operator=(const TSendingHere&) = delete;
};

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
  if (!tSendingPins.empty() || tUpstreamDepth > 0) Refuse(kFJLinkInsideCallText);
}

void TFJPin::CheckUnlinkingHere(bool statePin) {
  if (tHookDepth > 0) Refuse(kFJChangeInHookText);
  if (tUpstreamDepth > 0) Refuse(kFJUnlinkInsideUpstreamText);
  const auto stateSend = [](const TFJPin* pin) { return dynamic_cast<const TFJStatePin*>(pin); };
  if (statePin && std::any_of(tSendingPins.begin(), tSendingPins.end(), stateSend))
    Refuse(kFJStateUnlinkInsideStateDeliveryText);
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
    if (!delivering && !SendingOnThisThread(item.Senders)) item.Gate->WaitEnded();
  TSectionGuard guard(DataSection());
  std::erase_if(FRemovedGates, [](const auto& item) { return item.Gate->Ended(); });
}

bool TFJPin::SendingOnThisThread(const std::array<const TFJPin*, 2>& pins) {
  return std::any_of(pins.begin(), pins.end(),
                     [](const TFJPin* pin) { return pin && SendingOnThisThread(pin); });
}

std::shared_ptr<const TFJPin::TFJLinks> TFJPin::GetLinks() const {
  TSectionGuard guard(DataSection());
  return FLinks;
}

std::optional<TFJPin::TFJLink> TFJPin::FindLink(const TFJPin& target) const {
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links)
    if (link.Target == &target) return link;
  return std::nullopt;
}

std::optional<TFJPin::TFJLink> TFJPin::FindLiveLink(const TFJPin& target) const {
  const std::shared_ptr<const TFJLinks> links = GetLinks();
  for (const TFJLink& link : *links)
    if (link.Target == &target && !IsDeparting(link)) return link;
  return std::nullopt;
}

bool TFJPin::IsDeparting(const TFJLink& link) {
  return link.Gate && link.Gate->Departing();
}

bool TFJPin::SendingOnThisThread() const {
  return SendingOnThisThread(this);
}

bool TFJPin::SendingOnThisThread(const TFJPin* pin) {
  return std::find(tSendingPins.begin(), tSendingPins.end(), pin) != tSendingPins.end();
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

TFJNotifyResult TFJPin::SendToLinks(const TFJLinks& links, const TFJOperationRef& operation,
                                    TFJNotifyState state, IBasicLock* inputOwnerLock) {
  const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter();  // goes last
  TSendCount count(FSendsInProgress);
  TSendingHere sending(*this);
  TUnlockAllSection unlocked{inputOwnerLock, GetOwnerLock()};
  TFJNotifyResult result;
  const std::size_t linkCount = links.size();  // a snapshot: the handlers cannot change it
  for (std::size_t i = 0; i < linkCount; ++i) {
    const TFJLink& link = links[i];
    std::shared_ptr<TFJFormatConverter> targetConverter;        // outlives the pass
    if (!link.TargetConverter.Hold(targetConverter)) continue;  // removed with its converter
    TFJGatePass pass(link.Gate.get());
    if (!pass) continue;  // being removed
    TFJNotifyState linkState = i + 1 == linkCount ? state | nsLastIteration : state;
    try {
      result = result | link.Handler(*link.Target, link.StreamType, operation, linkState);
    } catch (...) {
      // One failing target must not keep the operation from the others, nor vanish unseen.
      ReportDroppedException("TFJPin::SendToLinks");
    }
  }
  if (!unlocked.Close()) throw EFJOwnerStopped(std::string(kOwnerStoppedText));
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
    CloseAllLinks(true);
  } catch (...) {
    // An unlink hook threw; every link went all the same.
    ReportDroppedException("TFJDispatchSourcePin::~TFJDispatchSourcePin");
  }
}

bool TFJDispatchSourcePin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  std::shared_ptr<const TFJLinks> links;
  {
    // Taking the links and remembering the operation in one step: a sink linked from now on
    // gets it replayed, a sink linked before gets it from this send, none gets it twice.
    TSectionGuard guard(DataSection());
    links = CurrentLinksRef();
    KeepOperation(operation);
  }
  return SendToLinks(*links, operation, {}, GetInputOwnerLock()).Contains(nrDataChanged);
}

TFJNotifyResult TFJDispatchSourcePin::NotifyPin(TFJDispatchSinkPin& sink,
                                                const TFJOperationRef& operation) {
  if (!operation) return {};
  std::optional<TFJLink> link = FindLink(sink);
  if (!link) return {};
  return SendToLinks(TFJLinks{*link}, operation, {}, GetInputOwnerLock());
}

TFJOperationRef TFJDispatchSourcePin::GetLastStartOperation() const {
  TSectionGuard guard(DataSection());
  return FLastStart;
}

void TFJDispatchSourcePin::KeepOperation(const TFJOperationRef& operation) {
  if (operation->IsType<TFJStartOperation>()) {
    FLastStart = operation;
  } else if (operation->IsType<TFJStopOperation>()) {
    FLastStart.reset();
  }
}

void TFJDispatchSourcePin::CollectReplay(std::vector<TFJOperationRef>& replay) const {
  if (FLastStart) replay.push_back(FLastStart);
}

TFJOperationRef TFJPin::NewLinkOperation() {
  return std::make_shared<TFJNotifyOperation>();
}

void TFJDispatchSourcePin::IntConnect(TFJDispatchSinkPin&) {}

void TFJDispatchSourcePin::IntDisconnect(TFJDispatchSinkPin&) {}

bool TFJDispatchSourcePin::Connect(TFJDispatchSinkPin& sink) {
  return ConnectAfter(sink, sink);  // "after itself": not linked yet, so at the end
}

bool TFJDispatchSourcePin::ConnectAfter(TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after) {
  CheckLinkingHere();
  CheckSourceLock(this);
  sink.CheckSourceLockHere();
  // Another thread may link the sink between the steps below; the link is then made again. This
  // thread runs inside no call through the sink's link, so it may wait for its removal.
  for (;;) {
    if (IsConnectedTo(sink)) return true;
    if (sink.IsLinked()) sink.DisconnectLink();
    const TLinkAttempt attempt =
        ChooseLink(sink) ? ConnectDirect(sink, &after) : ConnectThroughConverter(sink, after);
    if (attempt != TLinkAttempt::LinkedElsewhere) return attempt != TLinkAttempt::Removed;
  }
}

TFJDispatchSourcePin::TLinkAttempt TFJDispatchSourcePin::ConnectThroughConverter(
    TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after) {
  TFJConverterFactory factory = FindConverter(*this, sink);
  if (!factory) throw EFJException("The pins share no stream type and no converter joins them.");
  std::shared_ptr<TFJFormatConverter> converter = factory();
  if (!converter) throw EFJException(std::string(kNoConverterText));
  TFJDispatchSinkPin& input = converter->GetInputPin();
  input.SetOwningConverter(converter);
  converter->GetOutputPin().SetOwningConverter(converter);
  // Before either link is made: other threads reach the converter through them.
  input.FFedFrom = this;
  input.FFedSink = &sink;
  TFJDispatchSourcePin& output = converter->GetOutputPin();
  const TLinkAttempt toSink = output.ConnectDirect(sink, nullptr, converter, this);
  if (toSink != TLinkAttempt::Linked) return toSink;
  TLinkAttempt toInput;
  try {
    // Only while the converter still links the sink, checked in the step that links the input:
    // a sink unlinked before that step is not linked to the source at all, one unlinked after it
    // finds the input linked and unlinks it too.
    toInput = ConnectDirect(input, &after, nullptr, nullptr, &output);
  } catch (...) {
    // Only the converter's own link goes: the sink may be linked to another source meanwhile.
    // Without waiting, as below; nothing reaches that link but through the unlinked input.
    output.CloseAllLinks(false);
    throw;
  }
  // The sink unlinked since the input was linked: that unlinking removes the input's link too
  // (it found it linked), and the link is gone. The converter tells, not the sink, which its
  // owner may have freed since.
  return toInput == TLinkAttempt::Linked && !output.IsConnected() ? TLinkAttempt::Removed : toInput;
}

TFJDispatchSourcePin::TLinkAttempt TFJDispatchSourcePin::ConnectDirect(
    TFJDispatchSinkPin& sink, const TFJDispatchSinkPin* after,
    const std::shared_ptr<TFJFormatConverter>& converter, TFJDispatchSourcePin* convertedSource,
    const TFJDispatchSourcePin* whileConnected) {
  std::optional<TFJLink> choice = ChooseLink(sink);
  if (!choice) throw EFJException("The pins share no stream type.");
  // The link to place the new one after, also one that reaches `after` through a converter.
  const std::shared_ptr<TFJLinkGate> afterGate = after ? GateReaching(*after) : nullptr;
  std::vector<TFJOperationRef> replay;
  {
    // Checking, linking and taking the replay in one step (see Order on a new link).
    TSectionGuard mine(DataSection());
    TSectionGuard theirs(sink.DataSection());
    if (sink.FSource.Source) {
      bool ours = sink.FSource.Source == this && !sink.FSource.Gate->Departing();
      return ours ? TLinkAttempt::AlreadyLinked : TLinkAttempt::LinkedElsewhere;
    }
    if (whileConnected && !whileConnected->IsConnected()) return TLinkAttempt::Removed;
    const TFJLinks& current = CurrentLinks();
    auto live = std::count_if(current.begin(), current.end(),
                              [](const TFJLink& item) { return !IsDeparting(item); });
    if (FMaxConnections >= 0 && live >= FMaxConnections)
      throw EFJException("The pin takes no more links.");
    choice->Gate = std::make_shared<TFJLinkGate>(true);
    auto links = std::make_shared<TFJLinks>(current);
    auto position = std::find_if(links->begin(), links->end(), [&](const TFJLink& item) {
      return afterGate && item.Gate == afterGate;
    });
    if (position != links->end()) ++position;
    links->insert(position, *choice);
    SetLinks(std::move(links));
    FLiveLinks.fetch_add(1, std::memory_order_release);
    TFJDispatchHandler upstream = sink.GetOwnHandler(choice->StreamType);
    sink.SetSource({this, choice->StreamType, upstream ? upstream : FJPassOperation, choice->Gate,
                    OwningConverterRef()});
    // In the same step: whoever unlinks the sink from now on finds the converter and holds it.
    if (converter) {
      sink.FConverter = converter;
      sink.FConvertedSource = convertedSource;
    }
    CollectReplay(replay);
  }
  return FinishLink(sink, *choice, std::move(replay));
}

TFJDispatchSourcePin::TLinkAttempt TFJDispatchSourcePin::FinishLink(
    TFJDispatchSinkPin& sink, const TFJLink& link, std::vector<TFJOperationRef> replay) {
  // Until the gate opens, only this thread delivers into the link, and a removal that another
  // thread begins is handed over to this one: so the pins are whole here, and a pin's connect
  // hook never runs after its disconnect hooks began.
  TFJLinkGate& gate = *link.Gate;
  std::exception_ptr failure;
  try {
    // The linking thread holds no lock of the source's owner (a link call that does is
    // refused), so a stop of the owner cannot refuse these sends their locks back.
    const TFJLinks links{link};
    const auto deliver = [&](const TFJOperationRef& operation, TFJNotifyState state) {
      SendToLinks(links, operation, state, GetInputOwnerLock());
    };
    deliver(NewLinkOperation(), nsNewLink);
    for (const TFJOperationRef& operation : replay) deliver(operation, {});
    if (!gate.Departing()) RunHook([&] { IntConnect(sink); });
    if (!gate.Departing()) RunHook([&] { sink.IntConnect(*this); });
  } catch (...) {
    failure = std::current_exception();
  }
  // A link whose replay or connect hook failed is not made: it goes again before it opens, as an
  // unlink removes it (through a converter, with the converter's links). A removal that another
  // thread began meanwhile was handed over, and is carried out below.
  const auto onClosing = [this] { FLiveLinks.fetch_sub(1, std::memory_order_release); };
  if (failure && gate.BeginClose(onClosing)) {
    try {
      CarryOutRemoval(sink, link.Gate, true);
    } catch (...) {
      // The hook's exception is the one the caller hears.
    }
  }
  TLinkAttempt attempt = TLinkAttempt::Linked;
  switch (gate.EndReplay()) {
    case TFJLinkGate::TReplayEnd::Opened:
      break;
    case TFJLinkGate::TReplayEnd::HandedOver:
      // Without waiting: the thread that began it waits for the calls under way.
      try {
        CarryOutRemoval(sink, link.Gate, false);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      attempt = TLinkAttempt::Removed;
      break;
    case TFJLinkGate::TReplayEnd::Removed:
      attempt = TLinkAttempt::Removed;
      break;
  }
  if (failure) std::rethrow_exception(failure);
  return attempt;
}

void TFJDispatchSourcePin::Disconnect(TFJDispatchSinkPin& sink) {
  CheckUnlink();
  bool converted;
  {
    TSectionGuard guard(sink.DataSection());
    converted = sink.FConverter && sink.FConvertedSource == this;
  }
  std::exception_ptr failure;
  KeepFirstFailure(failure, [&] {
    if (converted) {
      sink.DisconnectLink();
    } else if (std::optional<TFJLink> link = FindLink(sink)) {
      CloseLink(this, link->Target, link->Gate, link->TargetConverter);
    }
  });
  // Each link into a converter that fed the sink is this pin's to remove, or to wait for, also
  // once the converter's link to the sink is gone (the sink unlinks itself on another thread, or
  // a removal of the link into the converter took it first).
  for (const TFJLink& link : FindLinksThroughConverters(sink))
    KeepFirstFailure(failure,
                     [&] { CloseLink(this, link.Target, link.Gate, link.TargetConverter); });
  // The converter's link to the sink may outlive the link into the converter: a removal of that
  // one that could not wait leaves it to the thread that removes it. It is this pin's link too.
  WaitConvertedLink(sink);
  // A removal from inside a send (of this thread or another) may have taken the link already and
  // left deliveries under way: they end first, as with the sink's own Disconnect.
  WaitRemovedGates();
  sink.WaitRemovedGates();
  if (failure) std::rethrow_exception(failure);
}

void TFJDispatchSourcePin::WaitConvertedLink(TFJDispatchSinkPin& sink) {
  TFJDispatchSinkPin::TSourceLink link;
  {
    TSectionGuard guard(sink.DataSection());
    link = sink.FSource;
  }
  // Only waited for: a link that is not being removed was made anew meanwhile (the sink's own
  // unlink removes such a link with the link into its converter).
  if (!link.Gate || !link.Gate->Departing() || SendingOnThisThread(this)) return;
  std::shared_ptr<TFJFormatConverter> converter;
  if (!link.SourceConverter.Set || !link.SourceConverter.Hold(converter)) return;
  if (converter->GetInputPin().FFedFrom == this) link.Gate->WaitEnded();
}

std::array<const TFJPin*, 2> TFJDispatchSourcePin::Senders() const {
  std::array<const TFJPin*, 2> senders{this, nullptr};
  if (const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter()) {
    const TFJDispatchSinkPin& input = converter->GetInputPin();
    TSectionGuard guard(input.DataSection());
    senders[1] = input.FSource.Source;
  }
  return senders;
}

void TFJDispatchSourcePin::CloseLink(TFJDispatchSourcePin* source, TFJPin* sink,
                                     const std::shared_ptr<TFJLinkGate>& gate,
                                     const TFJConverterRef& linkConverter, bool mayWait) {
  // Inside a send of the source the calling thread may itself be delivering into the link.
  mayWait = mayWait && !SendingOnThisThread(source);
  std::shared_ptr<TFJFormatConverter> converter;  // outlives the removal
  if (!linkConverter.Hold(converter)) {
    if (mayWait) gate->WaitEnded();
    return;
  }
  // The source is not touched unless this thread begins the removal (or a linking thread still
  // replays the link, which keeps the source); then it outlives it.
  const auto onClosing = [source] { source->FLiveLinks.fetch_sub(1, std::memory_order_release); };
  if (!gate->BeginCloseOrWait(mayWait, onClosing)) return;  // another thread removes it
  // From here on both pins outlive the removal: their own unlinking waits for it to end. Only
  // now is the sink read (even a checked cast reads it); a source links sinks only.
  source->CarryOutRemoval(*static_cast<TFJDispatchSinkPin*>(sink), gate, mayWait);
}

void TFJDispatchSourcePin::CarryOutRemoval(TFJDispatchSinkPin& sink,
                                           const std::shared_ptr<TFJLinkGate>& gate, bool mayWait) {
  const std::array<const TFJPin*, 2> senders = Senders();
  {
    // Other threads' calls may still run through the link once this removal ends, when it
    // cannot wait. The source's owner waits for them when it unlinks the source (DisconnectAll).
    TSectionGuard guard(DataSection());
    KeepRemovedGate({gate, senders});
  }
  RemoveLink(sink, *gate, mayWait);
}

void TFJDispatchSourcePin::RemoveLink(TFJDispatchSinkPin& sink, TFJLinkGate& gate, bool mayWait) {
  // A hook that throws does not stop the removal: a link left half removed would keep every
  // thread that waits for it waiting. The first exception reaches the caller once it is done.
  std::exception_ptr failure;
  // A converter behind the link: its links to the user's sinks go first, as when such a sink
  // unlinks itself, so that each gets the unlink's stop once and forgets the converter. The
  // converter is held meanwhile: its sinks release their hold when their link goes. A removal
  // that cannot wait does not wait for another thread's removal of those links either: that one
  // may wait for calls that wait for the send this thread is in (a replay, say).
  std::shared_ptr<TFJFormatConverter> converter;
  if (sink.FConverterOfInput) converter = sink.FConverterOfInput->weak_from_this().lock();
  if (converter)
    KeepFirstFailure(failure, [&] { converter->GetOutputPin().CloseAllLinks(mayWait); });
  // A delivery that the sink holds back (a producer waiting on a full queue) would keep the wait
  // below from ending: the sink lets it go first.
  KeepFirstFailure(failure, [&] { RunHook([&] { sink.IntDisconnecting(*this); }); });
  if (mayWait) gate.WaitIdle();
  KeepFirstFailure(failure, [&] { RunHook([&] { IntDisconnect(sink); }); });
  RemoveDirectLink(sink, gate);
  // The removal ends after the sink's hook: a thread waiting for it may free either pin.
  KeepFirstFailure(failure, [&] { RunHook([&] { sink.IntDisconnected(*this); }); });
  gate.FinishClose();
  if (failure) std::rethrow_exception(failure);
}

void TFJDispatchSourcePin::RemoveDirectLink(TFJDispatchSinkPin& sink, const TFJLinkGate& gate) {
  const std::array<const TFJPin*, 2> senders = Senders();
  TSectionGuard mine(DataSection());
  TSectionGuard theirs(sink.DataSection());
  auto links = std::make_shared<TFJLinks>(CurrentLinks());
  std::erase_if(*links, [&](const TFJLink& item) { return item.Gate.get() == &gate; });
  SetLinks(std::move(links));
  if (sink.FSource.Gate.get() != &gate) return;
  sink.KeepRemovedGate({sink.FSource.Gate, senders});
  sink.SetSource({});
  // A sink fed through a converter forgets it with the converter's link. This runs only while the
  // converter's input is being unlinked (a sink that unlinks itself lets the converter go first),
  // and that removal holds the converter: the sink's hold is not the last.
  if (sink.FConverter && &sink.FConverter->GetOutputPin() == this) {
    sink.FConverter.reset();
    sink.FConvertedSource = nullptr;
  }
}

void TFJDispatchSourcePin::DisconnectAll() {
  CheckUnlink();
  CloseAllLinks(true);
}

void TFJDispatchSourcePin::CheckUnlink() const {
  CheckUnlinkingHere(false);
  CheckSourceLock(this);
}

bool TFJDispatchSourcePin::OwnerHeldHere() const {
  return TFJPin::OwnerHeldHere() || (FInputOwnerLock && FInputOwnerLock->HeldHere());
}

void TFJDispatchSourcePin::CloseAllLinks(bool mayWait) {
  // The links themselves are walked, not the sinks: a sink whose owner unlinked it meanwhile may
  // be freed already, and CloseLink touches a sink only once its thread owns the link's removal.
  // Links that other threads are removing are waited for: their removal may still call on this
  // pin.
  std::exception_ptr failure;
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links)
    KeepFirstFailure(
        failure, [&] { CloseLink(this, link.Target, link.Gate, link.TargetConverter, mayWait); });
  // Links removed from inside a send of this pin may still have deliveries and upstream calls of
  // other threads under way.
  if (mayWait) WaitRemovedGates();
  if (failure) std::rethrow_exception(failure);
}

bool TFJDispatchSourcePin::IsConnected() const {
  return FLiveLinks.load(std::memory_order_acquire) > 0;
}

bool TFJDispatchSourcePin::IsConnectedTo(const TFJDispatchSinkPin& sink) const {
  return FindLiveLink(sink).has_value();
}

std::vector<TFJDispatchSinkPin*> TFJDispatchSourcePin::GetSinks() const {
  std::vector<TFJDispatchSinkPin*> sinks;
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) AppendSinks(link, sinks);
  return sinks;
}

void TFJDispatchSourcePin::AppendSinks(const TFJLink& link,
                                       std::vector<TFJDispatchSinkPin*>& sinks) {
  // Admitted like a delivery, so that a sink whose Disconnect returned meanwhile (and which may
  // be freed right after) is skipped instead of read; a converter is held first, as for a send.
  std::shared_ptr<TFJFormatConverter> converter;
  if (!link.TargetConverter.Hold(converter)) return;
  TFJGatePass pass(link.Gate.get());
  if (!pass || IsDeparting(link)) return;
  if (converter) {
    auto targets = converter->GetOutputPin().GetSinks();
    sinks.insert(sinks.end(), targets.begin(), targets.end());
  } else {
    sinks.push_back(static_cast<TFJDispatchSinkPin*>(link.Target));  // a source links sinks only
  }
}

std::shared_ptr<TFJLinkGate> TFJDispatchSourcePin::GateReaching(
    const TFJDispatchSinkPin& sink) const {
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    std::vector<TFJDispatchSinkPin*> reached;
    AppendSinks(link, reached);
    if (std::find(reached.begin(), reached.end(), &sink) != reached.end()) return link.Gate;
  }
  return nullptr;
}

std::vector<TFJDispatchSourcePin::TFJLink> TFJDispatchSourcePin::FindLinksThroughConverters(
    const TFJDispatchSinkPin& sink) const {
  std::vector<TFJLink> found;
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    std::shared_ptr<TFJFormatConverter> converter;
    if (!link.TargetConverter.Set || !link.TargetConverter.Hold(converter)) continue;
    if (converter->GetInputPin().FFedSink == &sink) found.push_back(link);
  }
  return found;
}

void TFJDispatchSourcePin::SetSinks(const std::vector<TFJDispatchSinkPin*>& sinks) {
  CheckLinkingHere();
  CheckSourceLock(this);
  for (const TFJDispatchSinkPin* sink : sinks)
    if (sink) sink->CheckSourceLockHere();
  // By link, as DisconnectAll does: the sinks that a link reaches are only compared.
  std::exception_ptr failure;  // of an unlink hook: raised once the links are as asked
  const std::shared_ptr<const TFJLinks> links = GetLinks();  // kept for the walk
  for (const TFJLink& link : *links) {
    std::vector<TFJDispatchSinkPin*> reached;
    AppendSinks(link, reached);
    const bool wanted = std::any_of(reached.begin(), reached.end(), [&](TFJDispatchSinkPin* sink) {
      return std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
    });
    // A link that reaches no sink is being removed, or its converter's link to the sink is (the
    // sink unlinks itself on another thread): it goes too, or is waited for, as DisconnectAll
    // does, so that no delivery into it runs once SetSinks returns.
    if (wanted) continue;
    KeepFirstFailure(failure,
                     [&] { CloseLink(this, link.Target, link.Gate, link.TargetConverter); });
  }
  // Links removed from inside a send may still have deliveries of other threads under way.
  WaitRemovedGates();
  for (TFJDispatchSinkPin* sink : sinks)
    if (sink && sink->GetSourcePin() != this) Connect(*sink);
  if (failure) std::rethrow_exception(failure);
}

std::optional<TGUID> TFJDispatchSourcePin::GetLinkType(const TFJDispatchSinkPin& sink) const {
  std::optional<TFJLink> link = FindLiveLink(sink);
  return link ? std::optional(link->StreamType) : std::nullopt;
}

TFJNotifyResult TFJDispatchSourcePin::Dispatch(const TGUID& streamType,
                                               const TFJOperationRef& operation,
                                               TFJNotifyState state) {
  const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter();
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
    DisconnectLink();
  } catch (...) {
    // An unlink hook threw; the link went all the same.
    ReportDroppedException("TFJDispatchSinkPin::~TFJDispatchSinkPin");
  }
}

TFJNotifyResult TFJDispatchSinkPin::Dispatch(const TGUID& streamType,
                                             const TFJOperationRef& operation,
                                             TFJNotifyState state) {
  // Only a converter's input has a converter to hold; the other sinks go straight on.
  if (!OwningConverterRef().Set) return RunOperationEvent(streamType, operation, state);
  const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter();
  return RunOperationEvent(streamType, operation, state);
}

bool TFJDispatchSinkPin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  const std::shared_ptr<TFJFormatConverter> converter = HoldOwningConverter();
  TSourceLink link;
  {
    TSectionGuard guard(DataSection());
    link = FSource;
  }
  if (!link.Source) return false;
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
  DisconnectLink();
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

void TFJDispatchSinkPin::DisconnectLink() {
  std::shared_ptr<TFJFormatConverter> converter;
  TFJDispatchSourcePin* convertedSource;
  TSourceLink link;
  {
    TSectionGuard guard(DataSection());
    converter = std::move(FConverter);
    FConverter.reset();
    convertedSource = std::exchange(FConvertedSource, nullptr);
    link = FSource;
  }
  std::exception_ptr failure;
  KeepFirstFailure(failure, [&] {
    if (!converter) {
      // The source's owner may be unlinking it on another thread, to free it: it is not touched
      // before this thread owns the link's removal, which that unlinking then waits for. A
      // converter's output is held: the thread that took the converter from this pin may not
      // wait for this removal.
      if (link.Source)
        TFJDispatchSourcePin::CloseLink(link.Source, this, link.Gate, link.SourceConverter);
      return;
    }
    // The converter's output goes first, so the stop of the unlink reaches this pin once. The
    // link is one of the converted source's: inside a send of that source neither removal waits.
    TFJDispatchSourcePin& output = converter->GetOutputPin();
    if (link.Source == &output)
      TFJDispatchSourcePin::CloseLink(&output, this, link.Gate, {},
                                      !SendingOnThisThread(convertedSource));
  });
  // Also when a hook of the converter's link threw: the link into the converter goes with it.
  if (converter) KeepFirstFailure(failure, [&] { converter->GetInputPin().Disconnect(); });
  // Removals of earlier links by other threads may still call this pin's hooks (also when it
  // was linked anew meanwhile), and a removal from inside a send may have left deliveries under
  // way: they end first.
  WaitRemovedGates();
  if (failure) std::rethrow_exception(failure);
}

bool TFJDispatchSinkPin::IsLinked() const {
  return FLinked.load(std::memory_order_acquire);
}

void TFJDispatchSinkPin::SetSource(TSourceLink link) {
  FSource = std::move(link);
  FLinked.store(FSource.Source != nullptr, std::memory_order_release);
}

TFJDispatchSourcePin* TFJDispatchSinkPin::GetSourcePin() const {
  TSectionGuard guard(DataSection());
  return FConverter ? FConvertedSource : FSource.Source;
}

void TFJDispatchSinkPin::SetSourcePin(TFJDispatchSourcePin* source) {
  // Unlinking always: a removal of the link that another thread began may still be under way.
  if (!source) {
    Disconnect();
    return;
  }
  CheckLinkingHere();
  CheckSourceLock(source);
  CheckSourceLockHere();
  {
    TSectionGuard guard(DataSection());
    const TFJDispatchSourcePin* linked = FConverter ? FConvertedSource : FSource.Source;
    if (linked == source && FSource.Gate && !FSource.Gate->Departing()) return;
  }
  source->Connect(*this);
}

std::optional<TGUID> TFJDispatchSinkPin::GetLinkType() const {
  TSectionGuard guard(DataSection());
  if (!FSource.Source) return std::nullopt;
  return FSource.StreamType;
}

void TFJDispatchSinkPin::IntConnect(TFJDispatchSourcePin&) {}

void TFJDispatchSinkPin::IntDisconnecting(TFJDispatchSourcePin&) {}

void TFJDispatchSinkPin::IntDisconnected(TFJDispatchSourcePin&) {}
