/*
 * Starts programs through the shell and, on request, waits for them without freezing the calling
 * thread's windows. RunAndWait expands and splits the command, hands the parts to ShellOpen, and
 * gives the resulting process to WaitDispatchingMessages. ShellOpen also works alone for callers
 * that do their own waiting; whoever receives the process handle must close it.
 */
#include "install/run_and_wait.h"

#include <shellapi.h>

#include <string>

#include "frame/debug_output.h"
#include "frame/settings.h"
#include "frame/win_handle.h"
#include "install/command_text.h"

namespace kelvo {
namespace {

constexpr DWORD kExpandedRoom = 1024;  // the expanded command with its terminator

bool ExpandCommand(const wchar_t* command, std::u16string& out) {
  wchar_t expanded[kExpandedRoom];
  const DWORD units = ExpandEnvironmentStringsW(command, expanded, kExpandedRoom);
  // The returned count includes the terminator and, when the room is too small, tells the room
  // needed: 1023 characters give 1024 and pass, 1024 give 1025 and are refused.
  if (units == 0 || units > kExpandedRoom) return false;
  out.assign(reinterpret_cast<const char16_t*>(expanded), units - 1);
  return true;
}

// wchar_t and char16_t are both 16 bits wide on Windows. The pointer is valid only while `text`
// lives unchanged.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Dispatches what waits in the thread's queue. A WM_QUIT is kept aside for the caller's own
// loop, which would otherwise never see it.
void DispatchWaiting(bool& quit, WPARAM& quitCode) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      quitCode = msg.wParam;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Sleeps in the kernel until the process ends or input arrives; never polls.
void WaitDispatchingMessages(HANDLE process) {
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    // MWMO_INPUTAVAILABLE also wakes for input that was seen earlier but is still queued; without
    // it such a message could wait until new input arrives.
    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0) break;
    // With one handle, WAIT_OBJECT_0 + 1 means that messages are waiting; any other value here is
    // a failed wait.
    if (woken != WAIT_OBJECT_0 + 1) {
      SendDebugString(L"RunAndWait - waiting for the program failed (error %lu)\r\n", GetLastError());
      break;
    }
    DispatchWaiting(quit, quitCode);
  }
  // Posted only after the loop, because a WM_QUIT put back earlier would be taken out again by the
  // next DispatchWaiting.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

}  // namespace

bool ShellOpen(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int show, HANDLE* process) {
  // Cleared before anything can fail, so the caller never reads an old handle after a false
  // result.
  if (process) *process = nullptr;
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // No error dialog: the library has no user interface of its own and must not block on one.
  info.fMask = SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters && *parameters ? parameters : nullptr;
  info.lpDirectory = directory && *directory ? directory : nullptr;
  info.nShow = show;
  if (!ShellExecuteExW(&info)) return false;
  // This can be null despite success, for example when a program already running opens the
  // document.
  if (process) *process = info.hProcess;
  return true;
}

int RunAndWait(const wchar_t* lpszDirectory, const wchar_t* lpszCommand, uint8_t bWait) {
  const wchar_t* directory = lpszDirectory ? lpszDirectory : L"";
  const wchar_t* command = lpszCommand ? lpszCommand : L"";
  std::u16string expanded;
  if (!ExpandCommand(command, expanded)) {
    SendDebugString(L"RunAndWait - the command is longer than %lu characters once expanded: \"%s\"\r\n",
                    kExpandedRoom - 1, command);
    return 0;
  }
  const CommandParts parts = SplitCommand(expanded);
  SendDebugString(L"RunAndWait - Directory: \"%s\", File : \"%s\", Parameters : \"%s\"", directory, Wide(parts.program),
                  Wide(parts.parameters));
  UniqueKernelHandle process;
  if (!ShellOpen(Wide(parts.program), Wide(parts.parameters), directory, SW_SHOW, process.receive())) {
    // Saved at once, since the debug calls that follow may change the thread's last error.
    const DWORD error = GetLastError();
    SendDebugString(L"RunAndWait - ShellExecuteEx function fail");
    SendDebugString(L"RunAndWait - system error %lu\r\n", error);
    return 0;
  }
  // Without a process handle there is nothing to wait for, and the start still counts as a
  // success.
  if (process && bWait) WaitDispatchingMessages(process.get());
  process.reset();
  // The pause follows every successful start, waited for or not.
  Sleep(SettleDelayMs());
  return 1;
}

}  // namespace kelvo
