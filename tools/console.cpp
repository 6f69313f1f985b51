#include "console.h"

#include <windows.h>

#include <cstdio>

namespace kelvo_tool {
namespace {

void WriteTo(DWORD which, const std::wstring& text) {
  // What the C runtime still buffers goes first, so lines keep their order.
  std::fflush(stdout);
  std::fflush(stderr);
  const HANDLE stream = GetStdHandle(which);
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

void PrintOut(const std::wstring& text) { WriteTo(STD_OUTPUT_HANDLE, text); }

void PrintError(const std::wstring& text) { WriteTo(STD_ERROR_HANDLE, text); }

}  // namespace kelvo_tool
