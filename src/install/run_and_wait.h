// Starting the installer commands of a package, one at a time, each waited for while the
// caller's messages keep flowing.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kelvo {

// Expands the environment variables of `lpszCommand` (at most 1023 characters after
// expansion; a longer one is refused, since cutting it would run another command), splits it
// at the first "%%" into program and parameters, and starts the program through the shell
// with `lpszDirectory` as working folder, shown normally. With `bWait`, waits for its process
// to end, dispatching the calling thread's messages as they arrive; a WM_QUIT taken from the
// queue meanwhile is posted again afterwards. Then pauses for the SettleDelayMs setting.
// 1 when the program was started, 0 when it could not be (no pause then).
int RunAndWait(const wchar_t* lpszDirectory, const wchar_t* lpszCommand, uint8_t bWait);

// Starts `file` through the shell's "open" verb with the window state `show`, no owner window
// and no error dialog. With `process`, receives the process handle when one is made. False,
// with the system's error kept, when it cannot be started.
bool ShellOpen(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int show, HANDLE* process);

}  // namespace kelvo
