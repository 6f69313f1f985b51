#include "frame/ansi.h"

#include <windows.h>

#include <cstring>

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

}  // namespace kelvo
