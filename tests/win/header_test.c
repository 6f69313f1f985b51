/* The public header compiles as C, with its layout checks, and its records have the sizes a
 * C caller steps by. */
#include "KelvoLIB.h"

int kelvo_c_record_sizes_ok(void) {
  return sizeof(CUpdateItem) == 169132 && sizeof(CHWInfo) == 1284 && sizeof(CInstalledAP) == 200 &&
         sizeof(CInstalledItem) == 400 && sizeof(CLogItem) == 1306 && offsetof(CUpdateItem, m_aHWInfo) == 4780;
}
