// Process-wide registry of stream types: each stream GUID with its parent, display name and
// default delivery handler, which a link uses when its source pin has no handler of its own for
// the link's type.
//
// Registration runs at start-up, before pins are linked; lookups run when links are made. All
// functions are safe to call from any thread (one internal mutex).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "FJTypes.h"

// Registers a stream type with its parent chain. Registering a GUID again replaces its entry
// but keeps its default handler.
void FJRegisterStream(const TGUID& id, std::optional<TGUID> parent, std::string_view name);

template <typename TStream>
void FJRegisterStream() {
  if constexpr (std::is_void_v<typename TStream::Parent>) {
    FJRegisterStream(TStream::IID, std::nullopt, TStream::Name);
  } else {
    FJRegisterStream(TStream::IID, TStream::Parent::IID, TStream::Name);
  }
}

// Sets the default delivery handler of a registered stream type (an empty handler clears it).
void FJSetStreamDispatch(const TGUID& id, TFJDispatchHandler handler);

// The default delivery handler of a stream type, or an empty one.
TFJDispatchHandler FJGetStreamDispatch(const TGUID& id);

// Number of registered ancestors of a stream type: 0 for a root or an unregistered type.
int FJStreamDepth(const TGUID& id);

// The registered name of a stream type, or its GUID text.
std::string FJStreamName(const TGUID& id);

// Registers the framework's own stream types (data, clock, single values, lists). Idempotent;
// the pin constructors call it, so a program always has them.
void FJRegisterFrameworkStreams();
