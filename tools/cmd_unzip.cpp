// kelvo unzip ARCHIVE: unpacks a package into the folder that holds it through UnZip, the way
// the front end does before installing, with a progress bar: UnZip runs on a second thread
// while this one watches the members' files grow. Ctrl+C asks the library to stop
// (DownloadAbort, which UnZip also honours); members already written stay.
#include <windows.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "console.h"
#include "debug_lines.h"
#include "extraction_progress.h"
#include "interruption.h"
#include "kelvo_dll.h"
#include "library_thread.h"
#include "progress_bar.h"
#include "unzip_failure.h"

namespace {

using namespace kelvo_tool;
using UnZipFn = int(WINAPI*)(LPCWSTR);
using DownloadAbortFn = void(WINAPI*)();

int RunUnZip(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const std::vector<std::wstring> args = arguments.Positional();
  if (!arguments.Problem().empty() || args.size() != 1 || args[0].empty())
    return UsageError(L"unzip", arguments.Problem());
  const std::wstring& archive = args[0];
  KelvoDll dll;
  if (!dll.loaded()) return kFailed;
  const auto unzip = dll.Get<UnZipFn>("UnZip");
  const auto abort = dll.Get<DownloadAbortFn>("DownloadAbort");
  if (!unzip || !abort) return kFailed;

  ExtractionWatch watch(archive);
  ProgressBar bar(L"unpacking", Stream::kOut);
  const auto show = [&] {
    bar.Show(watch.Percent(), std::to_wstring(watch.filesDone()) + L"/" + std::to_wstring(watch.files()) + L" files");
  };
  DebugLines lines;
  int result = 0;
  Interruption interruption(abort);
  const bool ran = RunOnLibraryThread([&] { result = unzip(archive.c_str()); }, show);
  if (!ran) {
    PrintError(L"kelvo unzip: no thread can be started for UnZip; close other programs and try again\n");
    return kFailed;
  }
  if (result != 1) {
    bar.Finish(L"failed");
    PrintError(L"unzip failed: " + ExplainUnZipFailure(archive, lines) + L"; files written before the stop stay\n");
    return kFailed;
  }
  if (interruption.happened()) {
    bar.Finish(L"stopped");
    PrintOut(L"unzip of " + archive + L" stopped by Ctrl+C; members written so far stay\n");
    return kFailed;
  }
  if (watch.files() > 0)
    bar.Show(100, std::to_wstring(watch.files()) + L"/" + std::to_wstring(watch.files()) + L" files");
  bar.Finish();
  PrintOut(L"unpacked " + archive + L" into its folder\n");
  return kDone;
}

}  // namespace

KELVO_COMMAND(L"unzip", L"ARCHIVE", L"unpack the ZIP package ARCHIVE into the folder that holds it, with progress",
              L"Unpacks the ZIP package ARCHIVE into the folder that holds it through the DLL's UnZip, as a front end\n"
              L"does before it installs, with a progress bar of the bytes written. Members whose names would reach\n"
              L"outside the folder are skipped (the debug output names them). Ctrl+C stops (DownloadAbort, which\n"
              L"UnZip honours); the files written so far stay.\n"
              L"\n"
              L"Exit codes: 0 done, 2 wrong usage, 3 failed or stopped.\n",
              RunUnZip);
