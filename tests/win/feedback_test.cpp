// Feedback files: the plain format, one line per call in call order, the names and the two
// folders; and the failures that must leave an existing feedback file byte for byte as it was.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "identity/dmi_info.h"
#include "identity/dmi_reader.h"
#include "records/feedback_file.h"
#include "smbios_tables.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// Writes feedback files through the exported writer and the system-drive writer, deciphers what
// landed on disk and compares it with bytes built separately from the model name and the expected
// paths. The RC4 key is the MD5 digest of the test password's narrow bytes. The model name decides
// both the file name and the first line, so it is settled before a write, and the model's old
// files are cleared first because a call adds to what it finds.
std::vector<uint8_t> Key() {
  const std::string password = Narrow(DeploymentSettings::TestPassword());
  return Md5(std::vector<uint8_t>(password.begin(), password.end()));
}

// The plain file for `model` with one zip-path line per path.
std::vector<uint8_t> Plain(const std::wstring& model, const std::vector<std::wstring>& paths) {
  std::wstring text = L"<product name=\"" + model + L"\">\r\n";
  for (const auto& p : paths) text += L"<zip-path> " + p + L" </zip-path>\r\n";
  return Utf16Bytes(text + L"</product>\r\n", true);
}

// RC4 is its own inverse, so deciphering is enciphering again with the same key, from the first
// byte on.
std::vector<uint8_t> Deciphered(const std::wstring& path) { return Rc4(Key(), ReadBytes(path)); }

// The files of one model in one folder, removed before and after the case.
struct ModelFiles {
  ModelFiles(const std::wstring& folder, const std::wstring& base)
      : feedback(folder + L"\\" + base + L".fbk"),
        plain(folder + L"\\" + base + L".raw"),
        staged(folder + L"\\" + base + L".fbk.new") {
    // Leftovers of an aborted run would be continued by the next write and break the exact
    // comparisons.
    Remove();
  }
  ~ModelFiles() { Remove(); }
  void Remove() const {
    for (const auto* p : {&feedback, &plain, &staged}) {
      // A name may hold a file or an empty folder, so both removals are tried and the one that
      // does not apply just fails.
      DeleteFileW(p->c_str());
      RemoveDirectoryW(p->c_str());
    }
  }
  std::wstring feedback, plain, staged;
};

}  // namespace

TEST_CASE("each call adds its line in call order; the feedback file is the enciphered plain file") {
  DeploymentSettings settings;
  SetApUsingModelName(L"KV-5000");
  ModelFiles files(ProgramFolder(), L"KV-5000");
  CHECK(WriteFeedbackFile(L"http://host/pub/a.zip") == 1);
  CHECK(Deciphered(files.feedback) == Plain(L"KV-5000", {L"http://host/pub/a.zip"}));
  CHECK(ReadBytes(files.feedback).size() == Plain(L"KV-5000", {L"http://host/pub/a.zip"}).size());
  // The characters &, < and > are expected unescaped, so the text must not be treated as strict
  // XML.
  const std::wstring odd = L"http://host/a.zip?x=1&y=<2>";
  CHECK(WriteFeedbackFile(odd.c_str()) == 1);
  CHECK(Deciphered(files.feedback) == Plain(L"KV-5000", {L"http://host/pub/a.zip", odd}));
  CHECK_FALSE(FileExists(files.plain));
  CHECK_FALSE(FileExists(files.staged));
  CHECK(WriteFeedbackFile(nullptr) == 0);
}

TEST_CASE("file names come from the model name; the first line keeps it as it is") {
  DeploymentSettings settings;
  struct Case {
    const wchar_t* model;
    const wchar_t* base;
  };
  // In the third model both backslashes, the colon and the asterisk become underscores while the
  // dots stay, so the name cannot climb out of the folder. An empty model leaves the bare name
  // .fbk.
  for (const Case c : {Case{L"AB/CD", L"AB_CD"}, Case{L"", L""}, Case{L"..\\..\\x:y*", L".._.._x_y_"}}) {
    INFO(Narrow(c.model));
    SetApUsingModelName(c.model);
    ModelFiles files(ProgramFolder(), c.base);
    CHECK(WriteFeedbackFile(L"p.zip") == 1);
    CHECK(Deciphered(files.feedback) == Plain(c.model, {L"p.zip"}));
  }
}

