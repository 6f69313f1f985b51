/*
 * Works out which Windows tag the catalogue is matched against. Each call tries to refresh the
 * shared 64-bit flag first, because the tag lookup reads it. An override replaces only the tag,
 * while the version numbers still come from the system.
 */
#include "catalogue/os_version.h"

#include <optional>

#include "catalogue/catalogue_text.h"
#include "frame/library_state.h"

namespace kelvo {
namespace {

std::optional<std::wstring>& TagOverride() {
  static std::optional<std::wstring> tag;
  return tag;
}

void UpdateIs64Flag() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  const HMODULE kernel = GetModuleHandleW(L"kernel32");
  // On either early return the flag keeps its earlier value.
  if (!kernel) return;
  const auto isWow64 =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  if (!isWow64) return;
  BOOL wow64 = FALSE;
  isWow64(GetCurrentProcess(), &wow64);
  Library().g_blIsOS64 = wow64 ? 1 : 0;
}

}  // namespace

OsVersion CurrentOsVersion() {
  UpdateIs64Flag();
  OsVersion os;
  os.dwVersion = GetVersion();
  // The low byte is the major number: a low word of 0x0106 gives 6 and 1.
  os.major = LOBYTE(LOWORD(os.dwVersion));
  os.minor = HIBYTE(LOWORD(os.dwVersion));
  if (TagOverride()) {
    os.tag = *TagOverride();
  } else {
    const std::u16string_view tag = OsTag(os.major, os.minor, Library().g_blIsOS64 != 0);
    os.tag.assign(tag.begin(), tag.end());
  }
  return os;
}

void SetOsTagOverride(const wchar_t* tag) {
  if (tag)
    TagOverride() = std::wstring(tag);
  else
    TagOverride().reset();
}

}  // namespace kelvo
