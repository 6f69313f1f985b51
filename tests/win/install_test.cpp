// Installing update items through UpdateFile and UpdateFileNoWait against the prefix's own
// shell, processes and registry, with stand-in installers that record how they were started:
// command expansion and the "%%" split, the order of the four commands, failures, the hotfix
// version, the self-update hand-over, feedback files and the history entries.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/library_state.h"
#include "install/run_and_wait.h"
#include "install_fixture.h"
#include "inventory/product_mode.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// UpdateFile looks for the package in Temp\<index>, so a case's PackageFolder has to use the same
// number as its item.
constexpr INT32 kIndex = 7;
const wchar_t kModel[] = L"KV-INSTALL";
// The & matters: the feedback file is expected to hold it as it is, not as an entity.
const wchar_t kZipPath[] = L"https://patch.example/pub/item&1.zip";

// This program carries the library's state from case to case: each starts from a known one.
struct Fresh {
  // The members below are built before this body runs, so the settings are in force when the
  // library is reset. The installed list and the product mode are cleared because the self-update
  // decides by them, and values left by one case would change the next.
  Fresh() {
    SetMode(0);
    SetMsgBody(nullptr);
    SetApUsingModelName(kModel);
    kelvo::Library().m_aInstalledItem.Clear();
    kelvo::ForgetProductModeForTesting();
  }
  InstallSettings settings;
  // The cases count history entries exactly, which works only if none is left over from an earlier
  // case.
  ScopedProgramFile log{L"log.xml"};
  ScopedProgramFile feedback{std::wstring(kModel) + L".fbk"};
};

// The two titles differ on purpose: history entries carry the friendly title, while m_szTitle is
// what is matched against hotfix keys, uninstall entries and the product's own name. m_szDestPath
// stays empty, so a case for UpdateFileNoWait has to fill it in.
std::unique_ptr<CUpdateItem> Application(const std::wstring& exe, BYTE type = ITEMTYPE_AP) {
  auto item = NewItem(type, kIndex);
  Put(item->m_szTitle, L"Kelvo Tool");
  Put(item->m_szFriendlyTitle, L"Kelvo Tool 2.0");
  Put(item->m_szVersion, L"2.0");
  Put(item->m_szDescription, L"Tool update");
  Put(item->m_szPath, kZipPath);
  Put(item->m_szExe, exe);
  return item;
}

// Ignores letter case, but a trailing backslash counts as a difference, which the UpdateFileNoWait
// case relies on.
bool SameFolder(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

}  // namespace

TEST_CASE("a command is expanded, split at its first %%, and run in the package folder with CURDIR set") {
  Fresh fresh;
  PackageFolder package(kIndex);
  package.AddInstaller(L"inst.exe");
  ScopedVariable program(L"KELVO_TEST_PROGRAM", L"inst.exe");
  struct Case {
    const wchar_t* command;
    const wchar_t* arguments;
  };
  // The last command shows that expansion comes before the split. Expanded first, it becomes
  // inst.exe%%--from-variable and splits cleanly. Split first, the variable's closing % would
  // count as half of the separator, leaving %KELVO_TEST_PROGRAM as the program. In the third
  // command only the first %% separates; the second stays in the arguments.
  for (const Case c :
       {Case{L"%CURDIR%\\inst.exe%%/quiet /norestart", L"/quiet /norestart"}, Case{L"inst.exe", L""},
        Case{L"inst.exe%%a %% b", L"a %% b"}, Case{L"%KELVO_TEST_PROGRAM%%%--from-variable", L"--from-variable"}}) {
    INFO(Narrow(c.command));
    // Made anew in each pass, which empties the file, so the two lines expected below belong to
    // this run alone.
    InstallerRecord record;
    CHECK(UpdateFile(Application(c.command).get()) == 1);
    const std::vector<RecordLine> lines = record.Lines();
    REQUIRE(lines.size() == 2);
    // A start line holds the word start, the program's name, its arguments, its working folder,
    // its CURDIR and its window state, in that order.
    REQUIRE(lines[0].size() == 6);
    CHECK(lines[0][1] == L"inst.exe");
    CHECK(lines[0][2] == c.arguments);
    CHECK(SameFolder(lines[0][3], package.path()));
    CHECK(SameFolder(lines[0][4], package.path()));
    CHECK(lines[0][5] == std::to_wstring(SW_SHOW));
    CHECK(lines[1][0] == L"end");  // waited for
  }
  const std::vector<CLogItem> history = History();
  // One entry per run, oldest first, so index 3 is the run of the last command.
  REQUIRE(history.size() == 4);
  CHECK(history[3].bStatus == 1);
  CHECK(history[3].bType == ITEMTYPE_AP);
  CHECK(std::wstring(history[3].m_szTitle) == L"Kelvo Tool 2.0");
  CHECK(std::wstring(history[3].m_szDescription) == L"Tool update");
}

