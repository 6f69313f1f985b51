#include "frame/ansi.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

// Known to Vista and later; an ANSI code page of UTF-8 exists only on Windows 10 anyway.
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x00000080
#endif

namespace kelvo {

bool ToAnsiBuffer(const wchar_t* text, char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  if (!text || !*text) return true;
  // Leave room for the terminator; a text that needs all of it does not fit.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, static_cast<int>(size), nullptr, nullptr);
  if (n <= 0) {
    std::memset(buffer, 0, size);
    return false;
  }
  return true;
}

AnsiConversion ToAnsiExact(const wchar_t* text, char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  if (!text || !*text) return AnsiConversion::kExact;
  // Where the ANSI code page is UTF-8, the best-fit flag and the default-character check are
  // not allowed; an unpaired surrogate is what cannot convert there.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  const int needed = WideCharToMultiByte(CP_ACP, flags, text, -1, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
  if (needed <= 0 || usedDefault) return AnsiConversion::kNotRepresentable;
  if (static_cast<size_t>(needed) > size) return AnsiConversion::kTooLong;
  WideCharToMultiByte(CP_ACP, flags, text, -1, buffer, needed, nullptr, nullptr);
  // The way back must give the same text: some code pages map several characters to one byte.
  const size_t length = std::wcslen(text);
  std::vector<wchar_t> back(length + 1);
  const int units =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer, -1, back.data(), static_cast<int>(back.size()));
  if (units != static_cast<int>(length + 1) || std::wmemcmp(back.data(), text, length) != 0) {
    std::memset(buffer, 0, size);
    return AnsiConversion::kNotRepresentable;
  }
  return AnsiConversion::kExact;
}

}  // namespace kelvo
