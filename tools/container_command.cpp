#include "container_command.h"

#include <windows.h>

#include <optional>

#include "console.h"
#include "frame/ansi.h"
#include "frame/file_identity.h"
#include "frame/module_paths.h"
#include "frame/settings.h"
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

// A path as the container operations open it: ANSI, at most 1023 bytes, every character
// in the code page (a replaced one would name another file).
bool ToAnsiPath(const std::wstring& path, char (&buffer)[1024]) {
  BOOL replaced = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, buffer, sizeof buffer, nullptr, &replaced);
  if (n > 0 && !replaced) return true;
  PrintError(L"kelvo: " + path + L" is too long or has characters outside the ANSI code page\n");
  return false;
}

bool CheckSource(const std::wstring& source, const std::wstring& destination) {
  const DWORD attributes = GetFileAttributesW(source.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    PrintError(L"kelvo: " + source + L" is not a file\n");
    return false;
  }
  // The destination is truncated before the source is read: one file as both would be lost.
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
  char container[30], password[30], ansi_source[1024], ansi_destination[1024];
  if (!ReadBufferSetting(L"KeyContainer", container) || !ReadBufferSetting(L"FilePassword", password)) return 1;
  if (!ToAnsiPath(source, ansi_source) || !ToAnsiPath(destination, ansi_destination)) return 1;
  if (!CheckSource(source, destination)) return 1;

  const int done = encrypt ? kelvo::EncryptFileW(container, password, ansi_source, ansi_destination)
                           : kelvo::DecryptFileW(container, password, ansi_source, ansi_destination);
  if (!done) {
    PrintError(L"kelvo: cannot " + std::wstring(Verb(direction)) + L" " + source + L" into " + destination +
               L": the destination cannot be written, or no key could be had from the key container\n");
    return 1;
  }
  PrintOut(std::wstring(encrypt ? L"encrypted " : L"decrypted ") + source + L" into " + destination + L"\n");
  return 0;
}

}  // namespace kelvo_tool
