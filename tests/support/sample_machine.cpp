// sample_machine add|remove MACHINE.ini: puts the sample machine that MACHINE.ini describes
// into the Wine prefix (devices through SetupAPI, uninstall entries, the suite key with its
// applications, hotfix keys, the maker's installed-item list in the drivers folder), or takes
// all of it out again, with what installing the sample packages adds ([Cleanup]). The main
// job's scan and installations run between the two.
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "root_device.h"

namespace {

// The class of the sample devices.
const GUID kSampleClass = {0x8e61c0a4, 0x2f3b, 0x4d17, {0xb5, 0x6c, 0x19, 0x7a, 0x03, 0xe8, 0x4f, 0x92}};
const wchar_t* const kEnumerator = L"KELVOSAMPLE";
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t* const kSuite = L"SOFTWARE\\Varnik\\DASHWERK_II";
const std::wstring kHotfix = L"SOFTWARE\\Varnik\\Hotfix\\";

// Reads the INI file anew at each call and keeps nothing but its path. The path must be a full
// one: the profile functions look for a bare file name in the Windows folder, and Folder needs a
// backslash to cut at.
class Definition {
 public:
  explicit Definition(std::wstring path) : path_(std::move(path)) {}
  std::wstring Value(const std::wstring& section, const wchar_t* key) const {
    // A missing key reads as empty text, which the callers take as "not given". Longer values are
    // cut to 1023 characters.
    wchar_t text[1024] = {};
    GetPrivateProfileStringW(section.c_str(), key, L"", text, 1024, path_.c_str());
    return text;
  }
  // The sections PREFIX.1, PREFIX.2, ... that exist.
  std::vector<std::wstring> Numbered(const std::wstring& prefix) const {
    std::vector<std::wstring> sections;
    for (int n = 1;; ++n) {
      const std::wstring name = prefix + L"." + std::to_wstring(n);
      wchar_t probe[8];
      // Only presence is asked, so eight characters are enough: a section too long for them still
      // returns a count above zero. The first gap ends the list, so Device.1, Device.2 and
      // Device.4 give two sections, and a section without entries counts as a gap.
      if (GetPrivateProfileSectionW(name.c_str(), probe, 8, path_.c_str()) == 0) return sections;
      sections.push_back(name);
    }
  }
  std::wstring Folder() const { return path_.substr(0, path_.find_last_of(L'\\')); }

 private:
  std::wstring path_;
};

// Creates the key, with any parents it lacks, before it sets the value. The size includes the
// closing zero, as REG_SZ asks.
bool SetText(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LONG result = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return result == ERROR_SUCCESS;
}

std::wstring DriversFolder() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\system32\\drivers";
}

std::wstring SampleFolder() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  // The first three characters are the drive root: C:\windows gives C:\KelvoSample.
  return std::wstring(windows, 3) + L"KelvoSample";
}