TEST_CASE("pre-patch, uninstall, installer and post-patch run in turn, each waited for") {
  Fresh fresh;
  PackageFolder package(kIndex);
  for (const wchar_t* name : {L"pre.exe", L"uninst.exe", L"inst.exe", L"post.exe"}) package.AddInstaller(name);
  InstallerRecord record;
  // The pauses make a missing wait visible: if the next command started before pre.exe had slept
  // its 300 ms, its start line would come before "end pre.exe".
  auto item = Application(L"inst.exe%%--sleep=200", ITEMTYPE_DRIVER);
  Put(item->m_szPrepatch, L"pre.exe%%--sleep=300");
  Put(item->m_szUninstall, L"uninst.exe");
  Put(item->m_szPostpatch, L"post.exe");
  CHECK(UpdateFile(item.get()) == 1);
  CHECK(record.Events() == std::vector<std::wstring>{L"start pre.exe", L"end pre.exe", L"start uninst.exe",
                                                     L"end uninst.exe", L"start inst.exe", L"end inst.exe",
                                                     L"start post.exe", L"end post.exe"});
  // An exit code is not read: a program that starts and ends counts as done.
  InstallerRecord second;
  CHECK(UpdateFile(Application(L"inst.exe%%--exit=1603").get()) == 1);
}

TEST_CASE("a command that cannot be started ends the sequence, and the failure is recorded") {
  Fresh fresh;
  // With the option word 1 a successful install would write a feedback file, so its absence at the
  // end shows that the failure suppressed it.
  SetMode(1);
  PackageFolder package(kIndex);
  for (const wchar_t* name : {L"pre.exe", L"inst.exe", L"post.exe"}) package.AddInstaller(name);
  ScopedRegistryKey hotfix(L"SOFTWARE\\Varnik\\Hotfix\\KB900");
  // The item's field holds just the short variable name; the 1100 characters appear on expansion
  // and pass the limit of 1023.
  const std::wstring longValue(1100, L'x');
  ScopedVariable huge(L"KELVO_TEST_HUGE", longValue.c_str());
  InstallerRecord record;
  DebugCapture debug;
  auto item = Application(L"inst.exe", ITEMTYPE_HOTFIX);
  Put(item->m_szTitle, L"KB900");
  Put(item->m_szPrepatch, L"pre.exe");
  Put(item->m_szPostpatch, L"post.exe");
  SUBCASE("an uninstall program that is not there") {
    Put(item->m_szUninstall, L"missing.exe%%/x");
    CHECK(UpdateFile(item.get()) == 0);
    // The pre-patch had already run and is not undone, while the installer and post-patch behind
    // the failing command are not started.
    CHECK(record.Events() == std::vector<std::wstring>{L"start pre.exe", L"end pre.exe"});
    CHECK(debug.Contains(L"RunAndWait - ShellExecuteEx function fail"));
  }
  // Only the installer command is mandatory. Empty pre-patch, uninstall and post-patch commands
  // are skipped, as the items of the other cases show by succeeding without them.
  SUBCASE("an empty installer command") {
    Put(item->m_szExe, L"");
    CHECK(UpdateFile(item.get()) == 0);
    CHECK(record.Events() == std::vector<std::wstring>{L"start pre.exe", L"end pre.exe"});
  }
  SUBCASE("a command longer than 1023 characters once expanded") {
    Put(item->m_szPrepatch, L"%KELVO_TEST_HUGE%");
    CHECK(UpdateFile(item.get()) == 0);
    CHECK(record.Events().empty());
    CHECK(debug.Contains(L"longer than 1023 characters once expanded"));
  }
  // Reached once per subcase, because doctest runs the whole case again for each one with a new
  // Fresh. So there is exactly one entry, made by the failure just seen.
  const std::vector<CLogItem> history = History();
  REQUIRE(history.size() == 1);
  CHECK(history[0].bStatus == 0);
  CHECK(history[0].bType == ITEMTYPE_HOTFIX);
  CHECK_FALSE(FileExists(fresh.feedback.path()));
  CHECK_FALSE(ReadMachineValue(L"SOFTWARE\\Varnik\\Hotfix\\KB900", L"Version").present);
}

