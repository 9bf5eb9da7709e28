/*
 * Converts ISerializable objects to and from the form text. TSerialWriter appends keyed atoms,
 * lists and nested blocks to a TFormBlock, and TSerialReader looks values up by key in a parsed
 * block, checks each value's kind and throws EFormError with that value's line. Objects drive both
 * directions themselves through SerializationWrite and SerializationRead, and each nested object
 * gets a writer or reader over its own block. Array elements and the text root carry a registered
 * class name, so they can be created on reading; an owned nested object carries none and is read
 * into an existing object.
 */
#include "Serializer.h"

#include "ClassRegistry.h"
#include "InvariantNumbers.h"

namespace {

using TKind = TFormValue::TKind;

// The identifier written for a null array element and recognised again on reading.
constexpr std::string_view kNil = "nil";
// Set masks hold at most 64 ordinals, bits 0 to 63.
constexpr int kSetBits = 64;

TFormValue Atom(TKind kind, std::string text) {
  return MakeAtom(kind, std::move(text));
}

// Each object is written into a fresh block of its own, which the caller then wraps as a value.
TFormBlock WriteBlock(ISerializable& object) {
  TFormBlock block;
  TSerialWriter writer(block);
  object.SerializationWrite(writer);
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer

void TSerialWriter::Add(std::string_view key, TFormValue value) {
  // Properties keep the order they were written in; a repeated key is appended again, not
  // replaced.
  FBlock.Properties.push_back(TFormProperty{std::string(key), std::move(value)});
}

void TSerialWriter::WriteBool(std::string_view key, bool value) {
  Add(key, Atom(TKind::Identifier, value ? "true" : "false"));
}

void TSerialWriter::WriteInt64(std::string_view key, std::int64_t value) {
  Add(key, Atom(TKind::Number, FormatInteger(value)));
}

void TSerialWriter::WriteUInt64(std::string_view key, std::uint64_t value) {
  Add(key, Atom(TKind::Number, FormatUnsigned(value)));
}

void TSerialWriter::WriteReal(std::string_view key, double value) {
  std::string text = FormatReal(value);
  // The texts inf and nan are written as identifiers instead of numbers; ReadReal accepts both
  // kinds.
  Add(key, Atom(text == "inf" || text == "nan" ? TKind::Identifier : TKind::Number, text));
}

void TSerialWriter::WriteString(std::string_view key, std::string_view value) {
  Add(key, Atom(TKind::String, std::string(value)));
}

void TSerialWriter::WriteBytes(std::string_view key, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // The raw bytes, zero bytes included, are kept in the atom's text; ReadBytes hands them back as
  // a span over that text.
  Add(key, Atom(TKind::Bytes, std::string(bytes, bytes + size)));
}

void TSerialWriter::WriteSet(std::string_view key, std::uint64_t mask) {
  TFormValue list;
  list.Kind = TKind::List;
  // Each set bit becomes its ordinal; e.g. mask 5 (bits 0 and 2) is written as the list 0, 2.
  for (int bit = 0; bit < kSetBits; ++bit)
    if (mask & (std::uint64_t(1) << bit))
      list.Elements.push_back(Atom(TKind::Number, FormatInteger(bit)));
  Add(key, std::move(list));
}

void TSerialWriter::WriteObject(std::string_view key, ISerializable& object) {
  // An owned object is written as a block without a class name, and ReadObject requires that the
  // name be empty.
  Add(key, MakeBlockValue({}, WriteBlock(object)));
}

void TSerialWriter::WriteObjectArray(std::string_view key,
                                     std::span<const std::shared_ptr<ISerializable>> objects) {
  TFormValue list;
  list.Kind = TKind::List;
  for (const std::shared_ptr<ISerializable>& object : objects) {
    // Null elements are written as nil so that the positions of the other elements survive a round
    // trip.
    if (!object) {
      list.Elements.push_back(Atom(TKind::Identifier, std::string(kNil)));
      continue;
    }
    std::string className = SerializableClassName(*object);
    // An element whose class has no registered name could not be created again on reading, so
    // writing it throws instead.
    if (className.empty())
      throw Exception("Cannot write \"" + std::string(key) +
                      "\": the class of an element is not registered");
    list.Elements.push_back(MakeBlockValue(std::move(className), WriteBlock(*object)));
  }
  Add(key, std::move(list));
}

// ---------------------------------------------------------------------------------------------
// Reader

const TFormValue& TSerialReader::Value(std::string_view key) const {
  const TFormProperty* property = FBlock.Find(key);
  // Every read needs its key; a missing key throws with the block's line, since there is no value
  // to take a line from.
  if (!property) throw EFormError(FBlock.Line, key, "key missing");
  return property->Value;
}

void TSerialReader::Fail(const TFormValue& value, std::string_view key,
                         std::string_view text) const {
  throw EFormError(value.Line, key, text);
}

bool TSerialReader::ReadBool(std::string_view key) const {
  const TFormValue& value = Value(key);
  if (value.Kind == TKind::Identifier && value.Text == "true") return true;
  if (value.Kind == TKind::Identifier && value.Text == "false") return false;
  // Fail always throws, so no return follows.
  Fail(value, key, "boolean expected");
}

std::int64_t TSerialReader::ReadInt64(std::string_view key) const {
  const TFormValue& value = Value(key);
  std::int64_t result = 0;
  if (value.Kind != TKind::Number || !ParseInteger(value.Text, result))
    Fail(value, key, "64-bit integer expected");
  return result;
}

std::uint64_t TSerialReader::ReadUInt64(std::string_view key) const {
  const TFormValue& value = Value(key);
  std::uint64_t result = 0;
  if (value.Kind != TKind::Number || !ParseUnsigned(value.Text, result))
    Fail(value, key, "unsigned 64-bit integer expected");
  return result;
}

double TSerialReader::ReadReal(std::string_view key) const {
  const TFormValue& value = Value(key);
  double result = 0;
  bool isText = value.Kind == TKind::Number || value.Kind == TKind::Identifier;
  // Identifiers are accepted so that the inf and nan written by WriteReal read back.
  if (!isText || !ParseReal(value.Text, result)) Fail(value, key, "real number expected");
  return result;
}

std::string TSerialReader::ReadString(std::string_view key) const {
  const TFormValue& value = Value(key);
  if (value.Kind != TKind::String) Fail(value, key, "string expected");
  return value.Text;
}

std::span<const std::uint8_t> TSerialReader::ReadBytes(std::string_view key) const {
  const TFormValue& value = Value(key);
  if (value.Kind != TKind::Bytes) Fail(value, key, "hex( ... ) data expected");
  // The span points into the parsed block, so it is valid only while that block lives.
  return {reinterpret_cast<const std::uint8_t*>(value.Text.data()), value.Text.size()};
}

std::uint64_t TSerialReader::ReadSet(std::string_view key) const {
  const TFormValue& value = Value(key);
  if (value.Kind != TKind::List) Fail(value, key, "set of ordinals expected");
  std::uint64_t mask = 0;
  for (const TFormValue& element : value.Elements) {
    std::int64_t bit = -1;
    // Each ordinal must be from 0 to 63, which keeps the shift defined; e.g. the list 0, 2 gives
    // mask 5.
    if (element.Kind != TKind::Number || !ParseInteger(element.Text, bit) || bit < 0 ||
        bit >= kSetBits)
      Fail(element, key, "ordinal from 0 to 63 expected in set");
    mask |= std::uint64_t(1) << bit;
  }
  return mask;
}

void TSerialReader::ReadObject(std::string_view key, ISerializable& object) const {
  const TFormValue& value = Value(key);
  // A block with a class name belongs in an object array, so ReadObject refuses it.
  if (value.Kind != TKind::Block || !value.Text.empty())
    Fail(value, key, "object { ... } expected");
  TSerialReader nested(*value.Block);
  object.SerializationRead(nested);
}

std::vector<std::shared_ptr<ISerializable>> TSerialReader::ReadObjectArray(
    std::string_view key) const {
  const TFormValue& value = Value(key);
  if (value.Kind != TKind::List) Fail(value, key, "array of objects expected");
  std::vector<std::shared_ptr<ISerializable>> objects;
  objects.reserve(value.Elements.size());
  for (const TFormValue& element : value.Elements) {
    if (element.Kind == TKind::Identifier && element.Text == kNil) {
      objects.push_back(nullptr);
      continue;
    }
    if (element.Kind != TKind::Block || element.Text.empty())
      Fail(element, key, "\"Class { ... }\" or nil expected in array");
    // When CreateSerializable answers null, the element stays null and its block is not read;
    // CreateFromText throws in that case instead.
    std::shared_ptr<ISerializable> object = CreateSerializable(element.Text);
    if (object) {
      TSerialReader nested(*element.Block);
      object->SerializationRead(nested);
    }
    objects.push_back(std::move(object));
  }
  return objects;
}

// ---------------------------------------------------------------------------------------------
// Text

std::string SerializeToText(ISerializable& object) {
  // The root carries the class name so that CreateFromText can create the object again.
  std::string className = SerializableClassName(object);
  if (className.empty())
    throw Exception("Cannot serialise an object whose class is not registered");
  TFormBlock root = WriteBlock(object);
  root.ClassName = std::move(className);
  return PrintFormText(root, false);
}

void DeserializeFromText(std::string_view text, ISerializable& object) {
  TFormBlock root = ParseFormText(text);
  TSerialReader reader(root);
  // The root's class name is not checked: the block is read into the given object whatever class
  // it names.
  object.SerializationRead(reader);
}

std::shared_ptr<ISerializable> CreateFromText(std::string_view text) {
  TFormBlock root = ParseFormText(text);
  std::shared_ptr<ISerializable> object = CreateSerializable(root.ClassName);
  // The error names the root block's line and no key.
  if (!object) throw EFormError(root.Line, {}, "unknown class \"" + root.ClassName + "\"");
  TSerialReader reader(root);
  object->SerializationRead(reader);
  return object;
}
