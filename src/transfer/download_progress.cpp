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
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace kelvo
