#include "records/feedback_file.h"

#include <windows.h>

#include <string>

#include "KelvoLIB.h"
#include "frame/debug_output.h"
#include "frame/export_guard.h"
#include "frame/file_names.h"
#include "frame/input_limits.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "frame/win_handle.h"
#include "identity/dmi_info.h"
#include "records/catalogue_decrypt.h"
#include "records/container.h"
#include "records/file_bytes.h"

namespace kelvo {
namespace {

constexpr wchar_t kLastLine[] = L"</product>\r\n";
constexpr LONGLONG kLastLineBytes = (sizeof kLastLine) - sizeof(wchar_t);  // 24
constexpr wchar_t kByteOrderMark[] = L"\xFEFF";

// How long a writer waits for another one, in this process or another, to finish its line.
constexpr DWORD kLockWaitMs = 30000;
constexpr DWORD kLockRetryMs = 10;

struct FeedbackFiles {
  std::wstring feedback;  // <model>.fbk
  std::wstring leftover;  // <model>.raw, the plain file an interrupted call of an earlier writer left
  std::wstring lock;      // <model>.fbk.lock, held by the one writer at work
};

FeedbackFiles FilesIn(const std::wstring& folder) {
  const std::wstring base = folder + L"\\" + FeedbackBaseName(Library().m_sModelName);
  return {base + L".fbk", base + L".raw", base + L".fbk.lock"};
}

// Takes the lock of one feedback file: the lock file opened by one writer alone, removed by
// the system as soon as its writer lets go or ends, however it ends. Waits while another
// writer holds it; an empty handle when the wait is over or the file cannot be made.
UniqueFile LockFeedbackFile(const std::wstring& lock) {
  const DWORD start = GetTickCount();
  for (;;) {
    UniqueFile held(CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    const DWORD error = GetLastError();
    // Another writer holds the lock file, or has just let go of it and the system is removing
    // it (access is denied to a file whose deletion is pending; a folder that denies access
    // has no lock file at all).
    const bool held_by_another =
        error == ERROR_SHARING_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (held || !held_by_another || GetTickCount() - start >= kLockWaitMs) {
      SetLastError(error);
      return held;
    }
    Sleep(kLockRetryMs);
  }
}

// The size of the file `path` when it is a file, not a folder.
bool FileOfSize(const std::wstring& path, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool WriteText(HANDLE file, const std::wstring& text) {
  return WriteAll(file, text.data(), text.size() * sizeof(wchar_t));
}

// Opens (or creates) the plain file and writes the new line over its last line: a file too
// short to hold a last line starts afresh with the byte-order mark and the first line.
bool AppendLine(const std::wstring& plain, const wchar_t* itemPath) {
  UniqueFile file(
      CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) return false;
  std::wstring text;
  LARGE_INTEGER position = {};
  if (size.QuadPart >= kLastLineBytes) {
    position.QuadPart = size.QuadPart - kLastLineBytes;
  } else {
    text = std::wstring(kByteOrderMark) + L"<product name=\"" + Library().m_sModelName + L"\">\r\n";
  }
  text += L"<zip-path> " + std::wstring(itemPath) + L" </zip-path>\r\n" + kLastLine;
  return SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN) && WriteText(file.get(), text) &&
         SetEndOfFile(file.get()) && FlushFileBuffers(file.get());
}

// One line, written while this writer alone holds the feedback file's lock: the current
// content is deciphered into a plain work file of this call's own, the line appended, and the
// whole enciphered into a second work file that replaces the feedback file in one rename.
// Whatever fails before that rename leaves the feedback file as it was.
int WriteLocked(const FeedbackFiles& files, const ContainerKey& key, const wchar_t* itemPath) {
  const std::wstring plain = WorkFileBeside(files.leftover);
  bool continuesLeftover = false;
  const auto fail = [&](const wchar_t* what) {
    SendDebugString(L"WriteFeedbackFile: %s (error %u); %s is unchanged\r\n", what,
                    static_cast<unsigned>(GetLastError()), files.feedback.c_str());
    DeleteFileW(plain.c_str());
    return 0;
  };
  uint64_t size = 0;
  const bool existing = FileOfSize(files.feedback, size);
  // A plain file without a feedback file is what an interrupted call of an earlier writer
  // left: it holds the lines recorded so far and is continued.
  if (!existing && FileOfSize(files.leftover, size)) continuesLeftover = true;
  if (size > kMaxFeedbackBytes) {
    SendDebugString(
        L"WriteFeedbackFile: %s holds %I64u bytes, more than the %I64u bytes of a feedback file; the "
        L"line is not written\r\n",
        existing ? files.feedback.c_str() : files.leftover.c_str(), size, kMaxFeedbackBytes);
    return 0;
  }
  if (existing && !DecryptFileW(key.szProgramEncrypt, key.szPassword, files.feedback.c_str(), plain.c_str()))
    return fail(L"the feedback file cannot be deciphered");
  if (continuesLeftover && !CopyFileW(files.leftover.c_str(), plain.c_str(), FALSE))
    return fail(L"the plain file an interrupted call left cannot be read");
  if (!AppendLine(plain, itemPath)) return fail(L"the plain copy cannot be written");
  if (!EncryptFileW(key.szProgramEncrypt, key.szPassword, plain.c_str(), files.feedback.c_str(),
                    ContainerWrite::kReplace))
    return fail(L"the new content cannot be enciphered into it");
  DeleteFileW(plain.c_str());
  if (continuesLeftover) DeleteFileW(files.leftover.c_str());
  return 1;
}

int WriteFeedback(const std::wstring& folder, const wchar_t* itemPath) {
  if (!itemPath || folder.empty()) return 0;
  // The model name names the file. Without one (no identity getter has run, nothing was
  // set), the identity is read from the firmware first, as the getters read it.
  if (Library().m_sModelName.empty()) ReadIdentity();
  const FeedbackFiles files = FilesIn(folder);
  ContainerKey key;
  if (!PrepareContainerKey(key)) return 0;
  const UniqueFile lock = LockFeedbackFile(files.lock);
  if (!lock) {
    SendDebugString(L"WriteFeedbackFile: %s cannot be taken (error %u); the line is not written\r\n",
                    files.lock.c_str(), static_cast<unsigned>(GetLastError()));
    return 0;
  }
  return WriteLocked(files, key, itemPath);
}

}  // namespace

std::wstring FeedbackBaseName(const std::wstring& model) {
  std::wstring base = model;
  for (wchar_t& c : base)
    if (c < 0x20 || wcschr(L"/\\:*?\"<>|", c)) c = L'_';
  // COM1.fbk would open the serial port: a device name gets a "_" in front.
  if (IsReservedDeviceName(std::u16string_view(reinterpret_cast<const char16_t*>(base.c_str()), base.size())))
    base.insert(0, 1, L'_');
  return base;
}

int WriteFeedbackFileToSystemDrive(const wchar_t* lpszItemPath) {
  return GuardExport(L"WriteFeedbackFileToSystemDrive", 0, [lpszItemPath] {
    wchar_t drive[260] = {};
    const DWORD n = GetEnvironmentVariableW(L"SystemDrive", drive, 260);
    if (n == 0 || n >= 260) {
      SendDebugString(L"WriteFeedbackFileToSystemDrive: SystemDrive is not set\r\n");
      return 0;
    }
    std::wstring folder(drive, n);
    const size_t slash = folder.find_last_of(L'\\');
    if (slash != std::wstring::npos) folder.resize(slash);
    return WriteFeedback(folder, lpszItemPath);
  });
}

}  // namespace kelvo

extern "C" int WINAPI WriteFeedbackFile(LPCWSTR lpszItemPath) {
  return kelvo::GuardExport(L"WriteFeedbackFile", 0,
                            [lpszItemPath] { return kelvo::WriteFeedback(kelvo::HostProgramFolder(), lpszItemPath); });
}
