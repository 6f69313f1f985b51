#include "frame/text.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

void CopyToField(char16_t* dst, size_t room, std::u16string_view src) noexcept {
  if (room == 0) return;
  const size_t keep = room >= 2 ? std::min(src.size(), room - 2) : 0;
  if (keep) std::memcpy(dst, src.data(), keep * sizeof(char16_t));
  dst[keep] = u'\0';
}

size_t FieldLength(const char16_t* field, size_t room) noexcept {
  size_t n = 0;
  while (n < room && field[n] != u'\0') ++n;
  return n;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  Utf8ToUtf16(s, out);
  return out;
}

// Writes into a buffer sized for the longest possible result and cuts it to length at the
// end: catalogues run to megabytes, and a per-unit append costs more than the conversion.
void Utf8ToUtf16(std::string_view s, std::u16string& out) {
  out.resize(s.size());  // never more units than bytes
  out.resize(Utf8ToUtf16(s, &out[0], out.size()));
}

size_t Utf8ToUtf16(std::string_view s, char16_t* out, size_t room) noexcept {
  size_t o = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && o < room) {
    // Runs of ASCII, most of any catalogue, take a loop with one bound.
    const size_t run = i + std::min(n - i, room - o);
    while (i < run && static_cast<unsigned char>(s[i]) < 0x80) out[o++] = static_cast<unsigned char>(s[i++]);
    if (i == run) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if ((c >> 5) == 0x6 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = cp >= 0x80 ? 2 : 1;
      if (len == 1) cp = 0xFFFD;
    } else if ((c >> 4) == 0xE && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c >> 3) == 0x1E && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
               (s[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      if (o < room) out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
    i += len;
  }
  return o;
}

namespace {

// One encoder for measuring and for writing, so the two can never disagree. Positions live in
// locals, never behind a reference, so the byte stores cannot make the compiler reload them.
template <bool kWrite>
size_t EncodeUtf8(std::u16string_view text, char* out) noexcept {
  const char16_t* const s = text.data();
  const size_t n = text.size();
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    // Runs of ASCII, most of any catalogue, take a loop of their own.
    const char16_t* const run = s + i;
    char* const to = kWrite ? out + o : nullptr;  // measuring passes no buffer
    const size_t left = n - i;
    size_t k = 0;
    for (; k < left && run[k] < 0x80; ++k)
      if constexpr (kWrite) to[k] = static_cast<char>(run[k]);
    i += k;
    o += k;
    if (i == n) break;
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    const size_t bytes = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if constexpr (kWrite) {
      static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
      for (size_t k = bytes - 1; k > 0; --k) {
        out[o + k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
      }
      out[o] = static_cast<char>(kLead[bytes] | cp);
    }
    o += bytes;
  }
  return o;
}

}  // namespace

size_t Utf8Length(std::u16string_view s) noexcept { return EncodeUtf8<false>(s, nullptr); }

size_t Utf16ToUtf8(std::u16string_view s, char* out) noexcept { return EncodeUtf8<true>(s, out); }

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out(Utf8Length(s), '\0');
  Utf16ToUtf8(s, &out[0]);
  return out;
}

char16_t AsciiLower(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace kelvo
