/*
 * Builds the list of updates for this machine and hands it to the caller. The catalogue fills the
 * library's update list, the inventories fill the lists it is measured against, and the filter
 * then works on all of them together, so it has to run last. The steps pass their results on
 * through the shared library state rather than as return values.
 */
#include "catalogue/updatable_items.h"

#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>

#include "KelvoLIB.h"
#include "catalogue/hardware_inventory.h"
#include "catalogue/parsing_update_item.h"
#include "catalogue/update_entry_handout.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "identity/dmi_info.h"
#include "inventory/installed_apps.h"
#include "inventory/installed_items.h"
#include "inventory/title_key.h"

namespace kelvo {
namespace {

// The pointer casts between char16_t and wchar_t below rely on equal unit size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts are wide texts");

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

int CompareIgnoringCase(const char16_t* a, const char16_t* b) { return lstrcmpiW(Wide(a), Wide(b)); }
int CompareCaseSensitive(const char16_t* a, const char16_t* b) { return lstrcmpW(Wide(a), Wide(b)); }
char16_t RuntimeUpper(char16_t c) { return static_cast<char16_t>(std::towupper(c)); }
bool TitleKey(const char16_t* text, std::string& key) { return TitleSortKey(Wide(text), key); }

}  // namespace

const TextRules& PlatformTextRules() {
  // Built on first use; the reference stays valid until the program ends.
  static const TextRules rules{CompareIgnoringCase, CompareCaseSensitive, RuntimeUpper, TitleKey};
  return rules;
}

void CollectUpdatableItems(const wchar_t* file, const wchar_t* product, FilterObserver* observer) {
  LibraryState& state = Library();
  // The firmware version and the model name of the marker file come from the identity, which
  // a caller need not have asked for.
  ReadIdentity();
  // With a null argument the steps below still run, and they filter whatever the update list
  // already holds.
  if (file && product) ParseCatalogue(file, product, observer);
  EnumerateSystemHWID();
  // EnumerateInstalledAP and EnumerateInstalledItem, both from one walk over the uninstall
  // list, each step failing alone as its export would.
  std::optional<UninstallList> uninstall;
  GuardExport(L"EnumerateInstalledAP", [&] {
    uninstall.emplace(UninstallList::Read());
    ListInstalledApplications(*uninstall);
  });
  GuardExport(L"EnumerateInstalledItem", [&] {
    // Empty here only if the read above failed; if listing the applications failed after it, the
    // list already read is used again.
    if (!uninstall) uninstall.emplace(UninstallList::Read());
    ListInstalledItems(*uninstall);
  });
  EnumerateInstalledHotfix();
  const std::u16string firmware(state.m_sBIOSVersion.begin(), state.m_sBIOSVersion.end());
  FilterLists lists{state.m_aUpdateItem,    state.m_aSysHWInfo,       state.m_aInstalledAP,
                    state.m_aInstalledItem, state.m_aInstalledHotfix, firmware};
  ApplicabilityFilter(lists, PlatformTextRules(), observer).Run();
}

}  // namespace kelvo

extern "C" void WINAPI EnumerateUpdatableItem(LPCWSTR File, LPCWSTR Product, CUpdateItem** pUpItem, int* count) {
  // Both steps share one guard: if collecting throws, the hand-out is skipped and the outputs stay
  // unwritten.
  kelvo::GuardExport(L"EnumerateUpdatableItem", [&] {
    kelvo::CollectUpdatableItems(File, Product);
    kelvo::HandOutUpdateEntries(kelvo::Library().m_aUpdateItem, pUpItem, count);
  });
}
