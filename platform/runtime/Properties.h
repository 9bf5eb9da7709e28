// Class information and property tables: what the form reader and writer know of a class.
//
// Every class that the form description stores declares one TClassInfo: its name, its parent
// class and its properties, each with a type, a getter, a setter, a declared default and an
// is-stored predicate. Lookup of a property by name is one hash lookup; the table of a class
// includes the properties of its ancestors (declared first).
//
//   const TClassInfo& TRBMasterPumping::StaticClassInfo() {
//     static const TClassInfo info =
//         TClassBuilder<TRBMasterPumping>("TRBMasterPumping", TLockPersistent::StaticClassInfo())
//             .Property("Enabled", &TRBMasterPumping::GetEnabled, &TRBMasterPumping::SetEnabled,
//             false) .Property("Priority", &TRBMasterPumping::GetPriority,
//             &TRBMasterPumping::SetPriority, 0u) .Build();
//     return info;
//   }
//
// Property types follow the getter's C++ type: bool (boolean), integers up to 32 bits and
// int64 (integer), float and double (real), std::string (string), an enumeration that has an
// `EnumInfo` function (enumeration), TEnumSet<E> (set), TBytes (binary data), std::vector<int>
// (integer list: `CursorIndex_ = [0, 2]`). Sub-objects,
// collections, references and events are declared with their own builder functions.
//
// A value is stored by the form writer when it differs from its declared default; `Stored`
// replaces that test for the property declared last (e.g. a default that the owner moves at
// run time, or `Stored(false)` for a property never written). A collection is stored when it
// has items, a reference when it is set, an event when it was bound by name.
//
// Sub-object, collection and reference properties also know the class they are declared with
// (TPropertyInfo::DeclaredClass), so that a host's object properties can be searched by class.
//
// Enumerations declare their value names once, next to the type:
//   enum TNXDisplayMarkerShape { msPoint, msCircle, ... };
//   const TEnumInfo& EnumInfo(TNXDisplayMarkerShape);   // found by argument-dependent lookup
//   const TEnumInfo& EnumInfo(TNXDisplayMarkerShape) {
//     static const TEnumInfo info("TNXDisplayMarkerShape", {"msPoint", "msCircle", ...});
//     return info;
//   }
// The same names serve the form and name listers for the user interface (ValueNames()).
//
// Class infos are immutable once built: read them from any thread.
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

class TPersistent;
class TClassInfo;
class TLockComponent;

using TBytes = std::vector<std::uint8_t>;
using TIntegerList = std::vector<std::int64_t>;

// A hash map keyed by name that is searched with a std::string_view, without making a string.
struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
template <class T>
using TNameMap = std::unordered_map<std::string, T, TNameHash, std::equal_to<>>;

// ---------------------------------------------------------------------------------------------
// Enumerations and sets

class TEnumInfo {
 public:
  TEnumInfo(std::string typeName, std::vector<std::string> valueNames);
  const std::string& Name() const { return FName; }
  // The value names in ordinal order (e.g. "msPoint", "msCircle", ...).
  const std::vector<std::string>& ValueNames() const { return FValueNames; }
  // The ordinal of a value name; -1 when the type has no such value.
  int Ordinal(std::string_view valueName) const;

 private:
  std::string FName;
  std::vector<std::string> FValueNames;
};

template <class E>
concept CEnumWithInfo = std::is_enum_v<E> && requires(E value) {
  { EnumInfo(value) } -> std::same_as<const TEnumInfo&>;
};

// A set of values of an enumeration with at most 64 values, as a bit mask by ordinal.
template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E value : values) Include(value);
  }
  static constexpr TEnumSet FromMask(std::uint64_t mask) {
    TEnumSet set;
    set.FMask = mask;
    return set;
  }
  constexpr std::uint64_t Mask() const { return FMask; }
  constexpr bool Contains(E value) const { return (FMask & Bit(value)) != 0; }
  constexpr void Include(E value) { FMask |= Bit(value); }
  constexpr void Exclude(E value) { FMask &= ~Bit(value); }
  constexpr bool Empty() const { return FMask == 0; }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr std::uint64_t Bit(E value) {
    return std::uint64_t(1) << static_cast<unsigned>(value);
  }
  std::uint64_t FMask = 0;
};

// ---------------------------------------------------------------------------------------------
// Properties

enum class TPropertyKind {
  Integer,
  Real,
  String,
  Boolean,
  Enumeration,
  Set,
  Binary,
  IntegerList,    // values
  Object,         // an owned sub-object, read and written in place
  Collection,     // an owned TLockCollection, written as its list of items
  Event,          // an event, bound by handler name to a handler of the form's root
  Reference,      // another object of the form, stored by its dotted path
  ReferenceList,  // several such objects (pin links: "SourcePin", "SinkPins", "Pins")
};

