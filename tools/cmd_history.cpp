// kelvo history [--json]: the update history of this folder (log.xml beside kelvo.exe, the
// host program) as a table, read through the DLL's EnumerateLogList as a front end reads it.
#include <windows.h>

#include <string>
#include <vector>

#include "KelvoLIB.h"
#include "arguments.h"
#include "command.h"
#include "console.h"
#include "debug_lines.h"
#include "item_text.h"
#include "json_writer.h"
#include "kelvo_dll.h"
#include "table.h"

namespace {

using namespace kelvo_tool;
using EnumerateLogListFn = void(WINAPI*)(CLogItem**, int*);

// Builds one table row for each record, in the order of the block. RunHistory calls it only with a
// count above 0; the records stay owned by the caller.
std::wstring HistoryTable(const CLogItem* records, int count) {
  Table table({{L"Date"}, {L"Time"}, {L"Result"}, {L"Type"}, {L"Title", 12}, {L"Description", 12}});
  for (int i = 0; i < count; ++i) {
    const CLogItem& r = records[i];
    // Any nonzero status counts as success, the same test that the JSON output makes.
    table.Add({FieldText(r.szDate), FieldText(r.szTime), r.bStatus ? L"OK" : L"failed", ItemTypeName(r.bType),
               FieldText(r.m_szTitle), FieldText(r.m_szDescription)});
  }
  return table.ForOutput();
}

// Writes the same object shape on success and failure: with null records and count 0 the loop does
// not run and "records" is an empty array. The "error" key appears only when there is a text for
// it.
void PrintJson(const std::wstring& path, const CLogItem* records, int count, int exitCode, const std::wstring& error) {
  JsonWriter json;
  json.BeginObject().Field(L"command", L"history").Field(L"exitCode", exitCode).Field(L"file", path);
  if (!error.empty()) json.Field(L"error", error);
  json.Key(L"records").BeginArray();
  for (int i = 0; i < count; ++i) {
    const CLogItem& r = records[i];
    // Each record carries its type twice, as the display name and as the raw number, so a reader
    // of the JSON need not parse the name.
    json.BeginObject()
        .Field(L"date", FieldText(r.szDate))
        .Field(L"time", FieldText(r.szTime))
        .Field(L"ok", r.bStatus != 0)
        .Field(L"type", ItemTypeName(r.bType))
        .Field(L"typeCode", static_cast<int>(r.bType))
        .Field(L"title", FieldText(r.m_szTitle))
        .Field(L"description", FieldText(r.m_szDescription))
        .EndObject();
  }
  PrintOut(json.EndArray().EndObject().Text());
}

int RunHistory(const std::vector<std::wstring>& words) {
  Arguments arguments(words);
  const bool asJson = arguments.Flag(L"--json");
  if (!arguments.Problem().empty() || !arguments.Positional().empty())
    return UsageError(L"history", arguments.Problem());
  const std::wstring path = BesideProgram(L"log.xml");
  KelvoDll dll;
  // A DLL that did not load and an export that was not found both end as null, so one test below
  // covers both.
  const auto enumerate = dll.loaded() ? dll.Get<EnumerateLogListFn>("EnumerateLogList") : nullptr;
  if (!enumerate) {
    if (asJson) PrintJson(path, nullptr, 0, kFailed, L"KelvoLIB.dll cannot be used");
    return kFailed;
  }
  // Must exist before the library call, because the damage test below searches the lines written
  // during it.
  DebugLines lines;
  CLogItem* records = nullptr;
  int count = 0;
  enumerate(&records, &count);
  // Without a block the count cannot be trusted to match anything; zero keeps the loops from
  // reading through a null pointer.
  if (!records) count = 0;
  int exitCode = count > 0 ? kDone : kNothingToDo;
  std::wstring error;
  // No records alone is not an error. It counts as damage only when the file exists and the
  // library wrote a parsing line; a missing file keeps the code kNothingToDo.
  if (count == 0 && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && lines.Contains(L"XML Parsing"))
    error = path +
            L" cannot be read as a history: it is damaged. The library leaves it as it is; move it aside "
            L"to start a new history";
  // Replaces the kNothingToDo chosen above, so a damaged file is not mistaken for an empty
  // history.
  if (!error.empty()) exitCode = kFailed;
  // With --json an error travels inside the object on standard output; only the plain form uses
  // the error stream.
  if (asJson) {
    PrintJson(path, records, count, exitCode, error);
  } else if (!error.empty()) {
    PrintError(L"kelvo history: " + error + L"\n");
  } else if (count == 0) {
    // Tells an existing file without records from one that is not there; both return kNothingToDo.
    const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    PrintOut(exists ? L"No records in " + path + L" yet\n" : L"No update history yet: " + path + L" does not exist\n");
  } else {
    PrintOut(HistoryTable(records, count) + std::to_wstring(count) + (count == 1 ? L" record in " : L" records in ") +
             path + L"\n");
  }
  // The block is the caller's, from the process heap.
  if (records) HeapFree(GetProcessHeap(), 0, records);
  return exitCode;
}

}  // namespace

KELVO_COMMAND(L"history", L"[--json]", L"the update history (log.xml beside kelvo.exe) as a table",
              L"Lists the update history that the DLL keeps in log.xml beside kelvo.exe (the host program), through\n"
              L"EnumerateLogList as a front end reads it: date, time, result, type, title and description of every\n"
              L"installation, oldest first.\n"
              L"\n"
              L"  --json  write one JSON object instead (see the README).\n"
              L"\n"
              L"Exit codes: 0 records listed, 1 no history yet, 2 wrong usage, 3 failed (the DLL or a damaged\n"
              L"log.xml).\n",
              RunHistory);
