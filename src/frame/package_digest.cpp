/*
 * Converts SHA-256 digests between hex text and bytes, two digits a byte with the high half first.
 * Parsing accepts both letter cases and DigestHex writes small letters, so a round trip normalises
 * the case.
 */
#include "frame/package_digest.h"

namespace kelvo {
int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

PackageDigest ParsePackageDigest(std::string_view text) noexcept {
  const PackageDigest malformed{PackageDigest::State::kMalformed, {}};
  PackageDigest digest{PackageDigest::State::kPresent, {}};
  // The length is checked first, so the loop's indexes stay inside `text`.
  if (text.size() != 2 * digest.bytes.size()) return malformed;
  for (size_t i = 0; i < digest.bytes.size(); ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return malformed;
    // "a7" gives 10 << 4 | 7 = 167.
    digest.bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return digest;
}

std::string DigestHex(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

}  // namespace kelvo
