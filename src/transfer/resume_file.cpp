/*
 * Carries a resume record between memory and its small side file; the text form and its checks
 * belong to resume_record.h.
 */
#include "transfer/resume_file.h"

#include <windows.h>

#include "frame/win_handle.h"

namespace kelvo {

std::optional<ResumeRecord> ResumeFile::Read() const {
  UniqueFile file(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  char text[4096];
  DWORD got = 0;
  // A read that fills the buffer may have been cut short, so it counts as no record; text that
  // parses has at most 2048 bytes.
  if (!ReadFile(file.get(), text, sizeof text, &got, nullptr) || got == sizeof text) return std::nullopt;
  return ParseResumeRecord(std::string_view(text, got));
}

bool ResumeFile::Write(const ResumeRecord& record) const {
  const std::string text = FormatResumeRecord(record);
  bool written = false;
  {
    UniqueFile file(
        CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    written = file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
              put == text.size();
  }
  // The inner block has already closed the handle; it was opened without sharing, so deleting
  // would fail while it was open.
  if (!written) Remove();  // half a record is no record
  return written;
}

void ResumeFile::Remove() const noexcept { DeleteFileW(path_.c_str()); }

}  // namespace kelvo
