// Any bytes as the texts a download reads from outside: the side file's resume record and the
// numeric headers of an answer. A record that parses writes back to the same text, ranges
// that parse are ordered, and numbers parse without overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/download_progress.h"
#include "transfer/resume_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto record = kelvo::ParseResumeRecord(bytes)) {
    if (kelvo::FormatResumeRecord(*record) != bytes) std::abort();
    if (record->length <= 0) std::abort();
  }

  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  kelvo::ContentRange range;
  if (kelvo::ParseContentRange(text, range)) {
    if (range.first > range.last) std::abort();
    if (range.total >= 0 && range.last >= range.total) std::abort();
    if (range.first < 0 && range.total < 0) std::abort();
  }
  const int64_t value = kelvo::LeadingInteger(text);
  const int32_t percent = kelvo::DownloadPercent(value, range.total);
  if (percent < 0 || percent > 100) std::abort();
  return 0;
}