// The maker's list, the marker of its import and what an import downloaded, whoever left them.
void RemoveInstalledItemFiles() {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((DriversFolder() + L"\\5517_VarnikCorp_*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The search returns bare file names, so the folder is put in front again.
    DeleteFileW((DriversFolder() + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Prints the outcome and hands it back, so that the caller can go on after a failed step, report
// every later one, and still end with a failure.
bool Check(bool ok, const std::wstring& what) {
  std::wprintf(L"  %ls%ls\n", ok ? L"" : L"FAILED: ", what.c_str());
  return ok;
}

// Puts the parts in one after another without undoing earlier ones when a step fails; Remove with
// the same INI file clears a half-made machine.
bool Add(const Definition& machine) {
  bool ok = true;
  const std::wstring exe = machine.Value(L"Suite", L"ExeName");
  if (!exe.empty()) ok &= Check(SetText(kSuite, L"ExeName", exe), L"suite key, ExeName " + exe);
  CreateDirectoryW(SampleFolder().c_str(), nullptr);
  for (const std::wstring& section : machine.Numbered(L"SuiteApplication")) {
    const std::wstring name = machine.Value(section, L"Name");
    const std::wstring folder = SampleFolder() + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    const bool written = WritePrivateProfileStringW(L"Setup", L"Version", machine.Value(section, L"Version").c_str(),
                                                    (folder + L"\\AppSetup.ini").c_str()) != FALSE;
    // The registry holds only the folder of the application; its version stands in the
    // AppSetup.ini there, so both must be written for the application to count as added.
    ok &= Check(written && SetText(std::wstring(kSuite) + L"\\" + name, L"AppSetup", folder),
                L"suite application " + name + L" " + machine.Value(section, L"Version"));
  }
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);  // to disk now
  for (const std::wstring& section : machine.Numbered(L"Device")) {
    const kelvo_test::RootDeviceDriver driver{machine.Value(section, L"DriverVersion"),
                                              machine.Value(section, L"DriverDate")};
    const std::wstring id = machine.Value(section, L"HardwareId");
    // A device left from an earlier add is reported as FAILED here, since RegisterRootDevice does
    // not accept an instance that exists.
    ok &= Check(
        kelvo_test::RegisterRootDevice(kSampleClass, kEnumerator, machine.Value(section, L"Instance"), {id}, &driver),
        L"device " + id + L", driver " + driver.version + L" of " + driver.date);
  }
  for (const std::wstring& section : machine.Numbered(L"Application")) {
    const std::wstring key = kUninstall + machine.Value(section, L"Key");
    const std::wstring name = machine.Value(section, L"DisplayName");
    const std::wstring version = machine.Value(section, L"DisplayVersion");
    bool made = SetText(key, L"DisplayName", name);
    // Without a version the value is not written at all, rather than written empty, which gives
    // the sample an entry that lacks DisplayVersion.
    if (!version.empty()) made &= SetText(key, L"DisplayVersion", version);
    ok &= Check(made, L"application " + name + (version.empty() ? L" (no DisplayVersion)" : L" " + version));
  }
  for (const std::wstring& section : machine.Numbered(L"Hotfix")) {
    const std::wstring title = machine.Value(section, L"Title");
    const std::wstring version = machine.Value(section, L"Version");
    ok &= Check(SetText(kHotfix + title, L"Version", version), L"hotfix " + title + L" " + version);
  }
  const std::wstring list = machine.Value(L"InstalledItemList", L"File");
  if (!list.empty()) {
    // A 32-bit process of a 64-bit system sees syswow64 here, which Wine's prefix lacks. A
    // marker of an earlier import would keep the list from being read.
    CreateDirectoryW(DriversFolder().c_str(), nullptr);
    RemoveInstalledItemFiles();
    // The name has to fit the pattern RemoveInstalledItemFiles deletes by, so that Remove finds
    // the copy. For the same reason the clearing above must come before the copying.
    const std::wstring target = DriversFolder() + L"\\5517_VarnikCorp_Sample.cab";
    ok &= Check(CopyFileW((machine.Folder() + L"\\" + list).c_str(), target.c_str(), FALSE) != FALSE,
                L"installed-item list " + list + L" as " + target);
  }
  return ok;
}

// Takes the names of keys and folders from the INI file, so it needs the one that add was given.
// Results of the deletions are not checked, as parts that were never added are simply not there.
void Remove(const Definition& machine) {
  const int devices = kelvo_test::RemoveRootDevices(kSampleClass, kEnumerator);
  std::wprintf(L"  %d sample devices removed\n", devices);
  for (const std::wstring& section : machine.Numbered(L"Application"))
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, (kUninstall + machine.Value(section, L"Key")).c_str());
  for (const std::wstring& section : machine.Numbered(L"Hotfix"))
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, (kHotfix + machine.Value(section, L"Title")).c_str());
  // What installing the sample packages may have added.
  for (int n = 1;; ++n) {
    // These entries hold whole paths below HKEY_LOCAL_MACHINE, unlike the application and hotfix
    // names above, which get a prefix. Key.1, Key.2 and so on are read up to the first one missing
    // or empty.
    const std::wstring key = machine.Value(L"Cleanup", (L"Key." + std::to_wstring(n)).c_str());
    if (key.empty()) break;
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  }
  // Deletes the whole subtree, so the key of each suite application goes with it.
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuite);
  for (const std::wstring& section : machine.Numbered(L"SuiteApplication")) {
    const std::wstring folder = SampleFolder() + L"\\" + machine.Value(section, L"Name");
    // RemoveDirectoryW takes only empty folders, hence the order: the file, its folder, and the
    // common folder after the loop. A folder that holds anything else stays.
    DeleteFileW((folder + L"\\AppSetup.ini").c_str());
    RemoveDirectoryW(folder.c_str());
  }
  RemoveDirectoryW(SampleFolder().c_str());
  RemoveInstalledItemFiles();
  std::wprintf(L"  applications, hotfixes, the suite key and the installed-item files removed\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wstring(argv[1]) != L"add" && std::wstring(argv[1]) != L"remove")) {
    std::fwprintf(stderr, L"usage: sample_machine add|remove MACHINE.ini\n");
    return 2;
  }
  wchar_t full[MAX_PATH] = {};
  // Makes the path full for Definition and checks that the file exists, because the profile
  // functions would read a missing file as one without entries and add would then succeed having
  // done nothing.
  if (!GetFullPathNameW(argv[2], MAX_PATH, full, nullptr) || GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) {
    std::fwprintf(stderr, L"sample_machine: %ls: no such file\n", argv[2]);
    return 2;
  }
  const Definition machine(full);
  if (std::wstring(argv[1]) == L"remove") {
    Remove(machine);
    return 0;
  }
  // Exit code 1 means that at least one step failed, while 2 is kept for a wrong call or a missing
  // file.
  return Add(machine) ? 0 : 1;
}
