/*
 * Builds the text and bytes of log.xml records and works out where an append can resume in a
 * damaged file. Titles and descriptions go through EscapeForLog first, then FormatLogRecordLine
 * puts them into a line, and Utf16LeBytes turns that line into file bytes. IsLogClosingLine and
 * PlanLogRepair work on raw bytes read back from the file. Both sides share kRecordLineEnd, so the
 * repair search finds exactly what the formatter wrote.
 */
#include "records/history_format.h"

#include <cstring>

namespace kelvo {
namespace {

void AppendDecimal(std::u16string& out, int32_t value) {
  // Widened first: the magnitude of INT32_MIN does not fit an int32_t.
  int64_t v = value;
  if (v < 0) {
    out.push_back(u'-');
    v = -v;
  }
  char16_t digits[12];
  size_t n = 0;
  // Digits come out lowest first and are popped in reverse: -120 stores 0, 2, 1 behind the sign.
  // Testing at the end lets 0 still give one digit.
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n) out.push_back(digits[--n]);
}

// The record line's end as it lies in the file.
constexpr std::u16string_view kRecordLineEnd = u"</log>\r\n";

// What stands for `c` in the record line, or null when it stands for itself.
const char16_t* EntityFor(char16_t c) {
  static constexpr struct {
    char16_t c;
    const char16_t* entity;
  } kEntities[] = {{u'&', u"&amp;"}, {u'<', u"&lt;"},   {u'>', u"&gt;"},  {u'"', u"&quot;"},
                   {u'\t', u"&#9;"}, {u'\n', u"&#10;"}, {u'\r', u"&#13;"}};
  for (const auto& e : kEntities)
    if (e.c == c) return e.entity;
  return nullptr;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string EscapeForLog(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Must come before the control character test below, which would turn tab, LF and CR into
    // U+FFFD.
    if (const char16_t* entity = EntityFor(c)) {
      out += entity;
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out.push_back(c);
      // Steps over the low half too, or the next round would take it for an unpaired surrogate.
      out.push_back(text[++i]);
    } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out.push_back(u'\xFFFD');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string FormatLogRecordLine(int32_t time, int blSuccess, int32_t nType, std::u16string_view sTitle,
                                   std::u16string_view sDescription) {
  std::u16string line;
  line.reserve(64 + sTitle.size() + sDescription.size());
  line += u"<log time=\"";
  AppendDecimal(line, time);
  line += u"\" status=\"";
  line.push_back(blSuccess ? u'1' : u'0');
  line += u"\" type=\"";
  AppendDecimal(line, nType);
  line += u"\" name=\"";
  line += sTitle;
  line += u"\"> ";
  line += sDescription;
  line += u" ";
  line += kRecordLineEnd;
  return line;
}

std::string Utf16LeBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(2 * text.size());
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

bool IsLogClosingLine(const uint8_t* tail, size_t size) {
  const std::string closing = Utf16LeBytes(kLogClosingLine);
  return size == closing.size() && std::memcmp(tail, closing.data(), size) == 0;
}

LogRepair PlanLogRepair(const uint8_t* bytes, size_t size) {
  LogRepair plan;
  if (size < kLogHeaderBytes) {
    plan.startAnew = true;
    return plan;
  }
  // The last record line end at an even offset behind the header: code units stay aligned.
  const std::string end = Utf16LeBytes(kRecordLineEnd);
  plan.offset = kLogHeaderBytes;
  // Keeps the unsigned subtraction below from wrapping around.
  if (size - kLogHeaderBytes < end.size()) return plan;
  // With 101 bytes, a 36-byte header and a 16-byte line end, the search starts at 36 + 49 / 2 * 2
  // = 84.
  for (size_t at = kLogHeaderBytes + (size - kLogHeaderBytes - end.size()) / 2 * 2;; at -= 2) {
    if (std::memcmp(bytes + at, end.data(), end.size()) == 0) {
      plan.offset = at + end.size();
      break;
    }
    // Tested before the step back, so the search never enters the header.
    if (at == kLogHeaderBytes) break;
  }
  return plan;
}

}  // namespace kelvo
