// Installed items, hotfixes and the updatable-item enumeration against the prefix's own
// registry, files in its drivers folder, root-enumerated devices and the HTTPS test server as
// the patch server. Cases that need a given firmware identity use the static library's
// firmware-table seam; the hand-out is read through KelvoLIB.dll as a front end reads it.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/library_state.h"
#include "identity/dmi_info.h"
#include "identity/dmi_reader.h"
#include "inventory/installed_items.h"
#include "inventory/product_mode.h"
#include "root_device.h"
#include "smbios_tables.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// Registration and removal both use this class and the enumerator below, which keeps the cleanup
// to the devices these cases made.
const GUID kDeviceClass = {0x3d2f7a10, 0x5c4e, 0x4b8a, {0x9e, 0x21, 0x47, 0x0b, 0x6c, 0x13, 0xa5, 0xd2}};
const wchar_t* const kEnumerator = L"KELVOSCAN";
// Ends with a backslash because a key name is appended directly; kHotfix has none, so its users
// add the separator.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kHotfix = L"SOFTWARE\\Varnik\\Hotfix";
// Name of the value under an application's uninstall key that holds the version an import or
// installation recorded. When present it wins over DisplayVersion in the next listing.
const wchar_t* const kRecorded = L"vpl3f0c9a42-8d1e-4c7b-a5e2-61b9d07f3c18";
// Given to each item that Item() builds, so that the operating system is not what decides whether
// an item applies.
const wchar_t* const kAllWindows =
    L"Win2K,WinXP,Win2003,WinXP(64),Vista,Vista(64),Win7,Win7(64),Win8,Win8(64),Win8_1,Win8_1(64),Win10,Win10(64)";

// RegCreateKeyExW also makes missing parent keys, so a case can write to a subkey of a key that
// does not exist yet.
void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY k = nullptr;
  REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
          ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: "1.0" takes 4 characters, 8 bytes.
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

// The call's result is not looked at: a missing value leaves the zeroed buffer as it was and reads
// as an empty text, the same as a value stored empty.
std::wstring ReadText(const std::wstring& key, const wchar_t* name) {
  wchar_t text[256] = {};
  DWORD cb = sizeof text;
  RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &cb);
  return text;
}

// The download tests' HTTPS server stands in for the patch server.
std::wstring ServerFolder() { return ProgramFolder() + L"\\..\\download_test"; }
// A fragment that ends in " HTTP" also pins the end of the requested address, not just its
// beginning.
bool Requested(const std::string& fragment) { return TestServerRequested(ServerFolder(), fragment); }

// Asks the library for the folder, so the test and the code under test look in the same place
// whatever the process's bitness.
std::wstring DriversFile(const std::wstring& name) { return kelvo::DriversFolder() + L"\\" + name; }

// The list the patch server serves to the request-mark case.
const wchar_t* const kServedList = L"5517_VarnikCorp_KV 5000#2.cab";

// The firmware-table function of the static library serves this table.
std::vector<uint8_t> g_firmware;
// Keeps the convention of GetSystemFirmwareTable: a null or too small buffer gets the needed size
// and no data, so a caller can ask first and fetch second. Another provider gets 0.
UINT WINAPI FakeFirmwareTable(DWORD provider, DWORD, void* buffer, DWORD size) {
  if (provider != 0x52534D42) return 0;
  if (!buffer || size < g_firmware.size()) return static_cast<UINT>(g_firmware.size());
  std::memcpy(buffer, g_firmware.data(), g_firmware.size());
  return static_cast<UINT>(g_firmware.size());
}
// Put in place of the library's message box, which would otherwise wait for a click in an
// unattended run.
void NoMessageBox(const char*) {}

// The texts go into the XML as they are, so a caller has to write "&" as "&amp;" itself. Further
// elements can be passed in `more`.
std::wstring Item(const std::wstring& title, const std::wstring& type, const std::wstring& version,
                  const std::wstring& more = L"") {
  return L"<item title=\"" + title + L"\"><os>" + kAllWindows + L"</os><type>" + type + L"</type><version>" + version +
         L"</version>" + more + L"</item>";
}

