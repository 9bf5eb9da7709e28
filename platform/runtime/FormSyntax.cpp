#include "FormSyntax.h"

namespace {

std::string ErrorText(int line, std::string_view property, std::string_view text) {
  std::string message = "Line " + std::to_string(line);
  if (!property.empty()) message += ", property \"" + std::string(property) + "\"";
  return message + ": " + std::string(text);
}

// ASCII only, whatever the C library's locale says about other bytes.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Lexer

struct TToken {
  enum class TKind { End, Identifier, Number, String, Bytes, Punct };
  TKind Kind = TKind::End;
  std::string Text;  // for Punct: the character
  int Line = 1;
};

class TLexer {
 public:
  explicit TLexer(std::string_view text) : FText(text) {}

  TToken Next() {
    SkipBlanks();
    TToken token;
    token.Line = FLine;
    if (FPos >= FText.size()) return token;
    char c = FText[FPos];
    if (c == '"') return ReadString(token);
    if (FText.substr(FPos, 4) == "hex(") return ReadBytes(token);
    if (IsNameStart(c)) return ReadIdentifier(token);
    if (IsDigit(c) || (c == '-' && FPos + 1 < FText.size() && IsNameChar(FText[FPos + 1])))
      return ReadNumber(token);
    if (std::string_view("{}[]=:,").find(c) != std::string_view::npos) {
      token.Kind = TToken::TKind::Punct;
      token.Text = std::string(1, c);
      ++FPos;
      return token;
    }
    Fail("unexpected character \"" + Printable(c) + "\"");
  }

  [[noreturn]] void Fail(const std::string& text) const { throw EFormError(FLine, {}, text); }

 private:
  static std::string Printable(char c) {
    if (c >= 0x20 && c < 0x7F) return std::string(1, c);
    static const char kDigits[] = "0123456789ABCDEF";
    unsigned char byte = static_cast<unsigned char>(c);
    return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
  }

  void SkipBlanks() {
    while (FPos < FText.size()) {
      char c = FText[FPos];
      if (c == '\n') {
        ++FLine;
        ++FPos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++FPos;
      } else if (c == '#') {
        while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
      } else {
        return;
      }
    }
  }

  // A name with dotted segments: "fmMain.KVAudioMixer1.Channels.0.InputPin".
  TToken& ReadIdentifier(TToken& token) {
    size_t start = FPos;
    while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
    while (FPos + 1 < FText.size() && FText[FPos] == '.' && IsNameChar(FText[FPos + 1])) {
      ++FPos;
      while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
    }
    token.Kind = TToken::TKind::Identifier;
    token.Text = std::string(FText.substr(start, FPos - start));
    return token;
  }

  // The number is checked when its reader types it; here it only has to end where a number
  // can end. A sign inside is taken only right after an exponent letter of a decimal number.
  TToken& ReadNumber(TToken& token) {
    size_t start = FPos++;
    bool hex = FText.substr(start, 2) == "0x" || FText.substr(start, 3) == "-0x";
    while (FPos < FText.size()) {
      char c = FText[FPos];
      char previous = FText[FPos - 1];
      bool exponentSign = (c == '+' || c == '-') && !hex && (previous == 'e' || previous == 'E');
      if (!IsNameChar(c) && c != '.' && !exponentSign) break;
      ++FPos;
    }
    token.Kind = TToken::TKind::Number;
    token.Text = std::string(FText.substr(start, FPos - start));
    return token;
  }

  TToken& ReadString(TToken& token) {
    ++FPos;
    token.Kind = TToken::TKind::String;
    while (true) {
      if (FPos >= FText.size() || FText[FPos] == '\n') Fail("unterminated string");
      char c = FText[FPos++];
      if (c == '"') return token;
      if (c != '\\') {
        token.Text += c;
        continue;
      }
      if (FPos >= FText.size()) Fail("unterminated string");
      char escaped = FText[FPos++];
      switch (escaped) {
        case '\\':
          token.Text += '\\';
          break;
        case '"':
          token.Text += '"';
          break;
        case 'n':
          token.Text += '\n';
          break;
        case 'r':
          token.Text += '\r';
          break;
        case 't':
          token.Text += '\t';
          break;
        case 'x':
          token.Text += char(ReadHexByte());
          break;
        default:
          Fail("unknown escape \"\\" + Printable(escaped) + "\" in string");
      }
    }
  }

  int ReadHexByte() {
    int high = FPos < FText.size() ? HexDigit(FText[FPos]) : -1;
    int low = FPos + 1 < FText.size() ? HexDigit(FText[FPos + 1]) : -1;
    if (high < 0 || low < 0) Fail("two hexadecimal digits expected after \"\\x\"");
    FPos += 2;
    return high * 16 + low;
  }

  // hex( 0A1B ... ): pairs of hexadecimal digits; blanks and line breaks between pairs.
  TToken& ReadBytes(TToken& token) {
    FPos += 4;
    token.Kind = TToken::TKind::Bytes;
    while (true) {
      SkipBlanks();
      if (FPos >= FText.size()) Fail("unterminated hex( ... ) data");
      if (FText[FPos] == ')') {
        ++FPos;
        return token;
      }
      token.Text += char(ReadHexByte());
    }
  }

