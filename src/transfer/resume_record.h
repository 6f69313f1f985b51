// The record that lets a later download continue a partly downloaded file: which address the
// bytes came from, the validator the server gave for them, and the whole length. It is kept
// in a small side file next to the download and removed once the file is complete.
// Platform-free: the text form and the checks; the shell reads and writes the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

struct ResumeRecord {
  uint64_t address = 0;      // AddressHash of the address the bytes were asked from
  int64_t length = 0;        // the whole length of the file, as the server announced it
  std::string etag;          // the ETag header of that answer, or empty
  std::string lastModified;  // its Last-Modified header, or empty
};

// A 64-bit FNV-1a hash of an address (UTF-16 code units, little-endian bytes): the record
// names its source without keeping the address itself, which may carry a token in its query.
uint64_t AddressHash(std::u16string_view address) noexcept;

// True when `value` can be kept and sent back in a header: 1 to 512 printable ASCII
// characters (no control character, so no line break can reach a request).
bool IsHeaderSafe(std::string_view value) noexcept;

// The If-Range value for a record: a strong ETag, else Last-Modified, else empty (the bytes
// cannot be continued safely). A weak ETag ("W/...") may not be used for a range.
std::string IfRangeValidator(const ResumeRecord& record);

// The text form: a first line naming the format, then "address", "length", "etag" and
// "modified" lines, each "name value", ending in a line break.
std::string FormatResumeRecord(const ResumeRecord& record);

// The record in `text`, or nothing when the text is not exactly that form (a torn or foreign
// file is no record: the download then starts from the beginning).
std::optional<ResumeRecord> ParseResumeRecord(std::string_view text);

}  // namespace kelvo
