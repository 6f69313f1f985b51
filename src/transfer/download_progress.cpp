/*
 * Turns byte counts and header texts into the numbers a transfer is steered by. The functions work
 * on their arguments alone, so calls need no order. ParseContentRange moves one index through the
 * text by way of Take and TakeNumber, each step starting where the last one stopped.
 * LeadingInteger clamps a number that is too large, whereas TakeNumber rejects it.
 */
#include "transfer/download_progress.h"

#include <limits>

namespace kelvo {

int32_t DownloadPercent(int64_t received, int64_t announced) noexcept {
  if (announced <= 0 || received <= 0) return 0;
  if (received >= announced) return 100;
  // received < announced here. Halve both where received * 100 would not fit (lengths past
  // 92 PB), and keep 100 for a complete body.
  constexpr int64_t kSafe = std::numeric_limits<int64_t>::max() / 100;
  int64_t r = received;
  int64_t a = announced;
  while (a > kSafe) {
    a >>= 1;
    r >>= 1;
  }
  const int64_t percent = r * 100 / a;
  // Halving can make the two equal: 2k+1 announced and 2k received both become k, which gives 100,
  // so the cap holds an unfinished body at 99.
  return static_cast<int32_t>(percent > 99 ? 99 : percent);
}

bool BodyOverrun(int64_t received, int64_t announced) noexcept {
  if (announced <= 0) return received > 0;
  return received > announced;
}

int64_t LeadingInteger(std::u16string_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int digit = text[i] - u'0';
    // Tested before multiplying, as signed overflow is undefined. For digit 7 the limit is
    // 922337203685477580, which still lets the maximum itself through; digit 8 lowers it by one.
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

namespace {

// Decimal digits at `text[i]` up to the first other character; false when there are none or
// the number passes the 64-bit range.
bool TakeNumber(std::u16string_view text, size_t& i, int64_t& value) noexcept {
  const size_t start = i;
  value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int digit = text[i] - u'0';
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return i > start;
}

bool Take(std::u16string_view text, size_t& i, char16_t c) noexcept {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

bool ParseContentRange(std::u16string_view text, ContentRange& range) noexcept {
  constexpr std::u16string_view kUnit = u"bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return false;
  size_t i = kUnit.size();
  // Filled apart from `range`, so a failed parse leaves the caller's value untouched.
  ContentRange parsed;
  if (!Take(text, i, u'*')) {
    if (!TakeNumber(text, i, parsed.first) || !Take(text, i, u'-') || !TakeNumber(text, i, parsed.last)) return false;
    if (parsed.first > parsed.last) return false;
  }
  if (!Take(text, i, u'/')) return false;
  if (!Take(text, i, u'*')) {
    if (!TakeNumber(text, i, parsed.total)) return false;
    // After "bytes *" last is still -1, so even a total of 0 passes; "bytes 0-99/99" fails.
    if (parsed.last >= parsed.total) return false;
  } else if (parsed.first < 0) {
    return false;  // "bytes */*" says nothing
  }
  if (i != text.size()) return false;
  range = parsed;
  return true;
}

// Other 3xx codes, such as 304, return false, so Request hands them back and Transfer refuses
// them.
bool IsRedirectStatus(int64_t status) noexcept {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace kelvo
