// The update history: WriteLog patching log.xml beside the program, and the export
// EnumerateLogList reading it back. Runs with TZ=JST-9 (UTC+9, no daylight time).
#include <doctest/doctest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "records/history_log.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

using EnumerateLogListFn = void(WINAPI*)(CLogItem**, int*);

// `a` is taken by value, so appending to it leaves shared constants such as kHeaderComplete
// unchanged.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Without the byte-order mark, because these pieces follow a header that already starts with it.
std::vector<uint8_t> Text(const std::wstring& text) { return Utf16Bytes(text, false); }

// The title and description go in as they are, so markup characters must already be escaped. The
// spaces around the description belong to the stored format, which the first test compares byte by
// byte.
std::wstring RecordLine(long time, int status, int type, const std::wstring& title, const std::wstring& description) {
  return L"<log time=\"" + std::to_wstring(time) + L"\" status=\"" + std::to_wstring(status) + L"\" type=\"" +
         std::to_wstring(type) + L"\" name=\"" + title + L"\"> " + description + L" </log>\r\n";
}

// The offsets used below come from these lines. The mark takes 2 bytes and the 12 characters up to
// the opening quote take 24, which puts the sync digit at byte 26. The whole header is 2 + 17 * 2
// = 36 bytes, and the closing line is 9 * 2 = 18.
const std::vector<uint8_t> kHeaderWriting = Utf16Bytes(L"<logs sync=\"1\">\r\n", true);
const std::vector<uint8_t> kHeaderComplete = Utf16Bytes(L"<logs sync=\"0\">\r\n", true);
const std::vector<uint8_t> kClosing = Text(L"</logs>\r\n");

// The history as the caller receives it, released the way the header says.
struct Listing {
  int count = -1;
  std::vector<CLogItem> records;
  bool written = false;
};

// Starts with a pointer value no allocation can have, so any change shows that the export handed
// out a block. The records are copied before the block goes back to the process heap, and the
// Listing owns everything it holds.
Listing List(FreshLibrary& lib, bool with_count = true) {
  auto enumerate = lib.Get<EnumerateLogListFn>("EnumerateLogList");
  CLogItem* block = reinterpret_cast<CLogItem*>(static_cast<ULONG_PTR>(0x1));
  Listing listing;
  enumerate(&block, with_count ? &listing.count : nullptr);
  if (block != reinterpret_cast<CLogItem*>(static_cast<ULONG_PTR>(0x1))) {
    listing.written = true;
    // Without a usable count the range is empty, so the block is never read beyond what the export
    // reported.
    listing.records.assign(block, block + (listing.count > 0 ? listing.count : 0));
    HeapFree(GetProcessHeap(), 0, block);
  }
  return listing;
}

std::vector<std::wstring> Titles(const Listing& listing) {
  std::vector<std::wstring> titles;
  for (const CLogItem& r : listing.records) titles.push_back(r.m_szTitle);
  return titles;
}

// Shared with the releasing thread by address, so it must live until that thread has ended.
struct HeldFile {
  HANDLE handle;
  DWORD release_after_ms;
};

// Closing the handle is this thread's job; the test that starts it must not close it again.
DWORD WINAPI ReleaseLater(void* param) {
  auto* held = static_cast<HeldFile*>(param);
  Sleep(held->release_after_ms);
  CloseHandle(held->handle);
  return 0;
}

// Another program's handle on log.xml that keeps writers out.
HANDLE HoldAgainstWriters(const std::wstring& path) {
  // Sharing only reads makes another open for writing fail with a sharing violation until this
  // handle is closed.
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

TEST_CASE("the first record creates log.xml: mark, opening line with sync 0, the record, the closing line") {
  ScopedProgramFile log(L"log.xml");
  // The record carries the second in which WriteLog ran, which the test can't know exactly. It
  // notes the time on both sides and accepts a file that matches for one of the seconds between.
  const long before = static_cast<long>(std::time(nullptr));
  kelvo::WriteLog(1, L"Audio driver 6.0", ITEMTYPE_DRIVER, L"Realtek Audio");
  const long after = static_cast<long>(std::time(nullptr));
  const std::vector<uint8_t> bytes = ReadBytes(log.path());
  // More than the 36 header bytes must be there before the mark is skipped and byte 26 is read.
  REQUIRE(bytes.size() > 36);
  bool matched = false;
  for (long t = before; t <= after && !matched; ++t)
    matched = bytes == kHeaderComplete + Text(RecordLine(t, 1, 2, L"Realtek Audio", L"Audio driver 6.0")) + kClosing;
  CHECK_MESSAGE(matched,
                Narrow(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2)));
  CHECK(bytes[26] == '0');
}

