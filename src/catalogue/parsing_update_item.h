// The catalogue parse of ParsingUpdateItem, for the updatable-item enumeration.
#pragma once

#include "catalogue/applicability_filter.h"

namespace kelvo {

// Deciphers and reads the catalogue `file` of `product` and appends its entries for the
// running Windows version to the library's update list. `observer`, when given, is told of
// every entry left out by its os list.
void ParseCatalogue(const wchar_t* file, const wchar_t* product, FilterObserver* observer = nullptr);

}  // namespace kelvo