TEST_CASE("a path longer than 1024 units is written whole") {
  DeploymentSettings settings;
  SetApUsingModelName(L"KV");
  ModelFiles files(ProgramFolder(), L"KV");
  // 12 + 3000 + 4 = 3016 units, so a fixed buffer of 1024 would cut the path.
  const std::wstring path = L"http://host/" + std::wstring(3000, L'p') + L".zip";
  CHECK(WriteFeedbackFile(path.c_str()) == 1);
  CHECK(Deciphered(files.feedback) == Plain(L"KV", {path}));
}

TEST_CASE("a plain file left by an interrupted call is continued; one too short starts afresh") {
  DeploymentSettings settings;
  SetApUsingModelName(L"KV");
  ModelFiles files(ProgramFolder(), L"KV");
  SUBCASE("continued") {
    // No feedback file exists yet, so old.zip can come from nowhere but this plain file. The new
    // line has to go in before its closing line.
    REQUIRE(WriteBytes(files.plain, Plain(L"KV", {L"old.zip"})));
    CHECK(WriteFeedbackFile(L"new.zip") == 1);
    CHECK(Deciphered(files.feedback) == Plain(L"KV", {L"old.zip", L"new.zip"}));
  }
  SUBCASE("shorter than the last line") {
    // The closing line takes 12 UTF-16 units, 24 bytes. Ten bytes cannot contain it, so there is
    // no place to insert a line and the content is dropped.
    REQUIRE(WriteBytes(files.plain, std::vector<uint8_t>(10, 'x')));
    CHECK(WriteFeedbackFile(L"new.zip") == 1);
    CHECK(Deciphered(files.feedback) == Plain(L"KV", {L"new.zip"}));
  }
  CHECK_FALSE(FileExists(files.plain));
}

