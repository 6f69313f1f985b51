// The SMBIOS structure reader: obtains one structure table and walks it structure by
// structure, giving each structure's type, its bytes and its strings. It knows nothing about
// what the structures mean. Platform-free: the table comes from a variant's GetDmiBase, and
// the memory-scan variant reaches physical memory only through the callbacks it is given.
//
// Every read stays inside the table (or the mapping) it was given: a structure whose
// formatted area does not fit ends the walk, and a string without its NUL is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gs {

// Physical memory access: a readable view of `count` bytes at `address`, or null; and its
// release.
using MapMemFn = const uint8_t* (*)(uintptr_t address, uint32_t count);
using UnmapMemFn = void (*)(const uint8_t* view);
// Shows one of the reader's modal messages.
using MessageFn = void (*)(const char* text);

// One walk over one structure table.
class DmiHelp {
 public:
  DmiHelp(MapMemFn map, UnmapMemFn unmap) : MapMem(map), UnmapMem(unmap) {}
  virtual ~DmiHelp() = default;
  DmiHelp(const DmiHelp&) = delete;
  DmiHelp& operator=(const DmiHelp&) = delete;

  bool Open();
  void Close();
  bool IsOpen() const { return m_dmiBase != nullptr; }
  bool IsDone() const;
  void Next();
  int GetType() const;
  // The current structure's first byte. At least its header and its whole formatted area
  // (the length byte's count of bytes) lie inside the table.
  const uint8_t* GetBaseAddress() const;
  std::string GetString(int index) const;

 protected:
  // Obtains the table: its first structure, or null; its size through `size`.
  virtual const uint8_t* GetDmiBase(uint32_t& size) = 0;
  // Gives back what GetDmiBase obtained.
  virtual void Release() {}

  MapMemFn MapMem;
  UnmapMemFn UnmapMem;

 private:
  const uint8_t* End() const { return m_dmiBase + m_dmiSize; }
  bool IsOutOfBoundary(const uint8_t* position) const;
  const uint8_t* FindNextType(const uint8_t* position) const;

  const uint8_t* m_dmiBase = nullptr;
  const uint8_t* m_curTypeBase = nullptr;
  uint32_t m_dmiSize = 0;
};

// The table from physical memory: the "_SM_" entry point in the firmware window at 0xF0000,
// then the table it points to.
class DmiHelpByScanMem : public DmiHelp {
 public:
  DmiHelpByScanMem(MapMemFn map, UnmapMemFn unmap, MessageFn message) : DmiHelp(map, unmap), m_message(message) {}
  ~DmiHelpByScanMem() override { Release(); }

 protected:
  const uint8_t* GetDmiBase(uint32_t& size) override;
  void Release() override;

 private:
  // The entry point's table length and address, read inside the window or, when the entry
  // point lies at the window's very end, through a mapping of its own.
  bool ReadEntryPoint(uint16_t& length, uint32_t& address);
  const uint8_t* MapTable(uint32_t address, uint16_t length);
  void Fail(const char* text);

  MessageFn m_message;
  const uint8_t* m_window = nullptr;      // the firmware window's mapping
  const uint8_t* m_smbiosBase = nullptr;  // the entry point inside the window
  const uint8_t* m_linearAddr = nullptr;  // the table mapping as MapMem returned it
};

// A table already in memory, such as one read from a firmware table dump; the bytes stay the
// caller's and must outlive the walk.
class DmiHelpByTable : public DmiHelp {
 public:
  DmiHelpByTable(const uint8_t* table, uint32_t size) : DmiHelp(nullptr, nullptr), m_table(table), m_size(size) {}

 protected:
  const uint8_t* GetDmiBase(uint32_t& size) override;

 private:
  const uint8_t* m_table;
  uint32_t m_size;
};

// The position behind the NUL that ends the text at `position`, or `end` when the text runs
// to the end.
const uint8_t* FindNextString(const uint8_t* position, const uint8_t* end);

// The firmware window that holds the entry points.
constexpr uintptr_t kFirmwareWindow = 0xF0000;
constexpr uint32_t kFirmwareWindowSize = 0xFFFE;

// True when [address, address + count) stays below 4 GB, the reach of a 32-bit address.
bool FitsPhysicalRange(uint64_t address, uint64_t count);

}  // namespace gs
