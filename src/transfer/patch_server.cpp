/*
 * Asks for the configured base address on each call and puts the fixed folder and the file name
 * behind it. With no base, the call ends with a code of its own before any download is started.
 */
#include "transfer/patch_server.h"

#include "KelvoLIB.h"
#include "frame/settings.h"
#include "transfer/download_file.h"

namespace kelvo {

std::optional<std::wstring> PatchFileAddress(const std::wstring& fileName) {
  std::optional<std::wstring> base = PatchServerBase();
  if (!base) return std::nullopt;
  while (!base->empty() && base->back() == L'/') base->pop_back();  // "https://host/" as "https://host"
  return *base + L"/pub/Varnik/Patchline/Patch/" + fileName;
}

LONG DownloadFromPatchServer(const std::wstring& fileName, const std::wstring& target) {
  const std::optional<std::wstring> address = PatchFileAddress(fileName);
  if (!address) return KELVO_DL_BAD_URL;
  return RunDownload(*address, target, false);
}

}  // namespace kelvo
