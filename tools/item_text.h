// How kelvo.exe writes the fields of the library's records: type names as the catalogue
// writes them, sizes, state codes, and a record field's text up to its terminator.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "KelvoLIB.h"
#include "json_writer.h"

namespace kelvo_tool {

// "BIOS", "driver", "AP", "Hotfix", "none" for 0, else the number.
std::wstring ItemTypeName(unsigned type);

// "512 B", "3.0 KiB", "30.0 MiB".
std::wstring SizeText(uint64_t bytes);

// A state code as eight hex digits: 0x80000008.
std::wstring HexCode(LONG code);

// A field's text up to its terminator, never past the field.
template <size_t N>
std::wstring FieldText(const WCHAR (&field)[N]) {
  return std::wstring(field, std::find(field, field + N, L'\0'));
}

// The members of an update's JSON object (see the README's kelvo.exe section).
void WriteUpdateMembers(JsonWriter& json, const CUpdateItem& item);

// The path of `name` in kelvo.exe's own folder.
std::wstring BesideProgram(const std::wstring& name);

}  // namespace kelvo_tool
