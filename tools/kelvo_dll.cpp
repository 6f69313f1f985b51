/*
 * Loads the library by its full path beside the program, so the usual DLL search does not choose
 * which copy is used. A failed load is reported here once and leaves module_ null; callers find
 * out through loaded().
 */
#include "kelvo_dll.h"

#include "console.h"

namespace kelvo_tool {

KelvoDll::KelvoDll() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll = path;
  dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"KelvoLIB.dll";
  module_ = LoadLibraryW(dll.c_str());
  if (module_) return;
  // Read before anything else, since later calls may overwrite the thread's last error.
  const DWORD error = GetLastError();
  PrintError(L"kelvo: cannot load " + dll + L" (error " + std::to_wstring(error) + L")" +
             (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND
                  ? L": put KelvoLIB.dll beside kelvo.exe\n"
                  : L": replace it with the KelvoLIB.dll that came with kelvo.exe\n"));
}

KelvoDll::~KelvoDll() {
  if (module_) FreeLibrary(module_);
}

// With no module the result is null without a second message, as the constructor has already
// reported the failure.
FARPROC KelvoDll::Find(const char* name) const {
  FARPROC proc = module_ ? GetProcAddress(module_, name) : nullptr;
  if (!proc && module_) {
    const std::string ascii(name);
    PrintError(L"kelvo: KelvoLIB.dll has no export " + std::wstring(ascii.begin(), ascii.end()) +
               L": replace it with the KelvoLIB.dll that came with kelvo.exe\n");
  }
  return proc;
}

}  // namespace kelvo_tool