TEST_CASE("a second record goes before the closing line and leaves the first one's bytes as they were") {
  ScopedProgramFile log(L"log.xml");
  kelvo::WriteLog(1, L"first", ITEMTYPE_AP, L"One");
  const std::vector<uint8_t> first = ReadBytes(log.path());
  REQUIRE(first.size() > 36);
  kelvo::WriteLog(0, L"second", ITEMTYPE_BIOS, L"Two");
  const std::vector<uint8_t> second = ReadBytes(log.path());
  REQUIRE(second.size() > first.size());
  // Everything but the old 18-byte closing line must be unchanged, including the sync digit, which
  // is back at 0 after the append.
  CHECK(std::equal(first.begin(), first.end() - 18, second.begin()));
  CHECK(std::equal(kClosing.begin(), kClosing.end(), second.end() - 18));
  CHECK(second[26] == '0');
  // Starts where the old closing line stood, so the text holds just the new record and the new
  // closing line. The time is left out of the search because it varies.
  const std::wstring text(reinterpret_cast<const wchar_t*>(second.data() + first.size() - 18),
                          (second.size() - first.size() + 18) / 2);
  CHECK(text.find(L"status=\"0\" type=\"1\" name=\"Two\"> second </log>\r\n</logs>\r\n") != std::wstring::npos);
}

TEST_CASE("what the writer stores the listing gives back, any non-zero success as status 1") {
  ScopedProgramFile log(L"log.xml");
  // WriteLog gets text that is already escaped and the listing returns it unescaped, so
  // "&lt;1.2&gt;" comes back as "<1.2>". The 5 is stored as status 1.
  kelvo::WriteLog(5, L"Flash &amp; reboot", ITEMTYPE_BIOS, L"BIOS &lt;1.2&gt;");
  kelvo::WriteLog(0, L"", ITEMTYPE_HOTFIX, L"KB123");
  FreshLibrary lib;
  const Listing listing = List(lib);
  REQUIRE(listing.count == 2);
  CHECK(listing.records[0].bStatus == 1);
  CHECK(listing.records[0].bType == ITEMTYPE_BIOS);
  CHECK(std::wstring(listing.records[0].m_szTitle) == L"BIOS <1.2>");
  CHECK(std::wstring(listing.records[0].m_szDescription) == L"Flash & reboot");
  CHECK(listing.records[1].bStatus == 0);
  CHECK(listing.records[1].bType == ITEMTYPE_HOTFIX);
  CHECK(std::wstring(listing.records[1].m_szDescription).empty());
  // Only the lengths are fixed here, since the time is the current one: yyyy/mm/dd has 10
  // characters and hh:mm:ss has 8.
  CHECK(std::wstring(listing.records[1].szDate).size() == 10);
  CHECK(std::wstring(listing.records[1].szTime).size() == 8);
}

TEST_CASE("a listing of a stored history: local date and time, order, dropped and cut records") {
  ScopedProgramFile log(L"log.xml");
  const std::wstring long_title(120, L'L');
  // Nine hours on from 00:05 UTC gives 09:05 on the same day. The time of -1 must yield empty date
  // and time strings, yet keep its record. "Odd", which has no type and an extra attribute, is the
  // one dropped.
  REQUIRE(WriteBytes(log.path(), kHeaderComplete +
                                     Text(RecordLine(1467590700, 1, 2, L"Older", L"first") +  // 2016-07-04 00:05 UTC
                                          L"<log time=\"5\" status=\"1\" vendor=\"x\" name=\"Odd\"> gone </log>\r\n" +
                                          RecordLine(-1, 0, 3, L"No time", L"second") +
                                          RecordLine(1467590700, 1, 3, long_title, L"third")) +
                                     kClosing));
  FreshLibrary lib;
  const Listing listing = List(lib);
  REQUIRE(listing.count == 3);
  // File order is kept and not sorted by time: the record without a usable time stays between two
  // with equal times. The 120-character title is cut to 98.
  CHECK(Titles(listing) == std::vector<std::wstring>{L"Older", L"No time", long_title.substr(0, 98)});
  CHECK(std::wstring(listing.records[0].szDate) == L"2016/07/04");
  CHECK(std::wstring(listing.records[0].szTime) == L"09:05:00");
  CHECK(listing.records[1].szDate[0] == 0);
  CHECK(listing.records[1].szTime[0] == 0);
  // The caller steps through the block by the record size.
  static_assert(sizeof(CLogItem) == 1306, "record size");
}

