/*
 * Tests the form text parser and printer and the invariant number conversions. The parser and
 * printer are checked on a canonical text that must print back byte for byte, on free layout with
 * comments, on every byte value, on broken input whose error must name the right line and message,
 * and on nesting beyond kMaxFormDepth. The number conversions are checked on reals that must round
 * trip exactly and on integers that must use the whole text.
 */
#include "FormSyntax.h"
#include "InvariantNumbers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every construct of the syntax, in the printer's own layout.
const char kCanonical[] = R"(object fmMain: TfmMain {
  Caption = "Veltrano \"quoted\"\n\x01"
  Left = -100
  Scale = 1.5e-300
  Visible = true
  Shape = msTriangleUp
  Anchors = [akLeft, akTop]
  Empty = []
  Data = hex(00FF10)
  LongData = hex(
    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
    20
  )
  OnCreate = FormCreate
  Layer = fmMain.Mixer.Channels.0.InputPin
  Font {
    Name = "Arial"
  }
  Channels = [
    item {
      Coefficient = 0.5
    }
    item {
    }
  ]
  object Mixer: TKVAudioMixer {
  }
  object TUnnamed {
  }
}
)";

TEST(FormSyntax, PrintsWhatItParsedUnchanged) {
  TFormBlock root = ParseFormText(kCanonical);
  // Printing with true must reproduce kCanonical exactly, so any change to its spacing or order
  // breaks the test.
  EXPECT_EQ(PrintFormText(root, true), kCanonical);

  EXPECT_EQ(root.Name, "fmMain");
  EXPECT_EQ(root.Find("Caption")->Value.Text, "Veltrano \"quoted\"\n\x01");
  // hex(00FF10) decodes to three bytes, including a NUL, which is why the expected string is built
  // with an explicit length.
  EXPECT_EQ(root.Find("Data")->Value.Text, std::string("\x00\xFF\x10", 3));
  // 32 bytes on the first hex line plus one on the second give 33.
  EXPECT_EQ(root.Find("LongData")->Value.Text.size(), 33u);
  // A dotted path is parsed as an Identifier, not as a string.
  EXPECT_EQ(root.Find("Layer")->Value.Kind, TFormValue::TKind::Identifier);
  EXPECT_EQ(root.Find("Channels")->Value.Elements.size(), 2u);
  EXPECT_EQ(root.Find("Channels")->Value.Line, 19);
  ASSERT_EQ(root.Objects.size(), 2u);
  // An object written with only a class name gets an empty Name.
  EXPECT_EQ(root.Objects[1].Name, "");
  EXPECT_EQ(root.Objects[1].ClassName, "TUnnamed");
}

TEST(FormSyntax, AcceptsCommentsCommasAndFreeLayout) {
  TFormBlock root = ParseFormText(
      "# a comment\nTKVAudioBuffer { Size = 4 # trailing\n Mask = [0 1,2] Data = hex( 0a 0B\n ) }");
  EXPECT_EQ(root.ClassName, "TKVAudioBuffer");
  // Separators may be spaces or commas, so [0 1,2] holds three elements.
  EXPECT_EQ(root.Find("Mask")->Value.Elements.size(), 3u);
  EXPECT_EQ(root.Find("Data")->Value.Text, "\x0A\x0B");
  EXPECT_EQ(root.Find("Data")->Value.Line, 3);
}

TEST(FormSyntax, EveryByteOfAStringSurvives) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += char(byte);
  TFormBlock block;
  block.ClassName = "T";
  block.Properties.push_back(TFormProperty{"S", MakeAtom(TFormValue::TKind::String, all)});
  block.Properties.push_back(TFormProperty{"B", MakeAtom(TFormValue::TKind::Bytes, all)});
  // The block goes through the printer with false and back through the parser, so every one of the
  // 256 byte values must be escaped and read back as itself.
  TFormBlock back = ParseFormText(PrintFormText(block, false));
  EXPECT_EQ(back.Find("S")->Value.Text, all);
  EXPECT_EQ(back.Find("B")->Value.Text, all);
}

// Text is the input, Line the line the error must report, and Message a substring its text must
// contain.
struct TBrokenCase {
  const char* Text;
  int Line;
  const char* Message;
};

class FormSyntaxErrors : public testing::TestWithParam<TBrokenCase> {};

