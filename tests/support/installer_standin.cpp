// A stand-in installer for tests and sample packages: records how it was started and does what
// its arguments ask, copied under whatever name a package's commands use (setup.exe, inst.exe).
//
//   kelvo_installer [ARGUMENT...]
//     --sleep=MS       takes MS milliseconds before it ends
//     --wait-for=FILE  ends once FILE exists (gives up after 60 s, recording "gave-up")
//     --write=FILE     creates FILE (relative to the working folder) holding "installed"
//     --exit=CODE      ends with CODE (default 0)
//     --apply=FILE     makes the changes the INI file FILE (relative to the working folder)
//                      describes, as a real installer of the sample packages would:
//                        [Application] Key, DisplayName, DisplayVersion: the uninstall entry
//                          Key is replaced by one with that name and version;
//                        [Driver] HardwareId, DriverVersion, DriverDate: present devices whose
//                          first hardware id contains HardwareId get that driver.
//   Other arguments (/quiet, -s, ...) are only recorded.
//
// Record file: the environment variable KELVO_INSTALLER_LOG, else installer.log in the
// program's own folder. Lines, UTF-8, fields separated by tabs:
//   start <TAB> NAME <TAB> ARGUMENTS <TAB> WORKING FOLDER <TAB> CURDIR <TAB> SHOW STATE
//   applied <TAB> NAME <TAB> FILE <TAB> WHAT   (one line per change made)
//   end <TAB> NAME            (or gave-up <TAB> NAME)
#include <windows.h>

#include <cwchar>
#include <string>

#include "root_device.h"
#include "standin_record.h"

using namespace kelvo_standin;

namespace {

// The value of "--name=value" among the arguments, or empty.
std::wstring Option(int argc, wchar_t** argv, const std::wstring& name) {
  const std::wstring prefix = L"--" + name + L"=";
  for (int i = 1; i < argc; ++i)
    if (std::wcsncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return std::wstring();
}

bool WaitForFile(const std::wstring& file) {
  for (int waited = 0; waited < 60000; waited += 20) {
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  return false;
}

std::wstring IniText(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t text[512] = {};
  GetPrivateProfileStringW(section, key, L"", text, 512, file.c_str());
  return text;
}

// The uninstall entry as an upgrade leaves it: the old one, with whatever it recorded, goes.
bool ReplaceUninstallEntry(const std::wstring& key, const std::wstring& name, const std::wstring& version) {
  const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
  HKEY entry = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &entry, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const auto& value : {std::make_pair(L"DisplayName", name), std::make_pair(L"DisplayVersion", version)})
    ok &= RegSetValueExW(entry, value.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.second.c_str()),
                         static_cast<DWORD>((value.second.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(entry);
  return ok;
}

void Apply(const std::wstring& log, const std::wstring& name, const std::wstring& file) {
  const std::wstring key = IniText(file, L"Application", L"Key");
  if (!key.empty()) {
    const std::wstring version = IniText(file, L"Application", L"DisplayVersion");
    const bool ok = ReplaceUninstallEntry(key, IniText(file, L"Application", L"DisplayName"), version);
    AppendLine(log, L"applied\t" + name + L"\t" + file + L"\t" + (ok ? L"" : L"FAILED ") + L"application " + key +
                        L" " + version);
  }
  const std::wstring id = IniText(file, L"Driver", L"HardwareId");
  if (!id.empty()) {
    const kelvo_test::RootDeviceDriver driver{IniText(file, L"Driver", L"DriverVersion"),
                                              IniText(file, L"Driver", L"DriverDate")};
    const int devices = kelvo_test::UpdateDeviceDrivers(id, driver);
    AppendLine(log, L"applied\t" + name + L"\t" + file + L"\tdriver " + driver.version + L" for " +
                        std::to_wstring(devices) + L" devices of " + id);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring log = Variable(L"KELVO_INSTALLER_LOG");
  if (log.empty()) log = OwnFolder() + L"\\installer.log";
  const std::wstring name = OwnName();
  AppendLine(log, L"start\t" + name + L"\t" + RawArguments() + L"\t" + WorkingFolder() + L"\t" + Variable(L"CURDIR") +
                      L"\t" + std::to_wstring(ShowState()));

  const std::wstring sleep = Option(argc, argv, L"sleep");
  if (!sleep.empty()) Sleep(static_cast<DWORD>(_wtoi(sleep.c_str())));
  const std::wstring waitFor = Option(argc, argv, L"wait-for");
  if (!waitFor.empty() && !WaitForFile(waitFor)) {
    AppendLine(log, L"gave-up\t" + name);
    return 3;
  }
  const std::wstring write = Option(argc, argv, L"write");
  if (!write.empty()) {
    HANDLE file = CreateFileW(write.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, "installed", 9, &written, nullptr);
      CloseHandle(file);
    }
  }
  const std::wstring apply = Option(argc, argv, L"apply");
  if (!apply.empty())
    Apply(log, name, apply.find(L':') == std::wstring::npos ? WorkingFolder() + L"\\" + apply : apply);
  AppendLine(log, L"end\t" + name);
  return _wtoi(Option(argc, argv, L"exit").c_str());
}
