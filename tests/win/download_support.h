// Helpers of the download test programs: the servers the fixtures start (the Python HTTPS
// test server and nginx, both in the folder of download_test), the library's download exports
// loaded afresh, and a real window that records the download messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "test_support.h"

namespace kelvo_test {

using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);
using DownloadAbortFn = void(WINAPI*)();
using SetMsgBodyFn = void(WINAPI*)(HWND);

// The folder the server fixtures run in: their ports, logs and the files they serve (root).
std::wstring ServerFolder();
// The port named `name` in the ports file `file` of that folder; 0 when it is not there.
int PortFromFile(const wchar_t* file, const char* name);
std::wstring Url(int port, const std::wstring& path);

// The Python test server (tests/support/https_server.py).
struct TestServer {
  int port = PortFromFile(L"server.ports", "trusted");
  int untrusted_port = PortFromFile(L"server.ports", "untrusted");
  std::wstring Url(const std::wstring& path, int on_port = 0) const {
    return kelvo_test::Url(on_port ? on_port : port, path);
  }
  static std::wstring Root() { return ServerFolder() + L"\\root"; }
  static void Serve(const std::wstring& name, const std::vector<uint8_t>& bytes);
  static std::vector<std::string> Requests();
  static bool Requested(const std::string& fragment);
};
const TestServer& Server();  // fails the case when the server is not running

// nginx (tests/support/nginx_server.sh), serving the same root.
struct Nginx {
  int ranges = PortFromFile(L"nginx.ports", "ranges");
  int noranges = PortFromFile(L"nginx.ports", "noranges");
  int plain = PortFromFile(L"nginx.ports", "plain");
  int untrusted = PortFromFile(L"nginx.ports", "untrusted");

  // One line of the access log.
  struct Logged {
    int port = 0;
    int status = 0;
    long long sent = 0;  // body bytes
    std::string request;
    std::string range;
  };
  static std::vector<Logged> Log();
  // The lines for requests on `port` whose request line holds `fragment`.
  static std::vector<Logged> Requests(int port, const std::string& fragment);
};
const Nginx& NginxServer();  // fails the case when nginx is not running

std::vector<uint8_t> Pattern(size_t size, unsigned seed);
std::string Text(const std::vector<uint8_t>& bytes);
size_t FileSize(const std::wstring& path);

// The messages a RecordingWindow received, and an abort it may give from its window procedure.
struct Message {
  UINT id;
  WPARAM wparam;
};
extern std::vector<Message> g_messages;
extern DownloadAbortFn g_abort_from_window;  // called once the progress reaches g_abort_at_percent
extern WPARAM g_abort_at_percent;
extern bool g_abort_called;

class RecordingWindow {
 public:
  RecordingWindow();
  ~RecordingWindow();
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;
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

// The messages end in exactly one 1125 carrying `code`.
void CheckMessagesEndInFailure(LONG code);

// The side file that keeps a partial download's resume record.
inline std::wstring ResumeFileOf(const std::wstring& download) { return download + L".kelvo-resume"; }

}  // namespace kelvo_test
