// The folder a package is unpacked into (the archive's own) and the paths of its members
// there: folders on the way are made once per extraction, and every path is checked as the
// platform resolves it, so a member that names a device or climbs out is never written.
#pragma once

#include <string>
#include <unordered_set>

#include "install/zip_member_name.h"

namespace kelvo {

class ExtractionFolder {
 public:
  // The folder of `archive`, resolved to a full path (a relative archive path is taken from
  // the current folder, as opening it does). False when the path cannot be resolved.
  bool SetFromArchive(const std::wstring& archive);
  const std::wstring& path() const { return path_; }  // ends with "\"

  // The output path of a member judged kFile, or empty when the platform would resolve it to
  // a place outside the folder (a reserved device name such as "NUL", for one).
  std::wstring OutputPath(const MemberPath& member) const;

  // Creates the member's folders from the outside in; a failure (the folder exists) is
  // ignored, and a folder made or tried once in this extraction is not tried again.
  void MakeFolders(const MemberPath& member);

 private:
  std::wstring path_;
  std::unordered_set<std::wstring> made_;
};

}  // namespace kelvo