TEST_CASE("a hotfix installed records its version; the option word 1, and only 1, adds a feedback line") {
  Fresh fresh;
  PackageFolder package(kIndex);
  package.AddInstaller(L"inst.exe");
  ScopedRegistryKey hotfix(L"SOFTWARE\\Varnik\\Hotfix\\KB4000001");
  InstallerRecord record;
  auto item = Application(L"inst.exe", ITEMTYPE_HOTFIX);
  Put(item->m_szTitle, L"KB4000001");
  Put(item->m_szVersion, L"2.1");
  struct Case {
    DWORD option;
    bool feedback;
  };
  // The order matters: the feedback file stays once written, so the pass that creates it has to
  // come last. Option 2 is there to show that the word is compared as a whole with 1.
  for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}}) {
    INFO(c.option);
    SetMode(c.option);
    CHECK(UpdateFile(item.get()) == 1);
    const RegistryValue version = ReadMachineValue(L"SOFTWARE\\Varnik\\Hotfix\\KB4000001", L"Version");
    CHECK(version.type == REG_SZ);
    CHECK(version.text == L"2.1");
    CHECK(FileExists(fresh.feedback.path()) == c.feedback);
  }
  // The exact comparison also proves that the three installs added one product block between them.
  CHECK(FeedbackText(fresh.feedback.path()) ==
        L"<product name=\"KV-INSTALL\">\r\n<zip-path> " + std::wstring(kZipPath) + L" </zip-path>\r\n</product>\r\n");
}

TEST_CASE("an application installed replaces the version the library recorded for it, and only that") {
  Fresh fresh;
  PackageFolder package(kIndex);
  package.AddInstaller(L"inst.exe");
  const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const wchar_t* const recordedValue = L"vpl3f0c9a42-8d1e-4c7b-a5e2-61b9d07f3c18";
  ScopedRegistryKey recorded(uninstall + L"KelvoInstallRecorded");
  ScopedRegistryKey plain(uninstall + L"KelvoInstallPlain");
  ScopedRegistryKey other(uninstall + L"KelvoInstallOther");
  // As the one-time import leaves them: a recorded version, which hides "DisplayVersion".
  CreateMachineKey(uninstall + L"KelvoInstallRecorded", L"DisplayName", L"Kelvo Tool");
  CreateMachineKey(uninstall + L"KelvoInstallRecorded", recordedValue, L"1.0");
  // Same title in other letters, but with only a DisplayVersion and no recorded version. It must
  // not gain a record, even when the application is installed.
  CreateMachineKey(uninstall + L"KelvoInstallPlain", L"DisplayName", L"KELVO TOOL");
  CreateMachineKey(uninstall + L"KelvoInstallPlain", L"DisplayVersion", L"1.0");
  CreateMachineKey(uninstall + L"KelvoInstallOther", L"DisplayName", L"Other Tool");
  CreateMachineKey(uninstall + L"KelvoInstallOther", recordedValue, L"1.0");
  InstallerRecord record;
  struct Case {
    const wchar_t* what;
    BYTE type;
    const wchar_t* exe;
    const wchar_t* recordedAfter;
  };
  // Registry state carries over from pass to pass, so the two that must leave 1.0 in place run
  // before the one that changes it to 2.0.
  for (const Case c : {Case{L"a driver of that title", ITEMTYPE_DRIVER, L"inst.exe", L"1.0"},
                       Case{L"an installer that cannot be started", ITEMTYPE_AP, L"missing.exe", L"1.0"},
                       Case{L"installed", ITEMTYPE_AP, L"inst.exe", L"2.0"}}) {
    INFO(Narrow(c.what));
    UpdateFile(Application(c.exe, c.type).get());
    CHECK(ReadMachineValue(uninstall + L"KelvoInstallRecorded", recordedValue).text == c.recordedAfter);
    // An entry without a record is left to the application's installer; others keep theirs.
    CHECK_FALSE(ReadMachineValue(uninstall + L"KelvoInstallPlain", recordedValue).present);
    CHECK(ReadMachineValue(uninstall + L"KelvoInstallOther", recordedValue).text == L"1.0");
  }
}

