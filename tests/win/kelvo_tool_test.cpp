// kelvo.exe as a publisher and a front end run it: encrypt and decrypt with the settings of
// KelvoLIB.ini beside it, and the history table through the DLL.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// Starts kelvo.exe as a separate process in the program folder and judges it by exit code, printed
// text and the files it leaves. The relative names in the arguments resolve in that folder, where
// the scoped files also lie. A settings object must exist before a run that needs KelvoLIB.ini and
// live until it ends. The cases expect exit code 0 for success, 1 for an empty history, 2 for
// wrong arguments and 3 for work that was refused or failed.
ProgramRun Kelvo(const std::wstring& args) {
  return RunProgram(L"\"" + ProgramFolder() + L"\\kelvo.exe\" " + args, ProgramFolder());
}

// The RC4 key is the MD5 digest of the password's narrow characters, without a terminator. It is
// computed here, apart from the tool, from the same password that ToolSettings writes.
std::vector<uint8_t> Key() {
  const std::string password = Narrow(DeploymentSettings::TestPassword());
  return Md5(std::vector<uint8_t>(password.begin(), password.end()));
}

bool Contains(const std::string& text, const char* fragment) { return text.find(fragment) != std::string::npos; }

// A key container of this program's own: test programs run side by side, and two that create
// one container at the same moment would see one of them fail.
struct ToolSettings : DeploymentSettings {
  ToolSettings()
      : DeploymentSettings({{L"FilePassword", TestPassword()}, {L"KeyContainer", L"KelvoToolTestContainer"}}) {}
};

}  // namespace

TEST_CASE("kelvo encrypt and decrypt: the container bytes, and back to the plain file") {
  ToolSettings settings;
  // All three names are claimed before the runs, though the tool itself creates the last two.
  ScopedProgramFile plain(L"plain.xml"), box(L"plain.ide"), back(L"back.xml");
  const std::vector<uint8_t> text = Utf16Bytes(L"<product name=\"X\">\r\n</product>\r\n", true);
  REQUIRE(WriteBytes(plain.path(), text));

  const ProgramRun encrypted = Kelvo(L"encrypt plain.xml plain.ide");
  // An exit code means nothing unless the process started, so this comes first.
  REQUIRE(encrypted.started);
  CHECK(encrypted.exitCode == 0);
  // The container is the RC4 output of the whole file and nothing else: no header, and the same
  // length as the plain text.
  CHECK(ReadBytes(box.path()) == Rc4(Key(), text));
  const ProgramRun decrypted = Kelvo(L"decrypt plain.ide back.xml");
  CHECK(decrypted.exitCode == 0);
  CHECK(ReadBytes(back.path()) == text);
}

TEST_CASE("kelvo encrypt refuses what would lose or hide data, with a non-zero exit") {
  ScopedProgramFile plain(L"plain.xml"), out(L"out.ide");
  const std::vector<uint8_t> text = Utf16Bytes(L"<a/>", true);
  REQUIRE(WriteBytes(plain.path(), text));
  SUBCASE("no password in KelvoLIB.ini") {
    // Only the key container is set. The tool must name the missing setting and stop before it
    // creates the destination.
    DeploymentSettings settings({{L"KeyContainer", DeploymentSettings::TestContainer()}});
    const ProgramRun run = Kelvo(L"encrypt plain.xml out.ide");
    CHECK(run.exitCode == 3);
    CHECK(Contains(run.output, "FilePassword"));
    CHECK_FALSE(FileExists(out.path()));
  }
  SUBCASE("one file as source and destination is left as it was") {
    ToolSettings settings;
    // The two arguments differ as text but name one file, since Windows ignores case and ".\" is
    // the current folder. Comparing the strings would not notice this.
    const ProgramRun run = Kelvo(L"encrypt plain.xml .\\PLAIN.XML");
    CHECK(run.exitCode == 3);
    CHECK(Contains(run.output, "same file"));
    // Unchanged bytes show that the refusal came before the file was opened for writing.
    CHECK(ReadBytes(plain.path()) == text);
  }
  SUBCASE("a missing source") {
    ToolSettings settings;
    CHECK(Kelvo(L"decrypt none.ide out.ide").exitCode == 3);
    CHECK_FALSE(FileExists(out.path()));
  }
  SUBCASE("wrong arguments") {
    ToolSettings settings;
    // The destination is missing. Wrong usage has its own code, apart from the 3 of a failed run.
    CHECK(Kelvo(L"encrypt plain.xml").exitCode == 2);
  }
}

