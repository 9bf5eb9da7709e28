/*
 * Exercises the text serializer through two ISerializable classes that write named keys with a
 * TSerialWriter and read them back with a TSerialReader. The classes are registered by name once
 * per suite, which lets CreateFromText make the object named at the head of the text. The tests
 * cover a full round trip of every key kind and old values kept when keys are missing. They also
 * cover array elements of unknown classes that read as null, error messages that name the line and
 * key, and the registry's rules for names already in use.
 */
#include "ClassRegistry.h"
#include "Serializer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A stamp as buffers nest it.
class TStamp : public ISerializable {
 public:
  bool Available = false;
  std::int64_t Number = 0;

  // Both keys are always written. The text key "BufferNumber" differs from the field name Number.
  void SerializationWrite(TSerialWriter& writer) override {
    writer.WriteBool("Available", Available);
    writer.WriteInt64("BufferNumber", Number);
  }
  // The HasKey guards leave a field unchanged when its key is absent, which the test at 451 relies
  // on.
  void SerializationRead(TSerialReader& reader) override {
    if (reader.HasKey("Available")) Available = reader.ReadBool("Available");
    if (reader.HasKey("BufferNumber")) Number = reader.ReadInt64("BufferNumber");
  }
};

// A datum with one key of every kind and attached data items, as the signal buffers have.
class TSample : public ISerializable {
 public:
  // Elements may be nullptr; the first test puts one in.
  std::vector<std::shared_ptr<ISerializable>> Custom;
  std::uint64_t Size = 0;
  double Rate = 0;
  std::string Text;
  std::uint64_t Mask = 0;
  TStamp Stamp;
  std::vector<std::uint8_t> Data;

  // Keys are written in this order, which is why the text begins with Custom, as the StartsWith
  // check expects.
  void SerializationWrite(TSerialWriter& writer) override {
    writer.WriteObjectArray("Custom", Custom);
    writer.WriteUInt64("Size", Size);
    writer.WriteReal("SampleRate", Rate);
    writer.WriteString("Text", Text);
    writer.WriteSet("ChannelMask", Mask);
    writer.WriteObject("SequenceStamp", Stamp);
    writer.WriteBytes("Data", Data.data(), Data.size());
  }
  // Custom is guarded, but every other key is read unconditionally. A text without Size therefore
  // fails with "key missing", as one error case expects. Null elements, from nil or from unknown
  // classes, are dropped here.
  void SerializationRead(TSerialReader& reader) override {
    if (reader.HasKey("Custom")) {
      Custom.clear();
      for (auto& item : reader.ReadObjectArray("Custom"))
        if (item) Custom.push_back(item);
    }
    Size = reader.ReadUInt64("Size");
    Rate = reader.ReadReal("SampleRate");
    Text = reader.ReadString("Text");
    Mask = reader.ReadSet("ChannelMask");
    // ReadObject fills the existing Stamp member in place rather than creating a new object.
    reader.ReadObject("SequenceStamp", Stamp);
    auto bytes = reader.ReadBytes("Data");
    Data.assign(bytes.begin(), bytes.end());
  }
};

// This class is never registered. Class names are looked up by exact type, so it has no name even
// though its base does.
class TUnregistered : public TSample {};

class Serializer : public testing::Test {
 protected:
  // Registering the same class under the same name again is allowed (test at 496), so repeated
  // suite setup is harmless.
  static void SetUpTestSuite() {
    RegisterSerializableClass<TSample>("TSample");
    RegisterSerializableClass<TStamp>("TStamp");
  }
};

