// Wide-to-ANSI conversions into zero-filled fixed buffers: the container operations' inputs,
// and paths handed on to programs that take 8-bit text.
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

enum class AnsiConversion {
  kExact,             // every character has its own form in the code page
  kNotRepresentable,  // a character would become a look-alike or the default character
  kTooLong,           // the converted text does not fit with its terminator
};

// Converts `text` with the system ANSI code page into `buffer` of `size` bytes, zero-filled
// first, only when the result stands for exactly the same text: no best-fit look-alike, no
// default character, and converting it back gives `text` again. Otherwise the buffer is left
// all zero and the result says why. For a path, anything else would name another file.
AnsiConversion ToAnsiExact(const wchar_t* text, char* buffer, size_t size);

template <size_t N>
AnsiConversion ToAnsiExact(const wchar_t* text, char (&buffer)[N]) {
  return ToAnsiExact(text, buffer, N);
}

}  // namespace kelvo
