// Any bytes as the maker's installed-item list: the reader yields items whose texts end inside
// their fields, and a request-mark name of any text gives an address segment of plain
// characters and escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/text.h"
#include "frame/xml_document.h"
#include "inventory/installed_item_list.h"

namespace {

template <size_t N>
void CheckTerminated(const char16_t (&field)[N]) {
  if (kelvo::FieldLength(field, N) >= N - 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::XmlDocument doc;
  if (doc.LoadBytes(data, size)) {
    kelvo::RecordList<kelvo::CInstalledItem> items;
    kelvo::ReadInstalledItemList(doc.DocumentElement(), items);
    for (size_t i = 0; i < items.size(); ++i) {
      CheckTerminated(items[i].m_szTitle);
      CheckTerminated(items[i].m_szVersion);
    }
  }
  const std::u16string name = kelvo::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  for (char16_t c : kelvo::UrlPathSegment(kelvo::ListNameOfRequestMark(name)))
    if (c > 0x7E || c == u'/' || c == u'#' || c == u'?' || c == u' ') std::abort();
  return 0;
}
