/*
 * Feeds small XML catalogues, written as UTF-16 strings, to ReadCatalogue and checks the verdict,
 * option word, entries and debug lines that come back. Product and Item wrap a fragment in markup
 * whose defaults suit those of ReadText, so a case spells out just what it varies. Collector is
 * the sink: it keeps entries and lines in order of arrival, and the result of ReadText owns it
 * together with the outcome. One case uses no XML and compares an UpdateEntry, expanded into the
 * flat CUpdateItem record, byte for byte.
 */
#include <doctest/doctest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue_reader.h"
#include "frame/text.h"

using namespace kelvo;

namespace {

// The sink is given the os list as a view, so the list is copied into an owned string that stays
// valid after the call and after ReadText has destroyed its document.
struct Collected {
  UpdateEntry entry;
  std::u16string osList;
  bool passes;
};

// Entries that fail the OS test are kept too, with `passes` false. A test can therefore tell an
// entry that was refused for this Windows from one that the reader skipped.
class Collector : public CatalogueSink {
 public:
  void DebugLine(const std::u16string& line) override { lines.push_back(line); }
  void Entry(UpdateEntry&& entry, std::u16string_view osList, bool passes) override {
    entries.push_back({std::move(entry), std::u16string(osList), passes});
  }
  std::vector<std::u16string> lines;
  std::vector<Collected> entries;
};

struct Read {
  CatalogueOutcome outcome;
  Collector sink;
};

// Loads the text, reads it with one context and returns what the sink gathered. XML that does not
// load ends the test with the parser's reason, before the document element is asked for. The
// default tag and product are the ones Item and Product write, so a fragment in those wrappers is
// read and passes the OS test unless the case changes something.
std::unique_ptr<Read> ReadText(const std::u16string& xml, std::u16string_view tag = u"Win7(64)",
                               std::u16string_view product = u"Model X") {
  XmlDocument doc;
  REQUIRE_MESSAGE(doc.LoadText(xml), Utf16ToUtf8(doc.error().reason));
  auto read = std::make_unique<Read>();
  // The title u"Kelvo Update" lets an entry of that name pass without an os list, and the 0 is the
  // preferred language. The OS cases and the description cases below depend on these two values.
  const CatalogueContext context{product, tag, u"Kelvo Update", 0};
  read->outcome = ReadCatalogue(doc.DocumentElement(), context, read->sink);
  return read;
}

// The name is written "model x" while ReadText asks for "Model X", so the cases that use both
// defaults also need the name compared without regard to case. The strings go in as they are: a
// caller must write markup characters escaped, such as &amp;amp;.
std::u16string Product(const std::u16string& entries, const std::u16string& attributes = u"name=\"model x\"") {
  return u"<product " + attributes + u">" + entries + u"</product>";
}

// The title attribute and the os child are there even when `children` is empty, which keeps the
// entry from being skipped as bare. The os child comes first, so an os in `children` would replace
// it.
std::u16string Item(const std::u16string& children, const std::u16string& title = u"Item") {
  return u"<item title=\"" + title + u"\"><os>Win7(64)</os>" + children + u"</item>";
}

// The reference points into `read`, so the caller must keep the Read alive while using it. Any
// count other than one stops the test before the index is used.
const UpdateEntry& Only(const Read& read) {
  REQUIRE(read.sink.entries.size() == 1);
  return read.sink.entries[0].entry;
}

}  // namespace