TEST_CASE("the self-update hands over to the package's setup.exe -s and records the versions") {
  Fresh fresh;
  ScopedRegistryKey suite(L"SOFTWARE\\Varnik\\DASHWERK_II");
  const std::wstring productKey = L"SOFTWARE\\Varnik\\DASHWERK_II\\Simplo Update";  // mode 2: no ExeName
  CreateMachineKey(productKey, L"Path", L"C:\\old");
  // The zeroed product supplies the terminators, since copy writes none: 13 is the length of
  // "Varnik Update" and 5 that of "1.0.0".
  kelvo::CInstalledItem product = {};
  std::u16string(u"Varnik Update").copy(product.m_szTitle, 13);
  std::u16string(u"1.0.0").copy(product.m_szVersion, 5);
  REQUIRE(kelvo::Library().m_aInstalledItem.Append(product));
  PackageFolder package(kIndex);
  InstallerRecord record;
  // Neither the type nor the command decides here: the package holds no ignored.exe, and it is the
  // title matching the installed product that leads to setup.exe.
  auto item = Application(L"ignored.exe", ITEMTYPE_DRIVER);
  Put(item->m_szTitle, L"VARNIK update");  // the product title in another letter case

  SUBCASE("started, with the option word 1") {
    SetMode(1);
    package.AddInstaller(L"setup.exe");
    CHECK(UpdateFile(item.get()) == 1);
    // The hand-over returns without waiting for setup.exe. Waiting here makes the record complete
    // and lets the program end before the package folder is removed.
    REQUIRE(record.WaitFor(L"end", L"setup.exe"));
    const RecordLine start = record.Lines()[0];
    CHECK(start[2] == L"-s");
    CHECK(SameFolder(start[3], package.path()));
    // SelfUpdating takes the version of the product installed so far, 1.0.0, and not the item's
    // 2.0.
    CHECK(ReadMachineValue(productKey, L"SelfUpdating").text == L"1.0.0");
    CHECK(ReadMachineValue(productKey, L"Source").text == kZipPath);
    CHECK(ReadMachineValue(productKey, L"Mode").number == 1);
    CHECK_FALSE(ReadMachineValue(productKey, L"Path").present);
    // A self-update writes no feedback file, even with the option word that asks for one.
    CHECK_FALSE(FileExists(fresh.feedback.path()));
  }
  SUBCASE("started, with the option word 0: no Mode") {
    package.AddInstaller(L"setup.exe");
    CHECK(UpdateFile(item.get()) == 1);
    REQUIRE(record.WaitFor(L"end", L"setup.exe"));
    CHECK(ReadMachineValue(productKey, L"Source").text == kZipPath);
    CHECK_FALSE(ReadMachineValue(productKey, L"Mode").present);
  }
  SUBCASE("no setup.exe in the package: nothing changes") {
    // When setup.exe cannot be started the product key must end as it began, with Path still there
    // and no SelfUpdating. Otherwise the product would look as if it were being updated.
    CHECK(UpdateFile(item.get()) == 0);
    CHECK_FALSE(ReadMachineValue(productKey, L"SelfUpdating").present);
    CHECK(ReadMachineValue(productKey, L"Path").text == L"C:\\old");
  }
  SUBCASE("no product key: the hand-over goes on without the values") {
    ScopedRegistryKey gone(productKey);
    package.AddInstaller(L"setup.exe");
    CHECK(UpdateFile(item.get()) == 1);
    REQUIRE(record.WaitFor(L"end", L"setup.exe"));
    // A missing product key is not created for the sake of the values, and its absence does not
    // make the update fail.
    CHECK_FALSE(ReadMachineValue(productKey, L"Source").present);
  }
  CHECK_FALSE(FileExists(fresh.log.path()));  // a self-update makes no history entry
}

