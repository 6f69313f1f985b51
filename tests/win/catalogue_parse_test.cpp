// ParsingUpdateItem on enciphered catalogues written here as plain XML; the parsed entries are
// read from the library's list, the Windows tag is chosen through the override.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "KelvoLIB.h"
#include "catalogue/os_version.h"
#include "catalogue/update_entry_handout.h"
#include "frame/library_state.h"
#include "inventory/product_mode.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// A catalogue file as the publisher makes it: UTF-16 with a byte-order mark, enciphered with
// the deployment's password.
std::wstring WriteCatalogue(const TempFolder& dir, const std::wstring& xml, bool encipher = true) {
  const std::wstring path = dir.File(L"catalogue.ide");
  REQUIRE(WriteCatalogueFile(path, xml, encipher));
  return path;
}

// The library's strings hold 16-bit units, the size of wchar_t on Windows, so the cast only
// changes the type for comparing.
std::wstring Title(size_t index) {
  return reinterpret_cast<const wchar_t*>(kelvo::Library().m_aUpdateItem[index].m_sTitle.c_str());
}

// The library state is shared by the whole process, so it is reset on both sides of a case. The
// members are built before the constructor's body runs and destroyed after the destructor's body,
// so settings and folder outlast the reset.
struct Fixture {
  Fixture() {
    kelvo::Library().m_aUpdateItem.Clear();
    // No catalogue here carries option 7, so a 7 found after a parse shows that the option was
    // left alone.
    kelvo::Library().m_dwOption = 7;
    kelvo::SetOsTagOverride(L"Win7(64)");
  }
  ~Fixture() {
    kelvo::SetOsTagOverride(nullptr);
    kelvo::Library().m_aUpdateItem.Clear();
    kelvo::Library().m_dwOption = 0;
  }
  DeploymentSettings settings;
  TempFolder dir;
  ScopedRegistryKey suite{L"SOFTWARE\\Varnik\\DASHWERK_II"};  // product mode 2: "Varnik Update"
};

// Under the tag Win7(64) two of the five items pass. "Win7 only" lacks the tag, "No os" has no
// list, and "Blank" fails because of the space after its comma: the list is not trimmed. "Both"
// names the tag exactly, and the last item passes by its title.
const wchar_t* kCatalogue =
    L"<product name=\"Model X\" opt=\"1\">\r\n"
    L"  <item title=\"Win7 only\"><os>Win7</os><version>1</version></item>\r\n"
    L"  <item title=\"Both\"><os>Win7,Win7(64)</os><type>driver</type>"
    L"<hwid version=\"2.0\" date=\"01/31/2020\">PCI\\VEN_1&amp;DEV_2</hwid></item>\r\n"
    L"  <item title=\"Blank\"><os>Win7, Win7(64)</os></item>\r\n"
    L"  <item title=\"No os\"><version>1</version></item>\r\n"
    L"  <item title=\"varnik update\"><type>AP</type><version>3.1</version></item>\r\n"
    L"</product>\r\n";

}  // namespace

TEST_CASE_FIXTURE(Fixture, "an enciphered catalogue is checked, its option read and its entries kept by the OS test") {
  kelvo::ForgetProductModeForTesting();
  DebugCapture capture;
  // The name differs in case from the catalogue's "Model X" and must still match. The temporary
  // path string lives until the call returns.
  ParsingUpdateItem(WriteCatalogue(dir, kCatalogue).c_str(), L"model x", nullptr, nullptr);
  REQUIRE(kelvo::Library().m_aUpdateItem.size() == 2);
  CHECK(Title(0) == L"Both");
  CHECK(Title(1) == L"varnik update");  // the product's own entry needs no os list
  CHECK(kelvo::Library().m_aUpdateItem[0].m_aHWInfo.at(0).m_sDate == u"01/31/2020");
  CHECK(kelvo::Library().m_dwOption == 1);
  CHECK(capture.Contains(L"OS this machine : Win7(64)\r\n"));
  CHECK(capture.Contains(L"OS dwVersion : 0x"));

  // doctest runs the case anew for each subcase, fixture included, so both start from the two
  // entries checked above. Here 2 + 2 gives 4, and index 2 is the first entry of the second parse.
  SUBCASE("a second parse appends every passing entry again") {
    ParsingUpdateItem(WriteCatalogue(dir, kCatalogue).c_str(), L"Model X", nullptr, nullptr);
    CHECK(kelvo::Library().m_aUpdateItem.size() == 4);
    CHECK(Title(2) == L"Both");
  }
  SUBCASE("handed out, each entry is an exact 169132-byte record") {
    ::CUpdateItem* items = nullptr;
    int count = 0;
    kelvo::HandOutUpdateEntries(kelvo::Library().m_aUpdateItem, &items, &count);
    REQUIRE(count == 2);
    CHECK(items[0].m_bType == ITEMTYPE_DRIVER);
    CHECK(items[0].m_ahWInfoCount == 1);
    CHECK(std::wstring(items[0].m_aHWInfo[0].m_szHWID) == L"PCI\\VEN_1&DEV_2");
    CHECK(std::wstring(items[0].m_aHWInfo[0].m_szVersion) == L"2.0");
    // Only the first hardware slot is filled; the 127 after it must be zero in every byte, so no
    // leftover heap content reaches the caller.
    const auto* unused = reinterpret_cast<const unsigned char*>(&items[0].m_aHWInfo[1]);
    const size_t unusedBytes = sizeof(::CHWInfo) * 127;
    CHECK(std::count(unused, unused + unusedBytes, 0) == static_cast<std::ptrdiff_t>(unusedBytes));
    CHECK(std::wstring(items[1].m_szTitle) == L"varnik update");
    CHECK(std::wstring(items[1].m_szVersion) == L"3.1");
    CHECK(items[1].m_ahWInfoCount == 0);
    // The records come as one block from the process heap, which the receiver frees with a single
    // call.
    HeapFree(GetProcessHeap(), 0, items);
  }
}

