// Hostile input and conditions at the exports: documents nested past the XML layer's limit,
// files past the size limits, names that the ANSI code page would map onto others, one file
// as source and destination, device names, a history cut by a killed writer. Every call runs
// on the 1 MB stack of a typical front end and must return, promptly, with its documented
// outcome.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "frame/input_limits.h"
#include "frame/library_state.h"
#include "frame/xml_document.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

using EnumerateLogListFn = void(WINAPI*)(CLogItem**, int*);

// Every Windows tag, so that an entry is kept whatever Windows runs the test.
const wchar_t kAllOs[] =
    L"Win2K,WinXP,Win2003,WinXP(64),Vista,Win7,Win8,Win8_1,Win10,Vista(64),Win7(64),Win8(64),Win8_1(64),Win10(64)";

// Puts `depth` opening tags before `inner` and as many closing tags after it: a depth of 2 around
// "text" gives <b><b>text</b></b>. The document stays well-formed, so depth is the only reason to
// refuse it.
std::wstring Nested(size_t depth, const std::wstring& inner) {
  std::wstring text;
  for (size_t i = 0; i < depth; ++i) text += L"<b>";
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += L"</b>";
  return text;
}

// A catalogue whose one entry's description nests `extra` elements below its own three levels.
std::vector<uint8_t> DeepCatalogue(size_t extra) {
  // The three levels are product, item and description. The text is enciphered, as the parsing
  // export reads it from a catalogue.
  return TestCipher(Utf16Bytes(L"<product name=\"Model X\"><item title=\"Deep\"><os>" + std::wstring(kAllOs) +
                                   L"</os><description lang=\"1033\" title=\"t\">" + Nested(extra, L"text") +
                                   L"</description></item></product>",
                               true));
}

// A history whose one record's text nests `extra` elements below its own two levels.
std::vector<uint8_t> DeepHistory(size_t extra) {
  // The two levels are logs and log, one fewer than in the catalogue, so this needs one more in
  // `extra` to reach the same depth.
  return Utf16Bytes(L"<logs sync=\"0\">\r\n<log time=\"1\" status=\"1\" type=\"2\" name=\"Deep\">" +
                        Nested(extra, L"text") + L"</log>\r\n</logs>\r\n",
                    true);
}

std::wstring RecordLine(const std::wstring& title) {
  return L"<log time=\"1467590700\" status=\"1\" type=\"2\" name=\"" + title + L"\"> " + title + L" done </log>\r\n";
}

struct Listing {
  bool written = false;
  std::vector<std::wstring> titles;
};

// Makes the call on the small stack and requires that it returns. A block still null means nothing
// was handed out; otherwise the titles are copied before the block is freed.
Listing List(EnumerateLogListFn enumerate) {
  Listing listing;
  CLogItem* block = nullptr;
  int count = 0;
  auto call = [&] { enumerate(&block, &count); };
  REQUIRE(RunOnFrontEndStack(call));
  if (block) {
    listing.written = true;
    for (int i = 0; i < count; ++i) listing.titles.push_back(block[i].m_szTitle);
    HeapFree(GetProcessHeap(), 0, block);
  }
  return listing;
}

// Parses `file` through the export and gives the number of entries it appended.
size_t Parse(const std::wstring& file) {
  // The library's item list keeps growing from call to call, so the result is the difference and
  // not the size.
  const size_t before = kelvo::Library().m_aUpdateItem.size();
  auto call = [&] { ParsingUpdateItem(file.c_str(), L"Model X", nullptr, nullptr); };
  REQUIRE(RunOnFrontEndStack(call));
  return kelvo::Library().m_aUpdateItem.size() - before;
}

}  // namespace

TEST_CASE("documents nested just under the limit are read; deeper ones are refused as unreadable") {
  DeploymentSettings settings;
  TempFolder dir;
  ScopedProgramFile log(L"log.xml");
  const std::wstring ide = dir.File(L"deep.ide");
  struct Case {
    const char* what;
    size_t extra;  // levels below the document's own
    bool read;
  };
  // With the document's own three levels, kMaxXmlDepth - 3 lands exactly on the limit and - 2 one
  // above it. At 60,000 levels a 1 MB stack has about 17 bytes for each, so code that recursed
  // once per level could not finish.
  const Case cases[] = {
      {"at the limit", kelvo::kMaxXmlDepth - 3, true},
      {"one level past it", kelvo::kMaxXmlDepth - 2, false},
      {"60,000 levels", 60000, false},
  };
  for (const Case& c : cases) {
    INFO(c.what);
    // One capture per case, so a message from an earlier document can't satisfy the check.
    DebugCapture capture;
    REQUIRE(WriteBytes(ide, DeepCatalogue(c.extra)));
    CHECK(Parse(ide) == (c.read ? 1u : 0u));
    // The error must appear exactly when the document is refused: a missing message fails the deep
    // cases, an unexpected one the case at the limit.
    CHECK(capture.Contains(L"XML Parsing Error 0xC00CE100") == !c.read);

    // The history's records sit one level higher: the same depth is one more level of text.
    REQUIRE(WriteBytes(log.path(), DeepHistory(c.extra + 1)));
    // A library that had listed the first case would hand out "Deep" again for the refused ones,
    // so each case gets a new one.
    FreshLibrary lib;
    const Listing listing = List(lib.Get<EnumerateLogListFn>("EnumerateLogList"));
    CHECK(listing.written == c.read);
    if (c.read) CHECK(listing.titles == std::vector<std::wstring>{L"Deep"});
  }
}

