#include "catalogue/hardware_inventory.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/hardware_id_list.h"
#include "frame/library_state.h"
#include "frame/text.h"
#include "frame/win_handle.h"

namespace kelvo {
namespace {

struct DeviceSetTraits {
  using pointer = HDEVINFO;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer set) noexcept { SetupDiDestroyDeviceInfoList(set); }
};
using UniqueDeviceSet = UniqueHandle<DeviceSetTraits>;

constexpr const wchar_t* kClassKey = L"SYSTEM\\CurrentControlSet\\Control\\Class";
// Room for a hardware-id list that fits the record's 1024 bytes, and more.
constexpr size_t kFirstIdBytes = 2048;

// The hardware-id multi-string into `buffer`, which keeps its size from device to device: one
// read where the list fits, and a read again with the size the device reports where it does
// not. The number of bytes read; 0 when the device has none.
size_t ReadHardwareIds(HDEVINFO set, SP_DEVINFO_DATA& device, std::vector<BYTE>& buffer) {
  DWORD needed = 0;
  while (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return 0;
    buffer.assign(needed, 0);
  }
  return std::min<size_t>(needed, buffer.size());
}

std::wstring DriverKeyName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t name[513] = {};  // one unit beyond the 1024 bytes passed keeps it terminated
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(name),
                                         1024, nullptr))
    return std::wstring();
  return name;
}

// Month/day/year of a file time, read as it is stored (UTC, no time-zone shift).
void ReadDriverDate(HKEY key, CHWInfo& record) {
  FILETIME stamp = {};
  DWORD cb = sizeof stamp;
  if (RegQueryValueExW(key, L"DriverDateData", nullptr, nullptr, reinterpret_cast<BYTE*>(&stamp), &cb) !=
      ERROR_SUCCESS)
    return;
  SYSTEMTIME date;
  if (!FileTimeToSystemTime(&stamp, &date)) return;
  wchar_t text[30];
  std::swprintf(text, 30, L"%02d/%02d/%04d", date.wMonth, date.wDay, date.wYear);
  CopyToField(record.m_szDate, reinterpret_cast<const char16_t*>(text));
}

void ReadDriverVersion(HKEY key, CHWInfo& record) {
  char16_t version[513] = {};  // the 1024 bytes passed, and a terminator beyond them
  DWORD cb = 1024;
  if (RegQueryValueExW(key, L"DriverVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(version), &cb) !=
      ERROR_SUCCESS)
    return;
  CopyToField(record.m_szVersion, version);
}

// Version and date from the driver key; both stay empty without one. Reading needs no more
// than the right to query values.
void ReadDriver(HDEVINFO set, SP_DEVINFO_DATA& device, CHWInfo& record) {
  const std::wstring driver = DriverKeyName(set, device);
  if (driver.empty()) return;
  const std::wstring path = std::wstring(kClassKey) + L"\\" + driver;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return;
  const UniqueRegKey key(opened);
  ReadDriverDate(key.get(), record);
  ReadDriverVersion(key.get(), record);
}

}  // namespace

int EnumerateSystemHWID() {
  const UniqueDeviceSet set(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
  if (!set) return 1;
  RecordList<CHWInfo> present;
  SP_DEVINFO_DATA device;
  device.cbSize = sizeof device;
  std::vector<BYTE> ids(kFirstIdBytes);
  std::vector<char16_t> units;
  DWORD error = ERROR_NOT_ENOUGH_MEMORY;
  for (DWORD index = 0;; ++index) {
    if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) {
      error = GetLastError();
      break;
    }
    const size_t bytes = ReadHardwareIds(set.get(), device, ids);
    if (bytes < sizeof(char16_t)) continue;
    units.resize(bytes / sizeof(char16_t));
    std::memcpy(units.data(), ids.data(), units.size() * sizeof(char16_t));
    CHWInfo* record = present.AppendZeroed();
    if (!record) break;
    FitHardwareIdList(units.data(), units.size(), record->m_szHWID);
    ReadDriver(set.get(), device, *record);
  }
  // A repeated inventory replaces the last one: the list holds the devices present now.
  Library().m_aSysHWInfo = std::move(present);
  return error == 0 || error == ERROR_NO_MORE_ITEMS ? 1 : 0;
}

}  // namespace kelvo