TEST_F(Serializer, WritesEveryKindOfKeyAndReadsItBack) {
  TSample sample;
  // These values sit at the edges of each key kind. The mask 0x8000000000000003 sets bits 0, 1 and
  // 63, which the writer prints as "[0, 1, 63]".
  sample.Size = UINT64_MAX;
  sample.Rate = 0.1;
  sample.Text = "a \"b\"\n";
  sample.Mask = 0x8000000000000003u;
  sample.Stamp.Available = true;
  sample.Stamp.Number = -7;
  sample.Data = {0, 1, 0xFE, 0xFF};
  auto attached = std::make_shared<TSample>();
  attached->Rate = -std::numeric_limits<double>::infinity();
  // The null element goes through the writer and is dropped again by the filter in
  // SerializationRead.
  sample.Custom = {attached, nullptr};

  std::string text = SerializeToText(sample);
  EXPECT_THAT(text, testing::StartsWith("TSample {\n  Custom = [\n    TSample {"));
  EXPECT_THAT(text, testing::HasSubstr("ChannelMask = [0, 1, 63]"));

  // The object is created from the class name at the start of the text.
  auto back = std::dynamic_pointer_cast<TSample>(CreateFromText(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Size, UINT64_MAX);
  EXPECT_EQ(back->Rate, 0.1);
  EXPECT_EQ(back->Text, sample.Text);
  EXPECT_EQ(back->Mask, sample.Mask);
  EXPECT_TRUE(back->Stamp.Available);
  EXPECT_EQ(back->Stamp.Number, -7);
  EXPECT_EQ(back->Data, sample.Data);
  ASSERT_EQ(back->Custom.size(), 1u);  // the nil element is skipped by the reader above
  EXPECT_EQ(std::dynamic_pointer_cast<TSample>(back->Custom[0])->Rate, attached->Rate);
  // Writing the read-back object and writing a second fresh read give the same text, so the output
  // is stable after one round trip.
  EXPECT_EQ(SerializeToText(*back),
            SerializeToText(*std::dynamic_pointer_cast<TSample>(CreateFromText(text))));
}

TEST_F(Serializer, EmptyArrayIsWrittenAndMissingKeysKeepValues) {
  TSample sample;
  std::string text = SerializeToText(sample);
  EXPECT_THAT(text, testing::HasSubstr("Custom = []"));

  TStamp stamp;
  stamp.Number = 5;
  // The text has no BufferNumber key, so the earlier value of 5 survives.
  DeserializeFromText("TStamp { Available = true }", stamp);
  EXPECT_TRUE(stamp.Available);
  EXPECT_EQ(stamp.Number, 5);
}

TEST_F(Serializer, UnknownElementClassReadsAsNothing) {
  // TGone is unregistered and nil is null; both are dropped, leaving only the TStamp element.
  // Every unguarded key is given so that no "key missing" error arises.
  auto sample = std::dynamic_pointer_cast<TSample>(CreateFromText(
      "TSample { Custom = [TGone { X = 1 }, nil, TStamp { }] Size = 1 SampleRate = 2 Text = \"\" "
      "ChannelMask = [] SequenceStamp { } Data = hex() }"));
  ASSERT_TRUE(sample);
  ASSERT_EQ(sample->Custom.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TStamp>(sample->Custom[0]));
}

TEST_F(Serializer, WrongOrMissingValuesNameTheKeyAndLine) {
  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"TStamp {\n Available = 1\n}", "Line 2, property \"Available\": boolean expected"},
      {"TStamp {\n\n BufferNumber = 1.5\n}",
       "Line 3, property \"BufferNumber\": 64-bit integer expected"},
      {"TStamp {\n BufferNumber = \"7\"\n}",
       "Line 2, property \"BufferNumber\": 64-bit integer expected"},
      {"TSample {\n Custom = []\n}", "Line 1, property \"Size\": key missing"},
      {"TSample {\n Custom = [TStamp]\n}",
       "Line 2, property \"Custom\": \"Class { ... }\" or nil expected"},
  };
  for (const TCase& test : cases) {
    try {
      CreateFromText(test.Text);
      ADD_FAILURE() << "no error for " << test.Text;
    } catch (const EFormError& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr(test.Message));
    }
  }
  // An unknown class at the top level raises an error, while inside an array it only reads as
  // null.
  EXPECT_THROW(CreateFromText("TNowhere { }"), EFormError);
}

TEST_F(Serializer, RegistryCreatesByNameAndRefusesAnotherClassUnderAUsedName) {
  EXPECT_TRUE(std::dynamic_pointer_cast<TStamp>(CreateSerializable("TStamp")));
  EXPECT_EQ(CreateSerializable("TNowhere"), nullptr);
  EXPECT_EQ(SerializableClassName(TStamp()), "TStamp");
  EXPECT_EQ(SerializableClassName(TUnregistered()), "");
  EXPECT_NO_THROW(RegisterSerializableClass<TStamp>("TStamp"));
  // Putting a different class under a name already in use throws.
  EXPECT_THROW(RegisterSerializableClass<TUnregistered>("TStamp"), Exception);

  TSample sample;
  sample.Custom = {std::make_shared<TUnregistered>()};
  // Writing an element whose class has no registered name throws rather than emitting a nameless
  // entry.
  EXPECT_THROW(SerializeToText(sample), Exception);
}

}  // namespace