TEST_CASE("the document element decides whether the catalogue is read") {
  struct Case {
    const char16_t* xml;
    CatalogueVerdict verdict;
  };
  // The element name is compared exactly, so "Product" is refused, while NAME="MODEL x" is
  // accepted because attribute names and the product name ignore case.
  const Case cases[] = {
      {u"<Product name=\"Model X\"><i t=\"a\"><os>Win7(64)</os></i></Product>", CatalogueVerdict::kNotProduct},
      {u"<product><i t=\"a\"><os>Win7(64)</os></i></product>", CatalogueVerdict::kNoAttributes},
      {u"<product model=\"Model X\"><i t=\"a\"><os>Win7(64)</os></i></product>", CatalogueVerdict::kNotNamed},
      {u"<product name=\"Model Y\"><i t=\"a\"><os>Win7(64)</os></i></product>", CatalogueVerdict::kOtherProduct},
      {u"<product NAME=\"MODEL x\"><i t=\"a\"><os>Win7(64)</os></i></product>", CatalogueVerdict::kRead},
      {u"<product name=\"Model X\" opt=\"1\"/>", CatalogueVerdict::kNoEntries},
  };
  for (const Case& c : cases) {
    const auto read = ReadText(c.xml);
    CHECK(read->outcome.verdict == c.verdict);
    // The first four catalogues hold an entry that would pass, so an empty sink shows that the
    // verdict stopped the reading before any entry was handed on.
    CHECK(read->sink.entries.size() == (c.verdict == CatalogueVerdict::kRead ? 1u : 0u));
  }
}

TEST_CASE("the option word comes from an \"opt\" attribute that is the second of exactly two") {
  CHECK(ReadText(Product(Item(u""), u"name=\"Model X\" opt=\"1\""))->outcome.option == 1u);
  // The attribute name ignores case and the blank before the digit is skipped.
  CHECK(ReadText(Product(Item(u""), u"name=\"Model X\" OPT=\" 0\""))->outcome.option == 0u);
  CHECK_FALSE(ReadText(Product(Item(u""), u"name=\"Model X\" opt=\"1\" x=\"2\""))->outcome.option);
  CHECK_FALSE(ReadText(Product(Item(u""), u"name=\"Model X\" option=\"1\""))->outcome.option);
  // The attribute is well placed here; the name of another product is what leaves the option
  // unset.
  CHECK_FALSE(ReadText(Product(Item(u""), u"name=\"Model Y\" opt=\"1\""))->outcome.option);
}

TEST_CASE("every child word of an entry fills its field") {
  // Besides filling the fields, this shows that element names and type words ignore case, that
  // blanks around the version are trimmed, and that an unknown element or an XML comment is passed
  // over.
  const auto read = ReadText(Product(Item(
      u"<TYPE>ap</TYPE><version> 1.2.3 </version><size>4096</size><zip-path>http://h/p.zip</zip-path>"
      u"<path>C:\\pkg\\p.zip</path><execute>setup.exe /s</execute><uninstall>un.exe</uninstall>"
      u"<pre-patch>pre.cmd</pre-patch><post-patch>post.cmd</post-patch><index>12</index><reboot>1</reboot>"
      u"<downgradable>1</downgradable><dependence>3,7,12</dependence><unknown>x</unknown><!-- c -->")));
  const UpdateEntry& e = Only(*read);
  CHECK(e.m_bType == ITEMTYPE_AP);
  CHECK(e.m_sTitle == u"Item");
  CHECK(e.m_sVersion == u"1.2.3");
  CHECK(e.m_dwSize == 4096u);
  // The two paths are easily swapped: zip-path fills m_sPath, and path fills m_sDestPath.
  CHECK(e.m_sPath == u"http://h/p.zip");
  CHECK(e.m_sDestPath == u"C:\\pkg\\p.zip");
  CHECK(e.m_sExe == u"setup.exe /s");
  CHECK(e.m_sUninstall == u"un.exe");
  CHECK(e.m_sPrepatch == u"pre.cmd");
  CHECK(e.m_sPostpatch == u"post.cmd");
  CHECK(e.m_nIndex == 12);
  CHECK(e.m_blNeedReboot == 1);
  CHECK(e.m_blDowngradable == 1);
  CHECK(e.m_nDependence[0] == 3);
  CHECK(e.m_nDependence[2] == 12);
  CHECK(e.m_nDependence[3] == 0);
  CHECK(e.m_blForceUpdate == 0);
}

