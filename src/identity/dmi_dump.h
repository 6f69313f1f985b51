// Firmware table dumps, as a publisher receives them from a customer's machine:
//  - what `dmidecode --dump-bin` writes: the SMBIOS 2.x "_SM_" entry point (with its "_DMI_"
//    part) or the SMBIOS 3 "_SM3_" entry point at offset 0, its table address rewritten to the
//    table's offset in the file (32);
//  - what GetSystemFirmwareTable('RSMB', 0) returns: the 8-byte RawSMBIOSData header
//    (calling method, major and minor version, DMI revision, 32-bit table length), then the
//    table.
// Platform-free; nothing outside the given bytes is read. The walk itself is the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace gs {

enum class DumpLayout { kSmbios2, kSmbios3, kRawSmbios };

struct DmiDump {
  DumpLayout layout;
  int major = 0;  // the SMBIOS version the dump states
  int minor = 0;
  size_t tableOffset = 0;  // where the structure table starts in the dump
  uint32_t tableSize = 0;
  // The "_SM_" entry point's "_DMI_" part, which the library's fallback looks for in physical
  // memory, names the same table.
  bool legacyEntryPoint = false;
};

struct DmiDumpResult {
  std::optional<DmiDump> dump;
  std::string problem;  // why the bytes were refused, for the person at the console
};

// The largest dump read: far above any real table (a few kilobytes), far below what would
// strain the process.
constexpr size_t kMaxDumpSize = 16 * 1024 * 1024;

// Finds the structure table in a dump of `size` bytes. Refused: an entry point whose checksum
// or length is wrong, a table that does not lie wholly inside the dump (for "_SM3_", whose
// length is a maximum, one that does not start inside it), an empty table, and bytes that
// are neither layout.
DmiDumpResult ReadDmiDump(const uint8_t* data, size_t size);

// "dmidecode dump, SMBIOS 2.8 entry point "_SM_"" and the like.
std::string DescribeDumpLayout(const DmiDump& dump);

}  // namespace gs