TEST_CASE("files past the size limits are refused before they are read") {
  DeploymentSettings settings;
  TempFolder dir;
  ScopedProgramFile log(L"log.xml");
  SUBCASE("a sparse log.xml of 1 GiB: nothing handed out, the earlier listing kept") {
    FreshLibrary lib;
    const auto enumerate = lib.Get<EnumerateLogListFn>("EnumerateLogList");
    REQUIRE(
        WriteBytes(log.path(), Utf16Bytes(L"<logs sync=\"0\">\r\n" + RecordLine(L"Earlier") + L"</logs>\r\n", true)));
    // This listing is what the library must fall back on once the file has become too large.
    REQUIRE(List(enumerate).titles == std::vector<std::wstring>{L"Earlier"});
    // A sparse file reports its size without taking the disk space. 1 GiB is eight times the
    // 134,217,728 bytes allowed.
    REQUIRE(MakeSparseFile(log.path(), 1ull << 30));
    DebugCapture capture;
    const Listing listing = List(enumerate);
    DeleteFileW(log.path().c_str());
    CHECK(listing.titles == std::vector<std::wstring>{L"Earlier"});
    CHECK(capture.Contains(L"more than the 134217728 bytes"));
  }
  SUBCASE("a catalogue of more than 64 MB") {
    const std::wstring ide = dir.File(L"big.ide");
    // One byte over the limit, 67,108,865, is the smallest size that must be refused.
    REQUIRE(MakeSparseFile(ide, kelvo::kMaxCatalogueBytes + 1));
    DebugCapture capture;
    CHECK(Parse(ide) == 0);
    DeleteFileW(ide.c_str());
    CHECK(capture.Contains(L"more than the 67108864 bytes"));
  }
  SUBCASE("a feedback file of more than 64 MB gets no line and stays as it is") {
    SetApUsingModelName(L"KV-BIG");
    const std::wstring fbk = ProgramFolder() + L"\\KV-BIG.fbk";
    REQUIRE(MakeSparseFile(fbk, kelvo::kMaxFeedbackBytes + 1));
    // Starts at a value that is not the expected 0, so the result must come from the call.
    int result = -1;
    auto call = [&] { result = WriteFeedbackFile(L"more.zip"); };
    REQUIRE(RunOnFrontEndStack(call));
    // The size is taken from the directory data without reading the file. The low half is enough,
    // as 64 MB fits well within 32 bits.
    WIN32_FILE_ATTRIBUTE_DATA data;
    REQUIRE(GetFileAttributesExW(fbk.c_str(), GetFileExInfoStandard, &data));
    DeleteFileW(fbk.c_str());
    CHECK(result == 0);
    CHECK(data.nFileSizeLow == kelvo::kMaxFeedbackBytes + 1);
  }
}

