// The side file that keeps a partly downloaded file's resume record (resume_record.h): the
// download's own name with ".kelvo-resume" added, in the same folder, so whoever continues
// the download finds it, and so it goes wherever the partial file goes. A plain file works on
// every file system (alternate data streams do not exist on FAT volumes, network shares or
// under Wine). It is written when a body starts and removed once the file is complete or
// deleted.
#pragma once

#include <optional>
#include <string>

#include "transfer/resume_record.h"

namespace kelvo {

class ResumeFile {
 public:
  explicit ResumeFile(const std::wstring& downloadPath) : path_(downloadPath + L".kelvo-resume") {}

  const std::wstring& path() const noexcept { return path_; }
  // The record, or nothing when the file is missing, too large or not a record.
  std::optional<ResumeRecord> Read() const;
  // Replaces the file with `record`; false when it could not be written whole.
  bool Write(const ResumeRecord& record) const;
  // Removes the file if it is there.
  void Remove() const noexcept;

 private:
  std::wstring path_;
};

}  // namespace kelvo
