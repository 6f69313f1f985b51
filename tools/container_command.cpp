#include "container_command.h"

#include <windows.h>

#include <optional>

#include "arguments.h"
#include "command.h"
#include "console.h"
#include "frame/ansi.h"
#include "frame/file_identity.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "frame/win_handle.h"
#include "records/catalogue_decrypt.h"
#include "records/container.h"

namespace kelvo_tool {
namespace {

const wchar_t* Verb(ContainerDirection direction) {
  return direction == ContainerDirection::kEncrypt ? L"encrypt" : L"decrypt";
}

// A setting that fits the container operations' 30-byte buffers.
bool ReadBufferSetting(const wchar_t* name, char (&buffer)[30]) {
  const std::wstring ini = kelvo::LibraryFolder() + L"\\KelvoLIB.ini";
  const std::optional<std::wstring> value = kelvo::ReadSetting(name);
  if (!value) {
    PrintError(kelvo::FileFound(ini.c_str())
                   ? L"kelvo: " + ini + L" has no " + name + L" in its [Deployment] section; add " + name +
                         L"= with the deployment's value\n"
                   : L"kelvo: there is no " + ini +
                         L"; copy the deployment's KelvoLIB.ini (FilePassword and "
                         L"KeyContainer in its [Deployment] section) beside kelvo.exe\n");
    return false;
  }
  if (!kelvo::ToAnsiBuffer(value->c_str(), buffer)) {
    PrintError(L"kelvo: the setting " + std::wstring(name) + L" in " + ini +
               L" is longer than 29 bytes; the container format holds 29\n");
    return false;
  }
  return true;
}

bool CheckSource(const std::wstring& source, const std::wstring& destination) {
  const DWORD attributes = GetFileAttributesW(source.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    PrintError(L"kelvo: " + source + L" is not a file; check the path\n");
    return false;
  }
  // One file as both is most likely a slip of the publisher's: refused rather than replaced.
  if (kelvo::SameFile(source, destination)) {
    PrintError(L"kelvo: " + source + L" and " + destination + L" are the same file; name another destination\n");
    return false;
  }
  return true;
}

}  // namespace

int RunContainerCommand(ContainerDirection direction, const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const std::vector<std::wstring> args = arguments.Positional();
  const bool encrypt = direction == ContainerDirection::kEncrypt;
  if (!arguments.Problem().empty() || args.size() != 2) return UsageError(Verb(direction), arguments.Problem());
  const std::wstring& source = args[0];
  const std::wstring& destination = args[1];
  char container[30], password[30];
  if (!ReadBufferSetting(L"KeyContainer", container) || !ReadBufferSetting(L"FilePassword", password)) return kFailed;
  if (!CheckSource(source, destination)) return kFailed;

  const int done = encrypt ? kelvo::EncryptFileW(container, password, source.c_str(), destination.c_str())
                           : kelvo::DecryptFileW(container, password, source.c_str(), destination.c_str());
  if (!done) {
    PrintError(
        L"kelvo: cannot " + std::wstring(Verb(direction)) + L" " + source + L" into " + destination +
        L": the destination cannot be written (is its folder there, is the disk full?), or no key could be had from "
        L"the key container (the debug output says which)\n");
    return kFailed;
  }
  PrintOut(std::wstring(encrypt ? L"encrypted " : L"decrypted ") + source + L" into " + destination + L"\n");
  return kDone;
}

}  // namespace kelvo_tool
