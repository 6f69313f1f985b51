// The small text rules of the catalogue: decimal numbers, dependence lists, the Windows tag and
// the os-list test. Platform-free.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/records.h"

namespace kelvo {

// The platform's text-to-integer rule: leading white space skipped, an optional sign, decimal
// digits up to the first other character; no digits give 0. Values beyond the 32-bit range
// saturate at its ends, as the C library's conversion does.
int32_t DecimalNumber(std::u16string_view text) noexcept;
// The same rule over UTF-8, where every character it reads is ASCII: gives what the UTF-16
// form of `text` gives.
int32_t DecimalNumber(std::string_view text) noexcept;

// Reads a comma-separated dependence list into `slots` from slot 0 on: a comma at the start
// of what remains, or no comma, makes the rest one last token (so "3,,7" gives 3 and 0). Slots
// after the last token keep their values; numbers after the 20th are ignored.
void ReadDependences(std::u16string_view text, std::array<int32_t, kMaxDependence>& slots) noexcept;

// The tag of a Windows version: major.minor as GetVersion reports them and whether the
// system is 64-bit. Empty for versions without a tag.
std::u16string_view OsTag(unsigned major, unsigned minor, bool is64) noexcept;

// True when one of the comma-separated pieces of `osList`, taken exactly, equals `tag`
// (case-sensitive). An empty list, or one ending in a comma, holds an empty piece.
bool OsListHas(std::u16string_view osList, std::u16string_view tag) noexcept;

}  // namespace kelvo
