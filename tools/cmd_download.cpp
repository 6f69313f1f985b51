// kelvo download URL FILE: fetches a file through DownloadFile, the way the front end does,
// with a console progress bar driven by the 1124 messages that a window of its own receives.
// Ctrl+C asks the library to stop (DownloadAbort); a failure is explained in plain words, from
// its state code and the debug lines the library wrote about it.
#include <windows.h>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "arguments.h"
#include "command.h"
#include "console.h"
#include "debug_lines.h"
#include "download_failure.h"
#include "interruption.h"
#include "item_text.h"
#include "kelvo_dll.h"
#include "message_window.h"
#include "progress_bar.h"

namespace {

using namespace kelvo_tool;
using DownloadFileFn = LONG(WINAPI*)(LPCWSTR, LPCWSTR, int);
using DownloadAbortFn = void(WINAPI*)();
using SetMsgBodyFn = void(WINAPI*)(HWND);

ProgressBar* g_bar = nullptr;

LRESULT CALLBACK ProgressWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == KELVO_MSG_DOWNLOAD_PROGRESS) {
    if (g_bar) g_bar->Show(static_cast<unsigned>(wparam > 100 ? 100 : wparam));
    return 0;
  }
  if (msg == KELVO_MSG_DOWNLOAD_FAILED) return 0;  // the result says the same
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

int RunDownload(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const std::vector<std::wstring> args = arguments.Positional();
  if (!arguments.Problem().empty() || args.size() != 2) return UsageError(L"download", arguments.Problem());
  KelvoDll dll;
  if (!dll.loaded()) return kFailed;
  const auto download = dll.Get<DownloadFileFn>("DownloadFile");
  const auto set_body = dll.Get<SetMsgBodyFn>("SetMsgBody");
  const auto abort = dll.Get<DownloadAbortFn>("DownloadAbort");
  if (!download || !set_body || !abort) return kFailed;
  const HWND window = CreateMessageWindow(L"KelvoDownloadProgress", ProgressWindowProc);
  if (!window) {
    PrintError(L"kelvo download: cannot create the progress window (error " + std::to_wstring(GetLastError()) +
               L"); close other programs and try again\n");
    return kFailed;
  }
  set_body(window);
  Interruption interruption(abort);
  ProgressBar bar(L"", Stream::kOut);
  g_bar = &bar;
  bar.Show(0);

  DebugLines lines;
  const LONG code = download(args[0].c_str(), args[1].c_str(), 1);

  set_body(nullptr);
  DestroyWindow(window);
  bar.Finish();
  g_bar = nullptr;
  if (code == KELVO_DL_COMPLETED) {
    PrintOut(L"downloaded " + args[1] + L"\n");
    return kDone;
  }
  PrintError(L"download failed: " + HexCode(code) + L": " +
             ExplainDownloadFailure(code, lines, interruption.happened()) + L"\n");
  return kFailed;
}

}  // namespace

KELVO_COMMAND(L"download", L"URL FILE", L"fetch URL into FILE over HTTPS with a progress bar; Ctrl+C stops",
              L"Fetches URL into FILE through the DLL's DownloadFile, always over TLS with the server's certificate\n"
              L"checked, with a progress bar fed by the 1124 messages. A FILE that an earlier download left\n"
              L"incomplete is continued. Ctrl+C stops the download (DownloadAbort); what arrived is kept.\n"
              L"A failure is explained in plain words: no file at the address, access refused, server busy (with\n"
              L"its Retry-After), a redirect loop, an untrusted certificate, no TLS answer, no length announced,\n"
              L"an early close, a package that does not match its catalogue entry's digest.\n"
              L"\n"
              L"Exit codes: 0 downloaded, 2 wrong usage, 3 failed or stopped.\n",
              RunDownload);
