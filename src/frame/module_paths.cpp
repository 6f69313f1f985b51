/*
 * Asks the platform for a module's file path and cuts it at the last backslash.
 */
#include "frame/module_paths.h"

#include <windows.h>

// The linker defines this symbol at the module's load address, which is also its HMODULE.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kelvo {
namespace {

std::wstring FolderOfModule(HMODULE module) {
  wchar_t path[1024] = {};
  const DWORD n = GetModuleFileNameW(module, path, 1024);
  // A result equal to the buffer size means the path was cut.
  if (n == 0 || n >= 1024) return std::wstring();
  std::wstring folder(path, n);
  const size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

}  // namespace

std::wstring HostProgramFolder() { return FolderOfModule(nullptr); }

std::wstring LibraryFolder() { return FolderOfModule(reinterpret_cast<HMODULE>(&__ImageBase)); }

}  // namespace kelvo
