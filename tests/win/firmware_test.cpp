// The firmware update through the flash tool: UpdateFile on a firmware item against the
// stand-in FlashStep.exe in "Varnik Update" beside the program, the runs it is given, the
// 0x466 messages posted to a real window, the system flag, and the image paths refused.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/ansi.h"
#include "install/bios_update.h"
#include "install_fixture.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// Drives firmware updates against a test tool that records its runs, then reads three traces: the
// recorded command lines, the messages that reached the window and the update history. The item
// and the package folder share one index, which ties the image name in the item to its file. Other
// cases call UpdateBIOSFunction, GetBiosUpdateShutdownMode or ToAnsiExact directly to reach their
// limits. The tool, package and window must be in place before the update is called.
constexpr INT32 kIndex = 12;

// The constructor body runs once the members exist, so the window handle is valid. The destructor
// body detaches it before the window is destroyed, or later posts would go to a dead handle.
struct Fresh {
  Fresh() {
    SetMode(0);
    SetMsgBody(window.hwnd());
  }
  ~Fresh() { SetMsgBody(nullptr); }
  InstallSettings settings;
  ScopedProgramFile log{L"log.xml"};
  MessageWindow window;
};

std::unique_ptr<CUpdateItem> Firmware(const std::wstring& image) {
  auto item = NewItem(ITEMTYPE_BIOS, kIndex);
  Put(item->m_szTitle, L"BIOS");
  // The history records this title, not m_szTitle, as the first case checks.
  Put(item->m_szFriendlyTitle, L"BIOS 1.07");
  Put(item->m_szExe, image);
  return item;
}

using Message = MessageWindow::Message;

std::vector<std::pair<WPARAM, LPARAM>> FlashMessages(MessageWindow& window) {
  std::vector<std::pair<WPARAM, LPARAM>> steps;
  for (const Message& m : window.Received())
    if (m.message == KELVO_MSG_FLASH_STEP) steps.emplace_back(m.wParam, m.lParam);
  return steps;
}

// The wParam of each step in run order: 1 for the file info, 2 for the ROM info, 5 for the blocks,
// 4 for flashing. The numbers do not rise with the order.
const std::vector<std::pair<WPARAM, LPARAM>> kFourSteps = {{1, 0}, {2, 0}, {5, 0}, {4, 0}};

std::wstring ShortPath(const std::wstring& path) {
  wchar_t buffer[1024] = {};
  // Works on an existing file alone, so the image must be created first. On failure the zeroed
  // buffer yields an empty text, which the caller tests for.
  GetShortPathNameW(path.c_str(), buffer, 1024);
  return buffer;
}

}  // namespace

TEST_CASE("a firmware item runs the tool four times in order, hidden, in its folder, each run posting 0x466") {
  Fresh fresh;
  FlashTool tool;
  PackageFolder package(kIndex);
  package.AddFile(L"BIOS.BIN");
  const std::wstring image = ShortPath(package.path() + L"\\BIOS.BIN");
  REQUIRE_FALSE(image.empty());

  CHECK(UpdateFile(Firmware(L"BIOS.BIN").get()) == 1);
  const std::vector<RecordLine> runs = tool.Runs();
  REQUIRE(runs.size() == 4);
  CHECK(runs[0][0] == L"-GetFileInfo " + image);
  CHECK(runs[1][0] == L"-GetROMInfo");
  CHECK(runs[2][0] == L"-GetBlocks " + image);
  CHECK(runs[3][0] == L"-FlashBIOS " + image);
  for (const RecordLine& run : runs) {
    CHECK(lstrcmpiW(run[1].c_str(), tool.folder().c_str()) == 0);
    CHECK(run[2] == std::to_wstring(SW_HIDE));
  }
  CHECK(FlashMessages(fresh.window) == kFourSteps);
  const std::vector<CLogItem> history = History();
  REQUIRE(history.size() == 1);
  CHECK(history[0].bStatus == 1);
  CHECK(history[0].bType == ITEMTYPE_BIOS);
  CHECK(std::wstring(history[0].m_szTitle) == L"BIOS 1.07");
}

