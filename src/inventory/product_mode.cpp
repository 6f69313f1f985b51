/*
 * Decides the product mode from one registry value and picks the title and key path by it. Both
 * text functions go through CopyForMode, which asks DW_Version while their own copy of the mode is
 * unknown. Each fills its own static buffer again on every call, so the pointer it returns stays
 * the same.
 */
#include "inventory/product_mode.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "inventory/registry_text.h"
#include "inventory/suite_key.h"

namespace kelvo {
namespace {

constexpr int kModeUnknown = -1;

// The mode as each function took it on its own first call.
int g_mode = kModeUnknown;
int g_nameMode = kModeUnknown;
int g_keyMode = kModeUnknown;

int ReadProductMode() {
  const UniqueRegKey suite = OpenMachineKey(kSuiteKey, KEY_QUERY_VALUE);
  if (!suite) return 2;
  const std::optional<RegistryText> exe = ReadRegistryText(suite.get(), L"ExeName", 520);
  // A value that is missing or does not fit in 260 units gives mode 2; its registry type is not
  // checked.
  return exe && lstrcmpiW(exe->text.c_str(), L"Dashwerk3.exe") == 0 ? 3 : 2;
}

const wchar_t* CopyForMode(int& mode, wchar_t (&buffer)[260], const wchar_t* mode2, const wchar_t* mode3) {
  if (mode == kModeUnknown) mode = DW_Version();
  // wcsncpy writes no terminator when the text fills all 259 units, hence the next line.
  wcsncpy(buffer, mode == 3 ? mode3 : mode2, 259);
  buffer[259] = L'\0';
  return buffer;
}

}  // namespace

int DW_Version() {
  if (g_mode < 0) g_mode = ReadProductMode();
  return g_mode;
}

const wchar_t* Return_PROGRAM_NAME() {
  static wchar_t title[260];
  return CopyForMode(g_nameMode, title, L"Varnik Update", L"Kelvo Update");
}

const wchar_t* Return_REG_PROPERTY() {
  static wchar_t key[260];
  return CopyForMode(g_keyMode, key, L"SOFTWARE\\Varnik\\DASHWERK_II\\Simplo Update",
                     L"SOFTWARE\\Varnik\\DASHWERK_II\\Kelvo Update");
}

void ForgetProductModeForTesting() { g_mode = g_nameMode = g_keyMode = kModeUnknown; }

}  // namespace kelvo
