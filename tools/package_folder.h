// Where kelvo install puts a package, as UpdateFile expects it: the folder Temp\<m_nIndex>
// beside the host program (kelvo.exe), and in it the downloaded ZIP under the file name its
// zip path ends with. The zip path comes from the catalogue, so a name that is no plain file
// name (a device, a path, a stream) is not used as one.
#pragma once

#include <optional>
#include <string>

namespace kelvo_tool {

// Temp\<index> beside kelvo.exe, no trailing backslash.
std::wstring PackageFolderPath(int index);

// The file name the package is saved under: the last segment of `zipPath` (without query or
// fragment) when it is a plain file name, else "package.zip".
std::wstring PackageFileName(const std::wstring& zipPath);

// The package's address: `zipPath` on the patch server `base`, or `zipPath` itself when it is
// a whole address. Nothing, with `problem` set, when there is none to make.
std::optional<std::wstring> PackageAddress(const std::optional<std::wstring>& base, const std::wstring& zipPath,
                                           std::wstring& problem);

// Makes `folder` (and Temp above it) and empties it but for the file `keep` and the side file
// a download left to continue it. False when the folder cannot be made.
bool PreparePackageFolder(const std::wstring& folder, const std::wstring& keep);

// Removes `folder` with all below it; links to other folders are removed, not followed.
void RemoveFolderTree(const std::wstring& folder);

}  // namespace kelvo_tool
