#include "frame/xml_document.h"

#include "frame/text.h"

#include <algorithm>
#include <string>

namespace kelvo {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends the character data below `node` in document order. The walk follows the tree's own
// links down, along and back up, so its stack stays flat however deep the document nests.
void AppendCharacterData(pugi::xml_node node, std::string& out) {
  pugi::xml_node at = node.first_child();
  while (at) {
    const pugi::xml_node_type type = at.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) out += at.value();
    if (type == pugi::node_element && at.first_child()) {
      at = at.first_child();
      continue;
    }
    while (!at.next_sibling()) {
      at = at.parent();
      if (at == node) return;
    }
    at = at.next_sibling();
  }
}

// The first element, in document order, that lies deeper than kMaxXmlDepth; null when none does.
pugi::xml_node TooDeepElement(const pugi::xml_document& doc) {
  size_t depth = 1;
  pugi::xml_node at = doc.first_child();
  while (at) {
    if (at.type() == pugi::node_element && depth > kMaxXmlDepth) return at;
    if (at.first_child()) {
      at = at.first_child();
      ++depth;
      continue;
    }
    while (!at.next_sibling()) {
      at = at.parent();
      --depth;
      if (at == doc) return pugi::xml_node();
    }
    at = at.next_sibling();
  }
  return pugi::xml_node();
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Hands the UTF-16 text held in `units` code units of `bytes` to `piece`, in order, in pieces
// small enough for the stack; a surrogate pair is never split between two pieces.
template <class Piece>
void ForEachUtf16Piece(const unsigned char* bytes, size_t units, bool littleEndian, Piece&& piece) {
  constexpr size_t kPieceUnits = 4096;
  char16_t text[kPieceUnits];
  size_t at = 0;
  while (at < units) {
    size_t n = std::min(units - at, kPieceUnits);
    const unsigned char* p = bytes + 2 * at;
    for (size_t i = 0; i < n; ++i)
      text[i] = littleEndian ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                             : static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
    if (at + n < units && n > 1 && IsHighSurrogate(text[n - 1])) --n;
    piece(std::u16string_view(text, n));
    at += n;
  }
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

std::string_view XmlNode::TrimmedText(std::string& spill) const {
  const pugi::xml_node only = node_.first_child();
  const bool single =
      only && !only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata);
  if (!single) {
    spill = TextUtf8();
    return spill;
  }
  std::string_view text = only.value();
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string XmlNode::Text() const { return Utf8ToUtf16(TextUtf8()); }

bool XmlDocument::LoadText(std::u16string_view text) {
  // The text is converted once, straight into a block that the parser takes over and parses
  // where it lies; lone surrogates become U+FFFD on the way. A text that fails is parsed again
  // on the failure path, which reports where parsing stopped in an unaltered copy.
  const size_t size = Utf8Length(text);
  if (void* block = pugi::get_memory_allocation_function()(size + 1)) {
    Utf16ToUtf8(text, static_cast<char*>(block));
    if (ParseBlock(block, size)) return true;
  }
  return ParseUtf8(Utf16ToUtf8(text));
}

bool XmlDocument::LoadBytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  const bool le = size >= 2 && p[0] == 0xFF && p[1] == 0xFE;
  const bool be = size >= 2 && p[0] == 0xFE && p[1] == 0xFF;
  if (!le && !be) {
    const size_t skip = (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
    return ParseUtf8(std::string_view(reinterpret_cast<const char*>(p) + skip, size - skip));
  }
  // UTF-16: measured in one pass and converted in a second, piece by piece, so the file's
  // text is never held in a second UTF-16 copy. An odd last byte forms no code unit.
  const unsigned char* units = p + 2;
  const size_t count = (size - 2) / 2;
  size_t length = 0;
  ForEachUtf16Piece(units, count, le, [&](std::u16string_view piece) { length += Utf8Length(piece); });
  if (void* block = pugi::get_memory_allocation_function()(length + 1)) {
    char* out = static_cast<char*>(block);
    ForEachUtf16Piece(units, count, le, [&](std::u16string_view piece) { out += Utf16ToUtf8(piece, out); });
    if (ParseBlock(block, length)) return true;
  }
  std::string utf8;
  utf8.reserve(length);
  ForEachUtf16Piece(units, count, le, [&](std::u16string_view piece) { utf8 += Utf16ToUtf8(piece); });
  return ParseUtf8(utf8);
}

void XmlTextPieces::Convert(std::u16string_view units) {
  if (units.empty()) return;
  std::string chunk(Utf8Length(units), '\0');
  Utf16ToUtf8(units, chunk.data());
  size_ += chunk.size();
  chunks_.push_back(std::move(chunk));
}

void XmlTextPieces::Append(std::u16string_view units) {
  if (units.empty()) return;
  if (pendingHigh_) {
    const char16_t joined[2] = {pendingHigh_, units.front()};
    const bool pair = units.front() >= 0xDC00 && units.front() <= 0xDFFF;
    Convert(std::u16string_view(joined, pair ? 2 : 1));
    pendingHigh_ = 0;
    if (pair) units.remove_prefix(1);
  }
  if (!units.empty() && IsHighSurrogate(units.back())) {
    pendingHigh_ = units.back();
    units.remove_suffix(1);
  }
  Convert(units);
}

void XmlTextPieces::AppendUtf16LeBytes(const unsigned char* bytes, size_t count) {
  if (count == 0) return;
  size_t at = 0;
  units_.clear();
  units_.reserve((count + 1) / 2);
  if (pendingByte_ >= 0) {
    units_.push_back(static_cast<char16_t>(pendingByte_ | (bytes[0] << 8)));
    pendingByte_ = -1;
    at = 1;
  }
  for (; at + 1 < count; at += 2) units_.push_back(static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8)));
  if (at < count) pendingByte_ = bytes[at];
  Append(units_);
}

