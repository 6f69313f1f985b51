// kelvo unzip ARCHIVE: unpacks a package into the folder that holds it through UnZip, the way
// the front end does before installing. Ctrl+C asks the library to stop (DownloadAbort, which
// UnZip also honours); members already written stay. Members the library skips or an archive
// it cannot read are named in its debug output.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "kelvo_dll.h"

namespace {

using UnZipFn = int(WINAPI*)(LPCWSTR);
using DownloadAbortFn = void(WINAPI*)();

constexpr int kDone = 0;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

DownloadAbortFn g_abort = nullptr;
volatile LONG g_interrupted = 0;

// Runs on a thread of the console, while UnZip runs on the main thread.
BOOL WINAPI OnConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&g_interrupted, 1);
  if (g_abort) g_abort();
  return TRUE;
}

int RunUnZip(const std::vector<std::wstring>& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fwprintf(stderr, L"usage: kelvo unzip ARCHIVE\n");
    return kUsage;
  }
  kelvo_tool::KelvoDll dll;
  if (!dll.loaded()) return kFailed;
  const auto unzip = dll.Get<UnZipFn>("UnZip");
  g_abort = dll.Get<DownloadAbortFn>("DownloadAbort");
  if (!unzip || !g_abort) return kFailed;

  SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
  const int result = unzip(args[0].c_str());
  SetConsoleCtrlHandler(OnConsoleInterrupt, FALSE);
  if (result != 1) {
    std::fwprintf(stderr,
                  L"unzip failed: %ls cannot be opened as a ZIP archive, has no members, holds a member that is "
                  L"damaged or of an unsupported method, or a file could not be written (the debug output says "
                  L"which); files written before the stop stay\n",
                  args[0].c_str());
    return kFailed;
  }
  if (g_interrupted) {
    std::wprintf(L"unzip of %ls stopped by Ctrl+C; members written so far stay\n", args[0].c_str());
    return kFailed;
  }
  std::wprintf(L"unpacked %ls into its folder\n", args[0].c_str());
  return kDone;
}

}  // namespace

KELVO_COMMAND(L"unzip", L"ARCHIVE",
              L"unpack the ZIP package ARCHIVE into the folder that holds it; Ctrl+C stops (exit 0 done, 3 failed)",
              RunUnZip);