TEST_CASE("type words, flags other than 1, and repeated children") {
  struct Case {
    const char16_t* children;
    uint8_t type;
    int32_t reboot;
  };
  // A flag is set by the number 1 alone: 2 gives 0, while " 1x" gives 1 because reading skips the
  // blank and stops at the x. A repeated flag takes the last value, so 1 followed by 0 ends as 0.
  const Case cases[] = {
      {u"<type>driver</type>", ITEMTYPE_DRIVER, 0}, {u"<type>BIOS</type>", ITEMTYPE_BIOS, 0},
      {u"<type>hotfix</type>", ITEMTYPE_HOTFIX, 0}, {u"<type>Firmware</type>", ITEMTYPE_NONE, 0},
      {u"<type>AP</type><type>tool</type>", ITEMTYPE_AP, 0},  // an unknown word keeps the type
      {u"<reboot>2</reboot>", ITEMTYPE_NONE, 0},    {u"<reboot>1</reboot><reboot>0</reboot>", ITEMTYPE_NONE, 0},
      {u"<reboot> 1x</reboot>", ITEMTYPE_NONE, 1},
  };
  for (const Case& c : cases) {
    const auto read = ReadText(Product(Item(c.children)));
    CHECK(Only(*read).m_bType == c.type);
    CHECK(Only(*read).m_blNeedReboot == c.reboot);
  }
}

TEST_CASE("hardware entries: attributes by name, at most 128") {
  // Version stands before date, and a third attribute follows, so reading by position would not
  // do. The parser turns &amp;amp; into a plain & before the id is stored.
  std::u16string children = u"<hwid version=\"1.0.0.5\" DATE=\"07/04/2016\" other=\"x\">PCI\\VEN_8086&amp;DEV_1</hwid>"
                            u"<hwid>USB\\VID_1</hwid>";
  SUBCASE("two entries, the second without version and date") {
    const auto read = ReadText(Product(Item(children)));
    const UpdateEntry& e = Only(*read);
    REQUIRE(e.m_aHWInfo.size() == 2);
    CHECK(e.m_aHWInfo[0].m_sHWID == u"PCI\\VEN_8086&DEV_1");
    CHECK(e.m_aHWInfo[0].m_sVersion == u"1.0.0.5");
    CHECK(e.m_aHWInfo[0].m_sDate == u"07/04/2016");
    // Missing attributes must leave empty texts, not those of the hardware entry before.
    CHECK(e.m_aHWInfo[1].m_sDate.empty());
    CHECK(e.m_aHWInfo[1].m_sVersion.empty());
  }
  SUBCASE("entries after the 128th are ignored") {
    std::u16string many;
    // The ids run from ID0 to ID139, so the last one kept is ID127 and twelve are dropped.
    for (int i = 0; i < 140; ++i) many += u"<hwid>ID" + Utf8ToUtf16(std::to_string(i)) + u"</hwid>";
    const auto read = ReadText(Product(Item(many)));
    const UpdateEntry& e = Only(*read);
    REQUIRE(e.m_aHWInfo.size() == 128);
    CHECK(e.m_aHWInfo[127].m_sHWID == u"ID127");
  }
}

TEST_CASE("texts are cut to their fields") {
  // Each text is longer than its limit: 150 and 120 units against 98, 600 against 510, 40 against
  // 28. The limits leave room for closing zeros; the expanded record below has two of them after a
  // title of 98 units.
  const std::u16string title(150, u't');
  const auto read = ReadText(Product(Item(u"<version>" + std::u16string(120, u'v') + u"</version><path>" +
                                              std::u16string(600, u'p') + u"</path><hwid date=\"" +
                                              std::u16string(40, u'd') + u"\">" + std::u16string(600, u'h') +
                                              u"</hwid>",
                                          title)));
  const UpdateEntry& e = Only(*read);
  CHECK(std::u16string_view(e.m_sTitle) == std::u16string(98, u't'));
  CHECK(std::u16string_view(e.m_sVersion) == std::u16string(98, u'v'));
  CHECK(std::u16string_view(e.m_sDestPath) == std::u16string(510, u'p'));
  CHECK(std::u16string_view(e.m_aHWInfo[0].m_sHWID) == std::u16string(510, u'h'));
  CHECK(std::u16string_view(e.m_aHWInfo[0].m_sDate) == std::u16string(28, u'd'));
}