TEST_CASE("through KelvoLIB.dll's own exports: a firmware update, its messages and the shutdown mode") {
  using UpdateFileFn = int(WINAPI*)(CUpdateItem*);
  using ShutdownModeFn = DWORD(WINAPI*)();
  using SetMsgBodyFn = void(WINAPI*)(HWND);
  InstallSettings settings;
  ScopedProgramFile log(L"log.xml");
  MessageWindow window;
  FlashTool tool;
  PackageFolder package(kIndex);
  package.AddFile(L"BIOS.BIN");
  ScopedVariable flag(L"KELVO_FLASHSTEP_SYSTEMFLAG", L"4");
  FreshLibrary lib;
  // The DLL keeps its own state apart from the code linked into the test, so the window has to be
  // set through its export.
  lib.Get<SetMsgBodyFn>("SetMsgBody")(window.hwnd());
  CHECK(lib.Get<ShutdownModeFn>("GetBiosUpdateShutdownMode")() == 0);
  CHECK(lib.Get<UpdateFileFn>("UpdateFile")(Firmware(L"BIOS.BIN").get()) == 1);
  CHECK(lib.Get<ShutdownModeFn>("GetBiosUpdateShutdownMode")() == 1);
  CHECK(tool.Runs().size() == 4);
  CHECK(FlashMessages(window).size() == 5);
}

TEST_CASE("the system flag the tool leaves after flashing adds the shutdown message (4, 9999)") {
  Fresh fresh;
  FlashTool tool;
  PackageFolder package(kIndex);
  package.AddFile(L"BIOS.BIN");
  tool.WriteSystemFlag(L"0");  // read after the flashing run, not before
  // 12 is binary 1100: bit 0x04 is set along with 0x08, so a test for equality with 4 would miss
  // it.
  ScopedVariable flag(L"KELVO_FLASHSTEP_SYSTEMFLAG", L"12");
  DebugCapture debug;
  CHECK(UpdateFile(Firmware(L"BIOS.BIN").get()) == 1);
  std::vector<std::pair<WPARAM, LPARAM>> expected = kFourSteps;
  expected.emplace_back(4, 9999);
  CHECK(FlashMessages(fresh.window) == expected);
  CHECK(debug.Contains(L"PE_FUNC_TYPE_FLASHBIOS sf & 0x04, complete imediately.."));
  CHECK(GetBiosUpdateShutdownMode() == 1);
}

TEST_CASE("GetBiosUpdateShutdownMode reads bit 0x04 of SystemFlag at the moment of the call") {
  FlashTool tool(false);
  CHECK(GetBiosUpdateShutdownMode() == 0);  // no tool folder, no BIOSInfo.ini
  struct Case {
    const wchar_t* flag;
    DWORD shutdown;
  };
  // 5 is binary 101 and has the bit, 3 is 011 and lacks it. A text that does not begin with a
  // number, such as x4, counts as 0.
  for (const Case c :
       {Case{L"4", 1}, Case{L"5", 1}, Case{L"12", 1}, Case{L"0", 0}, Case{L"3", 0}, Case{L"x4", 0}, Case{L"", 0}}) {
    INFO(Narrow(c.flag));
    tool.WriteSystemFlag(c.flag);
    CHECK(GetBiosUpdateShutdownMode() == c.shutdown);
  }
}

TEST_CASE("with the tool absent nothing is posted and the update is recorded as failed") {
  Fresh fresh;
  FlashTool tool(false);
  PackageFolder package(kIndex);
  package.AddFile(L"BIOS.BIN");
  CHECK(UpdateFile(Firmware(L"BIOS.BIN").get()) == 0);
  CHECK(FlashMessages(fresh.window).empty());
  const std::vector<CLogItem> history = History();
  REQUIRE(history.size() == 1);
  CHECK(history[0].bStatus == 0);
}

TEST_CASE("a tool that fails at once for every command still posts four messages, and the run counts as done") {
  Fresh fresh;
  FlashTool tool;
  PackageFolder package(kIndex);
  package.AddFile(L"BIOS.BIN");
  ScopedVariable fail(L"KELVO_FLASHSTEP_EXIT", L"1");
  // The exit code does not enter the result: each command exits with 1, yet the sequence goes on
  // to flashing and UpdateFile gives 1.
  CHECK(UpdateFile(Firmware(L"BIOS.BIN").get()) == 1);
  CHECK(tool.Runs().size() == 4);
  CHECK(FlashMessages(fresh.window) == kFourSteps);
}

