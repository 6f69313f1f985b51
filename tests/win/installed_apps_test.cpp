// Installed applications and the product mode over real keys of the private prefix.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/library_state.h"
#include "inventory/installed_apps.h"
#include "inventory/product_mode.h"
#include "test_support.h"

using namespace kelvo_test;
using kelvo::GetAPVersion;
using kelvo::GetDW2APVersion;
using kelvo::SetAPVersion;

namespace {

// Writes registry entries under HKEY_LOCAL_MACHINE, calls the library and compares what it lists
// or returns with what was written. The Registry fixture holds three uninstall entries and the
// suite key for one case and forgets the cached product mode at both ends, so cases do not see
// each other's answers. EnumerateInstalledAP puts names into a list global to the library, so it
// has to run before InstalledNames or Listed is asked. The version functions are called straight
// after the values are written, and ReadText reads their writes back from the registry itself.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kSuite = L"SOFTWARE\\Varnik\\DASHWERK_II";
const wchar_t* kRecorded = L"vpl3f0c9a42-8d1e-4c7b-a5e2-61b9d07f3c18";

// Writes `name` = `bytes` of `type` under HKLM\`key`, creating the key.
void SetValue(const std::wstring& key, const wchar_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
  HKEY k = nullptr;
  // An existing key is opened rather than emptied, so repeated calls add values to one entry.
  // REQUIRE ends the case here, because `k` is usable only after success.
  REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
          ERROR_SUCCESS);
  // The size is the exact byte count, so a text without a terminator or a value of another type
  // reaches the registry just as the case made it.
  RegSetValueExW(k, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(k);
}

void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& text, bool terminated = true) {
  std::vector<uint8_t> bytes = Utf16Bytes(text, false);
  // Two zero bytes are one UTF-16 terminator. An empty text is therefore stored as two bytes,
  // while `terminated` false stores the letters alone.
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  SetValue(key, name, REG_SZ, bytes);
}

// A missing value leaves the zeroed buffer as it is and reads as the empty string; the sort-key
// case relies on this for entries without a recorded version.
std::wstring ReadText(const std::wstring& key, const wchar_t* name) {
  wchar_t text[256] = {};
  DWORD cb = sizeof text;
  RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &cb);
  return text;
}

std::vector<std::wstring> InstalledNames() {
  std::vector<std::wstring> names;
  const auto& list = kelvo::Library().m_aInstalledAP;
  // Each name is copied out of the library's list, so the result stays valid when the list is
  // cleared or filled again.
  for (size_t i = 0; i < list.size(); ++i) names.push_back(reinterpret_cast<const wchar_t*>(list[i].m_szDisplayName));
  return names;
}

// The comparison is exact, case included, unlike the library's own search by name.
bool Listed(const std::wstring& name) {
  for (const auto& n : InstalledNames())
    if (n == name) return true;
  return false;
}

// Entries of our own in the uninstall list, and no suite key, for the life of a case.
struct Registry {
  ScopedRegistryKey a{kUninstall + L"KelvoTestA"};
  ScopedRegistryKey b{kUninstall + L"KelvoTestB"};
  ScopedRegistryKey c{kUninstall + L"KelvoTestC"};
  ScopedRegistryKey suite{kSuite};
  // The members are built before this body and destroyed after the destructor's, so the keys are
  // in place at both calls. doctest builds a new fixture for each subcase run, which gives each of
  // them a first reading of the mode.
  Registry() { kelvo::ForgetProductModeForTesting(); }
  ~Registry() { kelvo::ForgetProductModeForTesting(); }
};

}  // namespace

TEST_CASE_FIXTURE(Registry, "the uninstall list's usable display names, then the suite's applications") {
  SetText(kUninstall + L"KelvoTestA", L"DisplayName", L"Kelvo Tool");
  // Entries B and C have names that must not be listed: one is empty, the other is a DWORD instead
  // of text.
  SetText(kUninstall + L"KelvoTestB", L"DisplayName", L"");
  SetValue(kUninstall + L"KelvoTestC", L"DisplayName", REG_DWORD, {1, 0, 0, 0});
  SetText(kSuite + L"\\Kelvo Tool", L"AppSetup", L"C:\\x");
  SetText(kSuite + L"\\" + std::wstring(120, L's'), L"AppSetup", L"C:\\x");
  // The list belongs to the whole process, so names left by an earlier case would spoil the count
  // below.
  kelvo::Library().m_aInstalledAP.Clear();
  DebugCapture capture;
  CHECK(EnumerateInstalledAP(nullptr, nullptr) == 1);
  const std::vector<std::wstring> names = InstalledNames();
  int tool = 0;
  // Each comparison adds 0 or 1. A count is needed because Listed cannot tell one entry from two.
  for (const auto& n : names) tool += n == L"Kelvo Tool";
  CHECK(tool == 2);  // listed from both places
  CHECK_FALSE(Listed(L""));
  CHECK(Listed(std::wstring(98, L's')));  // a suite name is cut to 98 characters
  // The last name comes from the suite key, which shows that the suite's applications follow the
  // uninstall list.
  CHECK(names.back() == std::wstring(98, L's'));
  CHECK(capture.Contains(L"EnumerateDashwerk2AP - Add Kelvo Tool"));
}

