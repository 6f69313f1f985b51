// Downloads through DownloadFile and DownloadAbort against the HTTPS test server on loopback
// (tests/support/https_server.py), whose certificate comes from a per-run CA in the prefix's
// Root store: results, local files, messages to a real window, debug lines, aborts, and no
// handle or thread left behind.
#include <doctest/doctest.h>

#include <windows.h>

#include <tlhelp32.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "test_support.h"
#include "transfer/patch_server.h"

using namespace kelvo_test;

namespace {

using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);
using DownloadAbortFn = void(WINAPI*)();
using SetMsgBodyFn = void(WINAPI*)(HWND);

// The test server started by the fixture: its ports, the folder it serves, its request log.
struct TestServer {
  int port = 0;
  int untrusted_port = 0;

  TestServer() {
    std::ifstream ports(Narrow(ProgramFolder() + L"\\server.ports"));
    std::string line;
    while (std::getline(ports, line)) {
      if (line.rfind("trusted=", 0) == 0) port = std::stoi(line.substr(8));
      if (line.rfind("untrusted=", 0) == 0) untrusted_port = std::stoi(line.substr(10));
    }
  }
  std::wstring Url(const std::wstring& path, int on_port = 0) const {
    return L"https://127.0.0.1:" + std::to_wstring(on_port ? on_port : port) + path;
  }
  static std::wstring Root() { return ProgramFolder() + L"\\root"; }
  static void Serve(const std::wstring& name, const std::vector<uint8_t>& bytes) {
    REQUIRE(WriteBytes(Root() + L"\\" + name, bytes));
  }
  static std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    std::ifstream log(Narrow(ProgramFolder() + L"\\requests.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
  static bool Requested(const std::string& fragment) {
    for (const auto& line : Requests())
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }
};

const TestServer& Server() {
  static TestServer server;
  REQUIRE_MESSAGE(server.port != 0, "the test server is not running (server.ports missing)");
  return server;
}

std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed + (i >> 9)) & 0xFF);
  return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A real window of the test thread that records the download messages it receives; it can
