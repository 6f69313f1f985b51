#include "records/history_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "frame/text.h"
#include "records/history_format.h"

namespace kelvo {
namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// printf's "%0*d": `value` zero-padded to `width` characters, the sign counted among them.
size_t PrintPadded(char* out, int value, size_t width) {
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  char digits[12];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t at = 0;
  if (value < 0) out[at++] = '-';
  for (size_t length = at + n; length < width; ++length) out[at++] = '0';
  while (n) out[at++] = digits[--n];
  return at;
}

// "%04d/%02d/%02d" or "%02d:%02d:%02d" of three numbers into `out` (room for 36 characters).
std::string_view PrintTriple(char* out, int a, size_t widthA, int b, int c, char separator) {
  size_t at = PrintPadded(out, a, widthA);
  out[at++] = separator;
  at += PrintPadded(out + at, b, 2);
  out[at++] = separator;
  at += PrintPadded(out + at, c, 2);
  return std::string_view(out, at);
}

// Reads the fields of one record element, its texts converted into room of its own and cut to
// what the record's fields keep.
class LogRecordReader {
 public:
  explicit LogRecordReader(LocalTimeConverter toLocal) : toLocal_(toLocal) {}

  // False when the element carries an attribute of a name other than the four.
  bool Read(const XmlNode& child, LogRecordParts& parts) {
    parts = LogRecordParts();
    for (pugi::xml_attribute a = child.raw().first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "time") {
        ReadTime(DecimalToInt(a.value()), parts);
      } else if (name == "type") {
        parts.bType = static_cast<uint8_t>(DecimalToInt(a.value()) & 0xFF);
      } else if (name == "status") {
        parts.bStatus = static_cast<uint8_t>(DecimalToInt(a.value()) & 0xFF);
      } else if (name == "name") {
        parts.title = std::u16string_view(title_, Utf8ToUtf16(a.value(), title_, kLogTitleKeep));
      } else {
        return false;
      }
    }
    const std::string_view text = child.TrimmedText(spill_);
    parts.description = std::u16string_view(description_, Utf8ToUtf16(text, description_, kLogDescriptionKeep));
    return true;
  }

 private:
  // A time before 1970, or one the converter cannot turn into local time, leaves both empty.
  void ReadTime(int32_t seconds, LogRecordParts& parts) {
    LocalDateTime local{};
    if (seconds < 0 || toLocal_ == nullptr || !toLocal_(seconds, local)) return;
    parts.date = PrintTriple(date_, local.year, 4, local.month, local.day, '/');
    parts.time = PrintTriple(time_, local.hour, 2, local.minute, local.second, ':');
  }

  LocalTimeConverter toLocal_;
  char16_t title_[kLogTitleKeep];
  char16_t description_[kLogDescriptionKeep];
  char date_[40];
  char time_[40];
  std::string spill_;
};

// Calls `append(parts)` for every record element of a history document, in document order;
// false, without a call, when the document is no history.
template <class Append>
bool ForEachLogRecord(const XmlDocument& doc, LocalTimeConverter toLocal, Append&& append, bool takeOut = false) {
  const XmlNode root = doc.DocumentElement();
  if (!root || !root.NameIs("logs")) return false;
  const pugi::xml_node first = root.raw().find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (!first) return false;
  LogRecordReader reader(toLocal);
  LogRecordParts parts;
  pugi::xml_node parent = root.raw();
  for (pugi::xml_node child = first; child;) {
    const pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element && reader.Read(XmlNode(child), parts)) append(parts);
    if (takeOut) parent.remove_child(child);
    child = next;
  }
  return true;
}

template <size_t N>
void CopyAsciiToField(char16_t (&field)[N], std::string_view text) {
  CopyToField(field, std::u16string(text.begin(), text.end()));
}

void FillRecord(const LogRecordParts& parts, CLogItem& record) {
  record.bType = parts.bType;
  record.bStatus = parts.bStatus;
  CopyAsciiToField(record.szDate, parts.date);
  CopyAsciiToField(record.szTime, parts.time);
  CopyToField(record.m_szTitle, parts.title);
  CopyToField(record.m_szDescription, parts.description);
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
  LogRecordReader reader(toLocal);
  LogRecordParts parts;
  if (!reader.Read(child, parts)) return false;
  FillRecord(parts, record);
  return true;
}

bool ReadLogItems(const XmlDocument& doc, LocalTimeConverter toLocal, RecordList<CLogItem>& list) {
  RecordList<CLogItem> records;
  const bool history = ForEachLogRecord(doc, toLocal, [&](const LogRecordParts& parts) {
    CLogItem record{};
    FillRecord(parts, record);
    // A record that cannot be allocated is not appended; the others still are.
    records.Append(record);
  });
  if (history) std::swap(list, records);
  return history;
}

