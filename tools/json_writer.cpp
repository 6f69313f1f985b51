/*
 * Builds the JSON text in one growing string. Each value, key and opening bracket first passes
 * through BeforeValue, which places commas and line breaks from a stack holding one entry per open
 * bracket. Calls must come in document order, each Key followed by its value and each Begin by its
 * End, since nothing here checks the nesting.
 */
#include "json_writer.h"

#include <cwchar>

namespace kelvo_tool {

std::wstring JsonString(const std::wstring& text) {
  std::wstring json = L"\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    switch (c) {
      case L'"':
        json += L"\\\"";
        continue;
      case L'\\':
        json += L"\\\\";
        continue;
      case L'\n':
        json += L"\\n";
        continue;
      case L'\r':
        json += L"\\r";
        continue;
      case L'\t':
        json += L"\\t";
        continue;
      default:
        break;
    }
    // U+2028 and U+2029 are legal in JSON but count as line ends in some script readers, so they
    // are escaped too. An escape takes six characters and the terminator, which fits the buffer.
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
      wchar_t escape[8];
      std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
      json += escape;
      continue;
    }
    const bool high = c >= 0xD800 && c < 0xDC00;
    const bool low = c >= 0xDC00 && c < 0xE000;
    // A high surrogate followed by a low one is copied as a pair, and the index moves past the
    // second half so that the next round does not take it for a lone one.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      json += c;
      json += text[++i];
      continue;
    }
    json += (high || low) ? L'\uFFFD' : c;
  }
  return json + L"\"";
}

void JsonWriter::Indent() {
  text_ += L"\n";
  text_.append(levels_.size() * 2, L' ');
}

// A value right after its key stays on the key's line and needs no comma, as Key has already
// placed both. Otherwise a comma goes before all but the first entry of the level; the outermost
// value gets neither comma nor line break.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (!levels_.back().empty) text_ += L",";
  levels_.back().empty = false;
  Indent();
}

void JsonWriter::Open(wchar_t bracket) {
  BeforeValue();
  text_ += bracket;
  levels_.push_back(Level());
}

void JsonWriter::Close(wchar_t bracket) {
  // Read before the pop, which discards it. The indentation comes after the pop, so the closing
  // bracket lines up with the line that opened it; an empty array stays "[]".
  const bool empty = levels_.empty() || levels_.back().empty;
  if (!levels_.empty()) levels_.pop_back();
  if (!empty) Indent();
  text_ += bracket;
}

JsonWriter& JsonWriter::BeginObject() {
  Open(L'{');
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  Close(L'}');
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Open(L'[');
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  Close(L']');
  return *this;
}

JsonWriter& JsonWriter::Key(const wchar_t* name) {
  BeforeValue();
  text_ += JsonString(name) + L": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::wstring& text) {
  BeforeValue();
  text_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
  BeforeValue();
  text_ += std::to_wstring(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? L"true" : L"false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += L"null";
  return *this;
}

}  // namespace kelvo_tool
