// The SHA-256 digest a catalogue entry may carry for its package (its "sha256" child, 64 hex
// digits in either case). Platform-free.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

using Sha256Digest = std::array<uint8_t, 32>;

struct PackageDigest {
  enum class State : uint8_t {
    kNone,       // the entry has no "sha256" child
    kMalformed,  // it has one, but its text is not 64 hex digits: nothing can match it
    kPresent,    // `bytes` holds the digest
  };
  State state = State::kNone;
  Sha256Digest bytes{};
};

// The digest written as `text`: exactly 64 hex digits, small or capital letters; anything
// else (blanks inside, a prefix, another length) is malformed.
PackageDigest ParsePackageDigest(std::string_view text) noexcept;

// The value of the hex digit `c` (either case), or -1.
int HexDigitValue(char c) noexcept;

// `digest` as 64 small hex digits, as the catalogue carries it.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace kelvo