TEST_CASE("nothing to hand out leaves the caller's count and pointer as they were") {
  ScopedProgramFile log(L"log.xml");
  FreshLibrary lib;
  SUBCASE("no log.xml") { CHECK_FALSE(List(lib).written); }
  SUBCASE("a root other than logs") {
    // This is well-formed XML, so it is the name of the root that leaves nothing to list.
    REQUIRE(WriteBytes(log.path(), Utf16Bytes(L"<log time=\"1\"> x </log>", true)));
    CHECK_FALSE(List(lib).written);
  }
  SUBCASE("an empty history") {
    REQUIRE(WriteBytes(log.path(), kHeaderComplete + kClosing));
    CHECK_FALSE(List(lib).written);
  }
  SUBCASE("records, but no count address") {
    // There is a record to list here, so the missing count address alone must stop the hand-out.
    kelvo::WriteLog(1, L"d", 1, L"t");
    CHECK_FALSE(List(lib, false).written);
  }
}

TEST_CASE("a damaged log.xml hands out the records of the last good listing and says why") {
  ScopedProgramFile log(L"log.xml");
  kelvo::WriteLog(1, L"kept", 2, L"Earlier");
  {
    FreshLibrary lib;
    REQUIRE(List(lib).count == 1);
    // The only record is cut before its end tag, so the file has no complete record to offer and
    // "Earlier" can only come from the listing made before.
    REQUIRE(WriteBytes(log.path(), kHeaderWriting + Text(L"<log time=\"1\" name=\"x\"> cut")));
    // Created after the good listing, so the messages it holds belong to the damaged read.
    DebugCapture capture;
    const Listing again = List(lib);
    CHECK(again.count == 1);
    CHECK(Titles(again) == std::vector<std::wstring>{L"Earlier"});
    // Only the leading digits of the error code are compared, which leaves the exact parser error
    // open.
    CHECK(capture.Contains(L"XML Parsing Error 0xC00CE"));
    CHECK(capture.Contains(L"Reason : "));
  }
  // The library above went out of scope with the kept listing, so the same damaged file now yields
  // nothing.
  FreshLibrary fresh;  // no earlier listing: nothing
  CHECK_FALSE(List(fresh).written);
}

