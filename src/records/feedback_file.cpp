#include "records/feedback_file.h"

#include <windows.h>

#include <exception>
#include <string>

#include "KelvoLIB.h"
#include "frame/ansi.h"
#include "frame/debug_output.h"
#include "frame/library_state.h"
#include "frame/module_paths.h"
#include "frame/win_handle.h"
#include "records/catalogue_decrypt.h"
#include "records/container.h"

namespace kelvo {
namespace {

constexpr wchar_t kLastLine[] = L"</product>\r\n";
constexpr LONGLONG kLastLineBytes = (sizeof kLastLine) - sizeof(wchar_t);  // 24
constexpr wchar_t kByteOrderMark[] = L"\xFEFF";

struct FeedbackFiles {
  std::wstring feedback;  // <model>.fbk
  std::wstring plain;     // <model>.raw
  std::wstring staged;    // the enciphered new content, until it replaces the feedback file
};

FeedbackFiles FilesIn(const std::wstring& folder) {
  const std::wstring base = folder + L"\\" + FeedbackBaseName(Library().m_sModelName);
  return {base + L".fbk", base + L".raw", base + L".fbk.new"};
}

bool WriteText(HANDLE file, const std::wstring& text) {
  const size_t bytes = text.size() * sizeof(wchar_t);
  if (bytes > MAXDWORD) return false;
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(bytes), &written, nullptr) && written == bytes;
}

// Opens (or creates) the plain file and writes the new line over its last line: a file too
// short to hold a last line starts afresh with the byte-order mark and the first line.
bool AppendLine(const std::wstring& plain, const wchar_t* itemPath) {
  UniqueFile file(
      CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    SendDebugString(L"WriteFeedbackFile: cannot open %s (error %lu)\r\n", plain.c_str(), GetLastError());
    return false;
  }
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

int WriteFeedback(const std::wstring& folder, const wchar_t* itemPath) {
  if (!itemPath || folder.empty()) return 0;
  const FeedbackFiles files = FilesIn(folder);
  ContainerInputs inputs;
  char szStagedFile[1024];
  if (!PrepareContainerInputs(files.feedback.c_str(), files.plain.c_str(), inputs)) return 0;
  if (!ToAnsiBuffer(files.staged.c_str(), szStagedFile) || !inputs.szCryptFile[0] || !inputs.szRawFile[0]) {
    SendDebugString(L"WriteFeedbackFile: the path %s is too long\r\n", files.staged.c_str());
    return 0;
  }
  const bool existing = FileFound(files.feedback.c_str());
  // A plain file without a feedback file is what an interrupted call left: it holds the lines
  // recorded so far and is continued, and kept when this call fails.
  const bool plainIsCopy = existing || !FileFound(files.plain.c_str());
  const auto fail = [&](const wchar_t* what) {
    SendDebugString(L"WriteFeedbackFile: %s; %s is unchanged\r\n", what, files.feedback.c_str());
    DeleteFileW(files.staged.c_str());
    if (plainIsCopy) DeleteFileW(files.plain.c_str());
    return 0;
  };
  if (existing && !DecryptFileW(inputs.szProgramEncrypt, inputs.szPassword, inputs.szCryptFile, inputs.szRawFile))
    return fail(L"the feedback file cannot be deciphered");
  if (!AppendLine(files.plain, itemPath)) return fail(L"the plain file cannot be written");
  if (!EncryptFileW(inputs.szProgramEncrypt, inputs.szPassword, inputs.szRawFile, szStagedFile))
    return fail(L"the new content cannot be enciphered");
  if (!MoveFileExW(files.staged.c_str(), files.feedback.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(L"the feedback file cannot be replaced");
  DeleteFileW(files.plain.c_str());
  return 1;
}

int WriteFeedbackNoThrow(const std::wstring& folder, const wchar_t* itemPath) noexcept {
  try {
    return WriteFeedback(folder, itemPath);
  } catch (const std::exception&) {
    SendDebugString(L"WriteFeedbackFile: out of memory\r\n");
    return 0;
  }
}

}  // namespace

std::wstring FeedbackBaseName(const std::wstring& model) {
  std::wstring base = model;
  for (wchar_t& c : base)
    if (c < 0x20 || wcschr(L"/\\:*?\"<>|", c)) c = L'_';
  return base;
}

int WriteFeedbackFileToSystemDrive(const wchar_t* lpszItemPath) {
  wchar_t drive[260] = {};
  const DWORD n = GetEnvironmentVariableW(L"SystemDrive", drive, 260);
  if (n == 0 || n >= 260) {
    SendDebugString(L"WriteFeedbackFileToSystemDrive: SystemDrive is not set\r\n");
    return 0;
  }
  std::wstring folder(drive, n);
  const size_t slash = folder.find_last_of(L'\\');
  if (slash != std::wstring::npos) folder.resize(slash);
  return WriteFeedbackNoThrow(folder, lpszItemPath);
}

}  // namespace kelvo

extern "C" int WINAPI WriteFeedbackFile(LPCWSTR lpszItemPath) {
  return kelvo::WriteFeedbackNoThrow(kelvo::HostProgramFolder(), lpszItemPath);
}
