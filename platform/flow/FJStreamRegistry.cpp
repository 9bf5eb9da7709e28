/*
 * Keeps one process-wide map from stream GUID to parent, name and default handler, guarded by a
 * single mutex that every function below holds for its whole body. Registering a stream and
 * setting its handler both create the entry on first use, so the two may come in either order.
 * Lookups only search and never add entries.
 */
#include "FJStreamRegistry.h"

#include <map>
#include <mutex>

namespace {

// Parent is empty for a root. Name may be empty, in which case FJStreamName answers the GUID text
// instead.
struct TStreamEntry {
  std::optional<TGUID> Parent;
  std::string Name;
  TFJDispatchHandler DefaultHandler;
};

struct TRegistry {
  std::mutex Mutex;
  std::map<TGUID, TStreamEntry, TGUIDLess> Streams;
};

// A function-local static, built on first call, so any caller finds the map and its mutex ready
// whatever the start-up order.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// A parent chain is at most this long; it also stops a chain that loops by mistake.
constexpr int kMaxStreamDepth = 64;

}  // namespace

TFJNotifyResult FJPassOperation(IFJPinHandler& target, const TGUID& streamType,
                                const TFJOperationRef& operation, TFJNotifyState state) {
  return target.Dispatch(streamType, operation, state);
}

void FJRegisterStream(const TGUID& id, std::optional<TGUID> parent, std::string_view name) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  // operator[] inserts a default entry when the GUID is new. For a known GUID only parent and name
  // are overwritten, so a handler set earlier survives.
  auto& entry = registry.Streams[id];
  entry.Parent = parent;
  entry.Name = name;
}

void FJSetStreamDispatch(const TGUID& id, TFJDispatchHandler handler) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  // This also inserts an entry for an unregistered GUID, with no parent and an empty name, until
  // FJRegisterStream fills them.
  registry.Streams[id].DefaultHandler = std::move(handler);
}

TFJDispatchHandler FJGetStreamDispatch(const TGUID& id) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Streams.find(id);
  // Answers a copy, so the caller can run the handler after the mutex is released.
  return found == registry.Streams.end() ? TFJDispatchHandler{} : found->second.DefaultHandler;
}

int FJStreamDepth(const TGUID& id) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  int depth = 0;
  TGUID current = id;
  // Counts each parent step followed. IFJClockStream gives 1, since its parent IFJDataStream has
  // none, and a root gives 0. A step to an unregistered parent still counts, because the walk
  // stops only at the next lookup. The cap ends a looping chain at 64.
  while (depth < kMaxStreamDepth) {
    auto found = registry.Streams.find(current);
    if (found == registry.Streams.end() || !found->second.Parent) break;
    current = *found->second.Parent;
    ++depth;
  }
  return depth;
}

std::string FJStreamName(const TGUID& id) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto found = registry.Streams.find(id);
  if (found == registry.Streams.end() || found->second.Name.empty()) return GuidToString(id);
  return found->second.Name;
}

void FJRegisterFrameworkStreams() {
  static std::once_flag once;
  // call_once makes the repeated calls from pin constructors cheap and registers each tag once,
  // even when constructors run on several threads.
  std::call_once(once, [] {
    FJRegisterStream<IFJDataStream>();
    FJRegisterStream<IFJClockStream>();
    FJRegisterStream<IFJRealStream>();
    FJRegisterStream<IFJFloatStream>();
    FJRegisterStream<IFJIntegerStream>();
    FJRegisterStream<IFJRealListStream>();
    FJRegisterStream<IFJIntegerListStream>();
  });
}
