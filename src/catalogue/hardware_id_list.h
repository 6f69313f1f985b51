// Fitting a device's hardware-id list into the 1024 bytes of CHWInfo.m_szHWID. Platform-free.
#pragma once

#include <cstddef>

namespace kelvo {

// Writes the multi-string of `units` UTF-16 units at `ids` (each id ended by a NUL, the list
// by one more) into `field` of 512 units: every id that still fits whole, in order, the first
// always (cut to 510 characters if it is longer), and the double-NUL end. The rest of the
// field is zero. A list that fits is copied unchanged.
void FitHardwareIdList(const char16_t* ids, size_t units, char16_t (&field)[512]) noexcept;

}  // namespace kelvo
