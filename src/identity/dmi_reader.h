// The SMBIOS reader that callers use: the table from the operating system's firmware-table
// function when it exists (looked up once, at load), otherwise from physical memory through
// vkio.dll.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "identity/dmi.h"

namespace gs {

// GetSystemFirmwareTable's form.
using FirmwareTableFn = UINT(WINAPI*)(DWORD provider, DWORD id, void* buffer, DWORD size);

// The table from the firmware-table function ('RSMB'), behind the 8-byte RawSMBIOSData header.
class DmiHelpByAPI : public DmiHelp {
 public:
  explicit DmiHelpByAPI(FirmwareTableFn function) : DmiHelp(nullptr, nullptr), m_function(function) {}
  ~DmiHelpByAPI() override { Release(); }

 protected:
  const uint8_t* GetDmiBase(uint32_t& size) override;
  void Release() override;

 private:
  FirmwareTableFn m_function;
  std::vector<uint8_t> m_base;
};

class DmiReader {
 public:
  DmiReader();
  bool Open() { return m_help->Open(); }
  void Close() { m_help->Close(); }
  bool IsDone() const { return m_help->IsDone(); }
  void Next() { m_help->Next(); }
  int GetType() const { return m_help->GetType(); }
  const uint8_t* GetBaseAddress() const { return m_help->GetBaseAddress(); }
  std::string GetString(int index) const { return m_help->GetString(index); }
  // The walk itself, for code that reads any DmiHelp.
  DmiHelp& help() { return *m_help; }

 private:
  std::unique_ptr<DmiHelp> m_help;
};

// The callbacks of the memory-scan variant: MapMem and UnmapMem of vkio.dll.
const uint8_t* VkMapMem(uintptr_t address, uint32_t count);
void VkUnmapMem(const uint8_t* address);

// The firmware-table function found at load (null when the system lacks it).
FirmwareTableFn FirmwareTableFunction();

// Test seams: replace the firmware-table function (null chooses the memory-scan variant) and
// the modal message box; each returns the one it replaced.
FirmwareTableFn ReplaceFirmwareTableFunction(FirmwareTableFn function);
MessageFn ReplaceMessageBox(MessageFn show);

}  // namespace gs
