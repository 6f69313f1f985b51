// Bounded UTF-16 copies into fixed record fields, and the UTF-8/UTF-16 conversions the XML
// layer needs. Platform-free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo {

// Copies `src` into the field `dst` of `room` code units, keeping at most room - 2 characters
// and always writing a terminator (the records' bounded-copy rule: a 100-unit field keeps 98).
// The rest of the field is left as it was (records start all-zero).
void CopyToField(char16_t* dst, size_t room, std::u16string_view src) noexcept;

template <size_t N>
void CopyToField(char16_t (&dst)[N], std::u16string_view src) noexcept {
  CopyToField(dst, N, src);
}

// Length of a NUL-terminated text held in a field of `room` units, never reading past it.
size_t FieldLength(const char16_t* field, size_t room) noexcept;

template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) noexcept {
  return std::u16string_view(field, FieldLength(field, N));
}

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD, never a failure.
std::u16string Utf8ToUtf16(std::string_view utf8);
// The same into `out`, reusing its room: for readers that convert many short texts.
void Utf8ToUtf16(std::string_view utf8, std::u16string& out);
// The first `room` UTF-16 units of `utf8` converted into `out`; returns the units written. A
// pair that does not fit whole leaves its first half, as cutting the whole conversion would.
size_t Utf8ToUtf16(std::string_view utf8, char16_t* out, size_t room) noexcept;
std::string Utf16ToUtf8(std::u16string_view utf16);
// The bytes of the UTF-8 form of `utf16`, and that form written to `out`, which has room for
// them (the bytes written are returned); both give a lone surrogate the three bytes of U+FFFD,
// as Utf16ToUtf8 does.
size_t Utf8Length(std::u16string_view utf16) noexcept;
size_t Utf16ToUtf8(std::u16string_view utf16, char* out) noexcept;

// ASCII-only case folding, as used for the names the library compares.
char16_t AsciiLower(char16_t c) noexcept;
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) noexcept;

}  // namespace kelvo
