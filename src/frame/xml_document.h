// The XML access the readers rely on: load a document (from UTF-16 text or from a file's
// bytes), report a parse error as code, line, position and reason, and walk elements,
// child nodes, attributes in document order and trimmed text. Platform-free, over pugixml.
// Documents are outside input: nothing here recurses over the tree, and a document that
// nests elements deeper than kMaxXmlDepth is refused as one that cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace kelvo {

// The deepest element nesting a document may have; the library's own documents use 3.
constexpr size_t kMaxXmlDepth = 256;
// The parse-error code of a document nested deeper than that.
constexpr uint32_t kXmlTooDeep = 0xC00CE100u;

struct XmlAttribute {
  std::string_view name;   // UTF-8, as written
  std::string_view value;  // UTF-8, entities resolved
};

class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(pugi::xml_node node) : node_(node) {}

  explicit operator bool() const { return static_cast<bool>(node_); }
  // The element's name as written (UTF-8); empty for text nodes.
  std::string_view Name() const { return node_.name(); }
  bool NameIs(std::string_view name) const { return Name() == name; }
  // True when the node has any child, text included.
  bool HasChildNodes() const { return static_cast<bool>(node_.first_child()); }
  // The node's children in document order; white space between elements is not a child.
  std::vector<XmlNode> ChildNodes() const;
  // The element's attributes in document order.
  std::vector<XmlAttribute> Attributes() const;
  size_t AttributeCount() const;
  // Concatenated character data of the node and its descendants, trimmed of white space.
  std::u16string Text() const;
  std::string TextUtf8() const;
  // The same text without a copy where the node holds one run of character data, as most
  // do; any other shape takes the general walk, whose result `spill` keeps.
  std::string_view TrimmedText(std::string& spill) const;

  pugi::xml_node raw() const { return node_; }

 private:
  pugi::xml_node node_;
};

struct XmlParseError {
  uint32_t code = 0;  // 0xC00CE000 | the parser's status number, or kXmlTooDeep
  int line = 0;       // 1-based
  int position = 0;   // 1-based, in characters on that line
  std::u16string reason;
};

// A document's UTF-16 text handed over piece by piece (as a file is deciphered run by run) and
// converted to UTF-8 as it comes, so the whole UTF-16 text is never held at once. A pair split
// between two pieces is joined; a lone surrogate becomes U+FFFD.
class XmlTextPieces {
 public:
  void Append(std::u16string_view units);
  // The same for the text's bytes, UTF-16 little-endian; a code unit split between two
  // pieces is joined, and an odd byte left at the end forms none.
  void AppendUtf16LeBytes(const unsigned char* bytes, size_t count);

 private:
  friend class XmlDocument;
  void Convert(std::u16string_view units);

  std::vector<std::string> chunks_;  // the UTF-8 of each piece, in order
  size_t size_ = 0;                  // their bytes
  char16_t pendingHigh_ = 0;         // a high surrogate that ended the last piece
  int pendingByte_ = -1;             // the low byte of a code unit whose high byte is to come
  std::u16string units_;             // room for the units of one piece of bytes
};

class XmlDocument {
 public:
  // Parses one whole document given as UTF-16 text (no byte-order mark needed).
  bool LoadText(std::u16string_view text);
  // Parses a file's bytes; UTF-16 with a byte-order mark and UTF-8 are detected. The bytes
  // are converted once, straight into the parser's block, never copied whole on the way.
  bool LoadBytes(const void* data, size_t size);
  // Parses a text gathered in pieces; its pieces are released once the document is read.
  bool Load(XmlTextPieces&& text);

  XmlNode DocumentElement() const { return XmlNode(doc_.document_element()); }
  const XmlParseError& error() const { return error_; }

 private:
  bool ParseBlock(void* block, size_t size);
  bool ParseUtf8(std::string_view utf8);

  pugi::xml_document doc_;
  XmlParseError error_;
};

}  // namespace kelvo
