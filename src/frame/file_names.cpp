/*
 * Classifies and cuts file names by their text alone, without asking the file system.
 */
#include "frame/file_names.h"

#include "frame/text.h"

namespace kelvo {
namespace {

bool IsDeviceDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

}  // namespace

bool IsReservedDeviceName(std::u16string_view name) noexcept {
  const size_t end = name.find_first_of(u".:");
  // Without a '.' or ':' `end` is npos and the whole name is taken. "com1 .fbk" gives "com1 ",
  // then "com1" once trimmed.
  std::u16string_view base = name.substr(0, end);
  while (!base.empty() && (base.back() == u' ' || base.back() == u'.')) base.remove_suffix(1);
  for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (EqualsIgnoreAsciiCase(base, device)) return true;
  // Exactly four units: "COM10" has five and is an ordinary name.
  if (base.size() != 4 || !IsDeviceDigit(base[3])) return false;
  const std::u16string_view stem = base.substr(0, 3);
  return EqualsIgnoreAsciiCase(stem, u"COM") || EqualsIgnoreAsciiCase(stem, u"LPT");
}

std::u16string_view LastPathComponent(std::u16string_view path) noexcept {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace kelvo
