// Downloads through DownloadFile against Debian's nginx on loopback (tests/support/
// nginx_server.sh), the way a user meets a real web server: redirects the library follows
// itself, resumes checked against the bytes nginx's access log says it sent, refusals told
// apart by their status, and no copy of a download in the platform's web cache.
#include <doctest/doctest.h>

#include <windows.h>

#include <shlobj.h>
#include <wininet.h>

#include <functional>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "download_support.h"
#include "test_support.h"

using namespace kelvo_test;

namespace {

// The access-log lines of requests on `port` for `fragment`, once there are `count` of them;
// nginx writes a line once the answer is out, which may be a moment after the client has its
// last byte.
std::vector<Nginx::Logged> WaitForLogged(int port, const std::string& fragment, size_t count) {
  std::vector<Nginx::Logged> found = Nginx::Requests(port, fragment);
  for (int i = 0; i < 60 && found.size() < count; ++i) {
    Sleep(50);
    found = Nginx::Requests(port, fragment);
  }
  return found;
}

// The line of the request after the `before` lines already logged for `fragment`.
Nginx::Logged NextLogged(int port, const std::string& fragment, size_t before) {
  const std::vector<Nginx::Logged> found = WaitForLogged(port, fragment, before + 1);
  REQUIRE(found.size() == before + 1);
  return found.back();
}

// A download of `path` on `port` stopped from the window procedure once `percent` is shown:
// the library keeps the part and its record, for the next call to continue.
size_t MakePartial(Downloads& dl, int port, const std::wstring& path, const std::wstring& target, size_t whole) {
  RecordingWindow window;
  dl.set_body(window.hwnd());
  g_abort_from_window = dl.abort;
  g_abort_at_percent = 20;
  CHECK(dl.download(Url(port, path).c_str(), target.c_str(), 1) == KELVO_DL_ABORTED_OR_INCOMPLETE);
  dl.set_body(nullptr);
  const size_t kept = FileSize(target);
  REQUIRE(kept > 0);
  REQUIRE(kept < whole);
  REQUIRE(FileExists(ResumeFileOf(target)));
  return kept;
}

// Whether the platform's web cache holds a copy of `body`.
bool CacheHolds(const std::vector<uint8_t>& body) {
  wchar_t cache[MAX_PATH] = {};
  REQUIRE(SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, cache) == S_OK);
  bool found = false;
  ForEachBelow(cache, [&](const TreeEntry& entry) {
    if (!found && !entry.folder && entry.size == body.size()) found = ReadBytes(entry.path) == body;
  });
  return found;
}

// The same file fetched by a bare WinINet request that may use the cache, as most programs do.
bool FetchThroughCache(const std::wstring& path) {
  HINTERNET session = InternetOpenW(L"cache probe", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(NginxServer().ranges),
                                          nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connection, L"GET", path.c_str(), L"HTTP/1.1", nullptr, nullptr,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0);
  bool ok = request && HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  std::vector<char> buffer(65536);
  DWORD got = 0;
  while (ok && InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got) && got) {
  }
  if (request) InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return ok;
}

}  // namespace

