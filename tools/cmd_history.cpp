// kelvo history: the update history of this folder (log.xml beside kelvo.exe, the host
// program) as a table, read through the DLL's EnumerateLogList as a front end reads it.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "command.h"
#include "console.h"
#include "kelvo_dll.h"

namespace {

using EnumerateLogListFn = void(WINAPI*)(CLogItem**, int*);

constexpr size_t kTitleColumnMax = 40;

std::wstring TypeName(BYTE type) {
  switch (type) {
    case ITEMTYPE_NONE:
      return L"none";
    case ITEMTYPE_BIOS:
      return L"BIOS";
    case ITEMTYPE_DRIVER:
      return L"driver";
    case ITEMTYPE_AP:
      return L"AP";
    case ITEMTYPE_HOTFIX:
      return L"Hotfix";
    default:
      return std::to_wstring(type);
  }
}

std::wstring Padded(std::wstring text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), L' ');
  return text + L"  ";
}

// A field's text up to its terminator, never past the field.
template <size_t N>
std::wstring FieldText(const WCHAR (&field)[N]) {
  return std::wstring(field, std::find(field, field + N, L'\0'));
}

void PrintTable(const CLogItem* records, int count) {
  size_t title_width = 5;
  for (int i = 0; i < count; ++i) title_width = std::max(title_width, FieldText(records[i].m_szTitle).size());
  title_width = std::min(title_width, kTitleColumnMax);
  std::wstring table = Padded(L"Date", 10) + Padded(L"Time", 8) + Padded(L"Result", 6) + Padded(L"Type", 6) +
                       Padded(L"Title", title_width) + L"Description\n";
  for (int i = 0; i < count; ++i) {
    const CLogItem& r = records[i];
    table += Padded(FieldText(r.szDate), 10) + Padded(FieldText(r.szTime), 8) +
             Padded(r.bStatus ? L"OK" : L"failed", 6) + Padded(TypeName(r.bType), 6) +
             Padded(FieldText(r.m_szTitle), title_width) + FieldText(r.m_szDescription) + L"\n";
  }
  kelvo_tool::PrintOut(table);
}

std::wstring HistoryPath() {
  wchar_t path[1024] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  std::wstring folder(path, n < 1024 ? n : 0);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"log.xml";
}

int RunHistory(const std::vector<std::wstring>& args) {
  if (!args.empty()) {
    kelvo_tool::PrintError(L"usage: kelvo history\n");
    return 2;
  }
  kelvo_tool::KelvoDll dll;
  if (!dll.loaded()) return 1;
  const auto enumerate = dll.Get<EnumerateLogListFn>("EnumerateLogList");
  if (!enumerate) return 1;

  CLogItem* records = nullptr;
  int count = 0;
  enumerate(&records, &count);
  const std::wstring path = HistoryPath();
  if (!records || count <= 0) {
    const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    kelvo_tool::PrintOut(exists ? L"No records can be read from " + path + L"\n"
                                : L"No update history yet: " + path + L" does not exist\n");
    return 0;
  }
  PrintTable(records, count);
  kelvo_tool::PrintOut(std::to_wstring(count) + (count == 1 ? L" record in " : L" records in ") + path + L"\n");
  // The block is the caller's, from the process heap.
  HeapFree(GetProcessHeap(), 0, records);
  return 0;
}

}  // namespace

KELVO_COMMAND(L"history", L"", L"list the update history (log.xml beside kelvo.exe) as a table", RunHistory);
