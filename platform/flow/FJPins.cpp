#include "FJPins.h"

#include <algorithm>
#include <utility>

#include "FJFormatConverter.h"
#include "FJStreamRegistry.h"

namespace {

// Raised by a send whose owner's locks could not be taken back: a stop of the owner began on
// another thread while the sinks ran, and the sender must not go on unlocked.
constexpr std::string_view kOwnerStoppedText = "The pin's owner was stopped during a send.";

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

std::shared_ptr<const TFJPin::TFJLinks> TFJPin::GetLinks() const {
  TSectionGuard guard(DataSection());
  return FLinks;
}

std::optional<TFJPin::TFJLink> TFJPin::FindLink(const TFJPin& target) const {
  for (const TFJLink& link : *GetLinks())
    if (link.Target == &target) return link;
  return std::nullopt;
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
    best = TFJLink{&target, type, std::move(handler)};
    bestHasHandler = hasHandler;
    bestDepth = depth;
  }
  if (best && !best->Handler) best->Handler = FJPassOperation;
  return best;
}

TFJNotifyResult TFJPin::SendToLinks(const TFJLinks& links, const TFJOperationRef& operation,
                                    TFJNotifyState state, IBasicLock* inputOwnerLock) {
  TSendCount count(FSendsInProgress);
  TUnlockAllSection unlocked{inputOwnerLock, GetOwnerLock()};
  TFJNotifyResult result;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const TFJLink& link = links[i];
    TFJNotifyState linkState = i + 1 == links.size() ? state | nsLastIteration : state;
    try {
      result = result | link.Handler(*link.Target, link.StreamType, operation, linkState);
    } catch (...) {
      // One failing target must not keep the operation from the others.
    }
  }
  if (!unlocked.Close()) throw EFJException(std::string(kOwnerStoppedText));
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
  DisconnectAll();
}