// A value of a value-kind property: Integer and Enumeration hold int64 (the ordinal), Set the
// uint64 mask, Real double, String std::string, Boolean bool, Binary TBytes, IntegerList
// TIntegerList.
using TPropValue =
    std::variant<bool, std::int64_t, std::uint64_t, double, std::string, TBytes, TIntegerList>;

using TClassInfoGetter = const TClassInfo& (*)();

struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind = TPropertyKind::Integer;
  const TEnumInfo* Enum = nullptr;  // Enumeration and Set
  std::int64_t Min = 0, Max = 0;    // Integer, IntegerList: the range of the C++ type

  // Value kinds.
  std::function<TPropValue(const TPersistent&)> Get;
  std::function<void(TPersistent&, const TPropValue&)> Set;
  std::optional<TPropValue> Default;
  // Object, Collection, Reference: the object (null for an unset reference).
  std::function<TPersistent*(const TPersistent&)> GetObject;
  // Object, Collection, Reference: the class the property is declared with (the getter's
  // pointee), when that class has class information; null otherwise.
  TClassInfoGetter DeclaredClass = nullptr;
  // Reference and ReferenceList: whether a target is of the class the property holds.
  std::function<bool(const TPersistent*)> Accepts;
  std::function<void(TPersistent&, TPersistent*)> SetReference;
  std::function<std::vector<TPersistent*>(const TPersistent&)> GetReferences;
  std::function<void(TPersistent&, const std::vector<TPersistent*>&)> SetReferences;
  // Event: answers false when the handler is not of the event's type.
  std::function<bool(TPersistent&, const std::any&)> SetEvent;
  // Replaces the kind's default is-stored test when set. TClassBuilder sets it for every
  // collection and event, whose tests need the object's own class.
  std::function<bool(const TPersistent&)> IsStored;

  // Whether the form writer writes this property of `object` (for Object: whether it looks
  // into the sub-object at all).
  bool Stored(const TPersistent& object) const;
};

// ---------------------------------------------------------------------------------------------
// Class information

class TClassInfo {
 public:
  // Creates a component of the class owned by `owner` (which frees it; null: the caller does).
  using TComponentFactory = std::function<TLockComponent*(TLockComponent* owner)>;

  TClassInfo(std::string name, const TClassInfo* parent, TComponentFactory create,
             std::vector<std::unique_ptr<TPropertyInfo>> ownProperties);
  TClassInfo(TClassInfo&&) = default;
  TClassInfo(const TClassInfo&) = delete;

  const std::string& Name() const { return FName; }
  const TClassInfo* Parent() const { return FParent; }
  bool InheritsFrom(const TClassInfo& ancestor) const;  // true for the class itself

  const TPropertyInfo* FindProperty(std::string_view name) const;
  // Ancestors' properties first, each class's in declaration order.
  const std::vector<const TPropertyInfo*>& Properties() const { return FProperties; }

  bool CanCreate() const { return static_cast<bool>(FCreate); }
  TLockComponent* Create(TLockComponent* owner) const { return FCreate(owner); }

 private:
  std::string FName;
  const TClassInfo* FParent;
  TComponentFactory FCreate;
  std::vector<std::unique_ptr<TPropertyInfo>> FOwnProperties;
  std::vector<const TPropertyInfo*> FProperties;
  TNameMap<const TPropertyInfo*> FByName;
};

// ---------------------------------------------------------------------------------------------
// Declaring a class

