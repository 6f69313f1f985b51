// Reading the update history log.xml into records. Platform-free: the conversion of a
// record's time into local calendar time is passed in by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/log_entries.h"
#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/xml_document.h"

namespace kelvo {

struct LocalDateTime {
  int year, month, day;      // month and day from 1
  int hour, minute, second;  // hour 0 to 23
};

// Turns seconds since 1970-01-01 00:00:00 UTC into local calendar time; false when it cannot.
using LocalTimeConverter = bool (*)(int64_t seconds, LocalDateTime& out);

// The C library's decimal conversion (atoi): leading white space, an optional sign, digits up
// to the first other character; 0 without digits; INT32_MIN or INT32_MAX when out of range.
int32_t DecimalToInt(std::string_view text) noexcept;

// Fills `record` from one child of the history's root: its attributes in document order
// ("time", "type", "status", "name") and its trimmed text as the description. False when the
// child carries an attribute of any other name, which makes it no record.
bool ReadLogItem(const XmlNode& child, LocalTimeConverter toLocal, CLogItem& record);

// Replaces the content of `list` with the records of the document: one per element inside a
// root named "logs", in document order. False, with `list` untouched, when the root is not
// "logs" or holds no element.
bool ReadLogItems(const XmlDocument& doc, LocalTimeConverter toLocal, RecordList<CLogItem>& list);

// The same into the library's compact list. Only elements are records: text or character
// data directly inside the root makes none, and a root without any element is no history.
bool ReadLogEntries(const XmlDocument& doc, LocalTimeConverter toLocal, LogEntryList& list);

// What reading a whole log.xml came to.
enum class HistoryOutcome {
  kRead,        // the file is a history: its records replace the list
  kRepaired,    // the file does not parse, but the complete records before its damaged tail
                // do, as the writer's repair would keep them: they replace the list
  kNoHistory,   // a document whose root is not "logs" or holds no record: the list stays
  kUnreadable,  // no document: the list stays
};

struct HistoryReading {
  HistoryOutcome outcome = HistoryOutcome::kUnreadable;
  bool readFailed = false;  // the bytes could not be read (kUnreadable)
  XmlParseError error;      // why the file as it is did not parse (kRepaired, kUnreadable)
};

// The bytes of a log.xml where they lie: in a file, or in memory.
class HistorySource {
 public:
  virtual ~HistorySource() = default;
  virtual uint64_t Size() = 0;
  // Reads `count` bytes from `offset` into `out`; false on a read error or a shortfall.
  virtual bool ReadAt(uint64_t offset, size_t count, unsigned char* out) = 0;
};

class BytesSource : public HistorySource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, size_t count, unsigned char* out) override;

 private:
  std::string_view bytes_;
};

// Reads a whole log.xml: UTF-16 with a byte-order mark as the writer makes it, read piece by
// piece so that its text is never held twice (the loader detects other encodings, read
// whole). A file that does not parse and does not end with the closing line was cut by an
// interrupted writer: the records up to its last complete record line are read, as the next
// append would keep them. Each record element leaves the document once read, so the memory of
// the document goes back while the list's grows.
HistoryReading ReadHistoryFile(HistorySource& source, LocalTimeConverter toLocal, LogEntryList& list);

}  // namespace kelvo
