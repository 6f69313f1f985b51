// The updatable-item enumeration: the catalogue parsed, the inventories taken, and the entries
// that do not apply to this machine removed by the applicability filter.
#pragma once

#include "catalogue/applicability_filter.h"

namespace kelvo {

// The platform's comparisons the filter follows: lstrcmpiW for titles (matched by their
// LCMapStringW sort keys under the same rules), lstrcmpW for versions, the runtime's towupper
// for hardware ids.
const TextRules& PlatformTextRules();

// Reads the identity (as its getters do), parses `file` for `product` (nothing is parsed when
// either is null), takes the device, application, item and hotfix inventories and runs the
// four passes over the library's update list. `observer`, when given, hears of every entry
// left out, by the parse's os test or by a pass.
void CollectUpdatableItems(const wchar_t* file, const wchar_t* product, FilterObserver* observer = nullptr);

}  // namespace kelvo
