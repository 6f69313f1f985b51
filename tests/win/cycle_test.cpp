// The whole cycle of a front end through KelvoLIB.dll's exports, against a machine state in
// the prefix (a registered device with its driver, an application's uninstall entry, a hotfix
// key, the maker's installed-item list in the drivers folder) and the HTTPS test server as
// the patch server: EnumerateUpdatableItem on an enciphered catalogue, DownloadFile of each
// offered package into Temp\<index> beside the program, UnZip, UpdateFile with the stand-in
// installers and flash tool as real processes, EnumerateLogList, and a second enumeration
// that no longer offers what was installed. Once as a plain deployment, once with signed
// catalogues and package digests, where a package changed on the server is refused.
#include <doctest/doctest.h>

#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/library_state.h"
#include "identity/dmi_info.h"
#include "install_fixture.h"
#include "inventory/installed_items.h"
#include "root_device.h"
#include "signing/signing_provider.h"  // CALG_SHA_256 of Windows XP SP3
#include "test_support.h"
#include "zip_builder.h"

using namespace kelvo_test;

// Lists of texts as a failed check shows them.
namespace doctest {
template <>
struct StringMaker<std::vector<std::wstring>> {
  static String convert(const std::vector<std::wstring>& texts) {
    std::string shown = "{";
    for (const std::wstring& text : texts)
      shown += (shown.size() > 1 ? ", \"" : "\"") + kelvo_test::Narrow(text) + "\"";
    return (shown + "}").c_str();
  }
};
}  // namespace doctest

namespace {

const GUID kDeviceClass = {0x6b1e90c4, 0x2f3d, 0x4a7e, {0x8c, 0x55, 0x1d, 0x90, 0xe2, 0x47, 0x3a, 0x0b}};
const wchar_t* const kEnumerator = L"KELVOCYCLE";
const wchar_t* const kNetId = L"PCI\\VEN_10EC&DEV_8168&SUBSYS_85051043&REV_15";
const std::wstring kUninstallEntry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelvoCycleTool";
const wchar_t* const kModel = L"KV-CYCLE";
const wchar_t* const kProduct = L"Model X";
const wchar_t* const kAllWindows =
    L"Win2K,WinXP,Win2003,WinXP(64),Vista,Vista(64),Win7,Win7(64),Win8,Win8(64),Win8_1,Win8_1(64),Win10,Win10(64)";

// The download tests' HTTPS server is the patch server: one server per run.
std::wstring ServerFolder() { return ProgramFolder() + L"\\..\\download_test"; }
std::wstring Served(const std::wstring& name) { return ServerFolder() + L"\\root\\" + name; }
std::wstring SigningFixture(const std::wstring& name) {
  return ProgramFolder() + L"\\..\\signing_test\\fixtures\\" + name;
}

std::wstring FromAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::wstring Field(const WCHAR* text) { return text; }

// The publisher's side, through CryptoAPI: the SHA-256 of a package as the catalogue carries
// it, and the signature file of a catalogue made with the signing tests' openssl key.
struct Publisher {
  Publisher() { REQUIRE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)); }
  ~Publisher() { CryptReleaseContext(provider, 0); }

  // The SHA-256 hash of `bytes`, for the caller to read or sign and then destroy.
  HCRYPTHASH Hash(const std::vector<uint8_t>& bytes) const {
    HCRYPTHASH hash = 0;
    REQUIRE(CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash));
    REQUIRE(CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0));
    return hash;
  }
  std::wstring Digest(const std::vector<uint8_t>& package) const {
    const HCRYPTHASH hash = Hash(package);
    BYTE value[32];
    DWORD size = sizeof value;
    REQUIRE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    CryptDestroyHash(hash);
    std::wstring hex;
    for (BYTE b : value) {
      wchar_t two[3];
      swprintf(two, 3, L"%02x", b);
      hex += two;
    }
    return hex;
  }
  // The base64 line of the signature over `catalogue`'s bytes.
  std::string SignatureText(const std::wstring& catalogue) const {
    const std::vector<uint8_t> blob = ReadBytes(SigningFixture(L"publisher.blob"));
    REQUIRE_FALSE(blob.empty());
    HCRYPTKEY key = 0;
    REQUIRE(CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
    const HCRYPTHASH hash = Hash(ReadBytes(catalogue));
    DWORD size = 0;
    REQUIRE(CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, nullptr, &size));
    std::vector<BYTE> signature(size);
    REQUIRE(CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, signature.data(), &size));
    CryptDestroyHash(hash);
    CryptDestroyKey(key);
    std::reverse(signature.begin(), signature.end());  // CryptoAPI's order is little-endian
    DWORD chars = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    REQUIRE(CryptBinaryToStringA(signature.data(), size, flags, nullptr, &chars));
    std::string text(chars, '\0');
    REQUIRE(CryptBinaryToStringA(signature.data(), size, flags, &text[0], &chars));
    text.resize(chars);
    return text;
  }
  HCRYPTPROV provider = 0;
};