TEST_CASE("descriptions: the preferred language, else the first English one with a text") {
  SUBCASE("1028, 1033, 1033: the first 1033 one decides") {
    // 1028 is neither the preferred language 0 nor English 1033, so it is passed over although it
    // comes first.
    const auto read = ReadText(Product(Item(u"<description l=\"1028\" f=\"TW\">tw</description>"
                                            u"<description l=\"1033\" f=\"First\">first text</description>"
                                            u"<description l=\"1033\" f=\"Second\">second text</description>")));
    CHECK(Only(*read).m_sFriendlyTitle == u"First");
    CHECK(Only(*read).m_sDescription == u"first text");
  }
  SUBCASE("an English one without text leaves room for the next") {
    // The title "Empty" must not stick either: title and text are taken from the same description.
    const auto read = ReadText(Product(Item(u"<description l=\"1033\" f=\"Empty\"/>"
                                            u"<description l=\"1033\" f=\"Real\">real</description>")));
    CHECK(Only(*read).m_sFriendlyTitle == u"Real");
  }
  SUBCASE("language 0 (the preferred one) overwrites, and 65536 reads as 0 in 16 bits") {
    // 65536 is 0x10000, whose low 16 bits are 0, the preferred language in ReadText's context. It
    // therefore replaces the English text already stored.
    const auto read = ReadText(Product(Item(u"<description l=\"1033\" f=\"En\">en</description>"
                                            u"<description l=\"65536\" f=\"Zero\">zero</description>")));
    CHECK(Only(*read).m_sFriendlyTitle == u"Zero");
    CHECK(Only(*read).m_sDescription == u"zero");
  }
  SUBCASE("a description with a single attribute is ignored") {
    // Language 0 would win over any other, so the missing second attribute is the reason that the
    // text is ignored.
    const auto read = ReadText(Product(Item(u"<description l=\"0\">no title</description>")));
    CHECK(Only(*read).m_sDescription.empty());
  }
}

TEST_CASE("entries without children or attributes are skipped") {
  // "Bare" has a title but no children, the second item has a child but no attribute, and the
  // stray text is no element. Only the last item is left.
  const auto read = ReadText(Product(u"<item title=\"Bare\"/><item><os>Win7(64)</os></item>stray text" + Item(u"")));
  REQUIRE(read->sink.entries.size() == 1);
  CHECK(read->sink.entries[0].entry.m_sTitle == u"Item");
}

TEST_CASE("the OS test") {
  struct Case {
    const char16_t* entry;
    const char16_t* tag;
    bool passes;
  };
  // The list is split at commas and its pieces are not trimmed, so " Win7(64)" with its blank does
  // not match. An entry without an os child passes in two cases: when its title is the context's
  // own, compared without regard to case, or when the tag is empty.
  const Case cases[] = {
      {u"<i t=\"A\"><os>Win7</os></i>", u"Win7(64)", false},
      {u"<i t=\"A\"><os>Win7,Win7(64)</os></i>", u"Win7(64)", true},
      {u"<i t=\"A\"><os>Win7, Win7(64)</os></i>", u"Win7(64)", false},
      {u"<i t=\"A\"><version>1</version></i>", u"Win7(64)", false},
      {u"<i t=\"kelvo update\"><version>1</version></i>", u"Win7(64)", true},
      {u"<i t=\"A\"><version>1</version></i>", u"", true},
      {u"<i t=\"A\"><os>Win10</os><os>Win7(64)</os></i>", u"Win7(64)", true},  // a later os replaces
      {u"<i t=\"A\"><os>Win7(64)</os><os>Win10</os></i>", u"Win7(64)", false},
  };
  for (const Case& c : cases) {
    const auto read = ReadText(Product(c.entry), c.tag);
    REQUIRE(read->sink.entries.size() == 1);
    CHECK(read->sink.entries[0].passes == c.passes);
  }
}

