// The exports that set the option word and the message window.
#include "KelvoLIB.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"

extern "C" {

void WINAPI SetMode(DWORD m) {
  kelvo::GuardExport(L"SetMode", [m] { kelvo::Library().m_dwOption = m; });
}

void WINAPI SetMsgBody(HWND body) {
  kelvo::GuardExport(L"SetMsgBody", [body] { kelvo::Library().g_hwndBody = body; });
}

}  // extern "C"
