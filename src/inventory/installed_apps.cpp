#include "inventory/installed_apps.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "inventory/registry_text.h"
#include "inventory/suite_key.h"
#include "inventory/title_key.h"

namespace kelvo {
namespace {

constexpr DWORD kDisplayNameBytes = 200;
constexpr DWORD kAppSetupBytes = 520;
constexpr size_t kIniPathUnits = 260;
constexpr size_t kFirstReadUnits = 256;  // the first read of an uninstall value

std::wstring SubkeyPath(const wchar_t* parent, const wchar_t* name) {
  return std::wstring(parent) + L"\\" + name;
}

// Calls `visit(key)` for every uninstall entry that opens with `access`; false when the
// uninstall key itself does not open.
template <class Visit>
bool ForEachUninstallEntry(REGSAM access, Visit visit) {
  const UniqueRegKey list = OpenMachineKey(kUninstallKey, KEY_ENUMERATE_SUB_KEYS);
  if (!list) return false;
  wchar_t name[256];
  for (DWORD index = 0; EnumerateSubkeyName(list.get(), index, name); ++index) {
    const UniqueRegKey entry = OpenMachineKey(SubkeyPath(kUninstallKey, name).c_str(), access);
    if (entry) visit(entry.get());
  }
  return true;
}

std::optional<std::wstring> DisplayName(HKEY entry) {
  return ReadRegistryString(entry, L"DisplayName", kDisplayNameBytes);
}

bool IsToolWithoutVersion(const wchar_t* name) {
  for (const wchar_t* title : {L"Nimbo Manager", L"Nimbo Screen Setting", L"Zulva Mode"})
    if (wcsstr(name, title)) return true;
  return false;
}

// A display name read from the registry fits the field whole (the read checked it); a suite
// application's subkey name is cut to the field's 98 characters.
void AppendInstalledAP(const std::wstring& name) {
  CInstalledAP* record = Library().m_aInstalledAP.AppendZeroed();
  if (!record) return;
  const size_t length = std::min<size_t>(name.size(), 99);
  for (size_t i = 0; i < length; ++i) record->m_szDisplayName[i] = static_cast<char16_t>(name[i]);
}

}  // namespace

int EnumerateDashwerk2AP() {
  const UniqueRegKey suite = OpenMachineKey(kSuiteKey, KEY_ENUMERATE_SUB_KEYS);
  if (!suite) return 1;
  wchar_t name[256];
  for (DWORD index = 0; EnumerateSubkeyName(suite.get(), index, name); ++index) {
    if (!OpenMachineKey(SubkeyPath(kSuiteKey, name).c_str(), KEY_QUERY_VALUE)) continue;
    AppendInstalledAP(std::wstring(name).substr(0, 98));
    SendDebugString(L"EnumerateDashwerk2AP - Add %s", name);
  }
  return 1;
}

UninstallList::Value UninstallList::ReadValue(HKEY key, const wchar_t* name) {
  Value value;
  // Most values fit the first buffer; a longer one is read again with the size it reports.
  std::vector<wchar_t> data(kFirstReadUnits + 1, L'\0');
  DWORD cb = kFirstReadUnits * sizeof(wchar_t);
  LONG result = RegQueryValueExW(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data.data()), &cb);
  while (result == ERROR_MORE_DATA) {
    data.assign(cb / sizeof(wchar_t) + 1, L'\0');  // room for the reported bytes and a terminator
    result = RegQueryValueExW(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data.data()), &cb);
  }
  if (result != ERROR_SUCCESS) return value;
  value.present = true;
  value.storedBytes = cb;
  const size_t units = std::min<size_t>(cb / sizeof(wchar_t), data.size());
  size_t length = 0;
  while (length < units && data[length] != L'\0') ++length;
  value.text.assign(data.data(), length);
  return value;
}

