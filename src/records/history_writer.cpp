#include <windows.h>

#include <ctime>
#include <new>
#include <string>

#include "frame/debug_output.h"
#include "frame/module_paths.h"
#include "frame/win_handle.h"
#include "records/file_bytes.h"
#include "records/history_format.h"
#include "records/history_log.h"

namespace kelvo {
namespace {

// Another writer holds log.xml only for the few writes of one record.
constexpr DWORD kHeldRetryMs = 2000;
constexpr DWORD kHeldRetryPauseMs = 50;

// Opens (or creates) log.xml for appending, letting readers in meanwhile. A file held by
// another writer is tried again until the retry time is up.
UniqueFile OpenForAppend(const std::wstring& path, bool& existed) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Read access too: the writer checks the file's last line before it appends.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = GetLastError();
    if (file) {
      existed = error == ERROR_ALREADY_EXISTS;
      return file;
    }
    if (error != ERROR_SHARING_VIOLATION || GetTickCount() - start >= kHeldRetryMs) {
      SendDebugString(L"WriteLog: cannot open %s (error %u), the record is lost\r\n", path.c_str(),
                      static_cast<unsigned>(error));
      return file;
    }
    Sleep(kHeldRetryPauseMs);
  }
}

bool WriteText(HANDLE file, std::u16string_view text) {
  const std::string bytes = Utf16LeBytes(text);
  return WriteAll(file, bytes.data(), bytes.size());
}

bool WriteSync(HANDLE file, uint8_t digit) { return SeekTo(file, kLogSyncOffset) && WriteAll(file, &digit, 1); }

// A new or emptied file: the byte-order mark and the opening line, sync 1.
bool WriteHeader(HANDLE file) {
  static const uint8_t kMark[2] = {0xFF, 0xFE};
  return SeekTo(file, 0) && SetEndOfFile(file) && WriteAll(file, kMark, sizeof kMark) &&
         WriteText(file, kLogOpeningLine);
}

// Where the new record line goes in an existing file: onto the closing line, or, in a file
// that does not end with one, behind its last complete record line.
bool FindAppendOffset(HANDLE file, uint64_t size, uint64_t& offset) {
  std::string tail;
  if (!ReadBytesAt(file, size - kLogClosingBytes, kLogClosingBytes, tail)) return false;
  if (IsLogClosingLine(reinterpret_cast<const uint8_t*>(tail.data()), tail.size())) {
    offset = size - kLogClosingBytes;
    return true;
  }
  if (size > SIZE_MAX) return false;
  std::string all;
  if (!ReadBytesAt(file, 0, static_cast<size_t>(size), all)) return false;
  offset = PlanLogRepair(reinterpret_cast<const uint8_t*>(all.data()), all.size()).offset;
  return true;
}

// Marks the file as being written (sync 1) and moves to where the record goes.
bool StartAppend(HANDLE file, bool existed) {
  if (!existed) return WriteHeader(file);
  uint64_t size = 0;
  if (!FileSize(file, size)) return false;
  // Too short for the opening line: nothing in it can be a record.
  if (size < kLogHeaderBytes) return WriteHeader(file);
  uint64_t offset = 0;
  return WriteSync(file, kLogSyncWriting) && FindAppendOffset(file, size, offset) && SeekTo(file, offset);
}

}  // namespace

std::wstring LogFilePath() {
  const std::wstring folder = HostProgramFolder();
  return folder.empty() ? std::wstring() : folder + L"\\log.xml";
}

void WriteLog(int blSuccess, const wchar_t* sDescription, int nType, const wchar_t* sTitle) {
  const std::wstring path = LogFilePath();
  if (path.empty()) return;
  try {
    bool existed = false;
    UniqueFile file = OpenForAppend(path, existed);
    if (!file || !StartAppend(file.get(), existed)) return;
    // The format's time is signed 32-bit seconds since 1970 (UTC).
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    const std::u16string line =
        FormatLogRecordLine(now, blSuccess, nType, sTitle ? reinterpret_cast<const char16_t*>(sTitle) : u"",
                            sDescription ? reinterpret_cast<const char16_t*>(sDescription) : u"");
    // A failed write stops the append: the file keeps sync 1 and the next append repairs it.
    // Cutting behind the closing line drops what is left of a damaged tail.
    if (!WriteText(file.get(), line) || !WriteText(file.get(), kLogClosingLine) || !SetEndOfFile(file.get())) return;
    if (!WriteSync(file.get(), kLogSyncComplete)) return;
    FlushFileBuffers(file.get());
  } catch (const std::bad_alloc&) {
    SendDebugString(L"WriteLog: out of memory, the record is lost\r\n");
  }
}

void RecordUpdateAttempt(bool success, std::u16string_view friendlyTitle, std::u16string_view description, int type) {
  try {
    const std::u16string title = EscapeForLog(friendlyTitle);
    const std::u16string text = EscapeForLog(description);
    WriteLog(success ? 1 : 0, reinterpret_cast<const wchar_t*>(text.c_str()), type,
             reinterpret_cast<const wchar_t*>(title.c_str()));
  } catch (const std::bad_alloc&) {
    SendDebugString(L"WriteLog: out of memory, the record is lost\r\n");
  }
}

}  // namespace kelvo
