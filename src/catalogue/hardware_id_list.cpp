#include "catalogue/hardware_id_list.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

void FitHardwareIdList(const char16_t* ids, size_t units, char16_t (&field)[512]) noexcept {
  constexpr size_t kRoom = 512;
  std::memset(field, 0, sizeof field);
  size_t written = 0;
  for (size_t at = 0; at < units && ids[at] != u'\0';) {
    size_t length = 0;
    while (at + length < units && ids[at + length] != u'\0') ++length;
    // Each id needs its own NUL and the list's closing NUL after it.
    const size_t kept = written == 0 ? std::min(length, kRoom - 2) : length;
    if (written + kept + 2 > kRoom) break;
    std::memcpy(field + written, ids + at, kept * sizeof(char16_t));
    written += kept + 1;
    at += length + 1;
  }
}

}  // namespace kelvo
