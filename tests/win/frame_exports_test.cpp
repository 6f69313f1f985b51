// The frame as a front end sees it through the DLL: debug lines written by an export are cut
// at 2047 characters.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>

#include "KelvoLIB.h"
#include "test_support.h"

using namespace kelvo_test;

TEST_CASE("a debug line of an export is cut to 2047 characters") {
  FreshLibrary lib;
  auto download = lib.Get<LONG(WINAPI*)(LPCWSTR, LPCWSTR, int)>("DownloadFile");
  // DownloadFile writes the address it was given as a line of its own; with no local file it
  // ends at once.
  const std::wstring url = L"https://127.0.0.1:9/" + std::wstring(3000, L'a');
  DebugCapture capture;
  CHECK(download(url.c_str(), L"", 0) == KELVO_DL_FILE_OPEN_FAILED);
  bool found = false;
  for (const auto& line : capture.Lines()) {
    if (line.rfind(L"https://127.0.0.1:9/aaa", 0) != 0) continue;
    found = true;
    CHECK(line.size() == 2047);
    CHECK(line == url.substr(0, 2047));
  }
  CHECK(found);
}
