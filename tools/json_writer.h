// JSON text for scripts (--json): objects, arrays, texts, numbers and truth values, written
// as they come, with the commas and indentation made here. Texts are escaped as RFC 8259 asks
// (quote, backslash, control characters); a lone surrogate becomes U+FFFD, so the UTF-8 the
// console layer writes is always valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo_tool {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object.
  JsonWriter& Key(const wchar_t* name);

  JsonWriter& String(const std::wstring& text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Shorthands for a member with its value.
  JsonWriter& Field(const wchar_t* name, const std::wstring& text) { return Key(name).String(text); }
  JsonWriter& Field(const wchar_t* name, const wchar_t* text) { return Key(name).String(text); }
  JsonWriter& Field(const wchar_t* name, int64_t value) { return Key(name).Number(value); }
  JsonWriter& Field(const wchar_t* name, int value) { return Key(name).Number(value); }
  JsonWriter& Field(const wchar_t* name, bool value) { return Key(name).Bool(value); }

  // The whole text, with a line end after the outermost value.
  std::wstring Text() const { return text_ + L"\n"; }

 private:
  void BeforeValue();
  void Open(wchar_t bracket);
  void Close(wchar_t bracket);
  void Indent();

  std::wstring text_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

// `text` as a JSON string, with its quotes.
std::wstring JsonString(const std::wstring& text);

}  // namespace kelvo_tool
