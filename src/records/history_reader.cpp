#include "records/history_reader.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/text.h"

namespace kelvo {
namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Writes an ASCII text made by snprintf into a record field of `room` units.
template <size_t N>
void PrintToField(char16_t (&field)[N], const char* format, int a, int b, int c) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, format, a, b, c);
  if (n < 0) return;
  CopyToField(field, std::u16string(text, text + std::strlen(text)));
}

void FillDateAndTime(int32_t seconds, LocalTimeConverter toLocal, CLogItem& record) {
  if (seconds < 0 || toLocal == nullptr) return;
  LocalDateTime local{};
  if (!toLocal(seconds, local)) return;
  PrintToField(record.szDate, "%04d/%02d/%02d", local.year, local.month, local.day);
  PrintToField(record.szTime, "%02d:%02d:%02d", local.hour, local.minute, local.second);
}

}  // namespace

int32_t DecimalToInt(std::string_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) break;  // saturates below
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool ReadLogItem(const XmlNode& child, LocalTimeConverter toLocal, CLogItem& record) {
  for (const XmlAttribute& attribute : child.Attributes()) {
    if (attribute.name == "time") {
      FillDateAndTime(DecimalToInt(attribute.value), toLocal, record);
    } else if (attribute.name == "type") {
      record.bType = static_cast<uint8_t>(DecimalToInt(attribute.value) & 0xFF);
    } else if (attribute.name == "status") {
      record.bStatus = static_cast<uint8_t>(DecimalToInt(attribute.value) & 0xFF);
    } else if (attribute.name == "name") {
      CopyToField(record.m_szTitle, Utf8ToUtf16(attribute.value));
    } else {
      return false;
    }
  }
  CopyToField(record.m_szDescription, child.Text());
  return true;
}

bool ReadLogItems(const XmlDocument& doc, LocalTimeConverter toLocal, RecordList<CLogItem>& list) {
  const XmlNode root = doc.DocumentElement();
  if (!root || !root.NameIs("logs") || !root.HasChildNodes()) return false;
  list.Clear();
  for (const XmlNode& child : root.ChildNodes()) {
    CLogItem record{};
    // A record that cannot be allocated is not appended; the others still are.
    if (ReadLogItem(child, toLocal, record)) list.Append(record);
  }
  return true;
}

}  // namespace kelvo