TEST_CASE_FIXTURE(Registry, "display-name capacity: 99 characters fit, 100 do not, a missing terminator is fine") {
  struct Case {
    size_t length;
    bool terminated;
    bool listed;
  };
  // With its terminator a name of 99 characters takes 100 wide characters, or 200 bytes. A name of
  // 100 is refused even when it is stored without a terminator and is itself just 200 bytes long.
  const Case cases[] = {{99, true, true}, {100, true, false}, {99, false, true}, {100, false, false}};
  for (const Case& c : cases) {
    // The letter differs with the terminator, so the four names are distinct and one left from an
    // earlier turn cannot satisfy a later check.
    const std::wstring name(c.length, c.terminated ? L'n' : L'u');
    SetText(kUninstall + L"KelvoTestA", L"DisplayName", name, c.terminated);
    EnumerateInstalledAP(nullptr, nullptr);
    CHECK_MESSAGE(Listed(name) == c.listed, c.length << (c.terminated ? " terminated" : " unterminated"));
    // The entry has neither a recorded version nor a DisplayVersion, so the lookup fails whether
    // or not the name is listed. The last argument counts bytes: 100 wide characters are 200.
    CHECK(GetAPVersion(name.c_str(), std::vector<wchar_t>(100).data(), 200) == false);
  }
}

TEST_CASE_FIXTURE(Registry, "GetAPVersion: the recorded version over DisplayVersion, names in any case") {
  SetText(kUninstall + L"KelvoTestA", L"DisplayName", L"Kelvo Tool");
  SetText(kUninstall + L"KelvoTestA", L"DisplayVersion", L"1.0");
  wchar_t version[100] = L"old";
  CHECK(GetAPVersion(L"KELVO TOOL", version, sizeof version));
  CHECK(std::wstring(version) == L"1.0");
  // DisplayVersion stays at 1.0, so 2.5 can come only from the recorded value.
  SetText(kUninstall + L"KelvoTestA", kRecorded, L"2.5");
  CHECK(GetAPVersion(L"Kelvo Tool", version, sizeof version));
  CHECK(std::wstring(version) == L"2.5");

  SUBCASE("a version that does not fit the buffer fails and leaves it as it was") {
    // "2.5" needs four wide characters with its terminator, 8 bytes, and this buffer has 6.
    wchar_t small[3] = L"ab";
    CHECK_FALSE(GetAPVersion(L"Kelvo Tool", small, sizeof small));
    CHECK(std::wstring(small) == L"ab");
  }
  SUBCASE("SetAPVersion writes every entry of the name") {
    // The second entry differs in case alone, so one call must write to both keys.
    SetText(kUninstall + L"KelvoTestB", L"DisplayName", L"kelvo tool");
    CHECK(SetAPVersion(L"Kelvo Tool", L"3.0"));
    CHECK(ReadText(kUninstall + L"KelvoTestA", kRecorded) == L"3.0");
    CHECK(ReadText(kUninstall + L"KelvoTestB", kRecorded) == L"3.0");
    CHECK_FALSE(SetAPVersion(L"Nobody", L"1"));
  }
}

TEST_CASE_FIXTURE(Registry, "the maker's tools without an entry have the empty version, by a case-sensitive test") {
  wchar_t version[100] = L"x";
  CHECK(GetAPVersion(L"Varnik Nimbo Manager 2", version, sizeof version));
  // The "x" has been overwritten by a terminator: an empty version is a success here, not an
  // untouched buffer.
  CHECK(version[0] == 0);
  CHECK_FALSE(GetAPVersion(L"nimbo manager", version, sizeof version));
  CHECK_FALSE(GetAPVersion(nullptr, version, sizeof version));
}

TEST_CASE_FIXTURE(Registry, "GetDW2APVersion reads the application's AppSetup.ini") {
  TempFolder dir;
  SetText(kSuite + L"\\Kelvo Tool", L"AppSetup", dir.path());
  wchar_t version[100] = {};
  CHECK_FALSE(GetDW2APVersion(L"Kelvo Tool", version, sizeof version));  // no file yet
  // This creates the file, so the next failure is due to the missing section and no longer to a
  // missing file.
  WritePrivateProfileStringW(L"Other", L"Version", L"9", dir.File(L"AppSetup.ini").c_str());
  CHECK_FALSE(GetDW2APVersion(L"Kelvo Tool", version, sizeof version));  // no section "Setup"
  WritePrivateProfileStringW(L"Setup", L"Version", L"4.2.1", dir.File(L"AppSetup.ini").c_str());
  // With all three texts null the call stores nothing and asks Windows to flush its cached copy of
  // the file before the library reads it.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, dir.File(L"AppSetup.ini").c_str());
  CHECK(GetDW2APVersion(L"kelvo tool", version, sizeof version));
  CHECK(std::wstring(version) == L"4.2.1");
  CHECK_FALSE(GetDW2APVersion(L"Missing", version, sizeof version));
}

