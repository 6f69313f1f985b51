// Any text as a download address and any header text: user information never survives in the
// authority of the address shown, showing is idempotent, and header numbers parse without
// overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/download_progress.h"
#include "transfer/url_user_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

  const std::u16string shown = kelvo::WithoutUserInfo(text);
  const size_t scheme = shown.find(u"://");
  const size_t start = scheme == std::u16string::npos ? 0 : scheme + 3;
  size_t end = shown.find_first_of(u"/?#", start);
  if (end == std::u16string::npos) end = shown.size();
  if (shown.substr(start, end - start).find(u'@') != std::u16string::npos) std::abort();
  if (kelvo::WithoutUserInfo(shown) != shown) std::abort();
  if (shown.size() > text.size()) std::abort();

  const int64_t value = kelvo::LeadingInteger(text);
  const int32_t percent = kelvo::DownloadPercent(value, kelvo::LeadingInteger(shown));
  if (percent < 0 || percent > 100) std::abort();
  return 0;
}
