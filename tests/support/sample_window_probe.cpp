// sample_window_probe DESKTOP COMMAND [ARGUMENT...]: drives the window of KelvoSample.exe from
// another process as a user would, and reads its controls through their texts (WM_GETTEXT,
// LB_GETCOUNT and LB_GETTEXT, PBM_GETPOS). DESKTOP is the desktop the sample runs on ("-" for
// this process's own); clicks are BM_CLICK messages posted to the buttons.
//
//   show                         prints the window's state
//   wait-idle SECONDS            waits until the window exists and is idle
//   install SECONDS [TITLE...]   selects the updates with these titles (all offered when none is
//                                given), clicks Install and waits until the run has ended
//   start SECONDS TITLE...       selects these updates, clicks Install and waits until a
//                                download is under way (Cancel enabled, the progress above 0)
//   cancel SECONDS               clicks Cancel and waits until the window is idle again
//   close SECONDS                closes the window and waits until it has gone
//
// Every command but close ends by printing the state, UTF-8 lines of tab-separated fields:
//   window   LEFT TOP WIDTH HEIGHT   the window's rectangle on the screen
//   process  ID                      the sample's process id
//   status   TEXT
//   install  enabled|disabled        (Install is enabled exactly when the window is idle)
//   cancel   enabled|disabled
//   progress PERCENT
//   update   ROW                     one line per row of the update list
//   history  ROW                     one line per row of the history, newest first
// Exit codes: 0 done; 1 a wait ran out of time, or a title is not offered (the state is printed
// all the same); 2 wrong usage; 3 the desktop or the window cannot be found.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "sample_controls.h"

namespace {

// Answers from the sample's thread wait while it is inside a library call that dispatches
// nothing (UnZip, a firmware update): give it that long.
const UINT kAnswerMs = 30000;

HWND g_window = nullptr;

HWND Control(int id) { return GetDlgItem(g_window, id); }

LRESULT Ask(HWND control, UINT msg, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(control, msg, wparam, lparam, SMTO_NORMAL, kAnswerMs, &answer)) return -1;
  return static_cast<LRESULT>(answer);
}

std::wstring Text(HWND control) {
  wchar_t text[1024] = {};
  Ask(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

std::vector<std::wstring> Rows(int id) {
  std::vector<std::wstring> rows;
  const LRESULT count = Ask(Control(id), LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = Ask(Control(id), LB_GETTEXTLEN, i, 0);
    if (length < 0) break;
    std::wstring row(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = Ask(Control(id), LB_GETTEXT, i, reinterpret_cast<LPARAM>(&row[0]));
    row.resize(got > 0 ? static_cast<size_t>(got) : 0);
    rows.push_back(row);
  }
  return rows;
}

void PrintLine(const std::wstring& line) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], n, nullptr, nullptr);
  std::printf("%s\n", bytes.c_str());
}

const wchar_t* Enabled(int id) { return IsWindowEnabled(Control(id)) ? L"enabled" : L"disabled"; }

void PrintState() {
  RECT r = {};
  GetWindowRect(g_window, &r);
  PrintLine(L"window\t" + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
            std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top));
  DWORD process = 0;
  GetWindowThreadProcessId(g_window, &process);
  PrintLine(L"process\t" + std::to_wstring(process));
  PrintLine(L"status\t" + Text(Control(kSampleStatus)));
  PrintLine(std::wstring(L"install\t") + Enabled(kSampleInstall));
  PrintLine(std::wstring(L"cancel\t") + Enabled(kSampleCancel));
  PrintLine(L"progress\t" + std::to_wstring(Ask(Control(kSampleProgress), PBM_GETPOS, 0, 0)));
  for (const std::wstring& row : Rows(kSampleUpdateList)) PrintLine(L"update\t" + row);
  for (const std::wstring& row : Rows(kSampleHistoryList)) PrintLine(L"history\t" + row);
  std::fflush(stdout);
}

// Polls `done` every 50 ms for at most `seconds`.
template <class Condition>
bool WaitFor(double seconds, Condition done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > seconds * 1000) return false;
    Sleep(50);
  }
  return true;
}

