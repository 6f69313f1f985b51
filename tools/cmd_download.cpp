// kelvo download URL FILE: fetches a file through DownloadFile, the way the front end does,
// with a console progress bar driven by the 1124 messages that a window of its own receives.
// Ctrl+C asks the library to stop (DownloadAbort); a failure is explained by its state code.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "command.h"
#include "kelvo_dll.h"

namespace {

using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);
using DownloadAbortFn = void(WINAPI*)();
using SetMsgBodyFn = void(WINAPI*)(HWND);

DownloadAbortFn g_abort = nullptr;
LONG g_shown_percent = -1;
volatile LONG g_interrupted = 0;

const wchar_t* Explain(LONG code) {
  switch (code) {
    case KELVO_DL_BAD_URL:
      return L"the address cannot be read as a URL";
    case KELVO_DL_NO_THREAD:
      return L"the download thread could not be started";
    case KELVO_DL_NO_SESSION:
      return L"the system's internet functions could not be opened";
    case KELVO_DL_NO_CONNECTION:
      return L"no connection to the server could be prepared";
    case KELVO_DL_NO_CALLBACK:
      return L"the connection progress callback could not be installed";
    case KELVO_DL_REQUEST_FAILED:
      return L"the request could not be sent: the server is unreachable, or its certificate was not accepted";
    case KELVO_DL_BAD_STATUS:
      return L"the server did not hand out the file (its answer was not 200 OK, or it wanted credentials)";
    case KELVO_DL_ABORTED_OR_INCOMPLETE:
      return L"the download was stopped, or the body did not match the length the server announced; the file was "
             L"deleted";
    case KELVO_DL_READ_FAILED:
      return L"reading from the server failed; what arrived so far is kept";
    case KELVO_DL_FILE_OPEN_FAILED:
      return L"the local file cannot be opened for writing";
    case KELVO_DL_FILE_WRITE_FAILED:
      return L"writing the local file failed; the file was deleted";
    default:
      return L"unknown state code";
  }
}

void DrawBar(LONG percent) {
  if (percent == g_shown_percent) return;
  g_shown_percent = percent;
  constexpr int kWidth = 40;
  wchar_t bar[kWidth + 1];
  const int filled = static_cast<int>(percent) * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? L'#' : L'.';
  bar[kWidth] = L'\0';
  std::wprintf(L"\r[%ls] %3ld%%", bar, percent);
  std::fflush(stdout);
}

LRESULT CALLBACK ProgressWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == KELVO_MSG_DOWNLOAD_PROGRESS) {
    DrawBar(static_cast<LONG>(wparam > 100 ? 100 : wparam));
    return 0;
  }
  if (msg == KELVO_MSG_DOWNLOAD_FAILED) return 0;  // the result says the same
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs on a thread of the console; DownloadAbort is meant to be called from one.
BOOL WINAPI OnConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&g_interrupted, 1);
  if (g_abort) g_abort();
  return TRUE;
}

HWND CreateProgressWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ProgressWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KelvoDownloadProgress";
  // A window can fail to be made while another process is closing the desktop (seen under
  // Wine when programs start close together); it can be made once that is over.
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (attempt) Sleep(50);
    WNDCLASSW known;
    if (!GetClassInfoW(wc.hInstance, wc.lpszClassName, &known) && !RegisterClassW(&wc)) continue;
    if (HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      wc.hInstance, nullptr))
      return window;
  }
  return nullptr;
}

int RunDownload(const std::vector<std::wstring>& args) {
  if (args.size() != 2) {
    std::fwprintf(stderr, L"usage: kelvo download URL FILE\n");
    return 2;
  }
  kelvo_tool::KelvoDll dll;
  if (!dll.loaded()) return 1;
  const auto download = dll.Get<DownloadFileFn>("DownloadFile");
  const auto set_body = dll.Get<SetMsgBodyFn>("SetMsgBody");
  g_abort = dll.Get<DownloadAbortFn>("DownloadAbort");
  if (!download || !set_body || !g_abort) return 1;
  const HWND window = CreateProgressWindow();
  if (!window) {
    std::fwprintf(stderr, L"kelvo: cannot create the progress window (error %lu)\n", GetLastError());
    return 1;
  }
  set_body(window);
  SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
  DrawBar(0);

  const LONG code = download(args[0].c_str(), args[1].c_str(), 1);

  SetConsoleCtrlHandler(OnConsoleInterrupt, FALSE);
  set_body(nullptr);
  DestroyWindow(window);
  std::wprintf(L"\n");
  if (code == KELVO_DL_COMPLETED) {
    std::wprintf(L"downloaded %ls\n", args[1].c_str());
    return 0;
  }
  std::fwprintf(stderr, L"download failed: 0x%08lX: %ls%ls\n", static_cast<unsigned long>(code), Explain(code),
                g_interrupted ? L" (interrupted)" : L"");
  return 1;
}

}  // namespace

KELVO_COMMAND(L"download", L"URL FILE",
              L"fetch URL into FILE over HTTPS with a progress bar (an existing FILE is continued); Ctrl+C stops",
              RunDownload);
