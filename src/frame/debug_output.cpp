#include "frame/debug_output.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

#include "frame/library_state.h"

namespace kelvo {

void SendDebugString(const wchar_t* pFormat, ...) {
  wchar_t line[2048];
  va_list args;
  va_start(args, pFormat);
  // msvcrt's formatter: wide %s, as the library's formats expect. It leaves the buffer
  // unterminated when the text is cut, so the last unit is set here.
  _vsnwprintf(line, 2047, pFormat, args);
  va_end(args);
  line[2047] = L'\0';
  if (Library().g_bDebugString) OutputDebugStringW(line);
}

}  // namespace kelvo
