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
#include "records/history_reader.h"

namespace {

bool AnyCalendar(int64_t seconds, kelvo::LocalDateTime& out) {
  if (seconds % 5 == 0) return false;  // a converter may fail
  out = kelvo::LocalDateTime{static_cast<int>(-seconds), 13, 99999, -1, static_cast<int>(seconds), 61};
  return true;
}

template <size_t N>
void CheckTerminated(const char16_t (&field)[N]) {
  if (kelvo::FieldLength(field, N) >= N - 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::LogEntryList list;
  kelvo::LogRecordParts earlier;
  earlier.title = u"earlier";
  if (!list.Append(earlier)) return 0;
  kelvo::BytesSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  const kelvo::HistoryReading reading = kelvo::ReadHistoryFile(source, AnyCalendar, list);
  const bool replaced =
      reading.outcome == kelvo::HistoryOutcome::kRead || reading.outcome == kelvo::HistoryOutcome::kRepaired;
  if (reading.readFailed) std::abort();  // bytes in memory always read
  for (size_t i = 0; i < list.size(); ++i) {
    kelvo::CLogItem record{};
    list.ExpandInto(i, record);
    CheckTerminated(record.szDate);
    CheckTerminated(record.szTime);
    CheckTerminated(record.m_szTitle);
    CheckTerminated(record.m_szDescription);
    if (!replaced && (list.size() != 1 || kelvo::FieldText(record.m_szTitle) != u"earlier")) std::abort();
  }
  return 0;
}
