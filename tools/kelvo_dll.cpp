#include "kelvo_dll.h"

#include <cstdio>

namespace kelvo_tool {

KelvoDll::KelvoDll() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll = path;
  dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"KelvoLIB.dll";
  module_ = LoadLibraryW(dll.c_str());
  if (!module_) std::fwprintf(stderr, L"kelvo: cannot load %ls (error %lu)\n", dll.c_str(), GetLastError());
}

KelvoDll::~KelvoDll() {
  if (module_) FreeLibrary(module_);
}

FARPROC KelvoDll::Find(const char* name) const {
  FARPROC proc = module_ ? GetProcAddress(module_, name) : nullptr;
  if (!proc && module_) std::fwprintf(stderr, L"kelvo: KelvoLIB.dll has no export %hs\n", name);
  return proc;
}

}  // namespace kelvo_tool