  std::string_view FText;
  size_t FPos = 0;
  int FLine = 1;
};

// ---------------------------------------------------------------------------------------------
// Parser

class TParser {
 public:
  explicit TParser(std::string_view text) : FLexer(text) { Advance(); }

  TFormBlock ParseDocument() {
    TFormBlock root;
    if (IsIdentifier("object")) {
      Advance();
      ParseObject(root, 0);
    } else {
      root.ClassName = ExpectName("class name");
      root.Line = FToken.Line;
      ParseBlock(root, 0);
    }
    if (FToken.Kind != TToken::TKind::End) Fail("text after the end of the document");
    return root;
  }

 private:
  using TKind = TToken::TKind;

  void Advance() { FToken = FLexer.Next(); }
  [[noreturn]] void Fail(const std::string& text) const { throw EFormError(FToken.Line, {}, text); }

  bool IsPunct(char c) const { return FToken.Kind == TKind::Punct && FToken.Text[0] == c; }
  bool IsIdentifier(std::string_view text) const {
    return FToken.Kind == TKind::Identifier && FToken.Text == text;
  }

  std::string Found() const {
    switch (FToken.Kind) {
      case TKind::End:
        return "the end of the text";
      case TKind::String:
        return "a string";
      case TKind::Bytes:
        return "hex data";
      default:
        return "\"" + FToken.Text + "\"";
    }
  }

  void Expect(char c) {
    if (!IsPunct(c)) Fail(std::string("\"") + c + "\" expected, found " + Found());
    Advance();
  }

  // A plain (undotted) name.
  std::string ExpectName(std::string_view what) {
    if (FToken.Kind != TKind::Identifier || FToken.Text.find('.') != std::string::npos)
      Fail(std::string(what) + " expected, found " + Found());
    std::string name = FToken.Text;
    Advance();
    return name;
  }

  // After "object": "Name: Class {" or "Class {".
  void ParseObject(TFormBlock& block, int depth) {
    block.Line = FToken.Line;
    std::string first = ExpectName("object name or class");
    if (IsPunct(':')) {
      Advance();
      block.Name = std::move(first);
      block.ClassName = ExpectName("class name");
    } else {
      block.ClassName = std::move(first);
    }
    ParseBlock(block, depth);
  }

  void ParseBlock(TFormBlock& block, int depth) {
    if (depth >= kMaxFormDepth) Fail("nesting too deep");
    Expect('{');
    while (!IsPunct('}')) {
      if (FToken.Kind == TKind::End) Fail("\"}\" expected, found " + Found());
      ParseStatement(block, depth);
    }
    Advance();
  }

  void ParseStatement(TFormBlock& block, int depth) {
    if (IsIdentifier("object")) {
      Advance();
      ParseObject(block.Objects.emplace_back(), depth + 1);
      return;
    }
    int line = FToken.Line;
    TFormProperty& property = block.Properties.emplace_back();
    property.Name = ExpectName("property name");
    if (IsPunct('{')) {
      property.Value = ParseBlockValue({}, line, depth + 1);
      return;
    }
    if (!IsPunct('='))
      Fail("\"=\" or \"{\" expected after \"" + property.Name + "\", found " + Found());
    Advance();
    property.Value = ParseValue(depth + 1);
  }

  TFormValue ParseBlockValue(std::string head, int line, int depth) {
    TFormValue value;
    value.Kind = TFormValue::TKind::Block;
    value.Line = line;
    value.Text = std::move(head);
    value.Block = std::make_unique<TFormBlock>();
    value.Block->Line = line;
    ParseBlock(*value.Block, depth);
    return value;
  }

  TFormValue ParseValue(int depth) {
    if (IsPunct('[')) return ParseList(depth);
    TFormValue value;
    value.Line = FToken.Line;
    value.Text = FToken.Text;
    switch (FToken.Kind) {
      case TKind::Number:
        value.Kind = TFormValue::TKind::Number;
        break;
      case TKind::Identifier:
        value.Kind = TFormValue::TKind::Identifier;
        break;
      case TKind::String:
        value.Kind = TFormValue::TKind::String;
        break;
      case TKind::Bytes:
        value.Kind = TFormValue::TKind::Bytes;
        break;
      default:
        Fail("value expected, found " + Found());
    }
    Advance();
    return value;
  }

  // [a, b] or [ item { ... } item { ... } ]: commas between elements are optional.
  TFormValue ParseList(int depth) {
    if (depth >= kMaxFormDepth) Fail("nesting too deep");
    TFormValue list;
    list.Kind = TFormValue::TKind::List;
    list.Line = FToken.Line;
    Advance();
    while (!IsPunct(']')) {
      if (FToken.Kind == TKind::End) Fail("\"]\" expected, found " + Found());
      if (IsPunct('[')) Fail("a list cannot hold a list");
      TFormValue element = ParseValue(depth + 1);
      if (element.Kind == TFormValue::TKind::Identifier && IsPunct('{')) {
        if (element.Text.find('.') != std::string::npos) Fail("plain name expected before \"{\"");
        element = ParseBlockValue(std::move(element.Text), element.Line, depth + 1);
      }
      list.Elements.push_back(std::move(element));
      if (IsPunct(',')) Advance();
    }
    Advance();
    return list;
  }

