// Installed update items and hotfixes: the library's two lists of titles with versions, and
// the look-ups by title that the applicability filter and the installation use.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace kelvo {

// The first installed item whose title equals `title` ignoring case (lstrcmpiW), or null;
// always null unless `type` is ITEMTYPE_AP.
const CInstalledItem* GetInstalledItem(uint8_t type, const wchar_t* title);

// The first installed hotfix whose title equals `title` ignoring case (lstrcmpiW), or null;
// always null unless `type` is ITEMTYPE_HOTFIX.
const CInstalledItem* GetInstalledHotfix(uint8_t type, const wchar_t* title);

}  // namespace kelvo