TEST_CASE("an assistant text is reported, and -f forces the update") {
  // Each assistant text gives a line with its length in brackets, so "note" shows 4 and "-F" shows
  // 2. The force line comes after them and names the entry's title.
  const auto read = ReadText(Product(Item(u"<assistant>note</assistant><assistant>-F</assistant>", u"Tool")));
  CHECK(Only(*read).m_blForceUpdate == 1);
  REQUIRE(read->sink.lines.size() == 3);
  CHECK(read->sink.lines[0] == u"assistant: note[4]");
  CHECK(read->sink.lines[1] == u"assistant: -F[2]");
  CHECK(read->sink.lines[2] == u"Item Tool Force Update!!!");
}

TEST_CASE("an expanded entry is the exact record, zeros included") {
  UpdateEntry entry;
  entry.m_bType = ITEMTYPE_DRIVER;
  entry.m_sTitle = std::u16string(98, u'a');
  entry.m_sDescription = u"d";
  entry.m_nDependence[19] = 7;
  entry.m_blForceUpdate = 1;
  HardwareEntry hw = entry.NewHardwareEntry();
  hw.m_sHWID = u"PCI\\VEN_1";
  hw.m_sVersion = u"1.2";
  hw.m_sDate = u"01/02/2020";
  entry.m_aHWInfo.push_back(std::move(hw));
  auto record = std::make_unique<CUpdateItem>();
  // Filling the record with 0xCC first exposes any byte that the expansion leaves unwritten, since
  // it would still be 0xCC when compared.
  std::memset(record.get(), 0xCC, sizeof(CUpdateItem));
  ExpandUpdateEntry(entry, *record);

  CUpdateItem expected;
  // memset clears the padding as well as the members. The memcmp below compares padding too, so
  // setting members to zero one by one would not be enough.
  std::memset(&expected, 0, sizeof expected);
  expected.m_bType = ITEMTYPE_DRIVER;
  for (int i = 0; i < 98; ++i) expected.m_szTitle[i] = u'a';
  expected.m_szDescription[0] = u'd';
  expected.m_nDependence[19] = 7;
  expected.m_blForceUpdate = 1;
  // The entry has no count of its own to set; the record's count comes from the size of m_aHWInfo.
  expected.m_ahWInfoCount = 1;
  CopyToField(expected.m_aHWInfo[0].m_szHWID, u"PCI\\VEN_1");
  CopyToField(expected.m_aHWInfo[0].m_szVersion, u"1.2");
  CopyToField(expected.m_aHWInfo[0].m_szDate, u"01/02/2020");
  CHECK(std::memcmp(record.get(), &expected, sizeof expected) == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.get());
  CHECK(bytes[1] == 0);  // the padding byte after the type
  CHECK(record->m_szTitle[98] == 0);
  CHECK(record->m_szTitle[99] == 0);
}

TEST_CASE("an entry's sha256 child gives its package digest; a malformed one is kept as such, with a line") {
  const char16_t* hex = u"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // The good digest has upper-case digits with line breaks and blanks around them, which are
  // accepted. The bad one has a blank inside and just eight digits. It still yields an entry, so
  // the malformed state can be told from having no digest.
  const auto read = ReadText(Product(Item(u"<sha256>\r\n  " + std::u16string(hex) + u"\r\n</sha256>", u"Good") +
                                     Item(u"<sha256>ba78 16bf</sha256>", u"Bad") + Item(u"", u"None")));
  REQUIRE(read->sink.entries.size() == 3);
  const PackageDigest& good = read->sink.entries[0].entry.m_sha256;
  CHECK(good.state == PackageDigest::State::kPresent);
  CHECK(good.bytes == ParsePackageDigest(Utf16ToUtf8(hex)).bytes);
  CHECK(read->sink.entries[1].entry.m_sha256.state == PackageDigest::State::kMalformed);
  CHECK(read->sink.entries[2].entry.m_sha256.state == PackageDigest::State::kNone);
  // Only the malformed digest is reported; an entry without one adds no line.
  REQUIRE(read->sink.lines.size() == 1);
  CHECK(read->sink.lines[0] == u"Item Bad: its sha256 text is not 64 hexadecimal digits, so no download matches it");
}
