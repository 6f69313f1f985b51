/*
 * Reads the small catalogue texts in place, through string views and without allocating. Both
 * DecimalNumber overloads run one template, so UTF-16 and UTF-8 texts follow the same number rule,
 * and ReadDependences passes its tokens through it. OsTag gives a tag in the form that OsListHas
 * looks for.
 */
#include "catalogue/catalogue_text.h"

#include <cstdint>

namespace kelvo {
namespace {

template <class Char>
bool IsCSpace(Char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class Char>
int32_t DecimalNumberOf(std::basic_string_view<Char> text) noexcept {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // The negative limit is one larger, 2147483648, so that -2147483648 can be reached.
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication far inside 64 bits, however many digits
    // follow.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

int32_t DecimalNumber(std::u16string_view text) noexcept { return DecimalNumberOf(text); }

int32_t DecimalNumber(std::string_view text) noexcept { return DecimalNumberOf(text); }

void ReadDependences(std::u16string_view text, std::array<int32_t, kMaxDependence>& slots) noexcept {
  size_t slot = 0;
  while (!text.empty() && slot < slots.size()) {
    const size_t comma = text.find(u',');
    std::u16string_view token = text;
    // With "3,,7" the first pass stores 3 and leaves ",7"; that starts with a comma, so it is read
    // whole and gives 0.
    if (comma != std::u16string_view::npos && comma > 0) {
      token = text.substr(0, comma);
      text.remove_prefix(comma + 1);
    } else {
      text = std::u16string_view();
    }
    slots[slot++] = DecimalNumber(token);
  }
}

std::u16string_view OsTag(unsigned major, unsigned minor, bool is64) noexcept {
  struct Row {
    unsigned major, minor;
    const char16_t* tag32;
    const char16_t* tag64;
  };
  static const Row kRows[] = {
      {5, 0, u"Win2K", u"Win2K"},   {5, 1, u"WinXP", u""},          {5, 2, u"Win2003", u"WinXP(64)"},
      {6, 0, u"Vista", u"Vista(64)"}, {6, 1, u"Win7", u"Win7(64)"},   {6, 2, u"Win8", u"Win8(64)"},
      {6, 3, u"Win8_1", u"Win8_1(64)"}, {10, 0, u"Win10", u"Win10(64)"},
  };
  for (const Row& row : kRows)
    if (row.major == major && row.minor == minor) return is64 ? row.tag64 : row.tag32;
  return u"";
}

bool OsListHas(std::u16string_view osList, std::u16string_view tag) noexcept {
  for (;;) {
    const size_t comma = osList.find(u',');
    // Without a comma the count is npos and substr takes the whole rest; an empty tag therefore
    // matches an empty list.
    if (osList.substr(0, comma) == tag) return true;
    if (comma == std::u16string_view::npos) return false;
    osList.remove_prefix(comma + 1);
  }
}

}  // namespace kelvo