TEST_P(FormSyntaxErrors, NameTheLine) {
  try {
    ParseFormText(GetParam().Text);
    FAIL() << "no error";
  } catch (const EFormError& error) {
    EXPECT_EQ(error.Line(), GetParam().Line);
    EXPECT_THAT(error.what(), testing::HasSubstr(GetParam().Message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, FormSyntaxErrors,
    testing::Values(
        TBrokenCase{"", 1, "class name expected, found the end of the text"},
        TBrokenCase{"object A: T {\n  Left 100\n}", 2, "\"=\" or \"{\" expected after \"Left\""},
        TBrokenCase{"object A: T {\n  Left =\n}", 3, "value expected, found \"}\""},
        TBrokenCase{"object A: T {\n  S = \"open\n}", 2, "unterminated string"},
        TBrokenCase{"object A: T {\n\n  S = \"\\q\"\n}", 3, "unknown escape"},
        TBrokenCase{"object A: T {\n  D = hex(0A1)\n}", 2, "two hexadecimal digits"},
        TBrokenCase{"object A: T {\n  D = hex(0A", 2, "unterminated hex"},
        TBrokenCase{"object A: T {\n  L = [a, [b]]\n}", 2, "a list cannot hold a list"},
        TBrokenCase{"object A: T {\n  L = [a\n", 3, "\"]\" expected"},
        TBrokenCase{"object A: T {\n  a.b = 1\n}", 2, "property name expected, found \"a.b\""},
        TBrokenCase{"object A: T {\n  X = ;\n}", 2, "unexpected character \";\""},
        TBrokenCase{"object A: T {\n}\nobject B: T {\n}", 3, "text after the end"},
        TBrokenCase{"object A: T {\n  object B: T {\n", 3, "\"}\" expected"}));

TEST(FormSyntax, RefusesNestingBeyondItsLimit) {
  std::string deep = "T ";
  // The text is never closed, so the test only requires EFormError to be thrown for the depth;
  // which error comes first is not checked.
  for (int i = 0; i < kMaxFormDepth + 5; ++i) deep += "{ P ";
  EXPECT_THROW(ParseFormText(deep), EFormError);
  std::string lists = "T { P = ";
  // Nesting through lists and items counts toward the same limit as nesting blocks.
  for (int i = 0; i < kMaxFormDepth + 5; ++i) lists += "[ item { P = ";
  EXPECT_THROW(ParseFormText(lists), EFormError);
}

TEST(InvariantNumbers, RealsRoundTripExactly) {
  const double values[] = {0.0,
                           -0.0,
                           0.1,
                           1.0 / 3,
                           -2.5e-308,
                           4.9e-324,
                           1.7976931348623157e308,
                           123456789.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    // back starts at 12345, so a parse that left it untouched would fail the comparison.
    double back = 12345;
    ASSERT_TRUE(ParseReal(FormatReal(value), back)) << FormatReal(value);
    // -0.0 compares equal to 0.0, so the sign is checked on its own.
    EXPECT_EQ(std::signbit(back), std::signbit(value));
    EXPECT_EQ(back, value);
  }
  double nan = 0;
  // The sign of a NaN is not written: a negative NaN prints as "nan".
  EXPECT_EQ(FormatReal(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_TRUE(ParseReal("nan", nan) && std::isnan(nan));
  // 0.1 prints in its shortest form, "0.1", rather than with extra digits.
  EXPECT_EQ(FormatReal(0.1), "0.1");
}

TEST(InvariantNumbers, IntegersTakeWholeTextOnly) {
  struct TCase {
    const char* Text;
    bool Ok;
    std::int64_t Value;
  };
  const TCase cases[] = {{"0", true, 0},
                         {"-11", true, -11},
                         {"0x00FF0000", true, 0xFF0000},
                         {"-0x10", true, -16},
                         {"9223372036854775807", true, INT64_MAX},
                         {"-0x8000000000000000", true, INT64_MIN},
                         {"9223372036854775808", false, 0},
                         {"0x8000000000000000", false, 0},
                         {"1.5", false, 0},
                         {"12abc", false, 0},
                         {"+1", false, 0},
                         {"", false, 0},
                         {"0x", false, 0}};
  for (const TCase& test : cases) {
    // value starts at 77, and every failed parse must leave it unchanged.
    std::int64_t value = 77;
    EXPECT_EQ(ParseInteger(test.Text, value), test.Ok) << test.Text;
    EXPECT_EQ(value, test.Ok ? test.Value : 77) << test.Text;
  }
  std::uint64_t unsignedValue = 0;
  // ParseUnsigned accepts the full 64-bit range, up to UINT64_MAX, and refuses a minus sign.
  EXPECT_TRUE(ParseUnsigned("18446744073709551615", unsignedValue));
  EXPECT_EQ(unsignedValue, UINT64_MAX);
  EXPECT_FALSE(ParseUnsigned("-1", unsignedValue));
}

}  // namespace