// The id is not escaped here either; an empty date still yields the attribute.
std::wstring Hwid(const std::wstring& id, const std::wstring& version, const std::wstring& date) {
  return L"<hwid version=\"" + version + L"\" date=\"" + date + L"\">" + id + L"</hwid>";
}

// A machine of the test's own: uninstall entries, the hotfix key, devices and files in the
// drivers folder made by the case and removed afterwards, no suite key (product mode 2,
// "Varnik Update"), the deployment settings with the test server as the patch server, and a
// firmware identity "KV-5000" with the firmware version 1.07 for the static library.
struct Machine {
  // The keys and settings are restored by their own destructors, which run after the body of
  // ~Machine, so Reset still works on the test's registry.
  ScopedRegistryKey a{kUninstall + L"KelvoScanA"};
  ScopedRegistryKey b{kUninstall + L"KelvoScanB"};
  ScopedRegistryKey suite{L"SOFTWARE\\Varnik\\DASHWERK_II"};
  ScopedRegistryKey hotfixes{kHotfix};
  // Must be declared before settings, which takes a pointer to its characters during
  // initialization.
  std::wstring patchServer = L"https://127.0.0.1:" + std::to_wstring(TestServerPort(ServerFolder()));
  DeploymentSettings settings{{L"FilePassword", DeploymentSettings::TestPassword()},
                              {L"KeyContainer", DeploymentSettings::TestContainer()},
                              {L"PatchServer", patchServer.c_str()}};
  TempFolder dir;
  // Keeps the previous function for the destructor to put back. The replacement is active before
  // the constructor's body fills g_firmware, so nothing may read the identity in between.
  gs::FirmwareTableFn firmware = gs::ReplaceFirmwareTableFunction(FakeFirmwareTable);
  gs::MessageFn box = gs::ReplaceMessageBox(NoMessageBox);

  Machine() {
    using namespace smbios_test;
    const Bytes table = Table({Bios("1.07"), System("KV-5000", "Family"), Baseboard("Board"), EndOfTable()});
    g_firmware = {0, 2, 8, 0, 0, 0, 0, 0};
    // The structures follow the eight header bytes set above; the fake function hands out both as
    // one block.
    g_firmware.insert(g_firmware.end(), table.begin(), table.end());
    // A 32-bit process of a 64-bit system sees syswow64 here, which Wine's prefix lacks.
    CreateDirectoryW(kelvo::DriversFolder().c_str(), nullptr);
    // Also run at the start, because a case that was cut short may have left files, devices or
    // cached state behind.
    Reset();
  }
  // Cleans up first and then gives the library its own functions back, so a later test sees
  // neither the fake firmware nor a silenced message box.
  ~Machine() {
    Reset();
    gs::ReplaceFirmwareTableFunction(firmware);
    gs::ReplaceMessageBox(box);
  }
  void Reset() {
    // The marker file is among what has to go: left in the drivers folder, it would suppress the
    // one-time import in the next case.
    RemoveInstalledItemFiles(kelvo::DriversFolder());
    // Only the list this test serves: the download tests use the same server folder.
    DeleteFileW((ServerFolder() + L"\\root\\" + kServedList).c_str());
    RemoveRootDevices(kDeviceClass, kEnumerator);
    // The product mode and the identity are remembered by the library once read. Without
    // forgetting them a case would see the values of the one before.
    kelvo::ForgetProductModeForTesting();
    kelvo::ForgetIdentity();
    kelvo::LibraryState& state = kelvo::Library();
    // These lists live as long as the process. The hotfix list in particular is kept when the
    // hotfix key is missing, so entries would carry over into the next case.
    state.m_aUpdateItem.Clear();
    state.m_aInstalledAP.Clear();
    state.m_aInstalledItem.Clear();
    state.m_aInstalledHotfix.Clear();
  }

