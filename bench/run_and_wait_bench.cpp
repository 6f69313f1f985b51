// RunAndWait while a long installer runs: the share of one core the calling thread uses while
// it waits (the goal is near 0: it sleeps in the kernel until the process ends or a message
// arrives), measured with the queue quiet and with 100 messages a second posted to a window of
// the thread, next to the polling loop of PeekMessage calls it replaces.
//   run_and_wait_bench [SECONDS]      the installer's running time, 5 by default
// Uses the stand-in installer kelvo_installer.exe beside the program. Writes KelvoLIB.ini
// (SettleDelayMs=0) beside the program only when there is none, and removes what it wrote.
// Its rows for the table of scripts/bench.sh close the output (the reference is the polling loop).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_row.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "install/run_and_wait.h"
#include "thread_clock.h"

namespace {

// Waiting alone should cost next to nothing; with messages arriving, each one costs its
// dispatch, which should stay a small part of what polling costs.
constexpr double kQuietGoalPercent = 1.0;
constexpr double kBusyGoalRatio = 0.1;

// A window of the calling thread and a thread that posts to it every 10 ms while it lives.
struct MessageTraffic {
  HWND window = nullptr;
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  long received = 0;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_USER + 1) {
      ++reinterpret_cast<MessageTraffic*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->received;
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  static DWORD WINAPI Post(void* self) {
    auto* traffic = static_cast<MessageTraffic*>(self);
    while (WaitForSingleObject(traffic->stop, 10) == WAIT_TIMEOUT) PostMessageW(traffic->window, WM_USER + 1, 0, 0);
    return 0;
  }
  MessageTraffic() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvoRunAndWaitBench";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    thread = CreateThread(nullptr, 0, Post, this, 0, nullptr);
  }
  ~MessageTraffic() {
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stop);
    DestroyWindow(window);
  }
};

struct Measure {
  double wall = 0, cpu = 0;
  double Percent(double idle) const { return wall - idle > 0 ? cpu / (wall - idle) * 100.0 : 0; }
};

template <class Wait>
Measure Time(Wait wait) {
  Measure m;
  const double cpu0 = kelvo_bench::ThreadCpuSeconds(), t0 = kelvo_bench::WallSeconds();
  wait();
  m.wall = kelvo_bench::WallSeconds() - t0;
  m.cpu = kelvo_bench::ThreadCpuSeconds() - cpu0;
  return m;
}

// The loop RunAndWait replaces: PeekMessage calls until the process has ended.
bool PollingWait(const std::wstring& folder, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = L"kelvo_installer.exe";
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info) || !info.hProcess) return false;
  while (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int seconds = argc > 1 && _wtoi(argv[1]) > 0 ? _wtoi(argv[1]) : 5;
  const std::wstring folder = kelvo::LibraryFolder();
  if (GetFileAttributesW((folder + L"\\kelvo_installer.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::wprintf(L"kelvo_installer.exe is not beside the program\n");
    return 1;
  }
  const std::wstring ini = folder + L"\\KelvoLIB.ini";
  const bool own_ini = GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES;
  if (own_ini) {
    WritePrivateProfileStringW(L"Deployment", L"SettleDelayMs", L"0", ini.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
  }
  const double settle = kelvo::SettleDelayMs() / 1000.0;  // idle, so left out of the share
  SetEnvironmentVariableW(L"KELVO_INSTALLER_LOG", (folder + L"\\run_and_wait_bench.log").c_str());
  const std::wstring parameters = L"--sleep=" + std::to_wstring(seconds * 1000);
  const std::wstring command = L"kelvo_installer.exe%%" + parameters;

  int failed = 0;
  const Measure quiet = Time([&] { failed += kelvo::RunAndWait(folder.c_str(), command.c_str(), 1) != 1; });
  Measure busy;
  long received = 0;
  {
    MessageTraffic traffic;
    busy = Time([&] { failed += kelvo::RunAndWait(folder.c_str(), command.c_str(), 1) != 1; });
    received = traffic.received;
  }
  Measure polling;
  {
    MessageTraffic traffic;
    polling = Time([&] { failed += !PollingWait(folder, parameters); });
  }
  DeleteFileW((folder + L"\\run_and_wait_bench.log").c_str());
  if (own_ini) DeleteFileW(ini.c_str());
  if (failed) {
    std::wprintf(L"the installer could not be started\n");
    return 1;
  }
  std::wprintf(L"installer running %d s; pause after it %.1f s (not counted)\n", seconds, settle);
  std::wprintf(L"RunAndWait, queue quiet:          %.2f s wall, %.3f s CPU = %.3f%%\n", quiet.wall, quiet.cpu,
               quiet.Percent(settle));
  std::wprintf(L"RunAndWait, 100 messages/s:       %.2f s wall, %.3f s CPU = %.3f%% (%ld messages dispatched)\n",
               busy.wall, busy.cpu, busy.Percent(settle), received);
  std::wprintf(L"polling PeekMessage, 100 msgs/s:  %.2f s wall, %.3f s CPU = %.1f%%\n", polling.wall, polling.cpu,
               polling.Percent(0));
  const double reference = polling.Percent(0);
  kelvo_bench::Row("RunAndWait: calling thread CPU while an installer runs, vs a PeekMessage loop",
                   quiet.Percent(settle), reference, "%", kelvo_bench::AtMost(kQuietGoalPercent));
  kelvo_bench::Row("RunAndWait: calling thread CPU with 100 messages/s, vs a PeekMessage loop", busy.Percent(settle),
                   reference, "%", kelvo_bench::RatioAtMost(kBusyGoalRatio));
  return 0;
}