bool TFJDispatchSourcePin::Notify(const TFJOperationRef& operation) {
  if (!operation) return false;
  std::shared_ptr<const TFJLinks> links;
  {
    // Taking the links and remembering the start in one step: a sink linked from now on gets
    // the start replayed, a sink linked before gets it from this send, none gets it twice.
    TSectionGuard guard(DataSection());
    links = GetLinks();
    if (operation->IsType<TFJStartOperation>()) {
      FLastStart = operation;
    } else if (operation->IsType<TFJStopOperation>()) {
      FLastStart.reset();
    }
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

TFJOperationRef TFJPin::NewLinkOperation() {
  return std::make_shared<TFJNotifyOperation>();
}

void TFJDispatchSourcePin::IntConnect(TFJDispatchSinkPin& sink) {
  if (std::optional<TFJLink> link = FindLink(sink))
    SendToLinks(TFJLinks{*link}, NewLinkOperation(), nsNewLink, GetInputOwnerLock());
  if (auto start = GetLastStartOperation()) NotifyPin(sink, start);
}

void TFJDispatchSourcePin::IntDisconnect(TFJDispatchSinkPin&) {}

void TFJDispatchSourcePin::Connect(TFJDispatchSinkPin& sink) {
  ConnectAfter(sink, sink);  // "after itself": not linked yet, so at the end
}

void TFJDispatchSourcePin::ConnectAfter(TFJDispatchSinkPin& sink, TFJDispatchSinkPin& after) {
  if (IsConnectedTo(sink)) return;
  if (sink.IsLinked()) sink.Disconnect();
  if (ChooseLink(sink)) {
    ConnectDirect(sink, &after);
    return;
  }
  TFJConverterFactory factory = FindConverter(*this, sink);
  if (!factory) throw EFJException("The pins share no stream type and no converter joins them.");
  std::shared_ptr<TFJFormatConverter> converter = factory();
  converter->GetOutputPin().ConnectDirect(sink, nullptr);
  {
    TSectionGuard guard(sink.DataSection());
    sink.FConverter = converter;
    sink.FConvertedSource = this;
  }
  try {
    ConnectDirect(converter->GetInputPin(), &after);
  } catch (...) {
    sink.Disconnect();
    throw;
  }
}

void TFJDispatchSourcePin::ConnectDirect(TFJDispatchSinkPin& sink,
                                         const TFJDispatchSinkPin* after) {
  std::optional<TFJLink> choice = ChooseLink(sink);
  if (!choice) throw EFJException("The pins share no stream type.");
  {
    TSectionGuard mine(DataSection());
    if (FMaxConnections >= 0 && CurrentLinks().size() >= std::size_t(FMaxConnections))
      throw EFJException("The pin takes no more links.");
    TSectionGuard theirs(sink.DataSection());
    auto links = std::make_shared<TFJLinks>(CurrentLinks());
    auto position = std::find_if(links->begin(), links->end(),
                                 [&](const TFJLink& item) { return item.Target == after; });
    if (position != links->end()) ++position;
    links->insert(position, *choice);
    SetLinks(std::move(links));
    TFJDispatchHandler upstream = sink.GetOwnHandler(choice->StreamType);
    sink.FSource = {this, choice->StreamType, upstream ? upstream : FJPassOperation};
  }
  IntConnect(sink);
  sink.IntConnect(*this);
}

void TFJDispatchSourcePin::Disconnect(TFJDispatchSinkPin& sink) {
  bool converted;
  {
    TSectionGuard guard(sink.DataSection());
    converted = sink.FConverter && sink.FConvertedSource == this;
  }
  if (converted) {
    sink.Disconnect();
    return;
  }
  if (!IsConnectedTo(sink)) return;
  IntDisconnect(sink);
  RemoveDirectLink(sink);
  sink.IntDisconnected(*this);
}

void TFJDispatchSourcePin::RemoveDirectLink(TFJDispatchSinkPin& sink) {
  TSectionGuard mine(DataSection());
  TSectionGuard theirs(sink.DataSection());
  auto links = std::make_shared<TFJLinks>(CurrentLinks());
  std::erase_if(*links, [&](const TFJLink& item) { return item.Target == &sink; });
  SetLinks(std::move(links));
  if (sink.FSource.Source == this) sink.FSource = {};
}

void TFJDispatchSourcePin::DisconnectAll() {
  for (TFJDispatchSinkPin* sink : GetSinks()) Disconnect(*sink);
}

bool TFJDispatchSourcePin::IsConnected() const {
  return !GetLinks()->empty();
}

bool TFJDispatchSourcePin::IsConnectedTo(const TFJDispatchSinkPin& sink) const {
  return FindLink(sink).has_value();
}

std::vector<TFJDispatchSinkPin*> TFJDispatchSourcePin::GetSinks() const {
  std::vector<TFJDispatchSinkPin*> sinks;
  for (const TFJLink& link : *GetLinks()) {
    auto* sink = static_cast<TFJDispatchSinkPin*>(link.Target);  // a source links sinks only
    if (TFJFormatConverter* converter = sink->FConverterOfInput) {
      auto targets = converter->GetOutputPin().GetSinks();
      sinks.insert(sinks.end(), targets.begin(), targets.end());
    } else {
      sinks.push_back(sink);
    }
  }
  return sinks;
}

void TFJDispatchSourcePin::SetSinks(const std::vector<TFJDispatchSinkPin*>& sinks) {
  for (TFJDispatchSinkPin* linked : GetSinks())
    if (std::find(sinks.begin(), sinks.end(), linked) == sinks.end()) Disconnect(*linked);
  for (TFJDispatchSinkPin* sink : sinks)
    if (sink && sink->GetSourcePin() != this) Connect(*sink);
}

std::optional<TGUID> TFJDispatchSourcePin::GetLinkType(const TFJDispatchSinkPin& sink) const {
  std::optional<TFJLink> link = FindLink(sink);
  return link ? std::optional(link->StreamType) : std::nullopt;
}

TFJNotifyResult TFJDispatchSourcePin::Dispatch(const TGUID& streamType,
                                               const TFJOperationRef& operation,
                                               TFJNotifyState state) {
  IBasicLock* lock = GetOwnerLock();
  if (!lock) return RunOperationEvent(streamType, operation, state);
  TWriteSection write(*lock);
  if (!write) return {};
  return RunOperationEvent(streamType, operation, state);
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
  Disconnect();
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
  return link.Handler(*link.Source, link.StreamType, operation, {}).Contains(nrDataChanged);
}

void TFJDispatchSinkPin::Disconnect() {
  std::shared_ptr<TFJFormatConverter> converter;
  TFJDispatchSourcePin* convertedSource;
  TFJDispatchSourcePin* source;
  {
    TSectionGuard guard(DataSection());
    converter = std::move(FConverter);
    FConverter.reset();
    convertedSource = std::exchange(FConvertedSource, nullptr);
    source = FSource.Source;
  }
  if (!converter) {
    if (source) source->Disconnect(*this);
    return;
  }
  // The converter's output goes first, so the stop of the unlink reaches this pin once.
  converter->GetOutputPin().Disconnect(*this);
  if (convertedSource) convertedSource->Disconnect(converter->GetInputPin());
}

bool TFJDispatchSinkPin::IsLinked() const {
  TSectionGuard guard(DataSection());
  return FSource.Source != nullptr;
}

TFJDispatchSourcePin* TFJDispatchSinkPin::GetSourcePin() const {
  TSectionGuard guard(DataSection());
  return FConverter ? FConvertedSource : FSource.Source;
}

void TFJDispatchSinkPin::SetSourcePin(TFJDispatchSourcePin* source) {
  if (GetSourcePin() == source) return;
  if (source) {
    source->Connect(*this);
  } else {
    Disconnect();
  }
}

std::optional<TGUID> TFJDispatchSinkPin::GetLinkType() const {
  TSectionGuard guard(DataSection());
  if (!FSource.Source) return std::nullopt;
  return FSource.StreamType;
}

void TFJDispatchSinkPin::IntConnect(TFJDispatchSourcePin&) {}

void TFJDispatchSinkPin::IntDisconnected(TFJDispatchSourcePin&) {}