TEST_CASE("every file is opened by its own wide name: no character stands in for a separator or another") {
  DeploymentSettings settings;
  TempFolder dir;
  const std::vector<uint8_t> plain = Utf16Bytes(L"<product name=\"X\"/>", true);
  // Stored where the best-fit name would lead, so opening the wrong file shows up as different
  // content and not as a failed open.
  const std::vector<uint8_t> other = Utf16Bytes(L"<product name=\"Other\"/>", true);
  REQUIRE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
  REQUIRE(CreateDirectoryW(dir.File(L"sub\\in").c_str(), nullptr));
  // U+FF3C (fullwidth backslash) maps to "\" in a best-fit conversion.
  const std::wstring source = dir.File(L"sub\\in\uFF3Ccat.ide");
  REQUIRE(WriteBytes(source, TestCipher(plain)));
  REQUIRE(WriteBytes(dir.File(L"sub\\in\\cat.ide"), TestCipher(other)));
  // With real backslashes this would climb from sub\out two levels up to escaped.idx in the
  // temporary folder. Taken literally it is one long file name inside sub.
  const std::wstring destination = dir.File(L"sub\\out\uFF3C..\uFF3C..\uFF3Cescaped.idx");
  auto call = [&] { DecryptToEncryptIdx(source.c_str(), destination.c_str()); };
  REQUIRE(RunOnFrontEndStack(call));
  CHECK(ReadBytes(destination) == plain);
  // The result of such a conversion would be in the top folder; sub is checked as well, in case
  // only one step up were taken.
  CHECK_FALSE(FileExists(dir.File(L"escaped.idx")));
  CHECK_FALSE(FileExists(dir.File(L"sub\\escaped.idx")));

  // A model name outside any ANSI code page names its feedback file as it is.
  const std::wstring model = L"\u041d\u043e\u0443\u0442\u0431\u0443\u043a-\u4e2d\u6587";
  SetApUsingModelName(model.c_str());
  const std::wstring fbk = ProgramFolder() + L"\\" + model + L".fbk";
  int result = 0;
  auto write = [&] { result = WriteFeedbackFile(L"p.zip"); };
  REQUIRE(RunOnFrontEndStack(write));
  CHECK(result == 1);
  // The same cipher function turns the file back into plain text, so the model name is compared
  // inside the file as well as in its name.
  CHECK(TestCipher(ReadBytes(fbk)) ==
        Utf16Bytes(L"<product name=\"" + model + L"\">\r\n<zip-path> p.zip </zip-path>\r\n</product>\r\n", true));
  DeleteFileW(fbk.c_str());
}

TEST_CASE("one file as source and destination, however named, ends up as the plain copy") {
  DeploymentSettings settings;
  TempFolder dir;
  const std::vector<uint8_t> plain = Utf16Bytes(L"<product name=\"Same\"/>" + std::wstring(3000, L' '), true);
  REQUIRE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
  const std::wstring file = dir.File(L"cat.ide");
  // Both spellings reach one file: "sub\.." cancels out and Windows ignores case. Emptying the
  // destination before the source has been read would destroy the only copy.
  struct Case {
    const char* what;
    std::wstring destination;
  };
  const Case cases[] = {
      {"the same text", file},
      {"another spelling", dir.File(L"sub\\..\\CAT.IDE")},
  };
  for (const Case& c : cases) {
    INFO(c.what);
    // Written anew for each case, because the previous one left the plain text under this name.
    REQUIRE(WriteBytes(file, TestCipher(plain)));
    auto call = [&] { DecryptToEncryptIdx(file.c_str(), c.destination.c_str()); };
    REQUIRE(RunOnFrontEndStack(call));
    CHECK(ReadBytes(file) == plain);
  }
  // A hard link is the same file under another name: the link gets the plain copy, the
  // original name keeps the container.
  const std::wstring link = dir.File(L"link.idx");
  REQUIRE(WriteBytes(file, TestCipher(plain)));
  REQUIRE(CreateHardLinkW(link.c_str(), file.c_str(), nullptr));
  auto call = [&] { DecryptToEncryptIdx(file.c_str(), link.c_str()); };
  REQUIRE(RunOnFrontEndStack(call));
  // Both names share the same data until the call, so writing into the link in place would change
  // cat.ide too. Differing contents afterwards show that the link was replaced by a new file.
  CHECK(ReadBytes(link) == plain);
  CHECK(ReadBytes(file) == TestCipher(plain));
}

TEST_CASE("device names never block a call: as a model name they get a file, as a path they are refused") {
  DeploymentSettings settings;
  TempFolder dir;
  REQUIRE(WriteBytes(dir.File(L"cat.ide"), TestCipher(Utf16Bytes(L"<product name=\"X\"/>", true))));
  // The names differ in case and one has an extension, since Windows reserves them in those forms
  // as well.
  for (const wchar_t* device : {L"COM1", L"nul", L"LPT1.txt", L"CON", L"AUX"}) {
    INFO(Narrow(device));
    SetApUsingModelName(device);
    // The leading underscore makes it an ordinary file name: the model COM1 gets _COM1.fbk.
    const std::wstring fbk = ProgramFolder() + L"\\_" + device + L".fbk";
    int result = 0;
    auto write = [&] { result = WriteFeedbackFile(L"p.zip"); };
    // A blocked call must end as a failed check and not hang the test, so a limit is passed here
    // and below.
    CHECK(RunOnFrontEndStack(write, 20000));
    CHECK(result == 1);
    CHECK(FileExists(fbk));
    DeleteFileW(fbk.c_str());

    DebugCapture capture;
    // A reserved name means the device even behind a folder. The path is tried as the destination
    // of a plain copy, as a catalogue to parse and as the source for DecryptToXml.
    const std::wstring path = dir.File(device);
    auto decrypt = [&] { DecryptToEncryptIdx(dir.File(L"cat.ide").c_str(), path.c_str()); };
    CHECK(RunOnFrontEndStack(decrypt, 20000));
    auto parse = [&] { ParsingUpdateItem(path.c_str(), L"X", nullptr, nullptr); };
    CHECK(RunOnFrontEndStack(parse, 20000));
    auto plainCopy = [&] { DecryptToXml(path.c_str()); };
    CHECK(RunOnFrontEndStack(plainCopy, 20000));
    CHECK(capture.Contains(L"names a device"));
  }
}

