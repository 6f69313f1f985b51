// Several front ends writing feedback lines at once, each its own process: every line reported
// written is in the feedback file once, and nothing else is.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

using namespace kelvo_test;

namespace {

// Together these fix the expected total: 4 writers of 40 lines each make 160 reported lines.
constexpr int kWriters = 4;
constexpr int kLinesEach = 40;
const wchar_t kStartEvent[] = L"KelvoFeedbackWritersStart";

// The process and thread handles belong to whoever receives the Writer; the test closes them after
// the process ends. A null hProcess means the start failed.
struct Writer {
  PROCESS_INFORMATION process = {};
  std::wstring results;
};

Writer Start(const std::wstring& name) {
  Writer writer;
  writer.results = ProgramFolder() + L"\\" + name + L".results";
  // The program path and the results path are quoted because the folder may contain spaces.
  std::wstring line = L"\"" + ProgramFolder() + L"\\feedback_writer.exe\" KV-MULTI " + name + L" " +
                      std::to_wstring(kLinesEach) + L" \"" + writer.results + L"\" " + kStartEvent;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, ProgramFolder().c_str(), &startup,
                      &writer.process))
    writer.process = {};
  return writer;
}

// The lines of a text file, one a line.
std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
  // Only text ended by a newline becomes a line: "a\nb" yields just a.
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  return lines;
}

}  // namespace

TEST_CASE("processes writing feedback at once: every reported line is in the file once, nothing else") {
  DeploymentSettings settings;
  const std::wstring feedback = ProgramFolder() + L"\\KV-MULTI.fbk";
  // Lines left by an earlier run would otherwise count as written but not reported.
  DeleteFileW(feedback.c_str());
  // The writers begin together, once all of them have loaded the library.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, kStartEvent);
  REQUIRE(start != nullptr);
  std::vector<Writer> writers;
  for (int i = 0; i < kWriters; ++i) writers.push_back(Start(L"w" + std::to_wstring(i)));
  Sleep(500);
  // The event is manual-reset, so one call releases every waiter and it stays set for later waits.
  SetEvent(start);
  std::multiset<std::string> reported;
  for (Writer& w : writers) {
    REQUIRE(w.process.hProcess != nullptr);
    REQUIRE(WaitForSingleObject(w.process.hProcess, 300000) == WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess also fails the check for 0.
    DWORD code = 1;
    GetExitCodeProcess(w.process.hProcess, &code);
    CloseHandle(w.process.hThread);
    CloseHandle(w.process.hProcess);
    CHECK(code == 0);
    // Read only after the process has ended, when its results are complete. The multiset keeps
    // duplicates, so a path reported twice must also be written twice.
    for (const std::string& path : Lines(ReadBytes(w.results))) reported.insert(path);
    DeleteFileW(w.results.c_str());
  }
  CloseHandle(start);
  // With the others waiting their turn, no writer has a reason to fail.
  CHECK(reported.size() == static_cast<size_t>(kWriters * kLinesEach));

  const std::vector<uint8_t> plain = TestCipher(ReadBytes(feedback));
  REQUIRE(plain.size() > 2);
  // Skips the first two bytes and reads the rest as two-byte characters.
  const std::wstring text(reinterpret_cast<const wchar_t*>(plain.data() + 2), (plain.size() - 2) / 2);
  const std::wstring first = L"<product name=\"KV-MULTI\">\r\n", last = L"</product>\r\n";
  // Also keeps the subtraction of last.size() below from wrapping around.
  REQUIRE(text.size() > first.size() + last.size());
  CHECK(text.compare(0, first.size(), first) == 0);
  CHECK(text.compare(text.size() - last.size(), last.size(), last) == 0);
  std::multiset<std::string> written;
  const std::wstring open = L"<zip-path> ", close = L" </zip-path>\r\n";
  size_t at = first.size();
  const size_t end = text.size() - last.size();
  // Records must follow each other without a gap. With at 100 and the closing tag found at 120,
  // the 11-character opening tag leaves a 9-character path from 111, and the 14-character close
  // puts the next record at 134.
  while (at < end) {
    const size_t stop = text.find(close, at);
    REQUIRE(stop != std::wstring::npos);
    REQUIRE(text.compare(at, open.size(), open) == 0);
    written.insert(Narrow(text.substr(at + open.size(), stop - at - open.size())));
    at = stop + close.size();
  }
  // Equality covers lost, repeated and foreign lines in one comparison.
  CHECK(written == reported);
  CHECK_FALSE(FileExists(feedback + L".lock"));
  DeleteFileW(feedback.c_str());
}