  // An empty version leaves DisplayVersion out altogether instead of storing an empty text, which
  // gives an application without a version.
  void App(const std::wstring& key, const std::wstring& name, const std::wstring& version) {
    SetText(kUninstall + key, L"DisplayName", name);
    if (!version.empty()) SetText(kUninstall + key, L"DisplayVersion", version);
  }
  // Registers a device with a single hardware id and a driver of the given version and date, the
  // two values that a catalogue's driver item is compared with.
  void Device(const std::wstring& instance, const std::wstring& id, const std::wstring& version,
              const std::wstring& date) {
    const RootDeviceDriver driver{version, date};
    REQUIRE(RegisterRootDevice(kDeviceClass, kEnumerator, instance, {id}, &driver));
  }
  // The product is fixed as "Model X", which a case must pass to the enumeration to find these
  // items. Each call overwrites the same file, so a case has one catalogue at a time.
  std::wstring Catalogue(const std::wstring& items) {
    const std::wstring path = dir.File(L"catalogue.ide");
    REQUIRE(WriteCatalogueFile(path, L"<product name=\"Model X\">" + items + L"</product>"));
    return path;
  }
};

// Renders each entry as title, bar and version, so an entry without a version ends in the bar, as
// in "Only Name|". It reads the static library's list, not the DLL's.
std::vector<std::wstring> InstalledItems() {
  std::vector<std::wstring> items;
  const auto& list = kelvo::Library().m_aInstalledItem;
  for (size_t i = 0; i < list.size(); ++i)
    items.push_back(std::wstring(reinterpret_cast<const wchar_t*>(list[i].m_szTitle)) + L"|" +
                    reinterpret_cast<const wchar_t*>(list[i].m_szVersion));
  return items;
}

using Texts = std::vector<std::wstring>;

// The installed items after an application listing and an item listing, with the identity
// read as a front end would have it read.
Texts ListItems() {
  // Reads the identity first, because the model name "KV-5000" becomes part of the marker's file
  // name.
  GetModelName();
  // Has to come before the item listing, which takes its first entries from the applications found
  // here.
  EnumerateInstalledAP(nullptr, nullptr);
  CHECK(EnumerateInstalledItem(nullptr, nullptr) == 1);
  return InstalledItems();
}

void ServeFromPatchServer(const std::wstring& name, const std::wstring& xml) {
  REQUIRE(WriteBytes(ServerFolder() + L"\\root\\" + name, Utf16Bytes(xml, true)));
}

// One item for each rule of the import: a title that is also installed, an item with a hwid, which
// is passed over, a comment and an empty element to step across, and an upper-case tag that still
// counts as a name, without a version.
const wchar_t* const kList =
    L"<product>\r\n"
    L"  <item><name>Kelvo Tool</name><version>2.0</version></item>\r\n"
    L"  <item><name>Net Driver</name><hwid>PCI\\VEN_1</hwid><version>3</version></item>\r\n"
    L"  <!-- a comment --><empty/>\r\n"
    L"  <item><NAME>Only Name</NAME></item>\r\n"
    L"</product>\r\n";

// A front end's reading of a handed-out record: fields at their offsets.
struct RecordView {
  // Points into the block that was handed out and does not own it, so a view must not be used once
  // that block is freed.
  const BYTE* at;
  std::wstring Text(size_t offset) const { return reinterpret_cast<const wchar_t*>(at + offset); }
  int32_t Number(size_t offset) const {
    int32_t n;
    // Copied out instead of read through a cast pointer, so neither alignment nor aliasing rules
    // matter.
    std::memcpy(&n, at + offset, sizeof n);
    return n;
  }
};

// The stride is written as a number and not as sizeof, because front ends depend on this exact
// size: record 3 starts at 3 * 169132 = 507396. A changed structure then fails here instead of
// moving the test along with it.
RecordView Record(const CUpdateItem* items, int i) {
  return RecordView{reinterpret_cast<const BYTE*>(items) + static_cast<size_t>(i) * 169132};
}

// Offset 2 is the title and 3674 the installed version; the version on offer is a separate text at
// 402.
Texts Titles(const CUpdateItem* items, int count) {
  Texts titles;
  for (int i = 0; i < count; ++i) titles.push_back(Record(items, i).Text(2) + L"|" + Record(items, i).Text(3674));
  return titles;
}

}  // namespace

