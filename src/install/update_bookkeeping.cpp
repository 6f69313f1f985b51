/*
 * Records installation results under HKEY_LOCAL_MACHINE, with the text values of both functions
 * going through SetText. A failed text write is reported and passed over, so the values after it
 * are still attempted. The two differ on a key that does not open: SetSelfUpdating gives up, while
 * SetHotfixData tries to create it.
 */
#include "install/update_bookkeeping.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "frame/debug_output.h"
#include "frame/library_state.h"
#include "frame/win_handle.h"
#include "inventory/product_mode.h"
#include "inventory/registry_text.h"

namespace kelvo {
namespace {

constexpr wchar_t kHotfixKey[] = L"SOFTWARE\\Varnik\\Hotfix";
constexpr size_t kMaxHotfixKeyPath = 254;

// A REG_SZ value written with its terminator.
void SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
  if (!text) text = L"";
  // The size counts the terminator: "1.2" gives (3 + 1) * 2 = 8 bytes.
  const DWORD cb = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
  const LONG result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), cb);
  if (result != ERROR_SUCCESS) SendDebugString(L"cannot write the registry value %s (error %ld)\r\n", name, result);
}

}  // namespace

void SetSelfUpdating(const wchar_t* szLastVersion, const wchar_t* szSource) {
  const UniqueRegKey product = OpenMachineKey(Return_REG_PROPERTY(), KEY_SET_VALUE);
  if (!product) {
    SendDebugString(L"SetSelfUpdating: the key HKLM\\%s cannot be opened\r\n", Return_REG_PROPERTY());
    return;
  }
  SetText(product.get(), L"SelfUpdating", szLastVersion);
  SetText(product.get(), L"Source", szSource);
  // When this does not hold, a "Mode" value already under the key stays as it is.
  if (szSource && *szSource && Library().m_dwOption == 1) {
    const DWORD mode = 1;
    RegSetValueExW(product.get(), L"Mode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
  }
  RegDeleteValueW(product.get(), L"Path");
}

void SetHotfixData(const wchar_t* szTitle, const wchar_t* szVersion) {
  const std::wstring path = std::wstring(kHotfixKey) + L"\\" + (szTitle ? szTitle : L"");
  // The fixed key and its backslash take 23 characters, so a title of up to 231 passes.
  if (!szTitle || !*szTitle || path.size() > kMaxHotfixKeyPath) {
    SendDebugString(L"SetHotfixData: no key for the hotfix title \"%s\"; its version is not recorded\r\n",
                    szTitle ? szTitle : L"");
    return;
  }
  UniqueRegKey key = OpenMachineKey(path.c_str(), KEY_SET_VALUE);
  if (!key) {
    HKEY created = nullptr;
    // Missing parent keys are created along with the last one.
    const LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_SET_VALUE, nullptr, &created, nullptr);
    if (result != ERROR_SUCCESS) {
      SendDebugString(L"SetHotfixData: cannot create HKLM\\%s (error %ld)\r\n", path.c_str(), result);
      return;
    }
    // The raw handle passes to `key`, which closes it on every return.
    key.reset(created);
  }
  SetText(key.get(), L"Version", szVersion);
}

}  // namespace kelvo