namespace {

bool ReadEntries(const XmlDocument& doc, LocalTimeConverter toLocal, LogEntryList& list, bool takeOut) {
  LogEntryList entries;
  size_t elements = 0;
  for (pugi::xml_node child = doc.DocumentElement().raw().first_child(); child; child = child.next_sibling())
    elements += child.type() == pugi::node_element;
  // Room for every record at once; without it the list grows as it goes.
  entries.Reserve(elements);
  const bool history = ForEachLogRecord(
      doc, toLocal,
      [&](const LogRecordParts& parts) {
        // A record that cannot be had is not appended; the others still are.
        entries.Append(parts);
      },
      takeOut);
  if (history) list.Swap(entries);
  return history;
}

bool StartsWithUtf16Mark(HistorySource& source, uint64_t size) {
  unsigned char mark[2];
  return size >= 2 && source.ReadAt(0, 2, mark) && mark[0] == 0xFF && mark[1] == 0xFE;
}

bool ReadAll(HistorySource& source, uint64_t size, std::string& bytes) {
  if (size > bytes.max_size()) return false;
  bytes.assign(static_cast<size_t>(size), '\0');
  return size == 0 || source.ReadAt(0, bytes.size(), reinterpret_cast<unsigned char*>(&bytes[0]));
}

// The text behind the byte-order mark, converted piece by piece.
bool ReadUtf16Pieces(HistorySource& source, uint64_t size, XmlTextPieces& text) {
  constexpr size_t kPieceBytes = 1 << 20;
  std::string piece(kPieceBytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(&piece[0]);
  for (uint64_t at = 2; at < size;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size - at));
    if (!source.ReadAt(at, count, bytes)) return false;
    text.AppendUtf16LeBytes(bytes, count);
    at += count;
  }
  return true;
}

// Loads the file as it is; false with `reading` saying why when it is no document.
bool LoadAsItIs(HistorySource& source, uint64_t size, XmlDocument& doc, HistoryReading& reading) {
  bool loaded = false;
  if (StartsWithUtf16Mark(source, size)) {
    XmlTextPieces text;
    reading.readFailed = !ReadUtf16Pieces(source, size, text);
    loaded = !reading.readFailed && doc.Load(std::move(text));
  } else {
    std::string bytes;
    reading.readFailed = !ReadAll(source, size, bytes);
    loaded = !reading.readFailed && doc.LoadBytes(bytes.data(), bytes.size());
  }
  if (!loaded) reading.error = doc.error();
  return loaded;
}

}  // namespace

bool ReadLogEntries(const XmlDocument& doc, LocalTimeConverter toLocal, LogEntryList& list) {
  return ReadEntries(doc, toLocal, list, false);
}

bool BytesSource::ReadAt(uint64_t offset, size_t count, unsigned char* out) {
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  if (count) std::memcpy(out, bytes_.data() + offset, count);
  return true;
}

HistoryReading ReadHistoryFile(HistorySource& source, LocalTimeConverter toLocal, LogEntryList& list) {
  HistoryReading reading;
  const uint64_t size = source.Size();
  {
    XmlDocument doc;
    if (LoadAsItIs(source, size, doc, reading)) {
      reading.outcome = ReadEntries(doc, toLocal, list, true) ? HistoryOutcome::kRead : HistoryOutcome::kNoHistory;
      return reading;
    }
    if (reading.readFailed) return reading;
  }
  // A file that ends with its closing line is damaged elsewhere: nothing in it is trusted.
  unsigned char tail[kLogClosingBytes];
  if (size >= kLogClosingBytes && source.ReadAt(size - kLogClosingBytes, kLogClosingBytes, tail) &&
      IsLogClosingLine(tail, kLogClosingBytes))
    return reading;
  std::string bytes;
  if (!ReadAll(source, size, bytes)) {
    reading.readFailed = true;
    return reading;
  }
  const LogRepair plan = PlanLogRepair(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (plan.startAnew) return reading;
  bytes.resize(plan.offset);
  bytes += Utf16LeBytes(kLogClosingLine);
  XmlDocument kept;
  if (kept.LoadBytes(bytes.data(), bytes.size())) {
    std::string().swap(bytes);
    // Without a complete record the damaged file holds nothing to list.
    if (ReadEntries(kept, toLocal, list, true)) reading.outcome = HistoryOutcome::kRepaired;
  }
  return reading;
}

}  // namespace kelvo