TEST_CASE("a plain copy that cannot be finished leaves its destination whole and says why") {
  DeploymentSettings settings;
  ScopedProgramFile raw(L"FbkCheck.raw");
  TempFolder dir;
  const std::vector<uint8_t> old = {1, 2, 3};
  REQUIRE(WriteBytes(raw.path(), old));
  REQUIRE(WriteBytes(dir.File(L"x.fbk"), TestCipher(Utf16Bytes(L"<product name=\"M\">\r\n</product>\r\n", true))));
  // Another program reads the old copy without letting it be replaced.
  HANDLE held = CreateFileW(raw.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  REQUIRE(held != INVALID_HANDLE_VALUE);
  DebugCapture capture;
  auto call = [&] { DecryptToXml(dir.File(L"x.fbk").c_str()); };
  REQUIRE(RunOnFrontEndStack(call));
  CloseHandle(held);
  // The three old bytes must survive, which rules out writing straight into the destination.
  CHECK(ReadBytes(raw.path()) == old);
  CHECK(capture.Contains(L"cannot be deciphered into"));
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((ProgramFolder() + L"\\FbkCheck.raw.*.new").c_str(), &found);
  CHECK(search == INVALID_HANDLE_VALUE);  // no work file stays behind
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST_CASE("a history cut by a killed writer lists every complete record in a fresh process") {
  ScopedProgramFile log(L"log.xml");
  // The line has 76 characters and 38 are kept, so the text stops right after the word "type",
  // inside the start tag.
  const std::wstring cut = RecordLine(L"Third");
  REQUIRE(WriteBytes(log.path(), Utf16Bytes(L"<logs sync=\"1\">\r\n" + RecordLine(L"First") + RecordLine(L"Second") +
                                                cut.substr(0, cut.size() / 2),
                                            true)));
  FreshLibrary lib;
  DebugCapture capture;
  const Listing listing = List(lib.Get<EnumerateLogListFn>("EnumerateLogList"));
  // The library has made no earlier listing, so both titles were recovered from the damaged file
  // itself.
  CHECK(listing.titles == std::vector<std::wstring>{L"First", L"Second"});
  CHECK(capture.Contains(L"XML Parsing Error"));
  CHECK(capture.Contains(L"cut short"));
}

TEST_CASE("null and empty arguments give each export's failure outcome") {
  DeploymentSettings settings;
  auto calls = [] {
    ParsingUpdateItem(nullptr, nullptr, nullptr, nullptr);
    ParsingUpdateItem(L"", L"", nullptr, nullptr);
    EnumerateLogList(nullptr, nullptr);
    DecryptToEncryptIdx(nullptr, nullptr);
    DecryptToEncryptIdx(L"", L"");
    DecryptToXml(L"");
    SetApUsingModelName(nullptr);
    CHECK(WriteFeedbackFile(nullptr) == 0);
    // Unlike the other calls here, this one answers 1 when given nothing to fill.
    CHECK(EnumerateInstalledAP(nullptr, nullptr) == 1);
    CHECK(GetModelName() != nullptr);
    CHECK(GetType1FamilyNameChar() != nullptr);
    CHECK(UnZip(nullptr) == 0);
    CHECK(UnZip(L"") == 0);
    CHECK(UpdateFile(nullptr) == 0);
    CHECK(UpdateFileNoWait(nullptr) == 0);
    // This takes no argument to get wrong and its value may depend on the machine, so only the
    // range is checked.
    CHECK(GetBiosUpdateShutdownMode() <= 1);
    CHECK(DownloadFile(nullptr, nullptr, 0) == KELVO_DL_BAD_URL);
    // The address is well formed, so the missing destination is what must be reported, not a
    // failed connection.
    CHECK(DownloadFile(L"https://127.0.0.1:1/x", nullptr, 0) == KELVO_DL_FILE_OPEN_FAILED);
  };
  CHECK(RunOnFrontEndStack(calls));
}