TEST_CASE("redirects are followed by the library, each hop over TLS, at most ten") {
  const Nginx& ng = NginxServer();
  const auto body = Pattern(120000, 21);
  TestServer::Serve(L"moved.bin", body);
  const std::wstring ranges = std::to_wstring(ng.ranges);
  enum class Ends { kFile, kRefused, kNotSent };
  struct Case {
    const wchar_t* path;
    Ends ends;
    LONG code;
    std::wstring line;  // a debug line the case writes
  };
  const Case cases[] = {
      {L"/r301/moved.bin", Ends::kFile, KELVO_DL_COMPLETED,
       L"redirected (301) to https://127.0.0.1:" + ranges + L"/files/moved.bin"},
      {L"/r302/moved.bin", Ends::kFile, KELVO_DL_COMPLETED, L"redirected (302)"},  // a relative Location
      {L"/r307/moved.bin", Ends::kFile, KELVO_DL_COMPLETED, L"redirected (307)"},
      {L"/deep/a/b/moved.bin", Ends::kFile, KELVO_DL_COMPLETED,
       L"redirected (302) to https://127.0.0.1:" + ranges + L"/files/moved.bin"},  // "../../../files/..."
      {L"/chain/10/moved.bin", Ends::kFile, KELVO_DL_COMPLETED, L"redirected (302)"},
      {L"/chain/11/moved.bin", Ends::kRefused, KELVO_DL_BAD_STATUS, L"more than 10 redirects"},
      {L"/loop", Ends::kRefused, KELVO_DL_BAD_STATUS, L"more than 10 redirects"},
      {L"/nolocation", Ends::kRefused, KELVO_DL_BAD_STATUS, L"without a usable Location"},
      // A hop to http:// is still asked over TLS: the plain server cannot answer it.
      {L"/tohttp/moved.bin", Ends::kNotSent, KELVO_DL_REQUEST_FAILED, L"the request failed: WinINet error"},
      {L"/tountrusted/moved.bin", Ends::kNotSent, KELVO_DL_REQUEST_FAILED, L"the request failed: WinINet error"},
  };
  for (const Case& c : cases) {
    INFO(Narrow(c.path));
    TempFolder dir;
    const std::wstring target = dir.File(L"moved.bin");
    Downloads dl;
    RecordingWindow window;
    dl.set_body(window.hwnd());
    DebugCapture capture;
    const LONG code = dl.download(Url(ng.ranges, c.path).c_str(), target.c_str(), 1);
    INFO(Narrow(capture.All()));
    CHECK(code == c.code);
    CHECK(capture.Contains(c.line));
    if (c.ends == Ends::kFile) {
      CHECK(ReadBytes(target) == body);
      CHECK(g_messages.back().wparam == 100);
    } else {
      CHECK_FALSE(FileExists(target));
      CheckMessagesEndInFailure(code);
    }
  }
  // The loop was left after the first request and ten hops; nothing reached the plain server
  // as a request for the file, and the untrusted server was never asked.
  CHECK(WaitForLogged(ng.ranges, "GET /loop ", 11).size() == 11);
  for (const Nginx::Logged& entry : Nginx::Requests(ng.plain, "moved.bin")) CHECK(entry.status != 200);
  CHECK(Nginx::Requests(ng.untrusted, "moved.bin").empty());
}

TEST_CASE("user information in a Location never reaches a debug line") {
  const Nginx& ng = NginxServer();
  TestServer::Serve(L"hop.bin", Pattern(5000, 22));
  TempFolder dir;
  Downloads dl;
  DebugCapture capture;
  CHECK(dl.download(Url(ng.ranges, L"/userinfo/hop.bin").c_str(), dir.File(L"hop.bin").c_str(), 0) ==
        KELVO_DL_COMPLETED);
  CHECK(capture.Contains(L"redirected (302) to https://127.0.0.1:" + std::to_wstring(ng.ranges) + L"/files/hop.bin"));
  CHECK_FALSE(capture.Contains(L"hopuser"));
  CHECK_FALSE(capture.Contains(L"hop-secret"));
}

TEST_CASE("refused requests name their status, and leave the local file as it was") {
  const Nginx& ng = NginxServer();
  struct Case {
    const wchar_t* path;
    const wchar_t* line;
  };
  const Case cases[] = {
      {L"/files/no-such-file.bin", L"the server refused the request: HTTP status 404\n"},
      {L"/forbidden", L"the server refused the request: HTTP status 403\n"},
      {L"/busy", L"the server refused the request: HTTP status 503 (Retry-After: 120)\n"},
  };
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      INFO(Narrow(c.path) << (existing ? " over an existing file" : ""));
      TempFolder dir;
      const std::wstring target = dir.File(L"out.bin");
      const std::vector<uint8_t> old = {'o', 'l', 'd'};
      if (existing) REQUIRE(WriteBytes(target, old));
      Downloads dl;
      DebugCapture capture;
      CHECK(dl.download(Url(ng.ranges, c.path).c_str(), target.c_str(), 0) == KELVO_DL_BAD_STATUS);
      CHECK(capture.Contains(c.line));
      if (existing)
        CHECK(ReadBytes(target) == old);
      else
        CHECK_FALSE(FileExists(target));
    }
  }
}

