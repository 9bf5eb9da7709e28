/*
 * Implements the persistent bases: a property-by-property Assign driven by the class information
 * tables, a per-object list of event handler names keyed by property name, and TLockPersistent's
 * construction and change notification. Assign walks the property table of the common ancestor and
 * sends each entry through AssignProperty, which recurses into owned sub-objects and collections.
 */
#include "Persistent.h"

namespace {

// Value kinds go through the property's Get and Set, so the target's own setter runs. Owned
// sub-objects and collections are assigned in place, recursively, and are skipped when either
// side's getter answers null. Events, references and reference lists are left untouched.
void AssignProperty(const TPropertyInfo& property, TPersistent& target, const TPersistent& source) {
  switch (property.Kind) {
    case TPropertyKind::Object:
    case TPropertyKind::Collection: {
      TPersistent* from = property.GetObject(source);
      TPersistent* to = property.GetObject(target);
      if (from && to) to->Assign(*from);
      return;
    }
    case TPropertyKind::Event:
    case TPropertyKind::Reference:
    case TPropertyKind::ReferenceList:
      return;
    default:
      property.Set(target, property.Get(source));
  }
}

}  // namespace

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info("TPersistent", nullptr, {}, {});
  return info;
}

void TPersistent::Assign(const TPersistent& source) {
  if (&source == this) return;
  const TClassInfo& own = ClassInfo();
  const TClassInfo& other = source.ClassInfo();
  // Unrelated classes are refused. Assigning a base object to a derived target is allowed, and
  // then only the base's properties are copied, because `common` is the base.
  if (!own.InheritsFrom(other) && !other.InheritsFrom(own))
    throw Exception("Cannot assign a " + other.Name() + " to a " + own.Name());
  // The common ancestor's table lists exactly the properties both objects have.
  const TClassInfo& common = own.InheritsFrom(other) ? other : own;
  for (const TPropertyInfo* property : common.Properties())
    AssignProperty(*property, *this, source);
}

std::string TPersistent::EventBinding(std::string_view property) const {
  // A linear search over the bindings; an unbound property answers an empty string.
  for (const auto& [name, handler] : FEventBindings)
    if (name == property) return handler;
  return {};
}

void TPersistent::SetEventBinding(std::string_view property, std::string handlerName) {
  for (auto& [name, handler] : FEventBindings)
    if (name == property) {
      handler = std::move(handlerName);
      return;
    }
  // A property not yet bound is appended, so each property appears at most once in the list.
  FEventBindings.emplace_back(std::string(property), std::move(handlerName));
}

TLockPersistent::TLockPersistent(TChangeProc onChange)
    : FLock(CreateChangeNotifyLock()), FOnChange(std::move(onChange)) {}

TLockPersistent::TLockPersistent(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : FLock(std::move(lock)), FOnChange(std::move(onChange)) {
  // Setter and GetLock dereference the lock, so a shared one must be given.
  RuntimeAssert(FLock != nullptr, "Persistent", __LINE__);
}

const TClassInfo& TLockPersistent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TLockPersistent>("TLockPersistent", TPersistent::StaticClassInfo()).Build();
  return info;
}

void TLockPersistent::Changed() {
  // Only one notification runs: a sub-object with a change procedure never calls the lock's
  // NotifyChange itself.
  if (FOnChange) {
    FOnChange();
  } else {
    FLock->NotifyChange();
  }
}
