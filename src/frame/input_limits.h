// The largest files the library reads whole into memory. They lie far above any real file (a
// catalogue of some thousand entries is a few megabytes, a history grows by a few hundred bytes
// an installation) and keep a hostile or damaged file from taking the host process's memory:
// a larger one is refused with a debug line before it is read. The XML layer adds its own
// limit on how deep a document may nest (kMaxXmlDepth).
#pragma once

#include <cstdint>

namespace kelvo {

constexpr uint64_t kMiB = 1024 * 1024;
// An encrypted catalogue, deciphered into memory as a whole for the parser.
constexpr uint64_t kMaxCatalogueBytes = 64 * kMiB;
// log.xml, parsed as a whole by each listing.
constexpr uint64_t kMaxHistoryBytes = 128 * kMiB;
// A feedback file, deciphered, extended and enciphered again by each line added to it.
constexpr uint64_t kMaxFeedbackBytes = 64 * kMiB;

}  // namespace kelvo