TEST_CASE("an append to a damaged file keeps every complete record") {
  ScopedProgramFile log(L"log.xml");
  const std::vector<uint8_t> one = Text(RecordLine(100, 1, 1, L"One", L"a"));
  const std::vector<uint8_t> two = Text(RecordLine(200, 0, 2, L"Two", L"b"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Written with sync 1 in each case, whatever digit the damaged file had; the loop sets the
    // digit to 1 before comparing.
    std::vector<uint8_t> kept;  // the bytes that must stay in front
    std::vector<std::wstring> titles;
  };
  // 40 bytes are 20 whole UTF-16 units, so the cut falls inside the word "status" and not inside a
  // character.
  const std::vector<uint8_t> cut_two(two.begin(), two.begin() + 40);
  // A tail longer than the record that replaces it: what is left of it must go.
  const std::vector<uint8_t> long_record = Text(RecordLine(300, 1, 3, L"Long", std::wstring(400, L'x')));
  // 600 bytes of the long record remain, while the new record and closing line need about 160.
  // Overwriting without shortening the file would leave old text after </logs>.
  const std::vector<uint8_t> cut_long(long_record.begin(), long_record.begin() + 600);
  const Case cases[] = {
      {"an empty file", {}, kHeaderWriting, {L"New"}},
      {"a file too short for the opening line", {0xFF, 0xFE, '<', 0}, kHeaderWriting, {L"New"}},
      {"an opening line only", kHeaderWriting, kHeaderWriting, {L"New"}},
      {"a record cut in its middle", kHeaderWriting + one + cut_two, kHeaderWriting + one, {L"One", L"New"}},
      {"a long record cut short", kHeaderWriting + one + cut_long, kHeaderWriting + one, {L"One", L"New"}},
      {"no closing line", kHeaderComplete + one + two, kHeaderWriting + one + two, {L"One", L"Two", L"New"}},
      {"a closing line cut short",
       kHeaderComplete + one + two + Text(L"</logs>"),
       kHeaderWriting + one + two,
       {L"One", L"Two", L"New"}},
  };
  for (const Case& c : cases) {
    INFO(c.what);
    REQUIRE(WriteBytes(log.path(), c.bytes));
    kelvo::WriteLog(1, L"appended", 3, L"New");
    const std::vector<uint8_t> after = ReadBytes(log.path());
    // Guarantees that something was added besides the kept bytes and the closing line, and keeps
    // the iterators below within the buffer.
    REQUIRE(after.size() > c.kept.size() + 18);
    std::vector<uint8_t> front(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(c.kept.size()));
    front[26] = '1';  // the sync digit reads 0 once the append is done
    CHECK(front == c.kept);
    CHECK(after[26] == '0');
    CHECK(std::equal(kClosing.begin(), kClosing.end(), after.end() - 18));
    // A new library per case has no earlier listing to fall back on, so the titles must come from
    // the repaired file.
    FreshLibrary lib;
    CHECK(Titles(List(lib)) == c.titles);
  }
}

TEST_CASE("record lines far longer than 1024 units keep the document whole") {
  ScopedProgramFile log(L"log.xml");
  const std::wstring title(700, L'T'), description(3000, L'D');
  kelvo::WriteLog(1, description.c_str(), 3, title.c_str());
  // A short record after the long one shows that an append still finds its place behind a line of
  // more than 3,700 characters.
  kelvo::WriteLog(1, L"short", 3, L"After");
  const std::vector<uint8_t> bytes = ReadBytes(log.path());
  REQUIRE(bytes.size() > 2);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  CHECK(text.find(L"name=\"" + title + L"\"> " + description + L" </log>") != std::wstring::npos);
  FreshLibrary lib;
  const Listing listing = List(lib);
  REQUIRE(listing.count == 2);
  // The file keeps the full text; only the fixed-size record shortens it, to 98 characters for the
  // title and 510 for the description.
  CHECK(std::wstring(listing.records[0].m_szTitle) == title.substr(0, 98));
  CHECK(std::wstring(listing.records[0].m_szDescription) == description.substr(0, 510));
  CHECK(std::wstring(listing.records[1].m_szTitle) == L"After");
}

TEST_CASE("a writer waits for log.xml held by another writer") {
  ScopedProgramFile log(L"log.xml");
  kelvo::WriteLog(1, L"first", 1, L"One");

  SUBCASE("released after 300 ms: the record is written") {
    HeldFile held{HoldAgainstWriters(log.path()), 300};
    REQUIRE(held.handle != INVALID_HANDLE_VALUE);
    HANDLE releaser = CreateThread(nullptr, 0, ReleaseLater, &held, 0, nullptr);
    REQUIRE(releaser != nullptr);
    const DWORD start = GetTickCount();
    kelvo::WriteLog(1, L"second", 1, L"Two");
    const DWORD waited = GetTickCount() - start;
    // `held` is on this stack frame and the thread reads it, so the thread must end before the
    // subcase does.
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    // The bound is below 300 because the thread may start sleeping before `start` is taken and the
    // tick count moves in coarse steps. Staying under 2000 shows that the writer goes on soon
    // after the release.
    CHECK(waited >= 250);
    CHECK(waited < 2000);
    FreshLibrary lib;
    CHECK(Titles(List(lib)) == std::vector<std::wstring>{L"One", L"Two"});
  }
  SUBCASE("held past two seconds: the record is lost, the file untouched") {
    const std::vector<uint8_t> before = ReadBytes(log.path());
    HANDLE handle = HoldAgainstWriters(log.path());
    REQUIRE(handle != INVALID_HANDLE_VALUE);
    DebugCapture capture;
    const DWORD start = GetTickCount();
    kelvo::WriteLog(1, L"second", 1, L"Two");
    const DWORD waited = GetTickCount() - start;
    CloseHandle(handle);
    // Leaves 100 ms of tolerance below the two seconds for the coarse tick count.
    CHECK(waited >= 1900);
    CHECK(ReadBytes(log.path()) == before);
    CHECK(capture.Contains(L"the record is lost"));
    FreshLibrary lib;
    CHECK(Titles(List(lib)) == std::vector<std::wstring>{L"One"});
  }
}
