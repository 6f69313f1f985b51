// Any bytes as log.xml: the history reader yields records whose texts end inside their fields,
// and the repair plan of the writer stays behind the header, inside the file, on a code unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/text.h"
#include "frame/xml_document.h"
#include "log_record_checks.h"
#include "records/history_format.h"
#include "records/history_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::XmlDocument doc;
  if (doc.LoadBytes(data, size)) {
    kelvo::RecordList<kelvo::CLogItem> list;
    kelvo::ReadLogItems(doc, fuzz::AnyCalendar, list);
    for (size_t i = 0; i < list.size(); ++i) fuzz::CheckLogRecord(list[i]);
  }
  const kelvo::LogRepair plan = kelvo::PlanLogRepair(data, size);
  if (plan.startAnew != (size < kelvo::kLogHeaderBytes)) std::abort();
  if (!plan.startAnew && (plan.offset < kelvo::kLogHeaderBytes || plan.offset > size || plan.offset % 2 != 0))
    std::abort();
  return 0;
}
