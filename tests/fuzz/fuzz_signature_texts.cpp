// Any bytes as a signature file, a CatalogueKey text or a sha256 text: base64 decodes only its
// canonical form (so encoding the result gives the text back without its blanks), and a
// digest parses only from 64 hex digits, which it gives back in small letters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signing/base64.h"
#include "frame/package_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto bytes = kelvo::DecodeBase64(text)) {
    std::string compact;
    for (const char c : text)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    if (kelvo::EncodeBase64(bytes->data(), bytes->size()) != compact) std::abort();
  }

  const kelvo::PackageDigest digest = kelvo::ParsePackageDigest(text);
  if (digest.state == kelvo::PackageDigest::State::kPresent) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (kelvo::DigestHex(digest.bytes) != lower) std::abort();
  } else if (digest.state != kelvo::PackageDigest::State::kMalformed || digest.bytes != kelvo::Sha256Digest{}) {
    std::abort();
  }
  return 0;
}
