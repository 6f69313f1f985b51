#include "identity/dmi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "identity/dmi_bytes.h"

// The reader's programming contracts: a debug build stops with the broken expression and the
// source name; a release build goes on with a harmless result.
#ifdef NDEBUG
#define DMI_REQUIRE(expr) ((void)0)
#else
#define DMI_REQUIRE(expr) ((expr) ? (void)0 : ContractBroken(#expr))
#endif

namespace gs {
namespace {

[[maybe_unused]] void ContractBroken(const char* expression) {
  std::fprintf(stderr, "DMI: requirement failed: %s\n", expression);
  std::abort();
}

constexpr uint8_t kEndOfTable = 127;
constexpr size_t kHeaderSize = 2;  // the type and length bytes a walk must be able to read

}  // namespace

const uint8_t* FindNextString(const uint8_t* position, const uint8_t* end) {
  const void* nul = position < end ? std::memchr(position, 0, static_cast<size_t>(end - position)) : nullptr;
  return nul ? static_cast<const uint8_t*>(nul) + 1 : end;
}

bool FitsPhysicalRange(uint64_t address, uint64_t count) { return address + count <= 0x100000000ULL; }

bool DmiHelp::Open() {
  DMI_REQUIRE(!IsOpen());
  if (IsOpen()) return true;
  uint32_t size = 0;
  const uint8_t* base = GetDmiBase(size);
  if (!base) {
    Release();
    return false;
  }
  m_dmiBase = base;
  m_dmiSize = size;
  m_curTypeBase = base;
  return true;
}

void DmiHelp::Close() {
  Release();
  m_dmiBase = nullptr;
  m_curTypeBase = nullptr;
  m_dmiSize = 0;
}

bool DmiHelp::IsOutOfBoundary(const uint8_t* position) const {
  if (position >= End()) return true;
  const size_t room = static_cast<size_t>(End() - position);
  // A structure whose header or formatted area runs past the end is not handed out.
  if (room < kHeaderSize || room < position[1]) return true;
  return position[0] == kEndOfTable;
}

bool DmiHelp::IsDone() const {
  DMI_REQUIRE(IsOpen());
  return !IsOpen() || IsOutOfBoundary(m_curTypeBase);
}

const uint8_t* DmiHelp::FindNextType(const uint8_t* position) const {
  if (End() - position < static_cast<ptrdiff_t>(kHeaderSize)) return End();
  const uint8_t length = position[1];
  if (End() - position <= length) return End();
  // One text always, then more while the byte reached is not the set's closing NUL; a
  // structure without strings is followed by two NULs, which the first skip and the test take.
  const uint8_t* p = FindNextString(position + length, End());
  while (p < End() && *p != 0) p = FindNextString(p, End());
  return p < End() ? p + 1 : End();
}

void DmiHelp::Next() {
  DMI_REQUIRE(IsOpen());
  if (!IsOpen()) return;
  m_curTypeBase = FindNextType(m_curTypeBase);
}

int DmiHelp::GetType() const {
  DMI_REQUIRE(!IsDone());
  return IsDone() ? kEndOfTable : m_curTypeBase[0];
}

const uint8_t* DmiHelp::GetBaseAddress() const {
  DMI_REQUIRE(!IsDone());
  return IsDone() ? nullptr : m_curTypeBase;
}

std::string DmiHelp::GetString(int index) const {
  DMI_REQUIRE(!IsDone());
  if (index <= 0 || IsDone()) return std::string();
  const uint8_t* p = m_curTypeBase + m_curTypeBase[1];
  for (int i = 1; i < index; ++i) {
    if (p >= End() || *p == 0) return std::string();  // the string set ended first
    p = FindNextString(p, End());
  }
  if (p >= End()) return std::string();
  const void* nul = std::memchr(p, 0, static_cast<size_t>(End() - p));
  if (!nul) return std::string();  // a text without its NUL inside the table
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(nul) - p));
}

const uint8_t* DmiHelpByTable::GetDmiBase(uint32_t& size) {
  size = m_size;
  return m_size ? m_table : nullptr;
}

const uint8_t* DmiHelpByScanMem::GetDmiBase(uint32_t& size) {
  m_window = MapMem(kFirmwareWindow, kFirmwareWindowSize);
  if (!m_window) {
    Fail("Can not find SMBIOS Header");
    return nullptr;
  }
  for (uint32_t offset = 0; offset < 0xFFFF; offset += 16) {
    if (std::memcmp(m_window + offset, "_SM_", 4) == 0) {
      m_smbiosBase = m_window + offset;
      break;
    }
  }
  uint16_t length = 0;
  uint32_t address = 0;
  if (!m_smbiosBase || !ReadEntryPoint(length, address)) {
    Fail("Can not find SMBIOS Header");
    return nullptr;
  }
  const uint8_t* table = MapTable(address, length);
  if (!table) {
    Fail("Can not map DMI header");
    return nullptr;
  }
  size = length;
  return table;
}

bool DmiHelpByScanMem::ReadEntryPoint(uint16_t& length, uint32_t& address) {
  constexpr uint32_t kFieldsEnd = 0x1C;  // the address at 0x18 is the last field read
  const uint32_t offset = static_cast<uint32_t>(m_smbiosBase - m_window);
  if (offset + kFieldsEnd <= kFirmwareWindowSize) {
    length = ReadU16(m_smbiosBase + 0x16);
    address = ReadU32(m_smbiosBase + 0x18);
    return true;
  }
  const uint8_t* entry = MapMem(kFirmwareWindow + offset, kFieldsEnd);
  if (!entry) return false;
  length = ReadU16(entry + 0x16);
  address = ReadU32(entry + 0x18);
  UnmapMem(entry);
  return true;
}

const uint8_t* DmiHelpByScanMem::MapTable(uint32_t address, uint16_t length) {
  const uint32_t remainder = address % 0x10000;
  if (FitsPhysicalRange(address, length)) {
    m_linearAddr = MapMem(address - remainder, length + remainder);
    if (m_linearAddr) return m_linearAddr + remainder;
    m_linearAddr = MapMem(address, length);
  }
  return m_linearAddr;
}

void DmiHelpByScanMem::Fail(const char* text) {
  if (m_message) m_message(text);
}

void DmiHelpByScanMem::Release() {
  if (m_linearAddr) UnmapMem(m_linearAddr);
  if (m_window) UnmapMem(m_window);
  m_linearAddr = nullptr;
  m_window = nullptr;
  m_smbiosBase = nullptr;
}

}  // namespace gs