// The two checks at the end run after each subcase: the list must still be empty and the option
// still the fixture's 7.
TEST_CASE_FIXTURE(Fixture, "refused documents change nothing") {
  SUBCASE("a missing file: no debug output") {
    DebugCapture capture;
    ParsingUpdateItem(dir.File(L"missing.ide").c_str(), L"Model X", nullptr, nullptr);
    CHECK(capture.Lines().empty());
  }
  SUBCASE("a plain, unenciphered file fails to load, with the parse error lines") {
    DebugCapture capture;
    ParsingUpdateItem(WriteCatalogue(dir, kCatalogue, false).c_str(), L"Model X", nullptr, nullptr);
    CHECK(capture.Contains(L"XML Parsing Error 0x"));
    CHECK(capture.Contains(L"Reason : "));
    CHECK_FALSE(capture.Contains(L"OS this machine"));
  }
  // The OS lines appear although the product does not match, so they are written before the name
  // is compared.
  SUBCASE("another product's catalogue: the OS lines, then nothing") {
    DebugCapture capture;
    ParsingUpdateItem(WriteCatalogue(dir, kCatalogue).c_str(), L"Model Y", nullptr, nullptr);
    CHECK(capture.Contains(L"OS this machine"));
  }
  // Name and OS tag would both pass here, so only the capital letter causes the refusal: element
  // names are compared by case, unlike product names.
  SUBCASE("a document element written with a capital P") {
    ParsingUpdateItem(WriteCatalogue(dir, L"<Product name=\"Model X\" opt=\"1\"><i t=\"a\"><os>Win7(64)</os></i></Product>")
                          .c_str(),
                      L"Model X", nullptr, nullptr);
  }
  CHECK(kelvo::Library().m_aUpdateItem.empty());
  CHECK(kelvo::Library().m_dwOption == 7);
}

// An option of 0 counts as a value, not as a missing one, and the entry is still kept.
TEST_CASE_FIXTURE(Fixture, "the option word 0 from the catalogue replaces the caller's 1") {
  SetMode(1);
  ParsingUpdateItem(WriteCatalogue(dir, L"<product name=\"Model X\" opt=\"0\"><i t=\"a\"><os>Win7(64)</os></i></product>")
                        .c_str(),
                    L"Model X", nullptr, nullptr);
  CHECK(kelvo::Library().m_dwOption == 0);
  CHECK(kelvo::Library().m_aUpdateItem.size() == 1);
}

TEST_CASE_FIXTURE(Fixture, "without the override the tag is the running system's, one of the table's") {
  kelvo::SetOsTagOverride(nullptr);
  DebugCapture capture;
  // The entry's os list does not matter here; the parse is run for the debug lines it writes.
  ParsingUpdateItem(WriteCatalogue(dir, L"<product name=\"Model X\"><i t=\"a\"><os>x</os></i></product>").c_str(),
                    L"Model X", nullptr, nullptr);
  const std::wstring all = capture.All();
  const size_t at = all.find(L"OS this machine : ");
  // Must stop the case when the line is missing, because the offsets below are computed from this
  // position.
  REQUIRE(at != std::wstring::npos);
  // The label is 18 characters long. With the label at 0 and the tag Win10(64), the line break is
  // at 27, so 27 - 0 - 18 = 9 characters are taken.
  const std::wstring tag = all.substr(at + 18, all.find(L"\r\n", at) - at - 18);
  const wchar_t* known[] = {L"Win2K", L"WinXP", L"Win2003", L"WinXP(64)", L"Vista", L"Vista(64)", L"Win7",
                            L"Win7(64)", L"Win8", L"Win8(64)", L"Win8_1", L"Win8_1(64)", L"Win10", L"Win10(64)"};
  CHECK_MESSAGE(std::find(std::begin(known), std::end(known), tag) != std::end(known), Narrow(tag));
  // Windows reports TRUE for a 32-bit process on a 64-bit system and FALSE for a native 64-bit
  // one, so the expected flag follows how the test was built as well as the system.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  CHECK(kelvo::Library().g_blIsOS64 == (wow64 ? 1 : 0));
  // Compares two truth values, so the line must be absent when the process is not under WOW64, not
  // merely present when it is.
  CHECK(capture.Contains(L"InitializeDriver - 64bit OS..") == (wow64 != FALSE));
}