TEST_CASE("UpdateFileNoWait starts the installer in the folder of m_szDestPath and does not wait for it") {
  Fresh fresh;
  SetMode(1);
  // Deliberately not kIndex: the item still carries index 7, so the installer can be found only
  // through m_szDestPath.
  PackageFolder package(40);
  package.AddInstaller(L"inst.exe");
  FlashTool tool;
  const std::wstring release = package.path() + L"\\release";  // the installer's --wait-for=release
  wchar_t drive[16] = {};
  REQUIRE(GetEnvironmentVariableW(L"SystemDrive", drive, 16) > 0);
  // Without waiting, the feedback goes to the root of the system drive. Fresh does not look after
  // that file, so the case deletes it before and after.
  const std::wstring driveFeedback = std::wstring(drive) + L"\\" + kModel + L".fbk";
  DeleteFileW(driveFeedback.c_str());
  InstallerRecord record;
  // A firmware item too: its m_szExe is started as a command, the flash tool is not called.
  auto item = Application(L"inst.exe%%--wait-for=release", ITEMTYPE_BIOS);
  // Only the folder part is used; no package.zip has to exist there.
  Put(item->m_szDestPath, package.path() + L"\\package.zip");
  CHECK(UpdateFileNoWait(item.get()) == 1);
  REQUIRE(record.WaitFor(L"start", L"inst.exe"));
  // The installer cannot end before the release file exists, so a lone start line proves that the
  // call returned while it was running.
  CHECK(record.Events() == std::vector<std::wstring>{L"start inst.exe"});  // still running
  const RecordLine start = record.Lines()[0];
  CHECK(SameFolder(start[3], package.path()));
  // CURDIR keeps its trailing backslash here, unlike the working folder and unlike the CURDIR that
  // UpdateFile sets.
  CHECK(SameFolder(start[4], package.path() + L"\\"));
  REQUIRE(WriteBytes(release, {}));
  // Also needed for the cleanup, since a running program keeps its file in the package folder
  // busy.
  CHECK(record.WaitFor(L"end", L"inst.exe"));
  CHECK(tool.Runs().empty());
  CHECK(FeedbackText(driveFeedback).find(L"<zip-path> " + std::wstring(kZipPath) + L" </zip-path>") !=
        std::wstring::npos);
  DeleteFileW(driveFeedback.c_str());

  Put(item->m_szExe, L"missing.exe");
  // A failed start is still entered in the history, with status 0 and after the successful one.
  CHECK(UpdateFileNoWait(item.get()) == 0);
  const std::vector<CLogItem> history = History();
  REQUIRE(history.size() == 2);
  CHECK(history[0].bStatus == 1);
  CHECK(history[0].bType == ITEMTYPE_BIOS);
  CHECK(history[1].bStatus == 0);
}

