#include "records/catalogue_decrypt.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "KelvoLIB.h"
#include "frame/ansi.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/input_limits.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "frame/win_handle.h"
#include "records/container.h"

namespace kelvo {

bool PrepareContainerKey(ContainerKey& key) {
  std::memset(key.szProgramEncrypt, 0, sizeof key.szProgramEncrypt);
  std::memset(key.szPassword, 0, sizeof key.szPassword);
  const std::optional<ContainerSettings> settings = ReadContainerSettings();
  if (!settings) return false;
  if (!ToAnsiBuffer(settings->container.c_str(), key.szProgramEncrypt)) {
    SendDebugString(L"KelvoLIB.ini: the setting KeyContainer is longer than 29 bytes\r\n");
    return false;
  }
  if (!ToAnsiBuffer(settings->password.c_str(), key.szPassword)) {
    SendDebugString(L"KelvoLIB.ini: the setting FilePassword is longer than 29 bytes\r\n");
    return false;
  }
  return true;
}

bool FileFound(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  UniqueFind search(FindFirstFileW(path, &found));
  return static_cast<bool>(search);
}

namespace {

// The common tail of the two exports: decipher `cryptFile` into `rawFile` when it exists. The
// plain copy replaces `rawFile` only when it is whole, so a failure (a full disk, a file that
// cannot be read) leaves no cut copy; `rawFile` may be the very file `cryptFile` names.
void DecryptToPlainFile(const wchar_t* what, const std::wstring& cryptFile, const std::wstring& rawFile) {
  if (!FileFound(cryptFile.c_str())) return;
  ContainerKey key;
  if (!PrepareContainerKey(key)) return;
  if (!DecryptFileW(key.szProgramEncrypt, key.szPassword, cryptFile.c_str(), rawFile.c_str(), ContainerWrite::kReplace))
    SendDebugString(L"%s: %s cannot be deciphered into %s (error %u); %s is as it was\r\n", what, cryptFile.c_str(),
                    rawFile.c_str(), static_cast<unsigned>(GetLastError()), rawFile.c_str());
}

}  // namespace

const wchar_t* DecryptIde(const wchar_t* ideFile) {
  ContainerKey key;
  if (!ideFile || !PrepareContainerKey(key)) return KeepDecryptedText(PlainText());
  ReleaseDecryptedText();  // the previous text goes before the next is made
  return KeepDecryptedText(
      DecipherText(key.szProgramEncrypt, key.szPassword, ideFile, kMaxCatalogueBytes, L"DecryptIde"));
}

void DecipherCatalogue(const wchar_t* ideFile, XmlTextPieces& text) {
  ContainerKey key;
  if (!ideFile || !PrepareContainerKey(key)) return;
  DecipherToPieces(key.szProgramEncrypt, key.szPassword, ideFile, kMaxCatalogueBytes, L"ParsingUpdateItem", text);
}

}  // namespace kelvo

extern "C" {

void WINAPI DecryptToEncryptIdx(LPCWSTR ideFile, LPCWSTR idxFile) {
  if (!ideFile || !idxFile) return;
  kelvo::GuardExport(L"DecryptToEncryptIdx",
                     [ideFile, idxFile] { kelvo::DecryptToPlainFile(L"DecryptToEncryptIdx", ideFile, idxFile); });
}

void WINAPI DecryptToXml(LPCWSTR fbkFile) {
  kelvo::GuardExport(L"DecryptToXml", [fbkFile] {
    const std::wstring folder = kelvo::HostProgramFolder();
    if (folder.empty()) return;
    const std::wstring input = fbkFile ? std::wstring(fbkFile) : folder + L"\\FbkCheck.fbk";
    kelvo::DecryptToPlainFile(L"DecryptToXml", input, folder + L"\\FbkCheck.raw");
  });
}

}  // extern "C"
