// EnumerateLogList: the update history handed to the caller.
#include <windows.h>

#include <string>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/handout.h"
#include "frame/input_limits.h"
#include "frame/library_state.h"
#include "frame/record_layout.h"
#include "frame/win_handle.h"
#include "frame/xml_document.h"
#include "records/catalogue_decrypt.h"
#include "records/file_bytes.h"
#include "records/history_log.h"
#include "records/history_reader.h"

namespace kelvo {
namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// Local time of the zone in force, with the daylight rule of the record's own date.
bool ToLocalTime(int64_t seconds, LocalDateTime& out) {
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(seconds + kSecondsFrom1601To1970) * 10000000ULL;
  const FILETIME utc_file = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utc_file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
  out = LocalDateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return true;
}

void ReportParseError(const XmlParseError& error) {
  SendDebugString(L"XML Parsing Error 0x%.8X on line %d, position %d\r\n", error.code, error.line, error.position);
  SendDebugString(L"Reason : %s\r\n", reinterpret_cast<const wchar_t*>(error.reason.c_str()));
}

// The hand-out rule for history entries: full CLogItem records, in list order, in one new
// block from the process heap.
void HandOutLogEntries(const LogEntryList& list, ::CLogItem** out, int* count) {
  if (list.empty() || count == nullptr || out == nullptr) return;
  void* block = AllocateHandOut(list.size(), sizeof(CLogItem), L"EnumerateLogList");
  if (!block) return;
  auto* records = static_cast<CLogItem*>(block);  // zeroed
  for (size_t i = 0; i < list.size(); ++i) list.ExpandInto(i, records[i]);
  *count = static_cast<int>(list.size());
  *out = static_cast<::CLogItem*>(block);
}

// log.xml read where it lies; writers may open it meanwhile, and never shorten what is stored.
class FileSource : public HistorySource {
 public:
  FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() override { return size_; }
  bool ReadAt(uint64_t offset, size_t count, unsigned char* out) override {
    return ReadExactlyAt(file_, offset, count, out);
  }

 private:
  HANDLE file_;
  uint64_t size_;
};

// Reads the history into `list`; nothing, with the debug lines saying why, when log.xml
// cannot be read or is larger than the library reads.
HistoryReading ReadHistory(const std::wstring& path, LogEntryList& list) {
  const UniqueFile file =
      OpenDiskFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, L"EnumerateLogList");
  uint64_t size = 0;
  HistoryReading reading;
  if (!file || !FileSize(file.get(), size)) {
    reading.readFailed = true;
  } else if (size > kMaxHistoryBytes) {
    SendDebugString(
        L"EnumerateLogList: %s holds %I64u bytes, more than the %I64u bytes the library reads; it is "
        L"left unread\r\n",
        path.c_str(), size, kMaxHistoryBytes);
    return reading;
  } else {
    FileSource source(file.get(), size);
    reading = ReadHistoryFile(source, ToLocalTime, list);
  }
  if (reading.readFailed)
    SendDebugString(L"EnumerateLogList: cannot read %s (error %u)\r\n", path.c_str(),
                    static_cast<unsigned>(GetLastError()));
  return reading;
}

void ListHistory(::CLogItem** pLogItem, int* count) {
  const std::wstring path = LogFilePath();
  if (path.empty() || !FileFound(path.c_str())) return;
  LogEntryList& list = Library().m_aLogItem;
  const HistoryReading reading = ReadHistory(path, list);
  switch (reading.outcome) {
    case HistoryOutcome::kRead:
      break;
    // Neither a root other than "logs" nor a root without records is a history.
    case HistoryOutcome::kNoHistory:
      return;
    case HistoryOutcome::kRepaired:
      ReportParseError(reading.error);
      SendDebugString(L"EnumerateLogList: %s was cut short; the %u complete records before the cut are listed\r\n",
                      path.c_str(), static_cast<unsigned>(list.size()));
      break;
    // A file that did not load hands out the records of the last listing, if any.
    case HistoryOutcome::kUnreadable:
      if (!reading.readFailed) ReportParseError(reading.error);
      break;
  }
  HandOutLogEntries(list, pLogItem, count);
}

}  // namespace
}  // namespace kelvo

extern "C" void WINAPI EnumerateLogList(CLogItem** pLogItem, int* count) {
  kelvo::GuardExport(L"EnumerateLogList", [pLogItem, count] { kelvo::ListHistory(pLogItem, count); });
}
