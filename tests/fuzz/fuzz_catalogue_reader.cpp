// Any UTF-16 text as a catalogue: the reader either refuses the document or yields entries
// that expand into exact records, never writing outside a field whatever the counts, lengths
// and numbers in the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/catalogue_reader.h"
#include "frame/xml_document.h"

namespace {

class ExpandingSink : public kelvo::CatalogueSink {
 public:
  void DebugLine(const std::u16string& line) override { total_ += line.size(); }
  void Entry(kelvo::UpdateEntry&& entry, std::u16string_view osList, bool passes) override {
    kelvo::ExpandUpdateEntry(entry, *record_);
    if (record_->m_ahWInfoCount < 0 || record_->m_ahWInfoCount > kelvo::kMaxHWInfo) __builtin_trap();
    total_ += osList.size() + (passes ? 1 : 0);
  }

 private:
  std::unique_ptr<kelvo::CUpdateItem> record_ = std::make_unique<kelvo::CUpdateItem>();
  size_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  kelvo::XmlDocument doc;
  if (!doc.LoadText(text)) return 0;
  ExpandingSink sink;
  const kelvo::CatalogueContext context{u"Model X", u"Win7(64)", u"Kelvo Update", 0};
  kelvo::ReadCatalogue(doc.DocumentElement(), context, sink);
  return 0;
}
