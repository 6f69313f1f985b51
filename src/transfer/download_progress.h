// The numbers a download judges its body by: the percentage shown to the caller, the point
// past which a body can no longer be what the server announced, and the numeric texts of
// the response headers. Platform-free.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvo {

// The share of the announced length that `received` bytes make, in percent, truncated and
// kept within 0..100 whatever the server announced; 0 while no length (0 or less) is known.
int32_t DownloadPercent(int64_t received, int64_t announced) noexcept;

// True once `received` bytes can no longer end in a complete body: more bytes than
// announced, or any byte when no length (0) or a negative one was announced.
bool BodyOverrun(int64_t received, int64_t announced) noexcept;

// The number a header text starts with: optional blanks, an optional sign, then decimal
// digits up to the first other character; 0 when there are no digits. Values beyond the
// 64-bit range stop at its ends.
int64_t LeadingInteger(std::u16string_view text) noexcept;

// A Content-Range header: "bytes FIRST-LAST/TOTAL" of a 206 answer, or "bytes */TOTAL" of a
// 416 answer (first and last -1 then). TOTAL may be "*" (unknown: -1).
struct ContentRange {
  int64_t first = -1;
  int64_t last = -1;
  int64_t total = -1;
};

// Parses `text` strictly: the unit "bytes", digits only, FIRST <= LAST < TOTAL where both are
// known. False for anything else.
bool ParseContentRange(std::u16string_view text, ContentRange& range) noexcept;

// True for the statuses that send the client to another address (301, 302, 303, 307, 308).
bool IsRedirectStatus(int64_t status) noexcept;

}  // namespace kelvo