TEST_CASE("failures leave the feedback file byte for byte as it was and give 0") {
  DeploymentSettings settings;
  SetApUsingModelName(L"KV");
  ModelFiles files(ProgramFolder(), L"KV");
  REQUIRE(WriteFeedbackFile(L"first.zip") == 1);
  const std::vector<uint8_t> before = ReadBytes(files.feedback);

  SUBCASE("the feedback file cannot be deciphered (held open without sharing)") {
    // Share mode 0 makes other opens for reading or writing fail while the handle lives. It must
    // be closed before the bytes are read back below.
    HANDLE held = CreateFileW(files.feedback.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    CHECK(WriteFeedbackFile(L"second.zip") == 0);
    CloseHandle(held);
  }
  SUBCASE("the new content cannot replace the feedback file (another program reads it, sharing no deletion)") {
    // Shared reading lets the old content be deciphered, so the failure comes later, at the step
    // that replaces the file.
    HANDLE held =
        CreateFileW(files.feedback.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    CHECK(WriteFeedbackFile(L"second.zip") == 0);
    CloseHandle(held);
  }
  SUBCASE("the settings are missing") {
    DeploymentSettings none({});
    CHECK(WriteFeedbackFile(L"second.zip") == 0);
  }
  CHECK(ReadBytes(files.feedback) == before);
  CHECK_FALSE(FileExists(files.plain));
}

TEST_CASE("the work files are the call's own: folders at the fixed names of earlier writers are not in the way") {
  DeploymentSettings settings;
  SetApUsingModelName(L"KV");
  ModelFiles files(ProgramFolder(), L"KV");
  REQUIRE(WriteFeedbackFile(L"first.zip") == 1);
  // A file cannot be created where a folder of that name stands, so a writer using these fixed
  // names would give 0 here.
  REQUIRE(CreateDirectoryW(files.staged.c_str(), nullptr));
  REQUIRE(CreateDirectoryW(files.plain.c_str(), nullptr));
  CHECK(WriteFeedbackFile(L"second.zip") == 1);
  CHECK(Deciphered(files.feedback) == Plain(L"KV", {L"first.zip", L"second.zip"}));
  WIN32_FIND_DATAW found;
  // The pattern asks for a hyphen between the first dot and .new, so the folder KV.fbk.new made
  // above does not match.
  const HANDLE search = FindFirstFileW((ProgramFolder() + L"\\KV.*-*.new").c_str(), &found);
  CHECK(search == INVALID_HANDLE_VALUE);  // no work file stays behind
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  CHECK_FALSE(FileExists(files.feedback + L".lock"));
}

namespace {

std::vector<uint8_t> g_firmware;  // the SMBIOS data the fake firmware-table function gives

// A null or too small buffer gets no data but learns the size needed, so a caller can ask twice,
// as with the Windows function. Another provider or table gives 0.
UINT WINAPI FirmwareOfModel(DWORD provider, DWORD id, void* buffer, DWORD size) {
  if (provider != 0x52534D42 || id != 0) return 0;
  if (buffer && size >= g_firmware.size()) std::memcpy(buffer, g_firmware.data(), g_firmware.size());
  return static_cast<UINT>(g_firmware.size());
}

}  // namespace

TEST_CASE("a write before any identity getter names the file after the firmware's model") {
  DeploymentSettings settings;
  g_firmware = {0, 2, 8, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> table =
      smbios_test::Table({smbios_test::System("KV-FIRM", "Family"), smbios_test::EndOfTable()});
  g_firmware.insert(g_firmware.end(), table.begin(), table.end());
  const gs::FirmwareTableFn saved = gs::ReplaceFirmwareTableFunction(FirmwareOfModel);
  // Drops a model name that an earlier case may have set, so the write has to ask the replaced
  // firmware function.
  kelvo::ForgetIdentity();
  ModelFiles files(ProgramFolder(), L"KV-FIRM");
  CHECK(WriteFeedbackFile(L"p.zip") == 1);
  CHECK(Deciphered(files.feedback) == Plain(L"KV-FIRM", {L"p.zip"}));
  gs::ReplaceFirmwareTableFunction(saved);
  kelvo::ForgetIdentity();
}

TEST_CASE("the system-drive writer uses the folder of SystemDrive") {
  DeploymentSettings settings;
  SetApUsingModelName(L"KV-SD");
  TempFolder dir;
  wchar_t saved[260] = {};
  GetEnvironmentVariableW(L"SystemDrive", saved, 260);
  SUBCASE("a value with a backslash is cut at it") {
    ModelFiles files(dir.path(), L"KV-SD");
    SetEnvironmentVariableW(L"SystemDrive", (dir.path() + L"\\").c_str());
    CHECK(kelvo::WriteFeedbackFileToSystemDrive(L"sd.zip") == 1);
    CHECK(Deciphered(files.feedback) == Plain(L"KV-SD", {L"sd.zip"}));
  }
  SUBCASE("C: is the root of drive C") {
    // ModelFiles joins with a backslash, giving C:\KV-SD.fbk. Without it, C:KV-SD.fbk would mean
    // the current folder of drive C.
    ModelFiles files(L"C:", L"KV-SD");
    SetEnvironmentVariableW(L"SystemDrive", L"C:");
    CHECK(kelvo::WriteFeedbackFileToSystemDrive(L"sd.zip") == 1);
    CHECK(Deciphered(L"C:\\KV-SD.fbk") == Plain(L"KV-SD", {L"sd.zip"}));
  }
  SUBCASE("no SystemDrive: nothing is written") {
    SetEnvironmentVariableW(L"SystemDrive", nullptr);
    CHECK(kelvo::WriteFeedbackFileToSystemDrive(L"sd.zip") == 0);
  }
  // The variable belongs to the whole process, so later cases need it back. An empty buffer stands
  // for unset, and null removes it again.
  SetEnvironmentVariableW(L"SystemDrive", saved[0] ? saved : nullptr);
}
