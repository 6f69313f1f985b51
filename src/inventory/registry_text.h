// Reading REG_SZ texts under HKEY_LOCAL_MACHINE with the capacity of a bounded buffer. A text
// ends at its first NUL or at the end of the stored data, whichever comes first, so a value
// stored without terminator reads correctly; a text that does not fit with its terminator in
// the capacity fails to read.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "frame/win_handle.h"

namespace kelvo {

// Opens HKLM\`path` with `access` (no registry-view flag); an empty key on failure.
UniqueRegKey OpenMachineKey(const wchar_t* path, REGSAM access);

struct RegistryText {
  std::wstring text;
  DWORD type = REG_NONE;
};

// The value `name` of `key` read with a buffer of `cbCapacity` bytes, with its stored type;
// nothing when the read fails or the text does not fit with its terminator.
std::optional<RegistryText> ReadRegistryText(HKEY key, const wchar_t* name, DWORD cbCapacity);

// ReadRegistryText that also requires the type REG_SZ.
std::optional<std::wstring> ReadRegistryString(HKEY key, const wchar_t* name, DWORD cbCapacity);

// Copies `text` and its terminator into `buffer`; the caller has checked that it fits.
void StoreText(const std::wstring& text, wchar_t* buffer);

// The name of subkey `index` of `key` (at most 255 characters, as the registry allows); false
// when the enumeration reports an error, normally that there are no more subkeys.
bool EnumerateSubkeyName(HKEY key, DWORD index, wchar_t (&name)[256]);

}  // namespace kelvo
