/*
 * Turns a resume record into five lines of text and back. Reading is strict: the lines must come
 * in the order in which they are written, nothing may follow the last, and each value passes a
 * checker of its own, so the caller gets a complete record or nothing. The two remaining helpers
 * give the hash that names the source address and choose the validator for a range request.
 */
#include "transfer/resume_record.h"

#include <cstdio>

namespace kelvo {
namespace {

constexpr std::string_view kFirstLine = "KelvoLIB resume record 1";
constexpr size_t kLongestValue = 512;

// The value of the line "name value" at `text[pos]`, moving `pos` past its line break.
bool TakeLine(std::string_view text, size_t& pos, std::string_view name, std::string_view& value) {
  const size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return false;
  const std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  // The size test comes first, so line[name.size()] exists. "lengthy 5" fails at the 'y'; "etag "
  // passes with an empty value, which TakeValidator then refuses.
  if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ') return false;
  value = line.substr(name.size() + 1);
  return true;
}

// Digits in their one written form: no sign, no leading zero.
bool TakeDecimal(std::string_view text, int64_t& value) {
  // Eighteen digits at most keep the result below 10^18, so the sum cannot overflow int64_t. "007"
  // is refused; "0" passes here and is refused by ParseResumeRecord.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Takes exactly what "%016llx" writes: sixteen digits, letters in lower case.
bool TakeHex64(std::string_view text, uint64_t& value) {
  if (text.size() != 16) return false;
  value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

// An optional header value: "-" stands for none.
bool TakeValidator(std::string_view text, std::string& value) {
  if (text == "-") {
    value.clear();
    return true;
  }
  if (!IsHeaderSafe(text)) return false;
  value.assign(text);
  return true;
}

}  // namespace

uint64_t AddressHash(std::u16string_view address) noexcept {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char16_t unit : address) {
    for (int shift = 0; shift < 16; shift += 8) {
      // Low byte first: 'A' (0x0041) feeds 0x41, then 0x00.
      hash ^= static_cast<uint8_t>(unit >> shift);
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

bool IsHeaderSafe(std::string_view value) noexcept {
  if (value.empty() || value.size() > kLongestValue) return false;
  for (char c : value)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string IfRangeValidator(const ResumeRecord& record) {
  // rfind from position 0 tests only the start of the text: W/"abc" falls through to
  // Last-Modified, while "abc" is returned with its quotes.
  if (!record.etag.empty() && record.etag.rfind("W/", 0) != 0) return record.etag;
  return record.lastModified;
}

std::string FormatResumeRecord(const ResumeRecord& record) {
  // The two lines need at most 53 characters and the terminator, even for the longest int64_t.
  char numbers[80];
  std::snprintf(numbers, sizeof numbers, "address %016llx\nlength %lld\n",
                static_cast<unsigned long long>(record.address), static_cast<long long>(record.length));
  std::string text(kFirstLine);
  text += '\n';
  text += numbers;
  // Values go in unchecked; a non-empty one that IsHeaderSafe refuses makes a text that
  // ParseResumeRecord will not take back.
  text += "etag " + (record.etag.empty() ? std::string("-") : record.etag) + '\n';
  text += "modified " + (record.lastModified.empty() ? std::string("-") : record.lastModified) + '\n';
  return text;
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view text) {
  if (text.size() > 4 * kLongestValue) return std::nullopt;
  const size_t first = text.find('\n');
  if (first == std::string_view::npos || text.substr(0, first) != kFirstLine) return std::nullopt;
  size_t pos = first + 1;
  std::string_view address, length, etag, modified;
  if (!TakeLine(text, pos, "address", address) || !TakeLine(text, pos, "length", length) ||
      !TakeLine(text, pos, "etag", etag) || !TakeLine(text, pos, "modified", modified) || pos != text.size())
    return std::nullopt;
  ResumeRecord record;
  if (!TakeHex64(address, record.address) || !TakeDecimal(length, record.length) || record.length <= 0 ||
      !TakeValidator(etag, record.etag) || !TakeValidator(modified, record.lastModified))
    return std::nullopt;
  return record;
}

}  // namespace kelvo
