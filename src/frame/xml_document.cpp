#include "frame/xml_document.h"

#include "frame/text.h"

#include <algorithm>

namespace kelvo {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void AppendCharacterData(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata)
      out += child.value();
    else if (type == pugi::node_element)
      AppendCharacterData(child, out);
  }
}

std::u16string Utf16FromBytes(const unsigned char* p, size_t size, bool little_endian) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = little_endian ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                            : static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
  return text;
}

// Why a parsed text is not one well-formed document, or null when it is.
const char* DocumentShapeError(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element) ++elements;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
      return "Invalid at the top level of the document";
  }
  if (elements == 0) return "XML document must have a top level element";
  if (elements > 1) return "Only one top level element is allowed in an XML document";
  return nullptr;
}

}  // namespace

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling()) children.emplace_back(child);
  return children;
}

std::vector<XmlAttribute> XmlNode::Attributes() const {
  std::vector<XmlAttribute> attributes;
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute())
    attributes.push_back({a.name(), a.value()});
  return attributes;
}

size_t XmlNode::AttributeCount() const {
  size_t n = 0;
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) ++n;
  return n;
}

std::string XmlNode::TextUtf8() const {
  std::string all;
  const pugi::xml_node_type type = node_.type();
  if (type == pugi::node_pcdata || type == pugi::node_cdata)
    all = node_.value();
  else
    AppendCharacterData(node_, all);
  size_t begin = 0, end = all.size();
  while (begin < end && IsXmlSpace(all[begin])) ++begin;
  while (end > begin && IsXmlSpace(all[end - 1])) --end;
  return all.substr(begin, end - begin);
}

std::u16string XmlNode::Text() const { return Utf8ToUtf16(TextUtf8()); }

bool XmlDocument::LoadText(std::u16string_view text) {
  // The text is converted once, straight into a block that the parser takes over and parses
  // where it lies; lone surrogates become U+FFFD on the way. A text that fails is parsed again
  // on the failure path, which reports where parsing stopped in an unaltered copy.
  doc_.reset();
  error_ = XmlParseError();
  const size_t size = Utf8Length(text);
  if (void* block = pugi::get_memory_allocation_function()(size + 1)) {
    char* utf8 = static_cast<char*>(block);
    Utf16ToUtf8(text, utf8);
    utf8[size] = '\0';  // the parser sees the terminator that its own copies carry
    const pugi::xml_parse_result result =
        doc_.load_buffer_inplace_own(block, size + 1, pugi::parse_default, pugi::encoding_utf8);
    if (result && !DocumentShapeError(doc_)) return true;
  }
  return ParseUtf8(Utf16ToUtf8(text));
}

bool XmlDocument::LoadBytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) return LoadText(Utf16FromBytes(p + 2, size - 2, true));
  if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) return LoadText(Utf16FromBytes(p + 2, size - 2, false));
  size_t skip = (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
  return ParseUtf8(std::string(reinterpret_cast<const char*>(p) + skip, size - skip));
}

bool XmlDocument::ParseUtf8(const std::string& utf8) {
  doc_.reset();
  error_ = XmlParseError();
  const pugi::xml_parse_result result =
      doc_.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  // A document has exactly one root element and no text beside it; pugixml also accepts
  // fragments, which no reader can use.
  const char* misfit = result ? DocumentShapeError(doc_) : nullptr;
  if (result && !misfit) return true;

  error_.code = 0xC00CE000u | static_cast<uint32_t>(result ? pugi::status_no_document_element : result.status);
  error_.reason = Utf8ToUtf16(result ? misfit : result.description());
  // Line and position of the offset where parsing stopped, counted in the parsed text.
  const size_t stop = result ? utf8.size() : std::min(static_cast<size_t>(result.offset), utf8.size());
  int line = 1, column = 1;
  for (size_t i = 0; i < stop; ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  error_.line = line;
  error_.position = column;
  doc_.reset();
  return false;
}

}  // namespace kelvo
