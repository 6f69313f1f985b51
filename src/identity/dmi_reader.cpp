#include "identity/dmi_reader.h"

#include "identity/io.h"

namespace gs {
namespace {

constexpr DWORD kRawSmbiosProvider = 0x52534D42;  // 'RSMB'
constexpr DWORD kRawSmbiosHeaderSize = 8;

FirmwareTableFn LookUpFirmwareTable() {
  // Not imported: the function is absent before Windows XP SP2 and Server 2003 SP1.
  HMODULE kernel = GetModuleHandleA("Kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<FirmwareTableFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemFirmwareTable")));
}

// Resolved when the library is loaded, with the other module variables.
FirmwareTableFn g_firmwareTable = LookUpFirmwareTable();

void ShowModalMessage(const char* text) { MessageBoxA(nullptr, text, "DmiHelp", MB_OK); }

MessageFn g_messageBox = ShowModalMessage;

void ShowMessage(const char* text) { g_messageBox(text); }

}  // namespace

const uint8_t* DmiHelpByAPI::GetDmiBase(uint32_t& size) {
  const UINT needed = m_function(kRawSmbiosProvider, 0, nullptr, 0);
  if (needed <= kRawSmbiosHeaderSize) return nullptr;
  m_base.assign(needed, 0);
  const UINT returned = m_function(kRawSmbiosProvider, 0, m_base.data(), needed);
  // A table that grew between the two calls does not fit the buffer: nothing was returned.
  if (returned <= kRawSmbiosHeaderSize || returned > needed) return nullptr;
  size = returned - kRawSmbiosHeaderSize;
  return m_base.data() + kRawSmbiosHeaderSize;
}

void DmiHelpByAPI::Release() { std::vector<uint8_t>().swap(m_base); }

DmiReader::DmiReader() {
  if (g_firmwareTable)
    m_help = std::make_unique<DmiHelpByAPI>(g_firmwareTable);
  else
    m_help = std::make_unique<DmiHelpByScanMem>(VkMapMem, VkUnmapMem, ShowMessage);
}

const uint8_t* VkMapMem(uintptr_t address, uint32_t count) { return kelvo::MapMem(address, count); }

void VkUnmapMem(const uint8_t* address) { kelvo::UnmapMem(address); }

FirmwareTableFn FirmwareTableFunction() { return g_firmwareTable; }

FirmwareTableFn ReplaceFirmwareTableFunction(FirmwareTableFn function) {
  const FirmwareTableFn previous = g_firmwareTable;
  g_firmwareTable = function;
  return previous;
}

MessageFn ReplaceMessageBox(MessageFn show) {
  const MessageFn previous = g_messageBox;
  g_messageBox = show;
  return previous;
}

}  // namespace gs
