// The version resources of KelvoLIB.dll and kelvo.exe beside this program, read back with the
// system's own version API as Explorer and installers read them: the fixed file and product
// version from the project version, the file type, and the texts of the US English table.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"

using namespace kelvo_test;

namespace {

// What the test expects of one binary. `type` is compared with dwFileType, so a library and a
// program are told apart by their resource and not by their extension.
struct Program {
  const wchar_t* file;
  DWORD type;
  const wchar_t* description;
};

// A further binary needs only a row here. The description is compared in full, so it must match
// the resource text letter for letter.
const Program kPrograms[] = {
    {L"KelvoLIB.dll", VFT_DLL, L"Kelvo Update engine library"},
    {L"kelvo.exe", VFT_APP, L"Kelvo Update console front end"},
};

// Returns the raw version resource. A size of 0 and a failed read both end in an empty block, so
// the caller has one condition to test before it queries.
std::vector<BYTE> VersionInfo(const std::wstring& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  std::vector<BYTE> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// The value found lies inside `block` and ends with a null, which is what the copy stops at. A
// name that is not there gives "(missing)", so the comparison fails with a readable text.
std::wstring Text(std::vector<BYTE>& block, const std::wstring& table, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = L"\\StringFileInfo\\" + table + L"\\" + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) return L"(missing)";
  return std::wstring(static_cast<const wchar_t*>(value));
}

// Widens unit by unit, which is right for ASCII only; enough for version numbers.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

}  // namespace

TEST_CASE("KelvoLIB.dll and kelvo.exe carry the project version and the product's texts") {
  const DWORD version_ms = MAKELONG(KELVO_VERSION_MINOR, KELVO_VERSION_MAJOR);
  const DWORD version_ls = MAKELONG(KELVO_VERSION_TWEAK, KELVO_VERSION_PATCH);
  for (const Program& program : kPrograms) {
    const std::string file = Narrow(program.file);
    CAPTURE(file);
    std::vector<BYTE> block = VersionInfo(ProgramFolder() + L"\\" + program.file);
    REQUIRE_FALSE(block.empty());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // `fixed` points into `block`, which must outlive its use. REQUIRE ends the case here, because
    // the checks below dereference it.
    REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    REQUIRE(length >= sizeof(VS_FIXEDFILEINFO));
    CHECK(fixed->dwSignature == 0xFEEF04BDu);
    CHECK(fixed->dwFileVersionMS == version_ms);
    CHECK(fixed->dwFileVersionLS == version_ls);
    CHECK(fixed->dwProductVersionMS == version_ms);
    CHECK(fixed->dwProductVersionLS == version_ls);
    CHECK(fixed->dwFileType == program.type);
    CHECK(fixed->dwFileOS == VOS_NT_WINDOWS32);
    CHECK(fixed->dwFileFlags == 0);

    // The translation table names the string table: US English, Unicode.
    WORD* translation = nullptr;
    REQUIRE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes: one language and code page pair is two WORDs, 4 bytes.
    REQUIRE(length >= 4);
    CHECK(translation[0] == 0x0409);
    CHECK(translation[1] == 1200);
    // The pair as eight hex digits: language 0x0409, then code page 1200, which is 0x04B0.
    const std::wstring table = L"040904B0";
    CHECK(Text(block, table, L"CompanyName") == L"Varnik");
    CHECK(Text(block, table, L"ProductName") == L"Kelvo Update");
    CHECK(Text(block, table, L"FileDescription") == program.description);
    CHECK(Text(block, table, L"FileVersion") == Wide(KELVO_VERSION_DOTS));
    CHECK(Text(block, table, L"ProductVersion") == Wide(KELVO_VERSION));
    CHECK(Text(block, table, L"OriginalFilename") == program.file);
  }
}
