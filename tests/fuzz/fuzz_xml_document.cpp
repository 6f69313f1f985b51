// Any bytes as a document file, and as UTF-16 text: the XML layer never fails other than by
// reporting a parse error, and every walk stays inside the tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/xml_document.h"

namespace {

void Walk(const kelvo::XmlNode& node, int depth) {
  if (depth > 64) return;
  (void)node.Name();
  (void)node.Text();
  for (const auto& a : node.Attributes()) (void)(a.name.size() + a.value.size());
  for (const auto& child : node.ChildNodes()) Walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::XmlDocument doc;
  if (doc.LoadBytes(data, size)) Walk(doc.DocumentElement(), 0);
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (doc.LoadText(text)) Walk(doc.DocumentElement(), 0);
  return 0;
}
