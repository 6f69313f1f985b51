#include "identity/io.h"

#include <windows.h>

#include <string>

#include "frame/debug_output.h"
#include "frame/module_paths.h"

namespace kelvo {
namespace {

using VkioOpenFn = BOOL(WINAPI*)(const char* argument);
using VkioMapMemFn = void*(WINAPI*)(ULONG_PTR address, DWORD count);
using VkioUnmapMemFn = BOOL(WINAPI*)(void* address, DWORD reserved);

// The driver library and its entry points. MapPhysToLin and UnmapPhysicalMemory are never
// called; once they resolve, the library counts as loaded.
struct Vkio {
  HMODULE module = nullptr;
  FARPROC MapPhysToLin = nullptr;
  FARPROC UnmapPhysicalMemory = nullptr;
  VkioMapMemFn VKIO_MapMem = nullptr;
  VkioUnmapMemFn VKIO_UnmapMem = nullptr;
};

// Kept for the life of the process: FreeLibrary must not be called while this module is being
// unloaded, so the handle is never given back.
Vkio g_vkio;

template <class Fn>
bool Resolve(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!out) SendDebugString(L"vkio.dll lacks the entry point %S", name);
  return out != nullptr;
}

bool LoadNeededLibrary() {
  // A vkio.dll planted in the current folder or on PATH would run in the caller's process,
  // so only the one installed beside this library is loaded.
  const std::wstring path = LibraryFolder() + L"\\vkio.dll";
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    OutputDebugStringW(L"Failed LoadLibrary: vkio.dll");
    return false;
  }
  Vkio found;
  VkioOpenFn open = nullptr;
  if (!Resolve(module, "VKIO_Open", open) || !Resolve(module, "MapPhysToLin", found.MapPhysToLin) ||
      !Resolve(module, "UnmapPhysicalMemory", found.UnmapPhysicalMemory) ||
      !Resolve(module, "VKIO_MapMem", found.VKIO_MapMem) || !Resolve(module, "VKIO_UnmapMem", found.VKIO_UnmapMem)) {
    FreeLibrary(module);
    return false;
  }
  open(nullptr);
  found.module = module;
  g_vkio = found;
  return true;
}

}  // namespace

const uint8_t* MapMem(uintptr_t address, uint32_t count) {
  if (!g_vkio.MapPhysToLin && !LoadNeededLibrary()) return nullptr;
  return static_cast<const uint8_t*>(g_vkio.VKIO_MapMem(address, count));
}

void UnmapMem(const uint8_t* address) {
  if (!address) return;
  if (!g_vkio.UnmapPhysicalMemory && !LoadNeededLibrary()) return;
  g_vkio.VKIO_UnmapMem(const_cast<uint8_t*>(address), 0);
}

}  // namespace kelvo
