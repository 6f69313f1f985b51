// A message-only window of the calling thread: the window a front end gives SetMsgBody, to
// which the library posts its progress messages.
#pragma once

#include <windows.h>

namespace kelvo_tool {

// Registers `className` with `proc` once and makes a message-only window of it, passing
// `param` to its WM_NCCREATE and WM_CREATE; null (with the system's error) when no window can
// be made.
HWND CreateMessageWindow(const wchar_t* className, WNDPROC proc, void* param = nullptr);

}  // namespace kelvo_tool
