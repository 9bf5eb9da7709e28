#include "ClassRegistry.h"

#include "Exceptions.h"
#include "Properties.h"
#include "Serializer.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct TSerializableEntry {
  std::type_index Type;
  TSerializableFactory Create;
};

struct TRegistry {
  std::shared_mutex Mutex;
  TNameMap<TSerializableEntry> Serializables;
  std::unordered_map<std::type_index, std::string> SerializableNames;
  TNameMap<const TClassInfo*> Classes;
};

// Created on first use, so that registrations from static initialisers find it.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

[[noreturn]] void AlreadyRegistered(std::string_view className) {
  throw Exception("A class named \"" + std::string(className) + "\" is already registered");
}

}  // namespace

void RegisterSerializableClass(std::string_view className, std::type_index type,
                               TSerializableFactory create) {
  TRegistry& registry = Registry();
  std::unique_lock guard(registry.Mutex);
  auto found = registry.Serializables.find(className);
  if (found != registry.Serializables.end()) {
    if (found->second.Type != type) AlreadyRegistered(className);
    return;
  }
  registry.Serializables.emplace(std::string(className),
                                 TSerializableEntry{type, std::move(create)});
  registry.SerializableNames.emplace(type, std::string(className));
}

std::shared_ptr<ISerializable> CreateSerializable(std::string_view className) {
  TRegistry& registry = Registry();
  TSerializableFactory create;
  {
    std::shared_lock guard(registry.Mutex);
    auto found = registry.Serializables.find(className);
    if (found == registry.Serializables.end()) return nullptr;
    create = found->second.Create;
  }
  return create();
}

std::string SerializableClassName(const ISerializable& object) {
  TRegistry& registry = Registry();
  std::shared_lock guard(registry.Mutex);
  auto found = registry.SerializableNames.find(typeid(object));
  return found == registry.SerializableNames.end() ? std::string() : found->second;
}

void RegisterClass(const TClassInfo& info) {
  TRegistry& registry = Registry();
  std::unique_lock guard(registry.Mutex);
  auto [entry, added] = registry.Classes.emplace(info.Name(), &info);
  if (!added && entry->second != &info) AlreadyRegistered(info.Name());
}

void RegisterClasses(std::initializer_list<const TClassInfo*> infos) {
  for (const TClassInfo* info : infos) RegisterClass(*info);
}

const TClassInfo* FindClass(std::string_view className) {
  TRegistry& registry = Registry();
  std::shared_lock guard(registry.Mutex);
  auto found = registry.Classes.find(className);
  return found == registry.Classes.end() ? nullptr : found->second;
}