TEST_CASE("a partial file is continued with a range request, sending only the missing bytes") {
  const Nginx& ng = NginxServer();
  const auto body = Pattern(400000, 23);
  TestServer::Serve(L"resume.bin", body);
  const std::wstring url = Url(ng.ranges, L"/limited/resume.bin");
  const std::string asked = "GET /limited/resume.bin";
  TempFolder dir;
  const std::wstring target = dir.File(L"resume.bin");
  Downloads dl;
  const size_t kept = MakePartial(dl, ng.ranges, L"/limited/resume.bin", target, body.size());
  CHECK(ReadBytes(target) == std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(kept)));
  const std::vector<uint8_t> record = ReadBytes(ResumeFileOf(target));
  const size_t before = WaitForLogged(ng.ranges, asked, 1).size();

  {
    RecordingWindow window;
    dl.set_body(window.hwnd());
    CHECK(dl.download(url.c_str(), target.c_str(), 1) == KELVO_DL_COMPLETED);
    dl.set_body(nullptr);
    CHECK(ReadBytes(target) == body);
    CHECK_FALSE(FileExists(ResumeFileOf(target)));
    // Progress covers the whole file: it starts where the part ends, not at 0.
    REQUIRE_FALSE(g_messages.empty());
    CHECK(g_messages.back().wparam == 100);
    for (const Message& m : g_messages) CHECK(m.wparam >= kept * 100 / body.size());
    const Nginx::Logged resumed = NextLogged(ng.ranges, asked, before);
    CHECK(resumed.status == 206);
    CHECK(resumed.range == "bytes=" + std::to_string(kept) + "-");
    CHECK(resumed.sent == static_cast<long long>(body.size() - kept));
    MESSAGE("the resume sent " << resumed.sent << " bytes for " << body.size() - kept << " missing");
  }
  {
    INFO("an already complete file with its record ends in success without a transfer");
    REQUIRE(WriteBytes(ResumeFileOf(target), record));
    DebugCapture capture;
    CHECK(dl.download(url.c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
    CHECK(capture.Contains(L"the file is already complete"));
    CHECK(ReadBytes(target) == body);
    CHECK_FALSE(FileExists(ResumeFileOf(target)));
    CHECK(NextLogged(ng.ranges, asked, before + 1).status == 416);
  }
  {
    INFO("a stale file longer than its record is downloaded from the start");
    std::vector<uint8_t> longer = body;
    longer.resize(body.size() + 5000, 'X');
    REQUIRE(WriteBytes(target, longer));
    REQUIRE(WriteBytes(ResumeFileOf(target), record));
    CHECK(dl.download(url.c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
    CHECK(ReadBytes(target) == body);
    const Nginx::Logged whole = NextLogged(ng.ranges, asked, before + 2);
    CHECK(whole.status == 200);
    CHECK(whole.range == "-");
  }
  {
    INFO("the record of another address does not continue this one");
    TestServer::Serve(L"other.bin", Pattern(300000, 24));
    REQUIRE(WriteBytes(target, std::vector<uint8_t>(body.begin(), body.begin() + 1000)));
    REQUIRE(WriteBytes(ResumeFileOf(target), record));
    CHECK(dl.download(Url(ng.ranges, L"/files/other.bin").c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
    CHECK(ReadBytes(target) == Pattern(300000, 24));
    CHECK(NextLogged(ng.ranges, "GET /files/other.bin", 0).range == "-");
  }
}

TEST_CASE("a partial file of other content, without a record, is replaced by the whole file") {
  const Nginx& ng = NginxServer();
  const auto body = Pattern(200000, 25);
  TestServer::Serve(L"replace.bin", body);
  TempFolder dir;
  const std::wstring target = dir.File(L"replace.bin");
  REQUIRE(WriteBytes(target, std::vector<uint8_t>(70000, 'Q')));
  Downloads dl;
  CHECK(dl.download(Url(ng.ranges, L"/files/replace.bin").c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(ReadBytes(target) == body);
  const auto logged = WaitForLogged(ng.ranges, "GET /files/replace.bin", 1);
  REQUIRE(logged.size() == 1);
  CHECK(logged[0].status == 200);
  CHECK(logged[0].range == "-");
}

TEST_CASE("a server without ranges sends the whole file again, and it is written from the start") {
  const Nginx& ng = NginxServer();
  const auto body = Pattern(400000, 26);
  TestServer::Serve(L"noranges.bin", body);
  TempFolder dir;
  const std::wstring target = dir.File(L"noranges.bin");
  Downloads dl;
  const size_t kept = MakePartial(dl, ng.noranges, L"/limited/noranges.bin", target, body.size());
  DebugCapture capture;
  CHECK(dl.download(Url(ng.noranges, L"/limited/noranges.bin").c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(ReadBytes(target) == body);
  CHECK_FALSE(FileExists(ResumeFileOf(target)));
  CHECK(capture.Contains(L"the server sent the whole file; the " + std::to_wstring(kept) +
                         L" bytes present are replaced"));
  const auto logged = WaitForLogged(ng.noranges, "GET /limited/noranges.bin", 2);
  REQUIRE(logged.size() == 2);
  CHECK(logged[1].status == 200);
  CHECK(logged[1].range == "bytes=" + std::to_string(kept) + "-");
  CHECK(logged[1].sent == static_cast<long long>(body.size()));
}

TEST_CASE("a file that changed on the server between two calls is downloaded whole, not spliced") {
  const Nginx& ng = NginxServer();
  const auto before = Pattern(400000, 27);
  TestServer::Serve(L"changed.bin", before);
  TempFolder dir;
  const std::wstring target = dir.File(L"changed.bin");
  Downloads dl;
  MakePartial(dl, ng.ranges, L"/limited/changed.bin", target, before.size());
  // Another length and another time: nginx's ETag and Last-Modified change with the file.
  const auto after = Pattern(420000, 28);
  TestServer::Serve(L"changed.bin", after);
  HANDLE file = CreateFileW((TestServer::Root() + L"\\changed.bin").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  REQUIRE(file != INVALID_HANDLE_VALUE);
  FILETIME later;
  GetSystemTimeAsFileTime(&later);
  ULARGE_INTEGER t{{later.dwLowDateTime, later.dwHighDateTime}};
  t.QuadPart += 120ull * 10000000;  // two minutes on
  later = {t.LowPart, t.HighPart};
  SetFileTime(file, nullptr, nullptr, &later);
  CloseHandle(file);

  CHECK(dl.download(Url(ng.ranges, L"/limited/changed.bin").c_str(), target.c_str(), 0) == KELVO_DL_COMPLETED);
  CHECK(ReadBytes(target) == after);
  const auto logged = WaitForLogged(ng.ranges, "GET /limited/changed.bin", 2);
  REQUIRE(logged.size() == 2);
  CHECK(logged[1].status == 200);  // If-Range did not match: the whole new file
}

TEST_CASE("no copy of a download is left in the platform's web cache") {
  const Nginx& ng = NginxServer();
  (void)ng;
  const auto ours = Pattern(333333, 29);
  const auto probe = Pattern(333337, 30);
  TestServer::Serve(L"uncached.bin", ours);
  TestServer::Serve(L"cached.bin", probe);
  TempFolder dir;
  Downloads dl;
  CHECK(dl.download(Url(NginxServer().ranges, L"/files/uncached.bin").c_str(), dir.File(L"u").c_str(), 0) ==
        KELVO_DL_COMPLETED);
  CHECK_FALSE(CacheHolds(ours));
  // A request that may use the cache does leave a copy: the search above can find one.
  REQUIRE(FetchThroughCache(L"/files/cached.bin"));
  CHECK(CacheHolds(probe));
}
