/*
 * Loads documents through XmlDocument as UTF-16 text and as raw file bytes, then reads the tree
 * through its nodes or, after a failure, the details through error(). Attribute values come back
 * as UTF-8, while Text() gives UTF-16. One case compares the tree with pugixml's own UTF-16 load;
 * others build their input in code to reach the nesting limit and to span several conversion
 * pieces. A document may be loaded again, and the latest load decides what it holds.
 */
#include <doctest/doctest.h>

#include <sstream>
#include <string>

#include "frame/xml_document.h"

using namespace kelvo;

TEST_CASE("children and attributes come in document order, text is trimmed") {
  XmlDocument doc;
  REQUIRE(doc.LoadText(u"<root a=\"1\" b=\"two\">\n  <x> hello <y>big</y> world </x>\n  <z/>\n</root>"));
  XmlNode root = doc.DocumentElement();
  CHECK(root.NameIs("root"));
  const auto attributes = root.Attributes();
  REQUIRE(attributes.size() == 2);
  CHECK(attributes[0].name == "a");
  CHECK(attributes[1].value == "two");
  const auto children = root.ChildNodes();
  REQUIRE(children.size() == 2);  // white space between elements is not a child
  // Text() joins the text of the descendants in order and trims only the ends, so the blanks
  // around the y element stay as word gaps.
  CHECK(children[0].Text() == u"hello big world");
  CHECK(children[0].HasChildNodes());
  CHECK_FALSE(children[1].HasChildNodes());
  CHECK(children[1].Text().empty());
}

TEST_CASE("entities are resolved and non-ASCII text survives") {
  XmlDocument doc;
  REQUIRE(doc.LoadText(u"<r t=\"&lt;&amp;\u00e9\">\u4e2d&gt;</r>"));
  CHECK(doc.DocumentElement().Attributes()[0].value == "<&\xC3\xA9");
  CHECK(doc.DocumentElement().Text() == u"\u4e2d>");
}

TEST_CASE("a file's bytes: UTF-16 with a byte-order mark, and UTF-8") {
  const std::u16string text = u"<logs><log name=\"\u00e9\"/></logs>";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  XmlDocument doc;
  REQUIRE(doc.LoadBytes(bytes.data(), bytes.size()));
  CHECK(doc.DocumentElement().ChildNodes()[0].Attributes()[0].value == "\xC3\xA9");
  const std::string utf8 = "\xEF\xBB\xBF<a>b</a>";
  REQUIRE(doc.LoadBytes(utf8.data(), utf8.size()));
  CHECK(doc.DocumentElement().Text() == u"b");
}

TEST_CASE("a parse error has a code, a line, a position and a reason") {
  XmlDocument doc;
  CHECK_FALSE(doc.LoadText(u"<a>\n  <b></c>\n</a>"));
  // Only the upper 20 bits are compared, so any code from C00CE000 to C00CEFFF passes.
  CHECK((doc.error().code & 0xFFFFF000u) == 0xC00CE000u);
  CHECK(doc.error().line == 2);
  CHECK(doc.error().position > 1);
  CHECK_FALSE(doc.error().reason.empty());
  CHECK_FALSE(doc.DocumentElement());

  for (const char16_t* bad : {u"", u"just text", u"<a>", u"<a></a><b/>"}) {
    CHECK_FALSE(doc.LoadText(bad));
    CHECK_FALSE(doc.error().reason.empty());
  }
}

TEST_CASE("UTF-16 text: a surrogate pair is kept, a lone surrogate becomes U+FFFD, errors keep their place") {
  XmlDocument doc;
  REQUIRE(doc.LoadText(u"<r a=\"\U0001F600\">x</r>"));
  CHECK(doc.DocumentElement().Attributes()[0].value == "\xF0\x9F\x98\x80");
  // The closing zero is needed: the array is passed without a length, which is found by looking
  // for the terminator.
  const char16_t lone[] = {u'<', u'r', u'>', 0xD800, u'<', u'/', u'r', u'>', 0};
  REQUIRE(doc.LoadText(lone));
  CHECK(doc.DocumentElement().Text() == u"\uFFFD");
  CHECK_FALSE(doc.LoadText(u"<r>\n  <a></b>\n</r>"));
  CHECK(doc.error().line == 2);
}

