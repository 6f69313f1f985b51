/*
 * Makes, changes and removes device nodes and writes the two driver values of their driver keys. A
 * new device is created in an empty set, given its hardware ids, registered, and only then given
 * its driver key. Later changes open a device by its instance id or find it by walking a set.
 * Registering and both kinds of update end in WriteDriverKey, so they leave the same values
 * behind.
 */
#include "root_device.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cwchar>

namespace kelvo_test {
namespace {

// Owns the set, so each early return below frees it. Copying is off because two owners would
// destroy one set twice.
struct DeviceSet {
  HDEVINFO set;
  explicit DeviceSet(HDEVINFO s) : set(s) {}
  ~DeviceSet() {
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
};

bool SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Creates the device's driver key or opens the one it has, so the same code serves a new device
// and an update. An empty or unparsable date is no failure: the version is written and
// DriverDateData stays as it was.
bool WriteDriverKey(HDEVINFO set, SP_DEVINFO_DATA& device, const RootDeviceDriver& driver) {
  const HKEY key = SetupDiCreateDevRegKeyW(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr);
  if (key == INVALID_HANDLE_VALUE) return false;
  bool ok = SetText(key, L"DriverVersion", driver.version);
  FILETIME date;
  if (!driver.date.empty() && DriverDateFileTime(driver.date, date))
    ok = ok && RegSetValueExW(key, L"DriverDateData", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&date),
                              sizeof date) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

}  // namespace

// "3/14/2023" gives month 3, day 14, year 2023. SystemTimeToFileTime turns down days that do not
// exist, such as 2/30, and applies no time zone, hence midnight UTC.
bool DriverDateFileTime(const std::wstring& date, FILETIME& time) {
  SYSTEMTIME day = {};
  unsigned month = 0, mday = 0, year = 0;
  if (std::swscanf(date.c_str(), L"%u/%u/%u", &month, &mday, &year) != 3) return false;
  day.wYear = static_cast<WORD>(year);
  day.wMonth = static_cast<WORD>(month);
  day.wDay = static_cast<WORD>(mday);
  return SystemTimeToFileTime(&day, &time) != FALSE;
}

bool RegisterRootDevice(const GUID& setupClass, const std::wstring& enumerator, const std::wstring& instance,
                        const std::vector<std::wstring>& ids, const RootDeviceDriver* driver) {
  DeviceSet devices(SetupDiCreateDeviceInfoList(&setupClass, nullptr));
  if (devices.set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  const std::wstring name = L"ROOT\\" + enumerator + L"\\" + instance;
  // With flags 0 the name is taken as the full instance id, so an instance that already exists
  // makes this call fail.
  if (!SetupDiCreateDeviceInfoW(devices.set, name.c_str(), &setupClass, nullptr, nullptr, 0, &device)) return false;
  bool ok = true;
  if (!ids.empty()) {
    std::wstring multi;
    // A multi-string ends each id with a zero and the list with one more: "A" and "BC" become A 0
    // B C 0 0, six units or 12 bytes.
    for (const std::wstring& id : ids) multi += id + L'\0';
    multi += L'\0';
    ok = SetupDiSetDeviceRegistryPropertyW(devices.set, &device, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(multi.data()),
                                           static_cast<DWORD>(multi.size() * sizeof(wchar_t))) != FALSE;
  }
  // SetupAPI makes a driver key only for a registered device, hence this order; a failure after
  // this point has to take the registration back.
  if (!ok || !SetupDiRegisterDeviceInfo(devices.set, &device, 0, nullptr, nullptr, nullptr)) return false;
  if (driver && !WriteDriverKey(devices.set, device, *driver)) {
    SetupDiRemoveDevice(devices.set, &device);
    return false;
  }
  return true;
}

bool UpdateRootDeviceDriver(const GUID& setupClass, const std::wstring& enumerator, const std::wstring& instance,
                            const RootDeviceDriver& driver) {
  DeviceSet devices(SetupDiCreateDeviceInfoList(&setupClass, nullptr));
  if (devices.set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  const std::wstring name = L"ROOT\\" + enumerator + L"\\" + instance;
  return SetupDiOpenDeviceInfoW(devices.set, name.c_str(), nullptr, 0, &device) &&
         WriteDriverKey(devices.set, device, driver);
}

int RemoveRootDevices(const GUID& setupClass, const std::wstring& enumerator) {
  DeviceSet devices(SetupDiGetClassDevsW(&setupClass, nullptr, nullptr, 0));
  if (devices.set == INVALID_HANDLE_VALUE) return 0;
  // The closing backslash keeps out enumerators that merely start with the same letters.
  const std::wstring prefix = L"ROOT\\" + enumerator + L"\\";
  int removed = 0;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.set, index, &device); ++index) {
    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    if (!SetupDiGetDeviceInstanceIdW(devices.set, &device, id, MAX_DEVICE_ID_LEN, nullptr)) continue;
    if (_wcsnicmp(id, prefix.c_str(), prefix.size()) != 0) continue;
    if (SetupDiRemoveDevice(devices.set, &device)) ++removed;
  }
  return removed;
}

int UpdateDeviceDrivers(const std::wstring& idPart, const RootDeviceDriver& driver) {
  DeviceSet devices(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
  if (devices.set == INVALID_HANDLE_VALUE) return 0;
  std::wstring wanted = idPart;
  CharUpperW(&wanted[0]);
  int updated = 0;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.set, index, &device); ++index) {
    wchar_t ids[1024] = {};
    // The size passed is one unit short of the zeroed buffer, so the text ends even if the stored
    // value does not. Reading it up to the first zero then takes just the first id of the list.
    if (!SetupDiGetDeviceRegistryPropertyW(devices.set, &device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(ids), sizeof ids - sizeof(wchar_t), nullptr))
      continue;
    std::wstring first = ids;
    if (first.empty()) continue;
    CharUpperW(&first[0]);
    if (first.find(wanted) != std::wstring::npos && WriteDriverKey(devices.set, device, driver)) ++updated;
  }
  return updated;
}

}  // namespace kelvo_test