bool Idle() { return IsWindowEnabled(Control(kSampleInstall)) != FALSE; }

void Click(int id) { PostMessageW(Control(id), BM_CLICK, 0, 0); }

// Selects exactly the updates titled `titles` (a row's first field); all when none is given.
bool Select(const std::vector<std::wstring>& titles) {
  HWND list = Control(kSampleUpdateList);
  if (titles.empty()) return Ask(list, LB_SETSEL, TRUE, -1) != LB_ERR;
  const std::vector<std::wstring> rows = Rows(kSampleUpdateList);
  Ask(list, LB_SETSEL, FALSE, -1);
  bool all = true;
  for (const std::wstring& title : titles) {
    bool found = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].substr(0, rows[i].find(L'\t')) != title) continue;
      Ask(list, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
      found = true;
    }
    if (!found) {
      std::fwprintf(stderr, L"sample_window_probe: \"%ls\" is not offered\n", title.c_str());
      all = false;
    }
  }
  return all;
}

int Usage() {
  std::fwprintf(stderr,
                L"usage: sample_window_probe DESKTOP show|wait-idle SECONDS|install SECONDS [TITLE...]|"
                L"start SECONDS TITLE...|cancel SECONDS|close SECONDS\n");
  return 2;
}

int Finish(bool ok, const wchar_t* what) {
  if (!ok) std::fwprintf(stderr, L"sample_window_probe: %ls\n", what);
  PrintState();
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return Usage();
  const std::wstring desktop = argv[1], command = argv[2];
  const double seconds = argc > 3 ? _wtof(argv[3]) : 0.01;
  std::vector<std::wstring> titles(argv + (argc > 4 ? 4 : argc), argv + argc);
  if (command != L"show" && seconds <= 0) return Usage();

  // The sample's desktop, once it has been made.
  HDESK handle = nullptr;
  if (desktop != L"-" && (!WaitFor(seconds, [&] {
        return (handle = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL));
      }) || !SetThreadDesktop(handle))) {
    std::fwprintf(stderr, L"sample_window_probe: no desktop \"%ls\" (error %lu)\n", desktop.c_str(), GetLastError());
    return 3;
  }
  const auto find = [] { return (g_window = FindWindowW(KELVO_SAMPLE_CLASS, nullptr)) != nullptr; };
  if (!WaitFor(seconds, find)) {
    std::fwprintf(stderr, L"sample_window_probe: no window of class %ls\n", KELVO_SAMPLE_CLASS);
    return 3;
  }

  if (command == L"show") return Finish(true, L"");
  if (command == L"wait-idle") return Finish(WaitFor(seconds, Idle), L"the window did not become idle");
  if (command == L"install" || command == L"start") {
    if (command == L"start" && titles.empty()) return Usage();
    if (!WaitFor(seconds, Idle)) return Finish(false, L"the window did not become idle");
    if (!Select(titles)) return Finish(false, L"an update to install is not offered");
    const std::wstring before = Text(Control(kSampleStatus));
    Click(kSampleInstall);
    if (command == L"start") {
      const bool running = WaitFor(seconds, [] {
        return IsWindowEnabled(Control(kSampleCancel)) && Ask(Control(kSampleProgress), PBM_GETPOS, 0, 0) > 0;
      });
      return Finish(running, L"no download got under way");
    }
    // The run has begun once Install is disabled; a run too short to be seen so has changed
    // the status line by the time it ends.
    const bool begun = WaitFor(seconds, [&] { return !Idle() || Text(Control(kSampleStatus)) != before; });
    return Finish(begun && WaitFor(seconds, Idle), L"the installation did not end");
  }
  if (command == L"cancel") {
    Click(kSampleCancel);
    return Finish(WaitFor(seconds, Idle), L"the window did not become idle after Cancel");
  }
  if (command == L"close") {
    PostMessageW(g_window, WM_CLOSE, 0, 0);
    if (WaitFor(seconds, [] { return !IsWindow(g_window); })) return 0;
    std::fwprintf(stderr, L"sample_window_probe: the window did not close\n");
    return 1;
  }
  return Usage();
}