TEST_CASE("kelvo history prints the history beside kelvo.exe as a table") {
  ScopedProgramFile log(L"log.xml");
  // This runs before log.xml is written, so it sees a folder without a history.
  const ProgramRun none = Kelvo(L"history");
  CHECK(none.exitCode == 1);  // nothing to show
  CHECK(Contains(none.output, "No update history yet"));

  // Status 1 is printed as "OK" and 0 as "failed"; type 2 becomes "driver" and type 1 "BIOS". The
  // blanks around each record's text are dropped.
  REQUIRE(WriteBytes(log.path(),
                     Utf16Bytes(L"<logs sync=\"0\">\r\n"
                                L"<log time=\"-1\" status=\"1\" type=\"2\" name=\"Audio\"> New driver </log>\r\n"
                                L"<log time=\"-1\" status=\"0\" type=\"1\" name=\"BIOS 1.4\"> Flash </log>\r\n"
                                L"</logs>\r\n",
                                true)));
  const ProgramRun listed = Kelvo(L"history");
  CHECK(listed.exitCode == 0);
  INFO(listed.output);
  // The spacing is part of the check: a column is as wide as its longest cell plus two blanks.
  // "Audio" is padded to 10, from the 8 characters of "BIOS 1.4".
  const size_t audio = listed.output.find("OK      driver  Audio     New driver");
  const size_t bios = listed.output.find("failed  BIOS    BIOS 1.4  Flash");
  CHECK(audio != std::string::npos);
  CHECK(bios != std::string::npos);
  // The rows keep the order of the file.
  CHECK(audio < bios);
  CHECK(Contains(listed.output, "2 records in "));
}

TEST_CASE("kelvo scan: the updates that apply as a table, and with --explain why the others do not") {
  ToolSettings settings;
  ScopedProgramFile catalogue(L"scan.ide");
  // The list names many Windows versions, so that items carrying it apply on the machine that runs
  // the test.
  const wchar_t* const everywhere =
      L"Win2K,WinXP,Win2003,WinXP(64),Vista,Vista(64),Win7,Win7(64),Win8,Win8(64),"
      L"Win8_1,Win8_1(64),Win10,Win10(64)";
  // `more` goes in as raw XML, so the caller must escape it, as the hardware id below does with
  // &amp;.
  const auto item = [&](const std::wstring& title, const std::wstring& type, const std::wstring& os,
                        const std::wstring& more) {
    return L"<item title=\"" + title + L"\"><type>" + type + L"</type><os>" + os + L"</os>" + more + L"</item>";
  };
  REQUIRE(WriteCatalogueFile(
      catalogue.path(),
      L"<product name=\"Model X\">" +
          item(L"KB-KELVO-TOOL", L"Hotfix", everywhere, L"<version>3</version><reboot>1</reboot><size>3145728</size>") +
          item(L"Nowhere", L"Hotfix", L"NoSuchWindows", L"<version>1</version>") +
          item(L"Missing Driver", L"driver", everywhere, L"<hwid>VEN_DEAD&amp;DEV_BEEF</hwid>") + L"</product>"));

  const ProgramRun plain = Kelvo(L"scan scan.ide \"Model X\"");
  INFO(plain.output);
  CHECK(plain.exitCode == 0);
  // 3145728 bytes are 3 times 1048576, hence 3.0 MiB, and reboot 1 is shown as "yes".
  CHECK(Contains(plain.output, "KB-KELVO-TOOL  Hotfix  3        -          yes     3.0 MiB"));
  CHECK_FALSE(Contains(plain.output, "left out"));

  const ProgramRun explained = Kelvo(L"scan scan.ide \"Model X\" --explain");
  INFO(explained.output);
  CHECK(explained.exitCode == 0);
  // The left-out titles share one table, so "Nowhere" is padded to 16, the 14 characters of
  // "Missing Driver" plus two.
  CHECK(Contains(explained.output,
                 "Nowhere         Hotfix  1        wrong Windows: its os list \"NoSuchWindows\" does not"));
  // The item has no version, and its cell stays blank so that the reason keeps its column.
  CHECK(Contains(explained.output, "Missing Driver  driver           no matching device"));

  // Another product's catalogue is told apart from one that has nothing for this machine.
  const ProgramRun other = Kelvo(L"scan scan.ide \"Model Y\"");
  CHECK(other.exitCode == 3);
  CHECK(Contains(other.output, "is the catalogue of the product \"Model X\", not of \"Model Y\""));
  CHECK(Kelvo(L"scan scan.ide").exitCode == 2);
  CHECK(Kelvo(L"scan missing.ide \"Model X\"").exitCode == 3);
}
