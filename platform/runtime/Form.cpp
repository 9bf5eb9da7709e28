#include "Form.h"

#include "ClassRegistry.h"
#include "Collection.h"
#include "InvariantNumbers.h"

#include <algorithm>
#include <unordered_map>

namespace {

using TKind = TFormValue::TKind;

constexpr std::string_view kItemHead = "item";
constexpr std::string_view kNil = "nil";

std::string Describe(const TFormValue& value) {
  switch (value.Kind) {
    case TKind::String:
      return "a string";
    case TKind::Bytes:
      return "hex data";
    case TKind::Block:
      return "a block";
    case TKind::List:
      return "a list";
    default:
      return "\"" + value.Text + "\"";
  }
}

bool IsIndex(std::string_view segment) {
  if (segment.empty() || segment.size() > 9) return false;
  for (char c : segment)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    size_t dot = path.find('.');
    segments.push_back(path.substr(0, dot));
    if (dot == std::string_view::npos) return segments;
    path.remove_prefix(dot + 1);
  }
}

TPersistent* Step(TPersistent& current, std::string_view segment) {
  if (auto* component = dynamic_cast<TLockComponent*>(&current))
    if (TLockComponent* child = component->FindComponent(segment)) return child;
  if (auto* collection = dynamic_cast<TLockCollection*>(&current)) {
    if (!IsIndex(segment)) return nullptr;
    int index = std::stoi(std::string(segment));
    return index < collection->Count() ? &collection->GetItem(index) : nullptr;
  }
  if (auto* list = dynamic_cast<IPersistentItemList*>(&current))
    return IsIndex(segment) ? list->ItemAt(std::stoi(std::string(segment))) : nullptr;
  const TPropertyInfo* property = current.ClassInfo().FindProperty(segment);
  bool owned = property && (property->Kind == TPropertyKind::Object ||
                            property->Kind == TPropertyKind::Collection);
  return owned ? property->GetObject(current) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

class TFormReader {
 public:
  explicit TFormReader(TLockComponent& root) : FRoot(root) {}

  void Read(const TFormBlock& block) {
    CheckRootClass(block);
    try {
      Start(FRoot, block);
      if (!block.Name.empty()) SetName(FRoot, block);
      ReadObject(FRoot, FRoot, block);
      SetReferences();
    } catch (...) {
      Undo();
      throw;
    }
    for (TLockComponent* component : FLoaded) component->Loaded();
  }

 private:
  struct TPendingReference {
    TPersistent* Object;
    const TPropertyInfo* Property;
    const TFormValue* Value;
    std::vector<TPersistent*> Targets;
  };

  [[noreturn]] static void Fail(const TFormValue& value, const TPropertyInfo& property,
                                const std::string& text) {
    throw EFormError(value.Line, property.Name, text);
  }

  [[noreturn]] static void Expected(const TFormValue& value, const TPropertyInfo& property,
                                    std::string_view what) {
    Fail(value, property, std::string(what) + " expected, found " + Describe(value));
  }

  void CheckRootClass(const TFormBlock& block) const {
    const TClassInfo* stored = FindClass(block.ClassName);
    bool fits =
        block.ClassName == FRoot.ClassName() || (stored && FRoot.ClassInfo().InheritsFrom(*stored));
    if (!fits)
      throw EFormError(block.Line, {},
                       "the form is a " + block.ClassName + ", not a " + FRoot.ClassName());
  }

  void Start(TLockComponent& component, const TFormBlock&) {
    component.SetLoading(true);
    FLoaded.push_back(&component);
  }

  void SetName(TLockComponent& component, const TFormBlock& block) {
    try {
      component.SetName(block.Name);
    } catch (const Exception& error) {
      throw EFormError(block.Line, {}, error.what());
    }
  }

  void ReadObject(TLockComponent& component, TLockComponent& parent, const TFormBlock& block) {
    ReadProperties(component, block);
    if (&component != &FRoot) component.ReadStateDone(&parent);
    for (const TFormBlock& child : block.Objects) ReadChild(component, child);
  }

  void ReadChild(TLockComponent& parent, const TFormBlock& block) {
    const TClassInfo* info = FindClass(block.ClassName);
    if (!info) throw EFormError(block.Line, {}, "unknown class \"" + block.ClassName + "\"");
    TLockComponent* component = FRoot.FindComponent(block.Name);
    if (component && std::find(FLoaded.begin(), FLoaded.end(), component) != FLoaded.end())
      throw EFormError(block.Line, {}, "A component named \"" + block.Name + "\" already exists");
    if (component && !component->ClassInfo().InheritsFrom(*info))
      throw EFormError(
          block.Line, {},
          "\"" + block.Name + "\" is a " + component->ClassName() + ", not a " + info->Name());
    if (!component) {
      if (!info->CanCreate())
        throw EFormError(block.Line, {}, "class \"" + info->Name() + "\" cannot be created");
      component = Create(*info, block);
      FCreated.push_back(component);
      SetName(*component, block);
    }
    Start(*component, block);
    component->SetParentComponent(&parent);
    ReadObject(*component, parent, block);
  }

  // A constructor that fails (a component made off the GUI thread, say) has freed itself.
  TLockComponent* Create(const TClassInfo& info, const TFormBlock& block) {
    try {
      return info.Create(&FRoot);
    } catch (const Exception& error) {
      throw EFormError(block.Line, {}, "cannot create " + info.Name() + ": " + error.what());
    }
  }

  void ReadProperties(TPersistent& object, const TFormBlock& block) {
    if (!block.Objects.empty() && !dynamic_cast<TLockComponent*>(&object))
      throw EFormError(block.Objects.front().Line, {}, "objects can only be nested in components");
    for (const TFormProperty& stored : block.Properties) {
      const TPropertyInfo* property = object.ClassInfo().FindProperty(stored.Name);
      if (!property)
        throw EFormError(stored.Value.Line, stored.Name,
                         "unknown property of " + object.ClassName());
      ReadProperty(object, *property, stored.Value);
    }
  }

  void ReadProperty(TPersistent& object, const TPropertyInfo& property, const TFormValue& value) {
    switch (property.Kind) {
      case TPropertyKind::Object:
        return ReadSubObject(object, property, value);
      case TPropertyKind::Collection:
        return ReadCollection(object, property, value);
      case TPropertyKind::Event:
        return ReadEvent(object, property, value);
      case TPropertyKind::Reference:
      case TPropertyKind::ReferenceList:
        return ReadReference(object, property, value);
      default:
        break;
    }
    TPropValue converted = ReadValue(property, value);
    try {
      property.Set(object, converted);
    } catch (const EFormError&) {
      throw;
    } catch (const Exception& error) {
      Fail(value, property, error.what());
    }
  }

  static TPropValue ReadValue(const TPropertyInfo& property, const TFormValue& value) {
    switch (property.Kind) {
      case TPropertyKind::Integer:
        return ReadInteger(property, value);
      case TPropertyKind::IntegerList: {
        if (value.Kind != TKind::List) Expected(value, property, "list of integers [ ... ]");
        TIntegerList list;
        for (const TFormValue& element : value.Elements)
          list.push_back(ReadInteger(property, element));
        return list;
      }
      case TPropertyKind::Real: {
        double number = 0;
        bool text = value.Kind == TKind::Number || value.Kind == TKind::Identifier;
        if (!text || !ParseReal(value.Text, number)) Expected(value, property, "real number");
        return number;
      }
      case TPropertyKind::String:
        if (value.Kind != TKind::String) Expected(value, property, "string");
        return value.Text;
      case TPropertyKind::Boolean:
        if (value.Kind == TKind::Identifier && (value.Text == "true" || value.Text == "false"))
          return value.Text == "true";
        Expected(value, property, "boolean");
      case TPropertyKind::Enumeration:
        return std::int64_t(ReadOrdinal(property, value));
      case TPropertyKind::Set: {
        if (value.Kind != TKind::List) Expected(value, property, "set [ ... ]");
        std::uint64_t mask = 0;
        for (const TFormValue& element : value.Elements) {
          int ordinal = ReadOrdinal(property, element);
          if (ordinal >= 64)
            Fail(element, property, "value " + element.Text + " cannot be in a set");
          mask |= std::uint64_t(1) << ordinal;
        }
        return mask;
      }
      case TPropertyKind::Binary:
        if (value.Kind != TKind::Bytes) Expected(value, property, "hex( ... ) data");
        return TBytes(value.Text.begin(), value.Text.end());
      default:
        Expected(value, property, "value");
    }
  }

  static std::int64_t ReadInteger(const TPropertyInfo& property, const TFormValue& value) {
    std::int64_t number = 0;
    if (value.Kind != TKind::Number || !ParseInteger(value.Text, number))
      Expected(value, property, "integer");
    if (number < property.Min || number > property.Max)
      Fail(value, property,
           "value " + value.Text + " out of range " + FormatInteger(property.Min) + ".." +
               FormatInteger(property.Max));
    return number;
  }

  static int ReadOrdinal(const TPropertyInfo& property, const TFormValue& value) {
    if (value.Kind != TKind::Identifier)
      Expected(value, property, property.Enum->Name() + " value");
    int ordinal = property.Enum->Ordinal(value.Text);
    if (ordinal < 0)
      Fail(value, property, "\"" + value.Text + "\" is not a value of " + property.Enum->Name());
    return ordinal;
  }

  void ReadSubObject(TPersistent& object, const TPropertyInfo& property, const TFormValue& value) {
    TPersistent* sub = property.GetObject(object);
    if (auto* list = dynamic_cast<IPersistentItemList*>(sub))
      return ReadItemList(*list, property, value);
    if (value.Kind != TKind::Block || !value.Text.empty()) Expected(value, property, "\"{\"");
    if (!sub) Fail(value, property, "the object is not there");
    ReadProperties(*sub, *value.Block);
  }

  // The items exist already: entry i sets the properties of item i.
  void ReadItemList(IPersistentItemList& list, const TPropertyInfo& property,
                    const TFormValue& value) {
    if (value.Kind != TKind::List) Expected(value, property, "list of items [ ... ]");
    for (const TFormValue& element : value.Elements)
      if (element.Kind != TKind::Block || element.Text != kItemHead)
        Expected(element, property, "\"item { ... }\"");
    if (int(value.Elements.size()) > list.ItemCount())
      Fail(value, property,
           FormatInteger(std::int64_t(value.Elements.size())) + " items stored, only " +
               FormatInteger(list.ItemCount()) + " there");
    for (size_t i = 0; i < value.Elements.size(); ++i)
      ReadProperties(*list.ItemAt(int(i)), *value.Elements[i].Block);
  }

  void ReadCollection(TPersistent& object, const TPropertyInfo& property, const TFormValue& value) {
    if (value.Kind != TKind::List) Expected(value, property, "list of items [ ... ]");
    auto* collection = dynamic_cast<TLockCollection*>(property.GetObject(object));
    if (!collection) Fail(value, property, "the collection is not there");
    for (const TFormValue& element : value.Elements)
      if (element.Kind != TKind::Block || element.Text != kItemHead)
        Expected(element, property, "\"item { ... }\"");
    collection->Clear();
    for (const TFormValue& element : value.Elements)
      ReadProperties(collection->Add(), *element.Block);
  }

  void ReadEvent(TPersistent& object, const TPropertyInfo& property, const TFormValue& value) {
    if (value.Kind != TKind::Identifier || value.Text.find('.') != std::string::npos)
      Expected(value, property, "handler name");
    const std::any* handler = FRoot.FindHandler(value.Text);
    if (!handler) Fail(value, property, "unknown handler \"" + value.Text + "\"");
    if (!property.SetEvent(object, *handler))
      Fail(value, property, "handler \"" + value.Text + "\" does not fit the event");
    object.SetEventBinding(property.Name, value.Text);
  }

  // References are only collected here; they are set once every object exists.
  void ReadReference(TPersistent& object, const TPropertyInfo& property, const TFormValue& value) {
    bool single = property.Kind == TPropertyKind::Reference;
    if (single && value.Kind != TKind::Identifier) Expected(value, property, "object path or nil");
    if (!single) {
      if (value.Kind != TKind::List) Expected(value, property, "list of object paths [ ... ]");
      for (const TFormValue& element : value.Elements)
        if (element.Kind != TKind::Identifier || element.Text == kNil)
          Expected(element, property, "object path");
    }
    FReferences.push_back(TPendingReference{&object, &property, &value, {}});
  }

  TPersistent* Resolve(const TPropertyInfo& property, const TFormValue& path) {
    if (path.Text == kNil) return nullptr;
    TPersistent* target = FindObjectByPath(FRoot, path.Text);
    if (!target) Fail(path, property, "no object \"" + path.Text + "\" in the form");
    if (!property.Accepts(target))
      Fail(path, property,
           "\"" + path.Text + "\" is a " + target->ClassName() + " and does not fit");
    return target;
  }

  // All are resolved and checked before the first is set.
  void SetReferences() {
    for (TPendingReference& pending : FReferences) {
      if (pending.Property->Kind == TPropertyKind::Reference) {
        pending.Targets.push_back(Resolve(*pending.Property, *pending.Value));
        continue;
      }
      for (const TFormValue& element : pending.Value->Elements)
        pending.Targets.push_back(Resolve(*pending.Property, element));
    }
    for (TPendingReference& pending : FReferences) {
      if (pending.Property->Kind == TPropertyKind::Reference) {
        pending.Property->SetReference(*pending.Object, pending.Targets.front());
      } else {
        pending.Property->SetReferences(*pending.Object, pending.Targets);
      }
    }
  }

  void Undo() {
    for (auto created = FCreated.rbegin(); created != FCreated.rend(); ++created)
      DestroyComponent(*created);
    for (TLockComponent* component : FLoaded) {
      bool wasCreated = std::find(FCreated.begin(), FCreated.end(), component) != FCreated.end();
      if (!wasCreated) component->SetLoading(false);
    }
  }

  TLockComponent& FRoot;
  std::vector<TLockComponent*> FCreated;
  std::vector<TLockComponent*> FLoaded;
  std::vector<TPendingReference> FReferences;
};

// ---------------------------------------------------------------------------------------------
// Writing

class TFormWriter {
 public:
  explicit TFormWriter(TLockComponent& root) : FRoot(root) {}

  TFormBlock WriteComponent(TLockComponent& component) {
    TFormBlock block;
    block.Name = component.GetName();
    block.ClassName = component.ClassName();
    WriteProperties(component, block);
    component.GetChildren(
        [&](TLockComponent& child) { block.Objects.push_back(WriteComponent(child)); }, FRoot);
    return block;
  }

 private:
  static TFormValue Atom(TKind kind, std::string text) { return MakeAtom(kind, std::move(text)); }

  void WriteProperties(const TPersistent& object, TFormBlock& block) {
    for (const TPropertyInfo* property : object.ClassInfo().Properties()) {
      if (!property->Stored(object)) continue;
      std::optional<TFormValue> value = WriteProperty(object, *property);
      if (value) block.Properties.push_back(TFormProperty{property->Name, std::move(*value)});
    }
  }

  std::optional<TFormValue> WriteProperty(const TPersistent& object,
                                          const TPropertyInfo& property) {
    switch (property.Kind) {
      case TPropertyKind::Object: {
        TPersistent* sub = property.GetObject(object);
        if (!sub) return std::nullopt;
        if (auto* list = dynamic_cast<const IPersistentItemList*>(sub)) return WriteItemList(*list);
        TFormBlock block;
        WriteProperties(*sub, block);
        if (block.Properties.empty()) return std::nullopt;
        return MakeBlockValue({}, std::move(block));
      }
      case TPropertyKind::Collection:
        return WriteCollection(property, object);
      case TPropertyKind::Event:
        return Atom(TKind::Identifier, object.EventBinding(property.Name));
      case TPropertyKind::Reference:
        return Atom(TKind::Identifier, PathOf(property, property.GetObject(object)));
      case TPropertyKind::ReferenceList: {
        TFormValue list;
        list.Kind = TKind::List;
        for (TPersistent* target : property.GetReferences(object))
          list.Elements.push_back(Atom(TKind::Identifier, PathOf(property, target)));
        return list;
      }
      default:
        return WriteValue(property, property.Get(object));
    }
  }

  // Items up to the last one with something stored, so that every entry keeps its index.
  std::optional<TFormValue> WriteItemList(const IPersistentItemList& list) {
    TFormValue value;
    value.Kind = TKind::List;
    size_t used = 0;
    for (int i = 0; i < list.ItemCount(); ++i) {
      TFormBlock item;
      if (const TPersistent* entry = list.ItemAt(i)) WriteProperties(*entry, item);
      if (!item.Properties.empty()) used = size_t(i) + 1;
      value.Elements.push_back(MakeBlockValue(std::string(kItemHead), std::move(item)));
    }
    if (used == 0) return std::nullopt;
    value.Elements.resize(used);
    return value;
  }

  TFormValue WriteCollection(const TPropertyInfo& property, const TPersistent& object) {
    TFormValue list;
    list.Kind = TKind::List;
    auto* collection = dynamic_cast<const TLockCollection*>(property.GetObject(object));
    for (int i = 0; collection && i < collection->Count(); ++i) {
      TFormBlock item;
      WriteProperties(collection->GetItem(i), item);
      list.Elements.push_back(MakeBlockValue(std::string(kItemHead), std::move(item)));
    }
    return list;
  }

  static TFormValue WriteValue(const TPropertyInfo& property, const TPropValue& value) {
    switch (property.Kind) {
      case TPropertyKind::Integer:
        return Atom(TKind::Number, FormatInteger(std::get<std::int64_t>(value)));
      case TPropertyKind::Real: {
        std::string text = FormatReal(std::get<double>(value));
        return Atom(text == "inf" || text == "nan" ? TKind::Identifier : TKind::Number, text);
      }
      case TPropertyKind::String:
        return Atom(TKind::String, std::get<std::string>(value));
      case TPropertyKind::Boolean:
        return Atom(TKind::Identifier, std::get<bool>(value) ? "true" : "false");
      case TPropertyKind::Enumeration:
        return Atom(TKind::Identifier, ValueName(property, std::get<std::int64_t>(value)));
      case TPropertyKind::Set: {
        TFormValue list;
        list.Kind = TKind::List;
        std::uint64_t mask = std::get<std::uint64_t>(value);
        for (int bit = 0; bit < 64; ++bit)
          if (mask & (std::uint64_t(1) << bit))
            list.Elements.push_back(Atom(TKind::Identifier, ValueName(property, bit)));
        return list;
      }
      case TPropertyKind::IntegerList: {
        TFormValue list;
        list.Kind = TKind::List;
        for (std::int64_t number : std::get<TIntegerList>(value))
          list.Elements.push_back(Atom(TKind::Number, FormatInteger(number)));
        return list;
      }
      default: {
        const TBytes& bytes = std::get<TBytes>(value);
        return Atom(TKind::Bytes, std::string(bytes.begin(), bytes.end()));
      }
    }
  }

  static std::string ValueName(const TPropertyInfo& property, std::int64_t ordinal) {
    const auto& names = property.Enum->ValueNames();
    if (ordinal < 0 || ordinal >= std::int64_t(names.size()))
      throw ERangeError("Property " + property.Name + ": " + property.Enum->Name() +
                        " has no value " + FormatInteger(ordinal));
    return names[size_t(ordinal)];
  }

  std::string PathOf(const TPropertyInfo& property, const TPersistent* target) {
    if (!target) return std::string(kNil);
    if (FPaths.empty()) CollectPaths(FRoot, FRoot.GetName());
    auto found = FPaths.find(target);
    if (found == FPaths.end())
      throw Exception("Cannot write " + property.Name +
                      ": the object it refers to is not part of the form");
    return found->second;
  }

  void CollectPaths(const TPersistent& object, const std::string& path) {
    FPaths.emplace(&object, path);
    auto join = [&](std::string_view segment) {
      return path.empty() ? std::string(segment) : path + "." + std::string(segment);
    };
    if (auto* component = dynamic_cast<const TLockComponent*>(&object))
      for (int i = 0; i < component->GetComponentCount(); ++i) {
        TLockComponent* child = component->GetComponent(i);
        if (!child->GetName().empty()) CollectPaths(*child, join(child->GetName()));
      }
    if (auto* collection = dynamic_cast<const TLockCollection*>(&object))
      for (int i = 0; i < collection->Count(); ++i)
        CollectPaths(collection->GetItem(i), join(std::to_string(i)));
    if (auto* list = dynamic_cast<const IPersistentItemList*>(&object))
      for (int i = 0; i < list->ItemCount(); ++i)
        if (const TPersistent* item = list->ItemAt(i)) CollectPaths(*item, join(std::to_string(i)));
    for (const TPropertyInfo* property : object.ClassInfo().Properties()) {
      bool owned =
          property->Kind == TPropertyKind::Object || property->Kind == TPropertyKind::Collection;
      if (!owned) continue;
      if (TPersistent* sub = property->GetObject(object)) CollectPaths(*sub, join(property->Name));
    }
  }

  TLockComponent& FRoot;
  std::unordered_map<const TPersistent*, std::string> FPaths;
};

}  // namespace

void ReadForm(std::string_view text, TLockComponent& root) {
  TFormBlock block = ParseFormText(text);
  TFormReader(root).Read(block);
}

std::unique_ptr<TLockComponent> CreateForm(std::string_view text) {
  TFormBlock block = ParseFormText(text);
  const TClassInfo* info = FindClass(block.ClassName);
  if (!info) throw EFormError(block.Line, {}, "unknown class \"" + block.ClassName + "\"");
  if (!info->CanCreate())
    throw EFormError(block.Line, {}, "class \"" + info->Name() + "\" cannot be created");
  std::unique_ptr<TLockComponent> root(info->Create(nullptr));
  TFormReader(*root).Read(block);
  return root;
}

std::string WriteForm(TLockComponent& root) {
  return PrintFormText(TFormWriter(root).WriteComponent(root), true);
}

TPersistent* FindObjectByPath(TLockComponent& root, std::string_view path) {
  std::vector<std::string_view> segments = SplitPath(path);
  size_t first = !root.GetName().empty() && segments.front() == root.GetName() ? 1 : 0;
  TPersistent* current = &root;
  for (size_t i = first; i < segments.size() && current; ++i) current = Step(*current, segments[i]);
  return current;
}
