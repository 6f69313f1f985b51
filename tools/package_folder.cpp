/*
 * Names, empties and removes the folder a package is unpacked in, and builds the address it is
 * fetched from. RemoveFolderTree, ForEachEntry and RemoveEntry call one another to go down the
 * tree; the decision whether a folder may be entered is made in ForEachEntry alone, so both ways
 * of deleting treat links alike.
 */
#include "package_folder.h"

#include <windows.h>

#include "frame/file_names.h"
#include "item_text.h"

namespace kelvo_tool {
namespace {

constexpr size_t kLongestFileName = 200;
constexpr int kRemoveAttempts = 30;
constexpr DWORD kRemoveRetryMs = 100;
constexpr wchar_t kResumeSuffix[] = L".kelvo-resume";  // the side file of a download to continue

// Decides whether a name taken from the catalogue may become a file name. Refusing separators and
// ".." keeps the file inside the package folder, and refusing ':' rules out drives and streams.
bool PlainFileName(const std::wstring& name) {
  if (name.empty() || name.size() > kLongestFileName || name == L"." || name == L"..") return false;
  // Windows drops trailing dots and spaces, so the file would end up under another name than the
  // one asked for.
  if (name.back() == L'.' || name.back() == L' ') return false;
  for (wchar_t c : name)
    if (c < 0x20 || std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos) return false;
  // The cast relies on wchar_t having 16 bits, as it does on Windows.
  return !kelvo::IsReservedDeviceName(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}

// Calls `visit` with each name in `folder` but "." and "..", and whether it is a folder that
// is no link.
template <class Visit>
void ForEachEntry(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  // A missing or unreadable folder counts as empty: `visit` is not called and no error is passed
  // on.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // Junctions and folder links carry the directory attribute too; the reparse attribute tells
    // them apart, so deletion does not go through them into a folder elsewhere.
    const bool folderToEnter =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    visit(name, folderToEnter, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void RemoveEntry(const std::wstring& path, bool folderToEnter, bool folder) {
  if (folderToEnter) {
    RemoveFolderTree(path);
  } else if (folder) {
    RemoveDirectoryW(path.c_str());  // a link: only the link goes
  } else {
    // DeleteFileW refuses read-only files, which a package may well contain, so the attribute is
    // cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

}  // namespace

std::wstring PackageFolderPath(int index) { return BesideProgram(L"Temp\\" + std::to_wstring(index)); }

// "/bios/a.zip?v=2" gives "a.zip": the query is cut before the last slash is sought, since a query
// may hold slashes itself. A path ending in a slash leaves an empty name and so gives
// "package.zip".
std::wstring PackageFileName(const std::wstring& zipPath) {
  std::wstring path = zipPath.substr(0, zipPath.find_first_of(L"?#"));
  const size_t slash = path.find_last_of(L"/\\");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return PlainFileName(name) ? name : L"package.zip";
}

std::optional<std::wstring> PackageAddress(const std::optional<std::wstring>& base, const std::wstring& zipPath,
                                           std::wstring& problem) {
  if (zipPath.empty()) {
    problem = L"the catalogue entry names no package (its zip-path is empty); ask the catalogue's publisher";
    return std::nullopt;
  }
  if (zipPath.find(L"://") != std::wstring::npos) return zipPath;
  if (!base) {
    problem = BesideProgram(L"KelvoLIB.ini") +
              L" has no PatchServer in its [Deployment] section, so the package's address is unknown: add "
              L"PatchServer=https://host[:port], the patch server's base address";
    return std::nullopt;
  }
  // Exactly one slash is put at the joint: a base ending in "/" with "bios/a.zip" gives
  // "/bios/a.zip" after the host, and so does a base without the slash.
  std::wstring address = *base;
  while (!address.empty() && address.back() == L'/') address.pop_back();
  return address + (zipPath[0] == L'/' ? L"" : L"/") + zipPath;
}

bool PreparePackageFolder(const std::wstring& folder, const std::wstring& keep) {
  // The results are ignored because CreateDirectoryW also fails when the folder is already there;
  // the attributes read afterwards decide. Only Temp and the folder itself are made, so the folder
  // above them must exist.
  CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  ForEachEntry(folder, [&](const std::wstring& name, bool folderToEnter, bool isFolder) {
    // Names are compared without regard to case, as the file system does. A folder that bears the
    // kept name is still removed, since only a file can be the download.
    if (!isFolder &&
        (lstrcmpiW(name.c_str(), keep.c_str()) == 0 || lstrcmpiW(name.c_str(), (keep + kResumeSuffix).c_str()) == 0))
      return;
    RemoveEntry(folder + L"\\" + name, folderToEnter, isFolder);
  });
  return true;
}

void RemoveFolderTree(const std::wstring& folder) {
  ForEachEntry(folder, [&](const std::wstring& name, bool folderToEnter, bool isFolder) {
    RemoveEntry(folder + L"\\" + name, folderToEnter, isFolder);
  });
  // An installer that has just ended may still hold the folder as its working folder for a
  // moment (seen under Wine), as a virus scanner may hold a file it looks at.
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    // Success, a folder already gone and a folder that still has entries all end the loop, as
    // waiting would change none of them. Other errors are retried up to 30 times, 100 ms apart,
    // about three seconds in all, and then given up silently.
    if (RemoveDirectoryW(folder.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
        GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_DIR_NOT_EMPTY)
      return;
    Sleep(kRemoveRetryMs);
  }
}

}  // namespace kelvo_tool
