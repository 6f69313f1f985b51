/*
 * Calls a function built as C to confirm the record sizes there, then checks sizes, offsets and
 * constants again as C++ sees them.
 */
#include <doctest/doctest.h>

#include "KelvoLIB.h"

extern "C" int kelvo_c_record_sizes_ok(void);

TEST_CASE("the header lays out the records the same in C and C++") {
  CHECK(kelvo_c_record_sizes_ok() == 1);
  CHECK(sizeof(CUpdateItem) == 169132);
  CHECK(offsetof(CUpdateItem, m_nDependence) == 4684);
  CHECK(offsetof(CLogItem, m_szDescription) == 282);
  CHECK(KELVO_MSG_DOWNLOAD_PROGRESS == 1124);
  CHECK(KELVO_MSG_FLASH_STEP == 1126);
  CHECK(static_cast<unsigned long>(KELVO_DL_FILE_WRITE_FAILED) == 0x80000011UL);
}