// One update of the catalogue, with the package the patch server holds for it.
struct Update {
  std::wstring title, friendlyTitle, type, version, extra, package;
  int index;
  std::vector<uint8_t> zip;
  std::wstring ZipPath() const { return L"/pub/Varnik/Patchline/Patch/" + package; }
};

std::vector<uint8_t> Package(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  ZipBuilder zip;
  for (const auto& [name, data] : members) {
    if (name.back() == '/')
      zip.AddFolder(name);
    else
      zip.Add(ZipMember{name, data});
  }
  return zip.Finish();
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A front end: the exports of a freshly loaded KelvoLIB.dll, bound as its header declares them.
struct FrontEnd {
  FreshLibrary dll;
  decltype(&::SetMode) setMode = dll.Get<decltype(&::SetMode)>("SetMode");
  decltype(&::SetMsgBody) setMsgBody = dll.Get<decltype(&::SetMsgBody)>("SetMsgBody");
  decltype(&::GetModelName) getModelName = dll.Get<decltype(&::GetModelName)>("GetModelName");
  decltype(&::SetApUsingModelName) setModelName = dll.Get<decltype(&::SetApUsingModelName)>("SetApUsingModelName");
  decltype(&::EnumerateUpdatableItem) enumerate =
      dll.Get<decltype(&::EnumerateUpdatableItem)>("EnumerateUpdatableItem");
  decltype(&::DownloadFile) download = dll.Get<decltype(&::DownloadFile)>("DownloadFile");
  decltype(&::UnZip) unzip = dll.Get<decltype(&::UnZip)>("UnZip");
  decltype(&::UpdateFile) updateFile = dll.Get<decltype(&::UpdateFile)>("UpdateFile");
  decltype(&::EnumerateLogList) logList = dll.Get<decltype(&::EnumerateLogList)>("EnumerateLogList");

  // What a front end does first: its window for the messages, the option word, and the model
  // name it knows, set after the first identity read, which would replace it.
  void Begin(HWND window, DWORD option) {
    setMsgBody(window);
    setMode(option);
    getModelName();
    setModelName(kModel);
  }

  // The updates that apply, as "title|installed version"; the array is given back at once.
  std::vector<std::wstring> Offered(const std::wstring& catalogue) {
    CUpdateItem* items = nullptr;
    int count = 0;
    enumerate(catalogue.c_str(), kProduct, &items, &count);
    std::vector<std::wstring> offered;
    for (int i = 0; i < count; ++i) offered.push_back(Field(items[i].m_szTitle) + L"|" + items[i].m_szInstalledVersion);
    if (items) HeapFree(GetProcessHeap(), 0, items);
    return offered;
  }
};

// The machine of a maker's customer, made by the case and taken away afterwards: "Kelvo Tool"
// 1.0 installed, whose version the maker's installed-item list also gives (the one-time import
// records it in the uninstall entry); hotfix KB4100 in version 1; a network device with driver
// 7.1.0; no suite key. The deployment names the test server as the patch server and pauses
// after no installer.
struct Machine {
  ScopedRegistryKey tool{kUninstallEntry};
  ScopedRegistryKey hotfixes{L"SOFTWARE\\Varnik\\Hotfix"};
  ScopedRegistryKey suite{L"SOFTWARE\\Varnik\\DASHWERK_II"};
  ScopedProgramFile log{L"log.xml"};
  ScopedProgramFile feedback{std::wstring(kModel) + L".fbk"};
  FlashTool flashTool;
  InstallerRecord installers;
  std::wstring patchServer = L"https://127.0.0.1:" + std::to_wstring(TestServerPort(ServerFolder()));
  std::vector<Update> updates;
  std::vector<std::unique_ptr<PackageFolder>> folders;
  std::wstring firmwareVersion;
  TempFolder dir;

  Machine() {
    REQUIRE(TestServerPort(ServerFolder()) != 0);
    Clean();
    CreateMachineKey(kUninstallEntry, L"DisplayName", L"Kelvo Tool");
    CreateMachineKey(kUninstallEntry, L"DisplayVersion", L"1.0");
    CreateMachineKey(L"SOFTWARE\\Varnik\\Hotfix\\KB4100", L"Version", L"1");
    const RootDeviceDriver driver{L"7.1.0", L"12/20/2016"};
    REQUIRE(RegisterRootDevice(kDeviceClass, kEnumerator, L"NET", {kNetId}, &driver));
    CreateDirectoryW(kelvo::DriversFolder().c_str(), nullptr);
    REQUIRE(
        WriteBytes(kelvo::DriversFolder() + L"\\5517_VarnikCorp_Cycle.cab",
                   Utf16Bytes(L"<product><item><name>Kelvo Tool</name><version>1.0</version></item></product>", true)));
    // The firmware entry is newer than what this machine's firmware reports, whatever it is.
    kelvo::ReadIdentity();
    const std::wstring installedFirmware = kelvo::Library().m_sBIOSVersion;
    firmwareVersion = installedFirmware.empty() ? L"1.08" : installedFirmware + L".1";
    MakeUpdates();
  }
  ~Machine() { Clean(); }

  void Clean() {
    RemoveRootDevices(kDeviceClass, kEnumerator);
    RemoveInstalledItemFiles(kelvo::DriversFolder());
    for (const Update& update : updates) DeleteFileW(Served(update.package).c_str());
  }

  void MakeUpdates() {
    const std::vector<uint8_t> installer = ReadBytes(ProgramFolder() + L"\\kelvo_installer.exe");
    REQUIRE_FALSE(installer.empty());
    updates = {
        {L"Kelvo Tool", L"Kelvo Tool 2.5", L"AP", L"2.5",
         L"<pre-patch>pre.exe%%--stop</pre-patch><execute>%CURDIR%\\setup\\inst.exe%%/quiet --write=tool.txt</execute>",
         L"cycle-tool.zip", 31,
         Package({{"pre.exe", installer},
                  {"setup/", {}},
                  {"setup/inst.exe", installer},
                  {"setup/readme.txt", Bytes("2.5")}})},
        {L"Net Driver", L"Network driver 7.2.0", L"driver", L"7.2.0",
         L"<hwid version=\"7.2.0\" date=\"01/05/2017\">VEN_10EC&amp;DEV_8168</hwid><execute>drv.exe%%/install "
         L"net.inf</execute>",
         L"cycle-net.zip", 32, Package({{"drv.exe", installer}, {"net.inf", Bytes("[Version]\r\n")}})},
        {L"KB4100", L"Security update KB4100", L"Hotfix", L"2", L"<execute>KB4100.exe%%/quiet /norestart</execute>",
         L"cycle-kb.zip", 33, Package({{"KB4100.exe", installer}})},
        {L"Firmware", L"Firmware " + firmwareVersion, L"BIOS", firmwareVersion, L"<execute>image.rom</execute>",
         L"cycle-bios.zip", 34, Package({{"image.rom", std::vector<uint8_t>(70000, 0x5A)}})},
    };
    for (const Update& update : updates) REQUIRE(WriteBytes(Served(update.package), update.zip));
  }

  // The enciphered catalogue: the updates above, each with its digest when `digests` is set,
  // and two that apply to nothing here.
  std::wstring Catalogue(bool digests) {
    Publisher publisher;
    std::wstring items;
    for (const Update& u : updates) {
      items += L"<item title=\"" + u.title + L"\"><os>" + kAllWindows + L"</os><type>" + u.type + L"</type><version>" +
               u.version + L"</version><index>" + std::to_wstring(u.index) + L"</index><zip-path>" + u.ZipPath() +
               L"</zip-path>" + u.extra + L"<description lang=\"1033\" title=\"" + u.friendlyTitle + L"\">Update of " +
               u.title + L" &amp; more.</description>";
      if (digests) items += L"<sha256>" + publisher.Digest(u.zip) + L"</sha256>";
      items += L"</item>";
    }
    items += L"<item title=\"Absent App\"><os>" + std::wstring(kAllWindows) +
             L"</os><type>AP</type><version>9</version></item>";
    items += L"<item title=\"Absent Driver\"><os>" + std::wstring(kAllWindows) +
             L"</os><type>driver</type><version>9</version><hwid version=\"9\" "
             L"date=\"\">VEN_DEAD&amp;DEV_BEEF</hwid></item>";
    const std::wstring path = dir.File(L"catalogue.ide");
    REQUIRE(WriteCatalogueFile(path, L"<product name=\"Model X\">" + items + L"</product>"));
    return path;
  }

  // Enumerates, then downloads, unpacks and installs every offered update as a front end does:
  // the results of DownloadFile by title, and of UnZip and UpdateFile for those it fetched.
  struct Outcome {
    std::vector<std::wstring> offered;
    std::vector<std::wstring> results;  // "title: download, unzip, install"
  };
  Outcome Run(FrontEnd& front, MessageWindow& window, const std::wstring& catalogue) {
    Outcome outcome;
    CUpdateItem* items = nullptr;
    int count = 0;
    front.enumerate(catalogue.c_str(), kProduct, &items, &count);
    for (int i = 0; i < count; ++i) {
      CUpdateItem& item = items[i];
      outcome.offered.push_back(Field(item.m_szTitle) + L"|" + item.m_szInstalledVersion);
      folders.push_back(std::make_unique<PackageFolder>(item.m_nIndex));
      const std::wstring path = item.m_szPath;
      const std::wstring local = folders.back()->path() + L"\\" + path.substr(path.rfind(L'/') + 1);
      const LONG downloaded = front.download((patchServer + path).c_str(), local.c_str(), 1);
      std::wstring result = Field(item.m_szTitle) + L": " + std::to_wstring(downloaded);
      if (downloaded == KELVO_DL_COMPLETED) {
        result += L", " + std::to_wstring(front.unzip(local.c_str()));
        result += L", " + std::to_wstring(front.updateFile(&item));
      } else {
        CHECK_FALSE(FileExists(local));
      }
      outcome.results.push_back(result);
    }
    if (items) HeapFree(GetProcessHeap(), 0, items);
    window.Received();
    return outcome;
  }

  // What the installers of the updates would change beyond the library's own records: the
  // application's entry and the device's driver.
  void ActAsInstallers() {
    CreateMachineKey(kUninstallEntry, L"DisplayVersion", L"2.5");
    REQUIRE(UpdateRootDeviceDriver(kDeviceClass, kEnumerator, L"NET", RootDeviceDriver{L"7.2.0", L"01/05/2017"}));
  }

  std::wstring Folder(int index) const { return ProgramFolder() + L"\\Temp\\" + std::to_wstring(index); }

  // Every program the installations started, as "name arguments", each run in its package
  // folder with CURDIR naming it, and waited for.
  std::vector<std::wstring> Started() const {
    std::vector<std::wstring> started;
    for (const RecordLine& line : installers.Lines()) {
      if (line[0] != L"start") continue;
      REQUIRE(line.size() == 6);
      CHECK(lstrcmpiW(line[3].c_str(), line[4].c_str()) == 0);
      started.push_back(line[1] + L" " + line[2] + L" in " + line[4].substr(line[4].rfind(L'\\') + 1));
    }
    return started;
  }
};

std::vector<std::wstring> Messages(MessageWindow& window, UINT message) {
  std::vector<std::wstring> seen;
  for (const MessageWindow::Message& m : window.Received())
    if (m.message == message) seen.push_back(std::to_wstring(m.wParam) + L"," + std::to_wstring(m.lParam));
  return seen;
}

const std::vector<std::wstring> kStartedPrograms{L"pre.exe --stop in 31", L"inst.exe /quiet --write=tool.txt in 31",
                                                 L"drv.exe /install net.inf in 32",
                                                 L"KB4100.exe /quiet /norestart in 33"};

}  // namespace

