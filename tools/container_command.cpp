#include "container_command.h"

#include <windows.h>

#include <optional>

#include "console.h"
#include "frame/ansi.h"
#include "frame/file_identity.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
#include "frame/win_handle.h"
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
    PrintError(L"kelvo: " + ini + L" has no " + name + L" in its [Deployment] section\n");
    return false;
  }
  if (!kelvo::ToAnsiBuffer(value->c_str(), buffer)) {
    PrintError(L"kelvo: the setting " + std::wstring(name) + L" in " + ini + L" is longer than 29 bytes\n");
    return false;
  }
  return true;
}

bool CheckSource(const std::wstring& source, const std::wstring& destination) {
  const DWORD attributes = GetFileAttributesW(source.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    PrintError(L"kelvo: " + source + L" is not a file\n");
    return false;
  }
  // One file as both is most likely a slip of the publisher's: refused rather than replaced.
  if (kelvo::SameFile(source, destination)) {
    PrintError(L"kelvo: " + source + L" and " + destination + L" are the same file\n");
    return false;
  }
  return true;
}

}  // namespace

int RunContainerCommand(ContainerDirection direction, const std::vector<std::wstring>& args) {
  const bool encrypt = direction == ContainerDirection::kEncrypt;
  if (args.size() != 2) {
    PrintError(std::wstring(L"usage: kelvo ") + Verb(direction) +
               (encrypt ? L" PLAIN CONTAINER\n" : L" CONTAINER PLAIN\n"));
    return 2;
  }
  const std::wstring& source = args[0];
  const std::wstring& destination = args[1];
  char container[30], password[30];
  if (!ReadBufferSetting(L"KeyContainer", container) || !ReadBufferSetting(L"FilePassword", password)) return 1;
  if (!CheckSource(source, destination)) return 1;

  const int done = encrypt ? kelvo::EncryptFileW(container, password, source.c_str(), destination.c_str())
                           : kelvo::DecryptFileW(container, password, source.c_str(), destination.c_str());
  if (!done) {
    PrintError(L"kelvo: cannot " + std::wstring(Verb(direction)) + L" " + source + L" into " + destination +
               L": the destination cannot be written, or no key could be had from the key container\n");
    return 1;
  }
  PrintOut(std::wstring(encrypt ? L"encrypted " : L"decrypted ") + source + L" into " + destination + L"\n");
  return 0;
}

}  // namespace kelvo_tool
