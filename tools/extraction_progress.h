// How far UnZip has come while it runs on another thread: the library writes the members in
// the order of the archive's central directory, each to a file of its full size, so the sizes
// of those files say how many of the package's bytes are out. The member list is read with the
// library's own ZIP reader and name rules (linked into kelvo.exe); a file that was there before
// counts once it has changed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo_tool {

class ExtractionWatch {
 public:
  // Reads the members of `archive` and notes what their files are now; an archive that cannot
  // be read gives an empty list (the bar then only ends).
  explicit ExtractionWatch(const std::wstring& archive);

  // Looks at the files again: the share of the bytes written, 0 to 100.
  unsigned Percent();
  // UnZip has returned with every member done.
  void Complete() { done_ = members_.size(); }
  size_t files() const { return members_.size(); }
  size_t filesDone() const { return done_; }

 private:
  struct Member {
    std::wstring path;
    uint64_t size = 0;
    bool existed = false;
    uint64_t sizeBefore = 0;
    FILETIME writtenBefore = {};
  };
  std::vector<Member> members_;
  uint64_t total_ = 0;
  uint64_t doneBytes_ = 0;
  size_t done_ = 0;
};

}  // namespace kelvo_tool
