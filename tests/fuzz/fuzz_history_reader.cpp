// Any bytes as log.xml: the history reader yields records whose texts end inside their fields,
// and the repair plan of the writer stays behind the header, inside the file, on a code unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/text.h"
#include "frame/xml_document.h"
#include "records/history_format.h"
#include "records/history_reader.h"

namespace {

bool AnyCalendar(int64_t seconds, kelvo::LocalDateTime& out) {
  if (seconds % 7 == 0) return false;  // a converter may fail
  out = kelvo::LocalDateTime{static_cast<int>(seconds), -1, 99999, 0, 0, static_cast<int>(seconds % 60)};
  return true;
}

template <size_t N>
void CheckTerminated(const char16_t (&field)[N]) {
  if (kelvo::FieldLength(field, N) >= N - 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::XmlDocument doc;
  if (doc.LoadBytes(data, size)) {
    kelvo::RecordList<kelvo::CLogItem> list;
    kelvo::ReadLogItems(doc, AnyCalendar, list);
    for (size_t i = 0; i < list.size(); ++i) {
      CheckTerminated(list[i].szDate);
      CheckTerminated(list[i].szTime);
      CheckTerminated(list[i].m_szTitle);
      CheckTerminated(list[i].m_szDescription);
    }
  }
  const kelvo::LogRepair plan = kelvo::PlanLogRepair(data, size);
  if (plan.startAnew != (size < kelvo::kLogHeaderBytes)) std::abort();
  if (!plan.startAnew && (plan.offset < kelvo::kLogHeaderBytes || plan.offset > size || plan.offset % 2 != 0))
    std::abort();
  return 0;
}
