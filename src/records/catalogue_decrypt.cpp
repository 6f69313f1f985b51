#include "records/catalogue_decrypt.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "KelvoLIB.h"
#include "frame/ansi.h"
#include "frame/debug_output.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "frame/win_handle.h"
#include "records/container.h"

namespace kelvo {

bool PrepareContainerInputs(const wchar_t* cryptFile, const wchar_t* rawFile, ContainerInputs& inputs) {
  ToAnsiBuffer(cryptFile, inputs.szCryptFile);
  ToAnsiBuffer(rawFile, inputs.szRawFile);
  std::memset(inputs.szProgramEncrypt, 0, sizeof inputs.szProgramEncrypt);
  std::memset(inputs.szPassword, 0, sizeof inputs.szPassword);
  const std::optional<ContainerSettings> settings = ReadContainerSettings();
  if (!settings) return false;
  if (!ToAnsiBuffer(settings->container.c_str(), inputs.szProgramEncrypt)) {
    SendDebugString(L"KelvoLIB.ini: the setting KeyContainer is longer than 29 bytes\r\n");
    return false;
  }
  if (!ToAnsiBuffer(settings->password.c_str(), inputs.szPassword)) {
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

// The common tail of the two exports: decipher `cryptFile` into `rawFile` when it exists.
void DecryptToPlainFile(const wchar_t* cryptFile, const wchar_t* rawFile) {
  if (!FileFound(cryptFile)) return;
  ContainerInputs inputs;
  if (!PrepareContainerInputs(cryptFile, rawFile, inputs)) return;
  DecryptFileW(inputs.szProgramEncrypt, inputs.szPassword, inputs.szCryptFile, inputs.szRawFile);
}

}  // namespace

const wchar_t* DecryptIde(const wchar_t* ideFile) {
  static wchar_t empty[1] = {L'\0'};
  ContainerInputs inputs;
  if (!PrepareContainerInputs(ideFile, nullptr, inputs)) return empty;
  return DecryptFileToBuffer(inputs.szProgramEncrypt, inputs.szPassword, inputs.szCryptFile);
}

}  // namespace kelvo

extern "C" {

void WINAPI DecryptToEncryptIdx(LPCWSTR ideFile, LPCWSTR idxFile) {
  if (!ideFile || !idxFile) return;
  kelvo::DecryptToPlainFile(ideFile, idxFile);
}

void WINAPI DecryptToXml(LPCWSTR fbkFile) {
  const std::wstring folder = kelvo::HostProgramFolder();
  const std::wstring input = fbkFile ? std::wstring(fbkFile) : folder + L"\\FbkCheck.fbk";
  const std::wstring output = folder + L"\\FbkCheck.raw";
  kelvo::DecryptToPlainFile(input.c_str(), output.c_str());
}

}  // extern "C"
