/*
 * Asks Win32 how the running program was started (its path, raw command line, current folder,
 * environment and requested window state) and appends text to a file as UTF-8. The functions share
 * no state and need no order of calls. AppendLine opens and closes its file on each call.
 */
#include "standin_record.h"

#include <windows.h>

namespace kelvo_standin {

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring OwnName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full = path;
  // The + 1 steps past the backslash: C:\t\inst.exe gives inst.exe.
  return full.substr(full.find_last_of(L'\\') + 1);
}

std::wstring RawArguments() {
  const wchar_t* p = GetCommandLineW();
  // The first token is skipped by hand so that the rest keeps its quotes and spacing: "C:\a
  // b\inst.exe" /S "x y" gives /S "x y".
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    // With no closing quote, p stays on the terminator and the result is empty.
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

std::wstring WorkingFolder() {
  wchar_t folder[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
  // A folder too long for the buffer makes n the size needed, so the text is left empty.
  std::wstring text(folder, n < MAX_PATH ? n : 0);
  if (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

std::wstring Variable(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

int ShowState() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // wShowWindow has a meaning only when the flag is set.
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
}

void AppendLine(const std::wstring& path, const std::wstring& line) {
  const std::wstring text = line + L"\r\n";
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr, nullptr);
  // Appending writes land at the end whoever else appends meanwhile.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // When the file cannot be opened the line is dropped without a report.
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace kelvo_standin
