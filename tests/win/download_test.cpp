// Downloads through DownloadFile and DownloadAbort against the HTTPS test server on loopback
// (tests/support/https_server.py), whose certificate comes from a per-run CA in the prefix's
// Root store: results, local files, messages to a real window, debug lines, aborts, and no
// handle or thread left behind. The cases that need a server the Python one cannot be
// (broken answers, resets, stalls) are here; those against nginx are in download_nginx_test.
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
#include "download_support.h"
#include "frame/library_state.h"
#include "frame/package_digest.h"
#include "signing/sha256_file.h"
#include "test_support.h"
#include "transfer/download_file.h"
#include "transfer/http_download.h"
#include "transfer/patch_server.h"

using namespace kelvo_test;

namespace {

// The messages left in the thread's queue after a call: the loop must have removed them all.
int PendingDownloadMessages() {
  int count = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, KELVO_MSG_DOWNLOAD_PROGRESS, KELVO_MSG_DOWNLOAD_FAILED, PM_REMOVE)) ++count;
  return count;
}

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
  CHECK(capture.Contains(L"DownloadFile : the download is complete\n"));
  CHECK_FALSE(capture.Contains(L"Access denied"));
  CHECK(TestServer::Requested("trusted GET /files/whole.bin HTTP/1.0 | SIMPLO UPDATE"));
  CHECK_FALSE(FileExists(ResumeFileOf(dir.File(L"whole.bin"))));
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
    char kept;  // the byte a kept part is made of
  };
  const Case cases[] = {
      // A refused request leaves an existing file as it was, and no file it created.
      {L"/status/404", false, true, KELVO_DL_BAD_STATUS, After::kUnchanged, 0},
      {L"/status/404", false, false, KELVO_DL_BAD_STATUS, After::kDeleted, 0},
      {L"/status/500", false, false, KELVO_DL_BAD_STATUS, After::kDeleted, 0},
      {L"/status/401", false, false, KELVO_DL_BAD_STATUS, After::kDeleted, 0},
      {L"/status/407", false, false, KELVO_DL_BAD_STATUS, After::kDeleted, 0},
      {L"/deny-endless", false, false, KELVO_DL_BAD_STATUS, After::kDeleted, 0},
      {L"/files/small.bin", true, false, KELVO_DL_REQUEST_FAILED, After::kDeleted, 0},
      {L"/files/small.bin", true, true, KELVO_DL_REQUEST_FAILED, After::kUnchanged, 0},
      // A body without a length, or longer than announced, is refused and deleted.
      {L"/nolength/small.bin", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted, 0},
      {L"/nolength/small.bin", false, true, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted, 0},
      {L"/nolength/empty.bin", false, true, KELVO_DL_COMPLETED, After::kEmpty, 0},
      {L"/negative", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted, 0},
      {L"/endless", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kDeleted, 0},
      // A transfer that ends early keeps what arrived, for a later download to continue.
      {L"/short", false, false, KELVO_DL_ABORTED_OR_INCOMPLETE, After::kPartial, 's'},
      {L"/drop", false, false, KELVO_DL_READ_FAILED, After::kPartial, 'd'},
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
        CHECK_FALSE(kept.empty());
        CHECK(kept == std::vector<uint8_t>(kept.size(), static_cast<uint8_t>(c.kept)));
        break;
      }
    }
    // Without a validator from the server there is no record to continue from.
    CHECK_FALSE(FileExists(ResumeFileOf(target)));
    if (c.code < 0)
      CheckMessagesEndInFailure(c.code);
    else
      CHECK(g_messages.back().wparam == 100);
  }
  // The refused answer's endless body was dropped after a small part, not read to its end.
  bool dropped = false;
  for (const std::string& line : TestServer::Requests())
    if (line.rfind("deny-endless dropped after ", 0) == 0) dropped = std::stoll(line.substr(27)) < (16 << 20);
  CHECK(dropped);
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
  const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\kelvo-download-test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096,
                                       4096, 0, nullptr);
  REQUIRE(pipe != INVALID_HANDLE_VALUE);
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
      // A device is no file to download into, in any folder (a catalogue's "path" may say so).
      {good, L"NUL", KELVO_DL_FILE_OPEN_FAILED},
      {good, dir.File(L"COM1.zip"), KELVO_DL_FILE_OPEN_FAILED},
      {good, L"\\\\.\\pipe\\kelvo-download-test", KELVO_DL_FILE_OPEN_FAILED},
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
  CloseHandle(pipe);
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
    CHECK(FileSize(target) < 200 * 1024);  // the part that arrived is kept
    CHECK(ReadBytes(target) == std::vector<uint8_t>(FileSize(target), 'w'));
  }
  SUBCASE("from the window procedure at the first message, before any body arrived") {
    // An abort before the body keeps the file as it was; one during the body keeps the part
    // that arrived.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    REQUIRE(WriteBytes(target, old));
    g_abort_from_window = dl.abort;
    g_abort_at_percent = 0;
    const LONG code = dl.download(Server().Url(L"/slow").c_str(), target.c_str(), 1);
    CHECK(g_abort_called);
    CHECK((code == KELVO_DL_ABORTED_OR_INCOMPLETE || code == KELVO_DL_READ_FAILED));
    CheckMessagesEndInFailure(code);
    const std::vector<uint8_t> after = ReadBytes(target);
    CHECK((after == old || after == std::vector<uint8_t>(after.size(), 'w')));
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

TEST_CASE("a local file that no earlier download left is replaced by the whole file") {
  const auto body = Pattern(50000, 7);
  TestServer::Serve(L"resume.bin", body);
  for (size_t old_size : {size_t{1000}, size_t{80000}}) {
    INFO("old file of " << old_size << " bytes");
    TempFolder dir;
    REQUIRE(WriteBytes(dir.File(L"r"), std::vector<uint8_t>(old_size, 'X')));
    Downloads dl;
    DebugCapture capture;
    CHECK(dl.download(Server().Url(L"/files/resume.bin").c_str(), dir.File(L"r").c_str(), 0) == KELVO_DL_COMPLETED);
    CHECK(ReadBytes(dir.File(L"r")) == body);  // the stale tail of the longer file is gone too
    CHECK(capture.Contains(L"without a record of their source; downloading from the start"));
  }
}

TEST_CASE("a transfer cut off by the server keeps its part, and the next call completes it") {
  const auto body = Pattern(300000, 11);
  TestServer::Serve(L"early.bin", body);
  TempFolder dir;
  const std::wstring target = dir.File(L"early.bin");
  Downloads dl;
  const LONG first = dl.download(Server().Url(L"/early/early.bin").c_str(), target.c_str(), 0);
  CHECK((first == KELVO_DL_READ_FAILED || first == KELVO_DL_ABORTED_OR_INCOMPLETE));
  const size_t kept = FileSize(target);
  INFO("kept " << kept << " bytes");
  REQUIRE(kept > 0);
  REQUIRE(kept <= body.size() / 2);
  CHECK(ReadBytes(target) == std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(kept)));
  CHECK(FileExists(ResumeFileOf(target)));

  DebugCapture capture;
  CHECK(dl.download(Server().Url(L"/early/early.bin").c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(ReadBytes(target) == body);
  CHECK_FALSE(FileExists(ResumeFileOf(target)));
  CHECK(TestServer::Requested("GET /early/early.bin HTTP/1.0 | SIMPLO UPDATE | range=bytes=" + std::to_string(kept) +
                              "- if-range=\""));
  CHECK(capture.Contains(L"continuing at byte " + std::to_wstring(kept) + L" of 300000"));
}

TEST_CASE("a server that sends nothing ends the download as a failed read, and the part is kept") {
  kelvo::SetDownloadStallTimeout(3000);
  TempFolder dir;
  DebugCapture capture;
  CHECK(kelvo::RunDownload(Server().Url(L"/stall"), dir.File(L"stall"), false) == KELVO_DL_READ_FAILED);
  CHECK(ReadBytes(dir.File(L"stall")) == std::vector<uint8_t>(10000, 'z'));
  CHECK(capture.Contains(L"no data from the server for 3 seconds"));
  kelvo::SetDownloadStallTimeout(kelvo::kDefaultStallTimeoutMs);
}

TEST_CASE("an abort ends the call within moments while the worker is blocked, and the worker ends by itself") {
  kelvo::SetDownloadStallTimeout(6000);
  TempFolder dir;
  const std::wstring target = dir.File(L"blocked");
  const int threads = ThreadCount();
  struct Aborter {
    std::wstring target;
    DWORD aborted_at = 0;
  } aborter{target};
  // Aborts once the server has sent its first bytes and gone quiet.
  struct Run {
    static DWORD WINAPI Thread(LPVOID p) {
      auto* a = static_cast<Aborter*>(p);
      Sleep(2000);
      a->aborted_at = GetTickCount();
      DownloadAbort();
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, Run::Thread, &aborter, 0, nullptr);
  REQUIRE(thread);
  DebugCapture capture;
  CHECK(kelvo::RunDownload(Server().Url(L"/stall"), target, false) == KELVO_DL_ABORTED_OR_INCOMPLETE);
  const DWORD returned_after = GetTickCount() - aborter.aborted_at;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  MESSAGE("returned " << returned_after << " ms after the abort");
  CHECK(returned_after < 3000);  // well before the stall timeout would have ended the read
  CHECK(capture.Contains(L"the worker is blocked in a read and ends by itself"));
  // The worker ends by the stall timeout, closing the file, which keeps its part.
  int left = ThreadCount();
  for (int i = 0; i < 150 && left > threads; ++i, left = ThreadCount()) Sleep(100);
  CHECK(left <= threads);
  HANDLE f = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(f != INVALID_HANDLE_VALUE);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  CHECK(ReadBytes(target) == std::vector<uint8_t>(10000, 'z'));
  kelvo::SetDownloadStallTimeout(kelvo::kDefaultStallTimeoutMs);
}

TEST_CASE("an abort against a server that trickles ends the call at once") {
  TempFolder dir;
  Downloads dl;
  RecordingWindow window;
  dl.set_body(window.hwnd());
  struct Aborter {
    DownloadAbortFn abort;
    std::wstring target;
    DWORD aborted_at = 0;
  } aborter{dl.abort, dir.File(L"trickle")};
  struct Run {
    static DWORD WINAPI Thread(LPVOID p) {
      auto* a = static_cast<Aborter*>(p);
      Sleep(3500);  // a few bytes in
      a->aborted_at = GetTickCount();
      a->abort();
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, Run::Thread, &aborter, 0, nullptr);
  REQUIRE(thread);
  const LONG code = dl.download(Server().Url(L"/trickle").c_str(), aborter.target.c_str(), 1);
  const DWORD returned_after = GetTickCount() - aborter.aborted_at;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  MESSAGE("returned " << returned_after << " ms after the abort; the server would have gone on for 100 s");
  CHECK(code == KELVO_DL_ABORTED_OR_INCOMPLETE);
  CHECK(returned_after < 5000);
  CheckMessagesEndInFailure(code);
  // The worker notices the abort at the next byte at the latest, and closes the file with
  // what arrived in it.
  HANDLE f = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 50 && f == INVALID_HANDLE_VALUE; ++i) {
    if (i) Sleep(100);
    f = CreateFileW(aborter.target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  CHECK(f != INVALID_HANDLE_VALUE);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  const std::vector<uint8_t> kept = ReadBytes(aborter.target);
  CHECK(kept.size() >= 2);
  CHECK(kept == std::vector<uint8_t>(kept.size(), 't'));
}

TEST_CASE("debug lines show no user information, whatever text the address is") {
  const std::wstring port = std::to_wstring(Server().port);
  TestServer::Serve(L"userinfo.bin", Pattern(1000, 12));
  // The user "someone" with passwords of two parts, so that a part cut at '/', '?', '#' or
  // '@' would show too.
  const std::wstring target = L"127.0.0.1:" + port + L"/files/userinfo.bin";
  const std::wstring cases[] = {
      L"https://someone:pwA-pwB@" + target,
      L" https://someone:pwA-pwB@" + target,
      L"https://someone:pwA-pwB@" + target + L" ",
      L"//someone:pwA-pwB@" + target,
      L"https:/someone:pwA-pwB@" + target,
      L"https:someone:pwA-pwB@" + target,
      L"https:///someone:pwA-pwB@" + target,
      L"someone:pwA-pwB@" + target,
      L"https://someone:pwA/pwB@" + target,
      L"https://someone:pwA?pwB@" + target,
      L"https://someone:pwA#pwB@" + target,
      L"https://someone:pwA@pwB@" + target,
      L"https://someone@pwA:pwB@" + target,
      L"https://someone:pwA%40pwB@" + target,
      L"ftp://someone:pwA-pwB@" + target,
      L"https://someone:pwA-pwB@[::1]:1/x",
      L"https://someone:pwA-pwB@",
  };
  for (const std::wstring& url : cases) {
    INFO(Narrow(url));
    TempFolder dir;
    Downloads dl;
    DebugCapture capture;
    const LONG code = dl.download(url.c_str(), dir.File(L"out").c_str(), 0);
    INFO("code " << std::hex << code);
    for (const wchar_t* secret : {L"someone", L"pwA", L"pwB"}) CHECK_FALSE(capture.Contains(secret));
    CHECK(capture.Contains(L"DownloadFile : "));
  }
}

TEST_CASE("blanks around an address are dropped; control characters never reach a request") {
  TempFolder dir;
  Downloads dl;
  const std::wstring port = std::to_wstring(Server().port);
  CHECK(dl.download((L"  https://127.0.0.1:" + port + L"/echo/trimmed \t").c_str(), dir.File(L"a").c_str(), 0) ==
        KELVO_DL_COMPLETED);
  CHECK(Text(ReadBytes(dir.File(L"a"))) == "/echo/trimmed");
  const LONG injected =
      dl.download((L"https://127.0.0.1:" + port + L"/echo/x\r\nX-Injected: 1").c_str(), dir.File(L"b").c_str(), 0);
  if (injected == KELVO_DL_COMPLETED) CHECK(Text(ReadBytes(dir.File(L"b"))).find('\n') == std::string::npos);
  // The line break went out escaped, inside the request line, never as a header of its own.
  for (const std::string& line : TestServer::Requests())
    if (line.find("X-Injected") != std::string::npos) CHECK(line.find("/echo/x%0D%0AX-Injected") != std::string::npos);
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
    DeleteFileW(dir.File(L"f").c_str());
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
  for (const wchar_t* name : {L"a", L"f"}) {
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

TEST_CASE("a finished download is held against the digest of the catalogue entry with its path") {
  const auto body = Pattern(200 * 1024 + 3, 7);
  TestServer::Serve(L"package.zip", body);
  TempFolder dir;
  ScopedProgramFile history(L"log.xml");
  const std::wstring probe = dir.File(L"probe.bin");
  WriteBytes(probe, body);
  const auto digest = kelvo::Sha256OfFile(probe.c_str());
  REQUIRE(digest);
  kelvo::RecordList<kelvo::UpdateEntry>& entries = kelvo::Library().m_aUpdateItem;
  auto addEntry = [&](const char* hex, const char16_t* path = u"/files/package.zip") {
    kelvo::UpdateEntry entry;
    entry.m_bType = ITEMTYPE_DRIVER;
    entry.m_sTitle = u"Sample Package";
    entry.m_sFriendlyTitle = u"Audio & \"Video\" <Driver>";
    entry.m_sDescription = u"Fixes <b>crackles</b> & drops";
    entry.m_sPath = path;
    if (hex) entry.m_sha256 = kelvo::ParsePackageDigest(hex);
    REQUIRE(entries.Append(std::move(entry)));
  };
  // A refused package leaves one failed record of its entry, texts as the catalogue gave them.
  const std::vector<std::wstring> refusedRecord{L"0|2|Audio & \"Video\" <Driver>|Fixes <b>crackles</b> & drops"};
  const std::wstring url = Server().Url(L"/files/package.zip");
  const std::wstring local = dir.File(L"package.zip");
  DebugCapture capture;

  SUBCASE("the digest matches: the download completes") {
    addEntry(kelvo::DigestHex(*digest).c_str());
    CHECK(kelvo::RunDownload(url, local, false) == KELVO_DL_COMPLETED);
    CHECK(ReadBytes(local) == body);
    CHECK(capture.Contains(L"matches the digest of the entry \"Sample Package\""));
    CHECK(HistoryLines(EnumerateLogList).empty());
  }
  SUBCASE("another digest: the file is deleted, the download fails, and the history says so") {
    std::string other = kelvo::DigestHex(*digest);
    other[10] = other[10] == '0' ? '1' : '0';
    addEntry(other.c_str());
    CHECK(kelvo::RunDownload(url, local, false) == KELVO_DL_ABORTED_OR_INCOMPLETE);
    CHECK_FALSE(FileExists(local));
    CHECK_FALSE(FileExists(ResumeFileOf(local)));
    CHECK(capture.Contains(L"does not match the digest of the entry \"Sample Package\""));
    CHECK(HistoryLines(EnumerateLogList) == refusedRecord);
  }
  SUBCASE("checking on and an entry without a digest: nothing is fetched, and the history says so") {
    DeploymentSettings settings({{L"CatalogueKey", L"set"}});
    TestServer::Serve(L"unverified.zip", body);
    addEntry(nullptr, u"/files/unverified.zip");
    CHECK(kelvo::RunDownload(Server().Url(L"/files/unverified.zip"), local, false) == KELVO_DL_ABORTED_OR_INCOMPLETE);
    CHECK_FALSE(FileExists(local));
    CHECK_FALSE(TestServer::Requested("GET /files/unverified.zip"));
    CHECK(capture.Contains(L"\"Sample Package\", which cannot be verified"));
    CHECK(HistoryLines(EnumerateLogList) == refusedRecord);
  }
  SUBCASE("no entry has the path: the download is not checked") {
    CHECK(kelvo::RunDownload(url, local, false) == KELVO_DL_COMPLETED);
    CHECK(ReadBytes(local) == body);
    CHECK_FALSE(capture.Contains(L"digest"));
  }
  SUBCASE("a download that fails for another reason is no refused package") {
    addEntry(kelvo::DigestHex(*digest).c_str(), u"/status/404");
    CHECK(kelvo::RunDownload(Server().Url(L"/status/404"), local, false) == KELVO_DL_BAD_STATUS);
    CHECK(HistoryLines(EnumerateLogList).empty());
  }
  entries.Clear();
}