TEST_CASE_FIXTURE(Machine, "a front end's whole cycle: scan, download, unpack, install, history, scan again") {
  const std::wstring catalogue = Catalogue(false);
  DeploymentSettings settings({{L"FilePassword", DeploymentSettings::TestPassword()},
                               {L"KeyContainer", DeploymentSettings::TestContainer()},
                               {L"PatchServer", patchServer.c_str()},
                               {L"SettleDelayMs", L"0"}});
  FrontEnd front;
  MessageWindow window;
  front.Begin(window.hwnd(), 1);

  const Outcome first = Run(front, window, catalogue);
  CHECK(first.offered == std::vector<std::wstring>{L"Kelvo Tool|1.0", L"Net Driver|7.1.0", L"KB4100|1",
                                                   L"Firmware|" + kelvo::Library().m_sBIOSVersion});
  CHECK(first.results == std::vector<std::wstring>{L"Kelvo Tool: 5, 1, 1", L"Net Driver: 5, 1, 1", L"KB4100: 5, 1, 1",
                                                   L"Firmware: 5, 1, 1"});
  CHECK(Started() == kStartedPrograms);
  CHECK(ReadBytes(Folder(31) + L"\\tool.txt") == Bytes("installed"));
  CHECK(ReadBytes(Folder(31) + L"\\setup\\readme.txt") == Bytes("2.5"));
  // The flash tool's four runs on the image, each posting its step once the call returned.
  const std::vector<RecordLine> flashes = flashTool.Runs();
  REQUIRE(flashes.size() == 4);
  CHECK(flashes[0][0].rfind(L"-GetFileInfo ", 0) == 0);
  CHECK(flashes[3][0].rfind(L"-FlashBIOS ", 0) == 0);
  CHECK(Messages(window, KELVO_MSG_FLASH_STEP) == std::vector<std::wstring>{L"1,0", L"2,0", L"5,0", L"4,0"});
  // Each download reported its progress to the window, ending at 100.
  const std::vector<std::wstring> progress = Messages(window, KELVO_MSG_DOWNLOAD_PROGRESS);
  CHECK(std::count(progress.begin(), progress.end(), L"100,0") >= 4);
  CHECK(Messages(window, KELVO_MSG_DOWNLOAD_FAILED).empty());

  CHECK(HistoryLines(front.logList) ==
        std::vector<std::wstring>{L"1|3|Kelvo Tool 2.5|Update of Kelvo Tool & more.",
                                  L"1|2|Network driver 7.2.0|Update of Net Driver & more.",
                                  L"1|4|Security update KB4100|Update of KB4100 & more.",
                                  L"1|1|Firmware " + firmwareVersion + L"|Update of Firmware & more."});
  // With the option word 1, each installed package's source is in the feedback file.
  const std::wstring fed = FeedbackText(ProgramFolder() + L"\\" + kModel + L".fbk");
  for (const Update& update : updates)
    CHECK(fed.find(L"<zip-path> " + update.ZipPath() + L" </zip-path>") != std::wstring::npos);

  // The next scan sees what the installations changed: the hotfix's and the application's
  // versions the library recorded, the driver its installer put in. The firmware reports its
  // new version only once the machine has restarted into it.
  ActAsInstallers();
  CHECK(front.Offered(catalogue) == std::vector<std::wstring>{L"Firmware|" + kelvo::Library().m_sBIOSVersion});
}