// A read with the capacity's whole units as its buffer succeeds when the stored data fits
// them, and gives a text when one unit is left for the terminator (ReadRegistryText's rule).
bool UninstallList::Value::ReadsAsText(DWORD cbCapacity) const {
  const DWORD units = cbCapacity / sizeof(wchar_t);
  return present && type == REG_SZ && units > 0 && storedBytes <= units * sizeof(wchar_t) && text.size() < units;
}

bool UninstallList::HasDisplayName(const Entry& entry) { return entry.displayName.ReadsAsText(kDisplayNameBytes); }

UninstallList UninstallList::Read() {
  UninstallList list;
  list.opened_ = ForEachUninstallEntry(KEY_QUERY_VALUE, [&](HKEY entry) {
    Entry read{ReadValue(entry, L"DisplayName"), {}, {}};
    // An entry without a usable display name matches no name: its versions are never asked.
    if (HasDisplayName(read)) {
      read.recorded = ReadValue(entry, kRecordedVersionValue);
      read.displayVersion = ReadValue(entry, L"DisplayVersion");
    }
    list.entries_.push_back(std::move(read));
  });
  list.IndexNames();
  return list;
}

void UninstallList::IndexNames() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!HasDisplayName(entries_[i])) continue;
    NameKey name{std::string(), i};
    if (!TitleSortKey(entries_[i].displayName.text.c_str(), name.key)) {
      byName_.clear();
      return;  // looked up by comparison
    }
    byName_.push_back(std::move(name));
  }
  std::stable_sort(byName_.begin(), byName_.end(), [](const NameKey& a, const NameKey& b) { return a.key < b.key; });
  indexed_ = true;
}

bool UninstallList::Version(const wchar_t* lpszAPName, wchar_t* lpszAPVersion, DWORD cbAPVersion) const {
  if (!lpszAPName || !lpszAPVersion) return false;
  bool found = false;
  const auto consider = [&](const Entry& entry) {
    if (entry.recorded.ReadsAsText(cbAPVersion)) {
      StoreText(entry.recorded.text, lpszAPVersion);
      found = true;
    }
    if (!found && entry.displayVersion.ReadsAsText(cbAPVersion)) {
      StoreText(entry.displayVersion.text, lpszAPVersion);
      found = true;
    }
  };
  // Every entry of the name is visited in the registry's order: the recorded version of the
  // last one that has one wins.
  NameKey wanted{std::string(), 0};
  if (indexed_ && TitleSortKey(lpszAPName, wanted.key)) {
    const auto less = [](const NameKey& a, const NameKey& b) { return a.key < b.key; };
    const auto named = std::equal_range(byName_.begin(), byName_.end(), wanted, less);
    for (auto at = named.first; at != named.second; ++at) consider(entries_[at->entry]);
  } else {
    for (const Entry& entry : entries_)
      if (HasDisplayName(entry) && lstrcmpiW(entry.displayName.text.c_str(), lpszAPName) == 0) consider(entry);
  }
  if (!found && IsToolWithoutVersion(lpszAPName)) {
    if (cbAPVersion < sizeof(wchar_t)) return false;
    lpszAPVersion[0] = L'\0';
    found = true;
  }
  return found;
}

void ListInstalledApplications(const UninstallList& uninstall) {
  if (uninstall.opened()) {
    RecordList<CInstalledAP>& list = Library().m_aInstalledAP;
    list.Clear();
    uninstall.ForEachDisplayName([](const std::wstring& name) { AppendInstalledAP(name); });
  }
  EnumerateDashwerk2AP();
}

bool GetAPVersion(const wchar_t* lpszAPName, wchar_t* lpszAPVersion, DWORD cbAPVersion) {
  if (!lpszAPName || !lpszAPVersion) return false;
  return UninstallList::Read().Version(lpszAPName, lpszAPVersion, cbAPVersion);
}