bool XmlDocument::Load(XmlTextPieces&& text) {
  XmlTextPieces pieces(std::move(text));  // released when this returns
  if (pieces.pendingHigh_) {
    const char16_t lone = pieces.pendingHigh_;
    pieces.pendingHigh_ = 0;
    pieces.Convert(std::u16string_view(&lone, 1));
  }
  if (void* block = pugi::get_memory_allocation_function()(pieces.size_ + 1)) {
    char* out = static_cast<char*>(block);
    for (const std::string& chunk : pieces.chunks_) out = std::copy(chunk.begin(), chunk.end(), out);
    // The pieces stay until the outcome is known: a failure is reported from an unaltered copy.
    if (ParseBlock(block, pieces.size_)) return true;
  }
  std::string utf8;
  utf8.reserve(pieces.size_);
  for (const std::string& chunk : pieces.chunks_) utf8 += chunk;
  return ParseUtf8(utf8);
}

bool XmlDocument::ParseBlock(void* block, size_t size) {
  // The parser owns the block from here on, whatever the outcome.
  doc_.reset();
  error_ = XmlParseError();
  static_cast<char*>(block)[size] = '\0';  // the parser sees the terminator that its own copies carry
  const pugi::xml_parse_result result =
      doc_.load_buffer_inplace_own(block, size + 1, pugi::parse_default, pugi::encoding_utf8);
  if (result && !DocumentShapeError(doc_) && !TooDeepElement(doc_)) return true;
  doc_.reset();
  return false;
}

bool XmlDocument::ParseUtf8(std::string_view utf8) {
  doc_.reset();
  error_ = XmlParseError();
  const pugi::xml_parse_result result =
      doc_.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  // A document has exactly one root element and no text beside it; pugixml also accepts
  // fragments, which no reader can use.
  const char* misfit = result ? DocumentShapeError(doc_) : nullptr;
  const pugi::xml_node deep = result && !misfit ? TooDeepElement(doc_) : pugi::xml_node();
  if (result && !misfit && !deep) return true;

  size_t stop = std::min(static_cast<size_t>(result.offset), utf8.size());
  if (deep) {
    error_.code = kXmlTooDeep;
    error_.reason =
        u"The document nests elements deeper than " + Utf8ToUtf16(std::to_string(kMaxXmlDepth)) + u" levels";
    // An element's name lies where it was written, one character behind its '<'.
    const ptrdiff_t name = deep.offset_debug();
    stop = name > 0 ? std::min(static_cast<size_t>(name - 1), utf8.size()) : utf8.size();
  } else {
    error_.code = 0xC00CE000u | static_cast<uint32_t>(result ? pugi::status_no_document_element : result.status);
    error_.reason = Utf8ToUtf16(result ? misfit : result.description());
    if (result) stop = utf8.size();
  }
  // Line and position of the offset where parsing stopped, counted in the parsed text.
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
