/*
 * Opens machine keys and reads their values and subkey names into buffers of bounded size. A value
 * is fetched in one query, cut at its first NUL and refused when no room is left for a terminator;
 * ReadRegistryString adds the type check to that.
 */
#include "inventory/registry_text.h"

#include <cstring>
#include <vector>

namespace kelvo {

UniqueRegKey OpenMachineKey(const wchar_t* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &key) != ERROR_SUCCESS) return UniqueRegKey();
  return UniqueRegKey(key);
}

std::optional<RegistryText> ReadRegistryText(HKEY key, const wchar_t* name, DWORD cbCapacity) {
  const DWORD units = cbCapacity / sizeof(wchar_t);
  if (units == 0) return std::nullopt;
  std::vector<wchar_t> data(units, L'\0');
  DWORD cb = units * sizeof(wchar_t);
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &cb) != ERROR_SUCCESS)
    return std::nullopt;
  // An odd last byte is dropped, as it makes no whole character.
  const DWORD stored_units = cb / sizeof(wchar_t);
  DWORD length = 0;
  while (length < stored_units && data[length] != L'\0') ++length;
  // With 200 bytes there are 100 units: 99 characters pass, while 100 stored without a terminator
  // are refused here.
  if (length >= units) return std::nullopt;  // no room left for the terminator
  return RegistryText{std::wstring(data.data(), length), type};
}

std::optional<std::wstring> ReadRegistryString(HKEY key, const wchar_t* name, DWORD cbCapacity) {
  std::optional<RegistryText> value = ReadRegistryText(key, name, cbCapacity);
  if (!value || value->type != REG_SZ) return std::nullopt;
  return std::move(value->text);
}

void StoreText(const std::wstring& text, wchar_t* buffer) {
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

bool EnumerateSubkeyName(HKEY key, DWORD index, wchar_t (&name)[256]) {
  // Counted in characters with the terminator: 255 + 1.
  DWORD length = 256;
  return RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace kelvo
