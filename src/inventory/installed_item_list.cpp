/*
 * Turns an installed-item list into records and derives the names under which such a list is
 * fetched. The functions keep no state of their own. A mark's name goes first through
 * ListNameOfRequestMark; the result serves as the local file name, and its form from
 * UrlPathSegment as the name in the request.
 */
#include "inventory/installed_item_list.h"

#include <algorithm>
#include <iterator>

#include "frame/text.h"

namespace kelvo {
namespace {

// Only `name` is folded, so `word` must be given in lower case.
bool NameIs(std::string_view name, std::string_view word) {
  if (name.size() != word.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (AsciiLower(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

}  // namespace

bool ReadInstalledItemList(const XmlNode& root, RecordList<CInstalledItem>& items) {
  if (!root || !root.NameIs("product")) return true;
  for (const XmlNode& node : root.ChildNodes()) {
    if (!node.HasChildNodes()) continue;
    CInstalledItem item = {};
    bool driver = false;
    for (const XmlNode& child : node.ChildNodes()) {
      if (NameIs(child.Name(), "hwid")) {
        // One "hwid" drops the whole item, even when its name and version were read before it.
        driver = true;
        break;
      }
      if (NameIs(child.Name(), "name")) {
        // A repeated "name" replaces the earlier one; zeroing first leaves no tail of a longer
        // text.
        std::fill(std::begin(item.m_szTitle), std::end(item.m_szTitle), u'\0');
        CopyToField(item.m_szTitle, child.Text());
      } else if (NameIs(child.Name(), "version")) {
        std::fill(std::begin(item.m_szVersion), std::end(item.m_szVersion), u'\0');
        CopyToField(item.m_szVersion, child.Text());
      }
    }
    if (!driver && !items.Append(item)) return false;
  }
  return true;
}

std::u16string ListNameOfRequestMark(std::u16string_view mark) {
  std::u16string name(mark);
  // The search resumes behind the inserted ".cab", which is as long as the ".mrk" it replaces.
  for (size_t at = name.find(u".mrk"); at != std::u16string::npos; at = name.find(u".mrk", at + 4))
    name.replace(at, 4, u".cab");
  return name;
}

std::u16string UrlPathSegment(std::u16string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string segment;
  for (unsigned char byte : Utf16ToUtf8(name)) {
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      segment += static_cast<char16_t>(byte);
    } else {
      // A space (byte 0x20) becomes "%20"; U+00E9 is the bytes C3 A9 in UTF-8 and becomes
      // "%C3%A9".
      segment += u'%';
      segment += static_cast<char16_t>(kHex[byte >> 4]);
      segment += static_cast<char16_t>(kHex[byte & 15]);
    }
  }
  return segment;
}

}  // namespace kelvo
