#include "signing/base64.h"

namespace kelvo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;  // the sextets of the current four-character group
  int filled = 0;      // characters of the group seen, padding included
  int padding = 0;     // '=' seen; only the end of the text may follow them
  for (const char c : text) {
    if (IsBlank(c)) continue;
    if (c == '=') {
      // One '=' ends a group after three characters, two after two.
      if (filled < 2) return std::nullopt;
      ++padding;
    } else {
      const int sextet = SextetOf(c);
      if (sextet < 0 || padding > 0) return std::nullopt;
      group |= static_cast<uint32_t>(sextet) << (6 * (3 - filled));
    }
    if (++filled < 4) continue;
    const int bytes = 3 - padding;
    if (bytes < 1) return std::nullopt;
    // The bits behind the last byte a padded group carries must be zero (RFC 4648, 3.5).
    if (group & ((1u << (8 * padding)) - 1)) return std::nullopt;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(group >> (16 - 8 * i)));
    if (padding > 0) padding = 4;  // marks the end: nothing but blanks may come
    group = 0;
    filled = 0;
  }
  if (filled != 0) return std::nullopt;
  return out;
}

std::string EncodeBase64(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t n = size - i < 3 ? size - i : 3;
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace kelvo
