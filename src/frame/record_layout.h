// The public header's records and the platform-free code's records are one layout; this
// proves it at compile time wherever the shell copies between them.
#pragma once

#include <cstddef>

#include "KelvoLIB.h"
#include "frame/records.h"

namespace kelvo {

static_assert(sizeof(::CUpdateItem) == sizeof(kelvo::CUpdateItem), "CUpdateItem");
static_assert(offsetof(::CUpdateItem, m_aHWInfo) == offsetof(kelvo::CUpdateItem, m_aHWInfo), "CUpdateItem");
static_assert(offsetof(::CUpdateItem, m_dwSize) == offsetof(kelvo::CUpdateItem, m_dwSize), "CUpdateItem");
static_assert(sizeof(::CHWInfo) == sizeof(kelvo::CHWInfo), "CHWInfo");
static_assert(sizeof(::CInstalledAP) == sizeof(kelvo::CInstalledAP), "CInstalledAP");
static_assert(sizeof(::CInstalledItem) == sizeof(kelvo::CInstalledItem), "CInstalledItem");
static_assert(sizeof(::CLogItem) == sizeof(kelvo::CLogItem), "CLogItem");
static_assert(offsetof(::CLogItem, m_szDescription) == offsetof(kelvo::CLogItem, m_szDescription), "CLogItem");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units");

}  // namespace kelvo