bool GetDW2APVersion(const wchar_t* lpszAPName, wchar_t* lpszAPVersion, DWORD cbAPVersion) {
  if (!lpszAPName || !lpszAPVersion) return false;
  const UniqueRegKey suite = OpenMachineKey(kSuiteKey, KEY_ENUMERATE_SUB_KEYS);
  if (!suite) return false;
  const UniqueRegKey app = OpenMachineKey(SubkeyPath(kSuiteKey, lpszAPName).c_str(), KEY_QUERY_VALUE);
  if (!app) return false;
  const std::optional<std::wstring> folder = ReadRegistryString(app.get(), L"AppSetup", kAppSetupBytes);
  if (!folder || folder->empty()) return false;
  const std::wstring ini = *folder + L"\\AppSetup.ini";
  if (ini.size() >= kIniPathUnits) return false;  // the INI path has room for 259 characters
  const DWORD units = cbAPVersion / sizeof(wchar_t);
  if (units == 0) return false;
  return GetPrivateProfileStringW(L"Setup", L"Version", L"", lpszAPVersion, units, ini.c_str()) > 0;
}

bool SetAPVersion(const wchar_t* lpszAPName, const wchar_t* lpszAPVersion) {
  if (!lpszAPName || !lpszAPVersion) return false;
  return SetAPVersions({{lpszAPName, lpszAPVersion}});
}

bool SetAPVersions(const std::vector<ApplicationVersion>& versions) {
  // The last version given for each name is the one a call per pair would leave: found by the
  // names' sort keys, or by comparing the names where a key cannot be had.
  std::map<std::string, const wchar_t*> lastVersion;
  bool keyed = true;
  for (const ApplicationVersion& v : versions) {
    std::string key;
    if (!v.name || !v.version) continue;
    if (!TitleSortKey(v.name, key)) {
      keyed = false;
      break;
    }
    lastVersion[key] = v.version;
  }
  bool written = false;
  ForEachUninstallEntry(KEY_QUERY_VALUE | KEY_SET_VALUE, [&](HKEY entry) {
    const std::optional<std::wstring> shown = DisplayName(entry);
    if (!shown) return;
    const wchar_t* version = nullptr;
    std::string key;
    if (keyed && TitleSortKey(shown->c_str(), key)) {
      const auto named = lastVersion.find(key);
      if (named != lastVersion.end()) version = named->second;
    } else {
      for (const ApplicationVersion& v : versions)
        if (v.name && v.version && lstrcmpiW(shown->c_str(), v.name) == 0) version = v.version;
    }
    if (!version) return;
    const DWORD cb = static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t));
    RegSetValueExW(entry, kRecordedVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(version), cb);
    written = true;
  });
  return written;
}

bool RenewRecordedAPVersion(const wchar_t* lpszAPName, const wchar_t* lpszAPVersion) {
  if (!lpszAPName || !*lpszAPName || !lpszAPVersion) return false;
  bool written = false;
  ForEachUninstallEntry(KEY_QUERY_VALUE | KEY_SET_VALUE, [&](HKEY entry) {
    const std::optional<std::wstring> shown = DisplayName(entry);
    if (!shown || lstrcmpiW(shown->c_str(), lpszAPName) != 0) return;
    if (RegQueryValueExW(entry, kRecordedVersionValue, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
    const DWORD cb = static_cast<DWORD>((wcslen(lpszAPVersion) + 1) * sizeof(wchar_t));
    if (RegSetValueExW(entry, kRecordedVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszAPVersion), cb) ==
        ERROR_SUCCESS)
      written = true;
  });
  return written;
}

}  // namespace kelvo

extern "C" int WINAPI EnumerateInstalledAP(CInstalledAP** /*pAP*/, int* /*count*/) {
  // The result is 1 whatever happens; what was listed before a failure stays listed.
  return kelvo::GuardExport(L"EnumerateInstalledAP", 1, [] {
    kelvo::ListInstalledApplications(kelvo::UninstallList::Read());
    return 1;
  });
}
