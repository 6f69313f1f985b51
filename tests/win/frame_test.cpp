// The library frame through its seams: kept option word and window, the debug line cut, the
// hand-out rule and the deployment settings.
#include <doctest/doctest.h>

#include <windows.h>

#include <new>
#include <stdexcept>
#include <string>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/handout.h"
#include "frame/library_state.h"
#include "frame/settings.h"
#include "frame/text.h"
#include "test_support.h"

using namespace kelvo_test;

// Calls the frame's functions directly and checks what they leave behind: values in the library
// state, lines caught by DebugCapture, blocks on the process heap and settings read back. The
// library state outlasts a case, so the case that changes it ends by putting neutral values back.
// Blocks handed out belong to the caller and are freed here with HeapFree on the process heap.
TEST_CASE("SetMode and SetMsgBody keep the last value, null included") {
  SetMode(1);
  CHECK(kelvo::Library().m_dwOption == 1);
  SetMode(2);
  CHECK(kelvo::Library().m_dwOption == 2);
  // An invented handle is enough, because it is stored and compared but not used as a window.
  const HWND window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234));
  SetMsgBody(window);
  CHECK(kelvo::Library().g_hwndBody == window);
  SetMsgBody(nullptr);
  CHECK(kelvo::Library().g_hwndBody == nullptr);
  SetMode(0);
}

TEST_CASE("a debug line is formatted with wide %s and cut to 2047 characters") {
  DebugCapture capture;
  kelvo::SendDebugString(L"value %s, number %d\r\n", L"text", 42);
  const std::wstring long_text(5000, L'x');
  kelvo::SendDebugString(L"%s", long_text.c_str());
  // Exactly at the limit: a cut that is off by one would lose the last character.
  const std::wstring exact(2047, L'y');
  kelvo::SendDebugString(L"%s", exact.c_str());
  const auto lines = capture.Lines();
  REQUIRE(lines.size() == 3);
  CHECK(lines[0] == L"value text, number 42\r\n");
  CHECK(lines[1] == std::wstring(2047, L'x'));
  CHECK(lines[2] == exact);
}

TEST_CASE("handing out a list") {
  kelvo::RecordList<kelvo::CLogItem> list;
  // The starting values are neither null nor 0, so that a write of null or 0 would show.
  CLogItem* out = reinterpret_cast<CLogItem*>(static_cast<ULONG_PTR>(0x77));
  int count = -5;

  SUBCASE("an empty list writes neither count nor pointer") {
    kelvo::HandOut(list, &out, &count, L"test");
    CHECK(count == -5);
    CHECK(out == reinterpret_cast<CLogItem*>(static_cast<ULONG_PTR>(0x77)));
  }
  SUBCASE("a null count address hands out nothing") {
    // With a record in the list, the null count address is what stops the hand-out.
    REQUIRE(list.AppendZeroed());
    kelvo::HandOut(list, &out, nullptr, L"test");
    CHECK(out == reinterpret_cast<CLogItem*>(static_cast<ULONG_PTR>(0x77)));
  }
  SUBCASE("two hand-outs are independent byte copies in list order") {
    for (int i = 0; i < 3; ++i) {
      kelvo::CLogItem* record = list.AppendZeroed();
      REQUIRE(record);
      record->bType = static_cast<uint8_t>(i + 1);
      // Gives titles of 98, 99 and 100 characters: one that fits and two that are cut.
      kelvo::CopyToField(record->m_szTitle, std::u16string(98 + i, u'a'));
    }
    CLogItem* first = nullptr;
    CLogItem* second = nullptr;
    int n1 = 0, n2 = 0;
    kelvo::HandOut(list, &first, &n1, L"test");
    kelvo::HandOut(list, &second, &n2, L"test");
    REQUIRE(n1 == 3);
    REQUIRE(n2 == 3);
    REQUIRE(first != second);
    for (int i = 0; i < 3; ++i) CHECK(first[i].bType == i + 1);
    // 98 characters fit a 100-unit field; more are cut to 98, with zeros behind.
    CHECK(first[0].m_szTitle[97] == L'a');
    CHECK(first[0].m_szTitle[98] == 0);
    CHECK(first[0].m_szTitle[99] == 0);
    CHECK(first[2].m_szTitle[98] == 0);
    // Writing into one block shows that it shares no memory with the other block or the list.
    first[0].bType = 99;
    CHECK(second[0].bType == 1);
    CHECK(list[0].bType == 1);
    HeapFree(GetProcessHeap(), 0, first);
    HeapFree(GetProcessHeap(), 0, second);
  }
}

TEST_CASE("a block whose size would overflow is not allocated") {
  DebugCapture capture;
  // 25400 * 169132 = 4295952800, which exceeds 32 bits and would wrap to 985504, a block far too
  // small for the records.
  CHECK(kelvo::AllocateHandOut(25400, 169132, L"EnumerateUpdatableItem") == nullptr);
  CHECK(capture.Contains(L"EnumerateUpdatableItem"));
  void* small = kelvo::AllocateHandOut(2, 1306, L"test");
  REQUIRE(small);
  HeapFree(GetProcessHeap(), 0, small);
}

TEST_CASE("deployment settings: missing values are named, never shown") {
  SUBCASE("both present") {
    DeploymentSettings settings;
    DebugCapture capture;
    const auto read = kelvo::ReadContainerSettings();
    REQUIRE(read);
    CHECK(read->password == DeploymentSettings::TestPassword());
    CHECK(read->container == DeploymentSettings::TestContainer());
    CHECK(capture.Lines().empty());
  }
  SUBCASE("password missing") {
    DeploymentSettings settings({{L"KeyContainer", L"SomeContainer"}});
    DebugCapture capture;
    CHECK_FALSE(kelvo::ReadContainerSettings());
    CHECK(capture.Contains(L"FilePassword"));
    // The value that is present must not leak into the line that names the missing one.
    CHECK_FALSE(capture.Contains(L"SomeContainer"));
  }
  SUBCASE("settle delay defaults to 10000") {
    DeploymentSettings settings({{L"SettleDelayMs", L"250"}});
    CHECK(kelvo::SettleDelayMs() == 250);
  }
  SUBCASE("no file at all") {
    // No settings object lives in this subcase, so the default applies.
    CHECK(kelvo::SettleDelayMs() == 10000);
    CHECK_FALSE(kelvo::ReadSetting(L"PatchServer"));
  }
}

TEST_CASE("an exception that reaches an export's guard becomes one debug line and the failure result") {
  struct Case {
    void (*raise)();
    const wchar_t* line;
  };
  // bad_alloc is also a std::exception, so it must be caught first to get its own line. The
  // length_error adds its what() text; a thrown int has none to add.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, L"Probe: out of memory\r\n"},
      {[] { throw std::length_error("too long"); }, L"Probe: stopped by an internal error (too long)\r\n"},
      {[] { throw 7; }, L"Probe: stopped by an internal error\r\n"},
  };
  for (const Case& c : cases) {
    DebugCapture capture;
    // The return after raise is not reached; it gives the lambda its int result. This call and the
    // void form below each write one line, hence the two expected.
    CHECK(kelvo::GuardExport(L"Probe", -1, [&] {
            c.raise();
            return 1;
          }) == -1);
    kelvo::GuardExport(L"Probe", [&] { c.raise(); });
    REQUIRE(capture.Lines().size() == 2);
    CHECK(capture.Lines()[0] == c.line);
    CHECK(capture.Lines()[1] == c.line);
  }
  CHECK(kelvo::GuardExport(L"Probe", -1, [] { return 5; }) == 5);
}
