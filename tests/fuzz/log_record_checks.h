// What the history fuzz targets share: a local-time converter that fails now and then and
// gives numbers out of every range, and the check that a record's texts end inside their fields.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "frame/records.h"
#include "frame/text.h"
#include "records/history_reader.h"

namespace fuzz {

inline bool AnyCalendar(int64_t seconds, kelvo::LocalDateTime& out) {
  if (seconds % 7 == 0) return false;  // a converter may fail
  out = kelvo::LocalDateTime{static_cast<int>(seconds), -1, 99999, 0, 0, static_cast<int>(seconds % 60)};
  return true;
}

template <size_t N>
void CheckTerminated(const char16_t (&field)[N]) {
  if (kelvo::FieldLength(field, N) >= N - 1) std::abort();
}

inline void CheckLogRecord(const kelvo::CLogItem& record) {
  CheckTerminated(record.szDate);
  CheckTerminated(record.szTime);
  CheckTerminated(record.m_szTitle);
  CheckTerminated(record.m_szDescription);
}

}  // namespace fuzz
