// EnumerateLogList: the update history handed to the caller.
#include <windows.h>

#include <new>
#include <string>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/handout.h"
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

// Reads and parses log.xml; false, with the debug lines saying why, when it is no document.
bool LoadHistory(const std::wstring& path, XmlDocument& doc) {
  // Writers may open the file while it is read; they never shorten what is stored.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  uint64_t size = 0;
  std::string bytes;
  if (!file || !FileSize(file.get(), size) || size > SIZE_MAX ||
      !ReadBytesAt(file.get(), 0, static_cast<size_t>(size), bytes)) {
    SendDebugString(L"Cannot read %s (error %u)\r\n", path.c_str(), static_cast<unsigned>(GetLastError()));
    return false;
  }
  if (doc.LoadBytes(bytes.data(), bytes.size())) return true;
  const XmlParseError& error = doc.error();
  SendDebugString(L"XML Parsing Error 0x%.8X on line %d, position %d\r\n", error.code, error.line, error.position);
  SendDebugString(L"Reason : %s\r\n", reinterpret_cast<const wchar_t*>(error.reason.c_str()));
  return false;
}

void ListHistory(::CLogItem** pLogItem, int* count) {
  const std::wstring path = LogFilePath();
  if (path.empty() || !FileFound(path.c_str())) return;
  XmlDocument doc;
  if (LoadHistory(path, doc)) {
    // Neither a root other than "logs" nor an empty root is a history: nothing is handed out.
    if (!ReadLogItems(doc, ToLocalTime, Library().m_aLogItem)) return;
  }
  // A document that did not load hands out the records of the last listing, if any.
  HandOut(Library().m_aLogItem, pLogItem, count, L"EnumerateLogList");
}

}  // namespace
}  // namespace kelvo

extern "C" void WINAPI EnumerateLogList(CLogItem** pLogItem, int* count) {
  try {
    kelvo::ListHistory(pLogItem, count);
  } catch (const std::bad_alloc&) {
    kelvo::SendDebugString(L"EnumerateLogList: out of memory\r\n");
  }
}