TEST_CASE_FIXTURE(Machine,
                  "the same cycle with a signed catalogue: verified packages install, a changed one is refused") {
  const std::wstring catalogue = Catalogue(true);
  REQUIRE(WriteBytes(catalogue + L".sig", Bytes(Publisher().SignatureText(catalogue))));
  const std::vector<uint8_t> keyText = ReadBytes(SigningFixture(L"publisher.key.txt"));
  const std::wstring publisherKey = FromAscii(std::string(keyText.begin(), keyText.end()));
  DeploymentSettings settings({{L"FilePassword", DeploymentSettings::TestPassword()},
                               {L"KeyContainer", DeploymentSettings::TestContainer()},
                               {L"PatchServer", patchServer.c_str()},
                               {L"SettleDelayMs", L"0"},
                               {L"CatalogueKey", publisherKey.c_str()}});
  // The hotfix's package changed on the server after the catalogue was signed.
  std::vector<uint8_t> changed = updates[2].zip;
  changed[changed.size() / 2] ^= 0x01;
  REQUIRE(WriteBytes(Served(updates[2].package), changed));

  FrontEnd front;
  MessageWindow window;
  front.Begin(window.hwnd(), 0);
  DebugCapture debug;
  const Outcome first = Run(front, window, catalogue);
  CHECK(debug.Contains(L"ParsingUpdateItem - the signature of " + catalogue + L" is good"));
  CHECK(first.offered.size() == 4);
  CHECK(first.results == std::vector<std::wstring>{L"Kelvo Tool: 5, 1, 1", L"Net Driver: 5, 1, 1",
                                                   L"KB4100: " + std::to_wstring(KELVO_DL_ABORTED_OR_INCOMPLETE),
                                                   L"Firmware: 5, 1, 1"});
  CHECK(
      debug.Contains(L"DownloadFile - /pub/Varnik/Patchline/Patch/cycle-kb.zip does not match the digest of the entry "
                     L"\"KB4100\""));
  CHECK(Messages(window, KELVO_MSG_DOWNLOAD_FAILED) ==
        std::vector<std::wstring>{std::to_wstring(static_cast<DWORD>(KELVO_DL_ABORTED_OR_INCOMPLETE)) + L",0"});
  // Nothing of the refused package ran; the history shows the failed attempt among the others.
  CHECK(Started() == std::vector<std::wstring>{kStartedPrograms[0], kStartedPrograms[1], kStartedPrograms[2]});
  CHECK(HistoryLines(front.logList) ==
        std::vector<std::wstring>{L"1|3|Kelvo Tool 2.5|Update of Kelvo Tool & more.",
                                  L"1|2|Network driver 7.2.0|Update of Net Driver & more.",
                                  L"0|4|Security update KB4100|Update of KB4100 & more.",
                                  L"1|1|Firmware " + firmwareVersion + L"|Update of Firmware & more."});

  ActAsInstallers();
  CHECK(front.Offered(catalogue) ==
        std::vector<std::wstring>{L"KB4100|1", L"Firmware|" + kelvo::Library().m_sBIOSVersion});
}
