// Any bytes as the deciphered content of a catalogue container, taken the way ParsingUpdateItem
// takes it: the first two bytes dropped, the rest handed to the XML layer in runs (of a size the
// input chooses), and the document read with its entries taken out as they are read. The text
// loads exactly when the whole text loads at once, to the same tree, and every entry expands
// into an exact record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "catalogue/catalogue_reader.h"
#include "frame/xml_document.h"

namespace {

class ExpandingSink : public kelvo::CatalogueSink {
 public:
  void DebugLine(const std::u16string&) override {}
  void Entry(kelvo::UpdateEntry&& entry, std::u16string_view, bool) override {
    kelvo::ExpandUpdateEntry(entry, *record_);
    if (record_->m_ahWInfoCount < 0 || record_->m_ahWInfoCount > kelvo::kMaxHWInfo) std::abort();
  }

 private:
  std::unique_ptr<kelvo::CUpdateItem> record_ = std::make_unique<kelvo::CUpdateItem>();
};

std::string Printed(const kelvo::XmlDocument& doc) {
  std::ostringstream out;
  doc.DocumentElement().raw().print(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t run = 1 + data[0] % 64;  // runs of 1 to 64 bytes, so joins fall anywhere
  const uint8_t* plain = data + 1;
  const size_t plainSize = size - 1;
  kelvo::XmlTextPieces pieces;
  for (size_t at = 2; at < plainSize; at += run) pieces.AppendUtf16LeBytes(plain + at, std::min(run, plainSize - at));
  kelvo::XmlDocument doc;
  const bool loaded = doc.Load(std::move(pieces));

  std::u16string whole(plainSize > 2 ? (plainSize - 2) / 2 : 0, u'\0');
  for (size_t i = 0; i < whole.size(); ++i)
    whole[i] = static_cast<char16_t>(plain[2 + 2 * i] | (plain[3 + 2 * i] << 8));
  kelvo::XmlDocument reference;
  if (reference.LoadText(whole) != loaded) std::abort();
  if (!loaded) {
    if (doc.error().code != reference.error().code || doc.error().line != reference.error().line) std::abort();
    return 0;
  }
  if (Printed(doc) != Printed(reference)) std::abort();

  ExpandingSink sink;
  kelvo::CatalogueContext context{u"Model X", u"Win7(64)", u"Kelvo Update", 0};
  context.takeEntriesOut = true;
  kelvo::ReadCatalogue(doc.DocumentElement(), context, sink);
  return 0;
}