namespace PropertyDetail {

template <class V>
struct TValueTraits;

template <>
struct TValueTraits<bool> {
  static constexpr TPropertyKind Kind = TPropertyKind::Boolean;
  static TPropValue To(bool value) { return value; }
  static bool From(const TPropValue& value) { return std::get<bool>(value); }
};

template <class V>
requires(std::is_integral_v<V> && !std::is_same_v<V, bool> &&
         (sizeof(V) < 8 || std::is_signed_v<V>)) struct TValueTraits<V> {
  static constexpr TPropertyKind Kind = TPropertyKind::Integer;
  static TPropValue To(V value) { return std::int64_t(value); }
  static V From(const TPropValue& value) { return V(std::get<std::int64_t>(value)); }
};

template <std::floating_point V>
struct TValueTraits<V> {
  static constexpr TPropertyKind Kind = TPropertyKind::Real;
  static TPropValue To(V value) { return double(value); }
  static V From(const TPropValue& value) { return V(std::get<double>(value)); }
};

template <>
struct TValueTraits<std::string> {
  static constexpr TPropertyKind Kind = TPropertyKind::String;
  static TPropValue To(const std::string& value) { return value; }
  static std::string From(const TPropValue& value) { return std::get<std::string>(value); }
};

template <>
struct TValueTraits<TBytes> {
  static constexpr TPropertyKind Kind = TPropertyKind::Binary;
  static TPropValue To(const TBytes& value) { return value; }
  static TBytes From(const TPropValue& value) { return std::get<TBytes>(value); }
};

template <>
struct TValueTraits<std::vector<int>> {
  static constexpr TPropertyKind Kind = TPropertyKind::IntegerList;
  static TPropValue To(const std::vector<int>& value) {
    return TIntegerList(value.begin(), value.end());
  }
  static std::vector<int> From(const TPropValue& value) {
    const TIntegerList& list = std::get<TIntegerList>(value);
    return std::vector<int>(list.begin(), list.end());
  }
};

template <CEnumWithInfo E>
struct TValueTraits<E> {
  static constexpr TPropertyKind Kind = TPropertyKind::Enumeration;
  static TPropValue To(E value) { return std::int64_t(value); }
  static E From(const TPropValue& value) { return E(std::get<std::int64_t>(value)); }
};

template <CEnumWithInfo E>
struct TValueTraits<TEnumSet<E>> {
  static constexpr TPropertyKind Kind = TPropertyKind::Set;
  static TPropValue To(TEnumSet<E> value) { return value.Mask(); }
  static TEnumSet<E> From(const TPropValue& value) {
    return TEnumSet<E>::FromMask(std::get<std::uint64_t>(value));
  }
};

template <class E>
const TEnumInfo* EnumOf(TEnumSet<E>*) {
  return &EnumInfo(E{});
}

// The parameter type of a one-argument member function.
template <class S>
struct TSetterArg;
template <class C, class R, class A>
struct TSetterArg<R (C::*)(A)> {
  using Type = std::remove_cvref_t<A>;
};

}  // namespace PropertyDetail

template <class T>
class TClassBuilder {
 public:
  TClassBuilder(std::string name, const TClassInfo& parent)
      : FName(std::move(name)), FParent(&parent) {}