TEST_CASE_FIXTURE(Machine, "installed items: applications, then the list's items, then the product; imported once") {
  App(L"KelvoScanA", L"Kelvo Tool", L"1.0");
  App(L"KelvoScanB", L"Versionless App", L"");
  // Placed before the first listing, while no marker exists, since that is the only time the
  // import looks for a list.
  REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Import.cab"), Utf16Bytes(kList, true)));
  // Held by pointer so that this capture can end before the subcase opens its own.
  std::unique_ptr<DebugCapture> capture = std::make_unique<DebugCapture>();
  // The application without a version is missing from the result, and only a debug line tells of
  // it.
  const Texts items = ListItems();
  // The application's own entry comes before the list item of the same title; the driver
  // item is not taken, an item without version is.
  CHECK(items == Texts{L"Kelvo Tool|1.0", L"Kelvo Tool|2.0", L"Only Name|", L"Varnik Update|"});
  CHECK(ReadText(kUninstall + L"KelvoScanA", kRecorded) == L"2.0");  // the later entry's version is left
  CHECK(FileExists(DriversFile(L"5517_VarnikCorp_KV-5000.vpl")));
  CHECK(capture->Contains(L"EnumerateInstalledItem - do once..."));
  CHECK(capture->Contains(L"EnumerateInstalledItem - Get no version for Versionless App"));
  CHECK(capture->Contains(L"Varnik Simplo Update Version : "));
  capture.reset();

  SUBCASE("the next listing starts afresh, finds the recorded version and imports nothing") {
    DebugCapture again;
    // The recorded 2.0 now stands in for DisplayVersion 1.0, so the import lasts for an installed
    // application. "Only Name" is gone because no uninstall entry exists to record it in.
    CHECK(ListItems() == Texts{L"Kelvo Tool|2.0", L"Varnik Update|"});
    CHECK_FALSE(again.Contains(L"do once"));
  }
}

