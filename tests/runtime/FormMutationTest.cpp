// Malformed and truncated input: seeded random edits of valid forms and serialised data must
// end in a clean error or a form that writes back stably, never in a crash, a leak (checked by
// the AddressSanitizer build) or an exception outside the runtime's family.
#include "Form.h"
#include "SampleComponents.h"
#include "Serializer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

const char kSerialised[] = R"(TMutationDatum {
  Custom = [
    TMutationDatum {
      Custom = []
      Rate = -inf
    }
    nil
    TGone {
    }
  ]
  Size = 18446744073709551615
  Rate = 0.1
  Text = "a\"b\x01"
  Mask = [0, 1, 63]
  Stamp {
    Available = true
    Number = -7
  }
  Data = hex(00FF)
}
)";

class TMutationDatum : public ISerializable {
 public:
  void SerializationWrite(TSerialWriter& writer) override {
    writer.WriteObjectArray("Custom", FCustom);
  }
  void SerializationRead(TSerialReader& reader) override {
    if (reader.HasKey("Size")) reader.ReadUInt64("Size");
    if (reader.HasKey("Rate")) reader.ReadReal("Rate");
    if (reader.HasKey("Text")) reader.ReadString("Text");
    if (reader.HasKey("Mask")) reader.ReadSet("Mask");
    if (reader.HasKey("Data")) reader.ReadBytes("Data");
    if (reader.HasKey("Stamp")) reader.ReadObject("Stamp", *this);
    if (reader.HasKey("Custom")) FCustom = reader.ReadObjectArray("Custom");
  }

 private:
  std::vector<std::shared_ptr<ISerializable>> FCustom;
};

// Characters that matter to the syntax, so that edits reach past the lexer.
const std::string kAlphabet = "{}[]=:,.\"\\#()\n -0x9eE_aZ";

std::string Mutate(std::string text, std::mt19937& random) {
  auto pick = [&](size_t bound) { return std::uniform_int_distribution<size_t>(0, bound)(random); };
  int edits = 1 + int(pick(3));
  for (int edit = 0; edit < edits && !text.empty(); ++edit) {
    size_t at = pick(text.size() - 1);
    switch (pick(4)) {
      case 0:
        text[at] = kAlphabet[pick(kAlphabet.size() - 1)];
        break;
      case 1:
        text[at] = char(pick(255));
        break;
      case 2:
        text.erase(at, pick(16));
        break;
      case 3:
        text.insert(at, text.substr(pick(text.size() - 1), pick(24)));
        break;
      default:
        text.resize(at);
        break;
    }
  }
  return text;
}

// The ```form blocks of the format's documentation.
std::vector<std::string> DocumentedExamples() {
  std::ifstream file(FORM_FORMAT_DOC);
  std::stringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  std::vector<std::string> examples;
  const std::string open = "```form\n";
  for (size_t start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
    start += open.size();
    size_t end = text.find("```", start);
    examples.push_back(text.substr(start, end - start));
  }
  return examples;
}

TEST(FormMutation, DocumentedExamplesAreExactlyWhatThePrinterWrites) {
  std::vector<std::string> examples = DocumentedExamples();
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_EQ(PrintFormText(ParseFormText(examples[0]), true), examples[0]);
  EXPECT_EQ(PrintFormText(ParseFormText(examples[1]), false), examples[1]);
}

TEST(FormMutation, MalformedSyntaxFailsCleanly) {
  std::vector<std::string> examples = DocumentedExamples();
  ASSERT_FALSE(examples.empty());
  std::mt19937 random(5101);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = Mutate(examples[size_t(iteration) % examples.size()], random);
    try {
      std::string printed = PrintFormText(ParseFormText(text), true);
      EXPECT_EQ(PrintFormText(ParseFormText(printed), true), printed) << "mutated text:\n" << text;
    } catch (const EFormError&) {
    }
  }
}

TEST(FormMutation, MalformedFormsFailCleanly) {
  RegisterSampleClasses();
  std::mt19937 random(20261212);
  int read = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = Mutate(kSampleForm, random);
    std::unique_ptr<TLockComponent> root;
    try {
      root = CreateForm(text);
    } catch (const Exception&) {
      continue;
    }
    ++read;
    std::string written = WriteForm(*root);
    EXPECT_EQ(WriteForm(*CreateForm(written)), written) << "mutated form:\n" << text;
  }
  EXPECT_GT(read, 0);  // some edits leave a valid form, so the writer is exercised too
}

TEST(FormMutation, MalformedSerialisedDataFailsCleanly) {
  RegisterSerializableClass<TMutationDatum>("TMutationDatum");
  std::mt19937 random(1213);
  int read = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = Mutate(kSerialised, random);
    std::shared_ptr<ISerializable> object;
    try {
      object = CreateFromText(text);
    } catch (const Exception&) {
      continue;
    }
    ++read;
    SerializeToText(*object);
  }
  EXPECT_GT(read, 0);  // some edits leave valid data, so the writer is exercised too
}

}  // namespace