  // A value property, getter `V (T::*)() const` and setter `void (T::*)(V)`; the declared
  // default is V{} unless given.
  template <class G, class S>
  TClassBuilder& Property(std::string name, G get, S set) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
    return Property(std::move(name), get, set, V{});
  }

  template <class G, class S, class D>
  TClassBuilder& Property(std::string name, G get, S set, D defaultValue) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
    using Traits = PropertyDetail::TValueTraits<V>;
    TPropertyInfo& info = Add(std::move(name), Traits::Kind);
    if constexpr (Traits::Kind == TPropertyKind::Enumeration) info.Enum = &EnumInfo(V{});
    if constexpr (Traits::Kind == TPropertyKind::Set)
      info.Enum = PropertyDetail::EnumOf(static_cast<V*>(nullptr));
    if constexpr (Traits::Kind == TPropertyKind::Integer) {
      info.Min = std::numeric_limits<V>::min();
      info.Max = std::numeric_limits<V>::max();
    }
    if constexpr (Traits::Kind == TPropertyKind::IntegerList) {
      info.Min = std::numeric_limits<int>::min();
      info.Max = std::numeric_limits<int>::max();
    }
    info.Get = [get](const TPersistent& object) {
      return Traits::To(std::invoke(get, Self(object)));
    };
    info.Set = [set](TPersistent& object, const TPropValue& value) {
      std::invoke(set, Self(object), Traits::From(value));
    };
    info.Default = Traits::To(V(defaultValue));
    return *this;
  }

  // The is-stored test of the property declared last.
  TClassBuilder& Stored(bool stored) {
    FProperties.back()->IsStored = [stored](const TPersistent&) { return stored; };
    return *this;
  }
  TClassBuilder& Stored(bool (T::*isStored)() const) {
    FProperties.back()->IsStored = [isStored](const TPersistent& object) {
      return std::invoke(isStored, Self(object));
    };
    return *this;
  }

  // An owned sub-object: getter `TSub* (T::*)()`; the reader sets its properties in place.
  template <class G>
  TClassBuilder& Object(std::string name, G get) {
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::Object);
    info.GetObject = ObjectGetter(get);
    info.DeclaredClass = DeclaredClassOf<std::remove_pointer_t<std::invoke_result_t<G, T&>>>();
    return *this;
  }

  // An owned collection (a TLockCollection): getter `TColl* (T::*)()`. Stored when it has items;
  // the test is made here, where the collection's class is known.
  template <class G>
  TClassBuilder& Collection(std::string name, G get) {
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::Collection);
    info.GetObject = ObjectGetter(get);
    info.IsStored = [get](const TPersistent& object) {
      const auto* collection = std::invoke(get, const_cast<T&>(Self(object)));
      return collection && collection->Count() > 0;
    };
    info.DeclaredClass = DeclaredClassOf<std::remove_pointer_t<std::invoke_result_t<G, T&>>>();
    return *this;
  }

  // A reference to another object of the form: getter `X* (T::*)() const`, setter
  // `void (T::*)(X*)`. Set after the whole form has been read.
  template <class G, class S>
  TClassBuilder& Reference(std::string name, G get, S set) {
    using X = std::remove_pointer_t<typename PropertyDetail::TSetterArg<S>::Type>;
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::Reference);
    info.GetObject = ObjectGetter(get);
    info.DeclaredClass = DeclaredClassOf<X>();
    info.Accepts = Accepts<X>;
    info.SetReference = [set](TPersistent& object, TPersistent* target) {
      std::invoke(set, Self(object), dynamic_cast<X*>(target));
    };
    return *this;
  }

  // References to several objects: getter `std::vector<X*> (T::*)() const`, setter
  // `void (T::*)(const std::vector<X*>&)`. Set after the whole form has been read.
  template <class G, class S>
  TClassBuilder& References(std::string name, G get, S set) {
    using XList = typename PropertyDetail::TSetterArg<S>::Type;
    using X = std::remove_pointer_t<typename XList::value_type>;
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::ReferenceList);
    info.GetReferences = [get](const TPersistent& object) {
      std::vector<TPersistent*> targets;
      for (X* target : std::invoke(get, Self(object))) targets.push_back(target);
      return targets;
    };
    info.Accepts = Accepts<X>;
    info.SetReferences = [set](TPersistent& object, const std::vector<TPersistent*>& targets) {
      XList typed;
      for (TPersistent* target : targets) typed.push_back(dynamic_cast<X*>(target));
      std::invoke(set, Self(object), typed);
    };
    return *this;
  }

  // An event with setter `void (T::*)(F)`, F a std::function type. The form binds it to the
  // handler registered under the stored name on the form's root (TLockComponent::RegisterHandler),
  // which must be an F.
  template <class S>
  TClassBuilder& Event(std::string name, S set) {
    using F = typename PropertyDetail::TSetterArg<S>::Type;
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::Event);
    info.SetEvent = [set](TPersistent& object, const std::any& handler) {
      const F* typed = std::any_cast<F>(&handler);
      if (!typed) return false;
      std::invoke(set, Self(object), *typed);
      return true;
    };
    info.IsStored = [name = info.Name](const TPersistent& object) {
      return !Self(object).EventBinding(name).empty();
    };
    return *this;
  }

  TClassInfo Build() {
    TClassInfo::TComponentFactory create;
    if constexpr (std::is_base_of_v<TLockComponent, T> && !std::is_abstract_v<T> &&
                  std::is_constructible_v<T, TLockComponent*>) {
      create = [](TLockComponent* owner) -> TLockComponent* {
        return new T(owner);
      };  // owner frees it
    }
    return TClassInfo(std::move(FName), FParent, std::move(create), std::move(FProperties));
  }

 private:
  static T& Self(TPersistent& object) { return static_cast<T&>(object); }
  static const T& Self(const TPersistent& object) { return static_cast<const T&>(object); }

  // The class information of X, read when first asked for (so that classes may refer to each
  // other); null when X has none of its own.
  template <class X>
  static constexpr TClassInfoGetter DeclaredClassOf() {
    using C = std::remove_cv_t<X>;
    if constexpr (requires { C::StaticClassInfo(); })
      return []() -> const TClassInfo& { return C::StaticClassInfo(); };
    else
      return nullptr;
  }

  template <class X>
  static bool Accepts(const TPersistent* target) {
    return !target || dynamic_cast<const X*>(target) != nullptr;
  }

  // Owned objects are reached from const objects too, as the writer walks them; the getter may
  // be const or not.
  template <class G>
  static std::function<TPersistent*(const TPersistent&)> ObjectGetter(G get) {
    return [get](const TPersistent& object) -> TPersistent* {
      return std::invoke(get, const_cast<T&>(Self(object)));
    };
  }

  TPropertyInfo& Add(std::string name, TPropertyKind kind) {
    auto info = std::make_unique<TPropertyInfo>();
    info->Name = std::move(name);
    info->Kind = kind;
    FProperties.push_back(std::move(info));
    return *FProperties.back();
  }

  std::string FName;
  const TClassInfo* FParent;
  std::vector<std::unique_ptr<TPropertyInfo>> FProperties;
};
