#include "identity/dmi_fallback.h"

#include <cstring>
#include <string>

#include "identity/dmi_bytes.h"

namespace gs {
namespace {

constexpr size_t kMaxStrings = 255;
constexpr uint32_t kPage = 4096;

// The strings of one structure, numbered from 1, and the position behind its string set.
struct StringSet {
  std::string_view text[kMaxStrings + 1];
  size_t count = 0;
  size_t end = 0;  // the first byte of the next structure, or the table's size

  std::string_view Get(size_t number) const {
    return number >= 1 && number <= count ? text[number] : std::string_view();
  }
};

// Numbers the strings that begin at `start`. A text without its NUL inside the table is not
// numbered. The set ends with its closing NUL (two NULs when it holds no string).
StringSet ReadStrings(const uint8_t* table, size_t size, size_t start) {
  StringSet set;
  size_t p = start;
  while (p < size && table[p] != 0) {
    const void* nul = std::memchr(table + p, 0, size - p);
    if (!nul) {
      set.end = size;
      return set;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (table + p));
    if (set.count < kMaxStrings)
      set.text[++set.count] = std::string_view(reinterpret_cast<const char*>(table + p), length);
    p += length + 1;
  }
  // p stands on the closing NUL; a structure without strings has one more NUL behind it.
  if (set.count == 0 && p + 1 < size && table[p + 1] == 0) ++p;
  set.end = p < size ? p + 1 : size;
  return set;
}

}  // namespace

void WalkDmiFallbackTable(const uint8_t* table, size_t size, DmiFallbackSink& sink) {
  size_t position = 0;
  while (position + 1 < size) {
    const uint8_t type = table[position];
    const uint8_t length = table[position + 1];
    const size_t strings = position + length;
    if (strings >= size) return;
    const StringSet set = ReadStrings(table, size, strings);
    // A string number stands at offset 0x05, inside the formatted area when it is that long.
    const size_t numbered = length > 0x05 ? table[position + 0x05] : 0;
    if (type == 0 && !sink.HasBiosVersion()) sink.SetBiosVersion(set.Get(numbered));
    if (type == 1 && !sink.HasModelName()) sink.SetModelName(set.Get(numbered));
    if (type == 1 && !sink.HasFamilyName()) sink.SetFamilyName(set.Get(6));
    if (type == 2 && !sink.HasProductName()) {
      sink.SetProductName(set.Get(numbered));
      return;
    }
    position = set.end;  // always behind `strings`, so the walk moves on
  }
}

void ReadDmiFallback(MapMemFn map, UnmapMemFn unmap, DmiFallbackSink& sink) {
  const uint8_t* window = map(kFirmwareWindow, kFirmwareWindowSize);
  if (!window) return;
  const uint8_t* entry = nullptr;
  for (uint32_t offset = 0; offset < 0xFFFF && !entry; offset += 16)
    if (std::memcmp(window + offset, "_DMI_", 5) == 0) entry = window + offset;
  if (entry) {
    // The last field ends 12 bytes in, so an entry at 0xFFF0 still lies inside the window.
    const uint16_t length = ReadU16(entry + 6);
    const uint32_t address = ReadU32(entry + 8);
    const uint32_t first_page = address - address % kPage;
    const uint64_t span = (static_cast<uint64_t>(address) + length - first_page + kPage - 1) / kPage * kPage;
    if (FitsPhysicalRange(first_page, span)) {
      const uint8_t* pages = map(first_page, static_cast<uint32_t>(span));
      if (pages) {
        WalkDmiFallbackTable(pages + (address - first_page), length, sink);
        unmap(pages);
      }
    }
  }
  unmap(window);
}

}  // namespace gs
