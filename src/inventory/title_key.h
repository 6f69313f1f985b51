// Titles matched by sort keys: the platform's key of a text under the rules of lstrcmpiW (the
// thread's locale, case ignored), so that many titles are matched with one platform call per
// title where comparing them pairwise takes one per comparison.
#pragma once

#include <string>

namespace kelvo {

// The sort key of `text` (LCMapStringW, LCMAP_SORTKEY | NORM_IGNORECASE, the thread's locale):
// two texts that lstrcmpiW calls equal have equal keys, and no others. False, and `key` left
// as it was, when the platform makes none.
bool TitleSortKey(const wchar_t* text, std::string& key);

}  // namespace kelvo