TEST_CASE_FIXTURE(Machine, "the one-time import: marker, list file, request mark and download") {
  App(L"KelvoScanA", L"Kelvo Tool", L"1.0");
  // Its name ends in the model name, so the marker holds for this model only.
  const std::wstring marker = DriversFile(L"5517_VarnikCorp_KV-5000.vpl");
  SUBCASE("marker present: no import, even with a list file") {
    // An empty file is enough: the marker counts by being there, not by its content.
    REQUIRE(WriteBytes(marker, {}));
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Import.cab"), Utf16Bytes(kList, true)));
    DebugCapture capture;
    CHECK(ListItems() == Texts{L"Kelvo Tool|1.0", L"Varnik Update|"});
    CHECK_FALSE(capture.Contains(L"do once"));
  }
  SUBCASE("nothing to import: the marker is made all the same, and later listings do not try again") {
    ListItems();
    // Making the marker even without a list keeps later listings from searching again.
    CHECK(FileExists(marker));
    DebugCapture capture;
    ListItems();
    CHECK_FALSE(capture.Contains(L"do once"));
  }
  SUBCASE("a list whose document element is Product holds no items") {
    // Differs from kList in the case of the document element, and that alone makes its item go
    // unread, although the element names inside an item match in either case.
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Import.cab"),
                       Utf16Bytes(L"<Product><i><name>X</name></i></Product>", true)));
    CHECK(ListItems() == Texts{L"Kelvo Tool|1.0", L"Varnik Update|"});
    CHECK(FileExists(marker));
  }
  SUBCASE("a list that is no XML: the parse error lines, no items, the marker") {
    // Three bytes, cut off within the first tag. The failed list still gets its marker, so it is
    // not parsed again at each listing.
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Import.cab"), {'<', 'p', 'r'}));
    DebugCapture capture;
    CHECK(ListItems() == Texts{L"Kelvo Tool|1.0", L"Varnik Update|"});
    CHECK(capture.Contains(L"XML Parsing Error 0x"));
    CHECK(FileExists(marker));
  }
  SUBCASE("a list file and a request mark: the list is used, nothing downloaded") {
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Import.cab"), Utf16Bytes(kList, true)));
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Both.mrk"), {}));
    // The four are the application, the two items taken from kList and the product's own entry.
    CHECK(ListItems().size() == 4);
    CHECK_FALSE(Requested("5517_VarnikCorp_Both"));
  }
  SUBCASE("only a request mark: the list of its name is downloaded from the patch server and imported") {
    // The name keeps its characters: the address escapes them, so "#" does not end the path.
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_KV 5000#2.mrk"), {}));
    // The list must be on the server before the listing starts, because the download happens
    // within it.
    ServeFromPatchServer(kServedList, kList);
    DebugCapture capture;
    CHECK(ListItems() == Texts{L"Kelvo Tool|1.0", L"Kelvo Tool|2.0", L"Only Name|", L"Varnik Update|"});
    // The space becomes %20 and "#" becomes %23. Unescaped, "#" would start a fragment and the
    // server would be asked for a name ending at "KV 5000".
    CHECK(Requested("GET /pub/Varnik/Patchline/Patch/5517_VarnikCorp_KV%205000%232.cab HTTP"));
    CHECK(FileExists(DriversFile(L"5517_VarnikCorp_KV 5000#2.cab")));
    CHECK(capture.Contains(L"EnumerateInstalledItem - DownloadFile: " + DriversFile(L"5517_VarnikCorp_KV 5000#2.cab")));
    CHECK(FileExists(marker));
  }
  SUBCASE("a request mark whose list the server does not have: no items, the marker") {
    REQUIRE(WriteBytes(DriversFile(L"5517_VarnikCorp_Missing.mrk"), {}));
    CHECK(ListItems() == Texts{L"Kelvo Tool|1.0", L"Varnik Update|"});
    // Shows that the download was tried, so the empty result comes from the server's answer and
    // not from an overlooked mark. The marker that follows means it is tried once.
    CHECK(Requested("GET /pub/Varnik/Patchline/Patch/5517_VarnikCorp_Missing.cab HTTP"));
    CHECK(FileExists(marker));
  }
}

TEST_CASE_FIXTURE(Machine, "a model name with characters no file name holds gives a marker name that does") {
  // Backslashes and the asterisk each become an underscore while the dots stay, giving
  // KV_.._5000_. With its separators gone, the ".." can no longer lead out of the drivers folder.
  SetApUsingModelName(L"KV\\..\\5000*");
  EnumerateInstalledAP(nullptr, nullptr);
  EnumerateInstalledItem(nullptr, nullptr);
  CHECK(FileExists(DriversFile(L"5517_VarnikCorp_KV_.._5000_.vpl")));
}

TEST_CASE_FIXTURE(Machine, "hotfixes: subkeys with a non-empty text Version; a missing key keeps the list") {
  // An entry made by hand, while the hotfix key is still absent, to show that the listing leaves
  // the old list alone in that case.
  kelvo::CInstalledItem* kept = kelvo::Library().m_aInstalledHotfix.AppendZeroed();
  kept->m_szTitle[0] = u'K';
  CHECK(kelvo::EnumerateInstalledHotfix() == 1);
  CHECK(kelvo::Library().m_aInstalledHotfix.size() == 1);

  SetText(kHotfix + L"\\KB1", L"Version", L"2");
  SetText(kHotfix + L"\\KB2", L"Version", L"");
  SetText(kHotfix + L"\\KB3", L"Other", L"1");
  // Longer than the title field takes: of the 120 characters 98 are kept.
  SetText(kHotfix + L"\\" + std::wstring(120, L'k'), L"Version", L"3");
  CHECK(kelvo::EnumerateInstalledHotfix() == 1);
  const auto& list = kelvo::Library().m_aInstalledHotfix;
  // The hand-made entry is gone as well: once the key exists, the list is built anew. KB2 with its
  // empty Version and KB3 without one are left out.
  REQUIRE(list.size() == 2);
  CHECK(std::wstring(reinterpret_cast<const wchar_t*>(list[0].m_szTitle)) == L"KB1");
  CHECK(std::wstring(reinterpret_cast<const wchar_t*>(list[1].m_szTitle)) == std::wstring(98, L'k'));
  // The title matches regardless of case, and the result points at the list's own entry, not at a
  // copy. With another item type the same title finds nothing.
  CHECK(kelvo::GetInstalledHotfix(ITEMTYPE_HOTFIX, L"kb1") == &list[0]);
  CHECK(kelvo::GetInstalledHotfix(ITEMTYPE_AP, L"KB1") == nullptr);
}