TEST_CASE("texts holding &, <, >, quotes and line ends come back from the history unchanged, in every branch") {
  Fresh fresh;
  PackageFolder package(kIndex);
  package.AddInstaller(L"inst.exe");
  package.AddFile(L"BIOS.BIN");
  FlashTool tool;
  InstallerRecord record;
  const std::wstring title = L"Tom & Jerry <\"beta\">";
  // The text already contains "&amp;", which must come back as those five characters; escaping
  // that skipped it would return a bare &. The line end and the tab must survive as well.
  const std::wstring description = L"a<b && c>d \"q\" &amp;\r\nline 2\ttab";
  auto item = Application(L"inst.exe");
  Put(item->m_szFriendlyTitle, title);
  Put(item->m_szDescription, description);
  CHECK(UpdateFile(item.get()) == 1);  // the installers
  Put(item->m_szExe, L"missing.exe");
  CHECK(UpdateFile(item.get()) == 0);  // a failure
  Put(item->m_szExe, L"inst.exe");
  Put(item->m_szDestPath, package.path() + L"\\p.zip");
  CHECK(UpdateFileNoWait(item.get()) == 1);
  REQUIRE(record.WaitFor(L"end", L"inst.exe"));
  // From here UpdateFile takes m_szExe as the name of a firmware file in the package, not as a
  // command to start.
  item->m_bType = ITEMTYPE_BIOS;
  Put(item->m_szExe, L"BIOS.BIN");
  CHECK(UpdateFile(item.get()) == 1);  // firmware
  Put(item->m_szExe, L"NONE.BIN");
  CHECK(UpdateFile(item.get()) == 0);  // firmware refused
  const std::vector<CLogItem> history = History();
  // Each of the five calls leaves one entry, the two failures included, so every way of writing an
  // entry is compared below.
  REQUIRE(history.size() == 5);
  for (const CLogItem& entry : history) {
    CHECK(std::wstring(entry.m_szTitle) == title);
    CHECK(std::wstring(entry.m_szDescription) == description);
  }
}

TEST_CASE("RunAndWait dispatches the caller's messages while it waits, and passes a WM_QUIT on") {
  InstallSettings settings;
  PackageFolder package(41);
  package.AddInstaller(L"inst.exe");
  InstallerRecord record;
  const std::wstring release = package.path() + L"\\release";
  // The installer ends only once a timer message of this thread has been dispatched.
  MessageWindow window;
  // This closes the loop that the case tests: the installer waits for the file, the file is
  // written when the timer message is dispatched, and only RunAndWait can dispatch it. If it
  // merely waited for the process, the file would not appear.
  window.onMessage = [&](const MessageWindow::Message& m) {
    if (m.message == WM_TIMER) WriteBytes(release, {});
  };
  REQUIRE(SetTimer(window.hwnd(), 1, 20, nullptr));
  // Posted before the call, so the quit message is waiting when RunAndWait begins. It must neither
  // end the wait early nor be lost, because the caller's own message loop needs it in order to
  // stop.
  PostQuitMessage(3);
  CHECK(kelvo::RunAndWait(package.path().c_str(), L"inst.exe%%--wait-for=release", 1) == 1);
  KillTimer(window.hwnd(), 1);
  CHECK(record.Events() == std::vector<std::wstring>{L"start inst.exe", L"end inst.exe"});
  MSG msg;
  // Checks that the exit code came through and takes the message out of the queue, where it would
  // otherwise meet the next case.
  REQUIRE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  CHECK(msg.wParam == 3);
}

TEST_CASE("a missing item is refused; texts that fill their fields without a terminator are read within them") {
  Fresh fresh;
  CHECK(UpdateFile(nullptr) == 0);
  CHECK(UpdateFileNoWait(nullptr) == 0);
  auto item = NewItem(ITEMTYPE_AP, kIndex);
  // Every text field full of 'A', none terminated.
  const auto fill = [](auto& field) { std::fill(std::begin(field), std::end(field), L'A'); };
  // Neighbouring fields are full of the same letter, so a read that ran past the end of one would
  // find no terminator there and carry on into the next.
  fill(item->m_szTitle), fill(item->m_szFriendlyTitle), fill(item->m_szVersion), fill(item->m_szDescription);
  fill(item->m_szPath), fill(item->m_szDestPath), fill(item->m_szInstalledVersion), fill(item->m_szExe);
  fill(item->m_szUninstall), fill(item->m_szPrepatch), fill(item->m_szPostpatch);
  CHECK(UpdateFile(item.get()) == 0);  // no program of that name
  CHECK(UpdateFileNoWait(item.get()) == 0);
  const std::vector<CLogItem> history = History();
  // The two null items left no entry; only the two calls with a real item did.
  REQUIRE(history.size() == 2);
  // The history holds shorter texts than the item's fields offer: the title is cut to 98
  // characters and the description to 510.
  CHECK(std::wstring(history[0].m_szTitle) == std::wstring(98, L'A'));
  CHECK(std::wstring(history[0].m_szDescription).size() == 510);
}
