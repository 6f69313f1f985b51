// Any bytes as a whole log.xml, read as the listing reads it: piece by piece, with the repair of
// a cut tail. The reader never fails other than by its outcome, a list it does not replace is
// left as it was, and every record it keeps expands into fields that end inside their room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frame/log_entries.h"
#include "frame/records.h"
#include "frame/text.h"
#include "log_record_checks.h"
#include "records/history_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::LogEntryList list;
  kelvo::LogRecordParts earlier;
  earlier.title = u"earlier";
  if (!list.Append(earlier)) return 0;
  kelvo::BytesSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  const kelvo::HistoryReading reading = kelvo::ReadHistoryFile(source, fuzz::AnyCalendar, list);
  const bool replaced =
      reading.outcome == kelvo::HistoryOutcome::kRead || reading.outcome == kelvo::HistoryOutcome::kRepaired;
  if (reading.readFailed) std::abort();  // bytes in memory always read
  for (size_t i = 0; i < list.size(); ++i) {
    kelvo::CLogItem record{};
    list.ExpandInto(i, record);
    fuzz::CheckLogRecord(record);
    if (!replaced && (list.size() != 1 || kelvo::FieldText(record.m_szTitle) != u"earlier")) std::abort();
  }
  return 0;
}
