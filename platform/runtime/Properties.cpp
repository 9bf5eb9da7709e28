/*
 * Implements the out-of-line parts of the class information: ordinal lookup by enumeration value
 * name, the default is-stored test of a property, and the building of a class's merged property
 * table and name index. The TClassInfo constructor copies its parent's finished table and index,
 * so the parent must be built first; the StaticClassInfo functions get this by passing the
 * parent's info in.
 */
#include "Properties.h"

#include <algorithm>

TEnumInfo::TEnumInfo(std::string typeName, std::vector<std::string> valueNames)
    : FName(std::move(typeName)), FValueNames(std::move(valueNames)) {}

int TEnumInfo::Ordinal(std::string_view valueName) const {
  for (size_t i = 0; i < FValueNames.size(); ++i)
    if (FValueNames[i] == valueName) return int(i);
  return -1;
}

bool TPropertyInfo::Stored(const TPersistent& object) const {
  // A set IsStored replaces the default test of every kind.
  if (IsStored) return IsStored(object);
  switch (Kind) {
    case TPropertyKind::Object:
    case TPropertyKind::Collection:  // collections and events get their test from the builder
    case TPropertyKind::Event:
      return true;
    case TPropertyKind::Reference:
      return GetObject(object) != nullptr;
    case TPropertyKind::ReferenceList:
      return !GetReferences(object).empty();
    default:
      // A value property without a declared default is always stored; otherwise it is stored only
      // when its value differs, e.g. an Integer with default 0 whose Get answers int64 0 is
      // skipped.
      return !Default || Get(object) != *Default;
  }
}

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, TComponentFactory create,
                       std::vector<std::unique_ptr<TPropertyInfo>> ownProperties)
    : FName(std::move(name)),
      FParent(parent),
      FCreate(std::move(create)),
      FOwnProperties(std::move(ownProperties)) {
  if (FParent) {
    // Starting from copies of the parent's table and index keeps the ancestors' properties first
    // and points at TPropertyInfo objects that the parent owns.
    FProperties = FParent->FProperties;
    FByName = FParent->FByName;
  }
  for (const auto& property : FOwnProperties) {
    auto [entry, added] = FByName.emplace(property->Name, property.get());
    if (added) {
      FProperties.push_back(property.get());
      continue;
    }
    // A class that declares an inherited property again replaces it in place.
    std::replace(FProperties.begin(), FProperties.end(), entry->second,
                 static_cast<const TPropertyInfo*>(property.get()));
    // The index then names the new declaration too, so FindProperty and Properties agree, and the
    // property keeps the position it had in the parent's table.
    entry->second = property.get();
  }
}

bool TClassInfo::InheritsFrom(const TClassInfo& ancestor) const {
  // Walks the parent chain comparing info objects by address, so two infos that share a name are
  // still unrelated.
  for (const TClassInfo* info = this; info; info = info->FParent)
    if (info == &ancestor) return true;
  return false;
}

const TPropertyInfo* TClassInfo::FindProperty(std::string_view name) const {
  auto found = FByName.find(name);
  return found == FByName.end() ? nullptr : found->second;
}
