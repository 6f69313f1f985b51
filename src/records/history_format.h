// The update history file log.xml: UTF-16 little-endian with a byte-order mark, one record
// line per installation between an opening and a closing line, every line ending in CR LF.
// The writer patches the file in place, so the byte positions below are part of the format.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// The opening line as written at the start of an append; its sync digit is then set to '0'.
constexpr std::u16string_view kLogOpeningLine = u"<logs sync=\"1\">\r\n";
constexpr std::u16string_view kLogClosingLine = u"</logs>\r\n";

constexpr size_t kLogSyncOffset = 26;                               // low byte of the sync digit
constexpr size_t kLogHeaderBytes = 2 + 2 * kLogOpeningLine.size();  // mark + opening line: 36
constexpr size_t kLogClosingBytes = 2 * kLogClosingLine.size();     // 18
constexpr uint8_t kLogSyncWriting = '1';
constexpr uint8_t kLogSyncComplete = '0';

// `text` made fit for the record line's attribute value and element text: "&", "<", ">" and
// '"' become entities, tab, LF and CR character references (so a record stays on one line and
// the reader gets them back as they were), and what no XML document may hold (other control
// characters, U+FFFE, U+FFFF, a surrogate without its partner) becomes U+FFFD.
std::u16string EscapeForLog(std::u16string_view text);

// One record line, CR LF included:
//   <log time="T" status="S" type="N" name="TITLE"> DESCRIPTION </log>
// The texts go in unchanged (callers pass them through EscapeForLog); the line is as long as they
// need, so a long title or description never breaks the document.
std::u16string FormatLogRecordLine(int32_t time, int blSuccess, int32_t nType, std::u16string_view sTitle,
                                   std::u16string_view sDescription);

// The bytes of a text as UTF-16 little-endian code units.
std::string Utf16LeBytes(std::u16string_view text);

// True when the `size` bytes at `tail` are the closing line.
bool IsLogClosingLine(const uint8_t* tail, size_t size);

// Where the next record line goes in an existing file of `size` bytes whose last bytes are not
// the closing line (an append that was interrupted, a file cut short). `startAnew` when the
// file cannot even hold the opening line; otherwise `offset` lies just behind the last
// complete record line, or behind the opening line when there is none, so every complete
// record stays and the damaged tail is written over.
struct LogRepair {
  bool startAnew = false;
  size_t offset = 0;
};
LogRepair PlanLogRepair(const uint8_t* bytes, size_t size);

}  // namespace kelvo