// abort the download from its window procedure once some progress has arrived.
struct Message {
  UINT id;
  WPARAM wparam;
};
std::vector<Message> g_messages;
DownloadAbortFn g_abort_from_window = nullptr;
WPARAM g_abort_at_percent = 1;
bool g_abort_called = false;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == KELVO_MSG_DOWNLOAD_PROGRESS || msg == KELVO_MSG_DOWNLOAD_FAILED) {
    g_messages.push_back({msg, wparam});
    if (g_abort_from_window && msg == KELVO_MSG_DOWNLOAD_PROGRESS && wparam >= g_abort_at_percent) {
      g_abort_from_window();
      g_abort_from_window = nullptr;
      g_abort_called = true;
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class RecordingWindow {
 public:
  RecordingWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvoDownloadTestWindow";
    // Under Wine a window cannot be made while another program closes the desktop; that
    // passes within moments, so try again for a while before giving up.
    for (int attempt = 0; attempt < 60 && !hwnd_; ++attempt) {
      if (attempt) Sleep(50);
      WNDCLASSW known;
      if (!GetClassInfoW(wc.hInstance, wc.lpszClassName, &known) && !RegisterClassW(&wc)) continue;
      hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    REQUIRE_MESSAGE(hwnd_ != nullptr, "CreateWindowExW failed, error " << GetLastError());
    g_messages.clear();
    g_abort_from_window = nullptr;
    g_abort_at_percent = 1;
    g_abort_called = false;
  }
  ~RecordingWindow() {
    DestroyWindow(hwnd_);
    g_abort_from_window = nullptr;
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// The library loaded afresh with its download exports.
struct Downloads {
  FreshLibrary lib;
  DownloadFileFn download = lib.Get<DownloadFileFn>("DownloadFile");
  DownloadAbortFn abort = lib.Get<DownloadAbortFn>("DownloadAbort");
  SetMsgBodyFn set_body = lib.Get<SetMsgBodyFn>("SetMsgBody");
};

// The messages left in the thread's queue after a call: the loop must have removed them all.
int PendingDownloadMessages() {
  int count = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, KELVO_MSG_DOWNLOAD_PROGRESS, KELVO_MSG_DOWNLOAD_FAILED, PM_REMOVE)) ++count;
  return count;
}

void CheckMessagesEndInFailure(LONG code) {
  REQUIRE_FALSE(g_messages.empty());
  int failures = 0;
  for (const auto& m : g_messages) {
    if (m.id == KELVO_MSG_DOWNLOAD_FAILED) ++failures;
    if (m.id == KELVO_MSG_DOWNLOAD_PROGRESS) CHECK(m.wparam <= 100);
  }
  CHECK(failures == 1);
  CHECK(g_messages.back().id == KELVO_MSG_DOWNLOAD_FAILED);
  CHECK(static_cast<DWORD>(g_messages.back().wparam) == static_cast<DWORD>(code));
}

size_t FileSize(const std::wstring& path) { return ReadBytes(path).size(); }

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  REQUIRE(snapshot != INVALID_HANDLE_VALUE);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

// The process's open handles, from the system's handle table (GetProcessHandleCount is
// not answered under Wine).
int HandleCount() {
  using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  REQUIRE(reinterpret_cast<void*>(query) != nullptr);
  struct Entry {
    ULONG owner;
    BYTE type;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  std::vector<BYTE> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const LONG status =
        query(16 /* SystemHandleInformation */, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) break;
    REQUIRE_MESSAGE(status == static_cast<LONG>(0xC0000004), "handle table query failed " << std::hex << status);
    buffer.resize(buffer.size() * 2);
  }
  const ULONG entries = *reinterpret_cast<const ULONG*>(buffer.data());
  const auto* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
  int count = 0;
  for (ULONG i = 0; i < entries; ++i) count += entry[i].owner == GetCurrentProcessId();
  return count;
}

}  // namespace

TEST_CASE("a file with its length arrives whole, with progress ending at 100") {
  const auto body = Pattern(300 * 1024 + 17, 1);
  TestServer::Serve(L"whole.bin", body);
  TempFolder dir;
  Downloads dl;
  RecordingWindow window;
  dl.set_body(window.hwnd());
  DebugCapture capture;

  CHECK(dl.download(Server().Url(L"/files/whole.bin").c_str(), dir.File(L"whole.bin").c_str(), 1) ==
        KELVO_DL_COMPLETED);
  CHECK(ReadBytes(dir.File(L"whole.bin")) == body);

  REQUIRE_FALSE(g_messages.empty());
  WPARAM previous = 0;
  for (const auto& m : g_messages) {
    CHECK(m.id == KELVO_MSG_DOWNLOAD_PROGRESS);
    CHECK(m.wparam >= previous);
    CHECK(m.wparam <= 100);
    previous = m.wparam;
  }
  CHECK(g_messages.back().wparam == 100);
  CHECK(capture.Contains(L"127.0.0.1, /files/whole.bin, " + std::to_wstring(Server().port)));
  CHECK(capture.Contains(L"DownloadFile : 00000005\n"));
  CHECK(TestServer::Requested("trusted GET /files/whole.bin HTTP/1.0 | SIMPLO UPDATE"));
}

TEST_CASE("answers that do not give the file end in their code, and the file is judged") {
  TestServer::Serve(L"small.bin", Pattern(5000, 2));
  TestServer::Serve(L"empty.bin", {});
  enum class After { kDeleted, kUnchanged, kEmpty, kPartial };
  struct Case {
    const wchar_t* path;
    bool untrusted;
    bool existing;  // a local file with old content before the call
    LONG code;
    After after;
  };
  const Case cases[] = {
      {L"/status/404", false, true, KELVO_DL_BAD_STATUS, After::kUnchanged},
      {L"/status/404", false, false, KELVO_DL_BAD_STATUS, After::kEmpty},
      {L"/status/500", false, false, KELVO_DL_BAD_STATUS, After::kEmpty},
      {L"/status/401", false, false, KELVO_DL_BAD_STATUS, After::kEmpty},
      {L"/status/407", false, false, KELVO_DL_BAD_STATUS, After::kEmpty},
      {L"/nolength/small.bin", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted},
      {L"/nolength/empty.bin", false, true, KELVO_DL_COMPLETED, After::kEmpty},
      {L"/short", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted},
      // A reset mid-body fails the read: what arrived stays, for a later download to continue.
      {L"/drop", false, false, KELVO_DL_READ_FAILED, After::kPartial},
      {L"/negative", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted},
      {L"/endless", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted},
      {L"/files/small.bin", true, false, KELVO_DL_REQUEST_FAILED, After::kEmpty},
  };
  for (const Case& c : cases) {
    const std::string label = Narrow(c.path) + (c.untrusted ? " (untrusted certificate)" : "");
    INFO(label);
    TempFolder dir;
    const std::wstring target = dir.File(L"out.bin");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    if (c.existing) REQUIRE(WriteBytes(target, old));
    Downloads dl;
    RecordingWindow window;
    dl.set_body(window.hwnd());
    const LONG code =
        dl.download(Server().Url(c.path, c.untrusted ? Server().untrusted_port : 0).c_str(), target.c_str(), 1);
    CHECK(code == c.code);
    switch (c.after) {
      case After::kDeleted:
        CHECK_FALSE(FileExists(target));
        break;
      case After::kUnchanged:
        CHECK(ReadBytes(target) == old);
        break;
      case After::kEmpty:
        CHECK(FileExists(target));
        CHECK(FileSize(target) == 0);
        break;
      case After::kPartial: {
        const std::vector<uint8_t> kept = ReadBytes(target);
        CHECK(FileExists(target));
        CHECK(kept.size() <= 30000);
        CHECK(kept == std::vector<uint8_t>(kept.size(), 'd'));
        break;
      }
    }
    if (c.code < 0)
      CheckMessagesEndInFailure(c.code);
    else
      CHECK(g_messages.back().wparam == 100);
  }
}

TEST_CASE("addresses are canonicalised and split, and every request uses TLS") {
  const std::wstring port = std::to_wstring(Server().port);
  struct Case {
    std::wstring url;
    const char* object;  // what the server was asked for
  };
  const Case cases[] = {
      {Server().Url(L"/echo?a=1&b=2"), "/echo?a=1&b=2"},
      {Server().Url(L"/echo/a b"), "/echo/a%20b"},
      {Server().Url(L"/x/../echo/dots"), "/echo/dots"},
      {Server().Url(L"/echo?k=v#fragment"), "/echo?k=v"},
      // "http://" is put in front of an address without a scheme, and the request still asks for TLS.
      {L"127.0.0.1:" + port + L"/echo/no-scheme", "/echo/no-scheme"},
      {L"http://127.0.0.1:" + port + L"/echo/http", "/echo/http"},
  };
  for (const Case& c : cases) {
    INFO(Narrow(c.url));
    TempFolder dir;
    Downloads dl;
    CHECK(dl.download(c.url.c_str(), dir.File(L"echo").c_str(), 0) == KELVO_DL_COMPLETED);
    CHECK(Text(ReadBytes(dir.File(L"echo"))) == c.object);
  }
}

TEST_CASE("debug lines never show the user name or password of an address") {
  TestServer::Serve(L"secret.bin", Pattern(100, 3));
  TempFolder dir;
  Downloads dl;
  DebugCapture capture;
  const std::wstring url =
      L"https://someone:s3cr3t-word@127.0.0.1:" + std::to_wstring(Server().port) + L"/files/secret.bin";
  CHECK(dl.download(url.c_str(), dir.File(L"out").c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(capture.Contains(L"https://127.0.0.1:" + std::to_wstring(Server().port) + L"/files/secret.bin"));
  CHECK_FALSE(capture.Contains(L"s3cr3t-word"));
  CHECK_FALSE(capture.Contains(L"someone"));
}

TEST_CASE("addresses and paths refused before any request") {
  TempFolder dir;
  const std::wstring good = Server().Url(L"/files/never-asked.bin");
  struct Case {
    std::wstring url;
    std::wstring path;
    LONG code;
  };
  const Case cases[] = {
      {L"", dir.File(L"a"), KELVO_DL_BAD_URL},
      {L"/", dir.File(L"a"), KELVO_DL_BAD_URL},
      {good, L"", KELVO_DL_FILE_OPEN_FAILED},
      {good, dir.File(L"missing-folder\\a"), KELVO_DL_FILE_OPEN_FAILED},
  };
  for (const Case& c : cases) {
    INFO(Narrow(c.url) << " -> " << Narrow(c.path));
    Downloads dl;
    RecordingWindow window;
    dl.set_body(window.hwnd());
    DebugCapture capture;
    const int threads = ThreadCount();
    CHECK(dl.download(c.url.c_str(), c.path.c_str(), 1) == c.code);
    CHECK(ThreadCount() == threads);
    REQUIRE(g_messages.size() == 1);  // one pass: the failure alone
    CHECK(g_messages[0].id == KELVO_MSG_DOWNLOAD_FAILED);
    CHECK(static_cast<DWORD>(g_messages[0].wparam) == static_cast<DWORD>(c.code));
    CHECK(capture.Contains(L"DownloadFile : the system has no message text for this code\n"));
  }
  CHECK_FALSE(FileExists(dir.File(L"a")));
  CHECK_FALSE(TestServer::Requested("never-asked"));
}

TEST_CASE("an address without scheme or port goes to port 80") {
  TempFolder dir;
  Downloads dl;
  DebugCapture capture;
  CHECK(dl.download(L"127.0.0.1/nothing-here", dir.File(L"a").c_str(), 0) < 0);
  CHECK(capture.Contains(L"127.0.0.1, /nothing-here, 80"));
}

TEST_CASE("progress without a message window goes to the thread's queue and is removed there") {
  TestServer::Serve(L"queue.bin", Pattern(200000, 4));
  TempFolder dir;
  Downloads dl;
  dl.set_body(nullptr);
  PendingDownloadMessages();
  CHECK(dl.download(Server().Url(L"/files/queue.bin").c_str(), dir.File(L"q").c_str(), 1) == KELVO_DL_COMPLETED);
  CHECK(PendingDownloadMessages() == 0);
  CHECK(dl.download(Server().Url(L"/status/404").c_str(), dir.File(L"r").c_str(), 1) == KELVO_DL_BAD_STATUS);
  CHECK(PendingDownloadMessages() == 0);
}

TEST_CASE("without progress no message is posted") {
  TestServer::Serve(L"quiet.bin", Pattern(100000, 5));
  TempFolder dir;
  Downloads dl;
  RecordingWindow window;
  dl.set_body(window.hwnd());
  CHECK(dl.download(Server().Url(L"/files/quiet.bin").c_str(), dir.File(L"q").c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(dl.download(Server().Url(L"/status/404").c_str(), dir.File(L"r").c_str(), 0) == KELVO_DL_BAD_STATUS);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  CHECK(g_messages.empty());
}

TEST_CASE("a slow download posts a bounded number of messages, not one per pass") {
  TempFolder dir;
  Downloads dl;
  RecordingWindow window;
  dl.set_body(window.hwnd());
  const DWORD start = GetTickCount();
  CHECK(dl.download(Server().Url(L"/slow").c_str(), dir.File(L"slow").c_str(), 1) == KELVO_DL_COMPLETED);
  const DWORD elapsed = GetTickCount() - start;
  CHECK(elapsed >= 1000);  // the body takes seconds to arrive
  // One per 50 ms tick plus one per change of percentage, and a few on wake-ups.
  CHECK(g_messages.size() <= elapsed / 50 + 101 + 10);
  CHECK(g_messages.back().wparam == 100);
  CHECK(FileSize(dir.File(L"slow")) == 200 * 1024);
}

TEST_CASE("DownloadAbort stops a running download") {
  TempFolder dir;
  const std::wstring target = dir.File(L"slow");
  Downloads dl;
  RecordingWindow window;
  dl.set_body(window.hwnd());

  SUBCASE("from the window procedure") {
    g_abort_from_window = dl.abort;
    const LONG code = dl.download(Server().Url(L"/slow").c_str(), target.c_str(), 1);
    CHECK((code == KELVO_DL_ABORTED_OR_INCOMPLETE || code == KELVO_DL_READ_FAILED));
    CHECK(g_abort_called);
    CheckMessagesEndInFailure(code);
    if (code == KELVO_DL_ABORTED_OR_INCOMPLETE)
      CHECK_FALSE(FileExists(target));
    else
      CHECK(FileSize(target) < 200 * 1024);
  }
  SUBCASE("from the window procedure at the first message, before any body arrived") {
    // An abort before the body keeps the file as it was; one during the body deletes it.
    // Either way no cut or half-written file is left.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    REQUIRE(WriteBytes(target, old));
    g_abort_from_window = dl.abort;
    g_abort_at_percent = 0;
    const LONG code = dl.download(Server().Url(L"/slow").c_str(), target.c_str(), 1);
    CHECK(g_abort_called);
    CHECK((code == KELVO_DL_ABORTED_OR_INCOMPLETE || code == KELVO_DL_READ_FAILED));
    CheckMessagesEndInFailure(code);
    if (code == KELVO_DL_ABORTED_OR_INCOMPLETE) CHECK((!FileExists(target) || ReadBytes(target) == old));
  }
  SUBCASE("from another thread") {
    struct Aborter {
      DownloadAbortFn abort;
      std::wstring target;
      std::atomic<bool> called{false};
    } aborter{dl.abort, target};
    // Waits (10 s at most) for the first bytes to arrive, then aborts.
    struct Run {
      static DWORD WINAPI Thread(LPVOID p) {
        auto* a = static_cast<Aborter*>(p);
        for (int i = 0; i < 400 && ReadBytes(a->target).empty(); ++i) Sleep(25);
        a->abort();
        a->called = true;
        return 0;
      }
    };
    HANDLE thread = CreateThread(nullptr, 0, Run::Thread, &aborter, 0, nullptr);
    REQUIRE(thread);
    const LONG code = dl.download(Server().Url(L"/slow").c_str(), target.c_str(), 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CHECK(aborter.called);
    CHECK((code == KELVO_DL_ABORTED_OR_INCOMPLETE || code == KELVO_DL_READ_FAILED));
    CheckMessagesEndInFailure(code);
  }
}

TEST_CASE("an abort requested while no download runs is dropped by the next one") {
  TestServer::Serve(L"after-abort.bin", Pattern(10000, 6));
  TempFolder dir;
  Downloads dl;
  dl.abort();
  CHECK(dl.download(Server().Url(L"/files/after-abort.bin").c_str(), dir.File(L"a").c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(FileSize(dir.File(L"a")) == 10000);
}

// Whether WinINet here can move a response's read position (it cannot under Wine), asked of
// the platform directly.
bool PlatformSkipsResponseBytes() {
  HINTERNET session = InternetOpenW(L"probe", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  REQUIRE(session);
  HINTERNET connection = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(Server().port), nullptr,
                                          nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connection, L"GET", L"/files/resume.bin", L"HTTP/1.0", nullptr, nullptr,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0);
  bool moved = false;
  if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0))
    moved = InternetSetFilePointer(request, 1000, nullptr, FILE_CURRENT, 0) != INVALID_SET_FILE_POINTER;
  if (request) InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return moved;
}

TEST_CASE("an existing file is continued where the platform can skip, else downloaded afresh") {
  const auto body = Pattern(50000, 7);
  TestServer::Serve(L"resume.bin", body);
  const bool skips = PlatformSkipsResponseBytes();
  const std::string platform =
      std::string("the platform ") + (skips ? "moves" : "cannot move") + " a response's read position";
  MESSAGE(platform);
  for (size_t old_size : {size_t{1000}, size_t{80000}}) {
    INFO("old file of " << old_size << " bytes");
    TempFolder dir;
    const std::vector<uint8_t> stale(old_size, 'X');  // differs from the body, to tell the paths apart
    REQUIRE(WriteBytes(dir.File(L"r"), stale));
    Downloads dl;
    const LONG code = dl.download(Server().Url(L"/files/resume.bin").c_str(), dir.File(L"r").c_str(), 0);
    if (!skips) {
      CHECK(code == KELVO_DL_COMPLETED);
      CHECK(ReadBytes(dir.File(L"r")) == body);  // the stale tail of the longer file is gone too
    } else if (old_size < body.size()) {
      CHECK(code == KELVO_DL_COMPLETED);
      std::vector<uint8_t> expected = stale;
      expected.insert(expected.end(), body.begin() + static_cast<long>(old_size), body.end());
      CHECK(ReadBytes(dir.File(L"r")) == expected);
    }
  }
}

TEST_CASE("no handle or thread is left after downloads of every outcome") {
  TestServer::Serve(L"leak.bin", Pattern(64000, 8));
  TempFolder dir;
  Downloads dl;
  RecordingWindow window;
  dl.set_body(window.hwnd());
  auto run_all = [&] {
    CHECK(dl.download(Server().Url(L"/files/leak.bin").c_str(), dir.File(L"a").c_str(), 1) == KELVO_DL_COMPLETED);
    CHECK(dl.download(Server().Url(L"/status/404").c_str(), dir.File(L"b").c_str(), 1) == KELVO_DL_BAD_STATUS);
    CHECK(dl.download(Server().Url(L"/nolength/leak.bin").c_str(), dir.File(L"c").c_str(), 1) ==
          KELVO_DL_ABORTED_OR_INCOMPLETE);
    CHECK(dl.download(Server().Url(L"/files/leak.bin", Server().untrusted_port).c_str(), dir.File(L"d").c_str(), 1) ==
          KELVO_DL_REQUEST_FAILED);
    CHECK(dl.download(Server().Url(L"/files/leak.bin").c_str(), dir.File(L"x\\e").c_str(), 1) ==
          KELVO_DL_FILE_OPEN_FAILED);
    g_abort_from_window = dl.abort;
    CHECK(dl.download(Server().Url(L"/slow").c_str(), dir.File(L"f").c_str(), 1) < 0);
  };
  run_all();  // the platform's own first-use handles (WinINet, TLS, connections) settle here
  Sleep(200);
  const int handles = HandleCount();
  const int threads = ThreadCount();
  for (int i = 0; i < 3; ++i) run_all();
  Sleep(200);
  CHECK(ThreadCount() <= threads);
  CHECK(HandleCount() <= handles);
  MESSAGE("handles " << handles << " -> " << HandleCount() << ", threads " << threads << " -> " << ThreadCount());
  // Every local file is closed: each can be opened exclusively and deleted.
  for (const wchar_t* name : {L"a", L"b", L"d"}) {
    INFO(Narrow(name));
    HANDLE f = CreateFileW(dir.File(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(f != INVALID_HANDLE_VALUE);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
}

TEST_CASE("files of the patch server come from PatchServer and its patch folder") {
  const auto body = Pattern(7000, 9);
  TestServer::Serve(L"5517_VarnikCorp_TEST.cab", body);
  TempFolder dir;
  SUBCASE("a base address with or without a trailing slash") {
    for (const std::wstring& base : {L"https://127.0.0.1:" + std::to_wstring(Server().port),
                                     L"https://127.0.0.1:" + std::to_wstring(Server().port) + L"/"}) {
      INFO(Narrow(base));
      DeploymentSettings settings({{L"PatchServer", base.c_str()}});
      CHECK(kelvo::PatchFileAddress(L"5517_VarnikCorp_TEST.cab") ==
            L"https://127.0.0.1:" + std::to_wstring(Server().port) +
                L"/pub/Varnik/Patchline/Patch/5517_VarnikCorp_TEST.cab");
      DeleteFileW(dir.File(L"list.cab").c_str());
      CHECK(kelvo::DownloadFromPatchServer(L"5517_VarnikCorp_TEST.cab", dir.File(L"list.cab")) == KELVO_DL_COMPLETED);
      CHECK(ReadBytes(dir.File(L"list.cab")) == body);
    }
    CHECK(TestServer::Requested("GET /pub/Varnik/Patchline/Patch/5517_VarnikCorp_TEST.cab HTTP/1.0"));
  }
  SUBCASE("no PatchServer setting: nothing is asked and the setting is named") {
    DebugCapture capture;
    CHECK(kelvo::DownloadFromPatchServer(L"5517_VarnikCorp_NONE.cab", dir.File(L"none.cab")) == KELVO_DL_BAD_URL);
    CHECK(capture.Contains(L"PatchServer"));
    CHECK_FALSE(FileExists(dir.File(L"none.cab")));
    CHECK_FALSE(TestServer::Requested("5517_VarnikCorp_NONE"));
  }
}
