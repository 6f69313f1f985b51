// Files of the patch server's folder "/pub/Varnik/Patchline/Patch/", below the base
// address of the PatchServer setting.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kelvo {

// The address of `fileName` on the patch server; nothing when PatchServer is not set.
std::optional<std::wstring> PatchFileAddress(const std::wstring& fileName);

// Downloads `fileName` from the patch server into `target`, without progress messages.
// The download's final state code; 0x80000001 when the PatchServer setting is missing.
LONG DownloadFromPatchServer(const std::wstring& fileName, const std::wstring& target);

}  // namespace kelvo
