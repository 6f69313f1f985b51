// Base64 (RFC 4648, standard alphabet, with padding) for the texts of the signing scheme: the
// publisher's public key in KelvoLIB.ini and a catalogue's signature file. Platform-free; the
// decoder reads outside input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The bytes of `text`. Blanks, tabs and line ends anywhere are skipped, so a text wrapped
// into lines decodes as well; any other character outside the alphabet, a length that is not
// a whole number of four-character groups, padding other than at the very end, or padding
// bits that are not zero make the text malformed: nothing.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

// `bytes` as one line of base64, padded.
std::string EncodeBase64(const uint8_t* bytes, size_t size);

}  // namespace kelvo
