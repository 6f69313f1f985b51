// kelvo download URL FILE: fetches a file through DownloadFile, the way the front end does,
// with a console progress bar driven by the 1124 messages that a window of its own receives.
// Ctrl+C asks the library to stop (DownloadAbort); a failure is explained in plain words, from
// its state code and the debug lines the library wrote about it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "command.h"
#include "debug_lines.h"
#include "kelvo_dll.h"

namespace {

using kelvo_tool::DebugLines;
using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);
using DownloadAbortFn = void(WINAPI*)();
using SetMsgBodyFn = void(WINAPI*)(HWND);

DownloadAbortFn g_abort = nullptr;
LONG g_shown_percent = -1;
volatile LONG g_interrupted = 0;

// A number at the start of `text`, or -1.
long LeadingNumber(const std::wstring& text) {
  long value = -1;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = (value < 0 ? 0 : value * 10) + (c - L'0');
    if (value > 1000000) break;
  }
  return value;
}

// A refused answer, by the HTTP status the library's debug line names.
std::wstring ExplainStatus(const DebugLines& lines) {
  if (lines.Contains(L"more than 10 redirects"))
    return L"the server sends the request on to other addresses more than 10 times (a redirect loop); tell the "
           L"server's owner";
  if (lines.Contains(L"without a usable Location"))
    return L"the server redirects the request without a usable address to go to";
  std::wstring rest;
  if (!lines.After(L"HTTP status ", rest)) return L"the server did not hand out the file";
  const long status = LeadingNumber(rest);
  const std::wstring code = L" (HTTP " + std::to_wstring(status) + L")";
  std::wstring retry;
  const size_t after = rest.find(L"Retry-After: ");
  if (after != std::wstring::npos) retry = rest.substr(after + 13, rest.find(L')', after) - after - 13);
  const std::wstring later =
      retry.empty() ? L"; try again later"
                    : L"; it asks to try again after " + retry + (LeadingNumber(retry) >= 0 ? L" seconds" : L"");
  switch (status) {
    case 404:
    case 410:
      return L"the server has no file at this address" + code + L"; check the address";
    case 401:
    case 407:
      return L"the server wants a user name and password" + code + L", and none was accepted";
    case 403:
      return L"the server refuses access to this file" + code;
    case 429:
      return L"the server has had too many requests" + code + later;
    case 503:
      return L"the server is unavailable for now" + code + later;
    default:
      if (status >= 500) return L"the server failed to answer" + code + later;
      return L"the server did not hand out the file" + code;
  }
}

// A request that could not be sent, by the WinINet error the library's debug line names.
std::wstring ExplainRequest(const DebugLines& lines) {
  std::wstring rest;
  const long error = lines.After(L"WinINet error ", rest) ? LeadingNumber(rest) : -1;
  const std::wstring code = error >= 0 ? L" (WinINet error " + std::to_wstring(error) + L")" : L"";
  switch (error) {
    case 12007:
      return L"the server's name cannot be found" + code + L"; check the address and the network";
    case 12029:
      return L"the server cannot be reached: nothing answers at that address and port" + code;
    case 12002:
      return L"the server did not answer in time" + code;
    case 12037:  // ERROR_INTERNET_SEC_CERT_DATE_INVALID
    case 12038:  // ERROR_INTERNET_SEC_CERT_CN_INVALID
    case 12045:  // ERROR_INTERNET_INVALID_CA
    case 12057:  // ERROR_INTERNET_SEC_CERT_REV_FAILED
    case 12169:  // ERROR_INTERNET_SEC_INVALID_CERT
    case 12170:  // ERROR_INTERNET_SEC_CERT_REVOKED
      return L"the server's certificate was not accepted: it is not from a trusted authority, has expired, or "
             L"names another server" +
             code + L"; the library only downloads over TLS with a trusted certificate";
    case 12030:  // ERROR_INTERNET_CONNECTION_ABORTED
    case 12031:  // ERROR_INTERNET_CONNECTION_RESET
    case 12152:  // ERROR_HTTP_INVALID_SERVER_RESPONSE
    case 12157:  // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
      return L"no secure connection could be made: the server did not answer over TLS" + code +
             L"; the library asks every address over TLS, also after a redirect to http://";
    default:
      return L"the request could not be sent" + code;
  }
}

std::wstring Explain(LONG code, const DebugLines& lines, bool interrupted) {
  const std::wstring kept = L"; what arrived is kept, and the same command continues it";
  switch (code) {
    case KELVO_DL_BAD_URL:
      return L"the address cannot be read as a URL (a host, and a port that is a number, are needed; write '@' "
             L"in a password as %40)";
    case KELVO_DL_NO_THREAD:
      return L"the download thread could not be started";
    case KELVO_DL_NO_SESSION:
      return L"the system's internet functions could not be opened";
    case KELVO_DL_NO_CONNECTION:
      return L"no connection to the server could be prepared";
    case KELVO_DL_NO_CALLBACK:
      return L"the connection progress callback could not be installed";
    case KELVO_DL_REQUEST_FAILED:
      return ExplainRequest(lines);
    case KELVO_DL_BAD_STATUS:
      return ExplainStatus(lines);
    case KELVO_DL_ABORTED_OR_INCOMPLETE:
      if (interrupted || lines.Contains(L"DownloadFile : aborted")) return L"the download was stopped" + kept;
      if (lines.Contains(L"did not announce the file's length"))
        return L"the server did not announce the file's length, so the file cannot be checked; it was deleted";
      if (lines.Contains(L"longer than the"))
        return L"the server sent more than the length it announced; the file was deleted";
      if (lines.Contains(L"closed the connection")) return L"the server closed the connection before the end" + kept;
      return L"the download did not complete";
    case KELVO_DL_READ_FAILED:
      if (lines.Contains(L"no data from the server")) return L"the server sent nothing for 60 seconds" + kept;
      return L"the connection broke while the file arrived" + kept;
    case KELVO_DL_FILE_OPEN_FAILED:
      return L"the local file cannot be opened for writing (does its folder exist, is it in use or read-only?)";
    case KELVO_DL_FILE_WRITE_FAILED:
      return L"writing the local file failed (is the disk full?); the file was deleted";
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
    if (HWND window =
            CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr))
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

  DebugLines lines;
  const LONG code = download(args[0].c_str(), args[1].c_str(), 1);

  SetConsoleCtrlHandler(OnConsoleInterrupt, FALSE);
  set_body(nullptr);
  DestroyWindow(window);
  std::wprintf(L"\n");
  if (code == KELVO_DL_COMPLETED) {
    std::wprintf(L"downloaded %ls\n", args[1].c_str());
    return 0;
  }
  std::fwprintf(stderr, L"download failed: 0x%08lX: %ls\n", static_cast<unsigned long>(code),
                Explain(code, lines, g_interrupted != 0).c_str());
  return 1;
}

}  // namespace

KELVO_COMMAND(L"download", L"URL FILE",
              L"fetch URL into FILE over HTTPS with a progress bar (a FILE an earlier download left incomplete is "
              L"continued); Ctrl+C stops",
              RunDownload);
