// Wide-to-ANSI conversion into the zero-filled fixed buffers the container operations take.
#pragma once

#include <cstddef>

namespace kelvo {

// Converts `text` with the system ANSI code page (CP_ACP, no default character given) into
// `buffer` of `size` bytes, zero-filled first. False, with the buffer left all zero, when the
// converted text does not fit with its terminator.
bool ToAnsiBuffer(const wchar_t* text, char* buffer, size_t size);

template <size_t N>
bool ToAnsiBuffer(const wchar_t* text, char (&buffer)[N]) {
  return ToAnsiBuffer(text, buffer, N);
}

}  // namespace kelvo
