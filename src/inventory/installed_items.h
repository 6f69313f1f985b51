// Installed update items and hotfixes: the library's two lists of titles with versions, and
// the look-ups by title that the applicability filter and the installation use.
//
// The installed items are the installed applications with their versions, the items of the
// maker's installed-item list (imported once per machine and model from the drivers folder,
// or downloaded from the patch server when only a request mark lies there), and the product's
// own entry. The hotfixes are the subkeys of HKLM\SOFTWARE\Varnik\Hotfix with their "Version".
#pragma once

#include <cstdint>
#include <string>

#include "frame/records.h"
#include "inventory/installed_apps.h"

namespace kelvo {

// The first installed item whose title equals `title` ignoring case (lstrcmpiW), or null;
// always null unless `type` is ITEMTYPE_AP.
const CInstalledItem* GetInstalledItem(uint8_t type, const wchar_t* title);

// The first installed hotfix whose title equals `title` ignoring case (lstrcmpiW), or null;
// always null unless `type` is ITEMTYPE_HOTFIX.
const CInstalledItem* GetInstalledHotfix(uint8_t type, const wchar_t* title);

// EnumerateInstalledItem over an uninstall list already read (the one the installed
// applications were listed from): rebuilds the installed items.
void ListInstalledItems(const UninstallList& uninstall);

// Appends the items of the installed-item list file `path` to the installed items. Always 0.
int ParsingInstalledItem(std::wstring path);

// Rebuilds the installed hotfixes from the hotfix key; when the key cannot be opened the list
// stays as it was. Always 1.
int EnumerateInstalledHotfix();

// "<Windows folder>\system32\drivers", where the installed-item files lie.
std::wstring DriversFolder();

}  // namespace kelvo