TEST_CASE("a firmware image that is not there is refused before the tool runs") {
  Fresh fresh;
  FlashTool tool;
  PackageFolder package(kIndex);
  // A folder under the image's name would pass a bare existence check, so the refusal has to tell
  // files from folders.
  CreateDirectoryW((package.path() + L"\\FOLDER.BIN").c_str(), nullptr);
  DebugCapture debug;
  for (const wchar_t* image : {L"NONE.BIN", L"FOLDER.BIN", L""}) {
    INFO(Narrow(image));
    CHECK(UpdateFile(Firmware(image).get()) == 0);
  }
  CHECK(debug.Contains(L"the firmware image"));
  CHECK(tool.Runs().empty());
  CHECK(FlashMessages(fresh.window).empty());
  const std::vector<CLogItem> history = History();
  // A refused image still counts as an attempt and gets a failed entry of its own, one per name.
  REQUIRE(history.size() == 3);
  for (const CLogItem& entry : history) CHECK(entry.bStatus == 0);
}

TEST_CASE("an image path the tool's 255-byte parameter texts cannot hold whole is refused") {
  Fresh fresh;
  FlashTool tool;
  DebugCapture debug;
  const std::string fits = "C:\\" + std::string(235, 'F') + ".BIN";  // 242 bytes: "-GetFileInfo " + path = 255
  REQUIRE(fits.size() == 242);
  // With its space, -GetFileInfo is the longest prefix at 13 bytes and so sets the limit: 13 + 243
  // = 256 is one too many, while -FlashBIOS would still fit with 11 + 243 = 254.
  CHECK(kelvo::UpdateBIOSFunction((fits + "X").c_str()) == 0);
  CHECK(tool.Runs().empty());
  CHECK(FlashMessages(fresh.window).empty());
  CHECK(debug.Contains(L"the flash tool's parameters hold 242"));
  // This case creates no such file and the tool still runs, so the refusal of a missing image
  // belongs to the way through UpdateFile.
  CHECK(kelvo::UpdateBIOSFunction(fits.c_str()) == 1);
  const std::vector<RecordLine> runs = tool.Runs();
  REQUIRE(runs.size() == 4);
  CHECK(runs[0][0] == L"-GetFileInfo " + std::wstring(fits.begin(), fits.end()));
  CHECK(runs[3][0] == L"-FlashBIOS " + std::wstring(fits.begin(), fits.end()));
}

TEST_CASE("the exact ANSI conversion refuses look-alikes, default characters and texts that do not fit") {
  char buffer[16];
  // Under UTF-8 both characters tested below convert exactly, U+4E00 to three bytes and U+0100 to
  // two, so their refusal can be expected under other code pages alone.
  const bool utf8 = GetACP() == CP_UTF8;
  CHECK(kelvo::ToAnsiExact(L"C:\\PKG\\A.BIN", buffer) == kelvo::AnsiConversion::kExact);
  CHECK(std::string(buffer) == "C:\\PKG\\A.BIN");
  CHECK(kelvo::ToAnsiExact(L"C:\\PKG\\ABCD.BIN", buffer) == kelvo::AnsiConversion::kExact);  // 15 bytes and NUL
  CHECK(kelvo::ToAnsiExact(L"C:\\PKG\\ABCDE.BIN", buffer) == kelvo::AnsiConversion::kTooLong);
  // A refusal empties the buffer, so no shortened path can be mistaken for a real one.
  CHECK(buffer[0] == 0);
  // An unpaired surrogate has no form in any code page.
  CHECK(kelvo::ToAnsiExact(L"C:\\\xD800.BIN", buffer) == kelvo::AnsiConversion::kNotRepresentable);
  if (!utf8) {
    INFO("ANSI code page " << GetACP());
    // A character of no single-byte Western page, and one that best fit would turn into "A".
    CHECK(kelvo::ToAnsiExact(L"C:\\\x4E00.BIN", buffer) == kelvo::AnsiConversion::kNotRepresentable);
    // With A in its place the path would name another file, and that file would be flashed.
    CHECK(kelvo::ToAnsiExact(L"C:\\\x0100.BIN", buffer) == kelvo::AnsiConversion::kNotRepresentable);
    CHECK(buffer[0] == 0);
  }
}
