#include "download_support.h"

#include "message_window.h"

#include <doctest/doctest.h>

#include <fstream>
#include <sstream>

namespace kelvo_test {

std::vector<Message> g_messages;
DownloadAbortFn g_abort_from_window = nullptr;
WPARAM g_abort_at_percent = 1;
bool g_abort_called = false;

std::wstring ServerFolder() { return ProgramFolder() + L"\\..\\download_test"; }

int PortFromFile(const wchar_t* file, const char* name) {
  std::ifstream ports(Narrow(ServerFolder() + L"\\" + file));
  const std::string prefix = std::string(name) + "=";
  for (std::string line; std::getline(ports, line);)
    if (line.rfind(prefix, 0) == 0) return std::stoi(line.substr(prefix.size()));
  return 0;
}

std::wstring Url(int port, const std::wstring& path) { return L"https://127.0.0.1:" + std::to_wstring(port) + path; }

void TestServer::Serve(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  REQUIRE(WriteBytes(Root() + L"\\" + name, bytes));
}

std::vector<std::string> TestServer::Requests() {
  std::vector<std::string> lines;
  std::ifstream log(Narrow(ServerFolder() + L"\\requests.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

bool TestServer::Requested(const std::string& fragment) {
  for (const auto& line : Requests())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

const TestServer& Server() {
  static TestServer server;
  REQUIRE_MESSAGE(server.port != 0, "the test server is not running (server.ports missing)");
  return server;
}

std::vector<Nginx::Logged> Nginx::Log() {
  std::vector<Logged> lines;
  std::ifstream log(Narrow(ServerFolder() + L"\\nginx\\access.log"));
  for (std::string line; std::getline(log, line);) {
    // PORT STATUS SENT "REQUEST" range="..." ifrange="..."
    Logged entry;
    std::istringstream fields(line);
    fields >> entry.port >> entry.status >> entry.sent;
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    entry.request = line.substr(open + 1, close - open - 1);
    const size_t range = line.find("range=\"", close);
    if (range != std::string::npos) entry.range = line.substr(range + 7, line.find('"', range + 7) - range - 7);
    lines.push_back(entry);
  }
  return lines;
}

std::vector<Nginx::Logged> Nginx::Requests(int port, const std::string& fragment) {
  std::vector<Logged> found;
  for (const Logged& entry : Log())
    if (entry.port == port && entry.request.find(fragment) != std::string::npos) found.push_back(entry);
  return found;
}

const Nginx& NginxServer() {
  static Nginx nginx;
  REQUIRE_MESSAGE(nginx.ranges != 0, "nginx is not running (nginx.ports missing)");
  return nginx;
}

std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed + (i >> 9)) & 0xFF);
  return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

size_t FileSize(const std::wstring& path) { return ReadBytes(path).size(); }

namespace {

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

}  // namespace

RecordingWindow::RecordingWindow() {
  hwnd_ = kelvo_tool::CreateMessageWindow(L"KelvoDownloadTestWindow", RecordingProc);
  REQUIRE_MESSAGE(hwnd_ != nullptr, "CreateWindowExW failed, error " << GetLastError());
  g_messages.clear();
  g_abort_from_window = nullptr;
  g_abort_at_percent = 1;
  g_abort_called = false;
}

RecordingWindow::~RecordingWindow() {
  DestroyWindow(hwnd_);
  g_abort_from_window = nullptr;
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

}  // namespace kelvo_test
