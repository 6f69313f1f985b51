#include "message_window.h"

namespace kelvo_tool {

HWND CreateMessageWindow(const wchar_t* className, WNDPROC proc, void* param) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  // A window can fail to be made while another process is closing the desktop (seen under
  // Wine when programs start close together); it can be made once that is over.
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (attempt) Sleep(50);
    WNDCLASSW known;
    if (!GetClassInfoW(wc.hInstance, wc.lpszClassName, &known) && !RegisterClassW(&wc)) continue;
    if (HWND window =
            CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, param))
      return window;
  }
  return nullptr;
}

}  // namespace kelvo_tool
