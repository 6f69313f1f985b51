// The maker's installed-item list: an XML document whose element "product" holds one element
// per installed item with the item's "name" and "version". Items that carry a "hwid" are
// drivers and are not taken. Platform-free; the document is outside input.
#pragma once

#include <string>
#include <string_view>

#include "frame/record_list.h"
#include "frame/records.h"
#include "frame/xml_document.h"

namespace kelvo {

// Appends the items of the list whose document element is `root` to `items`, in document
// order; titles and versions keep 98 characters. A document element other than "product"
// (exact case) is an empty list. False when memory for an item ran out (the items before stay).
bool ReadInstalledItemList(const XmlNode& root, RecordList<CInstalledItem>& items);

// The name of the list file a request mark asks for: every ".mrk" in it replaced by ".cab".
std::u16string ListNameOfRequestMark(std::u16string_view mark);

// A file name as one segment of a URL path: letters, digits and "-._~" as they are, every
// other character as %XX of its UTF-8 bytes, so no character of the name can end the path.
std::u16string UrlPathSegment(std::u16string_view name);

}  // namespace kelvo
