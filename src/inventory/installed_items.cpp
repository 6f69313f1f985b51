#include "inventory/installed_items.h"

#include <windows.h>

#include "frame/library_state.h"

namespace kelvo {
namespace {

const CInstalledItem* FirstWithTitle(const RecordList<CInstalledItem>& list, const wchar_t* title) {
  if (!title) return nullptr;
  for (size_t i = 0; i < list.size(); ++i) {
    if (lstrcmpiW(reinterpret_cast<const wchar_t*>(list[i].m_szTitle), title) == 0) return &list[i];
  }
  return nullptr;
}

}  // namespace

const CInstalledItem* GetInstalledItem(uint8_t type, const wchar_t* title) {
  return type == ITEMTYPE_AP ? FirstWithTitle(Library().m_aInstalledItem, title) : nullptr;
}

const CInstalledItem* GetInstalledHotfix(uint8_t type, const wchar_t* title) {
  return type == ITEMTYPE_HOTFIX ? FirstWithTitle(Library().m_aInstalledHotfix, title) : nullptr;
}

}  // namespace kelvo
