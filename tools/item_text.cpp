/*
 * Turns record fields into text for people and for JSON, and finds paths in the program's folder.
 */
#include "item_text.h"

#include <cwchar>

namespace kelvo_tool {

// A type past the table is written as its number, so 7 gives "7" and no read goes beyond the five
// names.
std::wstring ItemTypeName(unsigned type) {
  static const wchar_t* const kNames[] = {L"none", L"BIOS", L"driver", L"AP", L"Hotfix"};
  return type < 5 ? kNames[type] : std::to_wstring(type);
}

// The unit is chosen before rounding: 1536 gives "1.5 KiB", while 1048575, one byte short of a
// MiB, gives "1024.0 KiB".
std::wstring SizeText(uint64_t bytes) {
  wchar_t text[32];
  if (bytes < 1024)
    std::swprintf(text, 32, L"%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::swprintf(text, 32, L"%.1f KiB", bytes / 1024.0);
  else
    std::swprintf(text, 32, L"%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

std::wstring HexCode(LONG code) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// Writes members only: the caller must have an object open and must close it, and may add members
// of its own.
void WriteUpdateMembers(JsonWriter& json, const CUpdateItem& item) {
  json.Field(L"title", FieldText(item.m_szTitle))
      .Field(L"friendlyTitle", FieldText(item.m_szFriendlyTitle))
      .Field(L"type", ItemTypeName(item.m_bType))
      .Field(L"typeCode", static_cast<int>(item.m_bType))
      .Field(L"version", FieldText(item.m_szVersion))
      .Field(L"installedVersion", FieldText(item.m_szInstalledVersion))
      .Field(L"description", FieldText(item.m_szDescription))
      .Field(L"size", static_cast<int64_t>(item.m_dwSize))
      .Field(L"index", static_cast<int64_t>(item.m_nIndex))
      .Field(L"reboot", item.m_blNeedReboot != 0)
      .Field(L"downgradable", item.m_blDowngradable != 0)
      .Field(L"forceUpdate", item.m_blForceUpdate != 0)
      .Field(L"zipPath", FieldText(item.m_szPath));
  json.Key(L"dependsOn").BeginArray();
  for (INT32 n : item.m_nDependence)
    if (n != 0) json.Number(n);
  json.EndArray();
  json.Key(L"hardwareIds").BeginArray();
  // The count comes from the record, so it is held to 0 to 128 before it indexes the array: -1
  // lists nothing and 300 lists 128.
  const INT32 ids = std::min<INT32>(std::max<INT32>(item.m_ahWInfoCount, 0), 128);
  for (INT32 i = 0; i < ids; ++i) json.String(FieldText(item.m_aHWInfo[i].m_szHWID));
  json.EndArray();
}

std::wstring BesideProgram(const std::wstring& name) {
  wchar_t path[1024] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  // A return value equal to the buffer size means the path was cut. It is then treated as empty,
  // as on failure, find_last_of gives npos, npos + 1 wraps to 0, and the bare `name` is returned.
  const std::wstring program(path, n < 1024 ? n : 0);
  return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

}  // namespace kelvo_tool