TEST_CASE_FIXTURE(Machine, "without an identity call the enumeration reads the identity for firmware and marker") {
  // The firmware reports 1.07, so the equal version is not offered and 1.08 is.
  const std::wstring catalogue = Catalogue(Item(L"BIOS", L"BIOS", L"1.07") + Item(L"BIOS new", L"BIOS", L"1.08"));
  CUpdateItem* items = nullptr;
  int count = 0;
  // Called with no earlier identity or listing call, so it must do both itself; the marker checked
  // below carries the model name it read.
  EnumerateUpdatableItem(catalogue.c_str(), L"Model X", &items, &count);
  REQUIRE(count == 1);
  CHECK(Titles(items, count) == Texts{L"BIOS new|1.07"});
  CHECK(FileExists(DriversFile(L"5517_VarnikCorp_KV-5000.vpl")));
  // The block belongs to the caller, who frees it from the process heap.
  HeapFree(GetProcessHeap(), 0, items);
}

TEST_CASE_FIXTURE(Machine, "through the DLL: what applies, field by field, and what an installation changes") {
  App(L"KelvoScanA", L"Kelvo Tool", L"1.0");
  SetText(kHotfix + L"\\KB100", L"Version", L"1");
  Device(L"NET", L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1", L"7.1.0", L"12/20/2016");
  // Names only part of the device's id, without "PCI\" and the subsystem, so a match must accept a
  // portion of the full id.
  const std::wstring net = L"VEN_10EC&amp;DEV_8168";
  const std::wstring catalogue =
      Catalogue(Item(L"Kelvo Tool", L"AP", L"2.5",
                     L"<size>2411724</size><reboot>1</reboot><index>7</index><dependence>3,5</dependence>"
                     L"<zip-path>/pub/Varnik/Patchline/Patch/Tool.zip</zip-path>"
                     L"<description lang=\"1033\" title=\"Kelvo Tool 2.5\">Faster.</description>") +
                Item(L"Absent App", L"AP", L"1") + Item(L"KB100", L"Hotfix", L"2") + Item(L"KB200", L"Hotfix", L"1") +
                Item(L"Net Driver", L"driver", L"7.2.0", Hwid(net, L"7.2.0", L"01/05/2017")) +
                Item(L"Net Driver Later", L"driver", L"7.1.0", Hwid(L"DEV_8168", L"7.1.0", L"01/05/2017")) +
                Item(L"Net Driver Older", L"driver", L"7.1.0", Hwid(net, L"7.1.0", L"12/01/2016")) +
                Item(L"Absent Driver", L"driver", L"1", Hwid(L"VEN_DEAD&amp;DEV_BEEF", L"9", L"")) +
                Item(L"Notes", L"-", L"1") + Item(L"NOTES", L"Hotfix", L"1"));
  // The DLL keeps its own state, apart from the static library's, and the replaced firmware
  // function does not reach it, so this case has no firmware item.
  FreshLibrary lib;
  const auto enumerate = lib.Get<void(WINAPI*)(LPCWSTR, LPCWSTR, CUpdateItem**, int*)>("EnumerateUpdatableItem");
  CUpdateItem* items = nullptr;
  int count = 0;
  enumerate(catalogue.c_str(), L"Model X", &items, &count);
  // Six of ten apply. Out go the application and the driver that are not present, the driver dated
  // 12/01/2016 against the installed 12/20/2016 at equal version, and "NOTES", which repeats an
  // earlier title in other case. KB200 stays: a hotfix is offered when it is not installed.
  REQUIRE(count == 6);
  CHECK(Titles(items, count) ==
        Texts{L"Kelvo Tool|1.0", L"KB100|1", L"KB200|", L"Net Driver|7.1.0", L"Net Driver Later|7.1.0", L"Notes|"});
  const RecordView tool = Record(items, 0);
  CHECK(tool.at[0] == ITEMTYPE_AP);
  CHECK(tool.Text(202) == L"Kelvo Tool 2.5");
  CHECK(tool.Text(402) == L"2.5");
  CHECK(tool.Text(602) == L"Faster.");
  CHECK(tool.Text(1626) == L"/pub/Varnik/Patchline/Patch/Tool.zip");
  CHECK(tool.Number(4676) == 2411724);
  CHECK(tool.Number(4680) == 7);
  // The text "3,5" is split into consecutive 4-byte numbers, 3 here and 5 in the next slot.
  CHECK(tool.Number(4684) == 3);
  CHECK(tool.Number(4688) == 5);
  CHECK(tool.Number(4764) == 1);
  CHECK(tool.Number(4776) == 0);
  const RecordView driver = Record(items, 3);
  CHECK(driver.at[0] == ITEMTYPE_DRIVER);
  // Number of hardware ids in the record; the application above has 0.
  CHECK(driver.Number(4776) == 1);
  CHECK(driver.Text(4780) == L"VEN_10EC&DEV_8168");
  // Each id starts with 1024 bytes of id text, then 200 bytes of version, then the date, hence the
  // offsets 1024 and 1224.
  CHECK(driver.Text(4780 + 1024) == L"7.2.0");
  CHECK(driver.Text(4780 + 1224) == L"01/05/2017");
  const std::wstring title = tool.Text(2);
  HeapFree(GetProcessHeap(), 0, items);

  // What an installation records: the hotfix's new version, the application's recorded one.
  SetText(kHotfix + L"\\KB100", L"Version", L"2");
  // DisplayVersion stays at 1.0; the recorded 2.5 alone equals the version on offer and takes the
  // item off the list.
  SetText(kUninstall + L"KelvoScanA", kRecorded, L"2.5");
  // Cleared after the block was freed, so a second call that wrote nothing could not pass with the
  // old pointer and count.
  items = nullptr;
  count = 0;
  enumerate(catalogue.c_str(), L"Model X", &items, &count);
  // Nothing about the device changed, so both driver items are still offered, as are the absent
  // hotfix and the note.
  CHECK(Titles(items, count) == Texts{L"KB200|", L"Net Driver|7.1.0", L"Net Driver Later|7.1.0", L"Notes|"});
  HeapFree(GetProcessHeap(), 0, items);
  CHECK(title == L"Kelvo Tool");  // the first block was the caller's copy
}

TEST_CASE_FIXTURE(Machine, "through the DLL: nothing is written when nothing is handed out") {
  FreshLibrary lib;
  const auto enumerate = lib.Get<void(WINAPI*)(LPCWSTR, LPCWSTR, CUpdateItem**, int*)>("EnumerateUpdatableItem");
  // A recognizable value that is only compared, never followed; together with the count of -7 it
  // shows whether the call wrote anything, even a null or a zero.
  CUpdateItem* const sentinel = reinterpret_cast<CUpdateItem*>(static_cast<uintptr_t>(0x1234));
  CUpdateItem* items = sentinel;
  int count = -7;
  const std::wstring catalogue = Catalogue(Item(L"Notes", L"-", L"1"));
  // With nowhere to put the count, the item pointer must stay untouched too, although the
  // catalogue does hold an applicable item.
  SUBCASE("a null count") { enumerate(catalogue.c_str(), L"Model X", &items, nullptr); }
  SUBCASE("a catalogue of another product leaves the list empty") {
    enumerate(catalogue.c_str(), L"Model Y", &items, &count);
  }
  SUBCASE("null texts") { enumerate(nullptr, nullptr, &items, &count); }
  CHECK(items == sentinel);
  CHECK(count == -7);
}