  TLexer FLexer;
  TToken FToken;
};

// ---------------------------------------------------------------------------------------------
// Printer

class TPrinter {
 public:
  std::string Text;

  void Document(const TFormBlock& root, bool asObject) {
    if (asObject) {
      ObjectHeader(root);
    } else {
      Text += root.ClassName;
    }
    Block(root, 0);
    Text += '\n';
  }

 private:
  static constexpr size_t kBytesPerLine = 32;

  void Indent(int depth) { Text.append(size_t(depth) * 2, ' '); }

  void ObjectHeader(const TFormBlock& block) {
    Text += "object ";
    if (!block.Name.empty()) Text += block.Name + ": ";
    Text += block.ClassName;
  }

  void Block(const TFormBlock& block, int depth) {
    Text += " {\n";
    for (const TFormProperty& property : block.Properties) {
      Indent(depth + 1);
      Text += property.Name;
      if (property.Value.Kind == TFormValue::TKind::Block) {
        Block(*property.Value.Block, depth + 1);
      } else {
        Text += " = ";
        Value(property.Value, depth + 1);
      }
      Text += '\n';
    }
    for (const TFormBlock& object : block.Objects) {
      Indent(depth + 1);
      ObjectHeader(object);
      Block(object, depth + 1);
      Text += '\n';
    }
    Indent(depth);
    Text += '}';
  }

  void Value(const TFormValue& value, int depth) {
    switch (value.Kind) {
      case TFormValue::TKind::Number:
      case TFormValue::TKind::Identifier:
        Text += value.Text;
        break;
      case TFormValue::TKind::String:
        String(value.Text);
        break;
      case TFormValue::TKind::Bytes:
        Bytes(value.Text, depth);
        break;
      case TFormValue::TKind::Block:
        Text += value.Text;
        Block(*value.Block, depth);
        break;
      case TFormValue::TKind::List:
        List(value, depth);
        break;
    }
  }

  // Atoms on one line; a list with blocks one element per line.
  void List(const TFormValue& list, int depth) {
    bool atoms = true;
    for (const TFormValue& element : list.Elements) atoms = atoms && element.IsAtom();
    if (atoms) {
      Text += '[';
      for (size_t i = 0; i < list.Elements.size(); ++i) {
        if (i > 0) Text += ", ";
        Value(list.Elements[i], depth);
      }
      Text += ']';
      return;
    }
    Text += "[\n";
    for (const TFormValue& element : list.Elements) {
      Indent(depth + 1);
      Value(element, depth + 1);
      Text += '\n';
    }
    Indent(depth);
    Text += ']';
  }

  void String(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    Text += '"';
    for (char c : text) {
      unsigned char byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          Text += "\\\"";
          break;
        case '\\':
          Text += "\\\\";
          break;
        case '\n':
          Text += "\\n";
          break;
        case '\r':
          Text += "\\r";
          break;
        case '\t':
          Text += "\\t";
          break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            Text += "\\x";
            Text += kDigits[byte >> 4];
            Text += kDigits[byte & 15];
          } else {
            Text += c;  // UTF-8 passes through unchanged
          }
      }
    }
    Text += '"';
  }

  void Bytes(const std::string& bytes, int depth) {
    static const char kDigits[] = "0123456789ABCDEF";
    bool multiLine = bytes.size() > kBytesPerLine;
    Text += "hex(";
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (multiLine && i % kBytesPerLine == 0) {
        Text += '\n';
        Indent(depth + 1);
      }
      unsigned char byte = static_cast<unsigned char>(bytes[i]);
      Text += kDigits[byte >> 4];
      Text += kDigits[byte & 15];
    }
    if (multiLine) {
      Text += '\n';
      Indent(depth);
    }
    Text += ')';
  }
};

}  // namespace

EFormError::EFormError(int line, std::string_view property, std::string_view text)
    : Exception(ErrorText(line, property, text)), FLine(line), FProperty(property) {}

const TFormProperty* TFormBlock::Find(std::string_view name) const {
  for (const TFormProperty& property : Properties)
    if (property.Name == name) return &property;
  return nullptr;
}

TFormBlock ParseFormText(std::string_view text) {
  return TParser(text).ParseDocument();
}

std::string PrintFormText(const TFormBlock& root, bool asObject) {
  TPrinter printer;
  printer.Document(root, asObject);
  return printer.Text;
}

TFormValue MakeAtom(TFormValue::TKind kind, std::string text) {
  TFormValue value;
  value.Kind = kind;
  value.Text = std::move(text);
  return value;
}

TFormValue MakeBlockValue(std::string head, TFormBlock block) {
  TFormValue value;
  value.Kind = TFormValue::TKind::Block;
  value.Text = std::move(head);
  value.Block = std::make_unique<TFormBlock>(std::move(block));
  return value;
}

bool IsFormName(std::string_view name) {
  if (name.empty() || !IsNameStart(name.front())) return false;
  for (char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}
