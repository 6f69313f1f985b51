#include "install/zip_destination.h"

#include <windows.h>

namespace kelvo {
namespace {

// The platform's full form of `path`, or empty when it has none.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n == 0) return std::wstring();
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // the room needed, terminator included
  }
}

void AppendSegment(std::wstring& path, std::u16string_view segment) {
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path.append(reinterpret_cast<const wchar_t*>(segment.data()), segment.size());
}

}  // namespace

bool ExtractionFolder::SetFromArchive(const std::wstring& archive) {
  made_.clear();
  path_ = FullPath(archive);
  const size_t end = path_.find_last_of(L'\\');
  if (end == std::wstring::npos) {
    path_.clear();
    return false;
  }
  path_.resize(end + 1);
  return true;
}

std::wstring ExtractionFolder::OutputPath(const MemberPath& member) const {
  std::wstring path = path_;
  for (std::u16string_view folder : member.folders) AppendSegment(path, folder);
  AppendSegment(path, member.fileName);
  // The member's name already passed the name rules; this is what the platform makes of it.
  const std::wstring resolved = FullPath(path);
  if (resolved.size() <= path_.size() || resolved.compare(0, path_.size(), path_) != 0) return std::wstring();
  return path;
}

void ExtractionFolder::MakeFolders(const MemberPath& member) {
  std::wstring folder = path_;
  for (std::u16string_view segment : member.folders) {
    AppendSegment(folder, segment);
    if (made_.insert(folder).second) CreateDirectoryW(folder.c_str(), nullptr);
  }
}

}  // namespace kelvo
