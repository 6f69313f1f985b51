// The maker's installed-item list and the names of its files.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "frame/xml_document.h"
#include "inventory/installed_item_list.h"

namespace {

// Returns each item as "title|version", so a missing part shows as an empty side of the bar. The
// read must report success even when it finds no items.
std::vector<std::u16string> Read(const char* xml) {
  kelvo::XmlDocument doc;
  REQUIRE(doc.LoadBytes(xml, std::char_traits<char>::length(xml)));
  kelvo::RecordList<kelvo::CInstalledItem> items;
  CHECK(kelvo::ReadInstalledItemList(doc.DocumentElement(), items));
  std::vector<std::u16string> texts;
  for (size_t i = 0; i < items.size(); ++i)
    texts.push_back(std::u16string(items[i].m_szTitle) + u"|" + std::u16string(items[i].m_szVersion));
  return texts;
}

using Texts = std::vector<std::u16string>;

}  // namespace

TEST_CASE("installed-item list: items with children, name and version in any case, drivers left out") {
  // Loose text, the comment and the childless <b/> give no item. When a name comes twice the later
  // one wins, and a hwid child drops its item whether it stands before or after the name.
  CHECK(Read("<product> text <a><NAME> Tool </NAME><Version>1.2</Version><other>x</other></a><b/><!--c-->"
             "<c><name>Only name</name></c><d><version>3</version></d>"
             "<e><name>first</name><name>second</name></e>"
             "<f><name>Driver</name><hwid>PCI\\VEN_1</hwid></f><g><hwid>x</hwid><name>After</name></g></product>") ==
        Texts{u"Tool|1.2", u"Only name|", u"|3", u"second|"});
  // Child names match in any case, but the root's name does not: "Product" yields an empty list.
  CHECK(Read("<Product><a><name>x</name></a></Product>").empty());
  const std::string long_name = "<product><a><name>" + std::string(120, 'n') + "</name></a></product>";
  CHECK(Read(long_name.c_str()) == Texts{std::u16string(98, u'n') + u"|"});
}

TEST_CASE("a request mark names its list file, and a file name is one escaped address segment") {
  CHECK(kelvo::ListNameOfRequestMark(u"5517_VarnikCorp_KV.mrk") == u"5517_VarnikCorp_KV.cab");
  // Each lower-case ".mrk" is replaced, not just the last, and ".MRK" stays.
  CHECK(kelvo::ListNameOfRequestMark(u"a.mrk.mrk.MRK") == u"a.cab.cab.MRK");
  CHECK(kelvo::UrlPathSegment(u"5517_VarnikCorp_KV-5000.cab") == u"5517_VarnikCorp_KV-5000.cab");
  CHECK(kelvo::UrlPathSegment(u"A B#?%/\u00e9.cab") == u"A%20B%23%3F%25%2F%C3%A9.cab");
}
