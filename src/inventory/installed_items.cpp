/*
 * Rebuilds the library's lists of installed items and hotfixes and searches them by title. A
 * listing pairs the application names already in the library's list with versions, imports the
 * maker's list if that is still to be done, and ends with the product's own entry, so the
 * applications must be listed before the items. The import also records its versions in the
 * uninstall entries, where later reads of the uninstall list find them. The look-ups return
 * pointers into the shared lists, which must not be kept across a rebuild.
 */
#include "inventory/installed_items.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/library_state.h"
#include "frame/text.h"
#include "frame/win_handle.h"
#include "frame/xml_document.h"
#include "inventory/installed_apps.h"
#include "inventory/installed_item_list.h"
#include "inventory/product_mode.h"
#include "inventory/registry_text.h"
#include "records/feedback_file.h"
#include "records/file_bytes.h"
#include "transfer/patch_server.h"

namespace kelvo {
namespace {

constexpr const wchar_t* kHotfixKey = L"SOFTWARE\\Varnik\\Hotfix";
// Common to the list file, its request mark and the marker of a finished import; the rest of the
// name tells them apart.
constexpr const wchar_t* kFilePrefix = L"5517_VarnikCorp_";
// The terminator counts, so a version has at most 99 characters.
constexpr DWORD kVersionBytes = 200;  // a version buffer of 100 units

// Both types are 16 bits wide on Windows, so the text is viewed without conversion.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
std::u16string_view View(const std::wstring& text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}
std::wstring WideText(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The result is a pointer to const when the list is const. Among equal titles the earliest wins,
// so an application's item is found before an imported one of the same title.
template <class List>
auto FirstWithTitle(List& list, const wchar_t* title) -> decltype(&list[0]) {
  if (!title) return nullptr;
  for (size_t i = 0; i < list.size(); ++i) {
    if (lstrcmpiW(Wide(list[i].m_szTitle), title) == 0) return &list[i];
  }
  return nullptr;
}

// Null when memory ran out. The record comes zeroed, so the fields need no clearing here.
CInstalledItem* AppendItem(const wchar_t* title, const wchar_t* version) {
  CInstalledItem* item = Library().m_aInstalledItem.AppendZeroed();
  if (!item) {
    SendDebugString(L"EnumerateInstalledItem - no memory for %s\r\n", title);
    return nullptr;
  }
  CopyToField(item->m_szTitle, reinterpret_cast<const char16_t*>(title));
  CopyToField(item->m_szVersion, reinterpret_cast<const char16_t*>(version));
  return item;
}

// The name of the first file that `pattern` finds, if any.
std::optional<std::wstring> FirstFileName(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  const UniqueFind search(FindFirstFileW(pattern.c_str(), &found));
  if (!search) return std::nullopt;
  return std::wstring(found.cFileName);
}

// The installed applications, each with the version the uninstall list or the suite knows.
void AddApplicationItems(const UninstallList& uninstall) {
  const RecordList<CInstalledAP>& applications = Library().m_aInstalledAP;
  for (size_t i = 0; i < applications.size(); ++i) {
    const wchar_t* name = Wide(applications[i].m_szDisplayName);
    wchar_t version[kVersionBytes / sizeof(wchar_t)] = {};
    // The suite is asked only when the uninstall list gives no version; an application known to
    // neither gets no item.
    if (uninstall.Version(name, version, kVersionBytes) || GetDW2APVersion(name, version, kVersionBytes))
      AppendItem(name, version);
    else
      SendDebugString(L"EnumerateInstalledItem - Get no version for %s", name);
  }
}

// The list file of the one-time import: one that lies in the drivers folder, else the one a
// request mark asks for, downloaded from the patch server.
std::optional<std::wstring> ImportListFile(const std::wstring& folder) {
  if (std::optional<std::wstring> list = FirstFileName(folder + L"\\" + kFilePrefix + L"*.cab"))
    return folder + L"\\" + *list;
  const std::optional<std::wstring> mark = FirstFileName(folder + L"\\" + kFilePrefix + L"*.mrk");
  if (!mark) return std::nullopt;
  // For the mark "5517_VarnikCorp_X.mrk" the server is asked for "5517_VarnikCorp_X.cab", which is
  // stored in the same folder under that name.
  const std::u16string name = ListNameOfRequestMark(View(*mark));
  const std::wstring target = folder + L"\\" + WideText(name);
  SendDebugString(L"EnumerateInstalledItem - DownloadFile: %s", target.c_str());
  if (DownloadFromPatchServer(WideText(UrlPathSegment(name)), target) != KELVO_DL_COMPLETED) return std::nullopt;
  return target;
}

void ImportOnce(const std::wstring& folder, const std::wstring& marker) {
  SendDebugString(L"EnumerateInstalledItem - do once...");
  if (const std::optional<std::wstring> list = ImportListFile(folder)) {
    ParsingInstalledItem(*list);
    const RecordList<CInstalledItem>& items = Library().m_aInstalledItem;
    // The pairs only borrow the records' texts, so the item list must not change before
    // SetAPVersions returns. The list also holds the application items added earlier; the imported
    // ones follow them, so where a title occurs in both, the uninstall entry is left with the
    // imported version.
    std::vector<ApplicationVersion> versions;
    for (size_t i = 0; i < items.size(); ++i)
      versions.push_back({Wide(items[i].m_szTitle), Wide(items[i].m_szVersion)});
    SetAPVersions(versions);
  }
  // Made whatever came of the import, so that it is not tried again.
  const UniqueFile made(CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!made)
    SendDebugString(L"EnumerateInstalledItem - cannot create %s (error %u)\r\n", marker.c_str(),
                    static_cast<unsigned>(GetLastError()));
}

// The product's own entry, with the version of its AppSetup.ini where the suite has one.
void AddProductItem() {
  const wchar_t* title = Return_PROGRAM_NAME();
  RecordList<CInstalledItem>& items = Library().m_aInstalledItem;
  CInstalledItem* product = FirstWithTitle(items, title);
  // An entry that the applications or the import already gave is reused, so that the product is
  // not listed twice.
  if (!product) product = AppendItem(title, L"");
  if (!product) return;
  wchar_t version[kVersionBytes / sizeof(wchar_t)] = {};
  if (GetDW2APVersion(title, version, kVersionBytes)) {
    // A reused entry may hold a longer version, of which nothing may remain.
    std::fill(std::begin(product->m_szVersion), std::end(product->m_szVersion), u'\0');
    CopyToField(product->m_szVersion, reinterpret_cast<const char16_t*>(version));
  }
  SendDebugString(L"Varnik Simplo Update Version : %s", Wide(product->m_szVersion));
}

}  // namespace

void ListInstalledItems(const UninstallList& uninstall) {
  // Each listing starts afresh, so that look-ups see what is installed now.
  Library().m_aInstalledItem.Clear();
  const std::wstring folder = DriversFolder();
  // Characters a file name cannot hold (or that would make the name a search pattern) are "_".
  const std::wstring marker = folder + L"\\" + kFilePrefix + FeedbackBaseName(Library().m_sModelName) + L".vpl";
  AddApplicationItems(uninstall);
  // The marker's name carries the model, so another model on the same machine imports again. The
  // product's entry comes last because it looks for a title that the steps before may have added.
  if (!FirstFileName(marker)) ImportOnce(folder, marker);
  AddProductItem();
}

namespace {

// The bytes of the file at `path`, or nothing when it cannot be read whole.
std::optional<std::string> FileBytes(const std::wstring& path) {
  const UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  uint64_t size = 0;
  std::string bytes;
  // In a 32-bit build a size of 4 GB or more exceeds SIZE_MAX and is refused before the cast could
  // cut it.
  if (!file || !FileSize(file.get(), size) || size > SIZE_MAX ||
      !ReadBytesAt(file.get(), 0, static_cast<size_t>(size), bytes))
    return std::nullopt;
  return bytes;
}

}  // namespace

const CInstalledItem* GetInstalledItem(uint8_t type, const wchar_t* title) {
  return type == ITEMTYPE_AP ? FirstWithTitle(Library().m_aInstalledItem, title) : nullptr;
}

const CInstalledItem* GetInstalledHotfix(uint8_t type, const wchar_t* title) {
  return type == ITEMTYPE_HOTFIX ? FirstWithTitle(Library().m_aInstalledHotfix, title) : nullptr;
}

std::wstring DriversFolder() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  // On success the length leaves out the terminator; a length of MAX_PATH or more is the room a
  // longer path needs, and the buffer then holds no usable path.
  if (length == 0 || length >= MAX_PATH) return L"\\system32\\drivers";
  return std::wstring(windows, length) + L"\\system32\\drivers";
}

int ParsingInstalledItem(std::wstring path) {
  const std::optional<std::string> bytes = FileBytes(path);
  XmlDocument document;
  if (!bytes || !document.LoadBytes(bytes->data(), bytes->size())) {
    // When the file could not be read the document was never loaded, so `bytes`, not the parser's
    // error, decides the reason given.
    const XmlParseError& error = document.error();
    SendDebugString(L"XML Parsing Error 0x%.8X on line %d, position %d\r\n", error.code, error.line, error.position);
    SendDebugString(L"Reason : %s\r\n", bytes ? Wide(error.reason.c_str()) : L"the file cannot be read");
    return 0;
  }
  if (!ReadInstalledItemList(document.DocumentElement(), Library().m_aInstalledItem))
    SendDebugString(L"ParsingInstalledItem - out of memory, the rest of %s is skipped\r\n", path.c_str());
  return 0;
}

int EnumerateInstalledHotfix() {
  const UniqueRegKey hotfixes = OpenMachineKey(kHotfixKey, KEY_ENUMERATE_SUB_KEYS);
  if (!hotfixes) return 1;
  RecordList<CInstalledItem>& list = Library().m_aInstalledHotfix;
  list.Clear();
  wchar_t name[256];
  for (DWORD index = 0; EnumerateSubkeyName(hotfixes.get(), index, name); ++index) {
    const UniqueRegKey hotfix = OpenMachineKey((std::wstring(kHotfixKey) + L"\\" + name).c_str(), KEY_QUERY_VALUE);
    if (!hotfix) continue;
    const std::optional<std::wstring> version = ReadRegistryString(hotfix.get(), L"Version", kVersionBytes);
    // A hotfix without a readable version is not listed, so GetInstalledHotfix does not find it.
    if (!version || version->empty()) continue;
    CInstalledItem* item = list.AppendZeroed();
    if (!item) break;
    CopyToField(item->m_szTitle, reinterpret_cast<const char16_t*>(name));
    CopyToField(item->m_szVersion, View(*version));
  }
  return 1;
}

}  // namespace kelvo

// Both parameters are ignored: the result is the library's list, which GetInstalledItem searches.
// The uninstall list is read anew here, while the application names are those the last application
// listing left.
extern "C" int WINAPI EnumerateInstalledItem(CInstalledItem** /*pItem*/, int* /*count*/) {
  return kelvo::GuardExport(L"EnumerateInstalledItem", 1, [] {
    kelvo::ListInstalledItems(kelvo::UninstallList::Read());
    return 1;
  });
}
