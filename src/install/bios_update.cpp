/*
 * Runs a firmware update by starting an external flash tool several times in sequence and
 * reporting each finished run to the library's window. UpdateBIOSFunction checks the image path,
 * keeps it in a buffer shared by the whole process, and passes that buffer to ExecPEFunction once
 * per step. Each run gets its parameter text from FlashParameters and its process from ShellOpen.
 * The tool answers through an INI file in its own folder, which is read again whenever the
 * shutdown flag is needed, so the flag means something only after the flashing run has ended.
 */
#include "install/bios_update.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "frame/win_handle.h"
#include "install/flash_steps.h"
#include "install/run_and_wait.h"

namespace kelvo {
namespace {

// The image path of the update under way; one firmware update at a time.
char g_UpdateFileName[256];

constexpr DWORD kInfoValueRoom = 128;
constexpr LPARAM kShutdownLParam = 9999;

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The length -1 makes the count include the terminator: "abc" gives 4 units, and the final
  // resize to 3 drops it again.
  const int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units - 1));
  return wide;
}

// Posted, not sent, so the updating thread never waits for the window to handle the message.
void PostFlashStep(WPARAM code, LPARAM detail) {
  PostMessageW(Library().g_hwndBody, KELVO_MSG_FLASH_STEP, code, detail);
}

// PE_FUNC_TYPE_GETFILEINFO, _GETROMINFO and _GETBLOCKS: what the tool learns before it flashes.
void m_PE_GetBlockCount() {
  ExecPEFunction(PE_FUNC_TYPE_GETFILEINFO, g_UpdateFileName);
  ExecPEFunction(PE_FUNC_TYPE_GETROMINFO, g_UpdateFileName);
  ExecPEFunction(PE_FUNC_TYPE_GETBLOCKS, g_UpdateFileName);
}

uint8_t UpdateBIOSThread() { return ExecPEFunction(PE_FUNC_TYPE_FLASHBIOS, g_UpdateFileName); }

}  // namespace

std::wstring getBiosPilotExePath() {
  const std::wstring host = HostProgramFolder();
  return host.empty() ? std::wstring() : host + L"\\Varnik Update";
}

std::string GetBiosFileInfo(const wchar_t* key) {
  const std::wstring folder = getBiosPilotExePath();
  if (folder.empty()) return std::string();
  const std::wstring ini = folder + L"\\BIOSInfo.ini";
  wchar_t value[kInfoValueRoom] = {};
  const DWORD units = GetPrivateProfileStringW(L"File Information", key, L"", value, kInfoValueRoom, ini.c_str());
  // Only digits matter to the readers of these values; anything else stays no digit.
  std::string text;
  // A character outside ASCII becomes '?', which ends the number for strtol instead of being
  // narrowed into some other character.
  for (DWORD i = 0; i < units; ++i) text.push_back(value[i] < 0x80 ? static_cast<char>(value[i]) : '?');
  return text;
}

uint32_t getSystemFlag() {
  const std::string text = GetBiosFileInfo(L"SystemFlag");
  // strtol stops at the first character that is no digit: "6x" gives 6, and the empty text of a
  // missing key gives 0.
  return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

uint8_t ExecPEFunction(uint8_t FuncType, const char* pData) {
  std::string parameters;
  // This also rejects a code that is no step, so the name looked up below for the debug line is
  // never null.
  if (!FlashParameters(FuncType, pData ? pData : "", parameters)) {
    SendDebugString(L"ExecPEFunction: no parameter text for the step %u with the image path given\r\n",
                    static_cast<unsigned>(FuncType));
    return 0;
  }
  const std::wstring folder = getBiosPilotExePath();
  const std::wstring tool = folder + L"\\FlashStep.exe";
  SendDebugString(L"%s", reinterpret_cast<const wchar_t*>(FlashFunctionName(FuncType)));
  UniqueKernelHandle process;
  // The shell can report success without handing over a process; with nothing to wait for, that
  // counts as not started.
  if (folder.empty() ||
      !ShellOpen(tool.c_str(), AnsiToWide(parameters).c_str(), folder.c_str(), SW_HIDE, process.receive()) ||
      !process) {
    SendDebugString(L"ExecPEFunction: %s cannot be started (error %lu)\r\n", tool.c_str(), GetLastError());
    return 0;
  }
  // The calling thread dispatches no messages during this wait, unlike in RunAndWait.
  WaitForSingleObject(process.get(), INFINITE);
  PostFlashStep(FuncType, 0);
  // The flag is read only after the tool has exited. A flag of 6 has bit 0x04 and brings the
  // second message; 3 does not.
  if (FuncType == PE_FUNC_TYPE_FLASHBIOS && (getSystemFlag() & kSystemFlagShutdown)) {
    SendDebugString(L"PE_FUNC_TYPE_FLASHBIOS sf & 0x04, complete imediately..");
    PostFlashStep(PE_FUNC_TYPE_FLASHBIOS, kShutdownLParam);
  }
  return 1;
}

uint8_t UpdateBIOSFunction(const char* lpParam) {
  const char* path = lpParam ? lpParam : "";
  // The limit of 242 bytes protects both the 256-byte buffer and the parameter text, where
  // "-GetFileInfo " takes 13 of the 255 bytes.
  if (std::strlen(path) > kMaxFlashImagePathBytes) {
    SendDebugString(L"UpdateBIOSFunction: the image path needs %u bytes, the flash tool's parameters hold %u\r\n",
                    static_cast<unsigned>(std::strlen(path)), static_cast<unsigned>(kMaxFlashImagePathBytes));
    return 0;
  }
  // Clearing the whole buffer first supplies the terminator, since the copy below leaves it out.
  std::memset(g_UpdateFileName, 0, sizeof g_UpdateFileName);
  std::memcpy(g_UpdateFileName, path, std::strlen(path));
  m_PE_GetBlockCount();
  return UpdateBIOSThread();
}

}  // namespace kelvo

extern "C" DWORD WINAPI GetBiosUpdateShutdownMode(void) {
  return kelvo::GuardExport(L"GetBiosUpdateShutdownMode", DWORD{0},
                            [] { return (kelvo::getSystemFlag() & kelvo::kSystemFlagShutdown) ? DWORD{1} : DWORD{0}; });
}
