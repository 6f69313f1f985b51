// Real-shaped SMBIOS pieces for tests: structures with their string sets, tables, the "_SM_",
// "_SM3_" and "_DMI_" entry points, and firmware table dumps. Platform-free and header-only, for the native and the
// Windows suites alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace smbios_test {

using Bytes = std::vector<uint8_t>;

// One structure: type, formatted length (header included), the given formatted bytes by
// offset (the rest zero, the handle counting up), and its strings; no strings give two NULs.
inline Bytes Structure(uint8_t type, uint8_t length, std::initializer_list<std::pair<size_t, uint8_t>> fields,
                       std::initializer_list<std::string> strings) {
  static uint16_t handle = 0;
  Bytes s(length < 4 ? 4 : length, 0);
  s[0] = type;
  s[1] = length;
  ++handle;
  s[2] = static_cast<uint8_t>(handle);
  s[3] = static_cast<uint8_t>(handle >> 8);
  for (const auto& f : fields) s[f.first] = f.second;
  s.resize(length);
  for (const auto& text : strings) {
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
  }
  if (strings.size() == 0) s.push_back(0);
  s.push_back(0);
  return s;
}

// Type 0 with the version as string 2 (vendor first), as firmware lays it out.
inline Bytes Bios(const std::string& version) {
  return Structure(0, 0x18, {{0x04, 1}, {0x05, 2}}, {"Vendor", version});
}

// Type 1: manufacturer 1, product (model) 2, version 3, serial 4, SKU 5, family 6.
inline Bytes System(const std::string& model, const std::string& family, uint8_t length = 0x1B) {
  return Structure(1, length, {{0x04, 1}, {0x05, 2}, {0x06, 3}, {0x07, 4}, {0x19, 5}, {0x1A, 6}},
                   {"Maker", model, "1.0", "SN123", "SKU1", family});
}

// Type 2: manufacturer 1, product 2.
inline Bytes Baseboard(const std::string& product) {
  return Structure(2, 0x0F, {{0x04, 1}, {0x05, 2}}, {"Maker", product});
}

inline Bytes EndOfTable() { return Structure(127, 4, {}, {}); }

inline Bytes Table(std::initializer_list<Bytes> structures) {
  Bytes table;
  for (const auto& s : structures) table.insert(table.end(), s.begin(), s.end());
  return table;
}

inline void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An SMBIOS 2.x entry point (31 bytes): "_SM_", and the intermediate "_DMI_" at 0x10 whose
// length (0x16) and address (0x18) both readers use.
inline Bytes SmEntryPoint(uint32_t tableAddress, uint16_t tableLength) {
  Bytes e(0x1F, 0);
  e[0] = '_', e[1] = 'S', e[2] = 'M', e[3] = '_';
  e[5] = 0x1F, e[6] = 2, e[7] = 8;
  const char dmi[] = "_DMI_";
  for (int i = 0; i < 5; ++i) e[0x10 + i] = static_cast<uint8_t>(dmi[i]);
  PutU16(e, 0x16, tableLength);
  PutU32(e, 0x18, tableAddress);
  return e;
}

// A legacy DMI entry point (15 bytes): "_DMI_", length at 6, address at 8.
inline Bytes DmiEntryPoint(uint32_t tableAddress, uint16_t tableLength) {
  Bytes e(0x0F, 0);
  const char dmi[] = "_DMI_";
  for (int i = 0; i < 5; ++i) e[i] = static_cast<uint8_t>(dmi[i]);
  PutU16(e, 6, tableLength);
  PutU32(e, 8, tableAddress);
  return e;
}

// `bytes` with the byte at `at` set so that the `count` bytes from `start` sum to zero, as an
// entry point's checksum makes them.
inline Bytes WithChecksum(Bytes bytes, size_t at, size_t start, size_t count) {
  bytes[at] = 0;
  uint8_t sum = 0;
  for (size_t i = start; i < start + count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  bytes[at] = static_cast<uint8_t>(0x100 - sum);
  return bytes;
}

// An SMBIOS 3 entry point (24 bytes): "_SM3_", the table's maximum size at 0x0C and its 64-bit
// address at 0x10, with its checksum.
inline Bytes Sm3EntryPoint(uint64_t tableAddress, uint32_t tableMaxSize) {
  Bytes e(0x18, 0);
  const char anchor[] = "_SM3_";
  for (int i = 0; i < 5; ++i) e[i] = static_cast<uint8_t>(anchor[i]);
  e[6] = 0x18, e[7] = 3, e[8] = 2, e[0x0A] = 1;
  PutU32(e, 0x0C, tableMaxSize);
  PutU32(e, 0x10, static_cast<uint32_t>(tableAddress));
  PutU32(e, 0x14, static_cast<uint32_t>(tableAddress >> 32));
  return WithChecksum(e, 0x05, 0, 0x18);
}

// The dump `dmidecode --dump-bin` writes: the "_SM_" entry point (with both checksums) or the
// "_SM3_" one at offset 0, its table address set to 32, where the table follows.
inline Bytes DmidecodeDump(const Bytes& table, bool smbios3 = false) {
  constexpr uint32_t kTableOffset = 32;
  Bytes dump = smbios3 ? Sm3EntryPoint(kTableOffset, static_cast<uint32_t>(table.size()))
                       : WithChecksum(WithChecksum(SmEntryPoint(kTableOffset, static_cast<uint16_t>(table.size())),
                                                   0x15, 0x10, 0x0F),
                                      0x04, 0, 0x1F);
  dump.resize(kTableOffset, 0);
  dump.insert(dump.end(), table.begin(), table.end());
  return dump;
}

// What GetSystemFirmwareTable('RSMB', 0) returns: the RawSMBIOSData header, then the table.
inline Bytes RawSmbios(const Bytes& table) {
  Bytes raw = {0, 2, 8, 0, 0, 0, 0, 0};
  PutU32(raw, 4, static_cast<uint32_t>(table.size()));
  raw.insert(raw.end(), table.begin(), table.end());
  return raw;
}

// The firmware window at 0xF0000 with `entry` at `offset`; it grows past the window's 0xFFFE
// bytes when the entry does.
inline Bytes Window(size_t offset, const Bytes& entry) {
  Bytes w(0xFFFE, 0);
  if (offset + entry.size() > w.size()) w.resize(offset + entry.size(), 0);
  std::copy(entry.begin(), entry.end(), w.begin() + static_cast<std::ptrdiff_t>(offset));
  return w;
}

constexpr uint32_t kWindowAddress = 0xF0000;

}  // namespace smbios_test