TEST_CASE_FIXTURE(Registry, "the product mode is read once from the suite's ExeName") {
  SUBCASE("no suite key: mode 2") {
    CHECK(kelvo::DW_Version() == 2);
    CHECK(std::wstring(kelvo::Return_PROGRAM_NAME()) == L"Varnik Update");
    // In mode 2 the path ends in another name than the program's; in mode 3 both are "Kelvo
    // Update".
    CHECK(std::wstring(kelvo::Return_REG_PROPERTY()) == L"SOFTWARE\\Varnik\\DASHWERK_II\\Simplo Update");
  }
  SUBCASE("Dashwerk3.exe in capitals: mode 3, kept after the key changes") {
    SetText(kSuite, L"ExeName", L"DASHWERK3.EXE");
    CHECK(kelvo::DW_Version() == 3);
    CHECK(std::wstring(kelvo::Return_PROGRAM_NAME()) == L"Kelvo Update");
    // The key now names the other program, but the mode already read is kept until it is
    // forgotten.
    SetText(kSuite, L"ExeName", L"Dashwerk2.exe");
    CHECK(kelvo::DW_Version() == 3);
    CHECK(std::wstring(kelvo::Return_REG_PROPERTY()) == L"SOFTWARE\\Varnik\\DASHWERK_II\\Kelvo Update");
  }
  SUBCASE("the suite key without ExeName: mode 2") {
    // Writing some other value creates the key, which separates a missing ExeName from a missing
    // key.
    SetText(kSuite, L"Other", L"x");
    CHECK(kelvo::DW_Version() == 2);
  }
}

TEST_CASE_FIXTURE(Registry, "names found by sort keys are the names lstrcmpiW finds, versions as a walk gives them") {
  // Composed and decomposed letters, in several cases: which of them lstrcmpiW calls equal is
  // the platform's to say, and the versions must follow its word.
  struct Entry {
    std::wstring key, name, recorded, displayVersion;
  };
  const Entry entries[] = {{L"KelvoTestA", L"Caf\u00e9 Tool", L"", L"1.0"},
                           {L"KelvoTestB", L"CAFE\u0301 TOOL", L"2.0", L"2.1"},
                           {L"KelvoTestC", L"Cafe Tool", L"", L"3.0"}};
  for (const Entry& e : entries) {
    SetText(kUninstall + e.key, L"DisplayName", e.name);
    // An empty `recorded` means that no value is written, so the entry lacks one rather than
    // having a blank one.
    if (!e.recorded.empty()) SetText(kUninstall + e.key, kRecorded, e.recorded);
    SetText(kUninstall + e.key, L"DisplayVersion", e.displayVersion);
  }
  const wchar_t* const names[] = {L"caf\u00e9 tool", L"Cafe\u0301 Tool", L"CAFE TOOL", L"Caf Tool"};
  for (const wchar_t* name : names) {
    // The walk of the rule: the recorded version of the last matching entry that has one,
    // else the DisplayVersion of the first. The registry lists the three keys in name order.
    std::wstring expected;
    // For "CAFE TOOL" the third entry matches and has no recorded version, so 3.0 is expected. If
    // the platform calls the first two entries equal, a name matching both expects 2.0 from the
    // second, not 1.0.
    for (const Entry& e : entries)
      if (lstrcmpiW(e.name.c_str(), name) == 0 && !e.recorded.empty()) expected = e.recorded;
    // Once `expected` is filled no later entry can replace it, so the first match wins. "Caf Tool"
    // matches nothing and leaves it empty, which means the call must fail.
    for (const Entry& e : entries)
      if (expected.empty() && lstrcmpiW(e.name.c_str(), name) == 0) expected = e.displayVersion;
    wchar_t version[100] = {};
    INFO("name " << std::string(name, name + wcslen(name)));
    CHECK(GetAPVersion(name, version, sizeof version) == !expected.empty());
    CHECK(std::wstring(version) == expected);
  }
  CHECK(SetAPVersion(L"caf\u00e9 TOOL", L"9.9"));
  for (const Entry& e : entries) {
    // Entries that do not match must keep what they had, which is the empty text where nothing was
    // recorded.
    const bool named = lstrcmpiW(e.name.c_str(), L"caf\u00e9 TOOL") == 0;
    CHECK(ReadText(kUninstall + e.key, kRecorded) == (named ? L"9.9" : e.recorded));
  }
}

TEST_CASE_FIXTURE(Registry, "an uninstall value longer than the first read is read whole") {
  const std::wstring longVersion(300, L'7');  // 602 bytes with its terminator
  SetText(kUninstall + L"KelvoTestA", L"DisplayName", L"Kelvo Tool");
  SetText(kUninstall + L"KelvoTestA", L"DisplayVersion", longVersion);
  std::vector<wchar_t> large(400), small(100);
  CHECK(GetAPVersion(L"Kelvo Tool", large.data(), 800));
  CHECK(std::wstring(large.data()) == longVersion);
  // 602 bytes do not fit into 200, and the call fails instead of handing back a shortened version.
  CHECK_FALSE(GetAPVersion(L"Kelvo Tool", small.data(), 200));
}
