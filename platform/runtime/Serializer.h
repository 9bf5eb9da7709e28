// The keyed serializer: data objects (signal buffers and their parts) write themselves as named
// keys and read them back. The stored form is a tree of the form syntax (FormSyntax.h), so it
// can be kept as text (SerializeToText) and read back on any machine and under any locale.
//
// A class that can be serialised implements ISerializable:
//
//   void TNXSequenceStamp::SerializationWrite(TSerialWriter& writer) {
//     writer.WriteBool("Available", GetBufferNumberAvailable());
//     writer.WriteInt64("BufferNumber", GetBufferNumber());
//   }
//   void TNXSequenceStamp::SerializationRead(TSerialReader& reader) {
//     if (reader.HasKey("Available")) SetBufferNumberAvailable(reader.ReadBool("Available"));
//     if (reader.HasKey("BufferNumber")) SetBufferNumber(reader.ReadInt64("BufferNumber"));
//   }
//
// Arrays of objects (WriteObjectArray / ReadObjectArray) store each element with its class name
// and re-create it through the class registry (ClassRegistry.h): register the class first.
//
// Reading a key that is missing, or whose stored value has another type, throws EFormError
// naming the key and the line of the text it came from. Writers and readers are used by one
// thread at a time; different ones may be used on different threads.
#pragma once

#include "FormSyntax.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TSerialReader;
class TSerialWriter;

class ISerializable {
 public:
  virtual ~ISerializable() = default;
  virtual void SerializationRead(TSerialReader& reader) = 0;
  virtual void SerializationWrite(TSerialWriter& writer) = 0;
};

// Appends keys to a block, in call order.
class TSerialWriter {
 public:
  explicit TSerialWriter(TFormBlock& block) : FBlock(block) {}

  void WriteBool(std::string_view key, bool value);
  void WriteInt64(std::string_view key, std::int64_t value);
  void WriteUInt64(std::string_view key, std::uint64_t value);
  void WriteReal(std::string_view key, double value);  // exact round trip, NaN and infinities too
  void WriteString(std::string_view key, std::string_view value);
  void WriteBytes(std::string_view key, const void* data, std::size_t size);
  // A set of enumeration values as a bit mask: bit i is set when the value of ordinal i is in
  // the set. Stored as the list of ordinals, e.g. [0, 1].
  void WriteSet(std::string_view key, std::uint64_t mask);
  // A nested object: its keys in a block of their own.
  void WriteObject(std::string_view key, ISerializable& object);
  // Elements with their registered class names; a null element is stored as nil. Throws
  // Exception when an element's class is not registered.
  void WriteObjectArray(std::string_view key,
                        std::span<const std::shared_ptr<ISerializable>> objects);

 private:
  void Add(std::string_view key, TFormValue value);
  TFormBlock& FBlock;
};

// Reads keys from a block, in any order.
class TSerialReader {
 public:
  explicit TSerialReader(const TFormBlock& block) : FBlock(block) {}

  bool HasKey(std::string_view key) const { return FBlock.Find(key) != nullptr; }

  bool ReadBool(std::string_view key) const;
  std::int64_t ReadInt64(std::string_view key) const;
  std::uint64_t ReadUInt64(std::string_view key) const;
  double ReadReal(std::string_view key) const;
  std::string ReadString(std::string_view key) const;
  // The stored bytes, valid while the block this reader reads lives.
  std::span<const std::uint8_t> ReadBytes(std::string_view key) const;
  std::uint64_t ReadSet(std::string_view key) const;
  // Reads the nested object's keys into `object`.
  void ReadObject(std::string_view key, ISerializable& object) const;
  // The elements in stored order; an element stored as nil, or of a class that is not
  // registered, comes back as null (the caller skips it).
  std::vector<std::shared_ptr<ISerializable>> ReadObjectArray(std::string_view key) const;

 private:
  const TFormValue& Value(std::string_view key) const;
  [[noreturn]] void Fail(const TFormValue& value, std::string_view key,
                         std::string_view text) const;
  const TFormBlock& FBlock;
};

// The object as text, headed by its registered class name.
std::string SerializeToText(ISerializable& object);
// Reads text written by SerializeToText into an existing object (the class name is not checked).
void DeserializeFromText(std::string_view text, ISerializable& object);
// Re-creates the object of the stored class and reads it; throws EFormError when the class is
// not registered.
std::shared_ptr<ISerializable> CreateFromText(std::string_view text);
