#include "console.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace kelvo_tool {
namespace {

HANDLE HandleOf(Stream stream) { return GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

void WriteTo(Stream which, const std::wstring& text) {
  // What the C runtime still buffers goes first, so lines keep their order.
  std::fflush(stdout);
  std::fflush(stderr);
  const HANDLE stream = HandleOf(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(stream, &mode)) {
    WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr, nullptr);
  WriteFile(stream, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

void PrintOut(const std::wstring& text) { WriteTo(Stream::kOut, text); }

void PrintError(const std::wstring& text) { WriteTo(Stream::kError, text); }

bool IsConsole(Stream stream) {
  DWORD mode = 0;
  const HANDLE handle = HandleOf(stream);
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

size_t LineWidth(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (IsConsole(stream) && GetConsoleScreenBufferInfo(HandleOf(stream), &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    // Writing into the last cell moves the cursor to the next line: a full line would wrap.
    if (width > 20) return static_cast<size_t>(width - 1);
  }
  wchar_t columns[16] = {};
  const DWORD n = GetEnvironmentVariableW(L"COLUMNS", columns, 16);
  if (n > 0 && n < 16) {
    const unsigned long value = std::wcstoul(columns, nullptr, 10);
    if (value >= 20 && value <= 10000) return value;
  }
  return kRedirectedWidth;
}

const wchar_t* CutMark(Stream stream) {
  if (!IsConsole(stream)) return L"\u2026";  // UTF-8
  const UINT page = GetConsoleOutputCP();
  if (page == CP_UTF8) return L"\u2026";
  char bytes[8];
  BOOL replaced = FALSE;
  const int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, L"\u2026", 1, bytes, 8, nullptr, &replaced);
  return n > 0 && !replaced ? L"\u2026" : L"~";
}

}  // namespace kelvo_tool