TEST_CASE("UTF-16 text loads to the same tree as the parser's own UTF-16 load") {
  // Every UTF-8 length, a pair, entities, CDATA, CRLF line ends, and a document that ends
  // right at its closing tag, where the parser's view of the end matters.
  const char16_t* texts[] = {
      u"<r a=\"\u007f\u0080\u07ff\u0800\uffff\U0001F600\">\u00e9\u4e2d &amp; &#x10437;</r>",
      u"<?xml version=\"1.0\"?>\r\n<r>\r\n <x><![CDATA[<\u00e9>]]></x>\r\n <!-- c --> tail</r>\r\n",
      u"<r/>",
      u"<p name=\"Model X\"><i t=\"1\"><os>Win7,Win10</os></i></p>",
  };
  for (const char16_t* text : texts) {
    const std::u16string_view view(text);
    pugi::xml_document expected;
    // pugixml takes the length in bytes, and the encoding is named because the text has no
    // byte-order mark.
    REQUIRE(expected.load_buffer(view.data(), view.size() * sizeof(char16_t), pugi::parse_default,
                                 pugi::encoding_utf16_le));
    XmlDocument doc;
    REQUIRE(doc.LoadText(view));
    std::ostringstream ours, theirs;
    doc.DocumentElement().raw().print(ours, "", pugi::format_raw);
    expected.document_element().print(theirs, "", pugi::format_raw);
    CHECK(ours.str() == theirs.str());
  }
}

namespace {

// `depth` elements nested in one another, each holding its level's digit before its child.
std::u16string Nested(size_t depth) {
  std::u16string text;
  // Each level opens with four characters, three for the tag and one digit, so level n, counted
  // from 0, starts at position 4n + 1; twelve levels give the digits 012345678901.
  for (size_t i = 0; i < depth; ++i) text += u"<e>" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
  for (size_t i = 0; i < depth; ++i) text += u"</e>";
  return text;
}

}  // namespace

TEST_CASE("nesting: up to the limit a document loads and its text is whole; one level more is refused") {
  XmlDocument doc;
  REQUIRE(doc.LoadText(Nested(kMaxXmlDepth)));
  const std::u16string text = doc.DocumentElement().Text();
  REQUIRE(text.size() == kMaxXmlDepth);
  CHECK(text.substr(0, 12) == u"012345678901");

  struct Case {
    const char* what;
    size_t depth;
  };
  for (const Case c : {Case{"one level past the limit", kMaxXmlDepth + 1}, Case{"60,000 levels", 60000}}) {
    INFO(c.what);
    CHECK_FALSE(doc.LoadText(Nested(c.depth)));
    CHECK(doc.error().code == kXmlTooDeep);
    CHECK(doc.error().line == 1);
    // The first element past the limit: 256 elements of 4 characters before it, 1-based.
    CHECK(doc.error().position == static_cast<int>(4 * kMaxXmlDepth + 1));
    CHECK_FALSE(doc.error().reason.empty());
    // The document held a whole tree from the load at the limit; a refused load must not leave
    // that root element behind.
    CHECK_FALSE(doc.DocumentElement());
  }
  // The same from a file's bytes, UTF-16 with a byte-order mark.
  const std::u16string deep = Nested(kMaxXmlDepth + 1);
  std::string bytes = "\xFF\xFE";
  for (char16_t c : deep) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  CHECK_FALSE(doc.LoadBytes(bytes.data(), bytes.size()));
  CHECK(doc.error().code == kXmlTooDeep);
}

TEST_CASE("a file's UTF-16 bytes convert across the pieces of the conversion, pairs and all") {
  // Long enough for several pieces, with a surrogate pair on every boundary a piece may take.
  std::u16string text = u"<r>";
  // A pair and two plain units repeat every four units, and the opening tag shifts them by three,
  // so pairs cover units 3 and 4, 7 and 8, and so on: within the body, a cut at a multiple of four
  // units lands inside a pair. The body has 6,667 * 2 + 13,333 = 26,667 units.
  for (int i = 0; i < 20000; ++i) text += (i % 3 == 0) ? u"\U0001F600" : u"x";
  text += u"</r>";
  for (const bool littleEndian : {true, false}) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      bytes.push_back(littleEndian ? lo : hi);
      bytes.push_back(littleEndian ? hi : lo);
    }
    XmlDocument doc;
    REQUIRE(doc.LoadBytes(bytes.data(), bytes.size()));
    // Three units of opening tag and four of closing tag are taken off, seven in all.
    CHECK(doc.DocumentElement().Text() == text.substr(3, text.size() - 7));
  }
}
